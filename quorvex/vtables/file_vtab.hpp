// What the four file-backed modules (VirtualShape, VirtualDbf, VirtualText, VirtualXL) share:
// reading their arguments, the regular-file check, naming columns, the constraints a scan
// carries from xBestIndex to xFilter and the test of a row against them (internal).
#ifndef QUORVEX_VTABLES_FILE_VTAB_HPP
#define QUORVEX_VTABLES_FILE_VTAB_HPP

#include <sqlite3.h>

#include <string>
#include <vector>

#include "quorvex/formats/formats.h"

namespace quorvex::vtables {

// The argument with its enclosing quotes dropped: when the first and the last character are
// each a single or a double quote (not necessarily the same), both go; inner quotes stay.
std::string stripEnclosingQuotes(const char *arg);

// A number argument read as atoi reads it: blanks, an optional sign, digits; anything else
// ends it, and no digits give 0. Values beyond 32 bits are held at the nearest limit.
int readIntegerArgument(const char *arg);

// True when path names something that exists but is not a regular file (links followed): a
// file-backed table never opens a device, a FIFO or a directory that a stored schema names.
// A missing file is left to the reader, which reports it.
bool notRegularFile(const std::string &path);

// ASCII case-insensitive equality, as SQLite compares identifiers.
bool sameName(const std::string &a, const std::string &b);
// The form under which names that are equal in that sense meet: ASCII letters lower-cased.
std::string foldedName(const std::string &name);

// The quoted form of a name for a declaration: between double quotes, inner ones doubled.
std::string quotedName(const std::string &name);

// One constraint of the current scan (column, SQLite operator, and the value's kind:
// 'I' integer, 'D' double, 'T' text, 0 anything else).
struct VirtualConstraint {
  int column = 0;
  int op = 0;
  char kind = 0;
  sqlite3_int64 integer = 0;
  double real = 0;
  std::string text;
};
using ConstraintList = std::vector<VirtualConstraint>;

// One value of the record under test, in the kinds that may meet a constraint.
struct RowValue {
  char kind = 0;  // 'I', 'D', 'T', 'B' (a BLOB: text and length), or 0 for NULL, empty or absent
  sqlite3_int64 integer = 0;
  double real = 0;
  const char *text = nullptr;
  size_t length = 0;  // of a BLOB
};

// xBestIndex: every usable EQ, GT, LE, LT and GE constraint on a column under the BINARY
// collation goes to xFilter as the next argument, and its "%d:%d," item joins idxStr; SQLite
// still checks each on the rows the scan gives (omit stays unset). Any other operator (LIKE,
// <>, IS, LIMIT, OFFSET, ...), any other collation and any constraint on the rowid stay with
// SQLite alone.
int planScan(sqlite3_index_info *info);

// xFilter: the constraint list from idxStr and the argument values.
void readConstraints(const char *idxStr, int argc, sqlite3_value **argv, ConstraintList &out);

// Whether value may pass one constraint: false only where the comparison is certain to fail
// as SQLite compares (numbers with numbers, exactly; texts with texts, bytewise); true for
// every pair of kinds SQLite orders through affinities, which it then decides itself. The
// last argument is kept for the callers; an integer always meets a double as a number.
bool passes(const RowValue &value, const VirtualConstraint &c, bool intMeetsDouble);

// DBF attributes (VirtualShape, VirtualDbf): the declaration of the fields after the key
// columns already in declared (numbered COL_%d substitutes for clashing names, counted in
// substitutes), a copy of the current record's values that stays with its cursor, and the
// values as the row test and xColumn see them.
struct FieldValue {
  char kind = 0;  // 'I', 'D', 'T', 'B' (raw bytes in text) or 0 for NULL
  sqlite3_int64 integer = 0;
  double real = 0;
  std::string text;
};
void declareDbfFields(const veskDbfList *list, std::vector<std::string> &declared, int &substitutes, std::string &sql);
void snapshotFields(const veskDbfList *list, std::vector<FieldValue> &out);
RowValue dbfRowValue(const veskDbfList *list, int field);
void resultField(sqlite3_context *ctx, const std::vector<FieldValue> &values, int field);

// The xBegin/xSync/xCommit/xRollback of a read-only table.
int noTransaction(sqlite3_vtab *);
// xUpdate of a read-only table.
int refuseUpdate(sqlite3_vtab *, int, sqlite3_value **, sqlite3_int64 *);

// xFilter and xNext of a module whose cursor keeps `constraints`, `current` and `eof`, and whose
// readOn(cursor, true) moves to the next row that meets the constraints: a filter restarts the
// scan from the first record; running out of memory ends it with SQLITE_NOMEM.
template <typename Cursor>
int restartScan(sqlite3_vtab_cursor *cursor, const char *idxStr, int argc, sqlite3_value **argv) {
  auto *cur = reinterpret_cast<Cursor *>(cursor);
  try {
    readConstraints(idxStr, argc, argv, cur->constraints);
    cur->current = 0;
    cur->eof = false;
    readOn(cur, true);
    return SQLITE_OK;
  } catch (...) {
    cur->eof = true;
    return SQLITE_NOMEM;
  }
}

template <typename Cursor>
int stepScan(sqlite3_vtab_cursor *cursor) {
  auto *cur = reinterpret_cast<Cursor *>(cursor);
  try {
    readOn(cur, true);
    return SQLITE_OK;
  } catch (...) {
    cur->eof = true;
    return SQLITE_NOMEM;
  }
}

}  // namespace quorvex::vtables

#endif
