// Filling spatial_ref_sys with the whole catalogue (open a connection, create the table,
// build the list and insert it in one transaction, close) against plain SQLite executing the
// sqlite3 shell's dump of the same table with its 4,759 rows on a fresh connection. Both
// sides run in this process, in turn.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_compare.h"
#include "bench/sqlite_dump_peer.h"
#include "quorvex/srs/srs.h"
#include "quorvex/srs/srs_internal.h"

namespace {

constexpr const char *kTable =
    "CREATE TABLE spatial_ref_sys (\nsrid INTEGER NOT NULL PRIMARY KEY,\nauth_name TEXT NOT "
    "NULL,\nauth_srid INTEGER NOT NULL,\nref_sys_name TEXT NOT NULL DEFAULT 'Unknown',\n"
    "proj4text TEXT NOT NULL,\nsrtext TEXT NOT NULL DEFAULT 'Undefined');\n"
    "CREATE UNIQUE INDEX idx_spatial_ref_sys \nON spatial_ref_sys (auth_srid, auth_name);\n";

// The table filled, checked row by row count; nullptr after a failure (already recorded).
sqlite3 *filled() {
  sqlite3 *db = nullptr;
  if (!benchcmp::check(sqlite3_open(":memory:", &db) == SQLITE_OK, "cannot open a database")) {
    sqlite3_close(db);
    return nullptr;
  }
  const bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr) == SQLITE_OK &&
                  quorvex::spatial_ref_sys_init2(db, SRS_FILTER_ANY, 0) != 0 &&
                  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  benchcmp::check(ok, std::string("spatial_ref_sys was not filled: ") + sqlite3_errmsg(db));
  return db;
}

// Rows of spatial_ref_sys, or -1.
long rows(sqlite3 *db) {
  sqlite3_stmt *stmt = nullptr;
  long n = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM spatial_ref_sys", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace

int main() {
  sqlite3 *db = filled();
  const long expected = db != nullptr ? rows(db) : -1;
  const std::string dump = db != nullptr ? dumppeer::dumpOf(db, "bench_srs") : std::string();
  sqlite3_close(db);
  if (dump.empty() || expected <= 0) {
    std::fprintf(stderr, "bench_srs: the table could not be filled or the sqlite3 shell could not dump it\n");
    return 1;
  }
  const benchcmp::Pair p = benchcmp::interleaveWork(
      [&] {
        sqlite3 *filledDb = filled();
        sqlite3_close(filledDb);
      },
      [&] { dumppeer::execDump(dump); });
  // The row count once more, outside the timing: the timed runs did the same fill.
  sqlite3 *again = filled();
  benchcmp::check(again != nullptr && rows(again) == expected, "the fill gave another number of rows");
  sqlite3_close(again);
  benchcmp::report("catalogue fill of spatial_ref_sys (" + std::to_string(expected) + " rows)",
                   "SQLite executing its dump", p);
  return benchcmp::exitStatus();
}
