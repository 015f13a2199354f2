#!/usr/bin/python3
"""GML members of another reference system are reprojected through spatial_ref_sys of the
given connection, and agree with pyproj on the same PROJ.4 texts; members that cannot be
reprojected make the text refused."""
import os
import subprocess
import sys

from testlib import skip_or_fail

try:
    import pyproj
except ImportError:
    skip_or_fail("python3-pyproj is not installed")

PROBE = os.path.join(os.environ.get("ORVANTA_BINARY_DIR", "build/test"), "tests", "quorvex", "parsers", "parsers_probe")
WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
UTM33 = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"
ROWS = [(4326, WGS84), (32633, UTM33), (990001, "+proj=nonsense +no_defs")]
SCHEMA = ("CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT NOT NULL, "
          "auth_srid INTEGER NOT NULL, ref_sys_name TEXT NOT NULL DEFAULT 'Unknown', proj4text TEXT NOT NULL, "
          "srtext TEXT NOT NULL DEFAULT 'Undefined');")


def sql(rows):
    return SCHEMA + "".join(f"INSERT INTO spatial_ref_sys VALUES ({s}, 'epsg', {s}, 'x', '{p}', 'x');" for s, p in rows)


def point(srs, coords):
    attr = f' srsName="{srs}"' if srs else ""
    return f"<gml:Point{attr}><gml:pos>{coords}</gml:pos></gml:Point>"


def multipoint(srs, *members):
    attr = f' srsName="{srs}"' if srs else ""
    body = "".join(f"<gml:pointMember>{m}</gml:pointMember>" for m in members)
    return f"<gml:MultiPoint{attr}>{body}</gml:MultiPoint>"


def probe(setup, lines):
    args = [PROBE] + ([setup] if setup else [])
    out = subprocess.run(args, input="".join(f"{k}\t{t}\n" for k, t in lines), capture_output=True, text=True,
                         check=True)
    return out.stdout.splitlines()


def coords_of(description):
    return [tuple(float(v) for v in p.split(")")[0].split()) for p in description.split(" P(")[1:]]


def main():
    if not os.path.exists(PROBE):
        skip_or_fail(f"{PROBE} is not built")
    to_wgs84 = pyproj.Transformer.from_crs(pyproj.CRS.from_proj4(UTM33), pyproj.CRS.from_proj4(WGS84), always_xy=True)
    utm = [(500000, 4983000), (312345.678, 5123456.789), (689012.5, 4412345.25)]
    failures = 0
    checks = 0
    for kind in ("gml", "gml_r"):
        for x, y in utm:
            text = multipoint(None, point("EPSG:4326", "15 45"), point("EPSG:32633", f"{x} {y}"))
            lone = multipoint("urn:ogc:def:crs:EPSG::4326", point("EPSG:32633", f"{x} {y}"))
            got, got_lone = probe(sql(ROWS), [(kind, text), (kind, lone)])
            lon, lat = to_wgs84.transform(x, y)
            for description, want in ((got, [(15.0, 45.0), (lon, lat)]), (got_lone, [(lon, lat)])):
                checks += 1
                pts = coords_of(description)
                ok = description.startswith(("T4 D0 S4326", "T4 D0 S4326")) and len(pts) == len(want) and all(
                    abs(a[0] - b[0]) <= 1e-9 and abs(a[1] - b[1]) <= 1e-9 for a, b in zip(pts, want))
                if not ok:
                    print(f"{kind}: {description} differs from pyproj {want}")
                    failures += 1
    # Members that cannot be reprojected: no connection, the SRID missing from the table, a
    # definition PROJ refuses, coordinates PROJ cannot convert.
    refused = [
        (None, multipoint(None, point("EPSG:4326", "15 45"), point("EPSG:32633", "500000 4983000"))),
        (sql(ROWS[:1]), multipoint(None, point("EPSG:4326", "15 45"), point("EPSG:32633", "500000 4983000"))),
        (sql(ROWS), multipoint(None, point("EPSG:4326", "15 45"), point("EPSG:990001", "1 2"))),
        (sql(ROWS), multipoint("EPSG:32633", point(None, "500000 4983000"), point("EPSG:4326", "15 95"))),
    ]
    for setup, text in refused:
        for kind in ("gml", "gml_r"):
            checks += 1
            got = probe(setup, [(kind, text)])[0]
            if got != "NULL":
                print(f"{kind}: accepted a member that cannot be reprojected: {text} -> {got}")
                failures += 1
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
