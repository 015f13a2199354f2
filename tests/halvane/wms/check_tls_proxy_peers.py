"""The transport against real peers on loopback: an image served over HTTPS and HTTP/2 by
nghttpd with a self-signed certificate (made here with openssl) decodes when the test trusts
the certificate and is refused when it does not; through tinyproxy the request carries the
proxy's Via header, and a proxy with credentials never shows them in a reason."""
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, skip_or_fail  # noqa: E402


def give_up(why):
    skip_or_fail(why)


try:
    from PIL import Image
    import hostile_server
except ImportError as e:
    give_up(str(e))
NGHTTPD = shutil.which("nghttpd") or "/usr/sbin/nghttpd"
TINYPROXY = shutil.which("tinyproxy") or "/usr/bin/tinyproxy"
for exe in (NGHTTPD, TINYPROXY, shutil.which("openssl")):
    if not exe or not os.path.exists(exe):
        give_up(f"missing peer program {exe} (scripts/install-deps installs nghttp2-server, tinyproxy, openssl)")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from loopback_servers import Program, ServerDidNotStart, free_port  # noqa: E402


def run(*args, env_extra=None):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "wms_tool_proxy")}
    env.update(env_extra or {})
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=60, env=env)
    err = p.stderr.decode("utf-8", "replace")
    m = re.search(r"^error: (.*)$", err, re.M)
    return p.returncode, p.stdout.decode("utf-8", "replace"), (m.group(1) if m else ""), err


tmp = tempfile.mkdtemp(prefix="wms_peers_")
procs = []
srv = None
try:
    # --- HTTPS over HTTP/2 with a certificate made for 127.0.0.1 ---
    key, cert = os.path.join(tmp, "key.pem"), os.path.join(tmp, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    docroot = os.path.join(tmp, "htdocs")
    os.mkdir(docroot)
    img = Image.new("RGBA", (5, 4))
    img.putdata([(x * 50, y * 60, 200, 255) for y in range(4) for x in range(5)])
    with open(os.path.join(docroot, "tile.png"), "wb") as f:
        img.save(f, "PNG")
    mime = os.path.join(tmp, "mime.types")
    with open(mime, "w") as f:
        f.write("image/png png\n")
    h2port = free_port()
    nghttpd = Program("nghttpd", [NGHTTPD, "-a", "127.0.0.1", "-d", docroot, "--mime-types-file", mime, h2port,
                                  key, cert], port=h2port)
    procs.append(nghttpd)
    try:
        nghttpd.start()
    except ServerDidNotStart as error:
        failures.append(str(error))
    else:
        url = f"https://127.0.0.1:{h2port}/tile.png"
        out = os.path.join(tmp, "tile.rgba")
        rc, _, err, _ = run("tile", out, url, 5, 4, env_extra={"WMS_TOOL_CA": cert})
        check(rc == 0, f"HTTP/2 image with the trusted certificate: {err!r}")
        if rc == 0:
            got = open(out, "rb").read()
            want = img.tobytes()
            check(got == want, "HTTP/2 image: pixels differ from PIL")
        # The status of an HTTP/2 answer: a missing document is a 404 with its reason.
        rc, _, err, _ = run("get", f"https://127.0.0.1:{h2port}/missing.png", env_extra={"WMS_TOOL_CA": cert})
        check(rc != 0 and "Invalid HTTP status code: 404 Not Found" in err, f"HTTP/2 404: {err!r}")
        # Not trusted: refused, with libcurl's reason; verification stays on.
        rc, _, err, _ = run("tile", out, url, 5, 4)
        check(rc != 0 and "CURL error" in err and "certificate" in err.lower(), f"untrusted certificate: {err!r}")

    # --- tinyproxy in front of the loopback server ---
    srv = hostile_server.start(4, 3)
    origin = f"http://127.0.0.1:{srv.server_address[1]}"
    for auth in (False, True):
        pport = free_port()
        conf = os.path.join(tmp, f"tinyproxy{int(auth)}.conf")
        with open(conf, "w") as f:
            f.write(f"Port {pport}\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 10\n"
                    "LogLevel Critical\nDisableViaHeader No\n")
            if auth:
                f.write("BasicAuth wmsuser s3cr3t-pass\n")
        proxy_proc = Program(f"tinyproxy (auth={auth})", [TINYPROXY, "-d", "-c", conf], port=pport)
        procs.append(proxy_proc)
        try:
            proxy_proc.start()
        except ServerDidNotStart as error:
            failures.append(str(error))
            continue
        if not auth:
            rc, text, err, _ = run("get", f"{origin}/echo", env_extra={"WMS_TOOL_PROXY": f"http://127.0.0.1:{pport}"})
            check(rc == 0, f"through tinyproxy: {err!r}")
            with srv.lock:
                seen = [h for p, h in srv.requests if p == "/echo"]
            check(bool(seen) and any("tinyproxy" in v for k, v in seen[-1].items() if k.lower() == "via"),
                  f"no Via header from tinyproxy: {seen[-1] if seen else None}")
        else:
            good = f"http://wmsuser:s3cr3t-pass@127.0.0.1:{pport}"
            bad = f"http://wmsuser:wr0ng-pass@127.0.0.1:{pport}"
            rc, _, err, whole = run("tile", os.path.join(tmp, "p.rgba"), f"{origin}/png", 4, 3,
                                    env_extra={"WMS_TOOL_PROXY": good})
            check(rc == 0, f"through tinyproxy with credentials: {err!r}")
            check("s3cr3t" not in whole, "the proxy password was printed")
            rc, _, err, whole = run("tile", os.path.join(tmp, "p.rgba"), f"{origin}/png", 4, 3,
                                    env_extra={"WMS_TOOL_PROXY": bad})
            check(rc != 0 and ("407" in err or "401" in err), f"wrong proxy credentials: {err!r}")
            check("wr0ng" not in whole and "wmsuser" not in whole, f"the proxy credentials were printed: {whole!r}")
            # A failing connection through the proxy names no credentials either.
            rc, _, err, whole = run("get", "http://127.0.0.1:1/x", env_extra={"WMS_TOOL_PROXY": good})
            check(rc != 0 and err and "s3cr3t" not in whole, f"proxy failure: {whole!r}")
finally:
    for p in procs:
        p.stop()
    if srv is not None:
        hostile_server.stop(srv)
    shutil.rmtree(tmp, ignore_errors=True)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
