"""2,000 random inserts, updates (geometry changes, updates to NULL, ROWID changes) and deletes
through the triggers of an R*Tree column and an MBR-cache column; then the R*Tree and the
cache must hold exactly the rectangles that shapely computes from the stored geometries,
SpatialIndex and MBR-cache window queries must equal a brute-force shapely filter,
CheckSpatialIndex must find corruption made behind its back (entries too large, too small,
missing, foreign) and RecoverSpatialIndex must repair it; Create, Disable, Create must give a
correct index. Finally the same on a file database reopened later.

Usage: /usr/bin/python3 check_index_random.py <extension .so>
"""
import os
import random
import struct
import tempfile

from testlib import Failures, call, connect, one, require

shapely_wkt = require("shapely.wkt")
np = require("numpy")
from shapely.geometry import box  # noqa: E402

F = Failures()
checked = 0
rng = random.Random(20261228)


def f32_down(v):
    return float(np.nextafter(np.float32(v), np.float32(-np.inf))) if float(np.float32(v)) > v else float(np.float32(v))


def f32_up(v):
    return float(np.nextafter(np.float32(v), np.float32(np.inf))) if float(np.float32(v)) < v else float(np.float32(v))


def step(v):
    f = np.float32(abs(v))
    return float(np.nextafter(f, np.float32(np.inf)) - f)


def random_wkt():
    x, y = rng.uniform(-1000, 1000), rng.uniform(-1000, 1000)
    kind = rng.random()
    if kind < 0.3:
        return "POINT(%r %r)" % (x, y)
    if kind < 0.6:
        pts = [(x + rng.uniform(-50, 50), y + rng.uniform(-50, 50)) for _ in range(rng.randint(2, 6))]
        return "LINESTRING(%s)" % ", ".join("%r %r" % p for p in pts)
    w, h = rng.uniform(0.001, 80), rng.uniform(0.001, 80)
    return "POLYGON((%r %r, %r %r, %r %r, %r %r, %r %r))" % (x, y, x + w, y, x + w, y + h, x, y + h, x, y)


def frame_blob(x0, y0, x1, y1, srid=4326):
    ring = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
    head = struct.pack("<BBi4dB", 0x00, 0x01, srid, x0, y0, x1, y1, 0x7C)
    return head + struct.pack("<iii", 3, 1, 5) + b"".join(struct.pack("<2d", *p) for p in ring) + b"\xFE"


def setup(con):
    con.execute("CREATE TABLE rt (id INTEGER PRIMARY KEY, label TEXT)")
    con.execute("CREATE TABLE mc (id INTEGER PRIMARY KEY, label TEXT)")
    for t in ("rt", "mc"):
        assert one(con, "SELECT AddGeometryColumn(?, 'geom', 4326, 'GEOMETRY')", (t,)) == 1
    assert one(con, "SELECT CreateSpatialIndex('rt', 'geom')") == 1
    assert one(con, "SELECT CreateMbrCache('mc', 'geom')") == 1


def random_operations(con, model, count):
    for _ in range(count):
        op = rng.random()
        ids = list(model)
        if op < 0.4 or not ids:
            wkt = random_wkt() if rng.random() > 0.1 else None
            new_id = rng.randint(1, 10 ** 12) if rng.random() < 0.2 else None
            for t in ("rt", "mc"):
                cur = con.execute("INSERT INTO %s (id, label, geom) VALUES (?, 'x', GeomFromText(?, 4326))" % t,
                                  (new_id if new_id not in model else None, wkt))
            model[cur.lastrowid] = wkt
        elif op < 0.6:
            i = rng.choice(ids)
            wkt = random_wkt() if rng.random() > 0.2 else None
            for t in ("rt", "mc"):
                con.execute("UPDATE %s SET geom = GeomFromText(?, 4326) WHERE id = ?" % t, (wkt, i))
            model[i] = wkt
        elif op < 0.7:
            i = rng.choice(ids)
            for t in ("rt", "mc"):
                con.execute("UPDATE %s SET label = 'y' WHERE id = ?" % t, (i,))
        elif op < 0.85:
            i = rng.choice(ids)
            j = rng.randint(1, 10 ** 12)
            while j in model:
                j = rng.randint(1, 10 ** 12)
            wkt = model[i] if rng.random() < 0.5 else random_wkt()
            for t in ("rt", "mc"):
                con.execute("UPDATE %s SET id = ?, geom = GeomFromText(?, 4326) WHERE id = ?" % t, (j, wkt, i))
            del model[i]
            model[j] = wkt
        else:
            i = rng.choice(ids)
            for t in ("rt", "mc"):
                con.execute("DELETE FROM %s WHERE id = ?" % t, (i,))
            del model[i]


