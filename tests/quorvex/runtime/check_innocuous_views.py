"""With PRAGMA trusted_schema = OFF, as the README advises for received files, a stored view
may call every registration marked innocuous and none that is not: each registration is
called with NULLs from a view of its own in a file written by a plain connection, and the pure
families answer real values through views."""
import os
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

EXT = sys.argv[1]
PINNED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pinned_registrations.txt")

rows = []
for line in open(PINNED):
    fields = line.split()
    if not fields or fields[0].startswith("#"):
        continue
    name, argc, marks = fields[0], int(fields[1]), set(fields[2:])
    if "*" in marks:
        continue  # the relaxed group is not registered here
    rows.append((name, argc, "I" in marks, "D" in marks))


def connect(path, trusted):
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    con.execute("PRAGMA trusted_schema = %d" % trusted)
    return con


# Views over the pure families, each compared with what the same call answers directly.
FAMILIES = [
    "AsText(MakePoint(1.5, 2.5, 4326))",
    "ST_AsText(ST_Envelope(ST_Buffer(MakePoint(0, 0), 1)))",
    "Area(Buffer(MakePoint(0, 0), 10))",
    "ST_Area(GeomFromText('POLYGON((0 0, 4 0, 4 3, 0 0))'))",
    "Intersects(GeomFromText('POINT(1 1)'), BuildMbr(0, 0, 2, 2))",
    "ST_Intersects(GeomFromText('POINT(1 1)'), BuildMbr(0, 0, 2, 2))",
    "AsText(Centroid(GeomFromText('LINESTRING(0 0, 4 0)')))",
    "GLength(GeomFromText('LINESTRING(0 0, 3 4)'))",
    "Distance(MakePoint(0, 0), MakePoint(3, 4))",
    "AsGeoJSON(GeomFromText('POINT(1 2)'))",
    "AsText(ST_Union(GeomFromText('POINT(1 2)'), GeomFromText('POINT(3 4)')))",
    "IsValid(GeomFromText('POLYGON((0 0, 1 1, 1 0, 0 1, 0 0))'))",
    "AsText(CastToMultiPolygon(BuildMbr(0, 0, 1, 1)))",
    "hex(AsGPB(MakePoint(1, 2, 4326)))",
    "AsText(GeomFromGPB(gpkgMakePoint(1, 2, 4326)))",
    "XB_IsValid(XB_Create(CAST('<a>x</a>' AS BLOB), 1))",
    "MbrMinX(BuildMbr(1, 2, 3, 4))",
]

with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "received.sqlite")
    writer = sqlite3.connect(path)  # plain sqlite3: views are stored as text
    for i, (name, argc, _, _) in enumerate(rows):
        writer.execute("CREATE VIEW r%d AS SELECT \"%s\"(%s) AS v" % (i, name, ", ".join(["NULL"] * argc)))
    for i, expr in enumerate(FAMILIES):
        writer.execute("CREATE VIEW f%d AS SELECT %s AS v" % (i, expr))
    writer.commit()
    writer.close()

    con = connect(path, 0)
    innocuous = 0
    for i, (name, argc, marked, direct) in enumerate(rows):
        try:
            con.execute("SELECT * FROM r%d" % i).fetchall()
            refused = None
        except sqlite3.OperationalError as e:
            refused = str(e)
        unsafe = refused is not None and "unsafe use of" in refused
        if marked:
            innocuous += 1
            check(not unsafe, "%s/%d is innocuous but a view may not call it: %s" % (name, argc, refused))
        else:
            check(unsafe, "%s/%d is not innocuous but a view called it (%s)" % (name, argc, refused))
    check(innocuous > 600, "only %d innocuous registrations" % innocuous)
    direct = connect(":memory:", 1)
    for i, expr in enumerate(FAMILIES):
        want = direct.execute("SELECT %s" % expr).fetchone()[0]
        try:
            got = con.execute("SELECT v FROM f%d" % i).fetchone()[0]
        except sqlite3.OperationalError as e:
            got = "error: %s" % e
        check(got == want and want is not None, "view of %s: %r, directly %r" % (expr, got, want))
    con.close()
    direct.close()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("stored views call the innocuous registrations only")
