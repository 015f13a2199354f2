#!/usr/bin/python3
"""Number texts through SQL: every text parser reads exponents, a leading point and trailing
blanks and line ends as Python's float() reads them; every text writer prints the digits of
the C library's "%.15f" (trimmed), so that writer and parser round-trip exactly; GeoJSON
members are read in any order."""
import itertools
import json
import random

import testlib
from testlib import lit

con = testlib.connect()
report = testlib.Report()


def one(sql):
    return con.execute(sql).fetchone()[0]


def xy(blob_sql):
    row = con.execute(f"SELECT X(g), Y(g) FROM (SELECT {blob_sql} AS g)").fetchone()
    return None if row[0] is None else (row[0], row[1])


# ---- readers: each number form per parser, judged by float()
FORMS = ["1e3", "1E3", "-2.5e-3", "+4.25E+02", ".5", "-.75", "+.125e1", "1.", "3.e2", "1e-07", "0", "-0.0",
         "123456789012.125", "1e15"]
READERS = {
    "WKT": lambda a, b: f"GeomFromText({lit(f'POINT({a} {b})')})",
    "EWKT": lambda a, b: f"GeomFromEWKT({lit(f'SRID=4326;POINT({a} {b})')})",
    "GeoJSON": lambda a, b: "GeomFromGeoJSON(%s)" % lit('{"type": "Point", "coordinates": [%s, %s]}' % (a, b)),
    "KML": lambda a, b: f"GeomFromKml({lit(f'<Point><coordinates>{a},{b}</coordinates></Point>')})",
    "GML": lambda a, b: f"GeomFromGML({lit(f'<gml:Point><gml:pos>{a} {b}</gml:pos></gml:Point>')})",
}
for name, make in READERS.items():
    for a, b in itertools.product(FORMS, ["2", "-1.5e1"]):
        got = xy(make(a, b))
        report.check(got == (float(a), float(b)), f"{name} reads {a} {b} as {got}")
    for bad in ["1e", "e5", "1e+", ".", "-.", "1.2.3", "1e5e5"]:
        report.check(xy(make(bad, "2")) is None, f"{name} refuses {bad!r}")

# Trailing blanks and line ends, and a line end between a keyword and its dimension tag.
for text in ["POINT(1 2)\r\n", "POINT(1 2) \t\n", "POINT (1\r\n 2)", "\r\nPOINT(1 2)"]:
    report.check(xy(f"GeomFromText({lit(text)})") == (1.0, 2.0), f"WKT reads {text!r}")
CRLF = "\r\n"
report.check(one("SELECT AsText(GeomFromText(%s))" % lit("POINT" + CRLF + "Z(1 2 3)")) == "POINT Z(1 2 3)", "WKT CR LF Z")
report.check(xy("GeomFromEWKT(%s)" % lit("SRID=4326;POINT(1 2)" + CRLF)) == (1.0, 2.0), "EWKT CR LF")
report.check(xy("GeomFromGeoJSON(%s)" % lit("{" + CRLF + '"type":"Point","coordinates":[1,2]}' + CRLF)) == (1.0, 2.0),
             "GeoJSON CR LF")


# ---- writers: the C library's %.15f digits, trimmed; and the round trip through each parser
def c_fixed(v, decimals=15):
    text = "%.*f" % (decimals, v)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


WRITERS = [  # (writer SQL, its decimals, parser SQL of its text, how to find the number in the text)
    ("AsWKT(MakePoint(?, 0))", 15, "GeomFromText(?)", lambda t: t[len("POINT("):t.index(" ")]),
    ("AsText(MakePoint(?, 0))", 6, None, lambda t: t[len("POINT("):t.index(" ")]),
    ("AsEWKT(MakePoint(?, 0, 4326))", 15, "GeomFromEWKT(?)", lambda t: t[len("SRID=4326;POINT("):t.index(" ")]),
    ("AsGeoJSON(MakePoint(?, 0))", 15, "GeomFromGeoJSON(?)", lambda t: t[t.rindex("[") + 1:t.rindex(",")]),
    ("AsKML(MakePoint(?, 0, 4326))", 15, "GeomFromKml(?)", lambda t: t[t.index("<coordinates>") + 13:t.index(",")]),
    ("AsGML(MakePoint(?, 0, 4326))", 15, "GeomFromGML(?)", lambda t: t[t.index("<gml:coordinates>") + 17:t.index(",")]),
]


