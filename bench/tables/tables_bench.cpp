// Spatial tables against the same work done by hand in SQL, in the same process and run:
// 100,000 points written through a geometry column's triggers into its R*Tree, against a
// plain table plus an R*Tree filled by the writer itself; 1,000 window queries through
// SpatialIndex against the same windows asked of the R*Tree directly; and the usual
// "rowid IN (SELECT rowid FROM SpatialIndex ...)" form against the table joined with its R*Tree,
// over 100,000 and 400,000 points.
//
// Every result is checked: the filled tables must hold the same rows as the hand-filled ones
// (ids and coordinates in the table, ids and rectangles in the R*Tree), the trigger-filled
// column's insert stamp must lie within the fill and its statistics row must stay as it was,
// and each window must give the same count (and sum of ids) both ways, the direct query asking with the
// bounds that SpatialIndex widens to float32. A failure exits non-zero.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

bool failed = false;

void fail(const std::string &what) {
  if (!failed) std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  failed = true;
}

struct Db : benchsql::QuorvexDb {
  Db() {
    exec("PRAGMA foreign_keys = 1");
    exec("SELECT InitSpatialMetadata(1)");
  }
  void exec(const char *sql) { benchsql::ExecOrExit(db, sql); }
  sqlite3_stmt *prepare(const char *sql) { return benchsql::PrepareOrExit(db, sql); }
  // The values of the first row of a query (NULL as NaN).
  std::vector<double> row(const char *sql) {
    sqlite3_stmt *s = prepare(sql);
    std::vector<double> out;
    if (sqlite3_step(s) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(s); i++)
        out.push_back(sqlite3_column_type(s, i) == SQLITE_NULL ? std::nan("") : sqlite3_column_double(s, i));
    sqlite3_finalize(s);
    return out;
  }
  std::string text(const char *sql) {
    sqlite3_stmt *s = prepare(sql);
    std::string out = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr
                          ? reinterpret_cast<const char *>(sqlite3_column_text(s, 0))
                          : "";
    sqlite3_finalize(s);
    return out;
  }
  long long scalar(const char *sql) {
    sqlite3_stmt *s = prepare(sql);
    long long v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
};

void step(sqlite3_stmt *s) {
  if (sqlite3_step(s) != SQLITE_DONE) {
    std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(sqlite3_db_handle(s)));
    std::exit(1);
  }
  sqlite3_reset(s);
}

void point(std::mt19937_64 &rng, double &x, double &y) {
  std::uniform_real_distribution<double> d(-180.0, 180.0);
  x = d(rng);
  y = d(rng) / 2;
}

// Ours: a registered POINT column with its R*Tree; the triggers keep the index.
void createOurs(Db &d) {
  d.exec("CREATE TABLE pts (id INTEGER PRIMARY KEY)");
  d.exec("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT')");
  d.exec("SELECT CreateSpatialIndex('pts', 'geom')");
}

// Writes the benchmark's points (the same ones every time) in one transaction, each through
// every statement given: ?1 is x and ?2 is y.
void writePoints(Db &d, int rows, std::initializer_list<sqlite3_stmt *> statements) {
  std::mt19937_64 rng(1);
  d.exec("BEGIN");
  for (int i = 0; i < rows; i++) {
    double x, y;
    point(rng, x, y);
    for (sqlite3_stmt *s : statements) {
      sqlite3_bind_double(s, 1, x);
      sqlite3_bind_double(s, 2, y);
      step(s);
    }
  }
  d.exec("COMMIT");
  for (sqlite3_stmt *s : statements) sqlite3_finalize(s);
}

void fillOurs(Db &d, int rows) {
  writePoints(d, rows, {d.prepare("INSERT INTO pts (geom) VALUES (MakePoint(?1, ?2, 4326))")});
}

// The peer: a plain table and an R*Tree that the writer fills itself, same values.
void createByHand(Db &d) {
  d.exec("CREATE TABLE plain (id INTEGER PRIMARY KEY, geom BLOB)");
  d.exec("CREATE VIRTUAL TABLE plain_rtree USING rtree(pkid, xmin, xmax, ymin, ymax)");
}

void fillByHand(Db &d, int rows) {
  writePoints(d, rows,
              {d.prepare("INSERT INTO plain (geom) VALUES (MakePoint(?1, ?2, 4326))"),
               d.prepare("INSERT INTO plain_rtree VALUES (last_insert_rowid(), ?1, ?1, ?2, ?2)")});
}

// The same points in a TEMP table, made outside the timed part, for the fills in one statement.
void createSource(Db &d, int rows) {
  d.exec("CREATE TEMP TABLE src (x REAL, y REAL)");
  writePoints(d, rows, {d.prepare("INSERT INTO src VALUES (?1, ?2)")});
}

