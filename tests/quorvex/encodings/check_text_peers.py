"""GeoJSON, GML and KML writers against independent readers.

- GeoJSON: json.loads plus shapely.geometry.shape give back the geometry for every option
  0 to 5, and the bbox and crs members say what the options ask for;
- GML 2, GML 3 and KML: xmllint --noout accepts the fragments wrapped in a root element
  that declares their namespace.
"""
import functools
import json
import shutil
import subprocess

from testlib import LineProbe, Report, probe, skip_or_fail
from testlib.shapes import samples, same, wkb

Probe = functools.partial(LineProbe, probe("quorvex/encodings", "encodings_probe"))

from shapely.geometry import shape

GML_ROOT = '<root xmlns:gml="http://www.opengis.net/gml">%s</root>'
KML_ROOT = '<kml xmlns="http://www.opengis.net/kml/2.2">%s</kml>'


def xml_well_formed(text):
    run = subprocess.run(["xmllint", "--noout", "-"], input=text.encode(), capture_output=True)
    return run.returncode == 0, run.stderr.decode(errors="replace")


def main():
    if not shutil.which("xmllint"):
        skip_or_fail("xmllint is not installed")
    probe = Probe()
    report = Report()
    for kind, z, geom in samples(seed=77, per_kind=6):
        hexwkb = wkb.dumps(geom, hex=True)
        for options in range(6):
            text = probe.ask("geojson", options, hexwkb)
            try:
                obj = json.loads(text)
            except ValueError as err:
                report.check(False, "GeoJSON %s options=%d not JSON (%s): %s" % (kind, options, err, text))
                continue
            # precision 15 gives SQLite's 16 significant digits: equal within 1e-9
            report.check(same(shape(obj), geom, 1e-9), "GeoJSON %s options=%d: %s" % (kind, options, text))
            want_bbox = options in (1, 3, 5)
            got_bbox = obj.get("bbox")
            report.check((got_bbox is not None) == want_bbox and
                         (not want_bbox or all(abs(a - b) < 1e-9 for a, b in zip(got_bbox, geom.bounds))),
                         "GeoJSON bbox %s options=%d: %s" % (kind, options, text))
            crs = {2: "EPSG:4326", 3: "EPSG:4326", 4: "urn:ogc:def:crs:EPSG:4326",
                   5: "urn:ogc:def:crs:EPSG:4326"}.get(options)
            got = obj.get("crs", {}).get("properties", {}).get("name")
            report.check(got == crs, "GeoJSON crs %s options=%d: %s" % (kind, options, text))

        for version in (2, 3):
            text = probe.ask("gml", version, hexwkb)
            ok, err = xml_well_formed(GML_ROOT % text)
            report.check(ok and 'srsName="EPSG:4326"' in text,
                         "GML%d %s: %s %s" % (version, kind, err, text))
        text = probe.ask("kml", hexwkb)
        ok, err = xml_well_formed(KML_ROOT % text)
        report.check(ok, "KML %s: %s %s" % (kind, err, text))
    probe.close()
    report.finish()


if __name__ == "__main__":
    main()
