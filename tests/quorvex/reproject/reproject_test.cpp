// What reprojection keeps and drops around PROJ's arithmetic: dimension models, M values,
// declared types, SRIDs, empty input, failures, and the validity of the cache it is given.
#include <gtest/gtest.h>

#include <cmath>

#include "quorvex/geometry/reproject.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

const char *kWgs84 = "+proj=longlat +datum=WGS84 +no_defs";
const char *kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
const char *kMerc = "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs";

struct Cache {
  ConnectionCache *c = quorvex_alloc_connection();
  ~Cache() { quorvex_cleanup_ex(c); }
};

bool isEmpty(const veskGeomColl *g) {
  return g->FirstPoint == nullptr && g->FirstLinestring == nullptr && g->FirstPolygon == nullptr;
}

TEST(Reproject, EmptyInputGivesEmptyResultWithDeclaredType) {
  Cache cache;
  veskGeomColl *g = veskAllocGeomColl();
  g->DeclaredType = VESK_MULTIPOLYGON;
  g->Srid = 4326;
  for (veskGeomColl *r : {veskTransform(g, kWgs84, kUtm32), veskTransform_r(cache.c, g, kWgs84, kUtm32)}) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(isEmpty(r));
    EXPECT_EQ(r->DeclaredType, VESK_MULTIPOLYGON);
    EXPECT_EQ(r->Srid, 0);
    veskFreeGeomColl(r);
  }
  veskFreeGeomColl(g);
}

TEST(Reproject, MValuesPassThroughAndModelsAreKept) {
  Cache cache;
  veskGeomColl *g = veskAllocGeomCollXYM();
  g->Srid = 4326;
  g->DeclaredType = VESK_GEOMETRYCOLLECTION;
  veskAddPointToGeomCollXYM(g, 9.0, 45.0, 17.5);
  veskLinestring *l = veskAddLinestringToGeomColl(g, 2);
  veskLineSetPoint(l, 0, 9.0, 45.0, 0, 1.25);
  veskLineSetPoint(l, 1, 9.5, 45.5, 0, -3.0);
  // An XYZ line inside the XYM collection: its Z goes to PROJ and is dropped on the way back.
  veskLinestring *z = veskAllocLinestringXYZ(2);
  veskLineSetPoint(z, 0, 10.0, 46.0, 500.0, 0);
  veskLineSetPoint(z, 1, 10.5, 46.5, 600.0, 0);
  veskInsertLinestringInGeomColl(g, z);
  veskGeomColl *r = veskTransform_r(cache.c, g, kWgs84, kUtm32);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->DimensionModel, VESK_XYM);
  EXPECT_EQ(r->DeclaredType, VESK_GEOMETRYCOLLECTION);
  EXPECT_EQ(r->Srid, 0);
  ASSERT_NE(r->FirstPoint, nullptr);
  EXPECT_EQ(r->FirstPoint->M, 17.5);
  EXPECT_NEAR(r->FirstPoint->X, 500000.0, 1e-6);
  ASSERT_NE(r->FirstLinestring, nullptr);
  double x, y, zz, m;
  veskLineGetPoint(r->FirstLinestring, 1, &x, &y, &zz, &m);
  EXPECT_EQ(m, -3.0);
  const veskLinestring *second = r->FirstLinestring->Next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->DimensionModel, VESK_XYM);
  veskLineGetPoint(second, 0, &x, &y, &zz, &m);
  EXPECT_EQ(m, 0.0) << "the source line had no M";
  EXPECT_GT(x, 500000.0);
  // Rectangles are recomputed.
  EXPECT_LE(r->MinX, r->FirstPoint->X);
  EXPECT_GE(r->MaxY, y);
  veskFreeGeomColl(r);
  veskFreeGeomColl(g);
}

