"""Our reading of the real capabilities and tile-service documents against OWSLib's (and,
for the tile service, lxml's): layers, titles, reference systems, styles, formats, boxes."""
import glob
import json
import math
import os
import subprocess
import sys

from testlib import skip_or_fail

tool = sys.argv[1]
source = os.environ.get("ORVANTA_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
folder = os.path.join(source, "tests", "fixtures", "wms")
files = sorted(glob.glob(os.path.join(folder, "wms*.xml")))
if not files:
    print("FAIL: no WMS fixtures under", folder)
    sys.exit(1)
try:
    from owslib.wms import WebMapService
    from lxml import etree
except ImportError as e:
    skip_or_fail("missing python3-owslib or python3-lxml: %s" % e)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402


def close(a, b):
    if a is None or b is None:
        return a is None and b is None
    return math.isclose(float(a), float(b), rel_tol=1e-9, abs_tol=1e-9)


def ours(kind, path):
    out = subprocess.run([tool, kind, path], capture_output=True, timeout=60)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout.decode("utf-8"))


def walk(layers, parent_styles=()):
    for layer in layers:
        yield layer, parent_styles
        yield from walk(layer["children"], parent_styles + tuple(s[0] for s in layer["styles"]))


for path in files:
    name = os.path.basename(path)
    data = open(path, "rb").read()
    cat = ours("caps", path)
    check(cat is not None, f"{name}: not parsed")
    if cat is None:
        continue
    version = cat["version"]
    wms = WebMapService("http://localhost/", version=version, xml=data)
    check(cat["title"] == wms.identification.title, f"{name}: service title {cat['title']!r}")
    formats = wms.getOperationByName("GetMap").formatOptions
    check(cat["formats"] == formats, f"{name}: formats {cat['formats']} != {formats}")
    check(cat["getmap"] == wms.getOperationByName("GetMap").methods[0]["url"], f"{name}: GetMap address")
    named = 0
    for layer, inherited_styles in walk(cat["layers"]):
        if not layer["name"]:
            continue
        named += 1
        peer = wms.contents.get(layer["name"])
        check(peer is not None, f"{name}: layer {layer['name']} unknown to the peer")
        if peer is None:
            continue
        tag = f"{name}:{layer['name']}"
        check(layer["title"] == peer.title, f"{tag}: title {layer['title']!r} != {peer.title!r}")
        # The peer splits whitespace-separated lists and merges repeats; compare as sets.
        crs = {c for entry in layer["crs"] for c in entry.split()}
        peer_crs = {c for c in peer.crsOptions if c}
        check(crs == peer_crs, f"{tag}: CRS {sorted(crs)} != {sorted(peer_crs)}")
        # The peer also lists the styles of ancestors; ours are the layer's own.
        own = [s[0] for s in layer["styles"]]
        check(set(own) <= set(peer.styles) <= set(own) | set(inherited_styles),
              f"{tag}: styles {own} vs {list(peer.styles)}")
        for s in layer["styles"]:
            if s[0] in peer.styles:
                # Our cleaning trims the whitespace around texts; the peer keeps it.
                check(s[1] == ((peer.styles[s[0]].get("title") or "").strip() or None), f"{tag}: style title {s}")
        geo = layer["geo"]
        if peer.boundingBoxWGS84:
            check(all(close(a, b) for a, b in zip(geo, peer.boundingBoxWGS84)),
                  f"{tag}: geographic box {geo} != {peer.boundingBoxWGS84}")
        boxes = getattr(peer, "crs_list", None) or ([peer.boundingBox] if peer.boundingBox else [])
        for box in boxes:
            if not box or box[4] is None or box[4] not in layer["bboxes"]:
                continue
            mine = layer["bboxes"][box[4]]
            # The peer may turn 1.3.0 latitude-first boxes around; either order matches.
            straight = all(close(a, b) for a, b in zip(mine, box[:4]))
            turned = all(close(a, b) for a, b in zip([mine[1], mine[0], mine[3], mine[2]], box[:4]))
            check(straight or turned, f"{tag}: box {box[4]} {mine} != {box[:4]}")
    check(named == len([k for k in wms.contents if wms.contents[k].name]),
          f"{name}: {named} named layers, the peer {len(wms.contents)}")

