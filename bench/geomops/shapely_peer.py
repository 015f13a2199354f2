"""The peer side of bench_geomops: shapely (on the same GEOS) doing one of the operations on
the points, polygons or line the benchmark wrote, one run per "run" command (bench/peer_loop.py).
The Delaunay run calls the same GEOS triangulation shapely.ops.triangulate calls and keeps its
collection, without the Python list of one object per triangle that triangulate adds: our
side returns one collection too. The offset run reads a line from POINTS_FILE (the same file
stands for POLYGONS_FILE) and answers the vertices of its offset curve. "count" answers the
parts (vertices for the offset curve) of the last result.
The Hausdorff and shared-paths runs read one line from each file; they answer the distance in
thousandths and the segments of the shared paths.
    shapely_peer.py delaunay|voronoi|makevalid|offset|hausdorff|shared POINTS_FILE POLYGONS_FILE
"""
import os
import sys

from shapely.geometry.base import geom_factory
from shapely.geos import lgeos
import shapely.ops
import shapely.validation
import shapely.wkt

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402

operation, points_file, polygons_file = sys.argv[1], sys.argv[2], sys.argv[3]
with open(points_file) as f:
    POINTS = shapely.wkt.loads(f.read())
with open(polygons_file) as f:
    POLYGONS = [shapely.wkt.loads(line) for line in f if line.strip()]
DELAUNAY = lgeos.methods['delaunay_triangulation']
last = [0]


def delaunay():
    return len(geom_factory(DELAUNAY(POINTS._geom, 0.0, 0)).geoms)


def voronoi():
    return len(shapely.ops.voronoi_diagram(POINTS).geoms)


def makevalid():
    repaired = 0
    for polygon in POLYGONS:
        repaired += shapely.validation.make_valid(polygon) is not None
    return repaired


def offset():
    curve = POINTS.parallel_offset(2.0, 'left', 16, 1, 5.0)
    return sum(len(part.coords) for part in getattr(curve, 'geoms', [curve]))


def hausdorff():
    # POINTS_FILE holds one line, POLYGONS_FILE the other; the distance in thousandths.
    return int(round(POINTS.hausdorff_distance(POLYGONS[0]) * 1000))


def shared():
    forward, backward = shapely.ops.shared_paths(POINTS, POLYGONS[0]).geoms
    return sum(len(part.coords) - 1 for part in list(forward.geoms) + list(backward.geoms))


WORK = {'delaunay': delaunay, 'voronoi': voronoi, 'makevalid': makevalid, 'offset': offset,
        'hausdorff': hausdorff, 'shared': shared}[operation]


def work():
    last[0] = WORK()
    return last[0]


peer_loop.serve(work, {'count': lambda: last[0]}, check=lambda parts: parts > 0)
