// The guard's kept reading of a stored schema holds only while nothing can have changed that
// schema. Each row of the table first lets the application make a guarded call while writing
// (so that the clean schema is read and kept), then changes what an attached file holds in a
// way that leaves PRAGMA schema_version as it was, then has the application call BlobToFile
// while writing to the table whose CHECK now calls BlobToFile as well: the call is refused and
// neither the application's file nor the CHECK's is written (checked by their absence).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace {

using hostile::Connection;
using hostile::exists;
using hostile::SecurityEnv;
using hostile::sqlText;

void plainExec(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char *msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

int schemaVersion(const std::string &path) {
  sqlite3 *db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt *st = nullptr;
  int v = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

// Copies the bytes of one file into another in place (the target keeps its inode).
void overwrite(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class KeptScan : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kept_scan_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    mainFile = dir + "/main.sqlite";
    received = dir + "/received.sqlite";
    planted = dir + "/planted.bin";
    mine = dir + "/mine.bin";
    first = dir + "/first.bin";
    // The received file: a table t that any later plant gives a CHECK calling BlobToFile.
    plainExec(received, "CREATE TABLE t (x); CREATE TABLE other (y)");
  }
  void TearDown() override {
    for (const std::string &f :
         {mainFile, received, planted, mine, first, dir + "/copy.sqlite", dir + "/received.sqlite-journal"})
      ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }

  // Rewrites t's definition in `path` with a CHECK that writes `planted`, as another connection
  // does, and sets the schema version back to what it was.
  void plant(const std::string &path) {
    const int version = schemaVersion(path);
    const std::string checked = "CREATE TABLE t (x CHECK (BlobToFile(x'41', " + sqlText(planted) +
                                ") IS NOT NULL OR 1))";
    plainExec(path, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = " + sqlText(checked) +
                        " WHERE name = 't'; PRAGMA writable_schema = OFF; PRAGMA schema_version = " +
                        std::to_string(version));
    ASSERT_EQ(schemaVersion(path), version);
  }

  // The application's guarded call while writing, which reads and keeps every stored schema.
  void keepClean(Connection &c) {
    EXPECT_EQ(c.run("CREATE TABLE IF NOT EXISTS base (v)"), "");
    EXPECT_EQ(c.run("INSERT INTO base VALUES (BlobToFile(x'41', " + sqlText(first) + "))"), "");
    EXPECT_TRUE(exists(first)) << "the application's own call while the schema is clean";
    ::unlink(first.c_str());
  }

  // The application calls BlobToFile while writing to the planted table.
  void expectRefused(Connection &c, const std::string &schema, const std::string &row) {
    const std::string answer = c.run("INSERT INTO " + schema + ".t VALUES (BlobToFile(x'41', " + sqlText(mine) + "))");
    EXPECT_FALSE(exists(planted)) << row << ": the stored CHECK wrote its file (" << answer << ")";
    EXPECT_FALSE(exists(mine)) << row << ": the call was let through (" << answer << ")";
    ::unlink(planted.c_str());
    ::unlink(mine.c_str());
  }

  std::string dir, mainFile, received, planted, mine, first;
};

TEST_F(KeptScan, AFreshAttachIsRead) {
  SecurityEnv relaxed;
  Connection c(mainFile);
  keepClean(c);
  plant(received);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  expectRefused(c, "h", "fresh ATTACH");
}

TEST_F(KeptScan, AnotherFileAtTheSamePathAttachedAgain) {
  SecurityEnv relaxed;
  const std::string copy = dir + "/copy.sqlite";
  plainExec(copy, "CREATE TABLE t (x); CREATE TABLE other (y)");
  plant(copy);
  ASSERT_EQ(schemaVersion(copy), schemaVersion(received));
  Connection c(mainFile);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  keepClean(c);
  EXPECT_EQ(c.run("DETACH h"), "");
  overwrite(copy, received);  // the same inode, the same schema version, another schema
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  expectRefused(c, "h", "the same path attached again");
}

TEST_F(KeptScan, AttachedUnderAnotherName) {
  SecurityEnv relaxed;
  Connection c(mainFile);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  keepClean(c);
  EXPECT_EQ(c.run("DETACH h"), "");
  plant(received);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h2"), "");
  expectRefused(c, "h2", "attached under another name");
}

// Another connection plants the CHECK and sets the version back; then an event that makes
// SQLite read the schemas again (or none).
TEST_F(KeptScan, AnotherConnectionsPlantWhateverMakesSQLiteReload) {
  SecurityEnv relaxed;
  const std::vector<std::pair<std::string, std::string>> events = {
      {"nothing", ""},
      {"a rolled-back CREATE TEMP TABLE", "BEGIN; CREATE TEMP TABLE scratch (z); ROLLBACK"},
      {"a rolled-back DDL in that schema", "BEGIN; CREATE TABLE h.scratch (z); ROLLBACK"},
      {"writable_schema RESET", "PRAGMA writable_schema = RESET"},
      {"the application's own writable_schema edit",
       "PRAGMA writable_schema = ON; UPDATE h.sqlite_master SET sql = sql WHERE name = 'other'; "
       "PRAGMA writable_schema = OFF"},
  };
  for (const auto &[row, event] : events) {
    plainExec(received, "DROP TABLE IF EXISTS t; CREATE TABLE t (x)");
    Connection c(mainFile);
    EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
    EXPECT_EQ(c.run("SELECT count(*) FROM h.t"), "0|");
    keepClean(c);
    plant(received);
    if (!event.empty()) c.run(event);
    expectRefused(c, "h", row);
    // The application's own calls still work where no stored object names the function.
    EXPECT_EQ(c.run("INSERT INTO base VALUES (BlobToFile(x'41', " + sqlText(first) + "))"),
              "<error: BlobToFile() cannot be called from a stored schema (a CHECK constraint, DEFAULT, generated "
              "column, index, view or trigger of a database), while a statement writes to a database whose stored "
              "objects name it: it may only be called by a statement of the application>")
        << row << ": a write anywhere is refused while a stored object names the function";
    EXPECT_EQ(c.run("DETACH h"), "");
    EXPECT_EQ(c.run("INSERT INTO base VALUES (BlobToFile(x'41', " + sqlText(first) + "))"), "") << row;
    EXPECT_TRUE(exists(first)) << row;
    ::unlink(first.c_str());
  }
}

TEST_F(KeptScan, ATempViewOverAStoredView) {
  SecurityEnv relaxed;
  plainExec(received, "CREATE VIEW v AS SELECT BlobToFile(x'41', " + sqlText(planted) + ") AS w");
  Connection c(mainFile);
  keepClean(c);
  EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
  EXPECT_EQ(c.run("CREATE TEMP VIEW tv AS SELECT * FROM h.v"), "");
  const std::string answer = c.run("SELECT * FROM tv");
  EXPECT_NE(answer.find("<error"), std::string::npos) << answer;
  EXPECT_EQ(c.run("INSERT INTO base SELECT * FROM tv").find("<error"), 0u);
  EXPECT_FALSE(exists(planted));
}

}  // namespace
