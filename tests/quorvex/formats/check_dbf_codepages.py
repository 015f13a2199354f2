"""DBF files as every reader reads them: a table of every field type (C, N whole and real, F,
L, D, and a row of NULLs) written by the stand-alone DBF writer and by the shapefile writer in
several code pages, read back by python3-dbfread with its defaults (the code page from the
language-driver byte; UTF-8, which has none, from the .cpg file) and by pyshp with the
encoding its .cpg names. Values equal what was written. The writers leave the fields of a NULL
as NUL bytes: pyshp reads them as None (a text as ""), dbfread refuses them with ValueError at
that record (docs/limits.md), after reading every record before it."""
import datetime
import os
import tempfile

from testlib import Report, import_or_skip, probe_commands

run, _ = probe_commands("quorvex/formats", "formats_probe")
dbfread, shapefile = import_or_skip("python3-dbfread or python3-pyshp", "dbfread", "shapefile")

# Code page, the language-driver byte readers expect, texts that code page can hold.
CODEPAGES = [
    ("CP1252", 0x03, ["caf\u00e9", "na\u00efve \u00e6ther"]),
    ("CP437", 0x01, ["\u00e9t\u00e9", "\u00c4rger"]),
    ("CP850", 0x02, ["\u00f1and\u00fa", "\u00d8rsted"]),
    ("CP1251", 0xC9, ["\u0431\u0435\u0442\u0430", "\u041c\u043e\u0441\u043a\u0432\u0430"]),
    ("CP1250", 0xC8, ["\u010de\u0161tina", "\u0141\u00f3d\u017a"]),
    ("UTF-8", 0x00, ["caf\u00e9 \u20ac", "\u03b1\u03b2\u03b3 \u2713"]),
]


# What stands for the row of NULLs that dbfread refuses.
NULL_ROW = {"text": "", "whole": None, "real": None, "float": None, "flag": None, "day": None}


def expected(i, text):
    return {
        "text": text,
        "whole": -1234567 - i if i % 2 else 42 + i,
        "real": round(-0.5 + 1000.125 * i, 3),
        "float": 1.5 + 0.25 * i,
        "flag": bool(i % 2),
        "day": datetime.date(2024, 2, 29),
    }


def compare(report, what, rows, texts, lower=True):
    report.check(len(rows) == len(texts) + 1, "%s: %d rows" % (what, len(rows)))
    for i, row in enumerate(rows):
        row = {(k.lower() if lower else k): v for k, v in row.items()}
        if i == len(texts):
            # The row of NULLs: NUL bytes in every field but the date's.
            report.check(row["whole"] is None and row["real"] is None and row["float"] is None and
                         row["flag"] is None and row["text"] == "" and row["day"] is None,
                         "%s: NULL row %r" % (what, row))
            continue
        want = expected(i, texts[i])
        for key, value in want.items():
            got = row[key]
            ok = abs(got - value) < 1e-9 if isinstance(value, float) and got is not None else got == value
            report.check(ok, "%s row %d %s: %r, wrote %r" % (what, i, key, got, value))


def dbfread_rows(report, what, path, driver, texts):
    """The records dbfread reads before it refuses the row of NULLs, which it must."""
    rows = []
    refused = None
    try:
        for record in dbfread.DBF(path, encoding="utf-8" if driver == 0 else None):
            rows.append(dict(record))
    except ValueError as e:
        refused = str(e)
    report.check(len(rows) == len(texts) and refused is not None and "\\x00" in refused,
                 "%s: dbfread read %d rows, refused %r" % (what, len(rows), refused))
    return rows


def main():
    report = Report()
    with tempfile.TemporaryDirectory() as tmp:
        for charset, driver, texts in CODEPAGES:
            path = os.path.join(tmp, "t_%s.dbf" % charset)
            _, err = run("write-typed-dbf", path, charset, *texts)
            report.check(err == "", "%s writer: %s" % (charset, err))
            raw = open(path, "rb").read()
            report.check(raw[29] == driver, "%s: language driver 0x%02x" % (charset, raw[29]))
            cpg = open(path[:-4] + ".cpg").read()
            report.check(cpg == charset, "%s: .cpg holds %r" % (charset, cpg))
            rows = dbfread_rows(report, "dbfread " + charset, path, driver, texts)
            compare(report, "dbfread " + charset, rows + [NULL_ROW], texts)

            base = os.path.join(tmp, "s_%s" % charset)
            _, err = run("write-typed-shp", base, charset, *texts)
            report.check(err == "", "%s shapefile writer: %s" % (charset, err))
            cpg = open(base + ".cpg").read()
            report.check(cpg == charset, "%s: shapefile .cpg holds %r" % (charset, cpg))
            with shapefile.Reader(base, encoding=cpg) as r:
                names = [f[0] for f in r.fields[1:]]
                rows = [dict(zip(names, rec)) for rec in r.records()]
            compare(report, "pyshp " + charset, rows, texts)
            rows = dbfread_rows(report, "dbfread shapefile " + charset, base + ".dbf", driver, texts)
            compare(report, "dbfread shapefile " + charset, rows + [NULL_ROW], texts)
    report.finish()


if __name__ == "__main__":
    main()
