// Tables of cases for the WKT, EWKT and GeoJSON parsers: text -> NULL, or the declared type,
// dimension model, SRID and coordinates of the result.
#include <gtest/gtest.h>

#include <string>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

using parsers_test::describe;

namespace {

// One row of a table. Both members point at string literals, so the rows own nothing and stay
// valid for the whole run. The same layout serves all three parsers, since each table is paired
// with its own parse helper in the test that walks it.
struct Case {
  // Handed to the parser as a C string, so a row ends at its first zero byte. Blanks, line breaks
  // and bytes outside ASCII are part of the case, not layout.
  const char *text;
  // Compared character for character, so it must be spelled as describe() prints it. Numbers come
  // out in the shortest form of std::to_chars: a text with 1e5 expects "1e+05", and one with 007
  // expects "7". Points come before lines and lines before polygons, whatever their order in the
  // text.
  const char *expected;  // describe() of the result, or "NULL"
};

// Turns one parse into a string that owns its memory, so the tests can compare results without
// handling the collection. The default type of -1 accepts any geometry, as the table needs;
// RequestedType passes a real type to have the declared type checked.
std::string parse_wkt(const char *text, short type = -1) {
  veskGeomColl *g = veskParseWkt(text, type);
  // The description has to be built before the collection is freed, because describe() walks its
  // element lists. A failed parse gives a null pointer, which describe() turns into "NULL", so
  // failures need no branch here.
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

// The EWKT counterpart of parse_wkt. This parser takes no type argument, so a row can only state
// what the text itself declares, including the SRID of its prefix.
std::string parse_ewkt(const char *text) {
  veskGeomColl *g = veskParseEWKT(text);
  // Copied into a string first: nothing of the collection may be read once the next line has
  // released it.
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

// The GeoJSON counterpart of parse_wkt, again without a requested type. The SRID in the
// description comes from the "crs" member when there is one, otherwise from a default that depends
// on the geometry type.
std::string parse_geojson(const char *text) {
  veskGeomColl *g = veskParseGeoJSON(text);
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

// In this dialect the keyword names the dimension model and the number of values must match it:
// POINT(1 2 3) fails, while POINT Z (1 2 3) gives D1. Only points carry the model in the declared
// type as well (T1001, T2001, T3001); LINESTRING Z stays T2 with D1. The SRID is 0 throughout. A
// ring needs four vertices but need not close, so one ending at 5 5 passes. Too large a number
// (1e309) fails the parse, while one too small (1e-400) reads as 0. Nested collections are
// flattened into a single one.
const Case kWkt[] = {
    {"POINT(1 2)", "T1 D0 S0 P(1 2)"},
    {"point(1 2)", "T1 D0 S0 P(1 2)"},
    {" POINT ( 1 2 ) \n", "T1 D0 S0 P(1 2)"},
    {"POINT\n(1 2)", "T1 D0 S0 P(1 2)"},
    {"POINT Z (1 2 3)", "T1001 D1 S0 P(1 2 3)"},
    {"POINTZ(1 2 3)", "T1001 D1 S0 P(1 2 3)"},
    {"POINT  Z  (1 2 3)", "T1001 D1 S0 P(1 2 3)"},
    {"point z(1 2 3)", "T1001 D1 S0 P(1 2 3)"},
    {"POINT\n\tZ(1 2 3)", "T1001 D1 S0 P(1 2 3)"},
    {"POINT M (1 2 3)", "T2001 D2 S0 P(1 2 3)"},
    {"POINT ZM(1 2 3 4)", "T3001 D3 S0 P(1 2 3 4)"},
    {"pOiNt zM (1 2 3 4)", "T3001 D3 S0 P(1 2 3 4)"},
    {"POINT MZ(1 2 3 4)", "NULL"},
    {"POINT Z M(1 2 3 4)", "NULL"},
    {"POINT EMPTY", "NULL"},
    {"POINT()", "NULL"},
    {"POINT(1 2 3)", "NULL"},
    {"POINTS(1 2)", "NULL"},
    // numbers
    {"POINT(+1 -2)", "T1 D0 S0 P(1 -2)"},
    {"POINT(1. 007)", "T1 D0 S0 P(1 7)"},
    {"POINT(1-2)", "T1 D0 S0 P(1 -2)"},
    {"POINT(0.25 -0.5)", "T1 D0 S0 P(0.25 -0.5)"},
    {"POINT(.5 1)", "T1 D0 S0 P(0.5 1)"},
    {"POINT(1e5 1)", "T1 D0 S0 P(1e+05 1)"},
    {"POINT(1E+5 -2.5e-1)", "T1 D0 S0 P(1e+05 -0.25)"},
    {"POINT(1-.5)", "T1 D0 S0 P(1 -0.5)"},
    {"POINT(1e 1)", "NULL"},
    {"POINT(1e309 1)", "NULL"},
    {"POINT(1e-400 1)", "T1 D0 S0 P(0 1)"},
    {"POINT(1.2.3 1)", "NULL"},
    {"POINT(1..2 1)", "NULL"},
    {"POINT(0x10 1)", "NULL"},
    {"POINT(12)", "NULL"},
    {"POINT(- 1 2)", "NULL"},
    {"POINT(1 2,)", "NULL"},
    // lines and polygons
    {"LINESTRING(1 2)", "NULL"},
    {"LINESTRING(1 2,3 4)", "T2 D0 S0 L(1 2,3 4)"},
    {"LINESTRING Z(1 2 3,4 5 6)", "T2 D1 S0 L(1 2 3,4 5 6)"},
    {"LINESTRING M(1 2 3,4 5 6)", "T2 D2 S0 L(1 2 3,4 5 6)"},
    {"LINESTRING ZM(1 2 3 4,5 6 7 8)", "T2 D3 S0 L(1 2 3 4,5 6 7 8)"},
    {"LINESTRING(1 2, 3 4 5)", "NULL"},
    {"LINESTRING(1 2 3, 4 5 6)", "NULL"},
    {"POLYGON((0 0,1 0,1 1))", "NULL"},
    {"POLYGON((0 0,1 0,1 1,5 5))", "T3 D0 S0 A((0 0,1 0,1 1,5 5))"},
    {"POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", "T3 D0 S0 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1),(3 3,3.5 3,3.5 3.5,3 3))",
     "T3 D0 S0 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1),(3 3,3.5 3,3.5 3.5,3 3))"},
    {"POLYGON Z((0 0 1,4 0 1,4 4 1,0 0 1))", "T3 D1 S0 A((0 0 1,4 0 1,4 4 1,0 0 1))"},
    {"POLYGON(0 0,1 0,1 1,0 0)", "NULL"},
    // multi-geometries and collections
    {"MULTIPOINT(1 2, 3 4)", "T4 D0 S0 P(1 2) P(3 4)"},
    {"MULTIPOINT((1 2),(3 4))", "T4 D0 S0 P(1 2) P(3 4)"},
    {"MULTIPOINT(1 2)", "T4 D0 S0 P(1 2)"},
    {"MULTIPOINT((1 2), 3 4)", "NULL"},
    {"MULTIPOINT Z((1 2 3))", "T4 D1 S0 P(1 2 3)"},
    {"MULTILINESTRING((0 0,1 1),(2 2,3 3,4 4))", "T5 D0 S0 L(0 0,1 1) L(2 2,3 3,4 4)"},
    {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1)))",
     "T6 D0 S0 A((0 0,1 0,1 1,0 0)) A((5 5,6 5,6 6,5 5),(5.1 5.1,5.2 5.1,5.2 5.2,5.1 5.1))"},
    {"GEOMETRYCOLLECTION(POINT(1 2), GEOMETRYCOLLECTION(POINT(3 4), LINESTRING(0 0,1 1)))",
     "T7 D0 S0 P(1 2) P(3 4) L(0 0,1 1)"},
    {"GEOMETRYCOLLECTION(LINESTRING(0 0,1 1),POINT(1 2),MULTIPOINT(5 6,7 8))",
     "T7 D0 S0 P(1 2) P(5 6) P(7 8) L(0 0,1 1)"},
    {"GEOMETRYCOLLECTION Z(POINT Z(1 2 3))", "T7 D1 S0 P(1 2 3)"},
    {"GEOMETRYCOLLECTION(POINT(1 2), POINT Z(1 2 3))", "NULL"},
    {"GEOMETRYCOLLECTION()", "NULL"},
    {"GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(9 9))))", "T7 D0 S0 P(9 9)"},
    // rejects: empty, blanks, stray bytes, junk after a complete geometry
    {"", "NULL"},
    {"   \n\t ", "NULL"},
    {"POINT(1 2)\r\n", "T1 D0 S0 P(1 2)"},
    {"POINT(1\r2)", "T1 D0 S0 P(1 2)"},
    {"POINT(1 2),", "NULL"},
    {"POINT(1 2) POINT(3 4)", "NULL"},
    {"POINT(1 2))", "NULL"},
    {"POINT(1 2) x", "NULL"},
    {"POINT(1 2)\xc3\xa9", "NULL"},
    {"POINT(1 2", "NULL"},
    {"LINESTRING(1 2,3 4) LINESTRING", "NULL"},
    {"POLYGON((0 0,1 0,1 1,0 0)", "NULL"},
};

TEST(WktParser, Table) {
  // The expectation does not stop the loop, so one run reports every failing row, and the streamed
  // text tells which row it was. The left side is a std::string, so the comparison is by content
  // and not by pointer.
  for (const Case &c : kWkt) EXPECT_EQ(parse_wkt(c.text), c.expected) << "text: " << c.text;
}

// The requested type is matched against the declared type of the whole result. The dimension model
// matters only where the declared type includes it, which is the case for points and not for
// lines.
TEST(WktParser, RequestedType) {
  EXPECT_EQ(parse_wkt("POINT(1 2)", 1), "T1 D0 S0 P(1 2)");
  // POINT Z declares 1001, which differs from the requested 1, so a text that parses well on its
  // own still gives NULL.
  EXPECT_EQ(parse_wkt("POINT Z(1 2 3)", 1), "NULL");
  // A line with Z keeps the declared type 2, so the request for 2 succeeds and the model shows
  // only as D1.
  EXPECT_EQ(parse_wkt("LINESTRING Z(1 2 3,4 5 6)", 2), "T2 D1 S0 L(1 2 3,4 5 6)");
  EXPECT_EQ(parse_wkt("LINESTRING(1 2,3 4)", 3), "NULL");
  // The collection's own type, 7, is what counts; the type of the point inside it plays no part.
  EXPECT_EQ(parse_wkt("GEOMETRYCOLLECTION(POINT(1 2))", 7), "T7 D0 S0 P(1 2)");
  // A null text gives a null result. The pointer is compared directly, and with no collection
  // returned there is nothing to free.
  EXPECT_EQ(veskParseWkt(nullptr, -1), nullptr);
}

// describe() does not print the rectangle, so no table row can notice a wrong one; this test reads
// the four fields directly.
TEST(WktParser, BoundingRectangle) {
  // The two points are chosen so that neither holds both minima or both maxima: 3 -1 supplies MaxX
  // and MinY, -2 4 supplies MinX and MaxY. A rectangle taken from the first or the last point
  // alone would fail.
  veskGeomColl *g = veskParseWkt("MULTIPOINT(3 -1, -2 4)", -1);
  // Has to be an assertion that ends the test, because the lines below dereference the pointer.
  // The checks after it are expectations instead, so that a wrong value still lets the final free
  // run.
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->MinX, -2);
  EXPECT_EQ(g->MinY, -1);
  EXPECT_EQ(g->MaxX, 3);
  EXPECT_EQ(g->MaxY, 4);
  veskFreeGeomColl(g);
}