def truth_bounds(model):
    return {i: shapely_wkt.loads(w).bounds for i, w in model.items() if w is not None}


def compare_rtree(con, model, what):
    global checked
    truth = truth_bounds(model)
    got = {r[0]: r[1:] for r in con.execute("SELECT pkid, xmin, ymin, xmax, ymax FROM idx_rt_geom")}
    checked += 1
    F.check(set(got) == set(truth), "%s: R*Tree ids differ: %d extra, %d missing" % (
        what, len(set(got) - set(truth)), len(set(truth) - set(got))))
    bad = 0
    for i, (x0, y0, x1, y1) in truth.items():
        if i not in got:
            continue
        gx0, gy0, gx1, gy1 = got[i]
        # float32, rounded outwards by at most two float32 steps
        if not all(lo <= v and v - lo <= 2 * step(v) for lo, v in ((gx0, x0), (gy0, y0))) or \
                not all(hi >= v and hi - v <= 2 * step(v) for hi, v in ((gx1, x1), (gy1, y1))):
            bad += 1
    checked += 1
    F.check(bad == 0, "%s: %d R*Tree rectangles differ from shapely's bounds" % (what, bad))


def compare_cache(con, model, what):
    global checked
    truth = truth_bounds(model)
    ids = {r[0] for r in con.execute("SELECT rowid FROM cache_mc_geom")}
    checked += 1
    F.check(ids == set(truth), "%s: MBR cache ids differ: %d extra, %d missing" % (
        what, len(ids - set(truth)), len(set(truth) - ids)))
    bad = 0
    for i, text in con.execute("SELECT rowid, mbr FROM cache_mc_geom"):
        if i in truth:
            x0, y0, x1, y1 = truth[i]
            exp = "POLYGON((%.2f %.2f, %.2f %.2f, %.2f %.2f, %.2f %.2f, %.2f %.2f))" % (x0, y0, x1, y0, x1, y1, x0, y1,
                                                                                       x0, y0)
            if text != exp and bad < 3:
                print("  cache text %r, expected %r" % (text, exp))
            bad += text != exp
    checked += 1
    F.check(bad == 0, "%s: %d MBR cache rectangles differ" % (what, bad))
    # Each cached rectangle is found by rowid, and by exact windows of each mode.
    for i in rng.sample(sorted(truth), min(50, len(truth))):
        x0, y0, x1, y1 = truth[i]
        checked += 3
        F.check(one(con, "SELECT Count(*) FROM cache_mc_geom WHERE rowid = ?", (i,)) == 1, "%s: rowid %d" % (what, i))
        within = {r[0] for r in con.execute("SELECT rowid FROM cache_mc_geom WHERE mbr = FilterMbrWithin(?, ?, ?, ?)",
                                            (x0, y0, x1, y1))}
        F.check(within == {k for k, (a, b, c, d) in truth.items() if a >= x0 and c <= x1 and b >= y0 and d <= y1},
                "%s: FilterMbrWithin around %d" % (what, i))
        contains = {r[0] for r in con.execute(
            "SELECT rowid FROM cache_mc_geom WHERE mbr = FilterMbrContains(?, ?, ?, ?)", (x0, y0, x1, y1))}
        F.check(contains == {k for k, (a, b, c, d) in truth.items() if a <= x0 and c >= x1 and b <= y0 and d >= y1},
                "%s: FilterMbrContains of %d" % (what, i))


