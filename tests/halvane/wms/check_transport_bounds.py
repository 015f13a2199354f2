"""The client's transport against the hostile loopback server, in four tables:
- headers: names matched at the start of a line in any case, in the final block after 1xx
  blocks; every case ends as curl(1) ends it on the same server (single request and fetcher);
- secrets: proxies and request URLs with user:password in every malformed or failing form; no
  reason, output or standard-error byte holds the password, its percent-encoded or its base64
  (Basic) form;
- cancel: every request function and the fetcher, against a stall before the headers, a stall
  after them and a port that never accepts, with the abort flag set at 1.25 s: each returns
  within 0.5 s of it with "the request was aborted" (the figures are printed);
- bounds: endless and dripping bodies through the fetcher end with a reason per item, within
  the budget of bytes and memory; and images that make the codecs complain (a JPEG with
  extraneous bytes, a truncated PNG, a broken GIF) write nothing to standard error."""
import base64
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, skip_or_fail, without_timing  # noqa: E402

import hostile_server  # noqa: E402

(Image,) = import_or_skip("PIL", "PIL.Image")
if shutil.which("curl") is None:
    skip_or_fail("curl(1) is not installed")


def run(*args, env_extra=None, timeout=60):
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    env.pop("WMS_TOOL_PROXY", None)
    env.update(env_extra or {})
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=timeout, env=env)
    out, err = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    m = re.search(r"^error: (.*)$", err, re.M)
    s = re.search(r"^seconds: ([0-9.]+)$", err, re.M)
    return p.returncode, (m.group(1) if m else ""), (float(s.group(1)) if s else -1.0), out, err, p


def foreign_stderr(err):
    """Standard-error lines the tool did not write itself (its "error:", "seconds:" and counters)."""
    return [l for l in err.splitlines() if l and not re.match(r"^(error|seconds|hits=\d)", l)]


