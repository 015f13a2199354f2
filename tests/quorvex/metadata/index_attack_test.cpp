// Attacks on the functions a spatial index's triggers call, and on the triggers' key lookups:
// after each case the R*Tree must equal a full scan of its table (every row with a rectangle,
// nothing else), and a write must cost the same whatever rows the table holds.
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

std::string tempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/index_attack_XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

// What the R*Tree idx_<table>_<column> holds beyond or lacks against a full scan ("" when equal).
std::string indexDifference(Connection &c, const std::string &table, const std::string &column,
                            const std::string &schema = "main") {
  const std::string s = "\"" + schema + "\".";
  const std::vector<std::string> index =
      c.rows("SELECT pkid FROM " + s + "\"idx_" + table + "_" + column + "\" ORDER BY pkid");
  const std::vector<std::string> rows = c.rows("SELECT rowid FROM " + s + "\"" + table + "\" WHERE MbrMinX(\"" +
                                               column + "\") IS NOT NULL ORDER BY rowid");
  return metadata_test::indexRowsDifference(index, rows);
}

// The virtual machine instructions one statement takes, its triggers and the statements the
// functions they call prepare included (counted by the progress handler, every 10).
long long instructions(Connection &c, const std::string &sql) {
  long long ticks = 0;
  sqlite3_progress_handler(
      c.db, 10,
      [](void *p) {
        ++*static_cast<long long *>(p);
        return 0;
      },
      &ticks);
  const std::string err = c.error(sql);
  sqlite3_progress_handler(c.db, 0, nullptr, nullptr);
  EXPECT_EQ(err, "") << sql;
  return ticks * 10;
}

void initMetadata(Connection &c) { c.exec("SELECT InitSpatialMetadata(1)"); }

// n rows (id, name 'n<id>', geom POINT(id id)) written in one transaction.
void fill(Connection &c, const std::string &table, int n, const std::string &extra = "",
          const std::string &values = "") {
  c.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
         ") INSERT INTO " + table + " (id, name, geom" + extra + ") SELECT i, 'n' || i, MakePoint(i, i, 4326)" +
         values + " FROM s");
}

// ---- notes: what a stored object leaves behind ----

// A received file's view, read once, calls SpatialIndexNote for 4,095 names of its own (or
// 1,048,575 notes): the host's next REPLACE on a table with two indexed columns notes a row for
// each column at the bound. The notes noted longest ago go, never the first column's note of the
// same row, and the replaced row loses its entry in both indexes.
TEST(IndexAttack, ForeignNotesNeverPushOutTheNotesOfTheRowBeingWritten) {
  struct Fill {
    const char *what, *body;
  } fills[] = {
      {"4,095 names",
       "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 4095) SELECT "
       "count(coalesce(SpatialIndexNote('x' || i, 'g', 1), 1)) AS n FROM s"},
      {"1,048,575 notes",
       "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 1048574) SELECT "
       "count(coalesce(SpatialIndexNote('x' || (i / 65536), 'g', 1), 1)) AS n FROM s"},
  };
  for (const Fill &f : fills) {
    SCOPED_TRACE(f.what);
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string received = dir + "/received.sqlite";
    {
      Connection w(received.c_str());
      const std::string body = f.body;
      w.exec("CREATE VIEW v AS " + body);
    }
    Connection c;
    initMetadata(c);
    c.exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
        "SELECT AddGeometryColumn('t', 'g1', 4326, 'POINT', 'XY');"
        "SELECT AddGeometryColumn('t', 'g2', 4326, 'POINT', 'XY');"
        "SELECT CreateSpatialIndex('t', 'g1');"
        "SELECT CreateSpatialIndex('t', 'g2');"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10) INSERT INTO t SELECT i, 'r' || "
        "i, MakePoint(i, i, 4326), MakePoint(i, i, 4326) FROM s");
    c.exec("ATTACH '" + received + "' AS r");
    c.exec("PRAGMA trusted_schema = OFF");
    EXPECT_GT(c.integer("SELECT n FROM r.v"), 0);
    c.exec("DETACH r");
    c.exec("PRAGMA trusted_schema = ON");
    // Row 3 is pushed out through the UNIQUE name.
    c.exec("REPLACE INTO t VALUES (100, 'r3', MakePoint(50, 50, 4326), MakePoint(50, 50, 4326))");
    EXPECT_EQ(indexDifference(c, "t", "g1"), "");
    EXPECT_EQ(indexDifference(c, "t", "g2"), "");
    std::remove(received.c_str());
    ::rmdir(dir.c_str());
  }
}

