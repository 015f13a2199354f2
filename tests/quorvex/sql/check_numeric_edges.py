#!/usr/bin/python3
"""The numeric edges through SQL: lines and polygons beyond 1e150, ordinates beyond the double
range (9e999, an overflowing ShiftCoords or ScaleCoords), a pair whose segment sides are below
2^-400 and the fuzzer's crash input, each through every measure and predicate. A measure answers
NULL (never 0.0 or an infinity), a predicate its rectangle pre-test's answer where the two
rectangles decide and -1 past them (never answers that contradict each other), a
construction NULL; no geometry with an ordinate that is not a finite number is ever made. The
same shapes at ordinary magnitudes are answered as shapely answers them, so the refusal is the
edge's and not the function's."""
import math
import struct

import testlib
from testlib import lit

shapely = testlib.require("shapely")
from shapely import wkb as shapely_wkb  # noqa: E402
from shapely.geometry import LineString, Polygon  # noqa: E402

con = testlib.connect()
report = testlib.Report()


def one(sql, *args):
    return con.execute(sql, args).fetchone()[0]


def g(shape):
    return "GeomFromWKB(%s)" % ("x'" + shape.wkb_hex + "'")


# ---- no geometry with a non-finite ordinate is built ----
NOT_BUILT = [
    "MakePoint(9e999, 1)", "MakePoint(1, -9e999, 4326)", "ST_Point(9e999, 0)", "MakePointZ(1, 2, 9e999)",
    "MakePointM(1, 2, -9e999, 4326)", "MakePointZM(1, 2, 3, 9e999)", "MakePointZM(9e999, 2, 3, 4, 4326)",
    "BuildMbr(0, 0, 9e999, 1)", "BuildMbr(-9e999, 0, 1, 1, 4326)", "BuildCircleMbr(1e308, 0, 1e308)",
    "BuildCircleMbr(0, 0, 9e999, 4326)",
    "ShiftCoords(MakePoint(1e308, 1), 1e308, 0)", "ShiftCoordinates(MakePoint(1, -1e308), 0, -1e308)",
    "ShiftCoords(GeomFromText('LINESTRING(0 0, 1e308 1)'), 1e308, 0)",
    "ScaleCoords(MakePoint(1e308, 1), 10)", "ScaleCoordinates(MakePoint(1, 1e308), 1, 10)",
    "ScaleCoords(GeomFromText('POLYGON((0 0, 1e308 0, 1e308 1, 0 0))'), 2)",
    "ST_Translate(MakePointZ(1, 1, 1e308), 0, 0, 1e308)",
    "GeomFromText('POINT(1e999 1)')", "GeomFromGeoJSON('{\"type\":\"Point\",\"coordinates\":[1e999,1]}')",
    "GeomFromWKB(x'%s')" % struct.pack("<BIdd", 1, 1, math.inf, 1).hex(),
    "GeomFromWKB(x'%s')" % struct.pack("<BII" + "dd" * 2, 1, 2, 2, 0, 0, 1, -math.inf).hex(),
]
for expr in NOT_BUILT:
    report.check(one("SELECT " + expr) is None, "%s: NULL, no geometry with an infinite ordinate" % expr)
# The same calls within the range build their geometry.
for expr, xy in [("MakePoint(1e308, 1)", (1e308, 1)), ("ShiftCoords(MakePoint(1e307, 1), 1e307, 0)", (2e307, 1)),
                 ("ScaleCoords(MakePoint(1e307, 1), 10)", (1e308, 10))]:
    got = con.execute("SELECT ST_X(g), ST_Y(g) FROM (SELECT %s AS g)" % expr).fetchone()
    report.check(got == xy, "%s: %r, expected %r" % (expr, got, xy))

# ---- the edge shapes ----
HUGE_LINE = LineString([(0, 0), (1e151, 0)])
HUGE_POLYGON = Polygon([(0, 0), (1e151, 0), (1e151, 1e151), (0, 0)])
S = 1e-200  # every side of the tiny pair is 2e-200 or 1e-200, below 2^-400 (3.9e-121)
TINY_A = Polygon([(0, 0), (2 * S, 0), (2 * S, 2 * S), (0, 2 * S)])
TINY_B = Polygon([(S, S), (3 * S, S), (3 * S, 3 * S), (S, 3 * S)])
TINY_LINE = LineString([(0, 0), (S, S), (1, 1)])
T = 8.3e-246


