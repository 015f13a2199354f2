// Coordinate copies, clones (plain, reversed, left-hand rule), kind clones and casts.
#include <gtest/gtest.h>

#include "ops_test_util.h"

using namespace opstest;

namespace {

// Both squares start at (0,0), and each is the other's vertices read backwards. Reversing one
// therefore gives exactly the text of the other, and the same holds for the two holes. Keep that
// pairing if the coordinates change.
const Coords kCcwSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const Coords kCwSquare = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
const Coords kCcwHole = {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}};
const Coords kCwHole = {{4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}};

// Allocates a line in the given model with one vertex per entry of c, then fills it. A model other
// than XYZ, XYM or XYZM falls through to the plain allocator. The caller owns the line and frees
// it with veskFreeLinestring.
veskLinestring *lineIn(int model, const Coords &c) {
  veskLinestring *l = model == VESK_XYZ    ? veskAllocLinestringXYZ(static_cast<int>(c.size()))
                      : model == VESK_XYM  ? veskAllocLinestringXYM(static_cast<int>(c.size()))
                      : model == VESK_XYZM ? veskAllocLinestringXYZM(static_cast<int>(c.size()))
                                           : veskAllocLinestring(static_cast<int>(c.size()));
  fill(l, c);
  return l;
}

TEST(CoordinateCopy, ConvertsBetweenModels) {
  // All four ordinates are given for every vertex, and the model of the source line decides which
  // of them exist. From XYM to XYZM, (1,2,3,4) arrives as (1,2,0,4): M is carried over and Z is
  // filled with 0.
  const Coords src = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const struct {
    int from, to;
    const char *expected;
  } cases[] = {
      {VESK_XYZ, VESK_XYM, "(1,2,0,0)(5,6,0,0)"},  // M 0 where the source has none
      {VESK_XYM, VESK_XYZ, "(1,2,0,0)(5,6,0,0)"},  // Z 0 likewise
      {VESK_XYZM, VESK_XY, "(1,2,0,0)(5,6,0,0)"},  // X and Y only
      {VESK_XYZM, VESK_XYZM, "(1,2,3,4)(5,6,7,8)"}, {VESK_XY, VESK_XYZM, "(1,2,0,0)(5,6,0,0)"},
      {VESK_XYM, VESK_XYZM, "(1,2,0,4)(5,6,0,8)"},
  };
  for (const auto &c : cases) {
    veskLinestring *s = lineIn(c.from, src);
    // The target needs two vertices as well, because a copy between lines of different length does
    // nothing.
    veskLinestring *d = lineIn(c.to, {{0, 0}, {0, 0}});
    veskCopyLinestringCoords(d, s);
    EXPECT_EQ(text(vertices(d), true), c.expected) << c.from << "->" << c.to;
    // The reverse copy overwrites the same target. Comparing X and Y alone lets one expected text
    // serve all model pairs.
    veskCopyLinestringCoordsReverse(d, s);
    EXPECT_EQ(text(vertices(d)), "(5,6)(1,2)");
    veskFreeLinestring(s);
    veskFreeLinestring(d);
  }
}

TEST(CoordinateCopy, DifferentCountsOrNullDoNothing) {
  veskLinestring *s = lineIn(VESK_XY, {{1, 1}, {2, 2}, {3, 3}});
  // Four vertices against three. The 9s must all survive, which also rules out a copy of just the
  // three vertices both lines could hold.
  veskLinestring *d = lineIn(VESK_XY, {{9, 9}, {9, 9}, {9, 9}, {9, 9}});
  veskCopyLinestringCoords(d, s);
  veskCopyLinestringCoordsReverse(d, s);
  EXPECT_EQ(text(vertices(d)), "(9,9)(9,9)(9,9)(9,9)");
  // A null on either side must simply return; there is no result to check.
  veskCopyLinestringCoords(nullptr, s);
  veskCopyLinestringCoords(d, nullptr);
  veskRing *r1 = veskAllocRing(1);
  veskRing *r2 = veskAllocRing(1);
  fill(r1, {{7, 8}});
  veskCopyRingCoordsReverse(r2, r1);  // reverse of one vertex is the forward copy
  EXPECT_EQ(text(vertices(r2)), "(7,8)");
  veskFreeRing(r1);
  veskFreeRing(r2);
  veskFreeLinestring(s);
  veskFreeLinestring(d);
}

