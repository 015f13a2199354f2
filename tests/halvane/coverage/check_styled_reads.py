"""Styled reads of a DATAGRID elevation coverage (FLOAT and INT16) against a numpy rendering of the
same rules, pixel by pixel: Categorize and Interpolate colour maps (256 bins over the band's
range), the Normalize, gamma and histogram contrasts, a map of greys read as gray, the shaded
relief multiplied into the colours (projected and geographic scale), the brightness-only and the
plain relief written as gray, the background colour wherever no value lands, and the 256-entry
palette a MONOCHROME coverage gets from its foreground colour. The style documents are read here
with ElementTree, independently of the library's parser."""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
from contrast_bins import percentile_cuts  # noqa: E402
PROBE = probe("halvane/coverage", "coverage_styled_probe")
HUGE = 1.7976931348623157e308
SE = "{http://www.opengis.net/se}"
RGB, GRAYSCALE = 0x14, 0x13


def low_byte(v):
    v = np.asarray(v, dtype=np.float64)
    out = np.zeros(v.shape, dtype=np.int64)
    ok = np.isfinite(v) & (np.abs(v) < 9.2e18)
    out[ok] = np.trunc(v[ok]).astype(np.int64) & 0xFF
    out[~np.isnan(v) & (v >= 9.2e18)] = 255
    return out


def colour_of(text):
    t = text.strip().lstrip("#")
    return tuple(int(t[i:i + 2], 16) for i in (0, 2, 4))


def read_style(xml):
    root = ET.fromstring(xml)
    st = {"map": None, "contrast": None, "relief": None}
    cat = root.find(f"{SE}ColorMap/{SE}Categorize")
    inter = root.find(f"{SE}ColorMap/{SE}Interpolate")
    if cat is not None:
        values = [colour_of(v.text) for v in cat.findall(f"{SE}Value")]
        thresholds = [float(t.text) for t in cat.findall(f"{SE}Threshold")]
        pts = list(zip(thresholds, values[1:]))
        ranges = [(-HUGE, pts[0][0], values[0], values[0])]
        ranges += [(pts[k - 1][0], pts[k][0], pts[k - 1][1], pts[k - 1][1]) for k in range(1, len(pts))]
        ranges.append((pts[-1][0], HUGE, pts[-1][1], pts[-1][1]))
        st["map"] = (ranges, colour_of(cat.get("fallbackValue")), False, values)
    elif inter is not None:
        pts = [(float(p.find(f"{SE}Data").text), colour_of(p.find(f"{SE}Value").text))
               for p in inter.findall(f"{SE}InterpolationPoint")]
        ranges = [(pts[k - 1][0], pts[k][0], pts[k - 1][1], pts[k][1]) for k in range(1, len(pts))]
        st["map"] = (ranges, colour_of(inter.get("fallbackValue")), True, [c for _, c in pts])
    for ce in root.iter(f"{SE}ContrastEnhancement"):
        if ce.find(f"{SE}Normalize") is not None:
            st["contrast"] = ("normalize", None)
        elif ce.find(f"{SE}Histogram") is not None:
            st["contrast"] = ("histogram", None)
        elif ce.find(f"{SE}GammaValue") is not None:
            st["contrast"] = ("gamma", float(ce.find(f"{SE}GammaValue").text))
    sr = root.find(f"{SE}ShadedRelief")
    if sr is not None:
        bo = sr.find(f"{SE}BrightnessOnly")
        rf = sr.find(f"{SE}ReliefFactor")
        st["relief"] = (bo is not None and bo.text.strip() in ("1", "true"), float(rf.text) if rf is not None else 55.0)
    return st


def has_colours(st):
    if st["map"] is None or (st["relief"] is not None and st["relief"][0]):
        return False
    ranges, fallback, _, colours = st["map"]
    return any(len(set(c)) > 1 for c in list(colours) + [fallback])


def map_colours(x, mn, mx, ranges, fallback, interpolate):
    """Each value looked up in the ranges attached to its bin (256 bins of (max - min) / 256), the
    first range holding it winning; no such range gives the fallback colour."""
    step = (mx - mn) / 256.0
    with np.errstate(all="ignore"):
        q = (x - mn) / step
    b = np.where(q >= 0, np.minimum(np.trunc(np.where(q >= 0, q, 0)), 255), 0).astype(np.int64)
    blo, bhi = mn + b * step, mn + (b + 1) * step
    out = np.tile(np.array(fallback, dtype=np.int64), (x.size, 1))
    done = np.zeros(x.size, dtype=bool)
    for lo, hi, c0, c1 in ranges:
        attached = ((lo <= blo) & (blo < hi)) | ((lo <= bhi) & (bhi < hi)) | ((blo <= lo) & (lo < bhi))
        hit = ~done & attached & (lo <= x) & (x < hi)
        if interpolate:
            t = (x[hit] - lo) / (hi - lo)
            out[hit] = np.stack([low_byte((int(e) - int(s)) * t + s) for s, e in zip(c0, c1)], axis=1)
        else:
            out[hit] = c0
        done |= hit
    return out


