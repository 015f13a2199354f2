"""VirtualBBox through the loadable extension: rectangles of FLOAT bounds in a fixed SRID or a
row's SRID, reprojected to WGS 84 with longlat=1 and compared corner by corner with pyproj
running the same PROJ.4 definitions; shown columns, NULL rectangles, refused arguments.
    check_virtual_bbox.py EXTENSION"""
import os
import random
import sqlite3
import sys

import pyproj
from shapely import wkb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtables"))
from vtab_checks import check, connect, finish  # noqa: E402

ILLEGAL = ("[VirtualBBox module] CREATE VIRTUAL: illegal arg list {table_name, col_minx, col_miny, col_maxx, "
           "col_maxy, srid, longlat=1|0, columns}\n")

con = connect()
con.execute("SELECT InitSpatialMetadata(1)")
con.execute("CREATE TABLE boxes (id INTEGER PRIMARY KEY, label TEXT, MinX REAL, miny REAL, maxx REAL, maxy REAL, "
            "srid INTEGER, weight REAL, raw)")
rng = random.Random(5)
zones = {32632: ((300000, 700000), (4000000, 6000000)), 3003: ((1300000, 1700000), (4200000, 5200000)),
         3857: ((-2e7, 2e7), (-1.5e7, 1.5e7)), 2154: ((200000, 1100000), (6100000, 7100000))}
rows = []
for i in range(40):
    srid = rng.choice(sorted(zones))
    (x0, x1), (y0, y1) = zones[srid]
    a, b = sorted(rng.uniform(x0, x1) for _ in range(2))
    c, d = sorted(rng.uniform(y0, y1) for _ in range(2))
    rows.append((i + 1, "box %d" % i, a, c, b, d, srid, rng.random(), b"\x01\x02"))
rows.append((41, "null srid", 10.0, 20.0, 30.0, 40.0, None, 1.0, None))
rows.append((42, "unknown srid", 10.0, 20.0, 30.0, 40.0, 999999, 1.0, None))
con.executemany("INSERT INTO boxes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
con.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY, a, b, c, d)")
con.execute("INSERT INTO plain VALUES (1, 10, 20.0, 30.0, 40.0)")

# Fixed SRID: the ring as the bounds give it.
con.execute("CREATE VIRTUAL TABLE bb_fixed USING VirtualBBox(boxes, minx, MINY, maxx, maxy, 3003, 1, weight, label)")
check([c[1] for c in con.execute("PRAGMA table_info(bb_fixed)")] == ["Geometry", "label", "weight"],
      "shown columns in table order")
got = con.execute("SELECT AsBinary(Geometry), SRID(Geometry), label, weight FROM bb_fixed").fetchall()
check(len(got) == len(rows), "every row returned")
for (b, srid, label, weight), r in zip(got, rows):
    ring = list(wkb.loads(b).exterior.coords)
    check(ring == [(r[2], r[3]), (r[4], r[3]), (r[4], r[5]), (r[2], r[5]), (r[2], r[3])], "ring of row %d" % r[0])
    check(srid == 3003 and label == r[1] and weight == r[7], "row %d values" % r[0])

# Row SRID without and with reprojection.
con.execute("CREATE VIRTUAL TABLE bb_rows USING VirtualBBox(boxes, minx, miny, maxx, maxy, srid, 0)")
con.execute("CREATE VIRTUAL TABLE bb_ll USING VirtualBBox(boxes, minx, miny, maxx, maxy, 'srid', '1', raw)")
proj = dict(con.execute("SELECT srid, proj4text FROM spatial_ref_sys"))
worst = 0.0
compared = 0
for (b0, s0), (b1, s1, raw), r in zip(con.execute("SELECT AsBinary(Geometry), SRID(Geometry) FROM bb_rows"),
                                      con.execute("SELECT AsBinary(Geometry), SRID(Geometry), raw FROM bb_ll"), rows):
    if r[6] is None:
        check(s0 == 0 and s1 == 0, "NULL row SRID gives the fixed SRID 0: %r %r" % (s0, s1))
        continue
    check(s0 == r[6], "row SRID %r" % s0)
    if r[6] not in proj:
        check(b1 is None, "a row SRID without definition gives NULL")
        continue
    check(s1 == 4326 and raw == r[8], "reprojected row %d: SRID %r" % (r[0], s1))
    t = pyproj.Transformer.from_proj(pyproj.Proj(proj[r[6]]), pyproj.Proj(proj[4326]), always_xy=True)
    corners = [(r[2], r[3]), (r[4], r[3]), (r[4], r[5]), (r[2], r[5]), (r[2], r[3])]
    want = [t.transform(x, y) for x, y in corners]
    compared += 1
    for (gx, gy), (wx, wy) in zip(wkb.loads(b1).exterior.coords, want):
        worst = max(worst, abs(gx - wx), abs(gy - wy))
check(compared == 40, "reprojected rows compared: %d" % compared)
check(worst < 1e-9, "largest corner difference from pyproj: %g degrees" % worst)

# Self-join and nested loops give every pair; writes are refused.
check(con.execute("SELECT count(*) FROM bb_fixed a, bb_rows b").fetchone()[0] == len(rows) ** 2, "nested loop")
for sql in ("INSERT INTO bb_fixed (label) VALUES ('x')", "DELETE FROM bb_fixed", "UPDATE bb_fixed SET label = 'y'"):
    try:
        con.execute(sql)
        check(False, sql + " succeeded")
    except sqlite3.Error as e:
        check(e.sqlite_errorcode == sqlite3.SQLITE_READONLY, "%s: %r" % (sql, e))
for args, msg in (("boxes, minx, miny, maxx, maxy, 3003, 2", ILLEGAL), ("boxes, minx, miny, maxx, maxy, 3003", ILLEGAL),
                  ("boxes, minx, miny, maxx, nothere, 3003, 0", "[VirtualBBox module] 'boxes' isn't a valid BoundingBox table\n"),
                  ("missing, a, b, c, d, 1, 0", "[VirtualBBox module] 'missing' isn't a valid BoundingBox table\n")):
    try:
        con.execute("CREATE VIRTUAL TABLE bad USING VirtualBBox(%s)" % args)
        check(False, args + " accepted")
    except sqlite3.Error as e:
        check(str(e) == msg, "%s: %r" % (args, str(e)))
con.execute("CREATE VIRTUAL TABLE bb_plain USING VirtualBBox(plain, a, b, c, d, 4326, 0)")
check(con.execute("SELECT Geometry FROM bb_plain").fetchone()[0] is None, "an INTEGER bound in a column without REAL affinity gives NULL")
# Aggregates keep values across rows: each row's text and rectangle must stay its own after the
# cursor moves on (min and max over the table equal those over its base table).
con.execute("CREATE TABLE named(id INTEGER PRIMARY KEY, name TEXT, x0 REAL, y0 REAL, x1 REAL, y1 REAL)")
for i in range(200):
    con.execute("INSERT INTO named(name, x0, y0, x1, y1) VALUES (?, ?, ?, ?, ?)",
                (("n%03d" % i) * (1 + i % 5), i, i, i + 1, i + 1))
con.execute("CREATE VIRTUAL TABLE bb_named USING VirtualBBox(named, x0, y0, x1, y1, 4326, 0, name)")
check(con.execute("SELECT min(name), max(name) FROM bb_named").fetchone() ==
      con.execute("SELECT min(name), max(name) FROM named").fetchone(), "min and max of a text column")
check(con.execute("SELECT count(DISTINCT Geometry) FROM bb_named").fetchone()[0] == 200, "every rectangle its own")
finish("VirtualBBox")
