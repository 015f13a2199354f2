"""Shapefiles both ways against pyshp (and shapely for ring nesting).

- The reader gives the geometries and attribute values that pyshp reads from the files that
  pyshp wrote (the fixtures), ring nesting included;
- pyshp reads what the writer writes, for every file family, with the same geometries (rings
  reoriented: exteriors clockwise, holes counter-clockwise), attributes, shortened field
  names and header extent.
"""
import datetime
import math
import os
import tempfile

from testlib import Report, fixtures_of, probe_commands, skip_or_fail
run, read_lines = probe_commands("quorvex/formats", "formats_probe")
fixtures = fixtures_of("formats")

try:
    import shapefile
    from shapely.geometry import Polygon
except ImportError:
    skip_or_fail("python3-pyshp or python3-shapely is not installed")

EPOCH_JULIAN = 2440587.5


def julian_to_date(j):
    return datetime.date(1970, 1, 1) + datetime.timedelta(days=int(j - EPOCH_JULIAN))


def flat_rings(geometry):
    rings = []
    for poly in geometry["polygons"]:
        rings.extend(poly)
    return rings


def xy(points):
    return [tuple(p[:2]) for p in points]


def parts_of(shape):
    bounds = list(shape.parts) + [len(shape.points)]
    return [shape.points[bounds[i]:bounds[i + 1]] for i in range(len(shape.parts))], bounds


def raw_records(path):
    """Each record's field bytes by name, read from the .dbf as it lies."""
    import struct
    with open(path + ".dbf", "rb") as f:
        data = f.read()
    count, header, length = struct.unpack("<IHH", data[4:12])
    fields, at = [], 1
    for k in range(32, header - 1, 32):
        if data[k] == 0x0D:
            break
        name = data[k:k + 11].split(b"\0")[0].decode("latin-1")
        size = data[k + 16]
        fields.append((name, at, size))
        at += size
    out = []
    for r in range(count):
        rec = data[header + r * length:header + (r + 1) * length]
        out.append({name: rec[o:o + n] for name, o, n in fields})
    return out


