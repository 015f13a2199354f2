#!/usr/bin/python3
"""Reads every workbook of the fixture corpus with ledgra_dump and with the independent
readers python3-xlrd (sheets, sizes, cell types and values, dates) and python3-olefile
(where the workbook stream is and how long), and reports every difference.
    check_xlrd.py LEDGRA_DUMP FIXTURE_DIR
"""
import datetime
import glob
import json
import math
import os
import random
import subprocess
import sys
import tempfile

from testlib import skip_or_fail

try:
    import olefile
    import xlrd
except ImportError as e:
    skip_or_fail("python3-olefile or python3-xlrd is not installed: %s" % e)

PROTECTED = 3003


def run_dump(dump, path, *flags):
    out = subprocess.run([dump, *flags, path], capture_output=True, text=True, timeout=60)
    if out.returncode not in (0, 2):
        raise AssertionError('ledgra_dump crashed (%d): %s' % (out.returncode, out.stderr))
    return json.loads(out.stdout)


def expected_date(serial, datemode):
    """The calendar date of a day serial; xlrd is the oracle from 1900-03-01 on, below it
    the 1900 system's own count (with its 29 February 1900) applies."""
    if datemode == 0:
        if serial < 2:
            return (1900, 1, 1)
        if serial < 60:
            d = datetime.date(1899, 12, 31) + datetime.timedelta(days=serial)
            return (d.year, d.month, d.day)
        if serial == 60:
            return (1900, 2, 29)
    elif serial <= 0:
        return (1904, 1, 1)
    return xlrd.xldate_as_tuple(serial, datemode)[:3]


