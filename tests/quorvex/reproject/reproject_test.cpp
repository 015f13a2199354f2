// What reprojection keeps and drops around PROJ's arithmetic: dimension models, M values,
// declared types, SRIDs, empty input, failures, and the validity of the cache it is given.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

// A longlat definition takes longitude then latitude, in degrees, so every source point below has
// its longitude in X and its latitude in Y.
const char *kWgs84 = "+proj=longlat +datum=WGS84 +no_defs";
// The central meridian of UTM zone 32 is 32 * 6 - 183 = 9 degrees east, and its easting is 500000
// m. Points at longitude 9 therefore have a known X after conversion.
const char *kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
const char *kMerc = "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs";

// Releases the cache when the test's scope ends, including when a failed ASSERT returns early. A
// test that also opens a database closes it before this destructor runs.
struct Cache {
  ConnectionCache *c = quorvex_alloc_connection();
  ~Cache() { quorvex_cleanup_ex(c); }
};

// Looks only at the heads of the three element lists; SRID, declared type and dimension model do
// not count. It dereferences g, so callers first assert that the result is not null.
bool isEmpty(const veskGeomColl *g) {
  return g->FirstPoint == nullptr && g->FirstLinestring == nullptr && g->FirstPolygon == nullptr;
}

TEST(Reproject, EmptyInputGivesEmptyResultWithDeclaredType) {
  Cache cache;
  veskGeomColl *g = veskAllocGeomColl();
  g->DeclaredType = VESK_MULTIPOLYGON;
  // A nonzero SRID on the source makes the check for 0 below meaningful: the transform does not
  // carry the source SRID over, and setting the target's is left to the caller, as collectionPath
  // does.
  g->Srid = 4326;
  // Both transforms run before the first pass of the loop, and each result is a separate
  // collection that the loop frees.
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
  // From here z is part of g and is released with it, so the test never frees it by itself.
  veskInsertLinestringInGeomColl(g, z);
  veskGeomColl *r = veskTransform_r(cache.c, g, kWgs84, kUtm32);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->DimensionModel, VESK_XYM);
  EXPECT_EQ(r->DeclaredType, VESK_GEOMETRYCOLLECTION);
  EXPECT_EQ(r->Srid, 0);
  ASSERT_NE(r->FirstPoint, nullptr);
  // M takes no part in the projection, so it is compared exactly, while X gets a tolerance.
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
  // The vertex lies at longitude 10, east of the zone's central meridian at 9, so its easting must
  // exceed 500000.
  EXPECT_GT(x, 500000.0);
  // Rectangles are recomputed.
  EXPECT_LE(r->MinX, r->FirstPoint->X);
  // y was last written from the second line's first vertex, at latitude 46, and is a northing of
  // about 5.1 million metres. A MaxY still in degrees would fail here.
  EXPECT_GE(r->MaxY, y);
  veskFreeGeomColl(r);
  veskFreeGeomColl(g);
}

// The point, the line, the exterior ring and the first interior ring all hold convertible
// coordinates, so the single bad vertex sits in the last ring added. The result must drop what
// converted before it too.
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
    // Scales the exterior by a tenth and shifts it: i1 becomes (1,1), (2,1), (2,2), (1,1), and i2
    // starts from the same shape shifted by 2, with its third vertex at (3,95) instead of (3,3).
    veskRingSetPoint(i1, v, ring[v][0] / 10 + 1, ring[v][1] / 10 + 1, 0, 0);
    veskRingSetPoint(i2, v, ring[v][0] / 10 + 2, v == 2 ? 95.0 : ring[v][1] / 10 + 2, 0, 0);  // latitude 95
  }
  g->DeclaredType = VESK_GEOMETRYCOLLECTION;
  veskGeomColl *r = veskTransform(g, kWgs84, kMerc);
  // A coordinate that cannot be converted gives an empty collection, not a null pointer; null is
  // the answer to an unusable definition or cache.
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
  // Both definitions are geographic and in degrees. A result left in radians would show X near
  // 0.2155 instead of 12.3457.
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
  // Overwriting the tail marker makes the cache invalid, so veskTransform_r must refuse it just as
  // it refuses a null one.
  cache.c->tailMarker = 0;
  EXPECT_EQ(veskTransform_r(cache.c, g, kWgs84, kUtm32), nullptr);
  // Restored before the loop, which needs a cache that veskTransform_r accepts, and before the
  // Cache destructor hands it to quorvex_cleanup_ex.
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

