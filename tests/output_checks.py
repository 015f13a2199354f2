"""What the Python checks of written output share: skipping when a peer library is missing,
the path of a test's probe program and the tally of failed checks."""
import importlib
import os
import sys

failures = []


def skip_or_fail(reason):
    """Ends a check that cannot run: a skip (code 77) outside CI, a failure with the reason under
    CI=true, where nothing may skip."""
    if os.environ.get("CI") == "true":
        print(f"FAIL: {reason} (under CI nothing skips)")
        sys.exit(1)
    print(f"{reason}; skipping")
    sys.exit(77)


def import_or_skip(what, *modules):
    """The modules, in order; a check without one of them ends through skip_or_fail."""
    try:
        return [importlib.import_module(m) for m in modules]
    except ImportError:
        skip_or_fail(f"{what} is not installed")


def probe(suite, name):
    return os.path.join(os.environ["ORVANTA_BINARY_DIR"], "tests", suite, name)


checked = [0]  # how many checks ran


def check(cond, what):
    checked[0] += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)
