// Filling spatial_ref_sys with the whole catalogue (building the list and inserting it in
// one transaction) against the sqlite3 shell loading the same 4,759 rows from a dump.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/sqlite_shell_peer.h"
#include "quorvex/srs/srs.h"

namespace {

constexpr const char *kTable =
    "CREATE TABLE spatial_ref_sys (\nsrid INTEGER NOT NULL PRIMARY KEY,\nauth_name TEXT NOT "
    "NULL,\nauth_srid INTEGER NOT NULL,\nref_sys_name TEXT NOT NULL DEFAULT 'Unknown',\n"
    "proj4text TEXT NOT NULL,\nsrtext TEXT NOT NULL DEFAULT 'Undefined');\n"
    "CREATE UNIQUE INDEX idx_spatial_ref_sys \nON spatial_ref_sys (auth_srid, auth_name);\n";

double fillOnce() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  int ok = spatial_ref_sys_init2(db, SRS_FILTER_ANY, 0);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  auto t1 = std::chrono::steady_clock::now();
  sqlite3_close(db);
  if (!ok) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The dump the shell loads: the same rows, as the shell's own .dump would write them.
std::string writeDump() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  spatial_ref_sys_init2(db, SRS_FILTER_ANY, 0);
  std::string path = shellpeer::tempPath("bench_srs_dump.sql");
  FILE *out = std::fopen(path.c_str(), "w");
  std::fputs("BEGIN TRANSACTION;\n", out);
  std::fputs(kTable, out);
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT printf('INSERT INTO spatial_ref_sys VALUES(%d,%Q,%d,%Q,%Q,%Q);', "
                     "srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
                     "FROM spatial_ref_sys",
                     -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    std::fprintf(out, "%s\n", reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  std::fputs("COMMIT;\n", out);
  std::fclose(out);
  sqlite3_close(db);
  return path;
}

}  // namespace

int main(int argc, char **argv) {
  return shellpeer::runComparison(
      argc, argv,
      {"BM_FillSpatialRefSys", fillOnce, writeDump, "catalogue fill", "sqlite3 shell loading the dump"});
}
