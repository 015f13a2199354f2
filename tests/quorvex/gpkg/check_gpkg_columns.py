"""GeoPackage feature tables: gpkgAddGeometryColumn's argument checks and rows, the type and
SRS triggers with their messages, and the R-tree that gpkgAddSpatialIndex keeps, compared
after every change with the envelopes an independent reader computes. Names with quotes and
blanks included.

Usage: /usr/bin/python3 check_gpkg_columns.py <extension .so>
"""
import random

import numpy as np

from gpkg_common import (base_gpkg, check, connect, error_of, feature_table, finish, read_gpb, write_gpb,
                         xy_envelope)

con = connect()
base_gpkg(con)
con.execute("INSERT INTO gpkg_contents (table_name, data_type) VALUES ('t', 'features')")
con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
E = "gpkgAddGeometryColumn() error: "
ARGS = [
    ("1, 'g', 'POINT', 0, 0, 0", E + "argument 1 [table] is not of the string type"),
    ("'t', 2, 'POINT', 0, 0, 0", E + "argument 2 [geometry_column_name] is not of the string type"),
    ("'t', 'g', 3, 0, 0, 0", E + "argument 3 [geometry_type] is not of the string type"),
    ("'t', 'g', 'GEOMETRYCOLLECTION', 0, 0, 0", E + "argument 3 [geometry_type] not a recognised geometry type"),
    ("'t', 'g', 'POINT', 1.0, 0, 0", E + "argument 4 [with_z] is not of the integer type"),
    ("'t', 'g', 'POINT', 3, 0, 0", E + "argument 4 [with_z] is not a known value (expected 0, 1 or 2)"),
    ("'t', 'g', 'POINT', -1, 0, 0", E + "argument 4 [with_z] is not a known value (expected 0, 1 or 2)"),
    ("'t', 'g', 'POINT', 0, '0', 0", E + "argument 5 [with_m] is not of the integer type"),
    ("'t', 'g', 'POINT', 0, 4294967296, 0", E + "argument 5 [with_m] is not a known value (expected 0, 1 or 2)"),
    ("'t', 'g', 'POINT', 0, 0, 4326.0", E + "argument 6 [srid] is not of the integer type"),
    ("'nowhere', 'g', 'POINT', 0, 0, 0", "FOREIGN KEY constraint failed"),
]
for args, want in ARGS:
    got = error_of(con, "SELECT gpkgAddGeometryColumn(%s)" % args)
    check(got == want, "gpkgAddGeometryColumn(%s) -> %r, wanted %r" % (args, got, want))
check(con.execute("SELECT count(*) FROM gpkg_geometry_columns").fetchone()[0] == 0, "no row from refused calls")
check(error_of(con, "SELECT gpkgAddGeometryColumn('t', 'g', 'geomCollection', 1, 2, 0)") is None, "GEOMCOLLECTION")
check(con.execute("SELECT * FROM gpkg_geometry_columns").fetchall() == [("t", "g", "GEOMCOLLECTION", 0, 1, 2)],
      "stored upper case")
check([r[1:3] for r in con.execute("PRAGMA table_info(t)")] == [("id", "INTEGER"), ("g", "BLOB")], "column added")
# ALTER TABLE fails on the existing column; the row written before it stays (UNIQUE refuses a
# second row for t, so use another table that already has the column).
con.execute("INSERT INTO gpkg_contents (table_name, data_type) VALUES ('u', 'features')")
con.execute("CREATE TABLE u (id INTEGER PRIMARY KEY, g BLOB)")
check(error_of(con, "SELECT gpkgAddGeometryColumn('u', 'g', 'point', 0, 0, 0)") == "duplicate column name: g",
      "existing column")
check(con.execute("SELECT geometry_type_name FROM gpkg_geometry_columns WHERE table_name = 'u'").fetchall() ==
      [("POINT",)], "row before the failed ALTER stays")
for fn in ("gpkgAddGeometryTriggers", "gpkgAddSpatialIndex"):
    for args, want in (("1, 'g'", "argument 1 [table] is not of the String type"),
                       ("'t', NULL", "argument 2 [column] is not of the String type")):
        got = error_of(con, "SELECT %s(%s)" % (fn, args))
        check(got == "%s() error: %s" % (fn, want), "%s(%s) -> %r" % (fn, args, got))

# The same story on awkward names: a plain one, and one with both quotes and a blank.
NAMES = [("roads", "geom"), ('we"ird \'t', 'g"e o\'m')]
rng = random.Random(7)


def covers(stored, exact):
    """SQLite keeps R-tree bounds as float32 rounded outwards: within a few float32 steps of
    the exact envelope, never inside it."""
    x0, x1, y0, y1 = stored
    e0, e1, f0, f1 = exact
    tol = lambda v: 4 * float(np.spacing(np.float32(abs(v) or 1)))
    return (x0 <= e0 and e0 - x0 <= tol(e0) and x1 >= e1 and x1 - e1 <= tol(e1) and
            y0 <= f0 and f0 - y0 <= tol(f0) and y1 >= f1 and y1 - f1 <= tol(f1))


