// The SQL set-up the benchmarks share: a database with the spatial extension loaded on a
// connection cache of its own, and statements run or prepared with the statement and SQLite's
// message on standard error when they fail.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvex/quorvex.h"

namespace benchsql {

// The database at `path` (in memory by default) with the extension loaded; closed, then its
// cache released, at the end of its scope. A database that does not open gets no extension.
struct QuorvexDb {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  int open_rc = SQLITE_ERROR;
  explicit QuorvexDb(const std::string &path = ":memory:") {
    open_rc = sqlite3_open(path.c_str(), &db);
    if (open_rc != SQLITE_OK) return;
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  ~QuorvexDb() {
    sqlite3_close(db);
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  QuorvexDb(const QuorvexDb &) = delete;
  QuorvexDb &operator=(const QuorvexDb &) = delete;
  bool opened() const { return open_rc == SQLITE_OK; }
};

// Runs `sql`; when it fails, says so on standard error (the statement and SQLite's message,
// after "`who`: " when given) and returns false.
inline bool Exec(sqlite3 *db, const std::string &sql, const char *who = nullptr) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s%s%s: %s\n", who != nullptr ? who : "", who != nullptr ? ": " : "", sql.c_str(),
               err != nullptr ? err : "?");
  sqlite3_free(err);
  return false;
}

// Runs `sql`; the program ends (status 1) when it fails.
inline void ExecOrExit(sqlite3 *db, const std::string &sql) {
  if (!Exec(db, sql)) std::exit(1);
}

// `sql` prepared; the program ends (status 1), naming the statement, when it does not prepare.
inline sqlite3_stmt *PrepareOrExit(sqlite3 *db, const char *sql) {
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(1);
  }
  return s;
}

}  // namespace benchsql
