// The triangulation (DelaunayTriangulation, VoronojDiagram) of points on one straight line: no
// triangle exists and GEOS answers none, but only after work growing as the square of the points
// (2.2-2.7 s at 19,999 points on the release build). Points exactly on one line (or one point
// repeated) are recognised first, in one pass, and answered as GEOS would at once; points near a
// line still go to GEOS, which decides. A seeded generator checks the recognition against GEOS
// itself: wherever the shortcut answers, GEOS finds no triangle.
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

TEST(TriangulationPointsOnALine, AnsweredWithoutTheTriangulation) {
  Connection c(":memory:");
  std::string exact = "MULTIPOINT(", sloped = "LINESTRING(", same = "MULTIPOINT(";
  for (int i = 0; i < 19999; i++) {
    exact += std::string(i > 0 ? "," : "") + "(" + std::to_string(i) + " 0)";
    sloped += std::string(i > 0 ? "," : "") + std::to_string(3 * i) + " " + std::to_string(-7 * i + 5);
    same += std::string(i > 0 ? "," : "") + "(2.5 -1)";
  }
  // Below the bound, answered as before: 19,999 points on a parabola.
  std::string parabola = "MULTIPOINT(";
  for (int i = 0; i < 19999; i++)
    parabola += std::string(i > 0 ? "," : "") + "(" + std::to_string(i) + " " + std::to_string(i * 1e-6 * i) + ")";
  EXPECT_EQ(c.run("SELECT DelaunayTriangulation(GeomFromText(?)) IS NOT NULL", (parabola + ")").c_str()), "1|");
  for (const std::string &wkt : {exact + ")", sloped + ")", same + ")"}) {
    for (const std::string name : {"DelaunayTriangulation", "VoronojDiagram"})
      EXPECT_EQ(c.run("SELECT " + name + "(GeomFromText(?)) IS NULL", wkt.c_str()), "1|")
          << name << " of " << wkt.substr(0, 40);
    // The edges of points on a line exist: GEOS gives them, as before.
    EXPECT_EQ(c.run("SELECT NumGeometries(DelaunayTriangulation(GeomFromText(?), 1)) > 0", (exact + ")").c_str()),
              "1|");
  }
  // Near a line (within 1e-9): GEOS decides, and finds no triangle away from its frame.
  std::string near = "LINESTRING(";
  for (int i = 0; i < 2000; i++)
    near += std::string(i > 0 ? "," : "") + std::to_string(i) + (i % 2 != 0 ? " 1e-9" : " 0");
  for (const std::string name : {"DelaunayTriangulation", "VoronojDiagram"})
    EXPECT_EQ(c.run("SELECT " + name + "(GeomFromText(?)) IS NULL", (near + ")").c_str()), "1|") << name;
}

// GEOS's own triangulation of the points: whether it holds a triangle.
bool geosHasTriangle(GEOSContextHandle_t h, const std::string &wkt) {
  GEOSGeometry *g = GEOSGeomFromWKT_r(h, wkt.c_str());
  if (g == nullptr) return false;
  GEOSGeometry *t = GEOSDelaunayTriangulation_r(h, g, 0.0, 0);
  GEOSGeom_destroy_r(h, g);
  const bool has = t != nullptr && GEOSisEmpty_r(h, t) == 0 && GEOSGetNumGeometries_r(h, t) > 0;
  if (t != nullptr) GEOSGeom_destroy_r(h, t);
  return has;
}

TEST(TriangulationPointsOnALine, SameAnswerAsGeosOverGeneratedPoints) {
  Connection c(":memory:");
  GEOSContextHandle_t h = GEOS_init_r();
  std::mt19937 random(74);
  std::uniform_int_distribution<int> small(-50, 50);
  int onLine = 0, off = 0;
  for (int round = 0; round < 300; round++) {
    const int n = 3 + static_cast<int>(random() % 40);
    // A line through a point with a direction: small integers, or binary fractions scaled far
    // from 1 (exact in doubles), or decimal fractions (not exact: the shortcut must not fire
    // unless the points really are on one line).
    const double scale = std::ldexp(1.0, small(random) * 8);
    const double ax = small(random) * scale, ay = small(random) * scale;
    double dx = small(random) * scale / 4, dy = small(random) * scale / 4;
    if (round % 7 == 0) dx = 0;
    if (round % 11 == 0) dy = 0;
    const bool decimal = round % 5 == 1;
    std::string wkt = "MULTIPOINT(";
    for (int i = 0; i < n; i++) {
      const double k = decimal ? small(random) * 0.1 : small(random);
      double x = ax + k * dx, y = ay + k * dy;
      // Now and then one point off the line by the least step.
      if (round % 4 == 3 && i == n / 2) y = std::nextafter(y, HUGE_VAL);
      wkt += std::string(i > 0 ? "," : "") + "(" + number(x) + " " + number(y) + ")";
    }
    wkt += ")";
    const bool geos = geosHasTriangle(h, wkt);
    const std::string ours = c.run("SELECT DelaunayTriangulation(GeomFromText(?)) IS NOT NULL", wkt.c_str());
    EXPECT_EQ(ours, geos ? "1|" : "0|") << wkt;
    // No triangle, no diagram (with triangles the diagram is built as before, and may still
    // find none on slivers).
    if (!geos) {
      EXPECT_EQ(c.run("SELECT VoronojDiagram(GeomFromText(?)) IS NULL", wkt.c_str()), "1|") << wkt;
    }
    (geos ? off : onLine)++;
  }
  GEOS_finish_r(h);
  EXPECT_GT(onLine, 50);
  EXPECT_GT(off, 10);
}

}  // namespace
