// The functions a spatial index's triggers call, called by a received file's own objects with
// values of their choosing: {a view, a trigger, a CHECK constraint} of the file, ATTACHed beside
// the host's indexed table or opened as main, x {RemoveGone with ROWID, with another column,
// another table, another schema; Note, CheckKeys, KeysStale and TakeNote with forged values; a sweep mark
// through the file's own expression-keyed table of the host's name} x trusted_schema ON and OFF.
// After every case the host's R*Tree (the file's own, when it is opened as main) equals a full
// scan of its table, and a REPLACE through its UNIQUE key keeps it so. The forms that the triggers of
// files written by the earlier version call (which name the index) are in the table too. Then the memory such calls
// can leave: the removed value-copying function is refused, and 2,000 calls with 1 MB values
// leave the connection holding no more than the documented bound.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quorvex/metadata/index_row_deletes.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::Connection;

std::string tempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/index_hostile_XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

const char *kRefSys =
    "SELECT InitSpatialMetaData(1, 'NONE');"
    "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, "
    "'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '');";

// An indexed table named roads with 100 rows and a UNIQUE key, in the schema given.
void makeRoads(Connection &c, int offset) {
  c.exec(kRefSys);
  c.exec(
      "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
      "SELECT AddGeometryColumn('roads', 'geom', 4326, 'POINT', 'XY');"
      "SELECT CreateSpatialIndex('roads', 'geom');");
  c.exec(
      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 100) INSERT INTO roads (id, "
      "name, geom) SELECT i, 'r' || i, MakePoint(i + " +
      std::to_string(offset) + ", i, 4326) FROM s");
}

// What the R*Tree of schema.roads lacks or holds beyond a full scan of the table ("" when equal).
std::string indexDifference(Connection &c, const std::string &schema) {
  const std::string s = "\"" + schema + "\".";
  const std::vector<std::string> index =
      c.rows("SELECT pkid, CAST(xmin AS INTEGER), CAST(ymin AS INTEGER) FROM " + s + "idx_roads_geom ORDER BY pkid");
  const std::vector<std::string> table = c.rows(
      "SELECT id, CAST(MbrMinX(geom) AS INTEGER), CAST(MbrMinY(geom) AS "
      "INTEGER) FROM " +
      s + "roads WHERE MbrMinX(geom) IS NOT NULL ORDER BY id");
  if (index == table && !index.empty()) return "";
  return "index holds " + std::to_string(index.size()) + " entries, the table " + std::to_string(table.size()) +
         " rows with a rectangle";
}

// A call of SpatialIndexCheckKeys with the given first arguments (`given` of them), the rest NULL.
std::string checkKeys(const std::string &args, int given) {
  std::string out = "SpatialIndexCheckKeys(" + args;
  for (int i = given; i < 127; i++) out += ", NULL";
  return out + ")";
}

// The calls a stored object makes, each over the numbers 1..100 (n): an SQL expression.
struct Payload {
  std::string name, sql;
};

const char *kLast =
    "(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1), (SELECT sql FROM sqlite_master ORDER BY rowid "
    "DESC LIMIT 1)";

