// Shared paths, linear referencing, shortest lines, triangulations, Voronoi diagrams,
// concave hulls and grids at the C interface: the plain and the reentrant form give the same
// answers, an invalid cache gives the failure value without touching any slot, and the work
// bounds refuse with a text in the auxiliary slot of the form in use.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "geos_test_util.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/vertex.h"

using namespace geostest;

namespace {

// Null is turned into a text of its own, so a refusal can be compared like any other answer. The
// buffer's text is copied before the reset, and a null Text is replaced because a std::string
// cannot be built from a null pointer.
std::string text(const veskGeomColl *g) {
  if (g == nullptr) return "<null>";
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, g);
  std::string s = buf.Text != nullptr ? buf.Text : "";
  veskOutBufferReset(&buf);
  return s;
}

// Each test gets a fresh cache that is not attached to any database, so messages left in its slots
// cannot come from another test. If the allocation fails, the fatal assertion in SetUp keeps the
// test body from running.
class AdvancedOps : public testing::Test {
 protected:
  void SetUp() override {
    cache_ = quorvex_alloc_connection();
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override { quorvex::freeConnectionCache(cache_); }
  ConnectionCache *cache_ = nullptr;
};

// One binary operation in both forms: the same text from each.
template <typename Plain, typename Reentrant>
std::string both(ConnectionCache *cache, Plain plain, Reentrant reentrant, const char *a, const char *b) {
  // Both forms work on the same parsed inputs. Two refusals also agree, as "<null>", and a
  // disagreement is recorded without stopping, so the caller still compares the plain form's text
  // with its expected value.
  Coll g1 = wkt(a), g2 = wkt(b);
  Coll p(plain(g1.get(), g2.get()));
  Coll r(reentrant(cache, g1.get(), g2.get()));
  EXPECT_EQ(text(p.get()), text(r.get())) << a << " / " << b;
  return text(p.get());
}

TEST_F(AdvancedOps, SharedPathsAndShortestLines) {
  // The two parts of the second input run towards each other and meet at (10,0). The shared
  // stretch still comes back as one merged line that keeps (10,0) as a vertex.
  EXPECT_EQ(both(cache_, veskSharedPaths, veskSharedPaths_r, "LINESTRING(0 0, 20 0)",
                 "MULTILINESTRING((0 0, 10 0), (20 0, 10 0))"),
            "MULTILINESTRING((0 0, 10 0, 20 0))");
  EXPECT_EQ(both(cache_, veskSharedPaths, veskSharedPaths_r, "POINT(0 0)", "LINESTRING(0 0, 1 0)"), "<null>");
  // The lines are parallel, so every perpendicular between them has length 1. The expected text
  // pins the one that is returned, at x = 0.
  EXPECT_EQ(both(cache_, veskShortestLine, veskShortestLine_r, "LINESTRING(0 0, 10 0)", "LINESTRING(0 1, 10 1)"),
            "LINESTRING(0 0, 0 1)");
  // Where the inputs cross the distance is 0, and the answer is a line with two equal vertices,
  // not null.
  EXPECT_EQ(both(cache_, veskShortestLine, veskShortestLine_r, "LINESTRING(0 0, 10 10)", "LINESTRING(0 10, 10 0)"),
            "LINESTRING(5 5, 5 5)");
  // Height rises from 0 to 10 along the line, so the near end at x = 5 gets an interpolated Z of
  // 5. The point has no Z and contributes 0.
  EXPECT_EQ(both(cache_, veskShortestLine, veskShortestLine_r, "LINESTRING Z(0 0 0, 10 0 10)", "POINT(5 5)"),
            "LINESTRING Z(5 0 5, 5 5 0)");
  Coll a = wkt("POINT(0 0)");
  EXPECT_EQ(veskShortestLine_r(nullptr, a.get(), a.get()), nullptr);
  EXPECT_EQ(veskSharedPaths_r(nullptr, a.get(), a.get()), nullptr);
}

TEST_F(AdvancedOps, LinearReferencing) {
  Coll line = wkt("LINESTRING(0 0, 10 0)");
  Coll point = wkt("POINT(5 5)");
  // (5,5) projects to (5,0), which is 5 of 10 along the line, so the fraction is 0.5. A valid
  // fraction lies between 0 and 1, which leaves -1 free to signal failure.
  EXPECT_DOUBLE_EQ(veskLineLocatePoint(line.get(), point.get()), 0.5);
  EXPECT_DOUBLE_EQ(veskLineLocatePoint_r(cache_, line.get(), point.get()), 0.5);
  EXPECT_EQ(veskLineLocatePoint_r(nullptr, line.get(), point.get()), -1.0);
  // Zero length: no division, -1.
  Coll dot = wkt("LINESTRING(3 3, 3 3)");
  EXPECT_EQ(veskLineLocatePoint(dot.get(), point.get()), -1.0);
  EXPECT_EQ(veskLineLocatePoint_r(cache_, dot.get(), point.get()), -1.0);
  // A length of 10 in steps of 2.5 gives points at 2.5, 5 and 7.5: neither the start nor the end
  // is included. M holds the distance from the start.
  Coll spaced(veskLineInterpolateEquidistantPoints_r(cache_, line.get(), 2.5));
  EXPECT_EQ(text(spaced.get()), "MULTIPOINT M(2.5 0 2.5, 5 0 5, 7.5 0 7.5)");
  // A step that would make more than a million points is refused with a text.
  EXPECT_EQ(veskLineInterpolateEquidistantPoints(line.get(), 1e-6), nullptr);
  // Length 10 in steps of 1e-6 would make ten million points. The pointer is asserted first
  // because strstr may not be given null.
  ASSERT_NE(veskGetGeosAuxErrorMsg(), nullptr);
  EXPECT_NE(std::strstr(veskGetGeosAuxErrorMsg(), "1000000"), nullptr);
  // The total length is 20, so the cut runs from 5 to 15 along the line, that is from (5,0) to
  // (10,5), and the corner between them has to be kept.
  Coll sub(veskLineSubstring_r(cache_, wkt("LINESTRING(0 0, 10 0, 10 10)").get(), 0.25, 0.75));
  EXPECT_EQ(text(sub.get()), "LINESTRING(5 0, 10 0, 10 5)");
  // The fraction 1.5 lies past the end and is clamped to it, giving the last vertex.
  Coll at(veskLineInterpolatePoint_r(cache_, line.get(), 1.5));
  EXPECT_EQ(text(at.get()), "POINT(10 0)");
}

TEST_F(AdvancedOps, TriangulationsAndHulls) {
  // The four corners lie on one circle, so either diagonal is a valid triangulation. That is why
  // triangles are counted below and their coordinates are not compared.
  Coll square = wkt("MULTIPOINT(0 0, 1 0, 1 1, 0 1)");
  Coll tri(veskDelaunayTriangulation_r(cache_, square.get(), 0, 0));
  ASSERT_NE(tri, nullptr);
  EXPECT_EQ(tri->DeclaredType, VESK_MULTIPOLYGON);
  int n = 0;
  for (const veskPolygon *p = tri->FirstPolygon; p != nullptr; p = p->Next, n++)
    EXPECT_EQ(quorvex::delaunayPolygonIsTriangle(p), 1);
  EXPECT_EQ(n, 2);
  Coll edges(veskDelaunayTriangulation(square.get(), 0, 1));
  ASSERT_NE(edges, nullptr);
  EXPECT_EQ(edges->DeclaredType, VESK_MULTILINESTRING);
  // A frame argument of -1 must act like 5. Five percent of the unit side is added at each end, 1
  // + 2 * 0.05 = 1.1, and the cells together fill that frame, hence the area 1.1 * 1.1.
  Coll cells(veskVoronojDiagram_r(cache_, square.get(), -1, 0, 0));
  Coll cellsPlain(veskVoronojDiagram(square.get(), 5, 0, 0));
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(text(cells.get()), text(cellsPlain.get()));
  double area = 0;
  ASSERT_EQ(veskGeomCollArea(cells.get(), &area), 1);
  EXPECT_NEAR(area, 1.1 * 1.1, 1e-12);
  // Points on one line span no triangle, so neither the Voronoi diagram nor the concave hull has
  // anything to build on, and both return null.
  Coll collinear = wkt("MULTIPOINT(0 0, 1 1, 2 2)");
  EXPECT_EQ(veskVoronojDiagram_r(cache_, collinear.get(), -1, 0, 0), nullptr);
  EXPECT_EQ(veskConcaveHull_r(cache_, collinear.get(), 3, 0, 0), nullptr);
  EXPECT_EQ(veskConcaveHull_r(cache_, square.get(), 0, 0, 0), nullptr);
  EXPECT_EQ(veskDelaunayTriangulation_r(nullptr, square.get(), 0, 0), nullptr);
  // More vertices than the bound: refused before GEOS sees them.
  veskGeomColl *many = veskAllocGeomColl();
  // The <= makes 20,001 points, one over the bound. Rows of 1000 keep them all distinct: the last,
  // i = 20000, is (0,20).
  for (int i = 0; i <= VESK_TRIANGULATION_MAX_VERTICES; i++) veskAddPointToGeomColl(many, i % 1000, i / 1000);
  Coll big(many);
  EXPECT_EQ(veskDelaunayTriangulation_r(cache_, big.get(), 0, 0), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache_), "the input holds more than 20000 vertices");
  EXPECT_EQ(veskVoronojDiagram(big.get(), -1, 0, 0), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "the input holds more than 20000 vertices");
  // The hull has a lower bound of its own, so the same input is refused with a different number in
  // the text.
  EXPECT_EQ(veskConcaveHull(big.get(), 3, 0, 0), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "the input holds more than 16000 vertices");
  // At the bound the worst known input (every vertex on the straight sides of a square) is
  // still triangulated.
  veskGeomColl *outline = veskAllocGeomColl();
  veskLinestring *sides = veskAddLinestringToGeomColl(outline, VESK_TRIANGULATION_MAX_VERTICES);
  // A quarter of the bound, 5000 vertices, goes on each side: i / side picks the side and i % side
  // the place along it. t stops short of 100, so each corner appears once, as the start of the
  // next side. The bound must stay divisible by 4, or i / side would reach 4 and read past xy.
  const int side = VESK_TRIANGULATION_MAX_VERTICES / 4;
  for (int i = 0; i < VESK_TRIANGULATION_MAX_VERTICES; i++) {
    const double t = 100.0 * (i % side) / side;
    const double xy[4][2] = {{t, 0}, {100, t}, {100 - t, 100}, {0, 100 - t}};
    veskLineSetPoint(sides, i, xy[i / side][0], xy[i / side][1], 0, 0);
  }
  Coll straightSides(outline);
  Coll triangles(veskDelaunayTriangulation_r(cache_, straightSides.get(), 0, 0));
  ASSERT_NE(triangles, nullptr);
  // A triangulation of n points that all lie on the outline of a convex shape has n - 2 triangles,
  // here 19,998, so no vertex may be lost.
  EXPECT_EQ(quorvex::countElements(triangles.get()).polygons, VESK_TRIANGULATION_MAX_VERTICES - 2);
}

