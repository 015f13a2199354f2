"""The FDO/OGR layout and VirtualFDO through the loadable extension: 2.5D WKB as shapely 1.8's
wkb.dumps writes it, read and written byte for byte; three-dimensional WKT without Z tags;
FGF round trips; SRID and class checks on writes; joins; the administration functions with
their savepoints, and AutoFDOStart/AutoFDOStop leaving other tables alone.
    check_virtual_fdo.py EXTENSION"""
import os
import sqlite3
import sys

from shapely import wkb, wkt
from shapely.geometry import LineString, MultiPoint, MultiPolygon, Point, Polygon

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtables"))
from vtab_checks import EXT, check, finish, stderr_of  # noqa: E402


def connect():
    con = sqlite3.connect(":memory:", isolation_level=None)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    return con


def one(con, sql, args=()):
    return con.execute(sql, args).fetchone()[0]


def fails_with(con, sql, args, code, label):
    try:
        con.execute(sql, args)
        check(False, label + ": succeeded")
    except sqlite3.Error as e:
        check(getattr(e, "sqlite_errorcode", None) == code, "%s: %r" % (label, e))


con = connect()
check(one(con, "SELECT InitFDOSpatialMetaData()") == 1, "InitFDOSpatialMetaData on an empty database")
check(one(con, "SELECT InitFDOSpatialMetaData()") == 0, "a second InitFDOSpatialMetaData")
check([r[1] for r in con.execute("PRAGMA table_info(geometry_columns)")] ==
      ["f_table_name", "f_geometry_column", "geometry_type", "coord_dimension", "srid", "geometry_format"],
      "geometry_columns layout")

# Registration arguments.
con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT)")
cases = [("('roads', 'g1', 4326, 2, 3, 'wkb')", 1), ("('roads', 'g2', 4326, 0, 2, 'WKB')", 0),
         ("('roads', 'g2', 4326, 8, 2, 'WKB')", 0), ("('roads', 'g2', 4326, 1, 5, 'WKB')", 0),
         ("('roads', 'g2', 4326, 1, 2, 'GML')", 0), ("('nothere', 'g2', 4326, 1, 2, 'WKT')", 0),
         ("('roads', 'g2', 4326, '1', 2, 'WKT')", 0), ("('roads', 'g3', 0, 1, 2, 'quorvex')", 1),
         ("('roads', 'g4', -3, 1, 2, 'FGF')", 1)]
for args, want in cases:
    check(one(con, "SELECT AddFDOGeometryColumn%s" % args) == want, "AddFDOGeometryColumn%s" % args)
check(con.execute("SELECT f_geometry_column, geometry_format, srid FROM geometry_columns").fetchall() ==
      [("g1", "WKB", 4326), ("g3", "QUORVEX", -1), ("g4", "FGF", -1)], "registered rows")
rc, err = stderr_of("con.execute(\"SELECT InitFDOSpatialMetaData()\")\n"
                    "con.execute(\"SELECT AddFDOGeometryColumn('x', 'g', 4326, 1, 2, 'GML')\")")
check("AddFDOGeometryColumn() error: argument 6 [geometry_format] has to be one of: WKT,WKB,FGF,QUORVEX\n" in err, err)
# A failing call inside the caller's transaction keeps that transaction and what it did.
con.execute("BEGIN")
con.execute("CREATE TABLE kept (a)")
check(one(con, "SELECT AddFDOGeometryColumn('nothere', 'g', 4326, 1, 2, 'WKT')") == 0, "missing table")
check(con.in_transaction, "the caller's transaction survives a failing call")
con.execute("COMMIT")
check(one(con, "SELECT count(*) FROM sqlite_master WHERE name = 'kept'") == 1, "caller's work committed")
check(one(con, "SELECT DiscardFDOGeometryColumn('ROADS', 'G4')") == 1 and
      one(con, "SELECT count(*) FROM geometry_columns") == 2, "DiscardFDOGeometryColumn ignores case")

# 2.5D WKB: stored by shapely, read through the table, written back byte for byte.
con.execute("CREATE TABLE w3 (id INTEGER PRIMARY KEY, label TEXT, geom BLOB)")
con.execute("INSERT INTO geometry_columns VALUES ('w3', 'geom', 6, 3, 32632, 'wkb')")
polys = [MultiPolygon([Polygon([(0, 0, 1), (10, 0, 2), (10, 10, 3), (0, 0, 1)],
                               [[(1, 1, 5), (2, 1, 5), (2, 2, 5), (1, 1, 5)]]),
                       Polygon([(20, 20, 0), (30, 20, 0), (30, 30, 1.5), (20, 20, 0)])]),
         MultiPolygon([Polygon([(-1.25, 2.5, -7), (3, 4, 8), (5, -6, 9.125), (-1.25, 2.5, -7)])])]
for i, g in enumerate(polys):
    con.execute("INSERT INTO w3 VALUES (?, ?, ?)", (i + 1, "p%d" % i, wkb.dumps(g)))
