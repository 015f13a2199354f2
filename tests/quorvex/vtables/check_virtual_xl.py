"""VirtualXL through the loadable extension: workbooks written by xlwt (several sheets,
numbers, texts, dates, times, booleans, formulas) read through the table and by xlrd, cell by
cell; column names from titles; the conventions; files that cannot be read as workbooks
(the CREATE fails with the reason); a sheet sized by its cells whatever DIMENSIONS says.
    check_virtual_xl.py EXTENSION"""
import datetime
import os
import re
import sqlite3
import struct
import tempfile

import xlrd
import xlwt

from vtab_checks import check, check_conventions, columns, connect, finish, stderr_of

tmp = tempfile.TemporaryDirectory()
KINDS = {"yyyy-mm-dd": "date", "dd/mm/yy hh:mm:ss": "datetime", "hh:mm": "time"}
STYLES = {k: xlwt.easyxf(num_format_str=k) for k in KINDS}


def build(path, dates_1904=False):
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = dates_1904
    ws = wb.add_sheet("Data")
    for c, t in enumerate(["id", "name", "price", "when", "flag", "calc", "at"]):
        ws.write(0, c, t)
    rows = [
        (1, "alpha", 2.5, datetime.date(2014, 7, 30), True, "B2&\"!\"", datetime.datetime(2020, 2, 29, 13, 5, 9)),
        (2, "βeta ü", -1e-3, datetime.date(1999, 12, 31), False, "A3*2", datetime.datetime(2001, 1, 1, 0, 0, 0)),
        (300000, "", 1e300, datetime.date(1904, 3, 1), True, "SUM(A2:A4)", datetime.time(23, 59, 30)),
        (-7, "last, with comma", 42.0, datetime.date(2100, 12, 31), False, "1/0", datetime.time(0, 0, 1)),
    ]
    for r, (i, name, price, when, flag, formula, at) in enumerate(rows, start=1):
        ws.write(r, 0, i)
        ws.write(r, 1, name)
        ws.write(r, 2, price)
        ws.write(r, 3, when, STYLES["yyyy-mm-dd"])
        ws.write(r, 4, flag)
        ws.write(r, 5, xlwt.Formula(formula))
        ws.write(r, 6, at, STYLES["hh:mm"] if isinstance(at, datetime.time) else STYLES["dd/mm/yy hh:mm:ss"])
    ws2 = wb.add_sheet("Nums")
    for c, v in enumerate([3.14159, 42, "x"]):
        ws2.write(0, c, v)
    for r in range(1, 12):
        ws2.write(r, 0, r * 1.5)
        ws2.write(r, 1, r)
        if r % 3:
            ws2.write(r, 2, "t%d" % (r % 4))
    ws3 = wb.add_sheet("Sparse")
    ws3.write(5, 4, "far")
    ws3.write(0, 0, 0)
    ws3.row(2).set_cell_error(1, 0x07)
    wb.save(path)


def expected(book, cell):
    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return None
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value if cell.value != "" else None  # formulas' cached results are empty texts
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        return cell.value
    if cell.ctype in (xlrd.XL_CELL_BOOLEAN, xlrd.XL_CELL_ERROR):
        return 1 if cell.value else 0
    if cell.ctype == xlrd.XL_CELL_DATE:
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        kind = KINDS[fmt]
        t = xlrd.xldate_as_tuple(cell.value, book.datemode)
        if kind == "date":
            return "%04d-%02d-%02d" % t[:3]
        if kind == "time":
            return "%02d:%02d:%02d" % t[3:]
        return "%04d-%02d-%02d %02d:%02d:%02d" % t
    raise AssertionError(cell)


def same(a, b):
    if isinstance(b, float) and isinstance(a, (int, float)) and not isinstance(a, bool):
        return a == b
    return a == b and type(a) == type(b)


