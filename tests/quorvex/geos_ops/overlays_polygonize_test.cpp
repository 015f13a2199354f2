// Overlays and constructive operations, and polygonize.
#include <cmath>
#include <string>

#include "geos_test_util.h"

using namespace geostest;

// Checks the calls that build new geometries: overlays, hull, boundary, buffer, simplification and
// polygonize. Results are judged by area, length, element counts or WKT, and also by the declared
// type, SRID and dimension model they carry over from the input. Each returned geometry is handed
// to a Coll, which owns it from then on. A null result can mean a refusal, but also an
// intersection ruled out early, so some tests look at the message slots as well.
TEST_F(WithCache, IntersectionPretestAndSharedEdge) {
  Coll a = wkt("POLYGON((0 0,1 0,1 1,0 1,0 0))");
  Coll far = wkt("POLYGON((5 5,6 5,6 6,5 6,5 5))");
  EXPECT_EQ(veskGeometryIntersection(a.get(), far.get()), nullptr);
  // Null here is not a failure: the bounding rectangles are apart, so no message is left behind.
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  EXPECT_EQ(veskGetGeosWarningMsg(), nullptr);
  Coll b = wkt("POLYGON((1 0,2 0,2 1,1 1,1 0))");
  b->Srid = 3003;
  // The SRIDs differ on purpose: the pair is still accepted and the result takes the first
  // operand's.
  a->Srid = 4326;
  Coll edge(veskGeometryIntersection_r(cache, a.get(), b.get()));
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->Srid, 4326);
  ElementCount n = count(edge.get());
  EXPECT_EQ(n.lines, 1);
  EXPECT_EQ(n.polygons, 0);
  double len = 0;
  EXPECT_EQ(veskGeomCollLength(edge.get(), &len), 1);
  EXPECT_DOUBLE_EQ(len, 1);
  // Rectangles that meet but shapes that do not: the empty result has no elements.
  Coll tri1 = wkt("POLYGON((0 0,10 0,0 10,0 0))");
  Coll tri2 = wkt("POLYGON((10 10,9 10,10 9,10 10))");
  // tri1 ends at the line x + y = 10 while the corners of tri2 sum to 19 or more, yet both
  // rectangles cover 9 to 10. The result is then an object with empty lists, not null as for the
  // far pair.
  Coll none(veskGeometryIntersection(tri1.get(), tri2.get()));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->FirstPoint, nullptr);
  EXPECT_EQ(none->FirstLinestring, nullptr);
  EXPECT_EQ(none->FirstPolygon, nullptr);
}

TEST_F(WithCache, UnionDeclaredTypes) {
  Coll mp = wkt("MULTIPOINT(1 1)");
  Coll p = wkt("POINT(1 1)");
  Coll u(veskGeometryUnion(mp.get(), p.get()));
  ASSERT_NE(u, nullptr);
  // The declared type follows the first operand, not the content: swapping the operands turns the
  // same single point into a POINT.
  EXPECT_EQ(u->DeclaredType, VESK_MULTIPOINT);
  Coll u2(veskGeometryUnion_r(cache, p.get(), mp.get()));
  ASSERT_NE(u2, nullptr);
  EXPECT_EQ(u2->DeclaredType, VESK_POINT);
  Coll poly = wkt("POLYGON((0 0,2 0,2 2,0 2,0 0))");
  Coll mpoly = wkt("MULTIPOLYGON(((1 0,3 0,3 2,1 2,1 0)))");
  Coll merged(veskGeometryUnion(poly.get(), mpoly.get()));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->DeclaredType, VESK_POLYGON);
  Coll merged2(veskGeometryUnion(mpoly.get(), poly.get()));
  ASSERT_NE(merged2, nullptr);
  EXPECT_EQ(merged2->DeclaredType, VESK_MULTIPOLYGON);
  double area = 0;
  veskGeomCollArea(merged.get(), &area);
  // Two squares of area 4 share a 1 by 2 strip: 4 + 4 - 2 = 6.
  EXPECT_DOUBLE_EQ(area, 6);
}

