"""Texts longer than their field, through the shapefile and the stand-alone DBF writers: the
field ends on a character boundary of the target charset (the longest prefix of whole
characters that fits, padded with blanks), and dbfread (with the .cpg), pyshp and VirtualShape
read every record back as that prefix.
    check_text_cuts.py EXTENSION"""
import os
import random
import tempfile

from testlib import Report, connect, probe_commands, skip_or_fail
run, _ = probe_commands("quorvex/formats", "formats_probe")

try:
    import dbfread
    import shapefile
except ImportError:
    skip_or_fail("python3-dbfread or python3-pyshp is not installed")

# Characters of 2, 3 and 4 bytes in UTF-8, and of 2 bytes in Shift_JIS.
WIDE = {("UTF-8", 2): "é", ("UTF-8", 3): "日", ("UTF-8", 4): "😀", ("SHIFT_JIS", 2): "日"}
PEER_CODEC = {"UTF-8": "utf-8", "SHIFT_JIS": "shift_jis"}


def fitting(text, codec, length):
    """The longest prefix of whole characters whose bytes fit in length."""
    out = ""
    for ch in text:
        if len((out + ch).encode(codec)) > length:
            break
        out += ch
    return out


def cases():
    for (charset, width), ch in WIDE.items():
        for length in range(1, 10):
            for offset in range(0, 4):
                yield charset, length, "a" * offset + ch * 4 + "z"
    yield "UTF-8", 5, "日本 ✓ Ü"
    rng = random.Random(43)
    pool = "aé日😀Ü✓ "
    for _ in range(40):
        yield "UTF-8", rng.randint(1, 40), "".join(rng.choice(pool) for _ in range(rng.randint(1, 30)))


def main():
    report = Report()
    con = connect()
    # The sanitizer runtime preloaded for this interpreter (for the extension) is no runtime for
    # the probe, which carries its own.
    os.environ.pop("LD_PRELOAD", None)
    by_table = {}
    for charset, length, text in cases():
        by_table.setdefault((charset, length), []).append(text)
    with tempfile.TemporaryDirectory() as tmp:
        for n, ((charset, length), texts) in enumerate(sorted(by_table.items())):
            codec = PEER_CODEC[charset]
            want = [fitting(t, codec, length).rstrip(" ") for t in texts]  # readers drop trailing blanks
            label = "%s C(%d)" % (charset, length)
            dbf_path = os.path.join(tmp, "t%d.dbf" % n)
            base = os.path.join(tmp, "s%d" % n)
            for cmd, path in (("write-text-dbf", dbf_path), ("write-text-shp", base)):
                _, err = run(cmd, path, charset, length, *texts)
                report.check(err == "", "%s %s: %s" % (label, cmd, err))
            for what, dbf in (("DBF", dbf_path), ("shapefile DBF", base + ".dbf")):
                raw = open(dbf, "rb").read()
                start = 32 + 2 * 32 + 1
                record = 1 + length + 4
                for i, t in enumerate(want):
                    field = raw[start + i * record + 1:start + i * record + 1 + length]
                    expect = t.encode(codec).ljust(length, b" ")  # blanks after the cut
                    report.check(field == expect, "%s %s record %d: %r, expected %r" % (label, what, i, field, expect))
                cpg = open(dbf[:-4] + ".cpg").read()
                try:
                    got = [r["text"] for r in dbfread.DBF(dbf, encoding=PEER_CODEC.get(cpg.upper(), cpg), load=True)]
                except Exception as e:  # noqa: BLE001 - a refusal is the failure reported
                    got = repr(e)
                report.check(got == want, "%s dbfread %s: %r, expected %r" % (label, what, got, want))
            try:
                with shapefile.Reader(base, encoding=codec) as r:
                    got = [rec[0] for rec in r.records()]
            except Exception as e:  # noqa: BLE001
                got = repr(e)
            # pyshp drops leading blanks too.
            report.check(got == [w.strip(" ") for w in want], "%s pyshp: %r, expected %r" % (label, got, want))
            table = "cut%d" % n
            con.execute("CREATE VIRTUAL TABLE %s USING VirtualShape('%s', '%s', 4326)" % (table, base, charset))
            got = [r[0] for r in con.execute("SELECT text FROM %s ORDER BY n" % table)]
            report.check(got == want, "%s VirtualShape: %r, expected %r" % (label, got, want))
    report.finish()


if __name__ == "__main__":
    main()