// Here the number of values picks the model: two give D0, three D1, four D3. Only the M suffix is
// a keyword, so POINTM(1 2 3) gives D2 while POINTZ and POINT Z fail. Members of a collection must
// share its model, hence GEOMETRYCOLLECTIONM takes POINTM but not POINT. Without a prefix the SRID
// is -1; a prefix with no digits, such as "SRID=;" or "SRID=-;", gives 0. Blanks inside the prefix
// are dropped, so "43\t26" reads as 4326. Both ends of the 32-bit range are accepted.
const Case kEwkt[] = {
    {"POINT(1 2)", "T1 D0 S-1 P(1 2)"},
    {"SRID=4326;POINT(1 2 3)", "T1001 D1 S4326 P(1 2 3)"},
    {"POINT(1 2 3 4)", "T3001 D3 S-1 P(1 2 3 4)"},
    {"POINTM(1 2 3)", "T2001 D2 S-1 P(1 2 3)"},
    {"srid=4326;point(1 2)", "T1 D0 S4326 P(1 2)"},
    {"SrId=4326;PoInT(1 2)", "T1 D0 S4326 P(1 2)"},
    {" SRID = 43\t26\n ;POINT(1 2)", "T1 D0 S4326 P(1 2)"},
    {"SRID=;POINT(1 2)", "T1 D0 S0 P(1 2)"},
    {"SRID=-;POINT(1 2)", "T1 D0 S0 P(1 2)"},
    {"SRID=+7;POINT(1 2)", "T1 D0 S7 P(1 2)"},
    {"SRID=-1;POINT(1 2)", "T1 D0 S-1 P(1 2)"},
    {"SRID=2147483647;POINT(1 2)", "T1 D0 S2147483647 P(1 2)"},
    {"SRID=-2147483648;POINT(1 2)", "T1 D0 S-2147483648 P(1 2)"},
    // out of the 32-bit range: no valid prefix, so the ";" reaches the scanner
    {"SRID=2147483648;POINT(1 2)", "NULL"},
    {"SRID=99999999999999999999;POINT(1 2)", "NULL"},
    {"SRID=4-3;POINT(1 2)", "NULL"},
    {"SRID:4326;POINT(1 2)", "NULL"},
    {"SRID=4326;POINT(1 2);", "NULL"},
    {"POINT(1 2);", "NULL"},
    {"SRID=4326;", "NULL"},
    {"POINTM(1 2)", "NULL"},
    {"POINTM(1 2 3 4)", "NULL"},
    {"POINT(1)", "NULL"},
    {"POINT(1 2 3 4 5)", "NULL"},
    {"POINTZ(1 2 3)", "NULL"},
    {"POINT Z(1 2 3)", "NULL"},
    {"POINT M(1 2 3)", "NULL"},
    {"POINT EMPTY", "NULL"},
    {"GEOMETRYCOLLECTION()", "NULL"},
    {"POINT(1-2)", "T1 D0 S-1 P(1 -2)"},
    {"POINT(+1. 2)", "T1 D0 S-1 P(1 2)"},
    {"POINT(.5 1)", "T1 D0 S-1 P(0.5 1)"},
    {"POINT(1e5 1)", "T1 D0 S-1 P(1e+05 1)"},
    {"POINT(1.2.3 1)", "NULL"},
    {"POINT(1 2)\r", "T1 D0 S-1 P(1 2)"},
    {"POINT(1\t2)\n", "T1 D0 S-1 P(1 2)"},
    {"LINESTRING(1 2)", "NULL"},
    {"POLYGON((0 0,1 0,1 1))", "NULL"},
    {"POLYGON((0 0,1 0,1 1,5 5))", "T3 D0 S-1 A((0 0,1 0,1 1,5 5))"},
    {"LINESTRING(1 2 3,4 5)", "NULL"},
    {"LINESTRINGM(1 2 3,4 5 6)", "T2 D2 S-1 L(1 2 3,4 5 6)"},
    {"MULTIPOINT(1 2,3 4)", "T4 D0 S-1 P(1 2) P(3 4)"},
    {"MULTIPOINT((1 2),(3 4))", "T4 D0 S-1 P(1 2) P(3 4)"},
    {"MULTIPOINT((1 2),3 4)", "NULL"},
    {"GEOMETRYCOLLECTION(POINT(1 2),POINT(1 2 3))", "NULL"},
    {"GEOMETRYCOLLECTIONM(POINT(1 2 3))", "NULL"},
    {"GEOMETRYCOLLECTIONM(POINTM(1 2 3))", "T7 D2 S-1 P(1 2 3)"},
    {"GEOMETRYCOLLECTION(POINT(1 2 3 4),GEOMETRYCOLLECTION(LINESTRING(1 2 3 4,5 6 7 8)))",
     "T7 D3 S-1 P(1 2 3 4) L(1 2 3 4,5 6 7 8)"},
    {"POINT(1 2) POINT(3 4)", "NULL"},
    {"", "NULL"},
    {"  ", "NULL"},
    {"SRID=4326;  ", "NULL"},
};

