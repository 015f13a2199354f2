"""Shared paths, linear referencing, shortest lines, triangulations, Voronoi diagrams,
concave hulls, grids and the operations of the liblwgeom bridge, through the extension
loaded into Python's sqlite3 module.

Tables of (expression, expected answer) pin hand-picked cases; the oracle part compares
with shapely (on the same GEOS), pyproj's Geod (geographiclib's method) and xmllint on
generated inputs."""
import math
import os
import random
import shutil
import sqlite3
import subprocess
import sys

EXT = sys.argv[1]
CI = os.environ.get("CI") == "true"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, require  # noqa: E402

shapely = require("shapely")
require("pyproj")
import shapely.ops  # noqa: E402
import shapely.validation  # noqa: E402
import shapely.wkb  # noqa: E402
import shapely.wkt  # noqa: E402
from shapely.geometry import LineString, MultiPoint, Point, Polygon, box  # noqa: E402
from pyproj import Geod  # noqa: E402

con = sqlite3.connect(":memory:")
con.enable_load_extension(True)
con.load_extension(EXT)
con.execute("SELECT InitSpatialMetadata(1)")


def value(expr, params=()):
    return con.execute("SELECT " + expr, params).fetchone()[0]


def G(wkt, srid=None):
    return "GeomFromText('%s'%s)" % (wkt, "" if srid is None else ", %d" % srid)


def T(expr):
    return "AsText(%s)" % expr


def run_table(name, cases):
    for expr, expected in cases:
        try:
            got = value(expr)
        except sqlite3.Error as e:
            got = "error: %s" % e
        if callable(expected):
            ok = expected(got)
        elif isinstance(expected, float) and isinstance(got, float):
            ok = abs(got - expected) <= 1e-9 * max(1.0, abs(expected))
        else:
            ok = got == expected
        check(ok, "%s: %s = %r, expected %r" % (name, expr, got, expected))


def shape(expr, params=()):
    """The geometry an expression answers, as a shapely geometry (None for NULL)."""
    wkb = value("AsBinary(%s)" % expr, params)
    return None if wkb is None else shapely.wkb.loads(bytes(wkb))


def fromshape(geom, srid=0):
    return ("GeomFromWKB(?, %d)" % srid, (geom.wkb,))


UNIT = G("POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))")
LINE10 = G("LINESTRING(0 0, 10 0)")

# ---- hand-picked cases with known answers ----
SHARED = [
    (T("SharedPaths(%s, %s)" % (G("LINESTRING(0 0, 5 0, 10 0)"), G("LINESTRING(0 0, 5 0, 10 0)"))),
     "MULTILINESTRING((0 0, 5 0, 10 0))"),
    (T("SharedPaths(%s, %s)" % (G("LINESTRING(0 0, 20 0)"), G("MULTILINESTRING((0 0, 10 0), (20 0, 10 0))"))),
     "MULTILINESTRING((0 0, 10 0, 20 0))"),
    (T("SharedPaths(%s, %s)" % (G("LINESTRING(0 0, 10 0, 10 10, 20 10)"), G("MULTILINESTRING((0 0, 4 0), (10 6, 10 10))"))),
     lambda s: s is not None and s.startswith("MULTILINESTRING(") and s.count("(") == 3),
    (T("SharedPaths(%s, %s)" % (G("POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))"), G("LINESTRING(2 0, 8 0)"))),
     "MULTILINESTRING((2 0, 8 0))"),
    ("SharedPaths(MakePoint(0, 0), %s)" % LINE10, None),
    ("SharedPaths(%s, %s)" % (LINE10, G("LINESTRING(0 5, 10 5)")), None),
    ("SRID(SharedPaths(%s, %s))" % (G("LINESTRING(0 0, 10 0)", 3003), G("LINESTRING(0 0, 10 0)", 4326)), 3003),
    ("GeometryType(SharedPaths(%s, %s))" % (G("LINESTRING Z(0 0 1, 10 0 1)"), LINE10), "MULTILINESTRING Z"),
]

LINEAR = [
    (T("Line_Interpolate_Point(%s, -0.5)" % LINE10), "POINT(0 0)"),
    (T("Line_Interpolate_Point(%s, 1.5)" % LINE10), "POINT(10 0)"),
    (T("Line_Interpolate_Point(%s, 0.25)" % G("LINESTRING Z(0 0 0, 10 0 8)")), "POINT Z(2.5 0 2)"),
    ("Line_Interpolate_Point(%s, 'a')" % LINE10, None),
    ("Line_Interpolate_Point(%s, 0.5)" % G("MULTILINESTRING((0 0, 1 0), (2 0, 3 0))"), None),
    (T("Line_Interpolate_Equidistant_Points(%s, 3)" % LINE10), "MULTIPOINT M(3 0 3, 6 0 6, 9 0 9)"),
    (T("Line_Interpolate_Equidistant_Points(%s, 2.5)" % LINE10), "MULTIPOINT M(2.5 0 2.5, 5 0 5, 7.5 0 7.5)"),
    ("Line_Interpolate_Equidistant_Points(%s, 10)" % LINE10, None),
    ("Line_Interpolate_Equidistant_Points(%s, 12)" % LINE10, None),
    ("Line_Interpolate_Equidistant_Points(%s, 0)" % LINE10, None),
    ("Line_Interpolate_Equidistant_Points(%s, -1)" % LINE10, None),
    (T("Line_Interpolate_Equidistant_Points(%s, 5)" % G("LINESTRING Z(0 0 0, 10 0 10)")), "MULTIPOINT ZM(5 0 5 5)"),
    ("Line_Locate_Point(%s, MakePoint(5, 5))" % LINE10, 0.5),
    ("Line_Locate_Point(%s, MakePoint(-3, 1))" % LINE10, 0.0),
    ("Line_Locate_Point(%s, MakePoint(3, 1))" % G("MULTILINESTRING((0 0, 2 0), (2 0, 4 0))"), 0.75),
    ("Line_Locate_Point(%s, %s)" % (LINE10, G("MULTIPOINT(1 1, 2 2)")), None),
    ("Line_Locate_Point(MakePoint(1, 1), MakePoint(1, 1))", None),
    # A line of zero length has no fraction.
    ("Line_Locate_Point(%s, MakePoint(1, 1))" % G("LINESTRING(1 1, 1 1)"), None),
    (T("Line_Substring(%s, 0.25, 0.75)" % G("LINESTRING(0 0, 10 0, 10 10)")), "LINESTRING(5 0, 10 0, 10 5)"),
    (T("Line_Substring(%s, 0, 1)" % G("LINESTRING(0 0, 10 0, 10 10)")), "LINESTRING(0 0, 10 0, 10 10)"),
    (T("Line_Substring(%s, 0.1, 0.2)" % G("LINESTRING(0 0, 10 0, 10 10)")), "LINESTRING(2 0, 4 0)"),
    ("Line_Substring(%s, 0.6, 0.4)" % LINE10, None),
    ("Line_Substring(%s, 0.5, 0.5)" % LINE10, None),
    (T("Line_Substring(%s, -1, 2)" % G("LINESTRING(0 0, 10 0, 10 10)")), "LINESTRING(0 0, 10 0, 10 10)"),
    (T("Line_Substring(%s, 0, 0.5)" % G("LINESTRING M(0 0 7, 5 0 7, 10 0 7)")), "LINESTRING M(0 0 0, 5 0 0)"),
    ("Line_Substring(%s, 0, 0.5)" % UNIT, None),
]

