// A connection set up as the viewer sets up its own: the extension initialised on an
// in-memory database with foreign keys enforced.
#ifndef TESTS_METADATA_TEST_UTIL_H
#define TESTS_METADATA_TEST_UTIL_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "tests/quorvex/quorvex_connection.h"

namespace metadata_test {

// Runs sql on db: "" on success, else SQLite's message.
inline std::string execError(sqlite3 *db, const std::string &sql) {
  char *msg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  std::string out = rc == SQLITE_OK ? "" : (msg ? msg : "error");
  sqlite3_free(msg);
  return out;
}

// The first column of the first row of sql on db as an integer (-999 when there is none).
inline long long firstInteger(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *stmt = nullptr;
  long long v = -999;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    v = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return v;
}

struct Connection : quorvex_test::QuorvexConnection {
  explicit Connection(const char *path = ":memory:") : QuorvexConnection(path) { exec("PRAGMA foreign_keys = 1"); }

  // "" on success, else SQLite's message.
  std::string error(const std::string &sql) { return execError(db, sql); }
  void exec(const std::string &sql) { ASSERT_EQ(error(sql), "") << sql; }

  // The first column of the first row as an integer (-999 when there is none).
  long long integer(const std::string &sql) { return firstInteger(db, sql); }

  // Every row's columns joined by "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string &sql) {
    std::vector<std::string> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); i++) {
        if (i) row += "|";
        const unsigned char *t = sqlite3_column_text(stmt, i);
        row += t ? reinterpret_cast<const char *>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Runs a query for its single integer while capturing standard error.
  long long integerWithStderr(const std::string &sql, std::string &err) {
    testing::internal::CaptureStderr();
    long long v = integer(sql);
    err = testing::internal::GetCapturedStderr();
    return v;
  }
};


// What an index's ROWIDs hold beyond or lack against those of the rows with a rectangle ("" when
// they are the same).
inline std::string indexRowsDifference(const std::vector<std::string> &index, const std::vector<std::string> &rows) {
  if (index == rows) return "";
  std::string out = "index holds";
  for (const std::string &r : index) out += " " + r;
  out += "; rows with a rectangle";
  for (const std::string &r : rows) out += " " + r;
  return out;
}

}  // namespace metadata_test

#endif