// The hull is the union of the triangles whose every edge is shorter than factor times the
// standard deviation of all edge lengths; nothing brings dropped triangles back.
TEST_F(AdvancedOps, ConcaveHullKeepsOnlyShortTriangles) {
  Coll equilateral = wkt("MULTIPOINT(0 0, 1 0, 0.5 0.8660254037844386)");
  EXPECT_EQ(veskConcaveHull_r(cache_, equilateral.get(), 3, 0, 0), nullptr) << "threshold 0: no triangle passes";
  EXPECT_EQ(veskConcaveHull(equilateral.get(), 3, 0, 1), nullptr);
  // A 4 by 4 grid of unit spacing with one outlier at (10,1.5). The grid's edges measure at most
  // about 1.41 and the outlier's at least about 7. Three standard deviations fall between the two,
  // so just the outlier's triangles go and the 3 by 3 square of area 9 remains, with or without
  // holes allowed.
  Coll grid = wkt("MULTIPOINT(0 0, 1 0, 2 0, 3 0, 0 1, 1 1, 2 1, 3 1, 0 2, 1 2, 2 2, 3 2, 0 3, 1 3, 2 3, 3 3, 10 1.5)");
  for (int holes : {0, 1}) {
    Coll hull(veskConcaveHull_r(cache_, grid.get(), 3, 0, holes));
    ASSERT_NE(hull, nullptr);
    // MinX and MaxX are fields stored in the collection, so the bounding box is computed before
    // they are read.
    veskMbrGeometry(hull.get());
    EXPECT_EQ(hull->MaxX, 3) << "the outlier's long triangles are dropped";
    EXPECT_EQ(hull->MinX, 0);
    double area = 0;
    ASSERT_EQ(veskGeomCollArea(hull.get(), &area), 1);
    EXPECT_NEAR(area, 9, 1e-12);
  }
  // A threshold of zero or less lets no triangle through, because no edge length is below it.
  for (double factor : {0.0, -1.0}) EXPECT_EQ(veskConcaveHull_r(cache_, grid.get(), factor, 0, 0), nullptr) << factor;
  Coll two = wkt("MULTIPOINT(0 0, 1 1)");
  EXPECT_EQ(veskConcaveHull_r(cache_, two.get(), 3, 0, 0), nullptr);
}

