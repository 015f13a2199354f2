// A table with no geometry and no index pays nothing for the extension: DELETE FROM t (SQLite's
// whole-table delete), DELETE ... WHERE, UPDATE and INSERT ... SELECT on a plain table of
// 1,000,000 rows, on a connection with Quorvex initialised against a plain connection, in
// interleaved rounds. Both connections hold the same rows; each round refills the table (untimed)
// and each statement's effect is checked. A reference row shows what a pre-update hook on the
// connection (any hook, even one that does nothing) costs the same statement: SQLite then gives
// up its whole-table delete. A control row runs the whole-table delete on two plain connections
// against each other: what the two connections' placement alone makes of the same work.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench/bench_compare.h"
#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

constexpr int kRows = 1000000;

void exec(sqlite3 *db, const std::string &sql) { benchsql::ExecOrExit(db, sql.c_str()); }

long long integer(sqlite3 *db, const char *sql) {
  sqlite3_stmt *st = nullptr;
  long long v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}


void prepareTables(sqlite3 *db) {
  exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)");
  exec(db, "CREATE TABLE src (a INTEGER, b INTEGER)");
  exec(db, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(kRows) +
               ") INSERT INTO src SELECT i, i % 7 FROM s");
}

void refill(sqlite3 *db) {
  exec(db, "DELETE FROM t");
  exec(db, "INSERT INTO t (a, b) SELECT a, b FROM src");
}

struct Case {
  const char *name;
  const char *sql;
  long long left;  // rows of t afterwards
  bool refill;     // the table is filled again before each run
};

const Case kCases[] = {
    {"DELETE FROM t", "DELETE FROM t", 0, true},
    {"DELETE FROM t WHERE b = 3", "DELETE FROM t WHERE b = 3", kRows - kRows / 7, true},
    {"UPDATE t SET a = a + 1", "UPDATE t SET a = a + 1", kRows, false},
    {"INSERT INTO t SELECT ... (into an empty table)", "INSERT INTO t (a, b) SELECT a, b FROM src", kRows, false},
};

void ignoreChange(void *, sqlite3 *, int, const char *, const char *, sqlite3_int64, sqlite3_int64) {}

// Many rounds: on a loaded machine single rounds of either side vary by more than the effect
// looked for, and the medians of few rounds followed that noise (the fastest rounds agreed).
constexpr int kRoundsHere = 31;

}  // namespace

int main() {
  benchsql::QuorvexDb ours;
  sqlite3 *plain = nullptr, *control = nullptr;
  benchcmp::check(ours.opened() && sqlite3_open(":memory:", &plain) == SQLITE_OK &&
                      sqlite3_open(":memory:", &control) == SQLITE_OK,
                  "connections open");
  prepareTables(ours.db);
  prepareTables(plain);
  prepareTables(control);
  for (const Case &c : kCases) {
    const bool emptyFirst = std::string(c.name).rfind("INSERT", 0) == 0;
    auto run = [&](sqlite3 *db) {
      // The set-up is outside the timed statement.
      if (emptyFirst)
        exec(db, "DELETE FROM t");
      else if (c.refill || integer(db, "SELECT count(*) FROM t") != kRows)
        refill(db);
      const double t = benchcmp::seconds([&] { exec(db, c.sql); });
      benchcmp::check(integer(db, "SELECT count(*) FROM t") == c.left, std::string(c.name) + ": rows left");
      return t;
    };
    const benchcmp::Pair p =
        benchcmp::interleave([&] { return run(ours.db); }, [&] { return run(plain); }, kRoundsHere);
    benchcmp::report(std::string(c.name) + ", plain table of 1,000,000 rows, Quorvex initialised",
                     "the same connection without Quorvex", p);
    // The ratio above is of the medians; the fastest rounds' ratio beside it tells load from cost.
    std::printf("  fastest rounds ours/plain %.3f, medians %.3f (%d interleaved rounds)\n", p.ours.min / p.peer.min,
                p.ours.median / p.peer.median, kRoundsHere);
    if (std::string(c.name) == "DELETE FROM t") {
      sqlite3_preupdate_hook(plain, ignoreChange, nullptr);
      const benchcmp::Pair hooked = benchcmp::interleave([&] { return run(plain); }, [&] { return run(ours.db); });
      sqlite3_preupdate_hook(plain, nullptr, nullptr);
      benchcmp::reportReference("DELETE FROM t with a pre-update hook set, plain table of 1,000,000 rows",
                                "Quorvex initialised, no hook", hooked);
      const benchcmp::Pair same =
          benchcmp::interleave([&] { return run(control); }, [&] { return run(plain); }, kRoundsHere);
      benchcmp::reportReference("DELETE FROM t on a second connection without Quorvex (control)",
                                "the same connection without Quorvex as above", same);
    }
  }
  sqlite3_close(control);
  sqlite3_close(plain);
  return benchcmp::exitStatus();
}
