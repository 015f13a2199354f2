"""MbrCache: a new cache over anything that is not a table with the named column fails its
CREATE with the reason; a query with several mbr equalities gives the rows that pass all of
them, judged by a brute-force search over the points the table holds (seeded windows).

Usage: /usr/bin/python3 check_mbr_cache.py <extension .so>
"""
import os
import random
import sqlite3
import sys
import tempfile

from testlib import skip_or_fail

EXT = sys.argv[1]
if not os.path.exists(EXT):
    skip_or_fail("extension not built: %s" % EXT)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


con = sqlite3.connect(":memory:", isolation_level=None)
con.enable_load_extension(True)
con.load_extension(EXT)
con.executescript(
    "CREATE TABLE pts (id INTEGER PRIMARY KEY, name TEXT, geom BLOB);"
    "CREATE VIEW vv AS SELECT id, geom FROM pts;"
    "CREATE TABLE single (geom BLOB);"
    "ATTACH ':memory:' AS aux;"
    "CREATE TABLE aux.other (id INTEGER PRIMARY KEY, geom BLOB);"
    "CREATE VIEW aux.av AS SELECT * FROM other;")

# (statement, a word the error must hold, or None when the CREATE must succeed)
CREATES = [
    ("CREATE VIRTUAL TABLE m1 USING MbrCache(vv, geom)", "view"),
    ("CREATE VIRTUAL TABLE m2 USING MbrCache(nothing, geom)", "no table"),
    ("CREATE VIRTUAL TABLE m3 USING MbrCache(pts, shape)", "no column"),
    ("CREATE VIRTUAL TABLE m4 USING MbrCache('vv', 'geom')", "view"),
    ("CREATE VIRTUAL TABLE aux.m5 USING MbrCache(av, geom)", "view"),
    ("CREATE VIRTUAL TABLE aux.m6 USING MbrCache(pts, geom)", "no table"),  # pts is in main only
    ("CREATE VIRTUAL TABLE m7 USING MbrCache(pts)", "illegal arg list"),
    ("CREATE VIRTUAL TABLE m8 USING MbrCache(pts, geom)", None),
    ("CREATE VIRTUAL TABLE m9 USING MbrCache(\"PTS\", 'GEOM')", None),
    ("CREATE VIRTUAL TABLE aux.m10 USING MbrCache(other, geom)", None),
    ("CREATE VIRTUAL TABLE m11 USING MbrCache(single, geom)", None),
]
for sql, reason in CREATES:
    try:
        con.execute(sql)
        check(reason is None, "%s succeeds; it must fail naming %r" % (sql, reason))
    except sqlite3.Error as e:
        check(reason is not None and reason in str(e), "%s fails with %r" % (sql, str(e)))
for name in ("m1", "m2", "m3", "m4"):
    check(con.execute("SELECT count(*) FROM sqlite_master WHERE name = ?", (name,)).fetchone()[0] == 0,
          "the failed CREATE of %s left a table" % name)

con.close()


def connect(path):
    c = sqlite3.connect(path, isolation_level=None)
    c.enable_load_extension(True)
    c.load_extension(EXT)
    return c


# A cache stored over a table that is dropped afterwards still opens (empty) and drops.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "gone.sqlite")
    c = connect(path)
    c.execute("CREATE TABLE gone (geom BLOB, other INT)")
    c.execute("CREATE VIRTUAL TABLE mg USING MbrCache(gone, geom)")
    c.execute("DROP TABLE gone")
    c.close()
    c = connect(path)
    check(c.execute("SELECT count(*) FROM mg").fetchone()[0] == 0, "a cache whose table is gone answers rows")
    c.execute("DROP TABLE mg")
    c.close()

con = connect(":memory:")
con.executescript("CREATE TABLE pts (id INTEGER PRIMARY KEY, geom BLOB);")

rng = random.Random(54)
points = {}
for i in range(1, 801):
    x, y = rng.randrange(0, 4000) / 40, rng.randrange(0, 4000) / 40
    points[i] = (x, y)
    con.execute("INSERT INTO pts VALUES (?, MakePoint(?, ?, 4326))", (i, x, y))
con.execute("CREATE VIRTUAL TABLE mc USING MbrCache(pts, geom)")

FILTERS = {
    "FilterMbrIntersects": lambda w, x, y: w[0] <= x <= w[2] and w[1] <= y <= w[3],
    "FilterMbrWithin": lambda w, x, y: w[0] <= x <= w[2] and w[1] <= y <= w[3],
    "FilterMbrContains": lambda w, x, y: w[0] == w[2] == x and w[1] == w[3] == y,
}


def window():
    x0, y0 = rng.uniform(-5, 90), rng.uniform(-5, 90)
    return (x0, y0, x0 + rng.uniform(1, 40), y0 + rng.uniform(1, 40))


for case in range(150):
    count = rng.choice([2, 2, 3])
    tests = [(rng.choice(list(FILTERS)), window()) for _ in range(count)]
    if rng.random() < 0.2:  # a point's own rectangle, so that Contains can match
        x, y = points[rng.randrange(1, 801)]
        tests.append(("FilterMbrContains", (x, y, x, y)))
    where = " AND ".join("mbr = %s(?, ?, ?, ?)" % f for f, _ in tests)
    args = [v for _, w in tests for v in w]
    got = [r[0] for r in con.execute("SELECT rowid FROM mc WHERE %s ORDER BY 1" % where, args)]
    want = sorted(i for i, (x, y) in points.items() if all(FILTERS[f](w, x, y) for f, w in tests))
    check(got == want, "%s: %r, brute force %r" % (where, got[:10], want[:10]))
    if case % 10 == 0:  # with a rowid equality beside them, SQLite applies it
        pick = rng.choice(want) if want else 1
        got = [r[0] for r in con.execute("SELECT rowid FROM mc WHERE rowid = ? AND %s" % where, [pick] + args)]
        check(got == ([pick] if pick in want else []), "rowid %d and %s: %r" % (pick, where, got))

if failures:
    print("%d failures, first ones:" % len(failures))
    for f in failures[:15]:
        print("  " + f)
    sys.exit(1)
print("MbrCache refuses what is not a table with the column and applies every mbr equality")
