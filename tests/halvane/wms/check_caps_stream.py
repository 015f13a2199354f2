"""Capabilities and tile-service documents read as they arrive over HTTP (as they are and
gzip-encoded) give the catalogue that the whole cleaned text gives: every fixture document, a
large generated one, and the tile service loaded after a capabilities document. A second load
of the same URL comes from the session's cache and gives the same catalogue again."""
import gzip
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
source = os.environ.get("ORVANTA_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(source, "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

import hostile_server  # noqa: E402

folder = os.path.join(source, "tests", "fixtures", "wms")
env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}


def whole(kind, path):
    p = subprocess.run([tool, kind, path], capture_output=True, timeout=120, env=env)
    check(p.returncode == 0, f"{kind} {path}: {p.stderr[-300:]!r}")
    return json.loads(p.stdout.decode("utf-8")) if p.returncode == 0 else None


def loaded(url, times=1):
    p = subprocess.run([tool, "load"] + [url] * times, capture_output=True, timeout=120, env=env)
    lines = p.stdout.decode("utf-8").splitlines()
    check(p.returncode == 0 and len(lines) == times + 1, f"load {url}: {p.stderr[-300:]!r}")
    return [json.loads(line) for line in lines[:times]] if p.returncode == 0 else []


with tempfile.TemporaryDirectory() as work:
    big = os.path.join(work, "big.xml")
    subprocess.run([sys.executable, os.path.join(folder, "make_big_capabilities.py"), big], check=True)
    documents = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.startswith("wms") and
                       f.endswith(".xml")) + [big]
    srv = hostile_server.start()
    try:
        base = f"http://127.0.0.1:{srv.server_address[1]}"
        tiles_path = os.path.join(folder, "getTileService-demo.xml")
        tiles_expected = whole("tiles", tiles_path)
        with open(tiles_path, "rb") as f:
            tiles = f.read()
        srv.blobs["tiles"] = ("text/xml", tiles)
        for path in documents:
            name = os.path.basename(path)
            with open(path, "rb") as f:
                data = f.read()
            # A document that names a real server is pointed at this one (its tile service too).
            data = data.replace(b"http://wms.jpl.nasa.gov/wms.cgi?", f"{base}/blob?name=tiles&amp;".encode())
            copy = os.path.join(work, name)
            with open(copy, "wb") as f:
                f.write(data)
            expected = whole("caps", copy)
            if expected and expected["gettileservice"]:
                expected["tile_service"] = tiles_expected["tile_service"]
                expected["groups"] = tiles_expected["groups"]
            for encoding in (None, "gzip"):
                srv.blobs["caps"] = ("text/xml", gzip.compress(data), "gzip") if encoding else ("text/xml", data)
                got = loaded(f"{base}/blob?name=caps", times=2)
                check(len(got) == 2 and got[0] == expected, f"{name} ({encoding or 'identity'}): the streamed "
                      f"catalogue differs from the whole text's")
                check(len(got) == 2 and got[1] == got[0], f"{name} ({encoding or 'identity'}): the cached one differs")
            print(f"{name}: {len(data)} bytes, {len(expected['layers']) if expected else 0} top layers, "
                  f"{len(expected['groups']) if expected else 0} tiled groups")
        # The tile service, fetched after the capabilities and read as it arrives.
        expected = tiles_expected
        caps = hostile_server.CAPS.format(base=base).replace(
            "</GetMap>", '</GetMap><GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href="'
            f'{base}/blob?name=tiles&amp;"/></Get></HTTP></DCPType></GetTileService>').encode()
        srv.blobs["caps"] = ("text/xml", caps)
        for encoding in (None, "gzip"):
            srv.blobs["tiles"] = ("text/xml", gzip.compress(tiles), "gzip") if encoding else ("text/xml", tiles)
            got = loaded(f"{base}/blob?name=caps", times=2)
            for i, c in enumerate(got):
                check(c["tile_service"] == expected["tile_service"] and c["groups"] == expected["groups"],
                      f"tile service ({encoding or 'identity'}), load {i + 1}: the groups differ")
            print(f"tile service ({encoding or 'identity'}): {len(expected['groups'])} groups: "
                  f"{'same' if got and got[0]['groups'] == expected['groups'] else 'DIFFERENT'}")
    finally:
        hostile_server.stop(srv)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
