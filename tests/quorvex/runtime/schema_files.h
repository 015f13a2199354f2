// What the tests of the guard's kept scan do to a database file from outside: run SQL on it
// through a plain SQLite connection (no extension), read its schema version and set an
// object's stored text behind it; the scratch directory they work in and the files there.
#ifndef ORVANTA_TESTS_QUORVEX_RUNTIME_SCHEMA_FILES_H
#define ORVANTA_TESTS_QUORVEX_RUNTIME_SCHEMA_FILES_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/quorvex/hostile/hostile_connection.h"

namespace schema_files {

// A new directory under $TMPDIR (or /tmp) named from stem, or "" when none can be made.
inline std::string scratchDirectory(const std::string &stem) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "_XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

inline void plainExec(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char *msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

inline int schemaVersion(const std::string &path) {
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

// Sets the stored text of the schema object `name` in `path` as another connection can
// (writable_schema), the schema version set back to what it was: SQLite of a connection that
// parsed the object keeps running what it parsed.
inline void setStoredText(const std::string &path, const std::string &name, const std::string &sql) {
  const int version = schemaVersion(path);
  char *update = sqlite3_mprintf(
      "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = %Q WHERE name = %Q; PRAGMA writable_schema = OFF; "
      "PRAGMA schema_version = %d",
      sql.c_str(), name.c_str(), version);
  ASSERT_NE(update, nullptr);
  const std::string text = update;
  sqlite3_free(update);
  plainExec(path, text);
  ASSERT_EQ(schemaVersion(path), version);
}

// The files of a guard test, in a scratch directory of its own: the application's database, the
// received file, the file a stored object would write (planted) and the one the application's
// own call writes (mine), those two in a directory of their own when asked, so that the test
// can tell that nothing else was written there. A fixture sets them up by its stem and removes
// them, their journals and the `extra` files it names.
class GuardFiles : public ::testing::Test {
 protected:
  void makeFiles(const std::string &stem, bool outputsApart) {
    dir = scratchDirectory(stem);
    ASSERT_FALSE(dir.empty());
    out = outputsApart ? dir + "/out" : dir;
    if (outputsApart) {
      ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    }
    mainFile = dir + "/main.sqlite";
    received = dir + "/received.sqlite";
    planted = out + "/planted.bin";
    mine = out + "/mine.bin";
  }
  void TearDown() override {
    std::vector<std::string> files = extra;
    for (const std::string &f : {mainFile, received}) {
      files.push_back(f);
      files.push_back(f + "-journal");
    }
    files.push_back(planted);
    files.push_back(mine);
    for (const std::string &f : files) ::unlink(f.c_str());
    if (out != dir) ::rmdir(out.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, out, mainFile, received, planted, mine;
  std::vector<std::string> extra;
};

}  // namespace schema_files

// What every guard test calls by its short name: `using namespace guard_names;`.
namespace guard_names {
using hostile::Connection;
using hostile::exists;
using hostile::SecurityEnv;
using hostile::sqlText;
using schema_files::plainExec;
using schema_files::schemaVersion;
}  // namespace guard_names

#endif
