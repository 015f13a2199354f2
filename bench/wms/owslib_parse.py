"""Parses a capabilities document with OWSLib as many times as asked and prints the seconds of
one parse (the best of the runs), then the number of layers it found.

usage: owslib_parse.py FILE RUNS
"""
import sys
import time

from owslib.wms import WebMapService

data = open(sys.argv[1], "rb").read()
runs = int(sys.argv[2])
best = None
layers = 0
for _ in range(runs):
    t0 = time.perf_counter()
    wms = WebMapService("http://example.invalid/wms", version="1.1.1", xml=data)
    layers = len(list(wms.contents))
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print(f"{best:.6f} {layers}")
