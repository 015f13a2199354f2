"""Capabilities documents refused for a bound (too many layers, too many list entries, more
memory than the catalogue's budget of 8 times the document plus 16 MiB), loaded over HTTP by
wms_tool in a child process: the refusal names its bound, and the child's peak resident memory
stays within the answer's buffer (twice the document at most) plus that budget plus what the
tool takes for a tiny document. An abort a quarter of the way through the parse of a large document ends it with "aborted",
before the parse would have ended. Registered only in builds without a sanitizer (whose shadow
memory would be measured too)."""
import os
import re
import subprocess
import sys
import time

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

import hostile_server  # noqa: E402

MiB = 1 << 20
HEAD = (b'<?xml version="1.0"?><WMT_MS_Capabilities version="1.1.1"><Service><Name>OGC:WMS</Name></Service>'
        b'<Capability><Layer><Title>root</Title>')
TAIL = b"</Layer></Capability></WMT_MS_Capabilities>"


def run(url, env):
    """The tool's exit code, standard error, wall time and peak resident bytes, measured by
    /usr/bin/time around it (a child forked from this process would start from this
    process's own high-water mark)."""
    started = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "maxrss-kib: %M", tool, "load", url], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=env, timeout=120)
    err = p.stderr.decode("utf-8", "replace")
    m = re.search(r"^maxrss-kib: ([0-9]+)$", err, re.M)
    check(m is not None, f"no peak from /usr/bin/time: {err[-200:]!r}")
    return p.returncode, err, time.monotonic() - started, int(m.group(1)) * 1024 if m else 1 << 62


def reason_of(err):
    m = re.search(r"^error: (.*)$", err, re.M)
    return m.group(1) if m else ""


ACCEPTED = HEAD + b"".join(b"<Layer><Name>%d</Name></Layer>" % i for i in range(900000)) + TAIL
cases = [
    # Layers that cost the catalogue little beside their bytes (a comment each): the count bound.
    ("over the layer bound", HEAD + (b"<Layer><!-- " + b"c" * 60 + b" --></Layer>") * 1000001 + TAIL,
     "more than 1000000 layers"),
    ("over the list bound", HEAD + b"<SRS>EPSG:4326</SRS>" * 1000001 + TAIL,
     "more than 1000000 reference-system entries"),
    # Empty layers under the count bound: each costs more than 8 times its 8 bytes.
    ("over the memory budget", HEAD + b"<Layer/>" * 900000 + TAIL, "MiB of memory"),
]

srv = hostile_server.start()
try:
    base = f"http://127.0.0.1:{srv.server_address[1]}"
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    srv.blobs["caps"] = ("text/xml", HEAD + TAIL)
    rc, err, _, floor = run(f"{base}/blob?name=caps", env)
    check(rc == 0, f"a tiny document: {rc} {err[-300:]!r}")
    print(f"tiny document: peak {floor / MiB:.1f} MiB")
    for what, doc, refusal in cases:
        srv.blobs["caps"] = ("text/xml", doc)
        rc, err, seconds, peak = run(f"{base}/blob?name=caps", env)
        # The answer's buffer (grown by doubling: up to twice the document) beside the
        # catalogue's budget.
        bound = floor + 2 * len(doc) + 8 * len(doc) + 16 * MiB
        reason = reason_of(err)
        print(f"{what} ({len(doc) / MiB:.1f} MiB): rc={rc} {seconds:.2f} s peak {peak / MiB:.1f} MiB "
              f"(bound {bound / MiB:.1f} MiB) {reason[:100]}")
        check(rc == 1 and refusal in reason, f"{what}: {reason!r} does not name {refusal!r}")
        check(peak <= bound, f"{what}: peak {peak} bytes over {bound}")
    # The abort check is read during the parse: a quarter of the way through it, the load ends "aborted".
    doc = ACCEPTED
    srv.blobs["caps"] = ("text/xml", doc)
    _, _, whole, _ = run(f"{base}/blob?name=caps", env)
    srv.blobs["caps"] = ("text/xml", HEAD + TAIL)
    _, _, tiny, _ = run(f"{base}/blob?name=caps", env)
    srv.blobs["caps"] = ("text/xml", doc)
    # A quarter of the way: past the transfer (loopback, a few hundredths of a second), in the parse.
    half = tiny + (whole - tiny) / 4
    env_abort = dict(env, WMS_TOOL_ABORT_AFTER_MS=str(int(half * 1000)))
    rc, err, seconds, _ = run(f"{base}/blob?name=caps", env_abort)
    reason = reason_of(err)
    print(f"abort after {half:.2f} s of {whole:.2f} s: rc={rc} {seconds:.2f} s {reason[:100]}")
    check(rc == 1 and "aborted" in reason, f"abort during the parse: {reason!r}")
    check(seconds < whole, f"the aborted load took {seconds:.2f} s, the whole one {whole:.2f} s")
finally:
    hostile_server.stop(srv)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