TEST(Reproject, FailureOnTheLastInteriorRingEmptiesEverything) {
  veskGeomColl *g = veskAllocGeomColl();
  veskAddPointToGeomColl(g, 1, 1);
  veskLinestring *l = veskAddLinestringToGeomColl(g, 2);
  veskLineSetPoint(l, 0, 0, 0, 0, 0);
  veskLineSetPoint(l, 1, 1, 1, 0, 0);
  veskPolygon *p = veskAddPolygonToGeomColl(g, 4, 2);
  const double ring[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  for (int v = 0; v < 4; v++) veskRingSetPoint(p->Exterior, v, ring[v][0], ring[v][1], 0, 0);
  veskRing *i1 = veskAddInteriorRing(p, 0, 4);
  veskRing *i2 = veskAddInteriorRing(p, 1, 4);
  for (int v = 0; v < 4; v++) {
    veskRingSetPoint(i1, v, ring[v][0] / 10 + 1, ring[v][1] / 10 + 1, 0, 0);
    veskRingSetPoint(i2, v, ring[v][0] / 10 + 2, v == 2 ? 95.0 : ring[v][1] / 10 + 2, 0, 0);  // latitude 95
  }
  g->DeclaredType = VESK_GEOMETRYCOLLECTION;
  veskGeomColl *r = veskTransform(g, kWgs84, kMerc);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(isEmpty(r));
  EXPECT_EQ(r->DeclaredType, VESK_GEOMETRYCOLLECTION);
  veskFreeGeomColl(r);
  // Without the bad vertex every element comes back, interior rings included.
  veskRingSetPoint(i2, 2, 3, 3, 0, 0);
  r = veskTransform(g, kWgs84, kMerc);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->FirstPolygon, nullptr);
  EXPECT_EQ(r->FirstPolygon->NumInteriors, 2);
  EXPECT_EQ(r->FirstPolygon->Interiors[1].Points, 4);
  EXPECT_NE(r->FirstLinestring, nullptr);
  veskFreeGeomColl(r);
  veskFreeGeomColl(g);
}

TEST(Reproject, GeographicToItselfKeepsCoordinates) {
  veskGeomColl *g = veskAllocGeomColl();
  veskAddPointToGeomColl(g, 12.345678901, -45.678901234);
  veskGeomColl *r = veskTransform(g, kWgs84, "+proj=latlong +datum=WGS84");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->FirstPoint, nullptr);
  EXPECT_NEAR(r->FirstPoint->X, 12.345678901, 1e-12);
  EXPECT_NEAR(r->FirstPoint->Y, -45.678901234, 1e-12);
  veskFreeGeomColl(r);
  veskFreeGeomColl(g);
}

TEST(Reproject, InvalidDefinitionsAndCachesGiveNull) {
  Cache cache;
  veskGeomColl *g = veskAllocGeomColl();
  veskAddPointToGeomColl(g, 1, 2);
  EXPECT_EQ(veskTransform(g, "+proj=nonsense", kWgs84), nullptr);
  EXPECT_EQ(veskTransform(g, kWgs84, "not a definition"), nullptr);
  EXPECT_EQ(veskTransform_r(cache.c, g, kWgs84, "+proj=nonsense"), nullptr);
  EXPECT_EQ(veskTransform_r(nullptr, g, kWgs84, kUtm32), nullptr);
  cache.c->tailMarker = 0;
  EXPECT_EQ(veskTransform_r(cache.c, g, kWgs84, kUtm32), nullptr);
  cache.c->tailMarker = QUORVEX_CACHE_TAIL_MARKER;
  // A good pair after a bad one on the same context works, and repeats reuse the operation.
  for (int i = 0; i < 3; i++) {
    veskGeomColl *r = veskTransform_r(cache.c, g, kWgs84, kUtm32);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(isEmpty(r));
    veskFreeGeomColl(r);
  }
  veskFreeGeomColl(g);
}

TEST(Reproject, AngleConversions) {
  EXPECT_EQ(veskDegsToRads(180.0), 180.0 * 0.017453292519943295);
  EXPECT_EQ(veskRadsToDegs(1.0), 57.29577951308232);
  EXPECT_NEAR(veskRadsToDegs(veskDegsToRads(33.3)), 33.3, 1e-13);
}

}  // namespace
