"""SQL geometry functions through the extension loaded into Python's sqlite3 module.

Each family has a table of (expression, expected answer); the oracle part compares the
text, binary and measure functions with shapely on random geometries."""
import math
import os
import random
import sqlite3
import sys

EXT = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, finish, peers_for_part  # noqa: E402


def connect():
    con = sqlite3.connect(":memory:")
    con.enable_load_extension(True)
    con.load_extension(EXT)
    return con


con = connect()


def value(expr, params=()):
    return con.execute("SELECT " + expr, params).fetchone()[0]


def close(a, b):
    return a is not None and b is not None and (a == b or abs(a - b) <= 1e-9 * max(1.0, abs(b)))


def run_table(name, cases):
    for expr, expected in cases:
        try:
            got = value(expr)
        except sqlite3.Error as e:
            check(False, "%s: %s raised %s" % (name, expr, e))
            continue
        if callable(expected):
            ok = expected(got)
        elif isinstance(expected, float) and isinstance(got, float):
            ok = close(got, expected)
        else:
            ok = got == expected
        check(ok, "%s: %s = %r, expected %r" % (name, expr, got, expected))


P = "GeomFromText('%s')"


def G(wkt, srid=None):
    return "GeomFromText('%s'%s)" % (wkt, "" if srid is None else ", %d" % srid)


OUTPUT = [
    ("AsText(%s)" % G("POINT(1 2)"), "POINT(1 2)"),
    ("AsText(%s)" % G("POINT ZM(1 2 3 4)"), "POINT ZM(1 2 3 4)"),
    ("AsText(NULL)", None),
    ("AsText(x'89504E470D0A1A0A0000')", None),
    ("AsWkt(%s, 3)" % G("LINESTRING(0 0, 1.123456789 2)"), "LINESTRING(0 0,1.123 2)"),
    ("AsWkt(%s, 3.0)" % G("POINT(1 2)"), None),
    ("AsSvg(%s)" % G("POINT(1 2)"), lambda s: s is not None and "-2" in s),
    ("AsSvg(%s, 1, 20) = AsSvg(%s, 1, 15)" % (G("LINESTRING(0 0, 1.123456789012345678 2)"),
                                              G("LINESTRING(0 0, 1.123456789012345678 2)")), 1),
    ("AsSvg(%s, -1, -2)" % G("LINESTRING(0.4 0, 1.6 2)"), lambda s: s is not None and "." not in s),
    ("AsSvg(%s, 1.0)" % G("POINT(1 2)"), None),
    ("AsGml(3, %s)" % G("POINT(1 2)", 4326), lambda s: s is not None and "gml:pos" in s and "EPSG:4326" in s),
    ("AsGml(%s, 3)" % G("POINT(1.23456 2)"), lambda s: s is not None and "gml:coordinates" in s and "1.235" in s),
    ("AsGml('3', %s)" % G("POINT(1 2)"), None),
    ("AsGeoJSON(%s)" % G("POINT(1 2)"), '{"type":"Point","coordinates":[1,2]}'),
    ("AsGeoJSON(%s, 6, 7)" % G("POINT(1 2)", 4326), '{"type":"Point","coordinates":[1,2]}'),
    ("AsGeoJSON(%s, 6, 2)" % G("POINT(1 2)"), '{"type":"Point","coordinates":[1,2]}'),
    ("AsGeoJSON(%s, 6, 2)" % G("POINT(1 2)", 4326), lambda s: s is not None and '"EPSG:4326"' in s),
    ("AsGeoJSON(%s, 6, 4)" % G("POINT(1 2)", 4326), lambda s: s is not None and "urn:ogc:def:crs:EPSG:4326" in s),
    ("hex(AsBinary(%s))" % G("POINT(1 2)"), "0101000000000000000000F03F0000000000000040"),
    ("AsBinary('POINT(1 2)')", None),
    ("AsFGF(%s, 4)" % G("POINT(1 2)"), None),
    ("AsFGF(%s, '1')" % G("POINT(1 2)"), None),
    ("AsFGF(NULL, 1)", None),
    ("AsText(GeomFromFGF(AsFGF(%s, 1), 5))" % G("POINT Z(1 2 3)"), "POINT Z(1 2 3)"),
    ("SRID(GeomFromFGF(AsFGF(%s, 0), 5))" % G("POINT(1 2)"), 5),
    ("AsKml(%s)" % G("POINT(1 2)", 4326), lambda s: s is not None and "1,2" in s),
    ("AsKml(%s)" % G("POINT(1 2)"), None),
    ("AsKml(%s)" % G("POINT(1 2)", 999999), None),
    ("AsKml('x', NULL, %s)" % G("POINT(1 2)", 4326), lambda s: s is not None and "<description>NULL</description>" in s),
    ("AsKml(12, 3.5, %s)" % G("POINT(1 2)", 4326),
     lambda s: s is not None and "<name>12</name>" in s and "3.500000" in s),
    ("AsKml('a<b', 'x', %s)" % G("POINT(1 2)", 4326), lambda s: s is not None and "a&lt;b" in s),
]

CONSTRUCTORS = [
    ("AsText(MakePoint(1, 2))", "POINT(1 2)"),
    ("SRID(MakePoint(1, 2))", 0),
    ("SRID(MakePoint(1, 2, 4326))", 4326),
    ("MakePoint(1, 2, 4326.0)", None),
    ("MakePoint('1', 2)", None),
    ("AsText(MakePointZ(1, 2, 3))", "POINT Z(1 2 3)"),
    ("AsText(MakePointM(1, 2, 3, 5))", "POINT M(1 2 3)"),
    ("AsText(MakePointZM(1, 2, 3, 4))", "POINT ZM(1 2 3 4)"),
    ("SRID(MakePointZM(1, 2, 3, 4, 3003))", 3003),
    ("AsText(MakeLine(%s, 0))" % G("MULTIPOINT(0 0, 1 1, 2 2)"), "LINESTRING(2 2, 1 1, 0 0)"),
    ("AsText(MakeLine(%s, 1))" % G("MULTIPOINT(0 0, 1 1, 2 2)"), "LINESTRING(0 0, 1 1, 2 2)"),
    ("MakeLine(%s, 1)" % G("POINT(0 0)"), None),
    ("AsText(MakeLine(MakePointZ(0, 0, 1), MakePointM(1, 1, 2)))", "LINESTRING ZM(0 0 1 0, 1 1 0 2)"),
    ("SRID(MakeLine(MakePoint(0, 0, 7), MakePoint(1, 1, 8)))", 7),
    ("MakeLine(MakePoint(0, 0), 'x')", None),
]


def one_vertex_line_blob():
    """A geometry BLOB whose one-vertex linestring the decoder drops: it decodes to no element."""
    import struct
    head = struct.pack("<BBi4dB", 0, 1, 0, 1.0, 1.0, 1.0, 1.0, 0x7C)
    return "x'%s'" % (head + struct.pack("<ii2dB", 2, 1, 1.0, 1.0, 0xFE)).hex()


def aggregate(expr, rows):
    con.execute("DROP TABLE IF EXISTS t")
    con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
    for r in rows:
        con.execute("INSERT INTO t (g) VALUES (%s)" % (one_vertex_line_blob() if r == "TOXIC" else r))
    return con.execute("SELECT %s FROM (SELECT g FROM t ORDER BY id)" % expr).fetchone()[0]


AGGREGATES = [
    ("AsText(MakeLine(g))", ["MakePoint(0,0)", "MakePointZ(1,1,5)", "MakePointM(2,2,7)"],
     "LINESTRING ZM(0 0 0 0, 1 1 5 0, 2 2 0 7)"),
    ("MakeLine(g)", ["MakePoint(0,0)"], None),
    ("MakeLine(g)", ["MakePoint(0,0)", G("LINESTRING(0 0, 1 1)"), "MakePoint(1,1)"], None),
    ("MakeLine(g)", ["MakePoint(0,0)", "MakePoint(1,1,4326)"], None),
    ("MakeLine(g)", ["NULL", "NULL"], None),
    ("AsText(MakeLine(g))", ["MakePoint(0,0)", "NULL", "MakePoint(1,1)"], "LINESTRING(0 0, 1 1)"),
    ("AsText(Collect(g))", ["MakePoint(0,0)", "MakePoint(1,1)"], "MULTIPOINT(0 0, 1 1)"),
    ("GeometryType(Collect(g))", ["MakePoint(0,0)", G("LINESTRING(0 0, 1 1)")], "GEOMETRYCOLLECTION"),
    ("GeometryType(Collect(g))", ["MakePointZ(0,0,1)", "MakePointM(1,1,2)"], "MULTIPOINT ZM"),
    ("AsText(Collect(g))", ["MakePoint(0,0)", "TOXIC", "MakePoint(2,2)"], "POINT(2 2)"),
    ("Collect(g)", ["NULL", "NULL"], None),
    ("AsText(Extent(g))", ["MakePoint(0,0)", "MakePoint(3,4)", G("LINESTRING(-1 2, 1 5)")],
     "POLYGON((-1 0, 3 0, 3 5, -1 5, -1 0))"),
    ("Extent(g)", [], None),
    ("Extent(g)", ["MakePoint(0,0,4326)", "MakePoint(1,1,3003)"], None),
    ("AsText(Extent(g))", ["MakePoint(0,0,4326)", "MakePoint(5,5,3003)", "MakePoint(1,1,4326)"],
     "POLYGON((0 0, 5 0, 5 5, 0 5, 0 0))"),
    ("SRID(Extent(g))", ["MakePoint(0,0,4326)", "MakePoint(5,5,3003)", "MakePoint(1,1,4326)"], 4326),
]

