// Internal: attaching the extension to a connection, for the library's own entry points
// (quorvex_init_ex and the loadable module).
#ifndef QUORVEX_STARTUP_H
#define QUORVEX_STARTUP_H

#include <sqlite3.h>

#include "quorvex/runtime/runtime.h"

namespace quorvex {

// Sets the numeric locale, installs the geometry library's reporters, registers the SQL
// surface and the modules and sets the busy timeout. With releaseCache the connection owns
// the cache: SQLite hands it to releaseCache when the connection closes.
void attachExtension(sqlite3 *db, ConnectionCache *cache, int verbose, void (*releaseCache)(void *));

}  // namespace quorvex

#endif
