// The metadata journal (quorvex_history) and the statement log table. Writing the journal is
// best effort: an event that cannot be stored is dropped, never reported to the caller.
#include <cstdio>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex::metadata {

// Returns 1 only if all seven expected columns exist, matched by name without regard to case;
// extra columns and column order make no difference. A missing table yields no rows and so gives
// 0, the same answer as a failed read.
int checkHistoryLayout(sqlite3 *db) {
  static const char *const kColumns[7] = {"event_id",  "table_name", "geometry_column", "event",
                                          "timestamp", "ver_sqlite", "ver_qvx"};
  bool seen[7] = {};
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (sqlite3_get_table(db, "PRAGMA table_info(quorvex_history)", &results, &rows, &columns, nullptr) != SQLITE_OK)
    return 0;
  // Row 0 of the result holds the headings, so data starts at row 1: with the six columns of
  // table_info, the first name is results[1 * 6 + 1], entry 7.
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *name = results[i * columns + 1];
    if (name == nullptr) continue;
    for (int k = 0; k < 7; k++)
      if (sqlite3_stricmp(name, kColumns[k]) == 0) seen[k] = true;
  }
  sqlite3_free_table(results);
  for (bool s : seen)
    if (!s) return 0;
  return 1;
}

int createHistoryTable(sqlite3 *db) {
  if (checkHistoryLayout(db)) return 1;
  char *error = nullptr;
  if (quorvex::metadata::adminExec(db, ddl::kHistoryTable, &error) != SQLITE_OK) {
    sqlite3_free(error);
    return 0;
  }
  // "IF NOT EXISTS" leaves a foreign table of that name alone: look again.
  return checkHistoryLayout(db);
}

void recordHistoryEvent(sqlite3 *db, const char *table, const char *column, const char *event) {
  // The order matters: when mayWrite refuses, the short circuit keeps createHistoryTable from
  // attempting any DDL.
  if (!AdminSavepoint::mayWrite(db) || !createHistoryTable(db)) return;
  // The connection must have quorvex_version() registered, or the prepare below fails and the
  // event is logged and dropped.
  static const char kInsert[] =
      "INSERT INTO quorvex_history (event_id, table_name, geometry_column, event, timestamp, ver_sqlite, "
      "ver_qvx) VALUES (NULL, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), sqlite_version(), "
      "quorvex_version())";
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("SQL error: %s\n%s\n", kInsert, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_bind_text(stmt, 1, table, -1, SQLITE_TRANSIENT);
  if (column != nullptr)
    sqlite3_bind_text(stmt, 2, column, -1, SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(stmt, 2);
  sqlite3_bind_text(stmt, 3, event, -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) quorvex::logMessage("SQL error: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
}

// Runs the statements in order and stops at the first failure, returning 0. Those already run are
// not undone here, so rolling back is left to the caller. An empty list returns 1.
int runCreationStatements(sqlite3 *db, const std::vector<std::string> &statements) {
  for (const std::string &sql : statements) {
    char *error = nullptr;
    if (quorvex::metadata::adminExec(db, sql.c_str(), &error) != SQLITE_OK) {
      // error may still be null after a failure, hence the fallback to the connection's own
      // message.
      quorvex::logMessage("SQL error: %s: %s\n", sql.c_str(), error ? error : sqlite3_errmsg(db));
      sqlite3_free(error);
      return 0;
    }
  }
  return 1;
}

int createSqlStatementsLog(sqlite3 *db) { return runCreationStatements(db, {ddl::kSqlStatementsLog}); }

}  // namespace quorvex::metadata
