"""Spatial indexes against the table after every statement form: an R*Tree and an MBR cache,
with recursive_triggers OFF and ON, must hold exactly the rows that have a geometry, each with
its own rectangle, after REPLACE through a UNIQUE index (also one created after the index),
UPDATE OR REPLACE, REPLACE on the primary key, UPSERT, DELETE and re-insert, failed and
rolled-back statements. The oracle is a scan of the table itself (the points are read back
with ST_X / ST_Y) and a brute-force window search over it.

A bare MBR cache ("CREATE VIRTUAL TABLE ... USING MbrCache(p, geom)", written by no trigger)
is judged the same way: it must see the same connection's own writes.

Then a seeded generator of statement sequences judged the same way after every statement; two
connections to one file, where B's insert, delete and move must show in A's MBR-cache windows;
and CheckSpatialIndex failing on hand-made stale entries.

Usage: /usr/bin/python3 check_index_statements.py <extension .so>
"""
import os
import random
import sqlite3
import sys
import tempfile

import numpy as np

from testlib import skip_or_fail

EXT = sys.argv[1]
if not os.path.exists(EXT):
    skip_or_fail("extension not built: %s" % EXT)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def connect(path=":memory:"):
    con = sqlite3.connect(path, isolation_level=None)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    return con


def make(kind, recursive, path=":memory:", init=True):
    con = connect(path)
    con.execute("PRAGMA recursive_triggers = %d" % recursive)
    if init:
        con.execute("SELECT InitSpatialMetadata(1)")
        con.execute("CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE, tag TEXT)")
        con.execute("SELECT AddGeometryColumn('p', 'geom', 4326, 'POINT', 'XY')")
        if kind == "bare":
            con.execute("CREATE VIRTUAL TABLE cache_p_geom USING MbrCache(p, geom)")
        else:
            made = con.execute("SELECT %s('p', 'geom')" % ("CreateSpatialIndex" if kind == "rtree" else
                                                           "CreateMbrCache"))
            assert made.fetchone()[0] == 1
        # A second UNIQUE index made after the spatial index: its conflicts delete rows too.
        con.execute("CREATE UNIQUE INDEX p_tag ON p (tag)")
    return con



def table_points(con):
    return {r[0]: (r[1], r[2]) for r in con.execute(
        "SELECT id, ST_X(geom), ST_Y(geom) FROM p WHERE geom IS NOT NULL")}


def index_points(con, kind):
    if kind == "rtree":
        return {r[0]: (r[1], r[2], r[3], r[4]) for r in con.execute(
            "SELECT pkid, xmin, xmax, ymin, ymax FROM idx_p_geom")}
    out = {}
    for rowid, text in con.execute("SELECT rowid, mbr FROM cache_p_geom"):
        nums = text[len("POLYGON(("):-2].replace(",", " ").split()
        out[rowid] = tuple(float(v) for v in nums[:2])
    return out


def same_box(kind, point, entry):
    x, y = point
    if kind == "rtree":
        # float32 rounded outwards: the stored bounds enclose the point within one step.
        xmin, xmax, ymin, ymax = entry
        tol = lambda v: abs(float(np.spacing(np.float32(v)))) * 2
        return xmin <= x <= xmax and ymin <= y <= ymax and xmax - xmin <= tol(x) and ymax - ymin <= tol(y)
    return entry == (float("%.2f" % x), float("%.2f" % y))


def windows(con, kind, rng, count, label):
    pts = table_points(con)
    for _ in range(count):
        x0, y0 = rng.uniform(-10, 100), rng.uniform(-10, 100)
        x1, y1 = x0 + rng.uniform(1, 60), y0 + rng.uniform(1, 60)
        want = sorted(i for i, (x, y) in pts.items() if x0 <= x <= x1 and y0 <= y <= y1)
        if kind == "rtree":
            got = [r[0] for r in con.execute(
                "SELECT ROWID FROM SpatialIndex WHERE f_table_name = 'p' AND search_frame = "
                "BuildMbr(?, ?, ?, ?, 4326) ORDER BY 1", (x0, y0, x1, y1))]
        else:
            got = [r[0] for r in con.execute(
                "SELECT rowid FROM cache_p_geom WHERE mbr = FilterMbrIntersects(?, ?, ?, ?) ORDER BY 1",
                (x0, y0, x1, y1))]
        # Points are drawn on a 0.25 grid and windows are not, so no point lies on a
        # window's edge, where float32 rounding of the R*Tree or the cache's two decimals decide.
        if got != want:
            check(False, "%s: window %r gives %r, the table %r" % (label, (x0, y0, x1, y1), got, want))
            return


def agrees(con, kind, label, rng=None):
    pts = table_points(con)
    idx = index_points(con, kind)
    if set(pts) != set(idx):
        check(False, "%s: index holds %s, table rows with a geometry %s" % (label, sorted(idx), sorted(pts)))
        return False
    for i, p in pts.items():
        if not same_box(kind, p, idx[i]):
            check(False, "%s: entry %d is %r, its row's point %r" % (label, i, idx[i], p))
            return False
    if kind == "rtree":
        check(con.execute("SELECT CheckSpatialIndex('p', 'geom')").fetchone()[0] == 1,
              "%s: CheckSpatialIndex does not report the index valid" % label)
    if rng is not None:
        windows(con, kind, rng, 3, label)
    return True


