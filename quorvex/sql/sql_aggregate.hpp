// The state of an aggregate SQL function: one pointer per group in SQLite's aggregate
// context, NULL until the first step makes the state, taken out again by the final call.
#ifndef QUORVEX_SQL_SQL_AGGREGATE_HPP
#define QUORVEX_SQL_SQL_AGGREGATE_HPP

#include <sqlite3.h>

#include "quorvex/geometry/geometry.h"
#include "quorvex/sql/sql_args.hpp"

namespace quorvex::sqlfn {

// At a step: the group's slot (*slot NULL before the first state), NULL when SQLite has no
// memory for it.
template <typename State>
State **stepSlot(sqlite3_context *ctx) {
  return static_cast<State **>(sqlite3_aggregate_context(ctx, sizeof(State *)));
}

// At the final call: the state the steps left, now the caller's; NULL when no step made one.
template <typename State>
State *takeFinalState(sqlite3_context *ctx) {
  auto **slot = static_cast<State **>(sqlite3_aggregate_context(ctx, 0));
  if (slot == nullptr) return nullptr;
  State *state = *slot;
  *slot = nullptr;
  return state;
}

// The step of an aggregate whose state is one geometry: the first decodable row becomes the
// state, each later one is merged into it by merge(state, row), which returns a new geometry
// (or NULL); the old state and the row are freed.
template <typename Merge>
void mergeGeometryStep(sqlite3_context *ctx, sqlite3_value *arg, Merge &&merge) {
  if (!isBlob(arg)) return sqlite3_result_null(ctx);
  veskGeomColl *row = decodeArg(arg);
  if (row == nullptr) return;
  veskGeomColl **slot = stepSlot<veskGeomColl>(ctx);
  if (slot == nullptr) {
    veskFreeGeomColl(row);
    return sqlite3_result_error_nomem(ctx);
  }
  if (*slot == nullptr) {
    *slot = row;
    return;
  }
  veskGeomColl *merged = merge(*slot, row);
  veskFreeGeomColl(*slot);
  veskFreeGeomColl(row);
  *slot = merged;
}

}  // namespace quorvex::sqlfn

#endif
