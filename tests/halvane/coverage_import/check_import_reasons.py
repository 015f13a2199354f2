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
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")
PROBE = probe("halvane/coverage_import", "coverage_import_probe")
WORLD = "1\n0\n0\n-1\n0.5\n63.5\n"  # 64 x 64 pixels from (0, 64), the upper-left pixel's centre


def run(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True)
    last = [ln for ln in out.stdout.splitlines() if ln.startswith("RESULT ")]
    return (int(last[-1].split()[1]) if last else None), out.stderr


def tiff_2bit(path, a, bits=2, photometric=1):
    """An uncompressed min-is-black (or min-is-white) TIFF of 2- or 4-bit samples, one strip (PIL
    writes no 2-bit TIFF)."""
    h, w = a.shape
    per = 8 // bits
    data = b"".join(bytes(sum(int(a[r, i + k]) << (8 - bits * (k + 1)) for k in range(per) if i + k < w)
                          for i in range(0, w, per)) for r in range(h))
    tags = [(256, 3, w), (257, 3, h), (258, 3, bits), (259, 3, 1), (262, 3, photometric), (273, 4, 8), (277, 3, 1),
            (278, 3, h), (279, 4, len(data))]
    ifd = struct.pack("<H", len(tags)) + b"".join(
        struct.pack("<HHIHH", t, 3, 1, v, 0) if typ == 3 else struct.pack("<HHII", t, 4, 1, v) for t, typ, v in tags)
    with open(path, "wb") as f:
        f.write(b"II*\x00" + struct.pack("<I", 8 + len(data)) + data + ifd + struct.pack("<I", 0))


def write_tiled(path, arr, tile=256, compression=1, bits=None, lie=None, scale=None):
    """A little-endian tiled grey TIFF, the directory first and the tiles after it (as a truncation
    keeps the directory); `lie` overrides what the tags say: "compression", "offsets", "counts",
    "raw" (tiles stored uncompressed whatever the tag). With `scale` GeoTIFF keys (EPSG 4326) and
    that pixel size, else a world file. Returns the file's size."""
    lie = lie or {}
    rows, cols = arr.shape
    tiles = []
    for ty in range(0, rows, tile):
        for tx in range(0, cols, tile):
            t = np.zeros((tile, tile), arr.dtype)
            blk = arr[ty:ty + tile, tx:tx + tile]
            t[:blk.shape[0], :blk.shape[1]] = blk
            raw = t.astype(t.dtype.newbyteorder("<")).tobytes()
            tiles.append(zlib.compress(raw) if compression == 8 and not lie.get("raw") else raw)
    tags = {256: (4, [cols]), 257: (4, [rows]), 258: (3, [bits or arr.dtype.itemsize * 8]),
            259: (3, [lie.get("compression", compression)]), 262: (3, [1]), 277: (3, [1]), 284: (3, [1]),
            322: (3, [tile]), 323: (3, [tile]), 339: (3, [1]), 324: (4, [0] * len(tiles)),
            325: (4, [len(t) for t in tiles])}
    if scale is not None:
        tags[33550] = (12, [scale, scale, 0.0])
        tags[33922] = (12, [0.0, 0.0, 0.0, 0.0, 64.0, 0.0])
        tags[34735] = (3, [1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326])
    keys = sorted(tags)
    packed = {k: b"".join(struct.pack({3: "<H", 4: "<I", 12: "<d"}[tags[k][0]], v) for v in tags[k][1]) for k in keys}
    extra_at = 8 + 2 + 12 * len(keys) + 4
    extra_len = sum(len(v) + len(v) % 2 for v in packed.values() if len(v) > 4)
    at = extra_at + extra_len
    offsets = []
    for t in tiles:
        offsets.append(at)
        at += len(t)
    packed[324] = b"".join(struct.pack("<I", v) for v in lie.get("offsets", offsets))
    packed[325] = b"".join(struct.pack("<I", v) for v in lie.get("counts", [len(t) for t in tiles]))
    ifd, extra = struct.pack("<H", len(keys)), b""
    for k in keys:
        data = packed[k]
        if len(data) <= 4:
            ifd += struct.pack("<HHI", k, tags[k][0], len(tags[k][1])) + data.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", k, tags[k][0], len(tags[k][1]), extra_at + len(extra))
            extra += data + b"\0" * (len(data) % 2)
    out = b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + extra + b"".join(tiles)
    with open(path, "wb") as f:
        f.write(out)
    if scale is None:
        with open(os.path.splitext(path)[0] + ".tfw", "w") as f:
            f.write(WORLD)
    return len(out)


