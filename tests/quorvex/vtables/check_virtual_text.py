"""VirtualText through the loadable extension: delimited files written here, each read by
Python's csv module with the same options as the table's, compared value by value; the
column names and types; the conventions; files that cannot be read.
    check_virtual_text.py EXTENSION"""
import csv
import os
import sqlite3
import tempfile

from vtab_checks import check, check_conventions, columns, connect, finish, stderr_of

tmp = tempfile.TemporaryDirectory()


def write(name, data):
    path = os.path.join(tmp.name, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def csv_bytes(rows, delimiter=",", quotechar='"', encoding="utf-8", lineterminator="\n", last_lf=True):
    import io
    buf = io.StringIO()
    w = csv.writer(buf, delimiter=delimiter, quotechar=quotechar, lineterminator=lineterminator,
                   quoting=csv.QUOTE_MINIMAL)
    w.writerows(rows)
    text = buf.getvalue()
    if not last_lf:
        text = text[:-len(lineterminator)]
    return text.encode(encoding)


# Each case: file bytes, the table's arguments after path and encoding, the Python csv
# options that read the same, the expected declared columns (after ROWNO).
CASES = [
    ("plain", csv_bytes([["id", "name", "value"], ["1", "abc", "2.5"], ["2", "de", "3"]]), "UTF-8",
     "1, POINT, DOUBLEQUOTE, ','", dict(delimiter=","), ",",
     [("id", "INTEGER"), ("name", "TEXT"), ("value", "DOUBLE")]),
    ("quotes and embedded separators",
     csv_bytes([["k", "text", "n"], ["1", 'say "hi", then go', "-4"], ["2", "a,b", "7-"],
                ["3", "two\nlines", ""], ["4", '""', "+5"], ["5", "", "12"]]), "UTF-8",
     "1, POINT, DOUBLEQUOTE, ','", dict(delimiter=","), ",",
     [("k", "INTEGER"), ("text", "TEXT"), ("n", "INTEGER")]),
    ("tab separated, CR LF, last line without LF",
     csv_bytes([["a", "b"], ["x y", "1.25"], ["z", "-0.5"], ["last", "3"]], delimiter="\t",
               lineterminator="\r\n", last_lf=False), "UTF-8",
     "1, POINT, DOUBLEQUOTE, TAB", dict(delimiter="\t"), "\t",
     [("a", "TEXT"), ("b", "DOUBLE")]),
    ("decimal commas with semicolons",
     csv_bytes([["item", "price", "qty"], ["tea", "3,25", "2"], ["rice", "10,5", "11"], ["salt", "0,99", "-1"]],
               delimiter=";"), "UTF-8",
     "1, COMMA, DOUBLEQUOTE, ';'", dict(delimiter=";"), ";",
     [("item", "TEXT"), ("price", "DOUBLE"), ("qty", "INTEGER")]),
    ("duplicate and odd titles",
     csv_bytes([["rowno", "a", "A", "COL003", "total price (EUR)", "b"], ["1", "2", "3", "4", "5", "x"],
                ["6", "7", "8", "9", "10", "y"]]), "UTF-8",
     "1, POINT, DOUBLEQUOTE, ','", dict(delimiter=","), ",",
     [("DUPCOL_0", "INTEGER"), ("a", "INTEGER"), ("COL003", "INTEGER"), ("COL004", "INTEGER"),
      ("total_price__EUR_", "INTEGER"), ("b", "TEXT")]),
    ("Windows-1252 text",
     csv_bytes([["city", "note"], ["Zürich", "€ 5"], ["Besançon", "«quoted»"]], encoding="cp1252"), "CP1252",
     "1, POINT, DOUBLEQUOTE, ','", dict(delimiter=","), ",",
     [("city", "TEXT"), ("note", "TEXT")]),
    ("UTF-8 without titles, single quotes",
     "'日本',1\n'a,b',2\n'it''s',3\n".encode("utf-8"), "UTF-8",
     "0, POINT, SINGLEQUOTE, ','", dict(delimiter=",", quotechar="'"), ",",
     [("COL001", "TEXT"), ("COL002", "INTEGER")]),
    ("no quoting",
     b'k|v\n1|"x\n2|y"\n', "UTF-8",
     "1, POINT, NONE, '|'", dict(delimiter="|", quoting=csv.QUOTE_NONE), "|",
     [("k", "INTEGER"), ("v", "TEXT")]),
    ("ragged lines",
     b"a,b\n1,2,3\n4\n", "UTF-8",
     "1, POINT, DOUBLEQUOTE, ','", dict(delimiter=","), ",",
     [("a", "INTEGER"), ("b", "INTEGER"), ("COL003", "INTEGER")]),
]


def expected_value(text, declared, decimal):
    if text == "":
        return None
    if declared == "INTEGER":
        if text[-1] in "+-":
            text = text[-1] + text[:-1]
        return int(text)
    if declared == "DOUBLE":
        if text[-1] in "+-":
            text = text[-1] + text[:-1]
        return float(text.replace(",", ".") if decimal == "," else text)
    return text


con = connect()
for n, (label, data, encoding, args, options, _sep, want_cols) in enumerate(CASES):
    path = write("case%d.txt" % n, data)
    table = "t%d" % n
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualText('%s', '%s', %s)" % (table, path, encoding, args))
    cols = columns(con, table)
    check(cols == [("ROWNO", "INTEGER")] + want_cols, "%s: columns %r" % (label, cols))
    titles = not args.startswith("0")
    with open(path, newline="", encoding=encoding.replace("CP", "cp")) as f:
        py = list(csv.reader(f, **options))
    if titles:
        py = py[1:]
    got = con.execute("SELECT * FROM %s" % table).fetchall()
    decimal = "," if "COMMA" in args else "."
    want = []
    for i, r in enumerate(py):
        vals = [expected_value(r[c] if c < len(r) else "", t, decimal) for c, (_, t) in enumerate(want_cols)]
        want.append(tuple([i] + vals))
    check(got == want, "%s: rows\n  ours   %r\n  csv    %r" % (label, got, want))
    if len(got) > 1:
        check_conventions(con, table, "ROWNO", label)

# Seeded random texts with every character that matters to the format, written by the csv
# module with each separator and quote, read back through the table.
import random
rnd = random.Random(2026)
alphabet = 'ab Z09,;\t|"\'\r\n\u00e9\u65e5-+.'
for n, (sep, quote, sep_arg, quote_arg) in enumerate([(",", '"', "','", "DOUBLEQUOTE"), ("\t", '"', "TAB", "DOUBLEQUOTE"),
                                                      (";", "'", "';'", "SINGLEQUOTE"), ("|", '"', "'|'", "DOUBLEQUOTE")]):
    rows = [["t%d" % c for c in range(4)]]
    for _ in range(150):
        rows.append(["x" + "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 12))) if rnd.random() < 0.9 else ""
                     for _ in range(4)])
    # CR LF line ends: the csv module then quotes every field holding a CR or an LF.
    path = write("random%d.txt" % n, csv_bytes(rows, delimiter=sep, quotechar=quote, lineterminator="\r\n",
                                               last_lf=rnd.random() < 0.5))
    con.execute("CREATE VIRTUAL TABLE r%d USING VirtualText('%s', 'UTF-8', 1, POINT, %s, %s)" % (n, path, quote_arg, sep_arg))
    with open(path, newline="", encoding="utf-8") as f:
        py = list(csv.reader(f, delimiter=sep, quotechar=quote))[1:]
    got = con.execute("SELECT * FROM r%d" % n).fetchall()
    want = [tuple([i] + [v if v != "" else None for v in r]) for i, r in enumerate(py)]
    bad = [(g, w) for g, w in zip(got, want) if g != w]
    check(len(got) == len(want) and not bad, "random texts with %r and %r: %d rows, %d csv rows, first difference %r"
          % (sep, quote, len(got), len(want), bad[:1]))

# Seeded random numbers of every length (up to 20 digits, beyond the 53 bits a double holds
# exactly), the point anywhere, a sign at either end, with either decimal separator: each
# against Python's float() of the same digits.
for decimal, sep_arg in [(".", "POINT"), (",", "COMMA")]:
    nums = []
    for _ in range(400):
        digits = "".join(rnd.choice("0123456789") for _ in range(rnd.randint(1, 20)))
        point = rnd.randint(0, len(digits))
        text = digits[:point] + decimal + digits[point:]
        sign = rnd.choice(["", "", "-", "+"])
        nums.append(sign + text if rnd.random() < 0.5 else text + sign)
    path = write("numbers%s.txt" % sep_arg, ("v\n" + "\n".join(nums) + "\n").encode())
    con.execute("CREATE VIRTUAL TABLE n%s USING VirtualText('%s', 'UTF-8', 1, %s, DOUBLEQUOTE, '|')"
                % (sep_arg, path, sep_arg))
    got = [r[0] for r in con.execute("SELECT v FROM n%s" % sep_arg)]
    want = []
    for t in nums:
        if t[-1] in "+-":
            t = t[-1] + t[:-1]
        want.append(float(t.replace(",", ".")))
    bad = [(t, g, w) for t, g, w in zip(nums, got, want) if g != w]
    check(got == want, "random numbers with %r: first difference %r" % (decimal, bad[:1]))

# Aggregates that keep a value from row to row (min, max) over texts of a file read in many
# blocks: every kept value stays valid while later rows are read.
rows = [["k", "t"]] + [[str(i), "w%07d" % ((i * 7919) % 200003)] for i in range(200000)]
path = write("kept.txt", csv_bytes(rows))
con.execute("CREATE VIRTUAL TABLE kept USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % path)
texts = [r[1] for r in rows[1:]]
got = con.execute("SELECT min(t), max(t), min(k || t), count(DISTINCT t) FROM kept").fetchone()
check(got == (min(texts), max(texts), min(r[0] + r[1] for r in rows[1:]), len(set(texts))),
      "min and max over kept texts: %r" % (got,))

# Part-given edge cases on the plain file.
con.execute("CREATE VIRTUAL TABLE e USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')"
            % os.path.join(tmp.name, "case0.txt"))
for sql, want in [
    ("SELECT ROWNO FROM e WHERE ROWNO = 1.0", [(1,)]),
    ("SELECT ROWNO FROM e WHERE id = 2.0", [(1,)]),
    ("SELECT ROWNO FROM e WHERE value = 3", [(1,)]),
    ("SELECT ROWNO FROM e WHERE name = NULL", []),
    ("SELECT ROWNO FROM e WHERE name > x'00'", []),
    ("SELECT typeof(id), typeof(name), typeof(value) FROM e", [("integer", "text", "real")] * 2),
]:
    got = con.execute(sql).fetchall()
    check(got == want, "%s: %r, expected %r" % (sql, got, want))

# Sources that cannot be read: a table with ROWNO only, no rows, and the message naming the path
# and the cause.
big = os.path.join(tmp.name, "big.txt")
with open(big, "wb") as f:
    f.truncate(2 ** 31)  # sparse: 2 GiB of NUL bytes on no disk
fifo = os.path.join(tmp.name, "fifo")
os.mkfifo(fifo)
for label, path, encoding, message in [
    ("missing file", os.path.join(tmp.name, "none.txt"), "UTF-8",
     "VirtualText: invalid data source '%s': No such file or directory\n" % os.path.join(tmp.name, "none.txt")),
    ("unknown charset", os.path.join(tmp.name, "case0.txt"), "NO-SUCH-CHARSET",
     "VirtualText: invalid data source '%s': no conversion from 'NO-SUCH-CHARSET' to UTF-8\n"
     % os.path.join(tmp.name, "case0.txt")),
    ("a directory", tmp.name, "UTF-8", "VirtualText: invalid data source '%s': not a regular file\n" % tmp.name),
    ("a FIFO", fifo, "UTF-8", "VirtualText: invalid data source '%s': not a regular file\n" % fifo),
    ("2 GiB", big, "UTF-8", "VirtualText: invalid data source '%s': " % big),
    ("2 GiB", big, "UTF-8", "text files of 2 GiB or more are not supported"),
]:
    code = ("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualText('%s', '%s', 0, POINT, DOUBLEQUOTE, ',')\")\n"
            "print(con.execute('PRAGMA table_info(x)').fetchall(), con.execute('SELECT * FROM x').fetchall())\n"
            % (path, encoding))
    rc, err = stderr_of(code)
    check(rc == 0, "%s: the table could not be made: %s" % (label, err))
    check(message in err, "%s: message %r not in %r" % (label, message, err))
# More fields on a line than a line may hold: refused with one line that names the limit, as
# any file of more columns than a table holds.
for count in (65536, 70000):
    wide = write("wide%d.txt" % count, ("1\n" + ",".join(["x"] * count) + "\n").encode())
    try:
        con.execute("CREATE VIRTUAL TABLE x USING VirtualText('%s', 'UTF-8', 0, POINT, DOUBLEQUOTE, ',')" % wide)
        check(False, "%d fields: the table was made" % count)
    except sqlite3.Error as e:
        check(str(e) == "[VirtualText module] '%s' has more than 65535 columns (line 2): at most 1999 fit in a table "
              "beside ROWNO (SQLite's column limit)" % wide, "%d fields: %s" % (count, str(e)[:300]))
    with open(wide, newline="") as f:
        check([len(r) for r in csv.reader(f)] == [1, count], "%d fields: csv" % count)
# 65535 columns with clashing titles: named at once, and refused by SQLite's column limit with
# a short message that names the limit (not the whole CREATE statement).
many = write("many.txt", (",".join("c%d" % (i % 30000) for i in range(65535)) + "\n1\n").encode())
try:
    con.execute("CREATE VIRTUAL TABLE x USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % many)
    check(False, "65535 columns: the table was made")
except sqlite3.Error as e:
    check(str(e) == "[VirtualText module] '%s' has 65535 columns: at most 1999 fit in a table beside ROWNO "
          "(SQLite's column limit)" % many, "65535 columns: %s" % str(e)[:300])
con.execute("CREATE VIRTUAL TABLE gone USING VirtualText('%s', 'UTF-8')" % os.path.join(tmp.name, "none.txt"))
check(columns(con, "gone") == [("ROWNO", "INTEGER")], "missing file: columns")
check(con.execute("SELECT * FROM gone").fetchall() == [], "missing file: rows")
for args in ["'a'", "'a', 'b', 1, POINT, NONE, ',', 7"]:
    try:
        con.execute("CREATE VIRTUAL TABLE bad USING VirtualText(%s)" % args)
        check(False, "VirtualText(%s) was accepted" % args)
    except Exception as e:
        check("[VirtualText module] CREATE VIRTUAL: illegal arg list" in str(e), "illegal args: %s" % e)

# Cells that are no valid text in the charset come back as BLOBs of their bytes, never as NULL
# or altered text: each cell against Python's csv reading the file in bytes mode (undecodable
# bytes kept as surrogate escapes, then encoded back).
INVALID = [
    ("UTF-8", "utf-8",
     b'id,name,note\n1,ok,plain\n2,bad\xff,"quoted \xc3\x28 ""x"""\n3,\xed\xa0\x80,\xc0\xaf\n'
     b'4,caf\xc3\xa9,\xe2\x82\n5,\xf4\x90\x80\x80,\xf0\x9f\x98\x80\n'),
    ("CP1252", "cp1252", b'id,name,note\n1,\xe9t\xe9,ok\n2,x\x81y,"\x8d"\n'),
]
for n, (charset, pycodec, data) in enumerate(INVALID):
    path = write("invalid%d.txt" % n, data)
    con.execute("CREATE VIRTUAL TABLE inv%d USING VirtualText('%s', '%s', 1, POINT, DOUBLEQUOTE, ',')"
                % (n, path, charset))
    got = con.execute("SELECT * FROM inv%d" % n).fetchall()
    with open(path, newline="", encoding=pycodec, errors="surrogateescape") as f:
        py = list(csv.reader(f))[1:]
    want = []
    for i, r in enumerate(py):
        row = [i, int(r[0])]
        for cell in r[1:]:
            try:
                row.append(cell.encode("utf-8"))
                row[-1] = cell
            except UnicodeEncodeError:
                row.append(cell.encode(pycodec, "surrogateescape"))
        want.append(tuple(row))
    check(got == want, "%s cells not valid in the charset:\n  ours %r\n  csv  %r" % (charset, got, want))
    check(any(isinstance(v, bytes) for r in got for v in r), "%s: no cell came back as a BLOB" % charset)
    check(all(v is not None for r in got for v in r), "%s: a cell came back NULL" % charset)
    # A BLOB cell meets a constraint as SQLite compares a BLOB with a text (above it).
    check(con.execute("SELECT id FROM inv%d WHERE name = 'ok'" % n).fetchall() == [(1,)] if n == 0 else True,
          "%s: a text constraint" % charset)
    check(con.execute("SELECT count(*) FROM inv%d WHERE name > ''" % n).fetchone()[0] ==
          sum(1 for r in want if isinstance(r[2], bytes) or r[2] > ""), "%s: name > ''" % charset)

# A UTF-8 byte-order mark is no part of the first column's name (or, without titles, of the
# first cell); in another charset its bytes are text like any other.
for label, data, charset, titles, pycodec, cols in [
    ("BOM with titles", b"\xef\xbb\xbfid,name\n1,a\n2,b\n", "UTF-8", 1, "utf-8-sig",
     [("id", "INTEGER"), ("name", "TEXT")]),
    ("BOM, CR LF, no titles", b"\xef\xbb\xbf7,x\r\n8,y\r\n", "UTF-8", 0, "utf-8-sig",
     [("COL001", "INTEGER"), ("COL002", "TEXT")]),
    ("BOM bytes in CP1252", b"\xef\xbb\xbfid,name\n1,a\n", "CP1252", 1, "cp1252",
     [("\u00ef\u00bb\u00bfid", "INTEGER"), ("name", "TEXT")]),
]:
    path = write("bom_%d.txt" % len(label), data)
    con.execute("DROP TABLE IF EXISTS bom")
    con.execute("CREATE VIRTUAL TABLE bom USING VirtualText('%s', '%s', %d, POINT, DOUBLEQUOTE, ',')"
                % (path, charset, titles))
    check(columns(con, "bom") == [("ROWNO", "INTEGER")] + cols, "%s: columns %r" % (label, columns(con, "bom")))
    with open(path, newline="", encoding=pycodec) as f:
        py = list(csv.reader(f))
    if titles:
        check([c for c, _ in cols] == py[0], "%s: csv titles %r" % (label, py[0]))
        py = py[1:]
    want = [tuple([i] + [int(v) if t == "INTEGER" else v for v, (_, t) in zip(r, cols)]) for i, r in enumerate(py)]
    got = con.execute("SELECT * FROM bom").fetchall()
    check(got == want, "%s: rows %r, csv %r" % (label, got, want))

# INTEGER columns beyond 64 bits: the digits as TEXT (a trailing sign moved to the front),
# never a rounded REAL; the values that fit stay integers.
big = ["9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
       "123456789012345678901234567890", "18446744073709551616-", "42-", "+7", "0"]
path = write("bigint.txt", ("n,k\n" + "".join("%s,%d\n" % (v, i) for i, v in enumerate(big))).encode())
con.execute("CREATE VIRTUAL TABLE bigint USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % path)
check(columns(con, "bigint") == [("ROWNO", "INTEGER"), ("n", "INTEGER"), ("k", "INTEGER")],
      "big integers: columns %r" % columns(con, "bigint"))
with open(path, newline="") as f:
    py = list(csv.reader(f))[1:]
want = []
for r in py:
    text = r[0][-1] + r[0][:-1] if r[0][-1] in "+-" and len(r[0]) > 1 else r[0]
    value = int(text)
    want.append(value if -2 ** 63 <= value < 2 ** 63 else text)
got = [r[0] for r in con.execute("SELECT n FROM bigint")]
check(got == want, "big integers:\n  ours %r\n  csv  %r" % (got, want))
check([r[0] for r in con.execute("SELECT typeof(n) FROM bigint")] ==
      ["integer" if isinstance(v, int) else "text" for v in want], "big integers: types")
check(all(int(g) == int(w) for g, w in zip(got, want)), "big integers: digits")
check(con.execute("SELECT k FROM bigint WHERE n = '9223372036854775808'").fetchall() == [(2,)], "big integer = text")
check(con.execute("SELECT k FROM bigint WHERE n = -42").fetchall() == [(6,)], "42- = -42")

# Against csv: a title not valid in the charset (named by its column number, the file read),
# CR-only line ends, 1999 fields (the most a table holds beside ROWNO) and 2000 (refused with
# the limit named), UTF-16 with a byte-order mark (read through its UTF-8 copy).
for label, data, charset, pycodec in [
    ("invalid title", b"a\xff,b\n1,x\n2,y\n", "UTF-8", None),
    ("CR-only", b"a,b\r1,x\r2,\"p\rq\"\r3,z", "UTF-8", "utf-8"),
    ("CR LF and CR mixed", b"a,b\r\n1,x\r2,y\n3,z\r\n", "UTF-8", "utf-8"),
    ("1999 fields", (",".join("f%d" % i for i in range(1999)) + "\n" + ",".join(str(i) for i in range(1999)) +
                     "\n").encode(), "UTF-8", "utf-8"),
    ("UTF-16 with BOM", "id,name\r\n1,café\r\n2,日本\r\n".encode("utf-16"), "UTF-16", "utf-16"),
    ("UTF-16LE with BOM", "\ufeffid,name\n1,café\n".encode("utf-16-le"), "UTF-16LE", "utf-16"),
    # A byte-order mark names the charset whatever was declared.
    ("UTF-16LE BOM as UTF-8", "\ufeffid,name\r\n1,café\r\n2,日本 \U0001F600\r\n".encode("utf-16-le"), "UTF-8",
     "utf-16"),
    ("UTF-16BE BOM as UTF-8", "\ufeffid,name\n1,café\n2,\"a,b\"\n".encode("utf-16-be"), "UTF-8", "utf-16"),
    ("UTF-32LE BOM as UTF-8", "\ufeffid,name\n1,café\n2,日本\n".encode("utf-32-le"), "UTF-8", "utf-32"),
    ("UTF-16BE BOM as CP1252", "\ufeffid,name\n1,café\n".encode("utf-16-be"), "CP1252", "utf-16"),
]:
    path = write("csvcase_%s.txt" % label.replace(" ", "_"), data)
    table = "csv_" + "".join(ch if ch.isalnum() else "_" for ch in label)
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualText('%s', '%s', 1, POINT, DOUBLEQUOTE, ',')"
                % (table, path, charset))
    with open(path, newline="", encoding=pycodec or "latin-1") as f:
        py = list(csv.reader(f))
    names = [c for c, _ in columns(con, table)][1:]
    if pycodec is None:
        check(names == ["COL001", "b"], "%s: columns %r" % (label, names))
    else:
        check(names == py[0], "%s: columns %r, csv %r" % (label, names[:5], py[0][:5]))
    got = [tuple(str(v) for v in r[1:]) for r in con.execute("SELECT * FROM %s" % table)]
    want = [tuple(r) for r in py[1:]]
    check(got == want, "%s: rows %r, csv %r" % (label, got[:3], want[:3]))
wide2000 = write("fields2000.txt", (",".join("f%d" % i for i in range(2000)) + "\n1\n").encode())
try:
    con.execute("CREATE VIRTUAL TABLE fields2000 USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')"
                % wide2000)
    check(False, "2000 fields: the table was made")
except sqlite3.Error as e:
    message = ("[VirtualText module] '%s' has 2000 columns: at most 1999 fit in a table beside ROWNO "
               "(SQLite's column limit)" % wide2000)
    check(str(e) == message, "2000 fields: %r" % str(e)[:300])
with open(wide2000, newline="") as f:
    check(len(next(csv.reader(f))) == 2000, "2000 fields: csv reads 2000")


# A file that changes while a table reads it. Under a running scan: the scan gives rows of the
# file as it was and then fails with a message that names the file, never a shorter or
# stale table; a new scan reads the file as it is now. The small file lies in one read-ahead
# window (the change shows at the end of the data), the large one spans many (it shows at the
# next read). A rewrite keeps the size and sets another modification time explicitly, so that
# the case does not depend on the clock's granularity.
def change_rows(n, tag):
    return [["id", "name", "value"]] + [[str(i), "%s%06d" % (tag, i), "%d.5" % i] for i in range(n)]


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [tuple(r) for r in list(csv.reader(f))[1:]]


def cut(path, keep_lines):
    with open(path, "rb") as f:
        data = f.read()
    ends = [i for i, b in enumerate(data) if b == 0x0A]
    os.truncate(path, ends[keep_lines])


def rewrite_same_size(path):
    before = os.stat(path)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "r+b") as f:  # in place: the same file, the same size
        f.write(data.replace(b",a", b",b"))
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns + 7_000_000_000))
    check(os.stat(path).st_size == before.st_size, "rewrite keeps the size")


