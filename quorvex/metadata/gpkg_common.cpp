// Quoting and the statement runner of the GeoPackage administration functions.
#include "quorvex/metadata/gpkg_internal.hpp"
#include "quorvex/metadata/spatial_tables_internal.h"

namespace quorvex::gpkg {

namespace {
std::string doubled(const std::string &name, char quote) {
  std::string out;
  out.reserve(name.size() + 2);
  for (char c : name) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}
}  // namespace

std::string identifier(const std::string &name) { return "\"" + doubled(name, '"') + "\""; }

std::string literalContent(const std::string &name) { return doubled(name, '\''); }

// A statement that SQLite rejects (an existing column, trigger or table, a constraint) ends the
// run and leaves the statements before it in place; running out of memory rolls them all back,
// so that no half-built objects stay behind a failure the caller cannot see coming.
bool runStatements(sqlite3_context *context, sqlite3 *db, const std::vector<std::string> &statements) {
  quorvex::metadata::AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    return false;
  }
  for (const std::string &sql : statements) {
    char *error = nullptr;
    const int rc = quorvex::metadata::adminExec(db, sql.c_str(), &error);
    if (rc != SQLITE_OK) {
      sqlite3_result_error(context, error ? error : sqlite3_errmsg(db), -1);
      sqlite3_free(error);
      if ((rc & 0xFF) != SQLITE_NOMEM) (void)savepoint.commit();
      return false;
    }
  }
  if (!savepoint.commit()) {
    sqlite3_result_error(context, "the changes could not be kept and are rolled back", -1);
    return false;
  }
  return true;
}

}  // namespace quorvex::gpkg
