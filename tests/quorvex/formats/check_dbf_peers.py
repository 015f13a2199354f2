"""Stand-alone DBF tables against python3-dbfread and python3-dbf.

- The reader gives the field layout and values that dbfread reads from the fixture table
  with a memo field and a deleted record (the memo column left out, the fields after it
  still at their true place);
- dbfread and python-dbf read what the writer writes: header counts and lengths, shortened
  names, values by type, the 0x0D and 0x1A markers.
"""
import datetime
import math
import os
import struct
import tempfile

from testlib import Report, fixtures_of, probe_commands, skip_or_fail
run, read_lines = probe_commands("quorvex/formats", "formats_probe")
fixtures = fixtures_of("formats")

try:
    import dbf
    import dbfread
except ImportError:
    skip_or_fail("python3-dbfread or python3-dbf is not installed")


def check_reading(report):
    path = os.path.join(fixtures(), "memo.dbf")
    lines = read_lines("read-dbf", path, "CP1252")
    head, rows, tail = lines[0], lines[1:-1], lines[-1]
    table = dbfread.DBF(path, ignore_missing_memofile=True, load=True)
    theirs = [f for f in table.fields if f.type != "M"]
    report.check([f[0] for f in head["fields"]] == [f.name for f in theirs], "field names %r" % head)
    offsets = {f.name: f.address - 1 for f in table.fields} if hasattr(table.fields[0], "address") else {}
    report.check(head["fields"][1][2] == 14, "field after the memo keeps its offset: %r" % head["fields"])
    live = [r for r in rows if not r["deleted"]]
    report.check(len(live) == len(table.records), "live records %d vs %d" % (len(live), len(table.records)))
    report.check(len(rows) - len(live) == len(table.deleted), "deleted records")
    for ours, rec in zip(live, table.records):
        report.check(ours["values"]["FIRST"] == rec["FIRST"] and ours["values"]["LAST"] == rec["LAST"],
                     "row %d: %r vs %r" % (ours["row"], ours["values"], dict(rec)))
    deleted = [r for r in rows if r["deleted"]]
    report.check(all(v == "<none>" for r in deleted for v in r["values"].values()), "deleted rows carry no values")
    report.check(tail == {"end": 3, "error": None}, "end %r" % tail)
    del offsets


def check_writing(report):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "table_without_extension")
        _, err = run("write-dbf", path)
        report.check(err == "", "writer messages: %s" % err)
        raw = open(path, "rb").read()
        version, records, header_length, record_length = raw[0], *struct.unpack("<IHH", raw[4:12])
        report.check(version == 3 and records == 3, "header version %d, records %d" % (version, records))
        report.check(header_length == 32 + 32 * 7 + 1 and record_length == 1 + 10 + 8 + 12 + 1 + 8 + 4 + 4,
                     "header/record length %d/%d" % (header_length, record_length))
        report.check(raw[header_length - 1] == 0x0D and raw[-1] == 0x1A and
                     len(raw) == header_length + 3 * record_length + 1, "terminator and end marker")
        table = dbfread.DBF(path, load=True)  # the code page from the language-driver byte
        names = [f.name for f in table.fields]
        report.check(names == ["name", "count", "value", "flag", "day", "a_very_lo0", "a_very_lo1"], "names %r" % names)
        expect_names = ["alpha", "b\u00e9ta", "a text lon"]
        for i, rec in enumerate(table.records):
            report.check(rec["name"] == expect_names[i], "row %d name %r" % (i, rec["name"]))
            report.check(rec["count"] == (-12345 if i == 1 else 100 * i), "row %d count %r" % (i, rec["count"]))
            report.check(math.isclose(rec["value"], round(3.14159 * (i + 1), 3)), "row %d value %r" % (i, rec["value"]))
            report.check(rec["flag"] == [False, True, None][i], "row %d flag %r" % (i, rec["flag"]))
            report.check(rec["a_very_lo0"] == i and rec["a_very_lo1"] == 10 + i, "row %d short names" % i)
        report.check(table.records[0]["day"] == datetime.date(2024, 2, 29), "date %r" % table.records[0]["day"])
        report.check(raw[header_length + 1 + 31 + 1 * record_length:][:8] == b"00000000",
                     "a text that is no 8-byte date leaves eight zeros")
        # A second, independent reader of the same bytes.
        named = os.path.join(tmp, "copy.dbf")
        with open(named, "wb") as f:
            f.write(raw)
        other = dbf.Table(named, codepage="cp1252")
        other.open()
        try:
            report.check(len(other) == 3, "python-dbf sees %d records" % len(other))
            report.check(other[1]["count"] == -12345, "python-dbf count %r" % other[1]["count"])
        finally:
            other.close()


def main():
    report = Report()
    check_reading(report)
    check_writing(report)
    report.finish()


if __name__ == "__main__":
    main()
