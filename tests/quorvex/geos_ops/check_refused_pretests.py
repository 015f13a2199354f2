#!/usr/bin/python3
"""A line with one vertex whose ordinate is tiny but not zero (which the conversion to GEOS
refuses) against windows placed at random: far from it, touching its rectangle, holding it,
across it. Every predicate, in both argument orders, answers 0 or 1 where the two rectangles
decide, and then as shapely on the same GEOS does; -1 only for a pair the rectangles pass."""
import random

import testlib
from testlib import skip_or_fail

try:
    from shapely import wkt as shapely_wkt
except ImportError:
    skip_or_fail("shapely is not installed")

con = testlib.connect()
report = testlib.Report()

# name: (shapely's predicate, how the rectangles decide: the test a pair must pass to go on)
def apart(a, b):
    return b[0] > a[2] or a[0] > b[2] or b[1] > a[3] or a[1] > b[3]


def contains(a, b):
    return not (a[0] > b[0] or b[2] > a[2] or a[1] > b[1] or b[3] > a[3])


PREDICATES = {
    "Equals": (lambda g, h: g.equals(h), lambda a, b: a == b),
    "Intersects": (lambda g, h: g.intersects(h), lambda a, b: not apart(a, b)),
    "Disjoint": (lambda g, h: g.disjoint(h), lambda a, b: not apart(a, b)),
    "Overlaps": (lambda g, h: g.overlaps(h), lambda a, b: not apart(a, b)),
    "Crosses": (lambda g, h: g.crosses(h), lambda a, b: not apart(a, b)),
    "Touches": (lambda g, h: g.touches(h), lambda a, b: not apart(a, b)),
    "Within": (lambda g, h: g.within(h), lambda a, b: contains(b, a)),
    "Contains": (lambda g, h: g.contains(h), lambda a, b: contains(a, b)),
    "Covers": (lambda g, h: g.covers(h), lambda a, b: contains(a, b)),
    "CoveredBy": (lambda g, h: g.covered_by(h), lambda a, b: contains(b, a)),
}

rng = random.Random(74)
decided = refused = 0
for case in range(200):
    x, y = rng.uniform(-50, 50), rng.uniform(-50, 50)
    tiny = rng.choice([1e-130, -3e-200, 5e-324])
    line = "LINESTRING(%r %r, %r %r)" % (tiny, tiny, x, y)
    lx0, ly0, lx1, ly1 = min(tiny, x), min(tiny, y), max(tiny, x), max(tiny, y)
    kind = rng.choice(["far", "corner", "holding", "across"])
    if kind == "far":
        wx0, wy0 = rng.uniform(60, 100), rng.uniform(-100, 100)
        w = (wx0, wy0, wx0 + rng.uniform(1, 20), wy0 + rng.uniform(1, 20))
    elif kind == "corner":
        w = (lx1, ly1, lx1 + rng.uniform(1, 20), ly1 + rng.uniform(1, 20))
    elif kind == "holding":
        w = (lx0 - rng.uniform(1, 5), ly0 - rng.uniform(1, 5), lx1 + rng.uniform(1, 5), ly1 + rng.uniform(1, 5))
    else:
        w = (rng.uniform(-60, 0), rng.uniform(-60, 0), rng.uniform(0.5, 60), rng.uniform(0.5, 60))
    window = "POLYGON((%r %r, %r %r, %r %r, %r %r, %r %r))" % (w[0], w[1], w[2], w[1], w[2], w[3], w[0], w[3], w[0], w[1])
    shapes = {line: shapely_wkt.loads(line), window: shapely_wkt.loads(window)}
    for first, second in ((line, window), (window, line)):
        a, b = shapes[first].bounds, shapes[second].bounds
        for name, (theirs, passes) in PREDICATES.items():
            ours = testlib.one(con, "SELECT %s(GeomFromText(?), GeomFromText(?))" % name, (first, second))
            what = "%s(%s, %s) [%s]" % (name, first, second, kind)
            if passes(a, b):
                refused += 1
                report.check(ours == -1, "%s: %r, expected -1 (the rectangles pass, GEOS would be reached)" % (what, ours))
            else:
                decided += 1
                expected = int(theirs(shapes[first], shapes[second]))
                report.check(ours == expected, "%s: ours %r, shapely %r" % (what, ours, expected))
report.check(decided > 500 and refused > 500, "both kinds of pair were met: %d decided, %d refused" % (decided, refused))
report.finish()
