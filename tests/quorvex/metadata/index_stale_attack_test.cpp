// Attacks on the check that tells a spatial index's triggers whether the table's keys are still
// the ones they were written with: after each case the index must equal a full scan of its table
// (every row with a rectangle, nothing else).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::Connection;

// The ROWIDs the index of t.geom holds against those of the rows with a rectangle ("" when equal).
std::string indexDifference(Connection &c, bool cache) {
  const std::vector<std::string> index =
      c.rows(cache ? "SELECT rowid FROM cache_t_geom ORDER BY 1" : "SELECT pkid FROM idx_t_geom ORDER BY 1");
  const std::vector<std::string> rows = c.rows("SELECT id FROM t WHERE MbrMinX(geom) IS NOT NULL ORDER BY 1");
  return metadata_test::indexRowsDifference(index, rows);
}

// The schema's last objects dropped and made again with the same text take the same rowids, so
// the schema can end in the very object it ended in when a write last checked the keys while a
// UNIQUE key made in between sits below it. Each write through that key must still remove the
// entry of the row it pushes out.
TEST(IndexStaleAttack, KeyMadeBelowARemadeLastObjectIsFound) {
  struct Case {
    const char *what, *write;
    long long rows;  // rows left
  } cases[] = {
      {"REPLACE", "REPLACE INTO t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))", 2},
      {"INSERT OR REPLACE", "INSERT OR REPLACE INTO t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))", 2},
      {"UPDATE OR REPLACE of the key alone", "UPDATE OR REPLACE t SET k = 'a' WHERE id = 7", 1},
      {"UPDATE OR REPLACE of key and ROWID", "UPDATE OR REPLACE t SET k = 'a', id = 12 WHERE id = 7", 1},
  };
  for (const Case &k : cases)
    for (const char *maker : {"CreateSpatialIndex", "CreateMbrCache"}) {
      SCOPED_TRACE(std::string(k.what) + ", " + maker);
      Connection c;
      c.exec("SELECT InitSpatialMetadata(1)");
      c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT)");
      c.exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
      ASSERT_EQ(c.integer(std::string("SELECT ") + maker + "('t', 'geom')"), 1);
      c.exec("CREATE VIEW v1 AS SELECT 1; CREATE VIEW v2 AS SELECT 2");
      // A write checks the keys while the schema ends in v2.
      c.exec("INSERT INTO t (id, k, geom) VALUES (6, 'a', MakePoint(0, 6, 4326))");
      c.exec("INSERT INTO t (id, k, geom) VALUES (7, 'b', MakePoint(1, 7, 4326))");
      const std::vector<std::string> last = c.rows("SELECT rowid, sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1");
      c.exec("DROP VIEW v2; DROP VIEW v1; CREATE UNIQUE INDEX kk ON t (k); CREATE VIEW v2 AS SELECT 2");
      ASSERT_EQ(c.rows("SELECT rowid, sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1"), last);
      c.exec(k.write);
      EXPECT_EQ(c.integer("SELECT count(*) FROM t"), k.rows);
      EXPECT_EQ(indexDifference(c, std::string(maker) == "CreateMbrCache"), "");
    }
}