// The operations that compare every vertex of one input with every vertex of the other refuse
// more than their bound: for the distances of VESK_PAIRWISE_MAX_PAIRS pairs 10,001 vertices
// against themselves is one too many, 10,000 the most they take; the Hausdorff distance takes
// up to VESK_HAUSDORFF_MAX_PAIRS pairs, the shared paths VESK_SHARED_PATHS_MAX_VERTICES
// vertices of both inputs together.
TEST_F(AdvancedOps, PairwiseOperationsAreBounded) {
  // Builds a zigzag with x = i, y alternating between 0 and 0.5, and Z fixed at 1. All vertices
  // are distinct, and the returned Coll owns the collection.
  auto line = [](int n) {
    veskGeomColl *g = veskAllocGeomCollXYZ();
    veskLinestring *l = veskAddLinestringToGeomColl(g, n);
    for (int i = 0; i < n; i++) veskLineSetPoint(l, i, i, (i % 2) * 0.5, 1, 0);
    return Coll(g);
  };
  Coll most = line(10000), over = line(10001), two = line(2);
  double d = -1;
  // 10,001 by 3000 is 30,003,000 pairs and is refused, while 10,000 by 3000 is exactly 30,000,000
  // and is accepted.
  Coll hausdorffMost = line(3000), hausdorffOver = line(10001);
  EXPECT_EQ(veskHausdorffDistance_r(cache_, hausdorffOver.get(), line(3000).get(), &d), 0);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache_), "the inputs hold more than 30000000 vertex pairs");
  EXPECT_EQ(veskHausdorffDistance(line(10000).get(), hausdorffMost.get(), &d), 1);
  // The last vertices are at x = 9999 and x = 2999. Both indexes are odd, so both have y = 0.5 and
  // the distance is exactly 7000.
  EXPECT_DOUBLE_EQ(d, 7000) << "from the longer line's last vertex";
  // The limit applies to the sum of both inputs: 301 + 300 and 599 + 2 are 601 and refused, while
  // 300 + 300 further down is exactly 600 and must pass.
  Coll sharedOver = line(301), sharedMost = line(300);
  EXPECT_EQ(veskSharedPaths(sharedOver.get(), sharedMost.get()), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "the inputs hold more than 600 vertices together");
  EXPECT_EQ(veskSharedPaths_r(cache_, line(599).get(), two.get()), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache_), "the inputs hold more than 600 vertices together");
  // 10,001 squared is 100,020,001 pairs, past the bound of 100,000,000. The accepted call compares
  // 10,000 vertices with 2, or 20,000 pairs.
  for (auto f : {vesk3DDistance, veskMaxDistance, vesk3DMaxDistance}) {
    EXPECT_EQ(f(over.get(), over.get(), &d), 0);
    EXPECT_EQ(f(most.get(), two.get(), &d), 1);
  }
  Coll shared(veskSharedPaths_r(cache_, sharedMost.get(), sharedMost.get()));
  EXPECT_NE(shared, nullptr);
}

