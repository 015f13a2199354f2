// Length, perimeter, area and distance; simplicity, ring, validity and closure tests.
#include <cmath>
#include <string>

#include "geos_test_util.h"

using namespace geostest;

// Pins the answers of the measuring and checking calls on small shapes whose results can be worked
// out by hand. Shapes come from WKT, from polygon() for an unclosed ring, or from oneVertexLine()
// for a line with too few points. Plain calls and their _r twins, which take the fixture's cache,
// are mixed so that both forms are exercised. Measures come back through an out parameter beside a
// status, and the status for a refusal differs between calls, so the exact code matters. Messages
// are read from the process-wide slot after plain calls and from the cache after _r calls.
TEST_F(WithCache, MeasureTable) {
  struct Case {
    const char *wkt;
    // The length column counts lines and rings together; lines and perimeter are the two parts
    // picked by the flag 0 or 1 of LengthOrPerimeter. In the collection row the line gives 5 and
    // the rings 40 + 8 = 48, hence 53, while the hole is taken off the area: 100 - 4 = 96. Z plays
    // no part: the last row stays at 5 despite a rise of 100.
    double length, lines, perimeter, area;
  } cases[] = {
      {"MULTIPOINT(1 1,2 2)", 0, 0, 0, 0},
      {"POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))", 48, 0, 48, 96},
      {"GEOMETRYCOLLECTION(LINESTRING(0 0,3 4),POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4)))", 53, 5, 48,
       96},
      // A closed linestring is a line, never a ring.
      {"LINESTRING(0 0,1 0,1 1,0 1,0 0)", 4, 4, 0, 0},
      {"LINESTRING Z(0 0 0,3 4 100)", 5, 5, 0, 0},
  };
  for (const Case &c : cases) {
    Coll g = wkt(c.wkt);
    double v = -1;
    EXPECT_EQ(veskGeomCollLength(g.get(), &v), 1) << c.wkt;
    EXPECT_DOUBLE_EQ(v, c.length) << c.wkt;
    // Reset so that the _r call has to write the result itself instead of inheriting the plain
    // call's value.
    v = -1;
    EXPECT_EQ(veskGeomCollLength_r(cache, g.get(), &v), 1);
    EXPECT_DOUBLE_EQ(v, c.length) << c.wkt;
    EXPECT_EQ(veskGeomCollLengthOrPerimeter(g.get(), 0, &v), 1);
    EXPECT_DOUBLE_EQ(v, c.lines) << c.wkt;
    EXPECT_EQ(veskGeomCollLengthOrPerimeter_r(cache, g.get(), 1, &v), 1);
    EXPECT_DOUBLE_EQ(v, c.perimeter) << c.wkt;
    EXPECT_EQ(veskGeomCollArea_r(cache, g.get(), &v), 1);
    EXPECT_DOUBLE_EQ(v, c.area) << c.wkt;
  }
}

TEST_F(WithCache, MeasureRefusals) {
  Coll bad = oneVertexLine();
  Coll ok = wkt("POINT(0 0)");
  // A marker value: a refused measure must leave the out parameter untouched.
  double v = 42;
  EXPECT_EQ(veskGeomCollLength(bad.get(), &v), 0);
  EXPECT_EQ(veskGeomCollLengthOrPerimeter(bad.get(), 1, &v), 0);
  EXPECT_EQ(veskGeomCollArea(bad.get(), &v), 0);
  EXPECT_EQ(veskGeomCollDistance(ok.get(), bad.get(), &v), 0);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts");
  EXPECT_EQ(veskGeomCollDistance(nullptr, ok.get(), &v), 0);
  EXPECT_EQ(v, 42);
  // A null cache answers -1 here, unlike the 0 given above for a toxic or null geometry.
  EXPECT_EQ(veskGeomCollArea_r(nullptr, ok.get(), &v), -1);
  EXPECT_EQ(veskGeomCollLengthOrPerimeter_r(nullptr, ok.get(), 0, &v), -1);
  EXPECT_EQ(v, 42);
}

TEST_F(WithCache, Distances) {
  Coll a = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  Coll b = wkt("POLYGON((10 0,20 0,20 10,10 10,10 0))");
  // The nearest point of the square is its corner (10 10), so the distance is that of offsets 3
  // and 4, which is 5.
  Coll p = wkt("POINT(13 14)");
  double d = -1;
  EXPECT_EQ(veskGeomCollDistance(a.get(), b.get(), &d), 1);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(veskGeomCollDistance_r(cache, a.get(), p.get(), &d), 1);
  EXPECT_DOUBLE_EQ(d, 5);
}

TEST_F(WithCache, IsRing) {
  Coll square = wkt("LINESTRING(0 0,1 0,1 1,0 1,0 0)");
  Coll open = wkt("LINESTRING(0 0,1 0,1 1)");
  // Closed, but its first and third segments cross at (1 1); a ring has to be simple as well as
  // closed.
  Coll bowtie = wkt("LINESTRING(0 0,2 2,2 0,0 2,0 0)");
  Coll one = oneVertexLine();
  EXPECT_EQ(veskIsRing(square->FirstLinestring), 1);
  EXPECT_EQ(veskIsRing_r(cache, square->FirstLinestring), 1);
  EXPECT_EQ(veskIsRing(open->FirstLinestring), 0);
  EXPECT_EQ(veskIsRing(bowtie->FirstLinestring), 0);
  EXPECT_EQ(veskIsRing(one->FirstLinestring), -1);
  EXPECT_EQ(veskIsRing(nullptr), -1);
  EXPECT_EQ(veskIsRing_r(nullptr, square->FirstLinestring), -1);
}

