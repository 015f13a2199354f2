"""NaN samples of FLOAT and DOUBLE bands are no samples: with 0 %, 10 % and 100 % NaN, with and
without a no-data value, the statistics (samples and no-data counted, minimum, maximum, mean,
variance, standard deviation, histogram total) equal numpy's NaN-aware figures over the finite
samples, and Normalize lies within 2 levels of numpy's stretch over them (the 2 % cuts of their
256 bins, each index read back in steps of (max - min) / 254); a NaN sample looks up as 0."""
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
from contrast_bins import normalize_levels  # noqa: E402
PROBE = probe("halvane/coverage", "coverage_lookup_probe")


def stretch(v, finite):
    return normalize_levels(v[finite])


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9)


def main():
    rows = []
    for kind in ("float", "double"):
        for percent in (0, 10, 100):
            for nodata in ("none", "-9999"):
                out = subprocess.run([PROBE, "nan", kind, str(percent), nodata, "7"], check=True, capture_output=True,
                                     text=True).stdout.splitlines()
                what = f"{kind}, {percent} % NaN, no-data {nodata}"
                values = np.array([float(t) for t in out[0].split()[1:]])
                stats = [float(t) for t in out[1].split()[1:]]
                levels = np.array([int(t) for t in out[2].split()[1:]])
                count, no_data, mn, mx, mean, ssd, hist_total = stats
                finite = ~np.isnan(values)
                if nodata != "none":
                    finite &= values != float(nodata)
                n = int(finite.sum())
                check(count == n and no_data == values.size - n,
                      f"{what}: {count:.0f} samples and {no_data:.0f} no-data counted, numpy {n} and {values.size - n}")
                check(hist_total == n, f"{what}: the histogram holds {hist_total:.0f} samples, numpy {n}")
                worst = float("nan")
                if n > 0:
                    x = np.where(finite, values, np.nan)
                    check(close(mn, np.nanmin(x)) and close(mx, np.nanmax(x)),
                          f"{what}: range {mn} .. {mx}, numpy {np.nanmin(x)} .. {np.nanmax(x)}")
                    check(close(mean, np.nanmean(x)), f"{what}: mean {mean}, numpy {np.nanmean(x)}")
                    check(close(ssd / count, np.nanvar(x)) and close(math.sqrt(ssd / count), np.nanstd(x)),
                          f"{what}: variance {ssd / count}, numpy {np.nanvar(x)}")
                    check(levels.size == values.size, f"{what}: {levels.size} levels for {values.size} samples")
                    if levels.size == values.size:
                        diff = np.abs(levels[finite] - stretch(values, finite))
                        worst = float(diff.max())
                        check(worst <= 2, f"{what}: Normalize {worst:.0f} levels off numpy's stretch")
                        check((levels[np.isnan(values)] == 0).all(), f"{what}: NaN samples look up as 0")
                else:
                    check(levels.size == 0, f"{what}: no Normalize without samples")
                rows.append((what, n, worst))
    print(f"{'case':34}{'finite':>8}{'Normalize vs numpy':>20}")
    for what, n, worst in rows:
        print(f"{what:34}{n:8d}{worst:20.0f}")
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


main()