def append_rows(path):
    with open(path, "ab") as f:
        f.write(b"900000,a900000,1.5\n900001,a900001,2.5\n")


def add_column(path):
    with open(path, "wb") as f:
        f.write(b"id,name,value,extra\n1,x,2.5,y\n")


def as_text(rows):
    return [tuple(str(v) for v in r[1:]) for r in rows]


CHANGES = [("cut", lambda p: cut(p, 50)), ("rewritten at the same size", rewrite_same_size)]
for size, count in (("small", 400), ("large", 40000)):
    for label, change in CHANGES:
        what = "%s file %s under a running scan" % (size, label)
        path = write("changing_%s_%s.csv" % (size, label.replace(" ", "_")), csv_bytes(change_rows(count, "a")))
        before = csv_rows(path)
        table = "changing_%s_%d" % (size, CHANGES.index((label, change)))
        con.execute("CREATE VIRTUAL TABLE %s USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')"
                    % (table, path))
        scan = con.execute("SELECT * FROM %s" % table)
        got = as_text(scan.fetchmany(100))
        change(path)
        message = None
        try:
            got += as_text(scan.fetchall())
        except sqlite3.Error as e:
            message = str(e)
        check(message is not None and path in message and "changed" in message,
              "%s: %d rows, message %r" % (what, len(got), message))
        check(got == before[:len(got)], "%s: the rows given are the file's as it was" % what)
        # A new scan reads the file as it is now.
        after = csv_rows(path)
        now = as_text(con.execute("SELECT * FROM %s" % table).fetchall())
        check(now == after and now != before, "%s, then a new scan: %d rows, the file %d" %
              (what, len(now), len(after)))

