"""Text cells that are not valid in the declared charset, through VirtualShape and VirtualDbf:
every record is read, the cell comes back as a BLOB of its bytes (as VirtualText gives it),
and the other cells of the record as they are.
    check_charset_cells.py EXTENSION"""
import os
import tempfile

import shapefile

from vtab_checks import check, connect, finish

tmp = tempfile.TemporaryDirectory()
COUNT = 9
con = connect()


def texts(charset, bad_at):
    """The NAME values as bytes: valid ones of the charset, one undefined sequence at bad_at."""
    good = "Größe".encode("utf-8") if charset == "UTF-8" else "Привет".encode("cp1251")
    bad = b"caf\xe9" if charset == "UTF-8" else b"\xd0\x98\x98"  # Latin-1 e-acute; 0x98 undefined in CP1251
    return [bad if i == bad_at else good + str(i).encode() for i in range(COUNT)]


def write_files(base, names):
    w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding="latin-1")
    w.field("NAME", "C", 12, 0)
    w.field("N", "N", 6, 0)
    for i, name in enumerate(names):
        w.point(i, -i)
        w.record(name.decode("latin-1"), i)  # latin-1 carries every byte as it is
    w.close()


for charset in ("UTF-8", "CP1251"):
    for where, bad_at in (("first", 0), ("middle", COUNT // 2), ("last", COUNT - 1)):
        names = texts(charset, bad_at)
        base = os.path.join(tmp.name, "%s_%s" % (charset.replace("-", ""), where))
        write_files(base, names)
        want = [(n if i == bad_at else n.decode("utf-8" if charset == "UTF-8" else "cp1251"), i)
                for i, n in enumerate(names)]
        for module, args in (("VirtualShape", "'%s', '%s', 4326" % (base, charset)),
                             ("VirtualDbf", "'%s.dbf', '%s'" % (base, charset))):
            label = "%s %s, bad record %s" % (module, charset, where)
            table = "t_%s_%s_%s" % (module, charset.replace("-", ""), where)
            con.execute("CREATE VIRTUAL TABLE %s USING %s(%s)" % (table, module, args))
            got = con.execute("SELECT NAME, N FROM %s" % table).fetchall()
            check(len(got) == COUNT, "%s: %d rows of %d" % (label, len(got), COUNT))
            check(got == want, "%s:\n  ours %r\n  want %r" % (label, got, want))
            kinds = con.execute("SELECT typeof(NAME) FROM %s" % table).fetchall()
            check([k[0] for k in kinds] == ["blob" if i == bad_at else "text" for i in range(COUNT)],
                  "%s: types %r" % (label, kinds))
            check(con.execute("SELECT count(*) FROM %s WHERE NAME = ?" % table, (want[bad_at][0],)).fetchone()[0] == 1,
                  "%s: the BLOB cell meets its own bytes" % label)
            check(con.execute("SELECT max(NAME) FROM %s" % table).fetchone()[0] == want[bad_at][0],
                  "%s: max() keeps the BLOB (BLOBs sort last)" % label)
finish()
