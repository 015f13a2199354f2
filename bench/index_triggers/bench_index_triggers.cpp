// What the spatial index's own triggers cost a write, against the same table with a plain
// R*Tree trigger set (the column's check, the time stamp, the rectangle written under the new
// ROWID: what keeps the index exact except through conflict handling), for every shape of keys
// {no UNIQUE key, one, three, a composite key, a key on an expression, a key made after the
// index} x {INSERT ... SELECT of 1k, 16k and 256k rows, REPLACE through the UNIQUE key and
// through the ROWID, UPDATE of another column, UPDATE of the geometry} on 16k rows; and an
// INSERT ... SELECT fill against a bulk fill (the rows without triggers, then the R*Tree in one
// statement). Rounds interleaved, the side that goes first alternating; after each round of
// ours its R*Tree is checked against a full scan. Per-row growth from 1k to 256k rows is
// printed beside.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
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

const char *kRefSys =
    "SELECT InitSpatialMetaData(1, 'NONE');"
    "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, "
    "'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '');";

// The plain set: the column's check, the stamp and the rectangle under the new ROWID.
void plainTriggers(sqlite3 *db) {
  for (const char *name : {"ggi_t_geom", "ggu_t_geom", "gii_t_geom", "giu_t_geom"})
    exec(db, std::string("DROP TRIGGER \"") + name + "\"");
  const std::string check =
      " ON t FOR EACH ROW BEGIN SELECT RAISE(ROLLBACK, 't.geom violates Geometry constraint [geom-type or SRID not "
      "allowed]') WHERE (SELECT geometry_type FROM geometry_columns WHERE f_table_name = 't' AND f_geometry_column = "
      "'geom' AND GeometryConstraints(NEW.geom, geometry_type, srid) = 1) IS NULL; END";
  exec(db, "CREATE TRIGGER ggi_t_geom BEFORE INSERT" + check);
  exec(db, "CREATE TRIGGER ggu_t_geom BEFORE UPDATE" + check);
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
  exec(db, "CREATE TRIGGER giu_t_geom AFTER UPDATE ON t FOR EACH ROW BEGIN " + stamp("last_update") +
               "DELETE FROM idx_t_geom WHERE pkid = OLD.ROWID; INSERT OR REPLACE INTO idx_t_geom (pkid, xmin, xmax, "
               "ymin, ymax) " +
               box);
}

// n rows; the values of row i are derived from i + shift.
std::string fillSql(int n, int shift, const char *verb = "INSERT") {
  return std::string(verb) + " INTO t (id, name, a, b, other, geom) SELECT i + " + std::to_string(shift) +
         ", 'n' || i, i, i, 0, "
         "MakePoint(i % 1000, i / 1000, 4326) FROM (WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
         "WHERE i < " +
         std::to_string(n) + ") SELECT i FROM s)";
}

void makeTable(sqlite3 *db, const Shape &s, bool plain) {
  exec(db, kRefSys);
  exec(db, s.table);
  if (*s.before) exec(db, s.before);
  exec(db, "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
  exec(db, "SELECT CreateSpatialIndex('t', 'geom')");
  if (*s.after) exec(db, s.after);
  if (plain) plainTriggers(db);
}

bool exact(sqlite3 *db) {
  return integer(db, "SELECT count(*) FROM idx_t_geom") == integer(db, "SELECT count(*) FROM t") &&
         integer(db,
                 "SELECT count(*) FROM t WHERE NOT EXISTS (SELECT 1 FROM idx_t_geom WHERE pkid = t.id AND xmin = "
                 "MbrMinX(t.geom) AND ymin = MbrMinY(t.geom))") == 0;
}

struct Op {
  const char *name;
  int rows;          // rows of the table before (0: empty) and rows the statement writes
  bool needsUnique;  // only for shapes with a UNIQUE key
  std::function<std::string(int)> sql;
};

// One side's run: a new database of the shape (untimed), the rows before (untimed), the
// statement (timed).
double runOnce(const Shape &s, const Op &op, bool plain, int n, bool *ok) {
  benchsql::QuorvexDb q;
  benchcmp::check(q.opened(), "connection");
  makeTable(q.db, s, plain);
  exec(q.db, "BEGIN");
  if (op.rows > 0) exec(q.db, fillSql(op.rows, 0));
  const std::string sql = op.sql(n);
  const double t = benchcmp::seconds([&] { exec(q.db, sql); });
  exec(q.db, "COMMIT");
  if (!plain && ok != nullptr) *ok = *ok && exact(q.db);
  return t;
}

// Interleaved rounds, the side that goes first alternating; one warm-up run each.
benchcmp::Pair alternate(const std::function<double()> &ours, const std::function<double()> &peer, int rounds) {
  ours();
  peer();
  std::vector<double> a, b;
  for (int i = 0; i < rounds; i++) {
    if (i % 2 == 0) {
      a.push_back(ours());
      b.push_back(peer());
    } else {
      b.push_back(peer());
      a.push_back(ours());
    }
  }
  benchcmp::Pair p;
  p.ours = benchcmp::figures(a);
  p.peer = benchcmp::figures(b);
  return p;
}

}  // namespace

