// Tables of cases for the KML and GML parsers (without reprojection): text -> NULL, or the
// declared type, dimension model, SRID and coordinates of the result.
#include <gtest/gtest.h>

#include <string>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

using parsers_test::describe;

namespace {

// Tables pair an input text with the exact description its parse must give, and a loop over each
// table runs the matching parser and compares strings. Small builders assemble the markup, so that
// a row shows little more than the part under test. The string constants are initialised from top
// to bottom, so they must stay above the tables that use them. Further on, the tag reader is run
// alone, and the chain of tags it leaves is printed as text before the state is cleaned.
struct Case {
  std::string text;
  const char *expected;
};

// The description is taken before the collection is freed and owns its characters. A refused text
// goes the same way: the parser returns null and the row expects "NULL".
std::string kml(const std::string &text) {
  veskGeomColl *g = veskParseKml(text.c_str());
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

// The null second argument means no database is given, so coordinates come back as written and a
// member in another reference system cannot be transformed.
std::string gml(const std::string &text) {
  veskGeomColl *g = veskParseGml(text.c_str(), nullptr);
  std::string d = describe(g);
  veskFreeGeomColl(g);
  return d;
}

std::string kpoint(const std::string &coords) { return "<Point><coordinates>" + coords + "</coordinates></Point>"; }
// Used to nest elements to a chosen depth. The tables accept 33 nested MultiGeometry elements and
// refuse 34, which pins the limit from both sides. With n = 0 the result is empty.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}
std::string kline(const std::string &coords) {
  return "<LineString><coordinates>" + coords + "</coordinates></LineString>";
}
// boundary is the bare element name, used for both the opening and the closing tag, so the same
// builder makes outer and inner rings.
std::string kring(const char *boundary, const std::string &coords) {
  return std::string("<") + boundary + "><LinearRing><coordinates>" + coords + "</coordinates></LinearRing></" +
         boundary + ">";
}
// Four points with the last equal to the first, the shortest ring the tables accept. "0,0 4,0 0,0"
// has only three points and "0,0 4,0 4,4 0,1" does not close, and both are refused.
const std::string kSquare = "0,0 4,0 4,4 0,0";
const std::string kHole = "1,1 2,1 2,2 1,1";

// In the expected text T is the declared type (1 point, 2 line, 3 polygon, 4 to 6 their multi
// forms, 7 mixed), D is 0 for XY and 1 for XYZ, and S is the SRID, which is 4326 in every accepted
// row here. P, L and A then list points, lines and polygons, grouped by kind and not in document
// order. A comma beside a blank still joins numbers, so "1, 2 ,3 4,5,6" is two XYZ points. If one
// position lacks Z the whole result drops to XY, as "1,2,9 3,4" shows.
const Case kKml[] = {
    {kpoint("1,2"), "T1 D0 S4326 P(1 2)"},
    {kpoint("1,2,3"), "T1 D1 S4326 P(1 2 3)"},
    {kpoint("1,2,3,4"), "NULL"},
    {kpoint("1"), "NULL"},
    {kpoint("1 2"), "T1 D0 S4326 P(1 2)"},
    {kpoint("1, 2"), "T1 D0 S4326 P(1 2)"},
    {kpoint("1,2,"), "T1 D0 S4326 P(1 2)"},
    {kpoint(",1,,2"), "T1 D0 S4326 P(1 2)"},
    {kpoint("-,2"), "NULL"},
    {kpoint(".,2"), "NULL"},
    {kpoint("+.,2"), "NULL"},
    {kpoint("1.5e3,2"), "T1 D0 S4326 P(1500 2)"},
    {kpoint(std::string(5000, '0') + "1.5,2"), "T1 D0 S4326 P(1.5 2)"},
    {kline("1,2,9 3,4"), "T2 D0 S4326 L(1 2,3 4)"},
    {kline("1,2,3 4,5,6"), "T2 D1 S4326 L(1 2 3,4 5 6)"},
    {kline("1, 2 ,3 4,5,6"), "T2 D1 S4326 L(1 2 3,4 5 6)"},
    {kline("1,2"), "NULL"},
    {kline("1,2 3,4,"), "T2 D0 S4326 L(1 2,3 4)"},
    {kline("1,2, 3,4"), "NULL"},
    {"<Polygon>" + kring("outerBoundaryIs", kSquare) + "</Polygon>", "T3 D0 S4326 A((0 0,4 0,4 4,0 0))"},
    {"<Polygon>" + kring("outerBoundaryIs", kSquare) + kring("innerBoundaryIs", kHole) + "</Polygon>",
     "T3 D0 S4326 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"<Polygon>" + kring("innerBoundaryIs", kHole) + kring("outerBoundaryIs", kSquare) + "</Polygon>",
     "T3 D0 S4326 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"<Polygon>" + kring("outerBoundaryIs", "0,0 4,0 0,0") + "</Polygon>", "NULL"},
    {"<Polygon>" + kring("outerBoundaryIs", "0,0 4,0 4,4 0,1") + "</Polygon>", "NULL"},
    {"<Polygon>" + kring("outerBoundaryIs", kSquare) + kring("outerBoundaryIs", kSquare) + "</Polygon>", "NULL"},
    {"<Polygon>" + kring("innerBoundaryIs", kHole) + "</Polygon>", "NULL"},
    {"<Polygon>" + kring("outerBoundaryIs", kSquare), "T3 D0 S4326 A((0 0,4 0,4 4,0 0))"},
    {"<Polygon>" + kring("outerBoundaryIs", kSquare) + "</Polygon><x/>", "NULL"},
    {"<MultiGeometry>" + kpoint("1,2") + "</MultiGeometry>", "T4 D0 S4326 P(1 2)"},
    {"<MultiGeometry>" + kline("0,0 1,1") + kpoint("1,2") + "</MultiGeometry>", "T7 D0 S4326 P(1 2) L(0 0,1 1)"},
    {"<MultiGeometry>" + kpoint("1,2,3") + kpoint("4,5") + "</MultiGeometry>", "T4 D0 S4326 P(1 2) P(4 5)"},
    {"<MultiGeometry></MultiGeometry>", "NULL"},
    // a MultiGeometry inside gives its members to the one collection, in order
    {"<MultiGeometry><MultiGeometry>" + kpoint("1,2") + "</MultiGeometry></MultiGeometry>", "T4 D0 S4326 P(1 2)"},
    {"<MultiGeometry>" + kpoint("1,2") + "<MultiGeometry>" + kline("0,0 1,1") + kpoint("3,4") +
         "</MultiGeometry><MultiGeometry/>" + kpoint("9,9") + "</MultiGeometry>",
     "T7 D0 S4326 P(1 2) P(3 4) P(9 9) L(0 0,1 1)"},
    {"<MultiGeometry><MultiGeometry>" + kpoint("1,2") + "</MultiGeometry></MultiGeometry><x/>", "NULL"},
    {repeat("<MultiGeometry>", 33) + kpoint("1,2") + repeat("</MultiGeometry>", 33), "T4 D0 S4326 P(1 2)"},
    {repeat("<MultiGeometry>", 34) + kpoint("1,2") + repeat("</MultiGeometry>", 34), "NULL"},
    {"<MultiGeometry>" + kpoint("1,2") + "</MultiGeometry><x/>", "NULL"},
    {"<MultiGeometry>" + kpoint("1,2"), "T4 D0 S4326 P(1 2)"},
    {kpoint("1,2") + "<x/><y>", "T1 D0 S4326 P(1 2)"},
    {"<Point><coordinates>1,2<coordinates><Point>", "T1 D0 S4326 P(1 2)"},
    {"<Point/><coordinates>1,2</coordinates></Point>", "T1 D0 S4326 P(1 2)"},
    {"<Point>", "NULL"},
    {"<LineString>", "NULL"},
    {"<kml:Point><kml:coordinates>1,2</kml:coordinates></kml:Point>", "NULL"},
    {"<point><coordinates>1,2</coordinates></point>", "NULL"},
    {"<?xml version=\"1.0\"?>" + kpoint("1,2"), "NULL"},
    {"<!-- c -->" + kpoint("1,2"), "NULL"},
    {"<Point><coordinates>1,2</coordinates></Point>\r\n", "T1 D0 S4326 P(1 2)"},
    {"<Point><coordinates>1e3,-.5E-1</coordinates></Point>", "T1 D0 S4326 P(1000 -0.05)"},
    {"<Point><coordinates>1e,2</coordinates></Point>", "NULL"},
    {"<Point><name>\xc3\xa9</name><coordinates>1,2</coordinates></Point>", "NULL"},
    {"<Point><name>word</name><coordinates>1,2</coordinates></Point>", "NULL"},
    {"<Point id=x><coordinates>1,2</coordinates></Point>", "NULL"},
    {"<Point id=\"a b\" x=\"&<\"><coordinates>1,2</coordinates></Point>", "NULL"},
    {"<Point id=\"a\tb/:=\"><coordinates>1,2</coordinates></Point>", "T1 D0 S4326 P(1 2)"},
    {"", "NULL"},
    {"  \n ", "NULL"},
};

TEST(KmlParser, Table) {
  // The left side is a std::string, so the characters are compared and not the pointers. The text
  // is printed on failure because the loop gives no other hint of which row failed.
  for (const Case &c : kKml) EXPECT_EQ(kml(c.text), c.expected) << "text: " << c.text;
  // A null text has its own check because a row holds a std::string, which cannot stand for a null
  // pointer.
  EXPECT_EQ(veskParseKml(nullptr), nullptr);
}

// A new collection starts with an inverted rectangle, minimum above maximum, and the parser does
// not compute the real one. Code that needs the extent must work it out after parsing.
TEST(KmlParser, RectangleLeftAsAllocated) {
  veskGeomColl *g = veskParseKml(kpoint("1,2").c_str());
  // A fatal check, since the next line reads through g and a null pointer would end the whole test
  // program.
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->MinX, g->MaxX);
  veskFreeGeomColl(g);
}

// attrs goes straight after the element name, so a value that is not empty must begin with a
// blank, as kEpsg4326 does.
std::string gpoint(const std::string &attrs, const std::string &body) {
  return "<gml:Point" + attrs + ">" + body + "</gml:Point>";
}
// Numbers in pos are separated by blanks only: "10 20" is a point, while "1,2" is refused.
std::string pos(const std::string &v) { return "<gml:pos>" + v + "</gml:pos>"; }
// This form takes commas inside a position and blanks between positions, though a lone point may
// also be written "1 2".
std::string coords(const std::string &v) { return "<gml:coordinates>" + v + "</gml:coordinates>"; }
std::string gline(const std::string &body) { return "<gml:LineString>" + body + "</gml:LineString>"; }
// group names the element around the ring, so the same builder covers exterior and interior as
// well as the older outerBoundaryIs.
std::string ring3(const char *group, const std::string &points) {
  return std::string("<gml:") + group + "><gml:LinearRing>" + points + "</gml:LinearRing></gml:" + group + ">";
}
// Without attributes the numbers are taken in pairs. With srsDimension="3" the same six numbers "1
// 2 3 4 5 6" make two XYZ points instead of three XY ones.
std::string pos_list(const std::string &v, const std::string &attrs = "") {
  return "<gml:posList" + attrs + ">" + v + "</gml:posList>";
}
// The ring closes on its first point, which the parser demands. kInt lies inside it, so together
// they form a polygon with a hole, and the rows use both orders to show that the exterior always
// comes out first.
const std::string kExt = ring3("exterior", pos_list("0 0 4 0 4 4 0 0"));
const std::string kInt = ring3("interior", pos_list("1 1 2 1 2 2 1 1"));
const std::string kEpsg4326 = " srsName=\"EPSG:4326\"";

// S-1 means that no SRID was found, while "EPSG:abc" yields 0. Lines treat a missing Z in two
// ways: coordinates "1,2,3 4,5" drop to XY, but separate pos elements "1 2" and "3 4 5" become XYZ
// with Z = 0 for the first. A Box takes exactly two corners in either order, so "3,4 1,2" becomes
// the ring 1 2, 3 2, 3 4, 1 4, 1 2. A MultiGeometry stays T7 even when it holds only points,
// unlike the KML one, which becomes T4.
const Case kGml[] = {
    {gpoint(kEpsg4326, pos("10 20")), "T1 D0 S4326 P(10 20)"},
    {gpoint(kEpsg4326, pos("10 20 30")), "T1 D1 S4326 P(10 20 30)"},
    {gpoint(kEpsg4326, pos("10")), "NULL"},
    {gpoint(kEpsg4326, pos("10 20 30 40")), "NULL"},
    {gpoint("", pos("10 20")), "T1 D0 S-1 P(10 20)"},
    {gpoint(" srsName=\"urn:ogc:def:crs:EPSG::4326\"", pos("1 2")), "T1 D0 S4326 P(1 2)"},
    {gpoint(" srsName=\"urn:ogc:def:crs:EPSG:6.6:4326\"", pos("1 2")), "T1 D0 S4326 P(1 2)"},
    {gpoint(" srsName=\"http://www.opengis.net/gml/srs/epsg.xml#4326\"", pos("1 2")), "T1 D0 S4326 P(1 2)"},
    {gpoint(" srsName=\"EPSG:\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint(" srsName=\"epsg:4326\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint(" srsName=\"urn:ogc:def:crs:OGC:1.3:CRS84\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint(" srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint(" srsName=\"EPSG:abc\"", pos("1 2")), "T1 D0 S0 P(1 2)"},
    {gpoint(" srsName=\"4326\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    // out of range is passed over, like a value of no known form
    {gpoint(" srsName=\"EPSG:99999999999\"", pos("1 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint(" srsName=\"EPSG:99999999999\" srsName=\"EPSG:3003\"", pos("1 2")), "T1 D0 S3003 P(1 2)"},
    {gpoint("", coords("1,2")), "T1 D0 S-1 P(1 2)"},
    {"<gml:Point>" + coords("1 2"), "NULL"},
    {"<gml:Point><gml:coordinates>1 2</gml:coordinates></gml:Point>", "T1 D0 S-1 P(1 2)"},
    {gpoint("", coords("1, 2")), "T1 D0 S-1 P(1 2)"},
    {gpoint("", coords("1,2,3")), "T1 D1 S-1 P(1 2 3)"},
    {gpoint("", pos("1,2")), "NULL"},
    {gpoint("", pos("- 2")), "NULL"},
    {gpoint("", pos(". 2")), "NULL"},
    {gpoint("", pos("+. 2")), "NULL"},
    {gline(coords("1,2 3,4")), "T2 D0 S-1 L(1 2,3 4)"},
    {gline(coords("1,2,3 4,5,6")), "T2 D1 S-1 L(1 2 3,4 5 6)"},
    {gline(coords("1,2,3 4,5")), "T2 D0 S-1 L(1 2,4 5)"},
    {gline(coords("1,2")), "NULL"},
    {gline(coords("1,2 3,4,")), "T2 D0 S-1 L(1 2,3 4)"},
    {gline(pos_list("1 2 3 4 5 6", " srsDimension=\"3\"")), "T2 D1 S-1 L(1 2 3,4 5 6)"},
    {gline(pos_list("1 2 3 4 5 6")), "T2 D0 S-1 L(1 2,3 4,5 6)"},
    {gline(pos_list("1 2 3 4 5")), "NULL"},
    {gline(pos_list("1 2 3 4 5 6", " srsDimension=\"99999999999999\"")), "T2 D0 S-1 L(1 2,3 4,5 6)"},
    {gline(pos("1 2") + pos("3 4 5")), "T2 D1 S-1 L(1 2 0,3 4 5)"},
    {gline(pos("1 2")), "NULL"},
    {gline("<gml:name>x</gml:name>"), "NULL"},
    {"<gml:Curve><gml:segments><gml:LineStringSegment>" + pos_list("0 0 1 1") +
         "</gml:LineStringSegment></gml:segments></gml:Curve>",
     "T2 D0 S-1 L(0 0,1 1)"},
    {"<gml:Curve><gml:segments><gml:LineStringSegment>" + pos_list("0 0 1 1") +
         "</gml:LineStringSegment><gml:LineStringSegment>" + pos_list("1 1 2 2") +
         "</gml:LineStringSegment></gml:segments></gml:Curve>",
     "NULL"},
    {"<gml:Box>" + coords("3,4 1,2") + "</gml:Box>", "T3 D0 S-1 A((1 2,3 2,3 4,1 4,1 2))"},
    {"<gml:Box>" + coords("3,4 1,2 5,6") + "</gml:Box>", "NULL"},
    {"<gml:Polygon>" + kExt + "</gml:Polygon>", "T3 D0 S-1 A((0 0,4 0,4 4,0 0))"},
    {"<gml:Polygon>" + kExt + kInt + "</gml:Polygon>", "T3 D0 S-1 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"<gml:Polygon>" + kInt + kExt + "</gml:Polygon>", "T3 D0 S-1 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"<gml:Polygon>" + ring3("outerBoundaryIs", coords("0,0 4,0 4,4 0,0")) + kInt + "</gml:Polygon>",
     "T3 D0 S-1 A((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
    {"<gml:Polygon>" + ring3("exterior", pos_list("0 0 4 0 0 0")) + "</gml:Polygon>", "NULL"},
    {"<gml:Polygon>" + ring3("exterior", pos_list("0 0 4 0 4 4 0 1")) + "</gml:Polygon>", "NULL"},
    {"<gml:Polygon>" + kExt + kExt + "</gml:Polygon>", "NULL"},
    {"<gml:Polygon>" + kInt + "</gml:Polygon>", "NULL"},
    {"<gml:Polygon>" + ring3("exterior", coords("0,0 4,0 4,4 0,0")) + "</gml:Polygon>", "NULL"},
    {"<gml:Polygon>" + kExt + "</gml:Polygon><x/>", "NULL"},
    {"<gml:Polygon>" + kExt, "T3 D0 S-1 A((0 0,4 0,4 4,0 0))"},
    {"<gml:Polygon>" + ring3("exterior", pos_list("0 0 1 4 0 1 4 4 1 0 0 1", " srsDimension=\"3\"")) + "</gml:Polygon>",
     "T3 D1 S-1 A((0 0 1,4 0 1,4 4 1,0 0 1))"},
    {"<gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")) + "</gml:pointMember><gml:pointMember>" +
         gpoint("", pos("3 4")) + "</gml:pointMember></gml:MultiPoint>",
     "T4 D0 S-1 P(1 2) P(3 4)"},
    {"<gml:MultiPoint><gml:pointMembers>" + gpoint("", pos("1 2")) + gpoint("", pos("3 4")) +
         "</gml:pointMembers></gml:MultiPoint>",
     "T4 D0 S-1 P(1 2) P(3 4)"},
    {"<gml:MultiPoint srsName=\"EPSG:4326\"><gml:pointMember>" + gpoint("", pos("1 2")) +
         "</gml:pointMember></gml:MultiPoint>",
     "T4 D0 S4326 P(1 2)"},
    {"<MultiPoint></MultiPoint>", "NULL"},
    {"<gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")) + "</gml:pointMember></gml:MultiPoint><x/>", "NULL"},
    {"<gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")) + "</gml:pointMember>", "T4 D0 S-1 P(1 2)"},
    {"<gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")), "NULL"},
    {"<gml:MultiGeometry><gml:geometryMember>" + gpoint("", pos("1 2")) + "</gml:geometryMember><gml:geometryMember>" +
         gline(pos_list("0 0 1 1")) + "</gml:geometryMember></gml:MultiGeometry>",
     "T7 D0 S-1 P(1 2) L(0 0,1 1)"},
    {"<gml:MultiGeometry><gml:geometryMember>" + gpoint("", pos("1 2 3")) + gpoint("", pos("4 5")) +
         "</gml:geometryMember></gml:MultiGeometry>",
     "T7 D0 S-1 P(1 2) P(4 5)"},
    {"<gml:MultiGeometry><gml:geometryMember><gml:Box>" + coords("0,0 1,1") +
         "</gml:Box></gml:geometryMember></gml:MultiGeometry>",
     "NULL"},
    // Multi elements and MultiGeometry elements inside give their members to the one
    // collection, in order
    {"<gml:MultiGeometry><gml:geometryMember><gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")) +
         "</gml:pointMember></gml:MultiPoint></gml:geometryMember></gml:MultiGeometry>",
     "T7 D0 S-1 P(1 2)"},
    {"<gml:MultiGeometry><gml:geometryMember>" + gpoint("", pos("1 2")) + "<gml:MultiGeometry><gml:geometryMember>" +
         gline(pos_list("0 0 1 1")) + gpoint("", pos("3 4")) + "</gml:geometryMember></gml:MultiGeometry>" +
         gpoint("", pos("9 9")) + "</gml:geometryMember></gml:MultiGeometry>",
     "T7 D0 S-1 P(1 2) P(3 4) P(9 9) L(0 0,1 1)"},
    {"<gml:MultiPoint><gml:pointMember><gml:MultiPoint><gml:pointMember>" + gpoint("", pos("1 2")) +
         "</gml:pointMember></gml:MultiPoint></gml:pointMember></gml:MultiPoint>",
     "NULL"},
    {repeat("<gml:MultiGeometry><gml:geometryMember>", 33) + gpoint("", pos("1 2")) +
         repeat("</gml:geometryMember></gml:MultiGeometry>", 33),
     "T7 D0 S-1 P(1 2)"},
    {repeat("<gml:MultiGeometry><gml:geometryMember>", 34) + gpoint("", pos("1 2")) +
         repeat("</gml:geometryMember></gml:MultiGeometry>", 34),
     "NULL"},
    {"<gml:MultiSurface><gml:surfaceMember><gml:Polygon>" + kExt +
         "</gml:Polygon></gml:surfaceMember></gml:MultiSurface>",
     "T6 D0 S-1 A((0 0,4 0,4 4,0 0))"},
    {"<MultiCurve><curveMember><Curve><segments><LineStringSegment><posList>0 0 1 1</posList></LineStringSegment>"
     "</segments></Curve></curveMember></MultiCurve>",
     "T5 D0 S-1 L(0 0,1 1)"},
    {"<gml:Point><gml:pos>1 2<gml:pos><gml:Point>", "T1 D0 S-1 P(1 2)"},
    {"<gml:Point>", "NULL"},
    {"<gml:Point srsName=\"EPSG:4326\" srsDimension=\"2\"/>", "NULL"},
    {"<foo:Point><foo:pos>1 2</foo:pos></foo:Point>", "NULL"},
    {"<gml:pos>1 2</gml:pos>", "NULL"},
    {"1 2<gml:Point><gml:pos>1 2</gml:pos></gml:Point>", "NULL"},
    {"<gml:Point></gml:Point>1 2", "NULL"},
    {"<gml:Point><gml:name>word</gml:name></gml:Point>", "NULL"},
    {"<gml:Point><gml:pos>1 2</gml:pos></gml:Point>\r\n", "T1 D0 S-1 P(1 2)"},
    {"<gml:Point><gml:pos>1e3 .5</gml:pos></gml:Point>", "T1 D0 S-1 P(1000 0.5)"},
    {"<gml:Point><gml:pos>1.5.5 2</gml:pos></gml:Point>", "NULL"},
    {"<gml:Point a='1'><gml:pos>1 2</gml:pos></gml:Point>", "NULL"},
    {"<gml:Point><gml:pos>1 2</gml:pos></gml:Point><![CDATA[x]]>", "NULL"},
    {"<gml:Point><gml:pos>1 2&amp;</gml:pos></gml:Point>", "NULL"},
    {"<gml:Po-int><gml:pos>1 2</gml:pos></gml:Po-int>", "NULL"},
    {"<gml:Point a=\"x\ny\r\" >\n<gml:pos>1\n2</gml:pos></gml:Point >", "T1 D0 S-1 P(1 2)"},
    {"<gml:Point>" + pos("-" + std::string(3000, '0') + "7 2") + "</gml:Point>", "T1 D0 S-1 P(-7 2)"},
    {"", "NULL"},
    {" \n", "NULL"},
};