// ---- keys made after the index, found by SpatialIndexCheckKeys ----

// When the BEFORE INSERT trigger's lookup of the keys it was made with holds conditions on the
// new values alone that are false (a NULL in the written key: "t.a = NEW.a AND t.a IS NOT NULL";
// a value outside a partial key's WHERE), SQLite decides that statement before running it: the
// check of keys made since is a statement of its own, so a key made since is still looked up and
// the row REPLACE pushes out through it loses its entry (R*Tree and MBR cache alike).
TEST(IndexAttack, KeyMadeSinceFoundWhenTheWrittenLookupCannotMatch) {
  struct Case {
    const char *what, *before, *since, *replace;
  } cases[] = {
      {"NULL in the written key", "CREATE UNIQUE INDEX ka ON t (a)", "CREATE UNIQUE INDEX kb ON t (b)",
       "REPLACE INTO t (a, b, geom) VALUES (NULL, 4, MakePoint(3, 5, 4326))"},
      {"outside a partial key", "CREATE UNIQUE INDEX kp ON t (b) WHERE b > 2", "CREATE UNIQUE INDEX kx ON t (a + b)",
       "REPLACE INTO t (a, b, geom) VALUES (2, 2, MakePoint(3, 5, 4326))"},
      {"INSERT OR REPLACE, NULL in the written key", "CREATE UNIQUE INDEX ka ON t (a)",
       "CREATE UNIQUE INDEX kb ON t (b)",
       "INSERT OR REPLACE INTO t (a, b, geom) VALUES (NULL, 4, MakePoint(3, 5, 4326))"},
  };
  for (const Case &k : cases)
    for (const char *maker : {"CreateSpatialIndex", "CreateMbrCache"}) {
      SCOPED_TRACE(std::string(k.what) + ", " + maker);
      Connection c;
      initMetadata(c);
      c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)");
      c.exec(k.before);
      c.exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
      EXPECT_EQ(c.integer(std::string("SELECT ") + maker + "('t', 'geom')"), 1);
      c.exec("INSERT INTO t (id, a, b, geom) VALUES (6, 0, 4, MakePoint(0, 6, 4326))");
      c.exec(k.since);
      c.exec(k.replace);
      EXPECT_EQ(c.integer("SELECT count(*) FROM t"), 1);
      const std::string index = std::string(maker) == "CreateMbrCache" ? "SELECT rowid FROM cache_t_geom ORDER BY 1"
                                                                       : "SELECT pkid FROM idx_t_geom ORDER BY 1";
      EXPECT_EQ(c.rows(index), c.rows("SELECT id FROM t WHERE MbrMinX(geom) IS NOT NULL ORDER BY 1"));
    }
}

// An indexed table t with a UNIQUE key on a and row 6 (a 1, b 4).
void keyedTable(Connection &c) {
  initMetadata(c);
  c.exec(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER);"
      "CREATE UNIQUE INDEX ka ON t (a);"
      "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');"
      "SELECT CreateSpatialIndex('t', 'geom');"
      "INSERT INTO t (id, a, b, geom) VALUES (6, 1, 4, MakePoint(0, 6, 4326))");
}

// The same key made since, where the written lookup can match: found (what holds).
TEST(IndexAttack, KeyMadeSinceFoundWhenTheWrittenLookupCanMatch) {
  Connection c;
  keyedTable(c);
  c.exec(
      "CREATE UNIQUE INDEX kb ON t (b);"
      "REPLACE INTO t (a, b, geom) VALUES (9, 4, MakePoint(3, 5, 4326))");
  EXPECT_EQ(indexDifference(c, "t", "geom"), "");
}

