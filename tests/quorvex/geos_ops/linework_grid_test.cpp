// Offset curves, single-sided buffers, Hausdorff distance, snap, line merge, unary union,
// lines cut at nodes and snap to grid.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "geos_test_util.h"

using namespace geostest;

namespace {

using Curve = veskGeomColl *(*)(veskGeomColl *, double, int, int);

// The signed distance of a point from the x axis side: the mean Y of a result's vertices.
double meanY(const veskGeomColl *g) {
  // Linestrings are read two ordinates at a time, so they must be XY; polygons may have two or
  // three. A ring's closing vertex counts twice, which shifts the mean, so for buffers only its
  // sign is used. A curve through (0 2) and (10 2) gives 4 / 2 = 2.
  double sum = 0;
  int n = 0;
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next)
    for (int i = 0; i < l->Points; i++, n++) sum += l->Coords[i * 2 + 1];
  for (const veskPolygon *p = g->FirstPolygon; p; p = p->Next)
    for (int i = 0; i < p->Exterior->Points; i++, n++)
      sum += p->Exterior->Coords[i * (p->Exterior->DimensionModel == VESK_XY ? 2 : 3) + 1];
  return n ? sum / n : 0;
}

}  // namespace

TEST_F(WithCache, CurveOperationsAcceptOneOpenLineOnly) {
  // In order: a closed line, two lines, a line with a point, and a line with a polygon.
  const char *refused[] = {
      "LINESTRING(0 0,10 0,10 10,0 0)",
      "MULTILINESTRING((0 0,1 0),(5 5,6 6))",
      "GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,1 0))",
      "GEOMETRYCOLLECTION(POLYGON((0 0,1 0,1 1,0 0)),LINESTRING(0 0,1 0))",
  };
  for (Curve f : {veskOffsetCurve, veskSingleSidedBuffer}) {
    for (const char *t : refused) {
      Coll g = wkt(t);
      EXPECT_EQ(f(g.get(), 1, 16, 1), nullptr) << t;
    }
    Coll empty(veskAllocGeomColl());
    EXPECT_EQ(f(empty.get(), 1, 16, 1), nullptr);
    EXPECT_EQ(f(nullptr, 1, 16, 1), nullptr);
    // A MULTILINESTRING of one open line passes, because elements are counted rather than the
    // declared type read. The call also rewrites the caller's declared type to LINESTRING, so the
    // input is not left untouched.
    Coll multi = wkt("MULTILINESTRING((0 0,10 0))");
    Coll r(f(multi.get(), 1, 16, 1));
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(multi->DeclaredType, VESK_LINESTRING);
  }
  // No toxicity test: GEOS refuses a one-vertex line itself, and says why.
  Coll one = oneVertexLine();
  EXPECT_EQ(veskOffsetCurve(one.get(), 1, 16, 1), nullptr);
  EXPECT_NE(veskGetGeosErrorMsg(), nullptr);
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
  EXPECT_EQ(veskSingleSidedBuffer_r(cache, one.get(), 1, 16, 1), nullptr);
  EXPECT_NE(veskGetGeosErrorMsg_r(cache), nullptr);
  // Two vertices whose ends coincide are not "closed" by the test: GEOS gets to decide.
  Coll dot = wkt("LINESTRING(1 1,1 1)");
  // No result is asserted, since either outcome is accepted; the owner frees a curve if there is
  // one.
  Coll ignored(veskOffsetCurve(dot.get(), 1, 16, 1));
  SUCCEED();
}

