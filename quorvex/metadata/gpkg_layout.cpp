// CheckGeoPackageMetaData, AutoGPKGStart, AutoGPKGStop: telling whether a database has the
// GeoPackage layout, and wrapping every feature table in a VirtualGPKG table "vgpkg_<t>".
#include <sqlite3.h>

#include <new>
#include <string>
#include <vector>

#include "quorvex/metadata/gpkg_internal.hpp"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

using namespace quorvex::gpkg;

namespace {

// Recognises a GeoPackage layout by its metadata columns and keeps one VirtualGPKG wrapper per
// registered feature table. Starting and stopping both begin with the layout test, read the table
// names afresh from gpkg_geometry_columns and derive each wrapper's name from them. No list of
// wrappers is kept, so stopping reaches only wrappers of tables that are still registered. Before
// a wrapper is dropped, the text stored in sqlite_master decides whether the object under that
// name really is one.
int detectGeoPackageLayout(sqlite3 *db) {
  static const char *const kGeom[] = {"table_name", "column_name", "geometry_type_name", "srs_id", "z", "m"};
  static const char *const kSrs[] = {"srs_id", "srs_name"};
  // The flags run parallel to the name arrays, g[i] for kGeom[i] and s[i] for kSrs[i], so the
  // sizes here, the counts in the calls and the arrays must change together. The result is 1 only
  // when all eight are set.
  bool g[6] = {}, s[2] = {};
  if (!quorvex::metadata::tableColumns(db, "PRAGMA table_info(gpkg_geometry_columns)", kGeom, 6, g)) return 0;
  if (!quorvex::metadata::tableColumns(db, "PRAGMA table_info(gpkg_spatial_ref_sys)", kSrs, 2, s)) return 0;
  for (bool b : g)
    if (!b) return 0;
  return s[0] && s[1] ? 1 : 0;
}

// False means that the query failed. A GeoPackage without feature tables gives true and leaves out
// empty.
bool featureTables(sqlite3 *db, std::vector<std::string> &out) {
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (sqlite3_get_table(db, "SELECT DISTINCT table_name FROM gpkg_geometry_columns", &results, &rows, &columns,
                        nullptr) != SQLITE_OK)
    return false;
  // sqlite3_get_table puts the column headings in the first row of the array, so data starts at
  // index 1. With one column, row i is results[i]. A NULL table name is skipped.
  for (int i = 1; i <= rows && columns >= 1; i++)
    if (results[i * columns]) out.emplace_back(results[i * columns]);
  sqlite3_free_table(results);
  return true;
}

// ASCII case-insensitive prefix test that moves past the prefix.
bool consume(const char *&p, const char *word) {
  const size_t n = std::char_traits<char>::length(word);
  // The comparison stops at the terminating NUL, so a text shorter than the word simply does not
  // match. On a mismatch p stays where it was.
  if (sqlite3_strnicmp(p, word, static_cast<int>(n)) != 0) return false;
  p += n;
  return true;
}

// What stands under a wrapper's name: nothing, a VirtualGPKG table, or anything else (an
// ordinary table, a view, a table of another module), which is never dropped.
enum class Occupant { None, Wrapper, Other };

Occupant occupantOf(sqlite3 *db, const std::string &name) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE Lower(name) = Lower(?)", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return Occupant::Other;
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  Occupant found = Occupant::None;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
    if (!type || sqlite3_stricmp(type, "table") != 0 || !sql) {
      // An index or trigger of this name does not tell what table or view stands there, so the
      // scan goes on to the next row.
      if (type && (sqlite3_stricmp(type, "index") == 0 || sqlite3_stricmp(type, "trigger") == 0)) continue;
      found = Occupant::Other;
      break;
    }
    // "CREATE VIRTUAL TABLE <name> USING VirtualGPKG(": the module name after USING.
    const char *p = sql;
    // SQLite normalises the leading keywords when it stores a statement, so one fixed spacing is
    // enough here. The name and what follows keep the user's own spelling.
    bool wrapper = consume(p, "CREATE VIRTUAL TABLE");
    if (wrapper) {
      while (*p == ' ' || *p == '\n' || *p == '\t') p++;
      // The name may be written in any of SQLite's quoting styles; all close with the character
      // that opened them except the square bracket.
      if (*p == '"' || *p == '`' || *p == '[' || *p == '\'') {
        const char close = *p == '[' ? ']' : *p;
        for (p++; *p; p++) {
          if (*p != close) continue;
          // A doubled closing quote belongs to the name: in "a""b" the scan steps over both middle
          // quotes and ends after the last one. Square brackets have no such escape.
          if (close != ']' && p[1] == close) {
            p++;
            continue;
          }
          p++;
          break;
        }
      } else {
        while (*p && *p != ' ' && *p != '\n' && *p != '\t') p++;
      }
      while (*p == ' ' || *p == '\n' || *p == '\t') p++;
      wrapper = consume(p, "USING");
      while (wrapper && (*p == ' ' || *p == '\n' || *p == '\t')) p++;
      wrapper = wrapper && consume(p, "VirtualGPKG");
      while (wrapper && *p == ' ') p++;
      // The parenthesis ties the match to the full module name; a module called VirtualGPKGx
      // passes the prefix test but fails here and counts as Other.
      wrapper = wrapper && *p == '(';
    }
    found = wrapper ? Occupant::Wrapper : Occupant::Other;
    break;
  }
  sqlite3_finalize(stmt);
  return found;
}