// A stored object that calls the key check with the object the host's schema will end in next
// (its rowid and text can be foreseen) and the host trigger's own keys: no schema ends in that
// object yet, so no answer is kept for it; when the host makes that key, its trigger finds it,
// and REPLACE through it removes the pushed-out row's entry.
TEST(IndexAttack, ForgedLastObjectNeverStandsForAKeyMadeLater) {
  Connection c;
  keyedTable(c);
  // The keys as the trigger hands them over: the literal after the two reads of the last object.
  const std::string trigger = c.rows("SELECT sql FROM sqlite_master WHERE name = 'ggi_t_geom'").at(0);
  const std::string head = "SpatialIndexKeysStale('t', 'geom',\n";
  size_t at = trigger.find(head);
  ASSERT_NE(at, std::string::npos);
  at = trigger.find("LIMIT 1),\n'", trigger.find("LIMIT 1),\n", at) + 1);
  ASSERT_NE(at, std::string::npos);
  at += std::string("LIMIT 1),\n").size();
  const size_t end = trigger.find("', ", at);
  const std::string keys = trigger.substr(at, end + 1 - at);
  const std::string next = std::to_string(c.integer("SELECT max(rowid) + 1 FROM sqlite_master"));
  const std::string made = "CREATE UNIQUE INDEX kb ON t (b)";
  std::string forged = "SELECT SpatialIndexKeysStale('t', 'geom', " + next + ", '" + made + "', " + keys + ", 4)";
  EXPECT_EQ(c.integer(forged), 0) << "no schema ends in the object named";
  c.exec(made);
  ASSERT_EQ(c.rows("SELECT rowid, sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1").at(0), next + "|" + made);
  c.exec("REPLACE INTO t (a, b, geom) VALUES (9, 4, MakePoint(3, 5, 4326))");
  EXPECT_EQ(c.integer("SELECT count(*) FROM t"), 1);
  EXPECT_EQ(indexDifference(c, "t", "geom"), "");
}

// ---- cost: keys the triggers cannot hand over ----

// Instructions of one INSERT, one REPLACE through a UNIQUE key and one UPDATE of a column no key
// reads, at 1,000 and 8,000 rows; rebuilt triggers do not help.
struct Costs {
  long long insert = 0, replace = 0, update = 0;
};

Costs costsAt(const std::string &create, int rows, const std::string &keyColumn, bool attachTwin,
              const std::string &dir) {
  Costs out;
  const std::string host = dir + "/host.sqlite";
  std::remove(host.c_str());
  {
    Connection c(host.c_str());
    initMetadata(c);
    c.exec(create);
    // Filled before the index is made: a sweeping fill would itself be quadratic.
    c.exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
    fill(c, "t", rows, ", " + keyColumn, ", 'k' || i");
    EXPECT_EQ(c.integer("SELECT CreateSpatialIndex('t', 'geom')"), 1);
    EXPECT_EQ(c.integer("SELECT RebuildGeometryTriggers('t', 'geom')"), 1);
  }
  Connection c(host.c_str());
  if (attachTwin) c.exec("ATTACH '" + dir + "/twin.sqlite' AS r");
  const std::string next = std::to_string(rows + 1);
  out.insert = instructions(c, "INSERT INTO t (id, name, " + keyColumn + ", geom) VALUES (" + next + ", 'x', 'kx', " +
                                   "MakePoint(1, 1, 4326))");
  out.replace = instructions(c, "REPLACE INTO t (id, name, " + keyColumn + ", geom) VALUES (" +
                                    std::to_string(rows + 2) + ", 'y', 'k7', MakePoint(2, 2, 4326))");
  out.update = instructions(c, "UPDATE t SET name = 'z' WHERE id = 5");
  EXPECT_EQ(indexDifference(c, "t", "geom"), "");
  return out;
}

