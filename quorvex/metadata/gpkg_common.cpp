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

// All of them or none: a failure rolls back the statements run before it.
bool runStatements(sqlite3_context *context, sqlite3 *db, const std::vector<std::string> &statements) {
  quorvex::metadata::AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    return false;
  }
  for (const std::string &sql : statements) {
    char *error = nullptr;
    if (quorvex::metadata::adminExec(db, sql.c_str(), &error) != SQLITE_OK) {
      sqlite3_result_error(context, error ? error : sqlite3_errmsg(db), -1);
      sqlite3_free(error);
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
