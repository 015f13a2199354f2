// What the spatial index's own triggers cost a write, against the same table with a plain
// R*Tree trigger set (the column's check, the time stamp, the rectangle written under the new
// ROWID: the triggers an R*Tree index has without conflict handling).
//
// 1. Every shape of keys {no UNIQUE key, one, three, a composite key, a key on an expression, a
//    key made after the index} x {INSERT ... SELECT of 1k, 16k and 256k rows into a new table;
//    REPLACE through the UNIQUE key, REPLACE through the ROWID, UPDATE of another column, UPDATE
//    of the geometry, each of every row of a 4k-row table kept from round to round}. The INSERT
//    rounds also run a bulk fill (the rows with no insert triggers, then the R*Tree in one
//    statement) beside the plain set, the three sides in rotating order. The per-row cost at
//    256k rows over that at 1k shows the growth, ours and the plain set's.
// 2. Shapes whose keys the triggers cannot look up row by row {a UNIQUE key on a generated
//    column, a UNIQUE key on the 61st column, a received file ATTACHed whose table has the
//    host's name} x {INSERT, REPLACE through the key, UPDATE of an unkeyed column} of 32 rows
//    into tables of 1k, 4k and 16k rows (filled before the index), and the UPDATE of an unkeyed
//    column against a plain set whose update triggers name the geometry and the ROWID: the cost
//    per write at 16k over that at 1k shows a sweep (16 for one that grows with the table).
//
// Each comparison runs its sides in turn, the side that goes first rotating from round to round
// (seven rounds at 1k rows, five at 16k and on the 4k tables, three for the sweeping shapes);
// 256k rows run once a side (the side that goes first rotating from shape to shape), so that a
// full run stays near three minutes. After every timed run each side's R*Tree must equal a full
// scan of its table (the plain set excepted after a REPLACE through a key: it keeps the entries
// of the rows pushed out, the fault conflict handling exists for), and at the end of each
// comparison ours must hold what the plain set holds.
//
// Goals: INSERT within 1.15x the plain set, REPLACE within 2x, an UPDATE within 1.15x (one that
// touches neither the geometry nor a key pays nothing), an INSERT ... SELECT fill within 1.3x a
// bulk fill, per-row cost at the largest size within 2x that at the smallest. Each row's text
// names its goal and says "met" or "OVER"; a goal missed is a result, not a failed run (the
// closing lines list them), while a check that fails makes the run fail.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/scratch_dir.h"
#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

void exec(sqlite3 *db, const std::string &sql) { benchsql::ExecOrExit(db, sql.c_str()); }

long long integer(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *st = nullptr;
  long long v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

std::string sizeName(int n) { return n % 1024 == 0 ? std::to_string(n / 1024) + "k" : std::to_string(n); }

// ---- what an index holds ----

// Rows (ROWID, xmin, xmax, ymin, ymax) in ROWID order, hashed; the rectangle as the R*Tree keeps
// it (single precision).
struct Digest {
  long long rows = 0;
  uint64_t hash = 1469598103934665603ull;
  bool operator==(const Digest &o) const { return rows == o.rows && hash == o.hash; }
  bool operator!=(const Digest &o) const { return !(*this == o); }
  void add(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++) hash = (hash ^ b[i]) * 1099511628211ull;
  }
};

Digest digest(sqlite3 *db, const std::string &sql) {
  Digest d;
  sqlite3_stmt *st = benchsql::PrepareOrExit(db, sql.c_str());
  while (sqlite3_step(st) == SQLITE_ROW) {
    const long long id = sqlite3_column_int64(st, 0);
    d.add(&id, sizeof id);
    for (int i = 1; i <= 4; i++) {
      const float v = static_cast<float>(sqlite3_column_double(st, i));
      d.add(&v, sizeof v);
    }
    d.rows++;
  }
  sqlite3_finalize(st);
  return d;
}

Digest indexDigest(sqlite3 *db) {
  return digest(db, "SELECT pkid, xmin, xmax, ymin, ymax FROM main.idx_t_geom ORDER BY pkid");
}

Digest scanDigest(sqlite3 *db) {
  return digest(db,
                "SELECT rowid, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) FROM main.t WHERE "
                "MbrMinX(geom) IS NOT NULL ORDER BY rowid");
}