TEST_F(WithCache, CurveSides) {
  // Any non-zero flag, negative ones included, means the left side; only 0 means the right.
  for (int flag : {1, 2, -1, 0}) {
    Coll line = wkt("LINESTRING(0 0,10 0)");
    Coll off(veskOffsetCurve_r(cache, line.get(), 2, 16, flag));
    ASSERT_NE(off, nullptr);
    EXPECT_NEAR(meanY(off.get()), flag ? 2 : -2, 1e-9) << flag;
    Coll buf(veskSingleSidedBuffer(line.get(), 2, 16, flag));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(count(buf.get()).polygons, 1);
    // The factor flips the sign for the right side, so one comparison serves both.
    EXPECT_GT(meanY(buf.get()) * (flag ? 1 : -1), 0) << flag;
    double area = 0;
    veskGeomCollArea(buf.get(), &area);
    // Length 10 times radius 2, on one side and without round ends, gives 20.
    EXPECT_NEAR(area, 20, 1e-9);
  }
  {
    // Both sides run the way the line runs; a negative radius gives no curve, 0 the line.
    Coll bend = wkt("LINESTRING(0 0,10 0,10 10)");
    Coll left(veskOffsetCurve_r(cache, bend.get(), 2, 16, 1));
    ASSERT_NE(left, nullptr);
    // The left side is the inside of the bend, so the corner moves in to (8 2): 10 - 2 across and
    // 0 + 2 up.
    EXPECT_EQ(asWkt(left.get()), "LINESTRING(0 2, 8 2, 8 10)");
    Coll right(veskOffsetCurve(bend.get(), 2, 16, 0));
    ASSERT_NE(right, nullptr);
    ASSERT_NE(right->FirstLinestring, nullptr);
    // On the outer side the corner may be rounded into many vertices, so only the two ends are
    // checked: (0 -2), and (12 10) from 10 + 2.
    const veskLinestring *r = right->FirstLinestring;
    EXPECT_EQ(r->Coords[0], 0);
    EXPECT_EQ(r->Coords[1], -2);
    EXPECT_EQ(r->Coords[2 * r->Points - 2], 12);
    EXPECT_EQ(r->Coords[2 * r->Points - 1], 10);
    for (int flag : {0, 1}) EXPECT_EQ(veskOffsetCurve(bend.get(), -2, 16, flag), nullptr) << flag;
    Coll same(veskOffsetCurve(bend.get(), 0, 16, 0));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(asWkt(same.get()), "LINESTRING(0 0, 10 0, 10 10)");
  }
  Coll line = wkt("LINESTRING(0 0,10 0)");
  // Unlike the curve, the buffer accepts a negative radius and swaps sides: flag 1 with -2 lies
  // below the line.
  Coll right(veskSingleSidedBuffer(line.get(), -2, 16, 1));
  ASSERT_NE(right, nullptr);
  EXPECT_LT(meanY(right.get()), 0);
  Coll z = wkt("LINESTRING Z(0 0 1,10 0 1)");
  z->Srid = 2000;
  Coll oz(veskOffsetCurve(z.get(), 1, 16, 1));
  ASSERT_NE(oz, nullptr);
  EXPECT_EQ(oz->DimensionModel, VESK_XYZ);
  EXPECT_EQ(oz->Srid, 2000);
  EXPECT_EQ(veskOffsetCurve_r(nullptr, z.get(), 1, 16, 1), nullptr);
}

TEST_F(WithCache, Hausdorff) {
  Coll a = wkt("LINESTRING(0 0,10 0)");
  Coll b = wkt("LINESTRING(0 1,10 1)");
  double d = -1;
  // A missing operand returns 0 and leaves the sentinel -1 in place.
  EXPECT_EQ(veskHausdorffDistance(a.get(), nullptr, &d), 0);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(veskHausdorffDistance(a.get(), b.get(), &d), 1);
  // The lines are parallel and 1 apart, so no vertex is farther than 1 from the other line.
  EXPECT_EQ(d, 1);
  d = -1;
  EXPECT_EQ(veskHausdorffDistance_r(nullptr, a.get(), b.get(), &d), 0);
  EXPECT_EQ(veskHausdorffDistance_r(cache, a.get(), b.get(), &d), 1);
  EXPECT_EQ(d, 1);
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskHausdorffDistance(a.get(), empty.get(), &d), 0);
  // The temporary geometry lives until the end of the full expression, so its pointer stays valid
  // through the call.
  EXPECT_EQ(veskHausdorffDistance(oneVertexLine().get(), b.get(), &d), 0);
  // Still the 1 from the last success: neither failure wrote to the output.
  EXPECT_EQ(d, 1);
}

