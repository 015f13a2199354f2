// veskDropTable and veskDropTableEx: exactly the table's own R*Trees go (never those of a
// table whose name merely starts alike or matches as a LIKE pattern), dependent spatial
// views go with it, and any failing statement rolls the whole removal back.
#include <gtest/gtest.h>

#include <string>

#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

// A connection as the viewer sets it up, with the spatial metadata initialised.
struct Connection : metadata_test::Connection {
  // EXPECT and not ASSERT, because an ASSERT needs a plain return and a constructor cannot give
  // one; a failed initialisation is recorded and the test body still runs.
  explicit Connection(bool init = true) {
    if (init) {
      EXPECT_EQ(integer("SELECT InitSpatialMetadata(1)"), 1);
    }
  }
};

// A registered table with a geometry column g and an R*Tree on it, holding one point.
void spatialTable(Connection &c, const std::string &name, const char *schema = "main") {
  // The name is pasted as it stands between double quotes here and single quotes below, so a name
  // holding either quote has to be created by hand, as the quoting test does.
  std::string s = std::string("\"") + schema + "\".";
  c.exec("CREATE TABLE " + s + "\"" + name + "\" (id INTEGER PRIMARY KEY)");
  // In a schema other than main only the bare table is made: no geometry column, no index and no
  // row.
  if (std::string(schema) == "main") {
    // An ASSERT leaves this helper only. The calling test goes on and fails at its own checks.
    ASSERT_EQ(c.integer("SELECT AddGeometryColumn('" + name + "', 'g', 4326, 'POINT')"), 1) << name;
    ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('" + name + "', 'g')"), 1) << name;
    c.exec("INSERT INTO \"" + name + "\" (g) VALUES (MakePoint(1, 2, 4326))");
  }
}

// Looks in main only, since an unqualified sqlite_master is main's. The comparison is exact in
// case, so the name must be spelled as it was created. Apostrophes are doubled for the literal:
// it's a view becomes it''s a view.
long long objects(Connection &c, const std::string &name) {
  std::string literal;
  for (char ch : name) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
  return c.integer("SELECT Count(*) FROM sqlite_master WHERE name = '" + literal + "'");
}

// Adds up the rows of four metadata tables. A table with one geometry column gives 4, one row in
// each, and a complete removal gives 0.
long long registrations(Connection &c, const std::string &table) {
  long long n = 0;
  for (const char *t :
       {"geometry_columns", "geometry_columns_auth", "geometry_columns_statistics", "geometry_columns_time"})
    n += c.integer(std::string("SELECT Count(*) FROM ") + t + " WHERE f_table_name = '" + table + "'");
  return n;
}

TEST(TableRemoval, KeepsTheRtreesOfTablesWhoseNamesStartAlike) {
  Connection c;
  // Pairs (removed, kept): a prefix followed by '_', and LIKE's own wildcards in the name.
  const std::pair<std::string, std::string> cases[] = {
      {"t", "t_x"}, {"a_b", "axb"}, {"p%", "pq"}, {"p%", "p%_x"}, {"roads", "roads_g"}};
  // As a LIKE pattern a_b also matches axb, and p% matches pq. For roads the danger is the prefix:
  // its index is idx_roads_g, while that of roads_g is idx_roads_g_g.
  for (const auto &[removed, kept] : cases) {
    SCOPED_TRACE(removed + " beside " + kept);
    spatialTable(c, removed);
    spatialTable(c, kept);
    ASSERT_EQ(veskDropTable(c.db, removed.c_str()), 1);
    EXPECT_EQ(objects(c, removed), 0);
    EXPECT_EQ(objects(c, "idx_" + removed + "_g"), 0);
    EXPECT_EQ(registrations(c, removed), 0);
    EXPECT_EQ(objects(c, kept), 1);
    EXPECT_EQ(objects(c, "idx_" + kept + "_g"), 1);
    // Reads the index itself: its one entry must still be there, not just its line in
    // sqlite_master.
    EXPECT_EQ(c.integer("SELECT Count(*) FROM \"idx_" + kept + "_g\""), 1);
    EXPECT_EQ(registrations(c, kept), 4);
    EXPECT_EQ(c.integer("SELECT CheckSpatialIndex('" + kept + "', 'g')"), 1);
    // The survivor must be removable in its turn, and the next pair starts without leftovers on
    // the shared connection; p% is created twice in this loop.
    ASSERT_EQ(veskDropTable(c.db, kept.c_str()), 1);
  }
}