SHORTEST = [
    (T("ShortestLine(MakePoint(0, 0), MakePoint(3, 4))"), "LINESTRING(0 0, 3 4)"),
    (T("ShortestLine(MakePoint(5, 5), %s)" % LINE10), "LINESTRING(5 5, 5 0)"),
    (T("ShortestLine(%s, MakePoint(5, 5))" % LINE10), "LINESTRING(5 0, 5 5)"),
    (T("ShortestLine(%s, %s)" % (LINE10, G("LINESTRING(0 1, 10 1)"))), "LINESTRING(0 0, 0 1)"),
    # Crossing, touching and sharing inputs: a line of zero length at a shared point.
    (T("ShortestLine(%s, %s)" % (G("LINESTRING(0 0, 10 10)"), G("LINESTRING(0 10, 10 0)"))), "LINESTRING(5 5, 5 5)"),
    (T("ShortestLine(%s, %s)" % (LINE10, G("LINESTRING(10 0, 20 5)"))), "LINESTRING(10 0, 10 0)"),
    (T("ShortestLine(MakePoint(4, 0), %s)" % LINE10), "LINESTRING(4 0, 4 0)"),
    (T("ShortestLine(MakePoint(0.5, 0.5), %s)" % UNIT), "LINESTRING(0.5 0.5, 0.5 0.5)"),
    (T("ShortestLine(%s, MakePointM(5, 5, 3))" % G("LINESTRING M(0 0 1, 10 0 1)")), "LINESTRING M(5 0 0, 5 5 0)"),
    ("SRID(ShortestLine(MakePoint(0, 0, 3003), MakePoint(1, 1, 4326)))", 3003),
    (T("ClosestPoint(MakePoint(5, 5), %s)" % LINE10), "POINT(5 5)"),
    (T("ClosestPoint(%s, MakePoint(5, 5))" % LINE10), "POINT(5 0)"),
    ("SRID(ClosestPoint(MakePoint(5, 5, 3003), %s))" % LINE10, 3003),
    ("ShortestLine(MakePoint(0, 0), 'x')", None),
    # The geodesic distance follows the shortest line: 0 for crossing and touching inputs.
    ("Distance(%s, %s, 1)" % (G("LINESTRING(0 0, 1 1)", 4326), G("LINESTRING(0 1, 1 0)", 4326)), 0.0),
    ("Distance(%s, %s, 0)" % (G("LINESTRING(0 0, 1 0)", 4326), G("LINESTRING(1 0, 2 1)", 4326)), 0.0),
    ("Distance(%s, %s, 1)" % (G("POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))", 4326), G("POINT(1 1)", 4326)), 0.0),
    ("Distance(%s, %s, 1)" % (G("LINESTRING(0 0, 1 0)", 3003), G("POINT(1 1)", 3003)), None),
]

TRIANGULATION = [
    ("NumGeometries(DelaunayTriangulation(%s))" % G("MULTIPOINT(0 0, 1 0, 1 1, 0 1)"), 2),
    ("GeometryType(DelaunayTriangulation(%s, 1))" % G("MULTIPOINT(0 0, 1 0, 1 1, 0 1)"), "MULTILINESTRING"),
    ("NumGeometries(DelaunayTriangulation(%s, 1))" % G("MULTIPOINT(0 0, 1 0, 1 1, 0 1)"), 5),
    ("GeometryType(DelaunayTriangulation(%s))" % G("MULTIPOINT(0 0, 1 0, 0 1)"), "MULTIPOLYGON"),
    ("NumGeometries(DelaunayTriangulation(%s))" % G("GEOMETRYCOLLECTION(POINT(0 0), LINESTRING(4 0, 4 4), POLYGON((0 6, 2 6, 1 8, 0 6)))"),
     lambda n: n is not None and n >= 4),
    ("SRID(DelaunayTriangulation(%s))" % G("MULTIPOINT(0 0, 1 0, 0 1)", 3003), 3003),
    ("GeometryType(DelaunayTriangulation(%s))" % G("MULTIPOINT Z(0 0 1, 1 0 2, 0 1 3)"), "MULTIPOLYGON Z"),
    ("DelaunayTriangulation(%s, 1.0)" % G("MULTIPOINT(0 0, 1 0, 0 1)"), None),
    # Two distinct vertices span no triangle: the result holds nothing and encodes to NULL.
    ("DelaunayTriangulation(%s)" % G("MULTIPOINT(0 0, 1 0, 1 0)"), None),
    ("NumGeometries(VoronojDiagram(%s))" % G("MULTIPOINT(0 0, 1 0, 1 1, 0 1)"), 4),
    ("NumGeometries(VoronojDiagram(%s))" % G("MULTIPOINT(0 0, 4 0, 1 3)"), 3),
    ("NumGeometries(VoronojDiagram(%s))" % G("MULTIPOINT(0 0, 10 0, 5 1)"), 3),
    ("GeometryType(VoronojDiagram(%s, 1))" % G("MULTIPOINT(0 0, 4 0, 1 3)"), "MULTILINESTRING"),
    ("NumGeometries(VoronojDiagram(%s, 1))" % G("MULTIPOINT(0 0, 4 0, 1 3)"), 3),
    ("VoronojDiagram(%s)" % G("MULTIPOINT(0 0, 1 1, 2 2)"), None),
    ("VoronojDiagram(%s)" % G("MULTIPOINT(0 0, 1 1)"), None),
    ("Area(VoronojDiagram(%s, 0, 0))" % G("MULTIPOINT(0 0, 4 0, 2 3)"),
     lambda a: a is not None and a > 0),
    ("MbrMinX(VoronojDiagram(%s, 0, 10))" % G("MULTIPOINT(-100 -100, -90 -100, -95 -92)"), lambda x: x is not None and x < -100),
    ("MbrMaxX(VoronojDiagram(%s, 0, 10))" % G("MULTIPOINT(-100 -100, -90 -100, -95 -92)"), lambda x: x is not None and x < -80),
    # Every edge equal: the threshold is 0 and no triangle passes it.
    ("ConcaveHull(%s)" % G("MULTIPOINT(0 0, 1 0, 0.5 0.8660254037844386)"), None),
    ("ConcaveHull(%s, 0)" % G("MULTIPOINT(0 0, 1 0, 1 1, 0 1, 0.5 0.5, 3 3)"), None),
    ("ConcaveHull(%s)" % G("MULTIPOINT(0 0, 1 1, 2 2)"), None),
    ("ConcaveHull(%s, 1, 1.0)" % G("MULTIPOINT(0 0, 1 0, 0 1)"), None),
]

