"""The raster_coverages register with nothing but the SQL extension loaded (Debian's sqlite3
module, then the sqlite3 shell with .load), and then with Halvane's validators registered (the
register probe's connection).

With the extension alone InitSpatialMetadata and CreateRasterCoveragesTable succeed, but the
no-data triggers call IsValidPixel, which the extension does not register: every INSERT into
raster_coverages fails when SQLite prepares it, naming that function, whatever the row holds.

With Halvane's validators every sample type x pixel type x band count x compression is checked
against the consistency table the triggers enforce, written out here on its own: each admitted
combination is written with its kind's own no-data pixel and refused without one ("NOT NULL
constraint failed: raster_coverages.nodata_pixel"), each other one is refused by its trigger, a
one-byte no-data blob is refused as "invalid nodata_pixel", the codec table and the coverage
creator (given a no-data pixel) give the same answer, and the creator without a no-data pixel
refuses every combination."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, connect, extension, failures, need_tools, skip_or_fail  # noqa: E402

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
COMBINATIONS = [(s, p, b, c) for p in PIXELS for s in SAMPLES for b in BANDS for c in COMPRESSIONS]
NO_FUNCTION = "no such function: IsValidPixel"
NOT_NULL = "NOT NULL constraint failed: raster_coverages.nodata_pixel"


def admitted(sample, pixel, bands, compression):
    samples, compressions, band_ok = TABLE[pixel]
    return sample in samples and compression in compressions(sample) and band_ok(bands)


def insert_sql(name, sample, pixel, bands, compression, nodata="NULL"):
    return ("INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
            "tile_width, tile_height, horz_resolution, vert_resolution, srid, nodata_pixel) VALUES "
            f"('{name}', '{sample}', '{pixel}', {bands}, '{compression}', 80, 256, 256, 1.0, 1.0, 4326, {nodata})")


def python_module():
    con = connect()
    check(con.execute("SELECT CreateRasterCoveragesTable()").fetchone()[0] == 1, "CreateRasterCoveragesTable() is 1")
    triggers = con.execute("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                           "tbl_name = 'raster_coverages'").fetchone()[0]
    check(triggers == 66, f"raster_coverages carries 66 triggers, {triggers}")
    try:
        con.execute("SELECT IsValidPixel(x'00', 'UINT8', 1)")
        why = ""
    except Exception as e:  # noqa: BLE001
        why = str(e)
    check(why == NO_FUNCTION, f"the extension registers no IsValidPixel: {why!r}")
    # Rows the triggers would refuse and rows they would admit fail alike, before any trigger
    # runs: the statement does not prepare.
    rows = [("plain", "UINT8", "RGB", 3, "PNG", "NULL"), ("nodata", "UINT8", "GRAYSCALE", 1, "PNG", "x'00'"),
            ("Upper", "UINT8", "RGB", 3, "PNG", "NULL"), ("bad", "UINT16", "RGB", 3, "JPEG", "NULL")]
    rows += [(f"c{i}", *combination, "NULL") for i, combination in enumerate(COMBINATIONS)]
    refused = 0
    for name, sample, pixel, bands, compression, nodata in rows:
        try:
            con.execute(insert_sql(name, sample, pixel, bands, compression, nodata))
            why = ""
        except Exception as e:  # noqa: BLE001
            why = str(e)
        refused += why == NO_FUNCTION
        check(why == NO_FUNCTION, f"{name} {sample} {pixel} x{bands} {compression}: {why!r}")
    try:
        con.execute("INSERT INTO raster_coverages (coverage_name) VALUES ('defaults')")
        why = ""
    except Exception as e:  # noqa: BLE001
        why = str(e)
    check(why == NO_FUNCTION, f"a row of defaults: {why!r}")
    check(con.execute("SELECT count(*) FROM raster_coverages").fetchone()[0] == 0, "no row is written")
    print(f"python sqlite3 with the extension alone: {refused} of {len(rows)} inserts fail naming IsValidPixel")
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
            insert_sql("bad", "UINT16", "RGB", 3, "JPEG") + ";",
            "SELECT count(*) FROM raster_coverages;",
        ]) + "\n"
        out = subprocess.run(["sqlite3", os.path.join(d, "s.db")], input=script, capture_output=True, text=True,
                             timeout=120)
        check(out.stdout.split() == ["1", "1", "0"],
              f"the shell creates the register and writes no row: {out.stdout!r} {out.stderr!r}")
        check(out.stderr.count(NO_FUNCTION) == 3 and "violates constraint" not in out.stderr,
              f"each of the shell's three inserts fails naming IsValidPixel: {out.stderr!r}")


def with_validators():
    if len(sys.argv) < 3 or not os.path.exists(sys.argv[2]):
        skip_or_fail("register probe not built")
    kinds = "".join(f"{s} {p} {b} {c}\n" for s, p, b, c in COMBINATIONS)
    # The sanitizer runtime preloaded for this interpreter (for the extension) is no runtime for
    # the probe, which carries its own.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    out = subprocess.run([sys.argv[2]], input=kinds, capture_output=True, text=True, timeout=600, env=env)
    check(out.returncode == 0, f"the probe ends with 0: {out.returncode} {out.stderr!r}")
    lines = out.stdout.splitlines()
    check(len(lines) == len(COMBINATIONS) + 1, f"one answer per combination: {len(lines)}")
    if not lines:
        return
    first = lines[0].split("\t")
    check(first[0] == "unregistered" and first[1:] == [NO_FUNCTION],
          f"before the validators the probe's connection names IsValidPixel: {lines[0]!r}")
    written = 0
    for (sample, pixel, bands, compression), line in zip(COMBINATIONS, lines[1:]):
        what = f"{sample} {pixel} x{bands} {compression}"
        fields = line.split("\t")
        if len(fields) != 6:
            check(False, f"{what}: answer {line!r}")
            continue
        plain, own, bad, table, creator, bare = fields
        want = admitted(sample, pixel, bands, compression)
        written += own == "ok"
        check(plain == NOT_NULL if want else "violates constraint" in plain,
              f"{what}: without a no-data pixel {plain!r}")
        check((own == "ok") == want, f"{what}: with its own no-data pixel {own!r}")
        check(own in ("ok", "nopixel") or "violates constraint" in own, f"{what}: own pixel refused by {own!r}")
        check(bad != "ok" and "violates constraint" in bad, f"{what}: x'00' as no-data pixel {bad!r}")
        if want:
            check("invalid nodata_pixel" in bad, f"{what}: x'00' is an invalid nodata_pixel, {bad!r}")
        check(table == ("1" if want else "0"), f"{what}: the codec table answers {table}")
        check((creator == "0") == want, f"{what}: the coverage creator answers {creator}")
        check(bare == "-1", f"{what}: the coverage creator without a no-data pixel answers {bare}")
    check(written == 76, f"76 combinations written, {written}")
    print(f"with Halvane's validators: {written} written of {len(COMBINATIONS)}, none without a no-data pixel")


need_tools("sqlite3")
python_module()
shell()
with_validators()
if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
