#!/usr/bin/python3
"""Reading every row of the benchmark's CSV from Python, three ways, each served through
bench/peer_loop.py so that bench_vtables interleaves them; each run builds the list of all rows
(id int, name str, value float, note str), and "check" answers a digest of the rows of the last
run (rows, sum of id, and a CRC of every row's exact text), for the benchmark to compare the
three:
    python_reads.py virtualtext EXT CSV   sqlite3 with the extension EXT loaded: fetchall() of
                                          SELECT id, name, value, note over a VirtualText table
                                          of CSV (created before the clock)
    python_reads.py csv CSV               the csv module, int() and float() on the number columns
    python_reads.py native DB CSV         sqlite3: fetchall() of the same SELECT over a native
                                          table of DB, which this peer fills from CSV with the
                                          csv module before it gets ready (untimed)"""
import csv
import os
import sqlite3
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402

SELECT = "SELECT id, name, value, note FROM t"
last = [None]


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        next(reader)
        return [(int(rid), name, float(value), note) for rid, name, value, note in reader]


def digest():
    rows = last[0]
    if rows is None:
        return "-1"
    crc = 0
    for row in rows:
        crc = zlib.crc32(repr(row).encode("utf-8"), crc)
    return "%d %d %08x" % (len(rows), sum(r[0] for r in rows), crc)


def main():
    what = sys.argv[1]
    if what == "virtualtext":
        ext, path = sys.argv[2], sys.argv[3]
        con = sqlite3.connect(":memory:")
        con.enable_load_extension(True)
        con.load_extension(ext)
        con.execute("CREATE VIRTUAL TABLE t USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')"
                    % path.replace("'", "''"))

        def work():
            last[0] = con.execute(SELECT).fetchall()
    elif what == "native":
        db, path = sys.argv[2], sys.argv[3]
        con = sqlite3.connect(db)
        con.execute("DROP TABLE IF EXISTS t")
        con.execute("CREATE TABLE t (id INTEGER, name TEXT, value REAL, note TEXT)")
        con.executemany("INSERT INTO t VALUES (?, ?, ?, ?)", csv_rows(path))
        con.commit()

        def work():
            last[0] = con.execute(SELECT).fetchall()
    elif what == "csv":
        path = sys.argv[2]

        def work():
            last[0] = csv_rows(path)
    else:
        raise SystemExit("unknown reader %s" % what)
    peer_loop.serve(work, {"check": digest})


if __name__ == "__main__":
    main()
