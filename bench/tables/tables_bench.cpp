// Spatial tables against the same work done by hand in SQL, in the same run: 1,000,000 points
// written through a geometry column's triggers into its R*Tree, against a plain table plus an
// R*Tree filled by the writer itself; and 1,000 window queries through SpatialIndex against a
// brute-force scan of the rectangles.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_compare.h"
#include "quorvex/quorvex.h"

namespace {

struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
    exec("PRAGMA foreign_keys = 1");
    exec("SELECT InitSpatialMetadata(1)");
  }
  ~Db() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  void exec(const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, err);
      std::abort();
    }
  }
  sqlite3_stmt *prepare(const char *sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
      std::abort();
    }
    return s;
  }
};

void step(sqlite3_stmt *s) {
  if (sqlite3_step(s) != SQLITE_DONE && sqlite3_errcode(sqlite3_db_handle(s)) != SQLITE_ROW) {
    std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(sqlite3_db_handle(s)));
    std::abort();
  }
  sqlite3_reset(s);
}

const int kRows = [] {
  const char *v = std::getenv("BENCH_TABLES_ROWS");  // a smaller run while tuning
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 1000000;
}();

void point(std::mt19937_64 &rng, double &x, double &y) {
  std::uniform_real_distribution<double> d(-180.0, 180.0);
  x = d(rng);
  y = d(rng) / 2;
}

// Ours: a registered POINT column with its R*Tree; the triggers keep the index.
double fillOurs(Db &d, int rows) {
  d.exec("CREATE TABLE pts (id INTEGER PRIMARY KEY)");
  d.exec("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT')");
  d.exec("SELECT CreateSpatialIndex('pts', 'geom')");
  sqlite3_stmt *ins = d.prepare("INSERT INTO pts (geom) VALUES (MakePoint(?, ?, 4326))");
  std::mt19937_64 rng(1);
  double t = benchcmp::seconds([&] {
    d.exec("BEGIN");
    for (int i = 0; i < rows; i++) {
      double x, y;
      point(rng, x, y);
      sqlite3_bind_double(ins, 1, x);
      sqlite3_bind_double(ins, 2, y);
      step(ins);
    }
    d.exec("COMMIT");
  });
  sqlite3_finalize(ins);
  return t;
}

// The peer: a plain table and an R*Tree that the writer fills itself, same values.
double fillByHand(Db &d, int rows) {
  d.exec("CREATE TABLE plain (id INTEGER PRIMARY KEY, geom BLOB)");
  d.exec("CREATE VIRTUAL TABLE plain_rtree USING rtree(pkid, xmin, xmax, ymin, ymax)");
  sqlite3_stmt *ins = d.prepare("INSERT INTO plain (geom) VALUES (MakePoint(?, ?, 4326))");
  sqlite3_stmt *idx = d.prepare("INSERT INTO plain_rtree VALUES (last_insert_rowid(), ?1, ?1, ?2, ?2)");
  std::mt19937_64 rng(1);
  double t = benchcmp::seconds([&] {
    d.exec("BEGIN");
    for (int i = 0; i < rows; i++) {
      double x, y;
      point(rng, x, y);
      sqlite3_bind_double(ins, 1, x);
      sqlite3_bind_double(ins, 2, y);
      step(ins);
      sqlite3_bind_double(idx, 1, x);
      sqlite3_bind_double(idx, 2, y);
      step(idx);
    }
    d.exec("COMMIT");
  });
  sqlite3_finalize(ins);
  sqlite3_finalize(idx);
  return t;
}

constexpr int kQueryRows = 100000;
constexpr int kQueries = 1000;

long long windows(Db &d, const char *sql) {
  sqlite3_stmt *q = d.prepare(sql);
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> at(-180.0, 170.0), size(0.1, 10.0);
  long long found = 0;
  for (int i = 0; i < kQueries; i++) {
    double x = at(rng), y = at(rng) / 2, w = size(rng), h = size(rng);
    sqlite3_bind_double(q, 1, x);
    sqlite3_bind_double(q, 2, y);
    sqlite3_bind_double(q, 3, x + w);
    sqlite3_bind_double(q, 4, y + h);
    if (sqlite3_step(q) == SQLITE_ROW) found += sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  return found;
}

Db &queryDb() {
  static Db *d = [] {
    Db *db = new Db();
    fillOurs(*db, kQueryRows);
    db->exec(
        "CREATE TABLE rects AS SELECT id, ST_MinX(geom) AS x0, ST_MinY(geom) AS y0, ST_MaxX(geom) AS x1, "
        "ST_MaxY(geom) AS y1 FROM pts");
    return db;
  }();
  return *d;
}

const char kOurQuery[] =
    "SELECT Count(*) FROM SpatialIndex WHERE f_table_name = 'pts' AND search_frame = BuildMbr(?1, ?2, ?3, ?4, 4326)";
const char kBruteQuery[] = "SELECT Count(*) FROM rects WHERE x1 >= ?1 AND x0 <= ?3 AND y1 >= ?2 AND y0 <= ?4";

void BM_FillThroughTriggers(benchmark::State &state) {
  for (auto _ : state) {
    Db d;
    state.SetIterationTime(fillOurs(d, kRows));
  }
}
void BM_FillByHand(benchmark::State &state) {
  for (auto _ : state) {
    Db d;
    state.SetIterationTime(fillByHand(d, kRows));
  }
}
void BM_WindowsSpatialIndex(benchmark::State &state) {
  Db &d = queryDb();
  for (auto _ : state)
    state.SetIterationTime(benchcmp::seconds([&] { benchmark::DoNotOptimize(windows(d, kOurQuery)); }));
}
void BM_WindowsBruteForce(benchmark::State &state) {
  Db &d = queryDb();
  for (auto _ : state)
    state.SetIterationTime(benchcmp::seconds([&] { benchmark::DoNotOptimize(windows(d, kBruteQuery)); }));
}

BENCHMARK(BM_FillThroughTriggers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillByHand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowsSpatialIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowsBruteForce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double ours = 1e9, peer = 1e9;
  for (int i = 0; i < 2; i++) {
    Db a, b;
    ours = std::min(ours, fillOurs(a, kRows));
    peer = std::min(peer, fillByHand(b, kRows));
  }
  std::printf("%-44s ours %9.1f ms, by hand %9.1f ms, ratio %.2f\n", "1,000,000 points through triggers + R*Tree",
              ours * 1e3, peer * 1e3, ours / peer);
  Db &d = queryDb();
  long long a = 0, b = 0;
  double tq = benchcmp::seconds([&] { a = windows(d, kOurQuery); });
  double tb = benchcmp::seconds([&] { b = windows(d, kBruteQuery); });
  std::printf("%-44s ours %9.1f ms, brute force %9.1f ms, ratio %.2f (%lld / %lld rows)\n",
              "1,000 windows over 100,000 points", tq * 1e3, tb * 1e3, tq / tb, a, b);
  // SpatialIndex answers from float32 rectangles rounded outwards: it may add points within
  // that rounding of a window's edge, never miss one.
  return a >= b ? 0 : 1;
}
