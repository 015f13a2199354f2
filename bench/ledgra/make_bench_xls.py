#!/usr/bin/python3
"""Writes a benchmark workbook with python3-xlwt: two sheets of ROWS rows of 20 cells, a mix
of integers, fractions, shared strings, dates and date-times.
    make_bench_xls.py OUTPUT.xls ROWS
"""
import datetime
import sys

import xlwt


def main():
    wb = xlwt.Workbook()
    date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
    base = datetime.datetime(2000, 1, 1)
    for sheet_no in range(2):
        ws = wb.add_sheet('Data %d' % sheet_no)
        for r in range(int(sys.argv[2])):
            for c in range(20):
                k = c % 5
                if k == 0:
                    ws.write(r, c, r * 20 + c)
                elif k == 1:
                    ws.write(r, c, (r * 20 + c) / 7.0)
                elif k == 2:
                    ws.write(r, c, 'text %d' % ((r * 20 + c) % 5000))
                elif k == 3:
                    ws.write(r, c, (base + datetime.timedelta(days=r)).date(), date)
                else:
                    ws.write(r, c, base + datetime.timedelta(seconds=r * 3607 + c), stamp)
    wb.save(sys.argv[1])


if __name__ == '__main__':
    main()
