"""A loopback GetMap server that draws the world in EPSG:4326, EPSG:3857 and EPSG:32632 for the map
view's reference-system tests.

Each pixel is coloured from the longitude and latitude of its own centre (pyproj takes the
request's system to WGS 84): red and green count steps of two degrees of longitude and latitude
(wider than a pixel of any view the tests draw), blue tells the quadrant, every pixel opaque and
none white. Any mosaic of requests at one resolution
therefore equals one request of the whole, and a picture shows where on the earth each pixel
lies. A pixel whose centre has no longitude and latitude (outside the system) is transparent.
WMS 1.1.1 axis order (longitude first in EPSG:4326). Prints "listening on <port> <pid>" once ready.

GET /requests answers the GetMap requests received since the last such GET, one a line:
"<system> <minx> <miny> <maxx> <maxy>" as the request wrote them.
"""
import os
import sys
import threading

import numpy
import pyproj

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import QuietHandler, rgba_png, serve  # noqa: E402

SYSTEMS = ("EPSG:4326", "EPSG:3857", "EPSG:32632")
TO_LONLAT = {crs: pyproj.Transformer.from_crs(crs, "EPSG:4326", always_xy=True) for crs in SYSTEMS}


def world_png(crs, minx, miny, maxx, maxy, width, height):
    res_x, res_y = (maxx - minx) / width, (maxy - miny) / height
    xs = minx + (numpy.arange(width) + 0.5) * res_x
    ys = maxy - (numpy.arange(height) + 0.5) * res_y
    gx, gy = numpy.meshgrid(xs, ys)
    lon, lat = TO_LONLAT[crs].transform(gx, gy)
    known = numpy.isfinite(lon) & numpy.isfinite(lat) & (numpy.abs(lon) <= 180) & (numpy.abs(lat) <= 90)
    lon = numpy.where(known, lon, 0.0)
    lat = numpy.where(known, lat, 0.0)
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    pixels[:, :, 0] = 40 + numpy.floor((lon + 180.0) / 2.0).astype(numpy.int64)
    pixels[:, :, 1] = 40 + numpy.floor((lat + 90.0) / 2.0).astype(numpy.int64)
    pixels[:, :, 2] = 40 + 50 * (lon >= 0) + 100 * (lat >= 0)
    pixels[:, :, 3] = numpy.where(known, 255, 0)
    return rgba_png(pixels, compress_level=1)


RECEIVED = []
RECEIVED_LOCK = threading.Lock()


class Handler(QuietHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def do_GET(self):
        if self.path == "/requests":
            with RECEIVED_LOCK:
                body = "".join(line + "\n" for line in RECEIVED).encode()
                RECEIVED.clear()
            self.answer(200, "text/plain", body)
            return
        query = self.query()
        crs = query.get("SRS", query.get("CRS", ""))
        if query.get("REQUEST", "").lower() == "getmap":
            with RECEIVED_LOCK:
                RECEIVED.append("%s %s" % (crs, query.get("BBOX", "").replace(",", " ")))
        if query.get("REQUEST", "").lower() != "getmap" or crs not in SYSTEMS:
            self.answer(400, "text/plain", b"GetMap in %s only" % ", ".join(SYSTEMS).encode())
            return
        box = self.map_box(query)
        if box is None:
            return
        self.answer(200, "image/png", world_png(crs, *box))


sys.exit(serve(Handler))
