"""Coverage exports against independent readers: every file the probe wrote is read with PIL
(or, where PIL has no mode for the pixel, with a small numpy reader of the uncompressed tiles),
its tags with tiffinfo, its corners with listgeo, and compared with the stored image the probe
generated (cut to the window, reduced at level 1, bands chosen, monochrome and palette
expanded as the export defines them). World files are compared as exact texts."""
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, checked, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("numpy and PIL", "numpy", "PIL.Image")
PROBE = probe("halvane/coverage_export", "coverage_export_probe")


def tiff_tags(path):
    """The first directory's tags of a classic TIFF: {tag: [values]}."""
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset:offset + 2])
    sizes = {1: ("B", 1), 2: ("c", 1), 3: ("H", 2), 4: ("I", 4), 11: ("f", 4), 12: ("d", 8), 16: ("Q", 8)}
    tags = {}
    for i in range(count):
        e = data[offset + 2 + 12 * i:offset + 14 + 12 * i]
        tag, typ, n = struct.unpack(order + "HHI", e[:8])
        if typ not in sizes:
            continue
        fmt, size = sizes[typ]
        raw = e[8:12] if n * size <= 4 else data[struct.unpack(order + "I", e[8:12])[0]:][:n * size]
        tags[tag] = list(struct.unpack(order + fmt * n, raw[:n * size]))
    return data, order, tags


