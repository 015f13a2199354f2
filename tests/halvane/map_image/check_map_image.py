"""Map images against independent peers: every payload decoded by PIL to the expected mode and
pixels (JPEG within the error PIL's own encoder makes at the same quality), the PDF payloads
through pdfinfo and `pdfimages -list` (and the page image extracted by pdfimages), the GeoTIFF
payloads through listgeo (corners and reference system); the canvas painters, converters and
contrast stretches against numpy references on every pixel type, with NaN, infinities, masks
and no-data pixels."""
import io
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, checked, failures, import_or_skip, probe, skip_or_fail  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")
for tool in ("pdfinfo", "pdfimages", "listgeo"):
    if shutil.which(tool) is None:
        skip_or_fail(f"{tool} is not installed")

PROBE = probe("halvane/map_image", "map_image_probe")
W, H = 37, 23
rng = np.random.default_rng(20261229)
work = tempfile.mkdtemp(prefix="map_image_")
jobs = []  # (line, checker(rc, out_path))
counter = [0]


def path(name):
    return os.path.join(work, name)


def raw(array):
    counter[0] += 1
    p = path(f"in{counter[0]}.raw")
    np.ascontiguousarray(array).tofile(p)
    return p


def job(op, checker, **kw):
    counter[0] += 1
    out = path(f"out{counter[0]}")
    words = [f"op={op}", f"out={out}"] + [f"{k}={v}" for k, v in kw.items()]
    jobs.append((" ".join(words), checker, out))


