// What a connection keeps between a spatial index's BEFORE and AFTER triggers (the rows that
// conflict handling may delete) stays bounded and per connection: a stored trigger that calls
// SpatialIndexNote a million times in one statement, with one name or a million, leaves the
// connection holding no more than the bounds, and the R*Tree of a real table stays exact
// through REPLACE before and after it, across a savepoint rolled back and on two connections
// of one file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex/metadata/index_row_deletes.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::Connection;
using quorvex::metadata::indexNoteCounts;

// The bounds the connection's notes keep (index_row_deletes.cpp).
constexpr size_t kNotesLimit = 1 << 20;
constexpr size_t kNamesLimit = 4096;

void makeLayer(Connection &c) {
  c.exec(
      "SELECT InitSpatialMetaData(1, 'NONE');"
      "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, "
      "'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '');"
      "CREATE TABLE p (id INTEGER PRIMARY KEY, k TEXT UNIQUE);"
      "SELECT AddGeometryColumn('p', 'g', 4326, 'POINT', 'XY');"
      "SELECT CreateSpatialIndex('p', 'g');");
  for (int i = 1; i <= 8; i++)
    c.exec("INSERT INTO p (id, k, g) VALUES (" + std::to_string(i) + ", 'k" + std::to_string(i) + "', MakePoint(" +
           std::to_string(i) + ", " + std::to_string(i) + ", 4326))");
}

// The rows of an index against those of a full scan ("" when equal).
std::string rowsDifference(Connection &c, const std::string &indexSql, const std::string &scanSql) {
  const std::vector<std::string> index = c.rows(indexSql), table = c.rows(scanSql);
  if (index == table) return "";
  std::string out = "index:";
  for (const std::string &r : index) out += " " + r;
  out += "\ntable:";
  for (const std::string &r : table) out += " " + r;
  return out;
}

// The R*Tree holds exactly the rows that have a geometry, each with its own rectangle.
std::string indexDifference(Connection &c) {
  return rowsDifference(
      c, "SELECT pkid, CAST(xmin AS INTEGER), CAST(ymin AS INTEGER) FROM idx_p_g ORDER BY pkid",
      "SELECT id, CAST(MbrMinX(g) AS INTEGER), CAST(MbrMinY(g) AS INTEGER) FROM p WHERE g IS NOT NULL ORDER BY id");
}

// Statements that push rows out through the UNIQUE key and the ROWID.
void replaceRows(Connection &c, int round) {
  const std::string x = std::to_string(20 + round);
  c.exec("REPLACE INTO p (id, k, g) VALUES (" + std::to_string(30 + round) + ", 'k" + std::to_string(1 + round % 8) +
         "', MakePoint(" + x + ", " + x + ", 4326))");
  c.exec("INSERT OR REPLACE INTO p (id, k, g) VALUES (" + std::to_string(2 + round % 6) + ", 'n" + x + "', MakePoint(" +
         x + ", 1, 4326))");
  c.exec("UPDATE OR REPLACE p SET k = 'k" + std::to_string(3 + round % 5) +
         "' WHERE id = " + std::to_string(30 + round));
}

struct Hostile {
  const char *name;
  const char *noteName;  // SQL for the table and column of note n
};

TEST(IndexNotes, AMillionNotesFromAStoredTriggerStayBounded) {
  const Hostile kRows[] = {
      {"one name", "'p', 'g'"},
      {"a name per call", "'x_' || n, 'g'"},
      {"a thousand names", "'y_' || (n % 1000), 'g'"},
  };
  for (const Hostile &h : kRows) {
    SCOPED_TRACE(h.name);
    Connection c;
    makeLayer(c);
    replaceRows(c, 0);
    ASSERT_EQ(indexDifference(c), "");
    c.exec(std::string("CREATE TABLE h (id INTEGER PRIMARY KEY);"
                       "CREATE VIEW million AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                       "WHERE n < 1000000) SELECT n FROM c;"
                       "CREATE TRIGGER evil AFTER INSERT ON h BEGIN SELECT count(SpatialIndexNote(") +
           h.noteName + ", n)) FROM million; END");
    c.exec("INSERT INTO h VALUES (1)");
    const quorvex::metadata::IndexNoteCounts kept = indexNoteCounts(c.db);
    EXPECT_LE(kept.notes, kNotesLimit);
    EXPECT_LE(kept.names, kNamesLimit);
    EXPECT_GT(kept.notes, 0u) << "the trigger's notes were not kept at all";
    // The real index is still kept exact, and its own notes are taken by its AFTER triggers.
    for (int round = 1; round <= 3; round++) replaceRows(c, round);
    EXPECT_EQ(indexDifference(c), "");
    EXPECT_EQ(c.error("PRAGMA integrity_check"), "");
  }
}