WKB_POINT = "x'0101000000000000000000F03F0000000000000040'"
WKB_POINT_Z = "x'01E9030000000000000000F03F00000000000000400000000000000840'"
WKB_POINT_ZFLAG = "x'0101000080000000000000F03F00000000000000400000000000000840'"
PARSING = [
    ("Collect(MakePoint(0, 0), NULL)", None),
    ("AsText(PointFromText('POINT(1 2)'))", "POINT(1 2)"),
    ("SRID(PointFromText('POINT(1 2)'))", 0),
    ("PointFromText('POINT Z(1 2 3)')", None),
    ("AsText(GeomFromText('POINT Z(1 2 3)', 4326))", "POINT Z(1 2 3)"),
    ("SRID(GeomFromText('POINT Z(1 2 3)', 4326))", 4326),
    ("AsText(LineFromText('LINESTRING Z(0 0 0, 1 1 1)'))", "LINESTRING Z(0 0 0, 1 1 1)"),
    ("LineFromText('POINT(1 2)')", None),
    ("GeomFromText('POINT(1 2)', 4326.0)", None),
    ("GeomFromText(x'00')", None),
    ("GeomFromText('POINT(1 2')", None),
    ("AsText(MPolyFromText('MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))'))", "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))"),
    ("PolyFromText('MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))')", None),
    ("SRID(ST_WKTToSQL('POINT(1 2)'))", 0),
    ("AsText(PointFromWKB(%s))" % WKB_POINT, "POINT(1 2)"),
    ("SRID(PointFromWKB(%s, 3003))" % WKB_POINT, 3003),
    ("PointFromWKB(%s)" % WKB_POINT_Z, None),
    ("AsText(GeomFromWKB(%s))" % WKB_POINT_Z, "POINT Z(1 2 3)"),
    ("GeomFromWKB(%s)" % WKB_POINT_ZFLAG, None),
    ("GeomFromWKB(x'0201000000000000000000F03F0000000000000040')", None),
    ("GeomFromWKB(x'01010000')", None),
    ("LineFromWKB(%s)" % WKB_POINT, None),
    ("SRID(ST_WKBToSQL(%s))" % WKB_POINT, 0),
    ("GeomFromWKB(%s, 1.0)" % WKB_POINT, None),
]

# A GeoPackage binary geometry: "GP", version 0, flags (little-endian, no envelope), srs_id,
# then WKB.
def gpb(wkb_hex, srid=4326, empty=False):
    flags = 0x01 | (0x10 if empty else 0)
    return "x'4750%s%s%s'" % ("00", "%02X" % flags, srid.to_bytes(4, "little").hex().upper() + wkb_hex)


GPB_POINT_Z = gpb("01E9030000000000000000F03F00000000000000400000000000000840")
GPB_COLL = gpb("010700000001000000" + "0101000000000000000000F03F0000000000000040")
GPB_EMPTY = gpb("0101000000000000000000F87F000000000000F87F", empty=True)
GPB_LINE = gpb("010200000002000000" + "0000000000000000" * 2 + "000000000000F03F" + "0000000000001440")

TYPES = [
    ("GeometryType(%s)" % G("MULTIPOINT(1 1)"), "MULTIPOINT"),
    ("GeometryType(%s)" % G("POINT ZM(1 2 3 4)"), "POINT ZM"),
    ("GeometryType(%s)" % GPB_POINT_Z, "POINT"),
    ("GeometryType(%s)" % GPB_COLL, "GEOMCOLLECTION"),
    ("GeometryType('POINT')", None),
    ("GeometryAliasType(%s)" % G("POINT Z(1 2 3)"), "POINT"),
    ("GeometryAliasType(%s)" % G("GEOMETRYCOLLECTION(POINT(1 2))"), "GEOMETRYCOLLECTION"),
    ("Dimension(%s)" % G("GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"), 1),
    ("Dimension(%s)" % G("GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))"), 2),
    ("Dimension(%s)" % G("POINT(1 2)"), 0),
    ("ST_NDims(%s)" % G("POINT M(1 2 3)"), 3),
    ("ST_NDims(%s)" % G("POINT ZM(1 2 3 4)"), 4),
    ("CoordDimension(%s)" % G("POINT M(1 2 3)"), "XYM"),
    ("CoordDimension(%s)" % G("POINT(1 2)"), "XY"),
    ("SRID(NULL)", None),
    ("SRID(%s)" % G("POINT(1 2)", 3003), 3003),
    ("SRID(%s)" % GPB_POINT_Z, 4326),
    ("IsEmpty(NULL)", -1),
    ("ST_Is3D(NULL)", -1),
    ("ST_IsMeasured(NULL)", -1),
    ("IsEmpty(%s)" % G("POINT(1 2)"), 0),
    ("IsEmpty(%s)" % GPB_EMPTY, 1),
    ("IsEmpty(x'0102')", -1),
    ("ST_Is3D(%s)" % G("POINT Z(1 2 3)"), 1),
    ("ST_Is3D(%s)" % G("POINT M(1 2 3)"), 0),
    ("ST_IsMeasured(%s)" % G("POINT M(1 2 3)"), 1),
    ("ST_Is3D(%s)" % GPB_POINT_Z, 1),
    ("ST_IsMeasured(%s)" % GPB_POINT_Z, 0),
    ("ST_MinZ(%s)" % G("POINT(1 2)"), None),
    ("ST_MaxM(%s)" % G("LINESTRING M(0 0 5, 1 1 9)"), 9.0),
    ("ST_MinM(%s)" % G("LINESTRING M(0 0 5, 1 1 9)"), 5.0),
    ("ST_MinZ(%s)" % G("LINESTRING ZM(0 0 -2 5, 1 1 3 9)"), -2.0),
    ("ST_MaxZ(%s)" % GPB_POINT_Z, 3.0),
    ("ST_MaxM(%s)" % GPB_POINT_Z, None),
    ("SetSRID(%s, 4326.0)" % G("POINT(1 2)"), None),
    ("AsText(SetSRID(%s, 4326))" % G("LINESTRING(1.5 2, 3 4)"), "LINESTRING(1.5 2, 3 4)"),
    ("SRID(SetSRID(%s, 4326))" % G("LINESTRING(1.5 2, 3 4)"), 4326),
    ("SridFromAuthCRS('epsg', '4326')", None),
]

MBR = [
    ("AsText(Envelope(%s))" % G("LINESTRING(0 0, 2 1)"), "POLYGON((0 0, 2 0, 2 1, 0 1, 0 0))"),
    ("SRID(Envelope(%s))" % G("LINESTRING(0 0, 2 1)", 3003), 3003),
    ("AsText(Envelope(%s))" % G("POINT(1 1)"), "POLYGON((1 1, 1 1, 1 1, 1 1, 1 1))"),
    ("AsText(ST_Expand(%s, 1))" % G("POINT(1 1)"), "POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))"),
    ("ST_Expand(%s, '1')" % G("POINT(1 1)"), None),
    ("BuildMbr(2, 2, 0, 0) = BuildMbr(0, 0, 2, 2)", 1),
    ("SRID(BuildMbr(0, 0, 2, 2))", -1),
    ("SRID(BuildMbr(0, 0, 2, 2, 4326))", 4326),
    ("BuildMbr(0, 0, 2, 2, 4326.0)", None),
    ("AsText(BuildCircleMbr(10, 10, 5))", "POLYGON((5 5, 15 5, 15 15, 5 15, 5 5))"),
    ("SRID(BuildCircleMbr(10, 10, 5))", -1),
    ("hex(FilterMbrIntersects(2, 3, 0, 1))",
     "4F" + "0000000000000000" + "4F" + "000000000000F03F" + "4F" + "0000000000000040" + "4F"
     + "0000000000000840" + "4F"),
    ("substr(BuildMbrFilter(0, 0, 1, 1), 1, 1)", b"Y"),
    ("substr(FilterMbrWithin(0, 0, 1, 1), 1, 1)", b"J"),
    ("substr(FilterMbrContains(0, 0, 1, 1), 1, 1)", b"M"),
    ("length(FilterMbrContains(0, 0, 1, 1))", 37),
    ("FilterMbrContains(0, 0, 1, '1')", None),
    ("MbrMinX(%s)" % G("LINESTRING(-3 1, 5 7)"), -3.0),
    ("ST_MaxX(%s)" % G("LINESTRING(-3 1, 5 7)"), 5.0),
    ("MbrMinY(%s)" % G("LINESTRING(-3 1, 5 7)"), 1.0),
    ("ST_MaxY(%s)" % GPB_LINE, 5.0),
    ("ST_MinX(%s)" % GPB_LINE, 0.0),
    ("ST_MinX('text')", None),
    ("ST_MinX(x'00')", None),
]

