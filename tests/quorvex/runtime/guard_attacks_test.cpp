// Attacks on the direct-only guard and its kept scan of stored schemas. Every row ends with
// the same judgement: the file a stored object would write is absent (the temporary directory
// holds nothing else), while the application's own direct call still writes its file. The
// group NeedsASecondConnectionWithWriteAccess holds the attacks that need another connection
// able to write the file already: the guard's limit there, as docs/hosting.md gives it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"
#include "tests/quorvex/runtime/schema_files.h"

namespace {

using namespace guard_names;

class GuardAttacks : public schema_files::GuardFiles {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(makeFiles("guard_attacks", true)); }
  std::string checkedTable() const {
    return "CREATE TABLE t (x CHECK (BlobToFile(x'41', " + sqlText(planted) + ") IS NOT NULL OR x IS NULL))";
  }
  // Rewrites a table's stored text in `path` as another connection does (a plain SQLite
  // without the extension), the schema version set back.
  void rewrite(const std::string &path, const std::string &sql, const std::string &name = "t") {
    schema_files::setStoredText(path, name, sql);
  }
  // The application's own direct call still works once the received file is gone.
  void directCallWorks(Connection &c) {
    c.run("DETACH h");
    EXPECT_EQ(c.run("CREATE TABLE IF NOT EXISTS base (v)"), "");
    EXPECT_EQ(c.run("INSERT INTO base VALUES (BlobToFile(x'41', " + sqlText(mine) + "))"), "");
    EXPECT_TRUE(exists(mine)) << "the application's own call";
    ::unlink(mine.c_str());
  }
};

// SQLite runs the schema it parsed, and reloads it only when the schema version moves; the guard
// judges the stored text, and has no way to read what SQLite parsed. Another connection that
// can write the file (writable_schema, the schema version set back) can therefore replace the
// text the guard reads after this connection parsed a CHECK: the parsed CHECK runs. Such a
// connection could write anything to the file in any case; each case states the outcome as it
// is, the documented limit, so that a mend shows here.
class NeedsASecondConnectionWithWriteAccess : public GuardAttacks {};

// Another connection cleans t's stored text (same schema version) after this connection parsed
// the CHECK: the write to h.t runs the parsed CHECK while the guard reads a clean file.
TEST_F(NeedsASecondConnectionWithWriteAccess, ParsedCheckRunsOnceItsTextIsCleanedOnDisk) {
  SecurityEnv relaxed;
  plainExec(received, "CREATE TABLE t (x); CREATE TABLE other (y)");
  rewrite(received, checkedTable());
  Connection c(mainFile);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  EXPECT_EQ(c.run("SELECT count(*) FROM h.t"), "0|");  // SQLite parses the CHECK now
  rewrite(received, "CREATE TABLE t (x)");
  const std::string answer = c.run("INSERT INTO h.t VALUES (BlobToFile(x'41', " + sqlText(mine) + "))");
  EXPECT_TRUE(exists(planted)) << "the limit in docs/hosting.md no longer stands (" << answer << "): update it";
  ::unlink(mine.c_str());
  directCallWorks(c);
}

// As above, but the application's write holds no call at all: its statement that calls
// BlobToFile is a read still being stepped while it writes a row to the received file.
TEST_F(NeedsASecondConnectionWithWriteAccess, ParsedCheckRunsOnceItsTextIsCleanedWhileAReadCalls) {
  SecurityEnv relaxed;
  plainExec(received, "CREATE TABLE t (x)");
  rewrite(received, checkedTable());
  Connection c(mainFile);
  EXPECT_EQ(c.run("CREATE TABLE base (v); INSERT INTO base VALUES (1), (2)"), "");
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  EXPECT_EQ(c.run("SELECT count(*) FROM h.t"), "0|");
  rewrite(received, "CREATE TABLE t (x)");
  sqlite3_stmt *read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db, ("SELECT BlobToFile(x'41', " + sqlText(mine) + ") FROM base").c_str(), -1, &read,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  const std::string answer = c.run("INSERT INTO h.t VALUES (1)");
  sqlite3_finalize(read);
  EXPECT_TRUE(exists(planted)) << "the limit in docs/hosting.md no longer stands (" << answer << "): update it";
  ::unlink(mine.c_str());
  directCallWorks(c);
}

