// The make-valid family (MakeValid, ST_MakeValid, MakeValidDiscarded, ST_MakeValidDiscarded)
// through SQL: polygons of n overlapping rings (whose repair grows about as the cube of n) are
// answered below the bounds and refused with an error naming the bound past them; an input
// GEOS does not take answers NULL; a collection holding a polygon on two equal vertices is
// repaired without leaking (LeakSanitizer judges in the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "quorvex/geometry/work_bounds.h"
#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

const std::vector<std::string> kNames = {"MakeValid", "ST_MakeValid", "MakeValidDiscarded", "ST_MakeValidDiscarded"};

std::string overlappingRings(int n) {
  std::string wkt = "POLYGON(";
  for (int i = 0; i < n; i++) {
    const std::string x = std::to_string(i + 1);
    wkt += std::string(i > 0 ? "," : "") + "(0 0," + x + " 0," + x + " 1,0 0)";
  }
  return wkt + ")";
}

TEST(MakeValidBounds, OverlappingRings) {
  Connection c(":memory:");
  const std::string refusal = "the input's rings meet one another (or themselves) at more than " +
                              std::to_string(VESK_MAKE_VALID_MAX_CONTACTS) + " places";
  // 20 rings meet at 1,140 places, 50 at 7,350.
  for (const int n : {20, 50, 200, 2000}) {
    for (const std::string &name : kNames) {
      const std::string answer =
          c.run("SELECT ST_GeometryType(" + name + "(GeomFromText('" + overlappingRings(n) + "'))) IS NOT NULL");
      if (n == 20) {
        EXPECT_EQ(answer.find("<error"), std::string::npos) << name << " of " << n << " rings: " << answer;
        if (name.find("Discarded") == std::string::npos) {
          EXPECT_EQ(answer, "1|") << name;
        }
      } else {
        EXPECT_EQ(answer, "<error: " + name + "() error: " + refusal + ">") << name << " of " << n << " rings";
      }
    }
  }
}

TEST(MakeValidBounds, RingsAndVertices) {
  Connection c(":memory:");
  // Many rings that never meet (a valid polygon with holes) pass the count of places but not
  // the count of rings.
  auto holes = [](int n) {
    std::string wkt = "POLYGON((0 0, 100000 0, 100000 10, 0 10, 0 0)";
    for (int i = 0; i < n; i++) {
      const std::string x0 = std::to_string(3 * i + 1), x1 = std::to_string(3 * i + 2);
      wkt += ",(" + x0 + " 1," + x0 + " 2," + x1 + " 2," + x1 + " 1," + x0 + " 1)";
    }
    return wkt + ")";
  };
  EXPECT_EQ(c.run("SELECT NumInteriorRings(MakeValid(GeomFromText('" + holes(2000) + "')))"), "2000|");
  EXPECT_EQ(c.run("SELECT MakeValid(GeomFromText('" + holes(VESK_MAKE_VALID_MAX_RINGS) + "'))"),
            "<error: MakeValid() error: the input holds more than " + std::to_string(VESK_MAKE_VALID_MAX_RINGS) +
                " rings>");
  // A ring of more vertices than the bound.
  std::string ring = "POLYGON((0 0";
  for (int i = 1; i < VESK_MAKE_VALID_MAX_VERTICES; i++) ring += "," + std::to_string(i) + " 1";
  ring += ", " + std::to_string(VESK_MAKE_VALID_MAX_VERTICES) + " 0, 0 0))";
  EXPECT_EQ(c.run("SELECT ST_MakeValidDiscarded(GeomFromText('" + ring + "'))"),
            "<error: ST_MakeValidDiscarded() error: the input's rings hold more than " +
                std::to_string(VESK_MAKE_VALID_MAX_VERTICES) + " vertices>");
}

TEST(MakeValidBounds, RefusedCoordinatesAnswerNull) {
  Connection c(":memory:");
  for (const std::string &name : kNames) {
    for (const char *wkt :
         {"LINESTRING(1e-130 1e-130, 5 5)", "POLYGON((0 0, 1e-130 5, 5 5, 5 0, 0 0))", "POINT(1e200 0)"}) {
      EXPECT_EQ(c.run("SELECT " + name + "(GeomFromText('" + wkt + "'))"), "<null>|") << name << " of " << wkt;
    }
    // One such row no longer fails the whole query.
    EXPECT_EQ(c.run("SELECT count(*), count(" + name +
                    "(g)) FROM (SELECT GeomFromText('LINESTRING(1e-130 1e-130, "
                    "5 5)') AS g UNION ALL SELECT GeomFromText('POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))'))"),
              std::string("2|") + (name.find("Discarded") != std::string::npos ? "0|" : "1|"))
        << name;
  }
}

TEST(MakeValidBounds, CollectionWithATwoVertexPolygon) {
  Connection c(":memory:");
  // GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1), POLYGON((0 0, 0 0))) as WKB (the WKT
  // reader refuses a ring of two vertices).
  const std::string g =
      "GeomFromWKB(x'0107000000030000000101000000000000000000F03F0000000000000040010200000002000000000000000000000000"
      "00000000000000000000000000F03F000000000000F03F01030000000100000002000000000000000000000000000000000000000000"
      "00000000000000000000000000000000')";
  ASSERT_EQ(c.run("SELECT AsText(" + g + ")"),
            "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1), POLYGON((0 0, 0 0)))|");
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(c.run("SELECT AsText(ST_MakeValidDiscarded(" + g + "))"),
              "GEOMETRYCOLLECTION(POINT(1 2), POINT(0 0), LINESTRING(0 0, 1 1))|");
    // The repair is a collection of three members: no valid part of the input's kind.
    EXPECT_EQ(c.run("SELECT AsText(MakeValid(" + g + "))"),
              "<error: MakeValid error - LWGEOM reports: Unknown Reason\n>");
  }
}

