// The viewer's database start-up (open ":memory:", allocate the connection cache, initialise
// the extension, enforce foreign keys, "SELECT InitSpatialMetadata(1)") against the sqlite3
// shell loading the shell's own dump of the database that start-up makes, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/sqlite_shell_peer.h"
#include "quorvex/quorvex.h"

namespace {

struct Started {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
};

Started startUp() {
  Started s;
  sqlite3_open(":memory:", &s.db);
  s.cache = quorvex_alloc_connection();
  quorvex_init_ex(s.db, s.cache, 0);
  sqlite3_exec(s.db, "PRAGMA foreign_keys = 1", nullptr, nullptr, nullptr);
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT InitSpatialMetadata(1)", -1, &stmt, nullptr);
  int rc = sqlite3_step(stmt);
  bool ok = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
  sqlite3_finalize(stmt);
  if (!ok) {
    std::fprintf(stderr, "start-up failed: %s\n", sqlite3_errmsg(s.db));
    std::abort();
  }
  return s;
}

void shutDown(Started &s) {
  sqlite3_close(s.db);
  quorvex_cleanup_ex(s.cache);
}

double startUpOnce() {
  auto t0 = std::chrono::steady_clock::now();
  Started s = startUp();
  auto t1 = std::chrono::steady_clock::now();
  shutDown(s);
  return std::chrono::duration<double>(t1 - t0).count();
}

// The shell's .dump of the database that start-up makes.
std::string writeDump() {
  const std::string file = shellpeer::tempPath("bench_startup.sqlite");
  const std::string dump = shellpeer::tempPath("bench_startup_dump.sql");
  std::remove(file.c_str());
  Started s = startUp();
  char *sql = sqlite3_mprintf("VACUUM INTO %Q", file.c_str());
  int rc = sqlite3_exec(s.db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  shutDown(s);
  std::string command = "sqlite3 '" + file + "' .dump > '" + dump + "'";
  if (rc != SQLITE_OK || std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot write the dump with the sqlite3 shell\n");
    std::abort();
  }
  std::remove(file.c_str());
  return dump;
}

}  // namespace

int main(int argc, char **argv) {
  return shellpeer::runComparison(argc, argv,
                                  {"BM_ViewerStartUp", startUpOnce, writeDump, "viewer start-up",
                                   "sqlite3 shell loading its dump of the same database"});
}
