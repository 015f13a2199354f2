// One index fill, a statement a row, for counting instructions under callgrind: our table
// written through its triggers into the R*Tree, or the plain table and R*Tree filled by hand
// (the same work as bench_tables' first fill). Only the function fill() is meant to be
// counted (callgrind --toggle-collect=fill), so that set-up and checks stay outside.
//
//   fill_instructions ours|peer ROWS real|still|tick
//
// The clock decides how often the insert stamp is written again. A statement a row stamps
// whenever its 'now' has moved on by a millisecond: natively that is about one statement in
// forty, but callgrind runs some fifty times slower, so with the real clock every statement
// stamps anew. "still" holds the clock (the stamp is written once), "tick" moves it by a
// millisecond at every reading (every statement stamps); both repeat exactly.
//
// Exits non-zero when the fill left other than ROWS entries in the R*Tree.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

sqlite3 *db = nullptr;

void exec(const char *sql) { benchsql::ExecOrExit(db, sql); }

sqlite3_stmt *prepare(const char *sql) { return benchsql::PrepareOrExit(db, sql); }

// A clock of our own, put in front of the default VFS: SQLite asks it once per statement.
sqlite3_vfs clocked;
sqlite3_int64 now = 0;
sqlite3_int64 step = 0;

int currentTime(sqlite3_vfs *, sqlite3_int64 *t) {
  *t = now;
  now += step;
  return SQLITE_OK;
}

bool setClock(const char *mode) {
  if (std::strcmp(mode, "real") == 0) return true;
  if (std::strcmp(mode, "still") != 0 && std::strcmp(mode, "tick") != 0) return false;
  clocked = *sqlite3_vfs_find(nullptr);
  clocked.zName = "fill_instructions_clock";
  clocked.xCurrentTimeInt64 = currentTime;
  now = 212000000000000LL;  // 2005, in milliseconds of the Julian day
  step = std::strcmp(mode, "tick") == 0 ? 1 : 0;
  return sqlite3_vfs_register(&clocked, 1) == SQLITE_OK;
}

std::mt19937_64 rng(1);

void write(sqlite3_stmt *a, sqlite3_stmt *b, int rows) {
  std::uniform_real_distribution<double> d(-180.0, 180.0);
  for (int i = 0; i < rows; i++) {
    const double x = d(rng), y = d(rng) / 2;
    for (sqlite3_stmt *s : {a, b}) {
      if (s == nullptr) continue;
      sqlite3_bind_double(s, 1, x);
      sqlite3_bind_double(s, 2, y);
      if (sqlite3_step(s) != SQLITE_DONE) {
        std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db));
        std::exit(1);
      }
      sqlite3_reset(s);
    }
  }
}

}  // namespace

// Kept out of line and unmangled so that callgrind can be told its name.
extern "C" __attribute__((noinline)) void fill(sqlite3_stmt *a, sqlite3_stmt *b, int rows) { write(a, b, rows); }

int main(int argc, char **argv) {
  const bool ours = argc == 4 && std::strcmp(argv[1], "ours") == 0;
  const int rows = argc == 4 ? std::atoi(argv[2]) : 0;
  if (argc != 4 || (!ours && std::strcmp(argv[1], "peer") != 0) || rows <= 0 || !setClock(argv[3])) {
    std::fprintf(stderr, "usage: fill_instructions ours|peer ROWS real|still|tick\n");
    return 2;
  }
  benchsql::QuorvexDb connection;
  db = connection.db;
  exec("PRAGMA foreign_keys = 1");
  exec("SELECT InitSpatialMetadata(1)");
  sqlite3_stmt *a, *b = nullptr;
  if (ours) {
    exec("CREATE TABLE pts (id INTEGER PRIMARY KEY)");
    exec("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT')");
    exec("SELECT CreateSpatialIndex('pts', 'geom')");
    a = prepare("INSERT INTO pts (geom) VALUES (MakePoint(?1, ?2, 4326))");
  } else {
    exec("CREATE TABLE plain (id INTEGER PRIMARY KEY, geom BLOB)");
    exec("CREATE VIRTUAL TABLE plain_rtree USING rtree(pkid, xmin, xmax, ymin, ymax)");
    a = prepare("INSERT INTO plain (geom) VALUES (MakePoint(?1, ?2, 4326))");
    b = prepare("INSERT INTO plain_rtree VALUES (last_insert_rowid(), ?1, ?1, ?2, ?2)");
  }
  exec("BEGIN");
  write(a, b, 1000);  // the first pages and statements, outside the count
  fill(a, b, rows);
  exec("COMMIT");
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  sqlite3_stmt *count = prepare(ours ? "SELECT Count(*) FROM idx_pts_geom" : "SELECT Count(*) FROM plain_rtree");
  const bool ok = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) == rows + 1000;
  sqlite3_finalize(count);
  if (!ok) std::fprintf(stderr, "the R*Tree does not hold one entry per row\n");
  return ok ? 0 : 1;
}