GRIDS = [
    ("NumGeometries(SquareGrid(%s, 1))" % UNIT, 1),
    ("NumGeometries(SquareGrid(%s, 0.5))" % UNIT, 4),
    ("GeometryType(SquareGrid(%s, 0.5, 1))" % UNIT, "MULTILINESTRING"),
    ("GLength(SquareGrid(%s, 1, 1))" % UNIT, 4.0),
    ("GLength(SquareGrid(%s, 0.5, 1))" % UNIT, 6.0),
    ("NumGeometries(SquareGrid(%s, 1, 0, MakePoint(0.25, 0.25)))" % UNIT, 4),
    ("SquareGrid(%s, 0)" % UNIT, None),
    ("SquareGrid(%s, -5)" % UNIT, None),
    ("SquareGrid(%s, 10, 0, %s)" % (UNIT, G("MULTIPOINT(0 0, 1 1)")), None),
    ("SquareGrid(%s, 1)" % LINE10, None),
    ("SquareGrid(%s, 1, 1.0)" % UNIT, None),
    # The lone lower-left downward triangle (column X = -1) overlaps the square too.
    ("NumGeometries(TriangularGrid(%s, 1))" % UNIT, 6),
    ("NumGeometries(HexagonalGrid(%s, 1))" % UNIT, 3),
    ("SRID(HexagonalGrid(%s, 1))" % G("POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))", 3003), 3003),
    # Below and left of the origin: the lattice extends there as well.
    ("NumGeometries(HexagonalGrid(%s, 1))" % G("POLYGON((-10 -10, -9 -10, -9 -9, -10 -9, -10 -10))"),
     lambda n: n is not None and n >= 1),
    ("NumGeometries(TriangularGrid(%s, 1, 0, MakePoint(5, 5)))" % UNIT, lambda n: n is not None and n >= 2),
    ("SquareGrid(%s, 0.0001)" % UNIT, "error: SquareGrid() error: the grid would lay more than 1000000 cells"),
    ("HexagonalGrid(%s, 1e-300)" % UNIT, "error: HexagonalGrid() error: the grid would lay more than 1000000 cells"),
    ("TriangularGrid(%s, 1, 0, MakePoint(1e300, 0))" % UNIT,
     lambda r: r is None or r == "error: TriangularGrid() error: the grid would lay more than 1000000 cells"),
]

