#!/usr/bin/python3
"""Writes the seed corpus of fuzz_network_data: one small valid network per layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def nf(tag, t):
    r = t.encode() + b"\0"
    return bytes([tag]) + struct.pack("<h", len(r)) + r


def hdr(v, n, text=False):
    b = bytes([ord(v), 0xC0]) + struct.pack("<i", n) + (bytes([0xA6, 4]) if text else bytes([0xB5, 0]))
    b += nf(0xA0, "arcs") + nf(0xA1, "f") + nf(0xA2, "t") + nf(0xA3, "g")
    if v in "hi":
        b += nf(0xA4, "name")
    if v == "i":
        b += b"\xA5" + struct.pack("<d", 1.0)
    return b + b"\x87"


def rec(v, i, ident, text, arcs):
    b = b"\xDE" + struct.pack("<i", i)
    b += ident.encode().ljust(4, b"\0") if text else struct.pack("<q" if v in "hi" else "<i", ident)
    if v == "i":
        b += struct.pack("<dd", float(i), float(i * i))
    b += struct.pack("<h", len(arcs))
    for r, t, c in arcs:
        b += b"T" + struct.pack("<q" if v in "hi" else "<i", r) + struct.pack("<id", t, c) + b"\x87"
    return b + b"\x87"


def pack(chunks):
    return b"".join(struct.pack("<H", len(c)) + c for c in chunks)


for v in "ghi":
    text = v == "h"
    recs = [rec(v, i, "N%d" % i if text else i * 2, text, [(i + 1, (i + 1) % 3, 1.5), (i + 10, (i + 2) % 3, 0.5)])
            for i in range(3)]
    blk = b"\xED" + struct.pack("<h", 3) + b"".join(recs)
    with open(os.path.join(HERE, "corpus", "%s_network" % v), "wb") as f:
        f.write(pack([hdr(v, 3, text), blk]))
