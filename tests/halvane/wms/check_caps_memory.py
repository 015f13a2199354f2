"""Capabilities documents just under the 128 MiB document cap, loaded over HTTP by a client
limited to 1 GiB of address space (RLIMIT_AS): many empty layers, many reference systems, many
styles, and a large document within every bound. Each gives a catalogue or a refusal that names
the bound it passed; never "error unknown", never a crash. Registered only in builds without
a sanitizer (whose shadow memory does not fit under such a limit)."""
import os
import re
import subprocess
import sys

tool = sys.argv[1]
sys.path.insert(0, os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", ""), "tests", "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

import hostile_server  # noqa: E402

CAP = 134217728
HEAD = (b'<?xml version="1.0"?><WMT_MS_Capabilities version="1.1.1"><Service><Name>OGC:WMS</Name></Service>'
        b'<Capability><Layer><Title>root</Title>')
TAIL = b"</Layer></Capability></WMT_MS_Capabilities>"


def filled(unit, room=CAP - 4096):
    n = (room - len(HEAD) - len(TAIL)) // len(unit)
    return HEAD + unit * n + TAIL, n


def within_bounds():
    # 900,000 named layers: under the layer bound, and far under 8 times the document; blanks
    # between them bring it just under the cap.
    unit = b"<Layer><Name>layer_%07d</Name><Title>a title of some length</Title><SRS>EPSG:4326</SRS></Layer>"
    body = b"".join(unit % i for i in range(900000))
    pad = b"\n" * (CAP - 4096 - len(HEAD) - len(TAIL) - len(body))
    return HEAD + body + pad + TAIL, 900000


cases = [
    # Empty layers cost the catalogue more than 8 times their bytes: the budget, which follows the
    # bytes read so far, is passed long before the layer bound.
    ("many empty layers", lambda: filled(b"<Layer/>"), "8 times the document's size plus 16 MiB of memory"),
    # Layers whose bytes pay for them (a comment each): the layer bound.
    ("many layers without content", lambda: filled(b"<Layer><!-- a comment of some length --></Layer>"),
     "more than 1000000 layers"),
    ("many reference systems", lambda: filled(b"<SRS>EPSG:4326</SRS>"), "more than 1000000 reference-system entries"),
    ("many styles", lambda: filled(b"<Style><Name>s</Name><Title>t</Title></Style>"), "more than 1000000 styles"),
    ("many layers within the bounds", within_bounds, None),
]

srv = hostile_server.start()
try:
    base = f"http://127.0.0.1:{srv.server_address[1]}"
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    env["WMS_TOOL_AS_LIMIT_MB"] = "1024"
    for what, make, refusal in cases:
        doc, count = make()
        srv.blobs["caps"] = ("text/xml", doc)
        p = subprocess.run([tool, "load", f"{base}/blob?name=caps"], capture_output=True, timeout=120, env=env)
        srv.blobs.clear()
        del doc
        err = p.stderr.decode("utf-8", "replace")
        m = re.search(r"^error: (.*)$", err, re.M)
        reason = m.group(1) if m else ""
        s = re.search(r"^seconds: ([0-9.]+)$", err, re.M)
        first = p.stdout.decode("utf-8", "replace").splitlines()[:1]
        print(f"{what} ({count} entries): rc={p.returncode} {float(s.group(1)) if s else -1:.2f} s "
              f"{reason or (first[0][:80] if first else '')}")
        check(p.returncode in (0, 1), f"{what}: ended with {p.returncode} {err[-300:]!r}")
        check("error unknown" not in err, f"{what}: {reason!r}")
        if refusal is None:
            check(p.returncode == 0 and first and first[0] != "null", f"{what}: no catalogue: {reason!r}")
        else:
            check(p.returncode == 1 and refusal in reason, f"{what}: {reason!r} does not name {refusal!r}")
finally:
    hostile_server.stop(srv)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
