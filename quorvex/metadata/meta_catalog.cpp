// The meta catalogue: one row per column of every ordinary table with its flags, and per-value
// row counts of chosen columns. The SQL functions wrap the C functions in a transaction of
// their own when asked, and roll back only a transaction they began themselves.
#include "quorvex/metadata/meta_catalog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace {

std::string ident(const char *name) {
  char *q = veskDoubleQuotedSql(name);
  std::string out = "\"";
  out += q != nullptr ? q : "";
  out += "\"";
  free(q);
  return out;
}

// Owns one prepared statement and finalises it on leaving scope, so the many early returns below
// need no cleanup. Do not copy one: both copies would finalise the same handle.
struct Stmt {
  sqlite3_stmt *s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
  // Finalises the statement held before, so one object can be prepared again. After a failure s is
  // null, which sqlite3_finalize accepts, and the caller reads the error text from the connection.
  bool prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_finalize(s);
    s = nullptr;
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK;
  }
};

// Gives "" for SQL NULL, so the result can go straight into a std::string. The pointer belongs to
// the statement and ends with its next step, reset or finalise; callers copy it before then or
// bind it as SQLITE_TRANSIENT.
const char *columnText(sqlite3_stmt *s, int i) {
  const unsigned char *t = sqlite3_column_text(s, i);
  return t != nullptr ? reinterpret_cast<const char *>(t) : "";
}

// The source columns of the table's foreign keys.
std::vector<std::string> foreignKeyColumns(sqlite3 *db, const char *table) {
  std::vector<std::string> out;
  Stmt st;
  if (!st.prepare(db, "PRAGMA foreign_key_list(" + ident(table) + ")")) {
    quorvex::logMessage("populate MetaCatalog(6) error: \"%s\"\n", sqlite3_errmsg(db));
    // The empty list does not stop the catalogue from being built: the table's columns are then
    // recorded with foreign_key 0.
    return out;
  }
  while (sqlite3_step(st.s) == SQLITE_ROW) out.emplace_back(columnText(st.s, 3));
  // A key over two columns gave one row for each, so both are in the list. A column used by two
  // keys is there twice, which does not matter to the membership test in anySame.
  return out;
}

// The columns that a unique index of the table holds alone.
std::vector<std::string> uniqueColumns(sqlite3 *db, const char *table) {
  std::vector<std::string> out;
  Stmt list;
  if (!list.prepare(db, "PRAGMA index_list(" + ident(table) + ")")) {
    quorvex::logMessage("populate MetaCatalog(7) error: \"%s\"\n", sqlite3_errmsg(db));
    return out;
  }
  // Column 1 of index_list is the name and column 2 the unique flag. The indexes SQLite makes by
  // itself for UNIQUE constraints are listed too. An INTEGER PRIMARY KEY of a rowid table has no
  // index, so such a column gets unique_value 0 unless some other index covers it.
  std::vector<std::string> indexes;
  while (sqlite3_step(list.s) == SQLITE_ROW)
    if (sqlite3_column_type(list.s, 2) == SQLITE_INTEGER && sqlite3_column_int(list.s, 2) == 1)
      indexes.emplace_back(columnText(list.s, 1));
  for (const std::string &index : indexes) {
    Stmt info;
    if (!info.prepare(db, "PRAGMA index_info(" + ident(index.c_str()) + ")")) {
      quorvex::logMessage("populate MetaCatalog(8) error: \"%s\"\n", sqlite3_errmsg(db));
      // An index that cannot be read is passed over; the remaining ones still count.
      continue;
    }
    std::vector<std::string> cols;
    while (sqlite3_step(info.s) == SQLITE_ROW) cols.emplace_back(columnText(info.s, 2));
    // UNIQUE (a) adds a, but UNIQUE (a, b) adds neither column, because a value of a may repeat
    // there with a different b.
    if (cols.size() == 1) out.push_back(cols[0]);
  }
  return out;
}

// Ignores ASCII case, as SQLite does for identifiers: table_name is found in a table that declares
// TABLE_NAME.
bool anySame(const std::vector<std::string> &names, const char *name) {
  for (const std::string &n : names)
    if (sqlite3_stricmp(n.c_str(), name) == 0) return true;
  return false;
}

// For a table that does not exist, table_info gives no rows rather than an error, so a missing
// table and a missing column both end in false. Columns beyond the wanted ones are ignored.
bool hasColumns(sqlite3 *db, const char *table, const std::vector<const char *> &wanted) {
  Stmt st;
  if (!st.prepare(db, "PRAGMA table_info(" + ident(table) + ")")) return false;
  std::vector<std::string> have;
  while (sqlite3_step(st.s) == SQLITE_ROW) have.emplace_back(columnText(st.s, 1));
  for (const char *w : wanted)
    if (!anySame(have, w)) return false;
  return true;
}