TEST_F(WithCache, SnapMergeUnion) {
  Coll line = wkt("LINESTRING(0 0,10 0.1)");
  Coll to = wkt("POINT(10 0)");
  // The end vertex lies 0.1 from the point: inside the tolerance 0.5, so it moves, but outside the
  // 0.05 used next, so it stays.
  Coll s(veskSnap(line.get(), to.get(), 0.5));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(asWkt(s.get()), "LINESTRING(0 0, 10 0)");
  Coll same(veskSnap_r(cache, line.get(), to.get(), 0.05));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(asWkt(same.get()), "LINESTRING(0 0, 10 0.1)");

  Coll parts = wkt("MULTILINESTRING((0 0,5 0),(5 0,10 0))");
  Coll merged(veskLineMerge(parts.get()));
  ASSERT_NE(merged, nullptr);
  // The two parts share the end (5 0), which appears once in the merged line.
  EXPECT_EQ(asWkt(merged.get()), "LINESTRING(0 0, 5 0, 10 0)");
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskLineMerge(empty.get()), nullptr);
  EXPECT_EQ(veskLineMerge_r(cache, oneVertexLine().get()), nullptr);

  // The squares overlap between (1 1) and (2 2), so the union dissolves them into one polygon.
  Coll squares = wkt("MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)),((1 1,3 1,3 3,1 3,1 1)))");
  squares->Srid = 3857;
  Coll u(veskUnaryUnion_r(cache, squares.get()));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(count(u.get()).polygons, 1);
  EXPECT_EQ(u->Srid, 3857);
  EXPECT_EQ(veskUnaryUnion(nullptr), nullptr);
}

