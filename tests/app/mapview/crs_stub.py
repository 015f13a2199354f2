"""A loopback GetMap server that draws the world in EPSG:4326, EPSG:3857 and EPSG:32632 for the map
view's reference-system tests.

Each pixel is coloured from the longitude and latitude of its own centre (pyproj takes the
request's system to WGS 84): red and green count steps of two degrees of longitude and latitude
(wider than a pixel of any view the tests draw), blue tells the quadrant, every pixel opaque and
none white. Any mosaic of requests at one resolution
therefore equals one request of the whole, and a picture shows where on the earth each pixel
lies. A pixel whose centre has no longitude and latitude (outside the system) is transparent.
WMS 1.1.1 axis order (longitude first in EPSG:4326). Prints "listening on <port> <pid>" once ready.
"""
import http.server
import io
import os
import sys
import urllib.parse

import numpy
import pyproj
from PIL import Image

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
    out = io.BytesIO()
    Image.fromarray(pixels, "RGBA").save(out, "PNG", compress_level=1)
    return out.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, code, kind, body):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        query = {k.upper(): v for k, v in urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query)}
        crs = query.get("SRS", query.get("CRS", ""))
        if query.get("REQUEST", "").lower() != "getmap" or crs not in SYSTEMS:
            self.answer(400, "text/plain", b"GetMap in %s only" % ", ".join(SYSTEMS).encode())
            return
        try:
            minx, miny, maxx, maxy = [float(v) for v in query["BBOX"].split(",")]
            width, height = int(query["WIDTH"]), int(query["HEIGHT"])
        except (KeyError, ValueError):
            self.answer(400, "text/plain", b"bad BBOX, WIDTH or HEIGHT")
            return
        if not (0 < width <= 4096 and 0 < height <= 4096 and minx < maxx and miny < maxy):
            self.answer(400, "text/plain", b"bad size or box")
            return
        self.answer(200, "image/png", world_png(crs, minx, miny, maxx, maxy, width, height))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
print("listening on %d %d" % (server.server_address[1], os.getpid()), flush=True)
server.serve_forever()
