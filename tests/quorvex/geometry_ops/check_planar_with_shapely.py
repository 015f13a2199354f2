"""Planar measures of the geometry model against shapely (GEOS) on 1,000 random rings and
polygons with holes: length, area, centroid, orientation, point in ring and polygon,
distance from a point to a line, and segment crossings."""
import math
import random
import subprocess
import sys

from testlib import skip_or_fail

try:
    from shapely.geometry import LinearRing, LineString, Point, Polygon
except ImportError:
    skip_or_fail("shapely is not installed")

probe = sys.argv[1]
rng = random.Random(20261228)


def star(cx, cy, r, n, ccw):
    """A simple ring around (cx, cy), closed, in the given orientation."""
    angles = [(k + 0.8 * rng.random()) * 2 * math.pi / n for k in range(n)]
    pts = [(cx + r * (0.3 + 0.7 * rng.random()) * math.cos(a), cy + r * (0.3 + 0.7 * rng.random()) * math.sin(a))
           for a in angles]
    if not ccw:
        pts.reverse()
    return pts + [pts[0]]


def flat(pts):
    return " ".join("%r %r" % p for p in pts)


cases = []  # (command, checker)
failures = []


def close(a, b, scale):
    return abs(a - b) <= 1e-9 * max(scale, abs(a), abs(b))


for i in range(1000):
    scale = 10 ** rng.uniform(-2, 5)
    # The shoelace sums work on absolute coordinates: far from the origin, relative to the
    # ring's size, they lose digits that GEOS keeps, so the offset scales with the ring.
    cx, cy = rng.uniform(-10, 10) * scale, rng.uniform(-10, 10) * scale
    ext = star(cx, cy, scale, rng.randint(3, 30), rng.random() < 0.5)
    # Holes lie inside the inner radius of the exterior (0.3 r).
    holes = [star(cx + scale * 0.1 * k, cy, scale * 0.04, rng.randint(3, 8), rng.random() < 0.5)
             for k in range(rng.randint(0, 2))]
    ring = LinearRing(ext)
    poly = Polygon(ext, holes)
    if not poly.is_valid:  # a wide gap between two vertices can cut through a hole
        holes = []
        poly = Polygon(ext)
    shell = Polygon(ext)

    def check_ring(out, ext=ext, ring=ring, shell=shell, scale=scale):
        length, area, x, y, cw = out.split()
        c = shell.centroid
        ok = (close(float(length), ring.length, scale) and close(float(area), shell.area, scale * scale)
              and close(float(x), c.x, scale) and close(float(y), c.y, scale) and int(cw) == (0 if ring.is_ccw else 1))
        return ok, "ring %s: ours %s, shapely %r %r %r %r ccw=%s" % (ext[:3], out, ring.length, shell.area, c.x, c.y,
                                                                        ring.is_ccw)
    cases.append(("ring %d %s" % (len(ext), flat(ext)), check_ring))

    minx, miny, maxx, maxy = poly.bounds
    for _ in range(4):
        # Half the points near the holes, so that both answers of the polygon test occur.
        if rng.random() < 0.5 or not holes:
            p = Point(rng.uniform(minx, maxx), rng.uniform(miny, maxy))
        else:
            hc = Polygon(rng.choice(holes)).centroid
            p = Point(hc.x + rng.uniform(-0.04, 0.04) * scale, hc.y + rng.uniform(-0.04, 0.04) * scale)
        if ring.distance(p) < 1e-7 * scale or any(LinearRing(h).distance(p) < 1e-7 * scale for h in holes):
            continue  # on an edge either answer is right

        def check_pip(out, p=p, shell=shell):
            return int(out) == int(shell.contains(p)), "ring contains %s: ours %s" % (p.wkt, out)
        cases.append(("pip %r %r %d %s" % (p.x, p.y, len(ext), flat(ext)), check_pip))

        def check_poly(out, p=p, poly=poly):
            return int(out) == int(poly.contains(p)), "polygon contains %s: ours %s" % (p.wkt, out)
        rings = [ext] + holes
        cases.append(("poly %r %r %d %s" % (p.x, p.y, len(rings), " ".join("%d %s" % (len(r), flat(r)) for r in rings)),
                      check_poly))

        def check_dist(out, p=p, ext=ext, scale=scale):
            d = LineString(ext).distance(p)
            return close(float(out), d, scale), "distance %s: ours %s, shapely %r" % (p.wkt, out, d)
        cases.append(("dist %r %r %d %s" % (p.x, p.y, len(ext), flat(ext)), check_dist))

    # Segment pairs: random, with vertical and shared-slope ones mixed in.
    for _ in range(3):
        s = [rng.uniform(-scale, scale) + cx for _ in range(8)]
        kind = rng.random()
        if kind < 0.1:
            s[2] = s[0]  # first vertical
        elif kind < 0.2:
            s[6] = s[4]  # second vertical
        elif kind < 0.25:
            s[4], s[5], s[6], s[7] = s[0] + 1, s[1], s[2] + 1, s[3]  # parallel
        a = LineString([(s[0], s[1]), (s[2], s[3])])
        b = LineString([(s[4], s[5]), (s[6], s[7])])
        ends = [Point(s[k], s[k + 1]) for k in range(0, 8, 2)]
        inter = a.intersection(b)
        if not inter.is_empty and inter.geom_type == "Point" and min(inter.distance(e) for e in ends) < 1e-7 * scale:
            continue  # a crossing at an end point: rounding decides

        def check_seg(out, inter=inter, scale=scale, s=s):
            f = out.split()
            if inter.is_empty or inter.geom_type != "Point":
                return f == ["0"], "segments %s: ours %s, shapely %s" % (s, out, inter.wkt)
            ok = len(f) == 3 and f[0] == "1" and abs(float(f[1]) - inter.x) <= 1e-7 * scale and \
                abs(float(f[2]) - inter.y) <= 1e-7 * scale
            return ok, "segments %s: ours %s, shapely %s" % (s, out, inter.wkt)
        cases.append(("seg " + " ".join(repr(v) for v in s), check_seg))

text = "\n".join(c[0] for c in cases) + "\n"
out = subprocess.run([probe], input=text, capture_output=True, text=True, check=True).stdout.splitlines()
if len(out) != len(cases):
    print("probe gave %d answers for %d cases" % (len(out), len(cases)))
    sys.exit(1)
counts = {}
for (cmd, check), answer in zip(cases, out):
    ok, why = check(answer)
    kind = cmd.split()[0]
    counts[kind] = counts.get(kind, 0) + 1
    if kind in ("pip", "poly", "seg") and answer.startswith("1"):
        counts[kind + " yes"] = counts.get(kind + " yes", 0) + 1
    if not ok:
        failures.append(why)
for f in failures[:20]:
    print(f)
print("%d of %d planar answers differ from shapely (%s)" % (len(failures), len(cases),
                                                           ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
sys.exit(1 if failures else 0)
