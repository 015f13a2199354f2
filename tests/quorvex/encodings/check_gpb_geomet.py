"""GeoPackage geometry BLOBs against python3-geomet.

- geomet decodes what AsGPB writes to the same geometry, with SRID 4326 and the X/Y
  envelope in the order minx, maxx, miny, maxy;
- GeomFromGPB reads what geomet writes, in both byte orders and with envelopes of 0, 4, 6
  and 8 values (envelope codes 0, 1, 2 and 4).
"""
import functools

from testlib import LineProbe, Report, probe, skip_or_fail
from testlib.shapes import samples, same, wkb

Probe = functools.partial(LineProbe, probe("quorvex/encodings", "encodings_probe"))

try:
    import geomet.geopackage
    from shapely.geometry import mapping, shape
except ImportError:
    skip_or_fail("python3-geomet is not installed")


def main():
    probe = Probe()
    report = Report()
    for kind, z, geom in samples(seed=5, per_kind=10):
        answer = probe.ask("gpb", wkb.dumps(geom, hex=True))
        if answer == "NULL":
            report.check(False, "AsGPB %s gave NULL" % kind)
            continue
        blob = bytes.fromhex(answer)
        decoded = geomet.geopackage.loads(blob)
        back = shape(decoded)
        minx, miny, maxx, maxy = geom.bounds
        report.check(same(back, geom), "AsGPB %s z=%s: %s -> %s" % (kind, z, geom.wkt, back.wkt))
        report.check(decoded.get("meta", {}).get("srid") == 4326, "AsGPB %s srid: %r" % (kind, decoded))
        report.check(list(decoded.get("bbox", [])) == [minx, maxx, miny, maxy],
                     "AsGPB %s envelope: %r vs %r" % (kind, decoded.get("bbox"), geom.bounds))

        if kind == "GeometryCollection":
            continue  # geomet's writer has no header for collections
        for big in (False, True):
            for extra in (0, 4, 6, 8):
                obj = dict(mapping(geom))
                obj["meta"] = {"srid": 32632}
                if extra:
                    obj["bbox"] = [float(v) for v in range(extra)]  # the readers never look at it
                gpb = geomet.geopackage.dumps(obj, big_endian=big)
                answer = probe.ask("fromgpb", gpb.hex())
                srid, _, ours = answer.partition(" ")
                back = wkb.loads(ours, hex=True) if answer != "NULL" else None
                report.check(srid == "32632" and back is not None and same(back, geom),
                             "GeomFromGPB %s big=%s envelope=%d: %s" % (kind, big, extra, answer))
    probe.close()
    report.finish()


if __name__ == "__main__":
    main()