TEST(EwktParser, Table) {
  for (const Case &c : kEwkt) EXPECT_EQ(parse_ewkt(c.text), c.expected) << "text: " << c.text;
  // Null input is checked outside the table, since a row's text is also streamed into the failure
  // message and a null pointer could not be printed there.
  EXPECT_EQ(veskParseEWKT(nullptr), nullptr);
}

// Checks the length limit of the SRID prefix apart from its value. All three texts spell the
// number 7, padded with zeros or blanks, so a different outcome can come only from how the padding
// is counted.
TEST(EwktParser, LongPrefix) {
  // 1,023 bytes before the ";" fit the prefix; 1,024 are too many.
  std::string fits = "SRID=" + std::string(1017, '0') + "7;POINT(1 2)";
  // "SRID=" is 5 bytes, then 1,017 zeros and the 7: 5 + 1017 + 1 = 1023. The leading zeros do not
  // change the value, so the SRID is 7.
  EXPECT_EQ(parse_ewkt(fits.c_str()), "T1 D0 S7 P(1 2)");
  // One more zero makes 5 + 1018 + 1 = 1024 bytes. The number would still be 7 and well within
  // range, so the length alone is what makes this parse fail.
  std::string over = "SRID=" + std::string(1018, '0') + "7;POINT(1 2)";
  EXPECT_EQ(parse_ewkt(over.c_str()), "NULL");
  // Blanks do not count towards the limit: 5,006 bytes stand before the ";", yet only the 6 that
  // are not blank matter and the prefix is accepted.
  std::string blanks = "SRID=" + std::string(5000, ' ') + "7;POINT(1 2)";
  EXPECT_EQ(parse_ewkt(blanks.c_str()), "T1 D0 S7 P(1 2)");
}

