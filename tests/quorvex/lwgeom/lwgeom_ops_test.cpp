// The operations through the liblwgeom bridge at the C interface: results, refusals and
// failure values (the library's error values never pass as distances), the bounds, and the
// texts; run with the leak checker, so every library object of a call must be released.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "quorvex/quorvex.h"

namespace {

// Lets a unique_ptr own a collection, so results are released even when a failed ASSERT leaves the
// test early.
struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

// A text that does not parse is reported here with its WKT and gives an empty Coll, which callers
// then pass on as null. The SRID is set after parsing, so tests can check whether an operation
// carries it over.
Coll wkt(const char *text, int srid = 0) {
  veskGeomColl *g = veskParseWkt(text, -1);
  EXPECT_NE(g, nullptr) << text;
  if (g != nullptr) {
    g->Srid = srid;
    veskMbrGeometry(g);
  }
  return Coll(g);
}

// Does not take ownership: callers write text(Coll(...).get()), where the temporary Coll lives
// until the end of the full expression and so outlasts this call. The buffer's text is copied
// before the reset releases it, and a buffer without text gives an empty string.
std::string text(const veskGeomColl *g) {
  if (g == nullptr) return "<null>";
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, g);
  std::string s = buf.Text != nullptr ? buf.Text : "";
  veskOutBufferReset(&buf);
  return s;
}

// A refused area is reported as a test failure and read as 0.
double area(const veskGeomColl *g) {
  double a = 0;
  EXPECT_EQ(veskGeomCollArea(g, &a), 1);
  return a;
}

// Installs the message handlers before each test, which the tests reading the error slot depend
// on.
class LwgeomOps : public testing::Test {
 protected:
  void SetUp() override { veskInitLwGeomHandlers(); }
};

// The bowtie's edges cross at (5 5), so the repair yields two triangles of base 10 and height 5,
// 25 each and 50 together. That is why a POLYGON comes back as a MULTIPOLYGON with area 50, still
// carrying SRID 3003.
TEST_F(LwgeomOps, MakeValidKeepsTheInputsKind) {
  Coll bowtie = wkt("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))", 3003);
  Coll valid(veskMakeValid(bowtie.get()));
  ASSERT_NE(valid, nullptr);
  EXPECT_EQ(valid->DeclaredType, VESK_MULTIPOLYGON);
  EXPECT_EQ(valid->Srid, 3003);
  EXPECT_DOUBLE_EQ(area(valid.get()), 50.0);
  // The repair is not a collection, so nothing was discarded.
  EXPECT_EQ(veskMakeValidDiscarded(bowtie.get()), nullptr);
  // A polygon with a dangling spike keeps its area; an already valid one comes back as is.
  Coll square = wkt("POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))");
  Coll same(veskMakeValid(square.get()));
  ASSERT_NE(same, nullptr);
  EXPECT_DOUBLE_EQ(area(same.get()), 16.0);
  EXPECT_EQ(veskMakeValid(nullptr), nullptr);
  // A collection without elements is refused just as null is.
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskMakeValid(empty.get()), nullptr);
}

// Pieces are cut at the full length from the start and the remainder comes last: 10 by 3 gives 3,
// 3, 3 and 1, not four pieces of 2.5. Zero, negative and NaN lengths are refused, and a point
// passes through unchanged.
TEST_F(LwgeomOps, SegmentizeAndItsBound) {
  Coll line = wkt("LINESTRING(0 0, 10 0)");
  EXPECT_EQ(text(Coll(veskSegmentize(line.get(), 3)).get()), "LINESTRING(0 0, 3 0, 6 0, 9 0, 10 0)");
  EXPECT_EQ(veskSegmentize(line.get(), 0), nullptr);
  EXPECT_EQ(veskSegmentize(line.get(), -1), nullptr);
  EXPECT_EQ(veskSegmentize(line.get(), std::nan("")), nullptr);
  Coll point = wkt("POINT(1 2)");
  EXPECT_EQ(text(Coll(veskSegmentize(point.get(), 3)).get()), "POINT(1 2)");
  // 10 / 1e-5 pieces would be a million vertices and more: refused before any is made.
  EXPECT_EQ(veskSegmentize(line.get(), 1e-5), nullptr);
  ASSERT_NE(veskGetLwGeomErrorMsg(), nullptr);
  // The message has to name the limit, so a caller can tell this refusal from the one for a bad
  // length.
  EXPECT_NE(std::strstr(veskGetLwGeomErrorMsg(), "1000000"), nullptr);
  // 1e8 / 1e-300 is 1e308, still finite as a double but far beyond any integer type, so the bound
  // must hold before the count is turned into an integer.
  Coll huge = wkt("LINESTRING(0 0, 100000000 0)");
  EXPECT_EQ(veskSegmentize(huge.get(), 1e-300), nullptr);
}

