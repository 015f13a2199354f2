#!/usr/bin/python3
"""PROJ.4 texts read from spatial_ref_sys never make PROJ open a file they name by path: each
definition below points a grid, init file or model at a FIFO, which would block the query if
opened (a probe opens it for writing without blocking, which succeeds only while somebody
has it open for reading). The query runs in a child process with a time limit and must end
with the definition refused; definitions that name PROJ's own files by bare name still work."""
import os
import subprocess
import sys
import tempfile
import threading
import time

import testlib

EXT = os.path.abspath(testlib.extension())

CHILD = r"""
import sqlite3, sys
con = sqlite3.connect(":memory:")
con.enable_load_extension(True)
con.load_extension(sys.argv[1])
con.execute("SELECT InitSpatialMetadata(1)")
con.execute("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) "
            "VALUES (990001, 'test', 990001, 'test', ?)", (sys.argv[2],))
try:
    print(repr(con.execute(sys.argv[3]).fetchone()[0]), flush=True)
except sqlite3.Error as e:
    print("ERROR", e, flush=True)
"""

TRANSFORM = "SELECT AsText(Transform(MakePoint(9, 48, 4326), 990001))"
TRANSFORM_BACK = "SELECT AsText(Transform(MakePoint(9, 48, 990001), 4326))"
ELLIPSOIDAL = "SELECT GLength(GeomFromText('LINESTRING(9 48, 10 49)', 990001), 1)"


def run(definition, sql, cwd):
    """What the child printed (or None when it failed) and whether anybody opened the FIFOs."""
    opened = []
    stop = threading.Event()

    def probe():
        while not stop.is_set():
            for fifo in FIFOS:
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    continue
                opened.append(fifo)
                os.close(fd)  # the reader sees end of file and goes on
            time.sleep(0.005)

    watcher = threading.Thread(target=probe)
    watcher.start()
    try:
        r = subprocess.run([sys.executable, "-c", CHILD, EXT, definition, sql], capture_output=True, text=True,
                           timeout=60, cwd=cwd)
        out = r.stdout.strip() if r.returncode == 0 else "CRASH %d %s" % (r.returncode, r.stderr[-200:])
    except subprocess.TimeoutExpired:
        out = "TIMEOUT"
    finally:
        stop.set()
        watcher.join()
    return out, opened


report = testlib.Report()
with tempfile.TemporaryDirectory() as tmp:
    # PROJ also tries a bare name in the current directory (the child runs in tmp).
    FIFOS = [os.path.join(tmp, "grid.gsb"), os.path.join(tmp, "init"), os.path.join(tmp, "bare.gsb")]
    for f in FIFOS:
        os.mkfifo(f)
    grid, init, _ = FIFOS
    base = "+proj=longlat +ellps=GRS80 +no_defs"
    hostile = [
        f"+proj=longlat +ellps=GRS80 +nadgrids={grid} +no_defs",
        f"+proj=longlat +ellps=GRS80 +nadgrids=@{grid} +no_defs",
        f"+proj=longlat +ellps=GRS80 +nadgrids=@null,{grid} +no_defs",
        f"+proj=longlat +ellps=GRS80 +geoidgrids={grid} +no_defs",
        "+proj=longlat +ellps=GRS80 +nadgrids=bare.gsb +no_defs",
        "+proj=longlat +ellps=GRS80 +nadgrids=@null,@bare.gsb +no_defs",
        "+proj=longlat +ellps=GRS80 +nadgrids=./grid.gsb +no_defs",
        "+proj=longlat +ellps=GRS80 +NADGRIDS=../" + os.path.basename(tmp) + "/grid.gsb +no_defs",
        f"+init={init}:4326",
        "+init=./init:4326",
        f"+proj=pipeline +step +proj=hgridshift +grids={grid}",
        f"+proj=longlat +ellps=GRS80 +towgs84=0,0,0 +nadgrids=http://127.0.0.1:9/grid.gsb +no_defs",
    ]
    for definition in hostile:
        for sql in (TRANSFORM, TRANSFORM_BACK, ELLIPSOIDAL):
            out, opened = run(definition, sql, tmp)
            what = f"{definition!r} via {sql[7:40]}"
            report.check(not opened, f"{what}: PROJ opened {opened}")
            if sql == ELLIPSOIDAL:
                # The ellipsoid is read from the definition's own parameters: an answer, no block.
                report.check(out not in ("TIMEOUT",) and not out.startswith("CRASH"), f"{what}: answered {out}")
            else:
                report.check(out == "None" or out.startswith("ERROR"), f"{what}: answered {out}")
    # Bare names go through PROJ's own search path and keep working.
    for definition in [base, "+proj=longlat +ellps=GRS80 +nadgrids=@null +no_defs",
                       "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
                       "+nadgrids=@null +wktext +no_defs"]:
        out, opened = run(definition, TRANSFORM, tmp)
        report.check(out is not None and out.startswith("'POINT(") and not opened, f"{definition!r}: {out}")
report.finish()