def round_trip(v):
    for writer, decimals, parser, number in WRITERS:
        text = con.execute(f"SELECT {writer}", (v,)).fetchone()[0]
        want = c_fixed(v, decimals)
        report.check(text is not None and number(text) == want, f"{writer} of {v!r}: {text!r}, want {want}")
        if text is None or parser is None:
            continue
        back = con.execute(f"SELECT X({parser})", (text,)).fetchone()[0]
        report.check(back == v, f"{parser} of {text!r} gives {back!r}, not {v!r}")


for v in [123456789012.125, 98765432109.875, 1e15 + 0.25, -0.5, 0.1, 1e-10, 2.0 ** 52 + 0.5]:
    round_trip(v)
# Values with at most 15 decimals in binary (k / 2^m, m <= 12) are exact at 15 decimals: every
# writer must give them back unchanged; the generator picks magnitudes up to 2^52.
rng = random.Random(20261229)
for _ in range(300):
    m = rng.randint(0, 12)
    k = rng.randint(-(2 ** 52), 2 ** 52) >> rng.randint(0, 40)
    round_trip(k / 2.0 ** m)
# Repeated EWKT round trips do not drift.
text = one("SELECT AsEWKT(MakePoint(123456789012.125, 98765432109.875, 4326))")
for _ in range(5):
    text = con.execute("SELECT AsEWKT(GeomFromEWKT(?))", (text,)).fetchone()[0]
report.check(text == "SRID=4326;POINT(123456789012.125 98765432109.875)", f"EWKT after five round trips: {text}")

# ---- GeoJSON members in every order, nested collections too
MEMBERS = {"type": '"LineString"', "crs": '{"type":"name","properties":{"name":"EPSG:4326"}}',
           "bbox": "[1,2,3,4]", "coordinates": "[[1,2],[3,4]]"}
for order in itertools.permutations(MEMBERS):
    text = "{" + ",".join(f'"{k}":{MEMBERS[k]}' for k in order) + "}"
    got = one(f"SELECT AsEWKT(GeomFromGeoJSON({lit(text)}))")
    report.check(got == "SRID=4326;LINESTRING(1 2,3 4)", f"GeoJSON order {order}: {got}")
crs_swapped = '{"coordinates":[1,2],"crs":{"properties":{"name":"EPSG:3857"},"type":"name"},"type":"Point"}'
report.check(one(f"SELECT AsEWKT(GeomFromGeoJSON({lit(crs_swapped)}))") == "SRID=3857;POINT(1 2)", "crs members swapped")
sorted_dump = json.dumps({"type": "GeometryCollection",
                          "geometries": [{"type": "Point", "coordinates": [1, 2]},
                                         {"type": "LineString", "coordinates": [[1, 2], [3, 4.5e-1]]}]},
                         sort_keys=True)
report.check(one(f"SELECT AsText(GeomFromGeoJSON({lit(sorted_dump)}))") == "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(1 2, 3 0.45))",
             f"json.dumps(sort_keys=True) collection: {sorted_dump}")
FOREIGN = '{"type":"Point","coordinates":[1,2],"extra":1}'
report.check(one(f"SELECT AsText(GeomFromGeoJSON({lit(FOREIGN)}))") == "POINT(1 2)", "GeoJSON leaves a foreign member out")
for bad in ['{"coordinates":[1,2]}', '{"type":"Point",',
            '{"type":"Point","coordinates":[1,2]', "[" * 200 + "]" * 200]:
    report.check(one(f"SELECT GeomFromGeoJSON({lit(bad)})") is None, f"GeoJSON refuses {bad[:40]!r}")

report.finish()
