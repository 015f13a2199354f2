"""GeoTIFF imports honour GTRasterTypeGeoKey: {PixelIsArea, PixelIsPoint} x {tie point and pixel
scale, ModelTransformation}, each a 40 x 30 grey image made here with PIL. The imported
coverage's extent equals listgeo's corners (a PixelIsPoint tie point names the centre of its
pixel, so the corners lie half a pixel out from it), and the window read at that extent is the
image."""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe, skip_or_fail  # noqa: E402

np, Image, TiffImagePlugin = import_or_skip("PIL or numpy", "numpy", "PIL.Image", "PIL.TiffImagePlugin")
if shutil.which("listgeo") is None:
    skip_or_fail("listgeo is not installed")

PROBE = probe("halvane/coverage_import", "coverage_import_probe")
W, H, RES, X, Y = 40, 30, 0.25, 10.0, 50.0  # (X, Y) is the tie point of raster (0, 0)


def run(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True)
    last = [ln for ln in out.stdout.splitlines() if ln.startswith("RESULT ")]
    check(out.returncode == 0 and last, f"probe {args[0]}: {out.returncode} {out.stderr[-500:]}")
    return int(last[-1].split()[1]) if last else None, out.stderr


def write(path, raster_type, form, img):
    ifd = TiffImagePlugin.ImageFileDirectory_v2()
    if form == "tie point and scale":
        ifd[33550] = (RES, RES, 0.0)
        ifd.tagtype[33550] = 12
        ifd[33922] = (0.0, 0.0, 0.0, X, Y, 0.0)
        ifd.tagtype[33922] = 12
    else:
        ifd[34264] = (RES, 0.0, 0.0, X, 0.0, -RES, 0.0, Y, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
        ifd.tagtype[34264] = 12
    # Geographic model, the raster type, WGS 84.
    ifd[34735] = (1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, raster_type, 2048, 0, 1, 4326)
    ifd.tagtype[34735] = 3
    Image.fromarray(img).save(path, tiffinfo=ifd)


def corners(path):
    text = subprocess.run(["listgeo", "-d", path], capture_output=True, text=True).stdout
    found = {}
    for name in ("Upper Left", "Lower Right"):
        m = re.search(name + r"\s*\(\s*([-0-9.]+)\s*,\s*([-0-9.]+)\s*\)", text)
        found[name] = (float(m.group(1)), float(m.group(2))) if m else None
    return found


def main():
    img = ((np.arange(W * H).reshape(H, W) * 7) % 251).astype(np.uint8)
    rows = []
    with tempfile.TemporaryDirectory() as d:
        for raster_type, type_name in ((1, "PixelIsArea"), (2, "PixelIsPoint")):
            for form in ("tie point and scale", "ModelTransformation"):
                what = f"{type_name}, {form}"
                tif = os.path.join(d, f"g{raster_type}{form[0]}.tif")
                write(tif, raster_type, form, img)
                c = corners(tif)
                if c["Upper Left"] is None or c["Lower Right"] is None:
                    check(False, f"{what}: listgeo gives no corners")
                    continue
                (minx, maxy), (maxx, miny) = c["Upper Left"], c["Lower Right"]
                shift = 0.5 * RES if raster_type == 2 else 0.0
                check((minx, maxy, maxx, miny) == (X - shift, Y + shift, X - shift + W * RES, Y + shift - H * RES),
                      f"{what}: listgeo's corners {c} are where the key puts them")
                db = os.path.join(d, f"g{raster_type}{form[0]}.db")
                rc, err = run("create", db, "g", "UINT8", "GRAYSCALE", 1, "PNG", 256, 4326, RES)
                check(rc == 0, f"{what}: coverage created ({err.strip()[-300:]})")
                rc, err = run("import", db, "g", tif, 0, -1, 0)
                check(rc == 0, f"{what}: imported ({err.strip()[-300:]})")
                con = sqlite3.connect(db)
                got = con.execute("SELECT extent_minx, extent_miny, extent_maxx, extent_maxy FROM raster_coverages "
                                  "WHERE coverage_name = 'g'").fetchone()
                con.close()
                want = (minx, miny, maxx, maxy)
                same = got is not None and all(abs(a - b) <= 1e-9 for a, b in zip(got, want))
                check(same, f"{what}: extent {got}, listgeo {want}")
                out = os.path.join(d, f"g{raster_type}{form[0]}.raw")
                rc, err = run("read", db, "g", minx, miny, maxx, maxy, RES, RES, W, H, "GRAYSCALE", out)
                back = np.fromfile(out, np.uint8).reshape(H, W) if rc == 0 and os.path.exists(out) else None
                check(back is not None and (back == img).all(), f"{what}: the window at listgeo's corners is the image")
                rows.append((what, got, want))
    for what, got, want in rows:
        print(f"{what:40} extent {got}  listgeo {want}")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


main()
