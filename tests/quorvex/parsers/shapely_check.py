#!/usr/bin/python3
"""Differential check against shapely: 2,000 random accepted XY/XYZ WKT texts and 2,000
GeoJSON texts, read by our parsers (through parsers_probe) and by shapely; both must give
the same geometry type and the same coordinates."""
import json
import os
import random
import subprocess
import sys

from testlib import skip_or_fail

try:
    import shapely.geometry
    import shapely.wkt
except ImportError:
    skip_or_fail("python3-shapely is not installed")

PROBE = os.path.join(os.environ.get("ORVANTA_BINARY_DIR", "build/test"), "tests", "quorvex", "parsers", "parsers_probe")
COUNT = 2000
rng = random.Random(20261228)

WKT_TYPES = {"Point": 1, "LineString": 2, "Polygon": 3, "MultiPoint": 4, "MultiLineString": 5,
             "MultiPolygon": 6, "GeometryCollection": 7}


def number():
    digits = rng.choice([0, 0, 1, 3, 6, 9])
    v = rng.uniform(-1000, 1000) if rng.random() < 0.8 else rng.uniform(-1e7, 1e7)
    text = f"{v:.{digits}f}"
    if text in ("-0", "-0.0"):
        text = "0"
    return text


def vertex(dim):
    return [number() for _ in range(dim)]


def ring(dim, n):
    pts = [vertex(dim) for _ in range(n - 1)]
    return pts + [pts[0]]


def random_shape(dim, allow_collection=True):
    kinds = ["Point", "LineString", "Polygon", "MultiPoint", "MultiLineString", "MultiPolygon"]
    if allow_collection:
        kinds.append("GeometryCollection")
    kind = rng.choice(kinds)
    if kind == "Point":
        return (kind, vertex(dim))
    if kind == "LineString":
        return (kind, [vertex(dim) for _ in range(rng.randint(2, 6))])
    if kind == "Polygon":
        return (kind, [ring(dim, rng.randint(4, 7)) for _ in range(rng.randint(1, 3))])
    if kind == "MultiPoint":
        return (kind, [vertex(dim) for _ in range(rng.randint(1, 5))])
    if kind == "MultiLineString":
        return (kind, [[vertex(dim) for _ in range(rng.randint(2, 4))] for _ in range(rng.randint(1, 3))])
    if kind == "MultiPolygon":
        return (kind, [[ring(dim, rng.randint(4, 6)) for _ in range(rng.randint(1, 2))]
                       for _ in range(rng.randint(1, 3))])
    return (kind, [random_shape(dim, allow_collection=rng.random() < 0.2) for _ in range(rng.randint(1, 4))])


def wkt_of(shape, dim, canonical=False):
    """Our text varies letter case and blanks; the canonical one is what GEOS reads."""
    blank = (lambda: " ") if canonical else (lambda: rng.choice(["", "", " ", "  ", "\t"]))
    kind, body = shape
    keyword = kind.upper()
    if not canonical and rng.random() < 0.3:
        keyword = "".join(c.lower() if rng.random() < 0.5 else c for c in keyword)
    if dim == 3:
        keyword += " Z" if canonical else rng.choice([" Z", "Z", " z", "  Z "])
    sep = lambda: "," + blank()
    tup = lambda v: " ".join(v)
    seq = lambda vs: sep().join(tup(v) for v in vs)
    if kind == "Point":
        text = f"({blank()}{tup(body)}{blank()})"
    elif kind == "LineString":
        text = f"({seq(body)})"
    elif kind == "Polygon":
        text = "(" + sep().join(f"({seq(r)})" for r in body) + ")"
    elif kind == "MultiPoint":
        text = "(" + (seq(body) if rng.random() < 0.5 else sep().join(f"({tup(v)})" for v in body)) + ")"
    elif kind == "MultiLineString":
        text = "(" + sep().join(f"({seq(l)})" for l in body) + ")"
    elif kind == "MultiPolygon":
        text = "(" + sep().join("(" + sep().join(f"({seq(r)})" for r in p) + ")" for p in body) + ")"
    else:
        text = "(" + sep().join(wkt_of(m, dim, canonical) for m in body) + ")"
    return keyword + blank() + text


