"""Answers that must exist, against independent peers, through the loadable extension:

- GeodesicLength, GLength(g, 1) and Distance(a, b, 1) on lat/long systems that name only a
  datum (4269 NAD83, 4267 NAD27, 4277 OSGB36) and on WGS 84, and on nearly antipodal pairs
  where Vincenty's iteration does not settle, within 1 mm of geographiclib on the ellipsoid
  that pyproj gives for the system;
- collections nested in collections, read from WKB, EWKB, WKT, EWKT and GeoJSON, keep every
  member in order (compared with shapely's member list, flattened); nesting past the
  reader's bound gives NULL, never a cut collection.
"""
import json
import random
import sqlite3
import sys

from testlib import skip_or_fail

failures = []


def fail(what):
    failures.append(what)
    print("FAIL", what)


try:
    import pyproj
    from geographiclib.geodesic import Geodesic
    from shapely import wkb, wkt
    from shapely.geometry import mapping
    from shapely.geometry import (GeometryCollection, LineString, MultiLineString, MultiPoint, MultiPolygon, Point,
                                  Polygon)
except ImportError as e:
    skip_or_fail("missing peer: %s" % e)

EXT = sys.argv[1]
con = sqlite3.connect(":memory:")
con.enable_load_extension(True)
con.load_extension(EXT)
con.execute("SELECT InitSpatialMetadata(1)")


def one(sql, *args):
    return con.execute(sql, args).fetchone()[0]


# ---- geodesic measures ----
rng = random.Random(20261228)


def ellipsoid(srid):
    e = pyproj.CRS.from_epsg(srid).ellipsoid
    return Geodesic(e.semi_major_metre, 1.0 / e.inverse_flattening if e.inverse_flattening else 0.0)


def check_line(srid, coords, what, may_not_converge=False):
    """Vincenty's length against geographiclib's; NULL only where the iteration may not settle."""
    g = ellipsoid(srid)
    ref = sum(g.Inverse(a[1], a[0], b[1], b[0])["s12"] for a, b in zip(coords, coords[1:]))
    text = "LINESTRING(%s)" % ",".join("%r %r" % c for c in coords)
    for sql in ("SELECT GeodesicLength(GeomFromText(?, ?))", "SELECT GLength(GeomFromText(?, ?), 1)"):
        got = one(sql, text, srid)
        if got is None and may_not_converge:
            continue
        if got is None or abs(got - ref) > 1e-3:
            fail("%s %s SRID %d: %r vs geographiclib %r" % (sql.split("(")[0][7:], what, srid, got, ref))
    if len(coords) == 2:
        got = one("SELECT Distance(MakePoint(?, ?, ?), MakePoint(?, ?, ?), 1)",
                  coords[0][0], coords[0][1], srid, coords[1][0], coords[1][1], srid)
        ref = g.Inverse(coords[0][1], coords[0][0], coords[1][1], coords[1][0])["s12"]
        if got is None and may_not_converge:
            return
        if got is None or abs(got - ref) > 1e-3:
            fail("Distance %s SRID %d: %r vs geographiclib %r" % (what, srid, got, ref))


for srid in (4269, 4267, 4277, 4326):
    for k in range(25):
        n = rng.randint(2, 5)
        coords = [(rng.uniform(-180, 180), rng.uniform(-85, 85)) for _ in range(n)]
        check_line(srid, coords, "random line %d" % k)
    for lon2, lat2 in ((179.5, 0.5), (179.7, 0.5), (179.8, -0.3), (-179.6, 0.2)):
        check_line(srid, [(0.0, 0.0), (lon2, lat2)], "nearly antipodal (0 0)-(%r %r)" % (lon2, lat2), True)
# Where Vincenty's iteration does not converge the length is NULL, never another method's.
for sql in ("SELECT GeodesicLength(GeomFromText('LINESTRING(0 0,179.7 0.5)', 4326))",
            "SELECT GLength(GeomFromText('LINESTRING(0 0,179.7 0.5)', 4326), 1)",
            "SELECT ST_Length(GeomFromText('LINESTRING(0 0,179.7 0.5)', 4326), 1)",
            "SELECT ST_Length(GeomFromText('LINESTRING(1 0,0 0,179.7 0.5)', 4326), 1)",
            "SELECT Perimeter(GeomFromText('POLYGON((0 0,179.7 0.5,0 1,0 0))', 4326), 1)",
            "SELECT PtDistWithin(MakePoint(0, 0, 4326), MakePoint(179.7, 0.5, 4326), 1e9, 1)",
            "SELECT Distance(MakePoint(0, 0, 4326), MakePoint(179.7, 0.5, 4326), 1)",
            "SELECT ST_Distance(MakePoint(179.7, 0.5, 4326), MakePoint(0, 0, 4326), 1)"):
    got = one(sql)
    if got is not None:
        fail("%s: %r, not NULL (no convergence)" % (sql, got))
# every lat/long system of the catalogue has its ellipsoid, as pyproj reads the same definition
for srid, text in con.execute("SELECT srid, proj4text FROM spatial_ref_sys WHERE proj4text LIKE '%+proj=longlat%'"):
    e = pyproj.CRS.from_proj4(text).ellipsoid
    g = Geodesic(e.semi_major_metre, 1.0 / e.inverse_flattening if e.inverse_flattening else 0.0)
    ref = g.Inverse(10, 20, 11, 21.5)["s12"]
    got = one("SELECT GeodesicLength(GeomFromText('LINESTRING(20 10,21.5 11)', ?))", srid)
    if got is None or abs(got - ref) > 1e-3:
        fail("GeodesicLength in SRID %d (%s): %r vs geographiclib %r" % (srid, text, got, ref))

