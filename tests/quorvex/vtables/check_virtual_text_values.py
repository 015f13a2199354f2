"""VirtualText's values against Python's csv module over seeded generated files (separators,
quotes, empty fields, numbers, texts with every character that matters to the format, several
charsets, long lines), every value compared; then queries that keep texts across rows and past
the cursor that read them (min and max, group_concat, ORDER BY, a materialised subquery, a join
of the table with itself, a statement read on another thread), each against the same work done
in Python. Under the sanitizer build a text used after its block was freed fails the run.
    check_virtual_text_values.py EXTENSION"""
import csv
import io
import os
import random
import sqlite3
import tempfile
import threading

from vtab_checks import EXT, check, finish

tmp = tempfile.TemporaryDirectory()
rnd = random.Random(68)

# (field separator, its argument, quote, its argument)
SEPARATORS = [(",", "','"), (";", "';'"), ("\t", "TAB"), ("|", "'|'")]
QUOTES = [('"', "DOUBLEQUOTE"), ("'", "SINGLEQUOTE"), (None, "NONE")]
# (table charset, Python codec, the characters beyond ASCII its texts may hold)
CHARSETS = [("UTF-8", "utf-8", "\u00e9\u65e5\U0001F600"), ("CP1252", "cp1252", "\u00e9\u20ac\u00df"),
            ("UTF-16LE", "utf-16-le", "\u00e9\u65e5")]


def text_value(sep, quote, extra, long_text):
    """A text that no column type guess reads as a number (it starts with a letter)."""
    alphabet = "abcXYZ 09-+.,"
    if quote is None:
        alphabet = alphabet.replace(sep, "")
    else:
        alphabet += ",;\t|\"'\n\r" + quote * 3
    alphabet += extra
    n = rnd.choice([rnd.randint(0, 12), rnd.randint(20, 200)] if not long_text else [rnd.randint(4000, 70000)])
    return "t" + "".join(rnd.choice(alphabet) for _ in range(n))


def number_value(kind, decimal):
    if kind == "int":
        v = str(rnd.randint(-10 ** rnd.randint(1, 18), 10 ** rnd.randint(1, 18)))
    else:
        v = "%.*f" % (rnd.randint(0, 6), rnd.uniform(-1e6, 1e6))
        if decimal == ",":
            v = v.replace(".", ",")
    return v


def make_file(n):
    sep, sep_arg = rnd.choice(SEPARATORS)
    quote, quote_arg = rnd.choice(QUOTES)
    charset, codec, extra = rnd.choice(CHARSETS)
    decimal = "," if sep != "," and rnd.random() < 0.3 else "."
    kinds = [rnd.choice(["int", "float", "text", "text"]) for _ in range(rnd.randint(2, 7))]
    kinds[0] = "text"  # the column the queries below keep
    rows = rnd.choice([300, 3000, 20000])
    long_lines = rnd.random() < 0.3
    data = [["c%d" % i for i in range(len(kinds))]]
    for _ in range(rows):
        row = []
        for k in kinds:
            if rnd.random() < 0.08:
                row.append("")
            elif k == "text":
                row.append(text_value(sep, quote, extra, long_lines and rnd.random() < 0.002))
            else:
                row.append(number_value(k, decimal))
        data.append(row)
    buf = io.StringIO()
    # The csv module quotes a field that holds a CR or an LF only when both are in its line end.
    terminator = rnd.choice(["\n", "\r\n"]) if quote is None else "\r\n"
    if quote is None:
        for row in data:
            buf.write(sep.join(row) + terminator)
    else:
        csv.writer(buf, delimiter=sep, quotechar=quote, lineterminator=terminator,
                   quoting=csv.QUOTE_MINIMAL).writerows(data)
    text = buf.getvalue()
    if rnd.random() < 0.3:
        text = text[:-len(terminator)]  # the last line without its line end
    path = os.path.join(tmp.name, "gen%d.txt" % n)
    with open(path, "wb") as f:
        f.write(text.encode(codec))
    options = dict(delimiter=sep, quotechar=quote or '"', quoting=csv.QUOTE_NONE if quote is None else csv.QUOTE_MINIMAL)
    with open(path, newline="", encoding=codec) as f:
        py = list(csv.reader(f, **options))[1:]
    label = "file %d (%r, %s, %s, decimal %r, %d rows, kinds %s)" % (n, sep, quote_arg, charset, decimal, rows,
                                                                     ",".join(kinds))
    create = "VirtualText('%s', '%s', 1, %s, %s, %s)" % (path, charset, "COMMA" if decimal == "," else "POINT",
                                                         quote_arg, sep_arg)
    return label, create, kinds, decimal, py