LWGEOM = [
    ("LWGEOM_GetLastErrorMsg()", None),
    ("GeometryType(MakeValid(%s))" % G("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))"), "MULTIPOLYGON"),
    ("Area(MakeValid(%s))" % G("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))"), 50.0),
    ("MakeValid('abc')", None),
    ("MakeValidDiscarded(%s)" % G("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))"), None),
    ("GeometryType(MakeValidDiscarded(%s))" % G("POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (5 5, 15 5, 15 6, 5 6, 5 5))"),
     lambda t: t is None or t.startswith("LINESTRING") or t.startswith("MULTI") or t.startswith("GEOMETRY")),
    (T("Segmentize(%s, 3)" % LINE10), "LINESTRING(0 0, 3 0, 6 0, 9 0, 10 0)"),
    (T("Segmentize(MakePoint(1, 2), 3)"), "POINT(1 2)"),
    ("Segmentize(%s, 0)" % LINE10, None),
    ("Segmentize(%s, -1)" % LINE10, None),
    ("Segmentize(%s, 1e-6)" % LINE10, "error: Segmentize() error: the result would hold more than 1000000 vertices"),
    (T("Split(%s, MakePoint(4, 0))" % LINE10), "MULTILINESTRING((0 0, 4 0), (4 0, 10 0))"),
    (T("SplitLeft(%s, MakePoint(4, 0))" % LINE10), "LINESTRING(0 0, 4 0)"),
    (T("SplitRight(%s, MakePoint(4, 0))" % LINE10), "LINESTRING(4 0, 10 0)"),
    (T("Split(%s, MakePoint(4, 1))" % LINE10), "LINESTRING(0 0, 10 0)"),
    (T("SplitLeft(%s, MakePoint(10, 0))" % LINE10), "LINESTRING(0 0, 10 0)"),
    ("SplitRight(%s, MakePoint(4, 1))" % LINE10, None),
    ("Split(%s, %s)" % (G("GEOMETRYCOLLECTION(POINT(0 0), LINESTRING(0 0, 1 1))"), LINE10), None),
    ("Split(%s, %s)" % (LINE10, UNIT), None),
    ("Split(%s, %s)" % (LINE10, G("MULTILINESTRING((0 0, 1 1), (2 2, 3 3))")), None),
    ("Split(%s, MakePoint(0.5, 0.5))" % UNIT, None),
    ("NumGeometries(Split(%s, %s))" % (UNIT, G("LINESTRING(0.5 -1, 0.5 2)")), 2),
    ("Area(SplitLeft(%s, %s)) + Area(SplitRight(%s, %s))" % (UNIT, G("LINESTRING(0.5 -1, 0.5 2)"), UNIT, G("LINESTRING(0.5 -1, 0.5 2)")), 1.0),
    # An unclosed interior ring is split as if closed on its own first vertex.
    ("Area(Split(%s, %s))" % (G("POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4))"), G("LINESTRING(5 -1, 5 11)")), 96.0),
    ("Azimuth(MakePoint(0, 0), MakePoint(0, 1, 3003))", lambda a: a is not None),
    ("Azimuth(MakePoint(0, 0, 3003), MakePoint(0, 1, 3003))", 0.0),
    ("Azimuth(MakePoint(0, 0, 3003), MakePoint(1, 0, 3003))", math.pi / 2),
    ("Azimuth(MakePoint(0, 0, 3003), MakePoint(0, -1, 3003))", math.pi),
    ("Azimuth(MakePoint(0, 0, 3003), MakePoint(-1, 0, 3003))", 3 * math.pi / 2),
    ("Azimuth(MakePoint(1, 1, 3003), MakePoint(1, 1, 3003))", None),
    ("Azimuth(MakePoint(1, 1, 4326), MakePoint(1, 1, 4326))", None),
    ("Azimuth(MakePoint(0, 0, 4326), %s)" % G("MULTIPOINT(1 1, 2 2)", 4326), None),
    (T("Project(MakePoint(1.5, 2.5, 4326), 0, 1.2)"), "POINT(1.5 2.5)"),
    ("SRID(Project(MakePoint(1.5, 2.5, 4326), 0, 1.2))", 4326),
    ("Project(MakePoint(1.5, 2.5, 3003), 10, 1.2)", None),
    ("Project(MakePoint(1.5, 2.5, 4326), 10, 7)", None),
    ("Project(MakePoint(1.5, 2.5, 4326), -1, 1)", None),
    ("Project(MakePoint(1.5, 2.5, 4326), 2.1e7, 1)", None),
    ("GeometryType(Project(MakePointZ(1.5, 2.5, 9, 4326), 1000, 1.2))", "POINT"),
    ("GeoHash(MakePoint(-5.6, 42.6, 4326), 5)", "ezs42"),
    ("GeoHash(MakePoint(10.40744, 57.64911, 4326), 11)", "u4pruydqqvj"),
    ("GeoHash(MakePoint(-5.6, 42.6, 4326))", lambda s: s is not None and s.startswith("ezs42")),
    ("GeoHash(MakePoint(180, 10))", lambda s: s is not None and len(s) > 0),
    ("GeoHash(%s)" % G("LINESTRING(180.000001 0, 179 1)"), None),
    ("GeoHash(MakePoint(-5.6, 42.6, 4326), 64)", lambda s: s is not None and len(s) == 64 and s.startswith("ezs42")),
    ("GeoHash(MakePoint(-5.6, 42.6, 4326), 2147483647)", None),  # beyond any usable precision
    ("GeoHash(MakePoint(1, 91))", None),
    ("GeoHash(MakePoint(1, 2), 2.0)", None),
    ("AsX3D(%s, 6, 1, 5)" % UNIT, None),
    ("ST_3DDistance(%s, %s)" % (G("POINT Z(0 0 0)"), G("POINT Z(1 2 2)")), 3.0),
    ("MaxDistance(%s, MakePoint(5, 0))" % G("LINESTRING(0 0, 1 0)"), 5.0),
    ("ST_3DMaxDistance(%s, %s)" % (G("POINT Z(0 0 0)"), G("LINESTRING Z(1 2 2, 2 4 4)")), 6.0),
    (T("ST_Node(%s)" % G("MULTILINESTRING((0 0, 10 10), (0 10, 10 0))")),
     "MULTILINESTRING((0 0, 5 5), (0 10, 5 5), (5 5, 10 10), (5 5, 10 0))"),
    ("ST_Node(%s)" % UNIT, None),
    (T("SelfIntersections(%s)" % G("MULTILINESTRING((0 0, 10 10), (0 10, 10 0))")), "MULTIPOINT(5 5)"),
    ("SelfIntersections(%s)" % LINE10, None),
    ("SelfIntersections(%s)" % UNIT, None),
    ("LWGEOM_GetLastWarningMsg() IS NULL OR typeof(LWGEOM_GetLastWarningMsg()) = 'text'", 1),
]

for name, cases in (("shared paths", SHARED), ("linear referencing", LINEAR), ("shortest line", SHORTEST),
                    ("triangulation", TRIANGULATION), ("grids", GRIDS), ("lwgeom", LWGEOM)):
    run_table(name, cases)

try:
    value("MakeValid(%s)" % G("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))"))
except sqlite3.Error as e:
    check(False, "MakeValid raised %s" % e)

rng = random.Random(1228)


def random_ring(n, cx=0.0, cy=0.0, r=10.0, shuffle=False):
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    radii = [rng.uniform(0.2, 1) * r for _ in angles]
    pts = [(cx + d * math.cos(a), cy + d * math.sin(a)) for a, d in zip(angles, radii)]
    if shuffle:
        rng.shuffle(pts)
    return pts + [pts[0]]


def random_walk(n, start=(0, 0)):
    x, y = start
    pts = [(x, y)]
    for _ in range(n):
        dx, dy = rng.choice([(1, 0), (0, 1), (-1, 0), (0, -1)])
        if (x + dx, y + dy) in pts:
            continue
        x, y = x + dx, y + dy
        pts.append((x, y))
    return LineString(pts) if len(pts) > 1 else LineString([(0, 0), (1, 0)])


def close(a, b, tol=1e-9):
    return a is not None and b is not None and abs(a - b) <= tol * max(1.0, abs(b))


# ---- shared paths against shapely ----
for i in range(150):
    a = random_walk(12)
    b = random_walk(12, start=rng.choice(list(a.coords)))
    ea, pa = fromshape(a)
    eb, pb = fromshape(b)
    ours = shape("SharedPaths(%s, %s)" % (ea, eb), pa + pb)
    theirs = shapely.ops.shared_paths(a, b)
    total = sum(g.length for g in theirs.geoms)
    if total == 0:
        check(ours is None, "SharedPaths %s %s: %s, shapely none" % (a.wkt, b.wkt, ours))
    else:
        check(ours is not None and abs(ours.length - total) < 1e-9
              and ours.symmetric_difference(shapely.ops.unary_union(theirs)).length < 1e-9,
              "SharedPaths %s %s: %s vs %s" % (a.wkt, b.wkt, ours, theirs))

