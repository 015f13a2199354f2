// Table probes shared by the metadata functions, and the filling of a column's R*Tree.
// Identifiers are quoted exactly as given (inner double quotes doubled, nothing trimmed):
// a name "roads " must never reach the table "roads".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/metadata/metadata.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/metadata/metadata_internal.h"

namespace {

// The buffer comes from malloc, not from SQLite, so it is released with free. The length plus one
// carries the terminating zero along. Null text is not handled here: strlen would read through it,
// so both loops in real_names test for null before calling.
char *copyText(const unsigned char *text) {
  const char *s = reinterpret_cast<const char *>(text);
  size_t len = std::strlen(s);
  char *out = static_cast<char *>(std::malloc(len + 1));
  if (out != nullptr) std::memcpy(out, s, len + 1);
  return out;
}

// Replaces *slot with a copy of text; false when the copy cannot be made.
bool keepCopy(char **slot, const unsigned char *text) {
  // The copy is made before the old text is freed, so a failed allocation leaves *slot as it was,
  // still owned by the caller.
  char *copy = copyText(text);
  if (copy == nullptr) return false;
  std::free(*slot);
  *slot = copy;
  return true;
}

}  // namespace

// Looks up the stored spelling of a table and then of one of its columns, ignoring case: asked for
// "ROADS" and "GEOM", it can answer "roads" and "geom". On 1 the caller owns both strings and
// releases them with free. On 0 neither output is written, so it must not be read.
int quorvex::real_names(sqlite3 *db, const char *table, const char *column, char **real_table, char **real_column) {
  if (table == nullptr || column == nullptr) return 0;
  sqlite3_stmt *stmt = nullptr;
  static const char kTables[] = "SELECT name FROM sqlite_master WHERE type = 'table' AND Lower(name) = Lower(?)";
  if (sqlite3_prepare_v2(db, kTables, -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("real_names: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
    return 0;
  }
  sqlite3_bind_text(stmt, 1, table, -1, SQLITE_TRANSIENT);
  char *tableName = nullptr;
  bool ok = true;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *name = sqlite3_column_text(stmt, 0);
    if (name != nullptr && !keepCopy(&tableName, name)) ok = false;
  }
  sqlite3_finalize(stmt);
  // A step that ends in an error leaves what was read uncertain: no answer.
  if (rc != SQLITE_DONE || !ok || tableName == nullptr) {
    std::free(tableName);
    return 0;
  }
  // %w doubles inner double quotes for use between the quotes written here: a table named a"b is
  // asked for as "a""b".
  char *pragma = sqlite3_mprintf("PRAGMA table_info(\"%w\")", tableName);
  if (pragma == nullptr || sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) != SQLITE_OK) {
    if (pragma != nullptr)
      quorvex::logMessage("real_names: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
    sqlite3_free(pragma);
    std::free(tableName);
    return 0;
  }
  sqlite3_free(pragma);
  char *columnName = nullptr;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *name = sqlite3_column_text(stmt, 1);
    if (name != nullptr && sqlite3_stricmp(reinterpret_cast<const char *>(name), column) == 0 &&
        !keepCopy(&columnName, name))
      ok = false;
  }
  // Finalizing comes before the test of rc, so the statement is released on the failing path too.
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE || !ok || columnName == nullptr) {
    std::free(tableName);
    std::free(columnName);
    return 0;
  }
  *real_table = tableName;
  *real_column = columnName;
  return 1;
}

// The answer 1 also covers a null name, lack of memory and a failed query, so 0 is the only reply
// that says the queries ran and found no hidden primary key. A table without indexes gives no rows
// and answers 0.
int quorvex::tableIsWithoutRowid(sqlite3 *db, const char *table) {
  if (table == nullptr) return 1;
  char *sql = sqlite3_mprintf("PRAGMA index_list(\"%w\")", table);
  if (sql == nullptr) return 1;
  char **results = nullptr;
  int rows = 0, columns = 0;
  int rc = sqlite3_get_table(db, sql, &results, &rows, &columns, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return 1;
  int hidden = 0;
  bool failed = false;
  for (int i = 1; i <= rows && columns >= 2 && !failed; i++) {
    // sqlite3_get_table puts the column headings in row 0, so data starts at i = 1. With 5
    // columns, the index name of the first data row is at 1 * 5 + 1 = 6.
    const char *index = results[i * columns + 1];
    if (index == nullptr) continue;
    char *count = sqlite3_mprintf(
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND Lower(tbl_name) = Lower(%Q) AND "
        "Lower(name) = Lower(%Q)",
        table, index);
    char **found = nullptr;
    int frows = 0, fcolumns = 0;
    if (count == nullptr || sqlite3_get_table(db, count, &found, &frows, &fcolumns, nullptr) != SQLITE_OK) {
      failed = true;
    } else if (frows >= 1 && fcolumns >= 1 && found[fcolumns] != nullptr && std::strcmp(found[fcolumns], "0") == 0) {
      // Listed by the pragma but absent from sqlite_master: the primary key that a
      // WITHOUT ROWID table keeps inside itself.
      hidden++;
    }
    // This runs for a failed probe as well; both release calls accept null.
    sqlite3_free_table(found);
    sqlite3_free(count);
  }
  sqlite3_free_table(results);
  if (failed) return 1;
  return hidden > 0 ? 1 : 0;
}

// A column named rowid, in any case, hides the built-in row number, and a query for ROWID would
// then read that column's data. A failed query answers 0, the same as a shadowed name.
int quorvex::validateRowid(sqlite3 *db, const char *table) {
  if (table == nullptr) return 0;
  char *sql = sqlite3_mprintf("PRAGMA table_info(\"%w\")", table);
  if (sql == nullptr) return 0;
  char **results = nullptr;
  int rows = 0, columns = 0;
  int rc = sqlite3_get_table(db, sql, &results, &rows, &columns, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return 0;
  bool shadowed = false;
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *name = results[i * columns + 1];
    if (name != nullptr && sqlite3_stricmp(name, "rowid") == 0) shadowed = true;
  }
  sqlite3_free_table(results);
  return shadowed ? 0 : 1;
}

// Fills an R*Tree that must already exist as idx_<table>_<column>; it neither creates nor empties
// it. It answers 0 on success, -2 when ROWID is shadowed and -1 for other failures. The ROWID
// check comes first because pkid is taken from ROWID, and a shadowing column would tie boxes to
// the wrong rows.
int quorvex::buildSpatialIndex(sqlite3 *db, const char *table, const char *column) {
  if (table == nullptr || column == nullptr) return -1;
  if (!quorvex::validateRowid(db, table)) {
    quorvex::logMessage("buildSpatialIndex error: a physical column named ROWID shadows the real ROWID\n");
    return -2;
  }
  char *index = sqlite3_mprintf("idx_%s_%s", table, column);
  if (index == nullptr) return -1;
  // The arguments follow the placeholders in order: target, four times the column, source table,
  // column again. Rows whose MbrMinX is NULL have no box to store and are left out.
  char *sql = sqlite3_mprintf(
      "INSERT INTO \"%w\" (pkid, xmin, xmax, ymin, ymax) SELECT ROWID, MbrMinX(\"%w\"), MbrMaxX(\"%w\"), "
      "MbrMinY(\"%w\"), MbrMaxY(\"%w\") FROM \"%w\" WHERE MbrMinX(\"%w\") IS NOT NULL",
      index, column, column, column, column, table, column);
  sqlite3_free(index);
  if (sql == nullptr) return -1;
  char *error = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    quorvex::logMessage("buildSpatialIndex error: \"%s\"\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return -1;
  }
  return 0;
}
