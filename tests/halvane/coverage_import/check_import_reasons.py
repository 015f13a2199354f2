"""Every failing import names its reason on standard error: a table of refused files (a 2-bit grey
TIFF, a TIFF of another kind, one without georeferencing, JPEGs without world file or into a
coverage they do not fit, a malformed ASCII grid, a missing file, a directory without matching
files), and directory imports in name order: the second file failing keeps the first; of 50 files
with 5 bad ones the same files land on every run and the message names the one that stopped it."""
import os
import random
import sqlite3
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")
PROBE = probe("halvane/coverage_import", "coverage_import_probe")
WORLD = "1\n0\n0\n-1\n0.5\n63.5\n"  # 64 x 64 pixels from (0, 64), the upper-left pixel's centre


def run(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True)
    last = [ln for ln in out.stdout.splitlines() if ln.startswith("RESULT ")]
    return (int(last[-1].split()[1]) if last else None), out.stderr


def tiff_2bit(path, a):
    """An uncompressed min-is-black TIFF of 2-bit samples, one strip (PIL writes no 2-bit TIFF)."""
    h, w = a.shape
    data = b"".join(bytes(sum(int(a[r, i + k]) << (6 - 2 * k) for k in range(4) if i + k < w)
                          for i in range(0, w, 4)) for r in range(h))
    tags = [(256, 3, w), (257, 3, h), (258, 3, 2), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1), (278, 3, h),
            (279, 4, len(data))]
    ifd = struct.pack("<H", len(tags)) + b"".join(
        struct.pack("<HHIHH", t, 3, 1, v, 0) if typ == 3 else struct.pack("<HHII", t, 4, 1, v) for t, typ, v in tags)
    with open(path, "wb") as f:
        f.write(b"II*\x00" + struct.pack("<I", 8 + len(data)) + data + ifd + struct.pack("<I", 0))


def with_world(path, ext):
    with open(os.path.splitext(path)[0] + ext, "w") as f:
        f.write(WORLD)
    return path


def main():
    with tempfile.TemporaryDirectory() as d:
        grey = (np.arange(64 * 64).reshape(64, 64) % 4).astype(np.uint8)
        tiff_2bit(with_world(os.path.join(d, "g2.tif"), ".tfw"), grey)
        Image.fromarray(grey * 85).save(with_world(os.path.join(d, "g8.tif"), ".tfw"))
        Image.fromarray(grey * 85).save(os.path.join(d, "bare.tif"))
        Image.fromarray(grey * 85).save(os.path.join(d, "lone.jpg"), quality=90)
        Image.fromarray(grey * 85).save(with_world(os.path.join(d, "placed.jpg"), ".jgw"), quality=90)
        with open(os.path.join(d, "short.asc"), "w") as f:
            f.write("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4 5\n")
        db = os.path.join(d, "r.sqlite")
        for cov, sample, pixel in (("g2", "2-BIT", "GRAYSCALE"), ("g8", "UINT8", "GRAYSCALE"), ("dem", "INT16", "DATAGRID")):
            rc, err = run("create", db, cov, sample, pixel, 1, "PNG" if pixel != "DATAGRID" else "DEFLATE", 256, 4326, 1.0)
            check(rc == 0, f"coverage {cov} created ({err})")
        cases = [
            ("g2", "g2.tif", 1, "is no TIFF of a kind that can be read (the coverage is 2-BIT GRAYSCALE, 1 band)"),
            ("g2", "g8.tif", 1, "holds UINT8 GRAYSCALE, 1 band pixels, which cannot be read as the coverage's "
                                "2-BIT GRAYSCALE, 1 band"),
            ("g8", "bare.tif", 0, "is not georeferenced"),
            ("g8", "lone.jpg", 0, "has no usable world file (.jgw)"),
            ("dem", "placed.jpg", 0, "holds UINT8 GRAYSCALE, 1 band pixels, which a coverage of INT16 DATAGRID, "
                                     "1 band cannot take"),
            ("dem", "short.asc", 0, "as an ASCII grid of INT16 cells"),
            ("g8", "missing.tif", 0, "not a regular file"),
        ]
        for cov, name, world, reason in cases:
            path = os.path.join(d, name)
            rc, err = run("import", db, cov, path, world, 4326, 0)
            check(rc == -1, f"{name} into {cov}: refused ({rc})")
            check(reason in err and f"ERROR: unable to import {path}" in err,
                  f"{name} into {cov}: names its reason {reason!r}, got {err!r}")
        rc, err = run("import", db, "g8", d, 1, 4326, 0, "png")
        check(rc == -1 and f"no file in {d} has the extension png" in err, f"empty directory: {rc} {err!r}")
        # A directory whose second file (in name order) fails: -1, the first file stays.
        sub = os.path.join(d, "two")
        os.makedirs(sub)
        Image.fromarray(grey * 85).save(with_world(os.path.join(sub, "a.tif"), ".tfw"))
        Image.fromarray(grey * 85).save(os.path.join(sub, "b.tif"))
        rc, err = run("import", db, "g8", sub, 1, 4326, 0, "tif")
        kept = sqlite3.connect(db).execute("SELECT section_name FROM g8_sections").fetchall()
        check(rc == -1 and "b.tif is not georeferenced" in err, f"directory with a failing file: {rc} {err!r}")
        check(kept == [("a",)], f"the files imported before the failing one stay: {kept}")
        fifty_files(d)
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{len(cases) + 2} refused imports named their reasons")


def fifty_files(d):
    """50 files written in a shuffled order, 5 of them without georeferencing: every run lands the
    same files, those before the first bad one in name order, and names the file that stopped it."""
    sub = os.path.join(d, "fifty")
    os.makedirs(sub)
    bad = {"t07", "t19", "t23", "t38", "t41"}
    names = [f"t{i:02d}" for i in range(50)]
    order = list(names)
    random.Random(44).shuffle(order)
    grey = (np.arange(64 * 64).reshape(64, 64) % 251).astype(np.uint8)
    for n in order:
        path = os.path.join(sub, n + ".tif")
        Image.fromarray(grey).save(path)
        if n not in bad:
            with_world(path, ".tfw")
    first_bad = min(bad)
    want = [n for n in names if n < first_bad]
    for attempt in range(3):
        db = os.path.join(d, f"fifty{attempt}.sqlite")
        rc, err = run("create", db, "f", "UINT8", "GRAYSCALE", 1, "PNG", 256, 4326, 1.0)
        rc, err = run("import", db, "f", sub, 1, 4326, 0, "tif")
        con = sqlite3.connect(db)
        kept = [r[0] for r in con.execute("SELECT section_name FROM f_sections ORDER BY section_id")]
        con.close()
        stopped = os.path.join(sub, first_bad + ".tif")
        check(rc == -1, f"fifty files, run {attempt}: the call fails ({rc})")
        check(kept == want, f"fifty files, run {attempt}: {kept} landed, expected {want}")
        check(f"ERROR: unable to import {stopped}: the import of {sub} stopped there, after {len(want)} files" in err,
              f"fifty files, run {attempt}: the message names the file that stopped it ({err.strip()[-200:]!r})")




main()
