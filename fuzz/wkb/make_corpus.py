"""Writes the seed corpora of the wkb, ewkb, fgf and gpb fuzz targets (run from fuzz/)."""
import os
import struct

from shapely import wkb
from shapely.geometry import (GeometryCollection, LineString, MultiLineString, MultiPoint,
                              MultiPolygon, Point, Polygon)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

square = [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)]
hole = [(1, 1), (2, 1), (2, 2), (1, 1)]
GEOMS = {
    "point": Point(1, 2),
    "point_z": Point(1, 2, 3),
    "line": LineString([(0, 0), (1, 1), (2, 0)]),
    "polygon": Polygon(square, [hole]),
    "multipoint_z": MultiPoint([(1, 2, 3), (4, 5, 6)]),
    "multiline": MultiLineString([[(0, 0), (1, 1)], [(2, 2), (3, 3)]]),
    "multipolygon": MultiPolygon([Polygon(square), Polygon([(5, 5), (6, 5), (6, 6), (5, 5)])]),
    "collection": GeometryCollection([Point(1, 2), LineString([(0, 0), (1, 1)]), Polygon(square)]),
}


def write(target, name, data):
    folder = os.path.join(ROOT, target, "corpus")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fgf_point(x, y, z=None):
    if z is None:
        return struct.pack("<II2d", 1, 0, x, y)
    return struct.pack("<II3d", 1, 1, x, y, z)


def fgf_line(coords, dims=0):
    body = b"".join(struct.pack("<%dd" % len(c), *c) for c in coords)
    return struct.pack("<III", 2, dims, len(coords)) + body


def fgf_polygon(rings):
    out = struct.pack("<III", 3, 0, len(rings))
    for ring in rings:
        out += struct.pack("<I", len(ring)) + b"".join(struct.pack("<2d", *c) for c in ring)
    return out


for name, geom in GEOMS.items():
    write("wkb", name + "_le.bin", wkb.dumps(geom))
    write("wkb", name + "_be.bin", wkb.dumps(geom, big_endian=True))
    write("ewkb", name + ".txt", wkb.dumps(geom, hex=True, srid=4326).encode())
    body = wkb.dumps(geom)
    minx, miny, maxx, maxy = geom.bounds
    write("gpb", name + ".bin", b"GP\x00\x03" + struct.pack("<i4d", 4326, minx, maxx, miny, maxy) + body)
    write("gpb", name + "_noenv_be.bin", b"GP\x00\x00" + struct.pack(">i", 4326) + wkb.dumps(geom, big_endian=True))

write("fgf", "point.bin", fgf_point(1, 2))
write("fgf", "point_z.bin", fgf_point(1, 2, 3))
write("fgf", "line_z.bin", fgf_line([(0, 0, 1), (1, 1, 2), (2, 0, 3)], 1))
write("fgf", "polygon.bin", fgf_polygon([square, hole]))
write("fgf", "multipoint.bin", struct.pack("<II", 4, 2) + fgf_point(1, 2) + fgf_point(3, 4))
write("fgf", "collection.bin",
      struct.pack("<II", 7, 3) + fgf_point(1, 2) + fgf_line([(0, 0), (1, 1)]) + fgf_polygon([square]))