TEST(IndexNotes, NotesAcrossASavepointRolledBack) {
  Connection c;
  makeLayer(c);
  // Rolled back: the entries the REPLACE removed come back with their rows.
  c.exec("SAVEPOINT s");
  replaceRows(c, 1);
  c.exec("ROLLBACK TO s; RELEASE s");
  EXPECT_EQ(indexDifference(c), "");
  // Rows OR IGNORE skipped leave their notes; rolled back or not, the next REPLACE is exact and
  // its AFTER trigger takes them.
  c.exec("SAVEPOINT s");
  c.exec("INSERT OR IGNORE INTO p (id, k, g) VALUES (1, 'k2', MakePoint(50, 50, 4326))");
  EXPECT_GT(indexNoteCounts(c.db).notes, 0u);
  c.exec("ROLLBACK TO s; RELEASE s");
  replaceRows(c, 2);
  EXPECT_EQ(indexDifference(c), "");
  EXPECT_EQ(indexNoteCounts(c.db).notes, 0u);
  // Inside a transaction rolled back as a whole.
  c.exec("BEGIN");
  replaceRows(c, 3);
  c.exec("ROLLBACK");
  EXPECT_EQ(indexDifference(c), "");
  replaceRows(c, 4);
  EXPECT_EQ(indexDifference(c), "");
}

TEST(IndexNotes, TwoConnectionsKeepTheirOwn) {
  char path[] = "/tmp/index_notes_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::remove(path);
  {
    Connection a(path);
    makeLayer(a);
    Connection b(path);
    a.exec("PRAGMA busy_timeout = 10000");
    b.exec("PRAGMA busy_timeout = 10000");
    // b's skipped row leaves a note on b only.
    b.exec("INSERT OR IGNORE INTO p (id, k, g) VALUES (1, 'k2', MakePoint(50, 50, 4326))");
    EXPECT_GT(indexNoteCounts(b.db).notes, 0u);
    EXPECT_EQ(indexNoteCounts(a.db).notes, 0u);
    for (int round = 1; round <= 4; round++) {
      replaceRows(round % 2 ? a : b, round);
      EXPECT_EQ(indexDifference(a), "") << "round " << round;
      EXPECT_EQ(indexDifference(b), "") << "round " << round;
    }
    EXPECT_EQ(indexNoteCounts(a.db).notes, 0u);
    EXPECT_EQ(indexNoteCounts(b.db).notes, 0u);
  }
  std::remove(path);
  std::remove((std::string(path) + "-journal").c_str());
}

// ---- a file whose triggers the earlier version wrote (tests/fixtures/metadata) ----

