// What the GEOS-based SQL functions answer for an input GEOS is never handed (a vertex whose
// ordinate is tiny but not zero) and for inputs past the triangulation bounds. The predicates'
// bounding-rectangle pre-tests decide before the refusal: where the rectangles decide, the
// answer is theirs (0 or 1); only a pair that passes them reaches the refusal (-1). Relate has
// no pre-test. Each case runs in both argument orders, through SQL (prepared forms on the
// connection) and through the plain C forms.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

struct Coll {
  veskGeomColl *g;
  explicit Coll(const std::string &wkt) : g(veskParseWkt(wkt.c_str(), -1)) {
    if (g != nullptr) veskMbrGeometry(g);
  }
  ~Coll() { veskFreeGeomColl(g); }
  Coll(const Coll &) = delete;
  Coll &operator=(const Coll &) = delete;
};

using Plain = int (*)(const veskGeomColl *, const veskGeomColl *);

struct Predicate {
  const char *name;
  Plain plain;
};

const std::vector<Predicate> kPredicates = {{"Equals", veskGeomCollEquals},     {"Intersects", veskGeomCollIntersects},
                                            {"Disjoint", veskGeomCollDisjoint}, {"Overlaps", veskGeomCollOverlaps},
                                            {"Crosses", veskGeomCollCrosses},   {"Touches", veskGeomCollTouches},
                                            {"Within", veskGeomCollWithin},     {"Contains", veskGeomCollContains},
                                            {"Covers", veskGeomCollCovers},     {"CoveredBy", veskGeomCollCoveredBy}};

// A line with one vertex at 1e-130: refused by the conversion to GEOS.
const char kRefused[] = "LINESTRING(1e-130 1e-130, 5 5)";

struct Case {
  const char *row;
  const char *other;
  // The answers of the ten predicates (in kPredicates' order) and Relate for (refused, other),
  // then for (other, refused).
  std::vector<int> forward, backward;
};

TEST(RefusedInput, RectanglePretestsDecideFirst) {
  const std::vector<Case> cases = {
      // Rectangles apart: every pre-test decides; only Relate is left, and refuses.
      {"far from",
       "POLYGON((10 10, 20 10, 20 20, 10 20, 10 10))",
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1},
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1}},
      // Rectangles sharing the corner (5 5): the intersection pre-test passes, containment not.
      {"touching",
       "POLYGON((5 5, 20 5, 20 20, 5 20, 5 5))",
       {0, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1},
       {0, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1}},
      // The line's rectangle inside the window's: containment passes one way only.
      {"inside",
       "POLYGON((-10 -10, 20 -10, 20 20, -10 20, -10 -10))",
       {0, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1},
       {0, -1, -1, -1, -1, -1, 0, -1, -1, 0, -1}},
  };
  Connection c(":memory:");
  Coll refused(kRefused);
  ASSERT_NE(refused.g, nullptr);
  for (const Case &k : cases) {
    Coll other(k.other);
    ASSERT_NE(other.g, nullptr);
    for (int order = 0; order < 2; order++) {
      const std::vector<int> &expected = order == 0 ? k.forward : k.backward;
      const std::string a = std::string("GeomFromText('") + (order == 0 ? kRefused : k.other) + "')";
      const std::string b = std::string("GeomFromText('") + (order == 0 ? k.other : kRefused) + "')";
      const veskGeomColl *ga = order == 0 ? refused.g : other.g;
      const veskGeomColl *gb = order == 0 ? other.g : refused.g;
      for (size_t p = 0; p < kPredicates.size(); p++) {
        const std::string row = std::string(k.row) + (order == 0 ? ", refused first: " : ", refused second: ") +
                                kPredicates[p].name;
        for (const std::string prefix : {"", "ST_"}) {
          EXPECT_EQ(c.run("SELECT " + prefix + kPredicates[p].name + "(" + a + ", " + b + ")"),
                    std::to_string(expected[p]) + "|")
              << row << " (SQL " << prefix << ")";
        }
        EXPECT_EQ(kPredicates[p].plain(ga, gb), expected[p]) << row << " (C)";
      }
      EXPECT_EQ(c.run("SELECT Relate(" + a + ", " + b + ", 'FF*FF****')"), std::to_string(expected.back()) + "|")
          << k.row << " Relate";
      EXPECT_EQ(veskGeomCollRelate(ga, gb, "FF*FF****"), expected.back()) << k.row << " Relate (C)";
    }
  }
  // The query that selected a far line through -1 read as true.
  EXPECT_EQ(c.run("SELECT count(*) FROM (SELECT GeomFromText('" + std::string(kRefused) +
                  "') AS g) WHERE Intersects(g, BuildMbr(10, 10, 20, 20))"),
            "0|");
}

// Scattered points (n log n for GEOS) at three sizes: answered up to the bounds, refused with
// the bound's text beyond them.
TEST(RefusedInput, TriangulationBoundsBySize) {
  Connection c(":memory:");
  std::mt19937 random(74);
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  for (const int n : {12000, 50000, 200000}) {
    std::string wkt = "MULTIPOINT(";
    for (int i = 0; i < n; i++) {
      if (i > 0) wkt += ",";
      wkt += std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random));
    }
    wkt += ")";
    const std::string g = "GeomFromText('" + wkt + "')";
    const std::map<std::string, int> bounds = {{"DelaunayTriangulation", VESK_TRIANGULATION_MAX_VERTICES},
                                               {"ConcaveHull", VESK_CONCAVE_HULL_MAX_VERTICES}};
    for (const auto &[name, bound] : bounds) {
      const std::string answer = c.run("SELECT ST_GeometryType(" + name + "(" + g + ")) IS NOT NULL");
      if (n <= bound)
        EXPECT_EQ(answer, "1|") << name << " of " << n << " points";
      else
        EXPECT_EQ(answer,
                  "<error: " + name + "() error: the input holds more than " + std::to_string(bound) + " vertices>")
            << name << " of " << n << " points";
    }
  }
}

}  // namespace