// Checks the occupant itself, whatever the caller has already tested, so no path reaches DROP
// TABLE for a foreign object. A name with nothing under it counts as success.
bool dropWrapper(sqlite3 *db, const std::string &wrapper) {
  switch (occupantOf(db, wrapper)) {
    case Occupant::None: return true;
    case Occupant::Other: return false;
    case Occupant::Wrapper: break;
  }
  return sqlite3_exec(db, ("DROP TABLE IF EXISTS " + identifier(wrapper)).c_str(), nullptr, nullptr, nullptr) ==
         SQLITE_OK;
}

// An existing wrapper is dropped and created again. The first failure ends the loop, and the
// wrappers made so far stay: with three tables, where an ordinary table holds the second wrapper's
// name, the result is 1 and the third table is not tried.
int autoStart(sqlite3 *db) {
  if (!detectGeoPackageLayout(db)) return 0;
  std::vector<std::string> tables;
  if (!featureTables(db, tables)) return 0;
  int count = 0;
  for (const std::string &t : tables) {
    const std::string wrapper = "vgpkg_" + t;
    // An ordinary table of the wrapper's name stays; the creation below then fails.
    const Occupant occupant = occupantOf(db, wrapper);
    if (occupant == Occupant::Wrapper && !dropWrapper(db, wrapper)) break;
    // The quoted form keeps a table name with a comma or parenthesis in it as a single module
    // argument.
    const std::string sql = "CREATE VIRTUAL TABLE " + identifier(wrapper) + " USING VirtualGPKG(" + identifier(t) + ")";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) break;
    count++;
  }
  return count;
}

int autoStop(sqlite3 *db) {
  if (!detectGeoPackageLayout(db)) return 0;
  std::vector<std::string> tables;
  if (!featureTables(db, tables)) return 0;
  int count = 0;
  for (const std::string &t : tables) {
    const std::string wrapper = "vgpkg_" + t;
    // Anything but a wrapper under that name is left alone and not counted.
    if (occupantOf(db, wrapper) == Occupant::Other) continue;
    // dropWrapper also returns true when nothing stands under the name, so the count includes
    // feature tables that had no wrapper.
    if (!dropWrapper(db, wrapper)) break;
    count++;
  }
  return count;
}

}  // namespace

static void fnct_CheckGeoPackageMetaData(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_int(context, detectGeoPackageLayout(sqlite3_context_db_handle(context)));
}

// A result of 0 does not tell a database without the layout from one where no wrapper was created;
// CheckGeoPackageMetaData separates the two.
static void fnct_AutoGPKGStart(sqlite3_context *context, int, sqlite3_value **) {
  try {
    sqlite3_result_int(context, autoStart(sqlite3_context_db_handle(context)));
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

static void fnct_AutoGPKGStop(sqlite3_context *context, int, sqlite3_value **) {
  try {
    sqlite3_result_int(context, autoStop(sqlite3_context_db_handle(context)));
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kCheckGeoPackageMetaDataRows[] = {
    scalarRow("CheckGeoPackageMetaData", 0, fnct_CheckGeoPackageMetaData),
};

// These two create and drop tables and carry the DIRECT flag; the layout check above only reads
// and is registered without it.
constexpr SqlRegistration kAutoGPKGStartRows[] = {
    scalarRow("AutoGPKGStart", 0, fnct_AutoGPKGStart, DIRECT),
    scalarRow("AutoGPKGStop", 0, fnct_AutoGPKGStop, DIRECT),
};

}  // namespace

constinit const SqlRowBlock kCheckGeoPackageMetaDataBlock =
    rowBlock<kCheckGeoPackageMetaDataRows>(SqlProvider::Metadata);
constinit const SqlRowBlock kAutoGPKGStartBlock = rowBlock<kAutoGPKGStartRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
