"""A loopback HTTP server that behaves as a hostile or broken WMS server: redirects to other
schemes and local files, redirect chains (absolute, relative, every 3xx code), stalls, a
server that drips one byte a second, an endless body, a body announced as 2 GB, a slow body
for aborting, answers that arrive after a delay, header blocks written byte for byte, a
listener that never accepts, and a second listener (the "victim") that records every
connection made to it. Started and stopped by the checks themselves."""
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

import fixture_server

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import HOST, Threaded  # noqa: E402

CAPS = """<?xml version="1.0"?>
<WMT_MS_Capabilities version="1.1.1" xmlns:xlink="http://www.w3.org/1999/xlink">
<Service><Name>OGC:WMS</Name><Title>Slow</Title></Service>
<Capability><Request><GetMap><Format>image/png</Format><DCPType><HTTP><Get>
<OnlineResource xlink:href="{base}/png?"/></Get></HTTP></DCPType></GetMap></Request>
<Layer><Title>Top</Title><SRS>EPSG:4326</SRS><Layer queryable="1"><Name>dots</Name><Title>Dots</Title></Layer>
</Layer></Capability></WMT_MS_Capabilities>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, ctype=None, length=None, extra=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in extra:
            self.send_header(k, v)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def send(self, status, body=b"", ctype="text/plain", extra=()):
        self.head(status, ctype, len(body), extra)
        self.wfile.write(body)

    def stopping(self):
        return self.server.stop_event.is_set()

    def do_GET(self):
        srv = self.server
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        path = url.path
        with srv.lock:
            srv.requests.append((path, dict(self.headers)))
            srv.queries.append((path, q))
        base = f"http://127.0.0.1:{srv.server_address[1]}"
        if path == "/png":
            self.send(200, srv.png, "image/png")
        elif path == "/to":
            # A redirect to any location, with any 3xx code.
            self.send(int(q.get("code", "302")), b"", extra=[("Location", q["loc"])])
        elif path == "/chain":
            # n redirects before the image; relative locations when rel is set.
            n = int(q.get("n", "0"))
            code = int(q.get("code", "302"))
            if n <= 0:
                self.send(200, srv.png, "image/png")
                return
            nxt = f"chain?n={n - 1}&code={code}"
            self.send(code, b"", extra=[("Location", nxt if q.get("rel") else f"{base}/{nxt}")])
        elif path == "/stall":
            # Accepts and answers nothing.
            srv.stop_event.wait(120)
        elif path == "/drip":
            self.head(200, "image/png", 100000)
            for _ in range(120):
                if self.stopping():
                    return
                try:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(1)
        elif path == "/slow":
            # A long body in small pieces, fast enough for any low-speed limit.
            self.head(200, "image/png", 10000000)
            for _ in range(6000):
                if self.stopping():
                    return
                try:
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(0.01)
        elif path == "/endless":
            self.head(200, "image/png", extra=[("Connection", "close")])
            self.close_connection = True
            chunk = b"\0" * (1 << 20)
            try:
                while not self.stopping():
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif path == "/huge":
            self.head(200, "image/png", 2 * 1024 * 1024 * 1024)
            try:
                self.wfile.write(b"\x89PNG")
                self.wfile.flush()
            except OSError:
                return
            srv.stop_event.wait(60)
        elif path == "/late_caps":
            # The capabilities after a delay, for the dialog's responsiveness.
            srv.stop_event.wait(float(q.get("delay", "3")))
            self.send(200, CAPS.format(base=base).encode(), "text/xml")
        elif path == "/caps":
            self.send(200, CAPS.format(base=base).encode(), "text/xml")
        elif path == "/caps_xxe":
            # A document that names a remote DTD and external entities: a file and another port.
            victim = f"http://127.0.0.1:{srv.victim.port}"
            doc = (f'<?xml version="1.0"?>\n<!DOCTYPE WMT_MS_Capabilities SYSTEM "{victim}/caps.dtd" [\n'
                   '<!ENTITY secret SYSTEM "file:///etc/passwd">\n'
                   f'<!ENTITY remote SYSTEM "{victim}/entity">\n]>\n'
                   '<WMT_MS_Capabilities version="1.1.1"><Service><Title>T &secret; &remote;</Title></Service>'
                   '<Capability><Layer><Title>&secret;</Title><Name>n</Name></Layer></Capability>'
                   '</WMT_MS_Capabilities>')
            self.send(200, doc.encode(), "text/xml")
        elif path == "/empty":
            self.send(200, b"", "text/xml")
        elif path == "/empty_png":
            self.send(200, b"", "image/png")
        elif path == "/no_type":
            self.send(200, srv.png, None)
        elif path == "/no_features":
            self.send(200, b'<FeatureCollection><featureMember/></FeatureCollection>', "application/vnd.ogc.gml")
        elif path == "/features":
            self.send(200, b'<FeatureCollection><featureMember><lake><name>Blue</name></lake></featureMember>'
                      b'</FeatureCollection>', "application/vnd.ogc.gml")
        elif path == "/multipart_none":
            self.send(200, b"no parts here", "multipart/mixed; boundary=zz")
        elif path == "/status500":
            self.send(500, b"boom", "text/plain")
        elif path == "/caps_tiles_fail":
            tiles = ('<GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href="' + base +
                     '/status500?"/></Get></HTTP></DCPType></GetTileService>')
            self.send(200, CAPS.format(base=base).replace("</GetMap>", "</GetMap>" + tiles).encode(), "text/xml")
        elif path == "/hdr":
            # Header blocks written byte for byte: names and values that a lookup by substring
            # or of the first block gets wrong.
            png = srv.png
            case = q.get("case", "")
            ok = (f"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: {len(png)}\r\n"
                  "Connection: close\r\n\r\n").encode() + png
            to_png = "Location: /png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            raw = {
                "content-location": "HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\n" + to_png,
                "value-holds-name": "HTTP/1.1 302 Found\r\nX-Note: see Location: /wrong\r\n" + to_png,
                "lower-case": "HTTP/1.1 302 Found\r\nlocation: /png\r\ncontent-length: 0\r\nConnection: close\r\n\r\n",
                "blanks": "HTTP/1.1 302 Found\r\nLocation:    /png   \r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                "103-then-302": "HTTP/1.1 103 Early Hints\r\nLocation: /wrong\r\nContent-Type: text/html\r\n\r\n"
                                "HTTP/1.1 302 Found\r\n" + to_png,
            }
            if case in raw:
                body = raw[case].encode()
            elif case == "103-then-200":
                body = b"HTTP/1.1 103 Early Hints\r\nContent-Type: text/html\r\nLocation: /wrong\r\n\r\n" + ok
            elif case == "original-type":
                body = (f"HTTP/1.1 200 OK\r\nX-Original-Content-Type: text/html\r\nContent-Type: image/png\r\n"
                        f"Content-Length: {len(png)}\r\nConnection: close\r\n\r\n").encode() + png
            elif case == "type-in-other-value":
                body = (f"HTTP/1.1 200 OK\r\nX-Note: Content-Type: image/png\r\nContent-Type: text/plain\r\n"
                        f"Content-Length: {len(png)}\r\nConnection: close\r\n\r\n").encode() + png
            elif case == "lower-type":
                body = (f"HTTP/1.1 200 OK\r\ncontent-type:image/png\r\ncontent-length: {len(png)}\r\n"
                        "Connection: close\r\n\r\n").encode() + png
            else:
                body = b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            self.close_connection = True
            try:
                self.wfile.write(body)
                self.wfile.flush()
            except OSError:
                pass
        elif path == "/stall_body":
            # The headers of an image, then nothing.
            self.head(200, "image/png", 100000)
            self.wfile.flush()
            srv.stop_event.wait(120)
        elif path == "/drip200":
            # 200 bytes a second: above any low-speed limit of 100 bytes a second, for ever.
            self.head(200, "image/png", 500000)
            for _ in range(600):
                if self.stopping():
                    return
                try:
                    self.wfile.write(b"x" * 20)
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(0.1)
        elif path == "/blob":
            # A body the check put there: srv.blobs[name] = (content type, bytes).
            # (content type, bytes[, content encoding]): encoded bodies are sent unasked.
            ctype, data, *encoding = srv.blobs.get(q.get("name", ""), ("text/plain", b""))
            self.send(200, data, ctype, extra=[("Content-Encoding", encoding[0])] if encoding else ())
        elif path == "/caps_tiles_stall":
            # A tile service that answers nothing (or whatever q["to"] names).
            to = q.get("to", base + "/stall?").replace("&", "&amp;")
            tiles = ('<GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href="' + to +
                     '"/></Get></HTTP></DCPType></GetTileService>')
            self.send(200, CAPS.format(base=base).replace("</GetMap>", "</GetMap>" + tiles).encode(), "text/xml")
        elif path == "/echo":
            # The request's headers as the body, for the proxy checks.
            body = "".join(f"{k}: {v}\n" for k, v in self.headers.items()).encode()
            self.send(200, body, "text/plain")
        else:
            self.send(404, b"", "text/plain")


class Victim:
    """Another local service that nothing may reach: records every connection."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.connections = 0
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop_event.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.connections += 1
            conn.close()

    def stop(self):
        self.stop_event.set()
        self.thread.join()
        self.sock.close()


