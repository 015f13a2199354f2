"""Our reprojection against pyproj on the same PROJ.4 definitions, point by point and as one
linestring, with and without a connection cache, and through SQL's ST_Transform."""
import math
import os
import subprocess
import sys

from testlib import skip_or_fail

try:
    from pyproj import CRS, Transformer
except ImportError:
    skip_or_fail("pyproj is not installed")

PROBE = sys.argv[1]

WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
UTM32N = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"
MERCATOR = ("+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0 +k=1.0 "
            "+units=m +nadgrids=@null +wktext +no_defs")
DHDN_GK3 = ("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
            "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs")
LATLONG = "+proj=latlong +datum=WGS84 +no_defs"
NAD27 = "+proj=longlat +ellps=clrk66 +towgs84=-8,160,176,0,0,0,0 +no_defs"

GEOGRAPHIC = [(9.19, 45.46, 0), (7.0, 50.0, 120.5), (11.5, 48.1, 0), (-0.1, 51.5, 0), (12.0, -33.9, 10)]

CASES = [
    ("longlat to UTM 32N", WGS84, UTM32N, GEOGRAPHIC),
    ("UTM 32N to longlat", UTM32N, WGS84, [(500000, 5000000, 0), (421000.5, 5512000.25, 30), (699999, 4100000, 0)]),
    ("longlat to Web Mercator", WGS84, MERCATOR, GEOGRAPHIC + [(179.9, 84.0, 0), (-179.9, -84.0, 0)]),
    ("Web Mercator to longlat", MERCATOR, WGS84, [(1113194.9, 6446275.8, 0), (-20000000, 15000000, 0)]),
    ("longlat to towgs84 Gauss-Krueger", WGS84, DHDN_GK3, [(9.0, 48.0, 0), (8.5, 49.25, 300), (10.1, 47.6, 0)]),
    ("towgs84 Gauss-Krueger to UTM 32N", DHDN_GK3, UTM32N, [(3500000, 5320000, 0), (3460000, 5460000, 0)]),
    ("latlong spelling to UTM 32N", LATLONG, UTM32N, GEOGRAPHIC),
    ("longlat to latlong spelling", WGS84, LATLONG, GEOGRAPHIC),
    ("towgs84 longlat to longlat", NAD27, WGS84, [(-100.0, 40.0, 0), (-75.5, 39.9, 0)]),
]

failures = 0


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(b))


def run(src, dst, mode, points):
    text = "".join("%r %r %r\n" % p for p in points)
    out = subprocess.run([PROBE, src, dst, mode], input=text, capture_output=True, text=True, check=True)
    return out.stdout.splitlines()


for name, src, dst, points in CASES:
    t = Transformer.from_crs(CRS.from_proj4(src), CRS.from_proj4(dst), always_xy=True)
    expected = [t.transform(x, y, z) for x, y, z in points]
    for mode in ("points", "cached", "line", "sql"):
        lines = run(src, dst, mode, points)
        if len(lines) != len(points):
            print("FAIL %s [%s]: %r" % (name, mode, lines))
            failures += 1
            continue
        for line, (ex, ey, ez), p in zip(lines, expected, points):
            x, y, z = (float(v) for v in line.split())
            if not (close(x, ex) and close(y, ey)):
                print("FAIL %s [%s] %r: ours %r %r, pyproj %r %r" % (name, mode, p, x, y, ex, ey))
                failures += 1

# An unprojectable coordinate empties the whole result (which SQL answers as NULL); an invalid
# definition gives NULL.
for mode, empty in (("points", "EMPTY"), ("cached", "EMPTY"), ("sql", "NULL")):
    if run(WGS84, MERCATOR, mode, [(0.0, 95.0, 0)]) != [empty]:
        print("FAIL unprojectable point [%s]" % mode)
        failures += 1
if run(WGS84, MERCATOR, "line", [(0.0, 10.0, 0), (0.0, 95.0, 0), (1.0, 11.0, 0)]) != ["EMPTY"]:
    print("FAIL line with an unprojectable vertex")
    failures += 1
for mode in ("points", "cached", "line", "sql"):
    for src, dst in (("+proj=nonsense", WGS84), (WGS84, "+proj=utm +zone=99 +units=m"), ("", WGS84)):
        if run(src, dst, mode, [(1.0, 2.0, 0)]) != ["NULL"]:
            print("FAIL invalid definition %r -> %r [%s]" % (src, dst, mode))
            failures += 1

print("%d reprojection checks failed" % failures if failures else "reprojection agrees with pyproj")
sys.exit(1 if failures else 0)