// Through SQL the refusal is an error naming the function and the bound.
TEST(PairwiseBoundsInSql, ErrorNamesTheFunction) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  // A line of 10,001 vertices, built in SQL from a recursive sequence.
  const char *make =
      "CREATE TABLE t AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "SELECT GeomFromText('LINESTRING Z(' || group_concat(i || ' ' || (i % 2) || ' 1', ',') || ')') AS g FROM n";
  ASSERT_EQ(sqlite3_exec(db, make, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // The last three functions take one geometry, and g with its 10,001 vertices would stay under
  // their bounds. Collecting it with a copy shifted by 5 in Y gives 20,002, above both 20,000 and
  // 16,000.
  const struct {
    const char *call, *error;
  } cases[] = {
      {"SharedPaths(g, g)", "SharedPaths() error: the inputs hold more than 600 vertices together"},
      {"HausdorffDistance(g, g)", "HausdorffDistance() error: the inputs hold more than 30000000 vertex pairs"},
      {"ST_3DDistance(g, g)", "ST_3DDistance() error: the inputs hold more than 100000000 vertex pairs"},
      {"MaxDistance(g, g)", "MaxDistance() error: the inputs hold more than 100000000 vertex pairs"},
      {"ST_3DMaxDistance(g, g)", "ST_3DMaxDistance() error: the inputs hold more than 100000000 vertex pairs"},
      {"DelaunayTriangulation(Collect(g, ST_Translate(g, 0, 5, 0)))",
       "DelaunayTriangulation() error: the input holds more than 20000 vertices"},
      {"VoronojDiagram(Collect(g, ST_Translate(g, 0, 5, 0)))",
       "VoronojDiagram() error: the input holds more than 20000 vertices"},
      {"ConcaveHull(Collect(g, ST_Translate(g, 0, 5, 0)))",
       "ConcaveHull() error: the input holds more than 16000 vertices"},
  };
  for (const auto &c : cases) {
    const std::string sql = std::string("SELECT ") + c.call + " FROM t";
    char *err = nullptr;
    EXPECT_NE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << c.call;
    // A missing message is compared as an empty text, since building a std::string from null is
    // undefined. SQLite allocates the message, so sqlite3_free releases it; that call accepts
    // null.
    EXPECT_EQ(err != nullptr ? std::string(err) : "", c.error);
    sqlite3_free(err);
  }
  // The connection was initialised with this cache, so it is closed before the cache is released.
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
}

TEST_F(AdvancedOps, GridsCoverAndAreBounded) {
  Coll unit = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // shape indexes the two function arrays below. For squares on the unit square, size 1 at the
  // origin gives 1 cell, as neighbours that merely touch it are not counted, and size 0.5 gives 2
  // by 2. With the origin at 0.25 a lattice line cuts through the square on both axes, so size 1
  // also needs 2 by 2.
  struct Case {
    int shape;
    double ox, oy, size;
    int cells;
  } cases[] = {{0, 0, 0, 1, 1}, {0, 0, 0, 0.5, 4}, {0, 0.25, 0.25, 1, 4}, {1, 0, 0, 1, 6}, {2, 0, 0, 1, 3}};
  for (const Case &c : cases) {
    using Grid = veskGeomColl *(*)(veskGeomColl *, double, double, double, int);
    using GridR = veskGeomColl *(*)(const ConnectionCache *, veskGeomColl *, double, double, double, int);
    Grid plain[] = {veskSquareGrid, veskTriangularGrid, veskHexagonalGrid};
    GridR reentrant[] = {veskSquareGrid_r, veskTriangularGrid_r, veskHexagonalGrid_r};
    Coll p(plain[c.shape](unit.get(), c.ox, c.oy, c.size, 0));
    Coll r(reentrant[c.shape](cache_, unit.get(), c.ox, c.oy, c.size, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p.get()), text(r.get()));
    int n = 0;
    for (const veskPolygon *pg = p->FirstPolygon; pg != nullptr; pg = pg->Next) n++;
    EXPECT_EQ(n, c.cells) << "shape " << c.shape << " size " << c.size;
    EXPECT_EQ(reentrant[c.shape](nullptr, unit.get(), c.ox, c.oy, c.size, 0), nullptr);
  }
  EXPECT_EQ(veskSquareGrid(unit.get(), 0, 0, 0, 0), nullptr);
  // A size of 1e-4 means 10,000 cells along each side, or 100 million in all, far above the
  // million named in the text.
  EXPECT_EQ(veskSquareGrid_r(cache_, unit.get(), 0, 0, 1e-4, 0), nullptr);
  ASSERT_NE(veskGetGeosAuxErrorMsg_r(cache_), nullptr);
  EXPECT_NE(std::strstr(veskGetGeosAuxErrorMsg_r(cache_), "1000000"), nullptr);
  // About 1e300 steps per axis multiply to a number beyond the range of a double. The estimate
  // must still compare as greater than the limit and not wrap to something small.
  EXPECT_GT(veskGridCandidateCount(unit.get(), 2, 0, 0, 1e-300), VESK_GRID_MAX_CELLS);
  // Coordinates too large for the lattice to advance: refused, no endless walk.
  Coll far = polygon({{1e300, 0}, {1.0000001e300, 0}, {1e300, 1}});
  // Near 1e300 adjacent doubles are far more than 1 apart, so adding the cell size leaves a
  // coordinate unchanged and a loop that steps by it would not end. The next call reaches the same
  // state through the origin alone.
  EXPECT_EQ(veskHexagonalGrid(far.get(), 0, 0, 1, 0), nullptr);
  EXPECT_EQ(veskTriangularGrid(unit.get(), 1e300, 0, 1, 0), nullptr);
}

}  // namespace
