// SVG, GML, KML and GeoJSON writers: exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_test_util.hpp"

using namespace enc_test;

namespace {

// A declared type of 0 leaves the collection undeclared, which the GML, KML and GeoJSON tests use
// to see what the writers choose from the contents alone.
GeomPtr point(double x, double y, int declared = 0) {
  auto g = own(veskAllocGeomColl());
  veskAddPointToGeomColl(g.get(), x, y);
  g->DeclaredType = declared;
  return g;
}

// The values must come in whole x y pairs: the line is allocated for half their number, but every
// value is copied into it.
GeomPtr line(const std::vector<double> &xy, int declared = 0) {
  auto g = own(veskAllocGeomColl());
  fillLine(veskAddLinestringToGeomColl(g.get(), static_cast<int>(xy.size() / 2)), xy);
  g->DeclaredType = declared;
  return g;
}

// Both corners use x0 for x and y, so the square runs from (x0 x0) to (x0+size x0+size) along the
// diagonal. The hole is a closed triangle of 4 vertices between x0+1 and x0+2, so it lies inside
// only when size is more than 2; the calls with a hole use 10.
void addSquare(veskGeomColl *g, double x0, double size, bool hole) {
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, hole ? 1 : 0);
  const double x1 = x0 + size;
  fillRing(p->Exterior, {x0, x0, x1, x0, x1, x1, x0, x1, x0, x0});
  if (hole) fillRing(veskAddInteriorRing(p, 0, 4), {x0 + 1, x0 + 1, x0 + 2, x0 + 1, x0 + 2, x0 + 2, x0 + 1, x0 + 1});
}

// ---------------- SVG ----------------

std::string svg(const veskGeomColl *g, int relative, int precision = 6) {
  return written([&](veskOutBuffer *b) { veskOutSvg(b, g, relative, precision); });
}

// SVG's y axis points down, so every y is written with its sign changed.
TEST(Svg, PointsLinesAndRings) {
  auto p = point(1, 2);
  EXPECT_EQ(svg(p.get(), 1), "x=\"1\" y=\"-2\"");
  EXPECT_EQ(svg(p.get(), 0), "cx=\"1\" cy=\"-2\"");
  EXPECT_EQ(svg(p.get(), 2), "cx=\"1\" cy=\"-2\"") << "only 1 selects relative mode";

  auto l = line({0, 0, 10, 0, 10, 10});
  EXPECT_EQ(svg(l.get(), 0), "M 0 0 L 10 0 10 -10");
  // After the first vertex, relative mode writes differences from the previous one: from (10 0) to
  // (10 10) is 0 and, with y negated, -10.
  EXPECT_EQ(svg(l.get(), 1), "M 0 0 l 10 0 0 -10");

  auto r = own(veskAllocGeomColl());
  fillRing(veskAddPolygonToGeomColl(r.get(), 4, 0)->Exterior, {0, 0, 10, 0, 10, 10, 0, 0});
  // The closing vertex is left out because z closes the path: 4 stored vertices give 3 written
  // ones.
  EXPECT_EQ(svg(r.get(), 0), "M 0 0 L 10 0 10 -10 z");
  EXPECT_EQ(svg(r.get(), 1), "M 0 0 l 10 0 0 -10 z");

  // relative differences come from the exact coordinates, not the rounded text
  auto fine = line({0.4, 0, 0.8, 0, 1.2, 0});
  // With no decimals each step of 0.4 rounds to 0. Differences of the rounded positions 0, 1, 1
  // would give 1 and 0 instead.
  EXPECT_EQ(svg(fine.get(), 1, 0), "M 0 0 l 0 0 0 0");
}

