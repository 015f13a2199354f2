"""Serves the capabilities documents of this folder on a free loopback port while a command
runs; the command finds the base URL in ORVANTA_CAPS_URL, and "@BASE@" in a document is
replaced by it; "late_<name>" serves <name> after three seconds, and "/late_done" says how many
such late answers have been sent in full so far. "generated.xml?layers=N&codes=M&first=CRS"
serves a large document of tests/fixtures/wms/make_big_capabilities.py (its defaults for what
is not given); its GetMap requests ("/wms?...") are answered with a PNG of the size asked for,
one colour, and "/getmaps" lists the query of each received so far, one a line. Any other path
answers 404.

usage: serve_caps.py <folder> <command> [args...]
"""
import http.server
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import HOST, Threaded  # noqa: E402
from stub_server import QuietHandler, solid_png  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "wms"))
import make_big_capabilities  # noqa: E402

FOLDER = os.path.abspath(sys.argv[1])
LATE_DONE = [0]
GETMAPS = []


class Handler(QuietHandler):
    def do_GET(self):
        name, _, query = self.path.partition("?")
        name = name.lstrip("/")
        if name == "late_done":
            self.answer(200, "text/plain", str(LATE_DONE[0]))
            return
        if name == "getmaps":
            self.answer(200, "text/plain", "".join(q + "\n" for q in GETMAPS))
            return
        if name == "wms":
            params = {k.upper(): v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
            GETMAPS.append(urllib.parse.unquote(query))
            try:
                width, height = int(params.get("WIDTH", "0")), int(params.get("HEIGHT", "0"))
            except ValueError:
                width = height = 0
            if params.get("REQUEST", "").lower() != "getmap" or not 0 < width <= 4096 or not 0 < height <= 4096:
                self.send_error(400)
                return
            self.answer(200, "image/png", solid_png(width, height, (30, 120, 200, 255)))
            return
        late = name.startswith("late_")
        # "late_<document>" answers with the document after three seconds.
        if late:
            time.sleep(3)
            name = name[len("late_"):]
        if name == "generated.xml":
            params = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
            body = make_big_capabilities.document(int(params.get("layers", "1018")), int(params.get("codes", "7000")),
                                                  params.get("first"))
            if self.answer(200, "text/xml", body.replace("@BASE@", BASE)) and late:
                LATE_DONE[0] += 1
            return
        path = os.path.join(FOLDER, name)
        if "/" in name or not name.endswith(".xml") or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read().replace(b"@BASE@", BASE.encode())
        if self.answer(200, "text/xml", body) and late:
            LATE_DONE[0] += 1


with Threaded("capabilities server", http.server.ThreadingHTTPServer((HOST, 0), Handler)) as server:
    BASE = server.url("/")
    env = dict(os.environ, ORVANTA_CAPS_URL=BASE,
               no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    rc = subprocess.call(sys.argv[2:], env=env)
sys.exit(rc)