TEST(Clone, SingleRecords) {
  veskLinestring *l = lineIn(VESK_XYZ, {{0, 0, 1}, {1, 1, 2}, {2, 0, 3}});
  // Gives the source a real rectangle first, so that the empty one found in the clone shows it was
  // not copied along.
  veskMbrLinestring(l);
  veskLinestring *c = veskCloneLinestring(l);
  EXPECT_EQ(c->DimensionModel, VESK_XYZ);
  EXPECT_EQ(text(vertices(c), true), text(vertices(l), true));
  EXPECT_EQ(c->MinX, VESK_LARGEST_DOUBLE);  // a clone's rectangle is empty
  // Mode -1 reverses the vertex order, and each Z travels with its own vertex: the last one, (2,0)
  // with Z 3, comes first.
  veskLinestring *r = veskCloneLinestringSpecial(l, -1);
  EXPECT_EQ(text(vertices(r), true), "(2,0,3,0)(1,1,2,0)(0,0,1,0)");
  // Mode -2 concerns ring orientation, so a line comes out in its original order.
  veskLinestring *u = veskCloneLinestringSpecial(l, -2);
  EXPECT_EQ(text(vertices(u)), text(vertices(l)));
  for (veskLinestring *x : {l, c, r, u}) veskFreeLinestring(x);
  EXPECT_EQ(veskCloneLinestring(nullptr), nullptr);
  EXPECT_EQ(veskCloneRingSpecial(nullptr, -1), nullptr);
  EXPECT_EQ(veskClonePolygon(nullptr), nullptr);

  veskRing *ring = veskAllocRingXYM(5);
  fill(ring, kCcwSquare);
  // The flag is set by hand and contradicts the counter-clockwise vertices. The -2 clone below
  // keeps the vertex order, yet its own flag is 0 and not the source's 1.
  ring->Clockwise = 1;
  veskRing *rc = veskCloneRingSpecial(ring, -2);
  EXPECT_EQ(text(vertices(rc)), text(kCcwSquare));
  EXPECT_EQ(rc->Clockwise, 0);
  veskRing *rr = veskCloneRingSpecial(ring, -1);
  EXPECT_EQ(text(vertices(rr)), text(kCwSquare));
  for (veskRing *x : {ring, rc, rr}) veskFreeRing(x);
}

TEST(Clone, LeftHandRuleAndReverse) {
  // The rule wants a clockwise exterior and counter-clockwise holes. In order, the four cases need
  // both rings turned, none, the hole alone, and the exterior alone.
  const struct {
    Coords ext, hole;
  } cases[] = {{kCcwSquare, kCwHole}, {kCwSquare, kCcwHole}, {kCwSquare, kCwHole}, {kCcwSquare, kCcwHole}};
  for (const auto &c : cases) {
    Coll g(veskAllocGeomColl());
    addLine(g.get(), {{0, 0}, {1, 1}, {2, 0}});
    veskAddPointToGeomColl(g.get(), 3, 4);
    addPolygon(g.get(), c.ext, {c.hole});
    Coll lhr(veskCloneGeomCollSpecial(g.get(), -2));
    veskPolygon *p = lhr->FirstPolygon;
    // Orientation is worked out again here, so the two checks below reflect the clone's vertices
    // and not a flag left over from cloning.
    veskClockwise(p->Exterior);
    veskClockwise(&p->Interiors[0]);
    EXPECT_EQ(p->Exterior->Clockwise, 1);
    EXPECT_EQ(p->Interiors[0].Clockwise, 0);
    // Rings already so oriented are copied as they are.
    if (c.ext.at(1).x == 0) {
      EXPECT_EQ(text(vertices(p->Exterior)), text(c.ext));
    }
    EXPECT_EQ(text(vertices(lhr->FirstLinestring)), "(0,0)(1,1)(2,0)");
    // The source's flags were refreshed, its vertices left alone.
    EXPECT_EQ(text(vertices(g->FirstPolygon->Exterior)), text(c.ext));

    Coll rev(veskCloneGeomCollSpecial(g.get(), -1));
    EXPECT_EQ(text(vertices(rev->FirstLinestring)), "(2,0)(1,1)(0,0)");
    // Mode -1 reverses a ring whichever way it ran, so the expected text is the input reversed,
    // without regard to orientation.
    Coords ext = c.ext;
    std::reverse(ext.begin(), ext.end());
    EXPECT_EQ(text(vertices(rev->FirstPolygon->Exterior)), text(ext));
    EXPECT_EQ(rev->FirstPoint->X, 3);

    // Mode 0 is a plain copy, so even a hole that breaks the left-hand rule keeps its order.
    Coll same(veskCloneGeomCollSpecial(g.get(), 0));
    EXPECT_EQ(text(vertices(same->FirstPolygon->Interiors)), text(c.hole));
  }
}