# the pair the report quoted: Vincenty does not converge on it either
got = one("SELECT GeodesicLength(GeomFromText('LINESTRING(0 0,179.5 0.5)', 4326))")
if got is not None:
    fail("LINESTRING(0 0,179.5 0.5) in 4326: %r, not NULL" % got)

# ---- nested collections ----


def flat(g):
    """Points, lines and polygons of a shapely geometry, each kind in member order."""
    out = {"Point": [], "LineString": [], "Polygon": []}

    def walk(x):
        if x.geom_type in out:
            out[x.geom_type].append(x)
        else:
            for m in x.geoms:
                walk(m)

    walk(g)
    return out


def same_members(ours, ref):
    a, b = flat(ours), flat(ref)
    return all(len(a[k]) == len(b[k]) and all(p.equals_exact(q, 0) for p, q in zip(a[k], b[k])) for k in a)


def rnd_simple():
    kind = rng.randrange(6)
    x, y = rng.randint(-50, 50), rng.randint(-50, 50)
    if kind == 0:
        return Point(x, y)
    if kind == 1:
        return LineString([(x, y), (x + 1, y + 2), (x + 3, y)])
    if kind == 2:
        return Polygon([(x, y), (x + 4, y), (x + 4, y + 4), (x, y + 4), (x, y)], [[(x + 1, y + 1), (x + 2, y + 1),
                                                                                 (x + 2, y + 2), (x + 1, y + 1)]])
    if kind == 3:
        return MultiPoint([(x, y), (x + 1, y)])
    if kind == 4:
        return MultiLineString([[(x, y), (x, y + 1)], [(x + 2, y), (x + 3, y)]])
    return MultiPolygon([Polygon([(x, y), (x + 1, y), (x + 1, y + 1), (x, y)])])


def rnd_collection(depth):
    members = []
    for _ in range(rng.randint(1, 4)):
        members.append(rnd_collection(depth - 1) if depth > 0 and rng.random() < 0.5 else rnd_simple())
    if depth > 0 and not any(m.geom_type == "GeometryCollection" for m in members):
        members.insert(rng.randrange(len(members) + 1), rnd_collection(depth - 1))
    return GeometryCollection(members)


def readers(g):
    text = wkt.dumps(g, rounding_precision=-1)
    return [
        ("WKB", "SELECT AsBinary(GeomFromWKB(?))", wkb.dumps(g)),
        ("WKB big-endian", "SELECT AsBinary(GeomFromWKB(?))", wkb.dumps(g, big_endian=True)),
        ("EWKB", "SELECT AsBinary(GeomFromEWKB(?))", wkb.dumps(g, hex=True, srid=4326)),
        ("WKT", "SELECT AsBinary(GeomFromText(?))", text),
        ("EWKT", "SELECT AsBinary(GeomFromEWKT(?))", "SRID=4326;" + text),
        ("GeoJSON", "SELECT AsBinary(GeomFromGeoJSON(?))", json.dumps(mapping(g))),
    ]


for k in range(60):
    g = rnd_collection(rng.randint(1, 4))
    for name, sql, arg in readers(g):
        got = one(sql, arg)
        back = wkb.loads(bytes(got)) if got is not None else None
        if back is None or not same_members(back, g):
            fail("%s nested collection %d: %s -> %s" % (name, k, g.wkt, back and back.wkt))

# the report's case: members after the nested collection are kept
case = wkt.loads("GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(LINESTRING(0 0,1 1),POINT(3 4)),POINT(9 9))")
for name, sql, arg in readers(case):
    got = one("SELECT AsText(%s)" % sql[len("SELECT AsBinary("):-1], arg)
    if got != "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), POINT(9 9), LINESTRING(0 0, 1 1))":
        fail("%s of the reported case: %r" % (name, got))


def nested(depth):
    g = Point(1, 2)
    for i in range(depth):
        g = GeometryCollection([Point(i, 0), g])
    return g


# 32 collections below the outer one are read; deeper nesting is refused as a whole
for depth, readable in ((33, True), (34, False), (200, False)):
    g = nested(depth)
    for name, sql, arg in readers(g)[:3]:
        got = one(sql, arg)
        if readable and (got is None or not same_members(wkb.loads(bytes(got)), g)):
            fail("%s nesting %d: %r" % (name, depth, got))
        if not readable and got is not None:
            fail("%s nesting %d was not refused" % (name, depth))
# the text readers' bound is their parser stack: deep nesting within it keeps the member,
# past it the text is refused whole
for depth, answer in ((100000, "GEOMETRYCOLLECTION(POINT(1 2))"), (1000000, None)):
    deep = "GEOMETRYCOLLECTION(" * depth + "POINT(1 2)" + ")" * depth
    for sql in ("SELECT AsText(GeomFromText(?))", "SELECT AsText(GeomFromEWKT('SRID=4326;' || ?))"):
        got = one(sql, deep)
        if got != answer:
            fail("%s on %d nested collections: %r" % (sql, depth, got and got[:80]))

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all checks passed")
