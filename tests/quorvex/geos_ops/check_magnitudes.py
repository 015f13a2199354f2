#!/usr/bin/python3
"""Tiny and huge ordinates through the overlays, constructions and predicates, against shapely
on the same GEOS: every ordinate GEOS handles gives shapely's answer. What is refused is only
what hangs GEOS: a coordinate above 1e150 (its squared distances overflow there, and near the
largest double its quadtree grows its root by doubling for ever: shapely's topology-preserving
simplification of a square of side 1.7e308 never ends) and a segment with an X or Y difference
that is not 0 but below 2^-400 (the quadtree splits its nodes down to the smallest segment box:
on sides of 5e-324 both ways shapely's topology-preserving simplification never ends, and on a
ring of segments 1e-167 high inside a square it overflows the stack and takes the process with
it). The hanging and crashing shapely calls run in a subprocess with a time limit. Where
shapely's call fails (GEOS raises), the answer is NULL."""
import os
import subprocess
import sys

import testlib
from testlib import lit, skip_or_fail

try:
    from shapely import wkb
    from shapely import wkt as shapely_wkt
    from shapely.geometry import LineString, Point, Polygon
except ImportError:
    skip_or_fail("shapely is not installed")

con = testlib.connect()
report = testlib.Report()
MAGNITUDES = [5e-324, 1e-200, 6e-61, 1e-10, 1e149, 1e151]
REFUSED_ABOVE = 1e150
LEAST_SIDE = 2.0 ** -400
# The inputs whose segments have a side of m (a's ring, the open line); Buffer takes a point.
WITH_SEGMENT_OF_M = {"Intersection", "GUnion", "SimplifyPreserveTopology", "OffsetCurve", "Intersects"}


def inputs(m):
    """Two overlapping squares with an ordinate of magnitude m, a point and an open line."""
    if m < 1:
        a = Polygon([(0, 0), (2, 0), (2, 2), (m, 2), (0, 2)])
        b = Polygon([(1, 1), (3, 1), (3, 3), (1, 3)])
        point = Point(m, 1)
        line = LineString([(0, 0), (m, 1), (2, 0)])
    else:
        a = Polygon([(0, 0), (2 * m, 0), (2 * m, 2 * m), (0, 2 * m)])
        b = Polygon([(m, m), (3 * m, m), (3 * m, 3 * m), (m, 3 * m)])
        point = Point(m, 1)
        line = LineString([(0, 0), (m, m), (2 * m, 0)])
    return a, b, point, line


# Inputs and answers travel as WKB: shapely's WKT writer overruns its buffer on numbers of
# 150 digits. Buffer is ours with 30 segments a quadrant; the offset curve 16, round joins.
OPS = {
    "Intersection": ("AsBinary(Intersection(GeomFromWKB(:a), GeomFromWKB(:b)))", lambda a, b, p, l: a.intersection(b)),
    "GUnion": ("AsBinary(GUnion(GeomFromWKB(:a), GeomFromWKB(:b)))", lambda a, b, p, l: a.union(b)),
    "Buffer": ("AsBinary(Buffer(GeomFromWKB(:p), 1))", lambda a, b, p, l: p.buffer(1, 30)),
    "Intersects": ("Intersects(GeomFromWKB(:a), GeomFromWKB(:b))", lambda a, b, p, l: int(a.intersects(b))),
    "SimplifyPreserveTopology": ("AsBinary(SimplifyPreserveTopology(GeomFromWKB(:a), 0.1))",
                                 lambda a, b, p, l: a.simplify(0.1, preserve_topology=True)),
    "OffsetCurve": ("AsBinary(OffsetCurve(GeomFromWKB(:l), 0.5, 1))",
                    lambda a, b, p, l: l.parallel_offset(0.5, "left", 16, 1, 5.0)),
}


def shown(g):
    if g is None or isinstance(g, int):
        return repr(g)
    return f"{g.geom_type} within {g.bounds}"


def same(ours, theirs):
    """Exactly shapely's answer (vertex for vertex, up to the start of rings)."""
    if isinstance(theirs, int):
        return ours == theirs
    if ours is None:
        return theirs is None or theirs.is_empty
    if theirs is None or theirs.is_empty:
        return False
    got = wkb.loads(bytes(ours))
    return got.geom_type == theirs.geom_type and got.normalize().equals_exact(theirs.normalize(), 0)