// The separator depends on what is joined. Lines, and the rings of one polygon, are separated by a
// space, points by a comma, and different kinds by a semicolon. Path data ends in a space, which
// stays in front of a semicolon but is removed at the end of the text; a point has no such space.
TEST(Svg, JoiningElements) {
  auto two = line({0, 0, 1, 1});
  fillLine(veskAddLinestringToGeomColl(two.get(), 2), {2, 2, 3, 3});
  EXPECT_EQ(svg(two.get(), 0), "M 0 0 L 1 -1 M 2 -2 L 3 -3");

  auto holed = own(veskAllocGeomColl());
  addSquare(holed.get(), 0, 10, true);
  EXPECT_EQ(svg(holed.get(), 0), "M 0 0 L 10 0 10 -10 0 -10 z M 1 -1 L 2 -1 2 -2 z");

  auto pp = point(1, 2);
  veskAddPointToGeomColl(pp.get(), 3, 4);
  EXPECT_EQ(svg(pp.get(), 0), "cx=\"1\" cy=\"-2\",cx=\"3\" cy=\"-4\"");

  auto mixed = point(1, 2);
  addSquare(mixed.get(), 0, 1, false);
  EXPECT_EQ(svg(mixed.get(), 0), "cx=\"1\" cy=\"-2\";M 0 0 L 1 0 1 -1 0 -1 z");

  auto lp = line({0, 0, 1, 1});
  addSquare(lp.get(), 0, 1, false);
  addSquare(lp.get(), 5, 1, false);
  // Once lines and polygons are mixed, the two polygons are also separated by semicolons.
  EXPECT_EQ(svg(lp.get(), 0), "M 0 0 L 1 -1 ;M 0 0 L 1 0 1 -1 0 -1 z ;M 5 -5 L 6 -5 6 -6 5 -6 z");
}

TEST(Svg, EmptyPrecisionSignAndDimensions) {
  auto empty = own(veskAllocGeomColl());
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  // The trailing spaces belong to text that was in the buffer before the call. The writer trims
  // them even for an empty collection and keeps Length in step, so a caller can't rely on its own
  // trailing spaces. A null geometry leaves the text as it is.
  veskAppendToOutBuffer(&buf, "abc  ");
  veskOutSvg(&buf, empty.get(), 0, 6);
  EXPECT_STREQ(buf.Text, "abc");
  EXPECT_EQ(buf.Length, 3);
  veskOutSvg(&buf, nullptr, 0, 6);
  EXPECT_STREQ(buf.Text, "abc");
  veskOutBufferReset(&buf);

  // Rounding comes with the sign change, so 1.6 becomes -2. The zeros of 100 must stay, as only
  // zeros after a decimal point may be trimmed.
  auto big = point(100, 1.6);
  EXPECT_EQ(svg(big.get(), 0, 0), "cx=\"100\" cy=\"-2\"");
  auto zero = point(0, 0);
  // Negating a y of 0 gives negative zero, which must be written as "0" and not "-0".
  EXPECT_EQ(svg(zero.get(), 0), "cx=\"0\" cy=\"0\"");

  // Each vertex takes four doubles here, and the writer must step over 7 and 8 without printing
  // them. A stride of two would turn Z and M into extra vertices.
  auto z = own(veskAllocGeomCollXYZM());
  fillLine(veskAddLinestringToGeomColl(z.get(), 3), {0, 0, 7, 8, 10, 0, 7, 8, 10, 10, 7, 8});
  EXPECT_EQ(svg(z.get(), 1), "M 0 0 l 10 0 0 -10");
}

// ---------------- GML ----------------

std::string gml(const veskGeomColl *g, int version, int precision = 6) {
  // veskOutGml takes its version and precision before the geometry, unlike the SVG and KML
  // writers.
  return written([&](veskOutBuffer *b) { veskOutGml(b, version, precision, g); });
}

