"""VirtualShape through the loadable extension: shapefiles of every shape type written by
pyshp, and Z files without M blocks built from them, read through the table and by pyshp:
geometries equal under shapely (XY) and vertex by vertex (Z and M), attributes equal, the
declared columns with their COL_%d renames, and the virts_geometry_columns row.
    check_virtual_shape.py EXTENSION"""
import os
import re
import sqlite3
import struct
import tempfile

import shapefile
import shapely.geometry
import shapely.wkt

from vtab_checks import check, check_conventions, columns, connect, finish, stderr_of

tmp = tempfile.TemporaryDirectory()

FIELDS = [("NAME", "C", 16, 0), ("VAL", "N", 8, 0), ("W", "N", 10, 3), ("pkuid", "C", 4, 0),
          ("GEOMETRY", "C", 4, 0)]
DECLARED = [("PKUID", "INTEGER"), ("Geometry", "BLOB"), ("NAME", "VARCHAR(16)"), ("VAL", "INTEGER"),
            ("W", "DOUBLE"), ("COL_0", "VARCHAR(4)"), ("COL_1", "VARCHAR(4)")]

SQUARE = [(0, 0), (0, 10), (10, 10), (10, 0), (0, 0)]          # clockwise: an exterior
HOLE = [(2, 2), (4, 2), (4, 4), (2, 4), (2, 2)]                # counter-clockwise: a hole
OTHER = [(20, 0), (20, 5), (25, 5), (25, 0), (20, 0)]


def closed(points, out):
    """A ring's closing vertex repeats the first one's Z and M too."""
    if len(points) > 2 and points[0] == points[-1]:
        out[-1] = out[0]
    return out


def zm(points, z0, m0):
    return closed(points, [(x, y, z0 + i * 0.5, m0 + i * 0.25) for i, (x, y) in enumerate(points)])


def xym(points, m0):
    return closed(points, [(x, y, m0 + i) for i, (x, y) in enumerate(points)])


# Each shape type: the writer's calls for three records (a null shape in the middle), and the
# virts_geometry_columns code and dimension.
def records(kind):
    if kind == 1:
        return [("point", (1.5, 2.25)), ("point", (-3, 4e6))]
    if kind == 11:
        return [("pointz", (1.5, 2.25, 3.5, 7)), ("pointz", (-3, 4, -1, 0.5))]
    if kind == 21:
        return [("pointm", (1.5, 2.25, 7)), ("pointm", (-3, 4, 0.5))]
    if kind in (3, 13, 23):
        one, two = [(0, 0), (1, 1), (2, 0.5)], [(5, 5), (6, 7)]
        f = {3: ("line", lambda p, k: p), 13: ("linez", lambda p, k: zm(p, k, 10 * k)),
             23: ("linem", lambda p, k: xym(p, k))}[kind]
        return [(f[0], [f[1](one, 1)]), (f[0], [f[1](one, 2), f[1](two, 3)])]
    if kind in (5, 15, 25):
        f = {5: ("poly", lambda p, k: p), 15: ("polyz", lambda p, k: zm(p, k, 10 * k)),
             25: ("polym", lambda p, k: xym(p, k))}[kind]
        return [(f[0], [f[1](SQUARE, 1), f[1](HOLE, 2)]), (f[0], [f[1](SQUARE, 3), f[1](OTHER, 4)])]
    if kind in (8, 18, 28):
        pts = [(0, 0), (1, 2), (3, -4)]
        f = {8: ("multipoint", lambda p: p), 18: ("multipointz", lambda p: zm(p, 5, 6)),
             28: ("multipointm", lambda p: xym(p, 9))}[kind]
        return [(f[0], f[1](pts)), (f[0], f[1](pts[:2]))]
    raise ValueError(kind)


# geometry_type and coord_dimension that each type registers.
EXPECTED_TYPE = {1: (1, 2), 3: (5, 2), 5: (6, 2), 8: (4, 2), 11: (3001, 4), 13: (3005, 4), 15: (3006, 4),
                 18: (3004, 4), 21: (2001, 3), 23: (2005, 3), 25: (2006, 3), 28: (2004, 3)}


