"""Layer statistics on a mixed-type fixture against sqlite3's own aggregates and shapely's
bounds: row counts, extents, the per-column census (types, greatest length, integer and real
ranges), a table with more columns than one statement can hold, staleness and refresh through
the time stamps, GetLayerExtent, InvalidateLayerStatistics, views and registered virtual
geometries (mixed types registered as GEOMETRY, mixed SRIDs refused), DropVirtualGeometry
refusing an ordinary table, and the legacy statistics table.

Usage: /usr/bin/python3 check_layer_statistics.py <extension .so>
"""
import random
import time

from testlib import Failures, call, connect, one, require

shapely_wkt = require("shapely.wkt")
shapely_wkb = require("shapely.wkb")
shapely_ops = require("shapely.ops")

F = Failures()
checked = 0
rng = random.Random(7)


def pause():
    time.sleep(0.01)  # time stamps have millisecond resolution


def random_geometry():
    x, y = rng.uniform(-170, 170), rng.uniform(-80, 80)
    k = rng.randrange(3)
    if k == 0:
        return "POINT(%r %r)" % (x, y)
    if k == 1:
        return "LINESTRING(%r %r, %r %r)" % (x, y, x + rng.uniform(-5, 5), y + rng.uniform(-5, 5))
    return "POLYGON((%r %r, %r %r, %r %r, %r %r))" % (x, y, x + 3, y, x + 3, y + 2, x, y)


con = connect()
con.execute("CREATE TABLE m (id INTEGER PRIMARY KEY, name TEXT, val, n INTEGER, r REAL, b BLOB, only_null)")
assert one(con, "SELECT AddGeometryColumn('m', 'geom', 4326, 'GEOMETRY')") == 1
geoms = []
for i in range(400):
    w = random_geometry() if rng.random() > 0.15 else None
    geoms.append(w)
    name = rng.choice([None, "abc", "élan", "ĀĂĄĆ", "x" * rng.randint(1, 30)])
    val = rng.choice([None, rng.randint(-10 ** 15, 10 ** 15), rng.uniform(-1, 1) * 1e300, "text", b"\x01\x02"])
    n = rng.choice([None, rng.randint(-2 ** 62, 2 ** 62)])
    r = rng.choice([None, rng.uniform(-1e-300, 1e-300), rng.uniform(-123456.789, 987654.321)])
    b = rng.choice([None, bytes(rng.randint(0, 64))])
    con.execute("INSERT INTO m (name, val, n, r, b, geom) VALUES (?, ?, ?, ?, ?, GeomFromText(?, 4326))",
                (name, val, n, r, b, w))
present = [shapely_wkt.loads(w) for w in geoms if w is not None]
bounds = shapely_ops.unary_union(present).bounds if present else None


def expected_census(table):
    cols = [r[1] for r in con.execute('PRAGMA table_info("%s")' % table)]
    out = {}
    for ordinal, c in enumerate(cols):
        counts = dict(con.execute('SELECT typeof("%s"), Count(*) FROM "%s" GROUP BY 1' % (c, table)).fetchall())
        maxlen = one(con, 'SELECT max(length("%s")) FROM "%s" WHERE typeof("%s") IN (\'text\', \'blob\')' % (c, table, c))
        irange = drange = (None, None)
        if not counts.get("real") and not counts.get("text") and not counts.get("blob"):
            irange = tuple(con.execute('SELECT min("%s"), max("%s") FROM "%s"' % (c, c, table)).fetchone())
        if not counts.get("integer") and not counts.get("text") and not counts.get("blob"):
            drange = tuple(con.execute('SELECT min("%s"), max("%s") FROM "%s"' % (c, c, table)).fetchone())
        out[c] = (ordinal, counts.get("null", 0), counts.get("integer", 0), counts.get("real", 0),
                  counts.get("text", 0), counts.get("blob", 0), maxlen) + irange + drange
    return out


def stored_census(table, registry="geometry_columns_field_infos", key="f_table_name"):
    rows = con.execute("SELECT column_name, ordinal, null_values, integer_values, double_values, text_values, "
                       "blob_values, max_size, integer_min, integer_max, double_min, double_max FROM %s WHERE %s = ?"
                       % (registry, key), (table,)).fetchall()
    return {r[0]: tuple(r[1:]) for r in rows}