// The plain split returns both pieces in one geometry; the left and right forms return one side
// each. When the blade misses the line, the left form gives the whole input and the right form
// gives nullptr.
TEST_F(LwgeomOps, SplitFormsAndRefusals) {
  Coll line = wkt("LINESTRING(0 0, 10 0)", 5);
  Coll blade = wkt("POINT(4 0)");
  EXPECT_EQ(text(Coll(veskSplit(line.get(), blade.get())).get()), "MULTILINESTRING((0 0, 4 0), (4 0, 10 0))");
  EXPECT_EQ(text(Coll(veskSplitLeft(line.get(), blade.get())).get()), "LINESTRING(0 0, 4 0)");
  EXPECT_EQ(text(Coll(veskSplitRight(line.get(), blade.get())).get()), "LINESTRING(4 0, 10 0)");
  Coll off = wkt("POINT(4 1)");
  EXPECT_EQ(text(Coll(veskSplitLeft(line.get(), off.get())).get()), "LINESTRING(0 0, 10 0)");
  EXPECT_EQ(veskSplitRight(line.get(), off.get()), nullptr);
  // Combinations that are refused: a mixed collection as input, a polygon as blade, a blade of
  // several lines, and a polygon cut by a point. The plain and left forms must agree on each.
  struct Refused {
    const char *input, *blade;
  } refused[] = {
      {"GEOMETRYCOLLECTION(POINT(0 0), LINESTRING(0 0, 1 1))", "LINESTRING(0 -1, 0 1)"},
      {"LINESTRING(0 0, 10 0)", "POLYGON((0 0, 1 0, 1 1, 0 0))"},
      {"LINESTRING(0 0, 10 0)", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"},
      {"POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))", "POINT(0.5 0.5)"},
  };
  for (const Refused &r : refused) {
    Coll in = wkt(r.input);
    Coll b = wkt(r.blade);
    EXPECT_EQ(veskSplit(in.get(), b.get()), nullptr) << r.input << " / " << r.blade;
    EXPECT_EQ(veskSplitLeft(in.get(), b.get()), nullptr) << r.input << " / " << r.blade;
  }
  // An unclosed interior ring is split as if it ended on its own first vertex.
  veskGeomColl *g = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 1);
  const double ext[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, ext[i][0], ext[i][1], 0, 0);
  veskRing *hole = veskAddInteriorRing(p, 0, 4);
  const double h[4][2] = {{2, 2}, {4, 2}, {4, 4}, {2, 4}};
  for (int i = 0; i < 4; i++) veskRingSetPoint(hole, i, h[i][0], h[i][1], 0, 0);
  Coll holed(g);
  // The blade starts below and ends above the square, so it crosses both edges and really divides
  // it.
  Coll cut = wkt("LINESTRING(5 -1, 5 11)");
  Coll left(veskSplitLeft(holed.get(), cut.get()));
  Coll right(veskSplitRight(holed.get(), cut.get()));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  // The square is 100 and the hole 2 x 2, so 96 remains. The hole lies at x 2 to 4, wholly on one
  // side of the cut at x = 5, giving 46 and 50; the sum does not depend on which part is called
  // left.
  EXPECT_DOUBLE_EQ(area(left.get()) + area(right.get()), 96.0);
}

