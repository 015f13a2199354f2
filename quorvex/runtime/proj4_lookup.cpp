// The PROJ.4 definition of an SRID, from spatial_ref_sys.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/text_copy.h"
#include "quorvex/runtime/message_log_internal.h"

extern "C" void lookupProj4Text(sqlite3 *db, int srid, char **proj4text) {
  if (proj4text == nullptr) return;
  *proj4text = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_bind_int(stmt, 1, srid);
  char *result = nullptr;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *text = sqlite3_column_text(stmt, 0);
    if (text == nullptr) continue;
    size_t len = static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
    char *copy = quorvex::copyText(reinterpret_cast<const char *>(text), len);
    if (copy == nullptr) continue;
    // The last row that has a text wins; earlier copies are released.
    std::free(result);
    result = copy;
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("unknown SRID: %d\t<%s>\n", srid, sqlite3_errmsg(db));
    std::free(result);
    result = nullptr;
  } else if (result == nullptr) {
    quorvex::logMessage("unknown SRID: %d\n", srid);
  }
  sqlite3_finalize(stmt);
  *proj4text = result;
}
