"""Random shapely geometries of every kind in XY and XYZ, and their comparisons, for the checks
of our encodings against shapely."""
import random

from testlib import skip_or_fail

try:
    from shapely import wkb
    from shapely.geometry import (GeometryCollection, LineString, MultiLineString, MultiPoint,
                                  MultiPolygon, Point, Polygon)
except ImportError as e:
    skip_or_fail("python3-shapely is not installed (%s)" % e)

__all__ = ["KINDS", "parts", "random_geometry", "same", "same_parts", "samples", "wkb", "wkb_hex"]


def _coord(rnd, z):
    c = (round(rnd.uniform(-180, 180), rnd.choice([0, 3, 9])), round(rnd.uniform(-90, 90), 6))
    return c + (round(rnd.uniform(-100, 1000), 4),) if z else c


def _line(rnd, z, n=None):
    return LineString([_coord(rnd, z) for _ in range(n or rnd.randint(2, 8))])


def _polygon(rnd, z):
    x, y = rnd.uniform(-100, 100), rnd.uniform(-50, 50)
    w, h = rnd.uniform(5, 50), rnd.uniform(5, 40)
    zz = (lambda: (round(rnd.uniform(0, 10), 3),)) if z else (lambda: ())
    shell = [(x, y) + zz(), (x + w, y) + zz(), (x + w, y + h) + zz(), (x, y + h) + zz()]
    shell.append(shell[0])
    holes = []
    for k in range(rnd.randint(0, 2)):
        hx, hy = x + w * (0.1 + 0.45 * k), y + h * 0.2
        hole = [(hx, hy) + zz(), (hx + w * 0.3, hy) + zz(), (hx + w * 0.3, hy + h * 0.5) + zz()]
        hole.append(hole[0])
        holes.append(hole)
    return Polygon(shell, holes)


def random_geometry(rnd, kind, z):
    if kind == "Point":
        return Point(_coord(rnd, z))
    if kind == "LineString":
        return _line(rnd, z)
    if kind == "Polygon":
        return _polygon(rnd, z)
    if kind == "MultiPoint":
        return MultiPoint([_coord(rnd, z) for _ in range(rnd.randint(1, 5))])
    if kind == "MultiLineString":
        return MultiLineString([_line(rnd, z) for _ in range(rnd.randint(1, 4))])
    if kind == "MultiPolygon":
        return MultiPolygon([_polygon(rnd, z) for _ in range(rnd.randint(1, 3))])
    # our writers put points first, then lines, then polygons: build collections that way
    parts = [Point(_coord(rnd, z)) for _ in range(rnd.randint(0, 2))]
    parts += [_line(rnd, z) for _ in range(rnd.randint(0, 2))]
    parts += [_polygon(rnd, z) for _ in range(rnd.randint(1, 2))]
    return GeometryCollection(parts)


KINDS = ["Point", "LineString", "Polygon", "MultiPoint", "MultiLineString", "MultiPolygon",
         "GeometryCollection"]


def samples(seed, per_kind):
    """(kind, has_z, geometry) for every kind in XY and XYZ."""
    rnd = random.Random(seed)
    for kind in KINDS:
        for z in (False, True):
            for _ in range(per_kind):
                yield kind, z, random_geometry(rnd, kind, z)


def wkb_hex(geom, big_endian=False):
    return wkb.dumps(geom, hex=True, big_endian=big_endian)


def same(a, b, tolerance=0.0):
    return a.geom_type == b.geom_type and a.has_z == b.has_z and a.equals_exact(b, tolerance)


def parts(geom):
    return list(geom.geoms) if hasattr(geom, "geoms") else [geom]


def same_parts(a, b):
    """Equal members, whatever the class (a multi of one member reads back as that member)."""
    pa, pb = parts(a), parts(b)
    return len(pa) == len(pb) and all(same(x, y) for x, y in zip(pa, pb))