void expectFlat(const char *what, const Costs &small, const Costs &large) {
  SCOPED_TRACE(what);
  // Eight times the rows: an index search grows by a few instructions, a sweep eightfold.
  EXPECT_LT(large.insert, small.insert * 2) << small.insert << " -> " << large.insert;
  EXPECT_LT(large.replace, small.replace * 2) << small.replace << " -> " << large.replace;
  EXPECT_LT(large.update, small.update * 2) << small.update << " -> " << large.update;
}

std::string wideTable() {
  std::string sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT";
  for (int i = 0; i < 70; i++) sql += ", c" + std::to_string(i) + " INTEGER";
  return sql + ", k70 TEXT UNIQUE)";
}

// A UNIQUE key on a generated column, or past a 70-column table's 60th column (whose values the
// triggers do not hand over for keys made since): the triggers' own lookup reads NEW of any
// column, so writes cost the same at any size. Swept, as before, each write cost about 14,700 /
// 114,000 instructions at 1,000 / 8,000 rows.
TEST(IndexAttack, KeyOnAGeneratedOrLateColumnCostsTheSameAtAnySize) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char *what;
    std::string create, key;
  } cases[] = {
      {"a key on a generated column",
       "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT, up TEXT GENERATED ALWAYS AS (upper(k)) VIRTUAL "
       "UNIQUE)",
       "k"},
      {"a key past the 60th column", wideTable(), "k70"},
  };
  for (const Case &k : cases)
    expectFlat(k.what, costsAt(k.create, 1000, k.key, false, dir), costsAt(k.create, 8000, k.key, false, dir));
  std::remove((dir + "/host.sqlite").c_str());
  ::rmdir(dir.c_str());
}

// Without such a key the same writes stay flat (what holds).
TEST(IndexAttack, KeysHandedOverCostTheSameAtAnySize) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string create = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT UNIQUE)";
  expectFlat("a key on a column", costsAt(create, 1000, "k", false, dir), costsAt(create, 8000, "k", false, dir));
  std::remove((dir + "/host.sqlite").c_str());
  ::rmdir(dir.c_str());
}

// A received file, only ATTACHed (no stored object of it runs), whose table has the host's name,
// whose last schema object is the host's (both made by CreateSpatialIndex, both end in the
// R*Tree's "_parent" table at the same rowid), and whose keys differ: the key check cannot tell
// the two schemas apart, so the trigger's own lookup gives way to lookups in both. A key of the
// file's on values the triggers do not hand over has the file's own index swept, never the
// host's: host writes cost the same at any size (swept, they cost about 18,000 / 118,000
// instructions at 1,000 / 8,000 rows), and the host's REPLACE through its own key still removes
// the pushed-out row's entry, also when the file's keys are ones the host's trigger can look up.
TEST(IndexAttack, AttachedTwinOfTheHostsTableLeavesHostWritesFlatAndExact) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string create = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT UNIQUE)";
  struct Twin {
    const char *what, *create;
  } twins[] = {
      {"a key on a generated column",
       "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT, up TEXT GENERATED ALWAYS AS (upper(k)) "
       "VIRTUAL UNIQUE)"},
      {"a key on another column", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, k TEXT)"},
      {"no key", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, k TEXT); CREATE INDEX t_k ON t (k)"},
  };
  const Costs alone1k = costsAt(create, 1000, "k", false, dir);
  for (const Twin &twin : twins) {
    SCOPED_TRACE(twin.what);
    std::remove((dir + "/twin.sqlite").c_str());
    {
      Connection w((dir + "/twin.sqlite").c_str());
      initMetadata(w);
      w.exec(twin.create);
      w.exec(
          "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');"
          "SELECT CreateSpatialIndex('t', 'geom');"
          "SELECT RebuildGeometryTriggers('t', 'geom');");
    }
    const Costs twin1k = costsAt(create, 1000, "k", true, dir);
    const Costs twin8k = costsAt(create, 8000, "k", true, dir);
    // The precondition of the attack: the two schemas end in the same object.
    {
      Connection c((dir + "/host.sqlite").c_str());
      c.exec("ATTACH '" + dir + "/twin.sqlite' AS r");
      EXPECT_EQ(c.rows("SELECT rowid, sql FROM main.sqlite_master ORDER BY rowid DESC LIMIT 1"),
                c.rows("SELECT rowid, sql FROM r.sqlite_master ORDER BY rowid DESC LIMIT 1"));
    }
    expectFlat("attached twin", twin1k, twin8k);
    EXPECT_LT(twin1k.insert, alone1k.insert * 2) << alone1k.insert << " alone, " << twin1k.insert << " with the twin";
    EXPECT_LT(twin1k.replace, alone1k.replace * 2)
        << alone1k.replace << " alone, " << twin1k.replace << " with the twin";
  }
  for (const char *f : {"/host.sqlite", "/twin.sqlite"}) std::remove((dir + f).c_str());
  ::rmdir(dir.c_str());
}

