// The statements that per-row SQL prepares behind the caller's back must not grow with the
// rows: ST_Transform over a table, SpatialIndex joined with a table of windows, and one
// SpatialIndex statement run again and again, each over 10 and over 1,000 rows or runs. Every
// sqlite3_prepare of the process is counted: this binary defines the prepare functions itself
// and hands each call on to SQLite's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "quorvex/quorvex.h"

namespace {
long g_prepares = 0;

template <typename F>
F realFunction(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int sqlite3_prepare_v2(sqlite3 *db, const char *sql, int n, sqlite3_stmt **out, const char **tail) {
  using Fn = int (*)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **);
  static const Fn real = realFunction<Fn>("sqlite3_prepare_v2");
  g_prepares++;
  return real(db, sql, n, out, tail);
}

extern "C" int sqlite3_prepare_v3(sqlite3 *db, const char *sql, int n, unsigned flags, sqlite3_stmt **out,
                                  const char **tail) {
  using Fn = int (*)(sqlite3 *, const char *, int, unsigned, sqlite3_stmt **, const char **);
  static const Fn real = realFunction<Fn>("sqlite3_prepare_v3");
  g_prepares++;
  return real(db, sql, n, flags, out, tail);
}

namespace {

class StatementCount : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    cache_ = quorvex_alloc_connection();
    ASSERT_NE(cache_, nullptr);
    quorvex_init_ex(db_, cache_, 0);
    exec("SELECT InitSpatialMetadata(1)");
    exec("CREATE TABLE pts (id INTEGER PRIMARY KEY)");
    exec("SELECT AddGeometryColumn('pts', 'g', 4326, 'POINT')");
    exec("SELECT CreateSpatialIndex('pts', 'g')");
    exec("CREATE TABLE wins (id INTEGER PRIMARY KEY, frame BLOB)");
    exec("BEGIN");
    for (int i = 0; i < 1000; i++) {
      const std::string x = std::to_string(6 + (i % 100) * 0.01), y = std::to_string(45 + (i / 100) * 0.01);
      exec(("INSERT INTO pts (g) VALUES (MakePoint(" + x + ", " + y + ", 4326))").c_str());
      exec(("INSERT INTO wins (frame) VALUES (BuildMbr(" + x + " - 0.001, " + y + " - 0.001, " + x + " + 0.001, " + y +
            " + 0.001, 4326))")
               .c_str());
    }
    exec("COMMIT");
  }
  void TearDown() override {
    // Statements that SpatialIndex keeps between searches must not keep the connection open.
    EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);
    quorvex_cleanup_ex(cache_);
  }
  void exec(const char *sql) {
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
  }

  // Prepares sql once, then counts the prepares made while it runs `runs` times with ?1 bound
  // to `rows`; every run must give a row whose first column equals `expect(rows)`.
  template <typename Expect>
  long preparesWhileRunning(const char *sql, int runs, int rows, Expect expect) {
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db_);
    const long before = g_prepares;
    for (int r = 0; r < runs; r++) {
      sqlite3_bind_int(s, 1, rows);
      EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
      EXPECT_EQ(sqlite3_column_int64(s, 0), expect(rows)) << sql << " over " << rows;
      sqlite3_reset(s);
    }
    const long made = g_prepares - before;
    sqlite3_finalize(s);
    return made;
  }

  sqlite3 *db_ = nullptr;
  ConnectionCache *cache_ = nullptr;
};

TEST_F(StatementCount, PerRowFunctionsPrepareIndependentlyOfTheRows) {
  const struct {
    const char *what;
    const char *sql;
    bool runsScale;  // the count varies the runs of one statement instead of its rows
  } cases[] = {
      {"ST_Transform over a table",
       "SELECT Count(*) FROM pts WHERE id <= ?1 AND ST_Transform(g, 32632) IS NOT NULL AND "
       "ST_X(ST_Transform(g, 3857)) > 600000",
       false},
      {"SpatialIndex joined with a table of windows",
       "SELECT Count(DISTINCT w.id) FROM wins AS w, SpatialIndex AS s WHERE w.id <= ?1 AND s.f_table_name = 'pts' "
       "AND s.search_frame = w.frame",
       false},
      {"SpatialIndex with its column named, joined",
       "SELECT Count(DISTINCT w.id) FROM wins AS w, SpatialIndex AS s WHERE w.id <= ?1 AND s.f_table_name = 'PTS' "
       "AND s.f_geometry_column = 'G' AND s.search_frame = w.frame",
       false},
      {"one SpatialIndex statement run again and again",
       "SELECT ?1 + Count(*) - 1 FROM pts WHERE rowid IN (SELECT rowid FROM SpatialIndex WHERE f_table_name = "
       "'pts' AND search_frame = (SELECT frame FROM wins WHERE id = 1))",
       true},
  };
  auto same = [](int rows) -> long long { return rows; };
  auto one = [](int) -> long long { return 1; };
  for (const auto &c : cases) {
    // A first run may make what later runs keep; the counts compare runs after it.
    preparesWhileRunning(c.sql, 1, 1, same);
    const long few = c.runsScale ? preparesWhileRunning(c.sql, 10, 1, one) : preparesWhileRunning(c.sql, 1, 10, same);
    const long many = c.runsScale ? preparesWhileRunning(c.sql, 1000, 1, one)
                                  : preparesWhileRunning(c.sql, 1, 1000, same);
    EXPECT_EQ(many, few) << c.what << ": " << few << " prepares for 10, " << many << " for 1,000";
    EXPECT_LE(few, 8) << c.what;
  }
}

// The definitions of a statement are looked up again when spatial_ref_sys changes between runs.
TEST_F(StatementCount, ChangedDefinitionIsSeenByTheNextRun) {
  sqlite3_stmt *s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT ST_X(ST_Transform(g, 32632)) FROM pts WHERE id = 1", -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const double utm32 = sqlite3_column_double(s, 0);
  sqlite3_reset(s);
  exec(
      "UPDATE spatial_ref_sys SET proj4text = (SELECT proj4text FROM spatial_ref_sys WHERE srid = 32633) "
      "WHERE srid = 32632");
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const double utm33 = sqlite3_column_double(s, 0);
  sqlite3_finalize(s);
  // 6 degrees east: 3 degrees west of zone 32's central meridian, 9 west of zone 33's.
  EXPECT_GT(utm32, 200000.0);
  EXPECT_LT(utm33, 0.0);
}

}  // namespace