// Without a "crs" member a Point or LineString gets SRID -1, while polygons, multi-geometries and
// collections get 0. Positions hold two or three values, alike across the whole geometry; four
// fail. A "bbox" of four numbers leaves the coordinates alone even when it disagrees with them,
// but six numbers on a flat line fail. Members may come in any order, though a repeated "type"
// fails. Most rows are raw strings, where a backslash is part of the text, as in the escaped
// slashes; rows that need real tabs or line breaks use ordinary literals.
const Case kGeoJson[] = {
    {R"({"type":"Point","coordinates":[1,2]})", "T1 D0 S-1 P(1 2)"},
    {R"({"type":"Point","coordinates":[1,2,3]})", "T1001 D1 S-1 P(1 2 3)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG:4326"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG:4326"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG:-5"}},"coordinates":[1,2]})",
     "T1 D0 S-5 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG:2147483648"}},"coordinates":[1,2]})", "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":-"EPSG:4326"}},"coordinates":[1,2]})", "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::4326"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG:6.6:3003"}},"coordinates":[1,2]})",
     "T1 D0 S3003 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS83"}},"coordinates":[1,2]})",
     "NULL"},
    {R"({"type":"Point","crs":{"type":"link","properties":{"name":"EPSG:4326"}},"coordinates":[1,2]})", "NULL"},
    // The OGC's http URI forms (slashes plain or escaped) and the authority in any case.
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://www.opengis.net/def/crs/EPSG/0/3857"}},"coordinates":[1,2]})",
     "T1 D0 S3857 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"https://www.opengis.net/def/crs/EPSG/9.9.1/32632"}},"coordinates":[1,2]})",
     "T1 D0 S32632 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http:\/\/www.opengis.net\/def\/crs\/EPSG\/0\/3003"}},"coordinates":[1,2]})",
     "T1 D0 S3003 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://www.opengis.net/def/crs/OGC/1.3/CRS84"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://www.opengis.net/def/crs/EPSG/0/"}},"coordinates":[1,2]})",
     "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://www.opengis.net/def/crs/EPSG/3857"}},"coordinates":[1,2]})",
     "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://example.org/def/crs/EPSG/0/3857"}},"coordinates":[1,2]})",
     "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"http://www.opengis.net/def/crs/OGC/1.3/CRS83"}},"coordinates":[1,2]})",
     "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"epsg:4326"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"Epsg:3003"}},"coordinates":[1,2]})",
     "T1 D0 S3003 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:epsg::4326"}},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG4326"}},"coordinates":[1,2]})", "NULL"},
    {R"({"type":"Point","crs":{"type":"name","properties":{"name":"ESPG:4326"}},"coordinates":[1,2]})", "NULL"},
    {R"({"type":"Point","crs":{"properties":{"name":"EPSG:4326"},"type":"name"},"coordinates":[1,2]})",
     "T1 D0 S4326 P(1 2)"},
    {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})", "T3 D0 S0 A((0 0,1 0,1 1,0 0))"},
    {R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[4,4],[0,5]],[[1,1],[2,1],[2,2],[1,1]]]})",
     "T3 D0 S0 A((0 0,4 0,4 4,0 5),(1 1,2 1,2 2,1 1))"},
    {R"({"type":"MultiPoint","coordinates":[[1,2],[3,4]]})", "T4 D0 S0 P(1 2) P(3 4)"},
    {R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6,7],[8,9,10]]]})", "NULL"},
    {R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[8,9]]]})", "T5 D0 S0 L(1 2,3 4) L(5 6,8 9)"},
    {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5,1],[6,5,1],[6,6,1],[5,5,1]]]]})",
     "NULL"},
    {R"({"type":"MultiPolygon","coordinates":[[[[0,0,1],[1,0,1],[1,1,1],[0,0,1]]]]})",
     "T6 D1 S0 A((0 0 1,1 0 1,1 1 1,0 0 1))"},
    {R"({"type":"LineString","coordinates":[[1,2],[3,4]]})", "T2 D0 S-1 L(1 2,3 4)"},
    {R"({"type":"LineString","bbox":[1,2,3,4],"coordinates":[[1,2],[3,4]]})", "T2 D0 S-1 L(1 2,3 4)"},
    {R"({"type":"LineString","bbox":[10,20,30,40],"coordinates":[[1,2],[3,4]]})", "T2 D0 S-1 L(1 2,3 4)"},
    {R"({"type":"LineString","crs":{"type":"name","properties":{"name":"EPSG:3003"}},"bbox":[1,2,3,4],"coordinates":[[1,2],[3,4]]})",
     "T2 D0 S3003 L(1 2,3 4)"},
    {R"({"type":"LineString","bbox":[1,2,3,4],"crs":{"type":"name","properties":{"name":"EPSG:3003"}},"coordinates":[[1,2],[3,4]]})",
     "T2 D0 S3003 L(1 2,3 4)"},
    {R"({"type":"LineString","bbox":[1,2,3,4,5,6],"coordinates":[[1,2],[3,4]]})", "NULL"},
    {R"({"coordinates":[1,2],"type":"Point"})", "T1 D0 S-1 P(1 2)"},
    {R"({"type":"Point","coordinates":[1,2],"bbox":[1,2,1,2]})", "T1 D0 S-1 P(1 2)"},
    // Foreign members carry nothing of the geometry: left out, in any order.
    {R"({"type":"Point","properties":{},"coordinates":[1,2]})", "T1 D0 S-1 P(1 2)"},
    {R"({"type":"Point","id":1,"coordinates":[1,2]})", "T1 D0 S-1 P(1 2)"},
    {R"({"id":"a","properties":{"coordinates":[9,9]},"coordinates":[1,2],"type":"Point","title":[{"x":1}]})",
     "T1 D0 S-1 P(1 2)"},
    {R"({"coordinates":[1,2],"crs":{"properties":{"name":"EPSG:3003","id":1},"type":"name","x":2},"id":1,"type":"Point"})",
     "T1 D0 S3003 P(1 2)"},
    {R"({"type":"Point","type":"Point","coordinates":[1,2]})", "NULL"},
    {R"({"type":"Point","coordinates":[1]})", "NULL"},
    {R"({"type":"Point","coordinates":[1,2,3,4]})", "NULL"},
    {R"({"type":"LineString","coordinates":[[1,2],[3,4,5]]})", "NULL"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},{"type":"Point","coordinates":[1,2,3]}]})",
     "NULL"},
    {R"({"type":"Point","coordinates":[1e5,2]})", "T1 D0 S-1 P(1e+05 2)"},
    {R"({"type":"Point","coordinates":[1E-3,2]})", "T1 D0 S-1 P(0.001 2)"},
    {R"({"type":"Point","coordinates":[.5,2]})", "T1 D0 S-1 P(0.5 2)"},
    {R"({"type":"Point","coordinates":[1.5.5,2]})", "NULL"},
    {R"({"type":"Point","coordinates":[+1,007]})", "T1 D0 S-1 P(1 7)"},
    {R"({"type":"Point","coordinates":[1.,2]})", "T1 D0 S-1 P(1 2)"},
    {"{\"type\":\"Point\",\r\n\"coordinates\":[1,2]}", "T1 D0 S-1 P(1 2)"},
    {"{ \"type\" :\t\"Point\" ,\n \"coordinates\" : [ 1 , 2 ] }\n", "T1 D0 S-1 P(1 2)"},
    {R"({"type":"Point","coordinates":[1,2]} )", "T1 D0 S-1 P(1 2)"},
    {R"({"type":"Point","coordinates":[1,2]}})", "NULL"},
    {R"({"type":"Point","coordinates":[1,2]} x)", "NULL"},
    {R"({"type":"Point","coordinates":[1,2]}{"type":"Point","coordinates":[1,2]})", "NULL"},
    {R"({"type":"Feature","coordinates":[1,2]})", "NULL"},
    {R"({"type":"FeatureCollection","features":[]})", "NULL"},
    {R"({"type":"LineString","coordinates":[[1,2]]})", "NULL"},
    {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})", "NULL"},
    {R"({"type":"MultiPoint","coordinates":[]})", "NULL"},
    {R"({"type":"GeometryCollection","geometries":[]})", "NULL"},
    // Multi members and nested collections give their elements to the one collection, in order
    {R"({"type":"GeometryCollection","geometries":[{"type":"MultiPoint","coordinates":[[1,2]]}]})", "T7 D0 S0 P(1 2)"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},{"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[0,0],[1,1]]},{"type":"MultiPoint","coordinates":[[3,4],[5,6]]}]},{"type":"Point","coordinates":[9,9]}]})",
     "T7 D0 S0 P(1 2) P(3 4) P(5 6) P(9 9) L(0 0,1 1)"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[[2,2],[3,3]]]},{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]]]}]})",
     "T7 D0 S0 L(0 0,1 1) L(2 2,3 3) A((0 0,1 0,1 1,0 0))"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2,3]}]},{"type":"Point","coordinates":[1,2]}]})",
     "NULL"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"Point","bbox":[1,2,1,2],"coordinates":[1,2]}]})",
     "T7 D0 S0 P(1 2)"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2,3]}]})", "T7 D1 S0 P(1 2 3)"},
    {R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},{"type":"LineString","coordinates":[[0,0],[1,1]]},{"type":"Point","coordinates":[3,4]}]})",
     "T7 D0 S0 P(1 2) P(3 4) L(0 0,1 1)"},
    {R"({"type":"GeometryCollection","crs":{"type":"name","properties":{"name":"EPSG:4326"}},"geometries":[{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}]})",
     "T7 D0 S4326 A((0 0,1 0,1 1,0 0))"},
    {R"({"type":"Point","coordinates":["1",2]})", "NULL"},
    {R"({"type" : "Point", "coordinates": [1, 2], })", "NULL"},
    {"", "NULL"},
    {" \n ", "NULL"},
};

TEST(GeoJsonParser, Table) {
  // As the rows are JSON, the streamed text is the quickest way to find a failing one. Each row is
  // parsed and freed by itself, so a failure does not affect the rows after it.
  for (const Case &c : kGeoJson) EXPECT_EQ(parse_geojson(c.text), c.expected) << "text: " << c.text;
  // As with the other two parsers, a null text must give a null result and not a crash.
  EXPECT_EQ(veskParseGeoJSON(nullptr), nullptr);
}

}  // namespace
