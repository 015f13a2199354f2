#!/usr/bin/python3
"""numpy's side of the ASCII grid benchmark: each run reads the grid's cells with numpy.loadtxt as
32-bit floats (the six header lines skipped); "cells OUT" writes the cells of one such reading
to OUT as native 32-bit floats, top row first (untimed), for the benchmark's comparison.
    numpy_peer.py GRID.asc
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import numpy as np  # noqa: E402
import peer_loop  # noqa: E402

PATH = sys.argv[1]


def work():
    return np.loadtxt(PATH, dtype=np.float32, skiprows=6)


def cells(out):
    work().tofile(out)
    return "ok"


peer_loop.serve(work, {"cells": cells})
