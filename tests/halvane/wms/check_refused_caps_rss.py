"""Capabilities documents refused for a bound (too many layers, too many list entries, more
memory than the catalogue's budget of 8 times the document plus 16 MiB), loaded over HTTP by
wms_tool in a child process: the refusal names its bound, and the child's peak resident memory
stays within the answer's buffer (twice the document at most) plus that budget plus what the
tool takes for a tiny document. An abort a quarter of the way through the load of a large
document (in the parse) or at 95 % of it (in the catalogue pass) ends it with "aborted". Gzip
answers that inflate to 1 GiB are read as they arrive and refused at the document cap, which
counts decoded bytes: of zeros (no XML from the first byte: only the first bytes are kept) and
of blanks after a root element (well-formed so far: the raw copy for the cache is kept up to the
cache's limit of 64 MiB, then dropped), both far below the cap. Registered only in builds
without a sanitizer (whose shadow memory would be measured too)."""
import os
import re
import subprocess
import sys
import time
import zlib

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

import hostile_server  # noqa: E402

MiB = 1 << 20
CAP = 134217728  # the decoded bytes of one capabilities document
CACHE = 64 * MiB  # the cache's default limit: the most a raw copy kept for it may take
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
    # The abort check is read during the parse and during the catalogue pass that follows it.
    # The document is loaded twice through one cache: the second load reads it from the cache,
    # so its calls of the abort check are those of the parse and the catalogue pass alone, the
    # same in every run. A first run counts them; an abort from a quarter of them on (in the
    # parse) and from 95 % of them on (in the catalogue pass, after the last of the parse's
    # reads, one per MiB of the document) both end the load "aborted".
    doc = ACCEPTED
    srv.blobs["caps"] = ("text/xml", doc)
    url = f"{base}/blob?name=caps"

    def load_twice(extra):
        p = subprocess.run([tool, "load", url, url], capture_output=True, env=dict(env, **extra), timeout=120)
        err = p.stderr.decode("utf-8", "replace")
        lines = p.stdout.decode("utf-8", "replace").splitlines()
        calls = [int(n) for n in re.findall(r"^abort_calls: ([0-9]+)$", err, re.M)]
        errors = re.findall(r"^error: (.*)$", err, re.M)
        return p.returncode, lines, calls, errors

    rc, lines, calls, errors = load_twice({"WMS_TOOL_ABORT_AFTER_CALLS": "0"})
    check(rc == 0 and len(calls) == 2 and lines[:2] != ["null", "null"] and lines[0] == lines[1],
          f"the whole document twice: rc={rc} {calls} {errors}")
    whole = calls[1] if len(calls) == 2 else 0
    parse_reads = -(-len(doc) // MiB)
    print(f"abort check: {whole} calls in a load from the cache (the parse reads it about {parse_reads} times)")
    check(whole > parse_reads + 8, f"{whole} calls: the catalogue pass does not read the abort check")
    for share in (0.25, 0.95):
        k = max(1, int(whole * share))
        rc, lines, calls, errors = load_twice({"WMS_TOOL_ABORT_AFTER_CALLS": str(k)})
        print(f"abort from call {k} of {whole}: rc={rc} calls {calls} {errors}")
        check(rc == 1 and len(lines) >= 2 and lines[0] != "null" and lines[1] == "null",
              f"abort from call {k} of {whole}: the first load must succeed, the second fail: {lines[:2]!r}")
        check(len(errors) == 1 and "aborted" in errors[0], f"abort from call {k} of {whole}: {errors!r}")
        check(len(calls) == 2 and calls[1] == k, f"abort from call {k}: the load went on reading it: {calls}")
    # Gzip-encoded answers of 1 GiB: the cap counts the decoded bytes as they arrive, and the
    # reader holds none of them. curl(1) --compressed, which writes the decoded bytes away as they
    # come, is shown beside each.
    bombs = [
        # No XML from the first byte: only the first 4 KiB are kept (for the reason).
        ("zeros", b"", 0, floor + 16 * MiB),
        # A root element, then blanks: the raw copy for the cache grows by doubling to the cache's
        # limit, then is dropped (the cache would not keep it).
        ("blanks after a root", b"<WMT_MS_Capabilities version=\"1.1.1\">", 0x20, floor + CACHE + CACHE // 2 + 16 * MiB),
    ]
    for what, head, fill, bound in bombs:
        squeeze = zlib.compressobj(9, zlib.DEFLATED, 31)
        block = bytes([fill]) * MiB
        srv.blobs["bomb"] = ("text/xml", squeeze.compress(head) + b"".join(squeeze.compress(block) for _ in range(1024))
                             + squeeze.flush(), "gzip")
        rc, err, seconds, peak = run(f"{base}/blob?name=bomb", env)
        reason = reason_of(err)
        curl = subprocess.run(["/usr/bin/time", "-f", "maxrss-kib: %M", "curl", "-s", "--compressed", "-o", os.devnull,
                               f"{base}/blob?name=bomb"], capture_output=True, env=env, timeout=120)
        m = re.search(r"^maxrss-kib: ([0-9]+)$", curl.stderr.decode("utf-8", "replace"), re.M)
        print(f"gzip bomb of 1 GiB, {what}: rc={rc} {seconds:.2f} s peak {peak / MiB:.1f} MiB, {(peak - floor) / MiB:.1f} "
              f"MiB over a tiny document's (bound {bound / MiB:.1f} MiB; curl --compressed "
              f"{int(m.group(1)) / 1024 if m else -1:.1f} MiB) {reason[:100]}")
        check(rc == 1 and reason == f"the answer exceeds the limit of {CAP} bytes", f"gzip bomb, {what}: {reason!r}")
        check(peak <= bound, f"gzip bomb, {what}: peak {peak} bytes over {bound}")
finally:
    hostile_server.stop(srv)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
