"""Imports GeoTIFFs, TIFF + world-file pairs, JPEG + .jgw pairs and ASCII grids made here with numpy,
PIL and numpy.savetxt into coverages through coverage_import_probe, and reads them back with the
coverage reader: every kind equals the numpy source exactly (lossless codecs) or within the codec's
tolerance; a 3x3-tile mosaic read at every stored resolution within +-1 % equals the numpy mosaic
and +-1.01 % is refused; a failing file of a directory import leaves no rows and fails the call.
The fixtures are checked with tiffinfo and listgeo first, so that a broken writer cannot pass.

usage: check_import.py [kinds K/N | directory | pyramids]
    kinds K/N   the K-th of N shares of the fixture kinds (round robin), imported and read back
    directory   directory imports and refused imports
    pyramids    import reports, forced reference systems and pyramids
With no argument every part runs, one after the other."""
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image, TiffImagePlugin = import_or_skip("PIL or numpy", "numpy", "PIL.Image", "PIL.TiffImagePlugin")

PROBE = probe("halvane/coverage_import", "coverage_import_probe")
TILE = 256
X0, Y1, RES = 10.0, 50.0, 0.5  # north-west corner and resolution of every fixture
SIDE = 3 * TILE - 40  # a 3 x 3 tile mosaic, the last row and column partly filled


def world_file(res, minx, maxy):
    """A world file by its standard definition: lines 5 and 6 are the centre of the upper-left
    pixel of an image whose upper-left corner is (minx, maxy)."""
    return f"{res!r}\n0\n0\n-{res!r}\n{minx + res / 2!r}\n{maxy - res / 2!r}\n"


def ok(cond, what):
    check(cond, what)
    return bool(cond)


def run(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True)
    last = [line for line in out.stdout.splitlines() if line.startswith("RESULT ")]
    if out.returncode != 0 or not last:
        raise RuntimeError(f"probe {args[0]} failed: {out.returncode} {out.stdout} {out.stderr}")
    return [int(v) for v in last[-1].split()[1:]], out.stdout, out.stderr


def geokeys(srid):
    # GeoKeyDirectory: version 1.1.0, 3 keys; geographic (1024=2) area pixels (1025=1) and the system.
    return (1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, srid)


def geotiff_tags(res=RES, x0=X0, y1=Y1, srid=4326, keys=None):
    ifd = TiffImagePlugin.ImageFileDirectory_v2()
    ifd[33550] = (res, res, 0.0)
    ifd.tagtype[33550] = 12
    ifd[33922] = (0.0, 0.0, 0.0, x0, y1, 0.0)
    ifd.tagtype[33922] = 12
    ifd[34735] = keys or geokeys(srid)
    ifd.tagtype[34735] = 3
    return ifd


def write_raw_geotiff(path, arr, res=RES, x0=X0, y1=Y1, srid=4326):
    """A little-endian single-strip TIFF of a (rows, cols[, bands]) numpy array, written byte by byte:
    PIL writes neither 64-bit floats nor images of four 16-bit bands."""
    arr = np.ascontiguousarray(arr)
    rows, cols = arr.shape[:2]
    bands = 1 if arr.ndim == 2 else arr.shape[2]
    bits = arr.dtype.itemsize * 8
    fmt = {"u": 1, "i": 2, "f": 3}[arr.dtype.kind]
    photometric = 2 if bands >= 3 else 1
    data = arr.astype(arr.dtype.newbyteorder("<")).tobytes()
    extra = []  # (tag, type, values): types 3 SHORT, 4 LONG, 12 DOUBLE
    tags = [(256, 4, [cols]), (257, 4, [rows]), (258, 3, [bits] * bands), (259, 3, [1]), (262, 3, [photometric]),
            (273, 4, [0]), (277, 3, [bands]), (278, 4, [rows]), (279, 4, [len(data)]), (284, 3, [1])]
    if bands > 3:
        extra.append((338, 3, [0] * (bands - 3)))
    extra += [(339, 3, [fmt] * bands), (33550, 12, [res, res, 0.0]), (33922, 12, [0.0, 0.0, 0.0, x0, y1, 0.0]),
              (34735, 3, list(geokeys(srid)))]
    tags = sorted(tags + extra)
    size = {3: 2, 4: 4, 12: 8}
    ifd_at = 8
    blob_at = ifd_at + 2 + 12 * len(tags) + 4
    blobs = b""
    entries = []
    data_at = None
    # Values that do not fit 4 bytes go after the directory; the strip goes last.
    layout = []
    for tag, typ, vals in tags:
        n = len(vals) * size[typ]
        layout.append((tag, typ, vals, n))
    offset = blob_at
    for tag, typ, vals, n in layout:
        if n > 4:
            offset += n + (n & 1)
    data_at = offset
    offset = blob_at
    for tag, typ, vals, n in layout:
        if tag == 273:
            vals = [data_at]
        code = {3: "H", 4: "I", 12: "d"}[typ]
        packed = struct.pack("<" + code * len(vals), *vals)
        if n > 4:
            entries.append(struct.pack("<HHII", tag, typ, len(vals), offset))
            blobs += packed + (b"\0" if n & 1 else b"")
            offset += n + (n & 1)
        else:
            entries.append(struct.pack("<HHI", tag, typ, len(vals)) + packed.ljust(4, b"\0"))
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + struct.pack("<H", len(tags)) + b"".join(entries) +
                struct.pack("<I", 0) + blobs + data)