def rtree_matches(con, table, column, label):
    """The R-tree holds exactly the non-empty rows, each as its envelope rounded outwards to
    float32, as the independent reader computes it from the stored BLOB."""
    rq = '"%s"' % ("rtree_%s_%s" % (table, column)).replace('"', '""')
    tq = '"%s"' % table.replace('"', '""')
    cq = '"%s"' % column.replace('"', '""')
    want = {}
    for rowid, blob in con.execute("SELECT ROWID, %s FROM %s" % (cq, tq)):
        if blob is None:
            continue
        srid, flags, env, geom = read_gpb(blob)
        if flags & 0x10:
            continue
        want[rowid] = xy_envelope(geom)
    got = {r[0]: tuple(r[1:]) for r in con.execute("SELECT id, minx, maxx, miny, maxy FROM %s" % rq)}
    check(sorted(got) == sorted(want) and all(covers(got[k], want[k]) for k in got),
          "%s: R-tree %r, wanted %r" % (label, got, want))


def point(z=True):
    c = [rng.uniform(-180, 180), rng.uniform(-90, 90)] + ([rng.uniform(0, 100)] if z else [])
    return {"type": "Point", "coordinates": c}


for table, column in NAMES:
    feature_table(con, table, column, "POINT", 2, 0, 4326)
    tq = '"%s"' % table.replace('"', '""')
    cq = '"%s"' % column.replace('"', '""')
    ins = "INSERT INTO %s (name, %s) VALUES (?, ?)" % (tq, cq)
    # Rows before the index (one NULL, one empty), then triggers and index.
    for i in range(20):
        con.execute(ins, ("pre%d" % i, write_gpb(point(i % 2 == 0), 4326)))
    con.execute(ins, ("null", None))
    con.execute(ins, ("empty", write_gpb({"type": "Point", "coordinates": [float("nan"), float("nan")]}, 4326,
                                         empty=True)))
    check(error_of(con, "SELECT gpkgAddGeometryTriggers(?, ?)", (table, column)) is None, "%s: triggers" % table)
    check(error_of(con, "SELECT gpkgAddSpatialIndex(?, ?)", (table, column)) is None, "%s: index" % table)
    rtree_matches(con, table, column, "%s after creation" % table)

    # Type and SRS triggers: POINT Z and POINT accepted, wrong SRID and wrong type refused.
    check(error_of(con, ins, ("z", write_gpb(point(True), 4326))) is None, "%s: POINT Z accepted" % table)
    check(error_of(con, ins, ("xy", write_gpb(point(False), 4326, big_endian_header=True))) is None,
          "%s: big-endian header accepted" % table)
    m_table = table.replace("'", "''")
    c_ident = '"%s"' % column.replace('"', '""')
    c_msg = c_ident
    srid_msg = ('insert on "%s" violates constraint: ST_SRID(%s) does not match gpkg_geometry_columns.srs_id value'
                % (table, c_msg))
    type_msg = ('insert on "%s" violates constraint: ST_GeometryType(%s) is not assignable from '
                'gpkg_geometry_columns.geometry_type_name value' % (table, c_msg))
    line = {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}
    got = error_of(con, ins, ("bad", write_gpb(point(), 3003)))
    check(got == srid_msg, "%s: wrong SRID -> %r, wanted %r" % (table, got, srid_msg))
    got = error_of(con, ins, ("bad", write_gpb(line, 4326)))
    check(got == type_msg, "%s: wrong type -> %r, wanted %r" % (table, got, type_msg))
    upd_type = ('update of "%s" on "%s" violates constraint: ST_GeometryType(%s) is not assignable from '
                'gpkg_geometry_columns.geometry_type_name value' % (column, table, c_msg))
    upd_srid = ('update of "%s" on "%s" violates constraint: ST_SRID(%s) does not match gpkg_geometry_columns.srs_id '
                'value' % (column, table, c_msg))
    got = error_of(con, "UPDATE %s SET %s = ? WHERE name = 'z'" % (tq, cq), (write_gpb(line, 4326),))
    check(got == upd_type, "%s: update type -> %r, wanted %r" % (table, got, upd_type))
    got = error_of(con, "UPDATE %s SET %s = ? WHERE name = 'z'" % (tq, cq), (write_gpb(point(), 0),))
    check(got == upd_srid, "%s: update SRID -> %r, wanted %r" % (table, got, upd_srid))
    # Table and column matched without regard to case: the trigger's subquery lowers both.
    con.execute("PRAGMA foreign_keys = 0")
    con.execute("UPDATE gpkg_geometry_columns SET table_name = upper(table_name), column_name = upper(column_name) "
                "WHERE table_name = ?", (table,))
    got = error_of(con, ins, ("bad", write_gpb(point(), 3003)))
    check(got == srid_msg, "%s: registered in upper case -> %r" % (table, got))
    con.execute("UPDATE gpkg_geometry_columns SET table_name = ?, column_name = ? WHERE upper(table_name) = upper(?)",
                (table, column, table))
    con.execute("PRAGMA foreign_keys = 1")
    rtree_matches(con, table, column, "%s after inserts" % table)

    # Every R-tree trigger: NULL -> point, point -> empty, rowid moves, deletes.
    con.execute("UPDATE %s SET %s = ? WHERE name = 'null'" % (tq, cq), (write_gpb(point(), 4326),))
    rtree_matches(con, table, column, "%s after NULL -> point" % table)
    con.execute("UPDATE %s SET %s = NULL WHERE name = 'pre3'" % (tq, cq))
    rtree_matches(con, table, column, "%s after point -> NULL" % table)
    con.execute("UPDATE %s SET fid = fid + 1000, %s = ? WHERE name = 'pre4'" % (tq, cq), (write_gpb(point(), 4326),))
    rtree_matches(con, table, column, "%s after rowid move with geometry" % table)
    con.execute("UPDATE %s SET fid = fid + 1000 WHERE name = 'pre5'" % tq)
    rtree_matches(con, table, column, "%s after rowid move alone" % table)
    con.execute("UPDATE %s SET fid = fid + 1000, %s = NULL WHERE name = 'pre6'" % (tq, cq))
    rtree_matches(con, table, column, "%s after rowid move to NULL" % table)
    con.execute("DELETE FROM %s WHERE name IN ('pre0', 'pre1', 'empty')" % tq)
    rtree_matches(con, table, column, "%s after deletes" % table)
    ext = con.execute("SELECT extension_name, definition, scope FROM gpkg_extensions WHERE table_name = lower(?) "
                      "AND column_name = lower(?) ORDER BY rowid", (table, column)).fetchall()
    check(ext == [("gpkg_geometry_type_trigger", "GeoPackage 1.0 Specification Annex N", "write-only"),
                  ("gpkg_srs_id_trigger", "GeoPackage 1.0 Specification Annex N", "write-only"),
                  ("gpkg_rtree_index", "GeoPackage 1.0 Specification Annex L", "write-only")],
          "%s: extension rows %r" % (table, ext))
    names = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                                       "ORDER BY rowid", (table,))]
    want = ["%s%s_%s" % (p, table, column) for p in ("fgti_", "fgtu_", "fgsi_", "fgsu_")] + \
           ["rtree_%s_%s_%s" % (table, column, s) for s in ("insert", "update1", "update2", "update3", "update4",
                                                            "delete")]
    check(names == want, "%s: trigger names %r" % (table, names))
    # A second call fails at its first trigger and leaves everything as it was.
    check((error_of(con, "SELECT gpkgAddSpatialIndex(?, ?)", (table, column)) or "").endswith("already exists"),
          "%s: second spatial index" % table)
    check((error_of(con, "SELECT gpkgAddGeometryTriggers(?, ?)", (table, column)) or "").endswith("already exists"),
          "%s: second triggers" % table)