// One INSERT ... SELECT through the triggers, against one into the table and one into the R*Tree.
void fillOursAtOnce(Db &d, int) {
  d.exec("BEGIN");
  d.exec("INSERT INTO pts (geom) SELECT MakePoint(x, y, 4326) FROM src ORDER BY rowid");
  d.exec("COMMIT");
}

void fillByHandAtOnce(Db &d, int) {
  d.exec("BEGIN");
  d.exec("INSERT INTO plain (geom) SELECT MakePoint(x, y, 4326) FROM src ORDER BY rowid");
  d.exec("INSERT INTO plain_rtree SELECT id, ST_X(geom), ST_X(geom), ST_Y(geom), ST_Y(geom) FROM plain");
  d.exec("COMMIT");
}

// What a fill left in the table and in its R*Tree, summed in rowid order so that equal
// contents give equal figures.
std::vector<double> contents(Db &d, const char *table, const char *rtree) {
  std::string t = std::string("SELECT Count(*), Sum(id), Sum(ST_X(geom)), Sum(ST_Y(geom)), Sum(ST_Srid(geom)) FROM ") +
                  table;
  std::string r = std::string("SELECT Count(*), Sum(pkid), Sum(xmin), Sum(xmax), Sum(ymin), Sum(ymax) FROM ") + rtree;
  std::vector<double> out = d.row(t.c_str());
  for (double v : d.row(r.c_str())) out.push_back(v);
  return out;
}

const char *kNow = "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
const char *kStatistics =
    "SELECT Coalesce(last_verified, '-') || ',' || Coalesce(row_count, '-') || ',' || Coalesce(extent_min_x, '-') "
    "FROM geometry_columns_statistics WHERE f_table_name = 'pts'";

constexpr int kFillRows = 100000;
constexpr int kQueries = 1000;

struct Window {
  double x0, y0, x1, y1;
};

std::vector<Window> makeWindows(int queries) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> at(-180.0, 170.0), size(0.1, 10.0);
  std::vector<Window> out;
  for (int i = 0; i < queries; i++) {
    double x = at(rng), y = at(rng) / 2, w = size(rng), h = size(rng);
    out.push_back({x, y, x + w, y + h});
  }
  return out;
}

// The bounds SpatialIndex asks of the R*Tree: one float32 step outwards.
double down(double v) { return std::nextafterf(static_cast<float>(v), -std::numeric_limits<float>::infinity()); }
double up(double v) { return std::nextafterf(static_cast<float>(v), std::numeric_limits<float>::infinity()); }

// Runs one statement per window with ?1..?4 bound; each answer's first two columns are kept.
void runWindows(sqlite3_stmt *q, const std::vector<Window> &ws, bool widen, std::vector<long long> &out) {
  out.assign(2 * ws.size(), -1);
  for (size_t i = 0; i < ws.size(); i++) {
    const Window &w = ws[i];
    sqlite3_bind_double(q, 1, widen ? down(w.x0) : w.x0);
    sqlite3_bind_double(q, 2, widen ? down(w.y0) : w.y0);
    sqlite3_bind_double(q, 3, widen ? up(w.x1) : w.x1);
    sqlite3_bind_double(q, 4, widen ? up(w.y1) : w.y1);
    if (sqlite3_step(q) == SQLITE_ROW) {
      out[2 * i] = sqlite3_column_int64(q, 0);
      out[2 * i + 1] = sqlite3_column_count(q) > 1 ? sqlite3_column_int64(q, 1) : 0;
    }
    sqlite3_reset(q);
  }
}

void compareWindows(Db &d, const char *what, const char *ours, const char *peer, int points, int queries = kQueries) {
  const std::vector<Window> ws = makeWindows(queries);
  sqlite3_stmt *a = d.prepare(ours);
  sqlite3_stmt *b = d.prepare(peer);
  std::vector<long long> ra, rb;
  long long rows = 0;
  auto check = [&] {
    if (ra != rb) fail(std::string(what) + ": SpatialIndex and the R*Tree answer differently");
    if (ra.empty() || ra[0] < 0) fail(std::string(what) + ": a window gave no answer");
  };
  const benchcmp::Pair p = benchcmp::interleaveWork(
      [&] {
        runWindows(a, ws, false, ra);
        if (!rb.empty()) check();
      },
      [&] {
        runWindows(b, ws, true, rb);
        check();
      });
  for (size_t i = 0; i < ra.size(); i += 2) rows += ra[i];
  char label[160];
  std::snprintf(label, sizeof label, "%s, %d windows over %dk points (%lld rows)", what, queries, points / 1000, rows);
  benchcmp::report(label, "the R*Tree queried directly", p);
  sqlite3_finalize(a);
  sqlite3_finalize(b);
}

}  // namespace

