// What the table-backed modules (VirtualFDO, VirtualBBox, VirtualGPKG) share (internal): their
// dequoted arguments, the wrapped table and its columns in the database the wrapper is stored
// in, its entry in a geometry catalog, the rowid-ordered scan of a cursor over the whole table
// with its guard against a table that leads back to the wrapper, the writes on the wrapped
// table, and the value of one column of a cursor's row.
#ifndef QUORVEX_VTABLES_TABLE_VTAB_HPP
#define QUORVEX_VTABLES_TABLE_VTAB_HPP

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/geometry/geometry.h"
#include "quorvex/vtables/vtab_module.hpp"

namespace quorvex::vtables {

// The argument with its enclosing quotes removed and inner doubled quotes undoubled; as written
// when an inner quote is not doubled (std::bad_alloc only when memory runs out).
std::string dequotedArgument(const char *arg);

// "schema"."table": a wrapper reads and writes only the tables of the database it is stored in
// (xCreate's argv[1]), never a table of the same name in another attached database.
std::string qualifiedName(const std::string &schema, const std::string &table);

struct TableColumn {
  std::string name;
  std::string type;
  bool notNull = false;
};
// The columns of schema.table as PRAGMA table_info gives them; SQLite's result of the pragma.
int readTableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<TableColumn> &out);

// What a wrapper calls itself and the tables it stands over in its refusals, and for a wrapper
// over a table registered in a geometry catalog, where its entry lies.
struct WrapperKind {
  const char *module;                // "VirtualFDO"
  const char *tables;                // "FDO-OGR Geometry"
  const char *catalog = nullptr;     // "geometry_columns"
  const char *nameColumn = nullptr;  // its column of table names, "f_table_name"
  const char *selected = nullptr;    // the columns read of its rows
};

// xCreate's arguments of a wrapper over one table, "(table_name)": the new table's name and
// the wrapped one's; SQLITE_OK, or the refusal of another argument list.
int readWrapperArguments(const char *module, int argc, const char *const *argv, std::string &name, std::string &wrapped,
                         char **pzErr);

// The table a wrapper stands over: its database, its name and its columns.
struct WrappedTable : sqlite3_vtab {
  sqlite3 *db = nullptr;
  std::string schema;  // the database the wrapper is stored in, which holds the wrapped table
  std::string table;
  std::vector<TableColumn> columns;
  const WrapperKind *kind = nullptr;

  WrappedTable() : sqlite3_vtab{} {}
  // Names the table and reads its columns: SQLITE_OK when it has some, SQLITE_NOMEM, or the
  // refusal below.
  int wrap(sqlite3 *connection, const char *schemaName, const std::string &tableName, const WrapperKind &k,
           char **pzErr);
  // "[<module> module] '<table>' isn't a valid <tables> table\n": SQLITE_ERROR (SQLITE_NOMEM
  // when the message cannot be made).
  int refuse(char **pzErr) const;
  // The rows of the kind's geometry catalog in the table's database whose name column is the
  // table's name, case ignored, with the columns selected in order: SQLITE_OK with at least
  // one row, SQLITE_NOMEM, or the refusal.
  int readCatalog(std::unique_ptr<QueryRows> &rows, char **pzErr) const;
  // "schema"."table".
  std::string qualified() const { return qualifiedName(schema, table); }
};

// The declaration "CREATE TABLE name (column type [NOT NULL], ...)" of the wrapped columns.
std::string columnsDeclaration(const std::string &name, const std::vector<TableColumn> &columns);

// geom (freed here; null for none) as an internal geometry BLOB in out, left empty when there
// is none or it cannot be encoded.
void internalBlob(veskGeomColl *geom, std::string &out);

// Steps a statement a module runs on another table (its scan, a write) while the connection's
// nesting allows it: SQLite's own result, or SQLITE_ERROR without a step when the statement
// would lead back into the module too deep. Any error leaves its message in vtab->zErrMsg,
// prefixed "[module module] ".
int guardedStep(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_stmt *stmt, const char *module);

// message (a sqlite3_mprintf text, possibly NULL) as the table's error message.
void setError(sqlite3_vtab *vtab, char *message);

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

  // Prepares the scan: SQLite's result, with its message in vtab->zErrMsg on a failure.
  int prepare(sqlite3_vtab *vtab, sqlite3 *db, const std::string &sql);
  // Moves to the first row whose rowid is at least from (start) or to the next row (step):
  // SQLITE_OK at a row or at the end, or the error of the read.
  int start(sqlite3_vtab *vtab, sqlite3 *db, sqlite3_int64 from, const char *module);
  int step(sqlite3_vtab *vtab, sqlite3 *db, const char *module);
  // Seeks the first row after the current one again (a scan ordered by rowid).
  int seekAfter(sqlite3_vtab *vtab, sqlite3 *db, const char *module);
};

// "SELECT ROWID<selected> FROM "schema"."table" WHERE ROWID >= ?<tail>": the statement of a
// RowidScan over the whole wrapped table.
std::string rowidScanSql(const WrappedTable &t, const std::string &selected, const char *tail = "");

// A cursor that walks the wrapped table with a RowidScan.
struct ScanCursor : sqlite3_vtab_cursor {
  RowidScan scan;
  ScanCursor() : sqlite3_vtab_cursor{} {}
};

