// SQL arguments that reach the runtime: names to quote and unquote, and geometry BLOBs and
// table names handed to GeometryConstraints and RTreeAlign.
// Input: a name, a 0x00 byte, then the BLOB bytes.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/runtime/runtime.h"

namespace {

// Splits the input at its first zero byte into a name and a BLOB, passes the name through the
// quoting and name-checking helpers, then binds both into one SELECT that calls
// GeometryConstraints and RTreeAlign. The in-memory database is opened once and shared by all
// inputs, so rows in its rt table are deleted after each run.
sqlite3 *openDb() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  quorvex_init_ex(db, quorvex_alloc_connection(), 0);
  sqlite3_exec(db, "CREATE VIRTUAL TABLE rt USING rtree(pkid, xmin, xmax, ymin, ymax)", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sqlite3 *db = openDb();
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  size_t nameLen = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  std::string name(reinterpret_cast<const char *>(data), nameLen);
  // Without a zero byte the whole input is the name, and the BLOB is empty.
  const uint8_t *blob = zero != nullptr ? zero + 1 : data + size;
  size_t blobLen = static_cast<size_t>(data + size - blob);

  std::free(veskDequotedSql(name.c_str()));
  std::free(veskDoubleQuotedSql(name.c_str()));
  std::free(veskSingleQuotedSql(name.c_str()));
  veskIllegalSqlName(name.c_str());
  veskIsReservedSqlName(name.c_str());
  // The cleaning edits the buffer in place, so it gets twice the name plus a terminator: 7 bytes
  // for a 3-byte name.
  std::vector<char> buffer(name.size() * 2 + 1);
  std::memcpy(buffer.data(), name.c_str(), name.size() + 1);
  veskCleanSqlString(buffer.data());

  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT GeometryConstraints(?1, ?2, ?3, ?2), RTreeAlign(?4, ?3, ?1)", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    // SQLITE_STATIC makes no copy; the input and the name outlive the statement, finalised below.
    sqlite3_bind_blob(stmt, 1, blob, static_cast<int>(blobLen), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(size));
    // An empty name selects the R-tree that openDb created.
    sqlite3_bind_text(stmt, 4, name.empty() ? "rt" : name.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "DELETE FROM rt", nullptr, nullptr, nullptr);
  return 0;
}
