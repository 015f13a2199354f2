#!/usr/bin/python3
"""Opens a workbook with python3-xlrd and reads every cell, REPEAT times; prints the
mean seconds of one open-and-read and the number of cells read.
    xlrd_read_all.py FILE REPEAT
"""
import sys
import time

import xlrd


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


def main():
    path, repeat = sys.argv[1], int(sys.argv[2])
    cells = read_all(path)  # warm-up
    start = time.perf_counter()
    for _ in range(repeat):
        read_all(path)
    print('%.9f %d' % ((time.perf_counter() - start) / repeat, cells))


if __name__ == '__main__':
    main()