LINE = G("LINESTRING(0 0, 1 1, 2 4)")
ACCESSORS = [
    ("X(%s)" % G("POINT(1.5 2)"), 1.5),
    ("ST_Y(%s)" % G("POINT(1.5 2)"), 2.0),
    ("X(%s)" % G("MULTIPOINT(7 8)"), 7.0),
    ("X(%s)" % LINE, None),
    ("Z(%s)" % G("POINT(1 2)"), None),
    ("M(%s)" % G("POINT Z(1 2 3)"), None),
    ("Z(%s)" % G("POINT Z(1 2 3)"), 3.0),
    ("M(%s)" % G("POINT ZM(1 2 3 4)"), 4.0),
    ("PointN(%s, 0)" % LINE, None),
    ("AsText(PointN(%s, -1))" % LINE, "POINT(2 4)"),
    ("AsText(PointN(%s, -7))" % LINE, "POINT(2 4)"),
    ("AsText(PointN(%s, 2))" % LINE, "POINT(1 1)"),
    ("PointN(%s, 4)" % LINE, None),
    ("PointN(%s, 2.0)" % LINE, None),
    ("NumPoints(%s)" % LINE, 3),
    ("NumPoints(%s)" % G("MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"), None),
    ("NumPoints(%s)" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1, 5 5))"), 3),
    ("AsText(StartPoint(%s))" % G("LINESTRING ZM(1 2 3 4, 5 6 7 8)", 4326), "POINT ZM(1 2 3 4)"),
    ("SRID(StartPoint(%s))" % G("LINESTRING ZM(1 2 3 4, 5 6 7 8)", 4326), 4326),
    ("AsText(EndPoint(%s))" % LINE, "POINT(2 4)"),
    ("AsText(ExteriorRing(%s))" % G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"),
     "LINESTRING(0 0, 4 0, 4 4, 0 0)"),
    ("AsText(InteriorRingN(%s, 1))" % G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"),
     "LINESTRING(1 1, 2 1, 2 2, 1 1)"),
    ("InteriorRingN(%s, 2)" % G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"), None),
    ("InteriorRingN(%s, 0)" % G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"), None),
    ("NumInteriorRing(%s)" % G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"), 1),
    ("NumInteriorRings(%s)" % G("POLYGON((0 0, 4 0, 4 4, 0 0))"), 0),
    ("ST_NPoints(%s)" % G("POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))"), 9),
    ("ST_nrings(%s)" % G("POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))"), 2),
    ("ST_nrings(%s)" % LINE, 0),
    ("AsText(GeometryN(%s, 1))" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(5 5))"), "POINT(5 5)"),
    ("AsText(GeometryN(%s, 2))" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(5 5))"),
     "LINESTRING(0 0, 1 1)"),
    ("AsText(GeometryN(%s, 1))" % G("MULTIPOLYGON(((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1)))"),
     "POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"),
    ("GeometryN(%s, 3)" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(5 5))"), None),
    ("GeometryN(%s, 0)" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(5 5))"), None),
    ("NumGeometries(%s)" % G("GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(5 5))"), 2),
    ("NumGeometries(x'0001')", None),
]


SQ = "BuildMbr(0, 0, 10, 10)"
LINE2 = G("LINESTRING(0 0, 3 4)")
# Run on a connection with spatial_ref_sys filled.
FORMATS = [
    ("AsText(GeomFromEWKT('SRID=4326;POINT(1 2)'))", "POINT(1 2)"),
    ("SRID(GeomFromEWKT('SRID=4326;POINT(1 2)'))", 4326),
    ("substr(AsEWKT(GeomFromEWKT('SRID=4326;POINT(1 2)')), 1, 10)", "SRID=4326;"),
    ("GeomFromEWKT('POINT(')", None),
    ("AsText(GeomFromEWKB(AsEWKB(%s)))" % G("LINESTRING(1 2, 3 4)", 3003), "LINESTRING(1 2, 3 4)"),
    ("SRID(GeomFromEWKB(AsEWKB(%s)))" % G("LINESTRING(1 2, 3 4)", 3003), 3003),
    ("SRID(GeomFromEWKB(AsEWKB(%s)))" % G("POINT(1 2)", -1), 0),
    ("AsEWKB(%s) = upper(AsEWKB(%s))" % (G("POINT(1 2)"), G("POINT(1 2)")), 1),
    ("GeomFromEWKB(x'00')", None),
    ("SRID(GeomFromKml('<Point><coordinates>1,2</coordinates></Point>'))", 4326),
    ("AsText(GeomFromKml('<Point><coordinates>1,2</coordinates></Point>'))", "POINT(1 2)"),
    ("GeomFromGeoJSON(x'00')", None),
    ("AsText(GeomFromGeoJSON('{\"type\":\"Point\",\"coordinates\":[1,2]}'))", "POINT(1 2)"),
    ("AsText(GeomFromGml('<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>1,2</gml:coordinates></gml:Point>'))",
     "POINT(1 2)"),
    ("GeomFromGml(1)", None),
    ("Transform(MakePoint(1, 2, 999999), 4326)", None),
    ("Transform(MakePoint(1, 2, 4326), 3857.0)", None),
    ("Transform(MakePoint(1, 2, 4326), 999999)", None),
    ("SRID(Transform(MakePoint(12, 42, 4326), 4326))", 4326),
    ("X(Transform(MakePoint(12, 42, 4326), 4326))", 12.0),
    ("SRID(Transform(MakePoint(12, 42, 4326), 3857))", 3857),
    ("GLength(%s, 1) = GLength(%s, 1)" % (G("LINESTRING(0 0, 1 1)"), G("LINESTRING(0 0, 1 1)", 4326)), 1),
    ("GLength(%s, 1)" % G("LINESTRING(500000 0, 600000 0)", 32632), None),
]

MEASURES = [
    ("GLength(%s)" % SQ, 0.0),
    ("Perimeter(%s)" % LINE2, 0.0),
    ("Perimeter(%s)" % SQ, 40.0),
    ("GLength(%s)" % LINE2, 5.0),
    ("Area(%s)" % SQ, 100.0),
    ("Area(%s)" % LINE2, 0.0),
    ("GLength(%s, 1.0)" % G("LINESTRING(0 0, 1 1)", 4326), None),
    ("GLength(%s, 1)" % G("LINESTRING(500000 0, 600000 0)", 32632), None),
    ("Area(%s, 1.5)" % SQ, None),
    ("AsText(ST_Centroid(%s))" % SQ, "POINT(5 5)"),
    ("AsText(ST_Centroid(%s))" % G("POLYGON Z((0 0 1, 2 0 1, 2 2 1, 0 2 1, 0 0 1))"), "POINT(1 1)"),
    ("SRID(ST_Centroid(BuildMbr(0, 0, 2, 2, 3003)))", 3003),
    ("Within(PointOnSurface(%s), %s)" % (SQ, SQ), 1),
    ("NumPoints(ExteriorRing(Buffer(MakePoint(0, 0), 1)))", 121),
    ("Buffer(MakePoint(0, 0), 0)", None),
    ("Simplify(%s, 'a')" % LINE2, None),
    ("AsText(Simplify(%s, 0.1))" % G("LINESTRING(0 0, 1 0.01, 2 0)"), "LINESTRING(0 0, 2 0)"),
    ("NumPoints(SimplifyPreserveTopology(%s, 0.1))" % G("LINESTRING(0 0, 1 0.01, 2 0)"), 2),
    ("Area(ConvexHull(%s))" % G("MULTIPOINT(0 0, 1 0, 0 1, 0.2 0.2)"), 0.5),
]

OVERLAYS = [
    ("Intersection(BuildMbr(0, 0, 1, 1), BuildMbr(5, 5, 6, 6))", None),
    ("Intersection(%s, %s)" % (G("POLYGON((0 0, 4 0, 0 4, 0 0))"), G("POLYGON((3 3, 4 3, 4 4, 3 3))")), None),
    ("Area(Intersection(BuildMbr(0, 0, 2, 2), BuildMbr(1, 1, 3, 3)))", 1.0),
    ("Difference(%s, %s)" % (SQ, SQ), None),
    ("Area(Difference(BuildMbr(0, 0, 2, 2), BuildMbr(1, 1, 3, 3)))", 3.0),
    ("Area(SymDifference(BuildMbr(0, 0, 2, 2), BuildMbr(1, 1, 3, 3)))", 6.0),
    ("SRID(GUnion(MakePoint(0, 0, 4326), MakePoint(1, 1, 3857)))", 4326),
    ("GeometryType(GUnion(%s, %s))" % (G("MULTIPOLYGON(((0 0, 10 0, 10 10, 0 0)))"),
                                       G("POLYGON((5 1, 6 1, 6 2, 5 1))")), "MULTIPOLYGON"),
    ("Intersection(NULL, %s)" % SQ, None),
    ("Disjoint(MakePoint(5, 5), BuildMbr(0, 0, 1, 1))", 1),
    ("Equals(BuildMbr(0, 0, 1, 1), BuildMbr(0, 0, 1, 2))", 0),
    ("Equals(BuildMbr(0, 0, 1, 1), %s)" % G("POLYGON((1 1, 0 1, 0 0, 1 0, 1 1))"), 1),
    ("Intersects(1, %s)" % SQ, -1),
    ("Intersects(x'0001', %s)" % SQ, -1),
    ("Within(BuildMbr(0, 0, 11, 1), %s)" % SQ, 0),
    ("Within(MakePoint(1, 1), %s)" % SQ, 1),
    ("Contains(%s, MakePoint(1, 1))" % SQ, 1),
    ("Touches(BuildMbr(0, 0, 1, 1), BuildMbr(1, 0, 2, 1))", 1),
    ("Crosses(%s, %s)" % (G("LINESTRING(0 0, 2 2)"), G("LINESTRING(0 2, 2 0)")), 1),
    ("Overlaps(BuildMbr(0, 0, 2, 2), BuildMbr(1, 1, 3, 3))", 1),
]

UNION_AGG = [
    ("GUnion(g)", [], None),
    ("GUnion(g)", ["NULL", "NULL"], None),
    ("Area(GUnion(g))", ["BuildMbr(0, 0, 2, 2)", "BuildMbr(1, 1, 3, 3)", "NULL"], 7.0),
    ("AsText(GUnion(g))", ["MakePoint(1, 1)"], "POINT(1 1)"),
    ("GUnion(g)", ["BuildMbr(0, 0, 2, 2)", "TOXIC", "BuildMbr(1, 1, 3, 3)"], None),
]


VALUES = [
    ("CastToInteger(2.5)", 3), ("CastToInteger(2.49)", 2), ("CastToInteger(-2.5)", -2), ("CastToInteger(-2.7)", -3),
    ("CastToInteger(9000000000)", 9000000000), ("CastToInteger('-1.5')", -1), ("CastToInteger(x'01')", None),
    ("CastToDouble('-1.5e3')", -1500.0), ("CastToDouble(' 12')", None), ("CastToDouble('1.2.3')", None),
    ("CastToDouble('1-2')", 1.0), ("CastToDouble('')", 0.0), ("CastToDouble(7)", 7.0),
    ("CastToText(5, 4)", "0005"), ("CastToText(5, 0)", "5"), ("CastToText(5, 'x')", None),
    ("CastToText('abc', 'x')", "abc"), ("CastToText(0.1)", "0.1"), ("CastToText(3.0)", "3.0"),
    ("CastToText(2.5)", "2.5"), ("CastToText(3.25, 3)", "003.25"), ("CastToText(x'00')", None),
    ("CastToBlob('414243', 1)", b"ABC"), ("CastToBlob('4142F', 1)", None), ("CastToBlob('41G2', 1)", None),
    ("CastToBlob(12)", None), ("CastToBlob('ab')", b"ab"), ("CastToBlob('4142', 1.0)", None),
    ("ForceAsNull('Abc', 'aBC')", None), ("ForceAsNull(1, 1.0)", 1), ("ForceAsNull(NULL, 5)", None),
    ("ForceAsNull(2, 1)", 2), ("ForceAsNull(x'01', x'01')", None), ("ForceAsNull('abc', 'abd')", "abc"),
    ("length(CreateUUID())", 36),
    ("substr(CreateUUID(), 15, 1) || substr(CreateUUID(), 20, 1)", "48"),
    ("substr(CreateUUID(), 9, 1) || substr(CreateUUID(), 14, 1) || substr(CreateUUID(), 19, 1) "
     "|| substr(CreateUUID(), 24, 1)", "----"),
    ("CreateUUID() <> CreateUUID()", 1),
    ("MD5Checksum('')", "d41d8cd98f00b204e9800998ecf8427e"),
    ("MD5Checksum('abc')", "900150983cd24fb0d6963f7d28e17f72"),
    ("MD5Checksum(1)", None),
]

MATH = [
    ("acos(2)", None), ("sqrt(-1)", None), ("sqrt(0)", 0.0), ("ln(0)", None), ("log(-1)", None),
    ("log(8, 2)", 3.0), ("log(8, 1)", None), ("log(8, 0.5)", None), ("log(0, 10)", None),
    ("cot(0)", None), ("cot(1)", 1 / math.tan(1)), ("ceil(1.2)", 2.0), ("ceiling(1.2)", 2.0), ("floor(-1.2)", -2.0),
    ("sign(-0.0)", 0.0), ("sign('5')", None), ("sign(-3)", -1.0), ("pow(0, -1)", None), ("pow(2, 10)", 1024.0),
    ("power(1e200, 2)", None), ("sqrt(4294967296)", 0.0), ("pi()", math.pi), ("degrees(pi())", 180.0),
    ("radians(180)", math.pi), ("log2(8)", 3.0), ("log10(1000)", 3.0), ("exp(1)", math.e), ("asin(1)", math.pi / 2),
    ("atan(1)", math.pi / 4), ("sin(0)", 0.0), ("cos(0)", 1.0), ("tan(0)", 0.0), ("exp(1000)", math.inf),
]


CCW = G("POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 1 2, 2 2, 2 1, 1 1))")
CASTS = [
    ("AsText(CastToPoint(%s))" % G("MULTIPOINT(1 2)"), "POINT(1 2)"),
    ("CastToPoint(%s)" % G("MULTIPOINT(1 2, 3 4)"), None),
    ("CastToPoint(%s)" % G("GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"), None),
    ("AsText(CastToMultiPoint(%s))" % G("POINT(1 2)"), "MULTIPOINT(1 2)"),
    ("AsText(CastToGeometryCollection(%s))" % G("POINT(1 2)"), "GEOMETRYCOLLECTION(POINT(1 2))"),
    ("GeometryType(CastToMulti(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))"), "MULTIPOLYGON"),
    ("GeometryType(CastToMulti(%s))" % G("GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))"),
     "GEOMETRYCOLLECTION"),
    ("GeometryType(ST_Multi(%s))" % G("LINESTRING(0 0, 1 1)"), "MULTILINESTRING"),
    ("AsText(CastToSingle(%s))" % G("MULTILINESTRING((0 0, 1 1))"), "LINESTRING(0 0, 1 1)"),
    ("CastToSingle(%s)" % G("MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"), None),
    ("AsText(CastToLinestring(%s))" % G("MULTILINESTRING((0 0, 1 1))"), "LINESTRING(0 0, 1 1)"),
    ("GeometryType(CastToPolygon(%s))" % G("MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))"), "POLYGON"),
    ("CastToMultiLinestring(%s)" % G("POINT(0 0)"), None),
    ("GeometryType(CastToMultiPolygon(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))"), "MULTIPOLYGON"),
    ("SRID(CastToMulti(%s))" % G("POINT(1 2)", 3003), 3003),
    ("AsText(CastToXYZ(%s))" % G("POINT(1 2)"), "POINT Z(1 2 0)"),
    ("AsText(CastToXY(%s))" % G("POINT ZM(1 2 3 4)"), "POINT(1 2)"),
    ("AsText(CastToXYM(%s))" % G("POINT Z(1 2 3)"), "POINT M(1 2 0)"),
    ("AsText(CastToXYZM(%s))" % G("POINT M(1 2 3)"), "POINT ZM(1 2 0 3)"),
    ("SRID(CastToXYZ(%s))" % G("POINT(1 2)", 4326), 4326),
    ("ExtractMultiPolygon(%s)" % G("POINT(0 0)"), None),
    ("AsText(ExtractMultiPoint(%s))" % G("GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))"),
     "MULTIPOINT(1 2)"),
    ("AsText(ExtractMultiLinestring(%s))" % G("GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"),
     "MULTILINESTRING((0 0, 1 1))"),
    ("AsText(ST_Reverse(%s))" % G("LINESTRING(0 0, 1 1, 2 0)"), "LINESTRING(2 0, 1 1, 0 0)"),
    ("ST_Reverse(ST_Reverse(%s)) = %s" % (CCW, CCW), 1),
    ("AsText(ST_ForceLHR(%s))" % CCW, "POLYGON((0 0, 0 4, 4 4, 4 0, 0 0), (1 1, 2 1, 2 2, 1 2, 1 1))"),
    ("ST_ForceLHR(ST_ForceLHR(%s)) = ST_ForceLHR(%s)" % (CCW, CCW), 1),
    ("AsText(SanitizeGeometry(%s))" % G("LINESTRING(0 0, 0 0, 1 1)"), "LINESTRING(0 0, 1 1)"),
    ("AsText(SanitizeGeometry(%s))" % G("LINESTRING(0 0, 0 0)"), "LINESTRING(0 0, 0 0)"),
    ("AsText(UncompressGeometry(CompressGeometry(%s)))" % G("LINESTRING(0 0, 1.5 1, 2 0)"),
     "LINESTRING(0 0, 1.5 1, 2 0)"),
    ("length(CompressGeometry(%s)) < length(%s)" % (G("LINESTRING(0 0, 1 1, 2 0, 3 3)"),
                                                   G("LINESTRING(0 0, 1 1, 2 0, 3 3)")), 1),
    ("UncompressGeometry(%s) = %s" % (CCW, CCW), 1),
    ("CompressGeometry('x')", None),
    ("AsText(CastAutomagic(%s))" % GPB_POINT_Z, "POINT Z(1 2 3)"),
    ("SRID(CastAutomagic(%s))" % GPB_POINT_Z, 4326),
    ("CastAutomagic(x'89504E470D0A1A0A00000000')", None),
    ("AsText(CastAutomagic(%s))" % G("POINT(1 2)"), "POINT(1 2)"),
]


