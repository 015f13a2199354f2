"""A loopback GetMap server for EPSG:4326 that can be told to fail: GET /fail makes every later
GetMap answer 500, GET /answer makes them draw again. Each pixel is coloured from the longitude
and latitude of its own centre (steps of two degrees), opaque. Prints "listening on <port> <pid>"
once ready.
"""
import os
import sys
import threading

import numpy

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import QuietHandler, rgba_png, serve  # noqa: E402

STATE = {"failing": False}
LOCK = threading.Lock()


def world_png(minx, miny, maxx, maxy, width, height):
    xs = minx + (numpy.arange(width) + 0.5) * (maxx - minx) / width
    ys = maxy - (numpy.arange(height) + 0.5) * (maxy - miny) / height
    lon, lat = numpy.meshgrid(xs, ys)
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    pixels[:, :, 0] = 40 + numpy.clip(numpy.floor((lon + 180.0) / 2.0), 0, 200).astype(numpy.int64)
    pixels[:, :, 1] = 40 + numpy.clip(numpy.floor((lat + 90.0) / 2.0), 0, 200).astype(numpy.int64)
    pixels[:, :, 2] = 40 + 50 * (lon >= 0) + 100 * (lat >= 0)
    pixels[:, :, 3] = 255
    return rgba_png(pixels, compress_level=1)


class Handler(QuietHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def do_GET(self):
        if self.path in ("/fail", "/answer"):
            with LOCK:
                STATE["failing"] = self.path == "/fail"
            self.answer(200, "text/plain", b"OK")
            return
        query = self.query()
        with LOCK:
            failing = STATE["failing"]
        if failing:
            self.answer(500, "text/plain", b"told to fail")
            return
        box = self.map_box(query)
        if box is None:
            return
        self.answer(200, "image/png", world_png(*box))


sys.exit(serve(Handler))
