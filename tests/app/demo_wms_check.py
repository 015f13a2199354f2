"""The local demo WMS that `make run` starts, checked with independent clients: owslib reads its
capabilities in both versions and fetches a map that PIL decodes; the vector layers drawn by the
demo itself are not blank at 1:100,000 over a country (directly, reprojected and through the tile
cache), and GetFeatureInfo on "countries" names the country under the pixel with a GML geometry
that holds the point (shapely); the tile cache answers EPSG:4326 boxes with the map the vector
layers draw there within a pixel (numpy); then scripts/run-viewer is run with a stand-in viewer that fails,
and must have served the WMS meanwhile and stopped it after.

usage: demo_wms_check.py <source dir>
"""
import io
import math
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from testlib import skip_or_fail

try:
    from lxml import etree
    from owslib.wms import WebMapService
    import numpy
    from PIL import Image
    import mapproxy  # noqa: F401
    import pyproj
    from shapely.geometry import MultiPolygon, Point, Polygon
except ImportError as missing:
    skip_or_fail(str(missing))

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import Program, ServerDidNotStart, accepts, free_port  # noqa: E402

SOURCE = os.path.abspath(sys.argv[1])
PYTHON = "/usr/bin/python3"


def check_server(failures, scratch):
    # started from another folder than its own: every file it reads must still be found
    server = Program("demo server", [PYTHON, os.path.join(SOURCE, "app/demo/serve_demo.py"), "0"],
                     announce=r"^listening on (\d+)$", env=dict(os.environ, TMPDIR=scratch), cwd=scratch)
    try:
        server.start()
    except ServerDidNotStart as error:
        failures.append(str(error))
        return
    try:
        port = server.port
        url = "http://127.0.0.1:%d/pallisto?service=WMS&request=GetCapabilities" % port
        for version in ("1.1.1", "1.3.0"):
            wms = WebMapService(url, version=version, timeout=20)
            if wms.identification.title != "Orvanta demo WMS":
                failures.append("%s: title %r" % (version, wms.identification.title))
            for name in ("relief", "grid"):
                if name not in wms.contents:
                    failures.append("%s: no layer %s in %s" % (version, name, list(wms.contents)))
            if "relief" in wms.contents and "EPSG:4326" not in wms.contents["relief"].crsOptions:
                failures.append("%s: relief lacks EPSG:4326" % version)
            answer = wms.getmap(layers=["relief"], styles=[""], srs="EPSG:3857",
                                bbox=(-2e7, -2e7, 2e7, 2e7), size=(300, 200), format="image/png")
            image = Image.open(io.BytesIO(answer.read()))
            if image.format != "PNG" or image.size != (300, 200):
                failures.append("%s: GetMap gave %s %s" % (version, image.format, image.size))
        check_world(failures, "http://127.0.0.1:%d/pallisto" % port, wms)
        check_tiles_match_vector(failures, "http://127.0.0.1:%d/pallisto" % port)
        with urllib.request.urlopen("http://127.0.0.1:%d/elsewhere" % port, timeout=5) as _:
            failures.append("a path outside /pallisto was answered")
    except urllib.error.HTTPError as error:
        if error.code != 404:
            failures.append("outside path gave %d" % error.code)
    finally:
        server.stop()


# Paris, and 1:100,000 at the 0.28 mm pixel of the WMS standard: 28 m a pixel.
PARIS = (2.35, 48.85)
METRES_PER_PIXEL = 28.0
GML = "{http://www.opengis.net/gml}"


def fetch(url, params):
    with urllib.request.urlopen(url + "?" + urllib.parse.urlencode(params), timeout=60) as answer:
        return answer.headers.get("Content-Type", ""), answer.read()


def boxes_around(lon, lat, width, height):
    # the same ground in EPSG:4326 (lon/lat order) and EPSG:3857
    to_merc = pyproj.Transformer.from_crs("EPSG:4326", "EPSG:3857", always_xy=True)
    cx, cy = to_merc.transform(lon, lat)
    # Mercator metres are stretched by 1 / cos(lat) against the ground
    hx = width / 2 * METRES_PER_PIXEL / math.cos(math.radians(lat))
    hy = height / 2 * METRES_PER_PIXEL / math.cos(math.radians(lat))
    merc = (cx - hx, cy - hy, cx + hx, cy + hy)
    back = pyproj.Transformer.from_crs("EPSG:3857", "EPSG:4326", always_xy=True)
    west, south = back.transform(merc[0], merc[1])
    east, north = back.transform(merc[2], merc[3])
    return (west, south, east, north), merc


