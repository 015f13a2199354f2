// How the modules of this folder stand before SQLite (internal): the sqlite3_module built
// from a class's static callbacks, the table in creation that frees itself unless SQLite gets
// it, the declaration of a new table, the rows of a catalog query, and TableModule, which owns
// a module's table and cursor lifetimes around what the module itself reads. No exception
// crosses a callback (quorvex/runtime/module_callbacks.hpp): running out of memory
// (std::bad_alloc, or SQLITE_NOMEM from SQLite) answers SQLITE_NOMEM, never another error; any
// other exception answers SQLITE_ERROR with its own text as the table's error message (the
// *pzErr of xCreate and xConnect).
#ifndef QUORVEX_VTABLES_VTAB_MODULE_HPP
#define QUORVEX_VTABLES_VTAB_MODULE_HPP

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

#include "quorvex/runtime/module_callbacks.hpp"

namespace quorvex::vtables {

using quorvex::answerOf;
using quorvex::moduleOf;
using quorvex::noTransaction;
using quorvex::outOfMemory;
using quorvex::refuseUpdate;
namespace module_detail = quorvex::module_detail;

// The failure of an xCreate with its message (from sqlite3_mprintf) in *pzErr: SQLITE_ERROR,
// or SQLITE_NOMEM when the message could not be made.
int failWith(char **pzErr, char *message);

// sqlite3_declare_vtab of sql. SQLITE_OK; SQLITE_NOMEM when memory ran out; otherwise
// SQLITE_ERROR with message() (a sqlite3_mprintf text) in *pzErr.
template <typename Message>
int declareTable(sqlite3 *db, const std::string &sql, char **pzErr, Message &&message) {
  const int rc = sqlite3_declare_vtab(db, sql.c_str());
  if (rc == SQLITE_OK) return SQLITE_OK;
  if (outOfMemory(rc)) return SQLITE_NOMEM;
  return failWith(pzErr, message());
}
// The same with the usual message: "[<module> module] CREATE VIRTUAL: invalid SQL statement".
int declareTable(sqlite3 *db, const std::string &sql, const char *module, char **pzErr);

// A table while its xCreate runs: deleted, with all it holds, unless handed to SQLite.
template <typename Table>
class TableInCreation {
 public:
  TableInCreation() : table_(std::make_unique<Table>()) {}
  Table *operator->() const { return table_.get(); }
  Table &operator*() const { return *table_; }
  // The table is SQLite's from now on: SQLITE_OK.
  int handTo(sqlite3_vtab **out) {
    *out = table_.release();
    return SQLITE_OK;
  }

 private:
  std::unique_ptr<Table> table_;
};

// The rows of one query, as sqlite3_get_table gives them (every value a text or NULL).
class QueryRows {
 public:
  // Runs sql (a sqlite3_mprintf text, freed here; NULL when it could not be made).
  QueryRows(sqlite3 *db, char *sql);
  QueryRows(sqlite3 *db, const std::string &sql);
  QueryRows(const QueryRows &) = delete;
  QueryRows &operator=(const QueryRows &) = delete;
  ~QueryRows() { sqlite3_free_table(results_); }

  int rc() const { return rc_; }
  bool ok() const { return rc_ == SQLITE_OK; }
  int rows() const { return ok() ? rows_ : 0; }
  int columns() const { return ok() ? columns_ : 0; }
  // The value of a row (from 0) and column, NULL for a NULL value.
  const char *at(int row, int column) const { return results_[(row + 1) * columns_ + column]; }
  // SQLite's message of a failed query, or NULL.
  const char *error() const { return error_.get(); }

