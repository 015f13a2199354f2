"""The statistics' bins and the Normalize cuts as the contrast lookups read them: the numpy side
of the checks of band lookups and styled reads."""
import numpy as np


def percentile_cuts(mn, mx, h, origin=None):
    """The Normalize range of a band's bins: the first bin index whose running count before it
    reaches 2 % of the total, and the last whose count after it is at most 2 %, each index i read
    back as min + i x (max - min) / 254 (so index 255 lies slightly above the maximum), or as
    origin + i for a band whose bins are indexed by value; the step is (upper - lower) / 254."""
    total = h.sum()
    cut = (total / 100.0) * 2.0
    unit = (mx - mn) / 254.0 if origin is None else 1.0
    base = mn if origin is None else origin
    lower, upper = mn, mx
    s = 0.0
    for i in range(len(h)):
        if s >= cut:
            lower = i * unit + base
            break
        s += h[i]
    s = total
    for k in range(len(h) - 1, -1, -1):
        if total - cut >= s:
            upper = k * unit + base
            break
        s -= h[k]
    return lower, upper, (upper - lower) / 254.0


def range_bins(x, mn, mx):
    """The statistics' bin of each value: floor((x - min) / ((max - min) / 255)), 0 to 255."""
    width = (mx - mn) / 255.0
    if not width > 0:
        return np.zeros(np.shape(x), dtype=np.int64)
    with np.errstate(all="ignore"):
        b = np.floor((x - mn) / width)
    return np.clip(np.nan_to_num(b, nan=0.0), 0, 255).astype(np.int64)


def normalize_levels(x):
    """Normalize's level of each value: the 2 % cuts of the values' own 256 bins, then
    trunc((x - lower) / step + 1), 0 at or below the lower cut and 255 at or above the upper."""
    mn, mx = x.min(), x.max()
    hist = np.bincount(range_bins(x, mn, mx), minlength=256).astype(np.float64)
    lo, hi, step = percentile_cuts(mn, mx, hist)
    level = np.trunc((x - lo) / step + 1) if step > 0 else np.zeros(x.shape)
    return np.where(x <= lo, 0, np.where(x >= hi, 255, level))
