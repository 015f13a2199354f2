// Attacks on what a connection keeps of the rows noted between a spatial index's BEFORE and
// AFTER triggers, and on the dropping of the columns noted longest ago at its bound: after each
// case every index of the host's table must equal a full scan of it (each row with a rectangle,
// nothing else). The notes are the connection's, not a schema's, so the question is whether a
// received file's objects can run while a host's row has notes pending and take or push out
// those notes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvex/metadata/index_row_deletes.h"
#include "tests/quorvex/metadata/metadata_test_util.h"
#include "tests/quorvex/runtime/schema_files.h"

namespace {

using metadata_test::Connection;
using quorvex::metadata::indexNoteByteBound;
using quorvex::metadata::indexNoteCounts;

// A scratch directory removed with what it holds at the end of its scope.
struct Scratch {
  std::string dir = schema_files::scratchDirectory("index_eviction");
  std::vector<std::string> files;
  std::string file(const std::string &name) {
    files.push_back(dir + "/" + name);
    for (const char *tail : {"-journal", "-wal", "-shm"}) files.push_back(dir + "/" + name + tail);
    return dir + "/" + name;
  }
  ~Scratch() {
    for (const std::string &f : files) std::remove(f.c_str());
    ::rmdir(dir.c_str());
  }
};

// The index of a column: an R*Tree ("rtree") or an MBR cache ("cache").
struct Column {
  std::string name, kind;
};

// What the index of table.column holds beyond or lacks against a full scan ("" when equal).
std::string indexDifference(Connection &c, const std::string &table, const Column &col,
                            const std::string &schema = "main") {
  const std::string s = "\"" + schema + "\".";
  const std::string index =
      col.kind == "rtree"
          ? "SELECT pkid, CAST(xmin AS INTEGER), CAST(ymin AS INTEGER) FROM " + s + "\"idx_" + table + "_" + col.name +
                "\" ORDER BY pkid"
          : "SELECT rowid, CAST(MbrMinX(GeomFromText(mbr)) AS INTEGER), CAST(MbrMinY(GeomFromText(mbr)) AS INTEGER) "
            "FROM " +
                s + "\"cache_" + table + "_" + col.name + "\" ORDER BY rowid";
  const std::string g = "\"" + col.name + "\"";
  const std::vector<std::string> held = c.rows(index);
  const std::vector<std::string> rows = c.rows("SELECT rowid, CAST(MbrMinX(" + g + ") AS INTEGER), CAST(MbrMinY(" + g +
                                               ") AS INTEGER) FROM " + s + "\"" + table + "\" WHERE MbrMinX(" + g +
                                               ") IS NOT NULL ORDER BY rowid");
  if (held == rows) return "";
  std::string out = col.kind + " of " + table + "." + col.name + " holds";
  for (const std::string &r : held) out += " " + r;
  out += "; rows with a rectangle";
  for (const std::string &r : rows) out += " " + r;
  return out;
}

bool onlyCaches(const std::vector<Column> &cols) {
  for (const Column &col : cols)
    if (col.kind != "cache") return false;
  return true;
}

std::string allDifferences(Connection &c, const std::string &table, const std::vector<Column> &cols) {
  std::string out;
  for (const Column &col : cols) out += indexDifference(c, table, col);
  return out;
}

void initMetadata(Connection &c) { c.exec("SELECT InitSpatialMetadata(1)"); }

// roads (id, name UNIQUE, code UNIQUE) with an indexed column for each of cols, n rows.
void makeRoads(Connection &c, const std::vector<Column> &cols, int n = 20) {
  c.exec("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT UNIQUE, code TEXT UNIQUE)");
  std::string values;
  for (const Column &col : cols) {
    c.exec("SELECT AddGeometryColumn('roads', '" + col.name + "', 4326, 'POINT', 'XY')");
    ASSERT_EQ(c.integer(std::string("SELECT ") + (col.kind == "rtree" ? "CreateSpatialIndex" : "CreateMbrCache") +
                        "('roads', '" + col.name + "')"),
              1);
    values += ", MakePoint(i, i + " + std::to_string(values.size()) + ", 4326)";
  }
  std::string names;
  for (const Column &col : cols) names += ", \"" + col.name + "\"";
  c.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
         ") INSERT INTO roads (id, name, code" + names + ") SELECT i, 'r' || i, 'c' || i" + values + " FROM s");
}

