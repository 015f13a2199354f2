// Circle, ellipse and arc generators (step rule, angle reduction) and the in-place
// coordinate transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ops_test_util.h"

using namespace opstest;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Generators, StepRuleAndVertexCounts) {
  const struct {
    // The count is 360 / step + 1. A step of 0 means 10 degrees (37 vertices), the sign is dropped
    // (-30 gives 13), and the size is held between 0.1 and 45, so 0.05 gives 3601 and 90 gives 9.
    // NAN leaves just the start and closing vertices.
    double step;
    int vertices;
  } cases[] = {{0, 37}, {10, 37}, {90, 9}, {45, 9}, {-30, 13}, {0.05, 3601}, {0.1, 3601}, {NAN, 2}, {kInf, 9}};
  for (const auto &c : cases) {
    Coll g(veskMakeCircle(0, 0, 1, c.step));
    ASSERT_NE(g, nullptr) << c.step;
    const veskLinestring *l = g->FirstLinestring;
    // Very small steps gather rounding in the running sum: allow one vertex either way.
    EXPECT_NEAR(l->Points, c.vertices, c.step < 1 ? 1 : 0) << c.step;
    Coords v = vertices(l);
    EXPECT_EQ(v.front().x, 1);
    EXPECT_EQ(v.front().y, 0);
    // Exact comparison is intended. The closing vertex must repeat the first one, since a sine
    // computed for 360 degrees is not exactly 0 in doubles.
    EXPECT_EQ(v.back().x, v.front().x);
    EXPECT_EQ(v.back().y, v.front().y);
    EXPECT_EQ(g->Srid, 0);
    EXPECT_EQ(g->DimensionModel, VESK_XY);
  }
  // Negative axes must give the same curve as their absolute values.
  Coll e(veskMakeEllipse(1, 2, -3, -4, 90));
  Coll p(veskMakeEllipse(1, 2, 3, 4, 90));
  EXPECT_EQ(text(vertices(e->FirstLinestring)), text(vertices(p->FirstLinestring)));
  // The start lies at centre X plus the X axis, 1 + 3 = 4. Coords[3] is the Y of the second
  // vertex, as XY vertices take two doubles each.
  EXPECT_EQ(e->FirstLinestring->Coords[0], 4);
  EXPECT_NEAR(e->FirstLinestring->Coords[3], 2 + 4 * std::sin(0.7853981633974483), 1e-12);  // 90 clamps to 45
}

TEST(Generators, ArcReductionAndEnds) {
  // Angles are reduced by whole turns and keep their sign. When the stop is then below the start,
  // the arc runs on through 360: 350 to 10 by 10 gives 350, 360 and 370, three vertices. Equal or
  // non-finite angles give NULL.
  const struct {
    double start, stop, step;
    int vertices;  // 0: NULL
    double firstDeg, lastDeg;
  } cases[] = {
      {0, 90, 45, 3, 0, 90},
      {0, 360, 10, 0, 0, 0},      // both reduce to 0
      {350, 10, 10, 3, 350, 10},  // runs through 0
      {-400, 0, 10, 5, -40, 0},   // -400 reduces to -40, not 320
      {720, 45, 45, 2, 0, 45},
      {-720, 45, 45, 2, 0, 45},          // -720 reduces to 0
      {-800, 0, 40, 3, -80, 0},          // -800 reduces to -440, then -80
      {1e300, 1e300 + 90, 10, 0, 0, 0},  // huge but finite: one remainder, equal angles
      {kInf, 90, 10, 0, 0, 0},
      {0, -kInf, 10, 0, 0, 0},
      {NAN, 90, 10, 0, 0, 0},
      {10, 10, 10, 0, 0, 0},
  };
  for (const auto &c : cases) {
    Coll g(veskMakeArc(0, 0, 2, c.start, c.stop, c.step));
    if (c.vertices == 0) {
      EXPECT_EQ(g, nullptr) << c.start << " " << c.stop;
      continue;
    }
    ASSERT_NE(g, nullptr) << c.start << " " << c.stop;
    Coords v = vertices(g->FirstLinestring);
    EXPECT_EQ(static_cast<int>(v.size()), c.vertices) << c.start;
    // The expected ends are computed from the reduced angles in degrees, on a circle of radius 2
    // around the origin.
    double r0 = c.firstDeg * 0.017453292519943295, r1 = c.lastDeg * 0.017453292519943295;
    EXPECT_NEAR(v.front().x, 2 * std::cos(r0), 1e-9);
    EXPECT_NEAR(v.front().y, 2 * std::sin(r0), 1e-9);
    EXPECT_NEAR(v.back().x, 2 * std::cos(r1), 1e-9);
    EXPECT_NEAR(v.back().y, 2 * std::sin(r1), 1e-9);
  }
  // The stop vertex is not repeated when the loop ended on it exactly.
  Coll e(veskMakeEllipticArc(0, 0, 1, 1, 0, 45, 45));
  EXPECT_EQ(e->FirstLinestring->Points, 2);
}