int main() {
  std::printf("spatial tables: index fill and window queries\n");
  if (std::getenv("BENCH_TABLES_WINDOWS_ONLY") == nullptr) {  // set while tuning the queries
    // A fresh database for every round, made outside the timed part; each side's contents
    // are compared with the other's. A statement a row (as an importer writes) and one
    // statement for all rows: SQLite gives a statement whose triggers write the R*Tree a
    // statement journal of its own, so the first pays that per row.
    struct Fill {
      const char *label;
      bool atOnce;
      void (*ours)(Db &, int);
      void (*peer)(Db &, int);
    };
    const Fill fills[] = {
        {"100k points written through the triggers into the R*Tree, a statement a row", false, fillOurs, fillByHand},
        {"100k points written through the triggers into the R*Tree, one INSERT ... SELECT", true, fillOursAtOnce,
         fillByHandAtOnce},
    };
    for (const Fill &fill : fills) {
      std::vector<double> ourRows, peerRows;
      auto compare = [&] {
        if (!ourRows.empty() && !peerRows.empty() && ourRows != peerRows)
          fail("the trigger-filled table or R*Tree differs from the hand-filled one");
      };
      const benchcmp::Pair p = benchcmp::interleave(
          [&] {
            Db ours;
            createOurs(ours);
            if (fill.atOnce) createSource(ours, kFillRows);
            const std::string statistics = ours.text(kStatistics);
            const std::string before = ours.text(kNow);
            double t = benchcmp::seconds([&] { fill.ours(ours, kFillRows); });
            const std::string after = ours.text(kNow);
            const std::string stamp =
                ours.text("SELECT last_insert FROM geometry_columns_time WHERE f_table_name = 'pts'");
            if (!(before <= stamp && stamp <= after)) fail("the insert stamp " + stamp + " lies outside the fill");
            if (ours.text(kStatistics) != statistics) fail("the fill changed the statistics row");
            if (ours.scalar("SELECT Count(*) FROM idx_pts_geom") != kFillRows) fail("an R*Tree entry is missing");
            ourRows = contents(ours, "pts", "idx_pts_geom");
            compare();
            return t;
          },
          [&] {
            Db peer;
            createByHand(peer);
            if (fill.atOnce) createSource(peer, kFillRows);
            double t = benchcmp::seconds([&] { fill.peer(peer, kFillRows); });
            if (peer.scalar("SELECT Count(*) FROM plain_rtree") != kFillRows) fail("a hand-made entry is missing");
            peerRows = contents(peer, "plain", "plain_rtree");
            compare();
            return t;
          },
          5);
      benchcmp::report(fill.label, "a plain table and R*Tree filled by hand", p);
    }
  }
  // 1,000 windows over 100k and 400k points; 200 over 1M points (bigger answers).
  for (const auto &[points, queries] : {std::pair<int, int>{100000, kQueries}, {400000, kQueries}, {1000000, 200}}) {
    // BENCH_TABLES_POINTS, a comma-separated list of sizes, limits a run to those.
    const char *only = std::getenv("BENCH_TABLES_POINTS");
    if (only != nullptr &&
        ("," + std::string(only) + ",").find("," + std::to_string(points) + ",") == std::string::npos)
      continue;
    Db d;
    createOurs(d);
    fillOurs(d, points);
    compareWindows(d, "SpatialIndex",
                   "SELECT Count(*) FROM SpatialIndex WHERE f_table_name = 'pts' AND "
                   "search_frame = BuildMbr(?1, ?2, ?3, ?4, 4326)",
                   "SELECT Count(*) FROM idx_pts_geom WHERE xmin <= ?3 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?2",
                   points, queries);
    compareWindows(d, "rowid IN SpatialIndex",
                   "SELECT Count(*), Sum(id) FROM pts WHERE rowid IN (SELECT rowid FROM SpatialIndex WHERE "
                   "f_table_name = 'pts' AND search_frame = BuildMbr(?1, ?2, ?3, ?4, 4326))",
                   "SELECT Count(*), Sum(p.id) FROM idx_pts_geom AS r JOIN pts AS p ON p.rowid = r.pkid WHERE "
                   "r.xmin <= ?3 AND r.xmax >= ?1 AND r.ymin <= ?4 AND r.ymax >= ?2",
                   points, queries);
    // The same IN form over the R*Tree itself: what the form costs beside the join, apart from
    // the module (SQLite fills an ephemeral index with the rowids before it reads the table).
    compareWindows(d, "rowid IN SpatialIndex against rowid IN the R*Tree",
                   "SELECT Count(*), Sum(id) FROM pts WHERE rowid IN (SELECT rowid FROM SpatialIndex WHERE "
                   "f_table_name = 'pts' AND search_frame = BuildMbr(?1, ?2, ?3, ?4, 4326))",
                   "SELECT Count(*), Sum(id) FROM pts WHERE rowid IN (SELECT pkid FROM idx_pts_geom WHERE "
                   "xmin <= ?3 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?2)",
                   points, queries);
  }
  return failed ? 1 : 0;
}
