#!/usr/bin/python3
"""numpy's side of the relief benchmark: each run computes the brightness of every pixel of the
padded FLOAT elevations in GRID (raw little-endian float32, (N + 2) x (N + 2)) with the same
3 x 3 weighted gradients, north-west sun at 45 degrees and no-data rule as the library.
"values OUT" writes the float32 brightness of one run to OUT (untimed), -1 for no-data, which
the benchmark compares with its own.
    numpy_peer.py GRID N NODATA
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import numpy as np  # noqa: E402
import peer_loop  # noqa: E402

N = int(sys.argv[2])
NODATA = float(sys.argv[3])
Z = np.fromfile(sys.argv[1], dtype="<f4").astype(np.float64).reshape(N + 2, N + 2)


def work():
    k = 55.0 / 55.0 * 0.0033333333
    w = [Z[r:r + N, c:c + N] for r in range(3) for c in range(3)]
    x = ((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8])) * k
    y = ((w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2])) * k
    slope = np.arctan(np.hypot(x, y))
    aspect = np.arctan2(-y, x)
    alt, az = np.radians(45.0), np.radians(315.0)
    b = np.sin(alt) * np.sin(np.pi / 2 - slope) + np.cos(alt) * np.cos(np.pi / 2 - slope) * np.cos(az - np.pi / 2 - aspect)
    b = np.clip(b, 0.0, 1.0)
    nodata = np.zeros(b.shape, dtype=bool)
    for part in w:
        nodata |= part == NODATA
    return np.where(nodata, -1.0, b).astype(np.float32)


def values(out):
    work().tofile(out)
    return "ok"


peer_loop.serve(work, {"values": values})