for m in MAGNITUDES:
    a, b, p, l = inputs(m)
    args = {"a": a.wkb, "b": b.wkb, "p": p.wkb, "l": l.wkb}
    for name, (sql, peer) in OPS.items():
        ours = con.execute("SELECT " + sql, args).fetchone()[0]
        if m > REFUSED_ABOVE:
            # Refused: NULL from a construction, -1 (unusable input) from a predicate.
            report.check(ours == (-1 if name == "Intersects" else None), f"{name} at {m}: refused above 1e150")
            continue
        if m < LEAST_SIDE and name in WITH_SEGMENT_OF_M:
            # Refused as above 1e150: the predicates' answers on such segments contradict
            # each other.
            report.check(ours == (-1 if name == "Intersects" else None), f"{name} at {m}: a segment side below 2^-400")
            continue
        try:
            theirs = peer(a, b, p, l)
        except ValueError:  # GEOS raised: shapely has no geometry
            theirs = None
        mine = wkb.loads(bytes(ours)) if isinstance(ours, bytes) else ours
        report.check(same(ours, theirs), f"{name} at {m}: ours {shown(mine)}, shapely {shown(theirs)}")

# The inputs shown to hang or crash GEOS: shapely's call does not end within the limit, or its
# process dies; ours refuses.
HANGING = {
    "LINESTRING(0 0, 5e-324 5e-324, 1 1)": "LineString([(0, 0), (5e-324, 5e-324), (1, 1)])",
    "POLYGON((0 0, 5e-324 5e-324, 1 0, 1 1, 0 1, 0 0))": "Polygon([(0, 0), (5e-324, 5e-324), (1, 0), (1, 1), (0, 1)])",
    "POLYGON((0 0, 1.7e308 0, 1.7e308 1.7e308, 0 1.7e308, 0 0))":
        "Polygon([(0, 0), (1.7e308, 0), (1.7e308, 1.7e308), (0, 1.7e308)])",
}
for text, shapely_expr in HANGING.items():
    code = f"from shapely.geometry import LineString, Polygon\n{shapely_expr}.simplify(0.1, preserve_topology=True)"
    try:
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=2)
        hung = done.returncode < 0  # killed by a signal: the stack overflowed
    except subprocess.TimeoutExpired:
        hung = True
    report.check(hung, f"shapely's simplification of {text} was expected not to end or to crash")
    ours = con.execute(f"SELECT SimplifyPreserveTopology(GeomFromText({lit(text)}), 0.1)").fetchone()[0]
    report.check(ours is None, f"SimplifyPreserveTopology({text}) refused")

# A square with a ring of segments about 1e-167 high (found by fuzzing, scaled from subnormal
# sides): GEOS's simplification overflows the stack, in shapely's process too.
TINY_RING = [(1.0, 0.0), (0.0, 3.48007309718305e-310 * 1e140), (3.48007309718305e-310 * 1e140, 1.7765824089018436e-307 * 1e140),
             (1.7765824089018436e-307 * 1e140, 1.7800590868057611e-307 * 1e140)]
crashing = Polygon([(0, 0), (4, 0), (4, 4), (0, 4)], [TINY_RING])
code = ("import sys\nfrom shapely import wkb\n"
        f"wkb.loads(bytes.fromhex({crashing.wkb_hex!r})).simplify(0.5, preserve_topology=True)")
# shapely's own process, without the sanitizer runtime that the suite may preload into ours
plain = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
try:
    died = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=10, env=plain).returncode < 0
except subprocess.TimeoutExpired:
    died = True
report.check(died, "shapely's simplification of the square with a ring 1e-167 high was expected to crash")
ours = con.execute("SELECT SimplifyPreserveTopology(GeomFromWKB(?), 0.5)", (crashing.wkb,)).fetchone()[0]
report.check(ours is None, "SimplifyPreserveTopology of the square with a ring 1e-167 high refused")

# Segment sides at the bound and above it, which GEOS takes: shapely's answer.
for text in ["LINESTRING(0 0, 3.9e-121 0, 1 1)", "LINESTRING(0 0, 1e-120 1e-120, 1 1)",
             "POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 0, 0 3.5e-120, 3.5e-120 1.8e-117, 1.8e-117 1.8e-117, 1 0))"]:
    theirs = shapely_wkt.loads(text).simplify(0.1, preserve_topology=True)
    ours = con.execute(f"SELECT AsBinary(SimplifyPreserveTopology(GeomFromText({lit(text)}), 0.1))").fetchone()[0]
    report.check(same(ours, theirs), f"SimplifyPreserveTopology({text}): shapely's answer")

report.finish()
