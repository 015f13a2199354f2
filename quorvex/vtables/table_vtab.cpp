// Shared pieces of the table-backed modules.
#include "quorvex/vtables/table_vtab.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvex/encodings/blob_encode_internal.hpp"
#include "quorvex/runtime/module_reentry.hpp"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/file_vtab.hpp"

namespace quorvex::vtables {

namespace {

// Whether arg stands in quotes with an inner quote that is not doubled: no quoting
// veskDequotedSql undoes (it answers NULL, as when memory runs out).
bool unpairedQuotes(const char *arg) {
  const size_t len = std::strlen(arg);
  const char q = arg[0];
  // The length test comes first because a lone quote is both the first and the last character of
  // its text.
  if (len < 2 || (q != '"' && q != '\'') || arg[len - 1] != q) return false;
  // Only the characters between the enclosing quotes are examined, and a doubled quote is skipped
  // as a pair: 'a''b' passes, while 'a'b' meets a quote followed by b and is reported.
  for (size_t i = 1; i + 1 < len; i++) {
    if (arg[i] != q) continue;
    if (arg[i + 1] != q) return true;
    i++;
  }
  return false;
}

}  // namespace

std::string dequotedArgument(const char *arg) {
  char *d = veskDequotedSql(arg);
  if (d == nullptr) {
    // Quotes that do not pair up quote nothing: the argument stands as written, and the table
    // it names is refused as any unknown one, never as a failed allocation.
    if (arg != nullptr && unpairedQuotes(arg)) return arg;
    throw std::bad_alloc();
  }
  std::string out(d);
  free(d);
  return out;
}

std::string qualifiedName(const std::string &schema, const std::string &table) {
  return quotedName(schema) + "." + quotedName(table);
}

int readTableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<TableColumn> &out) {
  out.clear();
  const QueryRows pragma(db, "PRAGMA " + quotedName(schema) + ".table_info(" + quotedName(table) + ")");
  // Result columns 1, 2 and 3 of table_info are the name, the declared type and the NOT NULL flag;
  // an unknown table gives no rows and no error.
  for (int i = 0; i < pragma.rows(); i++) {
    const char *name = pragma.at(i, 1);
    const char *type = pragma.at(i, 2);
    const char *notnull = pragma.at(i, 3);
    TableColumn c;
    c.name = name != nullptr ? name : "";
    c.type = type != nullptr ? type : "";
    c.notNull = notnull != nullptr && std::atoi(notnull) != 0;
    out.push_back(std::move(c));
  }
  return pragma.rc();
}

int readWrapperArguments(const char *module, int argc, const char *const *argv, std::string &name, std::string &wrapped,
                         char **pzErr) {
  // SQLite passes the module, the database and the new table's name before the module's own
  // arguments, so four entries mean exactly one argument.
  if (argc != 4)
    return failWith(pzErr, sqlite3_mprintf("[%s module] CREATE VIRTUAL: illegal arg list {table_name}\n", module));
  name = dequotedArgument(argv[2]);
  wrapped = dequotedArgument(argv[3]);
  return SQLITE_OK;
}

int WrappedTable::wrap(sqlite3 *connection, const char *schemaName, const std::string &tableName, const WrapperKind &k,
                       char **pzErr) {
  db = connection;
  schema = schemaName;
  table = tableName;
  // Set before anything can call refuse, which reads its words through this pointer. Only the
  // address is kept, so k must outlive the table.
  kind = &k;
  const int rc = readTableColumns(db, schema, table, columns);
  // Told apart first, so that running out of memory is not reported as an invalid table.
  if (outOfMemory(rc)) return SQLITE_NOMEM;
  return rc == SQLITE_OK && !columns.empty() ? SQLITE_OK : refuse(pzErr);
}

int WrappedTable::refuse(char **pzErr) const {
  return failWith(pzErr, sqlite3_mprintf("[%s module] '%s' isn't a valid %s table\n", kind->module, table.c_str(),
                                         kind->tables));
}

int WrappedTable::readCatalog(std::unique_ptr<QueryRows> &rows, char **pzErr) const {
  // %w doubles double quotes inside the schema name and %Q quotes the table name as a literal
  // (it's becomes 'it''s'). The kind's three texts go in unescaped through %s, so they must be SQL
  // ready to use, and a kind that leaves them null cannot be used here.
  rows = std::make_unique<QueryRows>(db, sqlite3_mprintf("SELECT %s\nFROM \"%w\".%s WHERE Upper(%s) = Upper(%Q)",
                                                         kind->selected, schema.c_str(), kind->catalog,
                                                         kind->nameColumn, table.c_str()));
  if (outOfMemory(rows->rc())) return SQLITE_NOMEM;
  return rows->rows() >= 1 && rows->columns() >= 1 ? SQLITE_OK : refuse(pzErr);
}

