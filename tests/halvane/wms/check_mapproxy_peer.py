"""The client against a real WMS server: MapProxy on loopback (through wsgiref), started and
stopped here. GetCapabilities through our client compared with OWSLib's reading of the same
URL; GetMap through our client decoded to RGBA of exactly the requested size and compared
with the same request made by urllib (and by OWSLib) and decoded by PIL."""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

from testlib import skip_or_fail

tool = sys.argv[1]
source_dir = os.environ.get("ORVANTA_SOURCE_DIR", "")
try:
    from mapproxy.wsgiapp import make_wsgi_app
    from owslib.wms import WebMapService
    from PIL import Image
    from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server
    from socketserver import ThreadingMixIn
except ImportError as e:
    skip_or_fail("missing python3-mapproxy, python3-owslib or python3-pil: %s" % e)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402
from loopback_servers import HOST, Threaded  # noqa: E402


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


class ThreadingWSGIServer(ThreadingMixIn, WSGIServer):
    daemon_threads = True


def run(*args):
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def same_pixels(got, want):
    # Halvane keeps transparency as a mask (alpha 128 and above is present).
    if got is None or len(got) != len(want):
        return False
    for i in range(0, len(want), 4):
        a = want[i + 3]
        if a < 128:
            if got[i + 3] != 0:
                return False
        elif a == 255 and got[i:i + 4] != want[i:i + 4]:
            return False
        elif got[i + 3] != 255:
            return False
    return True


work = tempfile.mkdtemp(prefix="wms_mapproxy_")
srv = None
try:
    config = open(os.path.join(source_dir, "tests", "peers", "mapproxy.yaml")).read().replace("@CACHE_DIR@", work)
    conf_path = os.path.join(work, "mapproxy.yaml")
    open(conf_path, "w").write(config)
    app = make_wsgi_app(conf_path)
    srv = Threaded("MapProxy", make_server(HOST, 0, app, server_class=ThreadingWSGIServer,
                                           handler_class=QuietHandler)).start()
    base = srv.url("/service")

    for version in ("1.1.1", "1.3.0"):
        caps_url = f"{base}?SERVICE=WMS&REQUEST=GetCapabilities&VERSION={version}"
        rc, text, err = run("load", caps_url)
        check(rc == 0, f"{version}: capabilities not loaded: {err.strip()}")
        if rc != 0:
            continue
        cat = json.loads(text.splitlines()[0])
        peer = WebMapService(caps_url, version=version)
        check(cat["version"] == version, f"{version}: version {cat['version']}")
        check(cat["title"] == peer.identification.title, f"{version}: title")
        check(cat["formats"] == peer.getOperationByName("GetMap").formatOptions, f"{version}: formats")
        getmap = cat["getmap"]
        check(getmap == peer.getOperationByName("GetMap").methods[0]["url"], f"{version}: GetMap address {getmap}")
        layers = {}

        def collect(ls):
            for l in ls:
                if l["name"]:
                    layers[l["name"]] = l
                collect(l["children"])
        collect(cat["layers"])
        check(set(layers) == {k for k in peer.contents if peer.contents[k].name}, f"{version}: layer names")
        grid = layers.get("grid")
        if not grid:
            continue
        pl = peer["grid"]
        check(grid["title"] == pl.title, f"{version}: layer title")
        check({c for e in grid["crs"] for c in e.split()} == set(pl.crsOptions), f"{version}: CRS lists")
        check(all(abs(a - b) < 1e-9 for a, b in zip(grid["geo"], pl.boundingBoxWGS84)), f"{version}: geo box")

        # GetMap at the sizes and formats asked; 1.3.0 with EPSG:4326 writes the box latitude first.
        crs_key = "CRS" if version >= "1.3.0" else "SRS"
        swap = 1 if version == "1.3.0" else 0
        for fmt, w, h in (("image/png", 64, 32), ("image/png", 31, 17), ("image/jpeg", 40, 40)):
            box = (-20.0, -10.0, 40.0, 20.0)
            out = os.path.join(work, "map.rgba")
            if os.path.exists(out):
                os.remove(out)
            rc, _, err = run("map", out, getmap, version, "grid", "EPSG:4326", swap, *box, w, h, "", fmt)
            check(rc == 0, f"{version} {fmt} {w}x{h}: no image: {err.strip()}")
            if rc != 0:
                continue
            got = open(out, "rb").read()
            check(len(got) == w * h * 4, f"{version} {fmt}: {len(got)} bytes")
            sent = (box[1], box[0], box[3], box[2]) if swap else box
            url = (f"{getmap}SERVICE=WMS&REQUEST=GetMap&VERSION={version}&LAYERS=grid&{crs_key}=EPSG:4326"
                   f"&BBOX={','.join('%.6f' % v for v in sent)}&WIDTH={w}&HEIGHT={h}&STYLES=&FORMAT={fmt}"
                   f"&TRANSPARENT=TRUE&BGCOLOR=0xFFFFFF")
            with urllib.request.urlopen(url, timeout=30) as r:
                img = Image.open(io.BytesIO(r.read()))
            check(img.size == (w, h), f"{version}: peer size {img.size}")
            want = img.convert("RGBA").tobytes()
            if fmt == "image/jpeg":
                diff = max(abs(a - b) for a, b in zip(got, want))
                check(diff <= 2, f"{version} jpeg {w}x{h}: largest difference {diff}")
            else:
                check(same_pixels(got, want), f"{version} png {w}x{h}: pixels differ from urllib + PIL")
            if fmt == "image/png" and version == "1.1.1":
                peer_img = peer.getmap(layers=["grid"], srs="EPSG:4326", bbox=box, size=(w, h), format=fmt,
                                       transparent=True, bgcolor="0xFFFFFF")
                pwant = Image.open(io.BytesIO(peer_img.read())).convert("RGBA").tobytes()
                check(same_pixels(got, pwant), f"{w}x{h}: pixels differ from OWSLib's GetMap")
finally:
    if srv is not None:
        srv.stop()
    shutil.rmtree(work, ignore_errors=True)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