def read_uncompressed_tiles(path, with_padding=False):
    """The image of an uncompressed tiled TIFF through its tile offsets (both plane layouts);
    with_padding keeps the full tiles past the image's right and bottom edges."""
    data, order, t = tiff_tags(path)
    check(t[259] == [1], f"{path}: uncompressed")
    w, h, tw, th = t[256][0], t[257][0], t[322][0], t[323][0]
    spp = t.get(277, [1])[0]
    bits = t[258][0]
    fmt = t.get(339, [1])[0]
    kind = {1: "u", 2: "i", 3: "f"}[fmt]
    dtype = np.dtype(("<" if order == "<" else ">") + kind + str(bits // 8))
    planar = t.get(284, [1])[0] == 2
    across, down = (w + tw - 1) // tw, (h + th - 1) // th
    full = np.zeros((down * th, across * tw, spp), dtype=dtype)
    offsets = t[324]
    for plane in range(spp if planar else 1):
        for ty in range(down):
            for tx in range(across):
                o = offsets[(plane * down + ty) * across + tx]
                n = tw * th * (1 if planar else spp)
                tile = np.frombuffer(data, dtype=dtype, count=n, offset=o)
                if planar:
                    full[ty * th:(ty + 1) * th, tx * tw:(tx + 1) * tw, plane] = tile.reshape(th, tw)
                else:
                    full[ty * th:(ty + 1) * th, tx * tw:(tx + 1) * tw, :] = tile.reshape(th, tw, spp)
    return full if with_padding else full[:h, :w]


def expected(case, out_dir):
    src = np.fromfile(os.path.join(out_dir, case["coverage"] + ".src"), dtype=np.dtype(case["dtype"]))
    src = src.reshape(case["src_height"], case["src_width"], case["bands"])
    if case["level"] == 1:
        src = src[::2, ::2]
        if case["pixel"] == "MONOCHROME":
            src = np.where(src == 1, 0, 255).astype(np.uint8)
        elif case["pixel"] == "PALETTE":  # pyramid levels of palettes hold RGB
            pal = np.frombuffer(open(os.path.join(out_dir, case["coverage"] + ".pal"), "rb").read(), dtype=np.uint8)
            src = pal.reshape(-1, 3)[src[:, :, 0]]
    win = src[case["row"]:case["row"] + case["height"], case["col"]:case["col"] + case["width"]]
    if case["choice"]:
        win = win[:, :, case["choice"]]
    return win


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def world_text(res_x, res_y, minx, maxy):
    """The world file of a window whose upper-left corner is (minx, maxy): lines 5 and 6 hold the
    centre of the upper-left pixel."""
    return "".join("        " + v + "\n" for v in ["%1.16f" % res_x, "0.0", "0.0", "-%1.16f" % res_y,
                                                  "%1.16f" % (minx + res_x / 2), "%1.16f" % (maxy - res_y / 2)])


def check_tiff(case, out_dir):
    path = os.path.join(out_dir, case["file"])
    name = case["file"]
    want = expected(case, out_dir)
    variant = case["variant"]
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    check(info.returncode == 0, f"{name}: tiffinfo reads it")
    text = info.stdout
    check(f"Image Width: {case['width']} Image Length: {case['height']}" in text, f"{name}: size in tiffinfo")
    check("Tile Width: 256 Tile Length: 256" in text, f"{name}: 256-pixel tiles")
    geotags = "Tag 33550" in text and "Tag 34735" in text
    check(geotags == variant.startswith("geotiff"), f"{name}: GeoTIFF tags present exactly for GeoTIFF ({geotags})")
    res, minx, maxy = case["res"], case["minx"], case["maxy"]
    if variant.startswith("geotiff"):
        lg = subprocess.run(["listgeo", path], capture_output=True, text=True).stdout
        check("GTModelTypeGeoKey (Short,1): ModelType" in lg and "GTRasterTypeGeoKey (Short,1): RasterPixelIsArea" in lg,
              f"{name}: model and raster type keys")
        corners = {}
        for line in lg.splitlines():
            for key in ("Upper Left", "Lower Right"):
                if line.startswith(key):
                    nums = line[line.index("(") + 1:line.index(")")].split(",")
                    corners[key] = (float(nums[0]), float(nums[1]))
        ul, lr = corners.get("Upper Left"), corners.get("Lower Right")
        check(ul is not None and abs(ul[0] - minx) < 1e-3 and abs(ul[1] - maxy) < 1e-3,
              f"{name}: listgeo upper left {ul}")
        maxx, miny = minx + case["width"] * res, maxy - case["height"] * res
        check(lr is not None and abs(lr[0] - maxx) < 1e-3 and abs(lr[1] - miny) < 1e-3,
              f"{name}: listgeo lower right {lr}")
        check("32632" in lg or "UTM zone 32N" in lg, f"{name}: UTM 32N named")
    world = os.path.splitext(path)[0] + ".tfw"
    wants_world = variant in ("geotiff_world", "tiff_world")
    check(os.path.exists(world) == wants_world, f"{name}: world file exists = {wants_world}")
    if wants_world and os.path.exists(world):
        got = open(world).read()
        check(got == world_text(res, res, minx, maxy), f"{name}: world file text {got!r}")

    # Pixels.
    _, _, tags = tiff_tags(path)
    photometric = tags[262][0]
    lossy = case["level"] == 1 and case["dtype"] == "u1" and case["pixel"] in ("GRAYSCALE", "RGB", "PALETTE")
    if case["pixel"] == "MONOCHROME" and case["level"] == 0:
        img = Image.open(path)
        check(img.mode == "1" and photometric == 0, f"{name}: 1-bit min-is-white ({img.mode}, {photometric})")
        got = np.array(img)
        check(np.array_equal(got, want[:, :, 0] == 0), f"{name}: 1-bit pixels (1 is black)")
    elif case["pixel"] == "PALETTE" and case["level"] == 0:
        img = Image.open(path)
        check(img.mode == "P" and photometric == 3, f"{name}: palette image ({img.mode})")
        check(np.array_equal(np.array(img), want[:, :, 0]), f"{name}: palette indices")
        pal = open(os.path.join(out_dir, case["coverage"] + ".pal"), "rb").read()
        check(bytes(img.getpalette()[:len(pal)]) == pal, f"{name}: colour map")
    elif tags[259] == [1] and (tags.get(284, [1])[0] == 2 or case["dtype"] in ("<f8", "<u2")):
        got = read_uncompressed_tiles(path)
        check(got.dtype.str.replace("|", "") == np.dtype(case["dtype"]).str.replace("|", ""),
              f"{name}: sample type {got.dtype}")
        check(np.array_equal(got, want), f"{name}: pixels (numpy tile reader)")
    else:
        img = Image.open(path)
        img.load()
        got = np.array(img)
        if got.ndim == 2:
            got = got[:, :, None]
        check(got.shape == want.shape, f"{name}: shape {got.shape} vs {want.shape}")
        if got.shape == want.shape:
            if lossy and case["pixel"] == "PALETTE":
                # RGB pyramid tiles of a palette of scattered colours are JPEG with subsampled
                # chroma: the luma holds every pixel, the colours hold in 4 x 4 blocks.
                luma = [0.299, 0.587, 0.114]
                y_got, y_want = got.astype(np.float64) @ luma, want.astype(np.float64) @ luma
                y = 10 * np.log10(255.0 ** 2 / max(np.mean((y_got - y_want) ** 2), 1e-9))
                check(y > 40, f"{name}: luma PSNR {y:.1f} dB")

                def blocks(a):
                    h, w = a.shape[0] // 4 * 4, a.shape[1] // 4 * 4
                    return a[:h, :w].astype(np.float64).reshape(h // 4, 4, w // 4, 4, 3).mean(axis=(1, 3))
                b = 10 * np.log10(255.0 ** 2 / max(np.mean((blocks(got) - blocks(want)) ** 2), 1e-9))
                check(b > 30, f"{name}: 4 x 4 colour PSNR {b:.1f} dB")
            elif lossy:
                check(psnr(got, want) > 30, f"{name}: PSNR {psnr(got, want):.1f} dB")
            else:
                check(np.array_equal(got.astype(want.dtype), want), f"{name}: pixels (PIL {img.mode})")
    if case["file"] == "gray_geo.tif":
        # 1000 x 600 in 256-pixel tiles: the last column of tiles holds 232 columns, the last
        # row 88 rows, and the no-data value 7 beyond them.
        full = read_uncompressed_tiles(path, with_padding=True)
        check(full.shape[:2] == (768, 1024), f"{name}: 4 x 3 tiles")
        check(len(tags[324]) == 12, f"{name}: 12 tile offsets")
        check((full[:, 1000:] == 7).all() and (full[600:, :] == 7).all(), f"{name}: padding holds no-data")
        check(np.array_equal(full[:600, :1000], want), f"{name}: pixels inside the tiles")


def check_jpeg(case, out_dir):
    path = os.path.join(out_dir, case["file"])
    name = case["file"]
    img = Image.open(path)
    check(img.format == "JPEG", f"{name}: JPEG")
    want = expected(case, out_dir)
    got = np.array(img.convert("L" if case["bands"] == 1 else "RGB"))
    if got.ndim == 2:
        got = got[:, :, None]
    check(got.shape == want.shape, f"{name}: shape {got.shape}")
    if got.shape == want.shape:
        check(psnr(got, want) > 30, f"{name}: PSNR {psnr(got, want):.1f} dB")
    world = os.path.splitext(path)[0] + ".jgw"
    check(os.path.exists(world) == (case["variant"] == "jpeg_world"), f"{name}: world file exists")
    if os.path.exists(world):
        got = open(world).read()
        check(got == world_text(case["res"], case["res"], case["minx"], case["maxy"]), f"{name}: .jgw {got!r}")


def check_ascii(case, out_dir):
    path = os.path.join(out_dir, case["file"])
    name = case["file"]
    lines = open(path, newline="").read().split("\r\n")
    head = dict(line.split() for line in lines[:6])
    corner = "center" if case["centered"] else "corner"
    check(int(head.get("ncols", -1)) == case["width"] and int(head.get("nrows", -1)) == case["height"],
          f"{name}: ncols/nrows {head}")
    check(float(head.get("xll" + corner, "nan")) == round(case["minx"], 8), f"{name}: xll{corner}")
    check(float(head.get("yll" + corner, "nan")) == round(case["miny"], 8), f"{name}: yll{corner}")
    check(float(head.get("cellsize", "nan")) == case["res"], f"{name}: cellsize")
    check(float(head.get("NODATA_value", "nan")) == case["nodata"], f"{name}: NODATA_value {head}")
    got = np.loadtxt(path, skiprows=6, ndmin=2)
    want = expected(case, out_dir)[:, :, 0].astype(np.float64)
    check(got.shape == want.shape, f"{name}: cells {got.shape}")
    if got.shape == want.shape:
        tol = 0.5 * 10.0 ** -case["digits"] * 1.0001 + np.abs(want) * 1e-15
        check(bool((np.abs(got - want) <= tol).all()), f"{name}: cells within {case['digits']} digits "
              f"(worst {np.abs(got - want).max()})")
    check(not os.path.exists(os.path.splitext(path)[0] + ".tfw"), f"{name}: no world file")


def main():
    with tempfile.TemporaryDirectory(prefix="coverage_export_") as out_dir:
        run = subprocess.run([PROBE, out_dir], capture_output=True, text=True, timeout=600)
        check(run.returncode == 0, f"probe: {run.stderr[-2000:]}")
        cases = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
        check(len(cases) >= 20, f"{len(cases)} exports")
        for case in cases:
            v = case["variant"]
            if v == "scale":
                path = os.path.join(out_dir, case["file"])
                check(case["rc"] == 0, f"{case['file']}: 2.01 served from level 0 at 1:2")
                world = os.path.splitext(path)[0] + (".jgw" if path.endswith(".jpg") else ".tfw")
                got = open(world).read() if os.path.exists(world) else ""
                r = case["world_res"]
                check(got == world_text(r, r, 500000.0, 5000000.0), f"{case['file']}: world file {got!r}")
                if path.endswith(".tif"):
                    check(Image.open(path).size == (200, 100), f"{case['file']}: 200 x 100")
            elif v == "refused":
                check(case["rc"] == -1, f"{case['file']}: refused")
                check(not os.path.exists(os.path.join(out_dir, case["file"])), f"{case['file']}: no file")
            elif v == "ascii":
                check_ascii(case, out_dir)
            elif v.startswith("jpeg"):
                check_jpeg(case, out_dir)
            else:
                check_tiff(case, out_dir)
        left = [f for f in os.listdir(out_dir) if f.startswith(".")]
        check(not left, f"temporary files left: {left}")
    print(f"{checked[0]} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
