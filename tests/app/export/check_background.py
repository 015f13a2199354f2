"""Checks an exported map of one island in a transparent sea, independently of the viewer: the
file's colour space is the expected one (PIL's mode: RGB, P for palette, L for grey, 1 for
monochrome; "pdf" renders the page with pdftoppm first), and every pixel is either the
background (white) or the land colour, with both present (the page's anti-aliased island edge
aside), so that no transparent pixel turned into another colour.

usage: check_background.py <file> <mode> <land r> <land g> <land b>
Prints one line per failed check and exits 1 when any failed.
"""
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image


def main():
    path, mode = sys.argv[1], sys.argv[2]
    land = tuple(int(v) for v in sys.argv[3:6])
    failures = []
    if mode == "pdf":
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", path, os.path.join(folder, "page")],
                           check=True, capture_output=True)
            image = Image.open(os.path.join(folder, "page.png"))
            image.load()
    else:
        image = Image.open(path)
        if image.mode != mode:
            failures.append("colour space %s, expected %s" % (image.mode, mode))
    pixels = numpy.asarray(image.convert("RGB")).reshape(-1, 3)
    white = (pixels == (255, 255, 255)).all(axis=1)
    on_land = (pixels == land).all(axis=1)
    other = int((~white & ~on_land).sum())
    # A page draws the island's edge smoothed: a thin seam of mixed colours is allowed there.
    allowed = int(0.01 * len(pixels)) if mode == "pdf" else 0
    if other > allowed:
        colours = numpy.unique(pixels[~white & ~on_land], axis=0)[:5].tolist()
        failures.append("%d pixels are neither background nor land, e.g. %s" % (other, colours))
    if not white.any():
        failures.append("no background pixel")
    if not on_land.any():
        failures.append("no land pixel")
    for failure in failures:
        print(failure)
    print("%s: %d background, %d land, %d other pixels" % (path, int(white.sum()), int(on_land.sum()), other))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