con = connect()
for label, d1904 in (("1900", False), ("1904", True)):
    path = os.path.join(tmp.name, "book%s.xls" % label)
    build(path, d1904)
    book = xlrd.open_workbook(path, formatting_info=True)
    for s, sheet in enumerate(book.sheets()):
        table = "x%s_%d" % (label, s)
        con.execute("CREATE VIRTUAL TABLE %s USING VirtualXL('%s', %d)" % (table, path, s))
        check([c for c, _ in columns(con, table)] == ["row_no"] + ["col_%d" % c for c in range(sheet.ncols)],
              "%s[%s]: columns %r" % (label, sheet.name, columns(con, table)))
        got = con.execute("SELECT * FROM %s" % table).fetchall()
        check(len(got) == sheet.nrows, "%s[%s]: %d rows, xlrd %d" % (label, sheet.name, len(got), sheet.nrows))
        for r, row in enumerate(got):
            check(row[0] == r + 1, "%s[%s]: row_no %r" % (label, sheet.name, row[0]))
            for c in range(sheet.ncols):
                want = expected(book, sheet.cell(r, c))
                check(same(row[c + 1], want), "%s[%s] R%dC%d: %r, xlrd %r" % (label, sheet.name, r, c, row[c + 1], want))
        # With titles: one row fewer, numbered from 1, names from the first row.
        titled = table + "_t"
        con.execute("CREATE VIRTUAL TABLE %s USING VirtualXL('%s', %d, 1)" % (titled, path, s))
        rows_t = con.execute("SELECT * FROM %s" % titled).fetchall()
        check(rows_t == [(i + 1,) + r[1:] for i, r in enumerate(got[1:])], "%s[%s]: titled rows" % (label, sheet.name))
    check_conventions(con, "x%s_0_t" % label, "row_no", "VirtualXL " + label)

NAMES = {"x1900_0_t": ["row_no", "id", "name", "price", "when", "flag", "calc", "at"],
         "x1900_1_t": ["row_no", "3.14", "42", "x"],
         "x1900_2_t": ["row_no", "0"] + ["col_%d" % c for c in range(1, 5)]}
for table, want in NAMES.items():
    check([c for c, _ in columns(con, table)] == want, "%s: names %r" % (table, columns(con, table)))
for sql, want in [
    ("SELECT row_no FROM x1900_0_t WHERE row_no = 2.0", [(2,)]),
    ("SELECT row_no, id FROM x1900_0_t WHERE row_no = 2", [(2, 2)]),
    ("SELECT row_no FROM x1900_0_t WHERE \"when\" = '2014-07-30'", [(1,)]),
    ("SELECT row_no FROM x1900_0_t WHERE \"when\" > '2000'", [(1,), (4,)]),
    ("SELECT row_no FROM x1900_0_t WHERE id = 300000.0", [(3,)]),
    ("SELECT row_no FROM x1900_0_t WHERE price = 42", [(4,)]),
    ("SELECT row_no FROM x1900_0_t WHERE calc IS NULL", [(1,), (2,), (3,), (4,)]),
]:
    got = con.execute(sql).fetchall()
    check(got == want, "%s: %r, expected %r" % (sql, got, want))

fixtures = os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", "."), "tests", "fixtures", "xls")


def damaged_copies(source):
    """One real workbook damaged several ways, and files that are no workbook at all."""
    data = open(source, "rb").read()
    half = len(data) // 2
    png = b"\x89PNG\r\n\x1a\n" + bytes(13) + b"IEND\xaeB`\x82"
    return [("cut at 2,000 bytes", data[:2000]), ("cut at half", data[:half]),
            ("second half zeroed", data[:half] + bytes(len(data) - half)), ("an empty file", b""),
            ("a PNG", png), ("a compound file of zeros", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(600))]