def check_statistics(what, table="m", column="geom", expect_bounds="current"):
    global checked
    if expect_bounds == "current":
        expect_bounds = bounds
    row = con.execute("SELECT row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y FROM "
                      "geometry_columns_statistics WHERE f_table_name = ? AND f_geometry_column = ?",
                      (table, column)).fetchone()
    exp_count = one(con, 'SELECT Count(*) FROM "%s"' % table)
    checked += 2
    F.check(row[0] == exp_count, "%s: row_count %r, expected %r" % (what, row[0], exp_count))
    F.check((row[1:] == (None,) * 4 and expect_bounds is None) or row[1:] == tuple(expect_bounds),
            "%s: extent %r, expected %r" % (what, row[1:], expect_bounds))
    got, exp = stored_census(table), expected_census(table)
    checked += 1
    F.check(got == exp, "%s: field infos differ:\n%s" % (what, "\n".join(
        "  %s: got %r expected %r" % (k, got.get(k), exp.get(k)) for k in sorted(set(got) | set(exp))
        if got.get(k) != exp.get(k))))


res, err = call(con, "SELECT UpdateLayerStatistics()")
checked += 1
F.check(res == 1 and err == "", "UpdateLayerStatistics(): %r %r" % (res, err))
check_statistics("first update")
# A text of four two-byte characters counts 4, as SQLite's length() does.
con.execute("CREATE TABLE chars (id INTEGER PRIMARY KEY, t TEXT)")
assert one(con, "SELECT AddGeometryColumn('chars', 'g', 4326, 'POINT')") == 1
con.execute("INSERT INTO chars (t) VALUES ('ĀĂĄĆ'), ('ab')")
assert one(con, "SELECT UpdateLayerStatistics('chars')") == 1
checked += 1
F.check(stored_census("chars")["t"][6] == 4, "max_size of two-byte characters: %r" % (stored_census("chars")["t"],))

# Fresh statistics are left alone by the refresh of all layers; a refresh that names the
# layer recomputes it; a change or an invalidation makes them stale.
verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'")
pause()
assert one(con, "SELECT UpdateLayerStatistics()") == 1
checked += 1
F.check(one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'") == verified,
        "fresh statistics were recomputed")
assert one(con, "SELECT UpdateLayerStatistics('m')") == 1
checked += 1
F.check(one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'") > verified,
        "the named refresh kept fresh statistics")
verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'")
pause()
con.execute("INSERT INTO m (name, geom) VALUES ('new', GeomFromText('POINT(179 89)', 4326))")
geoms.append("POINT(179 89)")
present.append(shapely_wkt.loads("POINT(179 89)"))
bounds = shapely_ops.unary_union(present).bounds
pause()
assert one(con, "SELECT UpdateLayerStatistics('M', 'GEOM')") == 1
checked += 1
F.check(one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'") > verified,
        "stale statistics were not recomputed")
check_statistics("after an insert")
verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'")
pause()
res, err = call(con, "SELECT InvalidateLayerStatistics('m')")
checked += 1
F.check(res == 1 and one(con, "SELECT event FROM quorvex_history ORDER BY event_id DESC LIMIT 1") ==
        "InvalidateLayerStatistics", "InvalidateLayerStatistics: %r %r" % (res, err))
pause()
assert one(con, "SELECT UpdateLayerStatistics()") == 1
checked += 1
F.check(one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'm'") > verified,
        "invalidated statistics were not recomputed")

# GetLayerExtent: the rectangle of the layer as a polygon in its SRID.
ext = one(con, "SELECT AsBinary(GetLayerExtent('m'))")
checked += 2
F.check(ext is not None and shapely_wkb.loads(bytes(ext)).bounds == bounds, "GetLayerExtent: %r vs %r" % (
    ext and shapely_wkb.loads(bytes(ext)).bounds, bounds))
F.check(one(con, "SELECT ST_SRID(GetLayerExtent('m', 'geom', 1))") == 4326, "GetLayerExtent SRID")
for expr, message in (("GetLayerExtent(x'01')", "GetLayerExtent() error: argument 1 [table_name] is not of the String type\n"),
                      ("GetLayerExtent('m', 'geom', 1.0)", "GetLayerExtent() error: argument 3 [OPTIMISTIC/PESSIMISTIC] is not of the Integer type\n"),
                      ("UpdateLayerStatistics(x'01')", "UpdateLayerStatistics() error: argument 1 [table_name] is not of the String type\n"),
                      ("UpdateLayerStatistics('m', 2)", "UpdateLayerStatistics() error: argument 2 [column_name] is not of the String type\n"),
                      ("InvalidateLayerStatistics(7)", "InvalidateLayerStatistics() error: argument 1 [table_name] is not of the String type\n"),
                      ("InvalidateLayerStatistics('m', 2)", "InvalidateLayerStatistics() error: argument 2 [column_name] is not of the String type\n")):
    res, err = call(con, "SELECT " + expr)
    checked += 1
    F.check(res in (None, 0) and err == message, "%s: %r %r" % (expr, res, err))
