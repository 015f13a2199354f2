"""A loopback GetMap server whose answer depends on the request's path, for the refresh tests of
busy servers.

/ok answers a PNG of WIDTH x HEIGHT coloured from the box (red = int(minx) % 256, green =
int(miny) % 256, blue = 7, opaque). /s503 answers 503 without Retry-After; /ra2, /ra3600 and /ragarbage answer 503 with
"Retry-After: 2", "Retry-After: 3600" and "Retry-After: soon, perhaps"; /s429 answers 429
without Retry-After. /count?path=/X returns how many GetMap requests /X got, /reset clears the
counts. Prints "listening on <port> <pid>" once ready.
"""
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import GONE, QuietHandler, serve, solid_png  # noqa: E402

BUSY = {
    "/s503": (503, None),
    "/ra2": (503, "2"),
    "/ra3600": (503, "3600"),
    "/ragarbage": (503, "soon, perhaps"),
    "/s429": (429, None),
}
COUNTS = {}
LOCK = threading.Lock()


class Handler(QuietHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def busy(self, code, retry_after):
        body = b"busy, come back later"
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        if retry_after is not None:
            self.send_header("Retry-After", retry_after)
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except GONE:
            pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = self.query()
        if url.path == "/count":
            with LOCK:
                self.answer(200, "text/plain", str(COUNTS.get(query.get("PATH"), 0)).encode())
            return
        if url.path == "/reset":
            with LOCK:
                COUNTS.clear()
            self.answer(200, "text/plain", b"ok")
            return
        with LOCK:
            COUNTS[url.path] = COUNTS.get(url.path, 0) + 1
        if url.path in BUSY:
            self.busy(*BUSY[url.path])
            return
        if url.path != "/ok":
            self.answer(404, "text/plain", b"no such path")
            return
        # A short wait lets the requests of one pass overlap.
        time.sleep(0.01)
        minx, miny = [float(v) for v in query["BBOX"].split(",")[:2]]
        width, height = int(query["WIDTH"]), int(query["HEIGHT"])
        data = solid_png(width, height, (int(minx) % 256, int(miny) % 256, 7, 255))
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except GONE:
            pass


sys.exit(serve(Handler))