# Changed between scans: the new scan reads the file as it is; a file whose columns changed
# is refused by name.
for label, change, fails in (("cut", lambda p: cut(p, 10), False), ("rewritten at the same size", rewrite_same_size, False),
                             ("grown", append_rows, False), ("given another column", add_column, True)):
    what = "file %s before a new scan" % label
    path = write("between_%s.csv" % label.replace(" ", "_"), csv_bytes(change_rows(300, "a")))
    table = "between_" + "".join(ch if ch.isalnum() else "_" for ch in label)
    con.execute("CREATE VIRTUAL TABLE %s USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % (table, path))
    check(as_text(con.execute("SELECT * FROM %s" % table).fetchall()) == csv_rows(path), "%s: first scan" % what)
    change(path)
    try:
        now = as_text(con.execute("SELECT * FROM %s" % table).fetchall())
        check(not fails and now == csv_rows(path), "%s: %d rows, the file %d" % (what, len(now), len(csv_rows(path))))
    except sqlite3.Error as e:
        check(fails and path in str(e) and "4 columns now, the table 3" in str(e), "%s: %s" % (what, e))

# Two scans of one table: the second begins after the file changed and reads it anew; the first,
# still running over the old file, ends with the error.
path = write("two_scans.csv", csv_bytes(change_rows(3000, "a")))
con.execute("CREATE VIRTUAL TABLE two_scans USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % path)
first = con.execute("SELECT * FROM two_scans")
first.fetchmany(10)
rewrite_same_size(path)
second = con.cursor().execute("SELECT * FROM two_scans").fetchall()
check(as_text(second) == csv_rows(path), "two scans: the second reads the rewritten file")
try:
    first.fetchall()
    check(False, "two scans: the first ran on over the rewritten file")
except sqlite3.Error as e:
    check(path in str(e) and "changed" in str(e), "two scans: the first %s" % e)

finish("check_virtual_text")