def be_wkb_crash():
    """GEOMETRYCOLLECTION(LINESTRING(0 0,1 1), POLYGON((0 0,4 0,4 4,t t,t t))), big-endian, ring open."""
    line = struct.pack(">BII4d", 0, 2, 2, 0, 0, 1, 1)
    ring = [(0, 0), (4, 0), (4, 4), (T, T), (T, T)]
    poly = struct.pack(">BIII", 0, 3, 1, len(ring)) + b"".join(struct.pack(">2d", *p) for p in ring)
    return struct.pack(">BII", 0, 7, 2) + line + poly


CRASH = "GeomFromWKB(x'%s')" % be_wkb_crash().hex()
SQUARE = Polygon([(0, 0), (4, 0), (4, 4), (0, 4)])

# Every refused shape as SQL, with the partner it meets (overlapping rectangles) and one far away.
EDGES = {
    "line beyond 1e150": (g(HUGE_LINE), g(LineString([(0, -1), (1e150, 1)]))),
    "polygon beyond 1e150": (g(HUGE_POLYGON), g(SQUARE)),
    "tiny pair": (g(TINY_A), g(TINY_B)),
    "tiny line": (g(TINY_LINE), g(SQUARE)),
    "crash input": (CRASH, g(SQUARE)),
}
FAR = g(Polygon([(-100, -100), (-90, -100), (-90, -90), (-100, -90)]))
PREDICATES = ["Equals", "Intersects", "Disjoint", "Overlaps", "Crosses", "Touches", "Within", "Contains", "Covers",
              "CoveredBy"]
RELATE_PATTERNS = ["T*F**F***", "212FF1FF2", "FF*FF****"]
MEASURES_ONE = ["GLength(%s)", "ST_Length(%s)", "Perimeter(%s)", "ST_Perimeter(%s)", "Area(%s)", "ST_Area(%s)",
                "Centroid(%s)", "PointOnSurface(%s)"]
MEASURES_TWO = ["Distance(%s, %s)", "ST_Distance(%s, %s)", "HausdorffDistance(%s, %s)"]
ONE_ARG_PREDICATES = ["IsSimple(%s)"]
CONSTRUCTIONS = ["SimplifyPreserveTopology(%s, 0.5)", "Simplify(%s, 0.5)", "Buffer(%s, 1)", "ConvexHull(%s)",
                 "Boundary(%s)", "UnaryUnion(%s)", "Intersection(%s, %s)", "GUnion(%s, %s)", "Difference(%s, %s)",
                 "SymDifference(%s, %s)", "Snap(%s, %s, 0.5)", "ShortestLine(%s, %s)"]

def rectangle(x):
    return tuple(one("SELECT %s(%s)" % (f, x)) for f in ("MbrMinX", "MbrMinY", "MbrMaxX", "MbrMaxY"))


def pretest_answer(p, x, y):
    """What the predicate answers for a refused input: its pre-test's answer where the rectangles
    decide, else -1."""
    a, b = rectangle(x), rectangle(y)
    apart = b[0] > a[2] or a[0] > b[2] or b[1] > a[3] or a[1] > b[3]
    contains = not (a[0] > b[0] or b[2] > a[2] or a[1] > b[1] or b[3] > a[3])
    within = not (b[0] > a[0] or a[2] > b[2] or b[1] > a[1] or a[3] > b[3])
    if p == "Equals":
        return -1 if a == b else 0
    if p in ("Within", "CoveredBy"):
        return -1 if within else 0
    if p in ("Contains", "Covers"):
        return -1 if contains else 0
    return (1 if p == "Disjoint" else 0) if apart else -1


for what, (a, b) in EDGES.items():
    for other in (b, FAR, a):
        for p in PREDICATES:
            for x, y in ((a, other), (other, a)):
                got = one("SELECT %s(%s, %s)" % (p, x, y))
                want = pretest_answer(p, x, y)
                report.check(got == want, "%s: %s %s: %r, expected %r" % (what, p, "swapped" if x != a else "", got,
                                                                          want))
        for pattern in RELATE_PATTERNS:
            got = one("SELECT Relate(%s, %s, %s)" % (a, other, lit(pattern)))
            report.check(got == -1, "%s: Relate %s: %r" % (what, pattern, got))
        for m in MEASURES_TWO:
            got = one("SELECT " + m % (a, other))
            report.check(got is None, "%s: %s: %r, expected NULL" % (what, m.split("(")[0], got))
    for m in MEASURES_ONE:
        got = one("SELECT " + m % a)
        report.check(got is None, "%s: %s: %r, expected NULL" % (what, m.split("(")[0], got))
    for p in ONE_ARG_PREDICATES:
        got = one("SELECT " + p % a)
        report.check(got == -1, "%s: %s: %r, expected -1" % (what, p.split("(")[0], got))
    got = one("SELECT IsValid(%s)" % a)
    # The crash input's ring is open: invalid without asking GEOS.
    report.check(got == (0 if what == "crash input" else -1), "%s: IsValid %r" % (what, got))
    for c in CONSTRUCTIONS:
        got = one("SELECT " + (c % (a, b) if c.count("%s") == 2 else c % a))
        report.check(got is None, "%s: %s: %r, expected NULL" % (what, c.split("(")[0], got))