A = "BuildMbr(0, 0, 2, 2)"
MBR_RELATIONS = [
    ("MbrIntersects(%s, BuildMbr(2, 0, 4, 2))" % A, 1),
    ("MbrDisjoint(%s, BuildMbr(2, 0, 4, 2))" % A, 0),
    ("MbrDisjoint(%s, BuildMbr(3, 0, 4, 2))" % A, 1),
    # Touching is one bound of A equal to the same bound of B: an overlap with the same MinX
    # touches, a shared edge with no equal bound does not, rectangles apart with an equal
    # MinY do; in both argument orders.
    ("MbrTouches(%s, BuildMbr(0, 1, 3, 3))" % A, 1),
    ("MbrTouches(BuildMbr(0, 1, 3, 3), %s)" % A, 1),
    ("MbrTouches(%s, BuildMbr(2, 0.5, 4, 1.5))" % A, 0),
    ("MbrTouches(BuildMbr(2, 0.5, 4, 1.5), %s)" % A, 0),
    ("MbrTouches(BuildMbr(0, 0, 1, 1), BuildMbr(5, 0, 6, 1))", 1),
    ("MbrTouches(BuildMbr(5, 0, 6, 1), BuildMbr(0, 0, 1, 1))", 1),
    ("MbrTouches(BuildMbr(0, 0, 1, 1), BuildMbr(2, 2, 3, 3))", 0),
    # Overlapping is not symmetric: an end of A's X or Y interval inside B's.
    ("MBROverlaps(BuildMbr(0, 0, 1, 1), BuildMbr(1, 0, 2, 1))", 1),
    ("MBROverlaps(BuildMbr(1, 0, 2, 1), BuildMbr(0, 0, 1, 1))", 1),
    ("MBROverlaps(BuildMbr(2, 2, 3, 3), BuildMbr(0, 0, 10, 10))", 1),
    ("MBROverlaps(BuildMbr(0, 0, 10, 10), BuildMbr(2, 2, 3, 3))", 0),
    ("MBROverlaps(BuildMbr(0, 0, 1, 1), BuildMbr(2, 2, 3, 3))", 0),
    ("MBRContains(%s, %s)" % (A, A), 1), ("MbrWithin(%s, %s)" % (A, A), 1), ("MBREqual(%s, %s)" % (A, A), 1),
    ("MBRContains(%s, BuildMbr(0.5, 0.5, 1, 1))" % A, 1), ("MbrWithin(%s, BuildMbr(0.5, 0.5, 1, 1))" % A, 0),
    ("MBROverlaps(%s, BuildMbr(1, 1, 3, 3))" % A, 1),
    ("MbrWithin(%s, 'text')" % A, None),
    ("ST_EnvIntersects(%s, 10, 10, 0, 0) = ST_EnvIntersects(%s, 0, 0, 10, 10)" % (A, A), 1),
    ("ST_EnvIntersects(%s, 10, 10, 5, 5)" % A, 0),
    ("ST_EnvelopesIntersects(%s, 1, 1, 5, 5)" % A, 1),
    ("ST_EnvIntersects(%s, 1, 1, 5, '5')" % A, None),
    ("AsText(ScaleCoords(%s, 2))" % G("POINT(1 3)"), "POINT(2 6)"),
    ("AsText(ScaleCoords(%s, 2, 1))" % G("POINT(1 3)"), "POINT(2 3)"),
    ("AsText(ShiftCoords(%s, 1, -1))" % G("LINESTRING(0 0, 1 1)"), "LINESTRING(1 -1, 2 0)"),
    ("abs(X(RotateCoords(MakePoint(1, 0), 90))) < 1e-12 AND abs(Y(RotateCoords(MakePoint(1, 0), 90)) + 1) < 1e-12", 1),
    ("abs(X(RotateCoords(MakePoint(0, 1), 90)) - 1) < 1e-12 AND abs(Y(RotateCoords(MakePoint(0, 1), 90))) < 1e-12", 1),
    ("AsText(ReflectCoords(%s, 1, 0))" % G("POINT(1 2)"), "POINT(-1 2)"),
    ("ReflectCoords(%s, 1.0, 0)" % G("POINT(1 2)"), None),
    ("AsText(SwapCoords(%s))" % G("POINT(1 2)"), "POINT(2 1)"),
    ("AsText(ST_Shift_Longitude(%s))" % G("POINT(-10 5)"), "POINT(350 5)"),
    ("AsText(ST_Shift_Longitude(%s))" % G("POINT(10 5)"), "POINT(10 5)"),
    ("AsText(ST_Translate(%s, 1, 2, 3))" % G("POINT(1 2)"), "POINT(2 4)"),
    ("AsText(ST_Translate(%s, 1, 2, 3))" % G("POINT Z(1 2 3)"), "POINT Z(2 4 6)"),
    ("AsText(NormalizeLonLat(%s))" % G("POINT(190 10)"), "POINT(-170 10)"),
    ("SRID(SwapCoords(%s))" % G("POINT(1 2)", 4326), 4326),
]

