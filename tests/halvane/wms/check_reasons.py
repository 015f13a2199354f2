"""Every failure of capabilities, GetMap, tiles and GetFeatureInfo comes back with its reason
through the error output, and the library writes nothing to standard error itself. Also the
pixel parameters of GetFeatureInfo: I and J from 1.3.0 on, X and Y before."""
import os
import re
import subprocess
import sys
import tempfile
import zlib

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, skip_or_fail  # noqa: E402

sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
try:
    import hostile_server
except ImportError as e:
    skip_or_fail(str(e))


def run(*args):
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    env.pop("WMS_TOOL_PROXY", None)
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=60, env=env)
    err = p.stderr.decode("utf-8", "replace")
    # A reason may take several lines (one per exception of a report): all up to "seconds: ".
    m = re.search(r"^error: (.*?)\n(?=seconds: )", err, re.M | re.S)
    # Only the tool's own two lines: the library prints nothing.
    rest = err.replace(m.group(0), "") if m else err
    foreign = [line for line in rest.splitlines() if not re.match(r"^seconds: ", line)]
    return p.returncode, (m.group(1) if m else ""), foreign


srv = hostile_server.start(4, 3)
tmp = tempfile.mkdtemp(prefix="wms_reasons_")
out = os.path.join(tmp, "out.rgba")
try:
    base = f"http://127.0.0.1:{srv.server_address[1]}"
    closed = "http://127.0.0.1:1/"

    def caps(path):
        return ["load", base + path]

    def getmap(path, w=4, h=3):
        return ["map", out, base + path + "?", "1.1.1", "dots", "EPSG:4326", 0, 0, 0, 1, 1, w, h, "", "image/png"]

    def tile(path, w=4, h=3):
        return ["tile", out, base + path, w, h]

    def info(path, version="1.1.1"):
        return ["info", base + path + "?", version, "application/vnd.ogc.gml", "l", "EPSG:4326", 0, 0, 1, 1, 10, 10,
                2, 3]

    # Bodies sent gzip-encoded (unasked) or meant to be read as they are.
    def gzipped(data):
        out = zlib.compressobj(9, zlib.DEFLATED, 31)
        return out.compress(data) + out.flush()

    def bomb(size):
        out = zlib.compressobj(9, zlib.DEFLATED, 31)
        chunk = b"<" + b" " * (1 << 20)
        parts = [out.compress(chunk) for _ in range(size >> 20)]
        return b"".join(parts) + out.flush()

    document = hostile_server.CAPS.format(base=base).encode()
    srv.blobs["caps_gz"] = ("text/xml", gzipped(document), "gzip")
    srv.blobs["caps_deflate"] = ("text/xml", zlib.compress(document), "deflate")
    srv.blobs["bomb"] = ("text/xml", bomb(300 << 20), "gzip")
    srv.blobs["exception"] = ("application/vnd.ogc.se_xml",
                              b'<ServiceExceptionReport><ServiceException code="Busy">try later</ServiceException>'
                              b"</ServiceExceptionReport>")
    srv.blobs["html"] = ("text/html", b"Server Error page:\tgo away")
    for name in ("caps_gz", "caps_deflate"):
        rc = subprocess.run([tool, "load", f"{base}/blob?name={name}"], capture_output=True, timeout=60)
        shown = rc.stdout.decode("utf-8", "replace")
        print(f"caps: {name}: rc={rc.returncode} {shown[:80]}")
        check(rc.returncode == 0 and '"name":"dots"' in shown, f"caps {name}: not read: {rc.stderr!r}")

    cases = [
        ("caps: status", caps("/status500"), "Invalid HTTP status code: 500 Internal Server Error"),
        ("caps: no server", ["load", closed + "caps"], "CURL error: "),
        ("caps: scheme", ["load", "ftp://127.0.0.1/caps"], 'scheme "ftp" is not http or https'),
        ("caps: PNG", caps("/png"), "the GetCapabilities answer is not XML: image/png, "),
        ("caps: gzip bomb", caps("/blob?name=bomb"), "the answer exceeds the limit of 134217728 bytes"),
        ("caps: exception", caps("/blob?name=exception"), "the service answered with an exception:\n[Busy] try later"),
        ("caps: HTML", caps("/blob?name=html"), 'not XML: text/html, 26 bytes beginning "Server Error page: go away"'),
        ("caps: empty", caps("/empty"), "the GetCapabilities answer is empty"),
        ("caps: tile service fails", caps("/caps_tiles_fail"),
         "the GetTileService document could not be loaded: Invalid HTTP status code: 500"),
        # GetCapabilities follows no redirect: the first 302 is the answer.
        ("caps: redirect loop", caps("/chain?n=9"), "/chain?n=8&code=302; capabilities are not redirected"),
        ("tile: redirect loop", tile("/chain?n=9"), "too many redirects (more than 5)"),
        ("map: status", getmap("/status500"), "Invalid HTTP status code: 500"),
        ("map: no server", ["map", out, closed, "1.1.1", "a", "EPSG:4326", 0, 0, 0, 1, 1, 4, 3, "", "image/png"],
         "CURL error: "),
        ("map: not an image", getmap("/caps"), "not an image of a supported type: text/xml"),
        ("map: no type", getmap("/no_type"), "the answer has no Content-Type"),
        ("map: empty", getmap("/empty_png"), "the image answer is empty"),
        ("map: other size", getmap("/png", 8, 8), "the image is 4x3 pixels, not the 8x8 asked for"),
        ("map: endless", getmap("/endless"), "exceeds the limit"),
        ("tile: status", tile("/status500"), "Invalid HTTP status code: 500"),
        ("tile: scheme", ["tile", out, "file:///etc/passwd", 4, 3], 'scheme "file"'),
        ("tile: not an image", tile("/caps"), "not an image of a supported type"),
        ("tile: other size", tile("/png", 6, 6), "not the 6x6 asked for"),
        ("tile: 2 GB", tile("/huge"), "exceeds the limit"),
        ("info: status", info("/status500"), "Invalid HTTP status code: 500"),
        ("info: no server", ["info", closed, "1.1.1", "text/xml", "l", "EPSG:4326", 0, 0, 1, 1, 1, 1, 0, 0],
         "CURL error: "),
        ("info: no XML", info("/png"), "XML parsing error: "),
        ("info: empty", info("/empty"), "the GetFeatureInfo answer is empty"),
        ("info: no features", info("/no_features"), "the GetFeatureInfo answer holds no features"),
        ("info: multipart without parts", info("/multipart_none"), "no part"),
    ]
    for what, args, reason in cases:
        rc, err, foreign = run(*args)
        print(f"{what}: rc={rc} {err}")
        check(rc != 0, f"{what}: succeeded")
        check(err != "", f"{what}: no reason")
        check(reason in err, f"{what}: reason {err!r} lacks {reason!r}")
        check(not foreign, f"{what}: the library wrote to standard error: {foreign}")

    # GetFeatureInfo names the pixel by the version's rule.
    for version, keys, absent in (("1.3.0", ("I", "J"), ("X", "Y")), ("1.1.1", ("X", "Y"), ("I", "J"))):
        with srv.lock:
            srv.queries.clear()
        rc, err, _ = run(*info("/features", version))
        check(rc == 0, f"info {version}: {err}")
        with srv.lock:
            q = next((q for p, q in srv.queries if p == "/features"), {})
        check(q.get(keys[0]) == "2" and q.get(keys[1]) == "3" and absent[0] not in q and absent[1] not in q,
              f"info {version}: pixel parameters {q}")
        check(q.get("QUERY_LAYERS") == "l" and q.get("INFO_FORMAT") == "application/vnd.ogc.gml",
              f"info {version}: {q}")
finally:
    hostile_server.stop(srv)
    os.path.exists(out) and os.remove(out)
    os.rmdir(tmp)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
