#!/usr/bin/python3
"""Fixtures of the import benchmark, written into FOLDER:
    image.tif        an 8192 x 8192 RGB GeoTIFF (WGS 84, 0.001 degrees per pixel), uncompressed, one strip
    image_tiled.tif  the same pixels and tags in uncompressed 256 x 256 tiles
    image_strips.tif the same pixels and tags in uncompressed strips of 16 rows (512 strips)
    grid.asc         a 4000 x 4000 ASCII grid written by numpy.savetxt (two decimals)
    make_fixtures.py FOLDER
"""
import os
import struct
import sys

import numpy as np
from PIL import Image, TiffImagePlugin

out = sys.argv[1]
side = 8192
y, x = np.mgrid[0:side, 0:side].astype("f4")
shade = 40.0 * np.sin(x / 97.0) * np.cos(y / 131.0)
grain = (np.random.default_rng(1).integers(0, 8, size=(side, side)) - 4).astype("f4")
road = ((x % 256) < 6) | ((y % 192) < 5)
rgb = np.stack([np.where(road, 250, np.clip(180 + shade + grain, 0, 255)),
                np.where(road, 210, np.clip(200 - shade + grain, 0, 255)),
                np.where(road, 90, np.clip(150 + shade / 2 + grain, 0, 255))], axis=-1).astype("u1")
del y, x, shade, grain, road
ifd = TiffImagePlugin.ImageFileDirectory_v2()
ifd[33550] = (0.001, 0.001, 0.0)
ifd.tagtype[33550] = 12
ifd[33922] = (0.0, 0.0, 0.0, 5.0, 50.0, 0.0)
ifd.tagtype[33922] = 12
ifd[34735] = (1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326)
ifd.tagtype[34735] = 3
Image.fromarray(rgb, "RGB").save(os.path.join(out, "image.tif"), tiffinfo=ifd)


def write_layout(path, pixels, tile=None, rows_per_strip=None):
    """pixels (H x W x 3 uint8) as a little-endian baseline TIFF, uncompressed, in tiles of
    tile x tile or in strips of rows_per_strip rows, with the GeoTIFF tags of image.tif."""
    height, width = pixels.shape[:2]
    if tile:
        across, down = (width + tile - 1) // tile, (height + tile - 1) // tile
        blocks = []
        for ty in range(down):
            for tx in range(across):
                block = np.zeros((tile, tile, 3), "u1")  # edge tiles padded, as tiles are
                part = pixels[ty * tile:(ty + 1) * tile, tx * tile:(tx + 1) * tile]
                block[:part.shape[0], :part.shape[1]] = part
                blocks.append(block.tobytes())
    else:
        blocks = [pixels[y:y + rows_per_strip].tobytes() for y in range(0, height, rows_per_strip)]
    data_at = 8
    offsets = []
    for b in blocks:
        offsets.append(data_at)
        data_at += len(b)
    extra = bytearray()  # values that do not fit in an entry, after the pixels

    def place(values_bytes):
        at = data_at + len(extra)
        extra.extend(values_bytes)
        if len(extra) % 2:
            extra.append(0)
        return at

    entries = []  # (tag, type, count, value or offset)
    def short(tag, value):
        entries.append((tag, 3, 1, value))

    def longs(tag, values):
        entries.append((tag, 4, len(values), values[0] if len(values) == 1 else
                        place(struct.pack("<%dI" % len(values), *values))))

    short(256, width)
    short(257, height)
    entries.append((258, 3, 3, place(struct.pack("<3H", 8, 8, 8))))
    short(259, 1)
    short(262, 2)
    if not tile:
        longs(273, offsets)
    short(277, 3)
    if not tile:
        longs(278, [rows_per_strip])
        longs(279, [len(b) for b in blocks])
    short(284, 1)
    if tile:
        short(322, tile)
        short(323, tile)
        longs(324, offsets)
        longs(325, [len(b) for b in blocks])
    entries.append((33550, 12, 3, place(struct.pack("<3d", 0.001, 0.001, 0.0))))
    entries.append((33922, 12, 6, place(struct.pack("<6d", 0.0, 0.0, 0.0, 5.0, 50.0, 0.0))))
    keys = (1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326)
    entries.append((34735, 3, len(keys), place(struct.pack("<%dH" % len(keys), *keys))))
    entries.sort()
    ifd_at = data_at + len(extra)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sHI", b"II", 42, ifd_at))
        for b in blocks:
            f.write(b)
        f.write(extra)
        f.write(struct.pack("<H", len(entries)))
        for tag, kind, count, value in entries:
            if kind == 3 and count == 1:
                f.write(struct.pack("<HHIHH", tag, kind, count, value, 0))
            else:
                f.write(struct.pack("<HHII", tag, kind, count, value))
        f.write(struct.pack("<I", 0))


write_layout(os.path.join(out, "image_tiled.tif"), rgb, tile=256)
write_layout(os.path.join(out, "image_strips.tif"), rgb, rows_per_strip=16)
del rgb

n = 4000
gy, gx = np.mgrid[0:n, 0:n].astype("f8")
grid = 500.0 + 300.0 * np.sin(gx / 150.0) * np.cos(gy / 210.0) + gx * 0.01
header = f"ncols {n}\nnrows {n}\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999"
np.savetxt(os.path.join(out, "grid.asc"), grid, fmt="%.2f", header=header, comments="")