TEST(TableRemoval, TwoColumnsCaseAndDependentViews) {
  Connection c;
  // Created as Roads, indexed as roads and dropped as ROADS, so each lookup on the way has to
  // ignore case.
  c.exec("CREATE TABLE Roads (id INTEGER PRIMARY KEY)");
  ASSERT_EQ(c.integer("SELECT AddGeometryColumn('Roads', 'a', 4326, 'POINT')"), 1);
  ASSERT_EQ(c.integer("SELECT AddGeometryColumn('Roads', 'b', 4326, 'LINESTRING')"), 1);
  ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('roads', 'a')"), 1);
  ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('roads', 'b')"), 1);
  ASSERT_EQ(c.integer("SELECT CreateMbrCache('roads', 'b')"), 0);  // one index per column
  // Run before the removal, as is the call for v1 below: empty statistics tables would prove
  // little afterwards had nothing tried to fill them.
  ASSERT_EQ(c.integer("SELECT UpdateLayerStatistics('roads')"), 1);
  // Two views on the same column, so that removing just the first dependent view would fail the
  // test.
  for (const char *v : {"v1", "v2"}) {
    c.exec(std::string("CREATE VIEW ") + v + " AS SELECT id AS rid, a FROM Roads");
    c.exec(std::string("INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, "
                       "f_geometry_column, read_only) VALUES ('") +
           v + "', 'a', 'rid', 'roads', 'a', 1)");
  }
  ASSERT_EQ(c.integer("SELECT UpdateLayerStatistics('v1')"), 1);
  ASSERT_EQ(veskDropTable(c.db, "ROADS"), 1);
  // Names are spelled as created because objects() is exact in case; asking for ROADS would give 0
  // even with the table still there.
  for (const char *gone : {"Roads", "idx_Roads_a", "idx_Roads_b", "v1", "v2"}) EXPECT_EQ(objects(c, gone), 0) << gone;
  EXPECT_EQ(registrations(c, "roads"), 0);
  // These counts need no WHERE clause, since Roads is the only spatial table on this connection.
  EXPECT_EQ(c.integer("SELECT Count(*) FROM geometry_columns_field_infos"), 0);
  EXPECT_EQ(c.integer("SELECT Count(*) FROM views_geometry_columns"), 0);
  EXPECT_EQ(c.integer("SELECT Count(*) FROM views_geometry_columns_statistics"), 0);
  EXPECT_EQ(c.integer("SELECT Count(*) FROM views_geometry_columns_field_infos"), 0);
}

TEST(TableRemoval, AnInjectedFailureRollsEverythingBack) {
  // The three kinds leave SQLite in different states. ABORT undoes the statement and keeps the
  // transaction open, FAIL keeps what the statement had already changed, and ROLLBACK ends the
  // transaction itself, so the removal may find none left to roll back.
  const char *raises[] = {"RAISE(ABORT, 'refused by a test trigger')", "RAISE(ROLLBACK, 'refused by a test trigger')",
                          "RAISE(FAIL, 'refused by a test trigger')"};
  // Refusing at different tables stops the removal at different depths; with three kinds of RAISE
  // that makes nine cases.
  const char *where[] = {"geometry_columns_auth", "geometry_columns_statistics", "geometry_columns"};
  for (const char *raise : raises) {
    for (const char *table : where) {
      SCOPED_TRACE(std::string(raise) + " on " + table);
      // A new connection for each case, so neither the trigger refuse nor a half-done removal
      // reaches the next one.
      Connection c;
      spatialTable(c, "t");
      // A row trigger fires only if a row is really deleted, so t needs its row in each of these
      // tables; spatialTable provides them.
      c.exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + table + " BEGIN SELECT " + raise + "; END");
      EXPECT_EQ(veskDropTable(c.db, "t"), 0);
      // Nonzero means that no transaction was left open, whichever way the failure ended it.
      EXPECT_TRUE(sqlite3_get_autocommit(c.db));
      EXPECT_EQ(objects(c, "t"), 1);
      EXPECT_EQ(objects(c, "idx_t_g"), 1);
      EXPECT_EQ(c.integer("SELECT Count(*) FROM t"), 1);
      EXPECT_EQ(registrations(c, "t"), 4);
      EXPECT_EQ(c.integer("SELECT CheckSpatialIndex('t', 'g')"), 1);
    }
  }
}

