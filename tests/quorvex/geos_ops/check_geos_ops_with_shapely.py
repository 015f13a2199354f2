"""Predicates, relate patterns, prepared predicates, measures, validity and overlays of random
geometries against shapely, which runs on the same GEOS library through its own bindings."""
import random
import subprocess
import sys

from testlib import skip_or_fail

try:
    from shapely import wkb
    from shapely.geometry import LineString, MultiLineString, MultiPoint, MultiPolygon, Point, Polygon, box
    from shapely.ops import linemerge, snap, unary_union
    from shapely.validation import explain_validity
except ImportError:
    skip_or_fail("shapely is not installed")

rng = random.Random(20261228)


def pt():
    return (rng.randint(0, 20), rng.randint(0, 20))


def polygon():
    kind = rng.randint(0, 3)
    if kind == 0:
        x, y = pt()
        return box(x, y, x + rng.randint(1, 8), y + rng.randint(1, 8))
    if kind == 1:
        x, y = pt()
        w, h = rng.randint(4, 10), rng.randint(4, 10)
        return Polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)],
                       [[(x + 1, y + 1), (x + 1, y + h - 1), (x + w - 1, y + h - 1), (x + w - 1, y + 1)]])
    hull = MultiPoint([pt() for _ in range(rng.randint(3, 7))]).convex_hull
    return hull if isinstance(hull, Polygon) else box(0, 0, 3, 3)


def geometry():
    kind = rng.randint(0, 6)
    if kind == 0:
        return Point(pt())
    if kind == 1:
        return MultiPoint([pt() for _ in range(rng.randint(2, 4))])
    if kind == 2:
        return LineString([pt() for _ in range(rng.randint(2, 5))])
    if kind == 3:
        return MultiLineString([[pt() for _ in range(rng.randint(2, 4))] for _ in range(2)])
    if kind == 4:
        a = polygon()
        b = box(30, 30, 30 + rng.randint(1, 5), 30 + rng.randint(1, 5))
        return MultiPolygon([a, b]) if rng.randint(0, 1) else a
    return polygon()


def messy_polygon():
    return Polygon([pt() for _ in range(rng.randint(4, 6))])


def pattern_for(a, b):
    matrix = a.relate(b)
    if rng.randint(0, 1):
        return matrix
    i = rng.randrange(9)
    return matrix[:i] + rng.choice("TF*012") + matrix[i + 1:]


def close(x, y):
    return abs(x - y) <= 1e-9 * max(1.0, abs(x), abs(y))


requests, checks = [], []

# Predicates: each anchor is met by several partners in both positions, so that both
# prepared slots are hit and replaced.
names = ["equals", "intersects", "disjoint", "overlaps", "crosses", "touches", "within", "contains", "covers",
         "coveredby"]
for _ in range(40):
    anchor = geometry()
    # Partners inside, around and beside the anchor make the asymmetric relations true often.
    inner = anchor.buffer(-0.3) if anchor.area > 1 else Point(anchor.representative_point())
    partners = [geometry() for _ in range(3)] + [anchor.representative_point(), anchor.buffer(1, 4), inner]
    rng.shuffle(partners)
    for a, b in [(anchor, p) for p in partners] + [(p, anchor) for p in partners]:
        pattern = pattern_for(a, b)
        want = [a.equals(b), a.intersects(b), a.disjoint(b), a.overlaps(b), a.crosses(b), a.touches(b),
                a.within(b), a.contains(b), a.covers(b), b.covers(a)]
        requests.append("pred %s %s %s" % (a.wkb_hex, b.wkb_hex, pattern))
        checks.append(("pred", a, b, pattern, [int(w) for w in want], int(a.relate_pattern(b, pattern))))

for _ in range(150):
    a, b = geometry(), geometry()
    requests.append("meas %s %s" % (a.wkb_hex, b.wkb_hex))
    lines = sum(g.length for g in getattr(a, "geoms", [a]) if g.geom_type == "LineString")
    rings = sum(g.length for g in getattr(a, "geoms", [a]) if g.geom_type == "Polygon")
    checks.append(("meas", a, b, [a.length, lines, rings, a.area, a.distance(b)]))

for _ in range(150):
    a = messy_polygon() if rng.randint(0, 1) else geometry()
    requests.append("valid %s" % a.wkb_hex)
    checks.append(("valid", a, int(a.is_valid), int(a.is_simple), explain_validity(a)))

for _ in range(150):
    a, b = polygon() if rng.randint(0, 2) else geometry(), polygon() if rng.randint(0, 2) else geometry()
    requests.append("ovl %s %s" % (a.wkb_hex, b.wkb_hex))
    checks.append(("ovl", a, b, [a.intersection(b), a.union(b), a.difference(b), a.symmetric_difference(b),
                                 a.convex_hull, a.buffer(1.5, 8)]))

for _ in range(100):
    a = geometry()
    requests.append("shape %s" % a.wkb_hex)
    checks.append(("shape", a, [a.boundary, a.simplify(1.0, preserve_topology=False),
                                a.simplify(1.0, preserve_topology=True)], a.centroid))

