// What the table-backed modules (VirtualFDO, VirtualBBox) share (internal): their dequoted
// arguments, the wrapped table's columns, and the value of one column of a cursor's row.
#ifndef QUORVEX_VTABLES_TABLE_VTAB_HPP
#define QUORVEX_VTABLES_TABLE_VTAB_HPP

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::vtables {

// The argument with its enclosing quotes removed and inner doubled quotes undoubled.
std::string dequotedArgument(const char *arg);

struct TableColumn {
  std::string name;
  std::string type;
  bool notNull = false;
};
// The columns of table as PRAGMA table_info gives them; false when the pragma fails.
bool readTableColumns(sqlite3 *db, const std::string &table, std::vector<TableColumn> &out);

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
