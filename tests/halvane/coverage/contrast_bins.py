"""The statistics' bins and the Normalize cuts as the contrast tables are built from them: the
numpy side of the checks of band lookups and styled reads."""
import numpy as np


def percentile_cuts(mn, mx, h):
    """The 2nd and 98th percentiles of a band's bins of (max - min) / 255, taken linearly within
    the bin where the running count reaches each cut."""
    total = h.sum()
    cut = (total / 100.0) * 2.0
    width = (mx - mn) / 255.0
    if total <= 0:
        return mn, mx, (mx - mn) / 254.0

    def value_at(count, fallback):
        before = 0.0
        for i in range(len(h)):
            if h[i] > 0 and before + h[i] >= count:
                return mn + (i + (count - before) / h[i]) * width
            before += h[i]
        return fallback

    lower = min(value_at(cut, mn), mx)
    upper = max(min(value_at(total - cut, mx), mx), lower)
    return lower, upper, (upper - lower) / 254.0


def range_bins(x, mn, mx):
    """The statistics' bin of each value: floor((x - min) / ((max - min) / 255)), 0 to 255."""
    width = (mx - mn) / 255.0
    if not width > 0:
        return np.zeros(np.shape(x), dtype=np.int64)
    with np.errstate(all="ignore"):
        b = np.floor((x - mn) / width)
    return np.clip(np.nan_to_num(b, nan=0.0), 0, 255).astype(np.int64)
