"""The coverage path end to end on a GeoTIFF made here with numpy and PIL: import, section
pyramid, every level read back against numpy block means, a styled read against a numpy
Categorize map, PNG and GeoTIFF payloads decoded by PIL (and listgeo), and the exported GeoTIFF
read by tiffinfo, listgeo and PIL."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, checked, failures, import_or_skip, probe, skip_or_fail  # noqa: E402

np, Image, TiffImagePlugin = import_or_skip("PIL or numpy", "numpy", "PIL.Image", "PIL.TiffImagePlugin")
for tool in ("tiffinfo", "listgeo"):
    if shutil.which(tool) is None:
        skip_or_fail(f"{tool} is not installed")

PROBE = probe("halvane/coverage_e2e", "coverage_e2e_probe")
W, H = 1100, 700  # five by three tiles of 256, the last ones partial
X0, Y1, RES = 10.0, 46.0, 0.01
COLOURS = [(0x1a, 0x66, 0x14), (0x8c, 0x5a, 0x2b), (0xe6, 0xe6, 0xe6)]
THRESHOLDS = [1000, 2500]


def terrain():
    """Smooth hills from 0 to about 4000 with fine texture; no sample is the no-data value."""
    yy, xx = np.mgrid[0:H, 0:W]
    z = 2000 + 1200 * np.sin(xx / 83.0) * np.cos(yy / 61.0) + 600 * np.sin((xx + 2 * yy) / 37.0)
    z += np.random.default_rng(7).integers(0, 40, size=(H, W))
    return np.clip(z, 0, 4000).astype(np.uint16)


def write_geotiff(path, z):
    """A uint16 GeoTIFF: pixel scale, the upper-left tie point and the WGS 84 geographic keys."""
    ifd = TiffImagePlugin.ImageFileDirectory_v2()
    ifd[33550] = (RES, RES, 0.0)
    ifd.tagtype[33550] = 12
    ifd[33922] = (0.0, 0.0, 0.0, X0, Y1, 0.0)
    ifd.tagtype[33922] = 12
    # GTModelType geographic, GTRasterType pixel-is-area, GeographicType 4326
    ifd[34735] = (1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326)
    ifd.tagtype[34735] = 3
    Image.frombytes("I;16", (W, H), z.astype("<u2").tobytes()).save(path, tiffinfo=ifd)


NODATA = 65535


def reduce_level(img, f):
    """The next pyramid level: means of f x f blocks, truncated as unsigned 16-bit samples are.
    Pixels beyond the section are no samples (a partial block is the mean of what it covers); a
    block keeps the no-data value unless its valid samples outnumber its no-data ones."""
    h, w = img.shape
    oh, ow = -(-h // f), -(-w // f)
    pad = np.full((oh * f, ow * f), NODATA, np.float64)
    pad[:h, :w] = img
    inside = np.zeros(pad.shape, bool)
    inside[:h, :w] = True
    blocks = pad.reshape(oh, f, ow, f)
    inside = inside.reshape(oh, f, ow, f)
    valid = inside & (blocks != NODATA)
    count = valid.sum(axis=(1, 3))
    nodata = (inside & (blocks == NODATA)).sum(axis=(1, 3))
    total = np.where(valid, blocks, 0).sum(axis=(1, 3))
    mean = np.trunc(total / np.maximum(count, 1))
    return np.where(count > nodata, mean, NODATA).astype(np.uint16)


def expected_read(levels, res, chosen, w, h):
    """What a read at a resolution holds: the chosen level's samples taken every f-th pixel
    (the scales decode every f-th row and column of a tile), no-data where the level ends."""
    level, f = chosen
    data = levels[level][::f, ::f]
    out = np.full((h, w), NODATA, np.uint16)
    hh, ww = min(h, data.shape[0]), min(w, data.shape[1])
    out[:hh, :ww] = data[:hh, :ww]
    return out


def categorize(z):
    idx = np.digitize(z, THRESHOLDS)  # below 1000: 0, 1000 to 2499: 1, 2500 and above: 2
    return np.array(COLOURS, np.uint8)[idx]


def check_georeference(name, path):
    # listgeo prints geographic corners in degrees-minutes-seconds; ask for decimal degrees.
    text = subprocess.run(["listgeo", "-d", path], capture_output=True, text=True).stdout
    check("GeographicTypeGeoKey (Short,1): GCS_WGS_84" in text, f"{name}: WGS 84 geographic system")
    check("ProjectedCSTypeGeoKey" not in text, f"{name}: no projected system")
    corners = {m.group(1): (float(m.group(2)), float(m.group(3))) for m in re.finditer(
        r"^(Upper Left|Lower Right)\s+\(\s*([-\d.]+),\s*([-\d.]+)\)", text, re.M)}
    want = {"Upper Left": (X0, Y1), "Lower Right": (X0 + W * RES, Y1 - H * RES)}
    for corner, (x, y) in want.items():
        got = corners.get(corner)
        check(got is not None and abs(got[0] - x) < 1e-6 and abs(got[1] - y) < 1e-6,
              f"{name}: {corner} {got}, want {(x, y)}")


def main():
    work = tempfile.mkdtemp(prefix="coverage_e2e_")
    try:
        z = terrain()
        src = os.path.join(work, "dem.tif")
        write_geotiff(src, z)
        check_georeference("source GeoTIFF", src)
        proc = subprocess.run([PROBE, work, src], capture_output=True, text=True)
        lines = proc.stdout.splitlines()
        check(proc.returncode == 0, f"probe exit {proc.returncode}: {proc.stderr[-3000:]}")
        steps = {t[1]: int(t[2]) for t in (ln.split() for ln in lines) if t and t[0] == "STEP"}
        for name in ("init", "create", "load", "import", "pyramid", "style", "styled", "payload_png",
                     "payload_geotiff", "export"):
            check(steps.get(name) == 0, f"step {name}: {steps.get(name)}")
        extent = next((ln.split()[1:] for ln in lines if ln.startswith("EXTENT")), None)
        check(extent is not None and np.allclose([float(v) for v in extent], [X0, Y1 - H * RES, X0 + W * RES, Y1],
                                                 atol=1e-9), f"coverage extent {extent}")

        # Every stored level and scale, read back over the whole extent. A read takes the last
        # (level, scale) whose resolution lies within 1 % of the one asked; level 0 is the source
        # and each level above holds the block means of the one below by the ratio of their
        # resolutions.
        reads = [ln.split() for ln in lines if ln.startswith("READ")]
        check(len(reads) >= 2, f"{len(reads)} levels and scales read")
        stored = sorted((int(t[1]), int(t[2]), float(t[3]), float(t[4])) for t in reads)
        base_res = {lvl: xr for lvl, sc, xr, _ in stored if sc == 1}
        levels = {0: z}
        for lvl in sorted(base_res)[1:]:
            ratio = base_res[lvl] / base_res[lvl - 1]
            check(abs(ratio - round(ratio)) < 1e-9 and round(ratio) >= 2, f"level {lvl}: resolution ratio {ratio}")
            levels[lvl] = reduce_level(levels[lvl - 1], int(round(ratio)))
        check(len(levels) >= 2, f"pyramid levels {sorted(levels)}")
        for _, level, scale, xr, yr, w, h, name, rc in reads:
            level, scale, xr, yr, w, h = int(level), int(scale), float(xr), float(yr), int(w), int(h)
            check(int(rc) == 0, f"read of level {level} 1:{scale}: {rc}")
            if int(rc) != 0:
                continue
            got = np.fromfile(os.path.join(work, name), "<u2").reshape(h, w)
            chosen = [(lv, sc) for lv, sc, sx, sy in stored
                      if sx - sx / 100 <= xr <= sx + sx / 100 and sy - sy / 100 <= yr <= sy + sy / 100][-1]
            want = expected_read(levels, xr, chosen, w, h)
            diff = got != want
            check(not diff.any(), f"read at level {level} 1:{scale} (served by {chosen}): {diff.sum()} samples differ")
        check(np.array_equal(np.fromfile(os.path.join(work, "level0_1.raw"), "<u2").reshape(H, W), z),
              "level 0 equals the source")
        print(f"levels and scales read: {[(t[0], t[1]) for t in stored]}; levels {sorted(levels)}")

        # Styled read, then the payloads of the styled pixels.
        styled = np.fromfile(os.path.join(work, "styled.raw"), np.uint8).reshape(H, W, 3)
        check(np.array_equal(styled, categorize(z)), "styled read equals the numpy Categorize map")
        png = Image.open(os.path.join(work, "styled.png"))
        check(png.format == "PNG" and png.mode == "RGB" and png.size == (W, H), f"PNG payload {png.mode} {png.size}")
        check(np.array_equal(np.asarray(png), styled), "PNG payload pixels")
        tif = Image.open(os.path.join(work, "styled.tif"))
        check(tif.mode == "P", f"GeoTIFF payload of three colours is a palette TIFF ({tif.mode})")
        check(np.array_equal(np.asarray(tif.convert("RGB")), styled), "GeoTIFF payload pixels")
        check_georeference("GeoTIFF payload", os.path.join(work, "styled.tif"))

        # The export.
        out = os.path.join(work, "export.tif")
        info = subprocess.run(["tiffinfo", out], capture_output=True, text=True).stdout
        check(f"Image Width: {W} Image Length: {H}" in info, "export: tiffinfo size")
        check(re.search(r"Bits/Sample: 16", info) is not None, "export: 16 bits a sample")
        check("Tile Width: 256 Tile Length: 256" in info, "export: 256-pixel tiles")
        check("AdobeDeflate" in info or "Deflate" in info, "export: Deflate")
        check_georeference("export", out)
        exported = Image.open(out)
        check(exported.mode == "I;16" and exported.size == (W, H), f"export: PIL {exported.mode} {exported.size}")
        check(np.array_equal(np.asarray(exported).astype(np.uint16), z), "export: pixels equal the source")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} of {checked[0]} checks failed")
        sys.exit(1)
    print(f"{checked[0]} checks passed")


main()