def geojson_of(shape, dim):
    kind, body = shape
    head = f'{{"type":"{kind}",'
    if rng.random() < 0.3:
        head += '"crs":{"type":"name","properties":{"name":"EPSG:4326"}},'
    if rng.random() < 0.3:
        head += '"bbox":[0,0,1,1],'
    tup = lambda v: "[" + ",".join(v) + "]"
    seq = lambda vs: "[" + ",".join(tup(v) for v in vs) + "]"
    if kind == "Point":
        coords = tup(body)
    elif kind in ("LineString", "MultiPoint"):
        coords = seq(body)
    elif kind in ("Polygon", "MultiLineString"):
        coords = "[" + ",".join(seq(r) for r in body) + "]"
    elif kind == "MultiPolygon":
        coords = "[" + ",".join("[" + ",".join(seq(r) for r in p) + "]" for p in body) + "]"
    else:
        members = []
        for m in body:
            m = m if m[0] in ("Point", "LineString", "Polygon") else ("Point", vertex(dim))
            members.append(geojson_of(m, dim).replace('"crs":{"type":"name","properties":{"name":"EPSG:4326"}},', "")
                           .replace('"bbox":[0,0,1,1],', ""))
        return head + '"geometries":[' + ",".join(members) + "]}"
    return head + '"coordinates":' + coords + "}"


def flat(geom):
    """Points, lines and polygons of a shapely geometry in our collection order."""
    points, lines, polygons = [], [], []

    def walk(g):
        t = g.geom_type
        if t == "Point":
            points.append(tuple(g.coords[0]))
        elif t == "LineString":
            lines.append([tuple(c) for c in g.coords])
        elif t == "Polygon":
            polygons.append([[tuple(c) for c in g.exterior.coords]] + [[tuple(c) for c in r.coords] for r in g.interiors])
        else:
            for part in g.geoms:
                walk(part)

    walk(geom)
    return points, lines, polygons


def ours(description):
    """Parses the probe's description back into (type, model, points, lines, polygons)."""
    if description == "NULL":
        return None
    fields = description.split(" ", 3)
    declared, model = int(fields[0][1:]), int(fields[1][1:])
    body = description[len(" ".join(fields[:3])):]
    points, lines, polygons = [], [], []
    i = 0
    while i < len(body):
        if body.startswith(" P(", i):
            j = body.index(")", i)
            points.append(tuple(float(x) for x in body[i + 3:j].split()))
            i = j + 1
        elif body.startswith(" L(", i):
            j = body.index(")", i)
            lines.append([tuple(float(x) for x in v.split()) for v in body[i + 3:j].split(",")])
            i = j + 1
        elif body.startswith(" A(", i):
            j = body.index("))", i)
            rings = body[i + 4:j].split("),(")
            polygons.append([[tuple(float(x) for x in v.split()) for v in r.split(",")] for r in rings])
            i = j + 2
        else:
            raise ValueError("cannot read " + description)
    return declared, model, points, lines, polygons


def run_probe(kind, texts):
    out = subprocess.run([PROBE], input="".join(f"{kind}\t{t}\n" for t in texts), capture_output=True, text=True,
                         check=True)
    return out.stdout.splitlines()


def compare(kind, texts, shapes_read):
    failures = 0
    for text, line, theirs in zip(texts, run_probe(kind, texts), shapes_read):
        got = ours(line)
        if got is None:
            print(f"{kind}: refused an accepted text: {text}")
            failures += 1
            continue
        declared, model, points, lines, polygons = got
        want_type = WKT_TYPES[theirs.geom_type]
        if want_type == 1 and theirs.has_z:
            want_type = 1001
        if declared != want_type or model != (1 if theirs.has_z else 0) or (points, lines, polygons) != flat(theirs):
            print(f"{kind}: differs from shapely: {text}\n  ours: {line}\n  shapely: {theirs.wkt}")
            failures += 1
        if failures > 10:
            break
    return failures


def main():
    if not os.path.exists(PROBE):
        skip_or_fail(f"{PROBE} is not built")
    wkts, wkt_shapes, jsons, json_shapes = [], [], [], []
    for _ in range(COUNT):
        dim = rng.choice([2, 3])
        shape = random_shape(dim)
        wkts.append(wkt_of(shape, dim))
        wkt_shapes.append(shapely.wkt.loads(wkt_of(shape, dim, canonical=True)))
        dim = rng.choice([2, 3])
        text = geojson_of(random_shape(dim), dim)
        jsons.append(text)
        json_shapes.append(shapely.geometry.shape(json.loads(text)))
    failures = compare("wkt", wkts, wkt_shapes) + compare("geojson", jsons, json_shapes)
    print(f"{2 * COUNT - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
