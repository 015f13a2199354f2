#!/usr/bin/python3
"""Fixtures of the import benchmark, written into FOLDER:
    image.tif  an 8192 x 8192 RGB GeoTIFF (WGS 84, 0.001 degrees per pixel), uncompressed strips
    grid.asc   a 4000 x 4000 ASCII grid written by numpy.savetxt (two decimals)
    make_fixtures.py FOLDER
"""
import os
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
del rgb

n = 4000
gy, gx = np.mgrid[0:n, 0:n].astype("f8")
grid = 500.0 + 300.0 * np.sin(gx / 150.0) * np.cos(gy / 210.0) + gx * 0.01
header = f"ncols {n}\nnrows {n}\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999"
np.savetxt(os.path.join(out, "grid.asc"), grid, fmt="%.2f", header=header, comments="")
