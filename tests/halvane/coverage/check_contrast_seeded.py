"""Contrast enhancements of 16-bit and FLOAT bands over seeded skewed (log-normal) and uniform
fields against numpy's implementation of the lookups' own definitions, computed from the raw
samples: the statistics' 256 bins of (max - min) / 255; Normalize's 2 % cuts found on those bins
with each bin index read back as min + i x (max - min) / 254 (so index 255 lies slightly above
the maximum), a sample taking trunc((x - lower) / step + 1) over 254 steps; Histogram
equalisation of the bins (bin 0 not counted) and a gamma of 2, both tables of 256 entries
indexed by trunc((x - min) / step + 1) with step (max - min) / 254. Every level lies within 2 of
numpy's."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
from contrast_bins import normalize_levels  # noqa: E402
PROBE = probe("halvane/coverage", "coverage_lookup_probe")
SEEDS = (1, 7, 2024)
KINDS = ("uint16", "int16", "float")
STYLES = ("normalize", "histogram", "gamma2")
FIELDS = ("lognormal", "uniform")


def bins_of(v):
    mn, mx = v.min(), v.max()
    width = (mx - mn) / 255.0
    b = np.clip(np.floor((v - mn) / width), 0, 255).astype(np.int64) if width > 0 else np.zeros(v.shape, np.int64)
    return mn, mx, width, b, np.bincount(b, minlength=256).astype(np.float64)


def tabled(v, table):
    mn, mx = v.min(), v.max()
    step = (mx - mn) / 254.0
    slot = np.clip(np.trunc((v - mn) / step + 1), 0, 255).astype(np.int64)
    return np.where(v <= mn, table[0], np.where(v >= mx, table[255], table[slot]))


def histogram(v):
    _, _, _, _, hist = bins_of(v)
    total = hist[1:].sum()
    table = np.zeros(256)
    table[1:255] = np.trunc(254.0 * np.cumsum(hist[1:255]) / total + 0.5)
    table[255] = 255
    return tabled(v, table)


def gamma2(v):
    table = np.zeros(256)
    i = np.arange(1, 255)
    table[1:255] = np.trunc(np.power(i / 254.0, 1 / 2.0) * 254.0 + 0.5)
    table[255] = 255
    return tabled(v, table)


PEERS = {"normalize": normalize_levels, "histogram": histogram, "gamma2": gamma2}


def main():
    worst_of = {}
    for seed in SEEDS:
        out = subprocess.run([PROBE, "seeded", str(seed)], check=True, capture_output=True, text=True).stdout
        lines = out.splitlines()
        errors = [ln for ln in lines if ln.startswith("ERROR")]
        check(not errors, f"seed {seed}: probe errors {errors[:3]}")
        seen = set()
        for i, line in enumerate(lines):
            if not line.startswith("CASE"):
                continue
            _, kind, style, field = line.split()
            values = np.array([float(t) for t in lines[i + 1].split()[1:]])
            got = np.array([int(t) for t in lines[i + 2].split()[1:]])
            want = PEERS[style](values)
            diff = np.abs(got - want)
            worst = float(diff.max())
            key = (kind, style, field)
            worst_of[key] = max(worst_of.get(key, 0.0), worst)
            at = int(np.argmax(diff))
            check(worst <= 2.0, f"seed {seed} {kind} {style} {field}: {worst:.0f} levels off at value {values[at]} "
                                f"({got[at]} vs {want[at]:.0f})")
            seen.add(key)
        check(seen == {(k, s, f) for k in KINDS for s in STYLES for f in FIELDS}, f"seed {seed}: cases {sorted(seen)}")
    print("largest difference in levels (ours vs numpy), over seeds", SEEDS)
    print(f"{'':22}" + "".join(f"{s:>11}" for s in STYLES))
    for k in KINDS:
        for f in FIELDS:
            print(f"{k + ' ' + f:22}" + "".join(f"{worst_of.get((k, s, f), float('nan')):11.0f}" for s in STYLES))
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


main()