// Schema changes after the index (a keyed column renamed, a column added and keyed, a ROWID moved
// onto another row) and host objects of the table's own (a trigger that REPLACEs into a second
// indexed table, a CHECK and a BEFORE trigger calling Quorvex functions, recursive triggers), each
// followed by a write that pushes a row out: the index stays exact and no host write is refused.
TEST(IndexStaleAttack, SchemaChangesAndHostObjectsKeepTheIndexExact) {
  struct Case {
    const char *what, *setup, *since, *write;
  } cases[] = {
      {"RENAME COLUMN of the keyed column", "CREATE UNIQUE INDEX kk ON t (k)", "ALTER TABLE t RENAME COLUMN k TO kr",
       "REPLACE INTO t (id, kr, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))"},
      {"RENAME COLUMN, then UPDATE OR REPLACE", "CREATE UNIQUE INDEX kk ON t (k)",
       "ALTER TABLE t RENAME COLUMN k TO kr", "UPDATE OR REPLACE t SET kr = 'a' WHERE id = 7"},
      {"ADD COLUMN, key on it", "", "ALTER TABLE t ADD COLUMN z TEXT; CREATE UNIQUE INDEX kz ON t (z)",
       "UPDATE t SET z = k; REPLACE INTO t (id, k, z, geom) VALUES (9, 'x', 'a', MakePoint(3, 5, 4326))"},
      {"ADD COLUMN generated, key on it", "",
       "ALTER TABLE t ADD COLUMN zg TEXT AS (lower(k)); CREATE UNIQUE INDEX kz ON t (zg)",
       "REPLACE INTO t (id, k, geom) VALUES (9, 'A', MakePoint(3, 5, 4326))"},
      {"IPK alias moved onto a row", "", "", "UPDATE OR REPLACE t SET id = 7 WHERE id = 6"},
      {"IPK alias moved, geometry NULL", "", "", "UPDATE OR REPLACE t SET id = 7, geom = NULL WHERE id = 6"},
      {"recursive_triggers ON", "CREATE UNIQUE INDEX kk ON t (k)", "PRAGMA recursive_triggers = ON",
       "REPLACE INTO t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))"},
      {"host trigger writes a second indexed table",
       "CREATE UNIQUE INDEX kk ON t (k); CREATE TABLE u (id INTEGER PRIMARY KEY, k TEXT UNIQUE);"
       "SELECT AddGeometryColumn('u', 'geom', 4326, 'POINT', 'XY'); SELECT CreateSpatialIndex('u', 'geom');"
       "INSERT INTO u VALUES (1, 'a', MakePoint(1, 1, 4326));"
       "CREATE TRIGGER th AFTER INSERT ON t BEGIN REPLACE INTO u (id, k, geom) VALUES (NEW.id + 100, 'a', "
       "MakePoint(ST_X(NEW.geom), 2, 4326)); END",
       "", "REPLACE INTO t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))"},
      {"host BEFORE trigger calls the index functions' neighbours",
       "CREATE UNIQUE INDEX kk ON t (k); CREATE TRIGGER th BEFORE INSERT ON t BEGIN SELECT "
       "RAISE(ABORT, 'bad') WHERE MbrMinX(NEW.geom) IS NULL AND NEW.geom IS NOT NULL; END",
       "", "REPLACE INTO t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))"},
      {"CHECK calling Quorvex functions", "", "",
       "REPLACE INTO t (id, k, geom) VALUES (6, 'zz', MakePoint(3, 5, 4326))"},
  };
  for (const Case &k : cases)
    for (const char *maker : {"CreateSpatialIndex", "CreateMbrCache"}) {
      SCOPED_TRACE(std::string(k.what) + ", " + maker);
      Connection c;
      c.exec("SELECT InitSpatialMetadata(1)");
      c.exec(
          "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT CHECK (k IS NOT 'zz' OR ST_X(MakePoint(1, 2, 4326)) > 0))");
      c.exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
      if (*k.setup) c.exec(k.setup);
      ASSERT_EQ(c.integer(std::string("SELECT ") + maker + "('t', 'geom')"), 1);
      c.exec("INSERT INTO t (id, k, geom) VALUES (6, 'a', MakePoint(0, 6, 4326))");
      c.exec("INSERT INTO t (id, k, geom) VALUES (7, 'b', MakePoint(1, 7, 4326))");
      if (*k.since) c.exec(k.since);
      c.exec(k.write);
      EXPECT_EQ(indexDifference(c, std::string(maker) == "CreateMbrCache"), "");
      if (std::string(k.what).find("second") != std::string::npos) {
        EXPECT_EQ(c.rows("SELECT pkid FROM idx_u_geom ORDER BY 1"), c.rows("SELECT id FROM u ORDER BY 1"));
      }
    }
}

// A file ATTACHed after a write of the host's: its table has the host table's name, the host's
// last object and the host's triggers, and a UNIQUE key made below its remade last object. A
// REPLACE through that key into the file's table removes the pushed-out row's entry from the
// file's index, and the host's index stays as it was.
TEST(IndexStaleAttack, TwinAttachedAfterAWriteHasItsKeysRead) {
  const std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                           "/index_stale_twin_" + std::to_string(::getpid()) + ".sqlite";
  std::remove(path.c_str());
  auto build = [](Connection &c) {
    c.exec("SELECT InitSpatialMetadata(1)");
    c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT)");
    c.exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
    ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('t', 'geom')"), 1);
    c.exec("CREATE VIEW v1 AS SELECT 1; CREATE VIEW v2 AS SELECT 2");
    c.exec("INSERT INTO t (id, k, geom) VALUES (6, 'a', MakePoint(0, 6, 4326))");
  };
  {
    Connection f(path.c_str());
    build(f);
    f.exec("DROP VIEW v2; DROP VIEW v1; CREATE UNIQUE INDEX kk ON t (k); CREATE VIEW v2 AS SELECT 2");
  }
  Connection c;
  build(c);
  c.exec("INSERT INTO t (id, k, geom) VALUES (7, 'a', MakePoint(1, 7, 4326))");
  c.exec("ATTACH '" + path + "' AS r");
  ASSERT_EQ(c.rows("SELECT rowid, sql FROM r.sqlite_master ORDER BY rowid DESC LIMIT 1"),
            c.rows("SELECT rowid, sql FROM main.sqlite_master ORDER BY rowid DESC LIMIT 1"));
  c.exec("REPLACE INTO r.t (id, k, geom) VALUES (9, 'a', MakePoint(3, 5, 4326))");
  EXPECT_EQ(c.rows("SELECT pkid FROM r.idx_t_geom ORDER BY 1"), std::vector<std::string>{"9"});
  EXPECT_EQ(indexDifference(c, false), "");
  c.exec("DETACH r");
  std::remove(path.c_str());
}

}  // namespace
