// Parts of measured geometries within an M range, and polygons built from closed lines.
#include <gtest/gtest.h>

#include <cmath>

#include "ops_test_util.h"

using namespace opstest;

namespace {

// Vertex i lies at X = i, Y = 0, with Z = 10 + i and M = ms[i], so the X in an expected text tells
// which source vertex was kept.
Coll mLine(const std::vector<double> &ms, int model = VESK_XYM) {
  Coll g(newColl(model));
  Coords c;
  for (size_t i = 0; i < ms.size(); i++) c.push_back({static_cast<double>(i), 0, 10.0 + i, ms[i]});
  addLine(g.get(), c);
  return g;
}

TEST(LocateBetweenMeasures, RunsBecomeLinesAndPoints) {
  // Neighbouring vertices with M within the bounds, ends included, form a run. Two or more make a
  // line and a single one a point. In {1,2,9,3,4,9,5} with 0 to 8, the runs are vertices 0-1, 3-4
  // and 6: two lines and one point. NAN is never within the bounds.
  const struct {
    std::vector<double> ms;
    double lo, hi;
    int lines, points;
    const char *first;  // vertices of the first linestring, or the first point "(x,m)"
  } cases[] = {
      {{0, 1, 2, 3, 4}, 1, 3, 1, 0, "(1,0,0,1)(2,0,0,2)(3,0,0,3)"},
      {{0, 5, 0, 5, 0}, 5, 5, 0, 2, "(1,5)"},
      {{0, 5, 0, 5, 0}, 3, 1, 0, 0, nullptr},  // bounds not reordered
      {{1, 2, 9, 3, 4, 9, 5}, 0, 8, 2, 1, "(0,0,0,1)(1,0,0,2)"},
      {{NAN, 1, 1}, 0, 2, 1, 0, "(1,0,0,1)(2,0,0,1)"},
  };
  for (const auto &c : cases) {
    Coll g = mLine(c.ms);
    g->Srid = 4326;
    Coll r(veskLocateBetweenMeasures(g.get(), c.lo, c.hi));
    // A null text marks a case without any match, where the result is NULL and not an empty
    // collection.
    if (c.first == nullptr) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Srid, 4326);
    EXPECT_EQ(r->DimensionModel, VESK_XYM);
    EXPECT_EQ(countLines(r.get()), c.lines);
    EXPECT_EQ(countPoints(r.get()), c.points);
    if (c.lines > 0) {
      EXPECT_EQ(text(vertices(r->FirstLinestring), true), c.first);
    } else {
      EXPECT_EQ("(" + num(r->FirstPoint->X) + "," + num(r->FirstPoint->M) + ")", c.first);
    }
  }
}

TEST(LocateBetweenMeasures, ModelsTypesAndRefusals) {
  Coll zm = mLine({0, 7, 0, 7, 7}, VESK_XYZM);
  Coll r(veskLocateBetweenMeasures(zm.get(), 7, 7));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FirstPoint->DimensionModel, VESK_XYZM);
  // Vertex 1 stands alone between two zeros, and its Z is 10 + 1.
  EXPECT_EQ(r->FirstPoint->Z, 11);  // Z kept on an isolated vertex
  EXPECT_EQ(text(vertices(r->FirstLinestring), true), "(3,0,13,7)(4,0,14,7)");

  // Points are tested one by one. M 1 lies within 0 to 2 and M 5 does not, and the declared type
  // is carried over.
  Coll mp(veskAllocGeomCollXYM());
  mp->DeclaredType = VESK_MULTIPOINT;
  veskAddPointToGeomCollXYM(mp.get(), 1, 1, 1);
  veskAddPointToGeomCollXYM(mp.get(), 2, 2, 5);
  Coll rp(veskLocateBetweenMeasures(mp.get(), 0, 2));
  ASSERT_NE(rp, nullptr);
  EXPECT_EQ(rp->DeclaredType, VESK_MULTIPOINT);
  EXPECT_EQ(countPoints(rp.get()), 1);

  // Refused inputs: no M in the model, a polygon present, a declared geometry collection, or null.
  Coll xy = mLine({1, 2}, VESK_XY);
  Coll xyz = mLine({1, 2}, VESK_XYZ);
  Coll withPolygon = mLine({1, 2});
  addPolygon(withPolygon.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  Coll gc = mLine({1, 2});
  gc->DeclaredType = VESK_GEOMETRYCOLLECTION;
  // The cast gives the null the same pointer type as the others, which the braced list needs. The
  // range covers every measure used here, so a null result means refusal and not an empty match.
  for (const veskGeomColl *g : {xy.get(), xyz.get(), withPolygon.get(), gc.get(), static_cast<veskGeomColl *>(nullptr)})
    EXPECT_EQ(veskLocateBetweenMeasures(g, -100, 100), nullptr);
}