VALIDITY = [
    ("IsValidReason(x'00')", "Invalid: NULL Geometry"),
    ("IsValidReason(1)", None),
    ("IsValidReason(%s)" % SQ, "Valid Geometry"),
    ("IsValidDetail(%s)" % SQ, None),
    ("IsValid(%s)" % SQ, 1),
    ("IsValid(%s)" % G("POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))"), 0),
    ("IsValid('x')", -1),
    ("AsText(IsValidDetail(%s))" % G("POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))"), "POINT(1 1)"),
    ("SRID(IsValidDetail(%s))" % G("POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))", 3003), 3003),
    ("IsClosed(%s)" % G("POINT(1 1)"), 0),
    ("IsClosed(%s)" % G("MULTILINESTRING((0 0, 1 1, 1 0, 0 0), (0 0, 1 1))"), 0),
    ("IsClosed(%s)" % G("LINESTRING(0 0, 1 1, 1 0, 0 0)"), 1),
    ("IsClosed(NULL)", -1),
    ("IsRing(%s)" % SQ, -1),
    ("IsRing(%s)" % G("LINESTRING(0 0, 1 1, 1 0, 0 0)"), 1),
    ("IsRing(%s)" % G("LINESTRING(0 0, 2 2, 2 0, 0 2, 0 0)"), 0),
    ("IsSimple(%s)" % G("LINESTRING(0 0, 2 2, 2 0, 0 2)"), 0),
    ("IsSimple(%s)" % G("LINESTRING(0 0, 2 2)"), 1),
    ("AsText(Boundary(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))", 4326), "LINESTRING(0 0, 1 0, 1 1, 0 0)"),
    ("SRID(Boundary(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))", 4326), 4326),
    ("Boundary(x'00')", None),
    ("GEOS_GetLastErrorMsg()", None),
    ("GEOS_GetCriticalPointFromMsg()", None),
    ("GEOS_GetCriticalPointFromMsg(1.0)", None),
    ("LWGEOM_GetLastErrorMsg()", None),
    ("LWGEOM_GetLastWarningMsg()", None),
]


CURVES = [
    ("NumPoints(MakeCircle(0, 0, 1))", 37),
    ("AsText(StartPoint(MakeCircle(0, 0, 1)))", "POINT(1 0)"),
    ("StartPoint(MakeCircle(0, 0, 1)) = EndPoint(MakeCircle(0, 0, 1))", 1),
    ("NumPoints(MakeCircle(0, 0, 1, 4326, 0))", 37),
    ("NumPoints(MakeCircle(0, 0, 1, 4326, 90))", 9),
    ("NumPoints(MakeCircle(0, 0, 1, 4326, 0.01))", 3601),
    ("MakeCircle(0, 0, 1, 4326, -30) = MakeCircle(0, 0, 1, 4326, 30)", 1),
    ("MakeCircle(0, 0, -2) = MakeCircle(0, 0, 2)", 1),
    ("SRID(MakeCircle(0, 0, 1, 4326))", 4326),
    ("NumPoints(MakeArc(0, 0, 1, 0, 90))", 10),
    ("abs(Y(EndPoint(MakeArc(0, 0, 1, 0, 90))) - 1) < 1e-12", 1),
    ("MakeArc(0, 0, 1, -30, 30) = MakeArc(0, 0, 1, 330, 30)", 1),
    ("MakeArc(0, 0, 1, 90, 90)", None),
    ("MakeArc(0, 0, 1, 0, 360)", None),
    ("ST_NPoints(MakeCircularSector(0, 0, 1, 0, 90))", 12),
    ("AsText(StartPoint(ExteriorRing(MakeCircularSector(0, 0, 1, 0, 90))))", "POINT(0 0)"),
    ("ST_NPoints(MakeCircularStripe(0, 0, 1, 2, 0, 90))", 21),
    ("AsText(PointN(ExteriorRing(MakeCircularStripe(0, 0, 1, 2, 0, 90)), 21))", "POINT(1 0)"),
    ("SRID(MakeEllipse(0, 0, 2, 1, 0))", 0),
    ("MakeEllipse(0, 0, 2, 1, 3003.5)", None),
    ("AsText(StartPoint(MakeEllipse(0, 0, 2, 1)))", "POINT(2 0)"),
    ("GeometryType(MakeEllipticSector(0, 0, 2, 1, 0, 90))", "POLYGON"),
    ("NumPoints(MakeEllipticArc(0, 0, 2, 1, 0, 90, 0, 45))", 3),
]

UNITS = [
    ("CvtToKm(1500)", 1.5), ("CvtFromFt(1)", 0.3048), ("CvtToUsIn(1)", 39.37), ("CvtToIndFt(1)", 1 / 0.30479841),
    ("CvtToIndYd(1)", 1 / 0.91439523), ("CvtToMi('1000')", None), ("CvtFromKmi(1)", 1852.0),
    ("CvtToCm(1)", 100.0), ("CvtFromUsMi(1)", 1609.347218694437),
    ("LongLatToDMS(9.25, 45.5)", "45°30′00″N 009°15′00″E"), ("LongLatToDMS(200, 0)", None),
    ("LongitudeFromDMS(12)", None), ("LatitudeFromDMS(NULL)", None),
    ("LongitudeFromDMS('45°30′00″N 009°15′00″E')", 9.25), ("LatitudeFromDMS('45°30′00″N 009°15′00″E')", 45.5),
]

# Run on a connection with spatial_ref_sys filled.
GEODESIC = [
    ("abs(GeodesicLength(%s) - 111319.49) < 0.01" % G("LINESTRING(0 0, 1 0)", 4326), 1),
    ("GeodesicLength(%s)" % G("LINESTRING(0 0, 1 0)", 32632), None),
    ("GeodesicLength(%s) = GeodesicLength(%s)" % (G("LINESTRING(0 0, 1 0)"), G("LINESTRING(0 0, 1 0)", 4326)), 1),
    ("GreatCircleLength(%s)" % G("POINT(1 1)", 4326), 0.0),
    ("GreatCircleLength(%s) = GreatCircleLength(%s) + GreatCircleLength(%s)"
     % (G("POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))", 4326), G("LINESTRING(0 0, 4 0, 4 4, 0 0)", 4326),
        G("LINESTRING(1 1, 2 1, 2 2, 1 1)", 4326)), 1),
]


TWO_RINGS = "MULTILINESTRING((0 0, 1 0, 1 1, 0 0), (5 5, 6 5, 6 6, 5 5))"
RELATE = [
    ("Relate(%s, %s, 'T*F**FFF*')" % (SQ, SQ), 1),
    ("Relate(%s, MakePoint(50, 50), 'T********')" % SQ, 0),
    ("Relate(%s, %s, 1)" % (SQ, SQ), -1),
    ("Relate(NULL, %s, 'T********')" % SQ, -1),
    ("Distance(MakePoint(0, 0), MakePoint(3, 4))", 5.0),
    ("Distance(MakePoint(0, 0), %s)" % G("LINESTRING(1 -1, 1 1)"), 1.0),
    ("Distance(MakePoint(0, 0), 'x')", None),
    ("Distance(MakePoint(0, 0), MakePoint(3, 4), 1.0)", None),
    ("PtDistWithin(MakePoint(0, 0, 3003), MakePoint(3, 4, 3003), 5)", 1),
    ("PtDistWithin(MakePoint(0, 0, 3003), MakePoint(3, 4, 3003), 4.9)", 0),
    ("PtDistWithin(MakePoint(0, 0, 4326), MakePoint(0, 0.005, 4326), 1000)", 1),
    ("PtDistWithin(MakePoint(0, 0, 4326), MakePoint(0, 0.01, 4326), 1000)", 0),
    ("PtDistWithin(MakePoint(0, 0, 4326), MakePoint(0, 0.01, 4326), 1000, 1)", 0),
    ("PtDistWithin(MakePoint(0, 0, 4326), %s, 1)" % G("LINESTRING(0 0.5, 1 0.5)", 4326), 1),
    ("PtDistWithin(MakePoint(0, 0), MakePoint(0, 0), '1')", None),
    ("BdPolyFromText('%s')" % TWO_RINGS, None),
    ("GeometryType(BdMPolyFromText('%s'))" % TWO_RINGS, "MULTIPOLYGON"),
    ("NumGeometries(BdMPolyFromText('%s'))" % TWO_RINGS, 2),
    ("SRID(BdMPolyFromText('%s'))" % TWO_RINGS, 0),
    ("BdPolyFromText('LINESTRING(0 0, 1 0, 1 1, 0 0)')", None),
    ("Area(BdPolyFromText('MULTILINESTRING((0 0, 1 0), (1 0, 1 1, 0 0))', 3003))", 0.5),
    ("SRID(BdPolyFromText('MULTILINESTRING((0 0, 1 0), (1 0, 1 1, 0 0))', 3003))", 3003),
    ("GeometryType(BdPolyFromWKB(AsBinary(%s)))" % G("MULTILINESTRING((0 0, 1 0, 1 1, 0 0))"), "POLYGON"),
    ("BdPolyFromWKB(x'01050000')", None),
    ("GeometryType(BdMPolyFromWKB(AsBinary(%s), 4326))" % G(TWO_RINGS), "MULTIPOLYGON"),
]


