#!/usr/bin/python3
"""pyproj's side of the reprojection benchmark: the same 100,000 points and definitions as
ours, through one Transformer made beforehand. "run" is one call per point (Python floats);
"array" is one vectorised call on numpy arrays.
"""
import os
import sys

import numpy as np
from pyproj import CRS, Transformer

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402

T = Transformer.from_crs(CRS.from_proj4('+proj=longlat +datum=WGS84 +no_defs'),
                         CRS.from_proj4('+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs'), always_xy=True)
N = 100000
XS = [6.0 + (i % 1000) * 0.006 for i in range(N)]
YS = [40.0 + (i // 1000) * 0.1 for i in range(N)]
AX = np.array(XS, dtype=np.float64)
AY = np.array(YS, dtype=np.float64)


def per_point():
    for x, y in zip(XS, YS):
        T.transform(x, y)


def array():
    import time
    start = time.perf_counter()
    T.transform(AX, AY)
    return '%.9f' % (time.perf_counter() - start)


peer_loop.serve(per_point, {'array': array})