// ---- the sides ----

enum class Side {
  ours,
  plain,            // the plain R*Tree trigger set
  plainOnGeometry,  // the same, its update triggers on the geometry and the ROWID only
  bulk,             // no insert triggers: the R*Tree filled after the rows, in one statement
};

const char *kRefSys =
    "SELECT InitSpatialMetaData(1, 'NONE');"
    "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, "
    "'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '');";

// Our triggers replaced by the plain set: the column's check, the stamp and the rectangle under
// the new ROWID. onGeometry: the check and the R*Tree's update trigger run only when the
// geometry or the ROWID changes (the stamp still on every UPDATE, as ours).
void plainTriggers(sqlite3 *db, bool onGeometry) {
  for (const char *name : {"ggi_t_geom", "ggu_t_geom", "gii_t_geom", "giu_t_geom"})
    exec(db, std::string("DROP TRIGGER \"") + name + "\"");
  const std::string check =
      " ON t FOR EACH ROW BEGIN SELECT RAISE(ROLLBACK, 't.geom violates Geometry constraint [geom-type or SRID not "
      "allowed]') WHERE (SELECT geometry_type FROM geometry_columns WHERE f_table_name = 't' AND f_geometry_column = "
      "'geom' AND GeometryConstraints(NEW.geom, geometry_type, srid) = 1) IS NULL; END";
  exec(db, "CREATE TRIGGER ggi_t_geom BEFORE INSERT" + check);
  exec(db, std::string("CREATE TRIGGER ggu_t_geom BEFORE UPDATE") + (onGeometry ? " OF geom" : "") + check);
  auto stamp = [](const char *which) {
    return std::string("UPDATE geometry_columns_time SET ") + which +
           " = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE f_table_name = 't' AND f_geometry_column = 'geom' AND " +
           which + " IS NOT strftime('%Y-%m-%dT%H:%M:%fZ', 'now'); ";
  };
  const std::string box =
      "SELECT NEW.ROWID, MbrMinX(NEW.geom), MbrMaxX(NEW.geom), MbrMinY(NEW.geom), MbrMaxY(NEW.geom) WHERE "
      "MbrMinX(NEW.geom) IS NOT NULL; END";
  exec(db, "CREATE TRIGGER gii_t_geom AFTER INSERT ON t FOR EACH ROW BEGIN " + stamp("last_insert") +
               "INSERT OR REPLACE INTO idx_t_geom (pkid, xmin, xmax, ymin, ymax) " + box);
  const std::string move =
      "DELETE FROM idx_t_geom WHERE pkid = OLD.ROWID; INSERT OR REPLACE INTO idx_t_geom (pkid, xmin, xmax, ymin, "
      "ymax) " +
      box;
  if (onGeometry) {
    exec(db, "CREATE TRIGGER giu_t_geom AFTER UPDATE OF geom, id ON t FOR EACH ROW BEGIN " + move);
    exec(db, "CREATE TRIGGER gsu_t_geom AFTER UPDATE ON t FOR EACH ROW BEGIN " + stamp("last_update") + "END");
  } else {
    exec(db, "CREATE TRIGGER giu_t_geom AFTER UPDATE ON t FOR EACH ROW BEGIN " + stamp("last_update") + move);
  }
}

void setSide(sqlite3 *db, Side side) {
  if (side == Side::ours) return;
  plainTriggers(db, side == Side::plainOnGeometry);
  if (side == Side::bulk)
    for (const char *name : {"ggi_t_geom", "gii_t_geom"}) exec(db, std::string("DROP TRIGGER \"") + name + "\"");
}

// Every side's run, `rounds` times (after one untimed warm-up run of each when warm), the side
// that goes first rotating by one from round to round, starting at `first`. Seconds per side.
std::vector<benchcmp::Figures> rotate(const std::vector<std::function<double()>> &sides, int rounds, bool warm,
                                      size_t first = 0) {
  const size_t n = sides.size();
  if (warm)
    for (const auto &run : sides) run();
  std::vector<std::vector<double>> times(n);
  for (int r = 0; r < rounds; r++)
    for (size_t k = 0; k < n; k++) {
      const size_t s = (first + static_cast<size_t>(r) + k) % n;
      times[s].push_back(sides[s]());
    }
  std::vector<benchcmp::Figures> out;
  for (const auto &t : times) out.push_back(benchcmp::figures(t));
  return out;
}

