#!/usr/bin/python3
"""Packs the shapefile fixtures into seed inputs of fuzz_shapefile (two 16-bit lengths, then
the .shx, the .shp and the .dbf)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures", "formats")

for base in ("points", "lines", "polygons", "polylinez", "multipointm"):
    parts = [open(os.path.join(FIXTURES, base + ext), "rb").read() for ext in (".shx", ".shp", ".dbf")]
    with open(os.path.join(HERE, "corpus", base), "wb") as f:
        f.write(struct.pack("<HH", len(parts[0]), len(parts[1])) + b"".join(parts))
