#!/usr/bin/python3
"""Real workbooks of the fixture corpus with one bit flipped, read by ledgra_dump and by
python3-xlrd. A copy is either refused with a status (exit 2 and an error text) or read; no
copy crashes the reader, and no copy reads a sheet that holds cells in the original as an
empty one where xlrd refuses the copy or reads cells there: damaged records are refused, not
read as nothing.
    check_flips.py LEDGRA_DUMP FIXTURE_DIR
"""
import json
import os
import random
import subprocess
import sys
import tempfile

from testlib import skip_or_fail

try:
    import xlrd
except ImportError as e:
    skip_or_fail("python3-xlrd is not installed: %s" % e)

# Workbooks written by real applications (LibreOffice and xlwt), not by hand.
REAL = ["lo97_basic.xls", "lo97_chart.xls", "xlwt_basic.xls", "xlwt_1904.xls", "xlwt_strings.xls"]
FLIPS = 60


def dump(exe, path):
    out = subprocess.run([exe, path], capture_output=True, text=True, timeout=60)
    if out.returncode not in (0, 2):
        raise AssertionError("ledgra_dump crashed (%d) on %s: %s" % (out.returncode, path, out.stderr[-300:]))
    return json.loads(out.stdout)


def xlrd_cells(path):
    """Cells with a value per sheet, as xlrd reads the file; None when it refuses it."""
    try:
        book = xlrd.open_workbook(path, formatting_info=False)
        counts = []
        for sheet in book.sheets():
            counts.append(sum(1 for r in range(sheet.nrows) for c in range(sheet.ncols)
                              if sheet.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)))
        return counts
    except Exception:  # xlrd's refusals and its own faults alike
        return None


def main():
    exe, fixtures = sys.argv[1], sys.argv[2]
    rng = random.Random(20261230)
    problems, refused, read = [], 0, 0
    with tempfile.TemporaryDirectory() as tmp:
        for name in REAL:
            original = open(os.path.join(fixtures, name), "rb").read()
            base = dump(exe, os.path.join(fixtures, name))
            if "error" in base:
                problems.append("%s: the original is refused: %s" % (name, base["error"]))
                continue
            held = [len(s["cells"]) for s in base["sheets"]]
            for _ in range(FLIPS):
                at = rng.randrange(len(original))
                bit = rng.randrange(8)
                data = bytearray(original)
                data[at] ^= 1 << bit
                path = os.path.join(tmp, "flip.xls")
                with open(path, "wb") as f:
                    f.write(data)
                ours = dump(exe, path)
                what = "%s byte %d bit %d" % (name, at, bit)
                if "error" in ours:
                    refused += 1
                    if not ours["error"]:
                        problems.append("%s: refused without a reason" % what)
                    continue
                read += 1
                theirs = xlrd_cells(path)
                for k, sheet in enumerate(ours["sheets"]):
                    if k >= len(held) or held[k] == 0 or sheet["cells"]:
                        continue
                    if theirs is None or (k < len(theirs) and theirs[k] > 0):
                        problems.append("%s: sheet %d reads as empty (it holds %d cells; xlrd %s)" %
                                        (what, k, held[k], "refuses the copy" if theirs is None else
                                         "reads %d" % theirs[k]))
    for p in problems[:100]:
        print(p)
    print("%d copies refused, %d read, %d problems" % (refused, read, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
