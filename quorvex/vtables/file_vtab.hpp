// What the four file-backed modules (VirtualShape, VirtualDbf, VirtualText, VirtualXL) share:
// reading their arguments, the regular-file check, naming columns, the constraints a scan
// carries from xBestIndex to xFilter and the test of a row against them, and their cursor and
// module table around what each reads of its own file (internal).
#ifndef QUORVEX_VTABLES_FILE_VTAB_HPP
#define QUORVEX_VTABLES_FILE_VTAB_HPP

#include <sqlite3.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/vtables/vtab_module.hpp"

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

// The declaration of a table of DBF records: sql (the CREATE TABLE up to its key columns,
// whose names are in declared) closed after them when fields is null (a file that could not
// be read; a refusal then gives "[<module> module] cannot build a table from <source>\n"),
// else closed after the fields (a refusal gives the usual message).
int declareDbfTable(sqlite3 *db, const veskDbfList *fields, std::vector<std::string> declared, std::string sql,
                    const char *module, const char *source, char **pzErr);

// A handle of a C library (a file, a reader, a workbook) owned with its free function.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T *p) const {
    Free(p);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// The cursor of a file-backed module: a module's own cursor derives from it and adds its
// position in the file and what it keeps of the current record.
template <typename T>
struct FileCursor {
  using Table = T;
  sqlite3_vtab_cursor base{};  // first, as SQLite hands it back
  Table *table = nullptr;
  bool eof = false;
  ConstraintList constraints;  // of the current scan
};

// Whether the current DBF record passes every constraint of the scan: column 0 is the record
// number, the fields stand from column firstField on (a column between, the geometry, passes).
bool dbfRecordPasses(const ConstraintList &constraints, const veskDbfList *fields, int record, int firstField);

// The cursor of a table of DBF records (VirtualShape, VirtualDbf): the records read so far,
// which numbers the current one (column 0 and the rowid), and a copy of its fields.
template <typename Table>
struct DbfRecordCursor : FileCursor<Table> {
  int current = 0;  // records read so far
  std::vector<FieldValue> values;

  void rewind() { current = 0; }
  sqlite3_int64 rowid() const { return current; }
  // On to the next record that read(record) reaches (false at the end or on a failure, eof
  // then) and that is not skipped by skip() nor, when test is set, refused by the row test;
  // its fields (from column firstField on) are copied.
  template <typename Read, typename Skip>
  bool readRecord(const veskDbfList *fields, int firstField, bool test, Read &&read, Skip &&skip) {
    for (;;) {
      if (!read(current)) {
        this->eof = true;
        return false;
      }
      current++;
      if (skip()) continue;
      if (!test || dbfRecordPasses(this->constraints, fields, current, firstField)) break;
    }
    snapshotFields(fields, values);
    return true;
  }
  // xColumn of the record number and the fields.
  int recordColumn(sqlite3_context *ctx, int column, int firstField) const {
    if (column == 0)
      sqlite3_result_int(ctx, current);
    else
      resultField(ctx, values, column - firstField);
    return SQLITE_OK;
  }
};

// The sqlite3_module of a read-only file-backed table, from what the module has of its own:
//   Create, its xCreate (xConnect is it behind the stored-table check), which makes a Table
//       (a TableInCreation);
//   Cursor::Table, derived from sqlite3_vtab, whose destructor releases what it holds;
//   Cursor, derived from FileCursor<Table>, default-constructible, with
//       void rewind()                    back to before the first record,
//       void readOn(bool test)           on to the next record, the first that passes the
//                                        cursor's constraints when test is set; eof at the end,
//       int column(sqlite3_context *, int)  xColumn of the current record,
//       sqlite3_int64 rowid() const         its rowid.
// A scan of xFilter starts again from the first record, so the inner side of a join gives its
// rows on each pass; running out of memory ends it with SQLITE_NOMEM.
template <typename Cursor, quorvex::VirtualTableConstructor Create>
struct FileModule {
  using Table = typename Cursor::Table;

  static Cursor *cursorOf(sqlite3_vtab_cursor *cursor) {
    return static_cast<Cursor *>(reinterpret_cast<FileCursor<Table> *>(cursor));
  }

  static int bestIndex(sqlite3_vtab *, sqlite3_index_info *info) { return planScan(info); }

  static int disconnect(sqlite3_vtab *vtab) {
    delete static_cast<Table *>(vtab);
    return SQLITE_OK;
  }

  static int open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **out) {
    return answerOf([&] {
      auto cur = std::make_unique<Cursor>();
      cur->table = static_cast<Table *>(vtab);
      cur->rewind();
      cur->readOn(false);
      *out = &cur.release()->base;
      return SQLITE_OK;
    });
  }

  static int close(sqlite3_vtab_cursor *cursor) {
    delete cursorOf(cursor);
    return SQLITE_OK;
  }

  static int filter(sqlite3_vtab_cursor *cursor, int, const char *idxStr, int argc, sqlite3_value **argv) {
    Cursor *cur = cursorOf(cursor);
    return ended(cur, answerOf([&] {
                   readConstraints(idxStr, argc, argv, cur->constraints);
                   cur->rewind();
                   cur->eof = false;
                   cur->readOn(true);
                   return SQLITE_OK;
                 }));
  }

  static int next(sqlite3_vtab_cursor *cursor) {
    Cursor *cur = cursorOf(cursor);
    return ended(cur, answerOf([&] {
                   cur->readOn(true);
                   return SQLITE_OK;
                 }));
  }

  // A scan that failed is at its end.
  static int ended(Cursor *cur, int rc) {
    if (rc != SQLITE_OK) cur->eof = true;
    return rc;
  }

  static int eof(sqlite3_vtab_cursor *cursor) { return cursorOf(cursor)->eof ? 1 : 0; }

  static int column(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column) {
    return answerOf([&] { return cursorOf(cursor)->column(ctx, column); });
  }

  static int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
    *rowid = cursorOf(cursor)->rowid();
    return SQLITE_OK;
  }

  // xConnect: a stored table needs a trusted schema.
  static constexpr auto create = Create;
  static constexpr auto connect = quorvex::connectStoredFileTable<Create>;
};

// The module table of a file-backed table, for sqlite3_create_module_v2.
template <typename Cursor, quorvex::VirtualTableConstructor Create>
inline constexpr sqlite3_module kFileModule = moduleOf<FileModule<Cursor, Create>>();

}  // namespace quorvex::vtables

#endif
