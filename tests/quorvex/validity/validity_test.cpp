// Toxic and unclosed geometries with their messages (per connection or process-wide), and
// the sanitising copy.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/validity.h"

namespace {

struct V {
  double x, y, z, m;
};

// The caller frees the geometry. Vertices carry all four values whatever the model.
veskGeomColl *withLine(int model, std::initializer_list<V> pts) {
  veskGeomColl *g = model == VESK_XYZ   ? veskAllocGeomCollXYZ()
                    : model == VESK_XYM ? veskAllocGeomCollXYM()
                                        : veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(pts.size()));
  int i = 0;
  for (const V &p : pts) veskLineSetPoint(l, i++, p.x, p.y, p.z, p.m);
  return g;
}

// The ring must already have been allocated with room for pts.size() points.
void fillRing(veskRing *r, const std::vector<V> &pts) {
  for (size_t i = 0; i < pts.size(); i++)
    veskRingSetPoint(r, static_cast<int>(i), pts[i].x, pts[i].y, pts[i].z, pts[i].m);
}

// A polygon with the given exterior and interior rings.
veskGeomColl *withPolygon(const std::vector<V> &ext, const std::vector<std::vector<V>> &interiors = {}) {
  // The geometry is plain XY. The number of interiors is fixed when the polygon is added, and each
  // slot is then filled by its index.
  veskGeomColl *g = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(g, static_cast<int>(ext.size()), static_cast<int>(interiors.size()));
  fillRing(p->Exterior, ext);
  for (size_t k = 0; k < interiors.size(); k++) {
    fillRing(veskAddInteriorRing(p, static_cast<int>(k), static_cast<int>(interiors[k].size())), interiors[k]);
  }
  return g;
}

std::vector<V> lineVertices(const veskLinestring *l) {
  std::vector<V> out;
  for (int i = 0; i < l->Points; i++) {
    // Zeroed first, so an ordinate that the getter leaves alone compares as 0.
    V v{};
    veskLineGetPoint(l, i, &v.x, &v.y, &v.z, &v.m);
    out.push_back(v);
  }
  return out;
}

std::vector<V> ringVertices(const veskRing *r) {
  std::vector<V> out;
  for (int i = 0; i < r->Points; i++) {
    V v{};
    veskRingGetPoint(r, i, &v.x, &v.y, &v.z, &v.m);
    out.push_back(v);
  }
  return out;
}

// Cuts coordinates to whole numbers and ignores Z and M, so it suits only cases with integer x and
// y, such as "(0,0)(10,0)".
std::string xy(const std::vector<V> &pts) {
  std::string s;
  for (const V &p : pts)
    s += "(" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) + ")";
  return s;
}

const std::vector<V> kSquare = {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}, {0, 0, 0, 0}};

