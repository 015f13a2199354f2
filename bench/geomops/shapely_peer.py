"""The peer side of bench_geomops: reads the points and polygons the benchmark wrote and
times shapely's triangulate, voronoi_diagram and make_valid on them, one figure a line."""
import sys
import time

import shapely.ops
import shapely.validation
import shapely.wkt

points_file, polygons_file = sys.argv[1], sys.argv[2]
with open(points_file) as f:
    points = shapely.wkt.loads(f.read())
with open(polygons_file) as f:
    polygons = [shapely.wkt.loads(line) for line in f if line.strip()]


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


print("delaunay %.6f" % timed(lambda: shapely.ops.triangulate(points)))
print("voronoi %.6f" % timed(lambda: shapely.ops.voronoi_diagram(points)))
print("makevalid %.6f" % timed(lambda: [shapely.validation.make_valid(p) for p in polygons]))