int main() {
  constexpr int kRows = 16384;
  const Op kOps[] = {
      {"INSERT ... SELECT of 1k rows", 0, false, [](int) { return fillSql(1024, 0); }},
      {"INSERT ... SELECT of 16k rows", 0, false, [](int) { return fillSql(16384, 0); }},
      {"INSERT ... SELECT of 256k rows", 0, false, [](int) { return fillSql(262144, 0); }},
      // Every row pushes out one old row through the key (name), under a new ROWID.
      {"REPLACE through the UNIQUE key, 16k rows", kRows, true, [](int n) { return fillSql(n, 1000000, "REPLACE"); }},
      {"REPLACE through the ROWID, 16k rows", kRows, false,
       [](int n) {
         return "REPLACE INTO t (id, name, a, b, other, geom) SELECT id, name, a, b, 1, MakePoint(MbrMinX(geom) + 1, "
                "MbrMinY(geom), 4326) FROM t WHERE id <= " +
                std::to_string(n);
       }},
      {"UPDATE of another column, 16k rows", kRows, false,
       [](int) { return std::string("UPDATE t SET other = other + 1"); }},
      {"UPDATE of the geometry, 16k rows", kRows, false,
       [](int) { return std::string("UPDATE t SET geom = MakePoint(MbrMinX(geom) + 1, MbrMinY(geom), 4326)"); }},
  };
  for (const Shape &s : kShapes) {
    for (const Op &op : kOps) {
      if (op.needsUnique && !s.unique) continue;
      const std::string what = std::string(op.name) + ", " + s.name;
      bool ok = true;
      const int rounds = std::string(op.name).find("256k") != std::string::npos ? 3 : 7;
      const benchcmp::Pair p = alternate([&] { return runOnce(s, op, false, kRows, &ok); },
                                         [&] { return runOnce(s, op, true, kRows, nullptr); }, rounds);
      benchcmp::check(ok, what + ": the R*Tree equals a full scan");
      benchcmp::report(what, "a plain R*Tree trigger set", p);
    }
    // Per row, 256k rows against 1k rows.
    const Op &small = kOps[0], &large = kOps[2];
    const benchcmp::Pair g = alternate([&] { return runOnce(s, large, false, kRows, nullptr) / 262144; },
                                       [&] { return runOnce(s, small, false, kRows, nullptr) / 1024; }, 3);
    benchcmp::reportGrowth(std::string("INSERT ... SELECT per row, 256k rows against 1k, ") + s.name, "1k rows", g);
  }
  // A fill by INSERT ... SELECT through the triggers against a bulk fill: the rows with the
  // triggers gone, then the R*Tree in one statement.
  for (const Shape &s : kShapes) {
    if (std::string(s.name) != "no UNIQUE key" && std::string(s.name) != "1 UNIQUE key") continue;
    bool ok = true;
    auto ours = [&] {
      benchsql::QuorvexDb q;
      makeTable(q.db, s, false);
      const double t = benchcmp::seconds([&] { exec(q.db, "BEGIN;" + fillSql(262144, 0) + ";COMMIT"); });
      ok = ok && exact(q.db);
      return t;
    };
    auto bulk = [&] {
      benchsql::QuorvexDb q;
      makeTable(q.db, s, true);
      for (const char *name : {"ggi_t_geom", "gii_t_geom"}) exec(q.db, std::string("DROP TRIGGER \"") + name + "\"");
      return benchcmp::seconds([&] {
        exec(q.db, "BEGIN;" + fillSql(262144, 0) +
                       ";INSERT INTO idx_t_geom (pkid, xmin, xmax, ymin, ymax) SELECT id, MbrMinX(geom), "
                       "MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) FROM t WHERE MbrMinX(geom) IS NOT NULL;COMMIT");
      });
    };
    const benchcmp::Pair p = alternate(ours, bulk, 3);
    benchcmp::check(ok, std::string("fill, ") + s.name + ": the R*Tree equals a full scan");
    benchcmp::report(std::string("INSERT ... SELECT fill of 256k rows, ") + s.name,
                     "a bulk fill (rows, then the R*Tree in one statement)", p);
  }
  return benchcmp::exitStatus();
}