def expected(py, kinds, decimal):
    out = []
    for i, r in enumerate(py):
        vals = [i]
        for c, k in enumerate(kinds):
            v = r[c] if c < len(r) else ""
            if v == "":
                vals.append(None)
            elif k == "int":
                vals.append(int(v))
            elif k == "float":
                vals.append(float(v.replace(",", ".")) if decimal == "," else float(v))
            else:
                vals.append(v)
        out.append(tuple(vals))
    return out


con = sqlite3.connect(":memory:", check_same_thread=False)
con.enable_load_extension(True)
con.load_extension(EXT)
for n in range(14):
    label, create, kinds, decimal, py = make_file(n)
    con.execute("DROP TABLE IF EXISTS t")
    con.execute("CREATE VIRTUAL TABLE t USING " + create)
    want = expected(py, kinds, decimal)
    got = con.execute("SELECT * FROM t").fetchall()
    bad = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
    check(len(got) == len(want) and not bad, "%s: %d rows, csv %d; first difference %r"
          % (label, len(got), len(want), [(i, repr(g)[:200], repr(w)[:200]) for i, g, w in bad[:1]]))
    texts = [r[1] for r in want if r[1] is not None]

    # Aggregates that keep a value of one row while later rows are read.
    got = con.execute("SELECT max(c0), min(c0), count(c0), sum(length(c0)) FROM t").fetchone()
    check(got == (max(texts), min(texts), len(texts), sum(len(t) for t in texts)), "%s: max and min" % label)
    joined = con.execute("SELECT group_concat(c0, char(1)) FROM t").fetchone()[0]
    check(sorted(joined.split("\x01")) == sorted(texts), "%s: group_concat" % label)
    # Sorted texts, through the sorter and through a materialised subquery.
    got = con.execute("SELECT ROWNO, c0 FROM t WHERE c0 IS NOT NULL ORDER BY c0, ROWNO").fetchall()
    check(got == sorted(((r[0], r[1]) for r in want if r[1] is not None), key=lambda p: (p[1].encode(), p[0])),
          "%s: ORDER BY" % label)
    got = con.execute("WITH m AS MATERIALIZED (SELECT ROWNO AS r, c0 FROM t) "
                      "SELECT r, c0 FROM m ORDER BY r DESC").fetchall()
    check(got == [(r[0], r[1]) for r in reversed(want)], "%s: materialised subquery" % label)
    got = con.execute("SELECT c0, count(*) FROM t WHERE c0 IS NOT NULL GROUP BY c0 HAVING count(*) > 1 ORDER BY c0").fetchall()
    counts = {}
    for t in texts:
        counts[t] = counts.get(t, 0) + 1
    check(got == sorted(((t, k) for t, k in counts.items() if k > 1), key=lambda p: p[0].encode()),
          "%s: GROUP BY" % label)
    # The table with itself: a second cursor of the same table, each row beside the next.
    got = con.execute("SELECT a.ROWNO, a.c0, b.c0 FROM t AS a JOIN t AS b ON b.ROWNO = a.ROWNO + 1 "
                      "WHERE a.ROWNO < 40").fetchall()
    check(got == [(want[i][0], want[i][1], want[i + 1][1]) for i in range(min(40, len(want) - 1))],
          "%s: self-join" % label)
    # Each text of the first rows against every row of a second scan.
    outer = [r[1] for r in want[:8] if r[1] is not None]
    got = con.execute("SELECT count(*), sum(length(b.c0)) FROM t AS a JOIN t AS b ON a.c0 = b.c0 "
                      "WHERE a.ROWNO < 8").fetchone()
    pairs = sum(counts[t] for t in outer)
    check(got == (pairs, sum(len(t) * counts[t] for t in outer) if pairs else None), "%s: self-join on texts" % label)
    # A statement read partly, another run meanwhile, and the rest read on another thread.
    cur = con.execute("SELECT ROWNO, c0 FROM t")
    first = cur.fetchmany(5)
    con.execute("SELECT max(c0) FROM t").fetchone()
    rest = []
    th = threading.Thread(target=lambda: rest.extend(cur.fetchall()))
    th.start()
    th.join()
    check(first + rest == [(r[0], r[1]) for r in want], "%s: a statement read on two threads" % label)

finish("check_virtual_text_values")
