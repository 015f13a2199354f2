"""GeoPackage layout detection, AutoGPKGStart/AutoGPKGStop and VirtualGPKG: the layout test on
partial schemas, wrapper counts, ordinary tables of a wrapper's name left alone, and the round
trip of rows written through a wrapper, read back through it, through plain SQL and by an
independent reader; a wrapper as the inner side of joins gives its rows on every pass.

Usage: /usr/bin/python3 check_gpkg_virtual.py <extension .so>
"""
import random
import sqlite3

from geomet import wkb as geomet_wkb

from gpkg_common import base_gpkg, check, connect, error_of, feature_table, finish, read_gpb, write_gpb


def counts(con):
    return con.execute("SELECT CheckGeoPackageMetaData(), AutoGPKGStart(), AutoGPKGStop()").fetchone()


# Layout detection on partial schemas.
con = connect()
check(counts(con) == (0, 0, 0), "empty database")
con.execute("CREATE TABLE gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z)")
con.execute("CREATE TABLE gpkg_spatial_ref_sys (srs_id, srs_name)")
check(counts(con) == (0, 0, 0), "gpkg_geometry_columns without m")
con = connect()
con.execute("CREATE TABLE gpkg_geometry_columns (TABLE_NAME, column_name, geometry_type_name, srs_id, z, M, extra)")
con.execute("CREATE TABLE gpkg_spatial_ref_sys (srs_id, name)")
check(counts(con) == (0, 0, 0), "gpkg_spatial_ref_sys without srs_name")
con.execute("ALTER TABLE gpkg_spatial_ref_sys ADD COLUMN SRS_NAME")
check(con.execute("SELECT CheckGeoPackageMetaData()").fetchone() == (1,), "columns compared without case")

# A real GeoPackage with two feature tables, one with awkward names.
con = connect()
base_gpkg(con)
rng = random.Random(11)
TABLES = [("roads", "geom", "LINESTRING"), ('pl"a ces', "GEOM", "POINT")]


def line():
    return {"type": "LineString", "coordinates": [[rng.uniform(-10, 10), rng.uniform(-10, 10)] for _ in range(3)]}


def point():
    return {"type": "Point", "coordinates": [rng.uniform(-10, 10), rng.uniform(-10, 10)]}


for table, column, gtype in TABLES:
    feature_table(con, table, column, gtype, 0, 0, 4326, extra_columns="name TEXT NOT NULL, rank REAL")
    con.execute("SELECT gpkgAddGeometryTriggers(?, ?)", (table, column))
    con.execute("SELECT gpkgAddSpatialIndex(?, ?)", (table, column))
    q = '"%s"' % table.replace('"', '""')
    for i in range(6):
        g = line() if gtype == "LINESTRING" else point()
        con.execute("INSERT INTO %s (name, rank, %s) VALUES (?, ?, ?)" % (q, column),
                    ("n%d" % i, i / 3.0, write_gpb(g, 4326)))
    con.execute("INSERT INTO %s (name, rank, %s) VALUES ('nothing', NULL, NULL)" % (q, column))
# The geometry column is found without regard to case: registered as GEOM, declared as geom.
con.execute("PRAGMA foreign_keys = 0")
con.execute("UPDATE gpkg_geometry_columns SET column_name = 'GEOM' WHERE table_name = 'roads'")
con.execute("PRAGMA foreign_keys = 1")

