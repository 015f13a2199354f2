// The last liblwgeom warning and error texts, kept process-wide.
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"

namespace {
// Copied at once: the next liblwgeom operation may replace the stored text.
void answerText(sqlite3_context *ctx, const char *msg) {
  if (msg == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, msg, -1, SQLITE_TRANSIENT);
}
}  // namespace

void quorvex::sqlfn::fnct_LWGEOM_GetLastWarningMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  answerText(ctx, veskGetLwGeomWarningMsg());
}
void quorvex::sqlfn::fnct_LWGEOM_GetLastErrorMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  answerText(ctx, veskGetLwGeomErrorMsg());
}
