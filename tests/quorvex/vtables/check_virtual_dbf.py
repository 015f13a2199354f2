"""VirtualDbf through the loadable extension: DBF files written by pyshp (some records then
flagged as deleted) read through the table and by dbfread, value by value; declared types and
COL_%d renames; the conventions; files that cannot be read.
    check_virtual_dbf.py EXTENSION"""
import datetime
import os
import struct
import tempfile

import dbfread
import shapefile

from vtab_checks import check, check_conventions, columns, connect, finish, stderr_of

tmp = tempfile.TemporaryDirectory()
DELETED = (1, 3)  # the second and fourth records

FIELDS = [("NAME", "C", 20, 0), ("COUNT", "N", 10, 0), ("PRICE", "N", 12, 2), ("BIG", "N", 19, 0),
          ("RATIO", "F", 16, 6), ("OK", "L", 1, 0), ("DAY", "D", 8, 0), ("Pkuid", "C", 5, 0),
          ("A", "N", 4, 0), ("a", "C", 3, 0), ("A", "C", 3, 0)]
DECLARED = [("PKUID", "INTEGER"), ("NAME", "VARCHAR(20)"), ("COUNT", "INTEGER"), ("PRICE", "DOUBLE"),
            ("BIG", "DOUBLE"), ("RATIO", "DOUBLE"), ("OK", "VARCHAR(1)"), ("DAY", "VARCHAR(8)"),
            ("COL_0", "VARCHAR(5)"), ("A", "INTEGER"), ("COL_1", "VARCHAR(3)"), ("COL_2", "VARCHAR(3)")]
RECORDS = [
    ["Größe", 1, 2.5, 123456789012, 0.125, True, datetime.date(2014, 7, 30), "p1", 7, "x", "y"],
    ["deleted", 2, 0.0, 0, 0.0, False, datetime.date(2000, 1, 1), "p2", 8, "x", "y"],
    ["€ and «»", -30, -1234.56, -5, 1e-3, False, datetime.date(1999, 12, 31), "p3", 9, "yy", "z"],
    ["also deleted", 4, 1.0, 1, 1.0, True, datetime.date(2020, 2, 29), "p4", 10, "a", "b"],
    ["", 0, 0.0, 0, 0.0, True, None, "", 0, "", ""],
]


def write_dbf(path, encoding):
    w = shapefile.Writer(dbf=open(path, "wb"), encoding=encoding)
    for name, kind, size, dec in FIELDS:
        w.field(name, kind, size, dec)
    for r in RECORDS:
        w.record(*r)
    w.close()
    with open(path, "r+b") as f:
        head = f.read(12)
        header_len = int.from_bytes(head[8:10], "little")
        record_len = int.from_bytes(head[10:12], "little")
        for i in DELETED:
            f.seek(header_len + i * record_len)
            f.write(b"*")


def julian(d):
    return d.toordinal() + 1721424.5


def ours_of(value):
    """What the table holds for one of dbfread's values."""
    if isinstance(value, bool):
        return 1 if value else 0
    if isinstance(value, datetime.date):
        return julian(value)
    return value


con = connect()
for encoding in ("UTF-8", "CP1252"):
    path = os.path.join(tmp.name, "t_%s.dbf" % encoding)
    write_dbf(path, encoding.lower())
    table = "d_" + encoding.replace("-", "")
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualDbf('%s', '%s')" % (table, path, encoding))
    check(columns(con, table) == DECLARED, "%s: columns %r" % (encoding, columns(con, table)))
    got = con.execute("SELECT * FROM %s" % table).fetchall()
    check([r[0] for r in got] == [1, 3, 5], "%s: PKUID %r" % (encoding, [r[0] for r in got]))
    peer = list(dbfread.DBF(path, encoding=encoding.lower(), recfactory=list, char_decode_errors="strict"))
    check(len(peer) == 3, "%s: dbfread reads %d records" % (encoding, len(peer)))
    for pk, mine, theirs in zip([1, 3, 5], got, peer):
        want = tuple([pk] + [ours_of(v) for _, v in theirs])
        check(mine == want, "%s record %d:\n  ours    %r\n  dbfread %r" % (encoding, pk, mine, want))
    check_conventions(con, table, "PKUID", "VirtualDbf " + encoding)