TEST(Clone, CollectionsTakeTheirModelAndType) {
  Coll g(veskAllocGeomCollXYZ());
  g->Srid = 4326;
  g->DeclaredType = VESK_GEOMETRYCOLLECTION;
  veskAddPointToGeomCollXYM(g.get(), 1, 2, 9);  // M is lost in an XYZ copy
  addLine(g.get(), {{0, 0, 5}, {1, 1, 6}});
  addPolygon(g.get(), {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 0, 1}}, {{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.2}}});
  // Fills the source's rectangle, so the empty MinX checked below cannot simply have been
  // inherited.
  veskMbrGeometry(g.get());
  Coll c(veskCloneGeomColl(g.get()));
  EXPECT_EQ(c->Srid, 4326);
  EXPECT_EQ(c->DeclaredType, VESK_GEOMETRYCOLLECTION);
  EXPECT_EQ(c->MinX, VESK_LARGEST_DOUBLE);
  EXPECT_EQ(c->FirstPoint->DimensionModel, VESK_XYZ);
  // Z is 0 because the XYM point had none, and M is 0 because the XYZ target has no place for the
  // 9.
  EXPECT_EQ(c->FirstPoint->Z, 0);
  EXPECT_EQ(c->FirstPoint->M, 0);
  EXPECT_EQ(c->FirstPolygon->NumInteriors, 1);
  EXPECT_EQ(text(vertices(c->FirstLinestring), true), "(0,0,5,0)(1,1,6,0)");

  // Each function keeps one kind of element and declares the matching multi type, even for a
  // single element and although the source is declared a geometry collection.
  const struct {
    veskGeomColl *(*fn)(const veskGeomColl *);
    int declared, points, lines, polygons;
  } kinds[] = {
      {veskCloneGeomCollPoints, VESK_MULTIPOINT, 1, 0, 0},
      {veskCloneGeomCollLinestrings, VESK_MULTILINESTRING, 0, 1, 0},
      {veskCloneGeomCollPolygons, VESK_MULTIPOLYGON, 0, 0, 1},
  };
  for (const auto &k : kinds) {
    Coll r(k.fn(g.get()));
    EXPECT_EQ(r->DeclaredType, k.declared);
    EXPECT_EQ(r->Srid, 4326);
    EXPECT_EQ(countPoints(r.get()), k.points);
    EXPECT_EQ(countLines(r.get()), k.lines);
    EXPECT_EQ(countPolygons(r.get()), k.polygons);
    EXPECT_EQ(k.fn(nullptr), nullptr);
  }
  // An empty source still yields a collection, with type and Srid set, whereas a null source
  // yields null.
  Coll empty(veskAllocGeomColl());
  empty->Srid = 7;
  Coll none(veskCloneGeomCollPoints(empty.get()));
  EXPECT_TRUE(veskIsEmpty(none.get()));
  EXPECT_EQ(none->DeclaredType, VESK_MULTIPOINT);
  EXPECT_EQ(none->Srid, 7);

  // The reverse mismatch: an XYZ point inside an XY collection is cloned as XY, because the
  // collection's model wins over the element's.
  Coll xy(veskAllocGeomColl());
  veskAddPointToGeomCollXYZ(xy.get(), 1, 2, 3);
  Coll xyc(veskCloneGeomColl(xy.get()));
  EXPECT_EQ(xyc->FirstPoint->DimensionModel, VESK_XY);
}

TEST(Cast, EveryTargetModel) {
  Coll g(veskAllocGeomCollXYM());
  // The collection also holds a point and a polygon, so this type does not match its content.
  // Casts must pass it on unchanged.
  g->DeclaredType = VESK_MULTILINESTRING;
  g->Srid = 32632;
  veskAddPointToGeomCollXYM(g.get(), 1, 2, 3);
  addLine(g.get(), {{0, 0, 0, 7}, {1, 1, 0, 8}});
  addPolygon(g.get(), {{0, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 0, 3}, {0, 0, 0, 1}});
  const struct {
    veskGeomColl *(*fn)(const veskGeomColl *);
    int model;
    const char *line;
    // Expected Z and M of the point (1,2) with M 3. The 3 survives where the target has M and
    // reads 0 elsewhere.
    double pz, pm;
  } cases[] = {
      {veskCastGeomCollToXY, VESK_XY, "(0,0,0,0)(1,1,0,0)", 0, 0},
      {veskCastGeomCollToXYZ, VESK_XYZ, "(0,0,0,0)(1,1,0,0)", 0, 0},  // Z 0, every M dropped
      {veskCastGeomCollToXYM, VESK_XYM, "(0,0,0,7)(1,1,0,8)", 0, 3},
      {veskCastGeomCollToXYZM, VESK_XYZM, "(0,0,0,7)(1,1,0,8)", 0, 3},
  };
  for (const auto &c : cases) {
    Coll r(c.fn(g.get()));
    EXPECT_EQ(r->DimensionModel, c.model);
    EXPECT_EQ(r->Srid, 32632);
    EXPECT_EQ(r->DeclaredType, VESK_MULTILINESTRING);
    EXPECT_EQ(r->FirstPoint->DimensionModel, c.model);
    EXPECT_EQ(r->FirstPoint->Z, c.pz);
    EXPECT_EQ(r->FirstPoint->M, c.pm);
    EXPECT_EQ(r->FirstLinestring->DimensionModel, c.model);
    EXPECT_EQ(r->FirstPolygon->Exterior->DimensionModel, c.model);
    EXPECT_EQ(text(vertices(r->FirstLinestring), true), c.line);
    EXPECT_EQ(c.fn(nullptr), nullptr);
  }
  // Without Z or M in the source, both are filled with 0.
  Coll plain(veskAllocGeomColl());
  addLine(plain.get(), {{1, 2}, {3, 4}});
  Coll zm(veskCastGeomCollToXYZM(plain.get()));
  EXPECT_EQ(text(vertices(zm->FirstLinestring), true), "(1,2,0,0)(3,4,0,0)");
}

}  // namespace