def windows(con, model, what, n, cache_model=None):
    global checked
    truth = truth_bounds(model)
    cache_truth = truth if cache_model is None else truth_bounds(cache_model)
    mism = 0
    for _ in range(n):
        x, y = rng.uniform(-1100, 1000), rng.uniform(-1100, 1000)
        fx0, fy0, fx1, fy1 = x, y, x + rng.uniform(0, 300), y + rng.uniform(0, 300)
        frame = box(fx0, fy0, fx1, fy1)
        exact = {i for i, b in truth.items() if box(*b).intersects(frame)}
        cache_exact = {i for i, b in cache_truth.items() if box(*b).intersects(frame)}
        # SpatialIndex reads float32 rectangles rounded outwards and widens the frame by one
        # float32 step: what it may add over the exact answer lies within that rounding.
        wx0, wy0, wx1, wy1 = f32_down(fx0), f32_down(fy0), f32_up(fx1), f32_up(fy1)
        loose = {i for i, (a, b, c, d) in truth.items()
                 if f32_down(a) <= f32_up(wx1) and f32_up(c) >= f32_down(wx0) and f32_down(b) <= f32_up(wy1)
                 and f32_up(d) >= f32_down(wy0)}
        got = {r[0] for r in con.execute("SELECT ROWID FROM SpatialIndex WHERE f_table_name = 'rt' AND "
                                         "search_frame = ?", (frame_blob(fx0, fy0, fx1, fy1),))}
        cached = {r[0] for r in con.execute("SELECT rowid FROM cache_mc_geom WHERE mbr = FilterMbrIntersects(?, ?, ?, ?)",
                                            (fx0, fy0, fx1, fy1))}
        checked += 2
        if not (exact <= got <= loose):
            mism += 1
        F.check(cached == cache_exact, "%s: MBR cache window %r: %d got, %d expected" % (
            what, (fx0, fy0, fx1, fy1), len(cached), len(cache_exact)))
    F.check(mism == 0, "%s: %d SpatialIndex windows differ from brute force" % (what, mism))


def corruption(con, model):
    """Corruption made behind the triggers' back, each kind found and repaired."""
    global checked
    some = sorted(i for i, w in model.items() if w is not None)
    a, b = some[0], some[1]
    cases = [
        ("entry too large", "UPDATE idx_rt_geom SET xmax = xmax + 10 WHERE pkid = %d" % a),
        ("entry too small", "UPDATE idx_rt_geom SET ymin = ymin + 10, ymax = ymax + 10 WHERE pkid = %d" % a),
        ("entry shifted down", "UPDATE idx_rt_geom SET xmin = xmin - 10 WHERE pkid = %d" % a),
        ("entry missing", "DELETE FROM idx_rt_geom WHERE pkid = %d" % a),
        ("foreign entry", "INSERT INTO idx_rt_geom VALUES (9999999999999, 1, 2, 3, 4)"),
        ("entry moved to a foreign id", "UPDATE idx_rt_geom SET pkid = 9999999999999 WHERE pkid = %d" % b),
        ("geometry changed without its triggers", None),
    ]
    for what, sql in cases:
        if sql is None:
            con.execute("DROP TRIGGER giu_rt_geom")
            con.execute("UPDATE rt SET geom = GeomFromText('POINT(5000 5000)', 4326) WHERE id = ?", (a,))
            model[a] = "POINT(5000 5000)"
            assert one(con, "SELECT RebuildGeometryTriggers('rt', 'geom')") == 1
            # The rebuild refilled the R*Tree: break it again the same way.
            con.execute("UPDATE idx_rt_geom SET xmin = 1, xmax = 2 WHERE pkid = ?", (a,))
        else:
            con.execute(sql)
        res, err = call(con, "SELECT CheckSpatialIndex('rt', 'geom')")
        checked += 1
        F.check(res == 0, "%s: CheckSpatialIndex = %r %r" % (what, res, err))
        checked += 1
        F.check(one(con, "SELECT CheckSpatialIndex()") == 0, "%s: CheckSpatialIndex() did not see it" % what)
        checked += 1
        F.check(one(con, "SELECT RecoverSpatialIndex('rt', 'geom')") == 1, "%s: RecoverSpatialIndex" % what)
        checked += 1
        F.check(one(con, "SELECT CheckSpatialIndex('rt', 'geom')") == 1, "%s: not repaired" % what)
        compare_rtree(con, model, "after repairing " + what)
    checked += 1
    F.check(one(con, "SELECT RecoverSpatialIndex(1)") == 1 and one(con, "SELECT CheckSpatialIndex()") == 1,
            "RecoverSpatialIndex(1)")


