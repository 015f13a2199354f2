"""The client against a loopback server with HTTP quirks: redirects, bad statuses, content
types, truncated bodies, tile services that fail, multipart GetFeatureInfo. Images are
compared with PIL's decoding of the same bytes."""
import io
import json
import os
import subprocess
import sys

from testlib import skip_or_fail

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
try:
    from PIL import Image
    import fixture_server
except ImportError as e:
    skip_or_fail("missing peer: %s" % e)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402


def run(*args, proxy=None):
    env = dict(os.environ)
    env.pop("WMS_TOOL_PROXY", None)
    if proxy is not None:
        env["WMS_TOOL_PROXY"] = proxy
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=60, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


srv = fixture_server.start(4, 3)
try:
    base = f"http://127.0.0.1:{srv.server_address[1]}"
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"wms_fixture_{os.getpid()}.rgba")
    want = Image.open(io.BytesIO(srv.png)).convert("RGBA").tobytes()

    def same_pixels(got):
        # Halvane keeps transparency as a mask: transparent pixels need only alpha 0.
        if got is None or len(got) != len(want):
            return False
        for i in range(0, len(want), 4):
            if want[i + 3] == 0:
                if got[i + 3] != 0:
                    return False
            elif got[i:i + 4] != want[i:i + 4]:
                return False
        return True

    def getmap(path, w=4, h=3):
        if os.path.exists(out):
            os.remove(out)
        rc, _, err = run("map", out, f"{base}/{path}?", "1.1.1", "dots", "EPSG:4326", 0, -180, -90, 180, 90, w, h,
                         "", "image/png")
        data = open(out, "rb").read() if rc == 0 else None
        return data, err

    # Accepted: plain answers and 302 chains; the pixels are PIL's.
    for path in ("png", "redirect", "png_lower"):
        data, err = getmap(path)
        check(same_pixels(data), f"{path}: pixels differ from PIL ({err.strip()})")
    # GIF, TIFF and JPEG answers are decoded by their content type, as PIL decodes them.
    for kind in ("gif", "tiff", "jpeg"):
        data, err = getmap(kind)
        ref = Image.open(io.BytesIO(srv.encoded[kind])).convert("RGBA").tobytes()
        if kind == "jpeg":
            check(data is not None and max(abs(a - b) for a, b in zip(data, ref)) <= 2, f"jpeg: {err.strip()}")
        else:
            check(data == ref, f"{kind}: pixels differ from PIL ({err.strip()})")
    srv.hits.clear()
    data, err = getmap("redirect?n=3&")
    check(same_pixels(data), f"three hops: {err.strip()}")
    # Only a 302 is followed: a 301 is the answer.
    data, err = getmap("moved301")
    check(data is None and "Invalid HTTP status code: 301 Moved Permanently" in err, f"301 not followed: {err.strip()}")
    # 256 x 512 asked of a 4 x 3 image fails; 3 x 4 has the same byte count and passes.
    data, _ = getmap("png", 3, 4)
    check(same_pixels(data), "same byte count, other shape: accepted")
    data, _ = getmap("png", 8, 8)
    check(data is None, "wrong size: refused")

    # Refused, each with its reason.
    cases = [
        ("status500", "Invalid HTTP status code: 500 Internal Server Error"),
        ("status404", "Invalid HTTP status code: 404 Not Found"),
        ("nolocation", "Invalid HTTP status code: 302 Found"),
        ("loop", "too many redirects (more than 5)"),
        ("truncated", "CURL error: "),
        ("exception", "no"),
        ("garbage", "the PNG image does not decode"),
        # libtiff's own words after the reason.
        ("tiff_no_directory", "the TIFF image does not decode (or holds more than the 4x3 pixels asked for): "
                              "TIFFFetchDirectory: Can not read TIFF directory count"),
        ("tiff_bad_compression", "the TIFF image does not decode (or holds more than the 4x3 pixels asked for): TIFF"),
        ("bomb", "the PNG image does not decode"),
    ]
    # What a server sends instead of an image: the reason the single request and the fetcher give.
    answers = [
        ("exc_se_xml", '[LayerNotDefined] layer "nosuch" broken on purpose <42>'),
        ("exc_text_xml", "[InvalidCRS] CRS EPSG:9 not offered\nsecond line"),
        ("exc_application_xml", "[NoApplicableCode] backend down"),
        ("exc_as_png", '[LayerNotDefined] layer "nosuch" broken on purpose <42>'),
        ("exc_status400", 'Invalid HTTP status code: 400 Bad Request: [LayerNotDefined] layer "nosuch" broken on purpose <42>'),
        ("error_page", 'the answer is not an image of a supported type: text/html ("502 Bad Gateway")'),
        ("empty_html", "the answer is not an image of a supported type: text/html (an empty body)"),
    ]
    print("answer | single request | fetcher")
    for path, reason in answers:
        data, err = getmap(path)
        single = next((line[len("error: "):] for line in err.splitlines() if line.startswith("error: ")), "")
        # The tool prints one line per reason: the rest of a multi-line reason follows it.
        if "\n" in reason:
            lines = err.splitlines()
            at = next((i for i, line in enumerate(lines) if line.startswith("error: ")), None)
            single = "\n".join([lines[at][len("error: "):]] + lines[at + 1:at + reason.count("\n") + 1]) if at is not None else ""
        rc, stdout, _ = run("many", 4, 3, f"{base}/{path}")
        fetched = stdout.split("item 0: error: ", 1)[1].rsplit(" (permanent", 1)[0] if "item 0: error: " in stdout else ""
        print(f"{path} | {single!r} | {fetched!r}")
        check(data is None and single == reason, f"{path}: single request says {single!r}, not {reason!r}")
        check(rc != 0 and fetched == reason, f"{path}: the fetcher says {fetched!r}, not {reason!r}")

    for path, message in cases:
        srv.hits.clear()
        data, err = getmap(path)
        check(data is None, f"{path}: an image came back")
        if message:
            check(message in err, f"{path}: stderr {err.strip()!r} lacks {message!r}")
        if path == "loop":
            check(srv.hits.get("/loop", 0) == 6, f"redirect loop not bounded to five hops: {srv.hits.get('/loop')}")
    # A media type with parameters is still the image type.
    data, err = getmap("png_param")
    check(same_pixels(data), f"image/png; mode=8bit: {err.strip()}")

    # The second identical GetMap is a cache hit, asked with cache-only.
    srv.hits.clear()
    rc, _, err = run("map", out, f"{base}/png?", "1.1.1", "dots", "EPSG:4326", 0, 0, 0, 1, 1, 4, 3, "", "image/png",
                     "twice")
    # the first GetMap looked into an empty cache (no counter changes), the second hit
    check(rc == 0 and "hits=1 misses=0" in err and srv.hits.get("/png") == 1, f"cache reuse: {err.strip()}")

    # Tiles fetch the given URL as it is.
    os.path.exists(out) and os.remove(out)
    rc, _, _ = run("tile", out, f"{base}/redirect?n=2", 4, 3)
    check(rc == 0 and same_pixels(open(out, "rb").read()), "tile through redirects")

    # A proxy goes to libcurl: a host that does not exist is reached through the fixture
    # server acting as the proxy; the proxy's credentials never reach standard error.
    srv.hits.clear()
    os.path.exists(out) and os.remove(out)
    rc, _, err = run("tile", out, "http://wms.invalid/png?x=1", 4, 3, proxy=f"http://user:secret@127.0.0.1:{srv.server_address[1]}")
    check(rc == 0 and same_pixels(open(out, "rb").read()) and srv.hits.get("/png") == 1, f"proxy: {err.strip()}")
    rc, _, err = run("tile", out, "http://wms.invalid/status500", 4, 3, proxy=f"http://user:secret@127.0.0.1:{srv.server_address[1]}")
    check(rc != 0 and "secret" not in err, f"proxy failure message: {err.strip()}")

    # Capabilities: loaded once, then served from the raw documents; no redirects followed.
    srv.hits.clear()
    rc, text, err = run("load", f"{base}/caps", f"{base}/caps")
    lines = text.splitlines()
    check(rc == 0 and len(lines) == 3 and lines[0] == lines[1], f"caps load: {err.strip()}")
    check(srv.hits.get("/caps") == 1, f"caps fetched {srv.hits.get('/caps')} times")
    if rc == 0:
        cat = json.loads(lines[0])
        check(cat["layers"][0]["children"][0]["name"] == "dots", "caps layer")
        check(cat["getmap"] == f"{base}/png?", "caps GetMap address")
    # Capabilities follow no redirect: the 302 is the answer, its target is never asked, and the
    # reason says where it points.
    srv.hits.clear()
    rc, text, err = run("load", f"{base}/redirect?n=1")
    check(rc != 0 and f"moved to {base}/png; capabilities are not redirected" in err and not srv.hits.get("/png"),
          f"caps follow no redirect: {err.strip()} {srv.hits}")

    srv.hits.clear()
    rc, text, err = run("load", f"{base}/caps_tiled", f"{base}/caps_tiled")
    lines = text.splitlines()
    check(rc == 0 and srv.hits.get("/tileservice") == 1 and srv.hits.get("/caps_tiled") == 1,
          f"tiled caps: {srv.hits} {err.strip()}")
    if rc == 0:
        cat = json.loads(lines[0])
        g = cat["groups"][0]
        check(g["name"] == "dots" and g["patterns"][0]["width"] == 4 and g["patterns"][0]["origin"] == [-180, 90],
              f"tile group {g}")

    srv.hits.clear()
    rc, text, err = run("load", f"{base}/caps_tiles_fail", f"{base}/caps_tiles_fail")
    check(rc != 0 and text.splitlines()[:2] == ["null", "null"], "failing tile service drops the catalogue")
    # Five attempts at the tile service per load, then the load fails and keeps nothing.
    check(srv.hits.get("/status500") == 10 and srv.hits.get("/caps_tiles_fail") == 2,
          f"five attempts per load, nothing kept: {srv.hits}")

    # GetFeatureInfo: multipart (HTML part skipped), plain, and through a redirect.
    for path in ("gfi_multipart", "gfi", "gfi_redirect"):
        rc, text, err = run("info", f"{base}/{path}?", "1.3.0", "application/vnd.ogc.gml", "lakes", "EPSG:4326",
                            -180, -90, 180, 90, 360, 180, 10, 20)
        feats = json.loads(text) if rc == 0 else []
        check([f["name"] for f in feats] == ["lake", "lake"], f"{path}: features {feats} {err.strip()}")
        if feats:
            check(feats[0]["attributes"][0] == ["name", "Blue"], f"{path}: attribute")
            check(feats[0]["attributes"][1][1].startswith("<gml:Point srsName=\"EPSG:4326\">"), f"{path}: GML text")
    rc, text, err = run("info", f"{base}/status500?", "1.1.1", "text/xml", "l", "EPSG:4326", 0, 0, 1, 1, 1, 1, 0, 0)
    check(rc != 0 and "Invalid HTTP status code: 500" in err, "GetFeatureInfo 500")
    if os.path.exists(out):
        os.remove(out)
finally:
    fixture_server.stop(srv)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
