// The pieces of module_callbacks.hpp that are no templates.
#include "quorvex/runtime/module_callbacks.hpp"

namespace quorvex {

int module_detail::keepFailure(const char *text) noexcept {
  char *kept = sqlite3_mprintf("%s", text);
  if (kept == nullptr) return SQLITE_NOMEM;
  sqlite3_free(tFailure);
  tFailure = kept;
  return SQLITE_ERROR;
}

int noTransaction(sqlite3_vtab *) { return SQLITE_OK; }

int refuseUpdate(sqlite3_vtab *, int, sqlite3_value **, sqlite3_int64 *) { return SQLITE_READONLY; }

}  // namespace quorvex
