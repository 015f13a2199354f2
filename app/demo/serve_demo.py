"""Serves the demo WMS of mapproxy.yaml on 127.0.0.1 under the path /pallisto, so that
http://127.0.0.1:<port>/pallisto?service=WMS&request=GetCapabilities answers, and the demo's own
vector WMS (world_wms.py) under /pallisto/world, which MapProxy asks for the countries and the
coastlines. GetMap requests in a reference system that a layer's tiles or source are not drawn
in are warped here (reprojected_map.py), pixel by pixel, from what MapProxy draws in EPSG:3857.
The tiles are copied to a private folder first: the server's cache and lock files
never land in the tree, and every path MapProxy uses is absolute.

usage: /usr/bin/python3 serve_demo.py [port]   (default 8080; port 0 picks a free one and
prints "listening on <port>" once ready)
"""
import os
import shutil
import signal
import sys
import tempfile
from socketserver import ThreadingMixIn
from urllib.parse import parse_qsl, urlencode
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

import yaml
from mapproxy.wsgiapp import make_wsgi_app

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reprojected_map  # noqa: E402
import world_wms  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "/pallisto"
WORLD = PREFIX + "/world"


class ThreadingServer(ThreadingMixIn, WSGIServer):
    # MapProxy fetches from the vector WMS of this same server while it answers a request.
    daemon_threads = True


class QuietHandler(WSGIRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def pixel_names_of_1_3(environ):
    # A 1.3.0 GetFeatureInfo names the pixel I and J; clients that send X and Y under every
    # version (the viewer does) are answered too: I and J are added from them.
    pairs = parse_qsl(environ.get("QUERY_STRING", ""), keep_blank_values=True)
    keys = {k.upper(): v for k, v in pairs}
    if (keys.get("REQUEST", "").lower() == "getfeatureinfo" and keys.get("VERSION") == "1.3.0"
            and "I" not in keys and "J" not in keys and "X" in keys and "Y" in keys):
        pairs += [("I", keys["X"]), ("J", keys["Y"])]
        environ["QUERY_STRING"] = urlencode(pairs)


def call(app, environ, query):
    # One request to MapProxy inside this process: (content type, body).
    inner = dict(environ, QUERY_STRING=query)
    answer = {}

    def start_response(status, headers, exc_info=None):
        answer["type"] = dict((k.lower(), v) for k, v in headers).get("content-type", "")
        return lambda data: None

    body = app(inner, start_response)
    try:
        data = b"".join(body)
    finally:
        if hasattr(body, "close"):
            body.close()
    return answer.get("type", ""), data


def prefixed(app, world, warp):
    # /pallisto and /pallisto/service are the WMS endpoint; /pallisto/world is the vector WMS;
    # the rest of MapProxy stays below /pallisto.
    def handle(environ, start_response):
        path = environ.get("PATH_INFO", "")
        if path == WORLD:
            return world(environ, start_response)
        if path != PREFIX and not path.startswith(PREFIX + "/"):
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"not found\n"]
        pixel_names_of_1_3(environ)
        rest = path[len(PREFIX):] or "/service"
        environ["SCRIPT_NAME"] = PREFIX
        environ["PATH_INFO"] = rest
        if rest in ("/service", "/wms"):
            params = reprojected_map.query_params(environ)
            if warp.wants(params):
                warped = warp.answer(params, lambda query: call(app, environ, query))
                if warped is not None:
                    mime, body = warped
                    start_response("200 OK", [("Content-Type", mime), ("Content-Length", str(len(body)))])
                    return [body]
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
        world = world_wms.make_app(os.path.join(HERE, "world.json.gz"))
        server = make_server("127.0.0.1", port, None, server_class=ThreadingServer, handler_class=QuietHandler)
        # MapProxy reaches the vector WMS on loopback, never through a proxy of the environment.
        for name in ("no_proxy", "NO_PROXY"):
            os.environ[name] = ",".join(filter(None, [os.environ.get(name, ""), "127.0.0.1"]))
        with open(os.path.join(HERE, "mapproxy.yaml"), encoding="utf-8") as f:
            config = yaml.safe_load(f)
        vector_wms = "http://127.0.0.1:%d%s" % (server.server_port, WORLD)
        for source in config["sources"].values():
            if source.get("req", {}).get("url") == "VECTOR_WMS":
                source["req"]["url"] = vector_wms
        config["caches"]["relief_cache"]["cache"]["filename"] = os.path.join(work, "demo.mbtiles")
        config["caches"]["countries_cache"]["cache"]["directory"] = os.path.join(work, "countries_tiles")
        config.setdefault("globals", {}).setdefault("cache", {}).update(
            {"base_dir": os.path.join(work, "cache"), "lock_dir": os.path.join(work, "locks")})
        effective = os.path.join(work, "mapproxy.yaml")
        with open(effective, "w", encoding="utf-8") as f:
            yaml.safe_dump(config, f)
        server.set_app(prefixed(make_wsgi_app(effective), world, reprojected_map.Reprojector(config)))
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
