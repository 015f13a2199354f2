// Planar measures on hand-made cases, and linearising, dissolving and extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ops_test_util.h"

using namespace opstest;

namespace {

// Closed and counter-clockwise: the first vertex is repeated at the end, as the ring functions get
// it throughout these tests. Area 100, centroid (5,5).
const Coords kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

struct RingDeleter {
  void operator()(veskRing *r) const { veskFreeRing(r); }
};
using Ring = std::unique_ptr<veskRing, RingDeleter>;

// Only XYZ and XYZM have a branch here; any other model, XYM included, gets a plain XY ring.
Ring ring(const Coords &c, int model = VESK_XY) {
  int n = static_cast<int>(c.size());
  Ring r(model == VESK_XYZ ? veskAllocRingXYZ(n) : model == VESK_XYZM ? veskAllocRingXYZM(n) : veskAllocRing(n));
  fill(r.get(), c);
  return r;
}

// The ring comes in by value, so kSquare itself is left alone. Reversing it gives the same outline
// in clockwise order.
Coords reversed(Coords c) {
  std::reverse(c.begin(), c.end());
  return c;
}

Coords moved(Coords c, double dx, double dy) {
  for (auto &v : c) {
    v.x += dx;
    v.y += dy;
  }
  return c;
}

TEST(Planar, LengthAreaCentroidOrientation) {
  // The steps measure 5 (3 across, 4 up) and then 4, so the length is 9. The XYZ array follows the
  // same path with heights 7, -7 and 1, and the same 9 shows that Z does not count.
  const double xy[] = {0, 0, 3, 4, 3, 8};
  const double xyz[] = {0, 0, 7, 3, 4, -7, 3, 8, 1};
  EXPECT_EQ(veskMeasureLength(VESK_XY, xy, 3), 9);
  EXPECT_EQ(veskMeasureLength(VESK_XYZ, xyz, 3), 9);
  EXPECT_EQ(veskMeasureLength(VESK_XY, xy, 1), 0);
  EXPECT_EQ(veskMeasureLength(99, xy, 3), 9);  // unknown codes read as XY

  // Both directions must give a positive area of 100, so the sign that a shoelace sum takes from
  // the orientation may not reach the caller.
  for (const Coords &c : {kSquare, reversed(kSquare)}) {
    EXPECT_EQ(veskMeasureArea(ring(c).get()), 100);
    double x, y;
    veskRingCentroid(ring(c).get(), &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    // Shifted by -10 the square spans -10 to 0 on both axes, which puts the centroid at -5 and
    // checks the signs for negative coordinates.
    veskRingCentroid(ring(moved(c, -10, -10)).get(), &x, &y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, -5);
  }
  EXPECT_EQ(veskMeasureArea(nullptr), 0);
  double x = 0, y = 0;
  veskRingCentroid(nullptr, &x, &y);
  // For a null ring the centroid is reported as a sentinel. The zeros set beforehand show that the
  // outputs really are written.
  EXPECT_EQ(x, -VESK_LARGEST_DOUBLE);
  EXPECT_EQ(y, -VESK_LARGEST_DOUBLE);

  Ring ccw = ring(kSquare), cw = ring(reversed(kSquare), VESK_XYZM), none = ring({});
  // Each flag is preset to the opposite of the expected answer, so a call that wrote nothing would
  // fail. A ring without points must end as 0.
  cw->Clockwise = 0;
  ccw->Clockwise = 1;
  none->Clockwise = 1;
  veskClockwise(ccw.get());
  veskClockwise(cw.get());
  veskClockwise(none.get());
  EXPECT_EQ(ccw->Clockwise, 0);
  EXPECT_EQ(cw->Clockwise, 1);
  EXPECT_EQ(none->Clockwise, 0);
}

TEST(Planar, PointInRingAndPolygon) {
  Ring sq = ring(kSquare);
  const struct {
    double x, y;
    int inside;
  } cases[] = {{5, 5, 1}, {15, 5, 0}, {-1, 5, 0}, {5, 10.5, 0}, {9.99, 0.01, 1}};
  for (const auto &c : cases) EXPECT_EQ(veskIsPointOnRingSurface(sq.get(), c.x, c.y), c.inside) << c.x;
  // Two points enclose no area, so the answer is 0 even though (5,5) lies on the line between
  // them.
  EXPECT_EQ(veskIsPointOnRingSurface(ring({{0, 0}, {10, 10}}).get(), 5, 5), 0);

  Coll g(veskAllocGeomColl());
  // (5,5) falls in the hole and counts as outside, (2,2) is inside the exterior and clear of the
  // hole, and (12,2) misses the exterior altogether.
  veskPolygon *p = addPolygon(g.get(), kSquare, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}});
  EXPECT_EQ(veskIsPointOnPolygonSurface(p, 5, 5), 0);
  EXPECT_EQ(veskIsPointOnPolygonSurface(p, 2, 2), 1);
  EXPECT_EQ(veskIsPointOnPolygonSurface(p, 12, 2), 0);
}

