"""A GeoPackage file written by us, read by an independent GeoPackage library (the NGA
library from the npm registry, running its own SQLite in WebAssembly): every feature table,
every feature's attributes and geometry. Tables are filled three ways: the point
constructors, rows written through a VirtualGPKG wrapper, and BLOBs made in Python.

The library is installed with plain `npm install` into the build folder the first time
(never into the sources). Outside CI a missing node/npm or registry skips; under CI it fails.

Usage: /usr/bin/python3 check_gpkg_npm_reader.py <extension .so>
"""
import json
import math
import os
import random
import shutil
import subprocess
import tempfile

from geomet import wkb as geomet_wkb

from gpkg_common import base_gpkg, check, connect, feature_table, finish, skip_or_fail, write_gpb

VERSION = "4.2.10"
HERE = os.path.dirname(os.path.abspath(__file__))


def unavailable(reason):
    skip_or_fail("independent GeoPackage reader unavailable: %s" % reason)


node, npm = shutil.which("node"), shutil.which("npm")
if not node or not npm:
    unavailable("node or npm not on PATH")
prefix = os.path.join(os.environ.get("ORVANTA_BINARY_DIR", tempfile.gettempdir()), "npm-geopackage-" + VERSION)
package = os.path.join(prefix, "node_modules", "@ngageoint", "geopackage", "package.json")
if not os.path.exists(package):
    os.makedirs(prefix, exist_ok=True)
    r = subprocess.run([npm, "install", "--no-audit", "--no-fund", "--prefix", prefix,
                        "@ngageoint/geopackage@" + VERSION], capture_output=True, text=True, timeout=900)
    if r.returncode != 0 or not os.path.exists(package):
        unavailable("npm install failed: %s" % r.stderr[-2000:])

rng = random.Random(5)
work = tempfile.mkdtemp()
path = os.path.join(work, "ours.gpkg")
con = connect(path)
base_gpkg(con)
expected = {}

# Points Z from the point constructors.
feature_table(con, "towns", "geom", "POINT", 1, 0, 4326, extra_columns="name TEXT, population INTEGER")
con.execute("SELECT gpkgAddGeometryTriggers('towns', 'geom')")
con.execute("SELECT gpkgAddSpatialIndex('towns', 'geom')")
rows = []
for i in range(25):
    x, y, z = rng.uniform(-179, 179), rng.uniform(-85, 85), rng.uniform(0, 3000)
    cur = con.execute("INSERT INTO towns (name, population, geom) VALUES (?, ?, gpkgMakePointZ(?, ?, ?, 4326))",
                      ("town %d" % i, i * 1000, x, y, z))
    rows.append((cur.lastrowid, {"name": "town %d" % i, "population": i * 1000},
                 {"type": "Point", "coordinates": [x, y, z]}))
expected["towns"] = rows

# Lines written through the VirtualGPKG wrapper.
feature_table(con, "rivers", "geom", "LINESTRING", 0, 0, 4326, extra_columns="name TEXT, length REAL")
con.execute("SELECT gpkgAddGeometryTriggers('rivers', 'geom')")
con.execute("SELECT gpkgAddSpatialIndex('rivers', 'geom')")
check(con.execute("SELECT AutoGPKGStart()").fetchone()[0] == 2, "wrappers made")
rows = []
for i in range(10):
    coords = [[rng.uniform(-50, 50), rng.uniform(-50, 50)] for _ in range(rng.randint(2, 8))]
    g = {"type": "LineString", "coordinates": coords}
    cur = con.execute("INSERT INTO vgpkg_rivers (name, length, geom) VALUES (?, ?, GeomFromWKB(?, 4326))",
                      ("river %d" % i, i * 1.25, geomet_wkb.dumps(g)))
    rows.append((cur.lastrowid, {"name": "river %d" % i, "length": i * 1.25}, g))
expected["rivers"] = rows
check(con.execute("SELECT AutoGPKGStop()").fetchone()[0] == 2, "wrappers dropped")

# Polygons as BLOBs made here.
feature_table(con, "parcels", "geom", "MULTIPOLYGON", 0, 0, 4326, extra_columns="code TEXT")
con.execute("SELECT gpkgAddGeometryTriggers('parcels', 'geom')")
rows = []
for i in range(8):
    x, y = rng.uniform(-100, 100), rng.uniform(-60, 60)
    ring = [[x, y], [x + 1, y], [x + 1, y + 1], [x, y + 1], [x, y]]
    g = {"type": "Polygon", "coordinates": [ring]}
    cur = con.execute("INSERT INTO parcels (code, geom) VALUES (?, ?)", ("P%d" % i, write_gpb(g, 4326)))
    rows.append((cur.lastrowid, {"code": "P%d" % i}, g))
expected["parcels"] = rows
con.close()

out = os.path.join(work, "read.json")
r = subprocess.run([node, os.path.join(HERE, "read_gpkg_features.js"), prefix, path, out],
                   capture_output=True, text=True, timeout=300)
check(r.returncode == 0, "reader failed: %s" % r.stderr[-3000:])
got = json.load(open(out)) if r.returncode == 0 else {}
check(sorted(got) == sorted(expected), "feature tables %r" % sorted(got))


def close(a, b):
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-9)


for table, want in expected.items():
    features = got.get(table, [])
    check(len(features) == len(want), "%s: %d features read, %d written" % (table, len(features), len(want)))
    by_id = {f["id"]: f for f in features}
    for fid, props, geom in want:
        f = by_id.get(fid)
        if f is None:
            check(False, "%s: feature %d missing" % (table, fid))
            continue
        p = {k: v for k, v in f["properties"].items() if k != "fid"}
        check(p == props, "%s %d: properties %r, wanted %r" % (table, fid, p, props))
        check(f["geometry"]["type"] == geom["type"] and close(f["geometry"]["coordinates"], geom["coordinates"]),
              "%s %d: geometry %r, wanted %r" % (table, fid, f["geometry"], geom))
shutil.rmtree(work, ignore_errors=True)
finish("gpkg_npm_reader_check")
