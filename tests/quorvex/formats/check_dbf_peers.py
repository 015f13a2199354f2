"""Stand-alone DBF tables against python3-dbfread and python3-dbf.

- The reader gives the field layout and values that dbfread reads from the fixture table
  with a memo field and a deleted record (the memo column left out, the fields after it
  still at their true place);
- dbfread and python-dbf read what the writer writes: header counts and lengths, shortened
  names, values by type, the 0x0D and 0x1A markers;
- every whole record the file holds is read whatever the header's count says (as dbfread
  reads them), a disagreeing header reported with the true count; numbers are read from the
  whole field (exponents too), dates that are no date read as null, against dbfread;
- where dbfread and pyshp read None, this reader keeps its own rule (docs/limits.md says why):
  a number field of blanks or without a number reads as 0, a logical other than 1/t/T/Y/y as
  0; only a field that starts with a NUL byte is null.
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
        # The NULL logical of row 2 is a NUL byte, which dbfread refuses (docs/limits.md); read
        # with a parser that takes a field led by NUL as no value, it gives None there.
        try:
            dbfread.DBF(path, load=True)
            report.check(False, "dbfread read a NUL logical field")
        except ValueError as e:
            report.check("\\x00" in str(e), "dbfread refuses the NUL logical field: %s" % e)
        table = dbfread.DBF(path, load=True, parserclass=NulFieldParser)  # the code page from the language-driver byte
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
        report.check(raw[header_length + 1 + 31 + 1 * record_length:][:8] == b"0" * 8,
                     "a text that is no date leaves eight \"0\" in the field")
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


# A small table of every kind of empty value beside real ones, written byte by byte.
BLANK_FIELDS = [(b"N1", "N", 6, 0), (b"N2", "N", 8, 2), (b"F1", "F", 8, 2), (b"L1", "L", 1, 0), (b"C1", "C", 4, 0)]
BLANK_RECORDS = [
    (b"12", b"-7.25", b"1.50", b"T", b"abcd"),
    (b"", b"", b"", b"?", b""),                        # blanks and an unknown logical
    (b"******", b"********", b"********", b" ", b"xy"),  # the '*' fill of some writers, a blank logical
    (b"-3", b"0.5", b"-0.25", b"n", b"z"),
    (b"\0\0\0\0\0\0", b"  \0\0\0\0\0\0", b"7", b"y", b"q"),  # NUL padding
]


class NulFieldParser(dbfread.FieldParser):
    """A field whose first byte is NUL holds no value (our writers leave a NULL so); dbfread
    refuses such number and logical fields. Every other field is dbfread's to read."""

    def parse(self, field, data):
        return None if data[:1] == b"\x00" else super().parse(field, data)


class NulPaddedParser(dbfread.FieldParser):
    """Files of older writers (ours among them) pad numbers with NUL bytes; dbfread pads with
    blanks only. The blank table has such fields: read them as blanks."""

    def parseN(self, field, data):
        return super().parseN(field, data.replace(b"\x00", b" "))


def blank_dbf(count=None, cut=0):
    """The table with the header count given (default: the records written), cut bytes short."""
    header_length = 32 + 32 * len(BLANK_FIELDS) + 1
    record_length = 1 + sum(f[2] for f in BLANK_FIELDS)
    head = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(BLANK_RECORDS) if count is None else count,
                       header_length, record_length)
    for name, kind, size, dec in BLANK_FIELDS:
        head += name.ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([size, dec]) + bytes(14)
    head += b"\r"
    body = b""
    for values in BLANK_RECORDS:
        body += b" " + b"".join(v.rjust(f[2]) if f[1] in "NF" else v.ljust(f[2])
                                for v, f in zip(values, BLANK_FIELDS))
    data = head + body + b"\x1a"
    return data[:len(data) - cut] if cut else data


class NulPaddedParser(dbfread.FieldParser):
    """Number fields padded with NUL bytes, which dbfread reads only when padded with blanks."""

    def parseN(self, field, data):
        return super().parseN(field, data.replace(b"\x00", b" "))


def own_rule(field, value):
    """This reader's value for a field the peers read as None, or None where it follows them: a
    number field of blanks, '*' or NUL padding after a blank reads as 0 (an integer when it is
    an N field without decimals), a logical of any byte but 1/t/T/Y/y as 0. A field starting
    with a NUL byte is null for everybody."""
    _, kind, size, dec = field
    data = value.rjust(size) if kind in "NF" else value.ljust(size)
    if data[:1] == b"\0":
        return None
    if kind in "NF" and not data.replace(b"\0", b" ").strip(b" *"):
        return 0 if kind == "N" and dec == 0 and size <= 18 else 0.0
    if kind == "L" and data[:1] not in (b"1", b"t", b"T", b"Y", b"y", b"f", b"F", b"N", b"n", b"0"):
        return 0
    return None