# ---------------------------------------------------------------- sources of the payloads
yy, xx = np.mgrid[0:H, 0:W]
smooth = np.clip(128 + 100 * np.sin(xx / 6.0) * np.cos(yy / 5.0), 0, 255).astype(np.uint8)
gray_src = smooth.copy()
rgb_src = np.stack([smooth, np.clip(xx * 6 + yy, 0, 255), np.clip(255 - yy * 9 + xx, 0, 255)], axis=2).astype(np.uint8)
mono_src = rng.choice(np.array([0, 1, 2, 255], np.uint8), size=(H, W))
idx_src = ((xx // 4 + yy // 3) % 9).astype(np.uint8)
palettes = {
    "gray": np.array([[0, 0, 0], [40, 40, 40], [90, 90, 90], [160, 160, 160], [255, 255, 255]], np.uint8),
    "colour": np.array([[200, 10, 10], [10, 200, 10], [10, 10, 200], [250, 250, 0], [0, 0, 0], [128, 64, 32]],
                       np.uint8),
    "empty": np.zeros((0, 3), np.uint8),
    "one_colour": np.array([[9, 9, 10]], np.uint8),
}


def palette_lookup(pal, idx):
    """(H, W, 3) colours, black at or beyond the count."""
    out = np.zeros(idx.shape + (3,), np.uint8)
    inside = idx < len(pal)
    if len(pal):
        out[inside] = pal[idx[inside]]
    return out


def is_gray(pal):
    return bool(np.all(pal[:, 0] == pal[:, 1]) and np.all(pal[:, 0] == pal[:, 2])) if len(pal) else True


# name -> (op, input file, extra args, expected mode "L"/"RGB", expected pixels)
sources = {
    "monochrome": ("monochrome", raw(mono_src), {}, "L", np.where(mono_src == 1, 0, 255).astype(np.uint8)),
    "gray": ("gray", raw(gray_src), {}, "L", gray_src),
    "rgb": ("rgb", raw(rgb_src), {}, "RGB", rgb_src),
    "canvas_rgb": ("canvas_rgb", raw(rgb_src), {}, "RGB", rgb_src),
    "gray_rgb": ("gray_rgb", raw(rgb_src), {}, "L", rgb_src[:, :, 0].copy()),
}
for pname, pal in palettes.items():
    colours = palette_lookup(pal, idx_src)
    gray = is_gray(pal)
    sources["palette_" + pname] = ("palette", raw(idx_src), {"palette": raw(pal)}, "L" if gray else "RGB",
                                   colours[:, :, 0].copy() if gray else colours)


def psnr(a, b):
    mse = np.mean((a.astype(float) - b.astype(float)) ** 2)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def tool(*args):
    return subprocess.run(args, capture_output=True, text=True)


def decoded(out):
    img = Image.open(out)
    img.load()
    return img


SRS = {
    4326: ((10.0, 45.0, 10.37, 45.23), "GeographicTypeGeoKey (Short,1): GCS_WGS_84", '"WGS 84"'),
    32632: ((500000.0, 4999977.0, 500037.0, 5000000.0), "ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_32N",
            '"WGS 84 / UTM zone 32N"'),
}


def check_listgeo(name, out, srid, mode, want):
    extent, key, citation = SRS[srid]
    text = tool("listgeo", "-d", out).stdout
    check(key in text, f"{name}: listgeo names the reference system ({key})")
    check(citation in text, f"{name}: citation {citation}")
    check(("ProjectedCSTypeGeoKey" in text) == (srid == 32632), f"{name}: projected key only when projected")
    model = "ModelTypeProjected" if srid == 32632 else "ModelTypeGeographic"
    check(f"GTModelTypeGeoKey (Short,1): {model}" in text, f"{name}: model type {model}")
    check("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea" in text, f"{name}: pixel-is-area raster type")
    corners = dict((m.group(1), (float(m.group(2)), float(m.group(3)))) for m in re.finditer(
        r"^(Upper Left|Lower Left|Upper Right|Lower Right)\s+\(\s*([-\d.]+),\s*([-\d.]+)\)", text, re.M))
    minx, miny, maxx, maxy = extent
    wants = {"Upper Left": (minx, maxy), "Lower Left": (minx, miny), "Upper Right": (maxx, maxy),
             "Lower Right": (maxx, miny)}
    for corner, (x, y) in wants.items():
        got = corners.get(corner)
        check(got is not None and abs(got[0] - x) < 1e-3 and abs(got[1] - y) < 1e-3,
              f"{name}: {corner} corner {got} vs {(x, y)}")


def payload_checker(name, fmt, mode, want, srid=0, size=(W, H)):
    def run(rc, out):
        check(rc == 1, f"{name} {fmt}: result {rc}")
        if rc != 1 or not os.path.exists(out):
            return
        if fmt == "pdf":
            info = tool("pdfinfo", out)
            check(info.returncode == 0 and re.search(r"^Pages:\s+1$", info.stdout, re.M) is not None,
                  f"{name} pdf: pdfinfo, one page")
            listing = tool("pdfimages", "-list", out).stdout.splitlines()[2:]
            check(len(listing) == 1, f"{name} pdf: one image ({listing})")
            if listing:
                cols = listing[0].split()
                check((int(cols[3]), int(cols[4])) == size, f"{name} pdf: image {cols[3]} x {cols[4]}")
            prefix = out + "_img"
            tool("pdfimages", "-png", out, prefix)
            got = np.asarray(decoded(prefix + "-000.png").convert("RGB"))
            full = want if want.ndim == 3 else np.stack([want] * 3, axis=2)
            check(np.array_equal(got, full), f"{name} pdf: page image pixels")
            return
        img = decoded(out)
        check(img.size == size, f"{name} {fmt}: size {img.size}")
        if fmt == "jpeg":
            check(img.mode == mode, f"{name} jpeg: mode {img.mode}, want {mode}")
            peer = io.BytesIO()
            Image.fromarray(want, mode).save(peer, "JPEG", quality=90)
            peer_db = psnr(np.asarray(Image.open(peer)), want)
            ours_db = psnr(np.asarray(img), want)
            check(ours_db >= peer_db - 1.0, f"{name} jpeg: {ours_db:.1f} dB, PIL {peer_db:.1f} dB")
            return
        if fmt == "tiff" and mode == "RGB":
            colours = len(np.unique(want.reshape(-1, 3), axis=0))
            want_mode = "P" if colours <= 256 else "RGB"
            check(img.mode == want_mode, f"{name} tiff: mode {img.mode}, want {want_mode} ({colours} colours)")
            check(np.array_equal(np.asarray(img.convert("RGB")), want), f"{name} tiff: pixels")
        else:
            check(img.mode == mode, f"{name} {fmt}: mode {img.mode}, want {mode}")
            check(np.array_equal(np.asarray(img), want), f"{name} {fmt}: pixels")
        if fmt == "tiff":
            text = tool("listgeo", out).stdout
            if srid > 0:
                check_listgeo(f"{name} srid {srid}", out, srid, mode, want)
            else:
                check("GTModelTypeGeoKey" not in text and "ModelTiepointTag" not in text,
                      f"{name} tiff srid {srid}: no GeoTIFF keys")
    return run


def refused(name):
    def run(rc, out):
        check(rc == 0 and not os.path.exists(out), f"{name}: refused (result {rc})")
    return run


for name, (op, src, extra, mode, want) in sources.items():
    for fmt in ("png", "jpeg", "pdf"):
        job(op, payload_checker(name, fmt, mode, want), w=W, h=H, **{"in": src}, format=fmt, quality=90, **extra)
    for srid in (0, -1):
        job(op, payload_checker(name, "tiff", mode, want, srid), w=W, h=H, **{"in": src}, format="tiff",
            srid=srid, extent="1,2,3,4", **extra)
    for srid, (extent, _, _) in SRS.items():
        job(op, payload_checker(name, "tiff", mode, want, srid), w=W, h=H, **{"in": src}, format="tiff", srid=srid,
            extent=",".join(repr(v) for v in extent), **extra)
    # An srid that spatial_ref_sys lacks (only the WGS 84 set is loaded), and an unknown format.
    job(op, refused(f"{name} GeoTIFF of srid 3003"), w=W, h=H, **{"in": src}, format="tiff", srid=3003, **extra)
    job(op, refused(f"{name} format 0x75"), w=W, h=H, **{"in": src}, format=0x75, **extra)

# The page layouts: 150 ppi portrait, 150 landscape, 300 landscape, 300 portrait.
for (pw, ph), (ppi, landscape) in {(37, 23): (150, False), (1000, 100): (150, True), (2000, 100): (300, True),
                                   (1200, 2000): (300, False)}.items():
    img = (np.add.outer(np.arange(ph), np.arange(pw)) % 251).astype(np.uint8)

    def page_check(rc, out, pw=pw, ph=ph, ppi=ppi, landscape=landscape, img=img):
        check(rc == 1, f"pdf {pw}x{ph}: result {rc}")
        info = tool("pdfinfo", out).stdout
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
        want = (842.4, 597.6) if landscape else (597.6, 842.4)
        check(size and (float(size.group(1)), float(size.group(2))) == want, f"pdf {pw}x{ph}: page {info}")
        rows = tool("pdfimages", "-list", out).stdout.splitlines()[2:]
        check(len(rows) == 1 and rows[0].split()[12:14] == [str(ppi), str(ppi)], f"pdf {pw}x{ph}: {rows}")
        tool("pdfimages", "-png", out, out + "_img")
        got = np.asarray(decoded(out + "_img-000.png").convert("L"))
        check(np.array_equal(got, img), f"pdf {pw}x{ph}: page image pixels")
    job("gray", page_check, w=pw, h=ph, **{"in": raw(img)}, format="pdf")


# ---------------------------------------------------------------- transparent PNG payloads
def alpha_of(opacity):
    o = min(max(opacity, 0.0), 1.0) if opacity == opacity else 0.0
    return 255 if o == 1.0 else int(255 * o)


def alpha_checker(name, mode, want, opaque, opacity):
    def run(rc, out):
        check(rc == 1, f"{name} opacity {opacity}: result {rc}")
        if rc != 1:
            return
        img = decoded(out)
        check(img.mode == mode, f"{name}: mode {img.mode}, want {mode}")
        got = np.asarray(img)
        colour = got[:, :, :-1] if mode == "RGBA" else got[:, :, 0]
        check(np.array_equal(colour, want), f"{name} opacity {opacity}: colours")
        check(np.array_equal(got[:, :, -1], np.where(opaque, alpha_of(opacity), 0)), f"{name} opacity {opacity}: alpha")
    return run


alpha_buf = rng.integers(0, 256, size=(H, W), dtype=np.uint8)
alpha_buf[0, :4] = [127, 128, 0, 255]
rgb_patchy = rgb_src.copy()
rgb_patchy[3:9, 5:15] = (17, 34, 51)
rgb_patchy[0, 0] = (17, 34, 52)  # differs in blue only
gray_value = int(gray_src[5, 5])
for opacity in (1.0, 0.5, 2.0, 0.0, 0.25, -3.0):
    job("monochrome_alpha", alpha_checker("monochrome alpha", "LA", np.where(mono_src == 1, 0, 1), mono_src == 1,
                                          opacity), w=W, h=H, **{"in": raw(mono_src)}, format="png", opacity=opacity)
    gray_pal, colour_pal = palettes["gray"], palettes["colour"]
    g = palette_lookup(gray_pal, idx_src)[:, :, 0]
    job("palette_alpha", alpha_checker("gray palette alpha", "LA", g, g != 90, opacity), w=W, h=H,
        **{"in": raw(idx_src)}, palette=raw(gray_pal), rgb="90,1,2", format="png", opacity=opacity)
    c = palette_lookup(colour_pal, idx_src)
    job("palette_alpha", alpha_checker("colour palette alpha", "RGBA", c, np.any(c != (0, 0, 0), axis=2), opacity),
        w=W, h=H, **{"in": raw(idx_src)}, palette=raw(colour_pal), rgb="0,0,0", format="png", opacity=opacity)
    job("gray_alpha", alpha_checker("gray alpha", "LA", gray_src, gray_src != gray_value, opacity), w=W, h=H,
        **{"in": raw(gray_src)}, value=gray_value, format="png", opacity=opacity)
    job("rgb_alpha", alpha_checker("rgb alpha", "RGBA", rgb_patchy, np.any(rgb_patchy != (17, 34, 51), axis=2),
                                   opacity), w=W, h=H, **{"in": raw(rgb_patchy)}, rgb="17,34,51", format="png",
        opacity=opacity)
    job("gray_rgb_alpha_buffer", alpha_checker("gray rgb + alpha", "LA", rgb_src[:, :, 0], alpha_buf >= 128, opacity),
        w=W, h=H, **{"in": raw(rgb_src)}, alpha=raw(alpha_buf), format="png", opacity=opacity)
    job("rgb_alpha_buffer", alpha_checker("rgb + alpha", "RGBA", rgb_src, alpha_buf >= 128, opacity), w=W, h=H,
        **{"in": raw(rgb_src)}, alpha=raw(alpha_buf), format="png", opacity=opacity)
for fmt in ("jpeg", "tiff", "pdf"):
    job("gray_alpha", refused(f"gray alpha as {fmt}"), w=W, h=H, **{"in": raw(gray_src)}, format=fmt)
    job("rgb_alpha_buffer", refused(f"rgb + alpha as {fmt}"), w=W, h=H, **{"in": raw(rgb_src)},
        alpha=raw(alpha_buf), format=fmt)

# ---------------------------------------------------------------- RGBA splitter
rgba = rng.integers(0, 256, size=(H, W, 4), dtype=np.uint8)
rgba[2:6, 2:6, :3] = (1, 2, 3)
rgba[0, 0] = (1, 2, 3, 64)


def split_check(rc, out):
    check(rc == 1, f"split: result {rc}")
    got_rgb = np.fromfile(out + ".rgb", np.uint8).reshape(H, W, 3)
    got_alpha = np.fromfile(out + ".alpha", np.uint8).reshape(H, W)
    bg = np.all(rgba[:, :, :3] == (1, 2, 3), axis=2)
    check(np.array_equal(got_rgb, rgba[:, :, :3]), "split: colours")
    check(np.array_equal(got_alpha, np.where(bg, 0, rgba[:, :, 3])), "split: alpha")


job("split", split_check, w=W, h=H, **{"in": raw(rgba)}, rgb="1,2,3")


# ---------------------------------------------------------------- histogram image
def histogram_image(h):
    img = np.full((160, 512), 255, np.uint8)
    most, total = 0.0, 0.0
    for i in range(1, 256):
        most = max(most, h[i])
        total += h[i]
    for i in range(1, 256):
        col = 2 * (i - 1)
        if total > 0:
            r = 1.0 / (most / total)
            limit = (128 * r * h[i]) / total
            j = 0
            while j < limit and 128 - j >= 0:
                img[128 - j, col:col + 2] = 128
                j += 1
        img[135:160, col:col + 2] = i
    return img


def histogram_checker(name, h, sample):
    def run(rc, out):
        if sample in ("1bit", "2bit", "4bit"):
            check(rc == -1 and not os.path.exists(out), f"histogram {name}: a {sample} band is refused ({rc})")
            return
        check(rc == 0, f"histogram {name}: result {rc}")
        img = decoded(out)
        check(img.mode == "L" and img.size == (512, 160), f"histogram {name}: {img.mode} {img.size}")
        check(np.array_equal(np.asarray(img), histogram_image(h)), f"histogram {name}: pixels")
    return run


hists = {
    "random": rng.integers(0, 5000, 256).astype(float),
    "empty": np.zeros(256),
    "one peak": np.where(np.arange(256) == 50, 7.0, 0.0),
    "bin 0 ignored": np.concatenate([[1e9], np.full(255, 3.0)]),
    "skewed": np.arange(256, dtype=float) ** 2,
}
for name, h in hists.items():
    for sample in ("uint8", "float"):
        job("histogram", histogram_checker(f"{name} ({sample})", h, sample), sample=sample, bins=raw(h.astype("<f8")))
for sample in ("1bit", "2bit", "4bit"):
    job("histogram", histogram_checker(sample, np.ones(256), sample), sample=sample, bins=raw(np.ones(16)))

# ---------------------------------------------------------------- canvas painters and converters
canvas0 = rng.integers(0, 256, size=(H, W, 4), dtype=np.uint8)
canvas_file = raw(canvas0)
mask_rand = rng.choice(np.array([0, 1, 7], np.uint8), size=(H, W), p=[0.3, 0.5, 0.2])
mask_file = raw(mask_rand)


def canvas_checker(name, want):
    def run(rc, out):
        check(rc == 1, f"{name}: result {rc}")
        got = np.fromfile(out, np.uint8).reshape(H, W, 4)
        bad = np.argwhere(np.any(got != want, axis=2))
        check(len(bad) == 0, f"{name}: {len(bad)} pixels differ, first {bad[:3].tolist()}")
    return run


def painted(colour_rgb, alpha, excluded):
    want = canvas0.copy()
    full = np.concatenate([colour_rgb, np.broadcast_to(np.asarray(alpha, np.uint8), colour_rgb.shape[:2])[..., None]],
                          axis=2)
    want[~excluded] = full[~excluded]
    return want


def gray3(g):
    return np.stack([g, g, g], axis=2).astype(np.uint8)


def matches(src_bands, nd):
    """src_bands: (H, W, bands) bytes; nd: tuple of no-data band values or None."""
    if nd is None:
        return np.zeros((H, W), bool)
    return np.all(src_bands[:, :, :len(nd)] == np.array(nd, np.uint8), axis=2)


mono_paint = np.where(mono_src == 1, 0, 255)
painter_sources = {
    "paint_monochrome": (mono_src, gray3(mono_paint), {}, [None, (2,), (1,)]),
    "paint_gray": (gray_src, gray3(gray_src), {}, [None, (gray_value,)]),
    "paint_rgb": (rgb_patchy, rgb_patchy, {}, [None, (17, 34, 51), (17,)]),
}
for pname in ("gray", "colour", "empty"):
    pal = palettes[pname]
    colours = palette_lookup(pal, idx_src)
    painter_sources["paint_palette " + pname] = (idx_src, gray3(colours[:, :, 0]) if is_gray(pal) else colours,
                                                 {"palette": raw(pal)}, [None, (3,), (7,)])
for key, (src, colour, extra, nds) in painter_sources.items():
    op = key.split()[0]
    bands = src.reshape(H, W, -1)
    for nd in nds:
        for mask in (None, mask_rand):
            excluded = matches(bands, nd) | (np.zeros((H, W), bool) if mask is None else mask == 0)
            kw = dict(extra, w=W, h=H, canvas=canvas_file, **{"in": raw(src)})
            if mask is not None:
                kw["mask"] = mask_file
            if nd is not None:
                kw["nodata"] = "uint8:" + ",".join(map(str, nd))
            job(op, canvas_checker(f"{key} nodata {nd} mask {mask is not None}", painted(colour, 255, excluded)), **kw)

# 8-bit multiband: five bands, three chosen; its no-data test reads the selected bands only.
mb = rng.integers(0, 4, size=(H, W, 5), dtype=np.uint8)
mb_file = raw(mb)
for sel, nd in [((4, 0, 2), None), ((4, 0, 2), (1, 2, 3, 0, 1)), ((0, 1, 2), (1,)), ((3, 4, 0), (2, 2, 2)),
                ((1, 1, 1), (0, 3)), ((0, 1, 2), (1, 2, 3))]:
    for mask in (None, mask_rand):
        sel_match = np.ones((H, W), bool) if nd is not None else np.zeros((H, W), bool)
        if nd is not None:
            for b in sel:
                sel_match &= (b < len(nd)) & (mb[:, :, b] == (nd[b] if b < len(nd) else -1))
        excluded = sel_match | (np.zeros((H, W), bool) if mask is None else mask == 0)
        colour = np.stack([mb[:, :, sel[0]], mb[:, :, sel[1]], mb[:, :, sel[2]]], axis=2)
        kw = dict(w=W, h=H, canvas=canvas_file, bands=",".join(map(str, sel + (5,))), **{"in": mb_file})
        if mask is not None:
            kw["mask"] = mask_file
        if nd is not None:
            kw["nodata"] = "uint8:" + ",".join(map(str, nd))
        job("paint_multiband_uint8", canvas_checker(f"multiband8 {sel} nodata {nd} mask {mask is not None}",
                                                    painted(colour, 255, excluded)), **kw)

# Converters write every pixel.
none_excluded = np.zeros((H, W), bool)
conv = {
    "monochrome_to_rgba": (mono_src, gray3(mono_paint), 255, {}),
    "monochrome_to_rgba_transparent": (mono_src, np.where((mono_src == 1)[..., None], 0, 255).astype(np.uint8)
                                       * np.ones(3, np.uint8), np.where(mono_src == 1, 255, 0), {}),
    "gray_to_rgba": (gray_src, gray3(gray_src), 255, {}),
    "gray_to_rgba_transparent": (gray_src, gray3(gray_src), np.where(gray_src == gray_value, 0, 255),
                                 {"value": gray_value}),
    "rgb_to_rgba": (rgb_patchy, rgb_patchy, 255, {}),
    "rgb_to_rgba_transparent": (rgb_patchy, rgb_patchy, np.where(np.all(rgb_patchy == (17, 34, 51), axis=2), 0, 255),
                                {"rgb": "17,34,51"}),
}
for pname in ("gray", "colour", "empty"):
    pal = palettes[pname]
    colours = palette_lookup(pal, idx_src)
    shown = gray3(colours[:, :, 0]) if is_gray(pal) else colours
    conv["palette_to_rgba " + pname] = (idx_src, shown, 255, {"palette": raw(pal)})
    # black beyond the count: a transparent colour of (0, 0, 0) takes it
    trans = (shown[:, :, 0] == 0) if is_gray(pal) else np.all(shown == 0, axis=2)
    conv["palette_to_rgba_transparent " + pname] = (idx_src, shown, np.where(trans, 0, 255),
                                                    {"palette": raw(pal), "rgb": "0,0,0"})
for key, (src, colour, alpha, extra) in conv.items():
    job(key.split()[0], canvas_checker(key, painted(colour, alpha, none_excluded)), w=W, h=H, canvas=canvas_file,
        **{"in": raw(src)}, **extra)


# ---------------------------------------------------------------- contrast stretch
def type_diff(kind, a, b):
    """Differences as the sample type forms them, as float64."""
    if kind in ("int16", "uint16"):
        return (a.astype(np.int64) - np.int64(b)).astype(np.float64)
    if kind == "int32":
        return a.astype(np.float64) - np.float64(b)
    if kind == "uint32":
        return (a.astype(np.uint32) - np.uint32(b)).astype(np.float64)
    if kind == "float":
        with np.errstate(over="ignore", invalid="ignore"):
            d = (a.astype(np.float32) - np.float32(b)).astype(np.float64)
        wide = np.isinf(d) & np.isfinite(a) & np.isfinite(np.float64(b))
        return np.where(wide, a.astype(np.float64) - np.float64(b), d)
    with np.errstate(over="ignore", invalid="ignore"):
        return a.astype(np.float64) - np.float64(b)


def stretch_levels(kind, samples, valid):
    """Gray levels of every sample (levels of invalid ones unused)."""
    v = samples[valid]
    n = v.size
    finite = v[np.isfinite(v.astype(np.float64))]
    if finite.size:
        lo, hi = finite.min(), finite.max()
    else:
        lo = hi = samples.dtype.type(0)
    base = float(lo)
    step = float(type_diff(kind, np.array([hi]), lo)[0]) / 1024
    if math.isinf(step):
        step = float(hi) / 1024 - base / 1024
    threshold = (n / 100.0) * 2.0
    with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
        d = type_diff(kind, v, lo)
        q = d / step
        wide = np.isinf(d) & np.isfinite(v.astype(np.float64))
        q = np.where(wide, (v.astype(np.float64) * 0.5 - base * 0.5) / (step * 0.5), q)
    bins = np.zeros(q.shape, np.int64)
    ok = ~np.isnan(q)
    bins[ok] = np.clip(np.trunc(np.clip(q[ok], 0, 1023)), 0, 1023).astype(np.int64)
    hist = np.bincount(bins, minlength=1024)

    def offset(k):
        x = k * step + base
        return (k * (step * 0.5) + base * 0.5) * 2.0 if math.isinf(x) else x

    cum = np.cumsum(hist)
    low = offset(int(np.argmax(cum >= threshold)))
    cum_top = np.cumsum(hist[::-1])
    high = offset(1023 - int(np.argmax(cum_top >= threshold)) + 1)
    scale = (high - low) / 254
    if math.isinf(scale):
        scale = (high * 0.5 - low * 0.5) / 127
    x = samples.astype(np.float64).ravel()
    out = np.zeros(x.shape, np.uint8)
    with np.errstate(over="ignore", invalid="ignore"):
        dd = x - low
        t = np.where(np.isinf(dd), (x * 0.5 - low * 0.5) / (scale * 0.5), dd / scale) + 1
    mid = ~np.isnan(x) & (x > low) & (x < high)
    out[mid] = np.clip(np.trunc(np.clip(t[mid], 0, 255)), 0, 255).astype(np.uint8)
    out[~np.isnan(x) & (x >= high) & (x > low)] = 255  # at or below low is 0 first
    return out.reshape(samples.shape)


DTYPES = {"int8": "i1", "uint8": "u1", "int16": "<i2", "uint16": "<u2", "int32": "<i4", "uint32": "<u4",
          "float": "<f4", "double": "<f8"}


def datagrid_levels(kind, data, valid):
    if kind == "int8":
        return (data.astype(np.int16) + 128).astype(np.uint8)
    if kind == "uint8":
        return data.astype(np.uint8)
    return stretch_levels(kind, data, valid)


def grid(kind, **special):
    info = np.iinfo(DTYPES[kind]) if kind not in ("float", "double") else None
    if info is not None:
        data = rng.integers(info.min, info.max, size=(H, W), endpoint=True, dtype=np.int64).astype(DTYPES[kind])
    else:
        data = rng.normal(100.0, 40.0, size=(H, W)).astype(DTYPES[kind])
    return data


datagrids = []  # (name, kind, data)
for kind in DTYPES:
    datagrids.append((f"{kind} random", kind, grid(kind)))
    datagrids.append((f"{kind} all equal", kind, np.full((H, W), 7, DTYPES[kind])))
    ramp = (np.arange(H * W).reshape(H, W) % 200).astype(DTYPES[kind])
    datagrids.append((f"{kind} ramp", kind, ramp))
big = np.linspace(-2e9, 2e9, H * W).reshape(H, W).astype("<i4")
datagrids.append(("int32 +-2e9", "int32", big))
for kind in ("float", "double"):
    d = grid(kind)
    d[0, :5] = np.nan
    d[1, 1] = np.inf
    d[1, 2] = -np.inf
    datagrids.append((f"{kind} NaN and infinities", kind, d))
    d = np.full((H, W), np.nan, DTYPES[kind])
    d[2, 2] = 5
    datagrids.append((f"{kind} nearly all NaN", kind, d))
    datagrids.append((f"{kind} all NaN", kind, np.full((H, W), np.nan, DTYPES[kind])))
wide = rng.uniform(-1.0, 1.0, size=(H, W)) * 1.7e308
datagrids.append(("double spanning +-1.7e308", "double", wide))
widef = (rng.uniform(-1.0, 1.0, size=(H, W)) * 3.4e38).astype("<f4")
datagrids.append(("float spanning +-3.4e38", "float", widef))
for name, kind, data in datagrids:
    for mask in (None, mask_rand):
        valid = np.ones((H, W), bool) if mask is None else mask != 0
        levels = datagrid_levels(kind, data, valid)
        kw = dict(w=W, h=H, canvas=canvas_file, sample=kind, **{"in": raw(data.astype(DTYPES[kind]))},
                  nodata="uint8:7")  # accepted, never consulted
        if mask is not None:
            kw["mask"] = mask_file
        job("paint_datagrid", canvas_checker(f"datagrid {name} mask {mask is not None}",
                                             painted(gray3(levels), 255, ~valid)), **kw)

# The 1000-sample case: 2 % is 20 samples from either end.
thousand = np.zeros((H, W), "<i2")
thousand.flat[:1000] = rng.permutation(np.arange(1000, dtype=np.int16) * 3 - 1500)
mask_1000 = np.zeros((H, W), np.uint8)
mask_1000.flat[:1000] = 1
lv = datagrid_levels("int16", thousand, mask_1000 != 0)
job("paint_datagrid", canvas_checker("datagrid 1000 samples", painted(gray3(lv), 255, mask_1000 == 0)), w=W, h=H,
    canvas=canvas_file, sample="int16", **{"in": raw(thousand)}, mask=raw(mask_1000))

# 16-bit multiband: each band stretched on its own over the pixels that are neither masked nor no-data.
mb16 = rng.integers(0, 65536, size=(H, W, 4), dtype=np.uint16)
mb16[:, :, 2] = (mb16[:, :, 2] // 4096) * 7 + 30000
mb16[4:8, 4:8] = (11, 22, 33, 44)
for sel, nd in [((0, 1, 2), None), ((1, 0, 2), None), ((0, 1, 2), (11, 22, 33, 44)), ((3, 2, 1), (11, 22)),
                ((2, 2, 2), (11, 22, 33, 45))]:
    for mask in (None, mask_rand):
        excl = np.zeros((H, W), bool) if mask is None else mask == 0
        if nd is not None:
            excl |= np.all(mb16[:, :, :len(nd)] == np.array(nd, np.uint16), axis=2)
        colour = np.stack([stretch_levels("uint16", mb16[:, :, b], ~excl) for b in sel], axis=2)
        kw = dict(w=W, h=H, canvas=canvas_file, bands=",".join(map(str, sel + (4,))), **{"in": raw(mb16.astype("<u2"))})
        if mask is not None:
            kw["mask"] = mask_file
        if nd is not None:
            kw["nodata"] = "uint16:" + ",".join(map(str, nd))
        job("paint_multiband_uint16", canvas_checker(f"multiband16 {sel} nodata {nd} mask {mask is not None}",
                                                     painted(colour, 255, excl)), **kw)
# Swapping red and green swaps those channels and leaves blue as it was.
swap_a = np.stack([stretch_levels("uint16", mb16[:, :, b], np.ones((H, W), bool)) for b in (0, 1, 2)], axis=2)
swap_b = np.stack([stretch_levels("uint16", mb16[:, :, b], np.ones((H, W), bool)) for b in (1, 0, 2)], axis=2)
check(np.array_equal(swap_a[:, :, 2], swap_b[:, :, 2]) and np.array_equal(swap_a[:, :, 0], swap_b[:, :, 1]),
      "multiband16 reference: band swap")

# The mend: a no-data pixel of more bands than the source pixel is refused, canvas untouched.
for op, src, nd, extra in [("paint_gray", gray_src, "uint8:1,2,3", {}), ("paint_rgb", rgb_src, "uint8:1,2,3,4", {}),
                           ("paint_monochrome", mono_src, "uint8:1,1", {}),
                           ("paint_palette", idx_src, "uint8:1,1,1", {"palette": raw(palettes["gray"])}),
                           ("paint_multiband_uint8", mb, "uint8:1,2,3,4,5,6", {"bands": "0,1,2,5"}),
                           ("paint_multiband_uint16", mb16, "uint16:1,2,3,4,5", {"bands": "0,1,2,4"})]:
    def refused_canvas(rc, out, op=op):
        got = np.fromfile(out, np.uint8).reshape(H, W, 4)
        check(rc == 0 and np.array_equal(got, canvas0), f"{op}: a wider no-data pixel is refused ({rc})")
    job(op, refused_canvas, w=W, h=H, canvas=canvas_file, nodata=nd, **{"in": raw(src)}, **extra)


# ---------------------------------------------------------------- run
def main():
    proc = subprocess.run([PROBE], input="\n".join(line for line, _, _ in jobs) + "\n", capture_output=True,
                          text=True)
    answers = [ln for ln in proc.stdout.splitlines() if ln.startswith("rc ")]
    check(proc.returncode == 0, f"probe exit {proc.returncode}: {proc.stderr[-2000:]}")
    check(len(answers) == len(jobs), f"{len(answers)} answers for {len(jobs)} jobs")
    for (line, checker, out), answer in zip(jobs, answers):
        before = len(failures)
        try:
            checker(int(answer.split()[1]), out)
        except Exception as exc:  # noqa: BLE001 - a check that cannot read its result fails
            check(False, f"{line}: {exc!r}")
        if len(failures) > before:
            print("   job:", line)
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} of {checked[0]} checks failed")
        sys.exit(1)
    print(f"{len(jobs)} jobs, {checked[0]} checks passed")


main()