def expected_time(value):
    frac = value - math.floor(value)
    total = int(math.floor(frac * 86400 + 0.5))
    return '%02d:%02d:%02d' % (total // 3600, total % 3600 // 60, total % 60)


def compare_cell(where, cell, ours, datemode, problems):
    kind = cell.ctype
    if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        if ours is not None:
            problems.append('%s: xlrd empty, ledgra %r' % (where, ours))
        return
    if ours is None:
        problems.append('%s: xlrd %r, ledgra empty' % (where, cell))
        return
    otype, oval = ours
    ok = False
    if kind == xlrd.XL_CELL_TEXT:
        ok = otype in ('text', 'sst_text') and oval == cell.value
    elif kind == xlrd.XL_CELL_NUMBER:
        ok = otype in ('int', 'double') and float(oval) == cell.value
    elif kind == xlrd.XL_CELL_BOOLEAN:
        ok = otype == 'int' and oval == int(cell.value)
    elif kind == xlrd.XL_CELL_ERROR:
        ok = otype == 'int' and oval == (1 if cell.value else 0)
    elif kind == xlrd.XL_CELL_DATE:
        v = cell.value
        ymd = '%04d-%02d-%02d' % expected_date(math.floor(v), datemode)
        if otype == 'date':
            ok = oval == ymd
        elif otype == 'datetime':
            ok = oval == ymd + ' ' + expected_time(v)
        elif otype == 'time':
            ok = oval == expected_time(v)
    if not ok:
        problems.append('%s: xlrd %r, ledgra %r' % (where, cell, ours))


FORMULA_RECORDS = (0x0006, 0x0206, 0x0406)  # BIFF2/5/8, BIFF3, BIFF4


def formula_cells(data, flat):
    """(sheet, row, column) of every FORMULA record: ledgra leaves those cells empty whatever
    result the writer cached there, and xlrd's view of them is not the reference. data is the
    workbook stream, or the whole file for a flat one (its one sheet is sheet 0)."""
    found, pos = set(), 0
    offsets, current, depth = [], 0 if flat else None, 0
    while pos + 4 <= len(data):
        rtype, length = int.from_bytes(data[pos:pos + 2], 'little'), int.from_bytes(data[pos + 2:pos + 4], 'little')
        body = data[pos + 4:pos + 4 + length]
        if not flat:
            if rtype == 0x0085 and len(body) >= 4:
                offsets.append(int.from_bytes(body[:4], 'little'))
            elif rtype == 0x0809:
                depth += 1
                if depth == 1:
                    current = offsets.index(pos) if pos in offsets else None
            elif rtype == 0x000A:
                depth = max(0, depth - 1)
        if rtype in FORMULA_RECORDS and len(body) >= 4 and current is not None:
            found.add((current, int.from_bytes(body[:2], 'little'), int.from_bytes(body[2:4], 'little')))
        pos += 4 + length
    return found


# xlrd stops on formatting runs that continue in the next CONTINUE record; the strings
# that make_xls.py wrote there are the expectation instead.
WITHOUT_XLRD = {
    'hand_sst_runs.xls': {'Runs': [[0, 0, 'sst_text', 'rich text with runs'],
                                   [1, 0, 'sst_text', 'split \u03a9mega'],
                                   [2, 0, 'sst_text', 'last']]},
}


# Workbooks the reader must refuse, with the code it answers.
REFUSED = {
    'hand_huge_dims.xls': -4,  # DIMENSIONS claims 2^32 - 1 rows
}


def check_container(path, dump, problems):
    """Compares the stream's place with olefile's; answers the workbook stream's bytes
    (None for a flat file)."""
    if not olefile.isOleFile(path):
        if dump['info']['sector_size'] != 0:
            problems.append('%s: flat file with a container' % path)
        return None
    ole = olefile.OleFileIO(path)
    try:
        names = [e.name for e in ole.direntries if e is not None]
        name = next(n for n in names if n in ('Workbook', 'Book'))
        entry = ole.direntries[ole._find(name)]
        info = dump['info']
        if info['sector_size'] != ole.sectorsize:
            problems.append('%s: sector size %d, olefile %d' % (path, info['sector_size'], ole.sectorsize))
        if info['stream_start'] != entry.isectStart or info['stream_size'] != entry.size:
            problems.append('%s: stream at %d (%d bytes), olefile %d (%d bytes)' % (
                path, info['stream_start'], info['stream_size'], entry.isectStart, entry.size))
        in_mini = entry.size < ole.minisectorcutoff
        if bool(info['stream_in_mini']) != in_mini:
            problems.append('%s: mini stream %r, olefile %r' % (path, info['stream_in_mini'], in_mini))
        if not in_mini:
            chain, sector = [], entry.isectStart
            for _ in range((entry.size + ole.sectorsize - 1) // ole.sectorsize):
                chain.append(sector)
                sector = ole.fat[sector]
            if chain != dump['chain']:
                problems.append('%s: chain %r, olefile %r' % (path, dump['chain'], chain))
        return ole.openstream(name).read()
    finally:
        ole.close()


def check_file(dump_exe, path, problems):
    dump = run_dump(dump_exe, path)
    refused = REFUSED.get(os.path.basename(path))
    if refused is not None:
        if dump.get('error') != refused:
            problems.append('%s: expected the open to fail with %d, got %r' % (path, refused, dump.get('error')))
        return
    if 'error' in dump:
        problems.append('%s: ledgra_open failed with %d' % (path, dump['error']))
        return
    stream = check_container(path, dump, problems)
    info = dump['info']
    if stream is None:
        with open(path, 'rb') as f:
            formulas = formula_cells(f.read(), True)
    else:
        formulas = formula_cells(stream, False)
    expected = WITHOUT_XLRD.get(os.path.basename(path))
    if expected is not None:
        got = {s['name']: s['cells'] for s in dump['sheets']}
        if got != expected:
            problems.append('%s: %r, expected %r' % (path, got, expected))
        return
    # Flat files written without a CODEPAGE record are in Windows-1252 (xlrd would take them
    # for Latin-1, which differs from 0x80 to 0x9F).
    override = 'cp1252' if stream is None and info['code_page'] == 0 else None
    try:
        # xlrd reads the stream that olefile located (xlrd's own container reader does not
        # take 4096-byte sectors); flat files are read as they are.
        if stream is None:
            book = xlrd.open_workbook(path, formatting_info=False, encoding_override=override)
        else:
            book = xlrd.open_workbook(file_contents=stream, formatting_info=False)
    except Exception as e:  # xlrd's own faults (AttributeError on some formulas) included
        if isinstance(e, xlrd.XLRDError) and 'encrypted' in str(e).lower():
            if info['protection'] != PROTECTED:
                problems.append('%s: xlrd says encrypted, ledgra does not' % path)
            return
        problems.append('%s: xlrd cannot open it: %s: %s' % (path, type(e).__name__, e))
        return
    if info['protection'] == PROTECTED:
        problems.append('%s: ledgra says protected, xlrd does not' % path)
    biff = {20: 2, 21: 2, 30: 3, 40: 4, 45: 4, 50: 5, 70: 5, 80: 8}[book.biff_version]
    if info['biff_version'] != biff:
        problems.append('%s: BIFF %d, xlrd %d' % (path, info['biff_version'], biff))
    if info['date_system'] != (1904 if book.datemode else 1900):
        problems.append('%s: date system %d, xlrd datemode %d' % (path, info['date_system'], book.datemode))
    if book.codepage is not None and info['code_page'] != book.codepage:
        problems.append('%s: code page %d, xlrd %r' % (path, info['code_page'], book.codepage))
    # A flat file's one sheet is named "Worksheet" here; xlrd calls it "Sheet 1".
    names = book.sheet_names() if stream is not None else ['Worksheet'] * book.nsheets
    if [s['name'] for s in dump['sheets']] != names:
        problems.append('%s: sheets %r, xlrd %r' % (path, [s['name'] for s in dump['sheets']], book.sheet_names()))
        return
    # Up to its last cell record of any kind the sheet is the size xlrd gives when it keeps
    # blank (formatted) cells, whatever DIMENSIONS declared.
    try:
        if stream is None:
            formatted = xlrd.open_workbook(path, formatting_info=True, encoding_override=override).sheets()
        else:
            formatted = xlrd.open_workbook(file_contents=stream, formatting_info=True).sheets()
    except Exception:  # xlrd keeps no formatting for some forms: its sizes without blanks then
        formatted = book.sheets()
    for number, (ours, sheet, fsheet) in enumerate(zip(dump['sheets'], book.sheets(), formatted)):
        where = '%s[%s]' % (os.path.basename(path), sheet.name)
        if (ours['used_rows'], ours['used_columns']) != (fsheet.nrows, fsheet.ncols):
            problems.append('%s: used %dx%d, xlrd %dx%d' % (where, ours['used_rows'], ours['used_columns'],
                                                           fsheet.nrows, fsheet.ncols))
        cells = {(r, c): (t, v) for r, c, t, v in ours['cells']}
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                at = '%s!R%dC%d' % (where, r, c)
                mine = cells.pop((r, c), None)
                if (number, r, c) in formulas:
                    if mine is not None:
                        problems.append('%s: a formula cell, ledgra %r' % (at, mine))
                    continue
                try:
                    cell = sheet.cell(r, c)
                except Exception as e:
                    problems.append('%s: xlrd cannot read the cell: %s: %s' % (at, type(e).__name__, e))
                    continue
                compare_cell(at, cell, mine, book.datemode, problems)
        for (r, c), v in sorted(cells.items()):
            problems.append('%s!R%dC%d: ledgra %r outside xlrd\'s sheet' % (where, r, c, v))
    # Metadata mode: the same sheets and sizes, no cells.
    meta = run_dump(dump_exe, path, '--metadata')
    if [(s['name'], s['rows'], s['columns']) for s in meta['sheets']] != [
            (s['name'], s['rows'], s['columns']) for s in dump['sheets']] and info['biff_version'] < 5:
        problems.append('%s: metadata mode differs on a flat file' % path)
    for s in meta['sheets']:
        if s['cells']:
            problems.append('%s: metadata mode handed out cells' % path)


def random_workbook(path, seed):
    """A seeded random workbook written by xlwt: numbers across the RK and IEEE ranges,
    texts of any plane, dates, times and date-times, booleans, errors, both date systems."""
    import xlwt
    rnd = random.Random(seed)
    wb = xlwt.Workbook()
    wb.dates_1904 = rnd.random() < 0.3
    styles = [xlwt.easyxf(num_format_str=f) for f in
              ('General', '0.00', 'yyyy-mm-dd', 'dd/mm/yy hh:mm:ss', 'hh:mm', 'mm:ss', 'd-mmm-yy')]
    alphabet = 'abcXYZ 09\u00e9\u00df\u0416\u03a9\u65e5\u672c\U0001F600\t"\\'
    for s in range(rnd.randint(1, 4)):
        ws = wb.add_sheet('Sheet %d %s' % (s, rnd.choice(['', '\u00c4', '\u0416'])), cell_overwrite_ok=True)
        rows, cols = rnd.randint(1, 60), rnd.randint(1, 12)
        for _ in range(rnd.randint(0, rows * cols)):
            r, c = rnd.randrange(rows), rnd.randrange(cols)
            kind = rnd.randrange(8)
            if kind == 0:
                ws.write(r, c, rnd.randint(-2 ** 31, 2 ** 31 - 1) >> rnd.randrange(32))
            elif kind == 1:
                ws.write(r, c, rnd.uniform(-1e6, 1e6) * 10 ** rnd.randint(-300, 300) / 1e6, rnd.choice(styles[:2]))
            elif kind == 2:
                ws.write(r, c, ''.join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 40))))
            elif kind == 3:
                base = 1500 if wb.dates_1904 else 61
                ws.write(r, c, rnd.randint(base, 2958465 - 1462) + rnd.random(), rnd.choice(styles[2:]))
            elif kind == 4:
                ws.write(r, c, rnd.random(), rnd.choice(styles[4:6]))
            elif kind == 5:
                ws.write(r, c, rnd.random() < 0.5)
            elif kind == 6:
                ws.row(r).set_cell_error(c, rnd.choice([0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A]))
            else:
                ws.write(r, c, xlwt.Formula(rnd.choice(['1+2', 'A1*2', '"a"&"b"', '1/0', 'SUM(A1:B3)', 'TRUE',
                                                        'NA()', 'LEN("xyz")'])))
    wb.save(path)


