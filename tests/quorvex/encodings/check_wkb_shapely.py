"""WKB, hexadecimal EWKB and FGF against shapely (GEOS's WKB reader and writer).

- shapely's WKB (both byte orders; XYZ in its top-bit Z form) read by us and written back
  by us is read by shapely as the same geometry;
- our hexadecimal EWKB is byte-identical to shapely's with SRID 4326, and we read shapely's
  EWKB back with its SRID;
- FGF written and read back by us gives the same geometry.
"""
import functools

from testlib import LineProbe, Report, probe
from testlib.shapes import same, same_parts, samples, wkb, wkb_hex

Probe = functools.partial(LineProbe, probe("quorvex/encodings", "encodings_probe"))


def main():
    probe = Probe()
    report = Report()
    for kind, z, geom in samples(seed=20261228, per_kind=25):
        for big in (False, True):
            ours = probe.ask("wkb", wkb_hex(geom, big_endian=big))
            back = wkb.loads(ours, hex=True) if ours != "NULL" else None
            report.check(back is not None and same(back, geom),
                         "WKB %s z=%s big=%s: %s -> %s" % (kind, z, big, geom.wkt, back and back.wkt))

        expected = wkb.dumps(geom, hex=True, srid=4326)
        ewkb = probe.ask("ewkb", wkb_hex(geom))
        report.check(ewkb == expected, "EWKB %s z=%s: %s != %s" % (kind, z, ewkb, expected))

        # the reader keeps no class: a multi of one member comes back as that member
        for text in (expected.lower(), wkb.dumps(geom, hex=True, srid=4326, big_endian=True)):
            answer = probe.ask("fromewkb", text)
            srid, _, ours = answer.partition(" ")
            back = wkb.loads(ours, hex=True) if answer != "NULL" else None
            report.check(srid == "4326" and back is not None and same_parts(back, geom),
                         "EWKB read %s z=%s: %s" % (kind, z, answer))

        ours = probe.ask("fgf", 1 if z else 0, wkb_hex(geom))
        back = wkb.loads(ours, hex=True) if ours != "NULL" else None
        report.check(back is not None and same(back, geom), "FGF %s z=%s: %s" % (kind, z, ours))
    probe.close()
    report.finish()


if __name__ == "__main__":
    main()