TEST(TableRemoval, RefusedInsideATransactionAndOnAnEmptySchema) {
  Connection c;
  spatialTable(c, "t");
  c.exec("BEGIN");
  // SQLite does not nest BEGIN; a call inside the caller's transaction is expected to answer 0 and
  // change nothing.
  EXPECT_EQ(veskDropTable(c.db, "t"), 0);
  EXPECT_FALSE(sqlite3_get_autocommit(c.db));  // the caller's transaction stays open
  c.exec("COMMIT");
  EXPECT_EQ(objects(c, "t"), 1);
  EXPECT_EQ(veskDropTable(c.db, nullptr), 0);
  EXPECT_EQ(veskDropTableEx(c.db, nullptr, "t"), 0);
  // An unknown name counts as success where the metadata exists, while null arguments answer 0.
  EXPECT_EQ(veskDropTable(c.db, "no such table"), 1);

  sqlite3 *empty = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &empty), SQLITE_OK);
  // The same kind of unknown name answers 0 here, because this database has no spatial metadata at
  // all.
  EXPECT_EQ(veskDropTable(empty, "t"), 0);
  sqlite3_close(empty);
}

TEST(TableRemoval, QuotesBlanksAndAttachedDatabases) {
  Connection c;
  // The name is we"i'rd name: one character that breaks a quoted identifier and one that breaks a
  // string literal. The call takes it raw, without any quoting.
  c.exec("CREATE TABLE \"we\"\"i'rd name\" (id INTEGER PRIMARY KEY)");
  c.exec("CREATE VIEW \"it's a view\" AS SELECT 1");
  EXPECT_EQ(veskDropTable(c.db, "we\"i'rd name"), 1);
  EXPECT_EQ(objects(c, "we\"i'rd name"), 0);
  EXPECT_EQ(veskDropTable(c.db, "it's a view"), 1);
  EXPECT_EQ(objects(c, "it's a view"), 0);

  spatialTable(c, "my roads");
  ASSERT_EQ(veskDropTable(c.db, "my roads"), 1);
  EXPECT_EQ(objects(c, "idx_my roads_g"), 0);

  // The attached schema gets a geometry_columns table and none of the other metadata tables, so
  // the removal must also cope without those.
  c.exec("ATTACH DATABASE ':memory:' AS aux");
  c.exec(
      "CREATE TABLE aux.geometry_columns (f_table_name TEXT, f_geometry_column TEXT, geometry_type INTEGER, "
      "coord_dimension INTEGER, srid INTEGER, spatial_index_enabled INTEGER)");
  c.exec("CREATE TABLE aux.t (id INTEGER PRIMARY KEY, g BLOB)");
  c.exec("CREATE VIRTUAL TABLE aux.idx_t_g USING rtree(pkid, xmin, xmax, ymin, ymax)");
  c.exec("CREATE VIRTUAL TABLE aux.idx_t_x_g USING rtree(pkid, xmin, xmax, ymin, ymax)");
  // Two registrations go in and one must remain. For t_x there is only this row and its R*Tree,
  // with no table behind them.
  c.exec("INSERT INTO aux.geometry_columns VALUES ('t', 'g', 1, 2, 4326, 1), ('t_x', 'g', 1, 2, 4326, 1)");
  // The same name in main as well: an unqualified t resolves to main before aux, so a statement
  // that lost its schema would hit this table.
  spatialTable(c, "t");
  ASSERT_EQ(veskDropTableEx(c.db, "aux", "t"), 1);
  // An empty error text shows that the attached schema can be queried, so the zero count that
  // follows comes from a working statement.
  EXPECT_EQ(c.error("SELECT Count(*) FROM aux.sqlite_master"), "");
  EXPECT_EQ(c.integer("SELECT Count(*) FROM aux.sqlite_master WHERE name IN ('t', 'idx_t_g')"), 0);
  EXPECT_EQ(c.integer("SELECT Count(*) FROM aux.sqlite_master WHERE name = 'idx_t_x_g'"), 1);
  EXPECT_EQ(c.integer("SELECT Count(*) FROM aux.geometry_columns"), 1);
  EXPECT_EQ(objects(c, "t"), 1);
  EXPECT_EQ(objects(c, "idx_t_g"), 1);
}

}  // namespace
