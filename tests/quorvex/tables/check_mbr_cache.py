"""The MbrCache module on its own: page filling and reuse order, rowid and filter lookups,
refused writes, a refused base table, and the text form of the mbr column.

Usage: /usr/bin/python3 check_mbr_cache.py <extension .so>
"""
import sqlite3

from testlib import Failures, connect, one

F = Failures()
checked = 0


def check(cond, what):
    global checked
    checked += 1
    F.check(cond, what)


def error_of(con, sql, params=()):
    try:
        con.execute(sql, params)
        return "ok"
    except sqlite3.Error as e:
        return str(e)


con = connect(init=False)
con.execute("CREATE TABLE base (id INTEGER PRIMARY KEY, label TEXT, g BLOB)")
con.execute("CREATE VIRTUAL TABLE c USING MbrCache(base, g)")
ins = "INSERT INTO c (rowid, mbr) VALUES (?, BuildMbrFilter(?, ?, ?, ?))"
con.execute("BEGIN")
for i in range(1, 2001):
    con.execute(ins, (i, i, i, i + 1, i + 1))
con.execute("COMMIT")
order = [r[0] for r in con.execute("SELECT rowid FROM c")]
check(order == list(range(1, 2001)), "scan order after 2,000 inserts")
# Page 1 holds 1,024 cells, page 2 receives the rest; a freed cell of page 1 is reused only
# once the current page is full.
con.execute("DELETE FROM c WHERE rowid = 5")
con.execute(ins, (3000, 0, 0, 1, 1))
order = [r[0] for r in con.execute("SELECT rowid FROM c")]
check(order[-1] == 3000 and 5 not in order, "an insert after a delete goes to the current page")
for k in range(47):
    con.execute(ins, (4000 + k, 0, 0, 1, 1))
con.execute(ins, (9000, 0, 0, 1, 1))
order = [r[0] for r in con.execute("SELECT rowid FROM c")]
check(order[4] == 9000, "the freed cell of page 1 is reused when page 2 is full: %r" % order[:6])
check(one(con, "SELECT Count(*) FROM c") == 2048, "count after refilling")

check(con.execute("SELECT rowid, mbr FROM c WHERE rowid = 7").fetchall() ==
      [(7, "POLYGON((7.00 7.00, 8.00 7.00, 8.00 8.00, 7.00 8.00, 7.00 7.00))")], "mbr text")
check(con.execute("SELECT * FROM c WHERE rowid = 5").fetchall() == [], "an uncached rowid")
check(con.execute("SELECT * FROM c WHERE rowid > 5").fetchall() ==
      [r for r in con.execute("SELECT * FROM c").fetchall() if r[0] > 5], "a rowid range: the scan's rows")
check(con.execute("SELECT * FROM c WHERE mbr = BuildMbrFilter(0, 0, 10, 10)").fetchall() == [], "mode Y filter")
got = {r[0] for r in con.execute("SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(9, 9, 10, 10)")}
check(got == {8, 9, 10}, "edge-touching rectangles intersect: %r" % got)
got = {r[0] for r in con.execute("SELECT rowid FROM c WHERE mbr = FilterMbrWithin(10, 10, 13, 13)")}
check(got == {10, 11, 12}, "within: %r" % got)
got = {r[0] for r in con.execute("SELECT rowid FROM c WHERE mbr = FilterMbrContains(100.2, 100.2, 100.8, 100.8)")}
check(got == {100}, "contains: %r" % got)
check(con.execute("SELECT * FROM c WHERE mbr = x'00'").fetchall() == [], "a BLOB that is no filter")

con.execute(ins, (7, 50, 50, 60, 60))
check(one(con, "SELECT mbr FROM c WHERE rowid = 7") ==
      "POLYGON((7.00 7.00, 8.00 7.00, 8.00 8.00, 7.00 8.00, 7.00 7.00))" and
      one(con, "SELECT Count(*) FROM c WHERE rowid = 7") == 1, "a second insert of a rowid keeps the first rectangle")