def normalize_range(mn, mx, h):
    return percentile_cuts(mn, mx, h)


def contrast(x, kind, gamma, mn, mx, hist):
    table = None
    if kind == "normalize":
        lo, hi, step = normalize_range(mn, mx, hist)
    else:
        lo, hi, step = mn, mx, (mx - mn) / 254.0
        table = np.zeros(256, dtype=np.int64)
        if kind == "gamma":
            i = np.arange(1, 255)
            table[1:255] = low_byte(np.power(i / 254.0, 1 / gamma) * 254.0 + 0.5)
        else:
            total = hist[1:256].sum()
            table[1:255] = low_byte(254.0 * np.cumsum(hist[1:255] / total) + 0.5)
        table[255] = 255
    with np.errstate(all="ignore"):
        mid = low_byte((x - lo) / step + 1)
    if table is None:
        return np.where(x <= lo, 0, np.where(x >= hi, 255, mid))
    # Both tables are indexed by slots of the range: trunc((x - min) / step + 1).
    at = np.clip(mid, 0, 255)
    return np.where(x <= lo, table[0], np.where(x >= hi, table[255], table[at]))


def hillshade(z, nodata, factor, scale):
    k = factor / 55.0 * 0.0033333333
    w = [z[r:r + z.shape[0] - 2, c:c + z.shape[1] - 2] for r in range(3) for c in range(3)]
    x = ((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8])) * k / scale
    y = ((w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2])) * k / scale
    slope = np.arctan(np.hypot(x, y))
    aspect = np.arctan2(-y, x)
    alt, az = np.radians(45.0), np.radians(315.0)
    b = np.sin(alt) * np.sin(np.pi / 2 - slope) + np.cos(alt) * np.cos(np.pi / 2 - slope) * np.cos(az - np.pi / 2 - aspect)
    b = np.clip(b, 0.0, 1.0)
    bad = np.zeros(b.shape, dtype=bool)
    for part in w:
        bad |= part == nodata
    return np.where(bad, -1.0, b).astype(np.float32)


def window(grid, nodata, col, row, w, h, pad):
    """The grid's values for a window (pad more on every side), no-data past the grid."""
    big = np.full((grid.shape[0] + 2 * (h + w + pad), grid.shape[1] + 2 * (h + w + pad)), nodata)
    off = h + w + pad
    big[off:off + grid.shape[0], off:off + grid.shape[1]] = grid
    return big[off + row - pad:off + row + h + pad, off + col - pad:off + col + w + pad]


def placed(grid, nodata, col, row, w, h):
    """The values a read places in its buffer (no-data where none lands): each output pixel holds
    the grid pixel whose centre lies in it; a centre less than one pixel north (west) of the
    buffer's edge lies outside it, so a no-data pixel on the first row or column stays no-data."""
    return window(grid, nodata, col, row, w, h, 0)


def scaled(byte, m):
    """trunc(byte x m) in single precision, with m taken one float step either way (the mask's
    last bit may differ between two libms): the accepted low and high results."""
    b = byte.astype(np.float32)
    lo = np.trunc(b * np.nextafter(m, np.float32(-2))).astype(np.int64)
    hi = np.trunc(b * np.nextafter(m, np.float32(2))).astype(np.int64)
    return lo, hi


