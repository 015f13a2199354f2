// Registration of a file-backed virtual table's Geometry column as a layer in
// virts_geometry_columns, and its removal.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {
namespace {

// The module whose tables register their Geometry column here.
const char *const kVirtualModules[] = {"virtualshape"};

// Maps an ST_GeometryType text: base 1..6 and model 0..3; false for any other text.
bool mapTypeText(const char *t, int &base, int &model) {
  if (t == nullptr) return false;
  static const char *const kBases[6] = {"POINT",      "LINESTRING",      "POLYGON",
                                        "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON"};
  static const char *const kSuffix[4] = {"", " Z", " M", " ZM"};
  for (int b = 0; b < 6; b++) {
    size_t len = std::strlen(kBases[b]);
    // None of the six names begins another, so at most one passes this test. "POLYGON ZM" matches
    // at b = 2 and leaves " ZM", which gives base 3 and model 3. A longer word such as "POINTS"
    // leaves "S", fits no suffix and ends as false with both outputs untouched.
    if (std::strncmp(t, kBases[b], len) != 0) continue;
    for (int m = 0; m < 4; m++)
      if (std::strcmp(t + len, kSuffix[m]) == 0) {
        base = b + 1;
        model = m;
        return true;
      }
  }
  return false;
}

// The model of any ST_GeometryType text by its suffix (GEOMETRYCOLLECTION included).
int modelOfText(const char *t) {
  size_t n = std::strlen(t);
  auto ends = [&](const char *s) {
    size_t k = std::strlen(s);
    return n >= k && std::strcmp(t + n - k, s) == 0;
  };
  // The leading blank keeps the suffixes apart: "POINT ZM" ends in "ZM", not in " M", so it can't
  // be taken for model 2.
  if (ends(" ZM")) return 3;
  if (ends(" Z")) return 1;
  if (ends(" M")) return 2;
  return 0;
}

// The log prefix is fixed to RegisterVirtualGeometry(), so the drop function calls execStatement
// itself and logs under its own name.
bool runLogged(sqlite3 *db, const char *sql) {
  std::string message;
  if (execStatement(db, sql, &message)) return true;
  quorvex::logMessage("RegisterVirtualGeometry() error: \"%s\"\n", message.c_str());
  return false;
}

// Reads the columns of virts_geometry_columns to pick a layout, summarises the table's geometries,
// then writes one to three rows. A 0 can come after some rows are already written, so the caller
// must hold a savepoint and leave it uncommitted on 0.
int registerVirtual(sqlite3 *db, const char *table) {
  char **results = nullptr;
  int rows = 0, columns = 0;
  char *error = nullptr;
  if (sqlite3_get_table(db, "PRAGMA table_info(virts_geometry_columns)", &results, &rows, &columns, &error) !=
      SQLITE_OK) {
    quorvex::logMessage("RegisterVirtualGeometry() error: \"%s\"\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return 0;
  }
  std::set<std::string> names;
  // Row 0 of the result holds the column headings, so data starts at i = 1, and offset 1 within a
  // row is the column's name.
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *name = results[i * columns + 1];
    if (name == nullptr) continue;
    std::string lower = name;
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    names.insert(lower);
  }
  sqlite3_free_table(results);
  auto has = [&](const char *n) { return names.count(n) != 0; };
  bool common = has("virt_name") && has("virt_geometry") && has("srid");
  // When the table has the columns of both layouts, the current one wins, because the insert below
  // tests only this flag.
  bool current = common && has("geometry_type") && has("coord_dimension");
  bool legacy = common && has("type");
  if (!current && !legacy) return 0;

  // %w doubles any double quote inside the name, which keeps it a single quoted identifier.
  // DISTINCT leaves one row for each type and SRID pair, however many features there are.
  SqlText summary(sqlite3_mprintf("SELECT DISTINCT ST_GeometryType(Geometry), ST_Srid(Geometry) FROM \"%w\"", table));
  if (summary.text == nullptr) return 0;
  if (sqlite3_get_table(db, summary.text, &results, &rows, &columns, &error) != SQLITE_OK) {
    quorvex::logMessage("RegisterVirtualGeometry() error: \"%s\"\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return 0;
  }
  // Every distinct (type, SRID) pair of the table. One type registers as itself; several
  // types of one model and SRID register as GEOMETRY of that model; several SRIDs or
  // models cannot be one layer and are refused.
  std::set<int> srids;
  std::set<int> models;
  std::set<std::string> types;
  bool unknown = false;
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *t = results[i * columns];
    const char *s = results[i * columns + 1];
    if (t == nullptr) continue;  // a row without geometry says nothing of the layer
    int srid = 0;
    // Text that doesn't start with a number, or a number too big for int, leaves srid at its
    // preset 0.
    if (s != nullptr) std::from_chars(s, s + std::strlen(s), srid);
    srids.insert(srid);
    models.insert(modelOfText(t));
    types.insert(t);
    int b, m;
    // Set for types outside the six bases, such as GEOMETRYCOLLECTION. b and m have no value after
    // a false return, and only the flag is used.
    if (!mapTypeText(t, b, m)) unknown = true;
  }
  sqlite3_free_table(results);
  if (srids.size() > 1) {
    quorvex::logMessage("RegisterVirtualGeometry() error: \"%s\"\n", "the geometries have different SRIDs");
    return 0;
  }
  if (models.size() > 1) {
    quorvex::logMessage("RegisterVirtualGeometry() error: \"%s\"\n", "the geometries have different dimension models");
    return 0;
  }
  // An empty table, or one with only null geometries, passes both checks and registers with SRID
  // 0, code -1, dimension -1 and the legacy name UNKNOWN.
  int srid = srids.empty() ? 0 : *srids.begin();
  int code = -1, dims = -1;
  const char *legacyName = "UNKNOWN";
  static const int kDims[4] = {2, 3, 3, 4};
  // The unknown flag matters only for a single type: a table of GEOMETRYCOLLECTION alone keeps the
  // -1 defaults, while one mixed with POINT takes the branch below and gets code 0.
  if (types.size() == 1 && !unknown) {
    int b = 0, m = 0;
    mapTypeText(types.begin()->c_str(), b, m);
    // The thousands digit carries the model: "POLYGON Z" has b = 3 and m = 1, so it gives 1003
    // with dimension 3, and "LINESTRING ZM" gives 3002 with dimension 4.
    code = b + 1000 * m;
    dims = kDims[m];
    legacyName = geometryBaseName(b);
  } else if (types.size() > 1) {
    // Each type was stored along with its model and more than one model was refused above, so
    // exactly one is left. "POINT M" with "POLYGON M" gives code 2000 and dimension 3.
    int m = *models.begin();
    code = 1000 * m;
    dims = kDims[m];
    legacyName = "GEOMETRY";
  }
  // The legacy layout stores only a type name and the SRID, so code and dims go unused there. The
  // name is stored in lower case in both layouts.
  SqlText insert(current ? sqlite3_mprintf("INSERT OR REPLACE INTO virts_geometry_columns (virt_name, virt_geometry, "
                                           "geometry_type, coord_dimension, srid) VALUES (Lower(%Q), 'geometry', %d, "
                                           "%d, %d)",
                                           table, code, dims, srid)
                         : sqlite3_mprintf("INSERT OR REPLACE INTO virts_geometry_columns (virt_name, virt_geometry, "
                                           "type, srid) VALUES (Lower(%Q), 'geometry', %Q, %d)",
                                           table, legacyName, srid));
  if (!runLogged(db, insert.text)) return 0;
  // The auth and statistics rows belong to the current layout alone; for any other, the main row
  // completes the registration.
  if (quorvex::detectMetadataLayout(db) != METADATA_LAYOUT_CURRENT) return 1;
  SqlText auth(
      sqlite3_mprintf("INSERT OR REPLACE INTO virts_geometry_columns_auth (virt_name, virt_geometry, hidden) "
                      "VALUES (Lower(%Q), 'geometry', 0)",
                      table));
  if (!runLogged(db, auth.text)) return 0;
  SqlText stats(
      sqlite3_mprintf("INSERT OR REPLACE INTO virts_geometry_columns_statistics (virt_name, virt_geometry) "
                      "VALUES (Lower(%Q), 'geometry')",
                      table));
  return runLogged(db, stats.text) ? 1 : 0;
}

// 1 when the object is a virtual table of one of our file-backed modules, 0 when it is
// something else, 2 when nothing of that name exists, -1 when the schema cannot be read.
int virtualTableOfOurs(sqlite3 *db, const char *table) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE Lower(name) = Lower(?)", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return -1;
  sqlite3_bind_text(stmt, 1, table, -1, SQLITE_TRANSIENT);
  int verdict = 2;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
    verdict = 0;
    // Indexes that SQLite creates by itself have a NULL sql. Such a row still counts as an
    // existing object, so the verdict is 0 and no longer 2.
    if (sql == nullptr) continue;
    std::string text = sql;
    for (char &c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (text.rfind("create virtual table", 0) != 0) continue;
    size_t at = text.find(" using ");
    if (at == std::string::npos) continue;
    // 7 is the length of " using "; extra blanks before the module name are skipped.
    at = text.find_first_not_of(' ', at + 7);
    if (at == std::string::npos) continue;
    for (const char *module : kVirtualModules) {
      size_t len = std::strlen(module);
      // The module name must end at the text's end, a bracket or a blank, so
      // "virtualshape('roads')" matches and "virtualshapes(...)" doesn't. The size test comes
      // first and guards the index.
      if (text.compare(at, len, module) == 0 &&
          (at + len == text.size() || text[at + len] == '(' || text[at + len] == ' '))
        verdict = 1;
    }
  }
  sqlite3_finalize(stmt);
  // A loop that ends on anything but SQLITE_DONE may have missed rows, so its verdict is
  // discarded.
  return rc == SQLITE_DONE ? verdict : -1;
}

}  // namespace
}  // namespace quorvex::metadata

