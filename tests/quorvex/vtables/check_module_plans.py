"""Every query plan SQLite can ask of our virtual-table modules gives the rows it must: for each
module, the rows of its plain scan (under the module's search arguments) are copied into an
ordinary table, and each case of the plan table (LIMIT, OFFSET, ORDER BY ... LIMIT, rowid
ranges, BETWEEN, IN, =, constraints on columns the module does not search by) is asked of
both; SQLite answering the ordinary table is the judge. Also: every module stored in an
ATTACHed file reads and writes that file's tables, never the main database's table of the same
name; SpatialIndex against its R*Tree over seeded windows; MbrCache keeps the first rectangle of two inserts of one rowid and moves it on a
REPLACE of its base table.
    check_module_plans.py EXTENSION"""
import os
import random
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testlib import require  # noqa: E402
from vtab_checks import check, connect, finish  # noqa: E402
import module_tables as mt  # noqa: E402

tmp = tempfile.TemporaryDirectory()


def open_db(path=":memory:"):
    con = connect(path)
    con.isolation_level = None
    return con


def built(builder, path=":memory:", shift=0.0):
    con = open_db(path)
    if builder is mt.spatial_index:
        con.execute("SELECT InitSpatialMetadata(1)")
    return con, builder(con, shift)


def plan_cases(con, t):
    """The plan table for one module: (label, extra condition, tail, ordered)."""
    where = t.where or "1"
    rows = con.execute('SELECT rowid FROM %s WHERE %s' % (mt.q(t.name), where)).fetchall()
    ids = sorted({r[0] for r in rows})
    check(len(ids) >= 3, "%s: the fixture gives %d rows" % (t.module, len(ids)))
    if len(ids) < 3:
        return []
    lo, mid, hi = ids[1], ids[len(ids) // 2], ids[-2]
    cases = [
        ("scan", "", "", False),
        ("LIMIT", "", "LIMIT 3", True),
        ("LIMIT OFFSET", "", "LIMIT 2 OFFSET 1", True),
        ("count of a LIMIT", None, None, None),
        ("rowid >", "AND rowid > %d" % mid, "", False),
        ("rowid BETWEEN", "AND rowid BETWEEN %d AND %d" % (lo, hi), "", False),
        ("rowid IN", "AND rowid IN (%d, %d, 987654321)" % (lo, hi), "", False),
        ("rowid =", "AND rowid = %d" % mid, "", False),
        ("rowid = as a double", "AND rowid = %d.0" % mid, "", False),
        ("rowid = as a text", "AND rowid = '%d'" % mid, "", False),
        ("rowid >= AND LIMIT", "AND rowid >= %d" % lo, "LIMIT 2", True),
    ]
    cols = [r[1] for r in con.execute("PRAGMA table_info(%s)" % mt.q(t.name))]
    column = t.column or cols[-1]
    order = cols[0]
    cases.append(("ORDER BY ... LIMIT", "", "ORDER BY %s DESC, rowid LIMIT 3" % mt.q(order), True))
    cases.append(("unused column IS NOT NULL", "AND %s IS NOT NULL" % mt.q(column), "", False))
    value = con.execute('SELECT %s FROM %s WHERE %s AND rowid = %d' % (mt.q(column), mt.q(t.name), where, mid)).fetchone()
    if value is not None and value[0] is not None and not isinstance(value[0], bytes):
        cases.append(("unused column =", "AND %s = %r" % (mt.q(column), value[0]), "", False))
        cases.append(("unused column >", "AND %s > %r" % (mt.q(column), value[0]), "", False))
    for i, c in enumerate(cols):
        if c != column and c != "mbr":
            picked = [r[0] for r in con.execute("SELECT %s FROM %s WHERE %s" % (mt.q(c), mt.q(t.name), where))
                      if r[0] is not None and not isinstance(r[0], bytes)][:2]
            if picked:
                cases.append(("%s IN a list" % c, "AND %s IN (%s)" % (mt.q(c), ", ".join(map(repr, picked))), "",
                              False))
            break
    return cases


def check_plans(con, t):
    """The plan table for one module against the same queries on the copy of its scan."""
    where = t.where or "1"
    cols = [r[1] for r in con.execute("PRAGMA table_info(%s)" % mt.q(t.name))]
    listed = ", ".join(mt.q(c) for c in cols)
    con.execute("DROP TABLE IF EXISTS temp.ref")
    # The copy keeps the declared type of every column (the same affinities) and, through its
    # own rowid, the order of the scan.
    decl = [r for r in con.execute("PRAGMA table_info(%s)" % mt.q(t.name))]
    con.execute("CREATE TEMP TABLE ref (vrowid INTEGER, %s)" % ", ".join("%s %s" % (mt.q(r[1]), r[2]) for r in decl))
    con.execute("INSERT INTO temp.ref SELECT rowid, %s FROM %s WHERE %s" % (listed, mt.q(t.name), where))
    full = con.execute("SELECT vrowid, %s FROM temp.ref" % listed).fetchall()
    for label, extra, tail, ordered in plan_cases(con, t):
        if extra is None:
            got = con.execute("SELECT count(*) FROM (SELECT rowid FROM %s WHERE %s LIMIT 100)"
                              % (mt.q(t.name), where)).fetchone()[0]
            check(got == min(100, len(full)), "%s: count of a LIMIT gives %d of %d" % (t.module, got, len(full)))
            continue
        mine = "SELECT rowid, %s FROM %s WHERE %s %s %s" % (listed, mt.q(t.name), where, extra, tail)
        theirs = "SELECT vrowid, %s FROM temp.ref WHERE 1 %s %s" % (listed, extra.replace("rowid", "vrowid"),
                                                                     tail.replace("rowid", "vrowid"))
        try:
            got = con.execute(mine).fetchall()
        except sqlite3.Error as e:
            check(False, "%s: %s failed: %s" % (t.module, label, e))
            continue
        want = con.execute(theirs).fetchall()
        if not ordered:
            got, want = sorted(got, key=repr), sorted(want, key=repr)
        check(got == want, "%s: %s gives %d rows, the filtered scan %d\n  %s" % (t.module, label, len(got), len(want),
                                                                                   mine))


# ------------------------------------------------------------------ the plan table

for builder in mt.TABLE_MODULES:
    con, t = built(builder)
    check_plans(con, t)
    con.close()
con = open_db()
for t in mt.file_tables(con, tmp.name):
    check_plans(con, t)
con.close()

# ------------------------------------------------------------------ SpatialIndex windows

# Seeded windows nobody chose, over a tree changed by deletes, moves and an open transaction:
# SpatialIndex gives the pkids the R*Tree itself gives for the bounds widened one float32 step
# outwards (as SpatialIndex widens them).
np = require("numpy")
rng = random.Random(20261229)


def widen(v, down):
    f = np.float32(v)
    return float(np.nextafter(f, np.float32(-np.inf if down else np.inf)))


con = open_db()
con.execute("SELECT InitSpatialMetadata(1)")
con.execute("CREATE TABLE many (id INTEGER PRIMARY KEY)")
con.execute("SELECT AddGeometryColumn('many', 'geom', 4326, 'POINT', 'XY')")
con.execute("SELECT CreateSpatialIndex('many', 'geom')")
con.execute("BEGIN")
con.executemany("INSERT INTO many (geom) VALUES (MakePoint(?, ?, 4326))",
                [(rng.uniform(-180, 180), rng.uniform(-90, 90)) for _ in range(4000)])
con.execute("COMMIT")
con.execute("DELETE FROM many WHERE id % 7 = 0")
con.execute("UPDATE many SET geom = MakePoint(?, ?, 4326) WHERE id % 11 = 0", (12.5, -3.25))
for phase in ("committed", "in a transaction"):
    if phase == "in a transaction":
        con.execute("BEGIN")
        con.execute("DELETE FROM many WHERE id % 5 = 0")
        con.executemany("INSERT INTO many (geom) VALUES (MakePoint(?, ?, 4326))",
                        [(rng.uniform(-10, 10), rng.uniform(-10, 10)) for _ in range(300)])
    wrong = 0
    for _ in range(150):
        x0, y0 = rng.uniform(-190, 170), rng.uniform(-95, 80)
        x1, y1 = x0 + rng.choice([0.0, 0.5, 5.0, 60.0, 400.0]), y0 + rng.choice([0.0, 1.0, 10.0, 200.0])
        got = sorted(r[0] for r in con.execute(
            "SELECT rowid FROM SpatialIndex WHERE f_table_name = 'many' AND search_frame = BuildMbr(?, ?, ?, ?)",
            (x0, y0, x1, y1)))
        want = sorted(r[0] for r in con.execute(
            "SELECT pkid FROM idx_many_geom WHERE xmin <= ? AND xmax >= ? AND ymin <= ? AND ymax >= ?",
            (widen(x1, False), widen(x0, True), widen(y1, False), widen(y0, True))))
        wrong += got != want
    check(wrong == 0, "SpatialIndex against the R*Tree, %s: %d of 150 windows differ" % (phase, wrong))
con.execute("ROLLBACK")
con.close()

# ------------------------------------------------------------------ attached files

# Each module's file is written alone; opened as "aux" beside a main database holding the same
# tables with other values, the module reads and writes the attached file's tables only.
WRITABLE = {"VirtualFDO": ("label", "'written'"), "VirtualGPKG": ("label", "'written'")}
for builder in mt.TABLE_MODULES:
    aux_path = os.path.join(tmp.name, "aux_%s.sqlite" % builder.__name__)
    main_path = os.path.join(tmp.name, "main_%s.sqlite" % builder.__name__)
    for path, shift in ((aux_path, 0.0), (main_path, 50.0)):
        c, t = built(builder, path, shift)
        c.close()
    alone = open_db(aux_path)
    want = alone.execute("SELECT rowid, * FROM %s WHERE %s" % (mt.q(t.name), t.where or "1")).fetchall()
    alone.close()
    con = open_db(main_path)
    main_before = con.execute("SELECT * FROM %s" % mt.q(t.source)).fetchall()
    con.execute("ATTACH DATABASE ? AS aux", (aux_path,))
    if builder is mt.spatial_index:
        # SpatialIndex answers for the database it is stored in; "DB=aux." names that database
        # from the main one.
        got = con.execute("SELECT rowid, * FROM aux.SpatialIndex WHERE %s" % t.where).fetchall()
        check(sorted(r[0] for r in got) == sorted(r[0] for r in want), "SpatialIndex of aux: %r" % got)
        got = con.execute("SELECT rowid FROM main.SpatialIndex WHERE f_table_name = 'DB=aux.pts' AND "
                          "search_frame = BuildMbr(3, 3, 16, 16)").fetchall()
        check(sorted(r[0] for r in got) == sorted(r[0] for r in want), "SpatialIndex of main, DB=aux.: %r" % got)
    else:
        got = con.execute("SELECT rowid, * FROM aux.%s WHERE %s" % (mt.q(t.name), t.where or "1")).fetchall()
        check(got == want, "%s stored in aux reads aux's %s:\n  got  %r\n  want %r" % (t.module, t.source, got[:3],
                                                                                       want[:3]))
    if t.module in WRITABLE:
        column, value = WRITABLE[t.module]
        aux_before = con.execute("SELECT count(*) FROM aux.%s" % mt.q(t.source)).fetchone()[0]
        con.execute("INSERT INTO aux.%s (%s) VALUES (%s)" % (mt.q(t.name), column, value))
        con.execute("UPDATE aux.%s SET %s = 'changed' WHERE rowid = (SELECT min(rowid) FROM aux.%s)"
                    % (mt.q(t.name), column, mt.q(t.name)))
        con.execute("DELETE FROM aux.%s WHERE rowid = (SELECT max(rowid) FROM aux.%s WHERE %s <> %s)"
                    % (mt.q(t.name), mt.q(t.name), column, value))
        check(con.execute("SELECT count(*) FROM aux.%s WHERE %s IN (%s, 'changed')"
                          % (mt.q(t.source), column, value)).fetchone()[0] == 2 and
              con.execute("SELECT count(*) FROM aux.%s" % mt.q(t.source)).fetchone()[0] == aux_before,
              "%s: the writes through aux reach aux's %s" % (t.module, t.source))
    if builder is mt.mbr_cache:
        con.execute("INSERT INTO aux.mc (rowid, mbr) VALUES (999, BuildMbrFilter(0, 0, 1, 1))")
        check(con.execute("SELECT count(*) FROM aux.mc WHERE rowid = 999").fetchone()[0] == 1, "aux.mc insert")
    check(con.execute("SELECT * FROM main.%s" % mt.q(t.source)).fetchall() == main_before,
          "%s stored in aux leaves main's %s as it was" % (t.module, t.source))
    con.close()

# ------------------------------------------------------------------ MbrCache inserts

con = open_db()
con.execute("SELECT InitSpatialMetadata(1)")
con.execute("CREATE TABLE r (id INTEGER PRIMARY KEY, name TEXT UNIQUE)")
con.execute("SELECT AddGeometryColumn('r', 'g', 4326, 'POINT', 'XY')")
con.execute("SELECT CreateMbrCache('r', 'g')")
ins = "INSERT INTO cache_r_g (rowid, mbr) VALUES (?, BuildMbrFilter(?, ?, ?, ?))"


def rect(rowid):
    return con.execute("SELECT mbr FROM cache_r_g WHERE rowid = ?", (rowid,)).fetchall()


def box(x0, y0, x1, y1):
    return [("POLYGON((%1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f))"
             % (x0, y0, x1, y0, x1, y1, x0, y1, x0, y0),)]


con.execute("INSERT INTO r (id, name, g) VALUES (1, 'a', MakePoint(1, 1, 4326))")
con.execute(ins, (50, 5, 5, 6, 6))
con.execute(ins, (50, 7, 7, 8, 8))
check(rect(50) == box(5, 5, 6, 6), "two direct inserts of one rowid keep the first: %r" % rect(50))
con.execute("INSERT OR REPLACE INTO cache_r_g (rowid, mbr) VALUES (50, BuildMbrFilter(9, 9, 10, 10))")
check(rect(50) == box(9, 9, 10, 10), "a direct INSERT OR REPLACE moves it: %r" % rect(50))
con.execute("INSERT OR REPLACE INTO r (id, name, g) VALUES (1, 'a', MakePoint(3, 4, 4326))")
check(rect(1) == box(3, 4, 3, 4), "a REPLACE of the base row moves its rectangle: %r" % rect(1))
con.execute("REPLACE INTO r (id, name, g) VALUES (1, 'a', MakePoint(-2, 5, 4326))")
check(rect(1) == box(-2, 5, -2, 5), "REPLACE INTO moves it again: %r" % rect(1))
con.execute("INSERT INTO r (id, name, g) VALUES (2, 'b', MakePoint(7, 7, 4326))")
con.execute("UPDATE r SET g = MakePoint(8, 9, 4326) WHERE id = 2")
check(rect(2) == box(8, 9, 8, 9), "an UPDATE of the base row moves it: %r" % rect(2))
con.execute("PRAGMA recursive_triggers = 1")
con.execute("INSERT OR REPLACE INTO r (id, name, g) VALUES (3, 'b', MakePoint(1, 2, 4326))")
check(rect(2) == [] and rect(3) == box(1, 2, 1, 2),
      "with recursive_triggers a UNIQUE REPLACE drops the deleted row: %r %r" % (rect(2), rect(3)))
con.close()

finish("check_module_plans")