benchcmp::Pair pair(const benchcmp::Figures &ours, const benchcmp::Figures &peer) {
  benchcmp::Pair p;
  p.ours = ours;
  p.peer = peer;
  return p;
}

// ---- goals ----

int goalsMet = 0;
std::vector<std::string> goalsOver;

// The row's text with its goal, and whether it met it; no verdict for a row whose checks failed
// (its figures are no result).
std::string judged(const std::string &what, double ratio, double bound) {
  char goal[64];
  std::snprintf(goal, sizeof goal, " (goal <= %.2f", bound);
  if (benchcmp::failures().pending > 0) return what + goal + ")";
  if (ratio <= bound) {
    goalsMet++;
    return what + goal + ": met)";
  }
  char line[64];
  std::snprintf(line, sizeof line, ": %.2f > %.2f", ratio, bound);
  goalsOver.push_back(what + line);
  return what + goal + ": OVER)";
}

void reportGoal(const std::string &what, const std::string &peer, const benchcmp::Pair &p, double bound) {
  benchcmp::report(judged(what, p.ours.median / p.peer.median, bound), peer, p);
}

void growthGoal(const std::string &what, const std::string &smaller, const benchcmp::Pair &p, double bound) {
  benchcmp::reportGrowth(judged(what, p.ours.median / p.peer.median, bound), smaller, p);
}

constexpr double kInsertGoal = 1.15, kReplaceGoal = 2.0, kUpdateGoal = 1.15, kFillGoal = 1.3, kGrowthGoal = 2.0;

// ---- 1. the shapes of keys the triggers look up row by row ----

struct Shape {
  const char *name;
  const char *table;   // CREATE TABLE t ...
  const char *before;  // keys made before the index
  const char *after;   // keys made after it
  bool unique;         // REPLACE through a UNIQUE key applies (through name)
};

const Shape kShapes[] = {
    {"no UNIQUE key", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, a INTEGER, b INTEGER, other INTEGER)", "", "",
     false},
    {"1 UNIQUE key", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, a INTEGER, b INTEGER, other INTEGER)",
     "", "", true},
    {"3 UNIQUE keys",
     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, a INTEGER UNIQUE, b INTEGER UNIQUE, other INTEGER)", "",
     "", true},
    {"composite key",
     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, a INTEGER, b INTEGER, other INTEGER, UNIQUE (name, a))", "",
     "", true},
    {"expression key", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, a INTEGER, b INTEGER, other INTEGER)",
     "CREATE UNIQUE INDEX t_lower ON t (lower(name))", "", true},
    {"key made after the index",
     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, a INTEGER, b INTEGER, other INTEGER)", "",
     "CREATE UNIQUE INDEX t_late ON t (name)", true},
};

std::string series(int n) {
  return "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
         ") SELECT i FROM s)";
}

// n rows; the values of row i are derived from i, its ROWID is i + shift.
std::string fillSql(int n, long long shift, const char *verb = "INSERT") {
  return std::string(verb) + " INTO t (id, name, a, b, other, geom) SELECT i + " + std::to_string(shift) +
         ", 'n' || i, i, i, 0, MakePoint(i % 1000, i / 1000, 4326) FROM " + series(n);
}

const char *kBulkIndex =
    "INSERT INTO idx_t_geom (pkid, xmin, xmax, ymin, ymax) SELECT id, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), "
    "MbrMaxY(geom) FROM t WHERE MbrMinX(geom) IS NOT NULL";

