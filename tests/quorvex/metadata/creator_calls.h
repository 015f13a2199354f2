// The administration calls that create several objects, as the tests of their failures run
// them: a call with the setup it needs on a fresh database, and its answer.
#ifndef ORVANTA_TESTS_QUORVEX_METADATA_CREATOR_CALLS_H
#define ORVANTA_TESTS_QUORVEX_METADATA_CREATOR_CALLS_H

#include <sqlite3.h>

#include <string>

#include "tests/quorvex/metadata/metadata_test_util.h"

namespace metadata_test {

struct Creator {
  const char *call;
  const char *setup;  // run first, on a fresh database
};

// Spatial metadata without reference systems but WGS 84.
inline constexpr char kSpatial[] =
    "SELECT InitSpatialMetaData(1, 'NONE');"
    "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) VALUES (4326, 'epsg', "
    "4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs', '')";

// The answer of a call: its first value as text, or "error".
inline std::string answer(Connection &c, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  std::string out = "error";
  if (sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    out = t != nullptr ? t : "NULL";
  }
  sqlite3_finalize(stmt);
  return out;
}

inline bool failed(const std::string &a) { return a == "0" || a == "error"; }

}  // namespace metadata_test

#endif
