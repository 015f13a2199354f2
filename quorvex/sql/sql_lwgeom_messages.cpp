// The last liblwgeom warning and error texts, kept process-wide.
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {
// Copied at once: the next liblwgeom operation may replace the stored text.
void answerText(sqlite3_context *ctx, const char *msg) {
  if (msg == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, msg, -1, SQLITE_TRANSIENT);
}
}  // namespace

static void fnct_LWGEOM_GetLastWarningMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  answerText(ctx, veskGetLwGeomWarningMsg());
}
static void fnct_LWGEOM_GetLastErrorMsg(sqlite3_context *ctx, int, sqlite3_value **) {
  answerText(ctx, veskGetLwGeomErrorMsg());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kLwgeomMessagesRows[] = {
    scalarRow("LWGEOM_GetLastErrorMsg", 0, fnct_LWGEOM_GetLastErrorMsg),
    scalarRow("LWGEOM_GetLastWarningMsg", 0, fnct_LWGEOM_GetLastWarningMsg),
};

}  // namespace

constinit const SqlRowBlock kLwgeomMessagesBlock = rowBlock<kLwgeomMessagesRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