void makeTable(sqlite3 *db, const Shape &s, Side side) {
  exec(db, kRefSys);
  exec(db, s.table);
  if (*s.before) exec(db, s.before);
  exec(db, "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
  exec(db, "SELECT CreateSpatialIndex('t', 'geom')");
  if (*s.after) exec(db, s.after);
  setSide(db, side);
}

// What a side held after its last run.
struct Held {
  Digest index, scan;
};

// A new database of the shape, n rows written into it (timed, in one transaction), its index
// checked against a full scan.
double insertRun(const Shape &s, Side side, int n, Held *held) {
  benchsql::QuorvexDb q;
  benchcmp::check(q.opened(), "connection");
  makeTable(q.db, s, side);
  std::string sql = "BEGIN;" + fillSql(n, 0) + ";";
  if (side == Side::bulk) sql += std::string(kBulkIndex) + ";";
  sql += "COMMIT";
  const double t = benchcmp::seconds([&] { exec(q.db, sql); });
  held->index = indexDigest(q.db);
  held->scan = scanDigest(q.db);
  benchcmp::check(held->index == held->scan && held->scan.rows == n,
                  std::string(s.name) + ": after an INSERT the R*Tree differs from a full scan");
  return t;
}

void insertRows(const Shape &s, size_t order) {
  struct Size {
    int rows, rounds;
    bool warm;
  };
  // The 1k rounds warm the code and the allocator for the larger ones.
  const Size sizes[] = {{1024, 7, true}, {16384, 5, false}, {262144, 1, false}};
  std::vector<benchcmp::Figures> perRow[2];
  for (const Size &z : sizes) {
    Held held[3];
    const Side sides[3] = {Side::ours, Side::plain, Side::bulk};
    std::vector<std::function<double()>> runs;
    for (int k = 0; k < 3; k++) runs.push_back([&, k] { return insertRun(s, sides[k], z.rows, &held[k]); });
    const std::vector<benchcmp::Figures> f = rotate(runs, z.rounds, z.warm, order);
    const std::string rows = sizeName(z.rows) + " rows, " + s.name;
    benchcmp::check(held[0].index == held[1].index, rows + ": our R*Tree differs from the plain set's");
    reportGoal("INSERT ... SELECT of " + rows, "a plain R*Tree trigger set", pair(f[0], f[1]), kInsertGoal);
    benchcmp::check(held[0].index == held[2].index, rows + ": our R*Tree differs from the bulk fill's");
    reportGoal("INSERT ... SELECT fill of " + rows, "a bulk fill (rows, then the R*Tree in one statement)",
               pair(f[0], f[2]), kFillGoal);
    for (int k = 0; k < 2; k++) {
      benchcmp::Figures per = f[static_cast<size_t>(k)];
      per.median /= z.rows;
      per.min /= z.rows;
      per.max /= z.rows;
      perRow[k].push_back(per);
    }
  }
  const std::string what = std::string("INSERT ... SELECT per row, 256k rows against 1k, ") + s.name;
  growthGoal(what, "1k rows", pair(perRow[0].back(), perRow[0].front()), kGrowthGoal);
  benchcmp::reportGrowth(what + ", the plain set", "1k rows", pair(perRow[1].back(), perRow[1].front()));
}

// A write of a table that already holds rows: its statement for the side's round r (each
// round writes other ROWIDs where it must, so that every round does the same work).
struct Write {
  const char *name;
  bool needsUnique;  // only for shapes with a UNIQUE key
  bool keyReplace;   // a REPLACE through a key: the plain set keeps the entries of the rows it pushes out
  double goal;
  std::function<std::string(int rows, int round)> sql;
};

const Write kWrites[] = {
    // Every row pushes out one old row through the key (name), under a new ROWID.
    {"REPLACE through the UNIQUE key", true, true, kReplaceGoal,
     [](int n, int r) { return fillSql(n, 1000000LL * (r + 1), "REPLACE"); }},
    {"REPLACE through the ROWID", false, false, kReplaceGoal,
     [](int, int) {
       return std::string(
           "REPLACE INTO t (id, name, a, b, other, geom) SELECT id, name, a, b, other + 1, MakePoint(MbrMinX(geom) + "
           "1, MbrMinY(geom), 4326) FROM t");
     }},
    {"UPDATE of another column", false, false, kUpdateGoal,
     [](int, int) { return std::string("UPDATE t SET other = other + 1"); }},
    {"UPDATE of the geometry", false, false, kUpdateGoal,
     [](int, int) { return std::string("UPDATE t SET geom = MakePoint(MbrMinX(geom) + 1, MbrMinY(geom), 4326)"); }},
};

// One side's table, kept from round to round.
struct Table {
  benchsql::QuorvexDb q;
  Side side;
  int round = 0;
  Held held;
};

// The write's rounds on both sides' kept tables (after one untimed warm-up run of each), each
// run checked: the R*Tree against a full scan (and the count of rows, when it stays n), at the
// end both tables alike. Seconds per side.
std::vector<benchcmp::Figures> writeRounds(Table (&tables)[2], const Write &w, int n, bool sameCount, int rounds,
                                           const std::string &what) {
  std::vector<std::function<double()>> runs;
  for (Table &table : tables)
    runs.push_back([&, tp = &table] {
      Table &t = *tp;
      const std::string sql = "BEGIN;" + w.sql(n, t.round++) + ";COMMIT";
      const double sec = benchcmp::seconds([&] { exec(t.q.db, sql); });
      t.held.index = indexDigest(t.q.db);
      t.held.scan = scanDigest(t.q.db);
      if (t.side == Side::ours || !w.keyReplace)
        benchcmp::check(t.held.index == t.held.scan && (!sameCount || t.held.scan.rows == n),
                        what + ": the R*Tree differs from a full scan");
      return sec;
    });
  const std::vector<benchcmp::Figures> f = rotate(runs, rounds, true);
  benchcmp::check(tables[0].held.scan == tables[1].held.scan, what + ": our table differs from the peer's");
  return f;
}

void writeRows(const Shape &s, int n) {
  for (const Write &w : kWrites) {
    if (w.needsUnique && !s.unique) continue;
    Table tables[2];
    tables[0].side = Side::ours;
    tables[1].side = Side::plain;
    for (Table &t : tables) {
      makeTable(t.q.db, s, t.side);
      exec(t.q.db, "BEGIN;" + fillSql(n, 0) + ";COMMIT");
    }
    const std::string what = std::string(w.name) + ", " + sizeName(n) + " rows, " + s.name;
    const std::vector<benchcmp::Figures> f = writeRounds(tables, w, n, true, 5, what);
    reportGoal(what, "a plain R*Tree trigger set", pair(f[0], f[1]), w.goal);
  }
}

// ---- 2. shapes that still sweep ----

std::string wideTable() {
  // The key is the table's 61st column.
  std::string sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT";
  for (int i = 3; i <= 60; i++) sql += ", c" + std::to_string(i) + " INTEGER";
  return sql + ", k TEXT UNIQUE)";
}

const char *kKeyedTable = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT UNIQUE)";
const char *kGeneratedKeyTable =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT, up TEXT GENERATED ALWAYS AS (upper(k)) VIRTUAL "
    "UNIQUE)";