# Two geometry columns: no single extent.
assert one(con, "SELECT AddGeometryColumn('m', 'geom2', 4326, 'POINT')") == 1
checked += 1
F.check(one(con, "SELECT GetLayerExtent('m')") is None, "GetLayerExtent of a table with two layers")
# A column of NULL geometries: full row count, NULL extent.
assert one(con, "SELECT UpdateLayerStatistics('m', 'geom2')") == 1
check_statistics("NULL-only geometry column", column="geom2", expect_bounds=None)

# A registered view is summarised over the view's columns.
con.execute("CREATE VIEW mv AS SELECT id AS rid, name, geom FROM m")
con.execute("INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, "
            "f_geometry_column, read_only) VALUES ('mv', 'geom', 'rid', 'm', 'geom', 1)")
assert one(con, "SELECT UpdateLayerStatistics('mv')") == 1
row = con.execute("SELECT row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y FROM "
                  "views_geometry_columns_statistics WHERE view_name = 'mv'").fetchone()
checked += 2
F.check(row == (one(con, "SELECT Count(*) FROM m"),) + tuple(bounds), "view statistics %r" % (row,))
F.check(stored_census("mv", "views_geometry_columns_field_infos", "view_name") == expected_census("mv"),
        "view field infos")

# Virtual geometries: one type registers as itself, mixed classes as GEOMETRY, mixed SRIDs
# are refused; DropVirtualGeometry never drops an ordinary table.
for name, rows, expect in (
        ("v_points", [("POINT(1 2)", 4326), ("POINT(3 4)", 4326)], (1, 2, 4326)),
        ("v_mixed", [("POINT(1 2)", 4326), ("LINESTRING(0 0, 1 1)", 4326), (None, 0)], (0, 2, 4326)),
        ("v_mixed_z", [("POINT Z(1 2 3)", 3003), ("POLYGON Z((0 0 1, 1 0 1, 1 1 1, 0 0 1))", 3003)], (1000, 3, 3003)),
        ("v_srids", [("POINT(1 2)", 4326), ("POINT(3 4)", 3003)], None),
        ("v_models", [("POINT(1 2)", 4326), ("POINT Z(3 4 5)", 4326)], None),
        ("v_empty", [], None)):
    con.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY, Geometry BLOB)' % name)
    for w, s in rows:
        con.execute('INSERT INTO "%s" (Geometry) VALUES (GeomFromText(?, ?))' % name, (w, s))
    res, err = call(con, "SELECT RegisterVirtualGeometry(?)", (name,))
    reg = con.execute("SELECT geometry_type, coord_dimension, srid FROM virts_geometry_columns WHERE virt_name = ?",
                      (name,)).fetchone()
    checked += 1
    if expect is None:
        F.check(res == 0 and reg is None and err.endswith("RegisterVirtualGeometry() error\n"),
                "RegisterVirtualGeometry(%s): %r %r %r" % (name, res, reg, err))
    else:
        F.check(res == 1 and reg == expect, "RegisterVirtualGeometry(%s): %r %r %r" % (name, res, reg, err))
assert one(con, "SELECT UpdateLayerStatistics('v_mixed')") == 1
checked += 1
F.check(con.execute("SELECT row_count, extent_min_x, extent_max_y FROM virts_geometry_columns_statistics WHERE "
                    "virt_name = 'v_mixed'").fetchone() == (3, 0.0, 2.0), "virtual-table statistics")
res, err = call(con, "SELECT DropVirtualGeometry('v_points')")
checked += 1
F.check(res == 0 and one(con, "SELECT Count(*) FROM v_points") == 2 and
        one(con, "SELECT Count(*) FROM virts_geometry_columns WHERE virt_name = 'v_points'") == 1,
        "DropVirtualGeometry on an ordinary table: %r %r" % (res, err))
checked += 1
F.check(one(con, "SELECT DropVirtualGeometry('nothing_here')") == 1, "DropVirtualGeometry of nothing")

# A real VirtualShape table (a shapefile written by pyshp): registered, summarised and dropped
# with its registration; the shapefile itself stays.
shapefile = require("shapefile")
import os  # noqa: E402
import tempfile  # noqa: E402