# ---- linear referencing against shapely ----
for i in range(200):
    line = LineString(random_ring(rng.randint(3, 9), shuffle=True)[:-1])
    el, pl = fromshape(line)
    f = rng.uniform(-0.2, 1.2)
    ours = shape("Line_Interpolate_Point(%s, ?)" % el, pl + (f,))
    theirs = line.interpolate(min(max(f, 0), 1), normalized=True)
    check(ours is not None and ours.distance(theirs) < 1e-9, "interpolate %s %g: %s vs %s" % (line.wkt, f, ours, theirs))
    p = Point(rng.uniform(-12, 12), rng.uniform(-12, 12))
    loc = value("Line_Locate_Point(%s, MakePoint(?, ?))" % el, pl + (p.x, p.y))
    check(close(loc, line.project(p, normalized=True)), "locate %s %s: %s vs %s" % (line.wkt, p.wkt, loc, line.project(p, normalized=True)))
    s, e = sorted(rng.uniform(-0.1, 1.1) for _ in range(2))
    ours = shape("Line_Substring(%s, ?, ?)" % el, pl + (s, e))
    cs, ce = min(max(s, 0), 1), min(max(e, 0), 1)
    if cs < ce:
        theirs = shapely.ops.substring(line, cs, ce, normalized=True)
        check(ours is not None and ours.equals_exact(theirs, 1e-9) if theirs.geom_type == "LineString" else ours is not None,
              "substring %s %g %g: %s vs %s" % (line.wkt, s, e, ours, theirs))
    else:
        check(ours is None, "substring %s %g %g: %s, expected NULL" % (line.wkt, s, e, ours))
    step = rng.uniform(0.5, 5)
    pts = shape("Line_Interpolate_Equidistant_Points(%s, ?)" % el, pl + (step,))
    expected = [line.interpolate(k * step) for k in range(1, int(math.ceil(line.length / step)) + 1) if k * step < line.length]
    if expected:
        got = list(pts.geoms) if pts is not None else []
        check(len(got) == len(expected) and all(g.distance(w) < 1e-9 for g, w in zip(got, expected)),
              "equidistant %s %g: %d points vs %d" % (line.wkt, step, len(got), len(expected)))

# ---- shortest lines and distances, crossing and touching pairs included ----
def random_geometry():
    kind = rng.choice(["point", "line", "polygon", "multipoint", "multiline"])
    cx, cy = rng.uniform(-15, 15), rng.uniform(-15, 15)
    if kind == "point":
        return Point(cx, cy)
    if kind == "line":
        return LineString(random_ring(rng.randint(2, 6), cx, cy, 6, shuffle=True)[:-1])
    if kind == "polygon":
        return Polygon(random_ring(rng.randint(3, 8), cx, cy, 6))
    if kind == "multipoint":
        return MultiPoint([(cx + rng.uniform(-5, 5), cy + rng.uniform(-5, 5)) for _ in range(rng.randint(2, 5))])
    return shapely.geometry.MultiLineString([LineString(random_ring(3, cx, cy, 5, shuffle=True)[:-1]) for _ in range(2)])


pairs = [(random_geometry(), random_geometry()) for _ in range(300)]
pairs += [(LineString([(0, 0), (10, 10)]), LineString([(0, 10), (10, 0)])),
          (LineString([(0, 0), (10, 0)]), LineString([(10, 0), (20, 5)])),
          (Polygon([(0, 0), (4, 0), (4, 4), (0, 4)]), Polygon([(4, 1), (8, 1), (8, 3), (4, 3)])),
          (Polygon([(0, 0), (10, 0), (10, 10), (0, 10)]), LineString([(2, 2), (3, 3)])),
          (Point(5, 0), LineString([(0, 0), (10, 0)]))]
for a, b in pairs:
    ea, pa = fromshape(a)
    eb, pb = fromshape(b)
    line = shape("ShortestLine(%s, %s)" % (ea, eb), pa + pb)
    d = a.distance(b)
    if line is None:
        check(False, "ShortestLine %s %s: NULL, shapely distance %g" % (a.wkt, b.wkt, d))
        continue
    p, q = Point(line.coords[0]), Point(line.coords[-1])
    check(abs(line.length - d) <= 1e-9 * max(1, d) and a.distance(p) < 1e-9 and b.distance(q) < 1e-9,
          "ShortestLine %s %s: %s (shapely distance %g)" % (a.wkt, b.wkt, line.wkt, d))
    cp = shape("ClosestPoint(%s, %s)" % (ea, eb), pa + pb)
    check(cp is not None and cp.distance(p) == 0, "ClosestPoint %s %s: %s vs %s" % (a.wkt, b.wkt, cp, p))
    if a.intersects(b):
        check(line.length == 0, "intersecting %s %s: %s" % (a.wkt, b.wkt, line.wkt))

# ---- Delaunay: the same triangles as shapely ----
def triangle_set(geoms):
    return {frozenset(tuple(c) for c in g.exterior.coords[:3]) for g in geoms}


for i in range(40):
    n = rng.randint(3, 60)
    pts = [(rng.randint(0, 30) / 3.0, rng.randint(0, 30) / 3.0) for _ in range(n)]
    if i % 5 == 0:
        pts += pts[:3]  # duplicates
    if i % 7 == 0:
        pts += [(k, k) for k in range(5)]  # collinear run
    mp = MultiPoint(pts)
    e, p = fromshape(mp)
    ours = shape("DelaunayTriangulation(%s)" % e, p)
    theirs = shapely.ops.triangulate(mp)
    check((ours is None and not theirs) or (ours is not None and triangle_set(ours.geoms) == triangle_set(theirs)),
          "Delaunay of %d points: %s triangles vs %d" % (len(pts), None if ours is None else len(ours.geoms), len(theirs)))
    edges = shape("DelaunayTriangulation(%s, 1)" % e, p)
    their_edges = shapely.ops.triangulate(mp, edges=True)
    if theirs:
        ours_e = {frozenset(g.coords) for g in edges.geoms}
        check(ours_e == {frozenset(g.coords) for g in their_edges}, "Delaunay edges of %d points" % len(pts))

