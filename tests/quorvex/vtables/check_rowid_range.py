"""Every module over a table gives every row of it, wherever its rowid lies: each row of the
table a module reads is copied to rowids at both ends of the 64-bit range and around zero, and
the module's plain scan (under its search arguments, where it needs them) must give the same
rowids as SQLite's scan of the table itself, which is the judge.
    check_rowid_range.py EXTENSION"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vtab_checks import check, connect, finish  # noqa: E402
import module_tables as mt  # noqa: E402

LOW, HIGH = -2 ** 63, 2 ** 63 - 1
PLACES = [LOW, LOW + 1, LOW + 2, LOW + 3, -2, -1, 0, 1, HIGH - 3, HIGH - 2, HIGH - 1, HIGH]
# The modules over a table whose rows are the module's rows, one for one.
MODULES = [mt.mbr_cache, mt.fdo, mt.gpkg, mt.bbox]


def copy_to_edges(con, table):
    """Copies the rows of table (an INTEGER PRIMARY KEY table) to the rowids of PLACES, each
    place taking the next row in turn; gives the rowids the table then has."""
    cols = [r[1] for r in con.execute("PRAGMA table_info(%s)" % mt.q(table)) if not r[5]]
    rows = [r[0] for r in con.execute("SELECT rowid FROM %s ORDER BY rowid" % mt.q(table))]
    names = ", ".join(mt.q(c) for c in cols)
    for k, place in enumerate(PLACES):
        con.execute("INSERT INTO %s (rowid, %s) SELECT ?, %s FROM %s WHERE rowid = ?"
                    % (mt.q(table), names, names, mt.q(table)), (place, rows[k % len(rows)]))
    return [r[0] for r in con.execute("SELECT rowid FROM %s ORDER BY rowid" % mt.q(table))]


for builder in MODULES:
    con = connect()
    con.isolation_level = None
    # The rows are in the table before the module first reads it (MbrCache loads then).
    t = builder(con)
    want = copy_to_edges(con, t.source)
    where = " WHERE " + t.where if t.where else ""
    got = sorted(r[0] for r in con.execute("SELECT rowid FROM %s%s" % (mt.q(t.name), where)))
    check(got == want, "%s: %d rowids of %d, missing %r, extra %r"
          % (t.module, len(got), len(want), sorted(set(want) - set(got)), sorted(set(got) - set(want))))
    # Each cursor of a nested loop gives them all again.
    n = con.execute("SELECT count(*) FROM %s a CROSS JOIN %s b" % (mt.q(t.name), mt.q(t.name))).fetchone()[0]
    check(n == len(want) ** 2, "%s: nested loop gives %d rows, expected %d" % (t.module, n, len(want) ** 2))
    for edge in (LOW, LOW + 1, HIGH):
        n = con.execute("SELECT count(*) FROM %s WHERE rowid = ?" % mt.q(t.name), (edge,)).fetchone()[0]
        check(n == 1, "%s: rowid = %d gives %d rows" % (t.module, edge, n))
    con.close()

finish("rowid range")
