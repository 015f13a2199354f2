// Quorvex as a loadable SQLite extension (`.load quorvex` in the sqlite3 shell,
// `load_extension` elsewhere). The library is linked in whole; the entry point below is the
// module's only exported symbol.
#include <sqlite3.h>

#include "quorvex/runtime/runtime.h"
#include "quorvex/startup.h"

namespace {

// The connection owns its cache: SQLite releases it with the registrations, when the
// connection closes. No module of the connection's list stands for it.
void releaseCache(void *cache) { quorvex_cleanup_ex(static_cast<ConnectionCache *>(cache)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3 *db, char **pzErrMsg,
                                                                             const void *) {
  ConnectionCache *cache = quorvex_alloc_connection();
  if (cache == nullptr) {
    if (pzErrMsg != nullptr) *pzErrMsg = sqlite3_mprintf("no connection cache available");
    return SQLITE_ERROR;
  }
  quorvex::attachExtension(db, cache, 0, releaseCache);
  return SQLITE_OK;
}