def expected(grid, nodata, mn, mx, hist, st, srid, col, row, w, h, request, bg):
    """(pixel type, low, high) of the read; low == high except where the relief's last bit decides."""
    z = placed(grid, nodata, col, row, w, h).ravel()
    valid = z != nodata
    rgb_out = request == RGB or has_colours(st)
    bands = 3 if rgb_out else 1
    fill = np.array(bg if rgb_out else bg[:1], dtype=np.int64)
    out = np.tile(fill, (w * h, 1))
    relief = st["relief"]
    mask = None
    if relief is not None:
        zp = placed(grid, nodata, col - 1, row - 1, w + 2, h + 2)
        mask = hillshade(zp, nodata, relief[1], 11.112 if srid == 4326 else 1.0).ravel()
    if relief is not None and (relief[0] or not has_colours(st)):
        v = low_byte(mask.astype(np.float64) * 255.0)
        lit = mask >= 0
        lo = out.copy()
        lo[lit] = v[lit, None]
        hi = lo.copy()
        # The last float bit of the mask can move a byte by one.
        hi[lit] = low_byte(np.nextafter(mask, np.float32(2)).astype(np.float64) * 255.0)[lit, None]
        lo[lit] = low_byte(np.nextafter(mask, np.float32(-2)).astype(np.float64) * 255.0)[lit, None]
        return (RGB if request == RGB else GRAYSCALE), lo, hi
    if st["map"] is not None:
        ranges, fallback, interp, _ = st["map"]
        colours = map_colours(z[valid], mn, mx, ranges, fallback, interp)
        out[valid] = colours if bands == 3 else colours[:, :1]
    else:
        kind, gamma = st["contrast"]
        out[valid, 0] = contrast(z[valid], kind, gamma, mn, mx, hist)
    lo, hi = out, out.copy()
    if mask is not None:
        lit = mask >= 0
        for b in range(bands):
            l, u = scaled(out[lit, b], mask[lit])
            lo[lit, b], hi[lit, b] = l, u
    return (RGB if rgb_out else GRAYSCALE), lo, hi


def main():
    reads = 0
    for sample in ("float", "int16"):
        lines = subprocess.run([PROBE, sample], check=True, capture_output=True, text=True).stdout.splitlines()
        errors = [ln for ln in lines if ln.startswith("ERROR")]
        check(not errors, f"{sample}: probe errors {errors[:2]}")
        if errors:
            continue
        head = lines[0].split()
        gw, gh, nodata = int(head[2]), int(head[3]), float(head[4])
        grid = np.array([float(t) for t in lines[1].split()[1:]]).reshape(gh, gw)
        _, mn, mx = lines[2].split()
        mn, mx = float(mn), float(mx)
        hist = np.array([float(t) for t in lines[3].split()[1:]])
        valid = grid[grid != nodata]
        check(mn == valid.min() and mx == valid.max(), f"{sample}: statistics range {mn} {mx}")
        check(hist.sum() == valid.size, f"{sample}: histogram counts {hist.sum()} of {valid.size}")
        i = 4
        while i < len(lines) and lines[i].startswith("READ"):
            t = lines[i].split()
            name, srid, res = t[1], int(t[2]), float(t[3])
            col, row, w, h, request = (int(v) for v in t[4:9])
            bg = [int(v) for v in t[9:12]]
            rc, pixel, size = int(t[12]), int(t[13]), int(t[14])
            st = read_style(lines[i + 1][len("STYLE "):])
            got = np.array([int(v) for v in lines[i + 2].split()[1:]], dtype=np.int64)
            i += 3
            what = f"{sample} {name}"
            g = grid if res == 1 else grid[::2, ::2]  # 1:2 reads the tiles' even rows and columns
            want_pixel, lo, hi = expected(g, nodata, mn, mx, hist, st, srid, col, row, w, h, request, bg)
            check(rc == 0, f"{what}: read failed")
            check(pixel == want_pixel, f"{what}: pixel type {pixel:#x}, expected {want_pixel:#x}")
            check(size == lo.size, f"{what}: {size} bytes, expected {lo.size}")
            if rc != 0 or size != lo.size:
                continue
            lo, hi = lo.ravel(), hi.ravel()
            bad = np.nonzero((got < np.minimum(lo, hi)) | (got > np.maximum(lo, hi)))[0]
            check(bad.size == 0, f"{what}: {bad.size} bytes differ, first at {bad[:4]}: {got[bad[:4]]} vs {lo[bad[:4]]}")
            # Both the values and the background show.
            check(len(np.unique(got)) > 3, f"{what}: a rendering, not a constant")
            reads += 1
        ramp = lines[i].split()
        fg = np.array([int(v) for v in ramp[1:4]], dtype=np.float64)
        got = np.array([int(v) for v in ramp[4:]]).reshape(-1, 3)
        j = np.arange(256, dtype=np.float64)[:, None]
        with np.errstate(divide="ignore"):
            want = fg + (255.0 - fg) / (255.0 / j)
        want = np.trunc(np.clip(want, 0, 255)).astype(np.int64)
        check(got.shape == (256, 3) and (got == want).all(), f"{sample}: MONOCHROME foreground ramp")
        check(tuple(got[0]) == (60, 120, 180) and tuple(got[255]) == (255, 255, 255), f"{sample}: ramp ends")
    check(reads == 2 * 17, f"{reads} reads")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{reads} styled reads and 2 ramps passed")


main()