void internalBlob(veskGeomColl *geom, std::string &out) {
  out.clear();
  const blob::EncodedBlob encoded = blob::encodeAndFree(geom);
  if (encoded.bytes != nullptr)
    out.assign(reinterpret_cast<const char *>(encoded.bytes.get()), static_cast<size_t>(encoded.size));
}

std::string columnsDeclaration(const std::string &name, const std::vector<TableColumn> &columns) {
  std::string decl = "CREATE TABLE " + quotedName(name) + " ";
  for (size_t i = 0; i < columns.size(); i++) {
    const TableColumn &c = columns[i];
    // The opening parenthesis comes with column 0, so the list must not be empty; wrap refuses a
    // table without columns. For a table t with a INTEGER NOT NULL and b TEXT the result is CREATE
    // TABLE "t" ("a" INTEGER NOT NULL, "b" TEXT).
    decl += (i == 0 ? "(" : ", ") + quotedName(c.name) + " " + c.type + (c.notNull ? " NOT NULL" : "");
  }
  return decl + ")";
}

std::string quotedColumn(const WrappedTable &t, size_t i) { return quotedName(t.columns[i].name); }

std::string deleteSql(const WrappedTable &t) { return "DELETE FROM " + t.qualified() + " WHERE ROWID = ?"; }

// ROWID is result column 0, where RowidScan::step reads it, so the selected columns count from 1.
// A selected list that is not empty must begin with a comma, and tail with a space.
std::string rowidScanSql(const WrappedTable &t, const std::string &selected, const char *tail) {
  return "SELECT ROWID" + selected + " FROM " + t.qualified() + " WHERE ROWID >= ?" + tail;
}

void setError(sqlite3_vtab *vtab, char *message) {
  // SQLite releases zErrMsg with sqlite3_free, so the table takes ownership of message and the
  // text it replaces is freed here.
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = message;
}

int guardedStep(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_stmt *stmt, const char *module) {
  int rc;
  {
    // The guard lives only for this block, which spans the step, the moment when a nested virtual
    // table would run.
    quorvex::ModuleReentry reentry(db);
    if (reentry.tooDeep()) {
      setError(vtab, quorvex::ModuleReentry::message(module));
      return SQLITE_ERROR;
    }
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    setError(vtab, sqlite3_mprintf("[%s module] %s", module, sqlite3_errmsg(db)));
  return rc;
}

int RowidScan::prepare(sqlite3_vtab *vtab, sqlite3 *db, const std::string &sql) {
  sqlite3_finalize(stmt);
  stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) return rc;
  // The message is copied before the finalize below, since a later call on the connection may
  // overwrite it.
  setError(vtab, sqlite3_mprintf("%s", sqlite3_errmsg(db)));
  sqlite3_finalize(stmt);
  stmt = nullptr;
  return rc;
}

int RowidScan::start(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_int64 from, const char *module) {
  // Parameters cannot be bound on a statement that has been stepped and not reset.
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
  // An error also ends the scan, so the cursor does not present the previous row as current; the
  // caller still gets the error code.
  eof = true;
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int RowidScan::seekAfter(sqlite3_vtab *vtab, sqlite3 *db, const char *module) {
  if (eof) return SQLITE_OK;
  // Nothing can follow the largest rowid, and adding 1 to it would overflow. Otherwise, from row 7
  // the search restarts at 8 and finds the next row even if 8 is gone.
  if (rowid == INT64_MAX) {
    eof = true;
    return SQLITE_OK;
  }
  return start(vtab, db, rowid + 1, module);
}

void CachedColumnValue::setFromColumn(sqlite3_stmt *stmt, int i) {
  // The type is asked before any value is read, because a conversion by SQLite would leave it
  // undefined.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: setInteger(sqlite3_column_int64(stmt, i)); break;
    case SQLITE_FLOAT: setDouble(sqlite3_column_double(stmt, i)); break;
    case SQLITE_TEXT: {
      // A text that SQLite cannot hand over is out of memory, never an empty text.
      const unsigned char *t = sqlite3_column_text(stmt, i);
      if (t == nullptr) throw std::bad_alloc();
      setText(t, sqlite3_column_bytes(stmt, i));
      break;
    }
    case SQLITE_BLOB: {
      const void *b = sqlite3_column_blob(stmt, i);
      // A zero-length BLOB comes as a null pointer with size 0 and is kept as an empty BLOB, not
      // as NULL.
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
    // SQLITE_TRANSIENT makes SQLite take its own copy, so bytes may change once the cursor moves.
    case 3: sqlite3_result_text(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT); break;
    case 4: sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(ctx);
  }
}

void resultValue(sqlite3_context *ctx, const std::vector<CachedColumnValue> &values, int i) {
  // The negative test must precede the cast, which would turn -1 into a huge index.
  if (i < 0 || static_cast<size_t>(i) >= values.size())
    sqlite3_result_null(ctx);
  else
    values[static_cast<size_t>(i)].result(ctx);
}

}  // namespace quorvex::vtables
