"""A tiny loopback GetMap server for the fetch worker tests.

Answers GetMap with a PNG of WIDTH x HEIGHT whose colour comes from the box: red = int(minx) % 256,
green = int(miny) % 256, blue = 7, alpha 200. LAYERS=broken answers text/plain; /count?layer=X
returns how many GetMap requests that layer got. Prints "listening on <port> <pid>" once ready.
"""
import http.server
import struct
import sys
import threading
import urllib.parse
import zlib

COUNTS = {}
LOCK = threading.Lock()


def png(width, height, rgba):
    row = b"\x00" + bytes(rgba) * width
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, kind, body):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k.upper(): v for k, v in urllib.parse.parse_qsl(url.query)}
        if url.path == "/count":
            with LOCK:
                self.answer("text/plain", str(COUNTS.get(query.get("LAYER"), 0)).encode())
            return
        layer = query.get("LAYERS", "")
        with LOCK:
            COUNTS[layer] = COUNTS.get(layer, 0) + 1
        if layer == "broken":
            self.answer("text/plain", b"no image here")
            return
        minx, miny = [float(v) for v in query["BBOX"].split(",")[:2]]
        width, height = int(query["WIDTH"]), int(query["HEIGHT"])
        self.answer("image/png", png(width, height, (int(minx) % 256, int(miny) % 256, 7, 200)))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
import os  # noqa: E402
print("listening on %d %d" % (server.server_address[1], os.getpid()), flush=True)
server.serve_forever()