TEST(GmlParser, Table) {
  for (const Case &c : kGml) EXPECT_EQ(gml(c.text), c.expected) << "text: " << c.text;
  // As with KML, null cannot be written as a row, so it is checked apart from the table.
  EXPECT_EQ(veskParseGml(nullptr, nullptr), nullptr);
  // The variant that takes a connection cache must also work with a null cache and give the same
  // result as the plain call.
  veskGeomColl *g = veskParseGml_r(nullptr, gpoint(kEpsg4326, pos("1 2")).c_str(), nullptr);
  EXPECT_EQ(describe(g), "T1 D0 S4326 P(1 2)");
  veskFreeGeomColl(g);
}

// Two reference systems in one collection would need a reprojection, and these calls pass no
// database to do it with. The three texts cover members that disagree with each other, a member
// that disagrees with its parent, and members that agree.
TEST(GmlParser, MemberOfAnotherSystemWithoutDatabaseIsRefused) {
  // Copying the member untransformed would label its coordinates with the wrong SRID.
  std::string text = "<gml:MultiPoint><gml:pointMember>" + gpoint(kEpsg4326, pos("15 45")) +
                     "</gml:pointMember><gml:pointMember>" + gpoint(" srsName=\"EPSG:32633\"", pos("500000 4983000")) +
                     "</gml:pointMember></gml:MultiPoint>";
  // The MultiPoint has no srsName, so the conflict is between its members: the first is in 4326
  // and the second in 32633.
  EXPECT_EQ(gml(text), "NULL");
  // A lone member of another system than its MultiPoint is refused as well.
  std::string lone = "<gml:MultiPoint srsName=\"EPSG:4326\"><gml:pointMember>" +
                     gpoint(" srsName=\"EPSG:32633\"", pos("500000 4983000")) + "</gml:pointMember></gml:MultiPoint>";
  // Here the parent names 4326 itself, so one member in 32633 is enough for the text to be
  // refused.
  EXPECT_EQ(gml(lone), "NULL");
  // Members without srsName, or with the result's, need no reprojection.
  std::string same = "<gml:MultiPoint><gml:pointMember>" + gpoint(kEpsg4326, pos("15 45")) +
                     "</gml:pointMember><gml:pointMember>" + gpoint("", pos("16 46")) +
                     "</gml:pointMember></gml:MultiPoint>";
  // The parent has no srsName, so the result takes 4326 from its first member. The second member
  // names no system and is kept with its coordinates unchanged.
  EXPECT_EQ(gml(same), "T4 D0 S4326 P(15 45) P(16 46)");
}

}  // namespace

