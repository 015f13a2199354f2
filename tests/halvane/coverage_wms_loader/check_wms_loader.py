"""The WMS tile loader against a real server: MapProxy (its debug source) on loopback, started
and stopped here. The probe fetches every tile of a 640 x 384 section through the viewer's
client, stores it with the loader into RGB, GRAYSCALE and MONOCHROME coverages and reads each
section back; the read-back must equal the mosaic of the same GetMap requests fetched with urllib
and decoded by PIL (gray: the first byte of each pixel; monochrome: 255 is 0, anything else 1)."""
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, checked, failures, probe, skip_or_fail  # noqa: E402

try:
    import numpy as np
    from mapproxy.wsgiapp import make_wsgi_app
    from PIL import Image
    from socketserver import ThreadingMixIn
    from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server
except ImportError as e:
    skip_or_fail("missing python3-mapproxy, numpy or PIL: %s" % e)

PROBE = probe("halvane/coverage_wms_loader", "wms_loader_probe")
SOURCE = os.environ.get("ORVANTA_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


class ThreadingWSGIServer(ThreadingMixIn, WSGIServer):
    daemon_threads = True


def main():
    with tempfile.TemporaryDirectory(prefix="wms_loader_") as work:
        config = open(os.path.join(SOURCE, "tests", "peers", "mapproxy.yaml")).read().replace("@CACHE_DIR@", work)
        conf_path = os.path.join(work, "mapproxy.yaml")
        open(conf_path, "w").write(config)
        srv = make_server("127.0.0.1", 0, make_wsgi_app(conf_path), server_class=ThreadingWSGIServer,
                          handler_class=QuietHandler)
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        try:
            base = f"http://127.0.0.1:{srv.server_address[1]}/service"
            env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
            run = subprocess.run([PROBE, base, "grid", work], capture_output=True, text=True, timeout=300, env=env)
            check(run.returncode == 0, f"probe: {run.stderr[-2000:]}")
            lines = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
            tiles = [l for l in lines if "tile" in l]
            sections = [l for l in lines if "raw" in l]
            check(len(tiles) == 18, f"{len(tiles)} tiles fetched (3 x 2 per coverage)")
            check(len(sections) == 3, f"{len(sections)} sections read back")
            for sec in sections:
                name, w, h, bands = sec["coverage"], sec["width"], sec["height"], sec["bands"]
                got = np.fromfile(sec["raw"], dtype=np.uint8).reshape(h, w, bands)
                mosaic = np.zeros((512, 768, 4), dtype=np.uint8)
                for t in tiles:
                    if t["coverage"] != name:
                        continue
                    check(t["tile"].startswith(base + "?"), f"{name}: tile URL on the server")
                    with urllib.request.urlopen(t["tile"], timeout=30) as answer:
                        img = Image.open(io.BytesIO(answer.read())).convert("RGBA")
                    check(img.size == (256, 256), f"{name}: GetMap size {img.size}")
                    mosaic[t["row"]:t["row"] + 256, t["col"]:t["col"] + 256] = np.array(img)
                mosaic = mosaic[:h, :w]
                check((mosaic[:, :, 3] == 255).all(), f"{name}: opaque GetMap images")
                if name == "wms_rgb":
                    want = mosaic[:, :, :3]
                elif name == "wms_gray":
                    want = mosaic[:, :, :1]
                else:
                    want = np.where(mosaic[:, :, :1] == 255, 0, 1).astype(np.uint8)
                    check(0 < int(want.sum()) < want.size, f"{name}: both values present")
                check(len(np.unique(want)) > 1, f"{name}: the images are not blank")
                bad = int((got != want).any(axis=2).sum())
                check(bad == 0, f"{name}: {bad} pixels differ from the GetMap mosaic")
        finally:
            srv.shutdown()
    print(f"{checked[0]} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
