// The direct-only guard's cost per call: a direct-only registration called for every row of an
// INSERT ... SELECT (XB_Create with three arguments, whose NULL schema answers at once), against
// the same callback registered without the guard (XB_Create with a TEXT second argument, which
// answers at once too), in databases of 2, 100 and 400 stored objects. The ratio must stay flat
// as the schema grows: the guard reads a schema once per schema version and a statement once
// per prepared statement. A growth row sets the guarded call at 400 objects against 2; the rows
// against the unguarded callback, which does less work, are printed for reference. The schema
// is kept only for a database file: a memory database (whose schema an image loaded with
// sqlite3_deserialize may replace with no version moving) has its stored text read on every
// call that writes (and analysed again only when it differs): its rows, for reference, show
// what that costs.
//
// Every run is checked: each statement inserts all its rows, every value NULL, none refused.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_compare.h"
#include "bench/scratch_dir.h"
#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

constexpr int kRows = 20000;

struct Db : benchsql::QuorvexDb {
  Db(int objects, const std::string &path) : QuorvexDb(path) {
    exec("CREATE TABLE sink (v)");
    for (int i = 1; i < objects; i++) {
      const std::string n = std::to_string(i);
      exec("CREATE TABLE t" + n + " (id INTEGER PRIMARY KEY, a INTEGER CHECK (a >= 0), b TEXT DEFAULT 'x" + n +
           "', c AS (a * 2))");
    }
  }
  void exec(const std::string &sql) { benchsql::ExecOrExit(db, sql); }
  long long integer(const char *sql) {
    sqlite3_stmt *st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  // One INSERT ... SELECT of kRows rows calling the given expression per row, then emptied.
  void fill(const char *call) {
    const std::string sql = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                            std::to_string(kRows) + ") INSERT INTO sink SELECT " + call + " FROM s";
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    benchcmp::check(rc == SQLITE_OK, std::string("insert refused: ") + (err != nullptr ? err : ""));
    sqlite3_free(err);
    benchcmp::check(integer("SELECT count(*) FROM sink WHERE v IS NULL") == kRows, "every row inserted, NULL");
    exec("DELETE FROM sink");
  }
};

constexpr const char *kGuarded = "XB_Create(CAST(i AS BLOB), 1, NULL)";
constexpr const char *kPlain = "XB_Create(CAST(i AS BLOB), 'plain')";

}  // namespace

int main() {
  benchcmp::ScratchDir scratch("bench_guard");
  benchcmp::check(scratch.ok(), "a scratch folder");
  benchcmp::Pair guardedAt[2];
  for (const int objects : {2, 100, 400}) {
    Db d(objects, scratch.path() + "/objects" + std::to_string(objects) + ".sqlite");
    benchcmp::check(d.integer("SELECT count(*) FROM sqlite_master") == objects, "stored objects");
    const benchcmp::Pair p = benchcmp::interleaveWork([&] { d.fill(kGuarded); }, [&] { d.fill(kPlain); });
    // The peer leaves the guard out: the row shows the guard's cost, for reference.
    benchcmp::reportReference("direct-only call per row of INSERT ... SELECT, " + std::to_string(kRows) + " rows, " +
                                  std::to_string(objects) + " stored objects",
                              "the same callback without the guard", p);
    if (objects == 2) guardedAt[0] = p;
    if (objects == 400) guardedAt[1] = p;
  }
  benchcmp::Pair growth;
  growth.ours = guardedAt[1].ours;
  growth.peer = guardedAt[0].ours;
  benchcmp::reportGrowth("direct-only call per row, 400 stored objects", "2 stored objects", growth);
  for (const int objects : {2, 100, 400}) {
    Db d(objects, ":memory:");
    const benchcmp::Pair p = benchcmp::interleaveWork([&] { d.fill(kGuarded); }, [&] { d.fill(kPlain); });
    benchcmp::reportReference("direct-only call per row of INSERT ... SELECT, " + std::to_string(kRows) +
                                  " rows, memory database of " + std::to_string(objects) + " stored objects",
                              "the same callback without the guard", p);
  }
  return benchcmp::exitStatus();
}
