"""Coverage-wide pyramid levels of DATAGRID, MULTIBAND, 16-bit RGB, grey, RGB and 8-bit PALETTE
coverages against a numpy model of how a level is made, written from the description of the
builder rather than from its code.

For each tile of a level, on the level's grid from the extent's north-west corner: the stored
tiles of the level below whose rectangle meets it, the smallest first (then in the order they
were stored), are each reduced by the level's factor on their own and pasted at their offset
from the tile's corner, truncated toward zero (an offset within 1e-6 below a whole pixel is that
pixel); later tiles over earlier ones.
- DATAGRID: the factor x factor block of a tile's samples (its mask not consulted); a sample
  equal to the no-data value (the no-data pixel's, else 0) is no-data, the others are averaged
  in double precision; the pixel is drawn only when the valid samples outnumber the no-data
  ones, integers truncated toward zero, floats rounded to their type. A mean on the no-data
  pixel's value moves one step off it, toward the true mean (up when it is the mean itself).
- MULTIBAND and 16-bit RGB: a pixel is skipped when its tile's mask is 0 there or every band is
  the no-data pixel's; the bands of the others are averaged and truncated; drawn only when the
  valid pixels outnumber the skipped ones. A pixel whose every band lands on the no-data pixel
  moves its band farthest from it.
- Grey, RGB and 8-bit PALETTE: each tile of the level below, as colours with opacity (masked
  pixels transparent), is drawn reduced by the factor over the ones before it: each reduced
  pixel the box mean of its block with transparent pixels counting as nothing (premultiplied),
  composed source over destination; a pixel at least half opaque (alpha byte >= 128) is drawn in
  its colour. These levels are stored as JPEG: their masks are compared exactly and their values
  within the JPEG's own error.
A tile with nothing drawn is not stored; a tile drawn everywhere has no mask. Every stored pixel
of the lossless kinds (under the mask too) equals the model's.

Cases: {every such kind} x {1, 2, 3 and 5 sections: abutting at an odd column, overlapping, with
gaps, at odd offsets} x {levels 1-3}, and the three kept rules by their own cases: resolution
0.3, where offsets fall a hair below whole pixels (plain truncation would leave a seam); block
means on the no-data value; a PALETTE level with a white no-data pixel.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_pyramids as cp  # noqa: E402
from check_pyramids import TILE, Session, answers, check, np, read_tiles, smooth  # noqa: E402

GRID = ("int8", "uint8", "int16", "uint16", "int32", "uint32", "float", "double")
BANDS_KINDS = ("multi8", "multi16", "multi16x3", "rgb16")
DRAWN = ("gray8", "rgb8", "pal8")
cp.DTYPES["multi16x3"] = np.uint16
cp.BANDS["multi16x3"] = 3

# Sections as (column, row, width, height) in pixels from the north-west corner of the layout.
LAYOUTS = {
    "one": [(0, 0, 613, 401)],
    "two abutting at an odd column": [(0, 0, 301, 300), (301, 0, 300, 300)],
    "three overlapping": [(0, 0, 400, 300), (250, 101, 400, 300), (123, 37, 301, 263)],
    "five with gaps at odd offsets": [(0, 0, 200, 150), (333, 0, 201, 150), (77, 211, 150, 123), (555, 181, 171, 170),
                                      (901, 5, 99, 300)],
}
TOP = 1000  # maxy of the layout's first row at resolution 1


def whole_pixel_offset(v):
    r = round(v)
    return int(r) if abs(v - r) <= 1e-6 else int(np.trunc(v))


def grid_reduce(px, nd, f):
    """One DATAGRID tile reduced by f: values and mask. nd: the no-data pixel's value or None."""
    v = px[..., 0]
    h, w = v.shape
    oh, ow = h // f, w // f
    ndv = v.dtype.type(0 if nd is None else nd)
    b = v[:oh * f, :ow * f].reshape(oh, f, ow, f)
    total = np.zeros((oh, ow))
    valid = np.zeros((oh, ow), np.int64)
    nodata = np.zeros((oh, ow), np.int64)
    for i in range(f):  # rows, then columns: the order in which the sums are made
        for j in range(f):
            s = b[:, i, :, j]
            isnd = s == ndv
            total = total + np.where(isnd, 0.0, s.astype(np.float64))
            valid += ~isnd
            nodata += isnd
    true_mean = total / np.maximum(valid, 1)
    with np.errstate(invalid="ignore", over="ignore"):
        mean = true_mean.astype(v.dtype) if v.dtype.kind == "f" else np.trunc(true_mean).astype(v.dtype)
    if nd is not None:
        mean = cp.off_no_data(mean, true_mean, ndv)
    keep = valid > nodata
    return np.where(keep, mean, ndv)[..., None], keep