struct SweepShape {
  std::string name, table;
  bool twin;    // a received file ATTACHed beside, its table of the host's name
  bool writes;  // INSERT and REPLACE rows too, not only the UPDATE
  Side peer;
  std::string peerName;
};

// Rows written by each timed run of the sweep rows.
constexpr int kSweepWrites = 32;

// The table of n rows, filled before the index is made (a sweeping fill would itself be
// quadratic), then the index and its triggers rebuilt; the twin file attached when asked.
void makeSweepTable(sqlite3 *db, const SweepShape &s, Side side, int n, const std::string &twin) {
  exec(db, kRefSys);
  exec(db, s.table);
  exec(db, "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
  exec(db,
       "BEGIN; INSERT INTO t (id, name, k, geom) SELECT i, 'n' || i, 'k' || i, MakePoint(i % 1000, i / 1000, "
       "4326) FROM " +
           series(n) + "; COMMIT");
  exec(db, "SELECT CreateSpatialIndex('t', 'geom')");
  exec(db, "SELECT RebuildGeometryTriggers('t', 'geom')");
  setSide(db, side);
  if (s.twin) exec(db, "ATTACH '" + twin + "' AS r");
}

// The received file: a table of the host's name with a UNIQUE key on a generated column,
// made by the same calls as the host's, so that both schemas end in the same object.
bool makeTwin(const std::string &path) {
  benchsql::QuorvexDb w(path);
  if (!w.opened()) return false;
  exec(w.db, kRefSys);
  exec(w.db, kGeneratedKeyTable);
  exec(w.db,
       "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY'); SELECT CreateSpatialIndex('t', 'geom'); SELECT "
       "RebuildGeometryTriggers('t', 'geom')");
  return true;
}

const Write kSweepWritesList[] = {
    {"INSERT", false, false, kInsertGoal,
     [](int, int r) {
       const std::string id = "(10000000 * " + std::to_string(r + 1) + " + i)";
       return "INSERT INTO t (id, name, k, geom) SELECT " + id + ", 'x', 'kx' || " + id +
              ", MakePoint(i % 1000, 900 + i / 1000, 4326) FROM " + series(kSweepWrites);
     }},
    // The rows of the first keys (k1, k2, ...) pushed out under new ROWIDs.
    {"REPLACE through the key", false, true, kReplaceGoal,
     [](int, int r) {
       return "REPLACE INTO t (id, name, k, geom) SELECT 20000000 * " + std::to_string(r + 1) +
              " + i, 'y', 'k' || i, MakePoint(i % 1000, 950 + i / 1000, 4326) FROM " + series(kSweepWrites);
     }},
    {"UPDATE of an unkeyed column", false, false, kUpdateGoal,
     [](int n, int r) {
       return "UPDATE t SET name = 'u" + std::to_string(r) + "' WHERE id > " + std::to_string(n / 2) +
              " AND id <= " + std::to_string(n / 2 + kSweepWrites);
     }},
};

void sweepRows(const SweepShape &s, const std::string &twin) {
  const int sizes[] = {1024, 4096, 16384};
  for (const Write &w : kSweepWritesList) {
    if (!s.writes && std::strcmp(w.name, "UPDATE of an unkeyed column") != 0) continue;
    std::vector<benchcmp::Figures> perWrite;
    for (int n : sizes) {
      Table tables[2];
      tables[0].side = Side::ours;
      tables[1].side = s.peer;
      for (Table &t : tables) makeSweepTable(t.q.db, s, t.side, n, twin);
      const std::string what = std::string(w.name) + " of " + std::to_string(kSweepWrites) + " rows into " +
                               sizeName(n) + ", " + s.name;
      if (s.twin)
        benchcmp::check(integer(tables[0].q.db,
                                "SELECT (SELECT rowid || sql FROM main.sqlite_master ORDER BY rowid DESC LIMIT 1) IS "
                                "(SELECT rowid || sql FROM r.sqlite_master ORDER BY rowid DESC LIMIT 1)") == 1,
                        what + ": the file's schema does not end in the host's last object");
      const std::vector<benchcmp::Figures> f = writeRounds(tables, w, n, false, 3, what);
      reportGoal(what, s.peerName, pair(f[0], f[1]), w.goal);
      perWrite.push_back(f[0]);
    }
    // The rows written are the same at every size: the time per write is the time per run.
    growthGoal(std::string(w.name) + ", cost per write, 16k rows against 1k, " + s.name, "1k rows",
               pair(perWrite.back(), perWrite.front()), kGrowthGoal);
  }
}

}  // namespace

int main() {
  size_t order = 0;
  for (const Shape &s : kShapes) insertRows(s, order++);
  for (const Shape &s : kShapes) writeRows(s, 4096);

  benchcmp::ScratchDir dir("bench-index-triggers");
  const std::string twin = dir.file("received.sqlite");
  benchcmp::check(dir.ok() && makeTwin(twin), "the received file");
  const char *plainName = "a plain R*Tree trigger set";
  const SweepShape sweeps[] = {
      {"a UNIQUE key on a generated column", kGeneratedKeyTable, false, true, Side::plain, plainName},
      {"a UNIQUE key on the 61st column", wideTable(), false, true, Side::plain, plainName},
      {"a received file ATTACHed with a table of the host's name", kKeyedTable, true, true, Side::plain, plainName},
      {"1 UNIQUE key", kKeyedTable, false, false, Side::plainOnGeometry,
       "a plain set updating on the geometry and ROWID only"},
  };
  for (const SweepShape &s : sweeps) sweepRows(s, twin);

  std::printf("goals: %d met, %zu over\n", goalsMet, goalsOver.size());
  for (const std::string &g : goalsOver) std::printf("goal over: %s\n", g.c_str());
  return benchcmp::exitStatus();
}