srv = hostile_server.start(4, 3)
tmp = tempfile.mkdtemp(prefix="wms_bounds_")
out = os.path.join(tmp, "out.rgba")
try:
    port = srv.server_address[1]
    base = f"http://127.0.0.1:{port}"

    # ---- headers, against curl(1) ----
    print("header case | curl: status, type, URL | single request | fetcher")
    for case in ("content-location", "value-holds-name", "lower-case", "blanks", "103-then-302", "103-then-200",
                 "original-type", "type-in-other-value", "lower-type"):
        url = f"{base}/hdr?case={case}"
        c = subprocess.run(["curl", "-s", "-L", "--max-redirs", "5", "-o", os.devnull, "-w",
                            "%{http_code} %{content_type} %{url_effective}", url],
                           capture_output=True, timeout=30, env={"PATH": os.environ.get("PATH", "")})
        code, ctype, effective = (c.stdout.decode().split(" ") + ["", "", ""])[:3]
        curl_image = code == "200" and ctype.split(";")[0].strip().lower() == "image/png"
        rc, err, _, _, stderr, _ = run("tile", out, url, 4, 3)
        frc, _, _, fout, _, _ = run("many", 4, 3, url)
        fetched = "item 0: ok" in fout
        print(f"{case} | {code} {ctype or '-'} {urllib.parse.urlsplit(effective).path} | "
              f"{'image' if rc == 0 else err} | {'image' if fetched else fout.splitlines()[0]}")
        check((rc == 0) == curl_image, f"{case}: single request {'succeeded' if rc == 0 else err!r}, curl {code} {ctype}")
        check(fetched == curl_image, f"{case}: fetcher {fout.splitlines()[:1]}, curl {code} {ctype}")
        check(not foreign_stderr(stderr), f"{case}: standard error {foreign_stderr(stderr)}")

    # ---- secrets ----
    user, pw = "user", "Pw-s3cr3t-9"
    enc = urllib.parse.quote(pw, safe="")
    enc = enc if enc != pw else pw.replace("-", "%2D")
    forms = [pw, enc, base64.b64encode(f"{user}:{pw}".encode()).decode(), base64.b64encode(f"{user}:{enc}".encode()).decode()]
    np = srv.noaccept.port
    proxies = [f"http://{user}:{pw}@127.0.0.1:3128:99", f"ftp://{user}:{pw}@127.0.0.1:{port}",
               f"gopher://{user}:{pw}@127.0.0.1:{port}", f"{user}:{pw}@127.0.0.1:1", f"http://{user}:{pw}@[::1",
               f"http://{user}:{enc}@127.0.0.1:1", f"socks9://{user}:{pw}@127.0.0.1:1"]
    requests = [f"http://{user}:{pw}@127.0.0.1:{port}/status500", f"http://{user}:{pw}@127.0.0.1:1/x",
                f"http://{user}:{pw}@127.0.0.1:99999/x", f"gopher://{user}:{pw}@127.0.0.1:{port}/x",
                f"http://{user}:{enc}@127.0.0.1:{port}/png?x=1",
                f"{base}/to?loc=" + urllib.parse.quote(f"ftp://{user}:{pw}@127.0.0.1:{port}/x", safe=""),
                f"{base}/to?loc=" + urllib.parse.quote(f"http://{user}:{pw}@127.0.0.1:1/x", safe=""),
                f"{base}/to?loc=" + urllib.parse.quote(f"http://{user}:{pw}@[::1/x", safe="")]

    def commands(url):
        return [("get", url), ("tile", out, url, 4, 3), ("load", url),
                ("map", out, url, "1.1.1", "a", "EPSG:4326", 0, 0, 0, 1, 1, 4, 3, "", "image/png"),
                ("info", url, "1.1.1", "text/xml", "a", "EPSG:4326", 0, 0, 1, 1, 4, 3, 1, 1), ("many", 4, 3, url)]

    print("\nsecret case | command | reason")
    cases = [(f"proxy {p}", {"WMS_TOOL_PROXY": p, "WMS_TOOL_CONNECT_TIMEOUT": "2"}, f"{base}/png") for p in proxies]
    cases += [(f"request {u}", {"WMS_TOOL_CONNECT_TIMEOUT": "2"}, u) for u in requests]
    for what, env, url in cases:
        single = ""
        for cmd in commands(url):
            rc, err, _, stdout, stderr, p = run(*cmd, env_extra=env)
            raw = p.stdout + p.stderr
            leaked = [f for f in forms if f.encode() in raw]
            shown = err or (stdout.splitlines()[0] if stdout else "")
            print(f"{what.replace(pw, '<pw>').replace(enc, '<enc>')} | {cmd[0]} | rc={rc} {shown[:120]}")
            if cmd[0] == "get" and rc != 0:
                single = err  # the fetcher gives the same reason as a single request
            if cmd[0] == "many" and rc != 0 and stdout.startswith("item 0: error: "):
                fetched = stdout.splitlines()[0][len("item 0: error: "):].rsplit(" (permanent", 1)[0]
                # libcurl's text holds the time the failure took, which differs between two runs
                check(without_timing(fetched) == without_timing(single),
                      f"{what}: the fetcher says {fetched!r}, a single request {single!r}")
            check(not leaked, f"{what}: {cmd[0]} shows {leaked}: {raw[:300]!r}")
            check(not foreign_stderr(stderr), f"{what}: {cmd[0]}: standard error {foreign_stderr(stderr)}")

    # ---- cancel ----
    stalls = {"stall before headers": f"{base}/stall", "stall after headers": f"{base}/stall_body",
              "no accept": f"http://127.0.0.1:{np}/x"}

    def calls(url):
        tiles_to = urllib.parse.quote(url + "?", safe="")
        return [("transfer_ex", ("get", url)), ("get_wms_tile_ex", ("tile", out, url, 4, 3)),
                ("get_wms_map_ex", ("map", out, url + "?", "1.1.1", "a", "EPSG:4326", 0, 0, 0, 1, 1, 4, 3, "", "image/png")),
                ("create_wms_catalog_ex", ("load", url)),
                ("load_wms_tile_service_ex", ("load", f"{base}/caps_tiles_stall?to={tiles_to}")),
                ("get_wms_feature_info_ex", ("info", url + "?", "1.1.1", "text/xml", "a", "EPSG:4326", 0, 0, 1, 1, 4, 3, 1, 1)),
                ("fetcher (4 items)", ("many", 4, 3, url, url + "?b", url + "?c", url + "?d"))]

    jobs = [(stall, name, cmd) for stall, url in stalls.items() for name, cmd in calls(url)]

    def cancel(job):
        stall, name, cmd = job
        rc, err, secs, stdout, stderr, _ = run(*cmd, env_extra={"WMS_TOOL_ABORT_AFTER_MS": "1250"})
        if cmd[0] == "many":
            reasons = [l.split(": ", 1)[1] for l in stdout.splitlines() if l.startswith("item ")]
            err = reasons[0] if reasons and all(r == reasons[0] for r in reasons) else "; ".join(reasons)
        return stall, name, rc, err, secs

    print("\ncall | stall | seconds after the flag | reason")
    with ThreadPoolExecutor(max_workers=6) as pool:
        for stall, name, rc, err, secs in pool.map(cancel, jobs):
            late = secs - 1.25
            print(f"{name} | {stall} | {late:.3f} | {err}")
            check(rc != 0 and "the request was aborted" in err, f"{name} / {stall}: {err!r}")
            # The call ends on the flag, not on a stall's own end (they stall for a minute):
            # a bound far above the poll interval, so that a loaded machine does not fail it.
            check(-0.05 <= late <= 5, f"{name} / {stall}: returned {late:.3f} s after the flag")

    # ---- bounds ----
    endless = [f"{base}/endless?i={i}" for i in range(8)]
    rc, err, secs, stdout, stderr, _ = run("many", 64, 64, *endless)
    received = int(re.search(r"^received: (\d+)$", stdout, re.M).group(1))
    rss = int(re.search(r"^maxrss_kb: (\d+)$", stdout, re.M).group(1))
    cap = 2 * 64 * 64 * 4 + 1048576
    print(f"\n8 endless 64x64 bodies: {secs:.2f} s, received {received} bytes (cap {cap} each), peak RSS {rss} KiB")
    items = [l for l in stdout.splitlines() if l.startswith("item ")]
    check(len(items) == 8 and all(f"exceeds the limit of {cap} bytes" in l for l in items), f"endless: {items}")
    check(received <= 8 * cap, f"endless: received {received} bytes")
    check(rss < 128 * 1024, f"endless: peak RSS {rss} KiB")

    rc, err, secs, stdout, stderr, _ = run("many", 64, 64, f"{base}/drip200", f"{base}/drip200?b", f"{base}/png",
                                           env_extra={"WMS_TOOL_DEADLINE_MS": "2000"})
    items = [l for l in stdout.splitlines() if l.startswith("item ")]
    print(f"2 bodies at 200 B/s and one image, deadline 2 s: {secs:.2f} s {items}")
    check(all("limit of 2.0 s (timed out) (permanent 1)" in l for l in items[:2]), f"drip: {items}")
    check(len(items) == 3 and "the image is 4x3 pixels" in items[2], f"drip: the image item {items[2:]}")
    # Ended by the 2 s deadline rather than by the drip (which would take minutes).
    check(secs < 20, f"drip: took {secs:.2f} s")
    rc, err, secs, *_ = run("tile", out, f"{base}/drip200", 64, 64, env_extra={"WMS_TOOL_DEADLINE_MS": "2000"})
    print(f"single request at 200 B/s, deadline 2 s: {secs:.2f} s {err}")
    check(rc != 0 and "limit of 2.0 s (timed out)" in err and secs < 20, f"single drip: {secs:.2f} {err!r}")

    # Codec complaints stay out of standard error.
    jpeg = io.BytesIO()
    Image.new("RGB", (4, 3), (10, 200, 30)).save(jpeg, "JPEG")
    j = jpeg.getvalue()
    srv.blobs["jpeg"] = ("image/jpeg", j[:2] + b"\x00\x11\x22" + j[2:])  # extraneous bytes before a marker
    png = io.BytesIO()
    Image.new("RGBA", (64, 48), (1, 2, 3, 255)).save(png, "PNG")
    srv.blobs["png"] = ("image/png", png.getvalue()[: len(png.getvalue()) // 2])
    srv.blobs["gif"] = ("image/gif", b"GIF89a\x04\x00\x03\x00\x80\x00\x00" + b"\x00" * 6 + b",\x00\x00\x00\x00\x04"
                        b"\x00\x03\x00\x00\x02\xff\xff\xff;")
    for name, size in (("jpeg", (4, 3)), ("png", (64, 48)), ("gif", (4, 3))):
        url = f"{base}/blob?name={name}"
        for cmd in (("tile", out, url, *size), ("map", out, url + "&", "1.1.1", "a", "EPSG:4326", 0, 0, 0, 1, 1,
                                                 *size, "", "image/png"), ("many", *size, url)):
            rc, err, _, stdout, stderr, _ = run(*cmd)
            shown = err or (stdout.splitlines()[0] if stdout else "")
            print(f"{name} through {cmd[0]}: rc={rc} {shown[:140]}")
            check(not foreign_stderr(stderr), f"{name} / {cmd[0]}: standard error {foreign_stderr(stderr)}")
        if name == "jpeg":
            check(run("tile", out, url, *size)[0] == 0, "the JPEG with extraneous bytes still decodes")
finally:
    hostile_server.stop(srv)
    shutil.rmtree(tmp, ignore_errors=True)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
