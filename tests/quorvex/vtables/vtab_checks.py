"""What the checks of the file-backed virtual tables share: the extension loaded into Python's
sqlite3 module, failure bookkeeping, and the convention checks every module must pass
(read-only writes, constraints against a filtered full scan, self-join and nested loops)."""
import operator
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import testlib  # noqa: E402
from testlib import check, failures, finish  # noqa: E402,F401 - the checks import these from here

EXT = testlib.extension()


def connect(path=":memory:"):
    return testlib.connect(path, init=False, foreign_keys=False, autocommit=False)


def columns(con, table):
    return [(r[1], r[2]) for r in con.execute('PRAGMA table_info("%s")' % table)]


def stderr_of(code):
    """Standard error of a fresh interpreter that runs code with `con` connected."""
    prog = "import sqlite3\ncon = sqlite3.connect(':memory:')\ncon.enable_load_extension(True)\n" \
           "con.load_extension(%r)\n" % EXT + code
    out = subprocess.run([sys.executable, "-c", prog], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ))
    return out.returncode, out.stderr


OPS = [("=", operator.eq), ("<", operator.lt), ("<=", operator.le), (">", operator.gt), (">=", operator.ge)]


def kind(v):
    """Numbers meet numbers (a column holding both compares them as numbers), texts texts."""
    if isinstance(v, (int, float)):
        return float
    return type(v)


def check_conventions(con, table, key, label):
    """Writes refused with SQLITE_READONLY; every column under every operator, with values of
    the column's own kind, gives the rows of the full scan that Python's filter keeps; a
    self-join on the key and a nested loop without constraints give the right rows."""
    cols = [c for c, _ in columns(con, table)]
    full = con.execute('SELECT * FROM "%s"' % table).fetchall()
    for sql in ('INSERT INTO "%s" (%s) VALUES (1)' % (table, key),
                'UPDATE "%s" SET %s = 1' % (table, key),
                'DELETE FROM "%s"' % table):
        try:
            con.execute(sql)
            check(False, "%s: %s succeeded" % (label, sql))
        except sqlite3.Error as e:
            check(getattr(e, "sqlite_errorcode", None) == sqlite3.SQLITE_READONLY,
                  "%s: %s failed with %r, not SQLITE_READONLY" % (label, sql, e))
    for i, col in enumerate(cols):
        values = sorted({r[i] for r in full if r[i] is not None and not isinstance(r[i], bytes)},
                        key=lambda v: (str(kind(v)), v))
        if not values:
            continue
        picks = {values[0], values[len(values) // 2], values[-1]}
        for v in sorted(picks, key=lambda v: (str(kind(v)), v)):
            for sym, fn in OPS:
                got = con.execute('SELECT * FROM "%s" WHERE "%s" %s ?' % (table, col, sym), (v,)).fetchall()
                want = [r for r in full if r[i] is not None and kind(r[i]) == kind(v) and fn(r[i], v)]
                check(sorted(got, key=repr) == sorted(want, key=repr),
                      "%s: %s %s %r gives %d rows, filtered scan %d" % (label, col, sym, v, len(got), len(want)))
        # Two constraints at once, on the key and on this column.
        v = values[len(values) // 2]
        got = con.execute('SELECT * FROM "%s" WHERE %s >= ? AND "%s" = ?' % (table, key, col),
                          (full[0][0], v)).fetchall()
        want = [r for r in full if r[0] >= full[0][0] and r[i] is not None and kind(r[i]) == kind(v) and r[i] == v]
        check(sorted(got, key=repr) == sorted(want, key=repr), "%s: key and %s = %r" % (label, col, v))
    # Operators the table leaves to SQLite still filter correctly.
    for i, col in enumerate(cols):
        texts = [r[i] for r in full if isinstance(r[i], str)]
        if texts:
            got = con.execute('SELECT * FROM "%s" WHERE "%s" <> ?' % (table, col), (texts[0],)).fetchall()
            want = [r for r in full if r[i] is not None and r[i] != texts[0]]
            check(got == want, "%s: %s <> %r" % (label, col, texts[0]))
            got = con.execute('SELECT * FROM "%s" WHERE "%s" LIKE ?' % (table, col), (texts[0],)).fetchall()
            check(texts[0] in [r[i] for r in got], "%s: %s LIKE %r" % (label, col, texts[0]))
            break
    key_values = [r[0] for r in full]
    pick = key_values[len(key_values) // 2]
    for sym, fn in OPS:
        got = con.execute('SELECT * FROM "%s" WHERE rowid %s ?' % (table, sym), (pick,)).fetchall()
        check(got == [r for r in full if fn(r[0], pick)], "%s: rowid %s %r" % (label, sym, pick))
    got = con.execute('SELECT * FROM "%s" LIMIT 2 OFFSET 1' % table).fetchall()
    check(got == full[1:3], "%s: LIMIT/OFFSET" % label)
    check(con.execute('SELECT * FROM "%s" WHERE %s IS NOT NULL' % (table, key)).fetchall() == full,
          "%s: IS NOT NULL on the key" % label)
    # A self-join: each cursor keeps its own row.
    pairs = con.execute('SELECT a.*, b.* FROM "%s" a JOIN "%s" b ON b.%s = a.%s' % (table, table, key, key)).fetchall()
    check(pairs == [r + r for r in full], "%s: self-join on %s" % (label, key))
    nxt = con.execute('SELECT a.*, b.* FROM "%s" a JOIN "%s" b ON b.%s > a.%s' % (table, table, key, key)).fetchall()
    want = [a + b for a in full for b in full if b[0] > a[0]]
    check(sorted(nxt, key=repr) == sorted(want, key=repr), "%s: self-join on %s >" % (label, key))
    # A nested loop without constraints: the inner side is scanned again for every outer row.
    n = con.execute('SELECT count(*) FROM "%s" a CROSS JOIN "%s" b' % (table, table)).fetchone()[0]
    check(n == len(full) ** 2, "%s: nested loop gives %d rows, expected %d" % (label, n, len(full) ** 2))
    con.execute("CREATE TEMP TABLE IF NOT EXISTS picks (k)")
    con.execute("DELETE FROM picks")
    con.executemany("INSERT INTO picks VALUES (?)", [(r[0],) for r in full[::2]] + [(10 ** 9,)])
    got = con.execute('SELECT t.* FROM picks p JOIN "%s" t ON t.%s = p.k' % (table, key)).fetchall()
    check(sorted(got, key=repr) == sorted(full[::2], key=repr), "%s: join from a real table on %s" % (label, key))
    return full
