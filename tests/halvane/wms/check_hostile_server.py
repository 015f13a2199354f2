"""The client against a hostile server on loopback: redirects to other schemes, local files
and a FIFO are refused with a reason and reach nothing; redirect chains stop after five hops;
relative 302 redirects are followed and 301/303/307/308 are the answer; a stall and a drip end
within the time-out; an endless body and a 2 GB Content-Length are refused at once; an abort
ends a slow body."""
import os
import re
import subprocess
import sys
import tempfile
import threading
import urllib.parse

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, skip_or_fail  # noqa: E402

sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
try:
    import hostile_server
except ImportError as e:
    skip_or_fail(str(e))


def run(*args, env_extra=None):
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    env.pop("WMS_TOOL_PROXY", None)
    env.update(env_extra or {})
    p = subprocess.run([tool, *map(str, args)], capture_output=True, timeout=120, env=env)
    err = p.stderr.decode("utf-8", "replace")
    m = re.search(r"^error: (.*)$", err, re.M)
    s = re.search(r"^seconds: ([0-9.]+)$", err, re.M)
    return p.returncode, (m.group(1) if m else ""), (float(s.group(1)) if s else -1.0)


srv = hostile_server.start(4, 3)
tmp = tempfile.mkdtemp(prefix="wms_hostile_")
fifo = os.path.join(tmp, "fifo")
os.mkfifo(fifo)
out = os.path.join(tmp, "out.rgba")
try:
    base = f"http://127.0.0.1:{srv.server_address[1]}"
    victim = srv.victim.port

    def to(location, code=302):
        return f"{base}/to?code={code}&loc=" + urllib.parse.quote(location, safe="")

    quick = {"WMS_TOOL_LOW_SPEED_TIME": "2"}

    # The default limits, measured on a stall while the table runs.
    default_stall = {}

    def stall_with_defaults():
        default_stall["result"] = run("get", f"{base}/stall")

    t = threading.Thread(target=stall_with_defaults)
    t.start()

    # (what, command, URL, environment, reason that must appear or None for success, most seconds)
    cases = [
        ("gopher redirect", "get", to(f"gopher://127.0.0.1:{victim}/_GET%20/secret"), None,
         'scheme "gopher" is not http or https', 10),
        ("dict redirect", "get", to(f"dict://127.0.0.1:{victim}/d:password"), None, 'scheme "dict"', 10),
        ("ftp redirect", "get", to(f"ftp://127.0.0.1:{victim}/x"), None, 'scheme "ftp"', 10),
        ("file redirect", "get", to("file:///etc/passwd"), None, 'scheme "file"', 10),
        ("endless file", "get", to("file:///dev/zero"), None, 'scheme "file"', 10),
        ("FIFO redirect", "get", to("file://" + fifo), None, 'scheme "file"', 10),
        # Only a 302 is followed: a 307 to a file is the answer, and nothing is read.
        ("307 to file", "get", to("file:///etc/passwd", 307), None, "Invalid HTTP status code: 307", 10),
        ("first URL file", "get", "file:///etc/passwd", None, 'scheme "file"', 10),
        ("first URL gopher", "get", f"gopher://127.0.0.1:{victim}/_x", None, 'scheme "gopher"', 10),
        ("upper-case scheme", "tile", base.replace("http://", "HTTP://") + "/png", None, None, 10),
        ("no scheme", "tile", base.replace("http://", "") + "/png", None, None, 10),
        ("redirect with an upper-case scheme", "tile", to(base.replace("http://", "HtTp://") + "/png"), None, None, 10),
        ("six redirects", "tile", f"{base}/chain?n=6", None, "too many redirects", 10),
        ("five redirects", "tile", f"{base}/chain?n=5", None, None, 10),
        ("relative redirects", "tile", f"{base}/chain?n=3&rel=1", None, None, 10),
        # The statuses a tile request follows: 302 only; 301, 303, 307 and 308 are the answer.
        ("302", "tile", f"{base}/chain?n=1&code=302", None, None, 10),
        ("301", "tile", f"{base}/chain?n=1&code=301", None, "Invalid HTTP status code: 301", 10),
        ("303", "tile", f"{base}/chain?n=1&code=303", None, "Invalid HTTP status code: 303", 10),
        ("307", "tile", f"{base}/chain?n=2&code=307&rel=1", None, "Invalid HTTP status code: 307", 10),
        ("308", "tile", f"{base}/chain?n=1&code=308", None, "Invalid HTTP status code: 308", 10),
        ("302 to file", "tile", to("file:///etc/passwd"), None, 'scheme "file"', 10),
        ("stall", "get", f"{base}/stall", quick, "too slow", 15),
        ("drip", "get", f"{base}/drip", quick, "too slow", 15),
        ("endless body", "get", f"{base}/endless", None, "exceeds the limit of 268435456 bytes", 10),
        ("2 GB announced", "get", f"{base}/huge", None, "exceeds the limit of 268435456 bytes", 5),
        ("abort in a slow body", "get", f"{base}/slow", {"WMS_TOOL_ABORT_AFTER_MS": "500"}, "aborted", 5),
    ]
    for what, cmd, url, env, reason, most in cases:
        args = [cmd, url] if cmd == "get" else [cmd, out, url, 4, 3]
        rc, err, secs = run(*args, env_extra=env)
        print(f"{what}: rc={rc} {secs:.2f}s {err}")
        if reason is None:
            check(rc == 0, f"{what}: failed with {err!r}")
        else:
            check(rc != 0, f"{what}: succeeded")
            check(reason in err, f"{what}: reason {err!r} lacks {reason!r}")
        check(0 <= secs <= most, f"{what}: took {secs:.2f} s (at most {most})")

    # A document's DTD and external entities are never fetched or read.
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    p = subprocess.run([tool, "load", f"{base}/caps_xxe"], capture_output=True, timeout=60, env=env)
    text = p.stdout.decode("utf-8", "replace")
    print("external entities:", p.returncode, text[:200].strip())
    check("root:" not in text and "root:" not in p.stderr.decode("utf-8", "replace"), "a file named by an entity was read")

    t.join()
    rc, err, secs = default_stall["result"]
    print(f"stall with the default limits: rc={rc} {secs:.2f}s {err}")
    check(rc != 0 and "too slow" in err and 25 <= secs <= 45, f"default stall: {rc} {secs:.2f}s {err!r}")
    check(srv.victim.connections == 0, f"{srv.victim.connections} connections reached another local port")
finally:
    hostile_server.stop(srv)
    os.path.exists(out) and os.remove(out)
    os.remove(fifo)
    os.rmdir(tmp)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