# ---- Voronoi: one site per cell, the cells tile the frame, shapely's cells clipped ----
for i in range(40):
    n = rng.randint(3, 80)
    pts = list({(round(rng.uniform(-50, 50), 3), round(rng.uniform(-50, 50), 3)) for _ in range(n)})
    if i % 6 == 0:
        pts = [(x, y) for x in range(5) for y in range(4)]  # cocircular quadruples everywhere
    mp = MultiPoint(pts)
    e, p = fromshape(mp)
    cells = shape("VoronojDiagram(%s)" % e, p)
    if cells is None:
        check(False, "Voronoi of %d points: NULL" % len(pts))
        continue
    cells = list(cells.geoms)
    frame = shapely.ops.unary_union(cells)
    check(len(cells) == len(pts), "Voronoi of %d points: %d cells" % (len(pts), len(cells)))
    check(abs(frame.area - frame.envelope.area) <= 1e-9 * frame.envelope.area
          and abs(sum(c.area for c in cells) - frame.area) <= 1e-9 * frame.area,
          "Voronoi of %d points: the cells do not tile the frame" % len(pts))
    # (shapely 1.8 crashes in GEOS when given an envelope: compare inside the frame both share)
    theirs = shapely.ops.voronoi_diagram(mp)
    common = frame.envelope.intersection(shapely.ops.unary_union(list(theirs.geoms)).envelope)
    for c in cells:
        inside = [s for s in pts if c.intersects(Point(s))]
        check(c.is_valid and len(inside) == 1, "Voronoi cell %s holds %d sites" % (c.wkt[:60], len(inside)))
        if len(inside) == 1:
            match = [t for t in theirs.geoms if t.intersects(Point(inside[0]))]
            ref = match[0].intersection(common) if match else None
            check(ref is not None and c.intersection(common).symmetric_difference(ref).area <= 1e-7 * frame.area,
                  "Voronoi cell of %s differs from shapely's" % (inside[0],))

# A larger cloud: one valid cell per site, each site in exactly one cell, the frame tiled.
from shapely.strtree import STRtree  # noqa: E402