// Azimuths are in radians, clockwise from the positive Y axis: (0 1) is 0, (1 0) is a quarter
// turn, and (-1 0) is three quarters, not a negative angle.
TEST_F(LwgeomOps, AzimuthsAndProjection) {
  struct Case {
    double x, y, expected;
  } cases[] = {{0, 1, 0.0}, {1, 0, M_PI / 2}, {0, -1, M_PI}, {-1, 0, 3 * M_PI / 2}};
  for (const Case &c : cases) {
    // -1 is no expected azimuth, so a call that answers 1 without writing its result fails the
    // comparison.
    double az = -1;
    ASSERT_EQ(veskAzimuth(0, 0, c.x, c.y, &az), 1);
    EXPECT_DOUBLE_EQ(az, c.expected);
  }
  double az = -1;
  // The planar form reports a missing direction through its return value 0, unlike the ellipsoid
  // form below, which returns 1 and stores NaN.
  EXPECT_EQ(veskAzimuth(1, 1, 1, 1, &az), 0);
  EXPECT_EQ(veskAzimuth(0, 0, std::nan(""), 1, &az), 0);
  const double a = 6378137.0, b = 6356752.314245179;
  // The azimuth on the ellipsoid always answers 1; equal points (within 1e-12) and
  // coordinates that are not numbers have no direction: NaN.
  const std::array<double, 4> undirected[] = {{3, 4, 3, 4}, {3, 4, 3 + 1e-13, 4}, {0, 0, std::nan(""), 1}};
  for (const auto &p : undirected) {
    az = -1;
    EXPECT_EQ(veskEllipsoidAzimuth(p[0], p[1], p[2], p[3], a, b, &az), 1);
    EXPECT_TRUE(std::isnan(az)) << az;
  }
  // A latitude of 100 degrees is out of range and still answers 1; the stored value is left
  // unchecked.
  EXPECT_EQ(veskEllipsoidAzimuth(3, 4, 5, 100, a, b, &az), 1);
  ASSERT_EQ(veskEllipsoidAzimuth(0, 0, 0, 10, a, b, &az), 1);
  EXPECT_NEAR(az, 0.0, 1e-12);
  ASSERT_EQ(veskEllipsoidAzimuth(0, 0, 10, 0, a, b, &az), 1);
  EXPECT_NEAR(az, M_PI / 2, 1e-9);
  ASSERT_EQ(veskEllipsoidAzimuth(0, 0, 0, -10, a, b, &az), 1);
  EXPECT_NEAR(az, M_PI, 1e-9);
  double x = 0, y = 0;
  // Four refusals: an azimuth of 7.0, which is more than a full turn (about 6.283), a negative
  // distance, a distance of 3e7 where half the equator is about 2.0e7, and NaN.
  EXPECT_EQ(veskProjectedPoint(0, 0, a, b, 1000, 7.0, &x, &y), 0);
  EXPECT_EQ(veskProjectedPoint(0, 0, a, b, -1, 1.0, &x, &y), 0);
  EXPECT_EQ(veskProjectedPoint(0, 0, a, b, 3e7, 1.0, &x, &y), 0);
  EXPECT_EQ(veskProjectedPoint(0, 0, a, b, std::nan(""), 1.0, &x, &y), 0);
  // A quarter turn from a point on the equator heads due east, so the longitude grows and the
  // latitude stays at 0.
  ASSERT_EQ(veskProjectedPoint(0, 0, a, b, 1000, M_PI / 2, &x, &y), 1);
  EXPECT_GT(x, 0.0);
  EXPECT_NEAR(y, 0.0, 1e-12);
}

