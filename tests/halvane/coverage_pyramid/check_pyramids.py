"""Coverage pyramids against independent references: numpy block means for section levels of
DATAGRID, MULTIBAND and 16-bit colour tiles (exact), PIL's reduce for the drawn 8-bit grey and RGB
tiles (within a stated tolerance), numpy area averages for MONOCHROME and low-depth PALETTE levels
(exact); the level geometry, gaps, clipped footprints, forced rebuilds, deletes and refused
builds. The coverage-wide levels of the other kinds: check_monolithic_model.py."""
import io
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("numpy and PIL", "numpy", "PIL.Image")
PROBE = probe("halvane/coverage_pyramid", "coverage_pyramid_probe")
TILE = 256

DTYPES = {"int8": np.int8, "uint8": np.uint8, "int16": np.int16, "uint16": np.uint16, "int32": np.int32,
          "uint32": np.uint32, "float": np.float32, "double": np.float64, "multi8": np.uint8, "multi16": np.uint16,
          "rgb16": np.uint16, "rgb8": np.uint8, "gray8": np.uint8, "mono": np.uint8, "pal2": np.uint8,
          "pal8": np.uint8, "pal1": np.uint8, "pal4": np.uint8, "gray2": np.uint8, "gray4": np.uint8}
BANDS = {"multi8": 4, "multi16": 2, "rgb16": 3, "rgb8": 3}
# The probe's palettes (coverage_test_util.h): entry i is (i * 37, 255 - i, i * 11), 8-bit wrapped.
PALETTE_SIZE = {"pal1": 2, "pal2": 4, "pal4": 16, "pal8": 256}


def palette(kind):
    i = np.arange(PALETTE_SIZE[kind])
    return np.stack([(i * 37) % 256, 255 - i, (i * 11) % 256], -1).astype(np.float64)


