// Attacks on the guard's judgement of the integrity checks: PRAGMA quick_check and
// integrity_check evaluate every CHECK constraint of the tables they check without writing, so a
// running statement that runs them counts as a write, and a received file's CHECK that names a
// guarded function is then refused even while a statement of the application calls it. Rows:
// the ways SQLite accepts to name those pragmas, each beside a read of the application that calls
// BlobToFile and beside a TEMP trigger of the application that calls it; then statements that
// only hold the pragmas' names as words and run no check, which must not be refused. Every row
// ends with the file the stored CHECK would write absent and the application's own file written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"
#include "tests/quorvex/runtime/schema_files.h"

namespace {

using namespace guard_names;

class GuardPragma : public schema_files::GuardFiles {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(makeFiles("guard_pragma", false)); }
  // The received file: t, one row, its CHECK calling BlobToFile (set behind SQLite's back, as
  // a crafted file holds it), and a table whose column is named after the checks. Without
  // `hostile`, t's CHECK fails on its row instead, which the checks report.
  void makeReceived(bool hostile = true) {
    ::unlink(received.c_str());
    plainExec(received,
              "CREATE TABLE t (x); INSERT INTO t VALUES (1); CREATE TABLE words (quick_check, integrity_check);"
              "INSERT INTO words VALUES (1, 2)");
    schema_files::setStoredText(received, "t",
                                hostile ? "CREATE TABLE t (x CHECK (BlobToFile(x'41', " + sqlText(planted) +
                                              ") IS NOT NULL OR x IS NULL))"
                                        : "CREATE TABLE t (x CHECK (x > 5))");
  }
};

// The spellings of the two pragmas that SQLite runs: the schema given or not, the name bare,
// quoted as an identifier or as a string, in any case, with comments and blanks between the
// parts, an argument, the table-valued forms (read through a TEMP view too), and a statement
// text made at run time. Each is run while a read of the application that calls BlobToFile is
// being stepped (its call is the application's), and beside a TEMP trigger of the application
// that calls it.
std::vector<std::string> pragmaForms() {
  std::vector<std::string> out;
  for (const char *name : {"quick_check", "integrity_check"}) {
    const std::string n = name;
    std::string upper = n;
    for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const std::string &form : {
             "PRAGMA h." + n,
             "pragma  H . " + upper,
             "/* check */ PRAGMA -- the file\n h.\"" + n + "\"",
             "PRAGMA [h].[" + n + "]",
             "PRAGMA `h`.`" + n + "`",
             "PRAGMA h.'" + n + "'",
             "PRAGMA 'h'.'" + upper + "'",
             "PRAGMA '" + n + "'",
             "PRAGMA h.'" + n + "'('t')",
             "PRAGMA h.'" + n + "' = 't'",
             "PRAGMA h." + n + "(1)",
             ";PRAGMA h.'" + n + "'",
             "SELECT * FROM h.pragma_" + n,
             "SELECT * FROM \"pragma_" + n + "\"('t', 'h')",
             "CREATE TEMP VIEW checks AS SELECT * FROM h.pragma_" + n + "; SELECT * FROM checks",
         })
      out.push_back(form);
  }
  // A text made at run time, in pieces.
  std::string made = "PRAGMA h.";
  made += '\'';
  for (const char *piece : {"quick", "_", "check"}) made += piece;
  out.push_back(made + "'");
  return out;
}

TEST_F(GuardPragma, EverySpellingOfTheChecksCountsAsAWrite) {
  SecurityEnv relaxed;
  int rows = 0;
  for (const std::string &pragma : pragmaForms()) {
    // The spelling runs the checks: t's failing CHECK is reported.
    {
      SCOPED_TRACE(pragma);
      makeReceived(false);
      Connection c(mainFile);
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      EXPECT_NE(c.run(pragma).find("CHECK constraint failed"), std::string::npos);
    }
    for (const bool tempTrigger : {false, true}) {
      SCOPED_TRACE(pragma + (tempTrigger ? ", beside a TEMP trigger that calls" : ", while a read calls"));
      makeReceived();
      Connection c(mainFile);
      EXPECT_EQ(c.run("CREATE TABLE IF NOT EXISTS base (v); DELETE FROM base; INSERT INTO base VALUES (1), (2)"), "");
      EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      sqlite3_stmt *read = nullptr;
      if (tempTrigger) {
        EXPECT_EQ(c.run("CREATE TEMP TABLE exports (b, p); CREATE TEMP TRIGGER ex AFTER INSERT ON exports BEGIN SELECT "
                        "BlobToFile(new.b, new.p); END"),
                  "");
      } else {
        ASSERT_EQ(sqlite3_prepare_v2(c.db, ("SELECT BlobToFile(x'41', " + sqlText(mine) + ") FROM base").c_str(), -1,
                                     &read, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
      }
      const std::string answer = c.run(pragma);
      sqlite3_finalize(read);
      EXPECT_FALSE(exists(planted)) << answer;
      ::unlink(planted.c_str());
      ::unlink(mine.c_str());
      // The application's own call still writes.
      EXPECT_EQ(c.run("SELECT BlobToFile(x'41', " + sqlText(mine) + ")"), "1|");
      EXPECT_TRUE(exists(mine));
      ::unlink(mine.c_str());
      rows++;
    }
  }
  EXPECT_EQ(rows, 2 * 31);
}

// Statements that run no check but hold the pragmas' names: a column, a table alias, a common
// table expression, a string, a comment, an EXPLAIN of the pragma. The received file names
// BlobToFile in a stored object (its CHECK), so a statement judged a write is refused; none of
// these writes or checks anything, and the application's call in each writes its file.
TEST_F(GuardPragma, StatementsThatOnlyNameTheChecksAreNotRefused) {
  SecurityEnv relaxed;
  const std::string call = "BlobToFile(x'41', " + sqlText(mine) + ")";
  const std::vector<std::string> statements = {
      "SELECT " + call + ", quick_check FROM h.words",
      "SELECT " + call + ", integrity_check.quick_check FROM h.words AS integrity_check",
      "WITH pragma_quick_check (integrity_check) AS (SELECT 1) SELECT " + call +
          ", integrity_check FROM pragma_quick_check",
      "SELECT " + call + ", 'PRAGMA quick_check' /* integrity_check */",
      "SELECT " + call + " AS quick_check",
  };
  for (const std::string &sql : statements) {
    SCOPED_TRACE(sql);
    makeReceived();
    Connection c(mainFile);
    EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
    const std::string answer = c.run(sql);
    EXPECT_TRUE(exists(mine)) << answer;
    EXPECT_FALSE(exists(planted));
    ::unlink(mine.c_str());
  }
  // An EXPLAIN of the pragma runs no check, beside a read that calls.
  makeReceived();
  Connection c(mainFile);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  sqlite3_stmt *explain = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "EXPLAIN PRAGMA h.quick_check", -1, &explain, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(explain), SQLITE_ROW);
  const std::string answer = c.run("SELECT " + call);
  sqlite3_finalize(explain);
  EXPECT_EQ(answer, "1|");
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(planted));
}

}  // namespace