using Bytes = std::vector<unsigned char>;

// The BLOB the collection path gives for a point BLOB: decode, veskTransform_r, encode with the
// target SRID; empty for NULL (an empty result encodes to nothing, which SQL answers as NULL).
Bytes collectionPath(ConnectionCache *cache, const Bytes &in, const char *from, const char *to, int target) {
  veskGeomColl *g = veskFromQuorvexBlobWkb(in.data(), static_cast<unsigned int>(in.size()));
  if (g == nullptr) return {};
  veskGeomColl *r = veskTransform_r(cache, g, from, to);
  veskFreeGeomColl(g);
  if (r == nullptr) return {};
  // The transform leaves the SRID at 0. Without this assignment the encoded bytes would differ
  // from the SQL answer, which carries the target SRID.
  r->Srid = target;
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(r, &blob, &size);
  veskFreeGeomColl(r);
  // If encoding leaves blob null, both iterators are null and the vector is empty, the same value
  // the early returns give.
  Bytes out(blob, blob + (blob != nullptr ? size : 0));
  std::free(blob);
  return out;
}

// The same BLOB written big-endian: the SQL function reads only little-endian points in place.
Bytes bigEndian(const Bytes &in) {
  // flip reads from in and writes to out; reversing within one buffer this way would overwrite
  // bytes before they were read.
  Bytes out = in;
  out[1] = 0x00;
  auto flip = [&](size_t at, size_t width) {
    for (size_t i = 0; i < width; i++) out[at + i] = in[at + width - 1 - i];
  };
  flip(2, 4);
  for (size_t at = 6; at < 38; at += 8) flip(at, 8);
  flip(39, 4);
  // Swaps 8-byte values until one final byte is left, which stays as it is. In a 60-byte BLOB, at
  // takes 43 and 51, then stops at 59 because 59 + 1 is not below 60.
  for (size_t at = 43; at + 1 < in.size(); at += 8) flip(at, 8);
  return out;
}