# Deleted record by number; an integer column meets a double as SQLite compares them.
for sql, want in [("SELECT PKUID FROM d_UTF8 WHERE PKUID = 2", []),
                  ("SELECT PKUID FROM d_UTF8 WHERE PKUID = 3", [(3,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE PKUID = 3.0", [(3,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE COUNT = 1.0", [(1,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE PRICE = 2.5", [(1,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE RATIO > 0", [(1,), (3,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE OK = 1", [(1,), (5,)])]:
    got = con.execute(sql).fetchall()
    check(got == want, "%s: %r, expected %r" % (sql, got, want))

# Aggregates keep values past the row they came from: they must not change with later rows.
for table in ("d_UTF8", "d_CP1252"):
    rows = con.execute("SELECT NAME, COL_0 FROM %s" % table).fetchall()
    got = con.execute("SELECT max(NAME), min(NAME), max(COL_0), min(COL_0) FROM %s" % table).fetchone()
    want = (max(r[0] for r in rows), min(r[0] for r in rows), max(r[1] for r in rows), min(r[1] for r in rows))
    check(got == want, "%s: max/min %r, expected %r" % (table, got, want))

# Number fields without a number (blank, '*' filled) read as 0 and logicals other than 1/t/T/Y/y
# ('?', blank) as 0, where dbfread and pyshp read None (the reader's rule: docs/limits.md); every
# other value as they read it. The header's record count does not bound the table.
BLANK_FIELDS = [("N1", "N", 6, 0), ("N2", "N", 8, 2), ("F1", "F", 8, 2), ("L1", "L", 1, 0), ("C1", "C", 4, 0)]
BLANK_RECORDS = [("12", "-7.25", "1.50", "T", "abcd"), ("", "", "", "?", ""), ("******", "********", "********", " ", "xy"),
                 ("-3", "0.5", "-0.25", "n", "z")]


def blank_dbf(path, count=None, cut=0):
    header_length = 32 + 32 * len(BLANK_FIELDS) + 1
    record_length = 1 + sum(f[2] for f in BLANK_FIELDS)
    head = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(BLANK_RECORDS) if count is None else count,
                       header_length, record_length)
    for name, kind, size, dec in BLANK_FIELDS:
        head += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([size, dec]) + bytes(14)
    body = b"".join(b" " + b"".join(v.encode().rjust(f[2]) if f[1] in "NF" else v.encode().ljust(f[2])
                                    for v, f in zip(r, BLANK_FIELDS)) for r in BLANK_RECORDS)
    data = head + b"\r" + body + b"\x1a"
    with open(path, "wb") as f:
        f.write(data[:len(data) - cut] if cut else data)


def peer_rows(path):
    """dbfread's and pyshp's values of the table, logicals as 1 and 0."""
    def fix(v):
        return int(v) if isinstance(v, bool) else v
    theirs = [tuple(fix(v) for _, v in r) for r in dbfread.DBF(path, recfactory=list)]
    with open(path, "rb") as f:
        pyshp = [tuple(fix(v) for v in r) for r in shapefile.Reader(dbf=f).iterRecords()]
    return theirs, pyshp


def own_rule(peer):
    """A peer's rows with this reader's value where the peer reads None: 0 for N1 (an integer
    field), 0.0 for the other number fields, 0 for the logical."""
    zero = (0, 0.0, 0.0, 0, None)
    return [tuple(z if v is None and z is not None else v for v, z in zip(r, zero)) for r in peer]


blank = os.path.join(tmp.name, "blank.dbf")
blank_dbf(blank)
con.execute("CREATE VIRTUAL TABLE blank USING VirtualDbf('%s', 'UTF-8')" % blank)
got = [r[1:] for r in con.execute("SELECT * FROM blank").fetchall()]
theirs, pyshp = peer_rows(blank)
EXPECTED = [(12, -7.25, 1.5, 1, "abcd"), (0, 0.0, 0.0, 0, ""), (0, 0.0, 0.0, 0, "xy"), (-3, 0.5, -0.25, 0, "z")]
check(got == EXPECTED, "blank fields:\n  ours     %r\n  expected %r" % (got, EXPECTED))
check(own_rule(theirs) == EXPECTED, "blank fields: dbfread %r" % theirs)
check(own_rule(pyshp) == EXPECTED, "blank fields: pyshp %r" % pyshp)
check([tuple(type(v) for v in r) for r in got] == [tuple(type(v) for v in r) for r in EXPECTED], "blank: types")
check(con.execute("SELECT count(*) FROM blank WHERE N1 IS NULL OR L1 IS NULL").fetchone()[0] == 0, "blank: IS NULL")
check(con.execute("SELECT PKUID FROM blank WHERE N1 = 0").fetchall() == [(2,), (3,)], "blank: blanks meet = 0")
# Every whole record the file holds, whatever the header's count says, as dbfread reads them;
# a header that disagrees is reported with the true count.
for count in (0, 2, 9, 0xFFFFFFFF):
    path = os.path.join(tmp.name, "count%d.dbf" % count)
    blank_dbf(path, count=count)
    name = "count%d" % count
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualDbf('%s', 'UTF-8')" % (name, path))
    got = [r[1:] for r in con.execute("SELECT * FROM %s" % name).fetchall()]
    check(got == own_rule(theirs), "header count %d: ours %r, dbfread %r" % (count, got, theirs))
    rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualDbf('%s', 'UTF-8')\")\n" % path)
    message = "'%s': its header announces %d records, the file holds %d whole records" % (path, count, len(theirs))
    check(rc == 0 and message in err, "header count %d: %r not in %r" % (count, message, err))
cut = os.path.join(tmp.name, "cut.dbf")
blank_dbf(cut, count=9, cut=5)
rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualDbf('%s', 'UTF-8')\")\n"
                    "print(con.execute('SELECT * FROM x').fetchall())\n" % cut)
message = "'%s': its header announces 9 records, the file holds 3 whole records" % cut
check(rc == 0 and message in err, "cut table: %r not in %r" % (message, err))
con.execute("CREATE VIRTUAL TABLE cut USING VirtualDbf('%s', 'UTF-8')" % cut)
got = [r[1:] for r in con.execute("SELECT * FROM cut").fetchall()]
check(got == own_rule(theirs)[:3], "cut table: %r, expected the 3 whole records %r" % (got, theirs[:3]))

# The same fields in the DBF of a shapefile, through VirtualShape, against pyshp.
shp_base = os.path.join(tmp.name, "blankpts")
w = shapefile.Writer(shp_base, shapeType=shapefile.POINT)
for name, kind, size, dec in BLANK_FIELDS:
    w.field(name, kind, size, dec)
for i in range(len(BLANK_RECORDS)):
    w.point(i, -i)
    w.record(1, 1.0, 1.0, True, "x")
w.close()
with open(shp_base + ".dbf", "r+b") as f, open(blank, "rb") as g:
    ours_dbf = g.read()
    f.seek(0)
    head = f.read(12)
    header_length = int.from_bytes(head[8:10], "little")
    f.seek(header_length)
    own = ours_dbf[32 + 32 * len(BLANK_FIELDS) + 1:]
    f.write(own[:-1])  # the same records, pyshp's header
con.execute("CREATE VIRTUAL TABLE blankshp USING VirtualShape('%s', 'UTF-8', 4326)" % shp_base)
got = [r[2:] for r in con.execute("SELECT * FROM blankshp").fetchall()]
with shapefile.Reader(shp_base) as r:
    want = [tuple(int(v) if isinstance(v, bool) else v for v in rec) for rec in r.iterRecords()]
check(got == own_rule(want), "VirtualShape blank fields:\n  ours  %r\n  pyshp %r" % (got, want))
geoms = [r[0] for r in con.execute("SELECT Geometry FROM blankshp").fetchall()]
check(con.execute("SELECT max(Geometry), min(Geometry) FROM blankshp").fetchone() == (max(geoms), min(geoms)),
      "VirtualShape: max/min of the geometries")

# Sources that cannot be read: PKUID only, no rows, and the reader's message.
bad = os.path.join(tmp.name, "bad.dbf")
with open(bad, "wb") as f:
    f.write(b"\x03" + bytes(31) + b"garbage")
fifo = os.path.join(tmp.name, "fifo.dbf")
os.mkfifo(fifo)
for label, path, message in [("missing", os.path.join(tmp.name, "none.dbf"), "unable to open"),
                             ("corrupt", bad, "is corrupted / has invalid format"),
                             ("FIFO", fifo, "is not a regular file"),
                             ("directory", tmp.name, "is not a regular file")]:
    rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualDbf('%s', 'UTF-8')\")\n"
                        "assert con.execute('PRAGMA table_info(x)').fetchall()[0][1] == 'PKUID'\n"
                        "assert con.execute('SELECT * FROM x').fetchall() == []\n" % path)
    check(rc == 0, "%s: %s" % (label, err))
    check(message in err, "%s: %r not in %r" % (label, message, err))
try:
    con.execute("CREATE VIRTUAL TABLE x USING VirtualDbf('a')")
    check(False, "one argument accepted")
except Exception as e:
    check("[VirtualDbf module] CREATE VIRTUAL: illegal arg list {dbf_path, encoding}" in str(e), str(e))

finish("check_virtual_dbf")
