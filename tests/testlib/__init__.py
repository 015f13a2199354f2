"""What every Python check shares.

- The rule for a check that cannot run here (a missing package, tool, probe or server):
  skip_or_fail() ends it as skipped (exit code 77, which ctest reports as "Skipped") or, with
  CI=true in its environment, as failed; either way with its reason on standard output.
  import_or_skip(), require() and need_tools() apply it to modules and programs;
  peers_for_part() to one part of a check that runs on without it.
- The tally of checks: check() with the module-wide `failures` and `checked`, finish(), or a
  Report object per check.
- Paths: source_dir(), binary_dir(), probe(), fixtures_of(), and probe_commands() for a probe
  that answers on standard output, LineProbe for one that answers a line per request.
- The extension loaded into Python's sqlite3 module (connect(), with the extension named by
  the first argument), one() and call() for single values, captured_stderr(), q() and lit() for
  quoting.

The checks find this package through PYTHONPATH, which ctest sets to the tests folder.
"""
import contextlib
import importlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

SKIP_CODE = 77  # ctest's SKIP_RETURN_CODE of every registered check


# ------------------------------------------------------------------------- skip or fail

def under_ci():
    return os.environ.get("CI") == "true"


def skip_or_fail(reason):
    """Ends a check that cannot run: a skip (code 77) outside CI, a failure with the reason under
    CI=true, where nothing may skip."""
    sys.stderr.flush()
    if under_ci():
        print(f"FAIL: {reason} (under CI nothing skips)", flush=True)
        sys.exit(1)
    print(f"skipped: {reason}", flush=True)
    sys.exit(SKIP_CODE)


def import_or_skip(what, *modules):
    """The modules, in order; a check without one of them ends through skip_or_fail."""
    try:
        return [importlib.import_module(m) for m in modules]
    except ImportError as e:
        skip_or_fail(f"{what} is not installed ({e})")


def require(module):
    """One module; a check without it ends through skip_or_fail."""
    try:
        return importlib.import_module(module)
    except ImportError as e:
        skip_or_fail("missing peer %s: %s" % (module, e))


skipped_parts = []  # the reasons of the parts peers_for_part() skipped


def peers_for_part(part, *modules, report=None):
    """The modules one part of a check needs, in order, or None when one of them is missing, and
    the check runs on without that part. Under CI=true the missing peer is a failure of the check
    with its reason (through `report`, else check()); outside CI the part is skipped with its
    reason, and finish() then ends the check as skipped unless something failed."""
    try:
        return [importlib.import_module(m) for m in modules]
    except ImportError as e:
        reason = f"{part}: {e.name or 'a peer'} is not installed ({e})"
        if under_ci():
            (report.check if report is not None else check)(False, reason + " (under CI nothing skips)")
        else:
            print(f"skipped: {reason}", flush=True)
            skipped_parts.append(reason)
        return None


def _end_skipped_parts(failed):
    """Ends a check that passed what it ran but skipped parts: as skipped, with their reasons."""
    if not failed and skipped_parts:
        skip_or_fail("%d part(s) skipped: %s" % (len(skipped_parts), "; ".join(skipped_parts)))


def need_tools(*tools):
    """Every program on PATH; a check without one of them ends through skip_or_fail."""
    for tool in tools:
        if shutil.which(tool) is None:
            skip_or_fail(f"{tool} is not installed")


# --------------------------------------------------------------------------------- paths