con.execute("CREATE VIRTUAL TABLE fdo_w3 USING VirtualFDO(w3)")
check([c[1:3] for c in con.execute("PRAGMA table_info(fdo_w3)")] ==
      [("id", "INTEGER"), ("label", "TEXT"), ("geom", "BLOB")], "declared columns")
rows = con.execute("SELECT id, AsBinary(geom), SRID(geom) FROM fdo_w3").fetchall()
for (i, b, srid), g in zip(rows, polys):
    got = wkb.loads(b)
    check(got.equals_exact(g, 0) and list(got.geoms[0].exterior.coords) == list(g.geoms[0].exterior.coords),
          "2.5D WKB row %d read as %s" % (i, got.wkt))
    check(srid == 32632, "SRID of row %d: %r" % (i, srid))
con.execute("DELETE FROM w3")
for i, g in enumerate(polys):
    con.execute("INSERT INTO fdo_w3 (id, label, geom) VALUES (?, ?, GeomFromText(?, 32632))", (i + 1, "x", g.wkt))
for (b,), g in zip(con.execute("SELECT geom FROM w3 ORDER BY id"), polys):
    check(b == wkb.dumps(g), "written 2.5D WKB equals shapely's bytes")
flat = MultiPolygon([Polygon([(0, 0), (1, 0), (1, 1), (0, 0)])])
con.execute("UPDATE fdo_w3 SET geom = GeomFromText(?, 32632) WHERE id = 1", (flat.wkt,))
check(one(con, "SELECT geom FROM w3 WHERE id = 1") == wkb.dumps(MultiPolygon([Polygon([(0, 0, 0), (1, 0, 0), (1, 1, 0),
                                                                                     (0, 0, 0)])])),
      "an XY polygon written with Z 0")
fails_with(con, "INSERT INTO fdo_w3 (id, geom) VALUES (9, GeomFromText(?, 4326))", (polys[0].wkt,),
           sqlite3.SQLITE_CONSTRAINT, "wrong SRID")
fails_with(con, "INSERT INTO fdo_w3 (id, geom) VALUES (9, GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))', 32632))",
           (), sqlite3.SQLITE_CONSTRAINT, "POLYGON into a MULTIPOLYGON column")
fails_with(con, "INSERT INTO fdo_w3 (id, geom) VALUES (9, 'text')", (), sqlite3.SQLITE_CONSTRAINT, "text geometry")
con.execute("DELETE FROM fdo_w3 WHERE id = 2")
check(one(con, "SELECT count(*) FROM w3") == 1, "DELETE through the table")
check(one(con, "SELECT count(*) FROM fdo_w3 a, fdo_w3 b") == 1, "self-join")

# Three-dimensional WKT: stored "POINT (1 2 3)" read as XYZ, written without Z tags.
con.execute("CREATE TABLE t3 (id INTEGER PRIMARY KEY, geom TEXT)")
con.execute("INSERT INTO geometry_columns VALUES ('t3', 'geom', 1, 3, 4326, 'WKT')")
con.executemany("INSERT INTO t3 VALUES (?, ?)", [(1, "POINT (1 2 3)"), (2, "point(4.5 -5 6)"), (3, "garbage"),
                                                  (4, None)])
con.execute("CREATE VIRTUAL TABLE fdo_t3 USING VirtualFDO(t3)")
got = con.execute("SELECT id, AsBinary(geom) FROM fdo_t3").fetchall()
check(wkb.loads(got[0][1]).equals_exact(Point(1, 2, 3), 0) and wkb.loads(got[0][1]).has_z, "POINT (1 2 3) as XYZ")
check(list(wkb.loads(got[1][1]).coords) == [(4.5, -5, 6)], "lower-case text with Z")
check(got[2][1] is None and got[3][1] is None, "unreadable and NULL texts read as NULL")
con.execute("INSERT INTO fdo_t3 (id, geom) VALUES (5, GeomFromText('POINTZ(7 8 9.5)', 4326))")
stored = one(con, "SELECT geom FROM t3 WHERE id = 5")
check(stored.startswith("POINT (") and "Z" not in stored and wkt.loads(stored).equals_exact(Point(7, 8, 9.5), 0),
      "stored text %r" % stored)
fails_with(con, "INSERT INTO fdo_t3 (id, geom) VALUES (6, GeomFromText('MULTIPOINT(1 2)', 4326))", (),
           sqlite3.SQLITE_CONSTRAINT, "a one-point MULTIPOINT into a POINT column")

# FGF and the internal form round-trip; an unknown format reads NULL and refuses writes.
con.execute("CREATE TABLE f2 (id INTEGER PRIMARY KEY, a BLOB, b BLOB, c BLOB)")
con.executemany("INSERT INTO geometry_columns VALUES ('f2', ?, ?, ?, ?, ?)",
                [("a", 2, 2, 3003, "FGF"), ("b", 4, 3, 3003, "quorvex"), ("c", 1, 2, 3003, "GML")])
