#!/usr/bin/python3
"""The peers' side of bench_vtables: reads a file fully, three times, and prints the best
seconds of one read and the number of values read.
    peers.py csv FILE | xlrd FILE | pyshp BASE"""
import csv
import sys
import time


def read_csv(path):
    n = 0
    with open(path, newline="") as f:
        for row in csv.reader(f):
            n += len(row)
    return n


def read_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    n = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                sheet.cell_value(r, c)
                n += 1
    return n


def read_pyshp(base):
    import shapefile
    n = 0
    with shapefile.Reader(base) as r:
        for sr in r.iterShapeRecords():
            n += len(sr.shape.points) + len(sr.record)
    return n


def main():
    what, path = sys.argv[1], sys.argv[2]
    fn = {"csv": read_csv, "xlrd": read_xlrd, "pyshp": read_pyshp}[what]
    best, n = 1e9, 0
    for _ in range(3):
        t = time.perf_counter()
        n = fn(path)
        best = min(best, time.perf_counter() - t)
    print("%.6f %d" % (best, n))


if __name__ == "__main__":
    main()
