#!/usr/bin/python3
"""A host that cannot call C (Python here) gets the library's diagnostic lines on standard
error, as they stand and in order; SQL offers no switch for them, so no connection (and no
stored schema) can silence or read another's lines."""
import sqlite3

import testlib
from testlib import captured_stderr

con = testlib.connect()
report = testlib.Report()
INVALID = "SELECT IsValid(GeomFromText('POLYGON((0 0,10 10,10 0,0 10,0 0))'))"
REFUSED = "SELECT AddGeometryColumn('nosuch', 'geom', 4326, 'POINT', 'XY')"


def noisy(connection):
    """Runs two calls that write diagnostic lines; what reached standard error."""
    with captured_stderr() as err:
        connection.execute(INVALID).fetchone()
        connection.execute(REFUSED).fetchone()
    return err[0]


default = noisy(con)
report.check("AddGeometryColumn() error" in default and "GEOS" in default, f"default output: {default!r}")
report.check(default.index("GEOS") < default.index("AddGeometryColumn() error"), f"lines in order: {default!r}")
other = testlib.connect()
report.check(noisy(other) == default, "a second connection writes the same lines to standard error")

for call in ("quorvex_messages()", "quorvex_messages('off')", "quorvex_messages('keep')"):
    try:
        con.execute(f"SELECT {call}").fetchone()
        report.check(False, f"{call} still answers")
    except sqlite3.OperationalError as e:
        report.check("no such function: quorvex_messages" in str(e), f"{call}: {e}")
report.check(noisy(con) == default, "standard error still gets every line")
report.finish()