L3 = G("LINESTRING(0 0, 1 1, 2 2)")
EDIT = [
    ("AsText(AddPoint(%s, MakePoint(9, 9)))" % L3, "LINESTRING(0 0, 1 1, 2 2, 9 9)"),
    ("AsText(AddPoint(%s, MakePoint(9, 9), -1))" % L3, "LINESTRING(0 0, 1 1, 2 2, 9 9)"),
    ("AddPoint(%s, MakePoint(9, 9), 3)" % L3, None),
    ("AsText(AddPoint(%s, MakePoint(9, 9), 0))" % L3, "LINESTRING(9 9, 0 0, 1 1, 2 2)"),
    ("AsText(AddPoint(%s, MakePoint(9, 9), 2))" % L3, "LINESTRING(0 0, 1 1, 9 9, 2 2)"),
    ("AsText(AddPoint(%s, MakePoint(9, 9)))" % G("LINESTRING Z(0 0 1, 1 1 2)"), "LINESTRING Z(0 0 1, 1 1 2, 9 9 0)"),
    ("AsText(AddPoint(%s, MakePointZ(9, 9, 5)))" % L3, "LINESTRING(0 0, 1 1, 2 2, 9 9)"),
    ("AddPoint(%s, MakePoint(9, 9), 1.0)" % L3, None),
    ("GeometryType(AddPoint(%s, MakePoint(9, 9)))" % G("MULTILINESTRING((0 0, 1 1))"), "MULTILINESTRING"),
    ("SetPoint(%s, -1, MakePoint(9, 9))" % L3, None),
    ("AsText(SetPoint(%s, 0, MakePoint(9, 9)))" % L3, "LINESTRING(9 9, 1 1, 2 2)"),
    ("SetPoint(%s, 3, MakePoint(9, 9))" % L3, None),
    ("AsText(RemovePoint(%s, 0))" % L3, "LINESTRING(1 1, 2 2)"),
    ("NumPoints(RemovePoint(%s, 1))" % G("LINESTRING(0 0, 1 1)"), 1),
    ("RemovePoint(%s, 3)" % L3, None),
    ("AsText(MakePolygon(%s))" % G("LINESTRING(0 0, 4 0, 4 4, 0 0)"), "POLYGON((0 0, 4 0, 4 4, 0 0))"),
    ("MakePolygon(%s)" % L3, None),
    ("MakePolygon(%s, %s)" % (G("LINESTRING(0 0, 4 0, 4 4, 0 0)"), G("LINESTRING(1 1, 2 1, 2 2)")), None),
    ("NumInteriorRing(MakePolygon(%s, %s))" % (G("LINESTRING(0 0, 4 0, 4 4, 0 0)", 3003),
                                             G("MULTILINESTRING((1 1, 2 1, 2 2, 1 1), (3 1, 3.5 1, 3.5 2, 3 1))")), 2),
    ("SRID(MakePolygon(%s))" % G("LINESTRING(0 0, 4 0, 4 4, 0 0)", 3003), 3003),
    ("AsText(SnapToGrid(%s, 1))" % G("POINT(0.5 1.5)"), "POINT(0 2)"),
    ("AsText(SnapToGrid(%s, 0))" % G("LINESTRING(0.25 0.5, 1.75 2)"), "LINESTRING(0.25 0.5, 1.75 2)"),
    ("AsText(SnapToGrid(%s, 1, 10))" % G("POINT(1.4 14)"), "POINT(1 10)"),
    ("AsText(SnapToGrid(%s, 0.5, 0.5, 1, 1))" % G("POINT(1.4 1.6)"), "POINT(1.5 1.5)"),
    ("AsText(SnapToGrid(%s, MakePointZ(0, 0, 0), 1, 1, 10, 0))" % G("POINT Z(1.4 1.6 14)"), "POINT Z(1 2 10)"),
    ("SnapToGrid(%s, 0.0, 1, 1, 1, 1)" % G("POINT(1 1)"), None),
    ("AsText(SnapToGrid(%s, 1))" % G("LINESTRING(0 0, 0.1 0.1, 1 1)"), "LINESTRING(0 0, 1 1)"),
    ("SnapToGrid(%s, 10)" % G("LINESTRING(0 0, 1 1)"), None),
    ("SRID(SnapToGrid(%s, 1))" % G("POINT(0.5 1.5)", 4326), 4326),
]


ADVANCED = [
    ("OffsetCurve(%s, 10.5, 'left')" % LINE2, None),
    ("GeometryType(OffsetCurve(%s, 1, 1))" % G("LINESTRING(0 0, 10 0)"), "LINESTRING"),
    ("abs(ST_MinY(OffsetCurve(%s, 1, 1)) - 1) < 1e-9" % G("LINESTRING(0 0, 10 0)"), 1),
    ("SRID(OffsetCurve(%s, 1, 1))" % G("LINESTRING(0 0, 10 0)", 3003), 3003),
    ("GeometryType(SingleSidedBuffer(%s, 1, 1))" % G("LINESTRING(0 0, 10 0)"), "POLYGON"),
    ("abs(Area(SingleSidedBuffer(%s, 1, 1)) - 10) < 1e-6" % G("LINESTRING(0 0, 10 0)"), 1),
    ("HausdorffDistance(%s, x'0001')" % SQ, None),
    ("HausdorffDistance(%s, %s)" % (G("LINESTRING(0 0, 10 0)"), G("LINESTRING(0 1, 10 1)")), 1.0),
    ("Covers(1, %s)" % SQ, -1),
    ("Covers(%s, MakePoint(0, 0))" % SQ, 1),
    ("Contains(%s, MakePoint(0, 0))" % SQ, 0),
    ("CoveredBy(MakePoint(0, 0), %s)" % SQ, 1),
    ("CoveredBy(MakePoint(20, 0), %s)" % SQ, 0),
    ("AsText(Snap(%s, MakePoint(0.1, 0), 0.5))" % G("LINESTRING(0 0, 10 0)"), "LINESTRING(0.1 0, 10 0)"),
    ("Snap(%s, MakePoint(0, 0), 'a')" % LINE2, None),
    ("AsText(LineMerge(%s))" % G("MULTILINESTRING((0 0, 1 1), (1 1, 2 2))"), "LINESTRING(0 0, 1 1, 2 2)"),
    ("Area(UnaryUnion(%s))" % G("MULTIPOLYGON(((0 0, 2 0, 2 2, 0 2, 0 0)), ((1 1, 3 1, 3 3, 1 3, 1 1)))"), 7.0),
    ("NumGeometries(LinesCutAtNodes(%s, %s))" % (G("LINESTRING(0 0, 1 0, 2 0)"), G("POINT(1 0)")), 2),
    ("LinesCutAtNodes(%s, %s)" % (G("POINT(1 0)"), G("POINT(1 0)")), None),
    ("AsText(RingsCutAtNodes(%s))" % G("MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((1 1, 2 1, 2 2, 1 1)))"),
     "MULTILINESTRING((1 1, 0 0, 1 0, 1 1), (1 1, 2 1, 2 2, 1 1))"),
    ("NumGeometries(RingsCutAtNodes(%s))" % G("MULTIPOLYGON(((0 0, 2 0, 2 2, 0 0)), ((2 0, 4 0, 2 2, 2 0)))"), 4),
    ("AsText(RingsCutAtNodes(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))", 3003), "MULTILINESTRING((0 0, 1 0, 1 1, 0 0))"),
    ("SRID(RingsCutAtNodes(%s))" % G("POLYGON((0 0, 1 0, 1 1, 0 0))", 3003), 3003),
    ("RingsCutAtNodes(%s)" % LINE2, None),
]


HOLED = G("POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))")
BUILDING = [
    ("GeometryType(LinesFromRings(%s))" % HOLED, "MULTILINESTRING"),
    ("NumGeometries(LinesFromRings(%s))" % HOLED, 2),
    ("GeometryType(LinesFromRings(%s))" % SQ, "LINESTRING"),
    ("GeometryType(LinesFromRings(%s, 1))" % SQ, "MULTILINESTRING"),
    ("LinesFromRings(%s, 'yes') = LinesFromRings(%s, 0)" % (SQ, SQ), 1),
    ("LinesFromRings(%s)" % G("GEOMETRYCOLLECTION(POINT(1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))"), None),
    ("Area(BuildArea(%s))" % G("LINESTRING(0 0, 4 0, 4 4, 0 0)"), 8.0),
    ("BuildArea(%s)" % SQ, None),
    ("GeometryType(DissolveSegments(%s))" % G("LINESTRING(0 0, 0 0, 1 1)"), "LINESTRING"),
    ("NumGeometries(DissolveSegments(%s))" % G("LINESTRING(0 0, 1 0, 1 1)"), 2),
    ("NumGeometries(DissolvePoints(%s))" % G("LINESTRING(0 0, 1 0, 1 1, 0 0)"), 4),
    ("CollectionExtract(%s, 4)" % SQ, None),
    ("CollectionExtract(%s, 2)" % SQ, None),
    ("GeometryType(CollectionExtract(%s, 3))" % G("GEOMETRYCOLLECTION(POINT(1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))"),
     "POLYGON"),
    ("GeometryType(CollectionExtract(%s, 3))" % G("GEOMETRYCOLLECTION(POLYGON((5 5, 6 5, 6 6, 5 5)), "
                                                   "POLYGON((0 0, 1 0, 1 1, 0 0)))"), "MULTIPOLYGON"),
    ("ST_Locate_Along_Measure(%s, 2)" % L3, None),
    ("AsText(ST_Locate_Along_Measure(%s, 2))" % G("LINESTRING M(0 0 1, 1 1 2, 2 2 3)"), "POINT M(1 1 2)"),
    ("ST_Locate_Between_Measures(%s, 5, 1)" % G("LINESTRING M(0 0 1, 1 1 2, 2 2 3)"), None),
    ("AsText(ST_LocateBetween(%s, 1, 2))" % G("LINESTRING M(0 0 1, 1 1 2, 2 2 3)"), "LINESTRING M(0 0 1, 1 1 2)"),
]

POLYGONIZE_AGG = [
    ("Area(Polygonize(g))", [G("LINESTRING(0 0, 4 0)"), G("LINESTRING(4 0, 4 4)"), G("LINESTRING(4 4, 0 0)")], 8.0),
    ("Polygonize(g)", [], None),
    ("Polygonize(g)", ["NULL", "NULL"], None),
    ("Area(Polygonize(g))", [G("LINESTRING(9 9, 9 10)"), "TOXIC", G("LINESTRING(0 0, 4 0)"),
                             G("LINESTRING(4 0, 4 4, 0 0)")], 8.0),
]


def bounds_are(minx, miny, maxx, maxy):
    return "abs(MbrMinX(%%s) - %r) < 1e-4 AND abs(MbrMinY(%%s) - %r) < 1e-4 AND abs(MbrMaxX(%%s) - %r) < 1e-4 " \
           "AND abs(MbrMaxY(%%s) - %r) < 1e-4" % (minx, miny, maxx, maxy)


def gars_box(code, box):
    g = "GARSMbr('%s')" % code
    return ((bounds_are(*box) % (g, g, g, g)), 1)


GARS = [
    ("ToGARS(MakePoint(0, 0))", "361HN37"), ("ToGARS(MakePoint(10.3, 45.2))", "381MG41"),
    ("ToGARS(MakePoint(-0.1, -0.1))", "360HM25"), ("ToGARS(MakePoint(-180, -90))", "001AA37"),
    ("ToGARS(MakePoint(180, 90))", "721RA37"), ("ToGARS(MakePoint(370, 10)) = ToGARS(MakePoint(10, 10))", 1),
    ("ToGARS(%s)" % G("LINESTRING(0 0, 1 1)"), None), ("ToGARS(%s)" % G("MULTIPOINT(0 0, 1 1)"), None),
    gars_box("361HN", (0, 0, 0.5, 0.5)), gars_box("361HN3", (0, 0, 0.25, 0.25)),
    gars_box("361HN37", (0, 0, 1 / 12, 1 / 12)), gars_box("381MG41", (10.25, 45.1667, 10.3333, 45.25)),
    gars_box("720QZ", (179.5, 89.5, 180, 90)),
    ("SRID(GARSMbr('361HN'))", 4326),
    ("GARSMbr('721AA')", None), ("GARSMbr('000AA')", None), ("GARSMbr('361RA')", None),
    ("GARSMbr('361hn')", None), ("GARSMbr('361HI')", None), ("GARSMbr('361HN5')", None),
    ("GARSMbr('361HN30')", None), ("GARSMbr('361H')", None), ("GARSMbr('361HN371')", None), ("GARSMbr(361)", None),
]