def workbook_with_blanks(path, seed):
    """Values in the upper left, blank formatted cells (BLANK and MULBLANK records) beyond them
    to the right and below: the sheet reaches its last blank cell."""
    import xlwt
    rnd = random.Random(seed)
    wb = xlwt.Workbook()
    framed = xlwt.easyxf('borders: left thin, right thin, top thin, bottom thin')
    for s in range(2):
        ws = wb.add_sheet('Blanks %d' % s)
        rows, cols = rnd.randint(2, 12), rnd.randint(2, 6)
        for r in range(rows):
            for c in range(cols):
                ws.write(r, c, r * 10 + c)
        for r in range(rnd.randint(0, 4)):
            for c in range(cols + rnd.randint(1, 6)):
                if r > 0 or c >= cols:
                    ws.write(rows - 1 + r, c, None, framed)
    wb.save(path)


def biff4_without_code_page(path):
    """A flat BIFF4 worksheet as some writers leave it: no CODEPAGE record, texts in the
    writing application's Windows-1252."""
    import struct

    def rec(rtype, data=b''):
        return struct.pack('<HH', rtype, len(data)) + data

    def label(r, c, text):
        raw = text.encode('cp1252')
        return rec(0x0204, struct.pack('<HHHH', r, c, 0, len(raw)) + raw)

    out = rec(0x0409, struct.pack('<HH', 0, 0x0010)) + rec(0x0200, struct.pack('<HHHHH', 0, 2, 0, 2, 0))
    out += label(0, 0, 'Café') + label(0, 1, '€ 5 – “quoted”') + label(1, 0, 'Œuvre') + label(1, 1, 'naïve')
    out += rec(0x000A)
    with open(path, 'wb') as f:
        f.write(out)


def main():
    dump_exe, fixtures = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(fixtures, '*.xls')))
    if not files:
        print('no fixtures in', fixtures)
        return 1
    tmp = tempfile.TemporaryDirectory()
    for seed in range(40):
        path = os.path.join(tmp.name, 'random_%02d.xls' % seed)
        random_workbook(path, seed)
        files.append(path)
    for seed in range(6):
        path = os.path.join(tmp.name, 'blanks_%02d.xls' % seed)
        workbook_with_blanks(path, seed)
        files.append(path)
    path = os.path.join(tmp.name, 'biff4_no_codepage.xls')
    biff4_without_code_page(path)
    files.append(path)
    problems = []
    for path in files:
        before = len(problems)
        try:
            check_file(dump_exe, path, problems)
        except Exception as e:  # a reader's exception is a finding, not a crash of the check
            problems.append('%s: %s: %s' % (path, type(e).__name__, e))
        print('%-28s %s' % (os.path.basename(path), 'ok' if len(problems) == before else 'DIFFERS'))
    for p in problems[:200]:
        print(p)
    print('%d files, %d differences' % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