// Works once per database: neither CREATE TABLE says IF NOT EXISTS, so a second call fails at the
// first statement. What was written before a failure stays in place, and undoing it is up to the
// caller's savepoint.
int createMetaCatalog(sqlite3 *db) {
  // Each pair is the name for the error message and the statement. Both tables exist before
  // sqlite_master is read below, so the catalogue describes its own columns as well. In the
  // statistics table, value may be NULL because the NULLs of a column are counted too.
  static const char *const kTables[][2] = {
      {"qvx_metacatalog",
       "CREATE TABLE qvx_metacatalog (\ntable_name TEXT NOT NULL,\ncolumn_name TEXT NOT NULL,\ntype TEXT NOT NULL,\n"
       "not_null INTEGER NOT NULL,\nprimary_key INTEGER NOT NULL,\nforeign_key INTEGER NOT NULL,\n"
       "unique_value INTEGER NOT NULL,\nCONSTRAINT pk_qvx_metacatalog PRIMARY KEY (table_name, column_name))"},
      {"qvx_metacatalog_statistics",
       "CREATE TABLE qvx_metacatalog_statistics (\ntable_name TEXT NOT NULL,\ncolumn_name TEXT NOT NULL,\n"
       "value TEXT,\ncount INTEGER NOT NULL,\n"
       "CONSTRAINT pk_qvx_metacatalog_statistics PRIMARY KEY (table_name, column_name, value),\n"
       "CONSTRAINT fk_qvx_metacatalog_statistics FOREIGN KEY (table_name, column_name) "
       "REFERENCES qvx_metacatalog (table_name, column_name))"}};
  for (const auto &t : kTables) {
    char *err = nullptr;
    if (quorvex::metadata::adminExec(db, t[1], &err) != SQLITE_OK) {
      quorvex::logMessage("CREATE TABLE %s - error: %s\n", t[0], err != nullptr ? err : sqlite3_errmsg(db));
      sqlite3_free(err);
      return 0;
    }
  }
  Stmt tables;
  // Virtual tables are recognised by the text of their statement. The tables in which such a
  // module keeps its data are ordinary ones and do get rows.
  if (!tables.prepare(db,
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%'")) {
    quorvex::logMessage("populate MetaCatalog(1) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  // The names are copied out first, so the read of the schema is over before the inserts begin.
  std::vector<std::string> names;
  while (sqlite3_step(tables.s) == SQLITE_ROW) names.emplace_back(columnText(tables.s, 0));
  Stmt insert;
  if (!insert.prepare(db,
                      "INSERT INTO qvx_metacatalog (table_name, column_name, type, not_null, primary_key, "
                      "foreign_key, unique_value) VALUES (?, ?, ?, ?, ?, ?, ?)")) {
    quorvex::logMessage("populate MetaCatalog(2) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  for (const std::string &table : names) {
    Stmt info;
    if (!info.prepare(db, "PRAGMA table_info(" + ident(table.c_str()) + ")")) {
      quorvex::logMessage("populate MetaCatalog(3) error: \"%s\"\n", sqlite3_errmsg(db));
      return 0;
    }
    // Both lists hold for the whole table, so they are read once here and then searched for each
    // column.
    const std::vector<std::string> fks = foreignKeyColumns(db, table.c_str());
    const std::vector<std::string> uniques = uniqueColumns(db, table.c_str());
    while (sqlite3_step(info.s) == SQLITE_ROW) {
      const char *column = columnText(info.s, 1);
      // A statement that has been stepped must be reset before its parameters can be bound again.
      sqlite3_reset(insert.s);
      sqlite3_clear_bindings(insert.s);
      sqlite3_bind_text(insert.s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.s, 2, column, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.s, 3, columnText(info.s, 2), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert.s, 4, sqlite3_column_int(info.s, 3));
      // This is the column's position in the primary key, counted from 1, or 0 outside it. For the
      // key (table_name, column_name) of qvx_metacatalog itself the stored values are 1 and 2, so
      // a reader has to test for non-zero, not for 1.
      sqlite3_bind_int(insert.s, 5, sqlite3_column_int(info.s, 5));
      sqlite3_bind_int(insert.s, 6, anySame(fks, column) ? 1 : 0);
      sqlite3_bind_int(insert.s, 7, anySame(uniques, column) ? 1 : 0);
      const int rc = sqlite3_step(insert.s);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        quorvex::logMessage("populate MetaCatalog(4) error: \"%s\"\n", sqlite3_errmsg(db));
        return 0;
      }
    }
  }
  return 1;
}

// Recounts the values of one catalogued column: finds it in qvx_metacatalog, deletes its old
// counts and inserts one row per distinct value. A pair that the catalogue does not hold is no
// error: nothing is written and the result is 1.
int updateStatistics(sqlite3 *db, const char *table, const char *column) {
  if (!hasColumns(db, "qvx_metacatalog", {"table_name", "column_name"}) ||
      !hasColumns(db, "qvx_metacatalog_statistics", {"table_name", "column_name", "value", "count"})) {
    quorvex::logMessage("invalid or not existing \"qvx_metacatalog_statistics\" table\n");
    return 0;
  }
  // %Q adds the quotes and doubles those inside, so O'Brien becomes 'O''Brien'. A null pointer
  // becomes NULL, which equals nothing and so finds no row.
  char *sql = sqlite3_mprintf(
      "SELECT table_name, column_name FROM qvx_metacatalog WHERE Lower(table_name) = "
      "Lower(%Q) AND Lower(column_name) = Lower(%Q)",
      table, column);
  if (sql == nullptr) return 0;
  Stmt lookup;
  const bool prepared = lookup.prepare(db, sql);
  sqlite3_free(sql);
  if (!prepared) {
    quorvex::logMessage("Update MetaCatalog Statistics(1) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  // Both are prepared before anything is changed, so a statistics table that cannot be written
  // this way is noticed while the old counts still stand.
  Stmt insert, del;
  if (!insert.prepare(db,
                      "INSERT INTO qvx_metacatalog_statistics (table_name, column_name, value, count) "
                      "VALUES (?, ?, ?, ?)")) {
    quorvex::logMessage("Update MetaCatalog Statistics(2) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  if (!del.prepare(db,
                   "DELETE FROM qvx_metacatalog_statistics WHERE Lower(table_name) = Lower(?) AND "
                   "Lower(column_name) = Lower(?)")) {
    quorvex::logMessage("Update MetaCatalog Statistics(3) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  // From here on the spellings stored in qvx_metacatalog are used, not the caller's. The
  // statistics rows refer to that table by foreign key, which compares text exactly, so ROADS must
  // be written as roads if the catalogue says roads.
  std::vector<std::pair<std::string, std::string>> found;
  int step;
  while ((step = sqlite3_step(lookup.s)) == SQLITE_ROW)
    found.emplace_back(columnText(lookup.s, 0), columnText(lookup.s, 1));
  // A read that failed for want of memory may have made SQLite roll back the transaction: then
  // nothing more may be written, or each write would commit on its own.
  if (step != SQLITE_DONE || !quorvex::metadata::AdminSavepoint::mayWrite(db)) {
    quorvex::logMessage("Update MetaCatalog Statistics(1) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  for (const auto &[t, c] : found) {
    // Prepared ahead of the DELETE: a table dropped since the catalogue was filled fails here,
    // with its old counts untouched.
    Stmt groups;
    if (!groups.prepare(db, "SELECT " + ident(c.c_str()) + ", Count(*) FROM " + ident(t.c_str()) + " GROUP BY " +
                                ident(c.c_str()))) {
      quorvex::logMessage("Update MetaCatalog Statistics(4) error: \"%s\"\n", sqlite3_errmsg(db));
      return 0;
    }
    // The prepare above may have run short of memory as well, so the transaction is checked again
    // before the first write.
    if (!quorvex::metadata::AdminSavepoint::mayWrite(db)) return 0;
    // The old counts must go first, or a value counted earlier would collide with the primary key
    // on insert.
    sqlite3_reset(del.s);
    sqlite3_bind_text(del.s, 1, t.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(del.s, 2, c.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(del.s) != SQLITE_DONE) {
      quorvex::logMessage("populate MetaCatalog Statistics(5) error: \"%s\"\n", sqlite3_errmsg(db));
      return 0;
    }
    // A column holding a, a, b gives two inserts, (a, 2) and (b, 1). An empty table gives none,
    // which leaves the column without statistics rows.
    for (;;) {
      const int rc = sqlite3_step(groups.s);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        quorvex::logMessage("Update MetaCatalog Statistics(4) error: \"%s\"\n", sqlite3_errmsg(db));
        return 0;
      }
      if (!quorvex::metadata::AdminSavepoint::mayWrite(db)) return 0;
      // No clearing of bindings is needed, as all four parameters are bound anew on every pass.
      sqlite3_reset(insert.s);
      sqlite3_bind_text(insert.s, 1, t.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.s, 2, c.c_str(), -1, SQLITE_TRANSIENT);
      // Passes the value on as it is, so NULL stays NULL. The TEXT affinity of the target column
      // then turns a number such as 5 into '5'.
      sqlite3_bind_value(insert.s, 3, sqlite3_column_value(groups.s, 0));
      sqlite3_bind_int64(insert.s, 4, sqlite3_column_int64(groups.s, 1));
      const int irc = sqlite3_step(insert.s);
      if (irc != SQLITE_DONE && irc != SQLITE_ROW) {
        quorvex::logMessage("populate MetaCatalog Statistics(6) error: \"%s\"\n", sqlite3_errmsg(db));
        return 0;
      }
    }
  }
  return 1;
}

// Takes the pairs to refresh from a table of the caller's choice, whose two columns are named by
// the arguments. The first failing pair ends the run with 0, and the pairs done before it are left
// for the caller to undo.
int updateFromMaster(sqlite3 *db, const char *master, const char *tableColumn, const char *columnColumn) {
  if (!hasColumns(db, master, {tableColumn, columnColumn})) {
    quorvex::logMessage("UpdateMetaCatalogStatisticsFromMaster: mismatching or not existing Master Table\n");
    return 0;
  }
  Stmt st;
  if (!st.prepare(db, "SELECT " + ident(tableColumn) + ", " + ident(columnColumn) + " FROM " + ident(master))) {
    quorvex::logMessage("UpdateMetaCatalogStatisticsFromMaster(1) error: \"%s\"\n", sqlite3_errmsg(db));
    return 0;
  }
  // Read in full before the first update, so no read of the master table is open while statistics
  // are written. A pair listed twice is counted twice with the same outcome, since each update
  // deletes before it inserts.
  std::vector<std::pair<std::string, std::string>> rows;
  while (sqlite3_step(st.s) == SQLITE_ROW) rows.emplace_back(columnText(st.s, 0), columnText(st.s, 1));
  for (const auto &[t, c] : rows)
    if (!updateStatistics(db, t.c_str(), c.c_str())) return 0;
  return 1;
}

template <typename Fn>
int guarded(Fn &&fn) {
  // The strings and vectors used by the work can throw, and an exception must not pass through the
  // C interface. By the time the handler runs, unwinding has finalised the open statements.
  try {
    return fn();
  } catch (...) {
    return quorvex::metadata::failedWithCaught("UpdateMetaCatalogStatistics");
  }
}

// Runs work inside BEGIN/COMMIT when transaction is set; a ROLLBACK ends only a transaction
// that BEGIN here started.
// The ROLLBACK is prepared before BEGIN: once an allocation has failed inside the call, nothing
// new can be prepared until the calling statement ends.
template <typename Fn>
bool inTransaction(sqlite3 *db, bool transaction, Fn &&work) {
  // With the flag unset, the work runs in whatever transaction the caller holds, and its result is
  // passed on unchanged.
  if (!transaction) return work();
  sqlite3_stmt *rollback = nullptr;
  if (sqlite3_prepare_v2(db, "ROLLBACK", -1, &rollback, nullptr) != SQLITE_OK) {
    sqlite3_finalize(rollback);
    return false;
  }
  bool done = false;
  // BEGIN fails when a transaction is already open. The block is then skipped, work does not run,
  // and the caller's transaction is left alone.
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
    done = work() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Reached with done false when the work or the COMMIT failed. Autocommit being on means SQLite
    // has already ended the transaction, so there is nothing to roll back. Only a lack of memory
    // is worth another try, up to eight in all; the mask reduces an extended result code to its
    // primary one.
    for (int attempt = 0; !done && attempt < 8 && !sqlite3_get_autocommit(db); attempt++) {
      const int rc = sqlite3_step(rollback);
      sqlite3_reset(rollback);
      if ((rc & 0xFF) != SQLITE_NOMEM) break;
    }
  }
  sqlite3_finalize(rollback);
  return done;
}

}  // namespace

// Leaves partial results behind on failure, so call it inside a savepoint or transaction that can
// be undone, as the SQL function does.
extern "C" int veskCreateMetaCatalogTables(sqlite3 *db) {
  return guarded([&] { return createMetaCatalog(db); });
}

// Null names match no catalogue row, so they give 1 with nothing counted, provided both catalogue
// tables are there.
extern "C" int veskUpdateMetaCatalogStatistics(sqlite3 *db, const char *table, const char *column) {
  return guarded([&] { return updateStatistics(db, table, column); });
}

// The last two arguments are names of columns in master_table, not the table and column to be
// counted; those come from its rows.
extern "C" int veskUpdateMetaCatalogStatisticsFromMaster(sqlite3 *db, const char *master_table, const char *table_name,
                                                         const char *column_name) {
  return guarded([&] { return updateFromMaster(db, master_table, table_name, column_name); });
}

// The result tells two failures apart: NULL for an argument of the wrong type, 0 for work that
// failed and was undone.
static void fnct_CreateMetaCatalogTables(sqlite3_context *context, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
    quorvex::logMessage("CreateMetaCatalogTables() error: argument 1 [TRANSACTION] is not of the Integer type\n");
    sqlite3_result_null(context);
    return;
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  // Everything or nothing, in the caller's transaction or in one of its own.
  const bool ok = inTransaction(db, sqlite3_value_int64(argv[0]) != 0, [&] {
    quorvex::metadata::AdminSavepoint savepoint(db);
    if (!savepoint.active() || !veskCreateMetaCatalogTables(db)) return false;
    // The journal's event inside the savepoint: a failure there undoes the call.
    quorvex::metadata::recordHistoryEvent(db, "*** MetaCatalog ***", nullptr,
                                          "Tables successfully created and initialized");
    // The savepoint is committed and leaves scope before inTransaction issues its COMMIT.
    return savepoint.commit();
  });
  sqlite3_result_int(context, ok ? 1 : 0);
}

// Serves both forms, told apart by argc: three arguments name one column directly, four name a
// master table and its two columns.
static void fnct_UpdateMetaCatalogStatistics(sqlite3_context *context, int argc, sqlite3_value **argv) {
  static const char *const kThree[] = {"TABLE_NAME", "COLUMN_NAME"};
  static const char *const kFour[] = {"MASTER_TABLE", "TABLE_NAME", "COLUMN_NAME"};
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
    quorvex::logMessage("UpdateMetaCatalogStatistics() error: argument 1 [TRANSACTION] is not of the Integer type\n");
    sqlite3_result_null(context);
    return;
  }
  // Argument numbers in the message count from 1 and include the flag. With four arguments and a
  // bad one at i = 2, it reads "argument 3 [TABLE_NAME]", from kFour[1].
  for (int i = 1; i < argc; i++) {
    if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
      quorvex::logMessage("UpdateMetaCatalogStatistics() error: argument %d [%s] is not of the Text type\n", i + 1,
                          argc == 3 ? kThree[i - 1] : kFour[i - 1]);
      sqlite3_result_null(context);
      return;
    }
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  // The pointers belong to the argument values, which last for the whole call, so the work can use
  // them without copying.
  auto arg = [&](int i) { return reinterpret_cast<const char *>(sqlite3_value_text(argv[i])); };
  const bool ok = inTransaction(db, sqlite3_value_int64(argv[0]) != 0, [&] {
    quorvex::metadata::AdminSavepoint savepoint(db);
    // Without an active savepoint a failure halfway could not be undone, so nothing is started.
    if (!savepoint.active()) return false;
    if (!(argc == 3 ? veskUpdateMetaCatalogStatistics(db, arg(1), arg(2))
                    : veskUpdateMetaCatalogStatisticsFromMaster(db, arg(1), arg(2), arg(3))))
      return false;
    quorvex::metadata::recordHistoryEvent(db, "*** MetaCatalog ***", nullptr, "Statistics successfully updated");
    return savepoint.commit();
  });
  sqlite3_result_int(context, ok ? 1 : 0);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The callback takes any argc other than 3 as the four-argument form, so a row with another count
// would make it read past its arguments or name arrays.
constexpr SqlRegistration kMetaCatalogRows[] = {
    scalarRow("CreateMetaCatalogTables", 1, fnct_CreateMetaCatalogTables, DIRECT),
    scalarRow("UpdateMetaCatalogStatistics", 3, fnct_UpdateMetaCatalogStatistics, DIRECT),
    scalarRow("UpdateMetaCatalogStatistics", 4, fnct_UpdateMetaCatalogStatistics, DIRECT),
};

}  // namespace

// Declared extern in metadata_registrations.h. constinit has it ready at compile time, so it can
// be read whatever the order in which other globals are initialised.
constinit const SqlRowBlock kMetaCatalogBlock = rowBlock<kMetaCatalogRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
