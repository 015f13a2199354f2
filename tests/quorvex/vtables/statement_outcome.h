// How one statement ends for the exception-text tests: its primary code, SQLite's message on a
// failure, and its rows, each as its values' texts joined by '|' ("NULL" for a NULL).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vtables_test {

struct Outcome {
  int rc = SQLITE_OK;  // primary code of the failure
  std::string message;
  std::vector<std::string> rows;
};

inline Outcome runStatement(sqlite3 *db, const std::string &sql) {
  Outcome out;
  sqlite3_stmt *st = nullptr;
  out.rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) & 0xFF;
  int step = SQLITE_DONE;
  while (out.rc == SQLITE_OK && (step = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); i++) {
      const unsigned char *text = sqlite3_column_text(st, i);
      row += (text != nullptr ? reinterpret_cast<const char *>(text) : "NULL") + std::string("|");
    }
    out.rows.push_back(row);
  }
  if (out.rc == SQLITE_OK && step != SQLITE_DONE) out.rc = step & 0xFF;
  if (out.rc != SQLITE_OK) out.message = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return out;
}

}  // namespace vtables_test