TEST(Toxic, MessagesGoToTheProcessWideSlotWithoutACache) {
  veskResetGeosMsg();
  // A message planted beforehand tells "left alone" apart from "cleared".
  veskSetGeosAuxErrorMsg("older");
  veskGeomColl *empty = veskAllocGeomColl();
  EXPECT_EQ(veskIsToxic(empty), 1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "older") << "an empty geometry leaves no message";
  veskGeomColl *points = veskAllocGeomColl();
  veskAddPointToGeomColl(points, 1, 2);
  EXPECT_EQ(veskIsToxic(points), 0);
  veskGeomColl *shortLine = withLine(VESK_XY, {{1, 1, 0, 0}});
  // A null cache sends the message to the process-wide slot, like the call without _r.
  EXPECT_EQ(veskIsToxic_r(nullptr, shortLine), 1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts");
  // The first hole has four points and passes; only the second, with three, is toxic, so the check
  // has to look at every interior ring.
  veskGeomColl *badHole = withPolygon(kSquare, {{{1, 1, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {1, 1, 0, 0}},
                                                {{3, 3, 0, 0}, {4, 3, 0, 0}, {3, 3, 0, 0}}});
  EXPECT_EQ(veskIsToxic(badHole), 1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Ring: < 4 pts");
  EXPECT_EQ(veskIsToxic(nullptr), 0);
  for (veskGeomColl *g : {empty, points, shortLine, badHole}) veskFreeGeomColl(g);
  // The slot is shared by the whole process, so it is emptied for the tests that follow.
  veskResetGeosMsg();
}

TEST(Toxic, MessagesGoToTheConnectionWithACache) {
  // Two connections: the message must appear in a, and neither in b nor in the process-wide slot.
  ConnectionCache *a = quorvex_alloc_connection();
  ConnectionCache *b = quorvex_alloc_connection();
  veskResetGeosMsg();
  veskGeomColl *shortLine = withLine(VESK_XY, {{1, 1, 0, 0}});
  EXPECT_EQ(veskIsToxic_r(a, shortLine), 1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(a), "veskIsToxic detected a toxic Linestring: < 2 pts");
  EXPECT_EQ(veskGetGeosAuxErrorMsg_r(b), nullptr);
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
  veskFreeGeomColl(shortLine);
  quorvex_cleanup_ex(a);
  quorvex_cleanup_ex(b);
}

TEST(Closure, RingsAndCollections) {
  veskResetGeosMsg();
  veskRing *r = veskAllocRingXYM(4);
  // First and last vertex agree in x and y and have M 1 and 2, so comparing positions alone would
  // call the ring closed.
  fillRing(r, {{0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 2}});
  EXPECT_EQ(veskIsNotClosedRing(r), 1) << "differs in M only";
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "vesk detected a not-closed Ring");
  veskRingSetPoint(r, 3, 0, 0, 0, 1);
  EXPECT_EQ(veskIsNotClosedRing(r), 0);
  // Both ends get the same NaN in y; by the rules of floating point it still compares unequal.
  veskRingSetPoint(r, 3, 0, NAN, 0, 1);
  veskRingSetPoint(r, 0, 0, NAN, 0, 1);
  EXPECT_EQ(veskIsNotClosedRing(r), 1) << "NaN never equals itself";
  veskFreeRing(r);
  veskGeomColl *openLine = withLine(VESK_XY, {{0, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_EQ(veskIsNotClosedGeomColl(openLine), 0) << "linestrings are not examined";
  // The exterior is closed and the hole ends at (1,2) instead of (1,1), so the fault is found only
  // by going on to the interiors.
  veskGeomColl *openHole = withPolygon(kSquare, {{{1, 1, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {1, 2, 0, 0}}});
  ConnectionCache *c = quorvex_alloc_connection();
  EXPECT_EQ(veskIsNotClosedGeomColl_r(c, openHole), 1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(c), "vesk detected a not-closed Ring");
  veskGeomColl *closed = withPolygon(kSquare);
  EXPECT_EQ(veskIsNotClosedGeomColl(closed), 0);
  for (veskGeomColl *g : {openLine, openHole, closed}) veskFreeGeomColl(g);
  quorvex_cleanup_ex(c);
  veskResetGeosMsg();
}

TEST(Sanitize, Lines) {
  const struct {
    int model;
    std::vector<V> in;
    // Repeats go unless too little would remain: (5,5) twice stays as it is, since one point is no
    // line. A different Z makes (1,1) another vertex, while a different M does not, and the first
    // M, 5, is kept.
    std::vector<V> out;
  } cases[] = {
      {VESK_XY,
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}},
       {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}},
      {VESK_XY, {{5, 5, 0, 0}, {5, 5, 0, 0}}, {{5, 5, 0, 0}, {5, 5, 0, 0}}},
      {VESK_XYZ, {{0, 0, 0, 0}, {1, 1, 5, 0}, {1, 1, 6, 0}}, {{0, 0, 0, 0}, {1, 1, 5, 0}, {1, 1, 6, 0}}},
      {VESK_XYM, {{0, 0, 0, 1}, {1, 1, 0, 5}, {1, 1, 0, 6}}, {{0, 0, 0, 1}, {1, 1, 0, 5}}},
  };
  for (const auto &c : cases) {
    veskGeomColl *g = c.model == VESK_XYZ   ? veskAllocGeomCollXYZ()
                      : c.model == VESK_XYM ? veskAllocGeomCollXYM()
                                            : veskAllocGeomColl();
    g->Srid = 3003;
    // Declared as a multilinestring though it holds a single line, to show that the type is copied
    // and not derived from the contents.
    g->DeclaredType = VESK_MULTILINESTRING;
    veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(c.in.size()));
    for (size_t i = 0; i < c.in.size(); i++)
      veskLineSetPoint(l, static_cast<int>(i), c.in[i].x, c.in[i].y, c.in[i].z, c.in[i].m);
    veskGeomColl *s = veskSanitize(g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Srid, 3003);
    EXPECT_EQ(s->DeclaredType, VESK_MULTILINESTRING);
    EXPECT_EQ(s->DimensionModel, c.model);
    ASSERT_NE(s->FirstLinestring, nullptr);
    std::vector<V> got = lineVertices(s->FirstLinestring);
    // The sizes must agree before the loop, which uses one index for both vectors.
    ASSERT_EQ(got.size(), c.out.size()) << xy(got);
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].x, c.out[i].x);
      EXPECT_EQ(got[i].y, c.out[i].y);
      EXPECT_EQ(got[i].z, c.out[i].z);
      EXPECT_EQ(got[i].m, c.out[i].m);
    }
    // The copy is a geometry of its own, so it and the source are both freed.
    veskFreeGeomColl(s);
    veskFreeGeomColl(g);
  }
  EXPECT_EQ(veskSanitize(nullptr), nullptr);
}