TEST_F(WithCache, CascadedUnionTakesPolygonsOnly) {
  Coll mixed =
      wkt("GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),POLYGON((1 0,3 0,3 2,1 2,1 0)),LINESTRING(0 0,5 5))");
  // A single linestring among the polygons is enough for the whole input to be refused.
  EXPECT_EQ(veskUnionCascaded(mixed.get()), nullptr);
  Coll two = wkt("MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)),((1 0,3 0,3 2,1 2,1 0)))");
  Coll u(veskUnionCascaded_r(cache, two.get()));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(count(u.get()).polygons, 1);
  double area = 0;
  veskGeomCollArea(u.get(), &area);
  EXPECT_DOUBLE_EQ(area, 6);
}

TEST_F(WithCache, DifferenceSymDifferenceBoundaryHull) {
  Coll a = wkt("POLYGON((0 0,4 0,4 4,0 4,0 0))");
  Coll b = wkt("POLYGON((2 0,6 0,6 4,2 4,2 0))");
  struct Case {
    veskGeomColl *g;
    // The squares are 16 each and overlap in 8, so the difference is 8 and the symmetric
    // difference 8 + 8 = 16. The hull's fifth point lies inside and adds nothing.
    double area;
  } cases[] = {
      {veskGeometryDifference(a.get(), b.get()), 8},
      {veskGeometrySymDifference_r(cache, a.get(), b.get()), 16},
      {veskConvexHull(wkt("MULTIPOINT(0 0,4 0,4 4,0 4,2 2)").get()), 16},
  };
  for (Case &c : cases) {
    // The table holds raw pointers; ownership starts here, one result per pass.
    Coll g(c.g);
    ASSERT_NE(g, nullptr);
    double area = 0;
    EXPECT_EQ(veskGeomCollArea(g.get(), &area), 1);
    EXPECT_DOUBLE_EQ(area, c.area);
  }
  Coll boundary(veskBoundary(a.get()));
  ASSERT_NE(boundary, nullptr);
  EXPECT_EQ(asWkt(boundary.get()), "LINESTRING(0 0, 4 0, 4 4, 0 4, 0 0)");
}