TEST(Gml, ElementsOfBothVersions) {
  auto p = point(1, 2, VESK_POINT);
  EXPECT_EQ(gml(p.get(), 2), "<gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point>");
  EXPECT_EQ(gml(p.get(), 3), "<gml:Point><gml:pos srsDimension=\"2\">1 2</gml:pos></gml:Point>");
  // Versions 1 and 4 both give the version 2 text, so 3 is the only one of the tested values that
  // selects the newer elements.
  EXPECT_EQ(gml(p.get(), 1), gml(p.get(), 2));
  EXPECT_EQ(gml(p.get(), 4), gml(p.get(), 2));

  auto l = line({0, 0, 10, 0, 10, 10}, VESK_LINESTRING);
  EXPECT_EQ(gml(l.get(), 3),
            "<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList srsDimension=\"2\">0 0 10 0 10 10"
            "</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>");
  // Only the declared type changes here. The same single line is now wrapped as a multi geometry,
  // so the wrapper follows the declaration and not the number of elements.
  l->DeclaredType = VESK_MULTILINESTRING;
  EXPECT_EQ(gml(l.get(), 2),
            "<gml:MultiLineString><gml:lineStringMember><gml:LineString><gml:coordinates>0,0 10,0 10,10"
            "</gml:coordinates></gml:LineString></gml:lineStringMember></gml:MultiLineString>");
  // The 32 characters are the two opening tags, "<gml:MultiCurve>" and "<gml:curveMember", at 16
  // each.
  EXPECT_EQ(gml(l.get(), 3).substr(0, 32), "<gml:MultiCurve><gml:curveMember");

  auto holes = own(veskAllocGeomColl());
  // The second size is the number of holes. Each one is then allocated by its index, and the
  // writer must keep that order.
  veskPolygon *pg = veskAddPolygonToGeomColl(holes.get(), 4, 2);
  fillRing(pg->Exterior, {0, 0, 9, 0, 9, 9, 0, 0});
  fillRing(veskAddInteriorRing(pg, 0, 4), {1, 1, 2, 1, 2, 2, 1, 1});
  fillRing(veskAddInteriorRing(pg, 1, 4), {5, 5, 6, 5, 6, 6, 5, 5});
  holes->DeclaredType = VESK_MULTIPOLYGON;
  EXPECT_EQ(
      gml(holes.get(), 3),
      "<gml:MultiSurface><gml:surfaceMember><gml:Polygon>"
      "<gml:exterior><gml:LinearRing><gml:posList srsDimension=\"2\">0 0 9 0 9 9 0 0</gml:posList></gml:LinearRing></gml:exterior>"
      "<gml:interior><gml:LinearRing><gml:posList srsDimension=\"2\">1 1 2 1 2 2 1 1</gml:posList></gml:LinearRing></gml:interior>"
      "<gml:interior><gml:LinearRing><gml:posList srsDimension=\"2\">5 5 6 5 6 6 5 5</gml:posList></gml:LinearRing></gml:interior>"
      "</gml:Polygon></gml:surfaceMember></gml:MultiSurface>");
  // Finding the text at position 0 checks the beginning only: version 2 uses polygonMember and
  // outerBoundaryIs where version 3 has surfaceMember and exterior.
  EXPECT_EQ(gml(holes.get(), 2)
                .find("<gml:MultiPolygon><gml:polygonMember><gml:Polygon><gml:outerBoundaryIs>"
                      "<gml:LinearRing><gml:coordinates>0,0 9,0 9,9 0,0</gml:coordinates>"),
            0u);
}