def flipped_records(source):
    """Copies of a real workbook with one bit of a record flipped: the second BOUNDSHEET's
    offset moved off its sheet's BOF, and the length of the first record after a sheet's BOF
    grown past the stream's end."""
    import olefile
    data = bytes(open(source, "rb").read())
    ole = olefile.OleFileIO(source)
    entry = ole.direntries[ole._find("Workbook")]
    size = ole.sectorsize
    stream = ole.openstream("Workbook").read()
    chain, sector = [], entry.isectStart
    while sector < 0xFFFFFFF0:
        chain.append(sector)
        sector = ole.fat[sector]
    ole.close()

    def at(i):  # the file offset of byte i of the stream
        return (chain[i // size] + 1) * size + i % size

    sheets, pos = [], 0
    while pos + 4 <= len(stream):
        rtype, length = struct.unpack_from("<HH", stream, pos)
        if rtype == 0x0085:
            sheets.append((pos + 4, struct.unpack_from("<I", stream, pos + 4)[0]))
        pos += 4 + length
    out = []
    for label, where, bit in [("BOUNDSHEET offset flipped", at(sheets[1][0]), 3),
                              ("record length flipped", at(sheets[0][1] + 4 + struct.unpack_from(
                                  "<H", stream, sheets[0][1] + 2)[0] + 3), 7)]:
        copy = bytearray(data)
        copy[where] ^= 1 << bit
        out.append((label, bytes(copy)))
    return out


def corrupt_chains(source):
    """Copies of a workbook whose stream chain is damaged as xlrd calls "Workbook corruption"
    (a loop, a sector of the directory or of the FAT) or ends before the stream's size."""
    import olefile
    data = bytes(open(source, "rb").read())
    ole = olefile.OleFileIO(source)
    entry = ole.direntries[ole._find("Workbook")]
    size = ole.sectorsize
    chain, sector = [], entry.isectStart
    while sector < 0xFFFFFFF0:
        chain.append(sector)
        sector = ole.fat[sector]
    directory = ole.first_dir_sector
    ole.close()
    fat_sectors = [x for x in struct.unpack_from("<109I", data, 76) if x < 0xFFFFFFF0]
    per = size // 4

    def with_next(index, value):
        out = bytearray(data)
        struct.pack_into("<I", out, (fat_sectors[index // per] + 1) * size + 4 * (index % per), value)
        return bytes(out)
    middle = chain[len(chain) // 2]
    return [("loop", with_next(middle, chain[0])), ("into the directory", with_next(middle, directory)),
            ("into the FAT", with_next(chain[1], fat_sectors[0])), ("ends early", with_next(middle, 0xFFFFFFFE))]


# Files that cannot be read as workbooks, an encrypted workbook and sheet indexes the workbook
# lacks: the table with PKUID alone and no rows, the reason through the message handler (Ledgra's
# status and text where Ledgra refused the file), and DROP TABLE once the file has gone. xlrd
# refuses the same files.
book1900 = os.path.join(tmp.name, "book1900.xls")
two_sheets = os.path.join(fixtures, "lo97_basic.xls")
check(xlrd.open_workbook(two_sheets).nsheets == 2, "lo97_basic.xls has two sheets")
status = r"\[VirtualXL module\] cannot build a table from XL '%s': .+ \(Ledgra status -\d+\)\n"
UNUSABLE = []  # (label, path of a copy, sheet argument, message pattern, xlrd refuses it)
for label, data in (damaged_copies(os.path.join(fixtures, "xlwt_basic.xls")) +
                    corrupt_chains(os.path.join(fixtures, "xlwt_basic.xls")) +
                    flipped_records(os.path.join(fixtures, "lo97_basic.xls"))):
    path = os.path.join(tmp.name, "damaged_%s.xls" % re.sub(r"[^a-z0-9]+", "_", label))
    with open(path, "wb") as f:
        f.write(data)
    UNUSABLE.append((label, path, None, status % re.escape(path), True))
UNUSABLE += [
    ("a missing path", os.path.join(tmp.name, "none.xls"), None,
     re.escape("[VirtualXL module] cannot build a table from XL '%s': the file cannot be opened for reading (Ledgra "
               "status -1)\n" % os.path.join(tmp.name, "none.xls")), True),
    ("a directory", tmp.name, None,
     re.escape("[VirtualXL module] cannot build a table from XL '%s': not a regular file\n" % tmp.name), True),
    ("password protected", os.path.join(fixtures, "hand_filepass.xls"), None,
     re.escape("[VirtualXL module] Password protected [obfuscated] .xls\n"), True),
    ("sheet 5 of 2", two_sheets, 5, re.escape("[VirtualXL module] no such Worksheet [index=5]: the workbook has 2\n"),
     False),
    ("sheet 5 of 3", book1900, 5, re.escape("[VirtualXL module] no such Worksheet [index=5]: the workbook has 3\n"),
     False),
    ("sheet -1", book1900, -1, re.escape("[VirtualXL module] no such Worksheet [index=4294967295]: the workbook has "
                                         "3\n"), False),
]
for label, path, sheet, pattern, peer_refuses in UNUSABLE:
    if peer_refuses and label != "password protected":
        try:
            xlrd.open_workbook(path)
            peer = "read"
        except Exception as e:  # xlrd's refusals come as several kinds
            peer = "refused: %s" % type(e).__name__
        check(peer.startswith("refused"), "%s: xlrd %s" % (label, peer))
    args = "'%s'" % path if sheet is None else "'%s', %d" % (path, sheet)
    rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualXL(%s)\")\n"
                        "print([r[1] for r in con.execute('PRAGMA table_info(x)')], "
                        "con.execute('SELECT * FROM x').fetchall(), file=__import__('sys').stderr)\n" % args)
    check(rc == 0 and re.search(pattern, err) is not None and "['PKUID'] []" in err, "%s: %r" % (label, err))
    # Stored in a database file; the file goes; the table still drops.
    moved = os.path.join(tmp.name, "moved.xls")
    if os.path.isfile(path):
        with open(path, "rb") as f, open(moved, "wb") as g:
            g.write(f.read())
    else:
        moved = path
    db = os.path.join(tmp.name, "stored.sqlite")
    if os.path.exists(db):
        os.remove(db)
    margs = "'%s'" % moved if sheet is None else "'%s', %d" % (moved, sheet)
    first = connect(db)
    first.execute("CREATE VIRTUAL TABLE stored USING VirtualXL(%s)" % margs)
    first.commit()
    first.close()
    if moved != path:
        os.remove(moved)
    second = connect(db)
    try:
        second.execute("SELECT * FROM stored").fetchall()
        second.execute("DROP TABLE stored")
        second.commit()
        gone = second.execute("SELECT count(*) FROM sqlite_master WHERE name = 'stored'").fetchone()[0] == 0
    except sqlite3.Error as e:
        gone = "DROP failed: %s" % e
    second.close()
    check(gone is True, "%s: DROP TABLE after the file has gone: %s" % (label, gone))
# A readable workbook whose file goes later drops as well.
copy = os.path.join(tmp.name, "readable.xls")
with open(two_sheets, "rb") as f, open(copy, "wb") as g:
    g.write(f.read())
db = os.path.join(tmp.name, "stored2.sqlite")
first = connect(db)
first.execute("CREATE VIRTUAL TABLE stored USING VirtualXL('%s', 1)" % copy)
check(len(first.execute("SELECT * FROM stored").fetchall()) > 0, "readable workbook: rows")
first.commit()
first.close()
os.remove(copy)
second = connect(db)
second.execute("DROP TABLE stored")
second.commit()
check(second.execute("SELECT count(*) FROM sqlite_master").fetchone()[0] == 0, "readable workbook gone: DROP")
second.close()

# A sheet is its declared size clamped to its last cell record (here DIMENSIONS says 65535 x 256
# around 27 x 4 cells): xlrd's rows and columns, cell by cell.
wide = os.path.join(fixtures, "hand_biff4_wide_dims.xls")
sheet = xlrd.open_workbook(wide).sheet_by_index(0)
con.execute("CREATE VIRTUAL TABLE wide USING VirtualXL('%s')" % wide)
got = con.execute("SELECT * FROM wide").fetchall()
check((len(got), len(columns(con, "wide")) - 1) == (sheet.nrows, sheet.ncols) == (27, 4),
      "wide dimensions: %dx%d, xlrd %dx%d" % (len(got), len(columns(con, "wide")) - 1, sheet.nrows, sheet.ncols))
want = [tuple([r + 1] + [v if v != "" else None for v in sheet.row_values(r)]) for r in range(sheet.nrows)]
check([tuple(float(v) if isinstance(v, int) and i else v for i, v in enumerate(row)) for row in got] ==
      [tuple(float(v) if isinstance(v, int) and i else v for i, v in enumerate(row)) for row in want],
      "wide dimensions: cells differ from xlrd's")
con.execute("DROP TABLE wide")

# Blank (formatted) cells beyond the values count: the table reaches the last cell record of any
# kind, as xlrd sizes the sheet when it keeps formatting, and never passes DIMENSIONS.
blanks = os.path.join(tmp.name, "blanks.xls")
wb = xlwt.Workbook()
framed = xlwt.easyxf("borders: left thin, right thin, top thin, bottom thin")
ws = wb.add_sheet("Blanks")
for r in range(4):
    for c in range(2):
        ws.write(r, c, r * 10 + c)
for c in range(2, 6):
    ws.write(3, c, None, framed)  # a MULBLANK to column 5
ws.write(6, 1, None, framed)  # a BLANK on row 7
wb.save(blanks)
sheet = xlrd.open_workbook(blanks, formatting_info=True).sheet_by_index(0)
con.execute("CREATE VIRTUAL TABLE blanks USING VirtualXL('%s')" % blanks)
got = con.execute("SELECT * FROM blanks").fetchall()
check((len(got), len(columns(con, "blanks")) - 1) == (sheet.nrows, sheet.ncols) == (7, 6),
      "blank cells: %dx%d, xlrd %dx%d" % (len(got), len(columns(con, "blanks")) - 1, sheet.nrows, sheet.ncols))
check(got[6] == (7,) + (None,) * 6 and got[0][:3] == (1, 0, 1), "blank cells: rows %r" % got)
con.execute("DROP TABLE blanks")


for args in ["", "'a', 1, 1, 1"]:
    try:
        con.execute("CREATE VIRTUAL TABLE bad USING VirtualXL(%s)" % args)
        check(False, "VirtualXL(%s) accepted" % args)
    except Exception as e:
        check("[VirtualXL module] CREATE VIRTUAL: illegal arg list" in str(e), str(e))

finish("check_virtual_xl")
