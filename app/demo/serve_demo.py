"""Serves the demo WMS of mapproxy.yaml on 127.0.0.1 under the path /pallisto, so that
http://127.0.0.1:<port>/pallisto?service=WMS&request=GetCapabilities answers. The tiles are
copied to a private folder first: the server's cache and lock files never land in the tree.

usage: /usr/bin/python3 serve_demo.py [port]   (default 8080; port 0 picks a free one and
prints "listening on <port>" once ready)
"""
import os
import shutil
import signal
import sys
import tempfile
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

import yaml
from mapproxy.wsgiapp import make_wsgi_app

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "/pallisto"


class QuietHandler(WSGIRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def prefixed(app):
    # /pallisto and /pallisto/service are the WMS endpoint; the rest of MapProxy stays below /pallisto.
    def handle(environ, start_response):
        path = environ.get("PATH_INFO", "")
        if path != PREFIX and not path.startswith(PREFIX + "/"):
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"not found\n"]
        rest = path[len(PREFIX):] or "/service"
        environ["SCRIPT_NAME"] = PREFIX
        environ["PATH_INFO"] = rest
        return app(environ, start_response)
    return handle


WORK = None


def stop(signum, frame):
    # Ends the process at once, whatever MapProxy is doing (it may catch exceptions in a
    # request, or keep worker threads): the private folder goes, then the process.
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)
    os._exit(0)


def main():
    global WORK
    # Background jobs of a script start with SIGINT ignored; both signals end the server cleanly.
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8080
    work = WORK = tempfile.mkdtemp(prefix="orvanta-demo-wms-")
    try:
        shutil.copy(os.path.join(HERE, "demo.mbtiles"), os.path.join(work, "demo.mbtiles"))
        with open(os.path.join(HERE, "mapproxy.yaml"), encoding="utf-8") as f:
            config = yaml.safe_load(f)
        config["caches"]["relief_cache"]["cache"]["filename"] = os.path.join(work, "demo.mbtiles")
        config.setdefault("globals", {}).setdefault("cache", {}).update(
            {"base_dir": os.path.join(work, "cache"), "lock_dir": os.path.join(work, "locks")})
        effective = os.path.join(work, "mapproxy.yaml")
        with open(effective, "w", encoding="utf-8") as f:
            yaml.safe_dump(config, f)
        app = prefixed(make_wsgi_app(effective))
        server = make_server("127.0.0.1", port, app, server_class=WSGIServer, handler_class=QuietHandler)
        print("listening on %d" % server.server_port, flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        finally:
            server.server_close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
