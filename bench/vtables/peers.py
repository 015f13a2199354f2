#!/usr/bin/python3
"""The peers' side of bench_vtables, served through bench/peer_loop.py: each run reads a file
fully, converting every value to its Python type, and "check" prints what the last run read,
for the benchmark to compare with its own result:
    peers.py csv FILE     Python's csv module; int() for id, float() for value
                          check: rows, sum of id, sum of value, bytes of the texts
    peers.py pyshp BASE   pyshp's shapes and records
                          check: records, points, sum of N, sum of W
    peers.py xlrd FILE    xlrd's cell values
                          check: cells, sum of the numbers, bytes of the texts"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402

last = ["-1"]


def read_csv(path):
    rows = ids = texts = 0
    values = 0.0
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        next(reader)
        for rid, name, value, note in reader:
            ids += int(rid)
            values += float(value)
            texts += len(name) + len(note)
            rows += 1
    last[0] = "%d %d %.6f %d" % (rows, ids, values, texts)


def read_pyshp(base):
    import shapefile
    records = points = ns = 0
    ws = 0.0
    with shapefile.Reader(base) as r:
        for sr in r.iterShapeRecords():
            points += len(sr.shape.points)
            rec = sr.record
            ns += rec[1]
            ws += rec[2]
            records += 1
    last[0] = "%d %d %d %.6f" % (records, points, ns, ws)


def read_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    cells = texts = 0
    numbers = 0.0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                v = sheet.cell_value(r, c)
                if isinstance(v, str):
                    texts += len(v.encode("utf-8"))
                else:
                    numbers += v
                cells += 1
    last[0] = "%d %.6f %d" % (cells, numbers, texts)


def main():
    what, path = sys.argv[1], sys.argv[2]
    fn = {"csv": read_csv, "pyshp": read_pyshp, "xlrd": read_xlrd}[what]
    peer_loop.serve(lambda: fn(path), {"check": lambda: last[0]})


if __name__ == "__main__":
    main()
