// Overlays of two geometries, the union aggregate and the spatial predicates through GEOS.
#include <cstdlib>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

using Overlay = veskGeomColl *(*)(const veskGeomColl *, const veskGeomColl *);
using OverlayR = veskGeomColl *(*)(const ConnectionCache *, const veskGeomColl *, const veskGeomColl *);

// Shared by the four two-argument overlays. plain and reentrant must be the same operation in two
// forms, because the presence of a connection cache alone decides which one runs.
void overlayBody(sqlite3_context *ctx, sqlite3_value **argv, Overlay plain, OverlayR reentrant) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom r(cache != nullptr ? reentrant(cache, a.get(), b.get()) : plain(a.get(), b.get()));
  // An empty result is reported as NULL, not as an empty geometry: the intersection of two
  // polygons that lie apart gives NULL.
  if (!r || veskIsEmpty(r.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, r.get());
}

using Pred = int (*)(const veskGeomColl *, const veskGeomColl *);
using PredPrepared = int (*)(const ConnectionCache *, const veskGeomColl *, const unsigned char *, int,
                             const veskGeomColl *, const unsigned char *, int);

// Unusable input gives -1 and not NULL, which keeps it distinct from a predicate's 0 or 1. SQLite
// counts any nonzero number as true, so a query that must tell the cases apart compares with 1.
void predicateBody(sqlite3_context *ctx, sqlite3_value **argv, Pred plain, PredPrepared prepared) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_int(ctx, -1);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  int ret;
  if (cache != nullptr) {
    // The prepared form wants the serialized bytes beside the decoded geometries. Each blob
    // pointer is fetched before its byte count, the order SQLite advises, and both pointers belong
    // to SQLite and are not freed here.
    const auto *blobA = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const auto *blobB = static_cast<const unsigned char *>(sqlite3_value_blob(argv[1]));
    ret = prepared(cache, a.get(), blobA, sqlite3_value_bytes(argv[0]), b.get(), blobB, sqlite3_value_bytes(argv[1]));
  } else {
    ret = plain(a.get(), b.get());
  }
  sqlite3_result_int(ctx, ret);
}

// One input row of the union aggregate. The node owns geom until the final step takes it and
// leaves null behind.
struct UnionItem {
  veskGeomColl *geom;
  UnionItem *next;
};
// Rows in arrival order. first and last are both null or both set; last lets a row be appended
// without walking the list.
struct UnionList {
  UnionItem *first;
  UnionItem *last;
};

// Frees nodes, any geometries still attached and the list itself. list must not be null. next is
// read before the node is freed, since the node cannot be touched afterwards.
void freeUnionList(UnionList *list) {
  UnionItem *it = list->first;
  while (it != nullptr) {
    UnionItem *next = it->next;
    veskFreeGeomColl(it->geom);
    std::free(it);
    it = next;
  }
  std::free(list);
}

}  // namespace

static void fnct_Intersection(sqlite3_context *ctx, int, sqlite3_value **argv) {
  overlayBody(ctx, argv, veskGeometryIntersection, veskGeometryIntersection_r);
}
static void fnct_GUnion_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  overlayBody(ctx, argv, veskGeometryUnion, veskGeometryUnion_r);
}
// The operands keep their SQL order, which matters here: swapping them gives a different geometry.
static void fnct_Difference(sqlite3_context *ctx, int, sqlite3_value **argv) {
  overlayBody(ctx, argv, veskGeometryDifference, veskGeometryDifference_r);
}
static void fnct_SymDifference(sqlite3_context *ctx, int, sqlite3_value **argv) {
  overlayBody(ctx, argv, veskGeometrySymDifference, veskGeometrySymDifference_r);
}

// Only collects; the union itself waits for the final step. A row that is no blob or does not
// decode adds nothing, and the other rows of the group still count.
static void fnct_GUnion_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  veskGeomColl *g = decodeArg(argv[0]);
  if (g == nullptr) return;
  UnionList **slot = stepSlot<UnionList>(ctx);
  auto *item = static_cast<UnionItem *>(std::malloc(sizeof(UnionItem)));
  // Both allocations are tested together, so either may have succeeded. The geometry is not in the
  // list yet and must be freed here.
  if (slot == nullptr || item == nullptr) {
    std::free(item);
    veskFreeGeomColl(g);
    return sqlite3_result_error_nomem(ctx);
  }
  if (*slot == nullptr) {
    *slot = static_cast<UnionList *>(std::calloc(1, sizeof(UnionList)));
    // The calloc above gives a list with null ends. If it fails, node and geometry are still
    // local, so both are released before the error.
    if (*slot == nullptr) {
      std::free(item);
      veskFreeGeomColl(g);
      return sqlite3_result_error_nomem(ctx);
    }
  }
  // From here the list owns g. After rows A and B, first is A, A's next is B and last is B.
  item->geom = g;
  item->next = nullptr;
  if ((*slot)->last != nullptr)
    (*slot)->last->next = item;
  else
    (*slot)->first = item;
  (*slot)->last = item;
}