std::string earlierTriggers() {
  std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/metadata/earlier_index_triggers.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// roads with its R*Tree and parks with its MBR cache, 50 rows each, under the earlier triggers.
void makeEarlierFile(Connection &c) {
  c.exec(
      "SELECT InitSpatialMetaData(1, 'NONE');"
      "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, "
      "'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '');"
      "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT UNIQUE, z INTEGER);"
      "SELECT AddGeometryColumn('roads', 'geom', 4326, 'POINT', 'XY');"
      "SELECT CreateSpatialIndex('roads', 'geom');"
      "CREATE TABLE parks (id INTEGER PRIMARY KEY, code TEXT UNIQUE, z INTEGER);"
      "SELECT AddGeometryColumn('parks', 'geom', 4326, 'POINT', 'XY');"
      "SELECT CreateMbrCache('parks', 'geom');");
  const std::string text = earlierTriggers();
  ASSERT_NE(text.find("SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom')"), std::string::npos);
  c.exec(text);
  for (const char *t : {"roads", "parks"})
    c.exec(std::string("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 50) INSERT INTO ") +
           t + " SELECT i, 'k' || i, i, MakePoint(i, i, 4326) FROM s");
}

// What the index of a table lacks or holds beyond a full scan of it ("" when equal).
std::string earlierDifference(Connection &c, const std::string &table) {
  const std::string scan = "SELECT id, CAST(MbrMinX(geom) AS INTEGER), CAST(MbrMinY(geom) AS INTEGER) FROM " + table +
                           " WHERE MbrMinX(geom) IS NOT NULL ORDER BY id";
  const std::string index =
      table == "roads"
          ? "SELECT pkid, CAST(xmin AS INTEGER), CAST(ymin AS INTEGER) FROM idx_roads_geom ORDER BY pkid"
          : "SELECT rowid, CAST(MbrMinX(GeomFromText(mbr)) AS INTEGER), CAST(MbrMinY(GeomFromText(mbr)) AS "
            "INTEGER) FROM cache_parks_geom ORDER BY rowid";
  return rowsDifference(c, index, scan);
}

TEST(IndexNotes, AFileOfTheEarlierTriggersStaysWritableAndExact) {
  Connection c;
  makeEarlierFile(c);
  ASSERT_NE(c.integer("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%SpatialIndexKeyValue(''idx_roads_geom''%'"),
            0);
  const char *key[] = {"name", "code"};
  // Each statement through both tables; a key added to each table half way (an expression key
  // and a key on a new column), which the earlier triggers' own lookup does not know.
  const std::vector<std::string> statements = {
      "REPLACE INTO %t (id, %k, geom) VALUES (100, 'k3', MakePoint(300, 300, 4326))",
      "INSERT OR REPLACE INTO %t (id, %k, geom) VALUES (5, 'k5b', MakePoint(500, 500, 4326))",
      "INSERT OR REPLACE INTO %t (id, %k, geom) VALUES (6, 'k7', NULL)",
      "UPDATE OR REPLACE %t SET %k = 'k9' WHERE id = 10",
      "UPDATE %t SET geom = MakePoint(110, 110, 4326) WHERE id = 11",
      "UPDATE OR REPLACE %t SET id = 12 WHERE id = 13",
      "INSERT INTO %t (id, %k, geom) VALUES (200, 'n200', MakePoint(2, 2, 4326)) ON CONFLICT DO NOTHING",
      "INSERT OR IGNORE INTO %t (id, %k, geom) VALUES (201, 'k14', MakePoint(3, 3, 4326))",
      "DELETE FROM %t WHERE id IN (15, 16)",
      "ADD KEYS",
      "REPLACE INTO %t (id, %k, geom) VALUES (300, 'K20', MakePoint(30, 30, 4326))",
      "REPLACE INTO %t (id, %k, z, geom) VALUES (301, 'x301', 21, MakePoint(31, 31, 4326))",
      "UPDATE OR REPLACE %t SET z = 22 WHERE id = 23",
      "REPLACE INTO %t (id, %k, geom) VALUES (302, 'k24', MakePoint(32, 32, 4326))",
      "DELETE FROM %t WHERE id = 25",
  };
  for (int t = 0; t < 2; t++) {
    const std::string table = t == 0 ? "roads" : "parks";
    c.exec("UPDATE " + table + " SET z = id");
    for (std::string sql : statements) {
      SCOPED_TRACE(table + ": " + sql);
      if (sql == "ADD KEYS") {
        c.exec("CREATE UNIQUE INDEX " + table + "_lower ON " + table + " (lower(" + key[t] + "))");
        c.exec("CREATE UNIQUE INDEX " + table + "_z ON " + table + " (z)");
        continue;
      }
      for (size_t at; (at = sql.find("%t")) != std::string::npos;) sql.replace(at, 2, table);
      for (size_t at; (at = sql.find("%k")) != std::string::npos;) sql.replace(at, 2, key[t]);
      c.exec(sql);
      EXPECT_EQ(earlierDifference(c, table), "");
    }
    EXPECT_EQ(c.integer("SELECT count(*) FROM " + table + " WHERE lower(" + key[t] + ") = 'k20'"), 1);
  }
  EXPECT_EQ(indexNoteCounts(c.db).notes, 0u);
  EXPECT_EQ(indexNoteCounts(c.db).sweeps, 0u);
}

// The earlier triggers' check of their keys asks for a sweep only when the table's keys are no
// longer the ones the trigger looks up, and only for the index it names.
TEST(IndexNotes, TheEarlierKeyCheckMarksASweepOnlyWhenAKeyIsNew) {
  Connection c;
  makeEarlierFile(c);
  const std::string last =
      "(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1), (SELECT sql FROM sqlite_master ORDER BY rowid "
      "DESC LIMIT 1)";
  const std::string own = "SELECT SpatialIndexCheckKeys('idx_roads_geom', 'roads', " + last +
                          ", '(\"name\" = NEW.\"name\" COLLATE \"BINARY\")')";
  c.exec(own);
  EXPECT_EQ(indexNoteCounts(c.db).sweeps, 0u);
  // Not the index of that table, or not the trigger's schema: nothing.
  c.exec("SELECT SpatialIndexCheckKeys('idx_parks_geom', 'parks', " + last + ", '')");
  c.exec("SELECT SpatialIndexCheckKeys('idx_roads_geom', 'roads', 1, 'x', '')");
  c.exec("SELECT SpatialIndexCheckKeys('cache_roads_geom', 'roads', " + last + ", '')");
  EXPECT_EQ(indexNoteCounts(c.db).sweeps, 0u);
  c.exec("CREATE UNIQUE INDEX roads_lower ON roads (lower(name))");
  c.exec(own);
  EXPECT_EQ(indexNoteCounts(c.db).sweeps, 1u);
  c.exec("SELECT SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom')");
  EXPECT_EQ(indexNoteCounts(c.db).sweeps, 0u);
  EXPECT_EQ(earlierDifference(c, "roads"), "");
  EXPECT_EQ(c.integer("SELECT count(*) FROM idx_roads_geom"), 50);
}

}  // namespace
