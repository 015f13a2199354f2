#!/usr/bin/python3
"""Packs the shapefile fixtures into seed inputs of fuzz_shapefile (two 16-bit lengths, then
the .shx, the .shp and the .dbf), and copies the EXIF fixtures as they are (the EXIF reader
and the BLOB kind detection see every input too)."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures", "formats")

for base in ("points", "lines", "polygons", "polylinez", "multipointm"):
    parts = [open(os.path.join(FIXTURES, base + ext), "rb").read() for ext in (".shx", ".shp", ".dbf")]
    with open(os.path.join(HERE, "corpus", base), "wb") as f:
        f.write(struct.pack("<HH", len(parts[0]), len(parts[1])) + b"".join(parts))
for name in ("exif_le.jpg", "exif_be.jpg"):
    shutil.copy(os.path.join(FIXTURES, name), os.path.join(HERE, "corpus", name))
