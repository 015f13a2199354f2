#!/usr/bin/python3
"""xlrd's side of the .xls benchmark: each run opens the workbook and reads every cell
(dates turned into their parts, as ours turns them into text); a run that reads another
number of cells than EXPECTED fails. "dump OUT" writes every cell (untimed) as a line
"SHEET ROW COL VALUE" to OUT: numbers as %.17g, texts as they stand, dates and times as
"YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" by the cell's number format; the benchmark
writes its own cells the same way and compares.
    xlrd_read_all.py FILE EXPECTED
"""
import os
import sys

import xlrd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402


def read_all(path):
    book = xlrd.open_workbook(path)
    cells = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_DATE:
                    xlrd.xldate_as_tuple(cell.value, book.datemode)
                cells += 1
    return cells


def dump(out):
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    lines = []
    for s, sheet in enumerate(book.sheets()):
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if cell.ctype == xlrd.XL_CELL_DATE:
                    fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                    t = xlrd.xldate_as_tuple(cell.value, book.datemode)
                    day, clock = '%04d-%02d-%02d' % t[:3], '%02d:%02d:%02d' % t[3:]
                    has_day, has_clock = 'y' in fmt or 'd' in fmt, 'h' in fmt or 's' in fmt
                    text = ' '.join(p for p, k in ((day, has_day), (clock, has_clock)) if k)
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    text = '%.17g' % cell.value
                else:
                    text = str(cell.value)
                lines.append('%d %d %d %s\n' % (s, r, c, text))
    with open(out, 'w', encoding='utf-8') as f:
        f.write(''.join(lines))
    return 'ok'


EXPECTED = int(sys.argv[2])
peer_loop.serve(lambda: read_all(sys.argv[1]), {'cells': lambda: read_all(sys.argv[1]), 'dump': dump},
                check=lambda cells: cells == EXPECTED)
