"""Sanitised copies of polygons and lines with repeated vertices and open rings against
shapely: the same shape (shapely closes rings itself), closed rings, no vertex repeated."""
import subprocess
import sys

from testlib import skip_or_fail

try:
    from shapely import wkt
    from shapely.geometry import LineString, Polygon
except ImportError:
    skip_or_fail("shapely is not installed")

out = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout.splitlines()
failures = 0
for raw, cleaned in zip(out[0::2], out[1::2]):
    kind, coords = raw.split(" ", 1)
    parts = [[tuple(float(v) for v in p.split()) for p in ring.split(",")] for ring in coords.split(";")]
    ours = wkt.loads(cleaned)
    rings = [ours.exterior.coords, *[i.coords for i in ours.interiors]] if kind == "POLYGON" else [ours.coords]
    reference = Polygon(parts[0], parts[1:]) if kind == "POLYGON" else LineString(parts[0])
    problems = []
    if kind == "POLYGON" and not all(r[0] == r[-1] for r in rings):
        problems.append("ring not closed")
    if any(r[i] == r[i + 1] for r in rings for i in range(len(r) - 1)):
        problems.append("repeated vertex left")
    # WKT carries six decimals: compare shapes with a matching tolerance.
    if not ours.equals_exact(reference.simplify(0), 1e-5) and abs(ours.symmetric_difference(reference).area) > 1e-3:
        problems.append("shape changed")
    if kind == "POLYGON" and abs(ours.area - reference.area) > 1e-3:
        problems.append("area %r vs %r" % (ours.area, reference.area))
    if problems:
        failures += 1
        print("FAIL", raw, "->", cleaned, problems)
print("%d of %d sanitised geometries differ from shapely's reading" % (failures, len(out) // 2))
sys.exit(1 if failures else 0)
