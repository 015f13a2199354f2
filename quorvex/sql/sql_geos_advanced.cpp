// Offset curves, single-sided buffers, Hausdorff distance, Covers and CoveredBy, snapping,
// line merging, unary union and lines cut at nodes.
#include <cstdlib>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_bounds.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Sets the first input's SRID on a result and answers it.
void answerDerived(sqlite3_context *ctx, veskGeomColl *result, int srid) {
  // Takes over `result`, so callers must hand in a geometry that nothing else will free. Null
  // stands for a failed or empty operation and answers NULL.
  Geom out(result);
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = srid;
  resultGeometry(ctx, out.get());
}

// Common body of OffsetCurve and SingleSidedBuffer, which take the same arguments; `offset` picks
// the library routine. All three arguments are checked before the geometry is decoded.
void curveBody(sqlite3_context *ctx, sqlite3_value **argv, bool offset) {
  double radius;
  int side;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &radius) || !readInt(argv[2], &side)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // The cache may be null, for which the variants without _r exist. The other handlers that fetch
  // a cache choose in the same way.
  ConnectionCache *cache = cacheOf(ctx);
  veskGeomColl *r;
  if (offset)
    r = cache != nullptr ? veskOffsetCurve_r(cache, g.get(), radius, 16, side)
                         : veskOffsetCurve(g.get(), radius, 16, side);
  else
    r = cache != nullptr ? veskSingleSidedBuffer_r(cache, g.get(), radius, 16, side)
                         : veskSingleSidedBuffer(g.get(), radius, 16, side);
  answerDerived(ctx, r, g->Srid);
}

using Pred = int (*)(const veskGeomColl *, const veskGeomColl *);
using PredPrepared = int (*)(const ConnectionCache *, const veskGeomColl *, const unsigned char *, int,
                             const veskGeomColl *, const unsigned char *, int);

// Common body of Covers and CoveredBy. Unusable arguments answer -1 and not NULL, so callers can
// tell them from the predicate's own answer only by value.
void coverBody(sqlite3_context *ctx, sqlite3_value **argv, Pred plain, PredPrepared prepared) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_int(ctx, -1);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  // The prepared form takes the raw BLOBs beside the decoded geometries. Those pointers belong to
  // SQLite's argument values and hold for this call only.
  int r = cache != nullptr
              ? prepared(cache, a.get(), static_cast<const unsigned char *>(sqlite3_value_blob(argv[0])),
                         sqlite3_value_bytes(argv[0]), b.get(),
                         static_cast<const unsigned char *>(sqlite3_value_blob(argv[1])), sqlite3_value_bytes(argv[1]))
              : plain(a.get(), b.get());
  sqlite3_result_int(ctx, r);
}

}  // namespace

static void fnct_OffsetCurve(sqlite3_context *ctx, int, sqlite3_value **argv) { curveBody(ctx, argv, true); }
static void fnct_SingleSidedBuffer(sqlite3_context *ctx, int, sqlite3_value **argv) { curveBody(ctx, argv, false); }

static void fnct_HausdorffDistance(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  // Asked before the distance is computed, to keep costly inputs out. When it returns true, the
  // handler leaves without setting a result of its own.
  if (refusedForWork(ctx, quorvex::hausdorffRefusal(a.get(), b.get()), "HausdorffDistance")) return;
  ConnectionCache *cache = cacheOf(ctx);
  double d = 0;
  // Success is reported apart from the distance, because 0 is a valid distance.
  int ok = cache != nullptr ? veskHausdorffDistance_r(cache, a.get(), b.get(), &d)
                            : veskHausdorffDistance(a.get(), b.get(), &d);
  if (!ok) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, d);
}

static void fnct_Covers(sqlite3_context *ctx, int, sqlite3_value **argv) {
  coverBody(ctx, argv, veskGeomCollCovers, veskGeomCollPreparedCovers);
}
// The arguments keep their SQL order; the direction of the test lies in the two predicates passed
// on.
static void fnct_CoveredBy(sqlite3_context *ctx, int, sqlite3_value **argv) {
  coverBody(ctx, argv, veskGeomCollCoveredBy, veskGeomCollPreparedCoveredBy);
}

static void fnct_Snap(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double tolerance;
  if (!isBlob(argv[0]) || !isBlob(argv[1]) || !readNumber(argv[2], &tolerance)) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  // The result carries the SRID of the geometry being snapped, not that of the one it is snapped
  // to.
  answerDerived(ctx,
                cache != nullptr ? veskSnap_r(cache, a.get(), b.get(), tolerance)
                                 : veskSnap(a.get(), b.get(), tolerance),
                a->Srid);
}

