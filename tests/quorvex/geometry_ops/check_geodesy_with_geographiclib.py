"""Geodesy of the geometry model against independent libraries: the 42 named ellipsoids
against PROJ's table (pyproj), great-circle and Vincenty distances against geographiclib
on 10,000 random pairs away from antipodes (under 1 mm), the non-converging pair, and the
21 length units against PROJ's unit table, both ways."""
import math
import random
import subprocess
import sys

from testlib import skip_or_fail

try:
    from geographiclib.geodesic import Geodesic
    import pyproj
except ImportError:
    skip_or_fail("geographiclib or pyproj is not installed")

probe = sys.argv[1]
rng = random.Random(1228)
failures = []

NAMES = ["MERIT", "SGS85", "GRS80", "IAU76", "airy", "APL4.9", "NWL9D", "mod_airy", "andrae", "aust_SA", "GRS67",
         "bessel", "bess_nam", "clrk66", "clrk80", "CPM", "delmbr", "engelis", "evrst30", "evrst48", "evrst56",
         "evrst69", "evrstSS", "fschr60", "fschr60m", "fschr68", "helmert", "hough", "intl", "krass", "kaula",
         "lerch", "mprts", "new_intl", "plessis", "SEasia", "walbeck", "WGS60", "WGS66", "WGS72", "WGS84", "sphere"]
# Unit codes 0..20 by PROJ's names. PROJ's database gives its "decimeter" as 0.01 m, a slip of
# its own: the decimetre is checked against 0.1 m instead.
UNITS = ["kilometre", "metre", None, "centimetre", "millimetre", "nautical mile", "inch", "foot", "yard",
         "Statute mile", "fathom", "chain", "link", "US survey inch", "US survey foot", "US survey yard",
         "US survey chain", "US survey mile", "Indian yard (1937)", "Indian foot (1937)", "Indian chain"]


def run(lines):
    out = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    answers = out.stdout.splitlines()
    assert len(answers) == len(lines), "probe gave %d answers for %d lines" % (len(answers), len(lines))
    return answers


# Ellipsoids: our table against PROJ's (a exactly, b within 1 mm: PROJ states some by b, some by 1/f).
ellps = pyproj.get_ellps_map()
params = {}
answers = run(["ell " + n for n in NAMES] + ["ell wgs84", "ell nothing"])
for name, ans in zip(NAMES, answers):
    a, b, rf = (float(v) for v in ans.split())
    params[name] = (a, b, rf)
    ref = ellps[name]
    rb = ref["b"] if "b" in ref else ref["a"] * (1 - 1 / ref["rf"])
    if a != ref["a"] or abs(b - rb) > 1e-3:
        failures.append("ellipsoid %s: ours a=%r b=%r, PROJ a=%r b=%r" % (name, a, b, ref["a"], rb))
if answers[-2:] != ["none", "none"]:
    failures.append("unknown ellipsoid names answered %s" % answers[-2:])

# Random pairs, each on a random ellipsoid of the table, away from antipodes.
pairs = []
while len(pairs) < 10000:
    lat1, lat2 = rng.uniform(-89.9, 89.9), rng.uniform(-89.9, 89.9)
    lon1, lon2 = rng.uniform(-180, 180), rng.uniform(-180, 180)
    if rng.random() < 0.1:
        lat2, lon2 = lat1 + rng.uniform(-1e-3, 1e-3), lon1 + rng.uniform(-1e-3, 1e-3)  # short lines
    if rng.random() < 0.05:
        lat1 = lat2 = 0.0  # along the equator
    sphere = Geodesic(1.0, 0.0).Inverse(lat1, lon1, lat2, lon2)["a12"]
    if sphere > 170:
        continue
    pairs.append((rng.choice(NAMES), lat1, lon1, lat2, lon2))

lines = []
for name, lat1, lon1, lat2, lon2 in pairs:
    a, b, rf = params[name]
    lines.append("gc %r %r %r %r %r %r" % (a, b, lat1, lon1, lat2, lon2))
    lines.append("vin %r %r %r %r %r %r %r" % (a, b, rf, lat1, lon1, lat2, lon2))
answers = run(lines)
worst_gc = worst_vin = 0.0
for k, (name, lat1, lon1, lat2, lon2) in enumerate(pairs):
    a, b, rf = params[name]
    radius = a if a == b else (2 * a + b) / 3
    gc_ref = Geodesic(radius, 0.0).Inverse(lat1, lon1, lat2, lon2)["s12"]
    vin_ref = Geodesic(a, 0.0 if math.isinf(rf) else 1 / rf).Inverse(lat1, lon1, lat2, lon2)["s12"]
    gc, vin = float(answers[2 * k]), float(answers[2 * k + 1])
    worst_gc = max(worst_gc, abs(gc - gc_ref))
    worst_vin = max(worst_vin, abs(vin - vin_ref))
    if abs(gc - gc_ref) >= 1e-3 or abs(vin - vin_ref) >= 1e-3:
        failures.append("%s (%r %r)-(%r %r): great circle %r vs %r, Vincenty %r vs %r" %
                        (name, lat1, lon1, lat2, lon2, gc, gc_ref, vin, vin_ref))

# Nearly antipodal pairs, where Vincenty's iteration may not settle, on every ellipsoid: -1
# when it does not (always for (0 0)-(0.5 179.7) on WGS 84), geographiclib's length when it does.
for name in NAMES:
    a, b, rf = params[name]
    for lat2, lon2 in ((0.5, 179.7), (0.5, 179.5), (-0.3, 179.8)):
        ref = Geodesic(a, 0.0 if math.isinf(rf) else 1 / rf).Inverse(0, 0, lat2, lon2)["s12"]
        got = float(run(["vin %r %r %r 0 0 %r %r" % (a, b, rf, lat2, lon2)])[0])
        if name == "WGS84" and (lat2, lon2) == (0.5, 179.7):
            if got != -1:
                failures.append("WGS84 (0 0)-(0.5 179.7): %r, not -1 (no convergence)" % got)
        elif got != -1 and abs(got - ref) >= 1e-3:
            failures.append("%s nearly antipodal (0 0)-(%r %r): %r vs %r" % (name, lat2, lon2, got, ref))

# Length units: to metres, from metres and between random pairs, against PROJ's factors.
units = pyproj.get_units_map()
factor = [units[n].conv_factor if n else 0.1 for n in UNITS]
checks = []
for code in range(21):
    v = rng.uniform(-1e6, 1e6)
    checks.append(("len %r %d 1" % (v, code), v * factor[code]))
    checks.append(("len %r 1 %d" % (v, code), v / factor[code]))
    other = rng.randrange(21)
    checks.append(("len %r %d %d" % (v, code, other), v * factor[code] / factor[other]))
checks += [("len 1 21 1", None), ("len 1 1 -1", None)]
for (line, ref), ans in zip(checks, run([c[0] for c in checks])):
    if ref is None:
        if ans != "none":
            failures.append("%s: %s instead of none" % (line, ans))
    elif ans == "none" or abs(float(ans) - ref) > 1e-12 * abs(ref):
        failures.append("%s: ours %s, PROJ %r" % (line, ans, ref))

for f in failures[:20]:
    print(f)
print("%d failures; %d pairs, worst great-circle difference %.3g m, worst Vincenty difference %.3g m; "
      "%d ellipsoids, %d unit conversions" % (len(failures), len(pairs), worst_gc, worst_vin, len(NAMES), len(checks)))
sys.exit(1 if failures else 0)
