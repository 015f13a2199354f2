"""The refresh worker against the demo WMS (MapProxy, started here on a free port): every tile
of a grid laid by the viewer must hold what PIL decodes from the same GetMap box fetched with
urllib, and the tiles must sit edge to edge at the pixel offsets the grid gave them.

usage: demo_wms_fetch_check.py <source dir> <mapview_demo_fetch>
"""
import io
import os
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import skip_or_fail  # noqa: E402

try:
    from PIL import Image
    import mapproxy  # noqa: F401
except ImportError as missing:
    skip_or_fail(str(missing))
from loopback_servers import Program, ServerDidNotStart  # noqa: E402

SOURCE, FETCH = os.path.abspath(sys.argv[1]), sys.argv[2]
PYTHON = "/usr/bin/python3"


def main():
    failures = []
    rows = []
    opaque = [0]
    with tempfile.TemporaryDirectory() as scratch:
        server = Program("demo server", [PYTHON, os.path.join(SOURCE, "app/demo/serve_demo.py"), "0"],
                         announce=r"^listening on (\d+)$", env=dict(os.environ, TMPDIR=scratch), stop_timeout=30)
        try:
            server.start()
        except ServerDidNotStart as error:
            print("FAIL:", error)
            return 1
        try:
            base = server.url("/pallisto?")
            env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
            run = subprocess.run([FETCH, base, "relief", scratch], env=env, capture_output=True, text=True,
                                 timeout=120)
            if run.returncode != 0:
                failures.append("worker left requests unfetched: %s" % run.stderr[-500:])
            rows = [line.split() for line in open(os.path.join(scratch, "index.txt"))]
            if len(rows) < 4:
                failures.append("expected a grid of several tiles, got %d" % len(rows))
            xs = sorted({int(r[7]) for r in rows})
            ys = sorted({int(r[8]) for r in rows})
            for a, b in zip(xs, xs[1:]):
                if b - a != 256:
                    failures.append("columns %d and %d are not one tile apart" % (a, b))
            for a, b in zip(ys, ys[1:]):
                if b - a != 128:
                    failures.append("rows %d and %d are not one tile apart" % (a, b))
            if xs and not (xs[0] <= 0 < xs[0] + 256) or ys and not (ys[-1] < 300 <= ys[-1] + 128):
                failures.append("grid does not cover the view: %s %s" % (xs, ys))
            for n, minx, miny, maxx, maxy, w, h, _px, _py, ready in rows:
                if ready != "1":
                    continue
                query = urllib.parse.urlencode({
                    "SERVICE": "WMS", "REQUEST": "GetMap", "VERSION": "1.3.0", "LAYERS": "relief",
                    "CRS": "EPSG:3857", "BBOX": "%s,%s,%s,%s" % (minx, miny, maxx, maxy), "WIDTH": w,
                    "HEIGHT": h, "STYLES": "", "FORMAT": "image/png", "TRANSPARENT": "TRUE"})
                with urllib.request.urlopen(base + query, timeout=30) as answer:
                    peer = Image.open(io.BytesIO(answer.read())).convert("RGBA")
                ours = open(os.path.join(scratch, "req_%s.rgba" % n), "rb").read()
                theirs = peer.tobytes()
                if len(ours) != len(theirs):
                    failures.append("tile %s: %d bytes, PIL %d" % (n, len(ours), len(theirs)))
                    continue
                bad = 0
                for i in range(0, len(ours), 4):
                    a = theirs[i + 3]
                    if ours[i + 3] != (255 if a >= 128 else 0):
                        bad += 1
                    elif a >= 128 and ours[i:i + 3] != theirs[i:i + 3]:
                        bad += 1
                opaque[0] += sum(1 for i in range(3, len(ours), 4) if ours[i] == 255)
                if bad:
                    failures.append("tile %s (%s,%s): %d pixels differ from PIL" % (n, minx, miny, bad))
        finally:
            server.stop()
    print("compared %d tiles, %d opaque pixels" % (len(rows), opaque[0]))
    if not opaque[0]:
        failures.append("every tile came back empty")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


sys.exit(main())
