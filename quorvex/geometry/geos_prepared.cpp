// Prepared forms of nine predicates over the connection's two prepared-geometry slots: a
// geometry BLOB that comes back in the same argument position is converted and prepared
// once, and only the other geometry is converted per call.
#include <zlib.h>

#include <cstring>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/geos_predicates_internal.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex {
namespace {

constexpr int kKeyBytes = 46;

using PreparedFn = char (*)(GEOSContextHandle_t, const GEOSPreparedGeometry *, const GEOSGeometry *);

struct PreparedCall {
  const PredicateCall *base;
  PreparedFn onFirst;   // the first geometry is the prepared one
  PreparedFn onSecond;  // the second geometry is the prepared one: the converse relation
};

uint32_t blobChecksum(const unsigned char *blob, int size) {
  return static_cast<uint32_t>(crc32(0L, blob, static_cast<uInt>(size)));
}

// The key of a BLOB: its first 46 bytes (a shorter BLOB padded with zeros, which its size
// tells apart anyway).
void blobKey(const unsigned char *blob, int size, unsigned char key[64]) {
  std::memset(key, 0, 64);
  std::memcpy(key, blob, static_cast<size_t>(size < kKeyBytes ? size : kKeyBytes));
}

}  // namespace

int cacheItemMatches(const unsigned char *blob, int size, uint32_t crc, const PreparedGeometryCacheItem *item) {
  if (item->blobSize != size) return 0;
  if (item->blobCrc != crc) return 0;
  unsigned char key[64];
  blobKey(blob, size, key);
  return std::memcmp(key, item->blobHead, kKeyBytes) == 0 ? 1 : 0;
}

namespace {

// Converts and prepares the item's geometry when it holds none yet; true when the item
// now holds a prepared geometry.
bool ensurePrepared(const GeosApi &api, PreparedGeometryCacheItem *item, const veskGeomColl *geom) {
  if (item->preparedGeometry != nullptr) return true;
  if (item->geosGeometry == nullptr) item->geosGeometry = toGeos(api, geom);
  if (item->geosGeometry == nullptr) return false;
  item->preparedGeometry = GEOSPrepare_r(api.handle, item->geosGeometry);
  if (item->preparedGeometry == nullptr) {
    GEOSGeom_destroy_r(api.handle, item->geosGeometry);
    item->geosGeometry = nullptr;
    return false;
  }
  return true;
}

void storeKey(const GeosApi &api, PreparedGeometryCacheItem *item, const unsigned char *blob, int size, uint32_t crc) {
  blobKey(blob, size, item->blobHead);
  item->blobSize = size;
  item->blobCrc = crc;
  if (item->preparedGeometry != nullptr) GEOSPreparedGeom_destroy_r(api.handle, item->preparedGeometry);
  if (item->geosGeometry != nullptr) GEOSGeom_destroy_r(api.handle, item->geosGeometry);
  item->preparedGeometry = nullptr;
  item->geosGeometry = nullptr;
}

}  // namespace

// 1 on a hit with *prepared and *toTest set (*onSecond tells which item hit), else 0.
int preparedCacheLookup(const ConnectionCache *cache, const veskGeomColl *g1, const unsigned char *blob1, int size1,
                        const veskGeomColl *g2, const unsigned char *blob2, int size2,
                        const GEOSPreparedGeometry **prepared, const veskGeomColl **toTest, bool *onSecond) {
  // A BLOB we cannot key is never cached: the call goes to the plain predicate.
  if (blob1 == nullptr || blob2 == nullptr || size1 <= 0 || size2 <= 0) return 0;
  const uint32_t crc1 = blobChecksum(blob1, size1);
  const uint32_t crc2 = blobChecksum(blob2, size2);
  GeosApi api;
  if (!reentrantGeosApi(cache, &api)) return 0;
  // The slots belong to the connection: the cache is handed out read-only but owns them.
  auto *owner = const_cast<ConnectionCache *>(cache);
  PreparedGeometryCacheItem *first = &owner->preparedItem1;
  PreparedGeometryCacheItem *second = &owner->preparedItem2;
  if (cacheItemMatches(blob1, size1, crc1, first)) {
    if (!ensurePrepared(api, first, g1)) return 0;
    *prepared = first->preparedGeometry;
    *toTest = g2;
    *onSecond = false;
    return 1;
  }
  if (cacheItemMatches(blob2, size2, crc2, second)) {
    if (!ensurePrepared(api, second, g2)) return 0;
    *prepared = second->preparedGeometry;
    *toTest = g1;
    *onSecond = true;
    return 1;
  }
  storeKey(api, first, blob1, size1, crc1);
  storeKey(api, second, blob2, size2, crc2);
  return 0;
}