// ST_Transform of point BLOBs in every dimension model, seeded, including coordinates that PROJ
// cannot convert and a definition that describes no system: byte for byte what the collection
// path gives, read little- or big-endian, and a statement that reprojects one row into two
// systems in turn.
TEST(Reproject, SqlPointsMatchTheCollectionPath) {
  struct Srs {
    int srid;
    const char *text;
  } systems[] = {{4326, kWgs84}, {32632, kUtm32}, {3857, kMerc}, {900, "+proj=nonsense"}};
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  Cache cache;
  quorvex_init_ex(db, cache.c, 0);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const Srs &s : systems) {
    // The definitions contain no single quote, so they can be placed in the SQL literal directly.
    std::string sql = "INSERT INTO spatial_ref_sys VALUES (" + std::to_string(s.srid) + ", '" + s.text + "')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_stmt *one = nullptr, *two = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ST_Transform(?1, ?2)", -1, &one, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ST_Transform(?1, 32632), ST_Transform(?1, 3857)", -1, &two, nullptr),
            SQLITE_OK);
  // Copies the bytes out, because SQLite's pointer is valid only until the statement is stepped,
  // reset or finalized. A NULL column becomes an empty vector, which matches collectionPath's form
  // of NULL.
  auto column = [](sqlite3_stmt *s, int i) {
    const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(s, i));
    return Bytes(b, b + (b != nullptr ? sqlite3_column_bytes(s, i) : 0));
  };
  auto transformed = [&](const Bytes &in, int target) {
    sqlite3_bind_blob(one, 1, in.data(), static_cast<int>(in.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(one, 2, target);
    Bytes out;
    // The column is copied before the reset below invalidates it. Without a row, out stays empty,
    // as it does for NULL.
    if (sqlite3_step(one) == SQLITE_ROW) out = column(one, 0);
    sqlite3_reset(one);
    return out;
  };
  std::mt19937 rng(20261229);
  // Latitudes reach 5 degrees past each pole, so about 10 / 190, or 5 percent, of the points lie
  // outside the valid range.
  std::uniform_real_distribution<double> lon(-179.0, 179.0), lat(-95.0, 95.0), height(-100.0, 3000.0);
  // Each point is counted once per target system, 400 * 4 = 1600 in total, so the check on
  // converted below asks for more than half.
  int converted = 0, failed = 0;
  for (int i = 0; i < 400; i++) {
    // All three draws happen for every point, even when its model has no Z, so the sequence of
    // coordinates does not depend on the dimension model.
    const double x = lon(rng), y = lat(rng), z = height(rng), m = i * 0.5;
    unsigned char *blob = nullptr;
    int size = 0;
    switch (i % 4) {
      case 0: veskMakePoint(x, y, 4326, &blob, &size); break;
      case 1: veskMakePointZ(x, y, z, 4326, &blob, &size); break;
      case 2: veskMakePointM(x, y, m, 4326, &blob, &size); break;
      default: veskMakePointZM(x, y, z, m, 4326, &blob, &size); break;
    }
    ASSERT_NE(blob, nullptr);
    const Bytes in(blob, blob + size);
    std::free(blob);
    for (const Srs &target : systems) {
      // Built once per target from the little-endian BLOB; both byte orders must then give this
      // same answer, since byte order is no part of the point's value.
      const Bytes expected = collectionPath(cache.c, in, kWgs84, target.text, target.srid);
      SCOPED_TRACE("point " + std::to_string(i) + " to " + std::to_string(target.srid));
      EXPECT_EQ(transformed(in, target.srid), expected);
      EXPECT_EQ(transformed(bigEndian(in), target.srid), expected);
      (expected.empty() ? failed : converted)++;
    }
    sqlite3_bind_blob(two, 1, in.data(), static_cast<int>(in.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(two), SQLITE_ROW);
    EXPECT_EQ(column(two, 0), collectionPath(cache.c, in, kWgs84, kUtm32, 32632));
    EXPECT_EQ(column(two, 1), collectionPath(cache.c, in, kWgs84, kMerc, 3857));
    sqlite3_reset(two);
  }
  // Both outcomes were seen: latitudes beyond the poles do not convert.
  EXPECT_GT(converted, 800);
  EXPECT_GT(failed, 10);
  // An SRID without a definition answers NULL.
  unsigned char *blob = nullptr;
  int size = 0;
  veskMakePoint(9.0, 45.0, 4326, &blob, &size);
  EXPECT_TRUE(transformed(Bytes(blob, blob + size), 999999).empty());
  std::free(blob);
  // sqlite3_close refuses a connection that still has unfinalized statements, so both go first.
  // The cache is released last, by its destructor.
  sqlite3_finalize(one);
  sqlite3_finalize(two);
  sqlite3_close(db);
}

TEST(Reproject, AngleConversions) {
  // The expected value is the same single multiplication, so exact equality holds. The round trip
  // below multiplies by two rounded constants and needs a tolerance.
  EXPECT_EQ(veskDegsToRads(180.0), 180.0 * 0.017453292519943295);
  EXPECT_EQ(veskRadsToDegs(1.0), 57.29577951308232);
  EXPECT_NEAR(veskRadsToDegs(veskDegsToRads(33.3)), 33.3, 1e-13);
}

}  // namespace