def check_counts_and_blanks(report):
    import shapefile
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "blank.dbf")
        with open(path, "wb") as f:
            f.write(blank_dbf())
        lines = read_lines("read-dbf", path, "UTF-8")
        rows = [r["values"] for r in lines[1:-1]]
        theirs = [dict(r) for r in dbfread.DBF(path, load=True, parserclass=NulPaddedParser).records]
        with open(path, "rb") as f:
            pyshp = [list(r) for r in shapefile.Reader(dbf=f).iterRecords()]
        names = [f[0].decode() for f in BLANK_FIELDS]
        report.check(len(rows) == len(theirs) == len(pyshp) == len(BLANK_RECORDS),
                     "blank table: %d rows, dbfread %d, pyshp %d" % (len(rows), len(theirs), len(pyshp)))
        for i, (ours, dr, ps) in enumerate(zip(rows, theirs, pyshp)):
            for k, name in enumerate(names):
                want = dr[name]
                if isinstance(want, bool):
                    want = int(want)
                own = own_rule(BLANK_FIELDS[k], BLANK_RECORDS[i][k])
                if own is not None:
                    # The peers read None here; this reader's value is its own rule.
                    report.check(ours[name] == own and want in (None, own),
                                 "blank table row %d %s: ours %r, expected %r (dbfread %r)" %
                                 (i, name, ours[name], own, dr[name]))
                    continue
                report.check(ours[name] == want, "blank table row %d %s: ours %r, dbfread %r" % (i, name, ours[name],
                                                                                                dr[name]))
                report.check((ours[name] is None) == (ps[k] is None),
                             "blank table row %d %s: ours %r, pyshp %r" % (i, name, ours[name], ps[k]))


def check_counts(report):
    """Header counts {0, 3, 5, 8, 0xFFFFFFFF} over 5 records, with and without half a 6th: every
    whole record is read, as dbfread reads them (dbfread also hands back the half record as a
    row of its own; ours stops before it), and a header that disagrees is reported with the
    count of whole records the file holds."""
    record_length = 1 + sum(f[2] for f in BLANK_FIELDS)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "count.dbf")
        for count in (0, 3, 5, 8, 0xFFFFFFFF):
            for half in (False, True):
                data = blank_dbf(count=count)
                if half:
                    data = data[:-1] + data[-1 - record_length:-1][:record_length // 2]
                with open(path, "wb") as f:
                    f.write(data)
                text, err = run("read-dbf", path, "UTF-8")
                import json
                lines = [json.loads(line) for line in text.splitlines() if line.strip()]
                ours = [r["values"]["C1"] for r in lines[1:-1]]
                theirs = [r["C1"] for r in dbfread.DBF(path, load=True, parserclass=NulPaddedParser).records]
                what = "header %d%s" % (count, " + half a record" if half else "")
                report.check(ours == theirs[:len(BLANK_RECORDS)] and len(ours) == len(BLANK_RECORDS),
                             "%s: ours %r, dbfread %r" % (what, ours, theirs))
                report.check(lines[-1] == {"end": len(BLANK_RECORDS), "error": None}, "%s: end %r" % (what, lines[-1]))
                said = "header announces %d records, the file holds %d whole records" % (count, len(BLANK_RECORDS))
                report.check((said in err) == (count != len(BLANK_RECORDS)), "%s: message %r" % (what, err))


def end_variants(count):
    """The blank table with the header count given, ending in each way a file can end."""
    record_length = 1 + sum(f[2] for f in BLANK_FIELDS)
    data = blank_dbf(count=count)  # the records, then 0x1A
    garbage = (b" garbage " * record_length)[:record_length]
    return [
        ("no 0x1A", data[:-1]),
        ("0x1A only", data),
        ("0x1A + a NUL record", data + bytes(record_length)),
        ("0x1A + two NUL records", data + bytes(2 * record_length)),
        ("0x1A + a garbage record", data + garbage),
        ("0x1A on a record of its own + garbage", data + bytes(record_length - 1) + garbage),
        ("a cut record", data[:-1] + data[-1 - record_length:-1][:record_length // 2]),
    ]


def check_end_marker(report):
    """Header counts {0, N, N+3} x the ways a table ends: the rows are dbfread's, which stops at
    a record whose flag is 0x1A and at the end of the file (a cut record dbfread hands back as
    a row of what it holds; ours ends before it)."""
    import json
    n = len(BLANK_RECORDS)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "end.dbf")
        for count in (0, n, n + 3):
            for label, data in end_variants(count):
                with open(path, "wb") as f:
                    f.write(data)
                text, _ = run("read-dbf", path, "UTF-8")
                lines = [json.loads(line) for line in text.splitlines() if line.strip()]
                ours = [r["values"]["C1"] for r in lines[1:-1]]
                theirs = [r["C1"] for r in dbfread.DBF(path, load=True, parserclass=NulPaddedParser).records]
                if label == "a cut record":
                    theirs = theirs[:-1]
                what = "header %d, %s" % (count, label)
                report.check(ours == theirs and len(ours) == n, "%s: ours %r, dbfread %r" % (what, ours, theirs))
                report.check(lines[-1] == {"end": n, "error": None}, "%s: end %r" % (what, lines[-1]))


# One N(8,0), F(8,1) and D field per case, and what the reader gives: dbfread's value where it
# reads one, NULL where dbfread refuses a date. Where the reader keeps its own rule for a number
# that is no whole number (the number it begins with, 0 without one) or blanks (0), the last
# column says so and dbfread's reading is only reported: a comma is no decimal separator in a
# DBF number (dbfread reads it as a point in N and refuses it in F), dbfread refuses text and
# reads blanks and '*' as None.
VALUE_CASES = [
    # bytes, N(8,0), F(8,1), D, own rule for the numbers
    (b"1e5", 100000, 100000.0, None, False),
    (b"-1.5E+02", -150, -150.0, None, False),
    (b"1,5", 1, 1.0, None, True),
    (b"abc", 0, 0.0, None, True),
    (b"*****", 0, 0.0, None, True),
    (b"2024023X", 2024023, 2024023.0, None, True),
    (b"20241301", 20241301, 20241301.0, None, False),
    (b"20240229", 20240229, 20240229.0, datetime.date(2024, 2, 29), False),
    (b"", 0, 0.0, None, True),
    # Not finite: no value here, where dbfread reads an infinity or not-a-number.
    (b"inf", None, None, None, False),
    (b"-inf", None, None, None, False),
    (b"infinity", None, None, None, False),
    (b"1e999", None, None, None, False),
    (b"nan", None, None, None, False),
]
NOT_FINITE = {b"inf", b"-inf", b"infinity", b"1e999", b"nan"}


def check_values(report):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "values.dbf")
        for raw, want_n, want_f, want_d, own in VALUE_CASES:
            for (name, kind, size, dec), want in zip([(b"N1", "N", 8, 0), (b"F1", "F", 8, 1), (b"D1", "D", 8, 0)],
                                                     (want_n, want_f, want_d)):
                head = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, 1, 32 + 32 + 1, 1 + size)
                head += name.ljust(11, b"\0") + kind.encode() + bytes(4) + bytes([size, dec]) + bytes(14)
                body = b" " + (raw.ljust(size) if kind == "D" else raw.rjust(size))
                with open(path, "wb") as f:
                    f.write(head + b"\r" + body + b"\x1a")
                got = read_lines("read-dbf", path, "UTF-8")[1]["values"][name.decode()]
                if kind == "D" and got is not None:
                    got = datetime.date.fromordinal(int(got - 1721424.5))
                try:
                    peer = dbfread.DBF(path, load=True).records[0][name.decode()]
                except ValueError:
                    peer = "refused"
                if own and kind != "D":
                    agrees = got is not None
                elif raw in NOT_FINITE and kind != "D":
                    agrees = got is None and isinstance(peer, float) and not math.isfinite(peer)
                else:
                    agrees = got is None if peer == "refused" else got == peer
                report.check(agrees and got == want, "%r as %s: ours %r, dbfread %r, expected %r" %
                             (raw, kind, got, peer, want))