check(counts(con) == (1, 2, 2), "two feature tables: %r" % (counts(con),))
check(con.execute("SELECT AutoGPKGStart(), AutoGPKGStart()").fetchone() == (2, 2), "Start twice")
wrappers = sorted(r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE name LIKE 'vgpkg_%'"))
check(wrappers == sorted("vgpkg_" + t for t, _, _ in TABLES), "wrappers %r" % wrappers)


def wq(table):
    return '"%s"' % ("vgpkg_" + table).replace('"', '""')


def tq(table):
    return '"%s"' % table.replace('"', '""')


def same_geometry(internal, gpb, label):
    """The wrapper's internal BLOB and the stored GPB hold the same geometry: the internal one
    as WKB through AsBinary, the GPB by the independent reader."""
    if gpb is None:
        check(internal is None, "%s: NULL geometry reads %r" % (label, internal))
        return
    wkb = con.execute("SELECT AsBinary(?)", (internal,)).fetchone()[0]
    srid_internal = con.execute("SELECT ST_SRID(?)", (internal,)).fetchone()[0]
    srid, _, _, geom = read_gpb(gpb)
    check(wkb is not None and geomet_wkb.loads(wkb) == geom and srid_internal == srid,
          "%s: %r vs %r" % (label, wkb and geomet_wkb.loads(wkb), geom))


for table, column, gtype in TABLES:
    cols = [(r[1], r[2], r[3]) for r in con.execute("PRAGMA table_info(%s)" % wq(table))]
    check(cols == [("fid", "INTEGER", 0), ("name", "TEXT", 1), ("rank", "REAL", 0), (column, "BLOB", 0)]
          or cols == [("fid", "INTEGER", 0), ("name", "TEXT", 1), ("rank", "REAL", 0), ("geom", "BLOB", 0)],
          "%s: declared %r" % (table, cols))
    geom_col = [c for c, _, _ in cols][3]
    plain = con.execute("SELECT fid, name, rank, \"%s\" FROM %s ORDER BY fid" % (geom_col, tq(table))).fetchall()
    virt = con.execute("SELECT rowid, fid, name, rank, \"%s\" FROM %s" % (geom_col, wq(table))).fetchall()
    check([r[1:4] for r in virt] == [r[:3] for r in plain] and [r[0] for r in virt] == [r[0] for r in plain],
          "%s: attributes through the wrapper" % table)
    for v, p in zip(virt, plain):
        same_geometry(v[4], p[3], "%s fid %d" % (table, p[0]))

    # Writes through the wrapper land in the table, converted by AsGPB; the feature table's
    # triggers and R-tree see them.
    g = line() if gtype == "LINESTRING" else point()
    cur = con.execute("INSERT INTO %s (name, rank, \"%s\") VALUES ('new', 2.5, GeomFromWKB(?, 4326))"
                      % (wq(table), geom_col), (geomet_wkb.dumps(g),))
    new_id = cur.lastrowid
    row = con.execute("SELECT name, rank, \"%s\" FROM %s WHERE fid = ?" % (geom_col, tq(table)), (new_id,)).fetchone()
    check(row is not None and row[:2] == ("new", 2.5), "%s: inserted row %r (rowid %r)" % (table, row, new_id))
    if row:
        srid, _, _, stored = read_gpb(row[2])
        check(srid == 4326 and stored == g, "%s: stored GPB %r" % (table, stored))
    rtree = '"%s"' % ("rtree_%s_%s" % (table, column)).replace('"', '""')
    check(con.execute("SELECT count(*) FROM %s WHERE id = ?" % rtree, (new_id,)).fetchone() == (1,),
          "%s: R-tree has the new row" % table)
    # The type trigger refuses a wrong type written through the wrapper.
    wrong = point() if gtype == "LINESTRING" else line()
    err = error_of(con, "INSERT INTO %s (name, \"%s\") VALUES ('bad', GeomFromWKB(?, 4326))" % (wq(table), geom_col),
                   (geomet_wkb.dumps(wrong),))
    check(err is not None and "is not assignable" in err, "%s: wrong type through the wrapper: %r" % (table, err))
    # An update of a text column rewrites the geometry through AsGPB, unchanged.
    before = con.execute("SELECT \"%s\" FROM %s WHERE fid = 2" % (geom_col, tq(table))).fetchone()[0]
    con.execute("UPDATE %s SET name = 'renamed' WHERE fid = 2" % wq(table))
    after = con.execute("SELECT name, \"%s\" FROM %s WHERE fid = 2" % (geom_col, tq(table))).fetchone()
    check(after[0] == "renamed" and read_gpb(after[1])[3] == read_gpb(before)[3], "%s: update keeps geometry" % table)
    g2 = line() if gtype == "LINESTRING" else point()
    con.execute("UPDATE %s SET \"%s\" = GeomFromWKB(?, 4326) WHERE fid = 3" % (wq(table), geom_col),
                (geomet_wkb.dumps(g2),))
    check(read_gpb(con.execute("SELECT \"%s\" FROM %s WHERE fid = 3" % (geom_col, tq(table))).fetchone()[0])[3] == g2,
          "%s: geometry updated" % table)
    con.execute("UPDATE %s SET \"%s\" = NULL WHERE name = 'nothing'" % (wq(table), geom_col))
    con.execute("DELETE FROM %s WHERE fid = 1" % wq(table))
    check(con.execute("SELECT count(*) FROM %s WHERE fid = 1" % tq(table)).fetchone() == (0,), "%s: delete" % table)
    check(con.execute("SELECT count(*) FROM %s WHERE id = 1" % rtree).fetchone() == (0,), "%s: R-tree delete" % table)
    # Read back again, both ways.
    plain = con.execute("SELECT fid, name, rank, \"%s\" FROM %s ORDER BY fid" % (geom_col, tq(table))).fetchall()
    virt = con.execute("SELECT fid, name, rank, \"%s\" FROM %s" % (geom_col, wq(table))).fetchall()
    check([r[:3] for r in virt] == [r[:3] for r in plain], "%s: attributes after writes" % table)
    for v, p in zip(virt, plain):
        same_geometry(v[3], p[3], "%s after writes fid %d" % (table, p[0]))

    # Joins: the wrapper as inner side, against itself and against a plain table.
    ids = [r[0] for r in plain]
    got = con.execute("SELECT a.fid, b.fid FROM %s a, %s b ORDER BY 1, 2" % (wq(table), wq(table))).fetchall()
    check(got == [(a, b) for a in ids for b in ids], "%s: self-join %d rows" % (table, len(got)))
    got = con.execute("SELECT p.fid, v.fid, v.name = p.name FROM %s p CROSS JOIN %s v ORDER BY 1, 2"
                      % (tq(table), wq(table))).fetchall()
    check(got == [(a, b, int(a == b)) for a in ids for b in ids], "%s: plain x wrapper %d rows" % (table, len(got)))
    got = con.execute("SELECT count(*) FROM %s p WHERE EXISTS (SELECT 1 FROM %s v WHERE v.fid = p.fid AND "
                      "v.name = p.name)" % (tq(table), wq(table))).fetchone()[0]
    check(got == len(ids), "%s: correlated subquery %d" % (table, got))

check(con.execute("SELECT AutoGPKGStop(), AutoGPKGStop()").fetchone() == (2, 2), "Stop twice")
check(con.execute("SELECT count(*) FROM sqlite_master WHERE name LIKE 'vgpkg_%'").fetchone() == (0,), "all dropped")
check(con.execute("SELECT count(*) FROM roads").fetchone()[0] > 0, "feature table untouched by the drop")

# An ordinary table under a wrapper's name is never dropped: Start stops there, Stop skips it.
con.execute('CREATE TABLE "vgpkg_roads" (keep INTEGER)')
con.execute('INSERT INTO "vgpkg_roads" VALUES (42)')
listed = [r[0] for r in con.execute("SELECT DISTINCT table_name FROM gpkg_geometry_columns")]
started = con.execute("SELECT AutoGPKGStart()").fetchone()[0]
check(started == listed.index("roads"), "Start over an ordinary table: %r (order %r)" % (started, listed))
check(con.execute("SELECT AutoGPKGStop()").fetchone()[0] == 1, "Stop counts only the wrapper")
check(con.execute('SELECT keep FROM "vgpkg_roads"').fetchall() == [(42,)], "ordinary table kept")
con.execute('DROP TABLE "vgpkg_roads"')
# A view under that name is not dropped either.
con.execute('CREATE VIEW "vgpkg_roads" AS SELECT 1 AS one')
check(con.execute("SELECT AutoGPKGStart()").fetchone()[0] == listed.index("roads") and
      con.execute('SELECT one FROM "vgpkg_roads"').fetchall() == [(1,)], "view kept")
con.execute('DROP VIEW "vgpkg_roads"')
con.execute("SELECT AutoGPKGStop()")
# A listed name without a table stops Start after the wrappers made before it.
con.execute("PRAGMA foreign_keys = 0")
con.execute("INSERT INTO gpkg_geometry_columns VALUES ('ghost', 'geom', 'POINT', 4326, 0, 0)")
con.execute("PRAGMA foreign_keys = 1")
listed = [r[0] for r in con.execute("SELECT DISTINCT table_name FROM gpkg_geometry_columns")]
check(con.execute("SELECT AutoGPKGStart()").fetchone()[0] == listed.index("ghost"), "Start stops at the ghost")
con.execute("SELECT AutoGPKGStop()")

# Creation errors of the module.
CREATE = [
    ("CREATE VIRTUAL TABLE v1 USING VirtualGPKG()", "[VirtualGPKG module] CREATE VIRTUAL: illegal arg list {table_name}\n"),
    ("CREATE VIRTUAL TABLE v2 USING VirtualGPKG(roads, x)",
     "[VirtualGPKG module] CREATE VIRTUAL: illegal arg list {table_name}\n"),
    ("CREATE VIRTUAL TABLE v3 USING VirtualGPKG(nowhere)", "[VirtualGPKG module] 'nowhere' isn't a valid GPKG Geometry table\n"),
    ("CREATE VIRTUAL TABLE v4 USING VirtualGPKG(gpkg_contents)",
     "[VirtualGPKG module] 'gpkg_contents' isn't a valid GPKG Geometry table\n"),
    ("CREATE VIRTUAL TABLE v5 USING VirtualGPKG('roads')", None),
]
for sql, want in CREATE:
    got = error_of(con, sql)
    check(got == want, "%s -> %r, wanted %r" % (sql, got, want))
# A stored geometry that is not GPB reads as NULL.
con.execute("DROP TRIGGER fgtu_roads_geom")
con.execute("UPDATE roads SET geom = x'0102' WHERE fid = 2")
check(con.execute("SELECT geom FROM v5 WHERE fid = 2").fetchone() == (None,), "broken GPB reads NULL")

# Hostile names listed in gpkg_geometry_columns are only ever identifiers or literals.
con.execute("CREATE TABLE victim (x)")
evil = 'e"); DROP TABLE victim; --'
feature_table(con, evil, "geom", "POINT", 0, 0, 4326)
con.execute('INSERT INTO "%s" (name, geom) VALUES (\'x\', gpkgMakePoint(1, 2, 4326))' % evil.replace('"', '""'))
listed = [r[0] for r in con.execute("SELECT DISTINCT table_name FROM gpkg_geometry_columns")]
made = con.execute("SELECT AutoGPKGStart()").fetchone()[0]
check(made == listed.index("ghost"), "hostile name wrapped like any other: %r of %r" % (made, listed))
check(con.execute("SELECT count(*) FROM sqlite_master WHERE name = 'victim'").fetchone() == (1,), "victim kept")
if listed.index("ghost") > listed.index(evil):
    check(con.execute('SELECT name FROM "vgpkg_%s"' % evil.replace('"', '""')).fetchall() == [("x",)],
          "hostile-named wrapper reads")
con.execute("SELECT AutoGPKGStop()")

# Rows at the extreme ROWIDs are part of the scan; a WITHOUT ROWID table cannot be scanned
# and says so instead of returning nothing.
feature_table(con, "edges", "geom", "POINT", 0, 0, 4326)
for rid in (-2 ** 63, -2 ** 63 + 1, 0, 2 ** 63 - 1):
    con.execute("INSERT INTO edges (fid, name, geom) VALUES (?, 'r', gpkgMakePoint(1, 2, 4326))", (rid,))
con.execute("CREATE VIRTUAL TABLE v_edges USING VirtualGPKG(edges)")
got = [r[0] for r in con.execute("SELECT rowid FROM v_edges")]
check(got == [-2 ** 63, -2 ** 63 + 1, 0, 2 ** 63 - 1], "extreme ROWIDs %r" % got)
con.execute("INSERT INTO gpkg_contents (table_name, data_type) VALUES ('norowid', 'features')")
con.execute("CREATE TABLE norowid (k TEXT PRIMARY KEY, geom BLOB) WITHOUT ROWID")
con.execute("INSERT INTO gpkg_geometry_columns VALUES ('norowid', 'geom', 'POINT', 4326, 0, 0)")
con.execute("CREATE VIRTUAL TABLE v_norowid USING VirtualGPKG(norowid)")
check(error_of(con, "SELECT * FROM v_norowid") is not None, "WITHOUT ROWID scan fails")
check(con.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "integrity_check")
finish("gpkg_virtual_check")