// The tree that counts where rings meet, against every pair of segments compared directly,
// over seeded random polygons whose counts fall on both sides of the bound: the same verdict.
struct Segment {
  double x0, y0, x1, y1;
  int ring, index, last;
};

int side(double ax, double ay, double bx, double by, double cx, double cy) {
  const double d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// Two segments that meet at an end they share and nowhere else: the place is that end, counted
// once however many segments end there.
bool meetOnlyAtSharedEnd(const Segment &s, const Segment &t, std::set<std::pair<double, double>> &ends) {
  const std::pair<double, double> se[2] = {{s.x0, s.y0}, {s.x1, s.y1}}, te[2] = {{t.x0, t.y0}, {t.x1, t.y1}};
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++) {
      if (se[a] != te[b]) continue;
      const auto p = se[a], sOther = se[1 - a], tOther = te[1 - b];
      const bool along = side(p.first, p.second, sOther.first, sOther.second, tOther.first, tOther.second) == 0;
      const double dot = (sOther.first - p.first) * (tOther.first - p.first) +
                         (sOther.second - p.second) * (tOther.second - p.second);
      if (along && dot >= 0) return false;
      ends.insert(p);
      return true;
    }
  return false;
}

long long meetingPlaces(const std::vector<std::vector<std::pair<double, double>>> &rings) {
  std::vector<Segment> all;
  for (size_t r = 0; r < rings.size(); r++) {
    // Repeated consecutive vertices taken once.
    std::vector<std::pair<double, double>> ring;
    for (const auto &v : rings[r])
      if (ring.empty() || ring.back() != v) ring.push_back(v);
    const int n = static_cast<int>(ring.size());
    for (int i = 1; i < n; i++)
      all.push_back(
          {ring[i - 1].first, ring[i - 1].second, ring[i].first, ring[i].second, static_cast<int>(r), i - 1, n - 2});
  }
  long long count = 0;
  std::set<std::pair<double, double>> ends;
  for (size_t i = 0; i < all.size(); i++) {
    for (size_t j = 0; j < i; j++) {
      const Segment &s = all[i], &t = all[j];
      if (std::max(s.x0, s.x1) < std::min(t.x0, t.x1) || std::max(t.x0, t.x1) < std::min(s.x0, s.x1) ||
          std::max(s.y0, s.y1) < std::min(t.y0, t.y1) || std::max(t.y0, t.y1) < std::min(s.y0, s.y1))
        continue;
      if (s.ring == t.ring && (std::abs(s.index - t.index) == 1 || std::abs(s.index - t.index) == s.last)) continue;
      const int o1 = side(s.x0, s.y0, s.x1, s.y1, t.x0, t.y0), o2 = side(s.x0, s.y0, s.x1, s.y1, t.x1, t.y1);
      const int o3 = side(t.x0, t.y0, t.x1, t.y1, s.x0, s.y0), o4 = side(t.x0, t.y0, t.x1, t.y1, s.x1, s.y1);
      if ((o1 != o2 && o3 != o4) || o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) {
        if (!meetOnlyAtSharedEnd(s, t, ends)) count++;
      }
    }
  }
  return count + static_cast<long long>(ends.size());
}

TEST(MakeValidBounds, SweepCountAgainstEveryPair) {
  std::mt19937 random(74);
  int refused = 0, taken = 0;
  for (int round = 0; round < 120; round++) {
    // Integer coordinates on a small grid make touches and collinear overlaps common.
    const int grid = round % 3 == 0 ? 8 : 1000;
    std::uniform_int_distribution<int> coordinate(0, grid);
    const int rings = 1 + round % 4;
    const int vertices = 10 + static_cast<int>(random() % 90);
    std::vector<std::vector<std::pair<double, double>>> shape;
    std::string wkt = "POLYGON(";
    for (int r = 0; r < rings; r++) {
      std::vector<std::pair<double, double>> ring;
      for (int i = 0; i < vertices; i++) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        ring.emplace_back(x, y);
      }
      ring.push_back(ring.front());
      wkt += std::string(r > 0 ? "," : "") + "(";
      for (size_t i = 0; i < ring.size(); i++)
        wkt += (i > 0 ? "," : "") + std::to_string(ring[i].first) + " " + std::to_string(ring[i].second);
      wkt += ")";
      shape.push_back(ring);
    }
    wkt += ")";
    veskGeomColl *g = veskParseWkt(wkt.c_str(), -1);
    ASSERT_NE(g, nullptr) << wkt;
    const long long places = meetingPlaces(shape);
    const bool expected = places > VESK_MAKE_VALID_MAX_CONTACTS;
    const char *refusal = quorvex::makeValidRefusal(g);
    EXPECT_EQ(refusal != nullptr, expected) << places << " places in " << wkt;
    (expected ? refused : taken)++;
    veskFreeGeomColl(g);
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(taken, 10);
}

}  // namespace