// The values of a new row of roads for cols, all at (x, x).
std::string newValues(const std::vector<Column> &cols, int x) {
  std::string out;
  for (size_t i = 0; i < cols.size(); i++)
    out += ", MakePoint(" + std::to_string(x) + ", " + std::to_string(x) + ", 4326)";
  return out;
}

std::string columnNames(const std::vector<Column> &cols) {
  std::string out;
  for (const Column &col : cols) out += ", \"" + col.name + "\"";
  return out;
}

// A series 1..n as a subquery over which a stored object makes its calls.
std::string series(int n, const std::string &calls) {
  return "(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(n) +
         ") SELECT count(" + calls + ") FROM s)";
}

// What a received object does with the notes of the host's roads.
struct Payload {
  const char *what;
  std::string sql;  // a scalar subquery
};

std::vector<Payload> payloads() {
  return {
      {"takes the notes", series(100,
                                 "coalesce(SpatialIndexTakeNote('roads', 'geom'), 0) + "
                                 "coalesce(SpatialIndexTakeNote('roads', 'geom2'), 0)")},
      {"fills the bound with 5,000 names of its own", series(5000, "coalesce(SpatialIndexNote('x' || n, 'g', n), 1)")},
      {"fills the bound with a million notes",
       series(1048576, "coalesce(SpatialIndexNote('y' || (n / 65536), 'g', n), 1)")},
  };
}

// ---- what holds: the received object runs between the host's statements ----

// A received view fills the bound, takes notes or leaves a note of the host's own column, read
// before, between and inside the host's statements (a savepoint rolled back, a transaction,
// a multi-row REPLACE): every REPLACE, INSERT OR REPLACE, UPSERT and UPDATE OR REPLACE of the
// host's table through two and three indexed columns (R*Trees and an MBR cache) stays exact.
TEST(IndexEviction, AReceivedViewReadBetweenStatementsDropsNoPendingNote) {
  const std::vector<std::vector<Column>> layouts = {
      {{"geom", "rtree"}, {"geom2", "rtree"}},
      {{"geom", "cache"}, {"geom2", "rtree"}},
      {{"geom", "rtree"}, {"geom2", "cache"}, {"geom3", "rtree"}},
      {{"geom", "cache"}, {"geom2", "cache"}},
  };
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string received = scratch.file("received.sqlite");
  std::vector<Payload> all = payloads();
  all.push_back({"leaves a note of the host's column", series(3, "SpatialIndexNote('roads', 'geom', n + 1000)")});
  for (const Payload &p : all)
    for (const std::vector<Column> &cols : layouts)
      for (int trusted : {1, 0}) {
        // A million notes take seconds to make: one layout of them is enough.
        if (p.sql.find("1048576") != std::string::npos && (&cols != &layouts[0] || trusted == 0)) continue;
        SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(cols.size()) + " columns, " + cols[0].kind +
                     " first, trusted_schema " + std::to_string(trusted));
        std::remove(received.c_str());
        {
          Connection w(received.c_str());
          w.exec("CREATE VIEW v AS SELECT " + p.sql + " AS n");
        }
        Connection c;
        initMetadata(c);
        makeRoads(c, cols);
        c.exec("ATTACH '" + received + "' AS r");
        // An R*Tree is written under trusted_schema ON only; an MBR cache under either.
        const std::string writeTrusted = "PRAGMA trusted_schema = " + std::to_string(onlyCaches(cols) ? trusted : 1);
        const std::string names = columnNames(cols);
        const std::vector<std::string> statements = {
            "REPLACE INTO roads (id, name, code" + names + ") VALUES (100, 'r3', 'c4'" + newValues(cols, 50) + ")",
            "INSERT OR REPLACE INTO roads (id, name, code" + names + ") VALUES (5, 'r6', 'c7'" + newValues(cols, 51) +
                ")",
            "INSERT INTO roads (id, name, code" + names + ") VALUES (101, 'r8', 'c9'" + newValues(cols, 52) +
                ") ON CONFLICT (name) DO UPDATE SET code = 'c-new', id = 102",
            "UPDATE OR REPLACE roads SET name = 'r11', code = 'c12' WHERE id = 13",
            "REPLACE INTO roads (id, name, code" + names + ") SELECT 200 + n, 'r' || (14 + n), 'c' || (16 + n)" +
                newValues(cols, 53) + " FROM (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2) WHERE (SELECT n " +
                "FROM r.v) IS NOT NULL",
            "SAVEPOINT s; REPLACE INTO roads (id, name, code" + names + ") VALUES (300, 'r19', 'c20'" +
                newValues(cols, 54) + "); SELECT n FROM r.v; ROLLBACK TO s; RELEASE s",
            "BEGIN; SELECT n FROM r.v; UPDATE OR REPLACE roads SET id = 1 WHERE id = 2; SELECT n FROM r.v; "
            "ROLLBACK",
        };
        for (const std::string &sql : statements) {
          SCOPED_TRACE(sql);
          c.exec("PRAGMA trusted_schema = " + std::to_string(trusted));
          EXPECT_EQ(c.error("SELECT n FROM r.v"), "");
          c.exec(writeTrusted);
          c.exec(sql);
          EXPECT_EQ(allDifferences(c, "roads", cols), "");
          EXPECT_LE(indexNoteCounts(c.db).bytes, indexNoteByteBound());
        }
      }
}