def compare_attributes(report, label, ours, record, fields, raw):
    for (name, kind, _size, _dec) in fields:
        theirs = record[name]
        mine = ours[name]
        if raw[name][:1] == b"\0":
            # A field starting with a NUL byte is null for both.
            report.check(mine is None and theirs is None, "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))
            continue
        if kind == "C":
            # pyshp also strips leading blanks, which the reader keeps.
            expect = "" if theirs is None else theirs.strip(" ")
            report.check(isinstance(mine, str) and mine.strip(" ") == expect,
                         "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))
        elif kind in ("N", "F"):
            if theirs is None:
                # A field without a number (blanks or '*') reads as 0 here, where pyshp reads None
                # (docs/limits.md).
                report.check(mine == 0, "%s %s: %r, expected 0 (pyshp None)" % (label, name, mine))
            else:
                report.check(isinstance(mine, (int, float)) and math.isclose(mine, theirs),
                             "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))
        elif kind == "L":
            # A logical of any byte but 1/t/T/Y/y ('?', a blank) reads as 0 here, where pyshp
            # reads None for an unknown one (docs/limits.md).
            report.check(mine == (1 if theirs else 0),
                         "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))
        elif kind == "D":
            if isinstance(theirs, datetime.date):
                report.check(isinstance(mine, float) and julian_to_date(mine) == theirs,
                             "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))
            else:
                report.check(mine is None, "%s %s: %r vs pyshp %r" % (label, name, mine, theirs))


def check_reading(report):
    charsets = {"points": "CP1252"}
    for base in ("points", "lines", "polygons", "polylinez", "multipointm"):
        path = os.path.join(fixtures(), base)
        lines = read_lines("read-shp", path, charsets.get(base, "UTF-8"))
        head, rows, tail = lines[0], lines[1:-1], lines[-1]
        reader = shapefile.Reader(path, encoding="cp1252" if base == "points" else "utf-8")
        fields = [tuple(f) for f in reader.fields[1:]]
        report.check(head["shape"] == reader.shapeType, "%s shape type %r vs %r" % (base, head, reader.shapeType))
        report.check([f[0] for f in head["fields"]] == [f[0] for f in fields], "%s field names" % base)
        report.check(tail == {"end": len(reader), "error": None}, "%s end: %r" % (base, tail))
        raw = raw_records(path)
        for row, sr in zip(rows, reader.iterShapeRecords()):
            label = "%s row %d" % (base, row["row"])
            shape, geometry = sr.shape, row["geometry"]
            compare_attributes(report, label, row["values"], sr.record.as_dict(), fields, raw[row["row"]])
            if shape.shapeType == shapefile.NULL:
                report.check(geometry is None, "%s: null shape gave %r" % (label, geometry))
                continue
            report.check(geometry["srid"] == 4326, "%s srid" % label)
            if shape.shapeType in (shapefile.POINT, shapefile.MULTIPOINTM):
                report.check(xy(geometry["points"]) == [tuple(p) for p in shape.points], "%s points" % label)
            if shape.shapeType == shapefile.MULTIPOINTM:
                report.check([p[3] for p in geometry["points"]] == list(shape.m), "%s M values" % label)
            if shape.shapeType in (shapefile.POLYLINE, shapefile.POLYLINEZ):
                parts, _ = parts_of(shape)
                report.check([xy(l) for l in geometry["lines"]] == [[tuple(p) for p in part] for part in parts],
                             "%s lines %r" % (label, geometry["lines"]))
                expect_declared = 5  # no analysis: multi
                report.check(geometry["declared"] == expect_declared, "%s declared %r" % (label, geometry["declared"]))
            if shape.shapeType == shapefile.POLYLINEZ:
                zs = [v[2] for l in geometry["lines"] for v in l]
                ms = [v[3] for l in geometry["lines"] for v in l]
                report.check(zs == list(shape.z), "%s Z %r vs %r" % (label, zs, shape.z))
                expect_m = [0.0 if (m is None or m < -1e38) else m for m in shape.m]
                report.check(ms == expect_m, "%s M %r vs %r" % (label, ms, shape.m))
            if shape.shapeType == shapefile.POLYGON:
                parts, _ = parts_of(shape)
                ours = sorted(tuple(xy(r)) for r in flat_rings(geometry))
                theirs = sorted(tuple(tuple(p) for p in part) for part in parts)
                report.check(ours == theirs, "%s rings" % label)
                for poly in geometry["polygons"]:
                    outer = Polygon(xy(poly[0]))
                    for hole in poly[1:]:
                        report.check(outer.contains(Polygon(xy(hole))), "%s hole outside its exterior" % label)
        if base == "polygons":
            report.check(len(rows[0]["geometry"]["polygons"]) == 2 and
                         [len(p) for p in rows[0]["geometry"]["polygons"]] == [2, 2],
                         "polygons row 0: A with B and C with D, got %r" % rows[0]["geometry"]["polygons"])
            report.check([len(p) for p in rows[1]["geometry"]["polygons"]] == [1], "a lone ccw ring is one polygon")
    # The analysis: single lines / one exterior per record collapse the class.
    head = read_lines("read-shp", os.path.join(fixtures(), "lines"), "UTF-8", "analyze")[0]
    report.check(head["class"] == 5, "lines with a two-part record stay MULTILINESTRING: %r" % head)
    head = read_lines("read-shp", os.path.join(fixtures(), "polylinez"), "UTF-8", "analyze")[0]
    report.check(head["dims"] == 3 and head["class"] == 2, "polylinez with M block: XYZM LINESTRING, got %r" % head)


def signed_area(ring):
    return sum(ring[i][0] * ring[i + 1][1] - ring[i + 1][0] * ring[i][1] for i in range(len(ring) - 1)) / 2.0


def check_writing(report):
    # class: (pyshp shape type, has Z, has M)
    classes = {1: (1, False, False), 2: (3, False, False), 3: (5, False, False), 4: (8, False, False),
               5: (3, False, False), 6: (5, False, False), 1001: (11, True, True), 1002: (13, True, False),
               3002: (13, True, True), 2003: (25, False, True), 3004: (18, True, True), 2004: (28, False, True),
               3006: (15, True, True)}
    names = ["alpha", "b\u00e9ta", "a text longer than ten"]
    with tempfile.TemporaryDirectory() as tmp:
        for cls, (stype, has_z, has_m) in classes.items():
            base = os.path.join(tmp, "w%d" % cls)
            _, err = run("write-shp", base, cls)
            report.check(err == "", "class %d writer messages: %s" % (cls, err))
            reader = shapefile.Reader(base, encoding="cp1252")
            report.check(reader.shapeType == stype, "class %d: shape type %d" % (cls, reader.shapeType))
            report.check(len(reader) == 4, "class %d: %d records" % (cls, len(reader)))
            fields = [f[0] for f in reader.fields[1:]]
            report.check(fields == ["name", "count", "value", "flag", "day", "a_very_lo0", "a_very_lo1"],
                         "class %d: field names %r" % (cls, fields))
            boxes = []
            for i, sr in enumerate(reader.iterShapeRecords()):
                label = "class %d record %d" % (cls, i)
                rec, shape = sr.record, sr.shape
                k = i % 3
                report.check(rec[0] == names[k][:10], "%s name %r" % (label, rec[0]))
                report.check(rec[1] == (-12345 if k == 1 else 100 * k), "%s count %r" % (label, rec[1]))
                report.check(math.isclose(rec[2], round(3.14159 * (k + 1), 3)), "%s value %r" % (label, rec[2]))
                report.check(rec[3] == ([False, True, None][k]), "%s flag %r" % (label, rec[3]))
                if k == 0:
                    report.check(rec[4] == datetime.date(2024, 2, 29), "%s day %r" % (label, rec[4]))
                report.check(rec[5] == k and rec[6] == 10 + k, "%s shortened fields %r" % (label, rec[5:]))
                if i == 3:
                    report.check(shape.shapeType == shapefile.NULL, "%s: null shape" % label)
                    continue
                boxes.append(shape.bbox if hasattr(shape, "bbox") else [shape.points[0][0], shape.points[0][1]] * 2)
                o = 100.0 * i
                base_cls = cls % 1000
                if base_cls in (2, 5):
                    parts, _ = parts_of(shape)
                    expect = [[(o + v, o + v * v) for v in range(3)]]
                    if base_cls == 5:
                        expect.append([(o - 1, o - 1), (o - 2, o - 3)])
                    report.check([[tuple(p) for p in part] for part in parts] == expect, "%s lines" % label)
                    family = cls // 1000
                    if has_z:
                        report.check(list(shape.z)[:3] == [0.0, 1.5, 3.0], "%s Z %r" % (label, shape.z))
                    if has_z or has_m:
                        ms = list(shape.m)[:3]
                        expect_m = [0.0, 2.5, 5.0] if family in (2, 3) else [None] * 3
                        report.check(ms == expect_m, "%s M %r (M block only with a measured model)" % (label, ms))
                if base_cls in (3, 6):
                    parts, _ = parts_of(shape)
                    rings = [[tuple(p) for p in part] for part in parts]
                    report.check(signed_area(rings[0]) < 0, "%s exterior written clockwise" % label)
                    report.check(signed_area(rings[1]) > 0, "%s hole written counter-clockwise" % label)
                    report.check(sorted(rings[0]) == sorted([(o, o), (o + 10, o), (o + 10, o + 10), (o, o + 10), (o, o)]),
                                 "%s exterior vertices" % label)
                    report.check(len(rings) == (3 if base_cls == 6 else 2), "%s ring count" % label)
                if base_cls in (1, 4):
                    expect = [(o + 1, o + 2)] + ([(o + 5, o + 6)] if base_cls == 4 else [])
                    report.check([tuple(p[:2]) for p in shape.points] == expect, "%s points %r" % (label, shape.points))
                    if has_z:
                        report.check(list(shape.z)[:1] == [3.0], "%s Z %r" % (label, shape.z))
                    if has_m:
                        expect_m = 4.0 if cls // 1000 in (2, 3) else 0.0
                        report.check(list(shape.m)[:1] == [expect_m], "%s M %r" % (label, shape.m))
            minx = min(b[0] for b in boxes)
            miny = min(b[1] for b in boxes)
            maxx = max(b[2] for b in boxes)
            maxy = max(b[3] for b in boxes)
            report.check([round(v, 9) for v in reader.bbox] == [round(v, 9) for v in (minx, miny, maxx, maxy)],
                         "class %d header extent %r vs %r" % (cls, reader.bbox, (minx, miny, maxx, maxy)))
            reader.close()


def main():
    report = Report()
    check_reading(report)
    check_writing(report)
    report.finish()


if __name__ == "__main__":
    main()