// Seeded random statements (INSERT, REPLACE, INSERT OR IGNORE, UPDATE OR REPLACE of a key, of
// an unkeyed column, of the geometry, of the ROWID, DELETE) on tables whose UNIQUE keys are on a
// generated column, an expression and a column, with a key made on another column halfway
// (the triggers then hand their values over): after every statement the R*Tree and the MBR
// cache equal a full scan of the table.
TEST(IndexAttack, RandomWritesKeepTheIndexExactWhateverTheKeys) {
  for (const char *maker : {"CreateSpatialIndex", "CreateMbrCache"})
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(maker) + ", seed " + std::to_string(seed));
      Connection c;
      initMetadata(c);
      c.exec(
          "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, tag INTEGER, up TEXT GENERATED ALWAYS AS "
          "(upper(b)) VIRTUAL UNIQUE);"
          "CREATE UNIQUE INDEX t_a ON t (a % 7, tag);"
          "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');");
      ASSERT_EQ(c.integer(std::string("SELECT ") + maker + "('t', 'geom')"), 1);
      const std::string index = std::string(maker) == "CreateMbrCache" ? "SELECT rowid FROM cache_t_geom ORDER BY 1"
                                                                       : "SELECT pkid FROM idx_t_geom ORDER BY 1";
      unsigned state = seed * 2654435761u;
      auto next = [&](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
      };
      auto value = [&](unsigned n) { return std::to_string(next(n)); };
      auto point = [&]() {
        return next(5) == 0 ? std::string("NULL") : "MakePoint(" + value(50) + ", " + value(50) + ", 4326)";
      };
      int done = 0;
      for (int i = 0; i < 400; i++) {
        if (i == 200) c.exec("CREATE UNIQUE INDEX t_tag ON t (tag, a)");
        std::string sql;
        switch (next(8)) {
          case 0: sql = "INSERT OR IGNORE INTO t (id, a, b, tag, geom) VALUES (" + value(40) + ", "; break;
          case 1: sql = "REPLACE INTO t (id, a, b, tag, geom) VALUES (" + value(40) + ", "; break;
          case 2: sql = "INSERT OR REPLACE INTO t (a, b, tag, geom) VALUES ("; break;
          case 3: sql = "UPDATE OR REPLACE t SET b = 'k" + value(60) + "' WHERE id = " + value(40); break;
          case 4:
            sql = "UPDATE OR REPLACE t SET tag = " + value(8) + ", a = " + value(30) + " WHERE id = " + value(40);
            break;
          case 5: sql = "UPDATE OR REPLACE t SET geom = " + point() + " WHERE id = " + value(40); break;
          case 6: sql = "UPDATE OR REPLACE t SET id = " + value(40) + " WHERE id = " + value(40); break;
          default: sql = "DELETE FROM t WHERE id = " + value(40); break;
        }
        if (sql.back() == ' ' || sql.back() == '(')
          sql += value(30) + ", 'k" + value(60) + "', " + value(4) + ", " + point() + ")";
        // A statement may fail on a key (the ROWID update, or OR IGNORE aside); the index must hold either way.
        if (c.error(sql).empty()) done++;
        ASSERT_EQ(c.rows(index), c.rows("SELECT id FROM t WHERE MbrMinX(geom) IS NOT NULL ORDER BY 1"))
            << "after " << sql;
      }
      EXPECT_GT(done, 300);
      EXPECT_GT(c.integer("SELECT count(*) FROM t WHERE MbrMinX(geom) IS NOT NULL"), 5);
    }
}