# ---- the same shapes at ordinary magnitudes, against shapely ----
K = 1e-151  # 1e151 down to 1
ORDINARY = {
    "line": (LineString([(0, 0), (1e151 * K, 0)]), LineString([(0, -1), (1e150 * K, 1)])),
    "polygon": (Polygon([(0, 0), (1, 0), (1, 1), (0, 0)]), SQUARE),
    "pair": (Polygon([(0, 0), (2, 0), (2, 2), (0, 2)]), Polygon([(1, 1), (3, 1), (3, 3), (1, 3)])),
    "line with a short segment": (LineString([(0, 0), (1e-100, 1e-100), (1, 1)]), SQUARE),
}
PEER_PREDICATES = {"Equals": "equals", "Intersects": "intersects", "Disjoint": "disjoint", "Overlaps": "overlaps",
                   "Crosses": "crosses", "Touches": "touches", "Within": "within", "Contains": "contains",
                   "Covers": "covers", "CoveredBy": "covered_by"}
for what, (sa, sb) in ORDINARY.items():
    a, b = g(sa), g(sb)
    for p, method in PEER_PREDICATES.items():
        for x, y, px, py in ((a, b, sa, sb), (b, a, sb, sa), (a, a, sa, sa)):
            got = one("SELECT %s(%s, %s)" % (p, x, y))
            want = int(getattr(px, method)(py))
            report.check(got == want, "%s: %s: %r, shapely %r" % (what, p, got, want))
    for pattern in RELATE_PATTERNS:
        got = one("SELECT Relate(%s, %s, %s)" % (a, b, lit(pattern)))
        report.check(got == int(sa.relate_pattern(sb, pattern)), "%s: Relate %s: %r" % (what, pattern, got))
    length = one("SELECT GLength(%s)" % a)
    want = sa.length if sa.geom_type == "LineString" else 0.0
    report.check(length is not None and math.isclose(length, want, rel_tol=1e-12),
                 "%s: GLength %r, shapely %r" % (what, length, want))
    perimeter = one("SELECT Perimeter(%s)" % a)
    want = sa.length if sa.geom_type == "Polygon" else 0.0
    report.check(perimeter is not None and math.isclose(perimeter, want, rel_tol=1e-12),
                 "%s: Perimeter %r, shapely %r" % (what, perimeter, want))
    area = one("SELECT Area(%s)" % a)
    report.check(area is not None and math.isclose(area, sa.area, rel_tol=1e-12, abs_tol=1e-300),
                 "%s: Area %r, shapely %r" % (what, area, sa.area))
    distance = one("SELECT Distance(%s, %s)" % (a, b))
    report.check(distance is not None and math.isclose(distance, sa.distance(sb), abs_tol=1e-12),
                 "%s: Distance %r, shapely %r" % (what, distance, sa.distance(sb)))
    simplified = one("SELECT AsBinary(SimplifyPreserveTopology(%s, 0.5))" % a)
    theirs = sa.simplify(0.5, preserve_topology=True)
    report.check(simplified is not None and shapely_wkb.loads(bytes(simplified)).equals(theirs),
                 "%s: SimplifyPreserveTopology differs from shapely's" % what)

# ---- the crash input through SQL on each of its byte orders and as a stored BLOB ----
crash_le = struct.pack("<BII", 1, 7, 2) + struct.pack("<BII4d", 1, 2, 2, 0, 0, 1, 1) + struct.pack(
    "<BIII", 1, 3, 1, 5) + b"".join(struct.pack("<2d", *p) for p in [(0, 0), (4, 0), (4, 4), (T, T), (T, T)])
for form in (CRASH, "GeomFromWKB(x'%s')" % crash_le.hex(), "GeomFromEWKB('%s')" % be_wkb_crash().hex().upper()):
    blob = one("SELECT %s" % form)
    report.check(blob is not None, "%s decodes" % form[:40])
    for sql in ("SimplifyPreserveTopology(?, 0.5)", "Buffer(?, 1)", "Intersection(?, ?)", "IsSimple(?)",
                "Intersects(?, ?)", "Area(?)"):
        n = sql.count("?")
        got = one("SELECT " + sql, *([blob] * n))
        report.check(got in (None, -1), "%s of the crash input as %s: %r" % (sql, form[:20], got))

report.finish()