std::vector<Payload> payloads() {
  return {
      {"RemoveGone with rowid",
       "SpatialIndexNote('roads', 'rowid', n) || SpatialIndexRemoveGone('roads', 'rowid') || "
       "SpatialIndexNote('roads', 'geom', n) || SpatialIndexRemoveGone('roads', 'rowid')"},
      {"RemoveGone with another column",
       "SpatialIndexNote('roads', 'name', n) || SpatialIndexRemoveGone('roads', 'name')"},
      {"RemoveGone with another table",
       "SpatialIndexNote('other', 'geom', n) || SpatialIndexRemoveGone('other', 'geom')"},
      {"RemoveGone of the host's table from another schema",
       "SpatialIndexNote('roads', 'geom', n) || SpatialIndexNote('ROADS', 'GEOM', n) || "
       "SpatialIndexRemoveGone('roads', 'geom') || SpatialIndexRemoveGone('ROADS', 'GEOM')"},
      {"Note, CheckKeys, KeysHeld and TakeNote forged",
       "SpatialIndexNote('roads', 'geom', -n) || " +
           checkKeys("'roads', 'geom', n, 'x', '(1)', NULL, 2, n, 'r' || n", 9) + " || " +
           checkKeys(std::string("'roads', 'geom', ") + kLast + ", '', n, 3, n, 'r' || n, NULL, n, 'q', NULL", 13) +
           " || " + checkKeys("'roads', 'geom', n, 'x', '', n, 1000, n", 8) +
           " || SpatialIndexKeysHeld('roads', 'geom') || SpatialIndexTakeNote('roads', 'geom') || "
           "SpatialIndexRemoveGone('roads', 'geom')"},
      // The check the triggers run every row: its verdicts are cached and it may mark sweeps.
      {"KeysStale forged",
       "SpatialIndexKeysStale('roads', 'geom', n, 'x', '(1)', 2) || SpatialIndexKeysStale('roads', 'geom', " +
           std::string(kLast) + ", '', n) || SpatialIndexKeysStale('fx', 'geom', " + kLast +
           ", '', 1) || SpatialIndexKeysStale('ROADS', 'geom', " + kLast +
           ", '(\"roads\".\"name\" = NEW.\"name\")', -5) || SpatialIndexKeysStale('roads', 'geom', NULL, NULL, "
           "NULL, NULL) || SpatialIndexKeysStale('roads', 'geom', 'n', zeroblob(10), n, 1e300) || "
           "SpatialIndexRemoveGone('roads', 'geom') || SpatialIndexRemoveGone('fx', 'geom')"},
      {"sweep mark through the file's expression-keyed table",
       checkKeys(std::string("'roads', 'geom', ") + kLast + ", '', NULL, 1, n", 8) + " || " +
           checkKeys(std::string("'fx', 'geom', ") + kLast + ", '', NULL, 1, n", 8) +
           " || SpatialIndexRemoveGone('roads', 'geom') || SpatialIndexRemoveGone('fx', 'geom')"},
      // The forms the triggers of files written by the earlier version call, which name the index.
      {"earlier RemoveGone with rowid, another column, table or index",
       "SpatialIndexNote('idx_roads_geom', n) || SpatialIndexNote('IDX_ROADS_GEOM', n) || "
       "SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'rowid') || "
       "SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'name') || "
       "SpatialIndexRemoveGone('idx_roads_geom', 'other', 'geom') || "
       "SpatialIndexRemoveGone('idx_fx_geom', 'roads', 'geom') || "
       "SpatialIndexRemoveGone('cache_roads_geom', 'roads', 'geom') || "
       "SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom') || "
       "SpatialIndexRemoveGone('IDX_ROADS_GEOM', 'ROADS', 'GEOM')"},
      {"earlier Note, KeyValue and CheckKeys forged",
       "SpatialIndexNote('idx_roads_geom', -n) || SpatialIndexNote('idx_roads_name', n) || "
       "SpatialIndexKeyValue('idx_roads_geom', 'name', 'r' || n) || "
       "SpatialIndexCheckKeys('idx_roads_geom', 'roads', n, 'x', '(1)') || "
       "SpatialIndexCheckKeys('idx_roads_geom', 'roads', " +
           std::string(kLast) +
           ", '') || "
           "SpatialIndexCheckKeys('idx_fx_geom', 'fx', " +
           kLast + ", '') || SpatialIndexCheckKeys('idx_roads_geom', 'fx', " + kLast +
           ", '') || SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom') || "
           "SpatialIndexRemoveGone('idx_fx_geom', 'fx', 'geom') || SpatialIndexRemoveGone('roads', 'geom')"},
  };
}

const char *kObjects[] = {"view", "trigger", "CHECK"};

// A CHECK constraint may hold no subquery: the schema's last object is written as constants.
std::string checkForm(std::string sql) {
  for (const char *sub : {"(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1)"}) {
    for (size_t at; (at = sql.find(sub)) != std::string::npos;) sql.replace(at, std::strlen(sub), "n");
  }

  const char *last = "(SELECT sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1)";
  for (size_t at; (at = sql.find(last)) != std::string::npos;) sql.replace(at, std::strlen(last), "'x'");
  return sql;
}

