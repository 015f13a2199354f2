"""Band lookups of every sample type against a numpy implementation of the same rules: linear,
Normalize (2 % cuts), gamma and histogram tables, Categorize and Interpolate colour maps; NaN and
infinities, and a band whose minimum equals its maximum."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
from contrast_bins import percentile_cuts  # noqa: E402
PROBE = probe("halvane/coverage", "coverage_lookup_probe")
HUGE = 1.7976931348623157e308


def low_byte(v):
    v = np.asarray(v, dtype=np.float64)
    out = np.zeros(v.shape, dtype=np.int64)
    ok = np.isfinite(v) & (np.abs(v) < 9.2e18)
    out[ok] = np.trunc(v[ok]).astype(np.int64) & 0xFF
    out[~np.isnan(v) & (v >= 9.2e18)] = 255
    return out


# The value of bin 0 of the bands whose histogram is indexed by value (bin i holds origin + i).
VALUE_BINS = {"uint8": 0.0, "int8": -128.0}


def normalize_range(mn, mx, h, origin=None):
    return percentile_cuts(mn, mx, h, origin)


def gray(x, lo, hi, step, table=None, linear=False):
    with np.errstate(all="ignore"):
        if linear and step == 1.0:
            return low_byte(x - lo)
        mid = low_byte((x - lo) / step + 1)
        if table is not None:
            out = table[np.clip(mid, 0, 255)]
            out = np.where(x >= hi, table[255], out)
            return np.where(np.isnan(x) | (x <= lo), table[0], out)
        out = np.where(x >= hi, 255, mid)
        return np.where(np.isnan(x) | (x <= lo), 0, out)


def colour(x, mn, mx, ranges, fallback, interpolate):
    """Ranges in creation order; the first that holds x wins (the bins only speed this up,
    except that a value is only looked up in the ranges attached to its bin)."""
    step = (mx - mn) / 256.0
    out = []
    for v in x:
        if step > 0:
            with np.errstate(all="ignore"):
                q = (v - mn) / step
            b = 0 if not q >= 0 else (255 if q > 255 else int(q))
            blo, bhi = mn + b * step, mn + (b + 1) * step
        else:
            b, blo, bhi = 0, None, None
        got = None
        for lo, hi, c0, c1 in ranges:
            if blo is not None and not ((lo <= blo < hi) or (lo <= bhi < hi) or (blo <= lo < bhi)):
                continue
            if lo <= v < hi:
                if interpolate:
                    t = (v - lo) / (hi - lo)
                    got = [int(low_byte((int(e) - int(s)) * t + s)) for s, e in zip(c0, c1)]
                else:
                    got = list(c0)
                break
        out.extend(got if got is not None else fallback)
    return np.array(out)


def expected(kind, style, mn, mx, hist, values):
    x = np.array(values, dtype=np.float64)
    origin = VALUE_BINS.get(kind)
    if style == "none":
        if mn >= 0 and mx <= 255:
            return gray(x, 0.0, 255.0, 1.0, linear=True)
        return gray(x, mn, mx, (mx - mn) / 254.0, linear=True)
    if style == "normalize":
        lo, hi, step = normalize_range(mn, mx, hist, origin)
        return gray(x, lo, hi, step)
    if style == "gamma":
        t = np.zeros(256, dtype=np.int64)
        i = np.arange(1, 255)
        t[1:255] = low_byte(np.power(i / 254.0, 1 / 0.7) * 254.0 + 0.5)
        t[255] = 255
        return gray(x, mn, mx, (mx - mn) / 254.0, table=t)
    if style == "histogram":
        t = np.zeros(256, dtype=np.int64)
        total = hist[1:256].sum()
        if total > 0:
            cum = np.cumsum(hist[1:255] / total)
            t[1:255] = low_byte(254.0 * cum + 0.5)
        else:
            t[1:255] = np.arange(1, 255)
        t[255] = 255
        if origin is not None:
            # Indexed by the value's own bin.
            with np.errstate(all="ignore"):
                out = t[np.clip(np.nan_to_num(x - origin), 0, 255).astype(np.int64)]
            return np.where(x <= mn, t[0], np.where(x >= mx, t[255], out))
        return gray(x, mn, mx, (mx - mn) / 254.0, table=t)
    a, b, c = mn + (mx - mn) * 0.3, mn + (mx - mn) * 0.6, mn + (mx - mn) * 0.9
    if style == "categorize":
        c0, c1, c2 = (0x10, 0x20, 0x30), (0x40, 0x50, 0x60), (0x70, 0x80, 0x90)
        ranges = [(-HUGE, a, c0, c0), (a, b, c1, c1), (b, HUGE, c2, c2)]
        return colour(x, mn, mx, ranges, [1, 2, 3], False)
    p = [(a, (0, 255, 16)), (b, (255, 0, 128)), (c, (0x20, 0x30, 0x40))]
    ranges = [(p[k - 1][0], p[k][0], p[k - 1][1], p[k][1]) for k in range(1, 3)]
    return colour(x, mn, mx, ranges, [10, 11, 12], True)


def parse_num(t):
    return float(t)  # "nan", "inf", "-inf" and shortest round-trip decimals


def main():
    text = subprocess.run([PROBE], check=True, capture_output=True, text=True).stdout.splitlines()
    cases = 0
    i = 0
    while i < len(text):
        line = text[i]
        if line.startswith("MISSING"):
            check(line == "MISSING 1", "a band the statistics lack gives no lookup")
            i += 1
            continue
        check(line.startswith("CASE"), f"probe line {line!r}")
        _, kind, style, constant, mn, mx = line.split()
        hist = np.array([parse_num(t) for t in text[i + 1].split()[1:]])
        values = [parse_num(t) for t in text[i + 2].split()[1:]]
        got = np.array([int(t) for t in text[i + 3].split()[1:]])
        want = expected(kind, style, parse_num(mn), parse_num(mx), hist, values)
        what = f"{kind} {style} constant={constant}"
        check(got.shape == want.shape, f"{what}: {got.shape} bytes, expected {want.shape}")
        if got.shape == want.shape:
            bad = np.nonzero(got != want)[0]
            check(bad.size == 0, f"{what}: {bad.size} bytes differ, first at {bad[:3]}: {got[bad[:3]]} vs {want[bad[:3]]}")
        cases += 1
        i += 5
    check(cases == 2 * 8 * 6, f"{cases} cases")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{cases} cases passed")


main()