def pt(x, y):
    return "MakePoint(%r, %r, 4326)" % (x, y)


SEED = [(1, "c1", "t1", 10.0, 10.0), (2, "c2", "t2", 20.0, 20.0), (3, "c3", "t3", 30.0, 30.0),
        (4, "c4", "t4", None, None), (5, "c5", "t5", 50.0, 50.0)]

# (name, statements); each runs on a fresh table holding SEED.
STATEMENTS = [
    ("INSERT OR REPLACE through UNIQUE with a new id",
     ["INSERT OR REPLACE INTO p (id, code, tag, geom) VALUES (100, 'c2', 'n', %s)" % pt(60.25, 61.5)]),
    ("REPLACE through UNIQUE with an automatic id", ["REPLACE INTO p (code, geom) VALUES ('c3', %s)" % pt(61, 62)]),
    ("REPLACE through two UNIQUE indexes at once",
     ["REPLACE INTO p (code, tag, geom) VALUES ('c1', 't5', %s)" % pt(62, 63)]),
    ("REPLACE through the index made afterwards",
     ["INSERT OR REPLACE INTO p (id, code, tag, geom) VALUES (101, 'z', 't3', %s)" % pt(63, 64)]),
    ("REPLACE through UNIQUE with a NULL geometry",
     ["INSERT OR REPLACE INTO p (id, code, geom) VALUES (102, 'c2', NULL)"]),
    ("UPDATE OR REPLACE onto another row", ["UPDATE OR REPLACE p SET code = 'c3' WHERE id = 1"]),
    ("UPDATE OR REPLACE of the rowid onto another row", ["UPDATE OR REPLACE p SET id = 5 WHERE id = 2"]),
    ("REPLACE on the primary key", ["INSERT OR REPLACE INTO p (id, code, geom) VALUES (2, 'c2', %s)" % pt(70, 71)]),
    ("REPLACE on the primary key with a NULL geometry",
     ["INSERT OR REPLACE INTO p (id, code, geom) VALUES (3, 'c3', NULL)"]),
    ("UPSERT DO UPDATE",
     ["INSERT INTO p (id, code, geom) VALUES (200, 'c2', %s) ON CONFLICT (code) DO UPDATE SET geom = "
      "excluded.geom" % pt(72, 73)]),
    ("UPSERT DO UPDATE to NULL",
     ["INSERT INTO p (id, code, geom) VALUES (201, 'c5', NULL) ON CONFLICT (code) DO UPDATE SET geom = NULL"]),
    ("DELETE then re-insert of the freed rowid",
     ["DELETE FROM p WHERE id = 5", "INSERT INTO p (code, geom) VALUES ('again', %s)" % pt(74, 75)]),
    ("REPLACE frees the last rowid, a later row takes it",
     ["INSERT OR REPLACE INTO p (id, code, geom) VALUES (4, 'c5', %s)" % pt(76, 77),
      "INSERT INTO p (code, geom) VALUES ('later', %s)" % pt(78, 79)]),
    ("INSERT OR IGNORE through UNIQUE", ["INSERT OR IGNORE INTO p (code, geom) VALUES ('c1', %s)" % pt(80, 81)]),
    ("REPLACE rolled back",
     ["BEGIN", "INSERT OR REPLACE INTO p (code, geom) VALUES ('c1', %s)" % pt(82, 83), "ROLLBACK"]),
]


def seed(con):
    for i, code, tag, x, y in SEED:
        con.execute("INSERT INTO p (id, code, tag, geom) VALUES (?, ?, ?, %s)" % (
            pt(x, y) if x is not None else "NULL"), (i, code, tag))


rng = random.Random(55)
for kind in ("rtree", "cache", "bare"):
    for recursive in (0, 1):
        for name, sqls in STATEMENTS:
            con = make(kind, recursive)
            seed(con)
            label = "%s, recursive_triggers %s, %s" % (kind, "ON" if recursive else "OFF", name)
            agrees(con, kind, label + " (before)")
            if kind != "rtree":
                con.execute("SELECT count(*) FROM cache_p_geom").fetchone()  # load the cache first
            for sql in sqls:
                con.execute(sql)
            agrees(con, kind, label, rng)
            con.close()

# CheckSpatialIndex fails on entries made by hand behind the triggers' back, also when the
# counts still agree.
for name, sqls in [
    ("an entry whose row is gone", ["DELETE FROM idx_p_geom WHERE pkid = 1",
                                    "INSERT INTO idx_p_geom VALUES (999, 10, 10, 10, 10)"]),
    ("an entry whose box differs", ["UPDATE idx_p_geom SET xmin = xmin - 1 WHERE pkid = 2"]),
    ("an entry with a box below the row's", ["UPDATE idx_p_geom SET xmin = 5, xmax = 5 WHERE pkid = 2"]),
    ("a missing entry", ["DELETE FROM idx_p_geom WHERE pkid = 3"]),
]:
    con = make("rtree", 0)
    seed(con)
    for sql in sqls:
        con.execute(sql)
    check(con.execute("SELECT CheckSpatialIndex('p', 'geom')").fetchone()[0] == 0,
          "CheckSpatialIndex accepts %s" % name)
    con.close()

