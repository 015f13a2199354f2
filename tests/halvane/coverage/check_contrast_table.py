"""Contrast enhancements of one uniform field against numpy's own definitions, for every band
kind that carries a histogram: the 2 %/98 % percentile stretch (Normalize) and the classic
cumulative-histogram equalisation (Histogram), every output level within 3 of numpy's; and a
gamma of 2 as its 256-entry table over 254 steps of the band's range (entry i is
trunc((i / 254)^(1/2) x 254 + 0.5), a sample takes entry trunc((x - min) / step + 1)), exactly."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(np,) = import_or_skip("numpy", "numpy")
PROBE = probe("halvane/coverage", "coverage_lookup_probe")
KINDS = ("uint8_gray", "uint8", "int8", "int16", "uint16", "float")
STYLES = ("normalize", "histogram", "gamma2")


def peer(kind, v):
    if kind == "normalize":
        lo, hi = np.percentile(v, 2), np.percentile(v, 98)
        return np.clip((v - lo) / (hi - lo) * 255.0, 0, 255)
    if kind == "histogram":
        values, counts = np.unique(v, return_counts=True)
        cdf = np.cumsum(counts)
        level = np.round((cdf - cdf[0]) / (cdf[-1] - cdf[0]) * 255.0)
        return level[np.searchsorted(values, v)]
    mn, mx = v.min(), v.max()
    step = (mx - mn) / 254.0
    table = np.zeros(256)
    i = np.arange(1, 255)
    table[1:255] = np.trunc(np.power(i / 254.0, 1 / 2.0) * 254.0 + 0.5)
    table[255] = 255
    slot = np.clip(np.trunc((v - mn) / step + 1), 0, 255).astype(np.int64)
    return np.where(v <= mn, table[0], np.where(v >= mx, table[255], table[slot]))


def main():
    out = subprocess.run([PROBE, "uniform"], check=True, capture_output=True, text=True).stdout.splitlines()
    errors = [ln for ln in out if ln.startswith("ERROR")]
    check(not errors, f"probe errors {errors[:3]}")
    seen, table = set(), {}
    for i, line in enumerate(out):
        if not line.startswith("CASE"):
            continue
        _, sample, style = line.split()
        values = np.array([float(t) for t in out[i + 1].split()[1:]])
        got = np.array([int(t) for t in out[i + 2].split()[1:]])
        want = peer(style, values)
        worst = float(np.max(np.abs(got - want)))
        table[(sample, style)] = worst
        at = int(np.argmax(np.abs(got - want)))
        check(worst <= (0.0 if style == "gamma2" else 3.0), f"{sample} {style}: {worst:.1f} levels off at value {values[at]} ({got[at]} vs {want[at]:.1f})")
        seen.add((sample, style))
    check(seen == {(k, s) for k in KINDS for s in STYLES}, f"cases {sorted(seen)}")
    print("largest difference in levels (ours vs numpy):")
    print(f"{'':12}" + "".join(f"{s:>11}" for s in STYLES))
    for k in KINDS:
        print(f"{k:12}" + "".join(f"{table.get((k, s), float('nan')):11.1f}" for s in STYLES))
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


main()
