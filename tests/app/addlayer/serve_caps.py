"""Serves the capabilities documents of this folder on a free loopback port while a command
runs; the command finds the base URL in ORVANTA_CAPS_URL, and "@BASE@" in a document is
replaced by it; "late_<name>" serves <name> after three seconds, and "/late_done" says how many
such late answers have been sent in full so far. Any other path answers 404.

usage: serve_caps.py <folder> <command> [args...]
"""
import http.server
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import HOST, Threaded  # noqa: E402
from stub_server import QuietHandler  # noqa: E402

FOLDER = os.path.abspath(sys.argv[1])
LATE_DONE = [0]


class Handler(QuietHandler):
    def do_GET(self):
        name = self.path.split("?", 1)[0].lstrip("/")
        if name == "late_done":
            self.answer(200, "text/plain", str(LATE_DONE[0]))
            return
        late = name.startswith("late_")
        # "late_<document>" answers with the document after three seconds.
        if late:
            time.sleep(3)
            name = name[len("late_"):]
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
