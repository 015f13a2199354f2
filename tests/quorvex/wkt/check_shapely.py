"""Reads the WKT that wkt_dump writes with shapely (GEOS's reader) and checks that every
geometry comes back with the same type, parts and coordinates, within the rounding that
the written number of decimals allows."""
import json
import re
import subprocess
import sys

from testlib import skip_or_fail

try:
    from shapely import wkt as shapely_wkt
except ImportError:
    skip_or_fail("shapely is not installed")

DUMP = sys.argv[1]
SEED, COUNT = 20261228, 300

EWKT_PREFIX = re.compile(r"^SRID=(-?\d+);(.*)$")


def flatten(geom):
    """Coordinates in the order our writers emit them: points, lines, polygon rings."""
    if geom.geom_type == "GeometryCollection":
        parts = list(geom.geoms)
        order = {"Point": 0, "LineString": 1, "Polygon": 2}
        parts.sort(key=lambda g: order[g.geom_type])  # stable: keeps each kind's order
        out = []
        for p in parts:
            out.extend(flatten(p))
        return out
    if geom.geom_type.startswith("Multi"):
        out = []
        for p in geom.geoms:
            out.extend(flatten(p))
        return out
    if geom.geom_type == "Polygon":
        out = list(geom.exterior.coords)
        for ring in geom.interiors:
            out.extend(ring.coords)
        return out
    return list(geom.coords)


def main():
    out = subprocess.run([DUMP, str(SEED), str(COUNT)], check=True, capture_output=True, text=True).stdout
    failures = 0
    checked = 0
    for line in out.splitlines():
        rec = json.loads(line)
        text = rec["wkt"]
        if rec["form"] == "ewkt":
            m = EWKT_PREFIX.match(text)
            if not m or int(m.group(1)) != rec["srid"]:
                print("bad EWKT prefix:", text[:60])
                failures += 1
                continue
            text = m.group(2)
        try:
            geom = shapely_wkt.loads(text)
        except Exception as exc:  # the peer refusing our text is a failure
            print("shapely refused %s: %s (%s)" % (rec["form"], text[:120], exc))
            failures += 1
            continue
        dims = 2 if rec["form"] == "strict" else rec["dims"]
        if geom.has_z != (dims == 3):
            print("dimension differs:", text[:120])
            failures += 1
            continue
        got = flatten(geom)
        want = rec["coords"]
        if len(got) != len(want):
            print("vertex count %d != %d: %s" % (len(got), len(want), text[:120]))
            failures += 1
            continue
        half_unit = 0.5 * 10.0 ** (-rec["precision"])
        for g, w in zip(got, want):
            for a, b in zip(g[:dims], w[:dims]):
                # Fixed-point rounding plus SQLite's 16 significant digits.
                if abs(a - b) > half_unit * (1 + 1e-9) + 1e-15 * abs(b):
                    print("coordinate %r != %r in %s" % (a, b, text[:120]))
                    failures += 1
                    break
        checked += 1
    print("checked %d texts, %d failures" % (checked, failures))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
