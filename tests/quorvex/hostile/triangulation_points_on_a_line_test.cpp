// The triangulation bound (20,000 vertices for DelaunayTriangulation and VoronojDiagram)
// against points on one straight line, exactly or within 1e-9: no triangle exists, GEOS gives
// up, and the call answers NULL, but only after 2.3-2.7 s at 19,999 points on the release
// build (a square outline, the worst input the bound was set by, takes about 1.8 s). Intended:
// refused (an error naming why) before GEOS works on them; the *_Breaks case fails today.
#include <gtest/gtest.h>

#include <string>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

TEST(TriangulationBoundsBreaks, PointsOnALineAnswerNullAfterSeconds_Breaks) {
  Connection c(":memory:");
  std::string exact = "MULTIPOINT(", near = "LINESTRING(";
  for (int i = 0; i < 19999; i++) {
    exact += std::string(i > 0 ? "," : "") + "(" + std::to_string(i) + " 0)";
    near += std::string(i > 0 ? "," : "") + std::to_string(i) + (i % 2 != 0 ? " 1e-9" : " 0");
  }
  // Below the bound, answered as before: 19,999 points on a parabola.
  std::string parabola = "MULTIPOINT(";
  for (int i = 0; i < 19999; i++)
    parabola += std::string(i > 0 ? "," : "") + "(" + std::to_string(i) + " " + std::to_string(i * 1e-6 * i) + ")";
  EXPECT_EQ(c.run("SELECT DelaunayTriangulation(GeomFromText(?)) IS NOT NULL", (parabola + ")").c_str()), "1|");
  for (const std::string &wkt : {exact + ")", near + ")"}) {
    for (const std::string name : {"DelaunayTriangulation", "VoronojDiagram"}) {
      const std::string answer = c.run("SELECT " + name + "(GeomFromText(?)) IS NULL", wkt.c_str());
      EXPECT_EQ(answer.find("<error: " + name + "() error: the input"), 0u)
          << name << " of " << wkt.substr(0, 40) << "...: answered " << answer << " after GEOS's work";
    }
  }
}

}  // namespace
