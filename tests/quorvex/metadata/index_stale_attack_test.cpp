// Attacks on the check that tells a spatial index's triggers whether the table's keys are still
// the ones they were written with: after each case the index must equal a full scan of its table
// (every row with a rectangle, nothing else).
#include <gtest/gtest.h>
#include <sqlite3.h>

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
  if (index == rows) return "";
  std::string out = "index holds";
  for (const std::string &r : index) out += " " + r;
  out += "; rows with a rectangle";
  for (const std::string &r : rows) out += " " + r;
  return out;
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

}  // namespace
