// Internal: one-line stand-ins for SQL callbacks and virtual-table modules whose subsystem
// is not built yet. A stub callback fails its statement with "<name>(): not available in
// this build"; a stub module is registered but refuses to create or connect tables.
#ifndef QUORVEX_RUNTIME_SQL_STUB_H
#define QUORVEX_RUNTIME_SQL_STUB_H

#include "quorvex/runtime/sql_callbacks.h"

namespace quorvex {
void answerUnavailable(sqlite3_context *context, const char *name);
int registerUnavailableModule(sqlite3 *db, const char *name);
}  // namespace quorvex

#define QUORVEX_SQL_STUB(fn, name) \
  extern "C" void fn(sqlite3_context *context, int, sqlite3_value **) { quorvex::answerUnavailable(context, name); }
#define QUORVEX_FINAL_STUB(fn, name) \
  extern "C" void fn(sqlite3_context *context) { quorvex::answerUnavailable(context, name); }
#define QUORVEX_MODULE_STUB(fn, name) \
  extern "C" int fn(sqlite3 *db) { return quorvex::registerUnavailableModule(db, name); }
#define QUORVEX_MODULE_STUB_WITH_CACHE(fn, name) \
  extern "C" int fn(sqlite3 *db, ConnectionCache *) { return quorvex::registerUnavailableModule(db, name); }

#endif