TEST(Gml, ReferenceSystemOuterElementAndDimensions) {
  auto p = point(1, 2, VESK_MULTIPOINT);
  veskAddPointToGeomColl(p.get(), 3, 4);
  p->Srid = 4326;
  // With a multi wrapper the reference system is written once, on the outermost element, and not
  // repeated on the members.
  EXPECT_EQ(gml(p.get(), 2),
            "<gml:MultiPoint srsName=\"EPSG:4326\"><gml:pointMember><gml:Point><gml:coordinates>1,2</gml:coordinates>"
            "</gml:Point></gml:pointMember><gml:pointMember><gml:Point><gml:coordinates>3,4</gml:coordinates>"
            "</gml:Point></gml:pointMember></gml:MultiPoint>");
  p->DeclaredType = VESK_POINT;  // separate roots, each with the reference system
  EXPECT_EQ(gml(p.get(), 2),
            "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>1,2</gml:coordinates></gml:Point>"
            "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>3,4</gml:coordinates></gml:Point>");
  // Zero and negative SRIDs name no EPSG code, so the attribute is left out altogether.
  for (int srid : {0, -1}) {
    p->Srid = srid;
    EXPECT_EQ(gml(p.get(), 3).find("srsName"), std::string::npos);
  }
  // An undeclared collection and one declared as 7 are both wrapped in MultiGeometry. The line is
  // added before the point, so finding the point directly after a geometryMember tag shows each
  // element gets its own member.
  for (int declared : {0, 7}) {
    auto gc = line({0, 0, 1, 1}, declared);
    veskAddPointToGeomColl(gc.get(), 5, 6);
    for (int v : {2, 3}) {
      const std::string t = gml(gc.get(), v);
      // 19 characters for the MultiGeometry tag, 20 for the geometryMember tag and the next "<"
      // make 40.
      EXPECT_EQ(t.substr(0, 40), "<gml:MultiGeometry><gml:geometryMember><") << t;
      EXPECT_NE(t.find("<gml:geometryMember><gml:Point>"), std::string::npos) << "points come first: " << t;
    }
  }

  // The M values 3 and 6 are dropped while the stride stays three, leaving 1 2 and 4 5 with a
  // dimension of 2.
  auto m = own(veskAllocGeomCollXYM());
  fillLine(veskAddLinestringToGeomColl(m.get(), 2), {1, 2, 3, 4, 5, 6});
  m->DeclaredType = VESK_LINESTRING;
  EXPECT_NE(gml(m.get(), 3).find("<gml:posList srsDimension=\"2\">1 2 4 5</gml:posList>"), std::string::npos);
  // Here Z is kept and only the 9s, the M values, disappear, so srsDimension is 3 and not 4.
  auto zm = own(veskAllocGeomCollXYZM());
  fillLine(veskAddLinestringToGeomColl(zm.get(), 2), {1, 2, 3, 9, 4, 5, 6, 9});
  zm->DeclaredType = VESK_LINESTRING;
  EXPECT_NE(gml(zm.get(), 3).find("<gml:posList srsDimension=\"3\">1 2 3 4 5 6</gml:posList>"), std::string::npos);
  EXPECT_NE(gml(zm.get(), 2).find("<gml:coordinates>1,2,3 4,5,6</gml:coordinates>"), std::string::npos);
}

TEST(Gml, EmptyAndPrecision) {
  // An empty multi type still writes its wrapper, but an empty simple type has no element to
  // write. The helper tells the resulting empty text from the "NULL" of a null geometry, where the
  // buffer never gets a text.
  auto mp = own(veskAllocGeomColl());
  mp->DeclaredType = VESK_MULTIPOINT;
  EXPECT_EQ(gml(mp.get(), 2), "<gml:MultiPoint></gml:MultiPoint>");
  mp->DeclaredType = VESK_POINT;
  EXPECT_EQ(gml(mp.get(), 2), "") << "an empty text, not NULL";
  EXPECT_EQ(gml(nullptr, 2), "NULL");

  // With precision 0 a third becomes 0 and 100 keeps its zeros.
  auto p = point(100, 1.0 / 3, VESK_POINT);
  EXPECT_EQ(gml(p.get(), 2, 0), "<gml:Point><gml:coordinates>100,0</gml:coordinates></gml:Point>");
  // Precision is capped at 18. One third has no exact double, so its digits go on past the 18th
  // and an uncapped 20 would give a longer text.
  EXPECT_EQ(gml(p.get(), 2, 20), gml(p.get(), 2, 18));
}

// ---------------- KML ----------------

std::string kml(const veskGeomColl *g, int precision = 15) {
  // The default of 15 decimals applies unless a test passes its own precision.
  return written([&](veskOutBuffer *b) { veskOutBareKml(b, g, precision); });
}

