// Internal: the SQL error of a function whose inputs ask for more work than its bound.
#ifndef QUORVEX_SQL_SQL_BOUNDS_HPP
#define QUORVEX_SQL_SQL_BOUNDS_HPP

#include <sqlite3.h>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/runtime/registry.h"

namespace quorvex::sqlfn {

// Sets "<name>() error: <text>" as the SQL error of ctx, <name> being the name the function was
// called by (name when it runs outside a registered call).
inline void resultFunctionError(sqlite3_context *ctx, const char *name, const char *text) {
  char *msg = sqlite3_mprintf("%s() error: %s", quorvex::calledName(name), text);
  sqlite3_result_error(ctx, msg != nullptr ? msg : text, -1);
  sqlite3_free(msg);
}

// true, with the error "<name>() error: the inputs hold more than 100000000 vertex pairs" set
// on ctx, when the two geometries' vertex counts multiply past VESK_PAIRWISE_MAX_PAIRS.
inline bool tooManyVertexPairs(sqlite3_context *ctx, const veskGeomColl *a, const veskGeomColl *b, const char *name) {
  if (quorvex::vertexPairs(a, b) <= VESK_PAIRWISE_MAX_PAIRS) return false;
  resultFunctionError(ctx, name, quorvex::kTooManyVertexPairs);
  return true;
}

// true, with the error "<name>() error: <refusal>" set on ctx, when refusal (the text a work
// bound gives for inputs beyond it) is not nullptr.
inline bool refusedForWork(sqlite3_context *ctx, const char *refusal, const char *name) {
  if (refusal == nullptr) return false;
  resultFunctionError(ctx, name, refusal);
  return true;
}

}  // namespace quorvex::sqlfn

#endif
