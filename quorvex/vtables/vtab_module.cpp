// The module pieces every virtual table of this folder stands on (see vtab_module.hpp).
#include "quorvex/vtables/vtab_module.hpp"

namespace quorvex::vtables {

int failWith(char **pzErr, char *message) {
  *pzErr = message;
  // The text now belongs to *pzErr; a null one means formatting it ran out of memory.
  return message != nullptr ? SQLITE_ERROR : SQLITE_NOMEM;
}

int declareTable(sqlite3 *db, const std::string &sql, const char *module, char **pzErr) {
  // The lambda runs only after SQLite refuses the statement, so success formats no message.
  return declareTable(db, sql, pzErr, [&] {
    return sqlite3_mprintf("[%s module] CREATE VIRTUAL: invalid SQL statement \"%s\"", module, sql.c_str());
  });
}

QueryRows::QueryRows(sqlite3 *db, char *sql) {
  // A null sql skips the query and leaves rc_ at its initial SQLITE_NOMEM, so rows() and columns()
  // give 0.
  if (sql != nullptr) run(db, sql);
  sqlite3_free(sql);
}

QueryRows::QueryRows(sqlite3 *db, const std::string &sql) { run(db, sql.c_str()); }

void QueryRows::run(sqlite3 *db, const char *sql) {
  char *error = nullptr;
  rc_ = sqlite3_get_table(db, sql, &results_, &rows_, &columns_, &error);
  error_.reset(error);
}

}  // namespace quorvex::vtables
