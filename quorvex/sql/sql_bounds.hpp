// Internal: the SQL error of a function whose inputs ask for more work than its bound.
#ifndef QUORVEX_SQL_SQL_BOUNDS_HPP
#define QUORVEX_SQL_SQL_BOUNDS_HPP

#include <sqlite3.h>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/work_bounds.h"

namespace quorvex::sqlfn {

// true, with the error "<name>() error: the inputs hold more than 100000000 vertex pairs" set
// on ctx, when the two geometries' vertex counts multiply past VESK_PAIRWISE_MAX_PAIRS.
inline bool tooManyVertexPairs(sqlite3_context *ctx, const veskGeomColl *a, const veskGeomColl *b, const char *name) {
  if (quorvex::vertexPairs(a, b) <= VESK_PAIRWISE_MAX_PAIRS) return false;
  char *msg = sqlite3_mprintf("%s() error: %s", name, quorvex::kTooManyVertexPairs);
  sqlite3_result_error(ctx, msg != nullptr ? msg : quorvex::kTooManyVertexPairs, -1);
  sqlite3_free(msg);
  return true;
}

// true, with the error "<name>() error: <refusal>" set on ctx, when refusal (the text a work
// bound gives for inputs beyond it) is not nullptr.
inline bool refusedForWork(sqlite3_context *ctx, const char *refusal, const char *name) {
  if (refusal == nullptr) return false;
  char *msg = sqlite3_mprintf("%s() error: %s", name, refusal);
  sqlite3_result_error(ctx, msg != nullptr ? msg : refusal, -1);
  sqlite3_free(msg);
  return true;
}

}  // namespace quorvex::sqlfn

#endif
