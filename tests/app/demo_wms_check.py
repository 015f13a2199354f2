"""The local demo WMS that `make run` starts, checked with independent clients: owslib reads its
capabilities in both versions and fetches a map that PIL decodes; then scripts/run-viewer is run
with a stand-in viewer that fails, and must have served the WMS meanwhile and stopped it after.

usage: demo_wms_check.py <source dir>
"""
import io
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

try:
    from owslib.wms import WebMapService
    from PIL import Image
    import mapproxy  # noqa: F401
except ImportError as missing:
    print("SKIP: %s" % missing)
    sys.exit(77)

SOURCE = os.path.abspath(sys.argv[1])
PYTHON = "/usr/bin/python3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_in_use(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def check_server(failures, scratch):
    server = subprocess.Popen([PYTHON, os.path.join(SOURCE, "app/demo/serve_demo.py"), "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, TMPDIR=scratch))
    try:
        line = server.stdout.readline()
        if not line.startswith("listening on "):
            failures.append("demo server did not start: %r %s" % (line, server.stderr.read()))
            return
        port = int(line.split()[-1])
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
        with urllib.request.urlopen("http://127.0.0.1:%d/elsewhere" % port, timeout=5) as _:
            failures.append("a path outside /pallisto was answered")
    except urllib.error.HTTPError as error:
        if error.code != 404:
            failures.append("outside path gave %d" % error.code)
    finally:
        server.terminate()
        server.wait(timeout=10)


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
        while port_in_use(port) and time.monotonic() < deadline:
            time.sleep(0.1)
        if port_in_use(port):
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