def lying_tiffs(d, db):
    """Files whose tags lie about their data, each refused with its reason besides the tile; a
    lying file leaves no section. Then each refused kind/encoding pair at coverage creation."""
    a = (np.arange(512 * 512).reshape(512, 512) % 251).astype(np.uint8)
    made = {}
    for name, kw in (("third", {}), ("ninety", {}), ("past", {"lie": {"offsets": [400, 400, 10_000_000, 400]}}),
                     ("five", {"lie": {"counts": [5, 5, 5, 5]}}), ("bits32", {"bits": 32}),
                     ("lzw", {"lie": {"compression": 5}}), ("deflate", {"compression": 8, "lie": {"raw": 1}}),
                     ("scale0", {"scale": 0.0})):
        path = os.path.join(d, f"lie_{name}.tif")
        made[name] = (path, write_tiled(path, a, **kw))
    os.truncate(made["third"][0], made["third"][1] // 3)
    os.truncate(made["ninety"][0], made["ninety"][1] * 9 // 10)
    run("create", db, "lie", "UINT8", "GRAYSCALE", 1, "PNG", 256, 4326, 1.0)
    cases = [
        ("third", 1, "[Row=0 Col=0]", "the file ends before tile 1 does"),
        ("ninety", 1, "[Row=256 Col=0]", "the file ends before tile 3 does"),
        ("past", 1, "[Row=256 Col=0]", "the offset of tile 2 (10000000) lies past the end of the file"),
        ("five", 1, "[Row=0 Col=0]", "tile 0 holds 5 bytes, fewer than the 65536 its pixels need"),
        ("bits32", 1, "[Row=0 Col=0]", "tile 0 holds 65536 bytes, fewer than the 262144 its pixels need"),
        ("lzw", 1, "[Row=0 Col=0]", "unreadable LZW data (TIFF compression 5): LZWDecode"),
        ("deflate", 1, "[Row=0 Col=0]", "unreadable Deflate data (TIFF compression 8): ZIPDecode"),
        ("scale0", 0, None, "the pixel size of {} (0.0 x 0.0) is not the coverage's (1.0 x 1.0) within 1 %"),
    ]
    for name, world, tile, reason in cases:
        path = made[name][0]
        rc, err = run("import", db, "lie", path, world, 4326, 0)
        reason = reason.format(path)
        want = f"ERROR: unable to get a tile {tile} of {path}: {reason}" if tile else reason
        check(rc == -1 and want in err, f"lying TIFF {name}: expected {want!r}, got {err.strip()!r}")
    left = sqlite3.connect(db).execute("SELECT count(*) FROM lie_sections").fetchone()[0]
    check(left == 0, f"lying TIFFs left {left} sections")
    refused = [("UINT8", "GRAYSCALE", 1, "DEFLATE"), ("UINT8", "RGB", 3, "LZMA"), ("INT16", "DATAGRID", 1, "PNG"),
               ("2-BIT", "GRAYSCALE", 1, "DEFLATE")]
    for i, (sample, pixel, bands, comp) in enumerate(refused):
        rc, err = run("create", db, f"refused{i}", sample, pixel, bands, comp, 256, 4326, 1.0)
        want = (f'ERROR: coverage "refused{i}" refused: {comp} tiles cannot hold {sample} {pixel} pixels of {bands} '
                f'band{"" if bands == 1 else "s"}')
        check(rc == -1 and want in err, f"{sample} {pixel} + {comp}: expected {want!r}, got {err.strip()[-200:]!r}")
    return len(cases) + len(refused)


def sections(db, cov):
    return sqlite3.connect(db).execute(f"SELECT count(*) FROM {cov}_sections").fetchone()[0]


def import_table(d, db):
    """A YCbCr JPEG TIFF (as tiffcp -c jpeg writes it) imports, its pixels within JPEG's error of
    PIL's decoding; an empty file, a text file and a PNG named .tif are refused naming what the
    file is; ASCII values beyond INT16 are clamped to its bounds and a fraction is truncated toward
    zero; every refusal leaves the coverage as it was."""
    y, x = np.mgrid[0:64, 0:64]
    rgb = np.stack([x * 4, y * 4, (x + y) * 2], -1).astype(np.uint8)
    plain = os.path.join(d, "rgb_plain.tif")
    Image.fromarray(rgb).save(plain)
    ycbcr = with_world(os.path.join(d, "ycbcr.tif"), ".tfw")
    out = subprocess.run(["tiffcp", "-c", "jpeg:90", "-r", "16", plain, ycbcr], capture_output=True, text=True)
    check(out.returncode == 0, f"tiffcp -c jpeg: {out.stderr}")
    info = subprocess.run(["tiffinfo", ycbcr], capture_output=True, text=True).stdout
    check("YCbCr" in info and "JPEG" in info, f"tiffcp wrote a YCbCr JPEG TIFF: {info!r}")
    rc, err = run("create", db, "ycc", "UINT8", "RGB", 3, "PNG", 256, 4326, 1.0)
    check(rc == 0, f"coverage ycc created ({err})")
    rc, err = run("import", db, "ycc", ycbcr, 1, 4326, 0)
    check(rc == 0, f"YCbCr JPEG TIFF imported ({err.strip()[-300:]})")
    back = os.path.join(d, "ycc.raw")
    rc, _ = run("read", db, "ycc", 0, 0, 64, 64, 1.0, 1.0, 64, 64, "RGB", back)
    check(rc == 0, "YCbCr import read back")
    if rc == 0:
        got = np.fromfile(back, np.uint8).reshape(64, 64, 3).astype(np.int32)
        peer = np.asarray(Image.open(ycbcr).convert("RGB")).astype(np.int32)
        diff = np.abs(got - peer)
        print(f"YCbCr JPEG TIFF vs PIL: mean {diff.mean():.2f}, max {diff.max()}; vs the source: "
              f"mean {np.abs(got - rgb).mean():.2f}")
        check(diff.max() <= 12 and diff.mean() <= 1.5, f"YCbCr pixels vs PIL: mean {diff.mean():.2f} max {diff.max()}")
    empty = with_world(os.path.join(d, "empty.tif"), ".tfw")
    open(empty, "wb").close()
    text = with_world(os.path.join(d, "text.tif"), ".tfw")
    with open(text, "w") as f:
        f.write("just some words\n")
    png = with_world(os.path.join(d, "png.tif"), ".tfw")
    Image.fromarray(rgb).save(png, "PNG")
    kinds = "(the coverage is UINT8 RGB, 3 bands)"
    refusals = [(empty, f"{empty} is an empty file {kinds}"),
                (text, f"{text} is not a TIFF file (it does not begin with a TIFF header) {kinds}"),
                (png, f"{png} is not a TIFF file (it does not begin with a TIFF header) {kinds}")]
    before = sections(db, "ycc")
    for path, reason in refusals:
        rc, err = run("import", db, "ycc", path, 1, 4326, 0)
        check(rc == -1 and reason in err, f"{os.path.basename(path)}: expected {reason!r}, got {err.strip()[-300:]!r}")
    check(sections(db, "ycc") == before, "refused TIFFs left the coverage as it was")
    rc, err = run("create", db, "grid16", "INT16", "DATAGRID", 1, "DEFLATE", 256, 4326, 1.0)
    check(rc == 0, f"coverage grid16 created ({err})")
    header = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
    big = os.path.join(d, "big.asc")
    with open(big, "w") as f:
        f.write(header + "1 2 3\n4 70000 -40000\n")
    rc, err = run("create", db, "grid16c", "INT16", "DATAGRID", 1, "DEFLATE", 256, 4326, 1.0)
    check(rc == 0, f"coverage grid16c created ({err})")
    rc, err = run("import", db, "grid16c", big, 0, 4326, 0)
    check(rc == 0, f"ASCII cells beyond INT16 imported, clamped ({err.strip()[-300:]})")
    clamped = os.path.join(d, "big.raw")
    rc, _ = run("read", db, "grid16c", 0, 0, 3, 2, 1.0, 1.0, 3, 2, "DATAGRID", clamped)
    got = np.fromfile(clamped, np.int16).tolist() if rc == 0 else None
    check(got == [1, 2, 3, 4, 32767, -32768], f"cells clamped to INT16 at both ends: {got}")
    frac = os.path.join(d, "frac.asc")
    with open(frac, "w") as f:
        f.write(header + "2.7 -2.7 3\n4 5 6\n")
    rc, err = run("import", db, "grid16", frac, 0, 4326, 0)
    check(rc == 0, f"fractional ASCII imported ({err.strip()[-300:]})")
    back = os.path.join(d, "frac.raw")
    rc, _ = run("read", db, "grid16", 0, 0, 3, 2, 1.0, 1.0, 3, 2, "DATAGRID", back)
    got = np.fromfile(back, np.int16).tolist() if rc == 0 else None
    check(got == [2, -2, 3, 4, 5, 6], f"fractions truncated toward zero: {got}")
    return len(refusals) + 4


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
        for cov, sample, pixel in (("g2", "2-BIT", "GRAYSCALE"), ("g4", "4-BIT", "GRAYSCALE"), ("g8", "UINT8", "GRAYSCALE"),
                                   ("dem", "INT16", "DATAGRID")):
            rc, err = run("create", db, cov, sample, pixel, 1, "PNG" if pixel != "DATAGRID" else "DEFLATE", 256, 4326, 1.0)
            check(rc == 0, f"coverage {cov} created ({err})")
        cases = [
            ("g4", "g2.tif", 1, "holds 2-BIT GRAYSCALE, 1 band pixels, which cannot be read as the coverage's "
                                "4-BIT GRAYSCALE, 1 band"),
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
        low_bit_grey(d)
        fifty_files(d)
        lies = lying_tiffs(d, db)
        lies += import_table(d, db)
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{len(cases) + 2 + lies} refused imports and coverages named their reasons")


def low_bit_grey(d):
    """2- and 4-bit grey TIFFs import into coverages of their depth and read back equal; a
    min-is-white file reads back inverted (0 is white there, the coverage's 0 is black)."""
    for bits, cov, sample in ((2, "lg2", "2-BIT"), (4, "lg4", "4-BIT")):
        top = (1 << bits) - 1
        a = ((np.arange(64 * 64).reshape(64, 64) * 7) % (top + 1)).astype(np.uint8)
        for photometric in (1, 0):
            name = f"low{bits}_{photometric}"
            path = with_world(os.path.join(d, name + ".tif"), ".tfw")
            tiff_2bit(path, a, bits, photometric)
            db = os.path.join(d, name + ".sqlite")
            run("create", db, cov, sample, "GRAYSCALE", 1, "PNG", 256, 4326, 1.0)
            rc, err = run("import", db, cov, path, 1, 4326, 0)
            check(rc == 0, f"{name}: imported ({err.strip()[-200:]})")
            out = os.path.join(d, name + ".raw")
            rc, err = run("read", db, cov, 0, 0, 64, 64, 1.0, 1.0, 64, 64, "GRAYSCALE", out)
            check(rc == 0, f"{name}: read back ({err.strip()[-200:]})")
            if rc != 0:
                continue
            got = np.fromfile(out, dtype=np.uint8).reshape(64, 64)
            want = a if photometric == 1 else top - a
            check((got == want).all(), f"{name}: {np.count_nonzero(got != want)} pixels differ")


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
