"""Shared helpers of the spatial-table checks: the extension loaded into Python's sqlite3
module, standard error captured around a call, and the required peers (a missing peer under
CI is a failure, elsewhere a skip)."""
import contextlib
import importlib
import os
import sqlite3
import sys
import tempfile

EXT = sys.argv[1] if len(sys.argv) > 1 else ""


def require(module):
    try:
        return importlib.import_module(module)
    except ImportError as e:
        print("missing peer %s: %s" % (module, e))
        sys.exit(1 if os.environ.get("CI") == "true" else 77)


if not os.path.exists(EXT):
    print("extension not built: %s" % EXT)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)


def connect(path=":memory:", init=True, foreign_keys=True):
    con = sqlite3.connect(path)
    con.isolation_level = None  # statements run as written; BEGIN/COMMIT only where a check says so
    con.enable_load_extension(True)
    con.load_extension(EXT)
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


class Failures:
    def __init__(self):
        self.items = []

    def check(self, cond, what):
        if not cond:
            self.items.append(what)
            if len(self.items) <= 40:
                print("FAIL", what)

    def finish(self, checked):
        print("%d checks, %d failures" % (checked, len(self.items)))
        sys.exit(1 if self.items else 0)


def q(name):
    return '"' + name.replace('"', '""') + '"'


def lit(text):
    return "'" + text.replace("'", "''") + "'"
