"""A small HTTP server on loopback that answers with the quirks a WMS client must survive:
302 chains and loops, a 302 without Location, bad statuses, wrong or parameterised content
types, truncated bodies, multipart GetFeatureInfo answers, and a capabilities document
whose tile service fails. Started and stopped by the checks themselves."""
import http.server
import io
import os
import struct
import sys
import threading
import urllib.parse
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import HOST, Threaded  # noqa: E402


def png_bytes(width, height, seed=0):
    img = Image.new("RGBA", (width, height))
    img.putdata([((x * 37 + seed) % 256, (y * 53) % 256, (x * y + seed) % 256, 255 if (x + y) % 3 else 0)
                 for y in range(height) for x in range(width)])
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def encoded(fmt, width, height, **options):
    """The test pattern without alpha in another format (GIF, TIFF, JPEG)."""
    img = Image.frombytes("RGBA", (width, height), Image.open(io.BytesIO(png_bytes(width, height))).tobytes())
    img = img.convert("RGB")
    if fmt == "GIF":
        img = img.convert("P", palette=Image.ADAPTIVE, colors=16)
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def png_claiming(width, height):
    """A PNG whose header claims a huge image over one short compressed row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64))
            + chunk(b"IEND", b""))


CAPS = """<?xml version="1.0"?>
<WMT_MS_Capabilities version="1.1.1" xmlns:xlink="http://www.w3.org/1999/xlink">
<Service><Name>OGC:WMS</Name><Title>Fixture</Title></Service>
<Capability><Request>
<GetMap><Format>image/png</Format><DCPType><HTTP><Get><OnlineResource xlink:href="{base}/png?"/></Get></HTTP></DCPType></GetMap>
{tiles}
</Request>
<Layer><Title>Top</Title><SRS>EPSG:4326</SRS><Layer queryable="1"><Name>dots</Name><Title>Dots</Title></Layer></Layer>
</Capability></WMT_MS_Capabilities>
"""

TILES_REQUEST = ('<GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href="{base}/{path}?"/></Get></HTTP>'
                 '</DCPType></GetTileService>')

TILE_SERVICE = """<WMS_Tile_Service version="0.1.0"><Service><Name>T</Name><Title>Fixture tiles</Title></Service>
<TiledPatterns><TiledGroup><Name>dots</Name><Title>Dots</Title>
<LatLonBoundingBox minx="-180" miny="-90" maxx="180" maxy="90"/>
<TilePattern><![CDATA[request=GetMap&layers=dots&srs=EPSG:4326&format=image/png&styles=&width=4&height=3&bbox=-180,-90,0,90]]></TilePattern>
</TiledGroup></TiledPatterns></WMS_Tile_Service>
"""

GFI_XML = ('<?xml version="1.0"?><FeatureCollection xmlns:gml="http://www.opengis.net/gml"><featureMember>'
           '<lake><name>Blue</name><geom><gml:Point srsName="EPSG:4326"><gml:coordinates>10,45</gml:coordinates>'
           '</gml:Point></geom></lake></featureMember><featureMember><lake><name>Green</name></lake></featureMember>'
           '</FeatureCollection>')


EXCEPTION_111 = (b'<?xml version="1.0"?>\n<ServiceExceptionReport version="1.1.1"><ServiceException code="LayerNotDefined">'
                 b'\n  layer "nosuch" broken on purpose &lt;42&gt;\n</ServiceException></ServiceExceptionReport>')
EXCEPTION_130 = (b'<ServiceExceptionReport xmlns="http://www.opengis.net/ogc" version="1.3.0">'
                 b'<ServiceException code="InvalidCRS">CRS EPSG:9 not offered</ServiceException>'
                 b'<ServiceException>second line</ServiceException></ServiceExceptionReport>')
EXCEPTION_OWS = (b'<ows:ExceptionReport xmlns:ows="http://www.opengis.net/ows/1.1"><ows:Exception exceptionCode="NoApplicableCode">'
                 b'<ows:ExceptionText>backend down</ows:ExceptionText></ows:Exception></ows:ExceptionReport>')
ERROR_PAGE = b"<html><head><title>502 Bad\n Gateway</title></head><body><h1>Bad Gateway</h1></body></html>"
# path: (status, Content-Type, body)
ANSWERS = {
    "/exc_se_xml": (200, "application/vnd.ogc.se_xml", EXCEPTION_111),
    "/exc_text_xml": (200, "text/xml; charset=UTF-8", EXCEPTION_130),
    "/exc_application_xml": (200, "application/xml", EXCEPTION_OWS),
    "/exc_as_png": (200, "image/png", EXCEPTION_111),
    "/exc_status400": (400, "application/vnd.ogc.se_xml", EXCEPTION_111),
    "/error_page": (200, "text/html", ERROR_PAGE),
    "/empty_html": (200, "text/html", b""),
    # A TIFF header whose first directory lies beyond the end, and one with a directory of
    # nothing but an unknown compression.
    "/tiff_no_directory": (200, "image/tiff", b"II*\x00\x00\x10\x00\x00" + b"\x00" * 16),
    "/tiff_bad_compression": (200, "image/tiff", b"II*\x00\x08\x00\x00\x00\x04\x00"
                              b"\x00\x01\x03\x00\x01\x00\x00\x00\x04\x00\x00\x00"
                              b"\x01\x01\x03\x00\x01\x00\x00\x00\x03\x00\x00\x00"
                              b"\x03\x01\x03\x00\x01\x00\x00\x00\x39\x30\x00\x00"
                              b"\x11\x01\x04\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", ctype=None, extra=(), length=None):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        srv = self.server
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        with srv.lock:
            srv.hits[path] = srv.hits.get(path, 0) + 1
        base = f"http://127.0.0.1:{srv.server_address[1]}"
        if path == "/png":
            self.send(200, srv.png, "image/png")
        elif path == "/png_param":
            self.send(200, srv.png, "image/png; mode=8bit")
        elif path == "/png_lower":
            self.send_response(200)
            body = srv.png
            self.send_header("content-type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif path == "/exception":
            self.send(200, b"<ServiceExceptionReport><ServiceException>no</ServiceException></ServiceExceptionReport>",
                      "application/vnd.ogc.se_xml")
        elif path in ANSWERS:
            # What servers send instead of an image: exception reports under every media type,
            # an error page, nothing.
            status, ctype, body = ANSWERS[path]
            self.send(status, body, ctype)
        elif path == "/garbage":
            self.send(200, b"\x89PNG\r\n\x1a\nthis is not a png at all", "image/png")
        elif path in ("/gif", "/tiff", "/jpeg"):
            self.send(200, srv.encoded[path[1:]], "image/" + path[1:])
        elif path == "/bomb":
            self.send(200, png_claiming(20000, 20000), "image/png")
        elif path == "/status500":
            self.send(500, b"boom", "text/plain")
        elif path == "/status404":
            self.send(404, b"", "text/plain")
        elif path == "/moved301":
            self.send(301, b"", "text/plain", [("Location", base + "/png")])
        elif path == "/redirect":
            hops = int(query.get("n", ["1"])[0])
            target = base + (f"/redirect?n={hops - 1}" if hops > 1 else "/png")
            self.send(302, b"", "text/plain", [("Location", target)])
        elif path == "/loop":
            self.send(302, b"", "text/plain", [("Location", base + "/loop")])
        elif path == "/nolocation":
            self.send(302, b"", "text/plain")
        elif path == "/truncated":
            body = srv.png[: len(srv.png) // 2]
            self.send(200, body, "image/png", length=len(srv.png))
            self.close_connection = True
        elif path == "/caps":
            self.send(200, CAPS.format(base=base, tiles="").encode(), "text/xml")
        elif path == "/caps_tiled":
            tiles = TILES_REQUEST.format(base=base, path="tileservice")
            self.send(200, CAPS.format(base=base, tiles=tiles).encode(), "text/xml")
        elif path == "/caps_tiles_fail":
            tiles = TILES_REQUEST.format(base=base, path="status500")
            self.send(200, CAPS.format(base=base, tiles=tiles).encode(), "text/xml")
        elif path == "/tileservice":
            self.send(200, TILE_SERVICE.encode(), "application/vnd.ogc.wms_xml")
        elif path == "/gfi_multipart":
            b = "XyZ"
            body = (f"--{b}\r\nContent-Type: text/html\r\n\r\n<html><body>hello</body></html>\r\n"
                    f"--{b}\r\nContent-Type: text/xml\r\n\r\n{GFI_XML}\r\n--{b}--\r\n").encode()
            self.send(200, body, f"multipart/mixed; boundary={b}")
        elif path == "/gfi":
            self.send(200, GFI_XML.encode(), "application/vnd.ogc.gml")
        elif path == "/gfi_redirect":
            self.send(302, b"", "text/plain", [("Location", base + "/gfi")])
        else:
            self.send(404, b"", "text/plain")


def start(width=4, height=3):
    """The server, serving; its attributes hold what the checks compare against."""
    srv = http.server.ThreadingHTTPServer((HOST, 0), Handler)
    srv.daemon_threads = True
    srv.lock = threading.Lock()
    srv.hits = {}
    srv.png = png_bytes(width, height)
    srv.encoded = {"gif": encoded("GIF", width, height), "tiff": encoded("TIFF", width, height),
                   "jpeg": encoded("JPEG", width, height, quality=90)}
    srv.loopback = Threaded("fixture server", srv).start()
    return srv


def stop(srv):
    srv.loopback.stop()