TEST(Kml, Elements) {
  auto p = point(1, 2);
  EXPECT_EQ(kml(p.get()), "<Point><coordinates>1,2</coordinates></Point>");
  // Commas join the ordinates of a vertex and spaces separate vertices. Precision 2 is an upper
  // limit, so 1.5 is not padded to 1.50.
  auto l = own(veskAllocGeomCollXYZ());
  fillLine(veskAddLinestringToGeomColl(l.get(), 2), {0, 0, 1, 1.5, 2, 3});
  EXPECT_EQ(kml(l.get(), 2), "<LineString><coordinates>0,0,1 1.5,2,3</coordinates></LineString>");

  // The collection is allocated as plain XY and the point brings its own model, which is the one
  // the writer follows. M is dropped, since a third KML number is read as altitude.
  auto m = own(veskAllocGeomColl());
  veskAddPointToGeomCollXYM(m.get(), 1, 2, 3);
  EXPECT_EQ(kml(m.get()), "<Point><coordinates>1,2</coordinates></Point>");
  auto zm = own(veskAllocGeomColl());
  veskAddPointToGeomCollXYZM(zm.get(), 1, 2, 3, 4);
  EXPECT_EQ(kml(zm.get()), "<Point><coordinates>1,2,3</coordinates></Point>");

  auto holed = own(veskAllocGeomColl());
  addSquare(holed.get(), 0, 10, true);
  EXPECT_EQ(kml(holed.get()),
            "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 10,0 10,10 0,10 0,0</coordinates></LinearRing>"
            "</outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing>"
            "</innerBoundaryIs></Polygon>");
}

// One point is written with and without a MultiGeometry wrapper, depending only on whether its
// declared type is a multi type.
TEST(Kml, MultipleOrderPrecisionAndPlacemark) {
  auto p = point(1, 2, VESK_MULTIPOINT);
  EXPECT_EQ(kml(p.get()), "<MultiGeometry><Point><coordinates>1,2</coordinates></Point></MultiGeometry>");
  p->DeclaredType = VESK_POINT;
  EXPECT_EQ(kml(p.get()), "<Point><coordinates>1,2</coordinates></Point>");

  // Two elements without a declared type need the wrapper as well. The point was added after the
  // polygon but is written first; the 56 characters compared reach just past its coordinates.
  auto pg = own(veskAllocGeomColl());
  addSquare(pg.get(), 0, 1, false);
  veskAddPointToGeomColl(pg.get(), 7, 8);
  const std::string t = kml(pg.get());
  EXPECT_EQ(t.substr(0, 56), "<MultiGeometry><Point><coordinates>7,8</coordinates></Po");

  // Precision above 18 is treated as 18, as in GML.
  auto third = point(1.0 / 3, 0);
  EXPECT_EQ(kml(third.get(), 25), kml(third.get(), 18));

  // The bare writer produces no text for an empty collection, whereas the full writer still gives
  // a Placemark with name and description. For a null geometry the full writer writes nothing
  // either.
  auto empty = own(veskAllocGeomColl());
  EXPECT_EQ(kml(empty.get()), "NULL");
  // The characters <, >, & and the double quote are replaced by entities, and the apostrophe is
  // kept. In the last case the two UTF-8 bytes of an accented letter pass through unchanged.
  EXPECT_EQ(
      written([&](veskOutBuffer *b) { veskOutFullKml(b, "a<b & \"c\" 'd'", "\"\"", empty.get(), 6); }),
      "<Placemark><name>a&lt;b &amp; &quot;c&quot; 'd'</name><description>&quot;&quot;</description></Placemark>");
  EXPECT_EQ(written([&](veskOutBuffer *b) { veskOutFullKml(b, "n", "d", nullptr, 6); }), "NULL");
  EXPECT_EQ(written([&](veskOutBuffer *b) { veskOutFullKml(b, "n", "d\xC3\xA9>", p.get(), 6); }),
            "<Placemark><name>n</name><description>d\xC3\xA9&gt;</description><Point><coordinates>1,2</coordinates>"
            "</Point></Placemark>");
}

