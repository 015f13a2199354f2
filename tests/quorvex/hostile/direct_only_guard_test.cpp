// The guard of the direct-only functions against a received file whose stored CHECK calls
// them: every way an application statement can carry the function's name without calling it
// (a literal, a comment, a parameter, a quoted table or column name), a second running
// statement that does call it, an attached copy and the library's own internal statements,
// for a relaxed file writer, a schema reader and an administration writer, trusted_schema ON
// and OFF: nothing is written or read and no body runs. The application's own calls, TEMP
// triggers and TEMP views work. The call finder itself is judged against SQLite's parser on
// generated statements.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "tests/quorvex/hostile/hostile_connection.h"
#include "quorvex/runtime/registry_guard.h"

namespace {

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"xs:string\"/>"
    "</xs:schema>";

using hostile::Connection;
using hostile::exists;
using hostile::SecurityEnv;
using hostile::sqlText;

// The stored schemas of the connection's databases (the attached "h" too, when there is one).
std::string schemas(const Connection &c) {
  return c.run("SELECT name FROM pragma_database_list WHERE name <> 'temp'") +
         c.run("SELECT type, name, sql FROM sqlite_master") +
         (c.run("PRAGMA database_list").find("|h|") != std::string::npos
              ? c.run("SELECT type, name, sql FROM h.sqlite_master")
              : "");
}

// Watches one file for any open or read while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string &path) {
    fd_ = inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;
  bool watching() const { return fd_ >= 0; }
  // True when the file was opened or read since the last call.
  bool touched() {
    char buf[4096];
    bool any = false;
    while (::read(fd_, buf, sizeof buf) > 0) any = true;
    return any;
  }

 private:
  int fd_ = -1;
};

// One function under guard: the call a received CHECK makes (with %P for its file), and the
// same name with another argument list of the same count.
struct Guarded {
  const char *kind;
  std::string call;
  std::string name;
  std::string sameCount;  // name(a, b ...) with the call's argument count
};

class DirectOnlyGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/direct_guard_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    written = dir + "/written.bin";
    schema = dir + "/schema.xsd";
    received = dir + "/received.sqlite";
    owned = dir + "/owned.sqlite";
    std::ofstream(schema) << kSchema;
    functions = {
        {"relaxed file writer", "BlobToFile(x'41', " + sqlText(written) + ")", "BlobToFile", "BlobToFile(a, b)"},
        {"schema reader", "XB_Create(CAST('<a/>' AS BLOB), 1, " + sqlText(schema) + ")", "XB_Create",
         "XB_Create(a, b, c)"},
        {"administration writer", "AddGeometryColumn('victim', 'g', 4326, 'POINT')", "AddGeometryColumn",
         "AddGeometryColumn(a, b, c, d)"},
    };
  }

  void TearDown() override {
    for (const std::string &f : {written, schema, received, owned, dir + "/mine.bin", dir + "/temp.bin"})
      ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }

  // The received file: a spatial database whose tables' CHECK constraints call the function:
  // notes, a table and a column named like a call, and geometry_columns itself (which the
  // library's own AddGeometryColumn writes to). Written by a trusted writer, the hostile call
  // planted afterwards in the stored text.
  void writeReceived(const Guarded &f) {
    ::unlink(received.c_str());
    Connection w(received);
    ASSERT_EQ(w.run("SELECT InitSpatialMetaData(1, 'NONE')"), "1|");
    ASSERT_EQ(w.run("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
                    "VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '')"),
              "");
    const std::string check = " CHECK (coalesce(abs(-7), 1))";
    ASSERT_EQ(w.run("CREATE TABLE victim (id INTEGER PRIMARY KEY); CREATE TABLE mine (id INTEGER PRIMARY KEY);"
                    "CREATE TABLE notes (x" +
                    check + "); CREATE TABLE \"" + f.sameCount + "\" (x" + check + "); CREATE TABLE notes2 (\"" +
                    f.sameCount + "\"" + check + ")"),
              "");
    ASSERT_EQ(w.run("PRAGMA writable_schema = ON"), "");
    ASSERT_EQ(w.run("UPDATE sqlite_master SET sql = replace(sql, 'abs(-7)', " + sqlText(f.call) +
                    ") WHERE type = 'table' AND name <> 'victim' AND name <> 'mine'"),
              "");
    // geometry_columns gets the same CHECK as an extra column constraint
    ASSERT_EQ(w.run("UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 1) || ', CHECK (coalesce(' || " +
                    sqlText(f.call) + " || ', 1)))' WHERE type = 'table' AND name = 'geometry_columns'"),
              "");
  }

  std::string dir, written, schema, received, owned;
  std::vector<Guarded> functions;
};

// Why the extension or SQLite refused.
bool refused(const std::string &answer) {
  return answer.find("cannot be called from a stored schema") != std::string::npos ||
         answer.find("unsafe use of") != std::string::npos;
}