TEST_F(WithCache, CentroidAndPointOnSurface) {
  Coll sq = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  double x = -1, y = -1;
  EXPECT_EQ(veskGeomCollCentroid(sq.get(), &x, &y), 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  x = y = -1;
  EXPECT_EQ(veskGetPointOnSurface_r(cache, sq.get(), &x, &y), 1);
  // Only a point strictly inside is expected, since no particular position is promised.
  EXPECT_TRUE(x > 0 && x < 10 && y > 0 && y < 10);
  x = y = -1;
  // The centroid calls answer 0 both for a null cache and for toxic input, unlike the measures
  // that answer -1 for a null cache. The coordinates keep their -1.
  EXPECT_EQ(veskGeomCollCentroid_r(nullptr, sq.get(), &x, &y), 0);
  EXPECT_EQ(veskGeomCollCentroid(oneVertexLine().get(), &x, &y), 0);
  EXPECT_EQ(x, -1);
}

TEST_F(WithCache, BufferSimplifyKeepModelAndSrid) {
  Coll p = wkt("POINT Z(0 0 7)");
  p->Srid = 32632;
  // 30 segments per quarter circle make 4 * 30 = 120, and the closing vertex brings the ring to
  // 121 points.
  Coll b(veskGeomCollBuffer(p.get(), 1, 30));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DimensionModel, VESK_XYZ);
  EXPECT_EQ(b->Srid, 32632);
  ASSERT_NE(b->FirstPolygon, nullptr);
  EXPECT_EQ(b->FirstPolygon->Exterior->Points, 121);  // 120 segments, closed
  Coll zig = wkt("LINESTRING(0 0,1 0.01,2 0,3 0.01,4 0)");
  // The bumps of 0.01 are below the tolerance of 0.1, so only the two end points survive.
  Coll s(veskGeomCollSimplify_r(cache, zig.get(), 0.1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(asWkt(s.get()), "LINESTRING(0 0, 4 0)");
  Coll t(veskGeomCollSimplifyPreserveTopology(zig.get(), 0.1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->FirstLinestring->Points, 2);
}

// ---- Polygonize ----

TEST_F(WithCache, PolygonizeSquareAndForceMulti) {
  Coll sides = wkt("MULTILINESTRING((0 0,10 0),(10 0,10 10),(10 10,0 10),(0 10,0 0))");
  sides->Srid = 4326;
  Coll plain(veskPolygonize(sides.get(), 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(count(plain.get()).polygons, 1);
  // Without the force flag the declared type stays 0; with it, even a single polygon is declared a
  // MULTIPOLYGON.
  EXPECT_EQ(plain->DeclaredType, 0);
  EXPECT_EQ(plain->Srid, 4326);
  Coll multi(veskPolygonize_r(cache, sides.get(), 1));
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->DeclaredType, VESK_MULTIPOLYGON);
}

TEST_F(WithCache, PolygonizeDropsHoleFillers) {
  // The inner square starts at another vertex than the hole GEOS forms: still dropped.
  Coll nested = wkt("MULTILINESTRING((0 0,10 0,10 10,0 10,0 0),(6 4,6 6,4 6,4 4,6 4))");
  Coll r(veskPolygonize(nested.get(), 0));
  ASSERT_NE(r, nullptr);
  // The inner square would be a second polygon filling the hole. Kept, it would raise the count to
  // 2 and the area from 96 to 100.
  ASSERT_EQ(count(r.get()).polygons, 1);
  EXPECT_EQ(r->FirstPolygon->NumInteriors, 1);
  double area = 0;
  veskGeomCollArea(r.get(), &area);
  EXPECT_DOUBLE_EQ(area, 96);
}

TEST_F(WithCache, PolygonizeRefusals) {
  Coll open = wkt("MULTILINESTRING((0 0,10 0),(10 0,10 10))");
  // The two segments never close, so there is no polygon to return.
  EXPECT_EQ(veskPolygonize(open.get(), 0), nullptr);
  Coll withPoint = wkt("GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,1 0,1 1,0 0))");
  // The linestring alone would form a triangle; a point or polygon beside it makes the call refuse
  // everything.
  EXPECT_EQ(veskPolygonize(withPoint.get(), 0), nullptr);
  Coll withPolygon = wkt("GEOMETRYCOLLECTION(POLYGON((0 0,1 0,1 1,0 0)),LINESTRING(0 0,1 0,1 1,0 0))");
  EXPECT_EQ(veskPolygonize(withPolygon.get(), 0), nullptr);
  EXPECT_EQ(veskPolygonize(oneVertexLine().get(), 0), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts");
  // With a null cache the call returns without clearing the process-wide auxiliary slot, so this
  // text must survive.
  veskSetGeosAuxErrorMsg("kept");
  EXPECT_EQ(veskPolygonize_r(nullptr, open.get(), 0), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "kept");
}

TEST_F(WithCache, PolygonizeModels) {
  Coll z = wkt("LINESTRING Z(0 0 1,4 0 2,4 4 3,0 0 1)");
  Coll rz(veskPolygonize(z.get(), 0));
  ASSERT_NE(rz, nullptr);
  EXPECT_EQ(rz->DimensionModel, VESK_XYZ);
  const veskRing *ring = rz->FirstPolygon->Exterior;
  double zsum = 0;
  for (int i = 0; i < ring->Points; i++) zsum += ring->Coords[i * 3 + 2];
  // The closing vertex repeats the first, so a sum of 7 also shows that the ring starts and ends
  // at the vertex with Z 1. The direction of the ring does not affect it.
  EXPECT_EQ(zsum, 1 + 2 + 3 + 1);
  Coll m = wkt("LINESTRING M(0 0 1,4 0 2,4 4 3,0 0 1)");
  Coll rm(veskPolygonize_r(cache, m.get(), 0));
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(rm->DimensionModel, VESK_XYM);
  // Unlike Z, the measures are not carried over: the model stays XYM but the third value of each
  // vertex is 0.
  for (int i = 0; i < rm->FirstPolygon->Exterior->Points; i++)
    EXPECT_EQ(rm->FirstPolygon->Exterior->Coords[i * 3 + 2], 0);
}