def write_shapefile(base, kind):
    w = shapefile.Writer(base, shapeType=kind)
    for f in FIELDS:
        w.field(*f)
    recs = records(kind)
    attrs = [("first", 1, 0.5, "a", "g1"), ("null shape", -2, 1234.125, "b", "g2"), ("last ü", 0, -7.25, "", "")]
    for i, attr in enumerate(attrs):
        if i == 1:
            w.null()
        else:
            call, arg = recs[0 if i == 0 else 1]
            getattr(w, call)(*arg) if call.startswith("point") else getattr(w, call)(arg)
        w.record(*attr)
    w.close()


def strip_m_blocks(base):
    """Rewrites a Z shapefile without the optional M range and values of each record, with
    the .shx and both headers following, as writers that emit no measures do."""
    with open(base + ".shp", "rb") as f:
        shp = f.read()
    out, index, pos = bytearray(shp[:100]), [], 100
    while pos < len(shp):
        number, words = struct.unpack(">ii", shp[pos:pos + 8])
        content = shp[pos + 8:pos + 8 + 2 * words]
        kind = struct.unpack("<i", content[:4])[0]
        if kind in (13, 15):
            n = struct.unpack("<i", content[40:44])[0]
            content = content[:len(content) - 16 - 8 * n]
        elif kind == 18:
            n = struct.unpack("<i", content[36:40])[0]
            content = content[:len(content) - 16 - 8 * n]
        index.append((len(out) // 2, len(content) // 2))
        out += struct.pack(">ii", number, len(content) // 2) + content
        pos += 8 + 2 * words
    struct.pack_into(">i", out, 24, len(out) // 2)
    with open(base + ".shp", "wb") as f:
        f.write(out)
    with open(base + ".shx", "rb") as f:
        shx = bytearray(f.read(100))
    struct.pack_into(">i", shx, 24, (100 + 8 * len(index)) // 2)
    for off, words in index:
        shx += struct.pack(">ii", off, words)
    with open(base + ".shx", "wb") as f:
        f.write(shx)


def numbers_of(wkt):
    """The coordinate tuples of a WKT text, in order, with their dimension from its tag."""
    m = re.match(r"[A-Z]+( ZM| Z| M)?\(", wkt)
    dims = {None: 2, " Z": 3, " M": 3, " ZM": 4}[m.group(1)]
    values = [float(v) for v in re.findall(r"-?[0-9.]+(?:e[-+]?[0-9]+)?", wkt[m.end() - 1:])]
    return [tuple(values[i:i + dims]) for i in range(0, len(values), dims)]


def pyshp_tuples(shape, with_z, with_m):
    out = []
    for i, (x, y) in enumerate(p[:2] for p in shape.points):
        t = [x, y]
        if with_z:
            t.append(shape.z[i])
        if with_m:
            t.append(shape.m[i] if shape.m[i] is not None else 0.0)
        out.append(tuple(t))
    return out


def close(a, b):
    return len(a) == len(b) and all(len(p) == len(q) and all(abs(u - v) <= 1e-9 * max(1, abs(v)) for u, v in zip(p, q))
                                    for p, q in zip(a, b))


con = connect()
con.execute("SELECT InitSpatialMetadata(1)")
cases = [(k, False) for k in sorted(EXPECTED_TYPE)] + [(13, True), (15, True), (18, True)]
for kind, no_m in cases:
    name = "s%d%s" % (kind, "_nom" if no_m else "")
    base = os.path.join(tmp.name, name)
    write_shapefile(base, kind)
    if no_m:
        strip_m_blocks(base)
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualShape('%s', 'UTF-8', 4326)" % (name, base))
    label = "shape type %d%s" % (kind, " without M" if no_m else "")
    check(columns(con, name) == DECLARED, "%s: columns %r" % (label, columns(con, name)))
    code, dims = EXPECTED_TYPE[kind]
    if no_m and kind != 18:
        code, dims = code - 2000, 3
    row = con.execute("SELECT geometry_type, coord_dimension, srid FROM virts_geometry_columns "
                      "WHERE virt_name = ? AND virt_geometry = 'geometry'", (name,)).fetchone()
    check(row == (code, dims, 4326), "%s: virts_geometry_columns %r, expected %r" % (label, row, (code, dims, 4326)))
    ours = con.execute("SELECT PKUID, AsText(Geometry), AsText(CastToXY(Geometry)), NAME, VAL, W, COL_0, COL_1 "
                       "FROM %s" % name).fetchall()
    peer = shapefile.Reader(base)
    check(len(ours) == len(peer), "%s: %d rows, pyshp %d" % (label, len(ours), len(peer)))
    with_z = code > 1000 and code < 2000 or code > 3000
    with_m = code > 2000
    for row, sr in zip(ours, peer.iterShapeRecords()):
        pk, wkt, xy, *attrs = row
        check(tuple(attrs) == tuple(sr.record), "%s #%d: attributes %r, pyshp %r" % (label, pk, attrs, list(sr.record)))
        if sr.shape.shapeType == shapefile.NULL:
            check(wkt is None, "%s #%d: null shape gives %r" % (label, pk, wkt))
            continue
        theirs = shapely.geometry.shape(sr.shape.__geo_interface__)
        check(xy is not None and shapely.wkt.loads(xy).equals(theirs), "%s #%d: %s, pyshp %s" % (label, pk, xy, theirs.wkt))
        check(close(numbers_of(wkt), pyshp_tuples(sr.shape, with_z, with_m)),
              "%s #%d: %s, pyshp %r" % (label, pk, wkt, pyshp_tuples(sr.shape, with_z, with_m)))
    if kind in (5, 15):
        check_conventions(con, name, "PKUID", label)

# Seeded random polylines (Z and M, one to four parts) and multipoints: every record equal.
import random
rnd = random.Random(11)
for kind, call in ((13, "linez"), (28, "multipointm")):
    base = os.path.join(tmp.name, "random%d" % kind)
    w = shapefile.Writer(base, shapeType=kind)
    w.field("I", "N", 6, 0)
    w.field("T", "C", 12, 0)
    for i in range(300):
        if kind == 13:
            parts = [[(rnd.uniform(-180, 180), rnd.uniform(-90, 90), rnd.uniform(-1e3, 1e3), rnd.uniform(0, 1e4))
                      for _ in range(rnd.randint(2, 6))] for _ in range(rnd.randint(1, 4))]
            w.linez(parts)
        else:
            w.multipointm([(rnd.uniform(-1e6, 1e6), rnd.uniform(-1e6, 1e6), rnd.uniform(-5, 5))
                           for _ in range(rnd.randint(1, 7))])
        w.record(i, "r%d" % rnd.randint(0, 99))
    w.close()
    name = "random%d" % kind
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualShape('%s', 'UTF-8', 0)" % (name, base))
    # Full precision: EWKT (every coordinate, no dimension tag) and WKT of 15 decimals (XY).
    ours = con.execute("SELECT PKUID, AsEWKT(Geometry), AsWkt(Geometry, 15), I, T FROM %s" % name).fetchall()
    peer = list(shapefile.Reader(base).iterShapeRecords())
    dims = 4 if kind == 13 else 3
    bad = 0
    for (pk, ewkt, xy, i, t), sr in zip(ours, peer):
        theirs = shapely.geometry.shape(sr.shape.__geo_interface__)
        values = [float(v) for v in re.findall(r"-?[0-9.]+(?:e[-+]?[0-9]+)?", ewkt.split(";", 1)[1])]
        tuples = [tuple(values[k:k + dims]) for k in range(0, len(values), dims)]
        mine = shapely.wkt.loads(xy)
        if mine.geom_type != theirs.geom_type and len(mine.geoms) == 1:
            mine = mine.geoms[0]  # pyshp makes a one-part record a single line
        ok = (i, t) == tuple(sr.record) and mine.equals_exact(theirs, 1e-9) and \
            close(tuples, pyshp_tuples(sr.shape, kind == 13, True))
        bad += 0 if ok else 1
    check(len(ours) == 300 and bad == 0, "random shape type %d: %d rows, %d differ" % (kind, len(ours), bad))

# Part-given cases: single-exterior polygons and single-part lines are not multi; srid -5.
base = os.path.join(tmp.name, "single")
w = shapefile.Writer(base, shapeType=5)
w.field("N", "N", 4, 0)
w.poly([SQUARE, HOLE])
w.record(1)
w.close()
con.execute("CREATE VIRTUAL TABLE single USING VirtualShape('%s', 'UTF-8', -5)" % base)
check(con.execute("SELECT geometry_type, coord_dimension, srid FROM virts_geometry_columns WHERE virt_name = 'single'")
      .fetchone() == (3, 2, -1), "one-exterior polygons register 3 with srid -1")
check(con.execute("SELECT Srid(Geometry) FROM single").fetchone() == (-1,), "srid -5 is stored as -1")
for sql, want in [("SELECT PKUID FROM s1 WHERE PKUID = 3", [(3,)]), ("SELECT PKUID FROM s1 WHERE PKUID = 3.0", [(3,)]),
                  ("SELECT PKUID FROM s1 WHERE VAL = 1.0", [(1,)]), ("SELECT PKUID FROM s1 WHERE W = 1234.125", [(2,)]),
                  ("SELECT PKUID FROM s1 WHERE Geometry IS NULL", [(2,)]),
                  ("SELECT PKUID FROM s1 WHERE Geometry = x'00'", [])]:
    got = con.execute(sql).fetchall()
    check(got == want, "%s: %r, expected %r" % (sql, got, want))

# Sources that cannot be read: PKUID and Geometry only, no rows, no metadata row.
corrupt = os.path.join(tmp.name, "corrupt")
for ext in (".shp", ".shx"):
    with open(os.path.join(tmp.name, "s1" + ext), "rb") as f:
        data = bytearray(f.read())
    if ext == ".shx":
        struct.pack_into(">i", data, 100, 10 ** 8)  # the first record far beyond the .shp
    with open(corrupt + ext, "wb") as f:
        f.write(data)
with open(os.path.join(tmp.name, "s1.dbf"), "rb") as f, open(corrupt + ".dbf", "wb") as g:
    g.write(f.read())
badhead = os.path.join(tmp.name, "badhead")
for ext in (".shp", ".shx", ".dbf"):
    with open(badhead + ext, "wb") as f:
        f.write(b"\x00" * 120)
os.mkfifo(os.path.join(tmp.name, "fifo.shp"))
for ext in (".shx", ".dbf"):
    open(os.path.join(tmp.name, "fifo" + ext), "wb").close()
for label, base, rows_ok, message in [
    ("missing", os.path.join(tmp.name, "none"), True, "unable to open"),
    ("bad headers", badhead, True, "is corrupted / has invalid format"),
    ("FIFO", os.path.join(tmp.name, "fifo"), True, "are not all regular files"),
    ("corrupt record", corrupt, True, "is corrupted / has invalid format"),
]:
    rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualShape('%s', 'UTF-8', 0)\")\n"
                        "print(con.execute('SELECT * FROM x').fetchall())\n" % base)
    check(rc == 0, "%s: %s" % (label, err))
    check(message in err, "%s: %r not in %r" % (label, message, err))
con.execute("CREATE VIRTUAL TABLE gone USING VirtualShape('%s', 'UTF-8', 0)" % os.path.join(tmp.name, "none"))
check(columns(con, "gone") == [("PKUID", "INTEGER"), ("Geometry", "BLOB")], "missing: columns")
check(con.execute("SELECT * FROM gone").fetchall() == [], "missing: rows")
check(con.execute("SELECT count(*) FROM virts_geometry_columns WHERE virt_name = 'gone'").fetchone() == (0,),
      "missing: no metadata row")
# A .shp and .dbf without their .shx: the CREATE fails and says why (pyshp reads such a file by
# walking the .shp; ours reads records through the index).
noshx = os.path.join(tmp.name, "noshx")
for ext in (".shp", ".dbf"):
    with open(os.path.join(tmp.name, "s1" + ext), "rb") as f, open(noshx + ext, "wb") as g:
        g.write(f.read())
try:
    con.execute("CREATE VIRTUAL TABLE noshx USING VirtualShape('%s', 'UTF-8', 0)" % noshx)
    check(False, "a shapefile without .shx opened")
except sqlite3.Error as e:
    check(str(e) == "[VirtualShape module] '%s.shx' does not exist: a shapefile needs its index" % noshx, str(e))
check(con.execute("SELECT count(*) FROM sqlite_master WHERE name = 'noshx'").fetchone() == (0,), "noshx: no table")
try:
    con.execute("CREATE VIRTUAL TABLE x USING VirtualShape('a', 'b')")
    check(False, "two arguments accepted")
except Exception as e:
    check("[VirtualShape module] CREATE VIRTUAL: illegal arg list {shp_path, encoding, srid}" in str(e), str(e))

finish("check_virtual_shape")
