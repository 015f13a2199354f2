"""SpatialIndex against brute force: random rectangles in a real R*Tree (SQLite keeps them in
float32, rounded outwards), random search frames; the ROWIDs that SpatialIndex answers must be
exactly the stored rectangles that overlap the frame widened by the shared tolerance (twice the
largest distance between a bound and its nearest float32: 0 for exactly representable bounds),
edges included. Checked on a table, through a spatial view and in an attached database.

The frames are internal geometry BLOBs written here byte by byte (a five-point polygon), so
the decoder under test reads input that it did not make itself.

Usage: /usr/bin/python3 check_spatial_index.py <extension .so>
"""
import os
import random
import sqlite3
import struct
import sys
import tempfile

import numpy as np

from testlib import skip_or_fail

EXT = sys.argv[1]
if not os.path.exists(EXT):
    skip_or_fail("extension not built: %s" % EXT)


def polygon_blob(x0, y0, x1, y1, srid=4326):
    ring = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
    head = struct.pack("<BBi4dB", 0x00, 0x01, srid, min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1), 0x7C)
    body = struct.pack("<iii", 3, 1, len(ring)) + b"".join(struct.pack("<2d", *p) for p in ring)
    return head + body + b"\xFE"


def widened(x0, y0, x1, y1):
    bounds = [min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)]
    with np.errstate(over="ignore"):
        differences = [abs(b - float(np.float32(b))) for b in bounds]
    largest = differences[0]
    for d in differences[1:]:
        if d > largest:
            largest = d
    tolerance = 2 * largest
    return bounds[0] - tolerance, bounds[1] - tolerance, bounds[2] + tolerance, bounds[3] + tolerance


def connect(path=":memory:"):
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    return con


def fill(con, schema, rng, count):
    """A registered table with an R*Tree of random rectangles; returns them as stored."""
    s = '"%s".' % schema if schema else ""
    con.executescript(
        "CREATE TABLE %sparcels (id INTEGER PRIMARY KEY, geom BLOB);"
        "INSERT INTO %sgeometry_columns VALUES ('parcels', 'geom', 3, 2, 4326, 1);"
        "CREATE VIRTUAL TABLE %sidx_parcels_geom USING rtree(pkid, xmin, xmax, ymin, ymax);"
        "CREATE VIEW %sparcels_view AS SELECT id AS pid, geom FROM parcels;"
        "INSERT INTO %sviews_geometry_columns VALUES ('parcels_view', 'geom', 'pid', 'parcels', 'geom', 0);"
        % ((s,) * 5))
    rows = []
    for i in range(1, count + 1):
        # Coordinates of mixed magnitude with many decimals, so that float32 rounding matters.
        x = rng.uniform(-180, 180) * (10 ** rng.randint(-2, 4))
        y = rng.uniform(-90, 90) * (10 ** rng.randint(-2, 4))
        w, h = rng.expovariate(1 / 5.0), rng.expovariate(1 / 5.0)
        rows.append((i * 3, x, x + w, y, y + h))
    con.executemany("INSERT INTO %sidx_parcels_geom VALUES (?, ?, ?, ?, ?)" % s, rows)
    return con.execute("SELECT pkid, xmin, xmax, ymin, ymax FROM %sidx_parcels_geom" % s).fetchall()


def brute(stored, frame):
    fx0, fy0, fx1, fy1 = widened(*frame)
    return sorted(p for p, x0, x1, y0, y1 in stored if x0 <= fx1 and x1 >= fx0 and y0 <= fy1 and y1 >= fy0)


def frames(rng, stored, n):
    out = []
    for _ in range(n):
        kind = rng.random()
        if kind < 0.4:  # around a stored rectangle, touching or just missing its edges
            _, x0, x1, y0, y1 = rng.choice(stored)
            e = rng.choice([0.0, 1e-9, -1e-9, 1e-4])
            out.append((x1 + e, y1 + e, x1 + e + rng.uniform(0, 50), y1 + e + rng.uniform(0, 50)))
        else:
            x = rng.uniform(-2e5, 2e5) * rng.choice([1e-4, 1e-2, 1, 1])
            y = rng.uniform(-1e5, 1e5) * rng.choice([1e-4, 1e-2, 1, 1])
            out.append((x, y, x + rng.expovariate(1 / 100.0) * rng.choice([0.01, 1, 50]),
                        y + rng.expovariate(1 / 100.0) * rng.choice([0.01, 1, 50])))
    return out


def answered(con, table, frame, column=None):
    if column is None:
        sql, args = "SELECT ROWID FROM SpatialIndex WHERE f_table_name = ? AND search_frame = ?", (table,)
    else:
        sql = "SELECT ROWID FROM SpatialIndex WHERE search_frame = ? AND f_geometry_column = ? AND f_table_name = ?"
        return sorted(r for (r,) in con.execute(sql, (polygon_blob(*frame), column, table)))
    return sorted(r for (r,) in con.execute(sql, args + (polygon_blob(*frame),)))


def main():
    rng = random.Random(20261228)
    failures = 0
    checked = 0
    nonempty = 0

    con = connect()
    con.execute("PRAGMA foreign_keys = 1")
    assert con.execute("SELECT InitSpatialMetadata(1)").fetchone()[0] == 1
    stored = fill(con, None, rng, 3000)

    with tempfile.TemporaryDirectory() as tmp:
        aux = os.path.join(tmp, "aux.sqlite")
        side = connect(aux)
        assert side.execute("SELECT InitSpatialMetadata('WGS84')").fetchone()[0] == 1
        side.commit()
        aux_stored = fill(side, None, rng, 1500)
        side.commit()
        side.close()
        con.execute("ATTACH DATABASE ? AS aux", (aux,))

        for frame in frames(rng, stored, 300):
            expected = brute(stored, frame)
            nonempty += bool(expected)
            for table, column in (("parcels", None), ("PARCELS", "GEOM"), ("parcels_view", None),
                                  ("parcels_view", "geom")):
                got = answered(con, table, frame, column)
                checked += 1
                if got != expected:
                    failures += 1
                    if failures < 10:
                        print("MISMATCH %s/%s frame %r: got %d ids, expected %d" % (table, column, frame, len(got),
                                                                                     len(expected)))
            # Nothing that truly overlaps (in doubles) may be missing.
            fx0, fy0, fx1, fy1 = frame
            truth = {p for p, x0, x1, y0, y1 in stored if x0 <= fx1 and x1 >= fx0 and y0 <= fy1 and y1 >= fy0}
            assert truth <= set(expected)
        for frame in frames(rng, aux_stored, 150):
            expected = brute(aux_stored, frame)
            for table in ("DB=aux.parcels", "db=aux.parcels_view"):
                got = answered(con, table, frame)
                checked += 1
                if got != expected:
                    failures += 1
                    if failures < 10:
                        print("MISMATCH %s frame %r: got %d ids, expected %d" % (table, frame, len(got),
                                                                                 len(expected)))
        # The main database's table of the same name is not the attached one.
        probe = aux_stored[0]
        frame = (probe[1], probe[3], probe[2], probe[4])
        assert answered(con, "DB=aux.parcels", frame) == brute(aux_stored, frame)
        con.close()

    print("%d searches checked (%d frames with hits), %d mismatches" % (checked, nonempty, failures))
    if nonempty < 50:
        print("too few frames met any rectangle: the check is not exercising the index")
        return 1
    return 1 if failures else 0


sys.exit(main())