static void fnct_GUnion_final(sqlite3_context *ctx) {
  // No list means that no row of the group was usable, and the result is NULL.
  UnionList *list = takeFinalState<UnionList>(ctx);
  if (list == nullptr) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  veskGeomColl *acc = nullptr;
  for (UnionItem *it = list->first; it != nullptr; it = it->next) {
    // The first geometry becomes the accumulator without a copy. Clearing the node's pointer keeps
    // freeUnionList from freeing it a second time.
    if (it == list->first) {
      acc = it->geom;
      it->geom = nullptr;
      continue;
    }
    // A NULL or toxic side makes the merge NULL, and NULL stays NULL from there on.
    veskGeomColl *merged = cache != nullptr ? veskMergeGeometries_r(cache, acc, it->geom)
                                            : veskMergeGeometries(acc, it->geom);
    // Both inputs are freed after each merge, so the merged geometry must share nothing with them.
    // For rows A, B and C, acc goes from A to AB to ABC, and only the newest survives.
    veskFreeGeomColl(acc);
    veskFreeGeomColl(it->geom);
    it->geom = nullptr;
    acc = merged;
  }
  // Every node's geometry has been taken by now, so this releases the nodes and the list.
  freeUnionList(list);
  Geom aggregate(acc);
  if (!aggregate) return sqlite3_result_null(ctx);
  // The loop only gathers elements into one collection; shared areas are dissolved here, in one
  // pass over the whole group instead of row by row.
  Geom u(cache != nullptr ? veskUnaryUnion_r(cache, aggregate.get()) : veskUnaryUnion(aggregate.get()));
  if (!u || veskIsEmpty(u.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, u.get());
}

// Written out separately because its cached variant takes no blobs and so does not fit the
// PredPrepared signature. The -1 rule is the same as in predicateBody.
static void fnct_Equals(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_int(ctx, -1);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  sqlite3_result_int(ctx, cache != nullptr ? veskGeomCollEquals_r(cache, a.get(), b.get())
                                           : veskGeomCollEquals(a.get(), b.get()));
}

// op is pasted into two function names. Touches yields fnct_Touches, which passes
// veskGeomCollTouches and veskGeomCollPreparedTouches to predicateBody, so both must exist for any
// op used.
#define QUORVEX_PREDICATE(sqlname, op) \
  static void fnct_##sqlname(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    predicateBody(ctx, argv, veskGeomColl##op, veskGeomCollPrepared##op); \
  }

QUORVEX_PREDICATE(Intersects, Intersects)
QUORVEX_PREDICATE(Disjoint, Disjoint)
QUORVEX_PREDICATE(Overlaps, Overlaps)
QUORVEX_PREDICATE(Crosses, Crosses)
QUORVEX_PREDICATE(Touches, Touches)
QUORVEX_PREDICATE(Within, Within)
QUORVEX_PREDICATE(Contains, Contains)

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// GUnion and ST_Union appear twice: SQLite takes the aggregate for one argument and the scalar for
// two. Every function here reaches cacheOf, the aggregate in its final step, and every row carries
// CACHE.
constexpr SqlRegistration kOverlaysRows[] = {
    scalarRow("Intersection", 2, fnct_Intersection, CACHE | INNOCUOUS),
    scalarRow("ST_Intersection", 2, fnct_Intersection, CACHE | INNOCUOUS),
    aggregateRow("GUnion", 1, fnct_GUnion_step, fnct_GUnion_final, CACHE | INNOCUOUS),
    scalarRow("GUnion", 2, fnct_GUnion_2, CACHE | INNOCUOUS),
    aggregateRow("ST_Union", 1, fnct_GUnion_step, fnct_GUnion_final, CACHE | INNOCUOUS),
    scalarRow("ST_Union", 2, fnct_GUnion_2, CACHE | INNOCUOUS),
    scalarRow("Difference", 2, fnct_Difference, CACHE | INNOCUOUS),
    scalarRow("ST_Difference", 2, fnct_Difference, CACHE | INNOCUOUS),
    scalarRow("SymDifference", 2, fnct_SymDifference, CACHE | INNOCUOUS),
    scalarRow("ST_SymDifference", 2, fnct_SymDifference, CACHE | INNOCUOUS),
    scalarRow("Equals", 2, fnct_Equals, CACHE | INNOCUOUS),
    scalarRow("ST_Equals", 2, fnct_Equals, CACHE | INNOCUOUS),
    scalarRow("Intersects", 2, fnct_Intersects, CACHE | INNOCUOUS),
    scalarRow("ST_Intersects", 2, fnct_Intersects, CACHE | INNOCUOUS),
    scalarRow("Disjoint", 2, fnct_Disjoint, CACHE | INNOCUOUS),
    scalarRow("ST_Disjoint", 2, fnct_Disjoint, CACHE | INNOCUOUS),
    scalarRow("Overlaps", 2, fnct_Overlaps, CACHE | INNOCUOUS),
    scalarRow("ST_Overlaps", 2, fnct_Overlaps, CACHE | INNOCUOUS),
    scalarRow("Crosses", 2, fnct_Crosses, CACHE | INNOCUOUS),
    scalarRow("ST_Crosses", 2, fnct_Crosses, CACHE | INNOCUOUS),
    scalarRow("Touches", 2, fnct_Touches, CACHE | INNOCUOUS),
    scalarRow("ST_Touches", 2, fnct_Touches, CACHE | INNOCUOUS),
    scalarRow("Within", 2, fnct_Within, CACHE | INNOCUOUS),
    scalarRow("ST_Within", 2, fnct_Within, CACHE | INNOCUOUS),
    scalarRow("Contains", 2, fnct_Contains, CACHE | INNOCUOUS),
    scalarRow("ST_Contains", 2, fnct_Contains, CACHE | INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kOverlaysBlock = rowBlock<kOverlaysRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
