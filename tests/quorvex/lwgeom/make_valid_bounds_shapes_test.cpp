// The make-valid bounds against inputs chosen to miss them: valid polygons whose long side by
// side segments would make a count of meeting places by a sweep in X quadratic (the count's
// tree finds the few pairs whose boxes overlap, and the repair answers), and valid everyday
// polygons whose repair is immediate (repeated vertices, holes touching at corners): answered.
#include <gtest/gtest.h>

#include <string>

#include "quorvex/geometry/work_bounds.h"
#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

std::string ring(const std::string &points) { return "(" + points + ")"; }

// A comb of n teeth: every tooth is two horizontal segments spanning nearly all of the X
// extent, at its own Y. A valid polygon of 4n + 3 vertices; no two segments that are not
// neighbours meet, but every horizontal segment overlaps every other in X.
std::string comb(int n) {
  std::string pts = "0 0";
  for (int k = 0; k < n; k++) {
    const std::string y0 = std::to_string(2 * k), y1 = std::to_string(2 * k + 1), y2 = std::to_string(2 * k + 2);
    pts += ",1000 " + y0 + ",1000 " + y1 + ",1 " + y1 + ",1 " + y2;
  }
  pts += ",0 " + std::to_string(2 * n) + ",0 0";
  return "POLYGON(" + ring(pts) + ")";
}

// The same comb turned a quarter: its teeth are vertical, and the sweep in X is cheap.
std::string turnedComb(int n) {
  std::string pts = "0 0";
  for (int k = 0; k < n; k++) {
    const std::string x0 = std::to_string(2 * k), x1 = std::to_string(2 * k + 1), x2 = std::to_string(2 * k + 2);
    pts += "," + x0 + " 1000," + x1 + " 1000," + x1 + " 1," + x2 + " 1";
  }
  pts += "," + std::to_string(2 * n) + " 0,0 0";
  return "POLYGON(" + ring(pts) + ")";
}

// 40,003 vertices, under a sixth of the vertex bound: a count by a sweep in X, whose active list
// kept every horizontal segment, took 2.4 s on the release build (60,003 vertices 5.2 s, 120,003
// vertices 23.6 s: quadratic); the tree of segment boxes looks at the pairs near each other only,
// so the comb is answered as the turned comb is.
TEST(MakeValidBoundsShapes, LongSideBySideSegmentsAnsweredLikeTheTurnedComb) {
  Connection c(":memory:");
  const std::string valid = c.run("SELECT ST_IsValid(GeomFromText(?))", turnedComb(10000).c_str());
  ASSERT_EQ(valid, "1|");
  EXPECT_EQ(c.run("SELECT ST_IsValid(GeomFromText(?))", comb(10000).c_str()), "1|");
  EXPECT_EQ(c.run("SELECT NumPoints(ExteriorRing(ST_MakeValid(GeomFromText(?))))", turnedComb(10000).c_str()),
            "40003|");
  EXPECT_EQ(c.run("SELECT NumPoints(ExteriorRing(ST_MakeValid(GeomFromText(?))))", comb(10000).c_str()), "40003|");
  // Many small polygons: 10,000 disjoint rectangles 1000 x 1, one above the other (50,000
  // vertices; 2.3 s through the sweep).
  std::string strips = "MULTIPOLYGON(";
  for (int i = 0; i < 10000; i++) {
    const std::string y0 = std::to_string(2 * i), y1 = std::to_string(2 * i + 1);
    strips += std::string(i > 0 ? "," : "") + "((0 " + y0 + ",1000 " + y0 + ",1000 " + y1 + ",0 " + y1 + ",0 " + y0 +
              "))";
  }
  strips += ")";
  EXPECT_EQ(c.run("SELECT NumGeometries(ST_MakeValid(GeomFromText(?)))", strips.c_str()), "10000|");
}

// n - 1 square holes touching one another at corners along the diagonal of a square: valid.
std::string diagonalHoles(int n) {
  const std::string side = std::to_string(n + 1);
  std::string wkt = "POLYGON((0 0," + side + " 0," + side + " " + side + ",0 " + side + ",0 0)";
  for (int i = 1; i < n; i++) {
    const std::string a = std::to_string(i), b = std::to_string(i + 1);
    wkt += ",(" + a + " " + a + "," + b + " " + a + "," + b + " " + b + "," + a + " " + b + "," + a + " " + a + ")";
  }
  return wkt + ")";
}

// A square whose top edge repeats the vertex (5 10) n times.
std::string repeatedVertex(int n) {
  std::string pts = "0 0,10 0,10 10";
  for (int i = 0; i < n; i++) pts += ",5 10";
  return "POLYGON(" + ring(pts + ",0 10,0 0") + ")";
}

// Valid polygons whose repair is immediate, once refused by the count of meeting places: a ring
// with a vertex repeated 64 times (the zero-length segments met one another at the vertex: about
// n^2 / 2 places; the count now takes repeated vertices once) and 599 square holes touching at
// corners along a diagonal (four pairs of segments at each corner; now one place a corner).
TEST(MakeValidBoundsShapes, ValidEverydayPolygonsAnswered) {
  Connection c(":memory:");
  const struct {
    const char *name;
    std::string below, above, areaBelow, areaAbove;
  } rows[] = {
      {"a repeated vertex", repeatedVertex(60), repeatedVertex(64), "100", "100"},
      {"holes touching at corners", diagonalHoles(300), diagonalHoles(600), "90302", "360602"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(c.run("SELECT ST_IsValid(GeomFromText(?))", row.above.c_str()), "1|") << row.name;
    for (const char *name : {"MakeValid", "ST_MakeValid"}) {
      const std::string sql = std::string("SELECT CAST(round(ST_Area(") + name + "(GeomFromText(?)))) AS INTEGER)";
      EXPECT_EQ(c.run(sql, row.below.c_str()), row.areaBelow + "|") << row.name << " below the bound, " << name;
      EXPECT_EQ(c.run(sql, row.above.c_str()), row.areaAbove + "|") << row.name << ", " << name;
    }
  }
}

}  // namespace