def create_disable_create(con, model):
    global checked
    assert one(con, "SELECT DisableSpatialIndex('rt', 'geom')") == 1
    # Changes while no index is kept: the old R*Tree goes stale.
    random_operations_rt_only(con, model, 200)
    res, err = call(con, "SELECT CreateSpatialIndex('rt', 'geom')")
    checked += 1
    F.check(res == 1 and err == "", "Create after Disable: %r %r" % (res, err))
    compare_rtree(con, model, "Create, Disable, Create")
    checked += 1
    F.check(one(con, "SELECT CheckSpatialIndex('rt', 'geom')") == 1, "Create, Disable, Create: check")


def random_operations_rt_only(con, model, count):
    for _ in range(count):
        ids = list(model)
        if rng.random() < 0.5 or not ids:
            cur = con.execute("INSERT INTO rt (geom) VALUES (GeomFromText(?, 4326))", (w := random_wkt(),))
            model[cur.lastrowid] = w
        else:
            i = rng.choice(ids)
            con.execute("DELETE FROM rt WHERE id = ?", (i,))
            del model[i]


con = connect()
setup(con)
model = {}
con.execute("BEGIN")
random_operations(con, model, 2000)
con.execute("COMMIT")
compare_rtree(con, model, "after 2,000 operations")
compare_cache(con, model, "after 2,000 operations")
checked += 1
F.check(one(con, "SELECT CheckSpatialIndex('rt', 'geom')") == 1, "consistent index not reported valid")
windows(con, model, "random windows", 300)
cache_model = dict(model)  # the MBR-cache table from here on; corruption and Disable touch rt only
corruption(con, model)
create_disable_create(con, model)
windows(con, model, "after Create, Disable, Create", 50, cache_model)
# The cache table is rebuilt from the table when it is connected anew.
con.execute("DELETE FROM mc WHERE geom IS NULL")
mc_model = {i: w for i, w in cache_model.items() if w is not None}
assert one(con, "SELECT DisableSpatialIndex('mc', 'geom')") == 1
assert one(con, "SELECT CreateMbrCache('mc', 'geom')") == 1
compare_cache(con, {i: w for i, w in mc_model.items()}, "MBR cache re-created")

# A file database: InitSpatialMetadata, AddGeometryColumn, CreateSpatialIndex, reopened later.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "layers.sqlite")
    db = connect(path)
    setup(db)
    file_model = {}
    db.execute("BEGIN")
    random_operations(db, file_model, 300)
    db.execute("COMMIT")
    db.close()
    db = connect(path, init=False)
    compare_rtree(db, file_model, "reopened file")
    compare_cache(db, file_model, "reopened file (cache loaded from the table)")
    random_operations(db, file_model, 200)
    compare_rtree(db, file_model, "reopened file after more operations")
    compare_cache(db, file_model, "reopened file after more operations")
    checked += 1
    F.check(one(db, "SELECT CheckSpatialIndex()") == 1, "reopened file: CheckSpatialIndex()")
    db.close()

F.finish(checked)
