"""World files by their standard definition (lines 5 and 6 are the centre of the upper-left pixel)
round trip: a TIFF made with numpy and PIL and a JPEG, each with a world file written here, are
imported, read back and exported at their own extent; the pixels are equal, the exported world
files hold the source's six numbers, and the exported GeoTIFF's tie point (listgeo) is the
world file's centre less half a pixel, with GTModelTypeGeoKey and GTRasterTypeGeoKey present."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe, skip_or_fail  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")
if shutil.which("listgeo") is None:
    skip_or_fail("listgeo is not installed")

PROBE = probe("halvane/coverage_import", "coverage_import_probe")
W, H = 300, 200
RES, X0, Y1 = 0.5, 500000.0, 5000000.0  # the upper-left corner
SRID = 32632


def run(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True)
    last = [ln for ln in out.stdout.splitlines() if ln.startswith("RESULT ")]
    check(out.returncode == 0 and last, f"probe {args[0]}: {out.returncode} {out.stderr[-500:]}")
    return int(last[-1].split()[1]) if last else None, out.stderr


def world_numbers(path):
    with open(path) as f:
        return [float(v) for v in f.read().split()]


def standard_world_file(path):
    with open(path, "w") as f:
        f.write(f"{RES!r}\n0.0\n0.0\n{-RES!r}\n{X0 + RES / 2!r}\n{Y1 - RES / 2!r}\n")
    return world_numbers(path)


def check_geotiff_keys(name, path):
    text = subprocess.run(["listgeo", path], capture_output=True, text=True).stdout
    check("GTModelTypeGeoKey (Short,1): ModelTypeProjected" in text, f"{name}: projected model type key")
    check("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea" in text, f"{name}: pixel-is-area raster type key")
    return text


def main():
    with tempfile.TemporaryDirectory() as work:
        yy, xx = np.mgrid[0:H, 0:W]
        rgb = np.stack([(xx * 7 + yy) % 256, (yy * 3) % 256, (xx ^ yy) % 256], -1).astype(np.uint8)
        src = os.path.join(work, "scene.tif")
        Image.fromarray(rgb, "RGB").save(src)
        source_world = standard_world_file(os.path.join(work, "scene.tfw"))
        db = os.path.join(work, "w.sqlite")
        rc, err = run("create", db, "scene", "UINT8", "RGB", 3, "PNG", 256, SRID, RES)
        check(rc == 0, f"coverage created ({err})")
        rc, err = run("import", db, "scene", src, 1, SRID, 0)
        check(rc == 0, f"TIFF with world file imported ({err})")
        extent = (X0, Y1 - H * RES, X0 + W * RES, Y1)
        raw = os.path.join(work, "back.raw")
        rc, err = run("read", db, "scene", *extent, RES, RES, W, H, "RGB", raw)
        check(rc == 0 and np.array_equal(np.fromfile(raw, np.uint8).reshape(H, W, 3), rgb),
              f"read back at the world file's extent equals the source ({err})")
        for kind, name in (("geotiff", "out_geo.tif"), ("tiffworld", "out_world.tif")):
            out = os.path.join(work, name)
            rc, err = run("export", db, "scene", kind, *extent, RES, RES, W, H, out)
            check(rc == 0, f"{kind} export ({err})")
            check(np.array_equal(np.asarray(Image.open(out).convert("RGB")), rgb), f"{kind}: exported pixels")
            world = world_numbers(out[:-4] + ".tfw")
            check(world == source_world, f"{kind}: exported world file {world} equals the source {source_world}")
        text = check_geotiff_keys("exported GeoTIFF", os.path.join(work, "out_geo.tif"))
        tie = re.search(r"ModelTiepointTag \(2,3\):\s+0\s+0\s+0\s+([\d.\-]+)\s+([\d.\-]+)", text)
        want = (source_world[4] - RES / 2, source_world[5] + RES / 2)
        check(tie is not None and (float(tie.group(1)), float(tie.group(2))) == want,
              f"tie point {tie and tie.groups()} is the world file's centre less half a pixel {want}")

        # A JPEG with its ".jgw": the same corner, read back as decoded, exported with the same lines.
        gray = ((xx + 2 * yy) % 256).astype(np.uint8)
        jpg = os.path.join(work, "photo.jpg")
        Image.fromarray(gray, "L").save(jpg, quality=95)
        decoded = np.asarray(Image.open(jpg))
        jgw = standard_world_file(os.path.join(work, "photo.jgw"))
        rc, err = run("create", db, "photo", "UINT8", "GRAYSCALE", 1, "PNG", 256, SRID, RES)
        check(rc == 0, f"grey coverage created ({err})")
        rc, err = run("import", db, "photo", jpg, 0, SRID, 0)
        check(rc == 0, f"JPEG with .jgw imported ({err})")
        rc, err = run("read", db, "photo", *extent, RES, RES, W, H, "GRAYSCALE", raw)
        check(rc == 0 and np.array_equal(np.fromfile(raw, np.uint8).reshape(H, W), decoded),
              f"JPEG read back at the .jgw's extent equals the decoded source ({err})")
        out = os.path.join(work, "out.jpg")
        rc, err = run("export", db, "photo", "jpeg", *extent, RES, RES, W, H, out)
        check(rc == 0, f"JPEG export ({err})")
        world = world_numbers(os.path.join(work, "out.jgw"))
        check(world == jgw, f"exported .jgw {world} equals the source {jgw}")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("world files passed")


main()