// ---- forged calls that hold ----

// Stored calls with names in other cases and quotings, the ROWID's other names, a column whose
// rectangle is NULL, a table of the host's name in a schema of its own with a forged
// registration naming the host's index, and a disabled index: no live entry goes.
TEST(IndexAttack, ForgedNamesRemoveNoLiveEntry) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string received = dir + "/received.sqlite";
  {
    Connection w(received.c_str());
    initMetadata(w);
    // The file's own "roads" without rows, registered enabled with an R*Tree of the host's index name.
    w.exec(
        "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT);"
        "SELECT AddGeometryColumn('roads', 'geom', 4326, 'POINT', 'XY');"
        "SELECT CreateSpatialIndex('roads', 'geom');"
        "CREATE TABLE \"ROADS\"\"x\" (id INTEGER PRIMARY KEY, geom BLOB);"
        "CREATE VIEW v AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 120) SELECT "
        "count(coalesce(SpatialIndexNote(t, c, n), 1) + coalesce(SpatialIndexRemoveGone(t, c), 1)) AS k FROM s, "
        "(SELECT 'roads' AS t, 'geom' AS c UNION ALL SELECT 'ROADS', 'GEOM' UNION ALL SELECT 'Roads', 'Geom' UNION "
        "ALL SELECT '\"roads\"', 'geom' UNION ALL SELECT 'roads', 'rowid' UNION ALL SELECT 'roads', 'oid' UNION ALL "
        "SELECT 'roads', '_rowid_' UNION ALL SELECT 'roads', 'other' UNION ALL SELECT 'ROADS\"x', 'geom' UNION ALL "
        "SELECT 'main.roads', 'geom' UNION ALL SELECT 'roads_geom', '' UNION ALL SELECT 'roads', 'geom ')");
  }
  for (int trusted : {1, 0})
    for (bool disabled : {false, true}) {
      SCOPED_TRACE("trusted_schema " + std::to_string(trusted) + (disabled ? ", index disabled" : ""));
      Connection c;
      initMetadata(c);
      c.exec(
          "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT UNIQUE, other BLOB);"
          "SELECT AddGeometryColumn('roads', 'geom', 4326, 'POINT', 'XY');"
          "SELECT CreateSpatialIndex('roads', 'geom');");
      fill(c, "roads", 100);
      // Row 100's rectangle goes NULL: its entry goes with it.
      c.exec("UPDATE roads SET geom = NULL WHERE id = 100");
      if (disabled) c.exec("UPDATE geometry_columns SET spatial_index_enabled = 0 WHERE f_table_name = 'roads'");
      c.exec("ATTACH '" + received + "' AS r");
      c.exec("PRAGMA trusted_schema = " + std::to_string(trusted));
      EXPECT_EQ(c.integer("SELECT k FROM r.v"), 120 * 12);
      EXPECT_EQ(indexDifference(c, "roads", "geom"), "");
      c.exec("PRAGMA trusted_schema = ON");
      c.exec("REPLACE INTO roads (id, name, geom) VALUES (500, 'n7', MakePoint(7, 7, 4326))");
      if (!disabled) {
        EXPECT_EQ(indexDifference(c, "roads", "geom"), "");
      }
    }
  std::remove(received.c_str());
  ::rmdir(dir.c_str());
}


