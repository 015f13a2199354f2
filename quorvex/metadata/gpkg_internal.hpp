// Internal: what the GeoPackage administration functions share: name quoting for the two
// places a name goes into SQL, argument tests and running statements one by one with the
// first failure reported as the statement's SQL error.
#ifndef QUORVEX_METADATA_GPKG_INTERNAL_HPP
#define QUORVEX_METADATA_GPKG_INTERNAL_HPP

#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvex::gpkg {

// A name as an identifier: between double quotes, inner double quotes doubled.
std::string identifier(const std::string &name);
// A name as the content of a single-quoted literal: inner single quotes doubled, no quotes.
std::string literalContent(const std::string &name);
// A name as a complete SQL string literal.
inline std::string literal(const std::string &name) { return "'" + literalContent(name) + "'"; }

inline bool isText(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_TEXT; }
inline bool isInteger(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_INTEGER; }
inline bool isNumber(sqlite3_value *v) {
  const int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}
inline std::string textOf(sqlite3_value *v) {
  const unsigned char *p = sqlite3_value_text(v);
  // Up to the first NUL, as every C-level name reader sees it.
  return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
}

// Runs the statements in order through sqlite3_exec; the first failure becomes the SQL
// error of context with SQLite's message, and false is returned.
bool runStatements(sqlite3_context *context, sqlite3 *db, const std::vector<std::string> &statements);

}  // namespace quorvex::gpkg

#endif
