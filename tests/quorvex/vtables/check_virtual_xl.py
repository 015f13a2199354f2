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

# A password-protected workbook is a workbook without readable cells: a table with PKUID only
# and no rows.
fixtures = os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", "."), "tests", "fixtures", "xls")
rc, err = stderr_of("con.execute(\"CREATE VIRTUAL TABLE x USING VirtualXL('%s')\")\n"
                    "assert [r[1] for r in con.execute('PRAGMA table_info(x)')] == ['PKUID']\n"
                    "assert con.execute('SELECT * FROM x').fetchall() == []\n" %
                    os.path.join(fixtures, "hand_filepass.xls"))
check(rc == 0 and "Password protected" in err, "password protected: %s" % err)


def refusal(path):
    """The CREATE's error for a file, or None when it made a table."""
    try:
        con.execute("CREATE VIRTUAL TABLE refused_xl USING VirtualXL('%s')" % path)
    except sqlite3.Error as e:
        return str(e)
    con.execute("DROP TABLE refused_xl")
    return None


def damaged_copies(source):
    """One real workbook damaged three ways, and files that are no workbook at all."""
    data = open(source, "rb").read()
    half = len(data) // 2
    png = b"\x89PNG\r\n\x1a\n" + bytes(13) + b"IEND\xaeB`\x82"
    return [("cut at 2,000 bytes", data[:2000]), ("cut at half", data[:half]),
            ("second half zeroed", data[:half] + bytes(len(data) - half)), ("an empty file", b""),
            ("a PNG", png), ("a compound file of zeros", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(600))]


# Every file that cannot be read as a workbook fails the CREATE with the reason: Ledgra's status
# and its text. xlrd refuses the same files.
for label, data in damaged_copies(os.path.join(fixtures, "xlwt_basic.xls")):
    path = os.path.join(tmp.name, "damaged_%s.xls" % label.replace(" ", "_").replace(",", ""))
    with open(path, "wb") as f:
        f.write(data)
    try:
        xlrd.open_workbook(path)
        peer = "read"
    except Exception as e:  # xlrd's refusals come as several kinds
        peer = "refused: %s" % type(e).__name__
    check(peer.startswith("refused"), "%s: xlrd %s" % (label, peer))
    error = refusal(path)
    check(error is not None and re.match(r"\[VirtualXL module\] cannot build a table from XL '%s': .+ \(Ledgra status "
                                         r"-\d+\)$" % re.escape(path), error) is not None, "%s: %r" % (label, error))
for label, path, reason in [
    ("a missing path", os.path.join(tmp.name, "none.xls"), "the file cannot be opened for reading (Ledgra status -1)"),
    ("a directory", tmp.name, "not a regular file"),
]:
    error = refusal(path)
    check(error == "[VirtualXL module] cannot build a table from XL '%s': %s" % (path, reason), "%s: %r" % (label, error))

# A sheet is as large as its cells, whatever its DIMENSIONS record says (here 65535 x 256 around
# 27 x 4 cells): xlrd's rows and columns, cell by cell.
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


chain_message = "the workbook stream's sector chain is corrupt"
for label, data in corrupt_chains(os.path.join(fixtures, "xlwt_basic.xls")):
    path = os.path.join(tmp.name, "chain_%s.xls" % label.replace(" ", "_"))
    with open(path, "wb") as f:
        f.write(data)
    try:
        xlrd.open_workbook(path)
        peer = "read"
    except (xlrd.compdoc.CompDocError, AssertionError) as e:  # a chain cut short fails an assertion
        peer = "refused: %r" % e
    check(peer.startswith("refused"), "chain %s: xlrd %s" % (label, peer))
    for sheet in (0, 1):
        try:
            con.execute("CREATE VIRTUAL TABLE chain_t USING VirtualXL('%s', %d)" % (path, sheet))
            check(False, "chain %s: sheet %d opened, %r" % (label, sheet, con.execute("SELECT * FROM chain_t").fetchall()))
            con.execute("DROP TABLE chain_t")
        except sqlite3.Error as e:
            check("[VirtualXL module] cannot build a table from XL '%s': %s" % (path, chain_message) in str(e),
                  "chain %s: %s" % (label, e))
# A sheet index the workbook lacks fails the CREATE with the reason.
for label, args, message in [
    ("sheet 5 of 3", "'%s', 5" % os.path.join(tmp.name, "book1900.xls"),
     "[VirtualXL module] no such Worksheet [index=5]: the workbook has 3"),
    ("sheet -1", "'%s', -1" % os.path.join(tmp.name, "book1900.xls"), "[VirtualXL module] no such Worksheet"),
]:
    try:
        con.execute("CREATE VIRTUAL TABLE refused USING VirtualXL(%s)" % args)
        check(False, "%s: the table was made" % label)
        con.execute("DROP TABLE refused")
    except sqlite3.Error as e:
        check(message in str(e), "%s: %r not in %r" % (label, message, str(e)))
for args in ["", "'a', 1, 1, 1"]:
    try:
        con.execute("CREATE VIRTUAL TABLE bad USING VirtualXL(%s)" % args)
        check(False, "VirtualXL(%s) accepted" % args)
    except Exception as e:
        check("[VirtualXL module] CREATE VIRTUAL: illegal arg list" in str(e), str(e))

finish("check_virtual_xl")