namespace {

std::string num(double v) {
  char buf[32];
  // to_chars writes no terminating null, so the string is built from the range it reports. 32
  // bytes hold the shortest round-trip form of any double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Writes each line as its X and Y only, stepping over Z and M by the line's own stride. A null
// result becomes an empty list, which is how the table marks a refusal.
std::vector<std::string> pieces(const veskGeomColl *g) {
  std::vector<std::string> out;
  if (g == nullptr) return out;
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next) {
    std::string s;
    int k = l->DimensionModel == VESK_XY ? 2 : l->DimensionModel == VESK_XYZM ? 4 : 3;
    for (int i = 0; i < l->Points; i++) {
      if (i) s += ",";
      s += num(l->Coords[i * k]) + " " + num(l->Coords[i * k + 1]);
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace

TEST(LinesCutAtNodes, Table) {
  // A line is cut only where a node equals one of its inner vertices exactly: an end vertex, a
  // spot between vertices such as (7 0), or a miss of 0.000001 leaves it whole, and the whole line
  // is still returned. Z must match and M is ignored. A closed ring is first turned to start at a
  // node, so one node opens it there without splitting it. The last two rows give null: the models
  // differ, or the nodes include a line.
  struct Case {
    const char *lines, *nodes;
    std::vector<std::string> expected;
  } cases[] = {
      {"LINESTRING(0 0,5 0,10 0,15 0)", "POINT(5 0)", {"0 0,5 0", "5 0,10 0,15 0"}},
      {"LINESTRING(0 0,5 0,10 0,15 0)", "MULTIPOINT(5 0,10 0)", {"0 0,5 0", "5 0,10 0", "10 0,15 0"}},
      {"LINESTRING(0 0,5 0,10 0,15 0)", "POINT(0 0)", {"0 0,5 0,10 0,15 0"}},
      {"LINESTRING(0 0,5 0,10 0,15 0)", "POINT(7 0)", {"0 0,5 0,10 0,15 0"}},
      {"LINESTRING(0 0,5 0,10 0,15 0)", "POINT(5 0.000001)", {"0 0,5 0,10 0,15 0"}},
      {"LINESTRING Z(0 0 0,5 0 1,10 0 0)", "POINT Z(5 0 1)", {"0 0,5 0", "5 0,10 0"}},
      {"LINESTRING Z(0 0 0,5 0 1,10 0 0)", "POINT Z(5 0 2)", {"0 0,5 0,10 0"}},
      {"LINESTRING M(0 0 0,5 0 1,10 0 0)", "POINT M(5 0 7)", {"0 0,5 0", "5 0,10 0"}},
      {"LINESTRING(0 0,10 0,10 10,0 10,0 0)", "POINT(10 10)", {"10 10,0 10,0 0,10 0,10 10"}},
      {"LINESTRING(0 0,10 0,10 10,0 10,0 0)", "MULTIPOINT(10 0,0 10)", {"0 10,0 0,10 0", "10 0,10 10,0 10"}},
      {"LINESTRING(0 0,5 0)", "POINT Z(5 0 0)", {}},
      {"LINESTRING(0 0,5 0)", "LINESTRING(5 0,6 0)", {}},
  };
  for (Case &c : cases) {
    Coll lines = wkt(c.lines), nodes = wkt(c.nodes);
    lines->Srid = 4326;
    Coll out(veskLinesCutAtNodes(lines.get(), nodes.get()));
    EXPECT_EQ(pieces(out.get()), c.expected) << c.lines << " / " << c.nodes;
    // No cut gives no result; a result keeps the input's SRID.
    if (c.expected.empty()) {
      EXPECT_EQ(out.get(), nullptr) << c.lines << " / " << c.nodes;
    } else {
      ASSERT_NE(out.get(), nullptr) << c.lines << " / " << c.nodes;
      EXPECT_EQ(out->Srid, 4326);
    }
  }
  // The caller's closed ring keeps the rotated order.
  Coll ring = wkt("LINESTRING(0 0,10 0,10 10,0 10,0 0)");
  Coll node = wkt("POINT(10 10)");
  Coll out(veskLinesCutAtNodes(ring.get(), node.get()));
  EXPECT_EQ(pieces(ring.get()), std::vector<std::string>{"10 10,0 10,0 0,10 0,10 10"});
}

TEST(SnapToGrid, Ordinates) {
  Coll pts = wkt("MULTIPOINT(0.5 0,1.5 0,2.5 0,-1.5 0)");
  Coll s(veskSnapToGrid(pts.get(), 0, 0, 0, 0, 1, 1, 0, 0));
  ASSERT_NE(s, nullptr);
  // Halves round to the even neighbour: 0.5 goes to 0, 1.5 and 2.5 both to 2, and -1.5 to -2. The
  // two points at 2 collapse, leaving three of four.
  EXPECT_EQ(asWkt(s.get()), "MULTIPOINT(0 0, 2 0, -2 0)");
  Coll shifted = wkt("LINESTRING(12 0,9 0)");
  // The four origins come first, then the four sizes. With origin 5 and size 10, 12 gives 0.7,
  // rounded to 1, so 15; 9 gives 0.4, rounded to 0, so 5.
  Coll t(veskSnapToGrid(shifted.get(), 5, 0, 0, 0, 10, 0, 0, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(asWkt(t.get()), "LINESTRING(15 0, 5 0)");
  // Sizes for Z and M do nothing on XY; size 0 keeps the vertices but drops the repeats.
  Coll rep = wkt("LINESTRING(0.3 0.3,0.3 0.3,1.7 1.7)");
  Coll u(veskSnapToGrid(rep.get(), 0, 0, 0, 0, 0, 0, 5, 5));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(asWkt(u.get()), "LINESTRING(0.3 0.3, 1.7 1.7)");
  Coll zm = wkt("POINT ZM(1.2 1.2 7.4 3.6)");
  Coll v(veskSnapToGrid(zm.get(), 0, 0, 0, 0, 0, 0, 1, 2));
  ASSERT_NE(v, nullptr);
  // X and Y have size 0 and stay at 1.2. Z 7.4 rounds to 7 with size 1; M 3.6 / 2 = 1.8 rounds to
  // 2, so it becomes 4.
  EXPECT_EQ(asWkt(v.get()), "POINT ZM(1.2 1.2 7 4)");
  EXPECT_EQ(veskSnapToGrid(nullptr, 0, 0, 0, 0, 1, 1, 1, 1), nullptr);
}

TEST(SnapToGrid, DegenerateElementsAndDeclaredTypes) {
  Coll tiny = wkt("LINESTRING(0.1 0.1,0.2 0.2,0.3 0.1)");
  // All three vertices land on (0 0), and a line reduced to one vertex is dropped. With nothing
  // left the result is null, not an empty collection.
  EXPECT_EQ(veskSnapToGrid(tiny.get(), 0, 0, 0, 0, 1, 1, 0, 0), nullptr);
  // The first hole shrinks to the single spot (4 4) and is dropped; the second already lies on the
  // grid and survives, as does the polygon around it.
  Coll holed = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0),(4.1 4.1,4.2 4.1,4.2 4.2,4.1 4.1),(2 2,3 2,3 3,2 2))");
  Coll h(veskSnapToGrid(holed.get(), 0, 0, 0, 0, 1, 1, 0, 0));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->FirstPolygon->NumInteriors, 1);
  EXPECT_EQ(h->DeclaredType, VESK_POLYGON);
  Coll small = wkt("POLYGON((0.1 0.1,0.4 0.1,0.4 0.4,0.1 0.1))");
  EXPECT_EQ(veskSnapToGrid(small.get(), 0, 0, 0, 0, 1, 1, 0, 0), nullptr);
  // The declared type is kept even when fewer elements remain: the two points of the first row
  // become one, yet the result is still a MULTIPOINT. In the last row the line vanishes and the
  // collection keeps its point.
  struct Case {
    const char *wkt;
    int declared;
  } cases[] = {
      {"MULTIPOINT(0.1 0.1,0.2 0.2)", VESK_MULTIPOINT},
      {"GEOMETRYCOLLECTION(POINT(0.1 0.1),POINT(0.2 0.2))", VESK_GEOMETRYCOLLECTION},
      {"MULTIPOINT(0.1 0.1,5 5,0.2 0.2)", VESK_MULTIPOINT},
      {"POINT(0.1 0.1)", VESK_POINT},
      {"GEOMETRYCOLLECTION(POINT(0.1 0.1),LINESTRING(0.1 0.1,0.2 0.2))", VESK_GEOMETRYCOLLECTION},
  };
  for (const Case &c : cases) {
    Coll g = wkt(c.wkt);
    Coll r(veskSnapToGrid(g.get(), 0, 0, 0, 0, 1, 1, 0, 0));
    ASSERT_NE(r, nullptr) << c.wkt;
    EXPECT_EQ(r->DeclaredType, c.declared) << c.wkt;
  }
  Coll spread = wkt("MULTIPOINT(0.1 0.1,5 5,0.2 0.2)");
  Coll r(veskSnapToGrid(spread.get(), 0, 0, 0, 0, 1, 1, 0, 0));
  // The two points that meet at (0 0) are separated by (5 5), so comparing neighbours alone would
  // leave three.
  EXPECT_EQ(count(r.get()).points, 2);
}

// Points collapse with every earlier point of the result, not only the previous one, and the
// survivors keep their first-seen order: a seeded cloud in each dimension model, with -0 and
// +0 on the grid and NaN ordinates among them, against a plain pairwise reference.
TEST(SnapToGrid, ScatteredRepeatsCollapseInFirstSeenOrder) {
  struct P {
    double x, y, z, m;
  };
  for (int model : {VESK_XY, VESK_XYZ, VESK_XYM, VESK_XYZM}) {
    Coll g(model == VESK_XY    ? veskAllocGeomColl()
           : model == VESK_XYZ ? veskAllocGeomCollXYZ()
           : model == VESK_XYM ? veskAllocGeomCollXYM()
                               : veskAllocGeomCollXYZM());
    g->DeclaredType = VESK_MULTIPOINT;
    // The seed is set again for each model, so every model gets the same cloud.
    unsigned long long state = 99;
    // Unsigned overflow wraps, so the sequence is the same everywhere. Values are exact quarters
    // centred near zero: range 40 runs from -5 to 4.75. Many therefore fall exactly on a half and
    // exercise the tie rule.
    auto next = [&state](int range) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>((state >> 33) % static_cast<unsigned>(range)) * 0.25 - range / 8.0;
    };
    std::vector<P> in;
    for (int i = 0; i < 3000; i++) {
      // Braces evaluate their parts from left to right, which fixes which draw goes to which
      // ordinate.
      P p{next(40), next(40), next(8), next(8)};
      // NaN equals nothing, itself included, so each of these points must survive. The negative
      // zero below has to collapse with +0.
      if (i % 97 == 0) p.x = std::nan("");
      if (i % 89 == 0) p.y = -0.0;
      in.push_back(p);
      switch (model) {
        case VESK_XYZ: veskAddPointToGeomCollXYZ(g.get(), p.x, p.y, p.z); break;
        case VESK_XYM: veskAddPointToGeomCollXYM(g.get(), p.x, p.y, p.m); break;
        case VESK_XYZM: veskAddPointToGeomCollXYZM(g.get(), p.x, p.y, p.z, p.m); break;
        default: veskAddPointToGeomColl(g.get(), p.x, p.y); break;
      }
    }
    const bool hasZ = model == VESK_XYZ || model == VESK_XYZM, hasM = model == VESK_XYM || model == VESK_XYZM;
    std::vector<P> want;
    for (const P &p : in) {
      // Must mirror the sizes 1, 1, 2, 1 passed to veskSnapToGrid below. A Z of -1 becomes
      // rint(-0.5) * 2 = -0, which compares equal to +0. Ordinates the model lacks are held at 0
      // so they never tell two points apart.
      P s{std::rint(p.x), std::rint(p.y), hasZ ? std::rint(p.z / 2) * 2 : 0, hasM ? std::rint(p.m) : 0};
      bool repeat = false;
      // Each point is compared with every survivor so far: slow, but plain enough to serve as the
      // reference.
      for (const P &w : want)
        if (w.x == s.x && w.y == s.y && w.z == s.z && w.m == s.m) repeat = true;
      if (!repeat) want.push_back(s);
    }
    Coll r(veskSnapToGrid(g.get(), 0, 0, 0, 0, 1, 1, 2, 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->DeclaredType, VESK_MULTIPOINT);
    std::vector<P> got;
    for (const veskPoint *p = r->FirstPoint; p != nullptr; p = p->Next)
      got.push_back({p->X, p->Y, hasZ ? p->Z : 0, hasM ? p->M : 0});
    // Stops here on a length mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), want.size()) << "model " << model;
    for (size_t i = 0; i < got.size(); i++) {
      // Only X was ever given NaN, so only X needs the NaN case; without it a correct result would
      // fail.
      const bool same = (got[i].x == want[i].x || (std::isnan(got[i].x) && std::isnan(want[i].x))) &&
                        got[i].y == want[i].y && got[i].z == want[i].z && got[i].m == want[i].m;
      EXPECT_TRUE(same) << "model " << model << " point " << i;
    }
  }
}