tiles = os.path.join(folder, "getTileService-demo.xml")
if os.path.exists(tiles):
    cat = ours("tiles", tiles)
    root = etree.parse(tiles).getroot()
    groups = root.findall("./TiledPatterns/TiledGroup")
    check(cat is not None and len(cat["groups"]) == len(groups), "tile service: group count")
    for mine, peer in zip(cat["groups"] if cat else [], groups):
        check(mine["name"] == peer.findtext("Name"), f"tile group name {mine['name']}")
        check(mine["title"] == peer.findtext("Title"), f"tile group title {mine['title']}")
        bb = peer.find("LatLonBoundingBox")
        # Only LatLonBoundingBox fixes a group's box; without one it stays absent.
        want = [float(bb.get(k)) for k in ("minx", "miny", "maxx", "maxy")] if bb is not None else [None] * 4
        check(all(close(a, b) for a, b in zip(mine["bbox"], want)), f"tile group box {mine['bbox']} != {want}")
        pats = [p.text.split()[0] for p in peer.findall("TilePattern") if p.text and p.text.split()]
        check([p["request"] for p in mine["patterns"]] == pats, "tile patterns differ")
        for p, text in zip(mine["patterns"], pats):
            args = dict(kv.rsplit("=", 1) for kv in text.split("&") if "=" in kv)
            low = {k.lower(): v for k, v in args.items()}
            x0, y0, x1, y1 = (float(v) for v in low["bbox"].split(",")[:4])
            check(p["width"] == int(low["width"]) and p["height"] == int(low["height"]), f"tile size {text}")
            check(close(p["origin"][0], x0) and close(p["origin"][1], y1), f"origin {text}")
            check(close(p["extent"][0], x1 - x0) and close(p["extent"][1], y1 - y0), f"extent {text}")
            check(p["srs"] == low.get("srs"), f"srs {text}")

# Seeded generated layer trees against lxml's reading of the same bytes: every layer's title
# (internal entities substituted, as lxml reads them), its reference systems (its own list, then
# each ancestor's, as written, repeats and case variants kept) and its inherited queryable and
# opaque values (the nearest declared one, -1 where none is).
import random  # noqa: E402
import tempfile  # noqa: E402

rng = random.Random(7604)
CODES = ["EPSG:4326", "epsg:4326", "EPSG:3857", "CRS:84", "EPSG:32632"]
ENTITIES = {"co": "Acme", "pl": "&co; &amp; Co", "z": "&#90;"}


def make_layer(depth, out):
    attrs = "".join(f' {flag}="{rng.choice("01")}"' for flag in ("queryable", "opaque") if rng.random() < 0.3)
    pieces = [rng.choice(["Maps", "&co;", "&pl;", "&z;", "a&amp;b", "x y"]) for _ in range(rng.randint(1, 3))]
    title = "T " + " ".join(pieces) + " end"
    out.append(f"<Layer{attrs}><Title>{title}</Title>")
    for _ in range(rng.randint(0, 3)):
        element = rng.choice(["CRS", "SRS"])
        out.append(f"<{element}>{rng.choice(CODES)}</{element}>")
    if depth < 4:
        for _ in range(rng.randint(0, 3)):
            make_layer(depth + 1, out)
    out.append("</Layer>")


def expected_layers(root):
    def value(layer, flag):
        for node in [layer] + list(layer.iterancestors("Layer")):
            if node.get(flag) is not None:
                return int(node.get(flag))
        return -1

    def systems(layer):
        out = []
        for node in [layer] + list(layer.iterancestors("Layer")):
            out += [(c.text or "").strip() for c in node if c.tag in ("CRS", "SRS")]
        return out

    def one(layer):
        return {"title": layer.findtext("Title"), "crs": systems(layer), "queryable": value(layer, "queryable"),
                "opaque": value(layer, "opaque"), "children": [one(c) for c in layer if c.tag == "Layer"]}

    return [one(layer) for layer in root.find("Capability") if layer.tag == "Layer"]


def ours_layers(layers):
    return [{"title": l["title"], "crs": l["crs"], "queryable": l["queryable"], "opaque": l["opaque"],
             "children": ours_layers(l["children"])} for l in layers]


generated = 0
with tempfile.TemporaryDirectory() as scratch:
    for case in range(60):
        body = []
        for _ in range(rng.randint(1, 3)):
            make_layer(0, body)
        declarations = "".join(f'<!ENTITY {k} "{v}">' for k, v in ENTITIES.items())
        text = (f'<?xml version="1.0"?><!DOCTYPE WMS_Capabilities [{declarations}]>'
                f'<WMS_Capabilities version="1.3.0"><Capability>{"".join(body)}</Capability></WMS_Capabilities>')
        path = os.path.join(scratch, f"generated{case}.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        want = expected_layers(etree.fromstring(text.encode(), etree.XMLParser(no_network=True)))
        got = ours("caps", path)
        check(got is not None and ours_layers(got["layers"]) == want,
              f"generated document {case}: ours {got and ours_layers(got['layers'])} != lxml's {want}")
        generated += 1

print(f"{len(files)} capabilities documents compared, {generated} generated ones, {len(failures)} differences")
sys.exit(1 if failures else 0)
