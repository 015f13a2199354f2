#!/usr/bin/python3
"""Writes the benchmark's files into DIR: rows.csv (1,000,000 data rows) and rows_small.csv
(its first 62,500), cells.xls (500,000 cells written by xlwt) and shapes.shp/.shx/.dbf
(100,000 polylines by pyshp).
    make_bench_files.py DIR"""
import csv
import os
import random
import sys

import shapefile
import xlwt


def main():
    out = sys.argv[1]
    rnd = random.Random(7)
    with open(os.path.join(out, "rows.csv"), "w", newline="") as f, \
            open(os.path.join(out, "rows_small.csv"), "w", newline="") as g:
        w, small = csv.writer(f), csv.writer(g)
        for i in range(-1, 1000000):
            row = ["id", "name", "value", "note"] if i < 0 else \
                [i, "name%d" % (i % 977), "%.4f" % rnd.uniform(-1e4, 1e4), "a, quoted note" if i % 10 == 0 else "plain"]
            w.writerow(row)
            if i < 62500:
                small.writerow(row)
    wb = xlwt.Workbook()
    ws = wb.add_sheet("cells")
    for r in range(50000):
        for c in range(10):
            ws.write(r, c, r * c if c % 3 == 0 else ("t%d" % (r % 101) if c % 3 == 1 else r / 7.0))
    wb.save(os.path.join(out, "cells.xls"))
    w = shapefile.Writer(os.path.join(out, "shapes"), shapeType=shapefile.POLYLINE)
    w.field("NAME", "C", 16)
    w.field("N", "N", 10, 0)
    w.field("W", "N", 12, 3)
    for i in range(100000):
        x, y = rnd.uniform(0, 1000), rnd.uniform(0, 1000)
        w.line([[(x, y), (x + 1, y + 2), (x + 3, y - 1), (x + 4, y + 4)]])
        w.record("road %d" % (i % 500), i, i / 8.0)
    w.close()


if __name__ == "__main__":
    main()