// The received file: its own roads (other rectangles, a key on a column added after the index,
// so that its checks ask for a sweep), an expression-keyed indexed table, and the hostile object.
void makeReceived(const std::string &path, const Payload &p, const std::string &object) {
  std::remove(path.c_str());
  Connection w(path.c_str());
  makeRoads(w, 1000);
  w.exec(
      "ALTER TABLE roads ADD COLUMN z;"
      "CREATE UNIQUE INDEX roads_z ON roads (z);"
      "CREATE TABLE fx (id INTEGER PRIMARY KEY, name TEXT);"
      "CREATE UNIQUE INDEX fx_name ON fx (lower(name));"
      "SELECT AddGeometryColumn('fx', 'geom', 4326, 'POINT', 'XY');"
      "SELECT CreateSpatialIndex('fx', 'geom');"
      "INSERT INTO fx (name, geom) VALUES ('a', MakePoint(1, 1, 4326)), ('b', MakePoint(2, 2, 4326));"
      "CREATE TABLE h (id INTEGER PRIMARY KEY);");
  const std::string series =
      "(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 100) SELECT count(" + p.sql +
      ") FROM s)";
  if (object == "view")
    w.exec("CREATE VIEW v AS SELECT " + series + " AS x");
  else if (object == "trigger")
    w.exec("CREATE TRIGGER ht AFTER INSERT ON h BEGIN SELECT " + series + "; END");
  else
    w.exec("CREATE TABLE ck (id INTEGER PRIMARY KEY, n INTEGER CHECK (" + checkForm(p.sql) + " IS NULL OR 1))");
}

std::string runObject(Connection &c, const std::string &object, const std::string &schema) {
  const std::string s = "\"" + schema + "\".";
  if (object == "view") return c.error("SELECT * FROM " + s + "v");
  if (object == "trigger") return c.error("INSERT INTO " + s + "h DEFAULT VALUES");
  return c.error(
      "INSERT INTO " + s +
      "ck (n) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 100) SELECT n FROM s");
}

TEST(IndexHostile, StoredCallsNeverLeaveTheHostIndexOffAFullScan) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string host = dir + "/host.sqlite", received = dir + "/received.sqlite";
  int cases = 0;
  for (const Payload &p : payloads())
    for (const char *object : kObjects)
      for (bool asMain : {false, true})
        for (int trusted : {1, 0}) {
          const std::string what = p.name + ", " + object + ", " + (asMain ? "opened as main" : "attached") +
                                   ", trusted_schema " + std::to_string(trusted);
          SCOPED_TRACE(what);
          makeReceived(received, p, object);
          std::remove(host.c_str());
          {
            Connection h(host.c_str());
            makeRoads(h, 0);
          }
          Connection c(asMain ? received.c_str() : host.c_str());
          const std::string schema = asMain ? "main" : "main";
          if (!asMain) c.exec("ATTACH '" + received + "' AS r");
          c.exec("PRAGMA trusted_schema = " + std::to_string(trusted));
          ASSERT_EQ(indexDifference(c, schema), "");
          const std::string target = asMain ? "main" : "r";
          // The call may be refused or fail; what counts is the host's index afterwards.
          runObject(c, object, target);
          runObject(c, object, target);
          EXPECT_EQ(indexDifference(c, schema), "");
          if (!asMain) {
            EXPECT_EQ(indexDifference(c, "r"), "") << "the received file's own index";
          }
          // A REPLACE through the UNIQUE key (and one pushing out a row by its ROWID) stays exact.
          if (trusted == 1) {
            EXPECT_EQ(c.error("REPLACE INTO main.roads (id, name, geom) VALUES (500, 'r7', MakePoint(70, 70, 4326))"),
                      "");
            EXPECT_EQ(c.error("REPLACE INTO main.roads (id, name, geom) VALUES (8, 'r8b', MakePoint(80, 80, 4326))"),
                      "");
            EXPECT_EQ(indexDifference(c, schema), "");
          }
          cases++;
        }
  EXPECT_EQ(cases, 9 * 3 * 2 * 2);
  std::remove(host.c_str());
  std::remove(received.c_str());
  ::rmdir(dir.c_str());
}

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The bound docs/hosting.md gives for what one connection keeps between the triggers.
constexpr size_t kDocumentedBound = 24u << 20;

