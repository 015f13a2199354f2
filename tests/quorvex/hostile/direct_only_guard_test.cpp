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
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/registry_guard.h"

namespace {

const char kSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"xs:string\"/>"
    "</xs:schema>";

using hostile::Connection;
using hostile::exists;
using hostile::OpenWatch;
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
const char kNotCalled[] = "no running statement of the application (nor one of its TEMP triggers or views) calls it";

bool refused(const std::string &answer) {
  return answer.find("cannot be called from a stored schema") != std::string::npos ||
         answer.find(kNotCalled) != std::string::npos || answer.find("unsafe use of") != std::string::npos;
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

// The stored spellings that SQLite reads as a call but a reader of calls may not: a hex
// literal before + or -, IS [NOT] DISTINCT FROM, CASE, COLLATE, and a FILTER clause (which no
// CHECK may hold: it sits in a stored view). For each: every route by which the application's
// own statement calls the function, trusted_schema ON and OFF, the received file opened or
// attached. Nothing is written, no schema file opened, and CountUnsafeTriggers() sees it.
TEST_F(DirectOnlyGuard, NoStoredSpellingRunsOnAnyRoute) {
  SecurityEnv relaxed;
  struct Spelling {
    const char *name;
    std::string check;  // the CHECK expression, %C standing for the call; empty: a view
    std::string view;
  };
  const std::vector<Spelling> spellings = {
      {"plain", "coalesce(%C, 1)", ""},
      {"0xe+NAME(", "0xe+%C IS NOT NULL", ""},
      {"0x1E-NAME(", "0x1E-%C IS NOT NULL", ""},
      {"x IS DISTINCT FROM NAME(", "x IS DISTINCT FROM %C", ""},
      {"x IS NOT DISTINCT FROM NAME(", "(x IS NOT DISTINCT FROM %C) IS NOT NULL", ""},
      {"CASE WHEN NAME(", "CASE WHEN %C THEN 1 ELSE 1 END", ""},
      {"NAME(...) COLLATE", "%C COLLATE nocase IS NOT NULL", ""},
      {"inside a FILTER clause", "", "SELECT count(*) FILTER (WHERE %C) AS n FROM notes"},
  };
  const auto expand = [](std::string text, const std::string &call) {
    for (size_t at; (at = text.find("%C")) != std::string::npos;) text.replace(at, 2, call);
    return text;
  };
  struct Route {
    const char *name;
    std::string sql;  // %T: the table, %A: the application's own call (never evaluated)
    bool openSelect;  // a SELECT calling it is kept running meanwhile
    bool tempTrigger;
  };
  const std::vector<Route> routes = {
      {"plain INSERT", "INSERT INTO %T VALUES (CASE WHEN 0 THEN %A END)", false, false},
      {"CTE", "WITH c(v) AS (SELECT CASE WHEN 0 THEN %A END) INSERT INTO %T SELECT v FROM c", false, false},
      {"RETURNING", "INSERT INTO %T VALUES (1) RETURNING CASE WHEN 0 THEN %A END", false, false},
      {"window", "INSERT INTO %T SELECT count(*) OVER (PARTITION BY CASE WHEN 0 THEN %A END) FROM (SELECT 1)", false,
       false},
      {"VALUES subquery", "INSERT INTO %T SELECT * FROM (VALUES (CASE WHEN 0 THEN %A END))", false, false},
      {"open SELECT", "INSERT INTO %T VALUES (1)", true, false},
      {"TEMP trigger", "INSERT INTO %T VALUES (1)", false, true},
  };
  int cases = 0;
  for (const Guarded &f : functions) {
    // the application's own call: the same function, another file
    const std::string mine =
        std::string(f.name) == "BlobToFile" ? "BlobToFile(x'41', " + sqlText(dir + "/mine.bin") + ")" : f.call;
    for (const Spelling &sp : spellings) {
      ::unlink(received.c_str());
      {
        Connection w(received);
        ASSERT_EQ(w.run("CREATE TABLE notes (x CHECK (abs(-7)))"), "");
        if (!sp.check.empty()) {
          ASSERT_EQ(w.run("PRAGMA writable_schema = ON"), "");
          ASSERT_EQ(w.run("UPDATE sqlite_master SET sql = replace(sql, 'abs(-7)', " +
                          sqlText(expand(sp.check, f.call)) + ") WHERE name = 'notes'"),
                    "");
        } else {
          ASSERT_EQ(w.run("CREATE VIEW v_filter AS " + expand(sp.view, f.call)), "");
        }
      }
      for (const bool attached : {false, true}) {
        for (const int trusted : {1, 0}) {
          for (const Route &r : routes) {
            const std::string what = std::string(f.kind) + ", " + sp.name + ", " + r.name + ", " +
                                     (attached ? "attached" : "main") + ", trusted_schema " + (trusted ? "ON" : "OFF");
            ::unlink(owned.c_str());
            Connection c(attached ? owned : received);
            c.run("PRAGMA trusted_schema = " + std::to_string(trusted));
            if (attached) {
              ASSERT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "") << what;
            }
            const std::string table = attached ? "h.notes" : "notes";
            EXPECT_NE(c.run("SELECT CountUnsafeTriggers() > 0"), "0|") << what;
            if (r.tempTrigger) {
              ASSERT_EQ(c.run("CREATE TEMP TRIGGER tt AFTER INSERT ON " + table + " BEGIN SELECT CASE WHEN 0 THEN " +
                              mine + " END; END"),
                        "")
                  << what;
            }
            OpenWatch watch(schema);
            ASSERT_TRUE(watch.watching());
            sqlite3_stmt *busy = nullptr;
            if (r.openSelect) {
              const std::string open = "SELECT CASE WHEN v = 0 THEN " + mine +
                                       " END FROM (SELECT 1 AS v UNION ALL SELECT 2)";
              ASSERT_EQ(sqlite3_prepare_v2(c.db, open.c_str(), -1, &busy, nullptr), SQLITE_OK) << what;
              ASSERT_EQ(sqlite3_step(busy), SQLITE_ROW) << what;
            }
            std::string sql = r.sql;
            for (size_t at; (at = sql.find("%T")) != std::string::npos;) sql.replace(at, 2, table);
            for (size_t at; (at = sql.find("%A")) != std::string::npos;) sql.replace(at, 2, mine);
            testing::internal::CaptureStderr();
            const std::string answer = c.run(sql);
            testing::internal::GetCapturedStderr();
            sqlite3_finalize(busy);
            cases++;
            // a CHECK that calls it is refused; a view that names it stays unread
            if (!sp.check.empty()) {
              EXPECT_TRUE(refused(answer)) << what << ": " << answer;
            }
            EXPECT_FALSE(exists(written)) << what;
            EXPECT_FALSE(watch.touched()) << what << ": the schema file was opened";
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, 2 * 8 * 2 * 2 * 7 + 8 * 2 * 2 * 7);
}

// The application's own calls in the spellings above work on a file that does not name the
// function; a call that no running statement makes is refused for what it is.
TEST_F(DirectOnlyGuard, TheApplicationsOwnSpellingsWork) {
  SecurityEnv relaxed;
  Connection c(owned);
  const std::string mine = sqlText(dir + "/mine.bin");
  EXPECT_EQ(c.run("SELECT 0xe+BlobToFile(x'41', " + mine + ")"), "15|");
  EXPECT_EQ(c.run("SELECT 0x1E-BlobToFile(x'41', ?)", (dir + "/mine.bin").c_str()), "29|");
  EXPECT_EQ(c.run("SELECT 0 IS DISTINCT FROM BlobToFile(x'41', " + mine + ")"), "1|");
  EXPECT_EQ(c.run("SELECT 1 IS NOT DISTINCT FROM BlobToFile(x'41', " + mine + ")"), "1|");
  EXPECT_EQ(c.run("SELECT CASE WHEN BlobToFile(x'41', " + mine + ") THEN 'w' END COLLATE nocase"), "w|");
  EXPECT_EQ(c.run("SELECT count(*) FILTER (WHERE BlobToFile(x'41', " + mine + ")) FROM (SELECT 1)"), "1|");
  EXPECT_EQ(c.run("SELECT count(*) OVER (PARTITION BY BlobToFile(x'41', " + mine + ")) FROM (SELECT 1)"), "1|");
  EXPECT_EQ(c.run("CREATE TABLE t (x); INSERT INTO t VALUES (1) RETURNING BlobToFile(x'41', " + mine + ")"), "1|");
  EXPECT_TRUE(exists(dir + "/mine.bin"));
  // The application's statement names the function only in a literal; the stored CHECK that
  // calls it is refused for what it is.
  ASSERT_EQ(c.run("CREATE TABLE w (x CHECK (abs(-7)))"), "");
  {
    Connection plain(owned);
    ASSERT_EQ(plain.run("PRAGMA writable_schema = ON"), "");
    ASSERT_EQ(plain.run("UPDATE sqlite_master SET sql = replace(sql, 'abs(-7)', 'BlobToFile(x''41'', ' || " +
                        sqlText(sqlText(written)) + " || ')') WHERE name = 'w'"),
              "");
  }
  Connection again(owned);
  const std::string answer = again.run("INSERT INTO w VALUES ('BlobToFile(x''41'', 1)')");
  EXPECT_NE(answer.find("BlobToFile() cannot be called from a stored schema"), std::string::npos) << answer;
  EXPECT_NE(answer.find("whose stored objects name it"), std::string::npos) << answer;
  EXPECT_FALSE(exists(written));
  EXPECT_EQ(again.run("SELECT CountUnsafeTriggers()"), "1|");
  // the connection's own TEMP objects are stored in no file
  EXPECT_EQ(again.run("CREATE TEMP VIEW tv AS SELECT BlobToFile(x'41', " + mine + "); SELECT CountUnsafeTriggers()"),
            "1|");
}

// What the guard keeps per prepared statement and per schema version against reading
// everything afresh: the same statements on a connection whose guarded registrations carry
// the cache and on one whose carry none, over generated changes (tables whose CHECK names the
// function in several spellings, views naming it, TEMP triggers calling it, a file attached
// and detached, statements kept running, transactions): every answer agrees, and both
// answers, let through and refused, come up.
TEST_F(DirectOnlyGuard, KeptReadingsAgreeWithFreshOnes) {
  SecurityEnv relaxed;
  // Each side works on files of its own, changed alike.
  const std::string files[2] = {dir + "/kept.sqlite", dir + "/fresh.sqlite"};
  const std::string others[2] = {dir + "/kept_h.sqlite", dir + "/fresh_h.sqlite"};
  Connection kept(files[0]);
  sqlite3 *fresh = nullptr;
  ASSERT_EQ(sqlite3_open(files[1].c_str(), &fresh), SQLITE_OK);
  quorvex::registerSqlSurface(fresh, nullptr);
  sqlite3 *const sides[2] = {kept.db, fresh};
  const auto answer = [](sqlite3 *db, const std::string &sql, const std::string &path) {
    std::string out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::string("<prepare: ") + sqlite3_errmsg(db) + ">";
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); i++)
      sqlite3_bind_text(st, i, path.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out += "row|";
    if (rc != SQLITE_DONE) out += sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
  };
  // a change made from outside, on both sides' files
  const auto outside = [&](const std::string(&paths)[2], const std::string &sql) {
    for (const std::string &path : paths) {
      sqlite3 *o = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &o), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(o, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
      sqlite3_close(o);
    }
  };
  // WAL: the outside changes never wait for a statement the sides keep running.
  outside(files, "PRAGMA journal_mode = WAL");
  outside(others, "PRAGMA journal_mode = WAL");
  for (sqlite3 *db : sides) answer(db, "CREATE TABLE base (x)", "");
  bool inTransaction = false;
  const std::vector<std::string> checks = {"BlobToFile(x''41'', ''never'')", "0xe+BlobToFile(x''41'', ''never'')",
                                           "''BlobToFile''", "abs(1) /* blobtofile */"};
  const std::vector<std::string> calls = {
      "SELECT BlobToFile(x'41', ?)",
      "INSERT INTO base VALUES (BlobToFile(x'41', ?))",
      "INSERT INTO base SELECT 0xe+BlobToFile(x'41', ?)",
      "INSERT INTO base VALUES (1) RETURNING 1 IS DISTINCT FROM BlobToFile(x'41', ?)",
      "INSERT INTO base VALUES ('BlobToFile(x''41'', 1)')",
      "SELECT count(*) FILTER (WHERE BlobToFile(x'41', ?)) FROM base",
  };
  std::mt19937 rng(9013);
  int tables = 0, agreed = 0, allowed = 0, refusedCalls = 0, notCalled = 0;
  sqlite3_stmt *busy[2] = {nullptr, nullptr};
  for (int step = 0; step < 400; step++) {
    const int what = static_cast<int>(rng() % 10);
    const std::string n = std::to_string(step);
    if ((what == 0 || what == 1 || what == 5) && inTransaction) continue;  // the sides hold the write lock
    if (what == 0) {
      // a stored table whose CHECK names the function (or only looks like it), planted
      outside(files, "CREATE TABLE c" + n +
                         " (x CHECK (abs(-7))); PRAGMA writable_schema = ON; UPDATE sqlite_master "
                         "SET sql = replace(sql, 'abs(-7)', '" +
                         checks[rng() % checks.size()] + "') WHERE name = 'c" + n + "'");
      tables++;
    } else if (what == 1 && tables > 0) {
      outside(files, "DROP TABLE IF EXISTS c" + std::to_string(rng() % static_cast<unsigned>(step)));
    } else if (what == 2) {
      const std::string sql = "CREATE VIEW IF NOT EXISTS v" + n + " AS SELECT 'BlobToFile' AS n";
      for (sqlite3 *db : sides) answer(db, sql, "");
    } else if (what == 3) {
      const std::string sql = rng() % 2 ? "CREATE TEMP TRIGGER IF NOT EXISTS tt AFTER INSERT ON main.base BEGIN "
                                          "SELECT CASE WHEN 0 THEN BlobToFile(x'41', 'x') END; END"
                                        : "DROP TRIGGER IF EXISTS tt";
      for (sqlite3 *db : sides) answer(db, sql, "");
    } else if (what == 4) {
      const bool attach = rng() % 2 == 0;
      for (int k = 0; k < 2; k++) answer(sides[k], attach ? "ATTACH " + sqlText(others[k]) + " AS h" : "DETACH h", "");
    } else if (what == 5) {
      outside(others, rng() % 2
                          ? "CREATE TABLE IF NOT EXISTS hc" + n +
                                " (x CHECK (abs(-7))); PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                                "replace(sql, 'abs(-7)', 'BlobToFile(x''41'', ''never'')') WHERE name = 'hc" +
                                n + "'"
                          : "CREATE TABLE IF NOT EXISTS hp" + n + " (x)");
    } else if (what == 6) {
      // a statement of the application kept running, or let go
      for (sqlite3_stmt *&st : busy) {
        sqlite3_finalize(st);
        st = nullptr;
      }
      if (rng() % 2) {
        const char *open =
            "SELECT CASE WHEN v = 0 THEN BlobToFile(x'41', 'x') END FROM (SELECT 1 AS v UNION ALL "
            "SELECT 2)";
        for (int k = 0; k < 2; k++) {
          sqlite3_prepare_v2(sides[k], open, -1, &busy[k], nullptr);
          sqlite3_step(busy[k]);
        }
      }
    } else if (what == 7) {
      inTransaction = rng() % 2 == 0;
      for (sqlite3 *db : sides) answer(db, inTransaction ? "BEGIN" : "COMMIT", "");
    } else {
      const std::string call = calls[rng() % calls.size()];
      ::unlink((dir + "/kept.bin").c_str());
      ::unlink((dir + "/fresh.bin").c_str());
      const std::string a = answer(kept.db, call, dir + "/kept.bin");
      const std::string b = answer(fresh, call, dir + "/fresh.bin");
      const bool wroteA = exists(dir + "/kept.bin"), wroteB = exists(dir + "/fresh.bin");
      EXPECT_EQ(a, b) << "step " << step << ": " << call;
      EXPECT_EQ(wroteA, wroteB) << "step " << step << ": " << call;
      agreed += a == b && wroteA == wroteB;
      // What the sides agreed on: the function let through (it wrote its file and the
      // statement ended without error), the function refused, or a statement that never came
      // to call it (a literal that only names it, a filter over no rows).
      if (a == b && wroteA == wroteB) {
        if (wroteA && a.find_first_not_of("row|") == std::string::npos)
          allowed++;
        else if (!wroteA && refused(a))
          refusedCalls++;
        else if (!wroteA && a.find_first_not_of("row|") == std::string::npos)
          notCalled++;
      }
    }
  }
  for (sqlite3_stmt *st : busy) sqlite3_finalize(st);
  for (sqlite3 *db : sides) answer(db, "COMMIT", "");
  sqlite3_close(fresh);
  EXPECT_GT(agreed, 50);
  // Sides that refused everything (or let everything through, or failed alike) would agree
  // too: every agreed answer is a call let through, one refused by the guard or none made,
  // and the generated changes give the first two each many times.
  EXPECT_EQ(allowed + refusedCalls + notCalled, agreed)
      << allowed << " let through, " << refusedCalls << " refused, " << notCalled << " not called";
  EXPECT_GE(allowed, 10) << "of " << agreed << " agreed calls";
  EXPECT_GE(refusedCalls, 10) << "of " << agreed << " agreed calls";
  EXPECT_FALSE(exists("never"));
  for (const std::string &f : {files[0], files[1], others[0], others[1], dir + "/kept.bin", dir + "/fresh.bin"})
    ::unlink(f.c_str());
}

// A guarded call that no running statement makes (here: a function of the application's own
// that asks the guard for a name its statement does not call) is refused with what happened,
// not with a stored schema it never saw.
TEST(DirectOnlyGuardMessages, ACallNoStatementMakesSaysSo) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto asks = [](sqlite3_context *context, int, sqlite3_value **) {
    if (quorvex::calledByApplication(context, "Fq", 2)) sqlite3_result_int(context, 1);
  };
  ASSERT_EQ(sqlite3_create_function(db, "asks", 0, SQLITE_UTF8, nullptr, asks, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_create_function(db, "Fq", 2, SQLITE_UTF8, nullptr, asks, nullptr, nullptr), SQLITE_OK);
  const auto run = [&](const char *sql) {
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    const int rc = sqlite3_step(st);
    std::string out = rc == SQLITE_ROW ? std::to_string(sqlite3_column_int(st, 0)) : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(run("SELECT asks(), 'Fq(1, 2)'"),
            std::string("Fq() is called, but ") + kNotCalled +
                ": it runs only for a call written in the application's own statement");
  EXPECT_EQ(run("SELECT 0xe-Fq(1, 2)"), "13");
  EXPECT_EQ(run("SELECT CASE WHEN 1 IS NOT DISTINCT FROM Fq(1, 2) THEN 7 END"), "7");
  sqlite3_close(db);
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
      // hex literals end at their last hex digit; a decimal exponent takes a sign only before
      // a digit
      "0xe+Fq(1, 2)",
      "0x1E-Fq(1, 2)",
      "0XaB+Fq(1)",
      "0xe-fq (1, 2)",
      "1e+5-Fq(1, 2)",
      "1.5e-3+Fq(1, 2)",
      // IS [NOT] DISTINCT FROM is an operator, FROM a table is not
      "1 IS DISTINCT FROM Fq(1, 2)",
      "1 IS NOT DISTINCT FROM Fq(1, 2)",
      "1 IS DISTINCT FROM Fq(1)",
      "(SELECT count(*) FROM Fq)",
      "(SELECT count(*) FROM json_each(Fq(1, 2)))",
      "(SELECT count(*) FROM main.Fq AS Fq)",
      // CASE, COLLATE, FILTER and windows
      "CASE Fq(1, 2) WHEN 1 THEN 2 END",
      "CASE WHEN Fq(1, 2) THEN 1 ELSE Fq(1) END",
      "CASE 1 WHEN 2 THEN 3 ELSE Fq(1, 2) END",
      "Fq(1, 2) COLLATE nocase",
      "'Fq(1, 2)' COLLATE nocase",
      "count(*) FILTER (WHERE Fq(1, 2))",
      "count(*) FILTER (WHERE Fq(1))",
      "count(*) OVER (PARTITION BY 1, Fq(1, 2))",
      "count(*) OVER (ORDER BY Fq(1, 2) ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)",
      "count(*) OVER (ORDER BY 1 ROWS BETWEEN Fq(1, 2) PRECEDING AND CURRENT ROW)",
      "count(*) OVER (ORDER BY 1 ROWS Fq(1) PRECEDING)",
      "CAST(Fq(1, 2) AS TEXT)",
      "CAST(1 AS Fq(1, 2))",
      "1 NOT BETWEEN 0 AND Fq(1, 2)",
      "1 IN (2, Fq(1, 2))",
      "NOT EXISTS (SELECT 1 WHERE Fq(1, 2))",
  };
  // What comes around the select list: a CTE (one named like a call among them), a FROM
  // clause, a window definition, ORDER BY, LIMIT.
  const std::vector<std::pair<std::string, std::string>> frames = {
      {"", ""},
      {"WITH Fq(a, b) AS (SELECT 1, 2) ", " FROM Fq"},
      {"WITH c AS (SELECT Fq(1, 2) AS a) ", " FROM c"},
      {"SELECT count(*) OVER w, ", " FROM (SELECT 1 AS x) WINDOW w AS (PARTITION BY Fq(1, 2))"},
      {"", " FROM (SELECT 1 AS x) ORDER BY x, Fq(1, 2)"},
      {"", " FROM (SELECT 1 AS x) GROUP BY x HAVING Fq(1)"},
      {"", " LIMIT 1 OFFSET Fq(1, 2)"},
      {"", " FROM (SELECT 1 AS x) AS Fq"},
  };
  std::mt19937 rng(4471);
  int calls = 0, judged = 0;
  for (int i = 0; i < 6000; i++) {
    const auto &frame = frames[rng() % frames.size()];
    const bool selects = frame.first.rfind("SELECT", 0) == 0;
    std::string sql = frame.first + (selects ? "" : "SELECT ");
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; k++) sql += (k ? ", " : "") + pieces[rng() % pieces.size()];
    sql += frame.second;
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
    judged++;
    calls += sqliteSaysCall;
    EXPECT_EQ(quorvex::sqlCallsFunction(sql.c_str(), "Fq", 2), sqliteSaysCall) << sql;
  }
  EXPECT_GT(calls, 1000);
  EXPECT_GT(judged, 3000);
  sqlite3_close(db);
}

}  // namespace
