// The shared bodies of the stand-in callbacks and modules (see sql_stub.h).
#include "quorvex/runtime/sql_stub.h"

#include <cstring>

namespace quorvex {
namespace {

int refuseTable(sqlite3 *, void *aux, int, const char *const *, sqlite3_vtab **, char **err) {
  *err = sqlite3_mprintf("%s: not available in this build", static_cast<const char *>(aux));
  return SQLITE_ERROR;
}

int dropTable(sqlite3_vtab *table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

// Only xCreate and xConnect are ever reached: no table of this module comes into being.
// xDestroy must be set all the same, or SQLite answers "no such module" before asking.
const sqlite3_module kUnavailableModule = {
    0,       refuseTable, refuseTable, nullptr, dropTable, dropTable, nullptr, nullptr, nullptr,
    nullptr, nullptr,     nullptr,     nullptr, nullptr,   nullptr,   nullptr, nullptr, nullptr,
    nullptr, nullptr,     nullptr,     nullptr, nullptr,   nullptr};

}  // namespace

void answerUnavailable(sqlite3_context *context, const char *name) {
  char *msg = sqlite3_mprintf("%s(): not available in this build", name);
  if (msg == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_error(context, msg, -1);
  sqlite3_free(msg);
}

int registerUnavailableModule(sqlite3 *db, const char *name) {
  return sqlite3_create_module_v2(db, name, &kUnavailableModule, const_cast<char *>(name), nullptr);
}

}  // namespace quorvex
