"""Sanitised copies of polygons and lines with repeated vertices and open rings against
shapely: the same shape (shapely closes rings itself), closed rings, no vertex repeated."""
import subprocess
import sys

from testlib import skip_or_fail

try:
    from shapely import wkt
    from shapely.affinity import translate
    from shapely.geometry import LineString, Polygon
except ImportError:
    skip_or_fail("shapely is not installed")

# WKT carries six decimals: shapes are compared with a matching tolerance.
TOLERANCE = 1e-5


def same_shape(ours, reference):
    """Polygons by the area of their symmetric difference; lines, whose symmetric difference
    has no area whatever they are, by the Hausdorff distance between them."""
    if ours.equals_exact(reference.simplify(0), TOLERANCE):
        return True
    if reference.geom_type == "Polygon":
        return abs(ours.symmetric_difference(reference).area) <= 1e-3
    return ours.hausdorff_distance(reference) <= TOLERANCE


# The comparison itself must tell shapes apart: a line or a polygon moved away is not the same.
for probe in (LineString([(0, 0), (10, 0), (10, 5)]), Polygon([(0, 0), (10, 0), (10, 5), (0, 0)])):
    if same_shape(translate(probe, 100, 0), probe) or not same_shape(probe, probe):
        print("FAIL the shape comparison does not tell a moved %s from its original" % probe.geom_type)
        sys.exit(1)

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
    if not same_shape(ours, reference):
        problems.append("shape changed")
    if kind == "POLYGON" and abs(ours.area - reference.area) > 1e-3:
        problems.append("area %r vs %r" % (ours.area, reference.area))
    if problems:
        failures += 1
        print("FAIL", raw, "->", cleaned, problems)
print("%d of %d sanitised geometries differ from shapely's reading" % (failures, len(out) // 2))
sys.exit(1 if failures else 0)