def opaque_share(data):
    image = Image.open(io.BytesIO(data)).convert("RGBA")
    alpha = image.getchannel("A")
    histogram = alpha.histogram()
    return 1 - histogram[0] / (image.width * image.height), image


def country_geometry(member):
    polygons = []
    for polygon in member.iter(GML + "Polygon"):
        rings = [[tuple(map(float, pair.split(","))) for pair in c.text.split()]
                 for c in polygon.iter(GML + "coordinates")]
        polygons.append(Polygon(rings[0], rings[1:]))
    return MultiPolygon(polygons)


def check_world(failures, url, wms):
    for name in ("countries", "coastlines", "countries_tiled"):
        if name not in wms.contents:
            failures.append("no layer %s in %s" % (name, list(wms.contents)))
    if "countries" in wms.contents and not wms.contents["countries"].queryable:
        failures.append("countries is not queryable")
    width, height = 800, 600
    geo, merc = boxes_around(PARIS[0], PARIS[1], width, height)
    requests = [
        ("1.1.1 EPSG:4326 countries", "countries", {"VERSION": "1.1.1", "SRS": "EPSG:4326",
                                                     "BBOX": "%r,%r,%r,%r" % geo}),
        ("1.3.0 EPSG:4326 countries", "countries", {"VERSION": "1.3.0", "CRS": "EPSG:4326",
                                                     "BBOX": "%r,%r,%r,%r" % (geo[1], geo[0], geo[3], geo[2])}),
        ("1.3.0 EPSG:3857 countries", "countries", {"VERSION": "1.3.0", "CRS": "EPSG:3857",
                                                     "BBOX": "%r,%r,%r,%r" % merc}),
        ("1.1.1 EPSG:3857 tiled", "countries_tiled", {"VERSION": "1.1.1", "SRS": "EPSG:3857",
                                                      "BBOX": "%r,%r,%r,%r" % merc}),
    ]
    # The relief's committed tiles end at zoom level 3; deeper they are upscaled, never empty
    # (an mbtiles path that MapProxy cannot find gives an empty cache, hence a blank map).
    requests.append(("1.1.1 EPSG:3857 relief", "relief", {"VERSION": "1.1.1", "SRS": "EPSG:3857",
                                                           "BBOX": "%r,%r,%r,%r" % merc}))
    for label, layer, params in requests:
        params.update({"SERVICE": "WMS", "REQUEST": "GetMap", "LAYERS": layer, "STYLES": "", "WIDTH": width,
                       "HEIGHT": height, "FORMAT": "image/png", "TRANSPARENT": "TRUE"})
        mime, data = fetch(url, params)
        if not mime.startswith("image/png"):
            failures.append("%s: GetMap gave %s %r" % (label, mime, data[:200]))
            continue
        share, _ = opaque_share(data)
        if share < 0.99:
            failures.append("%s: only %.1f%% of the map over Paris is drawn" % (label, 100 * share))
    # A coast at the same scale: land and sea both present, the coastline drawn (Marseille).
    geo, merc = boxes_around(5.37, 43.25, width, height)
    mime, data = fetch(url, {"SERVICE": "WMS", "REQUEST": "GetMap", "VERSION": "1.1.1", "SRS": "EPSG:3857",
                             "BBOX": "%r,%r,%r,%r" % merc, "LAYERS": "countries,coastlines", "STYLES": "",
                             "WIDTH": width, "HEIGHT": height, "FORMAT": "image/png", "TRANSPARENT": "TRUE"})
    share, _ = opaque_share(data) if mime.startswith("image/png") else (-1, None)
    if not 0.05 < share < 0.95:
        failures.append("the coast at Marseille is not half land, half sea: %.3f drawn" % share)
    # GetFeatureInfo at the centre pixel, in three forms; the answer names France and its geometry
    # (in the answer's srsName) holds the clicked point.
    geo, merc = boxes_around(PARIS[0], PARIS[1], width, height)
    queries = [
        ("1.1.1 EPSG:4326", {"VERSION": "1.1.1", "SRS": "EPSG:4326", "BBOX": "%r,%r,%r,%r" % geo,
                             "X": width // 2, "Y": height // 2, "INFO_FORMAT": "application/vnd.ogc.gml"}),
        ("1.3.0 EPSG:4326", {"VERSION": "1.3.0", "CRS": "EPSG:4326",
                             "BBOX": "%r,%r,%r,%r" % (geo[1], geo[0], geo[3], geo[2]),
                             "I": width // 2, "J": height // 2, "INFO_FORMAT": "text/xml"}),
        ("1.1.1 EPSG:3857", {"VERSION": "1.1.1", "SRS": "EPSG:3857", "BBOX": "%r,%r,%r,%r" % merc,
                             "X": width // 2, "Y": height // 2, "INFO_FORMAT": "application/vnd.ogc.gml"}),
        # the viewer names the pixel X and Y under 1.3.0 too
        ("1.3.0 EPSG:3857 X/Y", {"VERSION": "1.3.0", "CRS": "EPSG:3857", "BBOX": "%r,%r,%r,%r" % merc,
                                 "X": width // 2, "Y": height // 2, "INFO_FORMAT": "text/xml"}),
    ]
    for label, params in queries:
        params.update({"SERVICE": "WMS", "REQUEST": "GetFeatureInfo", "LAYERS": "countries",
                       "QUERY_LAYERS": "countries", "STYLES": "", "WIDTH": width, "HEIGHT": height,
                       "FEATURE_COUNT": 5})
        _, data = fetch(url, params)
        try:
            root = etree.fromstring(data)
        except etree.XMLSyntaxError as error:
            failures.append("%s: GetFeatureInfo is no XML (%s): %r" % (label, error, data[:200]))
            continue
        members = root.findall(GML + "featureMember")
        names = [m.findtext("*/name") for m in members]
        if etree.QName(root).localname != "FeatureCollection" or names != ["France"]:
            failures.append("%s: GetFeatureInfo names %s" % (label, names))
            continue
        country = members[0][0]
        if country.findtext("iso_n3") != "250" or not country.findtext("area_km2", "").isdigit():
            failures.append("%s: attributes %s" % (label, [(c.tag, c.text) for c in country]))
        multi = country.find("geometry/" + GML + "MultiPolygon")
        if multi is None:
            failures.append("%s: no gml:MultiPolygon in the answer" % label)
            continue
        srs = multi.get("srsName")
        point = Point(PARIS) if srs == "EPSG:4326" else Point(pyproj.Transformer.from_crs(
            "EPSG:4326", srs, always_xy=True).transform(*PARIS))
        shape = country_geometry(multi)
        if not shape.is_valid or not shape.contains(point):
            failures.append("%s: the %s geometry does not hold Paris (valid %s)" % (label, srs, shape.is_valid))
    # The sea answers no feature.
    params = {"SERVICE": "WMS", "REQUEST": "GetFeatureInfo", "VERSION": "1.1.1", "SRS": "EPSG:4326",
              "BBOX": "-40,20,-20,40", "WIDTH": 100, "HEIGHT": 100, "X": 50, "Y": 50, "LAYERS": "countries",
              "QUERY_LAYERS": "countries", "STYLES": "", "INFO_FORMAT": "application/vnd.ogc.gml"}
    _, data = fetch(url, params)
    if b"featureMember" in data:
        failures.append("the Atlantic answered a feature: %r" % data[:200])


def near(mask):
    # the pixels within one pixel (8 neighbours) of a set pixel
    grown = numpy.zeros((mask.shape[0] + 2, mask.shape[1] + 2), dtype=bool)
    for dy in range(3):
        for dx in range(3):
            grown[dy:dy + mask.shape[0], dx:dx + mask.shape[1]] |= mask
    return grown[1:-1, 1:-1]


def drawn_mask(url, layers, version, box, width, height):
    params = {"SERVICE": "WMS", "REQUEST": "GetMap", "VERSION": version, "LAYERS": layers, "STYLES": "",
              "WIDTH": width, "HEIGHT": height, "FORMAT": "image/png", "TRANSPARENT": "TRUE"}
    if version == "1.3.0":
        params.update({"CRS": "EPSG:4326", "BBOX": "%r,%r,%r,%r" % (box[1], box[0], box[3], box[2])})
    else:
        params.update({"SRS": "EPSG:4326", "BBOX": "%r,%r,%r,%r" % box})
    mime, data = fetch(url, params)
    if not mime.startswith("image/png"):
        raise ValueError("GetMap %s gave %s %r" % (layers, mime, data[:200]))
    return numpy.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))[..., 3] > 0


def check_tiles_match_vector(failures, url):
    # The tile cache (made in EPSG:3857) asked for EPSG:4326 boxes, tall ones up to the Mercator
    # limit included, draws the same map as the vector layers drawn in EPSG:4326 themselves: the
    # same share of pixels, and every drawn pixel within one pixel of a drawn pixel of the other
    # (a border pixel row or column aside, where the vector drawing shows outlines of shapes
    # just beyond the box). A Mercator picture squeezed into the box agrees on about 2/3 only.
    limit = 85.0511287798066
    boxes = [(-180.0, -85.0, 180.0, 85.0), (-180.0, -60.0, 180.0, 60.0), (-180.0, 0.0, 180.0, 60.0),
             (-180.0, -limit, 53.612167, limit)]
    for index, box in enumerate(boxes):
        for width in (256, 512, 1024):
            height = int(round(width * (box[3] - box[1]) / (box[2] - box[0])))
            version = ("1.1.1", "1.3.0")[(index + width // 256) % 2]
            label = "%s EPSG:4326 %r at %dx%d" % (version, box, width, height)
            try:
                vector = drawn_mask(url, "countries,coastlines", version, box, width, height)
                tiled = drawn_mask(url, "countries_tiled", version, box, width, height)
            except ValueError as error:
                failures.append("%s: %s" % (label, error))
                continue
            same = (vector == tiled).mean()
            inner = (slice(1, -1), slice(1, -1))
            only_vector = int((vector & ~near(tiled))[inner].sum())
            only_tiled = int((tiled & ~near(vector))[inner].sum())
            allowed = max(1, int(1e-4 * width * height))
            if same < 0.94 or only_vector > allowed or only_tiled > allowed:
                failures.append("%s: tiles and vector agree on %.3f of the pixels; %d vector and %d tile pixels "
                                "have no drawn pixel of the other within a pixel" % (label, same, only_vector,
                                                                                     only_tiled))


def check_run_viewer(failures, scratch):
    port = free_port()
    with tempfile.TemporaryDirectory() as work:
        stand_in = os.path.join(work, "viewer")
        seen = os.path.join(work, "seen")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\n"
                    "%s -c 'import sys,urllib.request; d=urllib.request.urlopen(sys.argv[1]).read(); "
                    "open(sys.argv[2],\"wb\").write(d)' "
                    "'http://127.0.0.1:%d/pallisto?service=WMS&request=GetCapabilities' '%s'\n"
                    "exit 3\n" % (PYTHON, port, seen))
        os.chmod(stand_in, 0o755)
        env = dict(os.environ, ORVANTA_DEMO_PORT=str(port), ORVANTA_VIEWER=stand_in, TMPDIR=scratch)
        result = subprocess.run(["bash", os.path.join(SOURCE, "scripts/run-viewer"), work], env=env,
                                capture_output=True, text=True, timeout=90)
        if result.returncode != 3:
            failures.append("run-viewer exit %d, not the viewer's 3:\n%s" % (result.returncode, result.stderr))
        if not os.path.exists(seen) or b"WMS_Capabilities" not in open(seen, "rb").read():
            failures.append("the viewer did not reach the demo WMS")
        deadline = time.monotonic() + 10
        while accepts(port) and time.monotonic() < deadline:
            time.sleep(0.1)
        if accepts(port):
            failures.append("the demo WMS still runs after the viewer exited")
        result = subprocess.run(["bash", os.path.join(SOURCE, "scripts/run-viewer"), work],
                                env=dict(env, ORVANTA_VIEWER=os.path.join(work, "absent")),
                                capture_output=True, text=True, timeout=30)
        if result.returncode == 0 or "no viewer" not in result.stderr:
            failures.append("a missing viewer was not reported: %d %s" % (result.returncode, result.stderr))


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        check_server(failures, scratch)
        check_run_viewer(failures, scratch)
        left = os.listdir(scratch)
        if left:
            failures.append("the demo server left files behind: %s" % left)
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
