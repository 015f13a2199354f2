"""Writes world.json.gz, the vector data of the local demo WMS: the countries (name, ISO 3166-1
numeric code, area, polygons) and the coastlines (the outlines of the land) of Natural Earth at
1:50m, decoded from the TopoJSON of the npm package world-atlas 2.0.2. Run once; the demo server
reads only the written file, never npm.

usage: /usr/bin/python3 make_world_data.py [world-atlas package folder] [out.json.gz]

Without a folder the package is fetched with `npm pack world-atlas@2.0.2` into a temporary folder.
Coordinates are longitude, latitude in degrees (EPSG:4326 axis order of WMS 1.1.1), rounded to
1e-4 degree, finer than the 1:50m quantisation of the source (0.0036 by 0.0017 degree).
"""
import gzip
import json
import math
import os
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "world-atlas@2.0.2"
HERE = os.path.dirname(os.path.abspath(__file__))
EARTH_RADIUS_KM = 6371.0072  # authalic radius of WGS 84


def fetch_package(work):
    subprocess.run(["npm", "pack", PACKAGE, "--silent"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    archive = [name for name in os.listdir(work) if name.endswith(".tgz")][0]
    with tarfile.open(os.path.join(work, archive)) as tar:
        tar.extractall(work, filter="data") if hasattr(tarfile, "data_filter") else tar.extractall(work)
    return os.path.join(work, "package")


def decode_arcs(topology):
    sx, sy = topology["transform"]["scale"]
    tx, ty = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((round(x * sx + tx, 4), round(y * sy + ty, 4)))
        arcs.append(points)
    return arcs


def ring(arcs, indexes):
    points = []
    for index in indexes:
        arc = arcs[index] if index >= 0 else arcs[~index][::-1]
        # consecutive arcs share their joining point
        points.extend(arc if not points else arc[1:])
    return points


def planar(points):
    # The source is spherical: a ring may cross the antimeridian (a step of nearly 360 degrees
    # between two neighbours). Longitudes are unwrapped so that every step is short; such a ring
    # then reaches beyond 180 (the renderer draws it a second time shifted by 360). A ring around
    # a pole ends 360 degrees away from its start and is closed along the pole.
    out = [points[0]]
    shift = 0.0
    for (lon0, _), (lon1, lat1) in zip(points, points[1:]):
        if lon1 - lon0 > 180:
            shift -= 360
        elif lon1 - lon0 < -180:
            shift += 360
        out.append((round(lon1 + shift, 4), lat1))
    if out[-1][0] != out[0][0]:
        pole = 90.0 if sum(lat for _, lat in out) > 0 else -90.0
        out[-1:] = [out[-1], (out[-1][0], pole), (out[0][0], pole), out[0]]
    if min(lon for lon, _ in out) < -180:
        out = [(round(lon + 360, 4), lat) for lon, lat in out]
    return out


def polygons_of(arcs, geometry):
    if geometry["type"] == "Polygon":
        parts = [geometry["arcs"]]
    elif geometry["type"] == "MultiPolygon":
        parts = geometry["arcs"]
    else:
        return []
    polygons = []
    for polygon in parts:
        # Antarctica comes as a sliver along the pole with the continent as its hole: the sliver
        # goes, and the largest ring of a polygon is its exterior.
        rings = [planar(ring(arcs, r)) for r in polygon]
        rings = [r for r in rings if any(abs(lat) < 89.99 for _, lat in r)]
        rings.sort(key=lambda r: -abs(shoelace(r)))
        if rings:
            polygons.append(rings)
    return polygons


def shoelace(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:])) / 2


def ring_area_km2(points):
    # Spherical polygon area (the trapezoid form of the spherical excess), good to a fraction of
    # a percent at this scale.
    total = 0.0
    for (lon1, lat1), (lon2, lat2) in zip(points, points[1:]):
        total += math.radians(lon2 - lon1) * (2 + math.sin(math.radians(lat1)) + math.sin(math.radians(lat2)))
    return abs(total) * EARTH_RADIUS_KM ** 2 / 2


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] else None
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "world.json.gz")
    with tempfile.TemporaryDirectory() as work:
        if folder is None:
            folder = fetch_package(work)
        with open(os.path.join(folder, "countries-50m.json"), encoding="utf-8") as f:
            topology = json.load(f)
    arcs = decode_arcs(topology)
    countries = []
    for geometry in topology["objects"]["countries"]["geometries"]:
        polygons = polygons_of(arcs, geometry)
        if not polygons:
            continue
        area = sum(ring_area_km2(p[0]) - sum(ring_area_km2(h) for h in p[1:]) for p in polygons)
        countries.append({"name": geometry["properties"]["name"], "iso_n3": geometry.get("id", ""),
                          "area_km2": round(area), "polygons": polygons})
    countries.sort(key=lambda c: c["name"])
    coastlines = []
    for geometry in topology["objects"]["land"]["geometries"]:
        for polygon in polygons_of(arcs, geometry):
            coastlines.extend(polygon)
    data = {
        "source": "Natural Earth 1:50m Cultural and Physical Vectors, version 4.1.0, public domain "
                  "(naturalearthdata.com), as TopoJSON of the npm package " + PACKAGE +
                  " (ISC licence, Copyright 2013-2019 Michael Bostock)",
        "countries": countries,
        "coastlines": coastlines,
    }
    text = json.dumps(data, separators=(",", ":"), ensure_ascii=False)
    # mtime 0: the same input writes the same bytes
    with open(out, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as f:
        f.write(text.encode("utf-8"))
    print("%s: %d countries, %d coastline rings" % (out, len(countries), len(coastlines)))


if __name__ == "__main__":
    main()
