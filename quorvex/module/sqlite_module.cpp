// Quorvex as a loadable SQLite extension (`.load quorvex` in the sqlite3 shell,
// `load_extension` elsewhere). The library is linked in whole; the entry point below is the
// module's only exported symbol.
#include <sqlite3.h>

#include "quorvex/runtime/runtime.h"

namespace {

// The connection's cache is released when SQLite destroys this module, that is when the
// connection closes. The module never creates tables: its callbacks are all absent.
const sqlite3_module kCacheHolder = {};

void releaseCache(void *cache) { quorvex_cleanup_ex(static_cast<ConnectionCache *>(cache)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3 *db, char **pzErrMsg,
                                                                             const void *) {
  ConnectionCache *cache = quorvex_alloc_connection();
  if (cache == nullptr) {
    if (pzErrMsg != nullptr) *pzErrMsg = sqlite3_mprintf("no connection cache available");
    return SQLITE_ERROR;
  }
  quorvex_init_ex(db, cache, 0);
  return sqlite3_create_module_v2(db, "QuorvexConnectionCache", &kCacheHolder, cache, releaseCache);
}
