"""VirtualDbf through the loadable extension: DBF files written by pyshp (some records then
flagged as deleted) read through the table and by dbfread, value by value; declared types and
COL_%d renames; the conventions; files that cannot be read.
    check_virtual_dbf.py EXTENSION"""
import datetime
import os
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

# Part-given cases: deleted record by number, integer column against a double.
for sql, want in [("SELECT PKUID FROM d_UTF8 WHERE PKUID = 2", []),
                  ("SELECT PKUID FROM d_UTF8 WHERE PKUID = 3", [(3,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE PKUID = 3.0", []),
                  ("SELECT PKUID FROM d_UTF8 WHERE COUNT = 1.0", []),
                  ("SELECT PKUID FROM d_UTF8 WHERE PRICE = 2.5", [(1,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE RATIO > 0", [(1,), (3,)]),
                  ("SELECT PKUID FROM d_UTF8 WHERE OK = 1", [(1,), (5,)])]:
    got = con.execute(sql).fetchall()
    check(got == want, "%s: %r, expected %r" % (sql, got, want))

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