def check_metadata():
    """SridFromAuthCRS over a filled spatial_ref_sys."""
    c2 = connect()
    c2.execute("SELECT InitSpatialMetadata(1)")
    a = c2.execute("SELECT SridFromAuthCRS('epsg', 4326)").fetchone()[0]
    b = c2.execute("SELECT SridFromAuthCRS('EPSG', 4326)").fetchone()[0]
    check(a == 4326 and b == 4326, "SridFromAuthCRS epsg/EPSG 4326: %r %r" % (a, b))
    check(c2.execute("SELECT SridFromAuthCRS('epsg', 1)").fetchone()[0] == -1, "SridFromAuthCRS unknown code")
    check(c2.execute("SELECT SridFromAuthCRS(?, 4326)", ("x') OR 1=1 --",)).fetchone()[0] == -1,
          "SridFromAuthCRS quotes its name")
    # A projected geometry comes to KML in longitude/latitude; pyproj is the reference.
    kml = c2.execute("SELECT AsKml(MakePoint(500000, 4649776.22, 32632), 6)").fetchone()[0]
    peers = peers_for_part("AsKml reprojection against pyproj", "pyproj")
    if peers:
        (pyproj,) = peers
        lon, lat = pyproj.Transformer.from_crs(32632, 4326, always_xy=True).transform(500000, 4649776.22)
        coords = kml.split("<coordinates>")[1].split("</coordinates>")[0].split(",")
        check(abs(float(coords[0]) - lon) < 1e-5 and abs(float(coords[1]) - lat) < 1e-5,
              "AsKml reprojection %r vs pyproj %r %r" % (kml, lon, lat))
    global con
    saved, con = con, c2
    run_table("formats", FORMATS)
    run_table("geodesic", GEODESIC)
    geodesic(c2)
    con = saved
    c2.close()


def geodesic(c2):
    """Ellipsoidal and great-circle lengths against pyproj's geodesic."""
    peers = peers_for_part("geodesic lengths against pyproj", "pyproj")
    if not peers:
        return
    (pyproj,) = peers
    geod = pyproj.Geod(ellps="WGS84")
    to_utm = pyproj.Transformer.from_crs(4326, 32632, always_xy=True)
    rng = random.Random(11)
    for _ in range(20):
        lon, lat = rng.uniform(3, 15), rng.uniform(-60, 70)
        x, y = c2.execute("SELECT X(g), Y(g) FROM (SELECT Transform(MakePoint(?, ?, 4326), 32632) AS g)",
                          (lon, lat)).fetchone()
        ex, ey = to_utm.transform(lon, lat)
        check(abs(x - ex) < 1e-4 and abs(y - ey) < 1e-4, "Transform(%r %r) = %r %r, pyproj %r %r"
              % (lon, lat, x, y, ex, ey))
    rng = random.Random(7)
    for _ in range(20):
        pts = [(rng.uniform(-170, 170), rng.uniform(-80, 80)) for _ in range(rng.randint(2, 5))]
        wkt = "LINESTRING(%s)" % ", ".join("%r %r" % p for p in pts)
        got = c2.execute("SELECT GLength(GeomFromText(?, 4326), 1)", (wkt,)).fetchone()[0]
        expected = geod.line_length([p[0] for p in pts], [p[1] for p in pts])
        check(got is not None and abs(got - expected) <= 1e-3 + 1e-8 * expected,
              "GLength(%s, 1) = %r, pyproj %r" % (wkt, got, expected))
        (lon1, lat1), (lon2, lat2) = pts[0], pts[1]
        d = c2.execute("SELECT Distance(MakePoint(?, ?, 4326), MakePoint(?, ?, 4326), 1)",
                       (lon1, lat1, lon2, lat2)).fetchone()[0]
        ref = geod.inv(lon1, lat1, lon2, lat2)[2]
        check(d is not None and abs(d - ref) <= 1e-3 + 1e-8 * ref, "Distance(%r, %r, 1) = %r, pyproj %r"
              % (pts[0], pts[1], d, ref))
        sphere = c2.execute("SELECT GLength(GeomFromText(?, 4326), 0)", (wkt,)).fetchone()[0]
        a, b = 6378137.0, 6356752.314245179
        r = (2 * a + b) / 3
        total = 0.0
        for (lon1, lat1), (lon2, lat2) in zip(pts, pts[1:]):
            p1, p2, dl = math.radians(lat1), math.radians(lat2), math.radians(lon2 - lon1)
            h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
            total += 2 * r * math.asin(math.sqrt(h))
        check(sphere is not None and abs(sphere - total) <= 1e-6 * total, "GLength(%s, 0) = %r, haversine %r"
              % (wkt, sphere, total))


def column(expr, values):
    con.execute("DROP TABLE IF EXISTS v")
    con.execute("CREATE TABLE v (id INTEGER PRIMARY KEY, x)")
    con.executemany("INSERT INTO v (x) VALUES (?)", [(x,) for x in values])
    return con.execute("SELECT %s FROM (SELECT x FROM v ORDER BY id)" % expr).fetchone()[0]


def check_values_aggregates():
    import statistics
    data = [2, 4, 4, 4, 5, 5, 7, 9]
    check(column("var_pop(x)", data) == 4.0, "var_pop")
    check(column("stddev_pop(x)", data) == 2.0, "stddev_pop")
    rng = random.Random(3)
    sample = [rng.uniform(-100, 100) for _ in range(50)] + ["text", None]
    nums = sample[:50]
    for fn, ref in (("var_samp", statistics.variance), ("stddev_samp", statistics.stdev),
                    ("var_pop", statistics.pvariance), ("stddev_pop", statistics.pstdev)):
        got = column("%s(x)" % fn, sample)
        check(got is not None and abs(got - ref(nums)) < 1e-9 * ref(nums), "%s: %r vs %r" % (fn, got, ref(nums)))
    check(column("stddev_samp(x)", [3.0]) is None, "stddev_samp of one value")
    check(column("var_pop(x)", [3.0]) == 0.0, "var_pop of one value")
    check(column("var_pop(x)", ["a", None]) is None, "var_pop over text only")
    check(column("var_pop(x)", []) is None, "var_pop over no rows")
    check(column("MD5TotalChecksum(x)", ["a", None, "b"]) == value("MD5Checksum('ab')"), "MD5TotalChecksum a, NULL, b")
    check(column("MD5TotalChecksum(x)", []) is None, "MD5TotalChecksum over no rows")
    import hashlib
    blobs = [bytes(rng.randrange(256) for _ in range(rng.randint(0, 40))) for _ in range(10)]
    check(column("MD5TotalChecksum(x)", blobs) == hashlib.md5(b"".join(blobs)).hexdigest(), "MD5TotalChecksum vs hashlib")


def check_blob_kinds():
    import io
    peers = peers_for_part("image kinds against PIL", "PIL.Image")
    if not peers:
        return
    (Image,) = peers
    images = {}
    for fmt in ("PNG", "GIF", "TIFF", "WEBP", "PDF"):
        b = io.BytesIO()
        Image.new("RGB", (8, 8), (200, 10, 10)).save(b, fmt)
        images[fmt] = b.getvalue()
    plain = io.BytesIO()
    Image.new("RGB", (8, 8)).save(plain, "JPEG")
    exif = Image.Exif()
    exif[0x8825] = {1: "N", 2: (45.0, 30.0, 0.0), 3: "W", 4: (9.0, 15.0, 0.0)}
    gps = io.BytesIO()
    Image.new("RGB", (8, 8)).save(gps, "JPEG", exif=exif)
    geom = value("MakePoint(1, 2)")
    kinds = ("IsGifBlob", "IsPngBlob", "IsJpegBlob", "IsExifBlob", "IsExifGpsBlob", "IsZipBlob", "IsPdfBlob",
             "IsGeometryBlob", "IsTiffBlob", "IsWebpBlob")
    cases = [
        (images["PNG"], "image/png", {"IsPngBlob"}),
        (images["GIF"], "image/gif", {"IsGifBlob"}),
        (images["TIFF"], "image/tiff", {"IsTiffBlob"}),
        (images["WEBP"], None, {"IsWebpBlob"}),
        (images["PDF"], "application/pdf", {"IsPdfBlob"}),
        (plain.getvalue(), "image/jpeg", {"IsJpegBlob"}),
        (gps.getvalue(), "image/jpeg", {"IsJpegBlob", "IsExifBlob", "IsExifGpsBlob"}),
        (geom, None, {"IsGeometryBlob"}),
        (b"PK\x03\x04" + bytes(20), "application/zip", {"IsZipBlob"}),
        (b"", None, set()),
    ]
    for blob, mime, yes in cases:
        got = value("GetMimeType(?)", (blob,))
        check(got == mime, "GetMimeType of %r... = %r, expected %r" % (blob[:8], got, mime))
        for fn in kinds:
            got = value("%s(?)" % fn, (blob,))
            check(got == (1 if fn in yes else 0), "%s of %r... = %r" % (fn, blob[:8], got))
    check(value("IsPngBlob('abc')") == -1, "IsPngBlob of text")
    check(value("GetMimeType('abc')") is None, "GetMimeType of text")
    check(value("AsText(GeomFromExifGpsBlob(?))", (gps.getvalue(),)) == "POINT(-9.25 45.5)", "GPS point: %r"
          % value("AsText(GeomFromExifGpsBlob(?))", (gps.getvalue(),)))
    check(value("SRID(GeomFromExifGpsBlob(?))", (gps.getvalue(),)) == 4326, "GPS point SRID")
    check(value("GeomFromExifGpsBlob(?)", (plain.getvalue(),)) is None, "JPEG without GPS")