const Coords kShell = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const Coords kHole1 = {{1, 1}, {2, 1}, {2, 2}, {1, 1}};
const Coords kHole2 = {{3, 3}, {4, 3}, {4, 4}, {3, 3}};
const Coords kHole3 = {{5, 5}, {6, 5}, {6, 6}, {5, 5}};

TEST(MakePolygon, FromClosedLines) {
  Coll ext(veskAllocGeomCollXYZ());
  ext->Srid = 3003;
  Coords shell = kShell;
  // The shell gets a Z that the XY holes lack, so the result shows where each value came from.
  for (auto &v : shell) v.z = 7;
  addLine(ext.get(), shell);
  Coll holes(veskAllocGeomColl());
  // Differs from the shell's Srid on purpose; the polygon must take the shell's.
  holes->Srid = 9;
  for (const Coords &h : {kHole1, kHole2, kHole3}) addLine(holes.get(), h);
  Coll p(veskMakePolygon(ext.get(), holes.get()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Srid, 3003);
  EXPECT_EQ(p->DeclaredType, 0);
  EXPECT_EQ(p->DimensionModel, VESK_XYZ);
  ASSERT_EQ(p->FirstPolygon->NumInteriors, 3);
  EXPECT_EQ(p->FirstPolygon->Exterior->Coords[2], 7);
  // Holes keep their order, so index 1 is the second line added. They take the shell's XYZ model,
  // with Z filled as 0.
  EXPECT_EQ(text(vertices(&p->FirstPolygon->Interiors[1]), true), "(3,3,0,0)(4,3,0,0)(4,4,0,0)(3,3,0,0)");
  EXPECT_EQ(p->FirstPolygon->Interiors[2].DimensionModel, VESK_XYZ);

  // Null means no holes and is accepted, unlike the empty collection refused in the next test.
  Coll noHoles(veskMakePolygon(ext.get(), nullptr));
  ASSERT_NE(noHoles, nullptr);
  EXPECT_EQ(noHoles->FirstPolygon->NumInteriors, 0);
}

TEST(MakePolygon, Refusals) {
  Coll twoShells(veskAllocGeomColl());
  addLine(twoShells.get(), kShell);
  addLine(twoShells.get(), kHole1);
  Coll open(veskAllocGeomColl());
  // The last vertex differs from the first, so this line cannot serve as a ring.
  addLine(open.get(), {{0, 0}, {1, 0}, {1, 1}});
  Coll shellAndPoint(veskAllocGeomColl());
  addLine(shellAndPoint.get(), kShell);
  veskAddPointToGeomColl(shellAndPoint.get(), 1, 1);
  Coll shell(veskAllocGeomColl());
  addLine(shell.get(), kShell);
  // One valid hole does not help: a single open line among them refuses the whole polygon.
  Coll mixedHoles(veskAllocGeomColl());
  addLine(mixedHoles.get(), kHole1);
  addLine(mixedHoles.get(), {{0, 0}, {1, 0}, {1, 1}});
  Coll emptyHoles(veskAllocGeomColl());
  Coll polygonHoles(veskAllocGeomColl());
  addPolygon(polygonHoles.get(), kHole1);
  // Pairs of shell and holes. The first four fail on the shell, and the last three pair a valid
  // shell with unusable holes.
  const veskGeomColl *cases[][2] = {
      {nullptr, nullptr},
      {twoShells.get(), nullptr},
      {open.get(), nullptr},
      {shellAndPoint.get(), nullptr},
      {shell.get(), mixedHoles.get()},
      {shell.get(), emptyHoles.get()},
      {shell.get(), polygonHoles.get()},
  };
  for (const auto &c : cases) EXPECT_EQ(veskMakePolygon(c[0], c[1]), nullptr);
}

}  // namespace