static void fnct_LineMerge(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answerDerived(ctx, cache != nullptr ? veskLineMerge_r(cache, g.get()) : veskLineMerge(g.get()), g->Srid);
}

static void fnct_UnaryUnion(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answerDerived(ctx, cache != nullptr ? veskUnaryUnion_r(cache, g.get()) : veskUnaryUnion(g.get()), g->Srid);
}

// Needs no connection cache, which is why its rows below lack the CACHE flag.
static void fnct_LinesCutAtNodes(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom lines(decodeArg(argv[0]));
  Geom nodes(decodeArg(argv[1]));
  if (!lines || !nodes) return sqlite3_result_null(ctx);
  answerDerived(ctx, veskLinesCutAtNodes(lines.get(), nodes.get()), lines->Srid);
}

namespace {

// True for at least one polygon and no points or lines; an empty collection is false.
bool polygonsOnly(const veskGeomColl *g) {
  return g->FirstPolygon != nullptr && g->FirstPoint == nullptr && g->FirstLinestring == nullptr;
}

// Plain numbers only, so an array of these may come from malloc and be moved about by qsort.
struct NodeVertex {
  double x, y, z, m;
};

// The vertices shared by rings: every ring vertex but each ring's first (its closing vertex
// repeats it), sorted by X, Y and Z; a vertex equal to its predecessor is a node.
veskGeomColl *findRingNodes(const veskGeomColl *g) {
  // A first pass counts the vertices and a second one copies them. Both must skip the same ones,
  // or the copy would overrun the array.
  size_t total = 0;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr && pg->Exterior->Points > 1) total += static_cast<size_t>(pg->Exterior->Points - 1);
    for (int i = 0; i < pg->NumInteriors; i++)
      if (pg->Interiors[i].Points > 1) total += static_cast<size_t>(pg->Interiors[i].Points - 1);
  }
  // Without vertices there can be no node, and null is how this function says so.
  if (total == 0) return nullptr;
  auto *v = static_cast<NodeVertex *>(std::malloc(total * sizeof(NodeVertex)));
  if (v == nullptr) return nullptr;
  size_t n = 0;
  int model = g->DimensionModel;
  bool hasZ = modelHasZ(model);
  auto collect = [&](const veskRing *r) {
    // Starts at 1 because a closed ring stores its first vertex again at the end. A square has 5
    // points and contributes 4; taking all 5 would make its starting corner look shared.
    for (int i = 1; i < r->Points; i++) {
      NodeVertex nv{};
      veskRingGetPoint(r, i, &nv.x, &nv.y, &nv.z, &nv.m);
      // Without a Z dimension all heights are made equal, so sorting and comparing depend on X and
      // Y alone.
      if (!hasZ) nv.z = 0;
      v[n++] = nv;
    }
  };
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) collect(pg->Exterior);
    for (int i = 0; i < pg->NumInteriors; i++) collect(&pg->Interiors[i]);
  }
  // Sorting puts equal vertices side by side, so one pass over neighbours finds every shared one.
  // M takes no part: vertices that differ only in M count as equal, and which of their M values
  // ends up in the node is not fixed.
  std::qsort(v, n, sizeof(NodeVertex), [](const void *pa, const void *pb) -> int {
    const auto *a = static_cast<const NodeVertex *>(pa);
    const auto *b = static_cast<const NodeVertex *>(pb);
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->z != b->z) return a->z < b->z ? -1 : 1;
    return 0;
  });
  veskGeomColl *nodes = allocGeomCollIn(model);
  if (nodes == nullptr) {
    std::free(v);
    return nullptr;
  }
  // The nodes take over the SRID of the polygons they come from.
  nodes->Srid = g->Srid;
  const NodeVertex *last = nullptr;
  for (size_t i = 1; i < n; i++) {
    const NodeVertex &a = v[i - 1];
    const NodeVertex &b = v[i];
    if (a.x != b.x || a.y != b.y || a.z != b.z) continue;
    // Keeps a vertex shared by three or more rings from being added repeatedly. In a run P P P the
    // first pair adds P, and the second pair is skipped because `last` already holds it.
    if (last != nullptr && last->x == b.x && last->y == b.y && last->z == b.z) continue;
    appendPointIn(nodes, model, {b.x, b.y, b.z, b.m});
    // Points into v, so the array can be freed only after the loop.
    last = &v[i];
  }
  std::free(v);
  // An empty collection is turned into null, so the caller needs a single test for "no nodes".
  if (nodes->FirstPoint == nullptr) {
    veskFreeGeomColl(nodes);
    return nullptr;
  }
  return nodes;
}

}  // namespace