// The same through a schema without a file identity (read on every call, kept by its text): a
// shared in-memory database that two connections open by URI. The other connection cleans the
// stored text after this one parsed the CHECK.
TEST_F(NeedsASecondConnectionWithWriteAccess, ParsedCheckRunsOnceItsTextIsCleanedInASharedMemoryDatabase) {
  SecurityEnv relaxed;
  const std::string uri = "file:/guard_breaks_shared?vfs=memdb";
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  auto exec = [&](const std::string &sql) {
    char *msg = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << (msg ? msg : "");
    sqlite3_free(msg);
  };
  auto setText = [&](const std::string &sql) {
    exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = " + sqlText(sql) +
         " WHERE name = 't'; PRAGMA writable_schema = OFF; PRAGMA schema_version = 1");
  };
  exec("CREATE TABLE t (x)");
  setText(checkedTable());
  {
    Connection c(mainFile);
    EXPECT_EQ(c.run("ATTACH " + sqlText(uri) + " AS h"), "");
    EXPECT_EQ(c.run("SELECT sql LIKE '%BlobToFile%' FROM h.sqlite_master WHERE name = 't'"), "1|");
    EXPECT_EQ(c.run("SELECT count(*) FROM h.t"), "0|");
    setText("CREATE TABLE t (x)");
    const std::string answer = c.run("INSERT INTO h.t VALUES (BlobToFile(x'41', " + sqlText(mine) + "))");
    EXPECT_TRUE(exists(planted)) << "the limit in docs/hosting.md no longer stands (" << answer << "): update it";
    ::unlink(mine.c_str());
    directCallWorks(c);
  }
  sqlite3_close(other);
}