 private:
  void run(sqlite3 *db, const char *sql);
  char **results_ = nullptr;
  int rows_ = 0, columns_ = 0;
  int rc_ = SQLITE_NOMEM;
  std::unique_ptr<char, decltype(&sqlite3_free)> error_{nullptr, sqlite3_free};
};

// xUpdate of TableModule<M>, where M has update.
template <typename M, bool = (requires { M::update; })>
struct TableUpdate {};
template <typename M>
struct TableUpdate<M, true> {
  static int update(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite3_int64 *rowid) {
    return answerOf([&] { return M::update(*static_cast<typename M::Table *>(vtab), argc, argv, rowid); });
  }
};

// The callbacks of a module M that reads what its table holds:
//   M::Table, derived from sqlite3_vtab, default-constructible, owns what it holds;
//   M::Cursor, derived from sqlite3_vtab_cursor, default-constructible;
//   static int init(Table &, sqlite3 *, void *aux, int argc, const char *const *argv,
//                   std::string &declaration, char **pzErr)
//       reads the arguments into the new table and gives the CREATE TABLE that SQLite is
//       told, declared with the message of M::kName when SQLite refuses it;
//   static int plan(sqlite3_index_info *)                         (optional) xBestIndex;
//   static int openCursor(Table &, Cursor &)                      (optional) a new cursor;
//   static int filter(Table &, Cursor &, int idxNum, int argc, sqlite3_value **);
//   static int next(Table &, Cursor &);
//   static bool eof(const Cursor &);
//   static int column(const Table &, Cursor &, sqlite3_context *, int);
//   static sqlite3_int64 rowid(const Cursor &);
//   static int update(Table &, int argc, sqlite3_value **, sqlite3_int64 *)  (optional).
// What M throws answers as answerOf says.
template <typename M>
struct TableModule : TableUpdate<M> {
  using Table = typename M::Table;
  using Cursor = typename M::Cursor;

  static Table &tableOf(sqlite3_vtab *vtab) { return *static_cast<Table *>(vtab); }
  static Cursor &cursorOf(sqlite3_vtab_cursor *cursor) { return *static_cast<Cursor *>(cursor); }

  static int create(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **pzErr) {
    *out = nullptr;
    return answerOf([&] {
      TableInCreation<Table> table;
      std::string declaration;
      int rc = M::init(*table, db, aux, argc, argv, declaration, pzErr);
      if (rc == SQLITE_OK) rc = declareTable(db, declaration, M::kName, pzErr);
      return rc == SQLITE_OK ? table.handTo(out) : rc;
    });
  }

  static int disconnect(sqlite3_vtab *vtab) {
    delete &tableOf(vtab);
    return SQLITE_OK;
  }

  static int bestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
    if constexpr (requires { M::plan(info); })
      return answerOf([&] { return M::plan(info); });
    else
      return SQLITE_OK;
  }

  static int open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **out) {
    return answerOf([&] {
      auto cursor = std::make_unique<Cursor>();
      if constexpr (requires { M::openCursor(tableOf(vtab), *cursor); }) {
        const int rc = M::openCursor(tableOf(vtab), *cursor);
        if (rc != SQLITE_OK) return rc;
      }
      *out = cursor.release();
      return SQLITE_OK;
    });
  }

  static int close(sqlite3_vtab_cursor *cursor) {
    delete &cursorOf(cursor);
    return SQLITE_OK;
  }

  static int filter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv) {
    return answerOf([&] { return M::filter(tableOf(cursor->pVtab), cursorOf(cursor), idxNum, argc, argv); });
  }

  static int next(sqlite3_vtab_cursor *cursor) {
    return answerOf([&] { return M::next(tableOf(cursor->pVtab), cursorOf(cursor)); });
  }

  static int eof(sqlite3_vtab_cursor *cursor) { return M::eof(cursorOf(cursor)) ? 1 : 0; }

  static int column(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int i) {
    return answerOf([&] { return M::column(tableOf(cursor->pVtab), cursorOf(cursor), ctx, i); });
  }

  static int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *out) {
    *out = M::rowid(cursorOf(cursor));
    return SQLITE_OK;
  }
};

// The module table of TableModule<M>, for sqlite3_create_module_v2.
template <typename M>
inline constexpr sqlite3_module kTableModule = moduleOf<TableModule<M>>();

}  // namespace quorvex::vtables

#endif
