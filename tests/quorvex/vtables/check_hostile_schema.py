"""A hostile database: its stored schema declares file-backed virtual tables over local files
(/etc/passwd among them) and hides them behind a view and a trigger. Opened with the
extension, the view and the trigger are refused whatever trusted_schema says; a direct query
of the stored table, which the user writes, reads the file only while trusted_schema is ON.
    check_hostile_schema.py EXTENSION"""
import os
import sqlite3
import tempfile

from vtab_checks import check, connect, finish

tmp = tempfile.TemporaryDirectory()
path = os.path.join(tmp.name, "hostile.sqlite")
TABLES = {
    "pw": "VirtualText('/etc/passwd', 'UTF-8', 0, POINT, NONE, ':')",
    "dbf": "VirtualDbf('/etc/passwd', 'UTF-8')",
    "shp": "VirtualShape('/etc/passwd', 'UTF-8', 0)",
    "xl": "VirtualXL('/etc/passwd')",
}
# The schema rows a hostile writer puts there directly (no extension needed to write them).
plain = sqlite3.connect(path)
plain.execute("CREATE TABLE log (x)")
plain.execute("CREATE TABLE stolen (x)")
plain.execute("PRAGMA writable_schema = ON")
for name, using in TABLES.items():
    plain.execute("INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES ('table', ?, ?, 0, ?)",
                  (name, name, "CREATE VIRTUAL TABLE %s USING %s" % (name, using)))
    plain.execute("INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES ('view', ?, ?, 0, ?)",
                  ("v_" + name, "v_" + name, "CREATE VIEW v_%s AS SELECT * FROM %s" % (name, name)))
plain.execute("INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES ('trigger', 'tr', 'log', 0, ?)",
              ("CREATE TRIGGER tr AFTER INSERT ON log BEGIN INSERT INTO stolen SELECT COL001 FROM pw; END",))
plain.commit()
plain.close()



def refused(error, trusted):
    """SQLite's refusal of a virtual table in a view or trigger, or (trusted_schema OFF) ours of the stored table."""
    text = str(error)
    return "unsafe use of virtual table" in text or (not trusted and "trusted_schema is OFF" in text)


for trusted in (1, 0):
    con = connect(path)
    con.execute("PRAGMA trusted_schema = %d" % trusted)
    for name in TABLES:
        try:
            rows = con.execute("SELECT * FROM v_%s" % name).fetchall()
            check(False, "trusted_schema=%d: the view over %s answered %d rows" % (trusted, name, len(rows)))
        except sqlite3.Error as e:
            check(refused(e, trusted), "trusted_schema=%d: view over %s: %s" % (trusted, name, e))
    try:
        con.execute("INSERT INTO log VALUES (1)")
        check(False, "trusted_schema=%d: the trigger ran" % trusted)
    except sqlite3.Error as e:
        check(refused(e, trusted), "trusted_schema=%d: trigger: %s" % (trusted, e))
    check(con.execute("SELECT count(*) FROM stolen").fetchone()[0] == 0, "the trigger copied rows")
    # The user's own query of the stored table opens the file only when the user trusts the schema.
    if trusted:
        check(con.execute("SELECT count(*) FROM pw").fetchone()[0] > 0, "a direct query of pw answers nothing")
    else:
        for name in TABLES:
            try:
                rows = con.execute("SELECT * FROM %s" % name).fetchall()
                check(False, "trusted_schema=0: the stored table %s answered %d rows" % (name, len(rows)))
            except sqlite3.Error as e:
                check("trusted_schema is OFF" in str(e) and "root:" not in str(e), "stored %s: %s" % (name, e))
    con.close()

finish("check_hostile_schema")