big = MultiPoint(list({(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(3000)}))
e, p = fromshape(big)
cells = shape("VoronojDiagram(%s)" % e, p)
cells = list(cells.geoms) if cells is not None else []
check(len(cells) == len(big.geoms) and all(c.is_valid for c in cells), "Voronoi of 3000 points: %d cells" % len(cells))
if cells:
    tree = STRtree(cells)
    lonely = sum(1 for s in big.geoms if sum(1 for c in tree.query(s) if c.intersects(s)) != 1)
    check(lonely == 0, "Voronoi of 3000 points: %d sites not in exactly one cell" % lonely)
    frame = box(*shapely.ops.unary_union(cells).bounds)
    check(abs(sum(c.area for c in cells) - frame.area) <= 1e-9 * frame.area, "Voronoi of 3000 points: cells do not tile the frame")

# ---- concave hull: within the convex hull, valid ----
for i in range(40):
    pts = [(rng.uniform(-10, 10), rng.uniform(-10, 10)) for _ in range(rng.randint(10, 200))]
    mp = MultiPoint(pts)
    e, p = fromshape(mp)
    for factor, holes in ((3.0, 0), (1.5, 1), (2.0, 0)):
        hull = shape("ConcaveHull(%s, ?, ?)" % e, p + (factor, holes))
        if hull is None:
            continue
        convex = mp.convex_hull
        check(hull.is_valid and convex.buffer(1e-9).contains(hull),
              "concave hull (factor %g, holes %d) of %s: %s valid %s" % (factor, holes, mp.wkt, hull.wkt, hull.is_valid))

# ---- grids against a brute-force enumeration of the lattice ----
H = 0.8660254037844386


def lattice_cells(shape_kind, s, ox, oy, bounds):
    minx, miny, maxx, maxy = bounds
    cells = []
    rows = range(int(math.floor((miny - oy) / (H * s))) - 3, int(math.ceil((maxy - oy) / (H * s))) + 4)
    for k in rows:
        y = oy + k * (H * s if shape_kind != "square" else s)
        odd = k % 2 == 1
        if shape_kind == "square":
            for j in range(int(math.floor((minx - ox) / s)) - 2, int(math.ceil((maxx - ox) / s)) + 3):
                x = ox + j * s
                cells.append(box(x, y, x + s, y + s))
        elif shape_kind == "triangle":
            for j in range(int(math.floor((minx - ox) / s)) - 3, int(math.ceil((maxx - ox) / s)) + 4):
                x = ox + j * s - (s / 2 if odd else 0)
                cells.append(Polygon([(x, y), (x + s, y), (x + s / 2, y + H * s)]))
                cells.append(Polygon([(x + s / 2, y + H * s), (x + s, y), (x + 1.5 * s, y + H * s)]))
        else:
            for j in range(int(math.floor((minx - ox) / (3 * s))) - 3, int(math.ceil((maxx - ox) / (3 * s))) + 4):
                x = ox + j * 3 * s - (1.5 * s if odd else 0)
                cells.append(Polygon([(x, y), (x + s / 2, y - H * s), (x + 1.5 * s, y - H * s), (x + 2 * s, y),
                                      (x + 1.5 * s, y + H * s), (x + s / 2, y + H * s)]))
    return cells


def overlaps_axis(lo, hi, mn, mx):
    return (lo <= mn < hi) if mn == mx else (lo < mx and hi > mn)


def cell_key(c):
    return (round(c.centroid.x, 6), round(c.centroid.y, 6))


for i in range(45):
    kind = ["square", "triangle", "hex"][i % 3]
    poly = Polygon(random_ring(rng.randint(3, 8), rng.uniform(-20, 20), rng.uniform(-20, 20), rng.uniform(1, 8)))
    s = rng.uniform(0.7, 3)
    ox, oy = rng.uniform(-10, 10), rng.uniform(-10, 10)
    e, p = fromshape(poly)
    fn = {"square": "SquareGrid", "triangle": "TriangularGrid", "hex": "HexagonalGrid"}[kind]
    ours = shape("%s(%s, ?, 0, MakePoint(?, ?))" % (fn, e), p + (s, ox, oy))
    b = poly.bounds
    expected = {cell_key(c) for c in lattice_cells(kind, s, ox, oy, b)
                if overlaps_axis(c.bounds[0], c.bounds[2], b[0], b[2]) and overlaps_axis(c.bounds[1], c.bounds[3], b[1], b[3])
                and c.intersects(poly)}
    got = set() if ours is None else {cell_key(c) for c in ours.geoms}
    check(got == expected, "%s size %g origin %g %g over %s: %d cells, brute force %d" % (fn, s, ox, oy, poly.wkt[:50], len(got), len(expected)))
    if ours is not None:
        check(ours.buffer(1e-9).covers(poly), "%s does not cover the polygon" % fn)
        edges = shape("%s(%s, ?, 1, MakePoint(?, ?))" % (fn, e), p + (s, ox, oy))
        boundary = shapely.ops.unary_union([c.boundary for c in ours.geoms])
        check(edges is not None and edges.symmetric_difference(boundary).length < 1e-6, "%s edges differ from the cells' boundaries" % fn)

# ---- make-valid against shapely's make_valid ----
for i in range(150):
    ring = random_ring(rng.randint(4, 10), shuffle=(i % 2 == 0))
    poly = Polygon(ring)
    if poly.is_valid:
        continue
    e, p = fromshape(poly)
    try:
        ours = shape("MakeValid(%s)" % e, p)
    except sqlite3.Error as err:
        check(False, "MakeValid %s raised %s" % (poly.wkt, err))
        continue
    theirs = shapely.validation.make_valid(poly)
    their_area = sum(g.area for g in getattr(theirs, "geoms", [theirs]) if g.geom_type in ("Polygon", "MultiPolygon"))
    check(ours is not None and ours.is_valid, "MakeValid %s: %s not valid" % (poly.wkt, ours))
    if ours is not None and ours.geom_type in ("Polygon", "MultiPolygon"):
        check(abs(ours.area - their_area) <= 1e-9 * max(1, their_area), "MakeValid %s area %g, shapely %g" % (poly.wkt, ours.area, their_area))

# ---- split: the pieces union back to the input ----
for i in range(100):
    poly = Polygon(random_ring(rng.randint(3, 9), r=10))
    if not poly.is_valid:
        continue
    blade = LineString([(rng.uniform(-12, 12), -15), (rng.uniform(-12, 12), 15)])
    e, p = fromshape(poly)
    eb, pb = fromshape(blade)
    whole = shape("Split(%s, %s)" % (e, eb), p + pb)
    left = shape("SplitLeft(%s, %s)" % (e, eb), p + pb)
    right = shape("SplitRight(%s, %s)" % (e, eb), p + pb)
    # The pieces lie inside the input, do not overlap, and their areas add up to the input's.
    def tiles(pieces):
        if not pieces:
            return False
        geoms = [g for p_ in pieces for g in getattr(p_, "geoms", [p_])]
        grown = poly.buffer(1e-7)
        total = sum(g.area for g in geoms)
        return (all(grown.contains(g) for g in geoms) and abs(total - poly.area) < 1e-9 * poly.area
                and abs(shapely.ops.unary_union([g.buffer(0) for g in geoms]).area - total) < 1e-7 * poly.area)
    check(tiles([whole] if whole is not None else []), "Split %s by %s" % (poly.wkt, blade.wkt))
    check(tiles([g for g in (left, right) if g is not None]), "SplitLeft/Right %s by %s" % (poly.wkt, blade.wkt))
    line = LineString(random_ring(rng.randint(2, 6), shuffle=True)[:-1])
    el, pl = fromshape(line)
    pieces = shape("Split(%s, %s)" % (el, eb), pl + pb)
    check(pieces is not None and abs(pieces.length - line.length) < 1e-9 * line.length
          and pieces.hausdorff_distance(line) < 1e-9, "Split %s by %s" % (line.wkt, blade.wkt))
    lp = shape("SplitLeft(%s, %s)" % (el, eb), pl + pb)
    rp = shape("SplitRight(%s, %s)" % (el, eb), pl + pb)
    check(abs(sum(g.length for g in (lp, rp) if g is not None) - line.length) < 1e-9 * line.length,
          "SplitLeft/Right %s by %s" % (line.wkt, blade.wkt))

# ---- geodesic answers against pyproj's Geod ----
wgs = Geod(ellps="WGS84")
R = (2 * 6378137.0 + 6356752.314245179) / 3
sphere = Geod(a=R, b=R)
for i in range(600):
    lon1, lat1, lon2, lat2 = rng.uniform(-180, 180), rng.uniform(-89.9, 89.9), rng.uniform(-180, 180), rng.uniform(-89.9, 89.9)
    if i % 50 == 0:
        lon2, lat2 = lon1 + 179.9 if lon1 < 0 else lon1 - 179.9, -lat1 + 0.01  # nearly antipodal
    az = value("Azimuth(MakePoint(?, ?, 4326), MakePoint(?, ?, 4326))", (lon1, lat1, lon2, lat2))
    fa, _, _ = wgs.inv(lon1, lat1, lon2, lat2)
    check(az is not None and abs((math.degrees(az) - fa + 180) % 360 - 180) < 1e-8, "Azimuth %r: %r vs %r" % ((lon1, lat1, lon2, lat2), az, fa))
    dist, azr = rng.uniform(1, 1.9e7), rng.uniform(-2 * math.pi, 2 * math.pi)
    x, y = con.execute("SELECT X(p), Y(p) FROM (SELECT Project(MakePoint(?, ?, 4326), ?, ?) AS p)", (lon1, lat1, dist, azr)).fetchone()
    lo, la, _ = wgs.fwd(lon1, lat1, math.degrees(azr), dist)
    # The projection is the topology library's Vincenty direct formula, within 1e-7 degrees
    # (about a centimetre; measured at most 3.4e-8) of Karney's.
    check(x is not None and abs((x - lo + 180) % 360 - 180) < 1e-7 and abs(y - la) < 1e-7,
          "Project %r: %r %r vs %r %r" % ((lon1, lat1, dist, azr), x, y, lo, la))


def ring_area(geod, ring):
    lons, lats = zip(*ring)
    return abs(geod.polygon_area_perimeter(lons, lats)[0])


areas = []
for i in range(120):
    cx, cy = rng.uniform(-170, 170), rng.uniform(-80, 80)
    ring = random_ring(rng.randint(3, 9), cx, cy, rng.uniform(0.01, 8))
    areas.append(Polygon([(x, max(-89.9, min(89.9, y))) for x, y in ring]))
areas.append(Polygon([(-10, -5), (10, -5), (10, 5), (-10, 5)]))  # across the equator
areas.append(Polygon([(0, 80), (90, 80), (180, 80), (-90, 80)]))  # around the north pole
areas.append(Polygon([(0, -85), (-90, -85), (180, -85), (90, -85)]))  # around the south pole
areas.append(Polygon([(0, 0), (20, 0), (20, 20), (0, 20)], [[(5, 5), (10, 5), (10, 10), (5, 10)]]))
for poly in areas:
    e, p = fromshape(poly, 4326)
    for flag, geod in ((1, wgs), (0, sphere)):
        got = value("Area(%s, %d)" % (e, flag), p)
        ref = ring_area(geod, poly.exterior.coords) - sum(ring_area(geod, r.coords) for r in poly.interiors)
        check(got is not None and abs(got - ref) <= 1e-6 * ref, "Area(%s, %d) = %r, pyproj %r" % (poly.wkt[:60], flag, got, ref))
check(value("Area(%s, 1)" % G("LINESTRING(0 0, 1 1)", 4326)) == 0.0, "Area of a line is 0")
check(value("Area(%s, 1)" % G("POLYGON((0 0, 1 0, 1 1, 0 0))", 3003)) is None, "Area(projected, 1) is NULL")

for i in range(150):
    kind = i % 3
    cx, cy = rng.uniform(-60, 60), rng.uniform(-60, 60)
    if kind == 0:
        a = Point(cx, cy)
        b = LineString(random_ring(4, cx + rng.uniform(-3, 3), cy + rng.uniform(-3, 3), 2, shuffle=True)[:-1])
    elif kind == 1:
        a = LineString(random_ring(3, cx, cy, 2, shuffle=True)[:-1])
        b = LineString(random_ring(3, cx + rng.uniform(-5, 5), cy + rng.uniform(-5, 5), 2, shuffle=True)[:-1])
    else:
        a = Polygon(random_ring(5, cx, cy, 1.5))
        b = Polygon(random_ring(5, cx + rng.uniform(-5, 5), cy + rng.uniform(-5, 5), 1.5))
    ea, pa = fromshape(a, 4326)
    eb, pb = fromshape(b, 4326)
    got = value("Distance(%s, %s, 1)" % (ea, eb), pa + pb)
    p, q = shapely.ops.nearest_points(a, b)
    ref = wgs.inv(p.x, p.y, q.x, q.y)[2] if a.distance(b) > 0 else 0.0
    check(got is not None and abs(got - ref) <= 1e-3, "Distance(%s, %s, 1) = %r, pyproj %r" % (a.wkt[:40], b.wkt[:40], got, ref))

# ---- hostile input: NaN, infinite and huge coordinates, repeated and too few vertices ----
# Every function answers (a value, NULL, or an error starting with one of known_errors); none crashes.
import struct  # noqa: E402


def hostile_run(n, special):
    pts = []
    for _ in range(n):
        r = rng.random()
        if special and r < 0.1:
            v = (float("nan"), 1.0)
        elif special and r < 0.2:
            v = (float("inf"), 0.0)
        elif r < 0.4 and pts:
            v = pts[-1]
        elif r < 0.5:
            v = (1e300 * rng.random(), 0.0)
        else:
            v = (rng.uniform(-5, 5), rng.uniform(-5, 5))
        pts.append(v)
    return pts


def wkb_line(pts):
    return struct.pack("<BII", 1, 2, len(pts)) + b"".join(struct.pack("<dd", *q) for q in pts)


def wkb_hostile(kind, special):
    if kind == 0:
        rings = [hostile_run(rng.randint(1, 8), special) for _ in range(rng.randint(1, 3))]
        body = b"".join(struct.pack("<I", len(r)) + b"".join(struct.pack("<dd", *q) for q in r) for r in rings)
        return struct.pack("<BII", 1, 3, len(rings)) + body
    if kind == 1:
        return wkb_line(hostile_run(rng.randint(1, 6), special))
    lines = [hostile_run(rng.randint(1, 5), special) for _ in range(rng.randint(1, 3))]
    return struct.pack("<BII", 1, 5, len(lines)) + b"".join(wkb_line(q) for q in lines)


known_errors = ("error: the", "MakeValid error - LWGEOM reports:")
one_arg = ["MakeValid(g)", "MakeValidDiscarded(g)", "ST_Node(g)", "SelfIntersections(g)", "Segmentize(g, 0.7)",
           "GeoHash(g)", "AsX3D(g)", "ConcaveHull(g)", "VoronojDiagram(g)", "DelaunayTriangulation(g)",
           "SquareGrid(g, 1.3)", "HexagonalGrid(g, 1.1)", "TriangularGrid(g, 0.9)",
           "Line_Interpolate_Equidistant_Points(g, 0.3)", "Line_Substring(g, 0.2, 0.8)", "Area(SetSRID(g, 4326), 1)"]
two_arg = ["Split(g, h)", "SplitLeft(g, h)", "SplitRight(g, h)", "ShortestLine(g, h)", "SharedPaths(g, h)",
           "ST_3DDistance(g, h)", "MaxDistance(g, h)", "Distance(SetSRID(g, 4326), SetSRID(h, 4326), 1)",
           "Line_Locate_Point(g, h)"]
for i in range(600):
    special = i % 3 == 0
    wkb = wkb_hostile(rng.randint(0, 2), special)
    blade = wkb_line(hostile_run(rng.randint(2, 4), special)) if rng.random() < 0.7 else \
        struct.pack("<BIdd", 1, 1, rng.uniform(-5, 5), rng.uniform(-5, 5))
    for f in one_arg + two_arg:
        try:
            con.execute("SELECT %s FROM (SELECT GeomFromWKB(?) AS g, GeomFromWKB(?) AS h)" % f, (wkb, blade)).fetchone()
        except sqlite3.Error as err:
            check(any(d in str(err) for d in known_errors), "%s on hostile input raised %s" % (f, err))

# ---- X3D text is well-formed XML ----
xmllint = shutil.which("xmllint")
if xmllint is None:
    print("FAIL: xmllint is missing (libxml2-utils)")
    sys.exit(1)
x3d_inputs = ["POINT(1 2)", "POINT Z(1 2 3)", "LINESTRING(0 0, 1 1)", "LINESTRING Z(0 0 1, 1 1 2)",
              "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))", "POLYGON Z((0 0 1, 10 0 1, 10 10 1, 0 10 1, 0 0 1))",
              "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))",
              "MULTIPOINT(0 0, 1 1)", "MULTIPOINT Z(0 0 0, 1 1 1)", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
              "MULTILINESTRING Z((0 0 0, 1 1 1), (2 2 2, 3 3 3))", "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))",
              "MULTIPOLYGON Z(((0 0 0, 1 0 0, 1 1 0, 0 0 0)))", "GEOMETRYCOLLECTION(POINT(1 1), LINESTRING(0 0, 1 1))"]
docs = []
for wkt in x3d_inputs:
    for opts in (0, 1, 2, 3):
        text = value("AsX3D(GeomFromText(?, 4326), 6, ?, ?)", (wkt, opts, "DEF='x'"))
        check(text is not None, "AsX3D(%s, %d) is NULL" % (wkt, opts))
        docs.append((wkt, opts, text or ""))
for wkt, opts, text in docs:
    r = subprocess.run([xmllint, "--noout", "-"], input="<X3D><Scene><Shape>%s</Shape></Scene></X3D>" % text,
                       capture_output=True, text=True)
    check(r.returncode == 0, "AsX3D(%s, %d) is not well-formed: %r (%s)" % (wkt, opts, text, r.stderr.strip()[:120]))

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all geometry operation checks passed")
