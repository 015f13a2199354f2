// GEOS messages, validity tests and the boundary.
#include <cstdlib>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Stored messages are copied at once: the next GEOS-backed call may replace them.
void answerMessage(sqlite3_context *ctx, const char *msg) {
  // No stored message becomes SQL NULL, which a query can tell apart from an empty message.
  if (msg == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, msg, -1, SQLITE_TRANSIENT);
}

}  // namespace

// Reads state left by earlier GEOS work, so the answer depends on what ran before it. With a
// connection cache the message comes from that cache, otherwise from the global store; the warning
// and auxiliary variants choose the same way.
static void fnct_GEOS_GetLastErrorMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  ConnectionCache *cache = cacheOf(ctx);
  answerMessage(ctx, cache != nullptr ? veskGetGeosErrorMsg_r(cache) : veskGetGeosErrorMsg());
}
static void fnct_GEOS_GetLastWarningMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  ConnectionCache *cache = cacheOf(ctx);
  answerMessage(ctx, cache != nullptr ? veskGetGeosWarningMsg_r(cache) : veskGetGeosWarningMsg());
}
static void fnct_GEOS_GetLastAuxErrorMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  ConnectionCache *cache = cacheOf(ctx);
  answerMessage(ctx, cache != nullptr ? veskGetGeosAuxErrorMsg_r(cache) : veskGetGeosAuxErrorMsg());
}

// Builds a point from the stored GEOS message, not from a geometry argument. It serves both
// registered forms, with and without an SRID.
static void fnct_GEOS_GetCriticalPointFromMsg(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int srid = -1;
  // argv[0] exists only in the one-argument form, so argc has to be tested first. Without the
  // argument the SRID stays -1.
  if (argc == 1 && !readInt(argv[0], &srid)) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom g(cache != nullptr ? veskCriticalPointFromGEOSmsg_r(cache) : veskCriticalPointFromGEOSmsg());
  // No point could be obtained from the message, for instance because nothing is stored.
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

// Returns the library's explanation as text. Unlike the -1/0/1 tests below, its failures give
// NULL.
static void fnct_IsValidReason(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // Separates a wrong argument type, answered with NULL, from a BLOB that fails to decode, which
  // still goes on to the library.
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));  // an undecodable BLOB is reasoned about as an absent geometry
  ConnectionCache *cache = cacheOf(ctx);
  char *reason = cache != nullptr ? veskIsValidReason_r(cache, g.get()) : veskIsValidReason(g.get());
  if (reason == nullptr) return sqlite3_result_null(ctx);
  // The text was allocated for this call, so it is handed over with std::free instead of being
  // copied like the stored messages.
  sqlite3_result_text(ctx, reason, -1, std::free);
}

// Returns the validity detail as a geometry. NULL can mean either an undecodable argument or no
// detail from the library, so it does not prove that the input is valid.
static void fnct_IsValidDetail(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom detail(cache != nullptr ? veskIsValidDetail_r(cache, g.get()) : veskIsValidDetail(g.get()));
  if (!detail) return sqlite3_result_null(ctx);
  // The detail takes the input's SRID, so it can be used alongside the geometry it describes.
  detail->Srid = g->Srid;
  resultGeometry(ctx, detail.get());
}

static void fnct_Boundary(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  // The null test must come first, since veskIsEmpty is given the decoded geometry. Empty input
  // gives NULL without calling GEOS.
  if (!g || veskIsEmpty(g.get())) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom b(cache != nullptr ? veskBoundary_r(cache, g.get()) : veskBoundary(g.get()));
  if (!b) return sqlite3_result_null(ctx);
  b->Srid = g->Srid;
  resultGeometry(ctx, b.get());
}

// The predicates from here on answer with an integer: -1 stands for an unusable argument or a
// failed test, so a SQL condition should compare with 1, as -1 also counts as true. This one needs
// no connection cache, hence its row lacks CACHE.
static void fnct_IsClosed(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_int(ctx, -1);
  int r = veskIsClosedGeom(g.get());
  sqlite3_result_int(ctx, r < 0 ? -1 : r);
}

