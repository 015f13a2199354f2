#!/usr/bin/python3
"""pyproj's side of the reprojection benchmark: the same points and PROJ.4 definitions as
ours (given on the command line), through one Transformer made beforehand. "run" is one call
per point from a Python loop (Python floats); "array" is one vectorised call on numpy arrays;
"dump PATH" writes the vectorised coordinates for our side to check against; "checked" says
whether every result matched. The loop is timed here, as bench/peer_loop.py does, with its
check after the clock stops.

Usage: pyproj_transform.py N FROM_PROJ4 TO_PROJ4
"""
import sys
import time

import numpy as np
from pyproj import CRS, Transformer

N = int(sys.argv[1])
T = Transformer.from_crs(CRS.from_proj4(sys.argv[2]), CRS.from_proj4(sys.argv[3]), always_xy=True)
XS = [6.0 + (i % 1000) * 0.006 for i in range(N)]
YS = [40.0 + (i // 1000) * 0.01 for i in range(N)]
AX = np.array(XS, dtype=np.float64)
AY = np.array(YS, dtype=np.float64)
RX, RY = T.transform(AX, AY)
bad = [0]


def per_point():
    """Seconds of the loop alone; its results are checked after the clock stops."""
    start = time.perf_counter()
    out = [T.transform(x, y) for x, y in zip(XS, YS)]
    seconds = time.perf_counter() - start
    got = np.array(out)
    if not (np.allclose(got[:, 0], RX, rtol=0, atol=1e-6) and np.allclose(got[:, 1], RY, rtol=0, atol=1e-6)):
        bad[0] += 1
    return seconds


def array():
    start = time.perf_counter()
    x, y = T.transform(AX, AY)
    seconds = time.perf_counter() - start
    if not (np.isfinite(x).all() and np.array_equal(x, RX) and np.array_equal(y, RY)):
        bad[0] += 1
    return '%.9f' % seconds


def dump(path):
    np.column_stack([RX, RY]).astype('<f8').tofile(path)
    return 'ok'


def serve():
    commands = {'array': array, 'checked': lambda: 'ok' if bad[0] == 0 else 'failed'}
    print('ready', flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == 'run':
            print('%.9f' % per_point(), flush=True)
        elif command.startswith('dump '):
            print(dump(command[5:]), flush=True)
        elif command in commands:
            print(commands[command](), flush=True)
        else:
            print('-1', flush=True)


serve()
