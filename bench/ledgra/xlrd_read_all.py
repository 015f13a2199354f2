#!/usr/bin/python3
"""xlrd's side of the .xls benchmark: each run opens the workbook and reads every cell
(dates turned into their parts, as ours turns them into text); a run that reads another
number of cells than EXPECTED fails.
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


EXPECTED = int(sys.argv[2])
peer_loop.serve(lambda: read_all(sys.argv[1]), {'cells': lambda: read_all(sys.argv[1])},
                check=lambda cells: cells == EXPECTED)