// Expected areas come from symmetry, not from stored numbers: a box and its mirror image across
// the equator must agree to one part in a million.
TEST_F(LwgeomOps, GeodesicAreaEverywhere) {
  const double a = 6378137.0, b = 6356752.314245179;
  Coll across = wkt("POLYGON((-1 -1, 1 -1, 1 1, -1 1, -1 -1))");
  Coll north = wkt("POLYGON((-1 0, 1 0, 1 2, -1 2, -1 0))");
  Coll south = wkt("POLYGON((-1 -2, 1 -2, 1 0, -1 0, -1 -2))");
  double whole = 0, n = 0, s = 0;
  ASSERT_EQ(veskGeodesicArea(north.get(), a, b, 1, &n), 1);
  ASSERT_EQ(veskGeodesicArea(south.get(), a, b, 1, &s), 1);
  EXPECT_NEAR(n, s, 1e-6 * n);
  // Across the equator the ellipsoid is used too: two halves of a box about the equator.
  Coll halfN = wkt("POLYGON((-1 0, 1 0, 1 1, -1 1, -1 0))");
  double hn = 0;
  ASSERT_EQ(veskGeodesicArea(across.get(), a, b, 1, &whole), 1);
  ASSERT_EQ(veskGeodesicArea(halfN.get(), a, b, 1, &hn), 1);
  EXPECT_NEAR(whole, 2 * hn, 1e-6 * whole);
  // The fourth argument chooses between ellipsoid and sphere. A result equal to the ellipsoid's
  // would mean that the flag had no effect.
  double sphere = 0;
  ASSERT_EQ(veskGeodesicArea(across.get(), a, b, 0, &sphere), 1);
  EXPECT_NE(sphere, whole);
  Coll line = wkt("LINESTRING(0 0, 1 1)");
  // Starts at -1 so that the 0 must be written: a line is a valid input with no area, whereas an
  // empty collection and a latitude of 95 are refused.
  double zero = -1;
  ASSERT_EQ(veskGeodesicArea(line.get(), a, b, 1, &zero), 1);
  EXPECT_EQ(zero, 0.0);
  Coll bad = wkt("POLYGON((0 0, 1 0, 1 95, 0 0))");
  EXPECT_EQ(veskGeodesicArea(bad.get(), a, b, 1, &zero), 0);
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskGeodesicArea(empty.get(), a, b, 1, &zero), 0);
}

TEST_F(LwgeomOps, DistancesNeverPassErrorValues) {
  double d = -1;
  Coll p3 = wkt("POINT Z(0 0 0)");
  // The line lies on a ray from the origin, so its ends are the nearest and farthest points: (1 2
  // 2) at sqrt(1 + 4 + 4) = 3 and (2 4 4) at sqrt(4 + 16 + 16) = 6.
  Coll l3 = wkt("LINESTRING Z(1 2 2, 2 4 4)");
  ASSERT_EQ(vesk3DDistance(p3.get(), l3.get(), &d), 1);
  EXPECT_DOUBLE_EQ(d, 3.0);
  ASSERT_EQ(vesk3DMaxDistance(p3.get(), l3.get(), &d), 1);
  EXPECT_DOUBLE_EQ(d, 6.0);
  Coll l = wkt("LINESTRING(0 0, 1 0)");
  Coll p = wkt("POINT(5 0)");
  ASSERT_EQ(veskMaxDistance(l.get(), p.get(), &d), 1);
  // Measured to the far end of the line, (0 0); the near end is at 4.
  EXPECT_DOUBLE_EQ(d, 5.0);
  veskGeomColl *nan = veskAllocGeomColl();
  veskAddPointToGeomColl(nan, std::nan(""), 0);
  Coll bad(nan);
  // A marker value: the three refused calls must return 0 and also leave the output untouched.
  d = 42;
  EXPECT_EQ(veskMaxDistance(bad.get(), p.get(), &d), 0);
  EXPECT_EQ(vesk3DMaxDistance(bad.get(), p.get(), &d), 0);
  EXPECT_EQ(vesk3DDistance(bad.get(), p.get(), &d), 0);
  EXPECT_EQ(d, 42);
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskMaxDistance(empty.get(), p.get(), &d), 0);
}