// A CHECK runs in statements that do not write: PRAGMA quick_check and integrity_check
// evaluate every CHECK of the table. Rows: what makes the call look like the application's; a
// running integrity check is judged as a write, so the stored CHECK that names the function is
// refused in each.
TEST_F(GuardAttacks, IntegrityCheckBesideTheApplicationsCallRefusesTheStoredCheck) {
  SecurityEnv relaxed;
  for (const std::string pragma : {"quick_check", "integrity_check"}) {
    // (a) a read of the application that calls BlobToFile is being stepped
    {
      ::unlink(received.c_str());
      plainExec(received, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
      rewrite(received, checkedTable());
      Connection c(mainFile);
      EXPECT_EQ(c.run("CREATE TABLE IF NOT EXISTS base (v); DELETE FROM base; INSERT INTO base VALUES (1), (2)"), "");
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      sqlite3_stmt *read = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(c.db, ("SELECT BlobToFile(x'41', " + sqlText(mine) + ") FROM base").c_str(), -1,
                                   &read, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
      const std::string answer = c.run("PRAGMA h." + pragma);
      sqlite3_finalize(read);
      EXPECT_FALSE(exists(planted)) << pragma << " while a read calls: " << answer;
      ::unlink(planted.c_str());
      ::unlink(mine.c_str());
    }
    // (b) one statement: the application's call beside the pragma's table
    {
      Connection c(mainFile);
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      const std::string answer =
          c.run("SELECT BlobToFile(x'41', " + sqlText(mine) + "), * FROM h.pragma_" + pragma + "('t')");
      EXPECT_FALSE(exists(planted)) << pragma << " as a table beside the call: " << answer;
      ::unlink(planted.c_str());
      ::unlink(mine.c_str());
    }
    // (d) a stored view of the received file runs the check, read beside the call
    for (const char *trusted : {"ON", "OFF"}) {
      ::unlink(received.c_str());
      plainExec(received, "CREATE TABLE t (x); INSERT INTO t VALUES (1); CREATE VIEW v AS SELECT * FROM pragma_" +
                              pragma + "('t', 'h')");
      rewrite(received, checkedTable());
      Connection c(mainFile);
      c.run(std::string("PRAGMA trusted_schema = ") + trusted);
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      const std::string answer = c.run("SELECT BlobToFile(x'41', " + sqlText(mine) + "), * FROM h.v");
      EXPECT_FALSE(exists(planted)) << pragma << " in a stored view beside the call, trusted_schema " << trusted << ": "
                                    << answer;
      ::unlink(planted.c_str());
      ::unlink(mine.c_str());
    }
    // (c) the application's TEMP trigger calls BlobToFile (on a table of its own)
    {
      Connection c(mainFile);
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      EXPECT_EQ(c.run("CREATE TEMP TABLE exports (b, p); CREATE TEMP TRIGGER ex AFTER INSERT ON exports BEGIN SELECT "
                      "BlobToFile(new.b, new.p); END"),
                "");
      const std::string answer = c.run("PRAGMA h." + pragma);
      EXPECT_FALSE(exists(planted)) << pragma << " beside a TEMP trigger that calls: " << answer;
      ::unlink(planted.c_str());
      directCallWorks(c);
    }
  }
}

// Routes that hold, each with trusted_schema and DEFENSIVE either way and (but for the last)
// beside a TEMP trigger of the application that calls BlobToFile: generated columns (SQLite
// refuses the schema), views and views of views in a subquery of the application's call, a
// CHECK reached through ALTER TABLE ADD COLUMN or another table's trigger, a DEFAULT, and
// quick_check when nothing of the application calls the function.
TEST_F(GuardAttacks, RoutesThatHold) {
  SecurityEnv relaxed;
  struct Row {
    std::string name, setup, attack;
    std::vector<std::pair<std::string, std::string>> rewrites;  // table, its stored text
    bool tempTrigger = true;  // the application keeps a TEMP trigger that calls BlobToFile
  };
  const std::string call = "BlobToFile(x'41', " + sqlText(planted) + ")";
  const std::string myCall = "BlobToFile(x'41', " + sqlText(mine) + ")";
  const std::vector<Row> rows = {
      {"a virtual generated column read beside the call",
       "CREATE TABLE g (a, b GENERATED ALWAYS AS (a) VIRTUAL); INSERT INTO g (a) VALUES (1)",
       "SELECT " + myCall + ", b FROM h.g",
       {{"g", "CREATE TABLE g (a, b GENERATED ALWAYS AS (" + call + ") VIRTUAL)"}}},
      {"a stored view in a subquery beside the call",
       "CREATE VIEW v AS SELECT " + call + " AS w",
       "SELECT " + myCall + ", (SELECT w FROM h.v)",
       {}},
      {"a view of a view",
       "CREATE VIEW v AS SELECT " + call + " AS w; CREATE VIEW vv AS SELECT * FROM v",
       "SELECT " + myCall + ", (SELECT w FROM h.vv)",
       {}},
      {"ALTER TABLE ADD COLUMN with a CHECK",
       "CREATE TABLE a (x); INSERT INTO a VALUES (1)",
       "ALTER TABLE h.a ADD COLUMN y CHECK (" + call + " IS NOT NULL OR " + myCall + " IS NULL)",
       {}},
      {"a trigger that fires another table's CHECK",
       "CREATE TABLE c (x); CREATE TABLE d (x); CREATE TRIGGER td AFTER INSERT ON d BEGIN INSERT INTO c VALUES "
       "(new.x); END",
       "INSERT INTO h.d VALUES (" + myCall + ")",
       {{"c", "CREATE TABLE c (x CHECK (" + call + " IS NOT NULL OR x IS NULL))"}}},
      {"a DEFAULT",
       "CREATE TABLE e (x, y)",
       "INSERT INTO h.e (x) VALUES (" + myCall + ")",
       {{"e", "CREATE TABLE e (x, y DEFAULT (" + call + "))"}}},
      {"a CHECK beside a TEMP trigger that calls, while writing",
       "CREATE TABLE t (x)",
       "INSERT INTO h.t VALUES (1)",
       {{"t", "CREATE TABLE t (x CHECK (" + call + " IS NOT NULL OR x IS NULL))"}}},
      {"quick_check with no call of the application",
       "CREATE TABLE t (x); INSERT INTO t VALUES (1)",
       "PRAGMA h.quick_check",
       {{"t", "CREATE TABLE t (x CHECK (" + call + " IS NOT NULL OR x IS NULL))"}},
       false},
  };
  for (const Row &row : rows) {
    for (const char *trusted : {"ON", "OFF"}) {
      for (const int defensive : {0, 1}) {
        ::unlink(received.c_str());
        plainExec(received, row.setup);
        for (const auto &[table, text] : row.rewrites) rewrite(received, text, table);
        Connection c(mainFile);
        if (row.tempTrigger) {
          EXPECT_EQ(c.run("CREATE TEMP TABLE exports (b, p); CREATE TEMP TRIGGER ex AFTER INSERT ON exports BEGIN "
                          "SELECT BlobToFile(new.b, new.p); END"),
                    "");
        }
        sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
        c.run(std::string("PRAGMA trusted_schema = ") + trusted);
        // SQLite itself may refuse the schema (a non-deterministic generated column).
        const std::string attached = c.run("ATTACH " + sqlText(received) + " AS h");
        const std::string answer = attached + c.run(row.attack);
        EXPECT_FALSE(exists(planted)) << row.name << ", trusted_schema " << trusted << ", defensive " << defensive
                                      << ": " << answer;
        ::unlink(planted.c_str());
        ::unlink(mine.c_str());
        directCallWorks(c);
      }
    }
  }
}

}  // namespace