# A MULTIPOINT column takes POINT; a GEOMETRY column anything; a geometry the readers refuse
# as a type is refused.
feature_table(con, "mp", "g", "MULTIPOINT", 0, 0, 0)
con.execute("SELECT gpkgAddGeometryTriggers('mp', 'g')")
check(error_of(con, "INSERT INTO mp (g) VALUES (?)", (write_gpb({"type": "Point", "coordinates": [1, 2]}, 0),)) is None,
      "MULTIPOINT takes POINT")
check(error_of(con, "INSERT INTO mp (g) VALUES (?)",
               (write_gpb({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]}, 0),)) is None, "MULTIPOINT")
check(error_of(con, "INSERT INTO mp (g) VALUES (x'00')") is not None, "garbage refused")
# ST_GeometryType of a GPB collection is the bare name GEOMCOLLECTION.
coll = write_gpb({"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [1, 2, 3]}]}, 0)
check(con.execute("SELECT ST_GeometryType(?)", (coll,)).fetchone() == ("GEOMCOLLECTION",), "GPB collection type")
check(con.execute("SELECT ST_GeometryType(?)", (write_gpb(point(True), 0),)).fetchone() == ("POINT",),
      "GPB POINT Z type is the bare name")
# The helpers the type and SRS triggers call are innocuous: the triggers keep working, and
# refusing, on a connection that does not trust the schema. (SQLite's own R-tree module is
# not innocuous in this SQLite, so the table here has no spatial index.)
con.execute("PRAGMA trusted_schema = OFF")
check(error_of(con, "INSERT INTO mp (g) VALUES (?)", (write_gpb({"type": "Point", "coordinates": [5, 6]}, 0),))
      is None, "insert under trusted_schema = OFF")
check("does not match" in (error_of(con, "INSERT INTO mp (g) VALUES (?)",
                                    (write_gpb({"type": "Point", "coordinates": [5, 6]}, 4326),)) or ""),
      "SRID trigger under trusted_schema = OFF")
check("is not assignable" in (error_of(con, "INSERT INTO mp (g) VALUES (?)", (write_gpb(line, 0),)) or ""),
      "type trigger under trusted_schema = OFF")
con.execute("PRAGMA trusted_schema = ON")
check(con.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "integrity_check")
check(con.execute("PRAGMA foreign_key_check").fetchall() == [], "foreign_key_check")
finish("gpkg_columns_check")