// An UPDATE of a column that is neither the geometry nor in a key, against the same table with
// a plain trigger set that does what every indexed column's triggers do (the check of the new
// value before every UPDATE, the time stamp after it) and rewrites the rectangle only on an
// UPDATE OF the geometry. The column's own triggers hand the values over only when the keys
// changed since they were made, look nothing up when no key's column changed, and leave the
// row's entry alone when neither its rectangle nor its ROWID moved: what is left is the check of
// the keys (one read of the schema's last object), the statements whose constant conditions
// fail, and one call of SpatialIndexRemoveGone. 2,000 rows: about 140 instructions against 80
// (handing over the values every row and rewriting the entry, 460). A key made since on that
// column is still seen: UPDATE OR REPLACE through it removes the pushed-out row's entry.
TEST(IndexAttack, UpdateOfAnUnkeyedColumnLooksNothingUp) {
  long long cost[2] = {0, 0};
  for (int plain = 0; plain < 2; plain++) {
    SCOPED_TRACE(plain == 1 ? "plain set" : "the column's own triggers");
    Connection c;
    initMetadata(c);
    c.exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, tag TEXT);"
        "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');");
    if (plain == 1) {
      const std::string check =
          " ON t FOR EACH ROW BEGIN SELECT RAISE(ROLLBACK, 't.geom violates Geometry constraint [geom-type or SRID "
          "not allowed]') WHERE (SELECT geometry_type FROM geometry_columns WHERE f_table_name = 't' AND "
          "f_geometry_column = 'geom' AND GeometryConstraints(NEW.geom, geometry_type, srid) = 1) IS NULL; END;";
      const std::string stamp =
          "UPDATE geometry_columns_time SET last_update = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE f_table_name = "
          "'t' AND f_geometry_column = 'geom' AND last_update IS NOT strftime('%Y-%m-%dT%H:%M:%fZ', 'now');";
      for (const char *name : {"ggi_t_geom", "ggu_t_geom"}) c.exec(std::string("DROP TRIGGER \"") + name + "\"");
      c.exec("CREATE TRIGGER ggi_t_geom BEFORE INSERT" + check + "CREATE TRIGGER ggu_t_geom BEFORE UPDATE" + check +
             "CREATE TRIGGER ps AFTER UPDATE ON t BEGIN " + stamp +
             " END;"
             "CREATE VIRTUAL TABLE idx_t_geom USING rtree(pkid, xmin, xmax, ymin, ymax);"
             "CREATE TRIGGER pi AFTER INSERT ON t BEGIN INSERT OR REPLACE INTO idx_t_geom SELECT NEW.rowid, "
             "MbrMinX(NEW.geom), MbrMaxX(NEW.geom), MbrMinY(NEW.geom), MbrMaxY(NEW.geom) WHERE MbrMinX(NEW.geom) IS "
             "NOT NULL; END;"
             "CREATE TRIGGER pu AFTER UPDATE OF geom ON t BEGIN DELETE FROM idx_t_geom WHERE pkid = OLD.rowid; "
             "INSERT INTO idx_t_geom SELECT NEW.rowid, MbrMinX(NEW.geom), MbrMaxX(NEW.geom), MbrMinY(NEW.geom), "
             "MbrMaxY(NEW.geom) WHERE MbrMinX(NEW.geom) IS NOT NULL; END;"
             "CREATE TRIGGER pd AFTER DELETE ON t BEGIN DELETE FROM idx_t_geom WHERE pkid = OLD.rowid; END;");
    } else {
      EXPECT_EQ(c.integer("SELECT CreateSpatialIndex('t', 'geom')"), 1);
    }
    fill(c, "t", 2000);
    // The first write reads and caches what it needs.
    instructions(c, "UPDATE t SET tag = 'w' WHERE id = 3");
    cost[plain] = instructions(c, "UPDATE t SET tag = 'x' WHERE id = 5");
    EXPECT_EQ(indexDifference(c, "t", "geom"), "");
    if (plain == 1) continue;
    // A key made since on the column: row 5 holds 'x', row 6 takes it and pushes row 5 out.
    c.exec("CREATE UNIQUE INDEX t_tag ON t (tag)");
    c.exec("UPDATE OR REPLACE t SET tag = 'x' WHERE id = 6");
    EXPECT_EQ(c.integer("SELECT count(*) FROM t WHERE id = 5"), 0);
    EXPECT_EQ(indexDifference(c, "t", "geom"), "");
  }
  EXPECT_LE(cost[0], cost[1] * 2) << cost[0] << " instructions against " << cost[1] << " of a plain set";
}

}  // namespace
