#!/usr/bin/python3
"""GeoJSON geometries with foreign members (RFC 7946 allows any: "id", "properties", "title"...)
and every crs name form, in every member order: the geometry is shapely's reading of the same
object (shapely.geometry.shape ignores what is not the geometry), the SRID the one the crs
names, and both are what the plain form (no foreign member, the grammar's order) gives."""
import itertools
import json

import testlib
from testlib import lit, skip_or_fail

try:
    from shapely import wkb
    from shapely.geometry import shape
except ImportError:
    skip_or_fail("shapely is not installed")

con = testlib.connect()
report = testlib.Report()

GEOMETRIES = [
    {"type": "Point", "coordinates": [1.5, -2]},
    {"type": "LineString", "coordinates": [[1, 2], [3, 4], [5, 0.25]]},
    {"type": "Polygon", "coordinates": [[[0, 0], [4, 0], [4, 4], [0, 0]], [[1, 0.5], [2, 0.5], [2, 1], [1, 0.5]]]},
    {"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]},
    {"type": "MultiLineString", "coordinates": [[[1, 2], [3, 4]], [[5, 6], [7, 8]]]},
    {"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 0]]]]},
    {"type": "GeometryCollection", "geometries": [
        {"type": "Point", "coordinates": [1, 2], "id": 3, "bbox": [1, 2, 1, 2]},
        {"type": "LineString", "coordinates": [[1, 2], [3, 4]], "properties": {"coordinates": [9, 9]}}]},
]
# crs name -> the SRID it names
CRS = {
    "EPSG:3003": 3003,
    "urn:ogc:def:crs:EPSG:4326": 4326,
    "urn:ogc:def:crs:EPSG::4326": 4326,
    "urn:ogc:def:crs:EPSG:6.6:32632": 32632,
    "urn:ogc:def:crs:OGC:1.3:CRS84": 4326,
    "http://www.opengis.net/def/crs/EPSG/0/3857": 3857,
    "http://www.opengis.net/def/crs/OGC/1.3/CRS84": 4326,
    "epsg:4326": 4326,
    "ePsG:32632": 32632,
}
FOREIGN = [("id", "f-1"), ("properties", {"name": "x", "coordinates": [0, 0], "type": "Point"}),
           ("title", [{"type": "Polygon"}])]


def read(text):
    row = con.execute(f"SELECT AsBinary(g), SRID(g) FROM (SELECT GeomFromGeoJSON({lit(text)}) AS g)").fetchone()
    return None if row[0] is None else (wkb.loads(bytes(row[0])), row[1])


def plain(geometry, crs_name=None):
    """The grammar's order, no foreign member: type, crs, coordinates or geometries."""
    obj = {"type": geometry["type"]}
    if crs_name is not None:
        obj["crs"] = {"type": "name", "properties": {"name": crs_name}}
    body = "geometries" if "geometries" in geometry else "coordinates"
    members = geometry[body]
    if body == "geometries":
        members = [{"type": g["type"], "coordinates": g["coordinates"]} for g in members]
    obj[body] = members
    return json.dumps(obj)


cases = 0
for geometry in GEOMETRIES:
    expected = shape(geometry)
    for crs_name in [None, *CRS]:
        base = read(plain(geometry, crs_name))
        report.check(base is not None and base[0].equals_exact(expected, 0), f"plain {plain(geometry, crs_name)}")
        if base is None:
            continue
        if crs_name is not None:
            report.check(base[1] == CRS[crs_name], f"{crs_name}: SRID {base[1]}")
        members = [(k, v) for k, v in geometry.items()]
        if crs_name is not None:
            members.append(("crs", {"properties": {"name": crs_name, "href": "x"}, "type": "name"}))
        members += FOREIGN[:2] if crs_name is not None else FOREIGN
        for order in itertools.permutations(members):
            text = "{" + ",".join(f"{json.dumps(k)}:{json.dumps(v)}" for k, v in order) + "}"
            got = read(text)
            cases += 1
            report.check(got is not None and got[0].equals_exact(expected, 0) and got[1] == base[1],
                         f"{text}: {None if got is None else (got[0].wkt, got[1])}, plain SRID {base[1]}")
report.check(cases > 1000, f"{cases} orders")
report.finish()