TEST(Sanitize, Rings) {
  // An open ring gets its start appended when that gives at least four points: three distinct
  // vertices become four. (0,0)(0,0)(10,0) has two distinct vertices and would reach only three,
  // so it comes back untouched, repeat included.
  const struct {
    std::vector<V> in;
    const char *asExterior;
    const char *asInterior;
  } cases[] = {
      {{{0, 0, 0, 0}, {0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}, {0, 0, 0, 0}},
       "(0,0)(10,0)(10,10)(0,10)(0,0)",
       "(0,0)(10,0)(10,10)(0,10)(0,0)"},
      {{{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}},
       "(0,0)(10,0)(10,10)(0,10)(0,0)",
       "(0,0)(10,0)(10,10)(0,10)(0,0)"},
      {{{0, 0, 0, 0}, {10, 0, 0, 0}, {5, 5, 0, 0}}, "(0,0)(10,0)(5,5)(0,0)", "(0,0)(10,0)(5,5)(0,0)"},
      {{{0, 0, 0, 0}, {10, 0, 0, 0}}, "(0,0)(10,0)", "(0,0)(10,0)"},  // too short to close: unchanged
      {{{0, 0, 0, 0}, {0, 0, 0, 0}, {10, 0, 0, 0}}, "(0,0)(0,0)(10,0)", "(0,0)(0,0)(10,0)"},
  };
  for (const auto &c : cases) {
    // The case's ring serves as a hole inside kSquare here and as the exterior below, because the
    // two kinds of ring are checked separately.
    veskGeomColl *g = withPolygon(kSquare, {c.in});
    // The case's ring as exterior too: swap it in a second geometry.
    veskGeomColl *e = withPolygon(c.in);
    veskGeomColl *sg = veskSanitize(g);
    veskGeomColl *se = veskSanitize(e);
    ASSERT_NE(sg, nullptr);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(sg->FirstPolygon->NumInteriors, 1);
    EXPECT_EQ(xy(ringVertices(se->FirstPolygon->Exterior)), c.asExterior);
    EXPECT_EQ(xy(ringVertices(&sg->FirstPolygon->Interiors[0])), c.asInterior);
    // The valid exterior comes through unchanged whatever the state of the hole.
    EXPECT_EQ(xy(ringVertices(sg->FirstPolygon->Exterior)), "(0,0)(10,0)(10,10)(0,10)(0,0)");
    for (veskGeomColl *x : {g, e, sg, se}) veskFreeGeomColl(x);
  }
}

}  // namespace