def smooth(shape, dtype, lo, hi, seed):
    """Smooth content with some noise, in [lo, hi], so that lossy codecs stay meaningful."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:shape[0], 0:shape[1]]
    base = 0.5 + 0.45 * np.sin(x / 23.0) * np.cos(y / 17.0)
    if len(shape) == 3:
        base = np.stack([np.roll(base, 7 * b, axis=1) for b in range(shape[2])], axis=-1)
    v = np.clip(base * 0.9 + rng.random(shape) * 0.1, 0, 1)
    return (lo + v * (hi - lo)).astype(dtype)


def check_fixture(path, georeferenced=True):
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    check(info.returncode == 0 and "Image Width" in info.stdout, f"{path}: tiffinfo reads it")
    if georeferenced:
        geo = subprocess.run(["listgeo", path], capture_output=True, text=True).stdout
        check("GeographicTypeGeoKey (Short,1): GCS_WGS_84" in geo and "ModelPixelScaleTag" in geo,
              f"{path}: listgeo finds the keys")


PALETTE = [(255, 255, 255), (0, 0, 0), (200, 10, 10), (10, 200, 10)]


def make_fixtures(work):
    """name -> (file, coverage kind (sample, pixel, bands, compression), expected array, tolerance PSNR or None,
    read pixel type, worldfile flag, force_srid, nodata)."""
    fx = {}
    shp = (SIDE, SIDE)

    gray = smooth(shp, "u1", 0, 255, 1)
    p = os.path.join(work, "gray.tif")
    Image.fromarray(gray, "L").save(p, tiffinfo=geotiff_tags())
    fx["gray_png"] = (p, ("UINT8", "GRAYSCALE", 1, "PNG"), gray, None, "GRAYSCALE", 0, 0, None)
    fx["gray_jpeg"] = (p, ("UINT8", "GRAYSCALE", 1, "JPEG"), gray, 38.0, "GRAYSCALE", 0, 0, None)

    rgb = smooth(shp + (3,), "u1", 0, 255, 2)
    p = os.path.join(work, "rgb.tif")
    Image.fromarray(rgb, "RGB").save(p, tiffinfo=geotiff_tags(), compression="tiff_deflate")
    fx["rgb_png"] = (p, ("UINT8", "RGB", 3, "PNG"), rgb, None, "RGB", 0, 0, None)
    # A plain TIFF with its world file, force_srid naming the system.
    p = os.path.join(work, "rgbworld.tif")
    Image.fromarray(rgb, "RGB").save(p, compression="tiff_lzw")
    with open(os.path.join(work, "rgbworld.tfw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    fx["rgb_worldfile_webp"] = (p, ("UINT8", "RGB", 3, "LOSSLESS_WEBP"), rgb, None, "RGB", 1, 4326, None)

    # Uncompressed strips, which are read from the file as they are stored: libtiff's tiffcp lays
    # the same pixels out in strips of 7 rows, and (big-endian) 16-bit samples in strips of 5.
    plain = os.path.join(work, "rgbplain.tif")
    Image.fromarray(rgb, "RGB").save(plain)
    p = os.path.join(work, "rgbstrips_world.tif")
    subprocess.run(["tiffcp", "-r", "7", plain, p], check=True, capture_output=True)
    with open(os.path.join(work, "rgbstrips_world.tfw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    fx["rgb_strips_world_none"] = (p, ("UINT8", "RGB", 3, "NONE"), rgb, None, "RGB", 1, 4326, None)
    u16 = smooth(shp, "<u2", 0, 65535, 8)
    plain = os.path.join(work, "u16plain.tif")
    Image.fromarray(u16, "I;16").save(plain)
    p = os.path.join(work, "u16bigendian_world.tif")
    subprocess.run(["tiffcp", "-B", "-r", "5", plain, p], check=True, capture_output=True)
    with open(os.path.join(work, "u16bigendian_world.tfw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    fx["grid_u16_bigendian_world_none"] = (p, ("UINT16", "DATAGRID", 1, "NONE"), u16, None, "DATAGRID", 1, 4326,
                                           None)

    idx = (smooth(shp, "u1", 0, 3.99, 3)).astype("u1")
    pal = Image.fromarray(idx, "P")
    pal.putpalette([c for rgbc in PALETTE for c in rgbc] + [0, 0, 0] * 252)
    p = os.path.join(work, "palette.tif")
    pal.save(p, tiffinfo=geotiff_tags())
    fx["palette_png"] = (p, ("UINT8", "PALETTE", 1, "PNG"), idx, None, "PALETTE", 0, 0, None)

    mono = smooth(shp, "u1", 0, 1.99, 4).astype(bool)
    p = os.path.join(work, "mono.tif")
    Image.fromarray(mono).convert("1").save(p, tiffinfo=geotiff_tags())
    fx["mono_fax4"] = (p, ("1-BIT", "MONOCHROME", 1, "CCITTFAX4"), None, None, "MONOCHROME", 0, 0, None)

    for name, dtype, lo, hi, comp in (("int16", "<i2", -30000, 30000, "DEFLATE"),
                                      ("uint16", "<u2", 0, 65535, "LZMA"),
                                      ("float", "<f4", -500.0, 1500.0, "DEFLATE"),
                                      ("double", "<f8", -3e5, 7e5, "NONE")):
        arr = smooth(shp, dtype, lo, hi, 5)
        p = os.path.join(work, name + ".tif")
        if name == "uint16":
            Image.fromarray(arr, "I;16").save(p, tiffinfo=geotiff_tags())
        elif name == "float":
            Image.fromarray(arr, "F").save(p, tiffinfo=geotiff_tags())
        else:
            write_raw_geotiff(p, arr)
        sample = {"int16": "INT16", "uint16": "UINT16", "float": "FLOAT", "double": "DOUBLE"}[name]
        fx["grid_" + name] = (p, (sample, "DATAGRID", 1, comp), arr, None, "DATAGRID", 0, 0, None)

    for name, dtype, hi, comp in (("multi8", "u1", 255, "DEFLATE"), ("multi16", "<u2", 65535, "LZMA")):
        arr = smooth(shp + (4,), dtype, 0, hi, 6)
        p = os.path.join(work, name + ".tif")
        write_raw_geotiff(p, arr)
        fx[name] = (p, ("UINT8" if dtype == "u1" else "UINT16", "MULTIBAND", 4, comp), arr, None, "MULTIBAND", 0, 0,
                    None)

    # JPEG with its .jgw: the section's srid is force_srid.
    p = os.path.join(work, "photo.jpg")
    Image.fromarray(rgb, "RGB").save(p, quality=95)
    with open(os.path.join(work, "photo.jgw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    decoded = np.asarray(Image.open(p).convert("RGB"))
    fx["jpeg_rgb_png"] = (p, ("UINT8", "RGB", 3, "PNG"), decoded, 45.0, "RGB", 0, 4326, None)

    # JPEG converted on import: grey into an RGB coverage, colour into a GRAYSCALE one (BT.709 weights).
    p = os.path.join(work, "grayphoto.jpg")
    Image.fromarray(gray, "L").save(p, quality=95)
    with open(os.path.join(work, "grayphoto.jgw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    g = np.asarray(Image.open(p))
    fx["jpeg_gray_to_rgb"] = (p, ("UINT8", "RGB", 3, "PNG"), np.stack([g, g, g], axis=-1), 45.0, "RGB", 0, 4326, None)
    weights = np.array([0.2126, 0.7152, 0.0722])
    fx["jpeg_rgb_to_gray"] = (os.path.join(work, "photo.jpg"), ("UINT8", "GRAYSCALE", 1, "PNG"),
                              (decoded.astype("f8") @ weights).astype("u1"), 45.0, "GRAYSCALE", 0, 4326, None)

    # ASCII grids written by numpy.savetxt; the lower-left corner is X0, Y1 - SIDE * RES.
    header = (f"ncols {SIDE}\nnrows {SIDE}\nxllcorner {X0}\nyllcorner {Y1 - SIDE * RES}\ncellsize {RES}\n"
              f"NODATA_value -9999")
    for name, dtype, fmt, sample in (("asc_int16", "<i2", "%d", "INT16"), ("asc_float", "<f4", "%.9g", "FLOAT"),
                                     ("asc_double", "<f8", "%.17g", "DOUBLE")):
        arr = smooth(shp, dtype, -2000, 9000, 7)
        p = os.path.join(work, name + ".asc")
        np.savetxt(p, arr, fmt=fmt, header=header, comments="")
        fx[name] = (p, (sample, "DATAGRID", 1, "DEFLATE"), arr, None, "DATAGRID", 0, 4326, -9999)
    return fx


SCALING_DECODERS = ("JPEG", "LOSSY_WEBP", "LOSSLESS_WEBP")


def block_mean(a, step):
    h, w = (a.shape[0] // step) * step, (a.shape[1] // step) * step
    a = a[:h, :w].astype("f8")
    shape = (h // step, step, w // step, step) + a.shape[2:]
    return a.reshape(shape).mean(axis=(1, 3))


def psnr(a, b):
    mse = np.mean((a.astype("f8") - b.astype("f8")) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def read(db, cov, res_x, res_y, width, height, pixel, dtype, bands, work):
    out = os.path.join(work, "read.raw")
    (rc, *size), _, _ = run("read", db, cov, X0, Y1 - SIDE * RES, X0 + SIDE * RES, Y1, res_x, res_y, width, height,
                            pixel, out)
    if rc != 0:
        return rc, None
    arr = np.fromfile(out, dtype=dtype)
    shape = (height, width) if bands == 1 else (height, width, bands)
    return rc, arr.reshape(shape)


def parts(argv):
    """(the fixture kinds to import and read back, run the directory checks, run the pyramid checks)."""
    if not argv:
        return None, True, True
    if argv[0] == "kinds" and len(argv) == 2:
        k, n = (int(v) for v in argv[1].split("/"))
        return (k, n), False, False
    return (0, 0), argv[0] == "directory", argv[0] == "pyramids"


def main():
    share, directory, pyramid = parts(sys.argv[1:])
    with tempfile.TemporaryDirectory() as work:
        fx = make_fixtures(work)
        if share is not None:
            k, n = share
            names = list(fx)
            kinds = {name: fx[name] for i, name in enumerate(names) if n and i % n == k - 1}
        else:
            kinds = fx
        for name, (path, *_rest) in kinds.items():
            if path.endswith(".tif"):
                check_fixture(path, georeferenced="world" not in name)
        # MONOCHROME: the expected bits are PIL's own reading of the file (1 = black in the coverage).
        mono_path = fx["mono_fax4"][0]
        black = np.asarray(Image.open(mono_path).convert("L")) == 0
        fx["mono_fax4"] = fx["mono_fax4"][:2] + (black.astype("u1"),) + fx["mono_fax4"][3:]
        if "mono_fax4" in kinds:
            kinds["mono_fax4"] = fx["mono_fax4"]

        for name, (path, kind, expected, tolerance, pixel, worldfile, force_srid, nodata) in kinds.items():
            db = os.path.join(work, name + ".sqlite")
            sample, pixel_type, bands, comp = kind
            extra = []
            if pixel_type == "PALETTE":
                extra.append("palette=" + ",".join("%02x%02x%02x" % c for c in PALETTE))
            if nodata is not None:
                extra.append(f"nodata={nodata}")
            (rc,), _, err = run("create", db, name, sample, pixel_type, bands, comp, TILE, 4326, RES, *extra)
            if not ok(rc == 0, f"{name}: coverage created ({err.strip()})"):
                continue
            (rc,), report, err = run("import", db, name, path, worldfile, force_srid, 0)
            if not ok(rc == 0, f"{name}: imported ({err.strip()})"):
                continue
            check(f"Importing: {path}" in report and f"Image Size (pixels): {SIDE} x {SIDE}" in report and
                  "Pixel resolution: X=0.5 Y=0.5" in report and "LowerLeft Corner: X=10.00 Y=-314.00" in report,
                  f"{name}: report lines")
            con = sqlite3.connect(db)
            tiles = con.execute(f'SELECT count(*) FROM "{name}_tiles" WHERE pyramid_level = 0').fetchone()[0]
            check(tiles == 9, f"{name}: 3 x 3 tiles stored ({tiles})")
            levels = con.execute(f'SELECT * FROM "{name}_levels"').fetchall()
            sub_byte = sample == "1-BIT"
            want_levels = [(0, RES, RES) + ((None,) * 6 if sub_byte else (1.0, 1.0, 2.0, 2.0, 4.0, 4.0))]
            check(levels == want_levels, f"{name}: level-0 row {levels}")
            ext = con.execute("SELECT extent_minx, extent_miny, extent_maxx, extent_maxy, statistics IS NOT NULL "
                              "FROM raster_coverages").fetchone()
            check(ext == (X0, Y1 - SIDE * RES, X0 + SIDE * RES, Y1, 1), f"{name}: coverage extent {ext}")
            con.close()

            dtype = expected.dtype.newbyteorder("=")
            nb = 1 if expected.ndim == 2 else expected.shape[2]
            # The base level, within 1 % of its resolution on either side; 1.01 % is refused.
            for factor in (1.0, 1.0099, 0.9901):
                rc, got = read(db, name, RES * factor, RES * factor, SIDE, SIDE, pixel, dtype, nb, work)
                if not ok(rc == 0, f"{name}: read at {factor} x resolution"):
                    continue
                if tolerance is None:
                    same = np.array_equal(got, expected.astype(dtype))
                    check(same, f"{name}: equals the source at {factor} x resolution "
                              f"({np.count_nonzero(got != expected.astype(dtype))} pixels differ)")
                else:
                    value = psnr(got, expected)
                    check(value >= tolerance, f"{name}: {value:.1f} dB >= {tolerance} at {factor} x resolution")
            for factor in (1.0101, 0.9899):
                rc, _ = read(db, name, RES * factor, RES * factor, SIDE, SIDE, pixel, dtype, nb, work)
                check(rc == -1, f"{name}: {factor} x resolution refused ({rc})")
            if sub_byte:
                continue
            # The reduced scales of level 0: every second, fourth and eighth pixel, within 1 % too.
            for step in (2, 4, 8):
                side = SIDE // step
                sub = expected[::step, ::step][:side, :side]
                for factor in (1.0, 1.0099, 0.9901):
                    r = RES * step * factor
                    rc, got = read(db, name, r, r, side, side, pixel, dtype, nb, work)
                    if not ok(rc == 0, f"{name}: read at 1:{step} x {factor}"):
                        continue
                    if comp in SCALING_DECODERS:
                        # JPEG and WebP tiles are decoded reduced by the codec itself: the block means.
                        value = psnr(got, block_mean(expected, step)[:side, :side])
                        check(value >= 30.0, f"{name}: 1:{step} within the codec's tolerance ({value:.1f} dB)")
                    else:
                        check(np.array_equal(got, sub.astype(dtype)),
                              f"{name}: 1:{step} equals every {step}th pixel "
                              f"({np.count_nonzero(got != sub.astype(dtype))} differ)")
                rc, _ = read(db, name, RES * step * 1.0101, RES * step * 1.0101, side, side, pixel, dtype, nb, work)
                check(rc == -1, f"{name}: 1:{step} at 1.0101 x refused")

        if directory:
            directory_import(work)
            refused_imports(work)
        if pyramid:
            reports_and_forced_srid(work)
            pyramids(work, fx)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def table_counts(db, cov):
    con = sqlite3.connect(db)
    counts = tuple(con.execute(f'SELECT count(*) FROM "{cov}_{t}"').fetchone()[0]
                   for t in ("sections", "tiles", "tile_data"))
    names = [r[0] for r in con.execute(f'SELECT section_name FROM "{cov}_sections" ORDER BY 1')]
    orphans = con.execute(f'SELECT count(*) FROM "{cov}_tiles" WHERE section_id NOT IN '
                          f'(SELECT section_id FROM "{cov}_sections")').fetchone()[0]
    extent = con.execute("SELECT extent_minx, extent_maxy FROM raster_coverages").fetchone()
    con.close()
    return counts, names, orphans, extent


def directory_import(work):
    d = os.path.join(work, "dir")
    os.mkdir(d)
    img = smooth((300, 200), "u1", 0, 255, 9)
    Image.fromarray(img, "L").save(os.path.join(d, "a.TIF"), tiffinfo=geotiff_tags())
    Image.fromarray(img, "L").save(os.path.join(d, "b.tif"), tiffinfo=geotiff_tags(x0=X0 + 100))
    with open(os.path.join(d, "c.txt"), "w") as f:
        f.write("not an image\n")
    os.mkdir(os.path.join(d, "folder.tif"))  # a folder is not a file to import
    for i, ext in enumerate(("tif", ".tif", "TIF")):
        db = os.path.join(work, f"dir{i}.sqlite")
        run("create", db, "dir", "UINT8", "GRAYSCALE", 1, "PNG", TILE, 4326, RES)
        (rc,), report, err = run("import", db, "dir", d, 0, 0, 0, ext)
        check(rc == 0, f"directory import with extension {ext!r} ({err.strip()})")
        counts, names, _, extent = table_counts(db, "dir")
        check(names == ["a", "b"] and counts == (2, 4, 4), f"directory {ext!r}: two sections of 2 tiles {counts}")
        check(extent == (X0, Y1), f"directory {ext!r}: coverage extent {extent}")

    # A broken file among good ones: its rows are rolled back, the call fails, the good file that
    # came before it in the listing (if any) stays complete.
    bad_dir = os.path.join(work, "bad")
    os.mkdir(bad_dir)
    good = os.path.join(bad_dir, "good.tif")
    Image.fromarray(img, "L").save(good, tiffinfo=geotiff_tags())
    big = smooth((1000, 600), "u1", 0, 255, 10)
    broken = os.path.join(bad_dir, "broken.tif")
    Image.fromarray(big, "L").save(broken, tiffinfo=geotiff_tags(x0=X0 + 500))
    with open(broken, "r+b") as f:  # the directory is at the start; the strips of the lower rows go
        f.truncate(os.path.getsize(broken) * 2 // 3)
    db = os.path.join(work, "bad.sqlite")
    run("create", db, "bad", "UINT8", "GRAYSCALE", 1, "PNG", TILE, 4326, RES)
    (rc,), report, err = run("import", db, "bad", bad_dir, 0, 0, 0, "tif")
    check(rc == -1, "a directory with a broken file fails")
    check(f"ERROR: unable to import {broken}" in err and "ERROR: unable to get a tile" in err,
          f"the failure names the file and the tile ({err.strip()[-300:]})")
    check(f"Importing: {broken}" in report, "the broken file was started (its rows were written, then rolled back)")
    counts, names, orphans, extent = table_counts(db, "bad")
    check("broken" not in names and orphans == 0, f"no rows of the broken file remain {names} {orphans}")
    if names == ["good"]:
        check(counts == (1, 2, 2) and extent == (X0, Y1), f"the good file stays complete {counts} {extent}")
    else:
        check(counts == (0, 0, 0) and extent == (None, None), f"nothing imported, nothing recomputed {counts}")
    # The broken file alone: no rows at all, the call fails, the coverage is not recomputed.
    db = os.path.join(work, "bad1.sqlite")
    run("create", db, "bad1", "UINT8", "GRAYSCALE", 1, "PNG", TILE, 4326, RES)
    (rc,), _, err = run("import", db, "bad1", broken, 0, 0, 0)
    counts, _, _, extent = table_counts(db, "bad1")
    con = sqlite3.connect(db)
    levels = con.execute('SELECT count(*) FROM "bad1_levels"').fetchone()[0]
    con.close()
    check(rc == -1 and counts == (0, 0, 0) and levels == 0 and extent == (None, None),
          f"a failing single file leaves no rows {counts} {levels}")


def refused_imports(work):
    """Mismatches are refused with their messages and leave nothing."""
    img = smooth((100, 100), "u1", 0, 255, 11)
    p = os.path.join(work, "other_res.tif")
    Image.fromarray(img, "L").save(p, tiffinfo=geotiff_tags(res=RES * 1.02))
    q = os.path.join(work, "photo.jpeg")  # read as a TIFF, so it fails to open
    Image.fromarray(img, "L").save(q)
    fifo = os.path.join(work, "fifo.tif")
    os.mkfifo(fifo)
    cases = [(p, 0, "Coverage/TIFF mismatch"), (q, 0, ""), (fifo, 0, "not a regular file"),
             (os.path.join(work, "grid_bad.asc"), 4326, "ASCII Origin: ncols and nrows must be 1 to 65535")]
    with open(cases[-1][0], "w") as f:
        f.write("ncols 70000\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0.5\nNODATA_value 0\n")
    for i, (path, force, message) in enumerate(cases):
        db = os.path.join(work, f"refused{i}.sqlite")
        sample, pixel = ("INT16", "DATAGRID") if path.endswith(".asc") else ("UINT8", "GRAYSCALE")
        run("create", db, "r", sample, pixel, 1, "DEFLATE" if pixel == "DATAGRID" else "PNG", TILE, 4326, RES)
        (rc,), _, err = run("import", db, "r", path, 0, force, 0)
        counts, _, _, _ = table_counts(db, "r")
        check(rc == -1 and counts == (0, 0, 0) and message in err, f"{os.path.basename(path)} refused ({err.strip()})")


def pyramids(work, fx):
    """pyramidize builds the section's pyramid: tiles above level 0, and level 1 of a DATAGRID holds
    the 8 x 8 block means (truncated for integers), read within +-1 % of its resolution."""
    # The smooth fixture holds some zeros: samples like any other for a coverage without no-data.
    path, kind, expected, *_ = fx["grid_int16"]
    db = os.path.join(work, "pyramid.sqlite")
    run("create", db, "py", *kind, TILE, 4326, RES)
    (rc,), report, err = run("import", db, "py", path, 0, 0, 1)
    check(rc == 0, f"import with pyramidize ({err.strip()[-300:]})")
    con = sqlite3.connect(db)
    above = con.execute('SELECT count(*) FROM "py_tiles" WHERE pyramid_level > 0').fetchone()[0]
    levels = con.execute('SELECT pyramid_level, x_resolution_1_1 FROM "py_levels" ORDER BY 1').fetchall()
    con.close()
    check(above > 0 and len(levels) > 1, f"pyramid tiles above level 0 ({above}, levels {levels})")
    if len(levels) < 2:
        return
    res1 = levels[1][1]
    step = int(round(res1 / RES))
    side = SIDE // step
    # Without a no-data pixel every sample counts, a 0 too: each block is the plain mean.
    cells = expected.astype("f8")[:side * step, :side * step].reshape(side, step, side, step)
    want = np.trunc(cells.mean(axis=(1, 3))).astype(expected.dtype.newbyteorder("="))
    for factor in (1.0, 1.0099, 0.9901):
        rc, got = read(db, "py", res1 * factor, res1 * factor, side, side, "DATAGRID", want.dtype, 1, work)
        differ = -1 if got is None else np.count_nonzero(got != want)
        if differ > 0:
            at = np.argwhere(got != want)[:3]
            print("pyramid differences at", at.tolist(), [(int(got[tuple(a)]), int(want[tuple(a)])) for a in at])
        check(rc == 0 and differ == 0,
              f"pyramid level 1 read at {factor} x its resolution equals the numpy block means ({rc}, {differ})")
    rc, _ = read(db, "py", res1 * 1.0101, res1 * 1.0101, side, side, "DATAGRID", want.dtype, 1, work)
    check(rc == -1, "pyramid level 1 at 1.0101 x its resolution is refused")
    # Every further level answers at its own resolution.
    for level, res in levels[2:]:
        n = max(1, int(SIDE * RES / res))
        rc, _ = read(db, "py", res, res, n, n, "DATAGRID", want.dtype, 1, work)
        check(rc == 0, f"pyramid level {level} read at its resolution {res}")
    # A drawn pyramid (GRAYSCALE) and one from raw pixels (PALETTE) through a directory import.
    for name in ("gray_png", "palette_png"):
        path, (sample, pixel, bands, comp), *_ = fx[name]
        db = os.path.join(work, f"pyramid_{name}.sqlite")
        extra = ["palette=" + ",".join("%02x%02x%02x" % c for c in PALETTE)] if pixel == "PALETTE" else []
        run("create", db, "p", sample, pixel, bands, comp, TILE, 4326, RES, *extra)
        (rc,), _, err = run("import", db, "p", path, 0, 0, 1)
        con = sqlite3.connect(db)
        above = con.execute('SELECT count(*) FROM "p_tiles" WHERE pyramid_level > 0').fetchone()[0]
        con.close()
        check(rc == 0 and above > 0, f"{name} with pyramidize: tiles above level 0 ({above}; {err.strip()[-200:]})")


def reports_and_forced_srid(work):
    img = smooth((100, 100), "u1", 0, 255, 12)
    # A projected GeoTIFF (UTM 32N) whose srid is forced onto a WGS 84 coverage of the same resolution.
    utm = os.path.join(work, "utm.tif")
    Image.fromarray(img, "L").save(utm, tiffinfo=geotiff_tags(
        res=2.0, x0=12.3456, keys=(1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32632)))
    geo = subprocess.run(["listgeo", utm], capture_output=True, text=True).stdout
    check("PCS_WGS84_UTM_zone_32N" in geo, "listgeo reads the UTM fixture")
    for force, rc_want, text in ((4326, 0, "SRID: 32632 (forced to 4326)"), (0, -1, "Coverage/TIFF mismatch")):
        db = os.path.join(work, f"forced{force}.sqlite")
        run("create", db, "f", "UINT8", "GRAYSCALE", 1, "PNG", TILE, 4326, 2.0)
        (rc,), report, err = run("import", db, "f", utm, 0, force, 0)
        check(rc == rc_want and text in report + err, f"force_srid {force}: {text} ({rc}, {err.strip()})")
        if force > 0:
            check("LowerLeft Corner: X=12.35 Y=-150.00" in report and "Pixel resolution: X=2.0 Y=2.0" in report,
                  f"report texts of corners and resolutions ({report})")
            counts, names, _, _ = table_counts(db, "f")
            check(counts == (1, 1, 1) and names == ["utm"], f"the forced section is stored {counts} {names}")
    # JPEG: an upper-case .JPG is a JPEG; without its .jgw it is refused unless force_srid is -1.
    rgb = smooth((100, 100, 3), "u1", 0, 255, 13)
    upper = os.path.join(work, "PHOTO.JPG")
    Image.fromarray(rgb, "RGB").save(upper, format="JPEG", quality=95)
    lone = os.path.join(work, "lone.jpg")
    Image.fromarray(rgb, "RGB").save(lone, quality=95)
    with open(os.path.join(work, "PHOTO.jgw"), "w") as f:
        f.write(world_file(RES, X0, Y1))
    for path, srid, res, force, rc_want in ((upper, 4326, RES, 4326, 0), (lone, 4326, RES, 4326, -1),
                                            (lone, -1, 1.0, -1, 0), (upper, 4326, RES * 1.02, 4326, -1)):
        db = os.path.join(work, f"{os.path.basename(path)}{srid}{res}.sqlite")
        run("create", db, "j", "UINT8", "RGB", 3, "PNG", TILE, srid, res)
        (rc,), report, err = run("import", db, "j", path, 0, force, 0)
        counts, _, _, extent = table_counts(db, "j")
        check(rc == rc_want and counts == ((1, 1, 1) if rc_want == 0 else (0, 0, 0)),
              f"{os.path.basename(path)} into srid {srid} with force_srid {force}: {rc} {counts} ({err.strip()})")
        if force == -1:
            # Pixel space: the extent 0, 0, width - 1, height - 1 at resolution 1.
            check("UpperRight Corner: X=99.00 Y=99.00" in report and extent == (0.0, 99.0),
                  f"a JPEG without world file in pixel space ({extent})")
        if rc_want == -1 and res != RES:
            check("Coverage/JPEG mismatch" in err, "a JPEG of another resolution is refused")


if __name__ == "__main__":
    sys.exit(main())