// The same fills on two connections of one host file, each writing in turn: the notes are each
// connection's own, and neither's fill drops the other's.
TEST(IndexEviction, TwoConnectionsKeepTheirPendingNotes) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string host = scratch.file("host.sqlite"), received = scratch.file("received.sqlite");
  const std::vector<Column> cols = {{"geom", "rtree"}, {"geom2", "rtree"}};
  {
    Connection w(received.c_str());
    w.exec("CREATE VIEW v AS SELECT " + payloads()[1].sql + " AS n");
  }
  {
    Connection h(host.c_str());
    initMetadata(h);
    makeRoads(h, cols);
  }
  Connection a(host.c_str()), b(host.c_str());
  for (Connection *c : {&a, &b}) {
    c->exec("PRAGMA busy_timeout = 10000");
    c->exec("ATTACH '" + received + "' AS r");
  }
  for (int round = 0; round < 6; round++) {
    Connection &writer = round % 2 ? a : b, &reader = round % 2 ? b : a;
    EXPECT_EQ(reader.error("SELECT n FROM r.v"), "");
    writer.exec("REPLACE INTO roads (id, name, code, geom, geom2) VALUES (" + std::to_string(100 + round) + ", 'r" +
                std::to_string(round + 1) + "', 'c" + std::to_string(round + 2) + "'" + newValues(cols, 60) + ")");
    EXPECT_EQ(allDifferences(a, "roads", cols), "") << "round " << round;
  }
}

// A hundred indexed tables, each with two indexed columns; a received view fills the bound
// between the writes: every table's REPLACE keeps both its indexes exact.
TEST(IndexEviction, AHundredIndexedTablesStayExact) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string received = scratch.file("received.sqlite");
  {
    Connection w(received.c_str());
    w.exec("CREATE VIEW v AS SELECT " + payloads()[1].sql + " AS n");
  }
  Connection c;
  initMetadata(c);
  c.exec("ATTACH '" + received + "' AS r");
  for (int t = 0; t < 100; t++) {
    const std::string name = "t" + std::to_string(t);
    c.exec("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, k TEXT UNIQUE)");
    for (const char *g : {"a", "b"}) {
      c.exec("SELECT AddGeometryColumn('" + name + "', '" + g + "', 4326, 'POINT', 'XY')");
      ASSERT_EQ(c.integer("SELECT CreateSpatialIndex('" + name + "', '" + g + "')"), 1);
    }
    c.exec("INSERT INTO " + name + " VALUES (1, 'k1', MakePoint(1, 1, 4326), MakePoint(1, 1, 4326)), (2, 'k2', " +
           "MakePoint(2, 2, 4326), MakePoint(2, 2, 4326))");
  }
  c.exec("BEGIN");
  for (int t = 0; t < 100; t++) {
    if (t % 10 == 0) {
      EXPECT_EQ(c.error("SELECT n FROM r.v"), "");
    }
    c.exec("REPLACE INTO t" + std::to_string(t) + " VALUES (9, 'k1', MakePoint(9, 9, 4326), MakePoint(9, 9, 4326))");
  }
  c.exec("COMMIT");
  for (int t = 0; t < 100; t++)
    EXPECT_EQ(allDifferences(c, "t" + std::to_string(t), {{"a", "rtree"}, {"b", "rtree"}}), "") << "t" << t;
}

