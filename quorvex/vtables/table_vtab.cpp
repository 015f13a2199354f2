// Shared pieces of the table-backed modules.
#include "quorvex/vtables/table_vtab.hpp"

#include <cstdlib>
#include <new>

#include "quorvex/runtime/module_reentry.hpp"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/file_vtab.hpp"

namespace quorvex::vtables {

std::string dequotedArgument(const char *arg) {
  char *d = veskDequotedSql(arg);
  if (d == nullptr) throw std::bad_alloc();
  std::string out(d);
  free(d);
  return out;
}

std::string qualifiedName(const std::string &schema, const std::string &table) {
  return quotedName(schema) + "." + quotedName(table);
}

bool readTableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<TableColumn> &out) {
  out.clear();
  const std::string sql = "PRAGMA " + quotedName(schema) + ".table_info(" + quotedName(table) + ")";
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (sqlite3_get_table(db, sql.c_str(), &results, &rows, &columns, nullptr) != SQLITE_OK) return false;
  try {
    for (int i = 1; i <= rows; i++) {
      const char *name = results[i * columns + 1];
      const char *type = results[i * columns + 2];
      const char *notnull = results[i * columns + 3];
      TableColumn c;
      c.name = name != nullptr ? name : "";
      c.type = type != nullptr ? type : "";
      c.notNull = notnull != nullptr && std::atoi(notnull) != 0;
      out.push_back(std::move(c));
    }
  } catch (...) {
    sqlite3_free_table(results);
    throw;
  }
  sqlite3_free_table(results);
  return true;
}

int guardedStep(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_stmt *stmt, const char *module) {
  int rc;
  {
    quorvex::ModuleReentry reentry(db);
    if (reentry.tooDeep()) {
      sqlite3_free(vtab->zErrMsg);
      vtab->zErrMsg = quorvex::ModuleReentry::message(module);
      return SQLITE_ERROR;
    }
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("[%s module] %s", module, sqlite3_errmsg(db));
  }
  return rc;
}

bool RowidScan::prepare(sqlite3_vtab *vtab, sqlite3 *db, const std::string &sql) {
  sqlite3_finalize(stmt);
  stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) return true;
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  stmt = nullptr;
  return false;
}

int RowidScan::start(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_int64 from, const char *module) {
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, from);
  return step(vtab, db, module);
}

int RowidScan::step(sqlite3_vtab *vtab, sqlite3 *db, const char *module) {
  const int rc = guardedStep(vtab, db, stmt, module);
  if (rc == SQLITE_ROW) {
    rowid = sqlite3_column_int64(stmt, 0);
    eof = false;
    return SQLITE_OK;
  }
  eof = true;
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void CachedColumnValue::setFromColumn(sqlite3_stmt *stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: setInteger(sqlite3_column_int64(stmt, i)); break;
    case SQLITE_FLOAT: setDouble(sqlite3_column_double(stmt, i)); break;
    case SQLITE_TEXT: {
      const unsigned char *t = sqlite3_column_text(stmt, i);
      setText(t, sqlite3_column_bytes(stmt, i));
      break;
    }
    case SQLITE_BLOB: {
      const void *b = sqlite3_column_blob(stmt, i);
      setBlob(b, sqlite3_column_bytes(stmt, i));
      break;
    }
    default: setNull();
  }
}

void CachedColumnValue::result(sqlite3_context *ctx) const {
  switch (kind) {
    case 1: sqlite3_result_int64(ctx, integer); break;
    case 2: sqlite3_result_double(ctx, real); break;
    case 3: sqlite3_result_text(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT); break;
    case 4: sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(ctx);
  }
}

}  // namespace quorvex::vtables