def source_dir():
    return os.environ.get("ORVANTA_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))


def binary_dir():
    binary = os.environ.get("ORVANTA_BINARY_DIR")
    if not binary:
        skip_or_fail("ORVANTA_BINARY_DIR is not set; run the check through ctest")
    return binary


def probe(suite, name):
    """The path of a test's probe program, tests/<suite>/<name> in the build."""
    return os.path.join(binary_dir(), "tests", suite, name)


def fixtures_of(kind):
    """A function giving the folder tests/fixtures/<kind> of the sources."""
    return lambda: os.path.join(source_dir(), "tests", "fixtures", kind)


def probe_commands(suite, name):
    """(run, read_lines) for a probe that answers on standard output: run(*args) gives its
    standard output and error as text (a non-zero exit raises), read_lines(*args) its output
    lines read as JSON."""
    def run(*args):
        out = subprocess.run([probe(suite, name)] + [str(a) for a in args], check=True, capture_output=True)
        return out.stdout.decode("utf-8"), out.stderr.decode("utf-8")

    def read_lines(*args):
        text, _ = run(*args)
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    return run, read_lines


class LineProbe:
    """One probe process answering one line per request."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("probe ended early (exit %s)" % self.proc.poll())
        return answer.rstrip("\n")

    def close(self):
        self.proc.stdin.close()
        rc = self.proc.wait()
        if rc != 0:
            raise RuntimeError("probe exited with %d" % rc)


# ------------------------------------------------------------------------------- tallies

failures = []
checked = [0]  # how many checks ran


def check(cond, what):
    checked[0] += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def finish(name=None):
    """Ends the check with the tally of check(): exit 1 when any failed."""
    print("%s%d checks, %d failures" % (name + ": " if name else "", checked[0], len(failures)))
    _end_skipped_parts(bool(failures))
    sys.exit(1 if failures else 0)


class Report:
    """A tally of its own: check() counts and prints the first `shown` failures, finish() ends
    the check (exit 1 when any failed)."""

    def __init__(self, shown=40):
        self.shown = shown
        self.passed = 0
        self.items = []

    @property
    def failed(self):
        return len(self.items)

    def check(self, ok, what):
        if ok:
            self.passed += 1
            return
        self.items.append(what)
        if len(self.items) <= self.shown:
            print("FAIL:", what)

    def finish(self, checked=None):
        total = self.passed + self.failed if checked is None else checked
        print("%d checks, %d failures" % (total, self.failed))
        _end_skipped_parts(bool(self.items))
        sys.exit(1 if self.items else 0)


Failures = Report


# ----------------------------------------------------------------- the SQLite extension

def extension():
    """The extension the check loads: its first argument."""
    ext = sys.argv[1] if len(sys.argv) > 1 else ""
    if not os.path.exists(ext):
        skip_or_fail("extension not built: %s" % ext)
    return ext


def connect(path=":memory:", init=True, foreign_keys=True, autocommit=True):
    """A connection with the extension loaded; statements run as written (BEGIN/COMMIT only
    where a check says so) unless autocommit is False."""
    con = sqlite3.connect(path)
    if autocommit:
        con.isolation_level = None
    con.enable_load_extension(True)
    con.load_extension(extension())
    if foreign_keys:
        con.execute("PRAGMA foreign_keys = 1")
    if init:
        assert con.execute("SELECT InitSpatialMetadata(1)").fetchone()[0] == 1
    return con


@contextlib.contextmanager
def captured_stderr():
    """Everything written to file descriptor 2 inside the block, as text in box[0]."""
    box = [""]
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as tmp:
        os.dup2(tmp.fileno(), 2)
        try:
            yield box
        finally:
            sys.stderr.flush()
            os.dup2(saved, 2)
            os.close(saved)
            tmp.seek(0)
            box[0] = tmp.read().decode("utf-8", "replace")


def one(con, sql, params=()):
    return con.execute(sql, params).fetchone()[0]


def call(con, sql, params=()):
    """The single value of a query and what it wrote to standard error."""
    with captured_stderr() as err:
        value = one(con, sql, params)
    return value, err[0]


def q(name):
    return '"' + name.replace('"', '""') + '"'


def lit(text):
    return "'" + text.replace("'", "''") + "'"

# libcurl words a failure with the time it took and the bytes it had ("after 0 ms", "timed out
# after 2001 milliseconds with 512 out of 4096 bytes received"): two runs of the same failure
# differ there on a busy machine, so texts are compared with those figures taken out.
_TIMING = re.compile(r"\b(after|in) \d+ (ms|milliseconds|seconds)\b|\bwith \d+( out of -?\d+)? bytes received\b")


def without_timing(reason):
    """The reason with libcurl's elapsed times and byte counts replaced by placeholders."""
    return _TIMING.sub(lambda m: re.sub(r"-?\d+", "<n>", m.group(0)), reason)
