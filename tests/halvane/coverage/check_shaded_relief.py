"""Shaded-relief masks against a numpy hillshade of the stored elevations: the 3 x 3 weighted
gradients, the north-west sun at 45 degrees, -1 wherever the window holds no-data or reaches
past the coverage; and the four tilted planes of the design."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
PROBE = probe("halvane/coverage", "coverage_relief_probe")
NODATA = -9999.0


def hillshade(z, factor, scale):
    """z: padded elevations (h + 2, w + 2); returns (h, w) brightness, -1 where no data."""
    k = factor / 55.0 * 0.0033333333
    w = [z[r:r + z.shape[0] - 2, c:c + z.shape[1] - 2] for r in range(3) for c in range(3)]
    x = ((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8])) * k / scale
    y = ((w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2])) * k / scale
    slope = np.arctan(np.hypot(x, y))
    aspect = np.arctan2(-y, x)
    alt, az = np.radians(45.0), np.radians(315.0)
    b = np.sin(alt) * np.sin(np.pi / 2 - slope) + np.cos(alt) * np.cos(np.pi / 2 - slope) * np.cos(az - np.pi / 2 - aspect)
    b = np.clip(b, 0.0, 1.0)
    nodata = np.zeros(b.shape, dtype=bool)
    for part in w:
        nodata |= part == NODATA
    return np.where(nodata, -1.0, b)


def main():
    lines = subprocess.run([PROBE], check=True, capture_output=True, text=True).stdout.splitlines()
    check(lines[0].startswith("GRID"), "grid line")
    head = lines[0].split()
    n = int(head[1])
    grid = np.array([float(t) for t in head[3:]], dtype=np.float32).astype(np.float64).reshape(n, n)
    padded_all = np.full((n + 2, n + 2), NODATA)
    padded_all[1:-1, 1:-1] = grid
    masks = 0
    for line in lines[1:]:
        t = line.split()
        factor, scale = float(t[1]), float(t[2])
        col, row, w, h = (int(v) for v in t[3:7])
        got = np.array([float(v) for v in t[7:]]).reshape(h, w)
        # The request's window one pixel wider on every side, with no-data past the coverage.
        big = np.full((n + 2 + 2 * max(w, h), n + 2 + 2 * max(w, h)), NODATA)
        off = max(w, h)
        big[off + 1:off + 1 + n, off + 1:off + 1 + n] = grid
        z = big[off + row:off + row + h + 2, off + col:off + col + w + 2]
        want = hillshade(z, factor, scale)
        diff = np.abs(got - want)
        check(diff.max() < 1e-6, f"mask {factor} {scale} at {col},{row}: worst difference {diff.max()}")
        check(((got == -1) == (want == -1)).all(), f"mask {factor} {scale}: no-data pixels agree")
        check((got == -1).any() and (got >= 0).any(), f"mask {factor} {scale}: both kinds of pixel")
        masks += 1
    check(masks == 3, f"{masks} masks")
    # The design's planes: 100 higher than the western and southern neighbours (rising to the
    # north-east) and its turns, relief factor 55, scale 1.
    c, r = np.meshgrid(np.arange(3.0), np.arange(3.0))
    planes = {"NE": 100 * c + 100 * (2 - r), "SW": -(100 * c + 100 * (2 - r)),
              "NW": -100 * c + 100 * (2 - r), "SE": 100 * c - 100 * (2 - r)}
    want = {"SE": 0.8647, "NW": 0.0, "NE": 0.1812, "SW": 0.1812}
    for name, p in planes.items():
        v = hillshade(p, 55, 1)[0, 0]
        check(abs(v - want[name]) < 5e-5, f"plane {name}: {v}")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{masks} masks and 4 planes passed")


main()
