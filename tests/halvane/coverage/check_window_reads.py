"""Raw reads of windows that start off the pixel grid, against numpy: every output pixel holds the
grid pixel whose centre lies in it (the centre's offset floored), no-data pixels on the window's
first row, first column and corner come back as no-data, and the shaded-relief mask of the same
window is -1 wherever its 3 x 3 neighbourhood holds no-data, the hillshade elsewhere."""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
PROBE = probe("halvane/coverage", "coverage_window_probe")
DTYPES = {"int8": np.int8, "uint8": np.uint8, "int16": np.int16, "uint16": np.uint16, "int32": np.int32,
          "uint32": np.uint32, "float": np.float32, "double": np.float64}


def source_index(start, count):
    """Grid pixel whose centre (index + 0.5) lies in each output pixel from `start` on."""
    return np.array([math.ceil(start + k - 0.5) for k in range(count)])


def window(grid, nd, x0, y0, w, h):
    rows, cols = source_index(y0, h), source_index(x0, w)
    n = grid.shape[0]
    out = np.full((h, w), nd, dtype=grid.dtype)
    for r, j in enumerate(rows):
        for c, i in enumerate(cols):
            if 0 <= j < n and 0 <= i < n:
                out[r, c] = grid[j, i]
    return out


def hillshade(z, nd):
    k = 55.0 / 55.0 * 0.0033333333
    z = z.astype(np.float64)
    w = [z[r:r + z.shape[0] - 2, c:c + z.shape[1] - 2] for r in range(3) for c in range(3)]
    x = ((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8])) * k
    y = ((w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2])) * k
    slope = np.arctan(np.hypot(x, y))
    aspect = np.arctan2(-y, x)
    alt, az = np.radians(45.0), np.radians(315.0)
    b = np.sin(alt) * np.sin(np.pi / 2 - slope) + np.cos(alt) * np.cos(np.pi / 2 - slope) * np.cos(az - np.pi / 2 - aspect)
    b = np.clip(b, 0.0, 1.0)
    hole = np.zeros(b.shape, dtype=bool)
    for part in w:
        hole |= part == float(nd)
    return np.where(hole, -1.0, b)


def main():
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([PROBE, d], check=True)
        grids, windows = {}, 0
        with open(os.path.join(d, "windows.txt")) as f:
            lines = f.read().splitlines()
        for line in lines:
            t = line.split()
            name = t[1]
            dt = DTYPES[name]
            if t[0] == "GRID":
                n = int(t[2])
                grid = np.fromfile(os.path.join(d, name + ".grid"), dtype=dt).reshape(n, n)
                nd = np.fromfile(os.path.join(d, t[3]), dtype=dt)[0]
                grids[name] = (grid, nd)
                continue
            grid, nd = grids[name]
            col, row, fx, fy, w, h = int(t[2]), int(t[3]), float(t[4]), float(t[5]), int(t[6]), int(t[7])
            got = np.fromfile(os.path.join(d, t[8]), dtype=dt).reshape(h, w)
            want = window(grid, nd, col + fx, row + fy, w, h)
            what = f"{name} window at {col}+{fx},{row}+{fy}"
            bad = np.argwhere(got != want)
            check(len(bad) == 0, f"{what}: {len(bad)} pixels differ from numpy, first {bad[:3].tolist()}")
            for r, c in ((0, 0), (0, 5), (4, 0)):
                check(got[r, c] == nd, f"{what}: no-data at ({r},{c}) read as {got[r, c]}")
            relief = np.fromfile(os.path.join(d, t[9]), dtype=np.float32).reshape(h, w).astype(np.float64)
            padded = window(grid, nd, col + fx - 1, row + fy - 1, w + 2, h + 2)
            want_relief = hillshade(padded, nd)
            check(((relief == -1) == (want_relief == -1)).all(), f"{what}: relief no-data pixels agree")
            check(np.abs(relief - want_relief).max() < 1e-5, f"{what}: relief brightness")
            for r, c in ((0, 0), (0, 5), (4, 0)):
                check(relief[r, c] == -1, f"{what}: relief at ({r},{c}) is {relief[r, c]}, not -1")
            windows += 1
        check(len(grids) == 8 and windows == 48, f"{len(grids)} sample types, {windows} windows")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{windows} windows of {len(grids)} sample types passed")


main()
