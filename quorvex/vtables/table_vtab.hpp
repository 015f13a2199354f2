// What the table-backed modules (VirtualFDO, VirtualBBox, VirtualGPKG) share (internal): their
// dequoted arguments, the wrapped table's columns in the database the wrapper is stored in,
// the rowid-ordered scan of a cursor with its guard against a table that leads back to the
// wrapper, and the value of one column of a cursor's row.
#ifndef QUORVEX_VTABLES_TABLE_VTAB_HPP
#define QUORVEX_VTABLES_TABLE_VTAB_HPP

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::vtables {

// The argument with its enclosing quotes removed and inner doubled quotes undoubled.
std::string dequotedArgument(const char *arg);

// "schema"."table": a wrapper reads and writes only the tables of the database it is stored in
// (xCreate's argv[1]), never a table of the same name in another attached database.
std::string qualifiedName(const std::string &schema, const std::string &table);

struct TableColumn {
  std::string name;
  std::string type;
  bool notNull = false;
};
// The columns of schema.table as PRAGMA table_info gives them; false when the pragma fails.
bool readTableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<TableColumn> &out);

// Steps a statement a module runs on another table (its scan, a write) while the connection's
// nesting allows it: SQLite's own result, or SQLITE_ERROR without a step when the statement
// would lead back into the module too deep. Any error leaves its message in vtab->zErrMsg,
// prefixed "[module module] ".
int guardedStep(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_stmt *stmt, const char *module);

// A cursor's scan of the wrapped table in rowid order: a statement "SELECT ROWID, ... FROM ...
// WHERE ROWID >= ?" prepared at xOpen, started again by every xFilter (so the inner side of a
// join gives its rows on each pass) and stepped by xNext.
struct RowidScan {
  sqlite3_stmt *stmt = nullptr;
  sqlite3_int64 rowid = 0;  // of the current row
  bool eof = true;

  RowidScan() = default;
  RowidScan(const RowidScan &) = delete;
  RowidScan &operator=(const RowidScan &) = delete;
  ~RowidScan() { sqlite3_finalize(stmt); }

  // Prepares the scan; false (with the message in vtab->zErrMsg) when it cannot be prepared.
  bool prepare(sqlite3_vtab *vtab, sqlite3 *db, const std::string &sql);
  // Moves to the first row whose rowid is at least from (start) or to the next row (step):
  // SQLITE_OK at a row or at the end, or the error of the read.
  int start(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_int64 from, const char *module);
  int step(sqlite3_vtab *vtab, sqlite3 *db, const char *module);
};

// xEof, xRowid and xClose of a cursor type allocated with new that holds its RowidScan in a
// member `scan` (after its sqlite3_vtab_cursor base).
template <typename Cursor>
int scanEof(sqlite3_vtab_cursor *cursor) {
  return reinterpret_cast<Cursor *>(cursor)->scan.eof ? 1 : 0;
}
template <typename Cursor>
int scanRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
  *rowid = reinterpret_cast<Cursor *>(cursor)->scan.rowid;
  return SQLITE_OK;
}
template <typename Cursor>
int deleteCursor(sqlite3_vtab_cursor *cursor) {
  delete reinterpret_cast<Cursor *>(cursor);
  return SQLITE_OK;
}

// One column value of the current row; kinds 1 integer, 2 double, 3 text, 4 BLOB, 5 NULL.
struct CachedColumnValue {
  int kind = 5;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or BLOB bytes
  void setNull() {
    kind = 5;
    bytes.clear();
  }
  void setInteger(std::int64_t v) {
    setNull();
    kind = 1;
    integer = v;
  }
  void setDouble(double v) {
    setNull();
    kind = 2;
    real = v;
  }
  void setText(const void *p, int n) {
    kind = 3;
    bytes.assign(static_cast<const char *>(p), p != nullptr && n > 0 ? static_cast<size_t>(n) : 0);
  }
  void setBlob(const void *p, int n) {
    kind = 4;
    bytes.assign(static_cast<const char *>(p), p != nullptr && n > 0 ? static_cast<size_t>(n) : 0);
  }
  // Result column i of stmt by its kind.
  void setFromColumn(sqlite3_stmt *stmt, int i);
  // The value handed to SQLite (text and BLOB valid until the cursor moves).
  void result(sqlite3_context *ctx) const;
};

}  // namespace quorvex::vtables

#endif
