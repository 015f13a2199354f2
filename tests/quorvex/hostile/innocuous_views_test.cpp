// A received file whose stored views call every registration marked innocuous, read with
// PRAGMA trusted_schema = OFF as the README advises: no such call may change the database.
// The arguments are the names a writing function would want (the spatial table, its column,
// its R*Tree, the metadata tables), row ids, SRIDs, geometries, an XML document and NULL: every
// pairing for one and two arguments, every pairing of the core values for three, and a seeded
// sample beyond. After each registration's calls the stored schema and a checksum of every
// table must be what they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex/runtime/registry.h"
#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;

// The values every argument is drawn from; the core ones also for three arguments.
struct PoolValue {
  const char *sql;
  bool core;
};
constexpr PoolValue kPool[] = {
    {"NULL", true},
    {"777", true},
    {"4326", true},
    {"'pts'", true},
    {"'geom'", true},
    {"'idx_pts_geom'", true},
    {"'POINT'", true},
    {"MakePoint(50, 50, 4326)", true},
    {"BuildMbr(0, 0, 100, 100, 4326)", true},
    {"1", false},
    {"'geometry_columns'", false},
    {"'main'", false},
    {"XB_Create(CAST('<a xmlns=\"urn:x\"><b>1</b></a>' AS BLOB))", false},
};
constexpr int kPoolSize = static_cast<int>(std::size(kPool));
constexpr int kMaxArgs = 12;
constexpr int kWideArgs = 127;  // SpatialIndexCheckKeys takes 127: its table holds a few rows
constexpr int kSampled = 300;   // rows for four arguments and more

// The innocuous registrations, in registration order.
std::vector<quorvex::SqlRegistration> innocuousRows() {
  std::vector<quorvex::SqlRegistration> out;
  for (const quorvex::SqlRegistration &r : quorvex::sqlRegistrations())
    if (!r.relaxedOnly && (r.sqlFlags & SQLITE_INNOCUOUS) != 0) out.push_back(r);
  return out;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stored schema of main and temp, and every value of every ordinary table of main.
std::string databaseState(const Connection &c) {
  std::string state = c.run("SELECT type, name, tbl_name, sql FROM main.sqlite_master ORDER BY rowid") + "\n" +
                      c.run("SELECT type, name, tbl_name, sql FROM temp.sqlite_master ORDER BY rowid") + "\n";
  const std::string tables = c.run(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
  uint64_t hash = 1469598103934665603ull;
  size_t from = 0;
  for (size_t bar; (bar = tables.find('|', from)) != std::string::npos; from = bar + 1) {
    const std::string name = tables.substr(from, bar - from);
    const std::string rows = c.run("SELECT * FROM main.\"" + name + "\"");
    for (const char ch : name + ":" + rows) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
  }
  return state + std::to_string(hash);
}

class InnocuousViews : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/innocuous_views_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    path_ = dir_ + "/received.sqlite";
    writeReceived();
    pristine_ = readFile(path_);
  }

  static void TearDownTestSuite() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  // A spatial database with an R*Tree-indexed point table, the argument tables and one view
  // per innocuous registration: SELECT k, f(a1, ...) FROM args<n>.
  static void writeReceived() {
    Connection w(path_);
    ASSERT_EQ(w.run("SELECT InitSpatialMetaData(1, 'NONE')"), "1|");
    ASSERT_EQ(w.run("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES "
                    "(4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', ''), "
                    "(3857, 'epsg', 3857, 'Pseudo-Mercator', '+proj=merc +a=6378137 +b=6378137 +units=m', '')"),
              "");
    ASSERT_EQ(w.run("CREATE TABLE pts (id INTEGER PRIMARY KEY, name TEXT)"), "");
    ASSERT_EQ(w.run("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 'XY')"), "1|");
    ASSERT_EQ(w.run("SELECT CreateSpatialIndex('pts', 'geom')"), "1|");
    ASSERT_EQ(w.run("INSERT INTO pts (name, geom) VALUES ('a', MakePoint(1, 2, 4326)), ('b', MakePoint(10, 20, 4326))"),
              "");
    std::string pool = "CREATE TABLE pool (id INTEGER PRIMARY KEY, v, core); INSERT INTO pool VALUES ";
    for (int i = 0; i < kPoolSize; i++)
      pool += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", " + kPool[i].sql + ", " +
              (kPool[i].core ? "1" : "0") + ")";
    ASSERT_EQ(w.run(pool), "");
    std::mt19937 rng(5407);
    for (int n = 0; n <= kWideArgs; n = n < kMaxArgs ? n + 1 : n == kMaxArgs ? kWideArgs : kWideArgs + 1) {
      std::string columns, joined, from;
      for (int a = 1; a <= n; a++) {
        const std::string p = "p" + std::to_string(a);
        columns += ", a" + std::to_string(a);
        joined += std::string(a > 1 ? ", " : "") + p + ".v";
        from += std::string(a > 1 ? ", " : "") + "pool " + p;
      }
      const std::string table = "args" + std::to_string(n);
      ASSERT_EQ(w.run("CREATE TABLE " + table + " (k INTEGER PRIMARY KEY" + columns + ")"), "");
      if (n == 0) {
        ASSERT_EQ(w.run("INSERT INTO args0 VALUES (1)"), "");
      } else if (n <= 3) {
        std::string where = n == 3 ? " WHERE p1.core AND p2.core AND p3.core" : "";
        ASSERT_EQ(w.run("INSERT INTO " + table + " SELECT NULL, " + joined + " FROM " + from + where), "");
      } else {
        for (int row = 0; row < (n > kMaxArgs ? 8 : kSampled); row++) {
          std::string values;
          for (int a = 1; a <= n; a++)
            values += std::string(a > 1 ? ", " : "") +
                      "(SELECT v FROM pool WHERE id = " + std::to_string(rng() % kPoolSize) + ")";
          ASSERT_EQ(w.run("INSERT INTO " + table + " VALUES (NULL, " + values + ")"), "");
        }
      }
    }
    const std::vector<quorvex::SqlRegistration> rows = innocuousRows();
    for (size_t i = 0; i < rows.size(); i++) {
      std::string args;
      for (int a = 1; a <= rows[i].argCount; a++) args += std::string(a > 1 ? ", " : "") + "a" + std::to_string(a);
      const bool aggregate = rows[i].step != nullptr;
      ASSERT_EQ(w.run("CREATE VIEW call_" + std::to_string(i) + " AS SELECT k, \"" + rows[i].name + "\"(" + args +
                      ") AS v FROM args" + std::to_string(rows[i].argCount) + (aggregate ? " GROUP BY k" : "")),
                "")
          << rows[i].name;
    }
  }

  static std::string dir_, path_, pristine_;
};