with tempfile.TemporaryDirectory() as tmp:
    base = os.path.join(tmp, "towns")
    w = shapefile.Writer(base, shapeType=shapefile.POINT)
    w.field("NAME", "C", size=20)
    pts = [(rng.uniform(-10, 10), rng.uniform(40, 50)) for _ in range(25)]
    for i, (x, y) in enumerate(pts):
        w.point(x, y)
        w.record("town%d" % i)
    w.close()
    con.execute("CREATE VIRTUAL TABLE towns USING VirtualShape('%s', 'UTF-8', 4326)" % base)
    con.execute("DELETE FROM virts_geometry_columns WHERE virt_name = 'towns'")
    res, err = call(con, "SELECT RegisterVirtualGeometry('Towns')")
    reg = con.execute("SELECT geometry_type, coord_dimension, srid FROM virts_geometry_columns WHERE virt_name = "
                      "'towns'").fetchone()
    checked += 1
    F.check(res == 1 and reg == (1, 2, 4326), "RegisterVirtualGeometry(VirtualShape): %r %r %r" % (res, reg, err))
    assert one(con, "SELECT UpdateLayerStatistics('towns')") == 1
    row = con.execute("SELECT row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y FROM "
                      "virts_geometry_columns_statistics WHERE virt_name = 'towns'").fetchone()
    exp = shapely_ops.unary_union([shapely_wkt.loads("POINT(%r %r)" % p) for p in pts]).bounds
    checked += 1
    F.check(row == (25,) + tuple(exp), "VirtualShape statistics %r, expected %r" % (row, exp))
    res, err = call(con, "SELECT DropVirtualGeometry('towns')")
    checked += 1
    F.check(res == 1 and one(con, "SELECT Count(*) FROM sqlite_master WHERE name = 'towns'") == 0 and
            one(con, "SELECT Count(*) FROM virts_geometry_columns WHERE virt_name = 'towns'") == 0 and
            one(con, "SELECT Count(*) FROM virts_geometry_columns_statistics WHERE virt_name = 'towns'") == 0 and
            os.path.exists(base + ".shp"), "DropVirtualGeometry(VirtualShape): %r %r" % (res, err))

# More columns than one census statement can hold: every column is counted.
wide = ", ".join("c%d INTEGER" % i for i in range(700))
con.execute("CREATE TABLE wide (id INTEGER PRIMARY KEY, %s)" % wide)
assert one(con, "SELECT AddGeometryColumn('wide', 'geom', 4326, 'POINT')") == 1
for i in range(20):
    con.execute("INSERT INTO wide (c0, c699, geom) VALUES (?, ?, MakePoint(?, ?, 4326))", (i, -i, i, i))
res, err = call(con, "SELECT UpdateLayerStatistics('wide')")
checked += 1
F.check(res == 1, "wide table: %r %r" % (res, err))
got = stored_census("wide")
checked += 2
F.check(len(got) == 702, "wide table: %d field infos, expected 702" % len(got))
F.check(got.get("c699") == (700, 0, 20, 0, 0, 0, None, -19, 0, None, None) and got.get("c5", (0, 0))[1] == 20,
        "wide table census %r %r" % (got.get("c699"), got.get("c5")))

# No metadata at all: 0.
res, err = call(connect(init=False), "SELECT UpdateLayerStatistics()")
checked += 1
F.check(res == 0, "no metadata: %r" % res)

# Legacy layout: layer_statistics is created on demand, raster_layer 0.
leg = connect(init=False)
leg.executescript("""
CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, ref_sys_name TEXT,
  proj4text TEXT);
INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs');
CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, type TEXT, coord_dimension TEXT,
  srid INTEGER, spatial_index_enabled INTEGER, PRIMARY KEY (f_table_name, f_geometry_column));
CREATE TABLE pts (id INTEGER PRIMARY KEY);
""")
assert one(leg, "SELECT AddGeometryColumn('pts', 'g', 4326, 'POINT')") == 1
leg.execute("INSERT INTO pts (g) VALUES (MakePoint(1, 2, 4326)), (MakePoint(-3, 7, 4326)), (NULL)")
assert one(leg, "SELECT UpdateLayerStatistics()") == 1
checked += 2
F.check(leg.execute("SELECT * FROM layer_statistics").fetchall() == [(0, "pts", "g", 3, -3.0, 2.0, 1.0, 7.0)],
        "legacy statistics %r" % leg.execute("SELECT * FROM layer_statistics").fetchall())
F.check("fk_layer_statistics" in one(leg, "SELECT sql FROM sqlite_master WHERE name = 'layer_statistics'"),
        "legacy statistics table without its foreign key")
checked += 1
F.check(shapely_wkb.loads(bytes(one(leg, "SELECT AsBinary(GetLayerExtent('pts'))"))).bounds == (-3.0, 2.0, 1.0, 7.0),
        "legacy GetLayerExtent")

F.finish(checked)