class Session:
    """One probe process over one database: commands in, answer lines out."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.lines = [f"open {os.path.join(tmp, 'c.db')}"]
        self.raw = 0
        self.groups = 0

    def add(self, line):
        self.lines.append(line)
        if line.startswith("sql ") or line.startswith("levels "):
            self.groups += 1
            return self.groups - 1
        return None

    def section(self, cov, name, minx, maxy, img, zero=False):
        self.raw += 1
        path = os.path.join(self.tmp, f"s{self.raw}.raw")
        img.tofile(path)
        self.add(f"section {cov} {name} {minx} {maxy} {img.shape[1]} {img.shape[0]} {path}" + (" zero" if zero else ""))

    def run(self):
        out = subprocess.run([PROBE], input="\n".join(self.lines) + "\n", capture_output=True, text=True,
                             timeout=1800)
        self.lines = [f"reopen {os.path.join(self.tmp, 'c.db')}"]
        check(out.returncode == 0, f"probe exit {out.returncode}: {out.stderr[-2000:]}")
        return out.stdout.splitlines(), out.stderr


def answers(lines, word):
    return [ln.split()[1:] for ln in lines if ln.split()[:1] == [word]]


def rows_of(lines):
    """The rows of every sql/levels command, one list per command."""
    out, cur = [], []
    for ln in lines:
        if ln.startswith("row "):
            cur.append(ln[4:])
        elif ln == "end":
            out.append(cur)
            cur = []
    return out


def read_tiles(lines, tmp, kind):
    dtype = np.dtype(DTYPES[kind])
    tiles = []
    for t in answers(lines, "tile"):
        tid = int(t[0])
        w, h, bands = int(t[7]), int(t[8]), int(t[11])
        px = np.fromfile(os.path.join(tmp, f"{tid}.px"), dtype=np.uint8)
        sample = 1 if int(t[9]) in (0xA1, 0xA2, 0xA3) else None
        dt = np.dtype(np.uint8) if sample or bands * w * h == px.size else dtype
        px = px.view(dt).reshape(h, w, bands)
        mk_path = os.path.join(tmp, f"{tid}.mk")
        mask = np.fromfile(mk_path, dtype=np.uint8).reshape(h, w) if t[13] == "1" else None
        tiles.append({"id": tid, "level": int(t[1]), "section": int(t[2]), "rect": [float(v) for v in t[3:7]],
                      "w": w, "h": h, "sample": int(t[9]), "pixel": int(t[10]), "bands": bands,
                      "compression": int(t[12]), "px": px, "mask": mask})
    return tiles


def mosaic(tiles, level, x0, y1, res, fill, dtype, bands):
    """The tiles of a level placed on a grid from (x0, y1) at resolution res: values and mask
    (a tile without mask counts as present everywhere; no tile: absent)."""
    mine = [t for t in tiles if t["level"] == level]
    if not mine:
        return None, None
    cols = max(int(round((t["rect"][0] - x0) / res)) // TILE for t in mine) + 1
    rows = max(int(round((y1 - t["rect"][3]) / res)) // TILE for t in mine) + 1
    val = np.full((rows * TILE, cols * TILE, bands), fill, dtype=dtype)
    msk = np.zeros((rows * TILE, cols * TILE), dtype=np.uint8)
    for t in mine:
        c = int(round((t["rect"][0] - x0) / res))
        r = int(round((y1 - t["rect"][3]) / res))
        val[r:r + TILE, c:c + TILE] = t["px"]
        msk[r:r + TILE, c:c + TILE] = 1 if t["mask"] is None else t["mask"]
    return val, msk


def off_no_data(mean, true_mean, nd):
    """A reduced value on the no-data value moves to the representable value next to it on the
    side of the true mean (above when the true mean is the no-data value, unless that is the
    type's largest value)."""
    nd = np.broadcast_to(np.asarray(nd, dtype=mean.dtype), mean.shape)
    ndf = nd.astype(np.float64)
    if mean.dtype.kind == "f":
        top = np.finfo(mean.dtype).max
        up = (true_mean > ndf) | (~(true_mean < ndf) & (nd < top))
        moved = np.where(up, np.nextafter(nd, np.array(np.inf, mean.dtype)),
                         np.nextafter(nd, np.array(-np.inf, mean.dtype)))
    else:
        top = np.iinfo(mean.dtype).max
        up = (true_mean > ndf) | (~(true_mean < ndf) & (nd < top))
        wide = nd.astype(np.int64)
        moved = np.where(up, wide + 1, wide - 1).astype(mean.dtype)
    return np.where(mean == nd, moved, mean)


def off_no_data_pixels(mean, true_mean, nd):
    """By pixel: a pixel whose every band is on the no-data pixel moves the band whose true mean
    lies farthest from it (the first of equals)."""
    on = np.all(mean == nd, axis=-1)
    far = np.argmax(np.abs(true_mean - nd.astype(np.float64)), axis=-1)
    out = mean.copy()
    moved = off_no_data(mean, true_mean, nd)
    rows, cols = np.nonzero(on)
    out[rows, cols, far[rows, cols]] = moved[rows, cols, far[rows, cols]]
    return out


def block_mean(img, f, nodata, by_pixel=False, mask=None):
    """Means of f x f blocks in the C order of summation (rows, then columns). Sample by sample,
    masked pixels are no samples at all, and without a no-data value (None) every other sample
    counts, a 0 too; by pixel, pixels whose every band is no-data are left out as no-data and
    masked pixels are no samples. A block keeps the no-data value unless its valid samples outnumber its no-data
    ones."""
    h, w, b = img.shape
    oh, ow = -(-h // f), -(-w // f)
    ph, pw = oh * f, ow * f
    pad = np.zeros((ph, pw, b), img.dtype)
    pad[:h, :w] = img
    pmask = np.zeros((ph, pw), np.uint8)
    pmask[:h, :w] = 1 if mask is None else mask[:h, :w]
    x = pad.reshape(oh, f, ow, f, b)
    mk = pmask.reshape(oh, f, ow, f)
    isfloat = img.dtype.kind == "f"
    nd = np.array(nodata if nodata is not None else [0] * b, dtype=img.dtype).reshape(1, 1, -1)
    total = np.zeros((oh, ow, b))
    valid = np.zeros((oh, ow, 1 if by_pixel else b))
    nodatas = np.zeros(valid.shape)
    for i in range(f):
        for j in range(f):
            s = x[:, i, :, j, :]
            inside = (mk[:, i, :, j] != 0)[..., None]
            if by_pixel:
                skip = np.all(s == nd, axis=-1, keepdims=True) if nodata is not None else np.zeros(s.shape[:2] + (1,), bool)
                take = inside & ~skip
                nodatas = nodatas + (inside & skip)
            else:
                isnd = (s == nd) if nodata is not None else np.zeros(s.shape, bool)
                take = inside & ~isnd
                nodatas = nodatas + (inside & isnd)
            total = total + np.where(take, s.astype(np.float64), 0.0)
            valid = valid + take
    true_mean = total / np.maximum(valid, 1)
    if isfloat:
        mean = true_mean.astype(img.dtype)
    else:
        mean = np.trunc(true_mean).astype(img.dtype)
    if nodata is not None:
        if by_pixel:
            mean = off_no_data_pixels(mean, true_mean, nd.reshape(-1))
        else:
            mean = off_no_data(mean, true_mean, nd)
    keep = valid > nodatas
    fillv = np.broadcast_to(nd, mean.shape) if nodata is not None else np.zeros(mean.shape, img.dtype)
    return np.where(keep, mean, fillv), keep.all(axis=-1) if by_pixel else keep[..., 0]


def jpeg_error(img, quality):
    """What saving an 8-bit image as JPEG costs PIL: the absolute differences per sample."""
    buf = io.BytesIO()
    Image.fromarray(img.astype(np.uint8).squeeze()).save(buf, "JPEG", quality=quality)
    back = np.asarray(Image.open(io.BytesIO(buf.getvalue()))).reshape(img.shape).astype(np.int32)
    return np.abs(back - img.astype(np.int32))


def smooth(kind, h, w, seed):
    rng = np.random.default_rng(seed)
    b = BANDS.get(kind, 1)
    y, x = np.mgrid[0:h, 0:w]
    base = 0.5 + 0.45 * np.sin(x[..., None] / 37.0 + np.arange(b)) * np.cos(y[..., None] / 23.0)
    v = np.clip(base * 0.9 + rng.random((h, w, b)) * 0.1, 0, 1)
    dt = np.dtype(DTYPES[kind])
    if dt.kind == "f":
        return (v * 2000 - 500).astype(dt)
    info = np.iinfo(dt)
    span = min(float(info.max) - float(info.min), 4e9)
    return (float(info.min) + v * span).astype(dt) if info.min < 0 else (v * span).astype(dt)


# ---- section pyramids of stored tiles: exact block means ----
MEAN_CASES = [
    # kind, section (w, h), no-data (None: 0 plays its part), per-pixel compare of bands
    ("int16", (5000, 3000), -9999),
    ("int8", (1000, 600), None),
    ("uint8", (1000, 600), 7),
    ("uint16", (1000, 600), None),
    ("int32", (700, 600), -5),
    ("uint32", (700, 600), None),
    ("float", (1000, 600), -1.5),
    ("double", (700, 600), None),
    ("multi8", (1000, 600), (1, 2, 3, 4)),
    ("multi16", (1000, 600), None),
    ("rgb16", (1000, 600), (0, 0, 0)),
    # Sizes that leave partial blocks, or a single pixel, with and without a no-data pixel.
    ("int16", (1001, 613), None),
    ("float", (1001, 613), -1.5),
    ("uint16", (1024, 1024), None),
    ("int8", (1024, 1024), 5),
    ("int32", (1, 1), None),
    ("double", (1, 1), -5.0),
    ("uint8", (257, 513), None),
    ("multi8", (257, 513), (1, 2, 3, 4)),
]


def expected_section_levels(img, nodata, levels):
    """Full-grid images of every level: level 0 padded to whole tiles with the no-data value (0
    without one), the padding masked; each level the 8 x 8 block means of the pixels of the one
    below, its size that one's divided by 8 and rounded up (a partial block is the mean of what it
    covers), placed at the top-left of its own grid."""
    b = img.shape[2]
    ndv = None if nodata is None else (list(nodata) if isinstance(nodata, tuple) else [nodata] * b)
    fill = np.array(ndv if ndv is not None else [0] * b, dtype=img.dtype)
    rows, cols = -(-img.shape[0] // TILE), -(-img.shape[1] // TILE)
    cur = np.empty((rows * TILE, cols * TILE, b), img.dtype)
    cur[...] = fill
    cur[:img.shape[0], :img.shape[1]] = img
    lh, lw = img.shape[:2]
    out = []
    for _ in range(levels):
        mask = np.zeros(cur.shape[:2], np.uint8)
        mask[:lh, :lw] = 1
        red, _ = block_mean(cur, 8, ndv, mask=mask)
        lh, lw = -(-lh // 8), -(-lw // 8)
        r2, c2 = -(-red.shape[0] // TILE), -(-red.shape[1] // TILE)
        nxt = np.empty((r2 * TILE, c2 * TILE, b), img.dtype)
        nxt[...] = fill
        nxt[:red.shape[0], :red.shape[1]] = red  # the partial blocks too, under the level's mask
        out.append(nxt)
        cur = nxt
    return out


def check_mean_sections(tmp):
    for kind, (w, h), nodata in MEAN_CASES:
        d = os.path.join(tmp, f"{kind}_{w}x{h}")
        os.makedirs(d)
        s = Session(d)
        nd = "" if nodata is None else ",".join(str(v) for v in (nodata if isinstance(nodata, tuple) else (nodata,)))
        s.add(f"coverage c {kind} 0x22 {TILE} 1.0 {nd}")
        img = smooth(kind, h, w, 7)
        small = w < 256 or h < 256
        if small:
            img[:, :1] = 0  # a 0 in every first block: a sample without a no-data pixel
        elif nodata is not None:  # no-data blocks: a corner of it, and a 31/33 split
            ndv = np.array(nodata if isinstance(nodata, tuple) else (nodata,), dtype=img.dtype)
            img[:40, :40] = ndv
            img[40:48, 0:8] = ndv
            img[40:44, 0:8][0, 0] = img[100, 100]
        else:
            img[:40, :40] = 0
        # Ties and near-ties of no-data (0 without a no-data pixel) in 8 x 8 blocks: 32 of 64
        # keep the no-data value, 31 give the mean of the other 33.
        ndv = np.array(nodata if isinstance(nodata, tuple) else (nodata if nodata is not None else 0,),
                       dtype=img.dtype)
        if not small:
            img[48:52, 0:8] = ndv
            img[48:52, 8:16] = ndv
            img[51, 15] = img[200, 200]
        if kind == "int8" and not small:  # 32 samples -3 and 32 samples -2: the mean -2.5 truncates to -2
            img[56:60, 0:8] = -3
            img[60:64, 0:8] = -2
        if kind == "float" and not small:  # a NaN sample is valid and makes its block's mean NaN
            img[56, 3] = np.nan
        s.section("c", "s1", 0.0, float(h), img, zero=True)  # edge tiles masked, as an import cuts them
        s.add("build c s1 0")
        s.add("levels c")
        s.add(f"dump c {d}")
        lines, err = s.run()
        check(answers(lines, "rc") == [["0"]], f"{kind}: build succeeded ({err[-300:]})")
        levels = rows_of(lines)[0]
        lw, lh, n = w, h, 0
        while True:
            n += 1
            lw, lh = -(-lw // 8), -(-lh // 8)
            if lw <= TILE and lh <= TILE:
                break
        check(len(levels) == n + 1, f"{kind}: {len(levels) - 1} levels, expected {n}")
        tiles = read_tiles(lines, d, kind)
        want = expected_section_levels(img, nodata, n)
        lw, lh = w, h
        for lvl in range(1, n + 1):
            res = 8.0 ** lvl
            lw, lh = -(-w // 8 ** lvl), -(-h // 8 ** lvl)
            fill = 0 if nodata is None else (nodata[0] if isinstance(nodata, tuple) else nodata)
            got, msk = mosaic(tiles, lvl, 0.0, float(h), res, fill, img.dtype, img.shape[2])
            grid = want[lvl - 1]
            check(got is not None and got.shape == grid.shape,
                  f"{kind} level {lvl}: grid {None if got is None else got.shape} vs {grid.shape}")
            if got is None or got.shape != grid.shape:
                continue
            same = (got == grid) | (np.isnan(got) & np.isnan(grid)) if img.dtype.kind == "f" else got == grid
            check(same.all(), f"{kind} level {lvl}: {np.count_nonzero(~same)} samples differ from numpy")
            inside = np.zeros(msk.shape, np.uint8)
            inside[:lh, :lw] = 1
            check((msk == inside).all(), f"{kind} level {lvl}: mask is exactly the level's {lw} x {lh} pixels")
            for t in tiles:
                if t["level"] == lvl:
                    check(t["compression"] == 0x22 and t["section"] == 1, f"{kind}: DEFLATE tiles of section 1")
        # Every level read back through the coverage reader at its resolution equals numpy too.
        reads = []
        for lvl in range(1, n + 1):
            res = 8.0 ** lvl
            lw, lh = -(-w // 8 ** lvl), -(-h // 8 ** lvl)
            reads.append((lvl, lw, lh, os.path.join(d, f"read{lvl}.raw")))
            s.add(f"read c {lw} {lh} 0 {float(h)} {res} {reads[-1][3]}")
        lines, err = s.run()
        got_reads = answers(lines, "read")
        for (lvl, lw, lh, path), ans in zip(reads, got_reads):
            ok = ans[0] == "0"
            check(ok, f"{kind} level {lvl}: read back ({err[-300:]})")
            if not ok:
                continue
            back = np.fromfile(path, dtype=img.dtype).reshape(lh, lw, img.shape[2])
            grid = want[lvl - 1][:lh, :lw]
            if nodata is None:
                same = (back == grid) | (grid == 0)  # zeros are no-data for the reader's copy
            else:
                same = back == grid
            if img.dtype.kind == "f":
                same |= np.isnan(back) & np.isnan(grid)
            check(same.all(), f"{kind} level {lvl}: {np.count_nonzero(~same)} samples read back differ")
        if (w, h) == (5000, 3000):
            l1 = [t for t in tiles if t["level"] == 1]
            l2 = [t for t in tiles if t["level"] == 2]
            check((int(w / 8), int(h / 8)) == (625, 375) and len(l1) == 6, f"5000x3000: level 1 has {len(l1)} tiles")
            check(len(l2) == 1 and all(t["mask"] is not None for t in l2), "5000x3000: level 2 is one masked tile")


# ---- drawn 8-bit tiles against PIL ----
# Against PIL reduce(8): mean absolute difference at most 0.5 above that of PIL's own result saved as
# JPEG at quality 80, largest difference at most 48 (JPEG blocks at the level's edge) or 16 above
# PIL's own largest JPEG difference, whichever is more.
GRAY_RGB_TOLERANCE = (0.5, 48)


def check_drawn_sections(tmp):
    for kind in ("rgb8", "gray8"):
        d = os.path.join(tmp, kind)
        os.makedirs(d)
        s = Session(d)
        w, h = 2100, 1300
        s.add(f"coverage c {kind} 0x25 {TILE} 1.0")
        img = smooth(kind, h, w, 3).astype(np.uint8)
        s.section("c", "s1", 0.0, float(h), img if kind == "rgb8" else img[..., :1], zero=True)
        s.add("build c s1 0")
        s.add(f"dump c {d}")
        lines, err = s.run()
        check(answers(lines, "rc") == [["0"]], f"{kind}: drawn build succeeded ({err[-300:]})")
        tiles = read_tiles(lines, d, kind)
        check(all(t["compression"] == 0x26 for t in tiles), f"{kind}: JPEG pyramid tiles")
        got, msk = mosaic(tiles, 1, 0.0, float(h), 8.0, 0, np.uint8, 3 if kind == "rgb8" else 1)
        pil = Image.fromarray(img if kind == "rgb8" else img[..., 0]).reduce(8)
        ref = np.asarray(pil).reshape(pil.size[1], pil.size[0], -1).astype(np.int32)
        lh, lw = -(-h // 8), -(-w // 8)  # PIL's reduce keeps the partial last row and column too
        check((msk[:lh, :lw] == 1).all() and (msk[lh:, :] == 0).all() and (msk[:, lw:] == 0).all(),
              f"{kind}: mask covers the level")
        diff = np.abs(got[:lh, :lw].astype(np.int32) - ref[:lh, :lw])
        # The tiles are JPEG at quality 80: the drawing is held to PIL's reduce plus what JPEG
        # itself costs on PIL's own result.
        own = jpeg_error(ref[:lh, :lw], 80)
        mean_tol, max_tol = own.mean() + GRAY_RGB_TOLERANCE[0], max(GRAY_RGB_TOLERANCE[1], own.max() + 16)
        check(diff.mean() <= mean_tol and diff.max() <= max_tol,
              f"{kind}: vs PIL reduce mean {diff.mean():.2f} max {diff.max()} (tolerance {mean_tol:.2f}, {max_tol})")
        print(f"{kind}: drawn level 1 vs PIL reduce(8): mean {diff.mean():.2f}, max {diff.max()} at "
              f"{np.unravel_index(np.argmax(diff), diff.shape)[:2]} of {diff.shape[:2]}")


def check_drawn_monolithic(tmp):
    """Coverage-wide levels drawn at scale 1 (factor 2) of one section of even size against PIL's
    reduce(2) of the level below. (Sections at odd offsets and odd sizes, where each tile of the
    level below is drawn at its own truncated offset: check_monolithic_model.py.)"""
    w, h = 1100, 700
    for kind in ("rgb8", "gray8", "pal8"):
        d = os.path.join(tmp, f"mdraw_{kind}")
        os.makedirs(d)
        s = Session(d)
        s.add(f"coverage c {kind} 0x25 {TILE} 1.0")
        if kind == "pal8":  # palette indexes in areas of one colour; the reference in true colour
            rng = np.random.default_rng(9)
            idx = (rng.random((h // 16 + 1, w // 16 + 1)) * 256).astype(np.uint8)
            idx = np.repeat(np.repeat(idx, 16, 0), 16, 1)[:h, :w].copy()
            s.section("c", "s1", 0.0, float(h), idx)
            img = palette("pal8")[idx].astype(np.uint8)
        else:
            img = smooth(kind, h, w, 9).astype(np.uint8)
            img = img if kind == "rgb8" else img[..., :1]
            s.section("c", "s1", 0.0, float(h), img)
        kind_text = f"{kind} {w}x{h}"
        s.add("mono c 1")
        s.add(f"dump c {d}")
        lines, err = s.run()
        check(answers(lines, "rc") == [["0"]], f"monolithic {kind_text}: drawn build succeeded ({err[-300:]})")
        tiles = read_tiles(lines, d, "rgb8" if kind == "pal8" else kind)
        got, msk = mosaic(tiles, 1, 0.0, float(h), 2.0, 0, np.uint8, img.shape[2])
        pil = Image.fromarray(img.squeeze()).reduce(2)
        ref = np.asarray(pil).reshape(pil.size[1], pil.size[0], -1).astype(np.int32)
        lh, lw = h // 2, w // 2
        check(ref.shape[:2] == (lh, lw), f"monolithic {kind_text}: PIL's level is {ref.shape[:2]}")
        check((msk[:lh, :lw] == 1).all(), f"monolithic {kind_text}: every pixel of the level is present")
        diff = np.abs(got[:lh, :lw].astype(np.int32) - ref[:lh, :lw])
        own = jpeg_error(ref[:lh, :lw], 80)
        mean_tol, max_tol = own.mean() + GRAY_RGB_TOLERANCE[0], max(GRAY_RGB_TOLERANCE[1], own.max() + 16)
        print(f"monolithic {kind_text}: drawn level 1 vs PIL reduce(2): mean {diff.mean():.2f}, max {diff.max()}; "
              f"PIL's own JPEG error mean {own.mean():.2f}")
        check(diff.mean() <= mean_tol and diff.max() <= max_tol,
              f"monolithic {kind_text}: vs PIL reduce mean {diff.mean():.2f} max {diff.max()} (tolerance {mean_tol:.2f}, "
              f"{max_tol})")


# ---- raw-pixel section pyramids and coverage-wide area averages ----
def colours(kind, idx, nodata_value=None):
    """RGBA of stored pixels as the tile reader gives them."""
    if kind == "mono":
        rgb = np.where(idx[..., None] == 1, 0.0, 255.0).repeat(3, -1)
    else:
        pal = palette(kind)
        rgb = pal[np.minimum(idx, len(pal) - 1)]
    alpha = np.full(idx.shape, 255.0) if nodata_value is None else np.where(idx == nodata_value, 0.0, 255.0)
    return rgb, alpha


def whole_pixel_offset(v):
    """Where a reduced tile lands: truncated toward zero, a hair below a whole pixel taken as it."""
    r = round(v)
    return int(r) if abs(v - r) <= 1e-6 else int(np.trunc(v))


def reduce_rgba(rgb, alpha, gray):
    """One tile of the level below reduced by 2: the plain mean of each 2 x 2 block over all four
    pixels (transparent ones with their colour), drawn when the block's alpha sum reaches 192 and,
    for grey, the mean is at most 224."""
    h, w = alpha.shape
    oh, ow = h // 2, w // 2
    c = np.minimum(rgb[:oh * 2, :ow * 2].reshape(oh, 2, ow, 2, 3).sum(axis=(1, 3)) / 4.0, 255.0)
    a = alpha[:oh * 2, :ow * 2].reshape(oh, 2, ow, 2).sum(axis=(1, 3))
    write = a >= 192
    if gray:
        write &= c[..., 0] <= 224
        return np.trunc(c[..., :1]), write
    return np.trunc(c), write


def averaged_level(lower, shape, minx, maxy, res, gray, white_no_data):
    """The coverage-wide level of the given shape (whole tiles) from the lower tiles, each given as
    (rect, rgb, alpha): per output tile, every lower tile in order of its footprint's area is
    reduced and pasted at its offset from the output tile's corner (whole_pixel_offset), its drawn
    pixels over the white background."""
    val = np.full(shape[:2] + (1 if gray else 3,), 255.0)
    msk = np.zeros(shape[:2], np.uint8)
    order = sorted(range(len(lower)), key=lambda i: ((lower[i][0][2] - lower[i][0][0]) *
                                                     (lower[i][0][3] - lower[i][0][1]), i))
    reduced = [reduce_rgba(lower[i][1], lower[i][2], gray) for i in range(len(lower))]
    for orow in range(shape[0] // TILE):
        for ocol in range(shape[1] // TILE):
            ominx, omaxy = minx + ocol * TILE * res, maxy - orow * TILE * res
            for i in order:
                rect = lower[i][0]
                v, write = reduced[i]
                x = whole_pixel_offset((rect[0] - ominx) / res)
                y = whole_pixel_offset((omaxy - rect[3]) / res)
                for r in range(v.shape[0]):
                    ty = y + r
                    if not 0 <= ty < TILE:
                        continue
                    cols = np.arange(v.shape[1])
                    tx = x + cols
                    keep = (tx >= 0) & (tx < TILE) & write[r]
                    gy, gx = orow * TILE + ty, ocol * TILE + tx[keep]
                    val[gy, gx] = v[r, keep]
                    msk[gy, gx] = 1
    if white_no_data:  # a drawn white mean of a PALETTE level keeps off its white no-data pixel
        white = msk.astype(bool) & (val == 255).all(axis=-1)
        val[white] = 254
    return val, msk


def check_raw_sections(tmp):
    # Levels reduce by exactly their factor: the size below divided by it, rounded up, the last
    # row and column the means of what they cover (1001 x 613 leaves partial blocks).
    for kind, w, h, levels, comp in (("mono", 1000, 600, [(1, 2, 500, 300, 4), (2, 4, 250, 150, 1)], 0x25),
                                     ("pal2", 1000, 600, [(1, 2, 500, 300, 4), (2, 4, 250, 150, 1)], 0x25),
                                     ("pal8", 1000, 600, [(1, 2, 500, 300, 4), (2, 8, 125, 75, 1)], 0x26),
                                     ("mono", 1001, 613, [(1, 2, 501, 307, 4), (2, 4, 251, 154, 1)], 0x25),
                                     ("pal2", 1001, 613, [(1, 2, 501, 307, 4), (2, 4, 251, 154, 1)], 0x25),
                                     ("pal8", 1001, 613, [(1, 2, 501, 307, 4), (2, 8, 126, 77, 1)], 0x26)):
        d = os.path.join(tmp, f"raw_{kind}_{w}")
        os.makedirs(d)
        s = Session(d)
        rng = np.random.default_rng(5)
        top = {"mono": 2, "pal2": 4, "pal8": 256}[kind]
        idx = (rng.random((h, w)) * top).astype(np.uint8)
        if kind == "pal8":  # JPEG tiles: areas of one colour, 32 pixels a side
            idx = np.repeat(np.repeat(idx[:h // 32 + 1, :w // 32 + 1], 32, 0), 32, 1)[:h, :w].copy()
        s.add(f"coverage c {kind} {'0x30' if kind == 'mono' else '0x25'} {TILE} 1.0")
        s.section("c", "s1", 0.0, float(h), idx)
        s.add("build c s1 0")
        s.add("levels c")
        s.add(f"dump c {d}")
        lines, err = s.run()
        check(answers(lines, "rc") == [["0"]], f"raw {kind}: build succeeded ({err[-300:]})")
        tiles = read_tiles(lines, d, "rgb8" if kind != "mono" else "gray8")
        stored = rows_of(lines)[0]
        check([r.split("|")[0] for r in stored] == ["0"] + [str(lv[0]) for lv in levels],
              f"raw {kind}: levels {stored}")
        rgb, _ = colours(kind, idx)
        for lvl, div, lw, lh, ntiles in levels:
            mine = [t for t in tiles if t["level"] == lvl]
            check(len(mine) == ntiles and all(t["compression"] == comp for t in mine),
                  f"raw {kind} level {lvl}: {len(mine)} tiles")
            got, msk = mosaic(tiles, lvl, 0.0, float(h), float(div), 0, np.uint8, 1 if kind == "mono" else 3)
            padded = np.zeros((lh * div, lw * div, 3))
            padded[:h, :w] = rgb
            weight = np.zeros((lh * div, lw * div))
            weight[:h, :w] = 1
            mean = padded.reshape(lh, div, lw, div, 3).sum(axis=(1, 3)) / \
                weight.reshape(lh, div, lw, div).sum(axis=(1, 3))[..., None]
            if kind == "mono":
                want = np.where(mean[..., 0] <= 224, np.trunc(mean[..., 0]), 255).astype(np.int32)[..., None]
            else:
                want = np.trunc(np.minimum(mean, 255)).astype(np.int32)
            diff = np.abs(got[:lh, :lw].astype(np.int32) - want)
            print(f"raw {kind} level {lvl}: mean {diff.mean():.3f}, 99th percentile {np.percentile(diff, 99)}, "
                  f"max {diff.max()}")
            if comp == 0x25:
                check(diff.max() == 0, f"raw {kind} level {lvl}: largest difference {diff.max()} (PNG: exact)")
            else:  # JPEG at quality 100: held to what JPEG costs PIL on the numpy result
                own = jpeg_error(want, 100)
                print(f"raw {kind} level {lvl}: PIL's own JPEG error mean {own.mean():.3f}, max {own.max()}")
                check(diff.mean() <= own.mean() + 0.5 and diff.max() <= own.max() + 16,
                      f"raw {kind} level {lvl}: mean {diff.mean():.2f}, max {diff.max()} (PIL's JPEG: "
                      f"{own.mean():.2f}, {own.max()})")
            check((msk[:lh, :lw] == 1).all() and (msk[lh:] == 0).all() and (msk[:, lw:] == 0).all(),
                  f"raw {kind} level {lvl}: mask covers the level exactly")


MONO_CASES = [
    # kind, level-0 compression, no-data value, coverage (w, h), sections as column spans (None:
    # one section whose padding counts as pixels; else edge tiles masked past each section, as an
    # import cuts them), one index everywhere (None: random)
    ("mono", "0x30", None, (1000, 1000), None, None),
    ("mono", "0x30", 0, (1000, 600), None, None),
    ("pal2", "0x25", None, (1000, 600), None, None),
    ("pal4", "0x25", 3, (700, 600), None, None),
    # The edges: a uniform odd-sized coverage, two sections abutting at an odd column, two with a gap.
    ("mono", "0x30", None, (613, 1001), [(0, 613)], 1),
    ("pal1", "0x25", None, (613, 1001), [(0, 613)], 1),
    ("pal2", "0x25", None, (613, 1001), [(0, 613)], 2),
    ("mono", "0x30", None, (1000, 600), [(0, 501), (501, 1000)], None),
    ("pal1", "0x25", None, (1000, 600), [(0, 501), (501, 1000)], None),
    ("pal4", "0x25", None, (1000, 600), [(0, 501), (501, 1000)], None),
    ("pal2", "0x25", None, (1000, 600), [(0, 400), (451, 1000)], None),
]


def check_monolithic_averaging(tmp):
    for n, (kind, comp, nodata, (w, h), spans, uniform) in enumerate(MONO_CASES):
        d = os.path.join(tmp, f"mono_{n}_{kind}_{nodata}")
        os.makedirs(d)
        s = Session(d)
        rng = np.random.default_rng(11)
        top = {"mono": 2, "pal1": 2, "pal2": 4, "pal4": 16}[kind]
        idx = (rng.random((h, w)) * top).astype(np.uint8)
        idx[:300, :300] = (idx[:300, :300] != 0) * 1 if kind == "mono" else idx[:300, :300]
        if uniform is not None:
            idx[...] = uniform
        s.add(f"coverage c {kind} {comp} {TILE} 1.0 {'' if nodata is None else nodata}")
        if spans is None:
            s.section("c", "s1", 0.0, float(h), idx)
        else:
            for k, (x0, x1) in enumerate(spans):
                s.section("c", f"s{k}", float(x0), float(h), np.ascontiguousarray(idx[:, x0:x1]), zero=True)
        s.add("mono c 1")
        s.add("levels c")
        s.add(f"dump c {d} all")
        lines, err = s.run()
        check(answers(lines, "rc") == [["0"]], f"monolithic {kind}: build succeeded ({err[-300:]})")
        tiles = read_tiles(lines, d, "gray8" if kind == "mono" else "rgb8")
        gray = kind == "mono"
        # Level 0 as the tile reader gives it: each stored tile as RGBA, masked and no-data pixels
        # transparent with their own colour.
        lower = []
        for t in (t for t in tiles if t["level"] == 0):
            rgb, alpha = colours(kind, t["px"][..., 0], nodata)
            if t["mask"] is not None:
                alpha = np.where(t["mask"] == 1, alpha, 0.0)
            lower.append((t["rect"], rgb, alpha))
        lvl, f = 1, 2
        while True:
            got, msk = mosaic(tiles, lvl, 0.0, float(h), float(f), 0, np.uint8, 1 if gray else 3)
            if got is None:
                check(False, f"monolithic {kind} level {lvl}: no tiles")
                break
            val, write = averaged_level(lower, got.shape, 0.0, float(h), float(f), gray,
                                        not gray and nodata is not None)
            bad = np.count_nonzero(msk.astype(bool) != write.astype(bool))
            check(bad == 0, f"monolithic {kind} {w}x{h} {spans} level {lvl}: {bad} mask bytes differ")
            wm = msk.astype(bool) & write.astype(bool)
            diff = np.abs(got.astype(np.int32) - val.astype(np.int32))[wm]
            print(f"monolithic {kind} {w}x{h} {spans} level {lvl}: {len(lower)} tiles below, {np.count_nonzero(wm)} "
                  f"pixels drawn, {np.count_nonzero(diff)} differ")
            check(diff.size == 0 or diff.max() == 0,
                  f"monolithic {kind} {w}x{h} {spans} level {lvl}: {np.count_nonzero(diff)} pixels differ from numpy")
            if spans is not None:
                lw, lh = -(-w // f), -(-h // f)
                check(got.shape[0] >= lh and got.shape[1] >= lw and not msk[lh:].any() and not msk[:, lw:].any(),
                      f"monolithic {kind} {w}x{h} {spans} level {lvl}: drawn past the level's {lw} x {lh}")
            # The next level reads these tiles: their stored pixels, opaque where the mask is 1.
            lower = []
            for t in (t for t in tiles if t["level"] == lvl):
                px = t["px"].astype(np.float64)
                rgb = px.repeat(3, -1) if gray else px
                alpha = np.full(px.shape[:2], 255.0) if t["mask"] is None else np.where(t["mask"] == 1, 255.0, 0.0)
                lower.append((t["rect"], rgb, alpha))
            if TILE * f >= max(w, h) and lvl > 1 and all(t["level"] <= lvl for t in tiles):
                break
            lvl, f = lvl + 1, f * 2
            if lvl > 12:
                break
        for t in tiles:
            x0, y0, x1, y1 = t["rect"]
            check(x1 <= w and y0 >= 0 and t["section"] == -1 or t["level"] == 0,
                  f"monolithic {kind}: tile {t['id']} clipped, no section")
            check(t["level"] == 0 or (t["compression"] == 0x25 and t["sample"] == 0xA5),
                  f"monolithic {kind}: 8-bit PNG tiles")


def check_monochrome_white(tmp):
    """MONOCHROME coverages without a no-data value and with white (0) as no-data, their pyramid
    per section or coverage-wide: read as GRAYSCALE at every level, and exported as a GeoTIFF
    (read by PIL), white is 255 and black 0."""
    w = h = 600
    idx = np.zeros((h, w), np.uint8)  # white ...
    idx[64:192, 64:192] = 1  # ... with a black square, 128 pixels a side
    for nodata in (None, 0):
        for build in ("section", "coverage-wide"):
            d = os.path.join(tmp, f"white_{nodata}_{build}")
            os.makedirs(d)
            s = Session(d)
            s.add(f"coverage c mono 0x30 {TILE} 1.0 {'' if nodata is None else nodata}")
            s.section("c", "s1", 0.0, float(h), idx)
            s.add("build c s1 1" if build == "section" else "mono c 1")
            for res in (1, 2, 4):
                s.add(f"read c {w // res} {h // res} 0 {h} {res} {os.path.join(d, f'g{res}.raw')} gray")
                s.add(f"geotiff c {w // res} {h // res} 0 {h} {res} {os.path.join(d, f'g{res}.tif')}")
            lines, err = s.run()
            what = f"MONOCHROME, no-data {nodata}, {build} pyramid"
            check(answers(lines, "rc") == [["0"]], f"{what}: built ({err[-300:]})")
            reads, exports = answers(lines, "read"), answers(lines, "geotiff")
            check(len(reads) == 3 and all(r[0] == "0" for r in reads), f"{what}: reads {reads} ({err[-300:]})")
            check(len(exports) == 3 and all(e[0] == "0" for e in exports), f"{what}: exports {exports} ({err[-300:]})")
            for res in (1, 2, 4):
                n = w // res
                black = (slice(64 // res + 1, 192 // res - 1),) * 2
                white = np.ones((n, n), bool)
                white[64 // res - 1:192 // res + 1, 64 // res - 1:192 // res + 1] = False
                raw = os.path.join(d, f"g{res}.raw")
                tif = os.path.join(d, f"g{res}.tif")
                for how, img in (("read as GRAYSCALE", np.fromfile(raw, np.uint8).reshape(n, n)
                                  if os.path.exists(raw) else None),
                                 ("GeoTIFF export", np.asarray(Image.open(tif)).astype(np.uint8)
                                  if os.path.exists(tif) else None)):
                    if img is None:
                        check(False, f"{what} at resolution {res}: no {how}")
                        continue
                    if how == "GeoTIFF export" and img.max() <= 1:  # a 1-bit TIFF: 1 is white
                        img = img * 255
                    on_white, on_black = np.unique(img[white]), np.unique(img[black])
                    print(f"{what}, resolution {res}, {how}: white reads {on_white.tolist()}, "
                          f"black {on_black.tolist()}")
                    check(on_white.tolist() == [255], f"{what} at resolution {res}, {how}: white reads "
                                                      f"{on_white.tolist()}")
                    check(on_black.tolist() == [0], f"{what} at resolution {res}, {how}: black reads "
                                                    f"{on_black.tolist()}")


MEANS_MONO_CASES = [("int16", -9999, 2), ("float", None, 3), ("multi16", (5, 6), 1), ("multi8", None, 2),
                    ("rgb16", (0, 0, 0), 1),
                    # Sizes that leave partial blocks, with zeros as samples where there is no no-data.
                    ("int16", None, 1, (1001, 613)), ("uint16", 7, 2, (1024, 1024)), ("float", -1.5, 1, (257, 513)),
                    ("double", None, 2, (1, 1))]


# MEANS_MONO_CASES are judged by check_monolithic_model.py (single_sections): a model of the
# coverage-wide levels, tile by tile.


# ---- behaviour: geometry, gaps, rebuilds, deletes and refusals ----
def q(s, sql):
    return s.add("sql " + sql)


def check_behaviour(tmp):
    d = os.path.join(tmp, "behaviour")
    os.makedirs(d)
    s = Session(d)
    # Two sections with a gap, an 8-bit RGB coverage.
    s.add(f"coverage g rgb8 0x25 {TILE} 1.0")
    a = smooth("rgb8", 512, 512, 1).astype(np.uint8)
    s.section("g", "west", 0.0, 512.0, a)
    s.section("g", "east", 2048.0, 512.0, a)
    s.add("build_all g 0")
    g_sections = q(s, "SELECT Count(*) FROM g_tiles WHERE pyramid_level = 1 AND section_id IS NOT NULL")
    s.add("mono g 1")
    g_left = q(s, "SELECT Count(*) FROM g_tiles WHERE pyramid_level > 0 AND section_id IS NOT NULL")
    g_gap = q(s, "SELECT Count(*) FROM g_tiles WHERE pyramid_level = 1 AND MbrMaxX(geometry) > 512 AND "
                 "MbrMinX(geometry) < 2048")
    g_edge = q(s, "SELECT Max(MbrMaxX(geometry)), Min(MbrMinY(geometry)) FROM g_tiles WHERE pyramid_level > 0")
    g_l1 = q(s, "SELECT Count(*) FROM g_tiles WHERE pyramid_level = 1")
    # 1000 x 1000 at scale 1: levels 1 to 3, and the section pyramid is gone.
    s.add(f"coverage k gray8 0x25 {TILE} 1.0")
    s.section("k", "s", 0.0, 1000.0, smooth("gray8", 1000, 1000, 4)[..., :1].astype(np.uint8))
    s.add("build k s 0")
    s.add("mono k 1")
    k_levels = s.add("levels k")
    k_sect = q(s, "SELECT Count(*) FROM k_tiles WHERE section_id IS NOT NULL AND pyramid_level > 0")
    # Forced and unforced rebuilds, deletes.
    s.add(f"coverage f uint16 0x22 {TILE} 1.0")
    s.section("f", "s", 0.0, 600.0, smooth("uint16", 600, 1000, 6))
    s.section("f", "small", 5000.0, 100.0, smooth("uint16", 100, 200, 6))
    ids = "SELECT Group_Concat(tile_id) FROM f_tiles WHERE pyramid_level > 0 AND section_id = 1"
    s.add("build f s 0")
    f_first = q(s, ids)
    s.add("build f s 0")
    f_again = q(s, ids)
    s.add("build f s 1")
    f_forced = q(s, ids)
    s.add("build f small 0")
    f_small = q(s, "SELECT pyramid_level, Count(*) FROM f_tiles WHERE section_id = 2 GROUP BY pyramid_level")
    s.add("delete f nosuch")
    s.add("delete f small")
    s.add("delete f small")
    f_deleted = q(s, "SELECT Count(*) FROM f_tiles WHERE section_id = 2 AND pyramid_level > 0")
    f_levels = q(s, "SELECT Count(*) FROM f_levels")
    s.add("delete_all f")
    f_all = q(s, "SELECT (SELECT Count(*) FROM f_tiles WHERE pyramid_level > 0), (SELECT Count(*) FROM f_levels), "
                 "(SELECT Count(*) FROM f_tile_data)")
    # Failed and refused builds keep what was there.
    s.add("build f s 0")
    count = "SELECT Count(*) FROM f_tiles WHERE pyramid_level > 0"
    f_before = q(s, count)
    q(s, "DROP TRIGGER f_tile_data_update")
    q(s, "UPDATE f_tile_data SET tile_data_odd = x'00112233' WHERE tile_id = 1")
    s.add("mono f 1")
    s.add("build f s 1")
    f_after = q(s, count)
    f_levels_after = q(s, "SELECT Count(*) FROM f_levels")
    s.add(f"coverage g2 gray2 0x25 {TILE} 1.0")
    s.section("g2", "s", 0.0, 300.0, (np.arange(300 * 300).reshape(300, 300) % 4).astype(np.uint8))
    s.add("build g2 s 1")
    s.add("mono g2 1")
    g2_levels = q(s, "SELECT Count(*) FROM g2_levels")
    s.add(f"coverage big mono 0x30 {TILE} 1.0")
    q(s, "INSERT INTO big_sections (section_name, width, height, geometry) VALUES ('huge', 20000, 20000, "
         "BuildMbr(0, 0, 20000, 20000, 4326))")
    s.add("build big huge 0")
    s.add("build_all f 1")
    f_all_after = q(s, count)
    s.add(f"coverage e int8 0x22 {TILE} 1.0")
    s.add("build_all e 0")
    # A section pyramid has no tile where no base tile's centre lies: 9 x 3 base tiles give two
    # level-1 cells; without the ninth column only one tile is made.
    # A stored extent far beyond the coverage's pixels is refused before anything is deleted.
    q(s, "UPDATE raster_coverages SET extent_maxx = 1e12 WHERE coverage_name = 'k'")
    s.add("mono k 1")
    k_kept = q(s, "SELECT Count(*) FROM k_tiles WHERE pyramid_level > 0")
    s.add(f"coverage v uint8 0x22 {TILE} 1.0")
    s.section("v", "s", 0.0, 600.0, smooth("uint8", 600, 2100, 8))
    q(s, "DELETE FROM v_tiles WHERE pyramid_level = 0 AND MbrMinX(geometry) >= 2048")
    s.add("build v s 0")
    v_tiles = q(s, "SELECT Count(*), Min(MbrMinX(geometry)), Max(MbrMaxX(geometry)) FROM v_tiles WHERE pyramid_level = 1")
    lines, err = s.run()
    rcs = [r[0] for r in answers(lines, "rc")]
    want_rcs = ["0", "0", "0", "0", "0", "0", "0", "0", "-1", "0", "0", "0", "0", "-1", "-1", "0", "-1", "-1",
                "-1", "0", "-1", "0"]
    check(rcs == want_rcs, f"results {rcs}, expected {want_rcs}")
    r = rows_of(lines)
    check(r[g_sections] == ["2"], f"one level-1 tile per section: {r[g_sections]}")
    check(r[g_left] == ["0"], f"section pyramids are gone after the coverage-wide build: {r[g_left]}")
    check(r[g_gap] == ["0"] and r[g_l1] == ["2"], f"no level-1 tile over the gap: {r[g_gap]} of {r[g_l1]}")
    check(r[g_edge] == ["2560.0|0.0"], f"footprints clipped to the extent: {r[g_edge]}")
    check([x.split("|")[0] for x in r[k_levels]] == ["0", "1", "2", "3"] and
          [float(x.split("|")[1]) for x in r[k_levels]] == [1.0, 2.0, 4.0, 8.0],
          f"1000 x 1000 at scale 1: levels {r[k_levels]}")
    check(r[k_sect] == ["0"], f"1000 x 1000: no section pyramid left: {r[k_sect]}")
    check(r[f_first] == r[f_again] and r[f_first] != ["NULL"], f"unforced rebuild: {r[f_first]} {r[f_again]}")
    check(r[f_forced] != r[f_first] and r[f_forced] != ["NULL"], f"forced rebuild: {r[f_first]} {r[f_forced]}")
    check(r[f_small] == ["0|1", "1|1"], f"a section of one tile gets exactly level 1: {r[f_small]}")
    check(r[f_deleted] == ["0"] and r[f_levels] == ["2"], f"delete keeps the level rows: {r[f_deleted]} {r[f_levels]}")
    check(r[f_all] == ["0|1|13"], f"delete of all pyramids: {r[f_all]}")
    check(r[f_before] == r[f_after] and r[f_before] != ["0"], f"failed builds keep the pyramid: {r[f_before]} {r[f_after]}")
    check(r[f_levels_after] == ["2"], f"failed builds keep the level rows: {r[f_levels_after]}")
    check(r[g2_levels] == ["2"], f"a 2-bit GRAYSCALE section pyramid keeps its level through a refused "
                                 f"coverage-wide build: {r[g2_levels]}")
    check(r[f_all_after] == r[f_before], f"a failed build of all sections changes nothing: {r[f_all_after]}")
    check(r[k_kept] == ["6"], f"the refused build kept the coverage-wide pyramid: {r[k_kept]}")
    check("is too large for a Monolithic pyramid" in err, "extent bound message")
    check(r[v_tiles] == ["1|0.0|2048.0"], f"no section tile over the missing base tiles: {r[v_tiles]}")
    check("ERROR: unsupported Monolithic pyramid type" in err, "monolithic refusal message")
    check("is too large for its pyramid" in err, "raw-pixel bound message")


# ---- 2- and 4-bit GRAYSCALE section pyramids: 8-bit grey levels ----
GRAY_RAMPS = {"gray2": np.array([0, 86, 170, 255]), "gray4": np.array(
    [0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255])}


def check_low_gray_sections(tmp):
    """Each level against numpy's 8 x 8 block means of the level below as stored (level 0 through
    the grey ramp of its depth); with a no-data pixel the first level cannot hold it and fails."""
    for kind, nodata in (("gray2", None), ("gray4", None), ("gray2", 1), ("gray4", 9)):
        d = os.path.join(tmp, f"low_{kind}_{nodata}")
        os.makedirs(d)
        s = Session(d)
        w, h = 2600, 700
        top = len(GRAY_RAMPS[kind])
        y, x = np.mgrid[0:h, 0:w]
        idx = np.clip((0.5 + 0.45 * np.sin(x / 41.0) * np.cos(y / 29.0)) * top, 0, top - 1).astype(np.uint8)
        s.add(f"coverage c {kind} 0x25 {TILE} 1.0 {'' if nodata is None else nodata}")
        s.section("c", "s1", 0.0, float(h), idx, zero=True)
        s.add("build c s1 0")
        s.add("levels c")
        s.add(f"dump c {d}")
        lines, err = s.run()
        what = f"{kind} section pyramid{'' if nodata is None else f' with no-data {nodata}'}"
        if nodata is not None:
            check(answers(lines, "rc") == [["-1"]], f"{what}: the level fails")
            check("ERROR: unable to create a Pyramid Tile" in err, f"{what}: names its reason")
            continue
        check(answers(lines, "rc") == [["0"]], f"{what}: build succeeded ({err[-300:]})")
        tiles = read_tiles(lines, d, "gray8")
        check(len(rows_of(lines)[0]) == 3, f"{what}: levels {rows_of(lines)[0]}")
        below = GRAY_RAMPS[kind][idx].astype(np.float64)
        for lvl in (1, 2):
            mine = [t for t in tiles if t["level"] == lvl]
            check(mine and all(t["sample"] == 0xA5 and t["pixel"] == 0x13 and t["compression"] == 0x26 for t in mine),
                  f"{what} level {lvl}: 8-bit grey JPEG tiles")
            res = 8.0 ** lvl
            lw, lh = -(-w // 8 ** lvl), -(-h // 8 ** lvl)
            got, msk = mosaic(tiles, lvl, 0.0, float(h), res, 0, np.uint8, 1)
            bh, bw = -(-below.shape[0] // 8), -(-below.shape[1] // 8)
            padded = np.zeros((bh * 8, bw * 8))
            padded[:below.shape[0], :below.shape[1]] = below
            weight = np.zeros((bh * 8, bw * 8))
            weight[:below.shape[0], :below.shape[1]] = 1
            want = padded.reshape(bh, 8, bw, 8).sum(axis=(1, 3)) / weight.reshape(bh, 8, bw, 8).sum(axis=(1, 3))
            want = np.floor(want + 0.5)[:lh, :lw]
            check((msk[:lh, :lw] == 1).all() and (msk[lh:] == 0).all() and (msk[:, lw:] == 0).all(),
                  f"{what} level {lvl}: mask covers the level")
            diff = np.abs(got[:lh, :lw, 0].astype(np.int32) - want.astype(np.int32))
            own = jpeg_error(want, 80)
            print(f"{what} level {lvl}: vs numpy block means mean {diff.mean():.2f} max {diff.max()}, "
                  f"PIL's own JPEG error mean {own.mean():.2f} max {own.max()}")
            check(diff.mean() <= own.mean() + 0.5 and diff.max() <= max(own.max() + 16, 48),
                  f"{what} level {lvl}: mean {diff.mean():.2f}, max {diff.max()}")
            below = got[:lh, :lw, 0].astype(np.float64)
        # Read back at level 1 in the coverage's own depth: the nearest grey level of the ramp.
        s.add(f"read c {w // 8} {h // 8} 0 {float(h)} 8.0 {os.path.join(d, 'read1.raw')}")
        lines, err = s.run()
        check(answers(lines, "read") and answers(lines, "read")[0][0] == "0", f"{what}: level 1 reads back")



# ---- coverage-wide DATAGRID grids: resolutions a double cannot hold, sections, gaps ----
def reduce_datagrid(val, msk, f, nd):
    """f x f means of a level as stored: samples under mask 0 are no samples at all and no-data
    samples are left out, a block is kept when its valid samples outnumber its no-data ones; sums in the C
    order (rows, then columns), integers truncated, floats rounded to single precision."""
    h, w = val.shape[0] // f * f, val.shape[1] // f * f
    v = val[:h, :w].astype(np.float64).reshape(h // f, f, w // f, f)
    inside = (msk[:h, :w] != 0).reshape(h // f, f, w // f, f)
    isnd = (val[:h, :w] == nd).reshape(h // f, f, w // f, f)
    ok = inside & ~isnd
    total = np.zeros((h // f, w // f))
    count = np.zeros((h // f, w // f))
    nodata = np.zeros((h // f, w // f))
    for i in range(f):
        for j in range(f):
            total = total + np.where(ok[:, i, :, j], v[:, i, :, j], 0.0)
            count = count + ok[:, i, :, j]
            nodata = nodata + (inside & isnd)[:, i, :, j]
    true_mean = total / np.maximum(count, 1)
    mean = true_mean.astype(val.dtype) if val.dtype.kind == "f" else np.trunc(true_mean).astype(val.dtype)
    return off_no_data(mean, true_mean, nd), count > nodata


GRID_CASES = [
    # kind, resolution, scale, sections as (minx in pixels, width, height)
    *[("float", res, scale, [(0, 400, 300)]) for res in (1.0, 0.3, 1.0 / 3.0, 0.7) for scale in (1, 2)],
    ("int16", 1.0, 1, [(0, 403, 300)]),
    ("int16", 1.0, 1, [(0, 300, 200), (300, 300, 200)]),
    ("int16", 1.0, 2, [(0, 300, 200), (400, 300, 200)]),
    # Two sections abutting at an odd offset: every shared block pools both sides.
    *[("int16", res, scale, [(0, 1001, 200), (1001, 515, 200)]) for res in (1.0, 0.7) for scale in (1, 2)],
]


# GRID_CASES are judged by check_monolithic_model.py (grid_sections).


# ---- block means that land on the no-data value ----
# kind, no-data value, the two values of a checkerboard whose blocks' means land on it (after
# truncation for integers).
NODATA_MEAN_CASES = [("int8", -100, (-99, -101)), ("uint8", 0, (1, 2)), ("uint32", 7, (6, 9)),
                     ("uint32", 7, (5, 9)), ("float", -9999, (-9998.5, -9999.5))]


def check_nodata_means(tmp):
    """Section (8 x 8) and coverage-wide (2 x 2) levels of a field with checkerboard patches whose
    block means are the no-data value: every such block stays drawn, never the no-data value, and
    each level equals numpy's reduction with the same rule."""
    for n, (kind, nd, (lo, hi)) in enumerate(NODATA_MEAN_CASES):
        dt = np.dtype(DTYPES[kind])
        h, w = 200, 300
        img = smooth(kind, h, w, 40 + n)[..., 0]
        yy, xx = np.mgrid[0:h, 0:w]
        board = np.where((yy + xx) % 2 == 0, lo, hi).astype(dt)
        patch = (yy < 64) & (xx < 96)
        img = np.where(patch, board, img)
        img[96:104, 0:40] = nd  # plain no-data blocks stay no-data
        for builder in ("section", "mono"):
            d = os.path.join(tmp, f"nd{n}_{builder}")
            os.makedirs(d)
            s = Session(d)
            s.add(f"coverage c {kind} 0x22 {TILE} 1.0 {nd}")
            s.section("c", "s1", 0.0, float(h), img[..., None], zero=True)
            s.add("build c s1 0" if builder == "section" else "mono c 1")
            s.add(f"dump c {d}")
            lines, err = s.run()
            what = f"{kind} no-data {nd} {builder}"
            check(answers(lines, "rc") == [["0"]], f"{what}: build succeeded ({err[-300:]})")
            tiles = read_tiles(lines, d, kind)
            f = 8 if builder == "section" else 2
            full = np.zeros((TILE, 2 * TILE), dt)
            full[...] = nd
            full[:h, :w] = img
            inside = np.zeros(full.shape, np.uint8)
            inside[:h, :w] = 1
            if builder == "section":
                want, keep = block_mean(full[..., None], f, [nd], mask=inside)
                want = want[..., 0]
            else:
                want, keep = reduce_datagrid(full, inside, f, np.array(nd, dt))
            got, msk = mosaic(tiles, 1, 0.0, float(h), float(f), nd, dt, 1)
            check(got is not None, f"{what}: level 1 stored")
            if got is None:
                continue
            got = got[..., 0]
            lh, lw = -(-h // f), -(-w // f)
            # Section levels keep no-data blocks as the no-data value under a mask of the level;
            # coverage-wide levels leave them out of the mask.
            drawn = msk.astype(bool) if builder == "mono" else (msk.astype(bool) & (got != dt.type(nd)))
            k = keep[:lh, :lw]
            check((drawn[:lh, :lw] == k).all(), f"{what}: {np.count_nonzero(drawn[:lh, :lw] != k)} pixels drawn "
                                                f"otherwise than numpy's")
            differ = np.count_nonzero(got[:lh, :lw][k] != want[:lh, :lw][k])
            check(differ == 0, f"{what}: {differ} pixels differ from numpy")
            ph, pw = 64 // f, 96 // f
            check(bool(drawn[:ph, :pw].all()) and not (got[:ph, :pw] == dt.type(nd)).any(),
                  f"{what}: blocks whose mean is the no-data value stay drawn and off it")
            check(not drawn[96 // f:104 // f, 0:40 // f].any(), f"{what}: no-data blocks stay no-data")
    # A section that is not there is refused with its reason.
    s.add("build c nosuch 0")
    lines, err = s.run()
    check(answers(lines, "rc") == [["-1"]] and 'coverage "c" has no such section' in err,
          f"pyramid of a missing section: {answers(lines, 'rc')} {err[-300:]!r}")


PARTS = {"behaviour": check_behaviour, "nodata_means": check_nodata_means, "mean_sections": check_mean_sections, "drawn_sections": check_drawn_sections,
         "drawn_monolithic": check_drawn_monolithic,
         "raw_sections": check_raw_sections,
         "monolithic_averaging": check_monolithic_averaging, "monochrome_white": check_monochrome_white,
         "low_gray_sections": check_low_gray_sections}


def main():
    """usage: check_pyramids.py [PART ...]: the named parts of PARTS, or all of them."""
    names = sys.argv[1:] or list(PARTS)
    unknown = [n for n in names if n not in PARTS]
    if unknown:
        sys.exit(f"unknown parts {unknown}; the parts are {list(PARTS)}")
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            PARTS[name](tmp)
    print(f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
