"""A tiny loopback GetMap server for the fetch worker tests.

Answers GetMap with a PNG of WIDTH x HEIGHT whose colour comes from the box: red = int(minx) % 256,
green = int(miny) % 256, blue = 7, alpha 200. LAYERS=broken answers text/plain; LAYERS=se_xml, xml_exception,
html_error and empty_body answer a service exception (application/vnd.ogc.se_xml, text/xml), an
HTML error page and an empty image body; LAYERS=stall answers
nothing at all; LAYERS=slow answers
like any other layer after 0.3 s; LAYERS=field paints each pixel from its own map position (red
and green the column and row of the pixel in a grid of the request's resolution from the map
origin), so that any mosaic of requests equals one request of the whole. /count?layer=X returns how
many GetMap requests that layer got, /log?layer=X their query strings, one a line.
Connections are kept open (HTTP/1.1); /stats returns "<most open at once> <opened in all> <most
requests at once> <open now>" and /reset clears those figures and the logs. Prints "listening on <port> <pid>" once ready.
"""
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import QuietHandler, rgba_png, serve, solid_png  # noqa: E402

EXCEPTION = (b'<?xml version="1.0" encoding="UTF-8"?>'
             b'<ServiceExceptionReport version="1.1.1"><ServiceException code="LayerNotDefined">'
             b'[LayerNotDefined] broken on purpose &lt;42&gt;</ServiceException></ServiceExceptionReport>')
FAILURES = {
    "se_xml": ("application/vnd.ogc.se_xml", EXCEPTION),
    "xml_exception": ("text/xml", EXCEPTION.replace(b"broken on purpose", b"also broken")),
    "html_error": ("text/html", b"<html><body><h1>Internal error</h1>the map is down</body></html>"),
    "empty_body": ("image/png", b""),
}
COUNTS = {}
LOG = {}
LOCK = threading.Lock()
# Connections are counted per epoch (since the last /reset): one opened before a reset (the test's
# own control connection, or one still closing) never counts as open afterwards. The most open at
# once is taken when an image is asked for, so a control request's own connection never adds to it.
STATS = {"epoch": 0, "open": 0, "max_open": 0, "opened": 0, "busy": 0, "max_busy": 0}


def field_png(minx, miny, maxx, maxy, width, height):
    import numpy
    res_x, res_y = (maxx - minx) / width, (maxy - miny) / height
    columns = numpy.floor((minx + (numpy.arange(width) + 0.5) * res_x) / res_x).astype(numpy.int64)
    rows = numpy.floor((maxy - (numpy.arange(height) + 0.5) * res_y) / res_y).astype(numpy.int64)
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    pixels[:, :, 0] = (columns % 256)[None, :]
    pixels[:, :, 1] = (rows % 256)[:, None]
    pixels[:, :, 2] = ((columns // 256)[None, :] * 7 + (rows // 256)[:, None] * 13) % 256
    pixels[:, :, 3] = 255
    return rgba_png(pixels)


class Handler(QuietHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body are separate writes; without this a kept-open connection waits for the
    # client's delayed acknowledgement on every answer.
    disable_nagle_algorithm = True

    counted_epoch = None

    def setup(self):
        super().setup()
        with LOCK:
            self.counted_epoch = STATS["epoch"]
            STATS["open"] += 1
            STATS["opened"] += 1

    def finish(self):
        try:
            super().finish()
        finally:
            with LOCK:
                if self.counted_epoch == STATS["epoch"]:
                    STATS["open"] -= 1

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = self.query()
        if url.path == "/count":
            with LOCK:
                self.answer(200, "text/plain", str(COUNTS.get(query.get("LAYER"), 0)).encode())
            return
        if url.path == "/log":
            with LOCK:
                self.answer(200, "text/plain", "\n".join(LOG.get(query.get("LAYER"), [])).encode())
            return
        if url.path == "/stats":
            with LOCK:
                figures = "%d %d %d %d" % (STATS["max_open"], STATS["opened"], STATS["max_busy"], STATS["open"])
            self.answer(200, "text/plain", figures.encode())
            return
        if url.path == "/reset":
            with LOCK:
                STATS.update(epoch=STATS["epoch"] + 1, open=0, max_open=0, opened=0, max_busy=0)
                LOG.clear()
            self.answer(200, "text/plain", b"ok")
            return
        layer = query.get("LAYERS", "")
        with LOCK:
            COUNTS[layer] = COUNTS.get(layer, 0) + 1
            LOG.setdefault(layer, []).append(url.query)
            STATS["max_open"] = max(STATS["max_open"], STATS["open"])
            STATS["busy"] += 1
            STATS["max_busy"] = max(STATS["max_busy"], STATS["busy"])
        try:
            if layer == "broken":
                self.answer(200, "text/plain", b"no image here")
                return
            if layer in FAILURES:
                kind, body = FAILURES[layer]
                self.answer(200, kind, body)
                return
            if layer == "stall":
                # Accepts the request and answers nothing (until the test stops the server).
                time.sleep(120)
                return
            # A short wait lets the requests of one pass overlap; "slow" keeps a refresh running.
            time.sleep(0.3 if layer == "slow" else 0.01)
            minx, miny, maxx, maxy = [float(v) for v in query["BBOX"].split(",")]
            width, height = int(query["WIDTH"]), int(query["HEIGHT"])
            if layer == "field":
                self.answer(200, "image/png", field_png(minx, miny, maxx, maxy, width, height))
                return
            self.answer(200, "image/png", solid_png(width, height, (int(minx) % 256, int(miny) % 256, 7, 200)))
        finally:
            with LOCK:
                STATS["busy"] -= 1


sys.exit(serve(Handler))