# A seeded generator of statement sequences, the table's own scan judging after each one.
CODES = ["k%d" % i for i in range(12)]


def random_statement(r):
    code = r.choice(CODES)
    tag = r.choice(CODES + [None])
    geom = pt(r.randrange(0, 360) / 4, r.randrange(0, 360) / 4) if r.random() < 0.8 else "NULL"
    rid = r.randrange(1, 30)
    forms = [
        "INSERT OR IGNORE INTO p (code, tag, geom) VALUES ('%s', %s, %s)" % (code, "'%s'" % tag if tag else "NULL",
                                                                          geom),
        "INSERT OR REPLACE INTO p (code, tag, geom) VALUES ('%s', %s, %s)" % (code, "'%s'" % tag if tag else "NULL",
                                                                           geom),
        "REPLACE INTO p (id, code, geom) VALUES (%d, '%s', %s)" % (rid, code, geom),
        "UPDATE OR REPLACE p SET code = '%s' WHERE id = %d" % (code, rid),
        "UPDATE OR REPLACE p SET id = %d WHERE id = %d" % (rid, r.randrange(1, 30)),
        "UPDATE OR REPLACE p SET tag = '%s', geom = %s WHERE id = %d" % (r.choice(CODES), geom, rid),
        "UPDATE p SET geom = %s WHERE id %% 3 = %d" % (geom, r.randrange(3)),
        "DELETE FROM p WHERE id = %d" % rid,
        "INSERT INTO p (id, code, geom) VALUES (%d, '%s', %s) ON CONFLICT (code) DO UPDATE SET geom = excluded.geom"
        % (rid, code, geom),
        "INSERT INTO p (code, geom) VALUES ('%s', %s) ON CONFLICT DO NOTHING" % (code, geom),
        "INSERT OR FAIL INTO p (code, geom) VALUES ('new%d', %s), ('%s', %s)" % (r.randrange(10 ** 6), geom, code,
                                                                                 geom),
        "INSERT OR REPLACE INTO p (code, tag, geom) SELECT code || 'x', tag, geom FROM p WHERE id % 2 = 0",
    ]
    return r.choice(forms)


gen = random.Random(2055)
for kind in ("rtree", "cache", "bare"):
    for recursive in (0, 1):
        con = make(kind, recursive)
        for step in range(120):
            wrap = gen.random()
            sqls = [random_statement(gen) for _ in range(gen.randrange(1, 4))]
            if wrap < 0.15:
                sqls = ["BEGIN"] + sqls + ["ROLLBACK"]
            elif wrap < 0.3:
                sqls = ["SAVEPOINT s"] + sqls + ["ROLLBACK TO s", "RELEASE s"]
            for sql in sqls:
                try:
                    con.execute(sql)
                except sqlite3.IntegrityError:
                    pass
            label = "generated %s, recursive_triggers %d, step %d (%s)" % (kind, recursive, step, "; ".join(sqls))
            if not agrees(con, kind, label, gen):
                break
        con.close()

# Two connections to one file: what B commits shows in A's MBR-cache windows, and A's own
# trigger writes after B's commit land in a cache that holds B's rows.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "two.sqlite")
    a = make("cache", 0, path)
    seed(a)
    b = make("cache", 0, path, init=False)
    agrees(a, "cache", "A before B writes")
    b.execute("INSERT INTO p (id, code, geom) VALUES (50, 'b1', %s)" % pt(40.25, 40.25))
    b.execute("DELETE FROM p WHERE id = 1")
    b.execute("UPDATE p SET geom = %s WHERE id = 2" % pt(88.25, 88.25))
    got = [r[0] for r in a.execute(
        "SELECT rowid FROM cache_p_geom WHERE mbr = FilterMbrIntersects(0, 0, 45, 45) ORDER BY 1")]
    check(got == [3, 50], "A's window after B's insert, delete and move gives %r" % got)
    got = [r[0] for r in a.execute(
        "SELECT rowid FROM cache_p_geom WHERE mbr = FilterMbrIntersects(85, 85, 90, 90) ORDER BY 1")]
    check(got == [2], "A's window at B's moved row gives %r" % got)
    agrees(a, "cache", "A after B's writes")
    b.execute("INSERT INTO p (id, code, geom) VALUES (51, 'b2', %s)" % pt(41.25, 41.25))
    a.execute("INSERT INTO p (id, code, geom) VALUES (52, 'a1', %s)" % pt(42.25, 42.25))
    agrees(a, "cache", "A writing after B's second insert")
    agrees(b, "cache", "B after A's insert")
    a.close()
    b.close()

if failures:
    print("%d failures, first ones:" % len(failures))
    for f in failures[:15]:
        print("  " + f)
    sys.exit(1)
print("spatial indexes agree with their tables")
