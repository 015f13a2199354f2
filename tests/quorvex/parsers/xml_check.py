#!/usr/bin/python3
"""GML and KML fixtures, random and well-formed (xmllint --noout accepts every one), read by
lxml as an independent XML reader: our parsers must find the same coordinates."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from testlib import skip_or_fail

try:
    from lxml import etree
except ImportError:
    skip_or_fail("python3-lxml is not installed")

PROBE = os.path.join(os.environ.get("ORVANTA_BINARY_DIR", "build/test"), "tests", "quorvex", "parsers", "parsers_probe")
GML = "http://www.opengis.net/gml"
KML = "http://www.opengis.net/kml/2.2"
rng = random.Random(6)


def num():
    return f"{rng.uniform(-180, 180):.{rng.choice([0, 2, 6])}f}".replace("-0.000000", "0").replace("-0.00", "0")


def pts(n, dim=2):
    return [[num() for _ in range(dim)] for _ in range(n)]


def closed(n, dim=2):
    p = pts(n - 1, dim)
    return p + [p[0]]


def gml_points(points, style):
    if style == "coordinates":
        return "<gml:coordinates>" + " ".join(",".join(p) for p in points) + "</gml:coordinates>"
    if style == "posList":
        return "<gml:posList>" + " ".join(" ".join(p) for p in points) + "</gml:posList>"
    return "".join("<gml:pos>" + " ".join(p) + "</gml:pos>" for p in points)


def gml_geometry(kind=None):
    kind = kind or rng.choice(["Point", "LineString", "Polygon", "MultiPoint", "MultiLineString", "MultiPolygon"])
    if kind == "Point":
        p = pts(1)
        return f"<gml:Point>{gml_points(p, rng.choice(['coordinates', 'pos']))}</gml:Point>"
    if kind == "LineString":
        return f"<gml:LineString>{gml_points(pts(rng.randint(2, 5)), rng.choice(['coordinates', 'posList', 'pos']))}</gml:LineString>"
    if kind == "Polygon":
        gml2 = rng.random() < 0.5
        outer, inner = ("outerBoundaryIs", "innerBoundaryIs") if gml2 else ("exterior", "interior")
        style = rng.choice(["coordinates", "posList", "pos"] if gml2 else ["posList", "pos"])
        rings = [(outer, closed(rng.randint(4, 6)))] + [(inner, closed(4)) for _ in range(rng.randint(0, 2))]
        body = "".join(f"<gml:{g}><gml:LinearRing>{gml_points(r, style)}</gml:LinearRing></gml:{g}>" for g, r in rings)
        return f"<gml:Polygon>{body}</gml:Polygon>"
    member = {"MultiPoint": "pointMember", "MultiLineString": "lineStringMember", "MultiPolygon": "polygonMember"}[kind]
    inner_kind = {"MultiPoint": "Point", "MultiLineString": "LineString", "MultiPolygon": "Polygon"}[kind]
    parts = [f"<gml:{member}>{gml_geometry(inner_kind)}</gml:{member}>" for _ in range(rng.randint(1, 3))]
    return f"<gml:{kind}>" + "".join(parts) + f"</gml:{kind}>"


def kml_geometry(top=True):
    kind = rng.choice(["Point", "LineString", "Polygon"] + (["MultiGeometry"] if top else []))
    coords = lambda ps: "<coordinates>" + " ".join(",".join(p) for p in ps) + "</coordinates>"
    if kind == "Point":
        return f"<Point>{coords(pts(1, rng.choice([2, 3])))}</Point>"
    if kind == "LineString":
        return f"<LineString>{coords(pts(rng.randint(2, 5)))}</LineString>"
    if kind == "Polygon":
        rings = [("outerBoundaryIs", closed(5))] + [("innerBoundaryIs", closed(4)) for _ in range(rng.randint(0, 2))]
        return "<Polygon>" + "".join(f"<{g}><LinearRing>{coords(r)}</LinearRing></{g}>" for g, r in rings) + "</Polygon>"
    return "<MultiGeometry>" + "".join(kml_geometry(False) for _ in range(rng.randint(1, 3))) + "</MultiGeometry>"


def with_namespace(text, prefix, uri):
    head, rest = text.split(">", 1)
    attr = f' xmlns:{prefix}="{uri}"' if prefix else f' xmlns="{uri}"'
    return head + attr + ">" + rest


def expected(root):
    """Points, lines and polygons as lxml reads them, in our collection order."""
    points, lines, polygons = [], [], []

    def local(el):
        return etree.QName(el).localname

    def read(el):
        values = []
        for node in el.iter():
            name = local(node)
            if name == "coordinates":
                values += [tuple(float(v) for v in t.split(",")) for t in node.text.split()]
            elif name == "posList":
                nums = [float(v) for v in node.text.split()]
                values += [tuple(nums[i:i + 2]) for i in range(0, len(nums), 2)]
            elif name == "pos":
                values.append(tuple(float(v) for v in node.text.split()))
        return values

    def walk(el):
        name = local(el)
        if name == "Point":
            points.append(read(el)[0])
        elif name == "LineString":
            lines.append(read(el))
        elif name == "Polygon":
            rings = [read(b) for b in el if local(b) in ("outerBoundaryIs", "exterior")]
            rings += [read(b) for b in el if local(b) in ("innerBoundaryIs", "interior")]
            polygons.append(rings)
        else:
            for child in el:
                walk(child)

    walk(root)
    return points, lines, polygons


def ours(description):
    points, lines, polygons = [], [], []
    for part in description.split(" P(")[1:]:
        points.append(tuple(float(v) for v in part.split(")")[0].split()))
    body = description
    for chunk in body.split(" L(")[1:]:
        lines.append([tuple(float(v) for v in c.split()) for c in chunk.split(")")[0].split(",")])
    for chunk in body.split(" A(")[1:]:
        rings = chunk.split("))")[0].lstrip("(").split("),(")
        polygons.append([[tuple(float(v) for v in c.split()) for c in r.split(",")] for r in rings])
    return points, lines, polygons


def flat2(items):
    return [tuple(v[:2]) for v in items]


def main():
    if not os.path.exists(PROBE):
        skip_or_fail(f"{PROBE} is not built")
    xmllint = shutil.which("xmllint")
    if not xmllint:
        skip_or_fail("xmllint is not installed")
    cases = [("gml", with_namespace(gml_geometry(), "gml", GML)) for _ in range(150)]
    cases += [("kml", with_namespace(kml_geometry(), None, KML)) for _ in range(150)]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, (_, text) in enumerate(cases):
            path = os.path.join(tmp, f"{i}.xml")
            with open(path, "w") as f:
                f.write(text)
            files.append(path)
        lint = subprocess.run([xmllint, "--noout"] + files, capture_output=True, text=True)
        if lint.returncode != 0:
            print("xmllint refused a fixture:\n" + lint.stderr[:2000])
            return 1
    out = subprocess.run([PROBE], input="".join(f"{k}\t{t}\n" for k, t in cases), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    for (kind, text), got in zip(cases, out):
        want = expected(etree.fromstring(text.encode()))
        if got == "NULL":
            print(f"{kind}: refused {text}")
            failures += 1
            continue
        p, l, a = ours(got)
        wp, wl, wa = want
        # The KML result is XY when any member is XY; compare what both keep.
        same = ([v[:len(x)] for v, x in zip(wp, p)] == p and len(p) == len(wp) and
                [flat2(x) for x in l] == [flat2(x) for x in wl] and
                [[flat2(r) for r in x] for x in a] == [[flat2(r) for r in x] for x in wa])
        if not same:
            print(f"{kind}: {got}\n  lxml read: {want}\n  text: {text}")
            failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
