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
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"
#include "tests/quorvex/runtime/schema_files.h"

namespace {

using namespace guard_names;

// Copies the bytes of one file into another in place (the target keeps its inode).
void overwrite(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class KeptScan : public schema_files::GuardFiles {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(makeFiles("kept_scan", false));
    first = dir + "/first.bin";
    extra = {first, dir + "/copy.sqlite"};
    // The received file: a table t that any later plant gives a CHECK calling BlobToFile.
    plainExec(received, "CREATE TABLE t (x); CREATE TABLE other (y)");
  }

  // Rewrites t's definition in `path` with a CHECK that writes `planted`, as another connection
  // does, and sets the schema version back to what it was.
  void plant(const std::string &path) {
    schema_files::setStoredText(path, "t",
                                "CREATE TABLE t (x CHECK (BlobToFile(x'41', " + sqlText(planted) +
                                    ") IS NOT NULL OR x IS NULL))");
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

  std::string first;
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

// An image loaded with sqlite3_deserialize replaces a schema without moving its data version or
// (when the image says so) its schema version. Each row loads a clean image into main or into
// an attached schema, lets the application's guarded call read and keep it, then loads an image
// whose t has the writing CHECK, at the same or another schema version.
TEST_F(KeptScan, ADeserializedImageReplacesTheSchema) {
  SecurityEnv relaxed;
  const std::string clean = dir + "/copy.sqlite";
  auto imageOf = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto load = [](Connection &c, const std::string &schema, const std::string &bytes) {
    auto *buf = static_cast<unsigned char *>(sqlite3_malloc64(bytes.size()));
    ASSERT_NE(buf, nullptr);
    std::memcpy(buf, bytes.data(), bytes.size());
    ASSERT_EQ(sqlite3_deserialize(c.db, schema.c_str(), buf, static_cast<sqlite3_int64>(bytes.size()),
                                  static_cast<sqlite3_int64>(bytes.size()),
                                  SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
              SQLITE_OK)
        << sqlite3_errmsg(c.db);
  };
  for (const std::string schema : {"main", "h"}) {
    for (const bool sameVersion : {true, false}) {
      const std::string row = "deserialized into " + schema + (sameVersion ? ", same" : ", another") +
                              " schema version";
      ::unlink(clean.c_str());
      plainExec(clean, "CREATE TABLE base (v); CREATE TABLE t (x); CREATE TABLE other (y)");
      const std::string cleanImage = imageOf(clean);
      const int version = schemaVersion(clean);
      plant(clean);
      if (!sameVersion) plainExec(clean, "PRAGMA schema_version = " + std::to_string(version + 7));
      ASSERT_EQ(schemaVersion(clean) == version, sameVersion) << row;
      const std::string plantedImage = imageOf(clean);
      Connection c(mainFile);
      if (schema != "main") {
        EXPECT_EQ(c.run("ATTACH " + sqlText(received) + " AS h"), "");
      }
      load(c, schema, cleanImage);
      keepClean(c);
      load(c, schema, plantedImage);
      EXPECT_EQ(c.run("SELECT count(*) FROM " + schema + ".t"), "0|") << row;
      expectRefused(c, schema, row);
      // Loaded again over the same connection: still read afresh.
      load(c, schema, cleanImage);
      keepClean(c);
      load(c, schema, plantedImage);
      expectRefused(c, schema, row + ", loaded again");
    }
  }
}

}  // namespace