namespace {

// A geometry that GEOS builds as a GEOMETRYCOLLECTION. GEOS 3.11's prepared predicates do not
// agree with the plain ones when such a geometry is tested against a prepared one (a prepared
// line "does not intersect" a collection holding its end point), so a pair with a collection
// never goes through the slots: identical rows then get identical answers, warm or cold.
bool isGeosCollection(const veskGeomColl *g) {
  return elementClass(countElements(g), g->DeclaredType) == VESK_GEOMETRYCOLLECTION;
}

int runPrepared(const ConnectionCache *cache, const PreparedCall &predicate, const veskGeomColl *g1,
                const unsigned char *blob1, int size1, const veskGeomColl *g2, const unsigned char *blob2, int size2) {
  GeosApi api;
  if (!reentrantGeosApi(cache, &api)) return -1;
  const PredicateCall &base = *predicate.base;
  veskResetGeosMsg_r(cache);
  if (g1 == nullptr || g2 == nullptr) return -1;
  if (geomIsToxic(api, g1) || geomIsToxic(api, g2)) return -1;
  if (!base.pretest(g1, g2)) return base.pretestAnswer;
  // Coordinates GEOS cannot take matter only once GEOS is reached: the rectangles decide first.
  if (geosRefuses(g1) || geosRefuses(g2)) return -1;
  const GEOSPreparedGeometry *prepared = nullptr;
  const veskGeomColl *toTest = nullptr;
  bool onSecond = false;
  char answer;
  const bool cacheable = !isGeosCollection(g1) && !isGeosCollection(g2);
  if (cacheable && preparedCacheLookup(cache, g1, blob1, size1, g2, blob2, size2, &prepared, &toTest, &onSecond)) {
    GeosGeom other(api, toGeos(api, toTest));
    if (!other) return -1;
    answer = (onSecond ? predicate.onSecond : predicate.onFirst)(api.handle, prepared, other.get());
  } else {
    GeosGeom a(api, toGeos(api, g1));
    GeosGeom b(api, toGeos(api, g2));
    if (!a || !b) return -1;
    answer = base.reentrant(api.handle, a.get(), b.get());
  }
  return mapPredicateAnswer(answer, base.exceptionIsFailure);
}

const PreparedCall kPIntersects{&kIntersects, GEOSPreparedIntersects_r, GEOSPreparedIntersects_r};
const PreparedCall kPDisjoint{&kDisjoint, GEOSPreparedDisjoint_r, GEOSPreparedDisjoint_r};
const PreparedCall kPOverlaps{&kOverlaps, GEOSPreparedOverlaps_r, GEOSPreparedOverlaps_r};
const PreparedCall kPCrosses{&kCrosses, GEOSPreparedCrosses_r, GEOSPreparedCrosses_r};
const PreparedCall kPTouches{&kTouches, GEOSPreparedTouches_r, GEOSPreparedTouches_r};
const PreparedCall kPWithin{&kWithin, GEOSPreparedWithin_r, GEOSPreparedContains_r};
const PreparedCall kPContains{&kContains, GEOSPreparedContains_r, GEOSPreparedWithin_r};
const PreparedCall kPCovers{&kCovers, GEOSPreparedCovers_r, GEOSPreparedCoveredBy_r};
const PreparedCall kPCoveredBy{&kCoveredBy, GEOSPreparedCoveredBy_r, GEOSPreparedCovers_r};

}  // namespace
}  // namespace quorvex

#define QV_PREPARED(name, predicate) \
  int veskGeomCollPrepared##name(const ConnectionCache *cache, const veskGeomColl *g1, const unsigned char *blob1, \
                                 int size1, const veskGeomColl *g2, const unsigned char *blob2, int size2) { \
    return quorvex::guardedCall(-1, [&] { \
      return quorvex::runPrepared(cache, quorvex::predicate, g1, blob1, size1, g2, blob2, size2); \
    }); \
  }

extern "C" {

QV_PREPARED(Intersects, kPIntersects)
QV_PREPARED(Disjoint, kPDisjoint)
QV_PREPARED(Overlaps, kPOverlaps)
QV_PREPARED(Crosses, kPCrosses)
QV_PREPARED(Touches, kPTouches)
QV_PREPARED(Within, kPWithin)
QV_PREPARED(Contains, kPContains)
QV_PREPARED(Covers, kPCovers)

// CoveredBy alone empties the process-wide slots too, before it looks at the cache.
int veskGeomCollPreparedCoveredBy(const ConnectionCache *cache, const veskGeomColl *g1, const unsigned char *blob1,
                                  int size1, const veskGeomColl *g2, const unsigned char *blob2, int size2) {
  veskResetGeosMsg();
  return quorvex::guardedCall(-1, [&] {
    return quorvex::runPrepared(cache, quorvex::kPCoveredBy, g1, blob1, size1, g2, blob2, size2);
  });
}

}  // extern "C"
