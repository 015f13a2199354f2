"""The raster_coverages register with nothing but the SQL extension loaded (Debian's sqlite3
module, then the sqlite3 shell with .load): InitSpatialMetadata, CreateRasterCoveragesTable, a
plain UINT8 RGB coverage, and every sample type x pixel type x band count x compression against
the consistency table the triggers enforce, written out here on its own: each admitted
combination is written, each other one refused with its own message."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, connect, extension, failures, need_tools  # noqa: E402

SAMPLES = ["1-BIT", "2-BIT", "4-BIT", "INT8", "UINT8", "INT16", "UINT16", "INT32", "UINT32", "FLOAT", "DOUBLE"]
PIXELS = ["MONOCHROME", "PALETTE", "GRAYSCALE", "RGB", "MULTIBAND", "DATAGRID"]
COMPRESSIONS = ["NONE", "DEFLATE", "LZMA", "PNG", "JPEG", "LOSSY_WEBP", "LOSSLESS_WEBP", "CCITTFAX4"]
BANDS = [1, 2, 3, 4]
BYTES = ["NONE", "DEFLATE", "LZMA"]
IMAGES = ["NONE", "PNG", "JPEG", "LOSSY_WEBP", "LOSSLESS_WEBP"]
# pixel type: (sample types, compressions by sample type, band counts)
TABLE = {
    "MONOCHROME": (["1-BIT"], lambda s: ["NONE", "PNG", "CCITTFAX4"], lambda b: b == 1),
    "PALETTE": (["1-BIT", "2-BIT", "4-BIT", "UINT8"], lambda s: ["NONE", "PNG"], lambda b: b == 1),
    "GRAYSCALE": (["2-BIT", "4-BIT", "UINT8"], lambda s: IMAGES, lambda b: b == 1),
    "RGB": (["UINT8", "UINT16"], lambda s: IMAGES if s == "UINT8" else BYTES, lambda b: b == 3),
    "MULTIBAND": (["UINT8", "UINT16"], lambda s: BYTES, lambda b: b >= 2),
    "DATAGRID": (["INT8", "UINT8", "INT16", "UINT16", "INT32", "UINT32", "FLOAT", "DOUBLE"], lambda s: BYTES,
                 lambda b: b == 1),
}


def admitted(sample, pixel, bands, compression):
    samples, compressions, band_ok = TABLE[pixel]
    return sample in samples and compression in compressions(sample) and band_ok(bands)


def insert_sql(name, sample, pixel, bands, compression):
    return ("INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
            "tile_width, tile_height, horz_resolution, vert_resolution, srid) VALUES "
            f"('{name}', '{sample}', '{pixel}', {bands}, '{compression}', 80, 256, 256, 1.0, 1.0, 4326)")


def python_module():
    con = connect()
    check(con.execute("SELECT CreateRasterCoveragesTable()").fetchone()[0] == 1, "CreateRasterCoveragesTable() is 1")
    try:
        con.execute(insert_sql("plain", "UINT8", "RGB", 3, "PNG"))
        check(True, "a plain UINT8 RGB coverage is written")
    except Exception as e:  # noqa: BLE001
        check(False, f"a plain UINT8 RGB coverage is written: {e}")
    n = written = refused = 0
    for pixel in PIXELS:
        for sample in SAMPLES:
            for bands in BANDS:
                for compression in COMPRESSIONS:
                    n += 1
                    want = admitted(sample, pixel, bands, compression)
                    what = f"{sample} {pixel} x{bands} {compression}"
                    try:
                        con.execute(insert_sql(f"c{n}", sample, pixel, bands, compression))
                        got, why = True, ""
                    except Exception as e:  # noqa: BLE001
                        got, why = False, str(e)
                    check(got == want, f"{what}: {'written' if got else 'refused'} ({why})")
                    if not got:
                        check("violates constraint" in why, f"{what}: refused by a trigger, not '{why}'")
                    written += got
                    refused += not got
    check(written == 76, f"76 combinations written, {written}")
    # A no-data pixel needs a check that reads pixel blobs, which the extension alone has not.
    try:
        con.execute("INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, "
                    "horz_resolution, vert_resolution, srid, nodata_pixel) VALUES ('nd', 'UINT8', 'GRAYSCALE', 1, "
                    "'PNG', 1.0, 1.0, 4326, x'00')")
        why = ""
    except Exception as e:  # noqa: BLE001
        why = str(e)
    check("invalid nodata_pixel" in why, f"a no-data pixel is refused without a pixel check: {why!r}")
    print(f"python sqlite3 with the extension alone: {written} written, {refused} refused of {n}")
    con.close()


def shell():
    ext = os.path.splitext(os.path.abspath(extension()))[0]
    with tempfile.TemporaryDirectory() as d:
        script = "\n".join([
            f".load {ext}",
            "SELECT InitSpatialMetadata(1);",
            "SELECT CreateRasterCoveragesTable();",
            insert_sql("plain", "UINT8", "RGB", 3, "PNG") + ";",
            insert_sql("grid", "FLOAT", "DATAGRID", 1, "LZMA") + ";",
            "SELECT coverage_name FROM raster_coverages ORDER BY coverage_name;",
            insert_sql("bad", "UINT16", "RGB", 3, "JPEG") + ";",
        ]) + "\n"
        out = subprocess.run(["sqlite3", os.path.join(d, "s.db")], input=script, capture_output=True, text=True,
                             timeout=120)
        lines = out.stdout.split()
        check(lines[:4] == ["1", "1", "grid", "plain"], f"the shell writes two coverages: {out.stdout!r} {out.stderr!r}")
        check("inconsistent RGB compression" in out.stderr and "no such function" not in out.stderr,
              f"the shell refuses UINT16 RGB JPEG by its trigger: {out.stderr!r}")


need_tools("sqlite3")
python_module()
shell()
if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