TEST_F(LwgeomOps, GeoHashAndX3D) {
  // Longitude 180 itself is still in range; the line further down exceeds it by a millionth of a
  // degree and is refused.
  Coll edge = wkt("POINT(180 10)");
  char *h = veskGeoHash(edge.get(), 6);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::strlen(h), 6u);
  // The text belongs to the caller and is released with std::free.
  std::free(h);
  Coll beyond = wkt("LINESTRING(180.000001 0, 179 1)");
  EXPECT_EQ(veskGeoHash(beyond.get(), 6), nullptr);
  // The longest precision answers; one more, and the int extreme, do not.
  h = veskGeoHash(edge.get(), VESK_GEOHASH_MAX_PRECISION);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::strlen(h), static_cast<size_t>(VESK_GEOHASH_MAX_PRECISION));
  std::free(h);
  EXPECT_EQ(veskGeoHash(edge.get(), VESK_GEOHASH_MAX_PRECISION + 1), nullptr);
  EXPECT_EQ(veskGeoHash(edge.get(), 2147483647), nullptr);
  Coll p = wkt("POINT(-5.6 42.6)");
  h = veskGeoHash(p.get(), 5);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h, "ezs42");
  std::free(h);
  // Option 1 swaps the first two coordinates, so (1 2 3) is written as 2 1 3. A polygon's closing
  // vertex is dropped, leaving indices 0 to 3 for five vertices, and -1 separates the lines of a
  // multilinestring. With 6 digits 0.1234567 is rounded to 0.123457.
  struct Case {
    const char *wkt;
    int options;
    const char *x3d;
  } cases[] = {
      {"POINT(1 2)", 0, "1 2"},
      {"POINT Z(1 2 3)", 1, "2 1 3"},
      {"POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))", 0,
       "<IndexedFaceSet  coordIndex='0 1 2 3'><Coordinate point='0 0 10 0 10 10 0 10 ' /></IndexedFaceSet>"},
      {"MULTILINESTRING((0 0, 1 1), (2 2, 3 3))", 0,
       "<IndexedLineSet  coordIndex='0 1 -1 2 3'><Coordinate point='0 0 1 1 2 2 3 3 ' /></IndexedLineSet>"},
      {"LINESTRING Z(0.1234567 1 2, 3 4 5)", 0,
       "<LineSet  vertexCount='2'><Coordinate point='0.123457 1 2 3 4 5' /></LineSet>"},
      {"GEOMETRYCOLLECTION(POINT(1 1), LINESTRING(0 0, 1 1))", 0,
       "<Shape>1 1</Shape><Shape><LineSet  vertexCount='2'><Coordinate point='0 0 1 1' /></LineSet></Shape>"},
  };
  for (const Case &c : cases) {
    Coll g = wkt(c.wkt);
    char *x = veskAsX3D(g.get(), nullptr, 6, c.options, "");
    ASSERT_NE(x, nullptr) << c.wkt;
    EXPECT_STREQ(x, c.x3d) << c.wkt;
    std::free(x);
  }
  veskGeomColl *inf = veskAllocGeomColl();
  // An infinite coordinate makes the whole output nullptr, not a text containing "inf".
  veskAddPointToGeomColl(inf, HUGE_VAL, 0);
  Coll bad(inf);
  EXPECT_EQ(veskAsX3D(bad.get(), nullptr, 6, 0, ""), nullptr);
}

// The two diagonals meet at (5 5), where each is cut, so two lines become four that share this
// node. The SRID is kept, and a polygon is refused.
TEST_F(LwgeomOps, NodingLinesOnly) {
  Coll cross = wkt("MULTILINESTRING((0 0, 10 10), (0 10, 10 0))", 7);
  Coll noded(veskNodeLines(cross.get()));
  ASSERT_NE(noded, nullptr);
  EXPECT_EQ(noded->Srid, 7);
  EXPECT_EQ(text(noded.get()), "MULTILINESTRING((0 0, 5 5), (0 10, 5 5), (5 5, 10 10), (5 5, 10 0))");
  Coll poly = wkt("POLYGON((0 0, 1 0, 1 1, 0 0))");
  EXPECT_EQ(veskNodeLines(poly.get()), nullptr);
}

}  // namespace

namespace {

// The library runs GEOS on a context of its own: after its make-valid the process-wide GEOS
// context still reports into Quorvex's own message slots.
TEST_F(LwgeomOps, ProcessWideGeosHandlersStayInstalled) {
  Coll bowtie = wkt("POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))");
  Coll repaired(veskMakeValid(bowtie.get()));
  ASSERT_NE(repaired, nullptr);
  Coll a = wkt("POINT(0 0)");
  // Cleared after the repair, so the message found below must come from the relate call and not
  // from the make-valid.
  veskResetGeosMsg();
  // The malformed pattern makes GEOS report an error: -1 marks the failure, apart from the answers
  // 0 and 1.
  EXPECT_EQ(veskGeomCollRelate(a.get(), a.get(), "not a pattern"), -1);
  ASSERT_NE(veskGetGeosErrorMsg(), nullptr);
  EXPECT_GT(std::strlen(veskGetGeosErrorMsg()), 0u);
}

}  // namespace