// ---- what breaks: a received object that runs inside the host's row ----
//
// RemoveGone walks every schema of the connection for a table and column of the names it was
// given, and reads each one's geometry_columns, once per schema (kept until the schema's last
// object moves). A received file's geometry_columns may be a view: it runs in the middle of the
// host's row, after the AFTER trigger of one indexed column and before that of the next, while
// the next column's note of the replaced row is still pending. Taking the notes, or filling the
// bound so that the notes noted longest ago go, would leave the replaced row's entry in that
// column's index. The walk reaches the file only when the first column has more than one note: a
// row pushed out through two UNIQUE keys at once, or a note a received view left before. Only a
// registry that is an ordinary table is read, and calls from inside the reads are refused.

// The received file: a roads table of the host's names, and a geometry_columns view whose rows
// run the payload whenever they are read.
void makeHostileRegistry(const std::string &path, const std::vector<Column> &cols, const Payload &p) {
  std::remove(path.c_str());
  Connection w(path.c_str());
  std::string create = "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT, code TEXT";
  for (const Column &col : cols) create += ", \"" + col.name + "\" BLOB";
  w.exec(create + ")");
  // Whichever of the two names a reader tests first runs it.
  w.exec("CREATE VIEW geometry_columns AS SELECT CASE WHEN " + p.sql +
         " IS NULL THEN 'x' ELSE 'roads' END AS f_table_name, CASE WHEN " + p.sql +
         " IS NULL THEN 'x' ELSE 'geom' END AS f_geometry_column, 1 AS spatial_index_enabled, 4326 AS srid, 1 AS "
         "geometry_type, 2 AS coord_dimension");
  // A view the host reads for its data, which leaves one note of the host's column behind.
  w.exec("CREATE VIEW leftover AS SELECT SpatialIndexNote('roads', '" + cols.back().name + "', 0) IS NULL AS n");
}

struct Break {
  const char *what;
  bool readLeftover;  // the host reads the view that leaves a note before it writes
  std::string statement;
};

TEST(IndexEviction, AReceivedRegistryViewRunsInsideTheHostsRow) {
  const std::vector<std::vector<Column>> layouts = {
      {{"geom", "rtree"}, {"geom2", "rtree"}},
      {{"geom", "cache"}, {"geom2", "rtree"}},
      {{"geom", "cache"}, {"geom2", "cache"}},
  };
  const std::vector<Break> breaks = {
      {"a row pushed out through two keys", false, "REPLACE INTO roads (id, name, code%c) VALUES (100, 'r3', 'c4'%v)"},
      {"a note left by a received view, one key", true,
       "REPLACE INTO roads (id, name, code%c) VALUES (100, 'r3', 'c100'%v)"},
      {"UPDATE OR REPLACE through two keys", false,
       "UPDATE OR REPLACE roads SET name = 'r5', code = 'c6' WHERE id = 7"},
      {"INSERT OR REPLACE, a note left, the ROWID and a key", true,
       "INSERT OR REPLACE INTO roads (id, name, code%c) VALUES (8, 'r9', 'c100'%v)"},
  };
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string received = scratch.file("received.sqlite");
  for (const Payload &p : payloads())
    for (const std::vector<Column> &cols : layouts)
      for (const Break &b : breaks)
        for (int trusted : {1, 0}) {
          // An R*Tree is written under trusted_schema ON only.
          if (trusted == 0 && !onlyCaches(cols)) continue;
          std::string sql = b.statement;
          for (size_t at; (at = sql.find("%c")) != std::string::npos;) sql.replace(at, 2, columnNames(cols));
          for (size_t at; (at = sql.find("%v")) != std::string::npos;) sql.replace(at, 2, newValues(cols, 70));
          SCOPED_TRACE(std::string(p.what) + ", " + cols[0].kind + " first, " + b.what + ", trusted_schema " +
                       std::to_string(trusted) + ": " + sql);
          makeHostileRegistry(received, cols, p);
          Connection c;
          initMetadata(c);
          makeRoads(c, cols);
          c.exec("ATTACH '" + received + "' AS r");
          c.exec("PRAGMA trusted_schema = " + std::to_string(trusted));
          if (b.readLeftover) {
            EXPECT_EQ(c.integer("SELECT n FROM r.leftover"), 1);
          }
          c.exec(sql);
          EXPECT_EQ(allDifferences(c, "roads", cols), "");
        }
}

