"""Judges one TIFF export of the map view against the picture the view showed.

usage: check_export_table.py <file.tif> <screen.png> <EPSG:n> <view minx> <view maxy> <view ratio>
                             <scale|width|height> <chosen width> <chosen height>

The corners come from listgeo, the pixel size from tiffinfo, the world file is read line by
line, the area of use of the reference system from pyproj: the corners must lie inside it and
the file must cover the view cut to it (within one pixel of the file); the preserved side must be
the chosen one (or the pixel size the screen's). PIL reads the file and the screen picture:
every pixel of the file must equal one of the screen's pixels within one pixel of its centre.
Prints OK and the figures, or FAIL with the reasons.
"""
import re
import subprocess
import sys

import numpy
import pyproj
from PIL import Image

NUMBER = r"[-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?"


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    return done.returncode, done.stdout


def corners_of(listing):
    """The map coordinates of listgeo's Upper Left and Lower Right corners."""
    found = {}
    for key in ("Upper Left", "Lower Right"):
        match = re.search(r"^%s\s*\(\s*(%s)\s*,\s*(%s)\s*\)" % (key, NUMBER, NUMBER), listing, re.M)
        if match is None:
            return None
        found[key] = (float(match.group(1)), float(match.group(2)))
    return found["Upper Left"], found["Lower Right"]


def area_of_use(code):
    """The area of use of EPSG:code in its own units, from pyproj's longitude-latitude box."""
    crs = pyproj.CRS.from_epsg(code)
    west, south, east, north = crs.area_of_use.bounds
    if crs.is_geographic:
        return west, south, east, north
    to_map = pyproj.Transformer.from_crs("EPSG:4326", crs, always_xy=True)
    x0, y0 = to_map.transform(west, south)
    x1, y1 = to_map.transform(east, north)
    return x0, y0, x1, y1


def main():
    tif, screen_png, crs = sys.argv[1], sys.argv[2], sys.argv[3]
    view_minx, view_maxy, ratio = (float(v) for v in sys.argv[4:7])
    mode = sys.argv[7]
    chosen_w, chosen_h = int(sys.argv[8]), int(sys.argv[9])
    code = int(crs.split(":")[1])
    failures = []

    rc, info = run(["tiffinfo", tif])
    size = re.search(r"Image Width: (\d+) Image Length: (\d+)", info)
    if rc != 0 or size is None:
        print("FAIL: tiffinfo cannot read %s:\n%s" % (tif, info))
        return 1
    width, height = int(size.group(1)), int(size.group(2))
    rc, listing = run(["listgeo", "-d", tif])
    corners = corners_of(listing) if rc == 0 else None
    if corners is None:
        print("FAIL: listgeo gives no corners for %s:\n%s" % (tif, listing))
        return 1
    (minx, maxy), (maxx, miny) = corners
    if str(code) not in listing:
        failures.append("listgeo does not name %s" % code)
    file_ratio = (maxx - minx) / width
    if abs((maxy - miny) / height - file_ratio) > 1e-9 * file_ratio:
        failures.append("pixels are not square: %r x %r" % (file_ratio, (maxy - miny) / height))

    # The world file: pixel size, rotations, the upper-left pixel's centre.
    world = [float(line) for line in open(tif[:-4] + ".tfw", encoding="ascii").read().split()]
    want_world = [file_ratio, 0.0, 0.0, -file_ratio, minx + file_ratio / 2, maxy - file_ratio / 2]
    if len(world) != 6 or any(abs(a - b) > 1e-6 * max(1.0, abs(b)) for a, b in zip(world, want_world)):
        failures.append("world file %r, the GeoTIFF says %r" % (world, want_world))

    # Inside the area of use, covering the view cut to it.
    ax0, ay0, ax1, ay1 = area_of_use(code)
    slack = 1e-7 * max(abs(ax0), abs(ax1), abs(ay0), abs(ay1))
    if minx < ax0 - slack or miny < ay0 - slack or maxx > ax1 + slack or maxy > ay1 + slack:
        failures.append("corners %r %r %r %r leave the area of use %r" % (minx, miny, maxx, maxy, (ax0, ay0, ax1, ay1)))
    screen = numpy.asarray(Image.open(screen_png).convert("RGB"), dtype=numpy.int16)
    sh, sw = screen.shape[:2]
    view_maxx, view_miny = view_minx + sw * ratio, view_maxy - sh * ratio
    cut = (max(view_minx, ax0), max(view_miny, ay0), min(view_maxx, ax1), min(view_maxy, ay1))
    if not (cut[0] > view_minx or cut[1] > view_miny or cut[2] < view_maxx or cut[3] < view_maxy):
        failures.append("the view %r lies inside the area of use: nothing is cut" % ((view_minx, view_miny,
                                                                                     view_maxx, view_maxy),))
    gaps = (minx - cut[0], miny - cut[1], cut[2] - maxx, cut[3] - maxy)
    if any(g < -slack or g > file_ratio + slack for g in gaps):
        failures.append("the file %r does not cover the cut view %r within a pixel" % ((minx, miny, maxx, maxy), cut))

    # The preserved side.
    if mode == "scale" and abs(file_ratio - ratio) > 1e-9 * ratio:
        failures.append("pixel size %r, the screen's is %r" % (file_ratio, ratio))
    if mode == "width" and width != chosen_w:
        failures.append("width %d, %d chosen" % (width, chosen_w))
    if mode == "height" and height != chosen_h:
        failures.append("height %d, %d chosen" % (height, chosen_h))

    # The content: each pixel of the file against the screen's pixels within one of its centre.
    image = numpy.asarray(Image.open(tif).convert("RGB"), dtype=numpy.int16)
    if image.shape[:2] != (height, width):
        failures.append("PIL reads %r, tiffinfo %dx%d" % (image.shape, width, height))
        image = image[:height, :width]
    xs = minx + (numpy.arange(width) + 0.5) * file_ratio
    ys = maxy - (numpy.arange(height) + 0.5) * file_ratio
    cols = numpy.floor((xs - view_minx) / ratio).astype(numpy.int64)
    rows = numpy.floor((view_maxy - ys) / ratio).astype(numpy.int64)
    near = numpy.zeros((height, width), bool)
    for dy in (-1, 0, 1):
        r = numpy.clip(rows + dy, 0, sh - 1)
        for dx in (-1, 0, 1):
            c = numpy.clip(cols + dx, 0, sw - 1)
            near |= numpy.all(screen[r[:, None], c[None, :]] == image, axis=2)
    wrong = int((~near).sum())
    white = int(numpy.all(image == 255, axis=2).sum())
    if wrong:
        y, x = numpy.argwhere(~near)[0]
        failures.append("%d of %d pixels differ from the screen's map (first at column %d row %d: %r)" %
                        (wrong, width * height, x, y, image[y, x].tolist()))
    if white > width * height // 100:
        failures.append("%d of %d pixels are background" % (white, width * height))
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        return 1
    print("OK: %dx%d at %.9g per pixel over %.9g %.9g %.9g %.9g, all equal to the screen's map" %
          (width, height, file_ratio, minx, miny, maxx, maxy))
    return 0


if __name__ == "__main__":
    sys.exit(main())