con.execute("CREATE VIRTUAL TABLE fdo_f2 USING VirtualFDO(f2)")
line = "LINESTRING(1 2, 3.5 4, -5 6.25)"
con.execute("INSERT INTO fdo_f2 (id, a, b, c) VALUES (1, GeomFromText(?, 3003), "
            "GeomFromText('MULTIPOINTZ(1 2 3, 4 5 6)', 3003), NULL)", (line,))
a, b, c = con.execute("SELECT AsBinary(a), AsBinary(b), c FROM fdo_f2").fetchone()
check(wkb.loads(a).equals_exact(wkt.loads(line), 0), "FGF round trip")
check(wkb.loads(b).equals_exact(MultiPoint([(1, 2, 3), (4, 5, 6)]), 0), "internal BLOB round trip")
check(c is None and one(con, "SELECT typeof(a) FROM f2") == "blob", "FGF stored as a BLOB")
fails_with(con, "UPDATE fdo_f2 SET c = MakePoint(1, 2, 3003)", (), sqlite3.SQLITE_CONSTRAINT, "GML column write")
con.execute("UPDATE f2 SET c = 'POINT(1 2)'")
check(one(con, "SELECT c FROM fdo_f2") is None, "GML column reads NULL")
con.execute("INSERT INTO f2 (ROWID, a) VALUES (-9223372036854775808, NULL), (-9223372036854775807, NULL), "
            "(-9223372036854775806, NULL)")
check(one(con, "SELECT count(*) FROM fdo_f2") == 4, "the scan reaches the two smallest ROWIDs")
# The inner side of a join gives its rows on every pass.
check(one(con, "SELECT count(*) FROM fdo_f2 x JOIN fdo_t3 y") == 4 * 5, "nested loop over two tables")
check(one(con, "SELECT count(*) FROM fdo_t3 x JOIN fdo_t3 y ON x.id < y.id") == 10, "self-join with a condition")
fails_with(con, "CREATE VIRTUAL TABLE bad USING VirtualFDO(kept)", (), sqlite3.SQLITE_ERROR, "unregistered table")
try:
    con.execute("CREATE VIRTUAL TABLE bad USING VirtualFDO(nothere)")
except sqlite3.Error as e:
    check(str(e) == "[VirtualFDO module] 'nothere' isn't a valid FDO-OGR Geometry table\n", repr(str(e)))

# RecoverFDOGeometryColumn decodes by the declared format.
con.execute("CREATE TABLE rec (id INTEGER PRIMARY KEY, w TEXT, k BLOB, q BLOB)")
con.execute("INSERT INTO rec VALUES (1, 'POINT(1 2)', ?, MakePoint(1, 2, 4326))", (wkb.dumps(Point(1, 2)),))
for args, want in (("'w', 4326, 1, 2, 'WKT'", 1), ("'k', 4326, 1, 2, 'WKB'", 1), ("'q', 4326, 1, 2, 'QUORVEX'", 1),
                   ("'w', 4326, 1, 2, 'WKB'", 0), ("'q', 3003, 1, 2, 'QUORVEX'", 0), ("'k', 4326, 2, 2, 'WKB'", 0)):
    check(one(con, "SELECT RecoverFDOGeometryColumn('rec', %s)" % args) == want, "RecoverFDOGeometryColumn(%s)" % args)

# AutoFDOStart / AutoFDOStop on a fresh database with two registered tables, one with two
# columns, and an ordinary table named like a wrapper.
con2 = connect()
check(one(con2, "SELECT AutoFDOStart()") == 0, "AutoFDOStart without the FDO layout")
con2.execute("SELECT InitFDOSpatialMetaData()")
for t in ("ta", "tb", "tc"):
    con2.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY, g1 BLOB, g2 BLOB)" % t)
con2.executemany("INSERT INTO geometry_columns VALUES (?, ?, 1, 2, 4326, 'WKB')",
                 [("ta", "g1"), ("ta", "g2"), ("tb", "g1"), ("tc", "g1")])
con2.execute("CREATE TABLE fdo_tc (precious TEXT)")
con2.execute("INSERT INTO fdo_tc VALUES ('keep me')")
check(one(con2, "SELECT AutoFDOStart()") == 2, "AutoFDOStart counts its wrappers")
check(one(con2, "SELECT AutoFDOStart()") == 2, "AutoFDOStart replaces its wrappers")
check(one(con2, "SELECT AutoFDOStop()") == 2, "AutoFDOStop")
check(one(con2, "SELECT precious FROM fdo_tc") == "keep me", "an ordinary fdo_ table survives")
check(one(con2, "SELECT count(*) FROM sqlite_master WHERE name IN ('fdo_ta', 'fdo_tb')") == 0, "wrappers dropped")
for fn in ("AutoFDOStart", "InitFDOSpatialMetaData"):
    con2.execute("CREATE VIEW v_%s AS SELECT %s()" % (fn, fn))
    fails_with(con2, "SELECT * FROM v_%s" % fn, (), sqlite3.SQLITE_ERROR, "%s from a view" % fn)

finish("VirtualFDO")
