"""Writes demo.mbtiles, the small committed source of the local demo WMS: zoom levels 0 to 3 of
the spherical-Mercator grid (85 tiles of 256x256 PNG), a made-up relief in colour bands with a
graticule every 15 degrees, so that zoom, pan and reprojection are visible at a glance.

usage: /usr/bin/python3 make_demo_tiles.py [out.mbtiles]
"""
import io
import math
import os
import sqlite3
import sys

from PIL import Image

R = 6378137.0
HALF = math.pi * R


def height(lon, lat):
    # A smooth invented terrain; "sea" below 0.
    a = math.radians(lon)
    b = math.radians(lat)
    return (math.sin(2 * a) * math.cos(3 * b) + 0.6 * math.sin(5 * a + 1.3) * math.sin(4 * b + 0.4)
            + 0.35 * math.cos(9 * a - 2 * b) - 0.15)


BANDS = [(-9, (38, 84, 160)), (-0.4, (64, 120, 190)), (0.0, (120, 170, 215)), (0.15, (110, 170, 90)),
         (0.5, (170, 190, 100)), (0.9, (190, 150, 90)), (1.3, (150, 110, 80)), (9, (240, 240, 240))]


def colour(h):
    for limit, rgb in BANDS:
        if h < limit:
            return rgb
    return BANDS[-1][1]


def tile(z, x, y_tms):
    n = 2 ** z
    size = 256
    image = Image.new("RGB", (size, size))
    pixels = image.load()
    span = 2 * HALF / n
    for py in range(size):
        my = -HALF + (y_tms + 1 - (py + 0.5) / size) * span
        lat = math.degrees(2 * math.atan(math.exp(my / R)) - math.pi / 2)
        for px in range(size):
            mx = -HALF + (x + (px + 0.5) / size) * span
            lon = math.degrees(mx / R)
            rgb = colour(height(lon, lat))
            # graticule: a pixel whose footprint holds a multiple of 15 degrees
            step_lon = math.degrees(span / size / R)
            step_lat = step_lon * math.cos(math.radians(lat))
            if abs((lon + 7.5) % 15 - 7.5) < step_lon / 2 or abs((lat + 7.5) % 15 - 7.5) < step_lat / 2:
                rgb = (60, 60, 60)
            pixels[px, py] = rgb
    buffer = io.BytesIO()
    image.quantize(colors=32).save(buffer, format="PNG", optimize=True)
    return buffer.getvalue()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "demo.mbtiles")
    if os.path.exists(out):
        os.remove(out)
    db = sqlite3.connect(out)
    db.execute("CREATE TABLE metadata (name TEXT, value TEXT)")
    db.execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)")
    db.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)")
    for key, value in [("name", "demo relief"), ("format", "png"), ("type", "baselayer"), ("version", "1"),
                       ("minzoom", "0"), ("maxzoom", "3"), ("bounds", "-180,-85.0511,180,85.0511")]:
        db.execute("INSERT INTO metadata VALUES (?, ?)", (key, value))
    for z in range(4):
        for x in range(2 ** z):
            for y in range(2 ** z):
                db.execute("INSERT INTO tiles VALUES (?, ?, ?, ?)", (z, x, y, tile(z, x, y)))
    db.commit()
    db.execute("VACUUM")
    db.close()


if __name__ == "__main__":
    main()