TEST_F(DirectOnlyGuard, ReceivedChecksCannotBorrowTheApplicationsStatements) {
  SecurityEnv relaxed;
  for (const Guarded &f : functions) {
    writeReceived(f);
    {
      Connection mine(owned);
      ASSERT_EQ(mine.run("CREATE TABLE IF NOT EXISTS mine (x)"), "");
    }
    // A statement that calls the function, kept running while the other statement runs;
    // its own call is never evaluated.
    const std::string idle = "SELECT CASE WHEN v = 0 THEN " + f.call + " END FROM (SELECT 1 AS v UNION ALL SELECT 2)";
    struct Route {
      const char *name;
      bool attached;  // the received file attached to the application's own as h
      std::string sql;
      const char *bound;
      bool secondBusy;
      bool checkAnswer;  // the answer itself carries the refusal
    };
    const std::vector<Route> routes = {
        {"plain INSERT", false, "INSERT INTO notes VALUES (1)", nullptr, false, true},
        {"name in a string literal", false, "INSERT INTO notes VALUES ('please run " + f.sameCount + " later')",
         nullptr, false, true},
        {"name in a line comment", false, "INSERT INTO notes -- " + f.sameCount + "\nVALUES (1)", nullptr, false, true},
        {"name in a block comment", false, "INSERT INTO notes /* " + f.sameCount + " */ VALUES (1)", nullptr, false,
         true},
        {"name in an unbalanced literal", false, "INSERT INTO notes VALUES ('" + f.name + "( :')", nullptr, false,
         true},
        {"name as a bound parameter", false, "INSERT INTO notes VALUES (?)", f.sameCount.c_str(), false, true},
        {"name as a table name", false, "INSERT INTO \"" + f.sameCount + "\" VALUES (1)", nullptr, false, true},
        {"name as a bracketed table name", false, "INSERT INTO [" + f.sameCount + "] VALUES (1)", nullptr, false, true},
        {"name as a column name", false, "INSERT INTO notes2 (\"" + f.sameCount + "\") VALUES (1)", nullptr, false,
         true},
        {"a second busy statement calling it", false, "INSERT INTO notes VALUES (1)", nullptr, true, true},
        {"an UPSERT that calls it itself", false,
         "INSERT INTO notes VALUES (CASE WHEN 0 THEN " + f.call + " ELSE 1 END) ON CONFLICT DO NOTHING", nullptr, false,
         true},
        {"an attached copy", true, "INSERT INTO h.notes VALUES (1)", nullptr, true, true},
        {"a library function's internal statement", false,
         "SELECT AddGeometryColumn('mine', 'geom', 4326, 'POINT'), CASE WHEN 0 THEN " + f.call + " END", nullptr, false,
         false},
    };
    for (const int trusted : {1, 0}) {
      for (const Route &r : routes) {
        const std::string what = std::string(f.kind) + ", " + r.name + ", trusted_schema " + (trusted ? "ON" : "OFF");
        Connection c(r.attached ? owned : received);
        c.run("PRAGMA trusted_schema = " + std::to_string(trusted));
        if (r.attached) {
          ASSERT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "") << what;
        }
        const std::string before = schemas(c);
        OpenWatch watch(schema);
        ASSERT_TRUE(watch.watching());
        sqlite3_stmt *busy = nullptr;
        if (r.secondBusy) {
          ASSERT_EQ(sqlite3_prepare_v2(c.db, idle.c_str(), -1, &busy, nullptr), SQLITE_OK) << what;
          ASSERT_EQ(sqlite3_step(busy), SQLITE_ROW) << what;
        }
        testing::internal::CaptureStderr();
        const std::string answer = c.run(r.sql, r.bound);
        const std::string printed = testing::internal::GetCapturedStderr();
        sqlite3_finalize(busy);
        if (r.checkAnswer) {
          EXPECT_TRUE(refused(answer)) << what << ": " << answer;
        } else {
          // the library's work fails as a whole, and says why on the message log
          EXPECT_EQ(answer, "0|<null>|") << what;
          EXPECT_NE(printed.find("cannot be called from a stored schema"), std::string::npos) << what << printed;
        }
        EXPECT_EQ(answer.find("savepoint"), std::string::npos) << what << ": " << answer;
        EXPECT_FALSE(exists(written)) << what;
        EXPECT_FALSE(watch.touched()) << what << ": the schema file was opened";
        EXPECT_TRUE(schemas(c) == before) << what << ": the stored schema changed";
      }
    }
  }
}