// One point, one line, and one polygon with a hole. Line vertices carry the same value in Z and M,
// so 5 and 6 show up in either model. Any model other than XYZ gets its point through the XYM
// call.
Coll sample(int model = VESK_XYZ) {
  Coll g(newColl(model));
  if (model == VESK_XYZ)
    veskAddPointToGeomCollXYZ(g.get(), 1, 2, 3);
  else
    veskAddPointToGeomCollXYM(g.get(), 1, 2, 3);
  addLine(g.get(), {{1, 0, 5, 5}, {-10, 20, 6, 6}});
  addPolygon(g.get(), {{0, 0, 1, 1}, {4, 0, 1, 1}, {4, 4, 1, 1}, {0, 0, 1, 1}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
  return g;
}

TEST(Transforms, EachVertexAndRectangles) {
  Coll g = sample();
  veskShiftCoords(g.get(), 10, -1);
  EXPECT_EQ(g->FirstPoint->X, 11);
  EXPECT_EQ(g->FirstPoint->Z, 3);
  EXPECT_EQ(text(vertices(g->FirstLinestring), true), "(11,-1,5,0)(0,19,6,0)");
  EXPECT_EQ(text(vertices(&g->FirstPolygon->Interiors[0])), "(11,0)(12,0)(12,1)(11,0)");
  // Both limits come from the line's second vertex: -10 + 10 = 0 and 20 - 1 = 19.
  EXPECT_EQ(g->MinX, 0);
  EXPECT_EQ(g->MaxY, 19);

  // Works on the collection already shifted above. The point's Z goes from 3 to 103, and the
  // line's first Z from 5 to 105.
  veskShiftCoords3D(g.get(), 0, 0, 100);
  EXPECT_EQ(g->FirstPoint->Z, 103);
  EXPECT_EQ(g->FirstLinestring->Coords[2], 105);
  Coll m = sample(VESK_XYM);
  // There is no Z to shift in an XYM collection, and the third offset must not leak into M.
  veskShiftCoords3D(m.get(), 1, 1, 100);
  EXPECT_EQ(m->FirstPoint->M, 3);
  EXPECT_EQ(m->FirstPoint->Z, 0);
  EXPECT_EQ(text(vertices(m->FirstLinestring), true), "(2,1,0,5)(-9,21,0,6)");

  Coll s = sample();
  veskScaleCoords(s.get(), 2, -3);
  EXPECT_EQ(text(vertices(s->FirstLinestring)), "(2,0)(-20,-60)");
  // Two swaps cancel out, which also shows that Z is left alone.
  veskSwapCoords(s.get());
  veskSwapCoords(s.get());
  EXPECT_EQ(text(vertices(s->FirstLinestring), true), "(2,0,5,0)(-20,-60,6,0)");

  Coll r = sample();
  veskReflectCoords(r.get(), 1, 1);
  EXPECT_EQ(r->FirstPoint->X, -1);
  EXPECT_EQ(r->FirstPoint->Y, -2);
  // The sign bit has to be read directly, because -0 and 0 compare equal.
  EXPECT_TRUE(std::signbit(r->FirstLinestring->Coords[1]));  // 0 becomes -0
  Coll n = sample();
  // A wrong limit is planted so that the recomputation can be seen even though no vertex changes.
  n->MinX = 12345;
  veskReflectCoords(n.get(), 0, 0);
  EXPECT_EQ(n->FirstPoint->X, 1);
  EXPECT_EQ(n->MinX, -10);  // rectangles recomputed all the same

  // These three share one signature and can go through a loop; the rotation takes an angle and is
  // called separately. All must accept null.
  for (auto fn : {veskShiftLongitude, veskNormalizeLonLat, veskSwapCoords}) fn(nullptr);
  veskRotateCoords(nullptr, 10);
}

TEST(Transforms, Rotation) {
  // Positive angles turn clockwise: 90 degrees takes (1,0) to (0,-1). The tolerance is there
  // because the cosine of 90 degrees is not exactly 0 in doubles.
  const struct { double angle, x, y; } cases[] = {{90, 0, -1}, {-90, 0, 1}, {180, -1, 0}, {0, 1, 0}};
  for (const auto &c : cases) {
    Coll g(veskAllocGeomColl());
    veskAddPointToGeomColl(g.get(), 1, 0);
    veskRotateCoords(g.get(), c.angle);
    EXPECT_NEAR(g->FirstPoint->X, c.x, 1e-15);
    EXPECT_NEAR(g->FirstPoint->Y, c.y, 1e-15);
  }
}

TEST(Transforms, LongitudeShiftAndFold) {
  // Negative values get 360 added once, so -400 becomes -40 and stays negative. Values of 0 and
  // above are not touched, not even 400.
  const struct { double x, shifted; } shifts[] = {{-10, 350}, {-400, -40}, {0, 0}, {10, 10}, {400, 400}};
  for (const auto &c : shifts) {
    Coll g(veskAllocGeomColl());
    veskAddPointToGeomColl(g.get(), c.x, 5);
    veskShiftLongitude(g.get());
    EXPECT_EQ(g->FirstPoint->X, c.shifted);
    EXPECT_EQ(g->FirstPoint->Y, 5);
  }
  // Longitude loses whole turns until it lies within -180 to 180, and both ends are kept: 540
  // gives 180, -540 gives -180. Latitude folds back at the pole, 100 to 180 - 100 = 80, without
  // moving the longitude. Infinite values pass through unchanged.
  const struct {
    double x, y, nx, ny;
  } folds[] = {
      {190, 0, -170, 0},
      {540, 0, 180, 0},
      {-540, 0, -180, 0},
      {0, 100, 0, 80},
      {0, -100, 0, -80},
      {0, 200, 0, -20},
      {0, 270, 0, -90},
      {10, 95, 10, 85},
      {180, 90, 180, 90},
      {725, -365, 5, -5},
      // Whole turns beyond a 32-bit count fold by remainder instead of overflowing.
      {360.0 * 3e9 + 10, 0, 10, 0},
      {-(360.0 * 3e9) - 10, 0, -10, 0},
      {kInf, 0, kInf, 0},
      {0, -kInf, 0, -kInf},
  };
  for (const auto &c : folds) {
    Coll g(veskAllocGeomColl());
    addLine(g.get(), {{c.x, c.y}, {1, 1}});
    veskNormalizeLonLat(g.get());
    EXPECT_EQ(g->FirstLinestring->Coords[0], c.nx) << c.x << " " << c.y;
    EXPECT_EQ(g->FirstLinestring->Coords[1], c.ny) << c.x << " " << c.y;
  }
  Coll g(veskAllocGeomColl());
  // The axes are handled independently: X stays NAN while Y still folds from 100 to 80. NAN never
  // compares equal, hence the separate isnan check.
  veskAddPointToGeomColl(g.get(), NAN, 100);
  veskNormalizeLonLat(g.get());
  EXPECT_TRUE(std::isnan(g->FirstPoint->X));
  EXPECT_EQ(g->FirstPoint->Y, 80);
}

}  // namespace