def bands_reduce(px, mask, nd, f):
    """One MULTIBAND (or 16-bit RGB) tile reduced by f. nd: the no-data pixel's bands or None."""
    h, w, nb = px.shape
    oh, ow = h // f, w // f
    x = px[:oh * f, :ow * f].reshape(oh, f, ow, f, nb)
    m = np.ones((h, w), bool) if mask is None else mask.astype(bool)
    m = m[:oh * f, :ow * f].reshape(oh, f, ow, f)
    ndv = np.array(nd if nd is not None else [0] * nb, px.dtype)
    total = np.zeros((oh, ow, nb))
    valid = np.zeros((oh, ow), np.int64)
    skipped = np.zeros((oh, ow), np.int64)
    for i in range(f):
        for j in range(f):
            s = x[:, i, :, j, :]
            skip = ~m[:, i, :, j]
            if nd is not None:
                skip = skip | np.all(s == ndv, axis=-1)
            total = total + np.where(skip[..., None], 0.0, s.astype(np.float64))
            valid += ~skip
            skipped += skip
    true_mean = total / np.maximum(valid, 1)[..., None]
    mean = np.trunc(true_mean).astype(px.dtype)
    if nd is not None:
        mean = cp.off_no_data_pixels(mean, true_mean, ndv)
    keep = valid > skipped
    return np.where(keep[..., None], mean, ndv), keep


def rgba_of(tile, kind):
    """A stored tile as straight colours (float) and opacity 0..1."""
    px = tile["px"]
    if px.shape[2] == 1 and kind == "pal8" and tile["level"] == 0:
        rgb = cp.palette("pal8")[px[..., 0]]
    elif px.shape[2] == 1:
        rgb = np.repeat(px.astype(np.float64), 3, -1)
    else:
        rgb = px.astype(np.float64)
    alpha = np.ones(px.shape[:2]) if tile["mask"] is None else tile["mask"].astype(np.float64)
    return rgb, alpha


def drawn_reduce(rgb, alpha, f):
    """Premultiplied box means of f x f blocks: colour times opacity, and opacity."""
    h, w = alpha.shape
    oh, ow = h // f, w // f
    a = alpha[:oh * f, :ow * f].reshape(oh, f, ow, f).mean(axis=(1, 3))
    c = (rgb * alpha[..., None])[:oh * f, :ow * f].reshape(oh, f, ow, f, 3).mean(axis=(1, 3))
    return c, a


class Kind:
    def __init__(self, name):
        self.name = name
        self.drawn = name in DRAWN
        self.dtype = np.dtype(np.uint8 if self.drawn else cp.DTYPES[name])
        self.bands = 3 if name in ("rgb8", "pal8") else (1 if name == "gray8" else cp.BANDS.get(name, 1))