class NoAccept:
    """A port that listens and never accepts: connections wait in its queue for ever."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]

    def stop(self):
        self.sock.close()


def start(width=4, height=3):
    """The server, serving, with its victim listening; its attributes record what reached them."""
    srv = http.server.ThreadingHTTPServer((HOST, 0), Handler)
    srv.blobs = {}
    srv.noaccept = NoAccept()
    srv.daemon_threads = True
    srv.lock = threading.Lock()
    srv.requests = []
    srv.queries = []
    srv.stop_event = threading.Event()
    srv.png = fixture_server.png_bytes(width, height)
    srv.victim = Victim()
    try:
        srv.loopback = Threaded("hostile server", srv).start()
    except BaseException:
        srv.victim.stop()
        raise
    return srv


def stop(srv):
    srv.stop_event.set()  # stalled and slow answers end first
    srv.loopback.stop()
    srv.victim.stop()
    srv.noaccept.stop()


if __name__ == "__main__":
    # Standalone for the window tests: prints "listening on PORT PID" and serves until killed.
    import os
    import signal
    import sys
    server = start()
    print(f"listening on {server.server_address[1]} {os.getpid()}", flush=True)
    signal.signal(signal.SIGTERM, lambda *a: (stop(server), sys.exit(0)))
    while True:
        time.sleep(1)
