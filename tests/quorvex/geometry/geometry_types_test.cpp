// Records of the geometry model: constructors, vertex access, interior rings, ownership.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/geometry_internal.h"

namespace {

constexpr double kLargest = VESK_LARGEST_DOUBLE;

veskRing *ringOfModel(int model, int n) {
  switch (model) {
    case VESK_XYZ: return veskAllocRingXYZ(n);
    case VESK_XYM: return veskAllocRingXYM(n);
    case VESK_XYZM: return veskAllocRingXYZM(n);
    default: return veskAllocRing(n);
  }
}

veskPolygon *polygonOfModel(int model, int n, int interiors) {
  switch (model) {
    case VESK_XYZ: return veskAllocPolygonXYZ(n, interiors);
    case VESK_XYM: return veskAllocPolygonXYM(n, interiors);
    case VESK_XYZM: return veskAllocPolygonXYZM(n, interiors);
    default: return veskAllocPolygon(n, interiors);
  }
}

TEST(GeometryRecords, FreshRecordsCarryTheEmptyRectangleAndNoLinks) {
  veskGeomColl *g = veskAllocGeomCollXYM();
  EXPECT_EQ(g->DimensionModel, VESK_XYM);
  EXPECT_EQ(g->Srid, 0);
  EXPECT_EQ(g->DeclaredType, 0);
  EXPECT_EQ(g->FirstPoint, nullptr);
  EXPECT_EQ(g->LastPolygon, nullptr);
  EXPECT_EQ(g->MinX, kLargest);
  EXPECT_EQ(g->MaxY, -kLargest);

  veskPolygon *p = veskAddPolygonToGeomColl(g, 4, 2);
  EXPECT_EQ(p->DimensionModel, VESK_XYM);
  EXPECT_EQ(p->Exterior->Points, 4);
  EXPECT_EQ(p->Exterior->DimensionModel, VESK_XYM);
  EXPECT_EQ(p->Exterior->Clockwise, 0);
  EXPECT_EQ(p->Exterior->Link, nullptr);
  EXPECT_EQ(p->NumInteriors, 2);
  EXPECT_EQ(p->NextInterior, 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(p->Interiors[i].Points, 0);
    EXPECT_EQ(p->Interiors[i].Coords, nullptr);
    EXPECT_EQ(p->Interiors[i].Next, nullptr);
    EXPECT_EQ(p->Interiors[i].Link, nullptr);
  }
  EXPECT_EQ(p->MinX, kLargest);
  veskFreeGeomColl(g);

  veskPolygon *bare = veskAllocPolygon(3, 0);
  EXPECT_EQ(bare->Interiors, nullptr);
  veskFreePolygon(bare);
}

TEST(GeometryRecords, PointConstructorsZeroWhatTheirModelLacks) {
  struct Case {
    veskPoint *p;
    int model;
    double z, m;
  } cases[] = {
      {veskAllocPoint(1, 2), VESK_XY, 0, 0},
      {veskAllocPointXYZ(1, 2, 3), VESK_XYZ, 3, 0},
      {veskAllocPointXYM(1, 2, 4), VESK_XYM, 0, 4},
      {veskAllocPointXYZM(1, 2, 3, 4), VESK_XYZM, 3, 4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.p->X, 1);
    EXPECT_EQ(c.p->Y, 2);
    EXPECT_EQ(c.p->Z, c.z);
    EXPECT_EQ(c.p->M, c.m);
    EXPECT_EQ(c.p->DimensionModel, c.model);
    EXPECT_EQ(c.p->Next, nullptr);
    EXPECT_EQ(c.p->Prev, nullptr);
    veskFreePoint(c.p);
  }
}

// Get and Set on every model: what each stores and reads back, and the refused indexes.
TEST(GeometryRecords, VertexGetAndSetFollowTheLineModel) {
  struct Case {
    int model;
    double expect[4];  // x, y, z, m read back after Set(1, 2, 3, 4)
    int stride;
    double third;  // the third stored double (where there is one)
  } cases[] = {
      {VESK_XY, {1, 2, 0, 0}, 2, 0},
      {VESK_XYZ, {1, 2, 3, 0}, 3, 3},
      {VESK_XYM, {1, 2, 0, 4}, 3, 4},
      {VESK_XYZM, {1, 2, 3, 4}, 4, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    veskLinestring *l = c.model == VESK_XY    ? veskAllocLinestring(2)
                        : c.model == VESK_XYZ ? veskAllocLinestringXYZ(2)
                        : c.model == VESK_XYM ? veskAllocLinestringXYM(2)
                                              : veskAllocLinestringXYZM(2);
    ASSERT_EQ(veskLineSetPoint(l, 1, 1, 2, 3, 4), 1);
    if (c.stride > 2) {
      EXPECT_EQ(l->Coords[c.stride + 2], c.third);
    }
    double x, y, z, m;
    ASSERT_EQ(veskLineGetPoint(l, 1, &x, &y, &z, &m), 1);
    EXPECT_EQ(x, c.expect[0]);
    EXPECT_EQ(y, c.expect[1]);
    EXPECT_EQ(z, c.expect[2]);
    EXPECT_EQ(m, c.expect[3]);

    for (int bad : {-1, 2, INT_MAX, INT_MIN}) {
      x = y = z = m = 99;
      EXPECT_EQ(veskLineGetPoint(l, bad, &x, &y, &z, &m), 0) << bad;
      EXPECT_EQ(x + y + z + m, 0) << "outputs are zeroed on refusal";
      EXPECT_EQ(veskLineSetPoint(l, bad, 9, 9, 9, 9), 0) << bad;
    }
    veskFreeLinestring(l);
  }

  double x = 5, y = 5, z = 5, m = 5;
  EXPECT_EQ(veskLineGetPoint(nullptr, 0, &x, &y, &z, &m), 0);
  EXPECT_EQ(x + y + z + m, 0);
  EXPECT_EQ(veskRingSetPoint(nullptr, 0, 1, 1, 1, 1), 0);

  veskRing *r = veskAllocRing(1);
  r->DimensionModel = 7;  // not a model: refused, nothing written
  EXPECT_EQ(veskRingSetPoint(r, 0, 1, 1, 1, 1), 0);
  EXPECT_EQ(veskRingGetPoint(r, 0, &x, &y, &z, &m), 0);
  veskFreeRing(r);

  veskLinestring *empty = veskAllocLinestring(0);
  EXPECT_EQ(veskLineGetPoint(empty, 0, &x, &y, &z, &m), 0);
  EXPECT_EQ(veskLineSetPoint(empty, 0, 1, 1, 1, 1), 0);
  veskFreeLinestring(empty);
}

// The conversion rule between every pair of models, through veskInsertInteriorRing
// (conversion to the polygon's model) and veskCreatePolygon (a plain copy).
TEST(GeometryRecords, DimensionModelConversionMatrix) {
  const double src[4] = {1, 2, 3, 4};  // x, y, z, m as Set receives them
  for (int from = 0; from < 4; from++) {
    for (int to = 0; to < 4; to++) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      veskRing *r = ringOfModel(from, 2);
      veskRingSetPoint(r, 0, src[0], src[1], src[2], src[3]);
      veskRingSetPoint(r, 1, 5, 6, 7, 8);
      veskPolygon *p = polygonOfModel(to, 0, 0);
      veskInsertInteriorRing(p, r);
      ASSERT_EQ(p->NumInteriors, 1);
      veskRing *slot = &p->Interiors[0];
      EXPECT_EQ(slot->DimensionModel, to);
      EXPECT_EQ(slot->Points, 2);
      bool fromZ = from == VESK_XYZ || from == VESK_XYZM, fromM = from == VESK_XYM || from == VESK_XYZM;
      double x, y, z, m;
      ASSERT_EQ(veskRingGetPoint(slot, 1, &x, &y, &z, &m), 1);
      EXPECT_EQ(x, 5);
      EXPECT_EQ(y, 6);
      EXPECT_EQ(z, (to == VESK_XYZ || to == VESK_XYZM) && fromZ ? 7 : 0);
      EXPECT_EQ(m, (to == VESK_XYM || to == VESK_XYZM) && fromM ? 8 : 0);
      veskFreePolygon(p);

      veskPolygon *copy = veskCreatePolygon(r);
      EXPECT_EQ(copy->DimensionModel, from);
      EXPECT_EQ(copy->Exterior->DimensionModel, from);
      EXPECT_EQ(copy->NumInteriors, 0);
      EXPECT_EQ(copy->Interiors, nullptr);
      ASSERT_EQ(veskRingGetPoint(copy->Exterior, 0, &x, &y, &z, &m), 1);
      EXPECT_EQ(x, 1);
      EXPECT_EQ(z, fromZ ? 3 : 0);
      EXPECT_EQ(m, fromM ? 4 : 0);
      veskFreePolygon(copy);
      veskFreeRing(r);
    }
  }
}

TEST(GeometryRecords, InsertInteriorRingGrowsTheBlockByOneAndKeepsEarlierSlots) {
  veskPolygon *p = veskAllocPolygon(4, 0);
  for (int i = 0; i < 3; i++) {
    veskRing *r = veskAllocRing(1);
    veskRingSetPoint(r, 0, i, i, 0, 0);
    veskInsertInteriorRing(p, r);
    veskFreeRing(r);  // the ring stays the caller's
  }
  ASSERT_EQ(p->NumInteriors, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->Interiors[i].Coords[0], i);
  veskFreePolygon(p);
}

TEST(GeometryRecords, AddRingToPolygTakesTheRingOver) {
  veskPolygon *p = veskAllocPolygonXYZ(4, 0);
  veskRing *first = veskAllocRingXYM(2);  // kept in its own model: no conversion
  veskRingSetPoint(first, 0, 1, 1, 0, 9);
  first->Clockwise = 1;
  veskAddRingToPolyg(p, first);
  EXPECT_EQ(p->Interiors, first) << "the ring's own block becomes the one-slot block";
  EXPECT_EQ(p->NumInteriors, 1);

  veskRing *second = veskAllocRing(3);
  double *second_coords = second->Coords;
  veskAddRingToPolyg(p, second);
  ASSERT_EQ(p->NumInteriors, 2);
  EXPECT_EQ(p->Interiors[0].DimensionModel, VESK_XYM);
  EXPECT_EQ(p->Interiors[0].Clockwise, 1);
  EXPECT_EQ(p->Interiors[0].Coords[2], 9);
  EXPECT_EQ(p->Interiors[1].Coords, second_coords);
  EXPECT_EQ(p->Interiors[1].Points, 3);
  veskFreePolygon(p);  // ASan reports any leak or double free of the moved blocks
}

TEST(GeometryRecords, AddInteriorRingRefusesSlotsOutsideTheBlock) {
  veskPolygon *p = veskAllocPolygonXYZM(4, 2);
  for (int bad : {-1, 2, 1000}) EXPECT_EQ(veskAddInteriorRing(p, bad, 3), nullptr) << bad;
  EXPECT_EQ(veskAddInteriorRing(p, 0, -1), nullptr);
  veskRing *slot = veskAddInteriorRing(p, 1, 3);
  ASSERT_EQ(slot, &p->Interiors[1]);
  EXPECT_EQ(slot->Points, 3);
  EXPECT_EQ(slot->DimensionModel, VESK_XYZM);
  EXPECT_EQ(veskAddInteriorRing(p, 1, 5), slot) << "refilling a slot must not leak its first array";
  EXPECT_EQ(slot->Points, 5);
  veskFreePolygon(p);

  veskPolygon *none = veskAllocPolygon(4, 0);
  EXPECT_EQ(veskAddInteriorRing(none, 0, 3), nullptr);
  veskFreePolygon(none);
}

TEST(GeometryRecords, ElementsKeepTheirOwnModelInAnyCollection) {
  veskGeomColl *g = veskAllocGeomColl();
  veskAddPointToGeomCollXYZ(g, 1, 2, 3);
  veskAddPointToGeomColl(g, 4, 5);
  EXPECT_EQ(g->DimensionModel, VESK_XY);
  EXPECT_EQ(g->FirstPoint->DimensionModel, VESK_XYZ);
  EXPECT_EQ(g->FirstPoint->Next, g->LastPoint);
  EXPECT_EQ(g->LastPoint->Prev, nullptr) << "points of a collection get no back link";

  veskPolygon *p = veskInsertPolygonInGeomColl(g, veskAllocRingXYZ(4));
  EXPECT_EQ(p->DimensionModel, VESK_XYZ);
  EXPECT_EQ(p->Interiors, nullptr);
  EXPECT_EQ(g->FirstPolygon, p);

  veskLinestring *mine = veskAllocLinestringXYZM(2);
  veskInsertLinestringInGeomColl(g, mine);
  veskLinestring *made = veskAddLinestringToGeomColl(g, 3);
  EXPECT_EQ(made->DimensionModel, VESK_XY);
  EXPECT_EQ(g->FirstLinestring, mine);
  EXPECT_EQ(mine->Next, made);
  EXPECT_EQ(g->LastLinestring, made);

  veskFreeGeomColl(g);

  veskFreeGeomColl(nullptr);
  veskFreeLinestring(nullptr);
  veskFreeRing(nullptr);
  veskFreePoint(nullptr);
  veskFreePolygon(nullptr);
}

TEST(GeometryNumbers, LlabsAndRound) {
  EXPECT_EQ(quorvex::math_llabs(LLONG_MIN), LLONG_MIN) << "wraps without signed overflow";
  EXPECT_EQ(quorvex::math_llabs(LLONG_MIN + 1), LLONG_MAX);
  EXPECT_EQ(quorvex::math_llabs(-5), 5);
  EXPECT_EQ(quorvex::math_llabs(0), 0);
  EXPECT_EQ(quorvex::math_llabs(7), 7);

  struct {
    double in, out;
  } rounds[] = {{2.5, 3}, {-2.5, -2}, {-2.6, -3}, {0.49999, 0}, {0.5, 1}, {-0.5, 0}, {1e300, 1e300}, {-7, -7}};
  for (auto r : rounds) EXPECT_EQ(quorvex::math_round(r.in), r.out) << r.in;
  EXPECT_TRUE(std::isnan(quorvex::math_round(NAN)));
}

}  // namespace