def model_level(kind, lower, extent, res_k, f, nd, tile=TILE):
    """The tiles of level k from the stored tiles of the level below: {rect: (px, mask)}."""
    minx, miny, maxx, maxy = extent
    tile_x, tile_y = tile * res_k, tile * res_k
    rows = 0
    while maxy - rows * tile_y >= miny:
        rows += 1
    cols = 0
    while minx + cols * tile_x <= maxx:
        cols += 1
    order = sorted(lower, key=lambda t: ((t["rect"][2] - t["rect"][0]) * (t["rect"][3] - t["rect"][1]), t["id"]))
    reduced = {}
    out = {}
    for row in range(rows):
        y = maxy - row * tile_y
        for col in range(cols):
            x = minx + col * tile_x
            fminx, fminy, fmaxx, fmaxy = x, y - tile_y, x + tile_x, y
            if kind.drawn:
                canvas_c = np.zeros((tile, tile, 3))
                canvas_a = np.zeros((tile, tile))
            else:
                val = np.empty((tile, tile, kind.bands), kind.dtype)
                val[...] = np.array(nd if nd is not None else [0] * kind.bands, kind.dtype)
                msk = np.zeros((tile, tile), bool)
            for t in order:
                r = t["rect"]
                if r[0] > fmaxx or r[2] < fminx or r[1] > fmaxy or r[3] < fminy:
                    continue
                ox = whole_pixel_offset((r[0] - x) / res_k)
                oy = whole_pixel_offset((y - r[3]) / res_k)
                rw, rh = t["w"] // f, t["h"] // f
                if ox >= tile or oy >= tile or ox + rw <= 0 or oy + rh <= 0:
                    continue
                if t["id"] not in reduced:
                    if kind.drawn:
                        reduced[t["id"]] = drawn_reduce(*rgba_of(t, kind.name), f)
                    elif kind.name in GRID:
                        reduced[t["id"]] = grid_reduce(t["px"], None if nd is None else nd[0], f)
                    else:
                        reduced[t["id"]] = bands_reduce(t["px"], t["mask"], nd, f)
                a, b = reduced[t["id"]]
                # The part of the reduced tile that lands inside this one.
                i0, i1 = max(0, -oy), min(rh, tile - oy)
                j0, j1 = max(0, -ox), min(rw, tile - ox)
                dst = (slice(oy + i0, oy + i1), slice(ox + j0, ox + j1))
                if kind.drawn:
                    sc, sa = a[i0:i1, j0:j1], b[i0:i1, j0:j1]
                    canvas_c[dst] = sc + canvas_c[dst] * (1.0 - sa[..., None])
                    canvas_a[dst] = sa + canvas_a[dst] * (1.0 - sa)
                else:
                    sv, sm = a[i0:i1, j0:j1], b[i0:i1, j0:j1]
                    region = val[dst]
                    region[sm] = sv[sm]
                    msk[dst] |= sm
            if kind.drawn:
                msk = np.floor(np.minimum(canvas_a, 1.0) * 255.0 + 0.5) >= 128
                with np.errstate(invalid="ignore", divide="ignore"):
                    straight = np.where(canvas_a[..., None] > 0, canvas_c / np.maximum(canvas_a, 1e-300)[..., None], 0)
                straight = np.floor(np.clip(straight, 0, 255) + 0.5)
                val = straight[..., :1] if kind.bands == 1 else straight
            if not msk.any():
                continue
            rect = (x, max(y - tile_y, miny), min(x + tile_x, maxx), y)
            out[rect] = (val, None if msk.all() else msk.astype(np.uint8))
    return out


def key(rect):
    return tuple(round(v, 6) for v in rect)