using namespace quorvex::metadata;

static void fnct_RegisterVirtualGeometry(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  // Set first so that every early return answers 0; only a successful commit replaces it with 1.
  sqlite3_result_int(context, 0);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    quorvex::logMessage("RegisterVirtualGeometry() error: argument 1 [table_name] is not of the String type\n");
    return;
  }
  const char *table = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    AdminSavepoint savepoint(db);
    if (!savepoint.active() || !registerVirtual(db, table)) {
      quorvex::logMessage("RegisterVirtualGeometry() error\n");
      return;
    }
    // Recorded before the commit, while the savepoint is still open.
    recordHistoryEvent(db, table, "Geometry", "Virtual Geometry successfully registered");
    if (!savepoint.commit()) {
      quorvex::logMessage("RegisterVirtualGeometry() error\n");
      return;
    }
    sqlite3_result_int(context, 1);
  }
}

static void fnct_DropVirtualGeometry(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_result_int(context, 0);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    quorvex::logMessage("DropVirtualGeometry() error: argument 1 [table_name] is not of the String type\n");
    return;
  }
  const char *table = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  // Only a VirtualShape table goes: an ordinary table of that name is
  // data, never dropped here.
  int ours = virtualTableOfOurs(db, table);
  // Verdict 2 passes on purpose: when the table is already gone, its leftover layer row can still
  // be removed, and the call answers 1.
  if (ours == 0 || ours < 0) {
    quorvex::logMessage("DropVirtualGeometry() error: \"%s\"\n",
                        ours == 0 ? "not a VirtualShape table" : sqlite3_errmsg(db));
    return;
  }
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    quorvex::logMessage("DropVirtualGeometry() error: \"%s\"\n", sqlite3_errmsg(db));
    return;
  }
  char *del = sqlite3_mprintf("DELETE FROM virts_geometry_columns WHERE Lower(virt_name) = Lower(%Q)", table);
  std::string message;
  bool ok = execStatement(db, del, &message);
  sqlite3_free(del);
  // The table is dropped only after its layer row is deleted. If the drop fails, the return below
  // skips the commit, so the deletion doesn't stand alone.
  if (ok && ours == 1) {
    char *drop = sqlite3_mprintf("DROP TABLE IF EXISTS \"%w\"", table);
    ok = execStatement(db, drop, &message);
    sqlite3_free(drop);
  }
  if (!ok) {
    quorvex::logMessage("DropVirtualGeometry() error: \"%s\"\n", message.c_str());
    return;
  }
  recordHistoryEvent(db, table, "Geometry", "Virtual Geometry successfully dropped");
  if (!savepoint.commit()) return;
  sqlite3_result_int(context, 1);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kVirtualGeometryRows[] = {
    scalarRow("RegisterVirtualGeometry", 1, fnct_RegisterVirtualGeometry, DIRECT),
    scalarRow("DropVirtualGeometry", 1, fnct_DropVirtualGeometry, DIRECT),
};

}  // namespace

// constinit makes the build fail if this block would need run-time initialisation, so it can be
// read during start-up whatever the order of other initialisers.
constinit const SqlRowBlock kVirtualGeometryBlock = rowBlock<kVirtualGeometryRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