for _ in range(100):
    a = LineString([pt() for _ in range(rng.randint(2, 5))])
    if a.is_closed or a.length == 0:
        continue
    b = geometry()
    requests.append("line %s %s" % (a.wkb_hex, b.wkb_hex))
    checks.append(("line", a, b, a.hausdorff_distance(b),
                   [unary_union([a]), linemerge([a]), snap(a, b, 1.0),
                    a.buffer(2, 16, join_style=1, mitre_limit=5.0, single_sided=True),
                    a.buffer(-2, 16, join_style=1, mitre_limit=5.0, single_sided=True)]))

run = subprocess.run([sys.argv[1]], input="\n".join(requests) + "\n", capture_output=True, text=True)
if run.returncode != 0:
    print(run.stderr)
    sys.exit(1)
answers = run.stdout.splitlines()
if len(answers) != len(requests):
    print("the probe answered %d of %d requests" % (len(answers), len(requests)))
    sys.exit(1)


def same_shape(ours_text, theirs, kind):
    if ours_text in ("-", "E"):
        # NULL only where the rectangles are apart (intersection); E: an empty result.
        return theirs.is_empty and (ours_text == "E" or kind == 0)
    ours = wkb.loads(bytes.fromhex(ours_text))
    if theirs.is_empty:
        return False
    if ours.equals(theirs):
        return True
    if theirs.area > 0:
        return ours.symmetric_difference(theirs).area <= 1e-9 * max(1.0, theirs.area)
    return ours.hausdorff_distance(theirs) <= 1e-9


failures = 0
counted = {"pred": 0, "meas": 0, "valid": 0, "ovl": 0, "shape": 0, "line": 0}
for check, answer in zip(checks, answers):
    kind = check[0]
    counted[kind] += 1
    problems = []
    if kind == "pred":
        _, a, b, pattern, want, relate = check
        got = [int(v) for v in answer.split()]
        for name, g, w in zip(names, got[:10], want):
            if g != w:
                problems.append("%s %d, shapely %d" % (name, g, w))
        if got[10] != relate:
            problems.append("relate %s: %d, shapely %d" % (pattern, got[10], relate))
        for name, g in zip(names[1:], got[11:]):
            w = want[names.index(name)]
            if g != w:
                problems.append("prepared %s %d, shapely %d" % (name, g, w))
        where = "%s / %s" % (a.wkt, b.wkt)
    elif kind == "meas":
        _, a, b, want = check
        got = answer.split()
        for name, g, w in zip(["length", "lines", "perimeter", "area", "distance"], got, want):
            if g == "x" or not close(float(g), w):
                problems.append("%s %s, shapely %r" % (name, g, w))
        where = "%s / %s" % (a.wkt, b.wkt)
    elif kind == "valid":
        _, a, valid, simple, reason = check
        parts = answer.split(" ", 2)
        if int(parts[0]) != valid:
            problems.append("valid %s, shapely %d" % (parts[0], valid))
        if int(parts[1]) != simple:
            problems.append("simple %s, shapely %d" % (parts[1], simple))
        if parts[2] != reason:
            problems.append("reason %r, shapely %r" % (parts[2], reason))
        where = a.wkt
    elif kind == "shape":
        _, a, want, centroid = check
        got = answer.split()
        for name, g, w in zip(["boundary", "simplify", "topology-preserving simplify"], got, want):
            if not same_shape(g, w, 1):
                problems.append("%s differs from shapely's %s" % (name, w.wkt))
        if got[3] == "x" or not (close(float(got[3]), centroid.x) and close(float(got[4]), centroid.y)):
            problems.append("centroid %s %s, shapely %s" % (got[3], got[4], centroid.wkt))
        where = a.wkt
    elif kind == "line":
        _, a, b, distance, want = check
        got = answer.split()
        if got[0] == "x" or not close(float(got[0]), distance):
            problems.append("hausdorff %s, shapely %r" % (got[0], distance))
        for name, g, w in zip(["unary union", "line merge", "snap", "left buffer", "right buffer"], got[1:], want):
            if not same_shape(g, w, 1):
                problems.append("%s differs from shapely's %s" % (name, w.wkt))
        where = "%s / %s" % (a.wkt, b.wkt)
    else:
        _, a, b, want = check
        for i, (name, got, w) in enumerate(zip(["intersection", "union", "difference", "symdifference", "hull",
                                                "buffer"], answer.split(), want)):
            if not same_shape(got, w, i):
                problems.append("%s differs from shapely's %s" % (name, w.wkt))
        where = "%s / %s" % (a.wkt, b.wkt)
    if problems:
        failures += 1
        if failures <= 20:
            print("FAIL", kind, where, problems)
print("checked against shapely: %s" % ", ".join("%d %s" % (n, k) for k, n in counted.items()))
print("%d of %d requests differ from shapely" % (failures, len(checks)))
sys.exit(1 if failures else 0)