def build_case(tmp, name, kind, sections, res=1.0, scale=1, nd=None, images=None, seed=0, zero=True, tile=TILE):
    """Builds the coverage; returns the dumped tiles by level, the extent and the images."""
    d = os.path.join(tmp, name)
    os.makedirs(d)
    s = Session(d)
    nd_text = "" if nd is None else " " + ",".join(repr(v) if isinstance(v, float) else str(v) for v in nd)
    s.add(f"coverage c {'pal8' if kind.name == 'pal8' else kind.name} {'0x25' if kind.drawn else '0x22'} {tile} "
          f"{res!r}{nd_text}")
    imgs = []
    for k, (c0, r0, w, h) in enumerate(sections):
        if images is not None:
            img = images[k]
        elif kind.name == "pal8":
            rng = np.random.default_rng(seed + k)
            idx = (rng.random((h // 8 + 1, w // 8 + 1)) * 256).astype(np.uint8)
            img = np.repeat(np.repeat(idx, 8, 0), 8, 1)[:h, :w, None].copy()
        else:
            img = smooth("rgb16" if kind.name == "multi16x3" else kind.name, h, w, seed + k)
            if kind.name == "gray8":
                img = img[..., :1].copy()
            if kind.name in GRID or kind.name in BANDS_KINDS:
                # Zeros and the no-data value as samples, in patches across block boundaries.
                img[3:40, 5:61] = 0
                if nd is not None:
                    img[50:90, 7:33] = np.array(nd, img.dtype)
            if kind.drawn:  # a sharp edge inside each section: a misplaced column shows
                img[:, w // 2:] = 255 - img[:, w // 2:]
        imgs.append(img)
        s.section("c", f"s{k}", c0 * res, (TOP - r0) * res, np.ascontiguousarray(img), zero=zero)
    s.add(f"mono c {scale}")
    s.add(f"dump c {d} all")
    lines, err = s.run()
    ok = answers(lines, "rc") == [["0"]]
    check(ok, f"{name}: build succeeded ({err[-300:]})")
    tiles = read_tiles(lines, d, "rgb8" if kind.name == "pal8" else kind.name)
    for t in tiles:  # one-byte samples come back as bytes: INT8 ones are signed
        if t["px"].dtype.itemsize == kind.dtype.itemsize and t["px"].dtype != kind.dtype:
            t["px"] = t["px"].view(kind.dtype)
    xs = [c0 * res for c0, _, _, _ in sections] + [(c0 + w) * res for c0, _, w, _ in sections]
    ys = [(TOP - r0) * res for _, r0, _, _ in sections] + [(TOP - r0) * res - h * res for _, r0, _, h in sections]
    extent = (min(xs), min(ys), max(xs), max(ys))
    return tiles, extent, ok


def judge(name, kind, tiles, extent, res, scale, nd, levels_wanted=3, tile=TILE):
    """Every level against the model made from the stored level below; the number of levels."""
    step = {1: 2, 2: 4, 3: 8}[scale]
    # The builder stops one level after the first whose one tile covers the extent.
    last, g = 1, step
    while not (extent[0] + tile * res * g > extent[2] and extent[3] - tile * res * g < extent[1]):
        last, g = last + 1, g * step
    last += 1
    lvl, f = 1, step
    stats = []
    while lvl <= last and any(t["level"] == lvl - 1 for t in tiles):
        lower = [t for t in tiles if t["level"] == lvl - 1]
        want = model_level(kind, lower, extent, res * f, step, nd, tile)
        got = {key(t["rect"]): t for t in tiles if t["level"] == lvl}
        if not want and not got:
            break
        wk = {key(r): v for r, v in want.items()}
        check(set(got) == set(wk), f"{name} level {lvl}: tiles {sorted(set(got) ^ set(wk))[:3]} on one side only")
        bad_mask = bad_px = 0
        diffs, errs = [], []
        for k in sorted(set(got) & set(wk)):
            t = got[k]
            wv, wm = wk[k]
            gm = np.ones((tile, tile), np.uint8) if t["mask"] is None else t["mask"]
            em = np.ones((tile, tile), np.uint8) if wm is None else wm
            bad_mask += int(np.count_nonzero(gm != em)) + (0 if (t["mask"] is None) == (wm is None) else 1)
            if kind.drawn:
                m = (gm == 1) & (em == 1)
                diffs.append(np.abs(t["px"].astype(np.int32) - wv.astype(np.int32))[m])
                errs.append(cp.jpeg_error(wv.astype(np.uint8), 80)[m])
            else:
                g, w = t["px"], wv
                same = (g == w) | ((g != g) & (w != w))
                bad_px += int(np.count_nonzero(~same))
        check(bad_mask == 0, f"{name} level {lvl}: {bad_mask} mask bytes differ from the model")
        if kind.drawn and diffs:
            d, e = np.concatenate(diffs), np.concatenate(errs)
            mean_tol, max_tol = e.mean() + 1.0, max(int(e.max()) + 16, 40)
            check(d.mean() <= mean_tol and d.max() <= max_tol,
                  f"{name} level {lvl}: values vs the model mean {d.mean():.2f} max {d.max()} (the JPEG's own "
                  f"error mean {e.mean():.2f} max {e.max()})")
            stats.append(f"L{lvl} {len(got)} tiles, values within {d.mean():.2f}/{d.max()} (JPEG {e.mean():.2f})")
        else:
            check(bad_px == 0, f"{name} level {lvl}: {bad_px} pixels differ from the model")
            stats.append(f"L{lvl} {len(got)} tiles")
        lvl, f = lvl + 1, f * step
    check(not any(t["level"] > last for t in tiles), f"{name}: levels past {last}")
    check(lvl - 1 >= levels_wanted, f"{name}: {lvl - 1} levels")
    print(f"{name}: " + ("; ".join(stats) if stats else "no level has a tile, as the model has none"))
    return lvl - 1


NODATA = {"int8": (-100,), "uint8": (7,), "int16": (-9999,), "uint16": (65535,), "int32": (-5,), "uint32": (7,),
          "float": (-9999.0,), "double": (-1.5,), "multi8": (1, 2, 3, 4), "multi16": (0, 0), "multi16x3": (9, 9, 9),
          "rgb16": (0, 0, 0)}


def check_matrix(tmp, kinds):
    """Every kind in every layout at levels 1-3; the DATAGRID and band kinds with and without a
    no-data pixel (alternating by layout)."""
    n = 0
    for kname in kinds:
        kind = Kind(kname)
        for li, (lname, sections) in enumerate(LAYOUTS.items()):
            nd = None if kind.drawn or li % 2 == 1 else NODATA[kname]
            name = f"{kname} {lname}" + (f" no-data {nd}" if nd else "")
            tiles, extent, ok = build_case(tmp, f"m{n}", kind, sections, nd=nd, seed=10 * n)
            n += 1
            if ok:
                judge(name, kind, tiles, extent, 1.0, 1, nd)


def check_grid_kinds(tmp):
    check_matrix(tmp, GRID)


def check_band_kinds(tmp):
    check_matrix(tmp, BANDS_KINDS)


def check_drawn_kinds(tmp):
    check_matrix(tmp, DRAWN)


def check_kept_rules(tmp):
    """The three rules kept over the plain algorithm, each by its own case."""
    # 1. Resolution 0.3: two sections abutting at a tile column. Some offsets fall a hair below a
    # whole pixel; taken as that pixel the levels have no seam, where truncation leaves one.
    sections = [(0, 0, 512, 300), (512, 0, 300, 300)]
    for kname in ("float", "multi16", "rgb8"):
        kind = Kind(kname)
        tiles, extent, ok = build_case(tmp, f"seam_{kname}", kind, sections, res=0.3, seed=3)
        if not ok:
            continue
        judge(f"{kname} at resolution 0.3, sections abutting at column 512", kind, tiles, extent, 0.3, 1, None)
        hair = [(t["rect"][0] - extent[0]) / (0.3 * 2) for t in tiles if t["level"] == 0]
        near = [v for v in hair if v != int(v) and whole_pixel_offset(v) != int(np.trunc(v))]
        check(bool(near), f"{kname} at resolution 0.3: an offset a hair below a whole pixel ({near[:2]})")
        lvl1 = [t for t in tiles if t["level"] == 1]
        # Level 1 spans 406 columns: the first tile's every row is drawn up to the level's edge.
        first = [t for t in lvl1 if abs(t["rect"][0] - extent[0]) < 1e-9 and abs(t["rect"][3] - extent[3]) < 1e-9]
        mk = first[0]["mask"] if first else None
        seam = mk is not None and not mk[:150, 255].all()
        check(first and not seam, f"{kname} at resolution 0.3: no seam at level-1 column 255")
        print(f"{kname} at resolution 0.3: offsets {near[:2]} taken as whole pixels; no seam")
    # 2. Block means on the no-data value move one step off it, by sample and by pixel.
    h, w = 128, 256
    yy, xx = np.mgrid[0:h, 0:w]
    for kname, nd, lo, hi in (("int16", (-100,), -99, -101), ("uint32", (7,), 6, 9), ("float", (-9999.0,), -9998.5,
                                                                                          -9999.5),
                              ("multi16", (10, 10), 9, 11)):
        kind = Kind(kname)
        img = np.where((yy + xx) % 2 == 0, lo, hi).astype(kind.dtype)[..., None].repeat(kind.bands, -1)
        img[64:, :] = 500
        tiles, extent, ok = build_case(tmp, f"ndmean_{kname}", kind, [(0, 0, w, h)], nd=nd, images=[img])
        if not ok:
            continue
        judge(f"{kname} means on the no-data value {nd}", kind, tiles, extent, 1.0, 1, nd, levels_wanted=1)
        lvl1 = [t for t in tiles if t["level"] == 1]
        px = lvl1[0]["px"][:32, :128] if lvl1 else None
        onto = px is not None and bool(np.all(px == np.array(nd, kind.dtype), axis=-1).any())
        check(px is not None and not onto, f"{kname}: no level-1 pixel of the checkerboard lands on the no-data value")
    # 3. A PALETTE level with a white no-data pixel keeps drawn white one step off it: 254.
    # (The averaged low-depth PALETTE levels: judged in check_pyramids' monolithic_averaging.)


def check_single_sections(tmp):
    """Single sections of every DATAGRID and band kind at scales 1-3, sizes that leave partial
    blocks and a single pixel, edge tiles padded with the no-data value (or zeros) without a mask."""
    for n, (kname, nodata, scale, *size) in enumerate(cp.MEANS_MONO_CASES):
        w, h = size[0] if size else (900, 700)
        kind = Kind(kname)
        nd = None if nodata is None else tuple(nodata if isinstance(nodata, tuple) else (nodata,))
        img = smooth(kname, h, w, 2)
        img[: min(h, 9), : min(w, 3)] = 0
        if nd is not None:
            img[:50, :70] = np.array(nd, img.dtype)
        name = f"{kname} {w}x{h} scale {scale}" + (f" no-data {nd}" if nd else "")
        tiles, extent, ok = build_case(tmp, f"single{n}", kind, [(0, 0, w, h)], scale=scale, nd=nd, images=[img],
                                       zero=False)
        if ok:
            judge(name, kind, tiles, extent, 1.0, scale, nd, levels_wanted=0 if (w, h) == (1, 1) else 1)


def check_grid_sections(tmp):
    """INT16 and FLOAT DATAGRID sections at resolutions a double cannot hold (0.3, 1/3, 0.7),
    abutting at odd columns and with gaps, at scales 1 and 2, edge tiles masked over zeros."""
    for n, (kname, res, scale, sections) in enumerate(cp.GRID_CASES):
        kind = Kind(kname)
        layout = [(x0, 0, sw, sh) for x0, sw, sh in sections]
        imgs = []
        for k, (_, sw, sh) in enumerate(sections):
            img = smooth(kname, sh, sw, 20 + k)
            img[10:30, 5:40] = -9999
            imgs.append(img)
        tiles, extent, ok = build_case(tmp, f"grid{n}", kind, layout, res=res, scale=scale, nd=(-9999,), images=imgs)
        if ok:
            judge(f"{kname} at resolution {res:.6g} scale {scale}, sections {sections}", kind, tiles, extent, res,
                  scale, (-9999,), levels_wanted=2)


PARTS = {"grid_kinds": check_grid_kinds, "single_sections": check_single_sections,
         "grid_sections": check_grid_sections, "band_kinds": check_band_kinds, "drawn_kinds": check_drawn_kinds,
         "kept_rules": check_kept_rules}


def main():
    import tempfile
    names = sys.argv[1:] or list(PARTS)
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            PARTS[name](tmp)
    print(f"{len(cp.failures)} failures")
    sys.exit(1 if cp.failures else 0)


if __name__ == "__main__":
    main()