// ---------------- GeoJSON ----------------

std::string geojson(veskGeomColl *g, int options, int precision = 15) {
  // The writer takes precision before options, the reverse of this helper's order.
  return written([&](veskOutBuffer *b) { veskOutGeoJSON(b, g, precision, options); });
}

// Options combine as bits: 1 adds bbox, 2 the short crs name and 4 the long one, so 5 is bbox with
// the long name. Setting 2 and 4 together, as in 6, cancels the crs member. The order is crs,
// bbox, coordinates, and the exact comparison depends on it.
TEST(GeoJson, MembersByOption) {
  auto p = point(1, 2, VESK_POINT);
  p->Srid = 4326;
  const struct {
    int options;
    const char *text;
  } cases[] = {
      {0, R"({"type":"Point","coordinates":[1,2]})"},
      {1, R"({"type":"Point","bbox":[1,2,1,2],"coordinates":[1,2]})"},
      {2, R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG:4326"}},"coordinates":[1,2]})"},
      {3,
       R"({"type":"Point","crs":{"type":"name","properties":{"name":"EPSG:4326"}},"bbox":[1,2,1,2],"coordinates":[1,2]})"},
      {4,
       R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG:4326"}},"coordinates":[1,2]})"},
      {5,
       R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG:4326"}},"bbox":[1,2,1,2],"coordinates":[1,2]})"},
      {6, R"({"type":"Point","coordinates":[1,2]})"},
  };
  for (const auto &c : cases) EXPECT_EQ(geojson(p.get(), c.options), c.text) << c.options;
  // Option 4 asks for a crs, but an SRID of zero or below leaves the member out.
  for (int srid : {0, -5}) {
    p->Srid = srid;
    EXPECT_EQ(geojson(p.get(), 4), R"({"type":"Point","coordinates":[1,2]})");
  }
}

// Bracket depth is what changes between the types. A polygon is a list of rings with the exterior
// first, and a multi type adds one more level around each of its elements.
TEST(GeoJson, Bodies) {
  auto holed = own(veskAllocGeomColl());
  veskPolygon *pg = veskAddPolygonToGeomColl(holed.get(), 5, 1);
  fillRing(pg->Exterior, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0});
  fillRing(veskAddInteriorRing(pg, 0, 4), {1, 1, 2, 1, 2, 2, 1, 1});
  holed->DeclaredType = VESK_POLYGON;
  EXPECT_EQ(geojson(holed.get(), 0),
            R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]]})");
  // The polygon with a hole is reused as the first member, so the second square, at 20, shows
  // where one member's rings end and the next member's begin.
  holed->DeclaredType = VESK_MULTIPOLYGON;
  addSquare(holed.get(), 20, 1, false);
  EXPECT_EQ(geojson(holed.get(), 0),
            R"({"type":"MultiPolygon","coordinates":[[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]],)"
            R"([[[20,20],[21,20],[21,21],[20,21],[20,20]]]]})");

  auto ml = line({0, 0, 1, 1}, VESK_MULTILINESTRING);
  fillLine(veskAddLinestringToGeomColl(ml.get(), 2), {2, 2, 3, 3});
  EXPECT_EQ(geojson(ml.get(), 0), R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[[2,2],[3,3]]]})");

  auto mp = point(1, 2, VESK_MULTIPOINT);
  veskAddPointToGeomColl(mp.get(), 3, 4);
  EXPECT_EQ(geojson(mp.get(), 0), R"({"type":"MultiPoint","coordinates":[[1,2],[3,4]]})");

  // The point is written before the line although it was added after it, the same order as in GML
  // and KML.
  auto gc = line({0, 0, 1, 1}, VESK_GEOMETRYCOLLECTION);
  veskAddPointToGeomColl(gc.get(), 1, 2);
  EXPECT_EQ(geojson(gc.get(), 0), R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
                                  R"({"type":"LineString","coordinates":[[0,0],[1,1]]}]})");

  // Without a declared type even a single point is written as a GeometryCollection; the type isn't
  // guessed from the contents.
  auto undeclared = point(1, 2, 0);
  EXPECT_EQ(geojson(undeclared.get(), 0),
            R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]}]})");
  // An empty collection is still a complete object with an empty geometries array, while a null
  // geometry gives no text at all.
  auto empty = own(veskAllocGeomColl());
  empty->DeclaredType = VESK_GEOMETRYCOLLECTION;
  EXPECT_EQ(geojson(empty.get(), 0), R"({"type":"GeometryCollection","geometries":[]})");
  EXPECT_EQ(geojson(nullptr, 0), "NULL");
}