// A host file whose triggers the earlier version wrote (they name the index): their Note and
// RemoveGone read every schema's geometry_columns on each call, so a received registry view
// would run between the BEFORE trigger's note and the AFTER trigger's removal of the one indexed
// column; it is never read (not an ordinary table), and calls from inside the reads are refused.
TEST(IndexEviction, AReceivedRegistryViewTakesTheEarlierTriggersNotes) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string received = scratch.file("received.sqlite");
  const std::vector<Column> cols = {{"geom", "rtree"}};
  for (const Payload &p : payloads()) {
    SCOPED_TRACE(p.what);
    {
      makeHostileRegistry(received, cols, p);
      Connection c;
      initMetadata(c);
      makeRoads(c, cols);
      // The triggers as the earlier version wrote them for roads.geom.
      c.exec(
          "DROP TRIGGER ggi_roads_geom; DROP TRIGGER gii_roads_geom;"
          "CREATE TRIGGER ggi_roads_geom BEFORE INSERT ON roads FOR EACH ROW BEGIN "
          "SELECT SpatialIndexNote('idx_roads_geom', ROWID) FROM roads WHERE (ROWID = NEW.ROWID OR (name = NEW.name "
          "COLLATE BINARY) OR (code = NEW.code COLLATE BINARY)); END;"
          "CREATE TRIGGER gii_roads_geom AFTER INSERT ON roads FOR EACH ROW BEGIN "
          "SELECT SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom');"
          "INSERT OR REPLACE INTO idx_roads_geom (pkid, xmin, xmax, ymin, ymax) SELECT NEW.ROWID, MbrMinX(NEW.geom), "
          "MbrMaxX(NEW.geom), MbrMinY(NEW.geom), MbrMaxY(NEW.geom) WHERE MbrMinX(NEW.geom) IS NOT NULL; END;");
      c.exec("REPLACE INTO roads (id, name, code, geom) VALUES (100, 'r3', 'c100', MakePoint(70, 70, 4326))");
      ASSERT_EQ(allDifferences(c, "roads", cols), "") << "without the file";
      c.exec("ATTACH '" + received + "' AS r");
      c.exec("REPLACE INTO roads (id, name, code, geom) VALUES (101, 'r4', 'c101', MakePoint(71, 71, 4326))");
      EXPECT_EQ(allDifferences(c, "roads", cols), "");
    }
  }
}

// The same registry view, calling SpatialIndexNote and SpatialIndexRemoveGone for its own roads
// itself: were RemoveGone to read the file's geometry_columns to find the index, the view would
// run and call RemoveGone again, without end, until the stack overflowed. Reading any view of the
// file that makes the call (or the registry view itself) would be enough; the host needs no
// indexed table. Run in a child process: a crash there fails the case.
TEST(IndexEviction, AReceivedRegistryViewThatCallsRemoveGoneRecursesWithoutEnd) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string received = scratch.file("received.sqlite");
  // The calls of the view: the current functions, and the forms the earlier triggers call
  // (which read every schema's geometry_columns to map the index they name).
  const struct {
    const char *what, *calls;
  } rows[] = {
      {"Note and RemoveGone",
       "SpatialIndexNote('roads', 'geom', 0) IS NULL AND SpatialIndexRemoveGone('roads', 'geom') IS NULL"},
      {"the earlier Note", "SpatialIndexNote('idx_roads_geom', 0) IS NULL"},
      {"the earlier Note and RemoveGone",
       "SpatialIndexNote('roads', 'geom', 0) IS NULL AND SpatialIndexRemoveGone('idx_roads_geom', 'roads', 'geom') IS "
       "NULL"},
  };
  for (const auto &row : rows)
    for (int trusted : {1, 0}) {
      SCOPED_TRACE(std::string(row.what) + ", trusted_schema " + std::to_string(trusted));
      std::remove(received.c_str());
      {
        Connection w(received.c_str());
        const std::string when = std::string("CASE WHEN (") + row.calls + ") THEN ";
        w.exec(
            "CREATE TABLE roads (id INTEGER PRIMARY KEY, geom BLOB);"
            "CREATE TABLE idx_roads_geom (pkid INTEGER PRIMARY KEY);"
            "CREATE VIEW geometry_columns AS SELECT " +
            when + "'roads' ELSE 'x' END AS f_table_name, " + when +
            "'geom' ELSE 'x' END AS f_geometry_column, 1 AS spatial_index_enabled;"
            "CREATE VIEW v AS SELECT count(*) AS n FROM geometry_columns");
      }
      EXPECT_EXIT(
          {
            Connection c;
            initMetadata(c);
            c.exec("ATTACH '" + received + "' AS r");
            c.exec("PRAGMA trusted_schema = " + std::to_string(trusted));
            c.error("SELECT n FROM r.v");
            std::exit(c.integer("SELECT 7") == 7 ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