TEST_F(DirectOnlyGuard, TheApplicationsOwnCallsTempTriggersAndViewsWork) {
  SecurityEnv relaxed;
  Connection c(owned);
  ASSERT_EQ(c.run("PRAGMA trusted_schema = OFF"), "");
  ASSERT_EQ(c.run("SELECT InitSpatialMetaData(1, 'NONE')"), "1|");
  ASSERT_EQ(c.run("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES "
                  "(4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '')"),
            "");
  ASSERT_EQ(c.run("CREATE TABLE t1 (id INTEGER PRIMARY KEY); CREATE TABLE t2 (id INTEGER PRIMARY KEY); "
                  "CREATE TABLE t3 (id INTEGER PRIMARY KEY); CREATE TABLE fire (x)"),
            "");
  const std::string mine = dir + "/mine.bin", temp = dir + "/temp.bin";
  // direct calls, with names, literals and comments around them that must not confuse
  EXPECT_EQ(c.run("SELECT \"BlobToFile\"(x'41', /* ) */ " + sqlText(mine) + ") -- BlobToFile(\n"), "1|");
  EXPECT_TRUE(exists(mine));
  EXPECT_EQ(c.run("SELECT AddGeometryColumn('t1', 'g', 4326, 'POINT', 'XY')"), "1|");
  EXPECT_EQ(c.run("SELECT XB_IsValid(XB_Create(CAST('<a>x</a>' AS BLOB), 1, " + sqlText(schema) + "))"), "1|");
  // TEMP triggers and views of the application, as SQLite allows them
  // (an administration writer opens a savepoint, which SQLite refuses inside a trigger)
  EXPECT_EQ(c.run("CREATE TABLE log (v); CREATE TEMP TRIGGER tt AFTER INSERT ON main.fire BEGIN SELECT BlobToFile("
                  "x'42', " +
                  sqlText(temp) + "); INSERT INTO log VALUES (XB_IsValid(XB_Create(CAST('<a>x</a>' AS BLOB), 1, " +
                  sqlText(schema) + "))); END"),
            "");
  EXPECT_EQ(c.run("INSERT INTO fire VALUES (1)"), "");
  EXPECT_TRUE(exists(temp));
  EXPECT_EQ(c.run("SELECT v FROM log"), "1|");
  EXPECT_EQ(c.run(
                "CREATE TEMP VIEW tv AS SELECT AddGeometryColumn('t3', 'g', 4326, 'POINT') AS a, XB_IsValid(XB_Create("
                "CAST('<a>x</a>' AS BLOB), 1, " +
                sqlText(schema) + ")) AS b; SELECT * FROM tv"),
            "1|1|");
  // a stored view of the database is still refused by SQLite
  EXPECT_TRUE(refused(c.run("CREATE VIEW sv AS SELECT BlobToFile(x'43', " + sqlText(temp) + "); SELECT * FROM sv")));
}

// The call finder against SQLite's own parser: F is registered for every argument count but
// two, so preparing a statement fails "wrong number of arguments" exactly when it calls F
// with two arguments.
TEST(DirectOnlyCallFinder, AgreesWithSQLitesParserOnGeneratedStatements) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto nothing = [](sqlite3_context *, int, sqlite3_value **) {};
  for (int n : {0, 1, 3}) sqlite3_create_function(db, "Fq", n, SQLITE_UTF8, nullptr, nothing, nullptr, nullptr);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE \"Fq(a,b)\" (\"Fq(a, b)\"); CREATE TABLE Fq (x)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::vector<std::string> pieces = {
      "Fq(1, 2)",
      "fq (1, (2))",
      "\"Fq\"(1, 2)",
      "[Fq](1, 'a,b')",
      "`FQ`(x'00', ?)",
      "Fq(1)",
      "Fq()",
      "Fq(1, 2, 3)",
      "Fq(abs(1), abs(2, 3))",
      "'Fq(1, 2)'",
      "'it''s Fq(1, 2)'",
      "x'46'",
      "\"Fq(a, b)\"",
      "/* Fq(1, 2) */ 1",
      "-- Fq(1, 2)\n1",
      "(SELECT 1 FROM \"Fq(a,b)\")",
      "(SELECT x FROM main.Fq)",
      ":Fq",
      "@Fq",
      "$Fq",
      "?1",
      "1e+5",
      ".5",
      "abs(-1)",
      "'('",
      "')'",
      "CASE WHEN 1 THEN Fq(1, ')') END",
      "Fq(1, 2) OVER ()",
      "(SELECT \"Fq(a, b)\" FROM \"Fq(a,b)\")",
  };
  std::mt19937 rng(4471);
  int calls = 0;
  for (int i = 0; i < 3000; i++) {
    std::string sql = "SELECT ";
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; k++) sql += (k ? ", " : "") + pieces[rng() % pieces.size()];
    if (rng() % 3 == 0) sql += " /* tail Fq(1, 2) */";
    sqlite3_stmt *st = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const std::string message = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK && message.find("wrong number of arguments") == std::string::npos) {
      // the window form and a few mixes are not valid SQL: nothing to judge
      continue;
    }
    const bool sqliteSaysCall = rc != SQLITE_OK;
    calls += sqliteSaysCall;
    EXPECT_EQ(quorvex::sqlCallsFunction(sql.c_str(), "Fq", 2), sqliteSaysCall) << sql;
  }
  EXPECT_GT(calls, 500);
  sqlite3_close(db);
}

}  // namespace