// Only Z can become a third number. An XYM point must not show its 3 there, since a reader would
// take it for a height, and an XYZM point loses just the 4.
TEST(GeoJson, DimensionsAndPrecision) {
  auto z = own(veskAllocGeomColl());
  veskAddPointToGeomCollXYZ(z.get(), 1, 2, 3);
  z->DeclaredType = VESK_POINT;
  EXPECT_EQ(geojson(z.get(), 0), R"({"type":"Point","coordinates":[1,2,3]})");
  auto m = own(veskAllocGeomColl());
  veskAddPointToGeomCollXYM(m.get(), 1, 2, 3);
  m->DeclaredType = VESK_POINT;
  EXPECT_EQ(geojson(m.get(), 0), R"({"type":"Point","coordinates":[1,2]})");
  auto zm = own(veskAllocGeomColl());
  veskAddPointToGeomCollXYZM(zm.get(), 1, 2, 3, 4);
  zm->DeclaredType = VESK_POINT;
  EXPECT_EQ(geojson(zm.get(), 0), R"({"type":"Point","coordinates":[1,2,3]})");
  auto third = point(1.0 / 3, 0, VESK_POINT);
  // Precision 30 is cut to 18, and one third has enough digits to show the difference.
  EXPECT_EQ(geojson(third.get(), 0, 30), geojson(third.get(), 0, 18));
  // One third is rounded to two decimals, while the 0 beside it gets no decimal places.
  EXPECT_EQ(geojson(third.get(), 0, 2), R"({"type":"Point","coordinates":[0.33,0]})");
}

// Contents the declared type cannot hold would give text that is not JSON.
TEST(GeoJson, ContentsThatDoNotFitTheDeclaredType) {
  // A Point can hold a single position, so two points declared as one fall back to a
  // GeometryCollection that keeps both.
  auto two = point(1, 2, VESK_POINT);
  veskAddPointToGeomColl(two.get(), 3, 4);
  EXPECT_EQ(geojson(two.get(), 0), R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
                                   R"({"type":"Point","coordinates":[3,4]}]})");
  // A line can't go into a MultiPoint's list of positions, so it is written under its own type
  // inside the collection.
  auto lineAsMultiPoint = line({0, 0, 1, 1}, VESK_MULTIPOINT);
  EXPECT_EQ(geojson(lineAsMultiPoint.get(), 0),
            R"({"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[0,0],[1,1]]}]})");
  // An empty MultiLineString also falls back to an empty GeometryCollection, but an empty
  // MultiPoint keeps its type with an empty coordinates array. Code that reads the type back can't
  // treat the two alike.
  auto empty = own(veskAllocGeomColl());
  empty->DeclaredType = VESK_MULTILINESTRING;
  EXPECT_EQ(geojson(empty.get(), 0), R"({"type":"GeometryCollection","geometries":[]})");
  empty->DeclaredType = VESK_MULTIPOINT;
  EXPECT_EQ(geojson(empty.get(), 0), R"({"type":"MultiPoint","coordinates":[]})");
}

}  // namespace