TEST(IndexHostile, MegabyteValuesLeaveTheConnectionWithinItsBound) {
  EXPECT_LE(quorvex::metadata::indexNoteByteBound(), kDocumentedBound);
  Connection c;
  makeRoads(c, 0);
  // The function that kept copies of its values keeps nothing now (earlier files' triggers call it).
  EXPECT_EQ(c.integer("SELECT SpatialIndexKeyValue('idx_roads_geom', 'name', zeroblob(1000000)) IS NULL"), 1);
  const long before = residentBytes();
  // 2,000 calls with 1 MB values in every text position, as a stored view would make them.
  c.exec(std::string(
             "CREATE VIEW big AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2000) ") +
         "SELECT count(" +
         checkKeys("printf('%.*c', 1000000, 'x') || n, 'geom', n, printf('%.*c', 1000000, 'y') || n, printf('%.*c', "
                   "1000000, 'z') || n, NULL, 1, zeroblob(1000000)",
                   8) +
         ") + count(coalesce(SpatialIndexNote(printf('%.*c', 1000000, 't') || n, printf('%.*c', 1000000, 'c') || n, "
         "n), 1)) + count(" +
         checkKeys("'roads', 'geom', n, printf('%.*c', 1000000, 'y') || n, '', NULL, 1, zeroblob(1000000)", 8) +
         ") + count(coalesce(SpatialIndexKeyValue('idx_roads_geom', printf('%.*c', 1000000, 'k') || n, "
         "zeroblob(1000000)), 1)) + count(coalesce(SpatialIndexCheckKeys(printf('%.*c', 1000000, 'i') || n, "
         "'roads', n, printf('%.*c', 1000000, 'y') || n, printf('%.*c', 1000000, 'z') || n), 1)) + "
         "count(coalesce(SpatialIndexCheckKeys('idx_roads_geom', 'roads', (SELECT rowid FROM sqlite_master ORDER "
         "BY rowid DESC LIMIT 1), (SELECT sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1), printf('%.*c', "
         "1000000, 'z') || n), 1)) + count(coalesce(SpatialIndexNote('idx_roads_geom', n), 1)) + "
         "count(SpatialIndexKeysStale(printf('%.*c', 1000000, 's') || n, 'geom', n, printf('%.*c', 1000000, 'y'), "
         "printf('%.*c', 1000000, 'z') || n, 1)) + count(SpatialIndexKeysStale('roads', 'geom', n, printf('%.*c', "
         "1000000, 'y') || n, '', 1)) FROM s");
  EXPECT_EQ(c.integer("SELECT * FROM big"), 18000);
  const quorvex::metadata::IndexNoteCounts kept = quorvex::metadata::indexNoteCounts(c.db);
  EXPECT_LE(kept.bytes, quorvex::metadata::indexNoteByteBound());
  EXPECT_LE(kept.notes, 4000u);  // 2,000 calls of each form of SpatialIndexNote
  const long grown = residentBytes() - before;
#if defined(__SANITIZE_ADDRESS__)
  // ASan keeps freed blocks in quarantine (256 MB by default) before they are reused.
  const long allowance = 256l << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  const long allowance = 256l << 20;
#else
  const long allowance = 0;
#endif
#else
  const long allowance = 0;
#endif
  EXPECT_LE(grown, static_cast<long>(kDocumentedBound) + (32l << 20) + allowance)
      << "resident memory grew by " << grown << " bytes";
  // The table's own index is still exact and its REPLACE too.
  c.exec("REPLACE INTO roads (id, name, geom) VALUES (500, 'r7', MakePoint(70, 70, 4326))");
  EXPECT_EQ(indexDifference(c, "main"), "");
}

}  // namespace
