// Rectangles, ranges, class codes and the relations between two rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "quorvex/geometry/geometry.h"

namespace {

constexpr double kLargest = VESK_LARGEST_DOUBLE;

struct Free {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Geom = std::unique_ptr<veskGeomColl, Free>;

Geom rect(double minx, double miny, double maxx, double maxy) {
  Geom g(veskAllocGeomColl());
  g->MinX = minx;
  g->MinY = miny;
  g->MaxX = maxx;
  g->MaxY = maxy;
  return g;
}

template <typename Line>
void setLine(Line *l, std::initializer_list<double> coords) {
  int i = 0;
  for (double c : coords) l->Coords[i++] = c;
}

TEST(GeometrySummary, RectanglesOfElementsAndCollections) {
  Geom g(veskAllocGeomColl());
  veskMbrGeometry(g.get());
  EXPECT_EQ(g->MinX, kLargest);
  EXPECT_EQ(g->MinY, kLargest);
  EXPECT_EQ(g->MaxX, -kLargest);
  EXPECT_EQ(g->MaxY, -kLargest);

  veskAddPointToGeomColl(g.get(), 3, 4);
  veskMbrGeometry(g.get());
  EXPECT_EQ(g->MinX, 3);
  EXPECT_EQ(g->MinY, 4);
  EXPECT_EQ(g->MaxX, 3);
  EXPECT_EQ(g->MaxY, 4);

  // An XYZ line in an XY collection is read with its own stride.
  veskLinestring *l = veskAllocLinestringXYZ(2);
  setLine(l, {-1, 10, 100, 5, NAN, -100});
  veskInsertLinestringInGeomColl(g.get(), l);
  // The interior ring reaching outside the exterior does not count.
  veskPolygon *p = veskAddPolygonToGeomColl(g.get(), 3, 1);
  setLine(p->Exterior, {0, 0, 2, 0, 2, 2});
  veskRing *hole = veskAddInteriorRing(p, 0, 2);
  setLine(hole, {-50, -50, 50, 50});
  veskMbrGeometry(g.get());
  EXPECT_EQ(l->MinX, -1);
  EXPECT_EQ(l->MaxX, 5);
  EXPECT_EQ(l->MinY, 10) << "a NaN coordinate changes nothing";
  EXPECT_EQ(p->MinX, 0);
  EXPECT_EQ(p->MaxY, 2);
  EXPECT_EQ(p->Exterior->MaxX, 2);
  EXPECT_EQ(g->MinX, -1);
  EXPECT_EQ(g->MinY, 0);
  EXPECT_EQ(g->MaxX, 5);
  EXPECT_EQ(g->MaxY, 10);
}

TEST(GeometrySummary, ZAndMRanges) {
  double lo, hi;
  Geom empty(veskAllocGeomColl());
  veskMRangeGeometry(empty.get(), &lo, &hi);
  EXPECT_EQ(lo, kLargest);
  EXPECT_EQ(hi, -kLargest);

  Geom xy(veskAllocGeomColl());
  veskAddPointToGeomColl(xy.get(), 1, 2);
  veskMRangeGeometry(xy.get(), &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);

  veskLinestring *m = veskAllocLinestringXYM(2);
  setLine(m, {0, 0, 7, 1, 1, -3});
  veskZRangeLinestring(m, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  veskMRangeLinestring(m, &lo, &hi);
  EXPECT_EQ(lo, -3);
  EXPECT_EQ(hi, 7);
  veskFreeLinestring(m);

  veskPolygon *p = veskAllocPolygonXYZ(1, 1);
  setLine(p->Exterior, {0, 0, 5});
  setLine(veskAddInteriorRing(p, 0, 1), {0, 0, 11});
  veskZRangePolygon(p, &lo, &hi);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 11);
  veskFreePolygon(p);
}

// Class codes: each row names what the collection holds and its declared type.
TEST(GeometrySummary, GeometryTypeCodes) {
  enum Kind { Pt, PtZ, PtM, Ln, LnM, LnZM, Pg, PgInnerZ };
  struct Case {
    std::vector<Kind> parts;
    int declared;
    int type, alias, dimension;
  } cases[] = {
      {{}, 0, 0, 0, -1},      {{PtZ, LnM}, 0, 3007, 7, 1}, {{Pt}, 4, 4, 4, 0},     {{Pt}, 7, 7, 7, 0},
      {{Pt}, 6, 1, 1, 0},     {{Pt, Pt}, 1, 4, 4, 0},      {{Pg, Pg}, 0, 6, 6, 2}, {{Pg}, 7, 7, 7, 2},
      {{Pg}, 6, 6, 6, 2},     {{LnZM}, 0, 3002, 2, 1},     {{Ln}, 5, 5, 5, 1},     {{Ln, Ln}, 7, 7, 7, 1},
      {{PtM}, 0, 2001, 1, 0}, {{PgInnerZ}, 0, 1003, 3, 2}, {{Pt, Pg}, 4, 7, 7, 2},
  };
  for (const Case &c : cases) {
    Geom g(veskAllocGeomColl());
    g->DeclaredType = c.declared;
    for (Kind k : c.parts) {
      switch (k) {
        case Pt: veskAddPointToGeomColl(g.get(), 1, 2); break;
        case PtZ: veskAddPointToGeomCollXYZ(g.get(), 1, 2, 3); break;
        case PtM: veskAddPointToGeomCollXYM(g.get(), 1, 2, 3); break;
        case Ln: veskAddLinestringToGeomColl(g.get(), 0); break;
        case LnM: veskInsertLinestringInGeomColl(g.get(), veskAllocLinestringXYM(0)); break;
        case LnZM: veskInsertLinestringInGeomColl(g.get(), veskAllocLinestringXYZM(0)); break;
        case Pg: veskAddPolygonToGeomColl(g.get(), 0, 0); break;
        case PgInnerZ: {
          veskPolygon *p = veskAddPolygonToGeomColl(g.get(), 0, 0);
          veskRing *r = veskAllocRingXYZ(0);
          veskAddRingToPolyg(p, r);
          break;
        }
      }
    }
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << ", " << c.parts.size() << " parts");
    EXPECT_EQ(veskGeometryType(g.get()), c.type);
    EXPECT_EQ(veskGeometryAliasType(g.get()), c.alias);
    EXPECT_EQ(veskDimension(g.get()), c.dimension);
    EXPECT_EQ(veskIsEmpty(g.get()), c.parts.empty() ? 1 : 0);
  }
  EXPECT_EQ(veskGeometryType(nullptr), 0);
  EXPECT_EQ(veskGeometryAliasType(nullptr), 0);
  EXPECT_EQ(veskDimension(nullptr), -1);
  EXPECT_EQ(veskIsEmpty(nullptr), 1);
}

TEST(GeometrySummary, IsClosedComparesXAndYOnly) {
  struct Case {
    int n;
    std::vector<double> coords;  // XYZ
    int closed;
  } cases[] = {
      {3, {0, 0, 1, 5, 5, 2, 0, 0, 9}, 1},
      {2, {0, 0, 1, 0, 0, 1}, 0},
      {4, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1e-300, 0}, 0},
      {3, {NAN, 0, 0, 1, 1, 1, NAN, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    veskLinestring *l = veskAllocLinestringXYZ(c.n);
    for (size_t i = 0; i < c.coords.size(); i++) l->Coords[i] = c.coords[i];
    EXPECT_EQ(veskIsClosed(l), c.closed) << c.n;
    veskFreeLinestring(l);
  }
  EXPECT_EQ(veskIsClosed(nullptr), 0);
}

// The rectangle relations in both argument orders. Touches is one bound of a equal to the
// same bound of b, so rectangles apart with an equal MinY touch and rectangles meeting at a
// corner do not; overlaps is not symmetric: a box inside another overlaps it, the outer box
// does not overlap the inner one.
TEST(GeometrySummary, RectangleRelations) {
  struct Case {
    const char *what;
    double a[4], b[4];
    int equal, disjoint, touchesAB, touchesBA, intersects, overlapsAB, overlapsBA, contains, within;
  } cases[] = {
      {"sharing a whole edge", {0, 0, 1, 1}, {1, 0, 2, 1}, 0, 0, 1, 1, 1, 1, 1, 0, 0},
      {"sharing part of an edge", {0, 0, 1, 1}, {1, 0.5, 2, 3}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"sharing a corner", {0, 0, 1, 1}, {1, 1, 2, 2}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"apart", {0, 0, 1, 1}, {2, 2, 3, 3}, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {"apart with an equal MinY", {0, 0, 1, 1}, {5, 0, 6, 1}, 0, 1, 1, 1, 0, 0, 0, 0, 0},
      {"b strictly inside a", {0, 0, 10, 10}, {2, 2, 3, 3}, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"a strictly inside b", {2, 2, 3, 3}, {0, 0, 10, 10}, 0, 0, 0, 0, 1, 1, 0, 0, 1},
      {"inside, on the container's edge", {0, 0, 10, 10}, {0, 2, 3, 3}, 0, 0, 1, 1, 1, 1, 1, 1, 0},
      {"crossing", {0, 0, 2, 2}, {1, 1, 3, 3}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"overlapping with the same MinX", {0, 0, 2, 2}, {0, 1, 3, 3}, 0, 0, 1, 1, 1, 1, 1, 0, 0},
      {"a reaching beyond b on both sides of both axes", {0, 0, 10, 10}, {-1, 4, 11, 5}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"equal", {0, 0, 1, 1}, {0, 0, 1, 1}, 1, 0, 1, 1, 1, 1, 1, 1, 1},
      {"a point on b's edge", {1, 0.5, 1, 0.5}, {0, 0, 1, 1}, 0, 0, 1, 1, 1, 1, 1, 0, 1},
      {"a point inside b", {0.5, 0.5, 0.5, 0.5}, {0, 0, 1, 1}, 0, 0, 0, 0, 1, 1, 0, 0, 1},
      {"two equal points", {3, 3, 3, 3}, {3, 3, 3, 3}, 1, 0, 1, 1, 1, 1, 1, 1, 1},
      {"a segment ending on b's edge", {-1, 0.5, 0, 0.5}, {0, 0, 1, 1}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"a segment crossing b", {-1, 0.5, 2, 0.5}, {0, 0, 1, 1}, 0, 0, 0, 0, 1, 1, 1, 0, 0},
      {"NaN bound", {NAN, 0, 1, 1}, {0, 0, 1, 1}, 0, 0, 1, 1, 1, 1, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Geom a = rect(c.a[0], c.a[1], c.a[2], c.a[3]);
    Geom b = rect(c.b[0], c.b[1], c.b[2], c.b[3]);
    EXPECT_EQ(veskMbrsEqual(a.get(), b.get()), c.equal);
    EXPECT_EQ(veskMbrsDisjoint(a.get(), b.get()), c.disjoint);
    EXPECT_EQ(veskMbrsTouches(a.get(), b.get()), c.touchesAB);
    EXPECT_EQ(veskMbrsIntersects(a.get(), b.get()), c.intersects);
    EXPECT_EQ(veskMbrsOverlaps(a.get(), b.get()), c.overlapsAB);
    EXPECT_EQ(veskMbrsContains(a.get(), b.get()), c.contains);
    EXPECT_EQ(veskMbrsWithin(a.get(), b.get()), c.within);
    // With a and b swapped.
    EXPECT_EQ(veskMbrsTouches(b.get(), a.get()), c.touchesBA);
    EXPECT_EQ(veskMbrsOverlaps(b.get(), a.get()), c.overlapsBA);
    EXPECT_EQ(veskMbrsDisjoint(b.get(), a.get()), c.disjoint);
    EXPECT_EQ(veskMbrsIntersects(b.get(), a.get()), c.intersects);
    EXPECT_EQ(veskMbrsWithin(b.get(), a.get()), c.contains);
    EXPECT_EQ(veskMbrsContains(b.get(), a.get()), c.within);
  }
}

}  // namespace