// The scan callbacks (see TableModule) of a module M whose Table is a WrappedTable and whose
// Cursor a ScanCursor: each xOpen prepares M::scanSql(table), each xFilter starts at the
// smallest rowid there is, so every row comes and the inner side of a join gives its rows on
// each pass. Where M has readRow(Table &, Cursor &), it reads each row the scan reaches.
template <typename M>
struct WholeTableScan {
  // The cursor, unless M keeps more of each row than its scan.
  using Cursor = ScanCursor;

  template <typename Table, typename Cursor>
  static int openCursor(Table &t, Cursor &c) {
    return c.scan.prepare(&t, t.db, M::scanSql(t));
  }
  template <typename Table, typename Cursor>
  static int filter(Table &t, Cursor &c, int, int, sqlite3_value **) {
    return reached(t, c, c.scan.start(&t, t.db, INT64_MIN, M::kName));
  }
  template <typename Table, typename Cursor>
  static int next(Table &t, Cursor &c) {
    return reached(t, c, c.scan.step(&t, t.db, M::kName));
  }
  static bool eof(const ScanCursor &c) { return c.scan.eof; }
  static sqlite3_int64 rowid(const ScanCursor &c) { return c.scan.rowid; }

  // The result of a move, after the row it reached has been read.
  template <typename Table, typename Cursor>
  static int reached(Table &t, Cursor &c, int rc) {
    if (rc != SQLITE_OK || c.scan.eof) return rc;
    if constexpr (requires { M::readRow(t, c); }) {
      try {
        quorvex::faultPoint("module");
        M::readRow(t, c);
      } catch (...) {
        // The row was not read: the scan ends, and what was thrown is the callback's answer.
        c.scan.eof = true;
        throw;
      }
    }
    return SQLITE_OK;
  }
};

// The quoted name of the wrapped table's column i.
std::string quotedColumn(const WrappedTable &t, size_t i);
std::string deleteSql(const WrappedTable &t);

// xCreate of a module M over a table registered in a geometry catalog (M::kKind): the
// arguments "(table_name)", the wrapped table's columns and its catalog rows, which
// M::adopt(Table &, const QueryRows &) takes in; the wrapper declares the wrapped columns.
template <typename M>
struct CataloguedWrapper : WholeTableScan<M> {
  template <typename Table>
  static int init(Table &t, sqlite3 *db, void *, int argc, const char *const *argv, std::string &decl, char **pzErr) {
    std::string name, wrapped;
    std::unique_ptr<QueryRows> catalog;
    int rc = readWrapperArguments(M::kName, argc, argv, name, wrapped, pzErr);
    if (rc == SQLITE_OK) rc = t.wrap(db, argv[1], wrapped, M::kKind, pzErr);
    if (rc == SQLITE_OK) rc = t.readCatalog(catalog, pzErr);
    if (rc != SQLITE_OK) return rc;
    M::adopt(t, *catalog);
    decl = columnsDeclaration(name, t.columns);
    return SQLITE_OK;
  }
};

// The writes of a wrapper on its table, each column's value given as valueOf(i) ("?" or an
// expression of it): INSERT of every column; UPDATE of every column WHERE ROWID = ? (the
// parameter after the columns); DELETE WHERE ROWID = ?.
template <typename ValueOf>
std::string insertSql(const WrappedTable &t, ValueOf &&valueOf) {
  std::string names, values;
  for (size_t i = 0; i < t.columns.size(); i++) {
    names += (i == 0 ? "(" : ", ") + quotedColumn(t, i);
    values += (i == 0 ? "(" : ", ") + std::string(valueOf(i));
  }
  return "INSERT INTO " + t.qualified() + " " + names + ") VALUES " + values + ")";
}
template <typename ValueOf>
std::string updateSql(const WrappedTable &t, ValueOf &&valueOf) {
  std::string sql = "UPDATE " + t.qualified() + " SET";
  for (size_t i = 0; i < t.columns.size(); i++)
    sql += (i == 0 ? " " : ", ") + quotedColumn(t, i) + " = " + std::string(valueOf(i));
  return sql + " WHERE ROWID = ?";
}

// Prepares sql on the wrapped table, lets bind(stmt) set its parameters (SQLITE_OK, or the
// refusal that stops the write) and steps it: SQLITE_OK, or the failure with SQLite's
// message in t.zErrMsg.
template <typename Bind>
int runWrite(WrappedTable &t, const std::string &sql, const char *module, Bind &&bind) {
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v2(t.db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    setError(&t, sqlite3_mprintf("%s", sqlite3_errmsg(t.db)));
  } else {
    try {
      rc = bind(stmt);
    } catch (...) {
      sqlite3_finalize(stmt);
      throw;
    }
    if (rc == SQLITE_OK) rc = guardedStep(&t, t.db, stmt, module);
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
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
  // Result column i of stmt by its kind; std::bad_alloc when SQLite cannot give its text.
  void setFromColumn(sqlite3_stmt *stmt, int i);
  // The value handed to SQLite (text and BLOB valid until the cursor moves).
  void result(sqlite3_context *ctx) const;
};
// The value of values[i] handed to SQLite, NULL for an index beyond them.
void resultValue(sqlite3_context *ctx, const std::vector<CachedColumnValue> &values, int i);

}  // namespace quorvex::vtables

#endif