big = 2 ** 40 + 3
con.execute(ins, (big, -5, -5, -4, -4))
check(one(con, "SELECT rowid FROM c WHERE rowid = ?", (big,)) == big, "a rowid above 32 bits")
con.execute("UPDATE c SET mbr = BuildMbrFilter(-1, -1, 0, 0) WHERE rowid = ?", (big,))
check({r[0] for r in con.execute("SELECT rowid FROM c WHERE mbr = FilterMbrWithin(-1, -1, 0, 0)")} >= {big},
      "an update moves the rectangle")
e = error_of(con, "UPDATE c SET mbr = NULL WHERE rowid = 8")
check("mismatch" in e, "update to NULL refused: %s" % e)
# (A refused statement rolls back and the cache is read again from its table, which holds
# none of the rows written into the cache directly above.)
check("mismatch" in error_of(con, "INSERT INTO c (rowid, mbr) VALUES (1, NULL)"), "NULL mbr refused")
check("mismatch" in error_of(con, "INSERT INTO c (rowid, mbr) VALUES (1, FilterMbrWithin(0, 0, 1, 1))"),
      "mode J on insert refused")
check(error_of(con, "CREATE VIRTUAL TABLE bad USING MbrCache(base)") ==
      "[MbrCache module] CREATE VIRTUAL: illegal arg list {table_name, geo_column_name}", "argument count")
check(error_of(con, "CREATE VIRTUAL TABLE lost USING MbrCache('no such table', \"g\")") ==
      '[MbrCache module] CREATE VIRTUAL: there is no table "no such table"', "a new cache over a missing table")
# Loaded from the table when first used: rows without geometry have no rectangle.
con.execute("CREATE TABLE src (id INTEGER PRIMARY KEY, g BLOB)")
con.execute("INSERT INTO src (g) VALUES (MakePoint(1, 2, 4326)), (NULL), (x'0102'), (MakePoint(3, 4, 4326))")
con.execute("CREATE VIRTUAL TABLE \"cache src\" USING MbrCache('src', 'G')")
check(con.execute('SELECT rowid FROM "cache src"').fetchall() == [(1,), (4,)], "loaded from the table")

# Rolled-back writes leave the cache as the table is: a whole transaction, and one statement
# that a trigger aborts half-way.
sp = connect()
sp.execute("CREATE TABLE r (id INTEGER PRIMARY KEY)")
assert one(sp, "SELECT AddGeometryColumn('r', 'g', 4326, 'POINT')") == 1
assert one(sp, "SELECT CreateMbrCache('r', 'g')") == 1
sp.execute("INSERT INTO r (g) VALUES (MakePoint(1, 1, 4326))")
sp.execute("BEGIN")
sp.execute("INSERT INTO r (g) VALUES (MakePoint(2, 2, 4326))")
sp.execute("UPDATE r SET g = MakePoint(9, 9, 4326) WHERE id = 1")
sp.execute("ROLLBACK")
check(sp.execute("SELECT rowid, mbr FROM cache_r_g").fetchall() ==
      [(1, "POLYGON((1.00 1.00, 1.00 1.00, 1.00 1.00, 1.00 1.00, 1.00 1.00))")], "after ROLLBACK: %r" %
      sp.execute("SELECT rowid, mbr FROM cache_r_g").fetchall())
sp.execute("CREATE TABLE src2 (x REAL, y REAL)")
sp.execute("INSERT INTO src2 VALUES (3, 3), (4, 4), (-1, -1)")
sp.execute("CREATE TRIGGER stop BEFORE INSERT ON r WHEN ST_X(NEW.g) < 0 BEGIN SELECT RAISE(ABORT, 'negative'); END")
check(error_of(sp, "INSERT INTO r (g) SELECT MakePoint(x, y, 4326) FROM src2") == "negative", "aborted statement")
check([r[0] for r in sp.execute("SELECT rowid FROM cache_r_g")] == [r[0] for r in sp.execute("SELECT id FROM r")],
      "after an aborted statement the cache holds the table's rows")
F.finish(checked)