def check_files():
    """The file functions exist only with QUORVEX_SECURITY=relaxed; they read and write real files."""
    import os
    import tempfile
    try:
        con.execute("SELECT BlobFromFile('/dev/null')")
        check(False, "BlobFromFile registered without the relaxed setting")
    except sqlite3.OperationalError:
        pass
    os.environ["QUORVEX_SECURITY"] = "RELAXED"
    try:
        c3 = connect()
    finally:
        os.environ.pop("QUORVEX_SECURITY", None)
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out.bin")
        q = lambda sql, *p: c3.execute("SELECT " + sql, p).fetchone()[0]
        check(q("BlobToFile(x'0102', ?)", out) == 1 and open(out, "rb").read() == b"\x01\x02", "BlobToFile")
        check(q("BlobFromFile(?)", out) == b"\x01\x02", "BlobFromFile")
        other = os.path.join(d, "other.bin")
        check(q("BlobToFile('text', ?)", other) == 0 and not os.path.exists(other), "BlobToFile of text")
        check(q("BlobFromFile(?)", os.path.join(d, "missing")) is None, "BlobFromFile of a missing file")
        empty = os.path.join(d, "empty")
        open(empty, "wb").close()
        check(q("BlobFromFile(?)", empty) == b"", "BlobFromFile of an empty file")
        big = os.path.join(d, "big")
        with open(big, "wb") as f:
            f.write(bytes(5000))
        old = c3.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, 4000)
        check(q("BlobFromFile(?)", big) is None, "BlobFromFile above the length limit")
        c3.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, old)
        c3.execute("CREATE TABLE p (layer TEXT, geom BLOB)")
        c3.execute("INSERT INTO p VALUES ('roads', MakePoint(1, 2)), ('roads', GeomFromText('LINESTRING(0 0, 5 5)'))")
        check(q("ExportDXF(?, 'map', 'SELECT layer, geom FROM p', 'layer', 'geom', NULL, NULL, NULL, NULL)", d) == 1
              and os.path.getsize(os.path.join(d, "map.dxf")) > 0, "ExportDXF writes map.dxf")
        check(q("ExportDXF(?, 'none', 'SELECT layer, geom FROM p', 'layer', NULL, NULL, NULL, NULL, NULL)", d) == 0
              and not os.path.exists(os.path.join(d, "none.dxf")), "ExportDXF without a geometry column")
        check(q("CountUnsafeTriggers()") == 0, "no unsafe triggers")
        c3.execute("CREATE TABLE t2 (b BLOB)")
        c3.execute("CREATE TRIGGER tr AFTER INSERT ON t2 BEGIN SELECT BlobToFile(NEW.b, '/tmp/x'); END")
        c3.execute("CREATE VIEW v2 AS SELECT blobfromfile('/etc/hostname') AS b")
        check(q("CountUnsafeTriggers()") == 2, "unsafe trigger and lower-case view counted")
    c3.close()


def random_geometries(rng, count):
    from shapely.geometry import LineString, MultiPoint, MultiPolygon, Point, Polygon

    def pt():
        return (round(rng.uniform(-1000, 1000), 6), round(rng.uniform(-1000, 1000), 6))

    out = []
    for i in range(count):
        kind = i % 5
        if kind == 0:
            out.append(Point(pt()))
        elif kind == 1:
            out.append(LineString([pt() for _ in range(rng.randint(2, 8))]))
        elif kind == 2:
            cx, cy = pt()
            r = rng.uniform(1, 50)
            n = rng.randint(3, 9)
            ring = [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]
            hole = [(cx + 0.3 * r * math.cos(-2 * math.pi * k / 4), cy + 0.3 * r * math.sin(-2 * math.pi * k / 4))
                    for k in range(4)]
            out.append(Polygon(ring, [hole] if rng.random() < 0.5 else []))
        elif kind == 3:
            out.append(MultiPoint([pt() for _ in range(rng.randint(2, 5))]))
        else:
            polys = []
            for k in range(rng.randint(1, 3)):
                x0, y0 = -3000 + 1500 * k, rng.uniform(-100, 100)
                polys.append(Polygon([(x0, y0), (x0 + 100, y0), (x0 + 50, y0 + 80)]))
            out.append(MultiPolygon(polys))
    return out


def check_against_shapely():
    peers = peers_for_part("the oracle checks against shapely", "shapely.wkb", "shapely.wkt", "shapely.geometry")
    if not peers:
        return
    wkb, wkt, geometry = peers
    shape = geometry.shape
    import json
    rng = random.Random(20261228)
    for geom in random_geometries(rng, 60):
        text = geom.wkt
        blob = value("GeomFromText(?)", (text,))
        check(blob is not None, "GeomFromText(%s) is NULL" % text)
        if blob is None:
            continue
        back = wkb.loads(bytes(value("AsBinary(?)", (blob,))))
        check(back.equals_exact(geom, 0), "AsBinary differs from shapely: %s vs %s" % (back.wkt, text))
        from_wkb = value("AsBinary(GeomFromWKB(?))", (wkb.dumps(geom),))
        check(from_wkb is not None and wkb.loads(bytes(from_wkb)).equals_exact(geom, 0),
              "GeomFromWKB round trip of %s" % text)
        strict = wkt.loads(value("AsWkt(?, 10)", (blob,)))
        check(strict.equals_exact(geom, 1e-9), "AsWkt differs: %s vs %s" % (strict.wkt, text))
        plain = wkt.loads(value("AsText(?)", (blob,)))
        check(plain.equals_exact(geom, 1e-6), "AsText differs: %s vs %s" % (plain.wkt, text))
        gj = shape(json.loads(value("AsGeoJSON(?, 10)", (blob,))))
        check(gj.equals_exact(geom, 1e-9), "AsGeoJSON differs: %s vs %s" % (gj.wkt, text))
        fgf = value("AsBinary(GeomFromFGF(AsFGF(?, 0)))", (blob,))
        check(fgf is not None and wkb.loads(bytes(fgf)).equals_exact(geom, 0), "FGF round trip of %s" % text)
        minx, miny, maxx, maxy = geom.bounds
        got = con.execute("SELECT MbrMinX(?), MbrMinY(?), MbrMaxX(?), MbrMaxY(?)", (blob,) * 4).fetchone()
        check(got == (minx, miny, maxx, maxy), "MBR of %s: %r vs %r" % (text, got, geom.bounds))
        env = wkb.loads(bytes(value("AsBinary(Envelope(?))", (blob,))))
        check(env.bounds == geom.bounds, "Envelope of %s: %r" % (text, env.bounds))
        npoints = value("ST_NPoints(?)", (blob,))
        if geom.geom_type == "Polygon":
            expected = len(geom.exterior.coords) + sum(len(r.coords) for r in geom.interiors)
        elif geom.geom_type == "MultiPolygon":
            expected = sum(len(p.exterior.coords) + sum(len(r.coords) for r in p.interiors) for p in geom.geoms)
        elif geom.geom_type == "MultiPoint":
            expected = len(geom.geoms)
        else:
            expected = len(geom.coords)
        check(npoints == expected, "ST_NPoints of %s: %r vs %r" % (text, npoints, expected))
        measures(blob, geom, text)


def measures(blob, geom, text):
    """Planar measures and predicates of one random geometry against shapely."""
    kind = geom.geom_type
    length = value("GLength(?)", (blob,))
    expected = geom.length if kind in ("LineString", "MultiLineString") else 0.0
    check(close(length, expected) or abs(length - expected) < 1e-9, "GLength of %s: %r vs %r" % (text, length, expected))
    if kind in ("Polygon", "MultiPolygon"):
        check(close(value("Perimeter(?)", (blob,)), geom.length), "Perimeter of %s" % text)
        check(close(value("Area(?)", (blob,)), geom.area), "Area of %s" % text)
        c = value("AsBinary(ST_Centroid(?))", (blob,))
        from shapely import wkb
        cen = wkb.loads(bytes(c))
        check(abs(cen.x - geom.centroid.x) < 1e-6 and abs(cen.y - geom.centroid.y) < 1e-6, "Centroid of %s" % text)
    from shapely.geometry import box
    probe = box(-200, -200, 300, 300)
    pblob = value("BuildMbr(-200, -200, 300, 300)")
    for fn, ref in (("Intersects", geom.intersects), ("Disjoint", geom.disjoint), ("Within", geom.within),
                    ("Contains", geom.contains), ("Touches", geom.touches), ("Overlaps", geom.overlaps),
                    ("Crosses", geom.crosses)):
        got = value("%s(?, ?)" % fn, (blob, pblob))
        check(got == int(ref(probe)), "%s(%s, probe) = %r, shapely %r" % (fn, text, got, ref(probe)))
        # The same call again exercises the prepared-geometry slot of the first argument.
        again = value("%s(?, ?)" % fn, (blob, pblob))
        check(again == got, "%s prepared repeat differs for %s" % (fn, text))
    d = value("Distance(?, MakePoint(5000, 5000))", (blob,))
    from shapely.geometry import Point
    ref = geom.distance(Point(5000, 5000))
    check(close(d, ref), "Distance of %s: %r vs shapely %r" % (text, d, ref))
    inter = value("Intersection(?, ?)", (blob, pblob))
    if kind in ("Polygon", "MultiPolygon"):
        ref = geom.intersection(probe)
        got = 0.0 if inter is None else value("Area(?)", (inter,))
        check(close(got, ref.area) or (ref.area == 0 and got == 0), "Area of Intersection for %s: %r vs %r"
              % (text, got, ref.area))


def main():
    for name, table in (("output", OUTPUT), ("constructors", CONSTRUCTORS), ("parsing", PARSING),
                        ("types", TYPES), ("mbr", MBR), ("accessors", ACCESSORS)):
        run_table(name, table)
    for expr, rows, expected in AGGREGATES:
        got = aggregate(expr, rows)
        ok = close(got, expected) if isinstance(expected, float) else got == expected
        check(ok, "aggregate %s over %r = %r, expected %r" % (expr, rows, got, expected))
    run_table("measures", MEASURES)
    run_table("overlays", OVERLAYS)
    for expr, rows, expected in UNION_AGG + POLYGONIZE_AGG:
        got = aggregate(expr, rows)
        ok = close(got, expected) if isinstance(expected, float) else got == expected
        check(ok, "aggregate %s over %r = %r, expected %r" % (expr, rows, got, expected))
    run_table("casts", CASTS)
    run_table("gars", GARS)
    run_table("building", BUILDING)
    run_table("advanced", ADVANCED)
    run_table("edit", EDIT)
    run_table("relate", RELATE)
    run_table("curves", CURVES)
    run_table("units", UNITS)
    run_table("mbr relations", MBR_RELATIONS)
    run_table("validity", VALIDITY)
    run_table("values", VALUES)
    run_table("math", MATH)
    check_values_aggregates()
    check_blob_kinds()
    check_files()
    check_metadata()
    check_against_shapely()
    con.close()
    finish("SQL functions")


main()
