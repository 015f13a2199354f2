// Outside input that reaches the metadata functions: the table name, column name and search
// frame of a SpatialIndex query (through both plans, plain and "DB=" names), and the mode text
// of InitSpatialMetaData. Input: table name, 0x00, column name, 0x00, frame BLOB bytes.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "quorvex/quorvex.h"

namespace {

sqlite3 *openDb() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  quorvex_init_ex(db, quorvex_alloc_connection(), 0);
  sqlite3_exec(db,
               "SELECT InitSpatialMetaData('NONE');"
               "CREATE TABLE roads (geom BLOB);"
               "INSERT INTO geometry_columns VALUES ('roads', 'geom', 3, 2, 0, 1);"
               "CREATE VIRTUAL TABLE idx_roads_geom USING rtree(pkid, xmin, xmax, ymin, ymax);"
               "INSERT INTO idx_roads_geom VALUES (1, 0, 1, 0, 1), (2, -1e30, 1e30, -5, 5);"
               "INSERT INTO views_geometry_columns VALUES ('roads_view', 'geom', 'rowid', 'roads', 'geom', 0)",
               nullptr, nullptr, nullptr);
  return db;
}

// The next 0x00-terminated piece of the input (the rest when there is no terminator).
std::string piece(const uint8_t *&data, const uint8_t *end) {
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, static_cast<size_t>(end - data)));
  const uint8_t *stop = zero != nullptr ? zero : end;
  std::string out(reinterpret_cast<const char *>(data), static_cast<size_t>(stop - data));
  data = zero != nullptr ? zero + 1 : end;
  return out;
}

void drain(sqlite3 *db, const char *sql, const std::string &table, const std::string &column, const uint8_t *blob,
           size_t blobLen) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return;
  sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":t"), table.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":c"), column.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, sqlite3_bind_parameter_index(stmt, ":f"), blob, static_cast<int>(blobLen), SQLITE_STATIC);
  for (int i = 0; i < 10000 && sqlite3_step(stmt) == SQLITE_ROW; i++) {
  }
  sqlite3_finalize(stmt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sqlite3 *db = openDb();
  const uint8_t *end = data + size;
  std::string table = piece(data, end);
  std::string column = piece(data, end);
  const uint8_t *blob = data;
  size_t blobLen = static_cast<size_t>(end - data);
  drain(db, "SELECT ROWID FROM SpatialIndex WHERE f_table_name = :t AND search_frame = :f", table, column, blob,
        blobLen);
  drain(db, "SELECT ROWID FROM SpatialIndex WHERE f_table_name = :t AND f_geometry_column = :c AND search_frame = :f",
        table, column, blob, blobLen);
  // A mode text on a database that is initialised already: refused at once, nothing changes.
  drain(db, "SELECT InitSpatialMetaData(0, :t)", table, column, blob, blobLen);
  return 0;
}
