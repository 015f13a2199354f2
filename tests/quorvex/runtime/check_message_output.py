#!/usr/bin/python3
"""quorvex_messages(): a host that cannot call C (Python here) sends the library's diagnostic
lines to standard error (the default), nowhere, or into a store it reads back; a stored
schema cannot change where they go."""
import testlib
from testlib import captured_stderr

con = testlib.connect()
report = testlib.Report()
INVALID = "SELECT IsValid(GeomFromText('POLYGON((0 0,10 10,10 0,0 10,0 0))'))"
REFUSED = "SELECT AddGeometryColumn('nosuch', 'geom', 4326, 'POINT', 'XY')"


def noisy():
    """Runs two calls that write diagnostic lines; what reached standard error."""
    with captured_stderr() as err:
        con.execute(INVALID).fetchone()
        con.execute(REFUSED).fetchone()
    return err[0]


default = noisy()
report.check("AddGeometryColumn() error" in default and "GEOS" in default, f"default output: {default!r}")

report.check(testlib.one(con, "SELECT quorvex_messages('off')") == 1, "off accepted")
report.check(noisy() == "", "off: nothing on standard error")
report.check(testlib.one(con, "SELECT quorvex_messages()") is None, "off keeps nothing")

report.check(testlib.one(con, "SELECT quorvex_messages('KEEP')") == 1, "keep accepted")
report.check(noisy() == "", "keep: nothing on standard error")
kept = testlib.one(con, "SELECT quorvex_messages()")
report.check(kept == default, f"keep: the same lines, in order: {kept!r}")
report.check(testlib.one(con, "SELECT quorvex_messages()") is None, "kept lines are handed over once")
for _ in range(2000):
    con.execute(REFUSED).fetchone()
kept = testlib.one(con, "SELECT quorvex_messages()")
report.check(kept is not None and len(kept) <= 64 * 1024 and kept.startswith("AddGeometryColumn() error"),
             f"the store keeps the latest whole lines within 64 KiB ({len(kept or '')} bytes)")

for bad in ["'loud'", "NULL", "1"]:
    report.check(testlib.one(con, f"SELECT quorvex_messages({bad})") == 0, f"mode {bad} refused")

# A received database's view may not silence or read the messages.
con.execute("CREATE VIEW quiet AS SELECT quorvex_messages('off') AS x")
for trusted in ("ON", "OFF"):
    con.execute(f"PRAGMA trusted_schema = {trusted}")
    try:
        con.execute("SELECT * FROM quiet").fetchone()
        report.check(False, f"a stored view changed the output (trusted_schema {trusted})")
    except Exception as e:
        report.check("quorvex_messages" in str(e), f"refusal names the function: {e}")

report.check(testlib.one(con, "SELECT quorvex_messages('stderr')") == 1, "stderr accepted")
report.check(noisy() == default, "stderr: the default output again")
report.finish()