// The tag reader behind both parsers: the chain it leaves for the geometry walk.
#include "quorvex/parsers/tag_records.h"

// Written without braces, extern "C" makes this a declaration and not a definition, although the
// object is const. The table itself comes from the library at link time.
extern "C" const veskParserOps vesk_tag_ops_Gml;

namespace {

// "name/kind[attr=value,...]{number text|...}" per tag, blank-separated; "ERROR" when the
// reader failed.
std::string read_tags(const char *text) {
  // One state serves one text. vesk_tag_read has to run before error and result are looked at, and
  // vesk_registry_clean has to run after the last look at the chain.
  veskParseState state;
  vesk_tag_read(&vesk_tag_ops_Gml, &state, text);
  std::string out;
  // A null result counts as a failure too. This branch does not return early, so the state is
  // cleaned after a failed read as well.
  if (state.error || !state.result) {
    out = "ERROR";
  } else {
    // The chain keeps the order of the text and is flat: a closing tag is an element of its own,
    // and nothing here links it to its opening tag.
    for (const veskTag *t = static_cast<const veskTag *>(state.result); t; t = t->next) {
      if (!out.empty()) out += ' ';
      // The cases show the kinds: 1 for an opening tag, 2 for one that closes itself and 3 for a
      // closing tag. The name keeps its prefix, as in "gml:Point/2".
      out += std::string(t->name) + "/" + std::to_string(t->kind);
      if (t->attributes) {
        out += '[';
        // Attributes stay in written order, and values come without their quotes but with tabs and
        // line breaks kept.
        for (const veskTagAttr *a = t->attributes; a; a = a->next)
          out += std::string(a->name) + "=" + a->value + (a->next ? "," : "");
        out += ']';
      }
      if (t->numbers) {
        out += '{';
        // A number is kept as text, and commas do not split it: "1,2 3,4" gives the two entries
        // "1,2" and "3,4". Splitting at commas is left to the code that walks the chain.
        for (const veskTagNumber *n = t->numbers; n; n = n->next) out += std::string(n->text) + (n->next ? "|" : "");
        out += '}';
      }
    }
  }
  // Comes last because the loops above read names, values and number texts through the chain. By
  // now out holds its own copies of them.
  vesk_registry_clean(&state, 1);
  return out;
}

// The reader judges tags one by one and does not check nesting, so "</x><y>" passes here. Numbers
// may follow only an opening tag: "<a>1,2 3,4</a>" is read, while "<a/>1</a>" and "</a>1" fail.
// Blanks inside a tag are tolerated, so "< a\t x = \"1\" >" reads as a/1[x=1]. Comments, CDATA,
// entities, single quotes and words between tags all end in an error.
TEST(TagReader, Table) {
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"<gml:Point srsName=\"EPSG:4326\" srsDimension=\"2\"/>", "gml:Point/2[srsName=EPSG:4326,srsDimension=2]"},
      {"<a>1,2 3,4</a>", "a/1{1,2|3,4} a/3"},
      {"<a>1,2\n3,4</a>", "a/1{1,2|3,4} a/3"},
      {"<a x=\"1\" y=\"2\" z=\"3\">7</a><b/>", "a/1[x=1,y=2,z=3]{7} a/3 b/2"},
      {"<a q=\"x\ty\n\r/:=\"/>", "a/2[q=x\ty\n\r/:=]"},
      {"< a\t x = \"1\" >\n</a >", "a/1[x=1] a/3"},
      {"<a_1:b2>", "a_1:b2/1"},
      {"</x><y>", "x/3 y/1"},
      {"<a>1abc</a>", "ERROR"},
      {"<a/>1</a>", "ERROR"},
      {"</a>1", "ERROR"},
      {"1<a>", "ERROR"},
      {"<a>word</a>", "ERROR"},
      {"<a-b/>", "ERROR"},
      {"<a.b/>", "ERROR"},
      {"<?xml version=\"1.0\"?><a/>", "ERROR"},
      {"<!-- x --><a/>", "ERROR"},
      {"<a><![CDATA[1]]></a>", "ERROR"},
      {"<a>&amp;</a>", "ERROR"},
      {"<a x='1'/>", "ERROR"},
      {"<a x=\"<\"/>", "ERROR"},
      {"<a x=\"1/>", "ERROR"},
      {"<a/>\r\n", "a/2"},
      {"<a>\xc3\xa9</a>", "ERROR"},
      {"<a x=1/>", "ERROR"},
      {"", "ERROR"},
      {" \n\t", "ERROR"},
  };
  for (const auto &c : cases) EXPECT_EQ(read_tags(c.text), c.expected) << "text: " << c.text;
}

}  // namespace