// Turns polygon rings into lines and cuts them where rings share vertices. Two unit squares side
// by side, meeting at (1,0) and (1,1), have these two points as nodes, and both rings are cut
// there.
static void fnct_RingsCutAtNodes(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g || !polygonsOnly(g.get())) return sqlite3_result_null(ctx);
  Geom rings(veskLinearize(g.get(), 1));
  if (!rings) return sqlite3_result_null(ctx);
  Geom nodes(findRingNodes(g.get()));
  // Without shared vertices the rings are answered uncut. release() gives up ownership first,
  // since answerDerived frees what it receives and the rings would otherwise be freed twice.
  if (!nodes) return answerDerived(ctx, rings.release(), g->Srid);
  answerDerived(ctx, veskLinesCutAtNodes(rings.get(), nodes.get()), g->Srid);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// The CACHE flag marks the rows whose handlers call cacheOf. Each ST_ name shares its handler with
// the plain name, so the two cannot drift apart.
constexpr SqlRegistration kOffsetCurveRows[] = {
    scalarRow("OffsetCurve", 3, fnct_OffsetCurve, CACHE | INNOCUOUS),
    scalarRow("ST_OffsetCurve", 3, fnct_OffsetCurve, CACHE | INNOCUOUS),
    scalarRow("SingleSidedBuffer", 3, fnct_SingleSidedBuffer, CACHE | INNOCUOUS),
    scalarRow("ST_SingleSidedBuffer", 3, fnct_SingleSidedBuffer, CACHE | INNOCUOUS),
    scalarRow("HausdorffDistance", 2, fnct_HausdorffDistance, CACHE | INNOCUOUS),
    scalarRow("ST_HausdorffDistance", 2, fnct_HausdorffDistance, CACHE | INNOCUOUS),
};

constexpr SqlRegistration kCoversRows[] = {
    scalarRow("Covers", 2, fnct_Covers, CACHE | INNOCUOUS),
    scalarRow("ST_Covers", 2, fnct_Covers, CACHE | INNOCUOUS),
    scalarRow("CoveredBy", 2, fnct_CoveredBy, CACHE | INNOCUOUS),
    scalarRow("ST_CoveredBy", 2, fnct_CoveredBy, CACHE | INNOCUOUS),
};

constexpr SqlRegistration kSnapRows[] = {
    scalarRow("Snap", 3, fnct_Snap, CACHE | INNOCUOUS),
    scalarRow("ST_Snap", 3, fnct_Snap, CACHE | INNOCUOUS),
    scalarRow("LineMerge", 1, fnct_LineMerge, CACHE | INNOCUOUS),
    scalarRow("ST_LineMerge", 1, fnct_LineMerge, CACHE | INNOCUOUS),
    scalarRow("UnaryUnion", 1, fnct_UnaryUnion, CACHE | INNOCUOUS),
    scalarRow("ST_UnaryUnion", 1, fnct_UnaryUnion, CACHE | INNOCUOUS),
};

constexpr SqlRegistration kLinesCutAtNodesRows[] = {
    scalarRow("LinesCutAtNodes", 2, fnct_LinesCutAtNodes, INNOCUOUS),
    scalarRow("ST_LinesCutAtNodes", 2, fnct_LinesCutAtNodes, INNOCUOUS),
    scalarRow("RingsCutAtNodes", 1, fnct_RingsCutAtNodes, INNOCUOUS),
    scalarRow("ST_RingsCutAtNodes", 1, fnct_RingsCutAtNodes, INNOCUOUS),
};

}  // namespace

// The tables are published as four separate blocks. constinit makes the compiler reject any block
// that would need run-time initialisation, so they are ready before other static objects are
// constructed.
constinit const SqlRowBlock kOffsetCurveBlock = rowBlock<kOffsetCurveRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kCoversBlock = rowBlock<kCoversRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kSnapBlock = rowBlock<kSnapRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kLinesCutAtNodesBlock = rowBlock<kLinesCutAtNodesRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