TEST(Planar, DistanceAndCrossing) {
  const double line[] = {0, 0, 10, 0};
  EXPECT_EQ(veskMinDistance(5, 5, VESK_XY, line, 2), 5);
  // The foot of the perpendicular would lie before the start of the line, so the nearest place is
  // the vertex (0,0), at 3 by 4, hence 5. With a single point, as in the next call, there is no
  // segment to measure and the largest double comes back.
  EXPECT_EQ(veskMinDistance(-3, 4, VESK_XY, line, 2), 5);
  EXPECT_EQ(veskMinDistance(5, 5, VESK_XY, line, 1), VESK_LARGEST_DOUBLE);
  // A segment of zero length has no direction to project on, and dividing by its length would give
  // NaN. The distance is then taken to the point itself: (4,5) to (1,1) is 3 by 4, hence 5.
  const double degenerate[] = {1, 1, 1, 1};
  EXPECT_EQ(veskMinDistance(4, 5, VESK_XY, degenerate, 2), 5);

  // x and y count only where crosses is 1. A vertical segment has no finite slope, so it is tried
  // once as the first and once as the second segment.
  const struct {
    double s[8];
    int crosses;
    double x, y;
  } cases[] = {
      {{0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},   {{0, 0, 10, 0, 0, 1, 10, 1}, 0, 0, 0},
      {{0, 0, 10, 10, 20, 20, 30, 30}, 0, 0, 0}, {{5, 0, 5, 10, 0, 0, 10, 10}, 1, 5, 5},
      {{0, 0, 10, 10, 5, 0, 5, 10}, 1, 5, 5},    {{0, 0, 10, 10, 2, 2, 8, 8}, 0, 0, 0},  // collinear overlap
      {{0, 0, 4, 4, 0, 10, 10, 0}, 0, 0, 0},                                             // lines cross beyond segment 1
      {{0, 0, 0, 10, 1, 0, 1, 10}, 0, 0, 0},                                             // two verticals
      {{0, 0, NAN, 1, 0, 1, 1, 0}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // No expected crossing has a coordinate of -1, so the value can reveal a write in the cases
    // that do not cross.
    double x = -1, y = -1;
    EXPECT_EQ(veskIntersect(&x, &y, c.s[0], c.s[1], c.s[2], c.s[3], c.s[4], c.s[5], c.s[6], c.s[7]), c.crosses);
    if (c.crosses) {
      EXPECT_NEAR(x, c.x, 1e-12);
      EXPECT_NEAR(y, c.y, 1e-12);
    } else {
      EXPECT_EQ(x, -1);  // outputs untouched
    }
  }
}

TEST(Extraction, LinearizeAndDissolve) {
  Coll g(veskAllocGeomCollXYZ());
  g->Srid = 2154;
  // Every ring becomes one line, the exterior first and the hole last, so a square with one hole
  // gives two lines. SRID and dimension model must carry over from the source.
  addPolygon(g.get(), kSquare, {{{4, 4, 1}, {6, 4, 1}, {6, 6, 1}, {4, 4, 1}}});
  for (int multi : {0, 1}) {
    Coll l(veskLinearize(g.get(), multi));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(countLines(l.get()), 2);
    EXPECT_EQ(l->DeclaredType, multi ? VESK_MULTILINESTRING : 0);
    EXPECT_EQ(l->Srid, 2154);
    EXPECT_EQ(l->DimensionModel, VESK_XYZ);
    EXPECT_EQ(text(vertices(l->FirstLinestring)), text(kSquare));
    EXPECT_EQ(text(vertices(l->LastLinestring), true), "(4,4,1,0)(6,4,1,0)(6,6,1,0)(4,4,1,0)");
  }
  Coll mixed(veskAllocGeomColl());
  addPolygon(mixed.get(), kSquare);
  // A single point beside the polygon is enough for veskLinearize to refuse the whole collection
  // instead of skipping the point.
  veskAddPointToGeomColl(mixed.get(), 1, 1);
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskLinearize(mixed.get(), 0), nullptr);
  EXPECT_EQ(veskLinearize(empty.get(), 1), nullptr);
  EXPECT_EQ(veskLinearize(nullptr, 0), nullptr);

  Coll line(veskAllocGeomColl());
  // Four vertices make three pairs, but the repeated (1,0) would be a segment of zero length and
  // is dropped, which leaves two.
  addLine(line.get(), {{0, 0}, {1, 0}, {1, 0}, {2, 0}});
  Coll seg(veskDissolveSegments(line.get()));
  ASSERT_EQ(countLines(seg.get()), 2);
  EXPECT_EQ(text(vertices(seg->FirstLinestring)), "(0,0)(1,0)");
  EXPECT_EQ(text(vertices(seg->LastLinestring)), "(1,0)(2,0)");

  Coll squares(veskAllocGeomColl());
  addPolygon(squares.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  addPolygon(squares.get(), {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}});
  veskAddPointToGeomColl(squares.get(), 9, 9);
  Coll segs(veskDissolveSegments(squares.get()));
  EXPECT_EQ(countLines(segs.get()), 8);  // the shared edge twice
  EXPECT_EQ(countPoints(segs.get()), 1);
  EXPECT_EQ(countPolygons(segs.get()), 0);
  // An empty collection dissolves to an empty collection, whereas veskLinearize returns null for
  // the same input.
  Coll none(veskDissolveSegments(empty.get()));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(veskIsEmpty(none.get()));

  // Vertices that differ only in M are a segment in an XYM collection.
  Coll m(veskAllocGeomCollXYM());
  addLine(m.get(), {{0, 0, 0, 1}, {0, 0, 0, 2}});
  Coll ms(veskDissolveSegments(m.get()));
  EXPECT_EQ(countLines(ms.get()), 1);

  Coll tri(veskAllocGeomColl());
  // The closing vertex of the ring becomes a point of its own, so a triangle gives four points,
  // and the first and last have the same X.
  addPolygon(tri.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  Coll pts(veskDissolvePoints(tri.get()));
  ASSERT_EQ(countPoints(pts.get()), 4);
  EXPECT_EQ(pts->FirstPoint->X, pts->LastPoint->X);
  EXPECT_EQ(veskDissolvePoints(nullptr), nullptr);
}

TEST(Extraction, OneKindAlone) {
  Coll g(veskAllocGeomCollXYM());
  g->Srid = 4326;
  addLine(g.get(), {{0, 0, 0, 3}, {1, 1, 0, 4}});
  veskAddPointToGeomCollXYM(g.get(), 5, 5, 1);
  veskAddPointToGeomCollXYM(g.get(), 6, 6, 2);
  // Other kinds are left out, not refused: the two points do not stop the line from being
  // extracted. The declared type follows the count, LINESTRING for one line and MULTILINESTRING
  // once a second is added below.
  Coll l(veskExtractLinestringsFromGeomColl(g.get()));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(countLines(l.get()), 1);
  EXPECT_EQ(countPoints(l.get()), 0);
  EXPECT_EQ(l->DeclaredType, VESK_LINESTRING);
  EXPECT_EQ(l->Srid, 4326);
  EXPECT_EQ(l->DimensionModel, VESK_XYM);
  EXPECT_EQ(text(vertices(l->FirstLinestring), true), "(0,0,0,3)(1,1,0,4)");
  addLine(g.get(), {{2, 2}, {3, 3}});
  Coll l2(veskExtractLinestringsFromGeomColl(g.get()));
  EXPECT_EQ(l2->DeclaredType, VESK_MULTILINESTRING);
  Coll p(veskExtractPointsFromGeomColl(g.get()));
  EXPECT_EQ(p->DeclaredType, VESK_MULTIPOINT);
  EXPECT_EQ(p->LastPoint->M, 2);
  // A kind that is absent gives null, not an empty collection. After a polygon is added to the
  // same g, the same call succeeds.
  EXPECT_EQ(veskExtractPolygonsFromGeomColl(g.get()), nullptr);
  addPolygon(g.get(), kSquare, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}, {{3, 3}, {4, 3}, {4, 4}, {3, 3}}});
  Coll pg(veskExtractPolygonsFromGeomColl(g.get()));
  ASSERT_NE(pg, nullptr);
  EXPECT_EQ(pg->DeclaredType, VESK_POLYGON);
  EXPECT_EQ(pg->FirstPolygon->NumInteriors, 2);
  // The second hole is read back, so the copy must keep the order of the holes as well as their
  // number.
  EXPECT_EQ(text(vertices(&pg->FirstPolygon->Interiors[1])), "(3,3)(4,3)(4,4)(3,3)");
  Coll onePoint(veskAllocGeomColl());
  veskAddPointToGeomColl(onePoint.get(), 1, 2);
  // The temporary Coll lives until the end of the full expression, so DeclaredType is read before
  // the collection is freed.
  EXPECT_EQ(Coll(veskExtractPointsFromGeomColl(onePoint.get()))->DeclaredType, VESK_POINT);
  EXPECT_EQ(veskExtractPointsFromGeomColl(nullptr), nullptr);
}

}  // namespace