static void fnct_IsSimple(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  int r = cache != nullptr ? veskIsSimple_r(cache, g.get()) : veskIsSimple(g.get());
  // Every negative library code is folded into -1, so callers have a single failure value to
  // check.
  sqlite3_result_int(ctx, r < 0 ? -1 : r);
}

static void fnct_IsRing(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  // Only a geometry that simpleLinestring accepts can be tested as a ring; for others the answer
  // is -1, not 0.
  const veskLinestring *line = simpleLinestring(g.get());
  if (line == nullptr) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  int r = cache != nullptr ? veskIsRing_r(cache, line) : veskIsRing(line);
  sqlite3_result_int(ctx, r < 0 ? -1 : r);
}

// Gives just the verdict; IsValidReason and IsValidDetail explain a 0.
static void fnct_IsValid(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_int(ctx, -1);
  ConnectionCache *cache = cacheOf(ctx);
  int r = cache != nullptr ? veskIsValid_r(cache, g.get()) : veskIsValid(g.get());
  sqlite3_result_int(ctx, r < 0 ? -1 : r);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// CACHE marks exactly the rows whose handlers call cacheOf, so the flag must be added when a
// handler starts using it. The message and critical-point rows lack INNOCUOUS, as they expose
// state from earlier calls. Each ST_ name shares its handler with the plain name.
constexpr SqlRegistration kValidityRows[] = {
    scalarRow("GEOS_GetLastErrorMsg", 0, fnct_GEOS_GetLastErrorMsg, CACHE),
    scalarRow("GEOS_GetLastWarningMsg", 0, fnct_GEOS_GetLastWarningMsg, CACHE),
    scalarRow("GEOS_GetLastAuxErrorMsg", 0, fnct_GEOS_GetLastAuxErrorMsg, CACHE),
    scalarRow("GEOS_GetCriticalPointFromMsg", 0, fnct_GEOS_GetCriticalPointFromMsg, CACHE),
    scalarRow("GEOS_GetCriticalPointFromMsg", 1, fnct_GEOS_GetCriticalPointFromMsg, CACHE),
    scalarRow("IsValidReason", 1, fnct_IsValidReason, CACHE | INNOCUOUS),
    scalarRow("ST_IsValidReason", 1, fnct_IsValidReason, CACHE | INNOCUOUS),
    scalarRow("IsValidDetail", 1, fnct_IsValidDetail, CACHE | INNOCUOUS),
    scalarRow("ST_IsValidDetail", 1, fnct_IsValidDetail, CACHE | INNOCUOUS),
    scalarRow("Boundary", 1, fnct_Boundary, CACHE | INNOCUOUS),
    scalarRow("ST_Boundary", 1, fnct_Boundary, CACHE | INNOCUOUS),
    scalarRow("IsClosed", 1, fnct_IsClosed, INNOCUOUS),
    scalarRow("ST_IsClosed", 1, fnct_IsClosed, INNOCUOUS),
    scalarRow("IsSimple", 1, fnct_IsSimple, CACHE | INNOCUOUS),
    scalarRow("ST_IsSimple", 1, fnct_IsSimple, CACHE | INNOCUOUS),
    scalarRow("IsRing", 1, fnct_IsRing, CACHE | INNOCUOUS),
    scalarRow("ST_IsRing", 1, fnct_IsRing, CACHE | INNOCUOUS),
    scalarRow("IsValid", 1, fnct_IsValid, CACHE | INNOCUOUS),
    scalarRow("ST_IsValid", 1, fnct_IsValid, CACHE | INNOCUOUS),
};

}  // namespace

// Exposes the table as one block built at compile time; a new row in kValidityRows is picked up
// without a change here.
constinit const SqlRowBlock kValidityBlock = rowBlock<kValidityRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