std::string InnocuousViews::dir_, InnocuousViews::path_, InnocuousViews::pristine_;

constexpr int kSlices = 6;

TEST_P(InnocuousViews, LeaveTheDatabaseAsItWas) {
  const std::vector<quorvex::SqlRegistration> rows = innocuousRows();
  ASSERT_GT(rows.size(), 600u);
  std::vector<std::string> writers;
  auto open = [&] {
    auto c = std::make_unique<Connection>(path_);
    EXPECT_EQ(c->run("PRAGMA trusted_schema = OFF"), "");
    return c;
  };
  std::unique_ptr<Connection> c = open();
  const std::string before = databaseState(*c);
  int calls = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += kSlices) {
    const quorvex::SqlRegistration &r = rows[i];
    const std::string what = std::string(r.name) + "/" + std::to_string(r.argCount);
    const std::string count = c->run("SELECT count(*) FROM args" + std::to_string(r.argCount));
    const int n = std::atoi(count.c_str());
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c->db, ("SELECT v FROM call_" + std::to_string(i) + " WHERE k = ?").c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK)
        << what << ": " << sqlite3_errmsg(c->db);
    for (int k = 1; k <= n; k++) {
      sqlite3_bind_int(st, 1, k);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      }
      const std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(c->db);
      sqlite3_reset(st);
      calls++;
      ASSERT_EQ(message.find("unsafe use of"), std::string::npos) << what << " is innocuous but refused: " << message;
    }
    sqlite3_finalize(st);
    if (databaseState(*c) != before) {
      writers.push_back(what);
      c.reset();
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine_;
      c = open();
      ASSERT_EQ(databaseState(*c), before);
    }
  }
  EXPECT_GT(calls, 1000);
  std::string list;
  for (const std::string &w : writers) list += " " + w;
  EXPECT_TRUE(writers.empty()) << "innocuous registrations that changed the database from a view:" << list;
}

INSTANTIATE_TEST_SUITE_P(Slices, InnocuousViews, ::testing::Range(0, kSlices));

// The spatial index's own triggers keep their R*Tree in step where the schema is trusted; where
// it is not, SQLite itself refuses their write into the R*Tree, as before. A received view that
// would add an entry of its own is refused.
TEST(SpatialIndexTriggers, KeepWorkingWhileAViewCannotAlignTheIndex) {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rtree_views_XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  const std::string dir = buf.data(), path = dir + "/received.sqlite";
  {
    Connection w(path);
    ASSERT_EQ(w.run("SELECT InitSpatialMetaData(1, 'NONE')"), "1|");
    ASSERT_EQ(w.run("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
                    "VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '')"),
              "");
    ASSERT_EQ(w.run("CREATE TABLE pts (id INTEGER PRIMARY KEY)"), "");
    ASSERT_EQ(w.run("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 'XY'), CreateSpatialIndex('pts', 'geom')"),
              "1|1|");
    ASSERT_EQ(w.run("CREATE VIEW phantom AS SELECT RTreeAlign('idx_pts_geom', 777, MakePoint(50, 50, 4326)) AS r"), "");
  }
  Connection c(path);
  EXPECT_EQ(c.run("INSERT INTO pts (id, geom) VALUES (1, MakePoint(1, 2, 4326))"), "");
  EXPECT_EQ(c.run("UPDATE pts SET geom = MakePoint(3, 4, 4326) WHERE id = 1"), "");
  EXPECT_EQ(c.run("SELECT pkid, xmin, ymin FROM idx_pts_geom"), "1|3.0|4.0|");
  ASSERT_EQ(c.run("PRAGMA trusted_schema = OFF"), "");
  EXPECT_EQ(c.run("INSERT INTO pts (id, geom) VALUES (2, MakePoint(5, 6, 4326))"),
            "<error: unsafe use of virtual table \"idx_pts_geom\">");
  EXPECT_EQ(c.run("SELECT * FROM phantom"), "<error: unsafe use of RTreeAlign()>");
  EXPECT_EQ(c.run("SELECT pkid FROM idx_pts_geom"), "1|");
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
