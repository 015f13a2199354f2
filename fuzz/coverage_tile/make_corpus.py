#!/usr/bin/python3
"""Writes the seed corpora of the coverage fuzz targets from what coverage_probe writes (run
once with the probe's path; the seeds are committed): coverage_tile gets a scale byte, the odd
blob's length, the odd blob and the even blob; coverage_blobs gets statistics blobs."""
import os
import struct
import subprocess
import sys
import tempfile

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TILES = ["gray8_NONE_mask_le", "rgb16_DEFLATE_be", "int16_LZMA_le", "pal4_NONE_mask_le", "mono_CCITTFAX4_le",
         "rgb8_JPEG_mask_le", "gray8_LOSSLESS_WEBP_le", "pal8_PNG_le", "mono_PNG_le", "double_NONE_be"]

with tempfile.TemporaryDirectory() as work:
    subprocess.run([sys.argv[1], work], check=True)
    for i, name in enumerate(TILES):
        odd = open(os.path.join(work, name + ".odd"), "rb").read()
        even_path = os.path.join(work, name + ".even")
        even = open(even_path, "rb").read() if os.path.exists(even_path) else b""
        with open(os.path.join(FUZZ, "coverage_tile", "corpus", name), "wb") as f:
            f.write(bytes([0x40 | (i % 4)]) + struct.pack("<I", len(odd)) + odd + even)
    for name in ["stats_gray4.0.stats", "stats_int8.0.stats", "stats_multi16.stats"]:
        data = open(os.path.join(work, name), "rb").read()
        with open(os.path.join(FUZZ, "coverage_blobs", "corpus", name), "wb") as f:
            f.write(data)


def framed(body, closing):
    import zlib
    return body + struct.pack("<I", zlib.crc32(body)) + bytes([closing])


pixel = bytes([0x00, 0x03, 1, 0xA5, 0x14, 3, 0]) + b"".join(bytes([0x06, v, 0x26]) for v in (10, 20, 30))
palette = bytes([0x00, 0xC8, 1]) + struct.pack("<H", 2) + bytes([0xA4, 0, 0, 0, 255, 255, 255, 0xA5])
for name, blob in (("pixel_rgb8", framed(pixel, 0x23)), ("palette_2", framed(palette, 0xC9))):
    with open(os.path.join(FUZZ, "coverage_blobs", "corpus", name), "wb") as f:
        f.write(blob)