TEST_F(WithCache, ValidityOfAnOpenRing) {
  Coll open = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(veskIsValid(open.get()), 0);
  Text reason(veskIsValidReason(open.get()));
  EXPECT_STREQ(reason.get(), "Invalid: Unclosed Rings were detected");
  // No location is returned for an unclosed ring; the cause is only in the auxiliary message.
  EXPECT_EQ(veskIsValidDetail(open.get()), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "vesk detected a not-closed Ring");
  EXPECT_EQ(veskIsValid_r(cache, open.get()), 0);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache), "vesk detected a not-closed Ring");
}

TEST_F(WithCache, ValidityAnswers) {
  Coll bowtie = wkt("POLYGON((0 0,2 2,2 0,0 2,0 0))");
  Coll good = wkt("POLYGON((0 0,2 0,2 2,0 2,0 0))");
  Coll toxic = oneVertexLine();
  EXPECT_EQ(veskIsValid(bowtie.get()), 0);
  Text why(veskIsValidReason(bowtie.get()));
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why.get()).find("Self-intersection"), std::string::npos) << why.get();
  Coll where(veskIsValidDetail_r(cache, bowtie.get()));
  ASSERT_NE(where, nullptr);
  ASSERT_NE(where->FirstPoint, nullptr);
  // The diagonals cross at (1 1), and the detail is that point in plain XY with SRID 0.
  EXPECT_EQ(where->FirstPoint->X, 1);
  EXPECT_EQ(where->FirstPoint->Y, 1);
  EXPECT_EQ(where->Srid, 0);
  EXPECT_EQ(where->DimensionModel, VESK_XY);

  EXPECT_EQ(veskIsValid(good.get()), 1);
  Text fine(veskIsValidReason_r(cache, good.get()));
  EXPECT_STREQ(fine.get(), "Valid Geometry");
  // A valid polygon also gives null, so a null detail alone does not prove a geometry invalid or
  // valid.
  EXPECT_EQ(veskIsValidDetail(good.get()), nullptr);

  Text nul(veskIsValidReason(nullptr));
  EXPECT_STREQ(nul.get(), "Invalid: NULL Geometry");
  Text tox(veskIsValidReason(toxic.get()));
  EXPECT_STREQ(tox.get(), "Invalid: Toxic Geometry ... too few points");
  EXPECT_EQ(veskIsValid(nullptr), -1);
  // Toxic input counts as invalid (0), whereas a null geometry has no answer (-1).
  EXPECT_EQ(veskIsValid(toxic.get()), 0);
  EXPECT_EQ(veskIsValid_r(cache, toxic.get()), 0);
  EXPECT_EQ(veskIsSimple(toxic.get()), 0);
  // The two forms differ on toxic input: the plain one answers 0, this one -1.
  EXPECT_EQ(veskIsSimple_r(cache, toxic.get()), -1);
  EXPECT_EQ(veskIsSimple(nullptr), -1);
  Coll crossing = wkt("LINESTRING(0 0,2 2,2 0,0 2)");
  EXPECT_EQ(veskIsSimple(crossing.get()), 0);
  EXPECT_EQ(veskIsSimple_r(cache, good.get()), 1);
}

TEST_F(WithCache, ClosedGeometries) {
  struct Case {
    const char *wkt;
    // Every line must end where it starts, so one open member makes the whole answer 0. Points and
    // polygons answer 0 too. M is ignored in that comparison but Z is not: ends at Z 1 and 3 leave
    // the line open.
    int closed;
  } cases[] = {
      {"MULTIPOINT(1 1,2 2)", 0},
      {"MULTILINESTRING((0 0,1 0,1 1,0 0),(5 5,6 5,5 5))", 1},
      {"MULTILINESTRING((0 0,1 0,1 1,0 0),(5 5,6 5))", 0},
      {"LINESTRING M(0 0 1,1 0 2,0 0 3)", 1},
      {"LINESTRING Z(0 0 1,1 0 2,0 0 3)", 0},
      {"POLYGON((0 0,1 0,1 1,0 0))", 0},
  };
  for (const Case &c : cases) {
    Coll g = wkt(c.wkt);
    EXPECT_EQ(veskIsClosedGeom(g.get()), c.closed) << c.wkt;
    EXPECT_EQ(veskIsClosedGeom_r(cache, g.get()), c.closed) << c.wkt;
  }
  EXPECT_EQ(veskIsClosedGeom(nullptr), -1);
  Coll toxic = oneVertexLine();
  EXPECT_EQ(veskIsClosedGeom_r(cache, toxic.get()), 0);
  // No GEOS call: a damaged cache only loses the messages.
  Coll closed = wkt("LINESTRING(0 0,1 0,0 0)");
  cache->headMarker = 0;
  EXPECT_EQ(veskIsClosedGeom_r(cache, closed.get()), 1);
  // Restored so that whatever uses the cache after this test finds its marker intact.
  cache->headMarker = QUORVEX_CACHE_HEAD_MARKER;
}