# Date fields from texts: only a date (eight digits naming a real day) is written, anything else
# leaves eight "0", the empty date; every file opens in dbfread, which refuses a file with one
# field that is neither, and dbfread and pyshp read the eight "0" as no date.
DATE_CASES = [
    ("20240229", b"20240229", datetime.date(2024, 2, 29)),
    ("20230229", b"0" * 8, None),
    ("2024-1-1", b"0" * 8, None),
    ("abcdefgh", b"0" * 8, None),
    ("", b"0" * 8, None),
    ("<NULL>", b"0" * 8, None),
]


def check_date_fields(report):
    import shapefile
    with tempfile.TemporaryDirectory() as tmp:
        for writer in ("dbf", "shp"):
            for value, want_bytes, want in DATE_CASES:
                base = os.path.join(tmp, "date_%s_%d" % (writer, DATE_CASES.index((value, want_bytes, want))))
                path = base + ".dbf"
                _, err = run("write-date-" + writer, path if writer == "dbf" else base, value)
                what = "%s writer, %r" % (writer, value)
                report.check(err == "", "%s: %s" % (what, err))
                raw = open(path, "rb").read()
                header_length = struct.unpack("<H", raw[8:10])[0]
                record = raw[header_length:header_length + 13]
                report.check(record == b" " + want_bytes + b"next", "%s: record %r" % (what, record))
                try:
                    rows = [dict(r) for r in dbfread.DBF(path, load=True).records]
                    peer = rows == [{"day": want, "after": "next"}]
                except ValueError as e:
                    rows, peer = repr(e), False
                report.check(peer, "%s: dbfread reads %r" % (what, rows))
                ours = read_lines("read-dbf", path, "UTF-8")[1]["values"]
                got = ours["day"]
                if got is not None:
                    got = datetime.date.fromordinal(int(got - 1721424.5))
                report.check(got == want, "%s: read back %r" % (what, ours))
                if writer == "shp":
                    with shapefile.Reader(base) as r:
                        report.check([list(x) for x in r.iterRecords()] == [[want, "next"]], "%s: pyshp" % what)


def main():
    report = Report()
    check_reading(report)
    check_writing(report)
    check_counts_and_blanks(report)
    check_counts(report)
    check_values(report)
    check_date_fields(report)
    check_end_marker(report)
    report.finish()


if __name__ == "__main__":
    main()
