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

namespace {

constexpr const char *kTable =
    "CREATE TABLE spatial_ref_sys (\nsrid INTEGER NOT NULL PRIMARY KEY,\nauth_name TEXT NOT "
    "NULL,\nauth_srid INTEGER NOT NULL,\nref_sys_name TEXT NOT NULL DEFAULT 'Unknown',\n"
    "proj4text TEXT NOT NULL,\nsrtext TEXT NOT NULL DEFAULT 'Undefined');\n"
    "CREATE UNIQUE INDEX idx_spatial_ref_sys \nON spatial_ref_sys (auth_srid, auth_name);\n";

sqlite3 *filled() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  const int ok = spatial_ref_sys_init2(db, SRS_FILTER_ANY, 0);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) std::abort();
  return db;
}

}  // namespace

int main() {
  sqlite3 *db = filled();
  const std::string dump = dumppeer::dumpOf(db, "bench_srs.sqlite");
  sqlite3_close(db);
  if (dump.empty()) {
    std::fprintf(stderr, "bench_srs: the sqlite3 shell could not dump the table\n");
    return 1;
  }
  const benchcmp::Pair p = benchcmp::interleaveWork([] { sqlite3_close(filled()); }, [&] { dumppeer::execDump(dump); });
  benchcmp::report("catalogue fill of spatial_ref_sys (4,759 rows)", "SQLite executing its dump", p);
  return 0;
}
