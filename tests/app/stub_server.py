"""What the viewer tests' loopback stub servers share: a handler that keeps quiet and answers in
one call, a threaded server on a free loopback port that takes a client gone mid-answer (a
cancelled refresh) as no fault, its "listening on PORT PID" announcement (what the tests'
LoopbackServer reads), and the PNG writers of their images.

A stub imports it after putting this folder on its path:
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
"""
import http.server
import io
import os
import struct
import sys
import urllib.parse
import zlib

GONE = (BrokenPipeError, ConnectionResetError)


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """Logs nothing; `answer` sends a whole answer."""

    def log_message(self, *args):
        pass

    def answer(self, code, kind, body):
        """Sends `body` (bytes, or text in UTF-8) as `kind` with status `code`; returns whether
        it went out in full (False: the client was gone)."""
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except GONE:
            return False
        return True

    def query(self):
        """The request's query parameters, their names in upper case."""
        return {k.upper(): v for k, v in urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query)}

    def map_box(self, query):
        """(minx, miny, maxx, maxy, width, height) of a GetMap `query`, or None once a 400 went
        out for a box or size that is not one (at most 4096 pixels a side)."""
        try:
            minx, miny, maxx, maxy = [float(v) for v in query["BBOX"].split(",")]
            width, height = int(query["WIDTH"]), int(query["HEIGHT"])
        except (KeyError, ValueError):
            self.answer(400, "text/plain", b"bad BBOX, WIDTH or HEIGHT")
            return None
        if not (0 < width <= 4096 and 0 < height <= 4096 and minx < maxx and miny < maxy):
            self.answer(400, "text/plain", b"bad size or box")
            return None
        return minx, miny, maxx, maxy, width, height


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], GONE):
            super().handle_error(request, client_address)


def serve(handler):
    """Serves `handler` on a free loopback port, announced on standard output, until SIGTERM (or
    an interrupt)."""
    server = Server(("127.0.0.1", 0), handler)
    print("listening on %d %d" % (server.server_address[1], os.getpid()), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


def solid_png(width, height, rgba):
    """A PNG of width x height pixels, all of colour `rgba` (four numbers 0..255)."""
    raw = (b"\x00" + bytes(rgba) * width) * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rgba_png(pixels, **options):
    """A PNG of a height x width x 4 numpy array of bytes (PIL's save `options` passed on)."""
    from PIL import Image
    out = io.BytesIO()
    Image.fromarray(pixels, "RGBA").save(out, "PNG", **options)
    return out.getvalue()
