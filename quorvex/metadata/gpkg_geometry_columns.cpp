// gpkgAddGeometryColumn, gpkgAddGeometryTriggers, gpkgAddSpatialIndex: a feature table's
// geometry column, its type and SRS triggers and its R-tree spatial index.
#include <new>
#include <string>
#include <vector>

#include "quorvex/metadata/gpkg_internal.hpp"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

using namespace quorvex::gpkg;

namespace {

// Builds SQL text and runs it to register a geometry column, guard it with triggers and index it.
// Each SQL entry point checks its arguments, has its statements built as strings, and passes them
// to runStatements, which reports the first failure as the function's error. No state is kept
// between calls; everything lives in the caller's database. The type and SRS triggers look the
// column up in gpkg_geometry_columns each time they fire, so they reject nothing until the column
// is registered there. Table and column names go into the SQL only through identifier, literal or
// literalContent.
const char *const kTypeNames[] = {"GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
                                  "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMCOLLECTION"};

// Returns the pointer from kTypeNames rather than the caller's text, so "point" comes back as
// "POINT". The result is one fixed spelling that lives as long as the program and needs no
// escaping in SQL. Null means that the name is not in the list.
const char *knownTypeName(const std::string &name) {
  for (const char *known : kTypeNames)
    if (sqlite3_stricmp(name.c_str(), known) == 0) return known;
  return nullptr;
}

// name and definition go between single quotes unescaped, so they must be constants without a
// quote in them. Only the table and column names come from the caller, and literal quotes those.
// Lower() stores both names in lower case whatever spelling the caller used.
std::string extensionRow(const std::string &table, const std::string &column, const char *name,
                         const char *definition) {
  return "INSERT INTO gpkg_extensions (table_name, column_name, extension_name, definition, scope) VALUES (Lower(" +
         literal(table) + "), Lower(" + literal(column) + "), '" + name + "', '" + definition + "', 'write-only')";
}

// Argument tests of the two-name functions: the first failure becomes the error.
bool twoNames(sqlite3_context *context, sqlite3_value **argv, const char *fn, std::string &table, std::string &column) {
  if (!isText(argv[0])) {
    sqlite3_result_error(context, (std::string(fn) + "() error: argument 1 [table] is not of the String type").c_str(),
                         -1);
    return false;
  }
  if (!isText(argv[1])) {
    sqlite3_result_error(context, (std::string(fn) + "() error: argument 2 [column] is not of the String type").c_str(),
                         -1);
    return false;
  }
  // The outputs are set only after both tests have passed; when false is returned they are
  // untouched and the error is already set on context.
  table = textOf(argv[0]);
  column = textOf(argv[1]);
  return true;
}

// Checks run in argument order and stop at the first failure, before any statement is run. The
// lambda returns void, which lets each check report and leave in one return.
void addGeometryColumn(sqlite3_context *context, sqlite3_value **argv) {
  const auto fail = [&](const char *text) {
    sqlite3_result_error(context, (std::string("gpkgAddGeometryColumn() error: ") + text).c_str(), -1);
  };
  if (!isText(argv[0])) return fail("argument 1 [table] is not of the string type");
  if (!isText(argv[1])) return fail("argument 2 [geometry_column_name] is not of the string type");
  if (!isText(argv[2])) return fail("argument 3 [geometry_type] is not of the string type");
  const char *type = knownTypeName(textOf(argv[2]));
  if (!type) return fail("argument 3 [geometry_type] not a recognised geometry type");
  if (!isInteger(argv[3])) return fail("argument 4 [with_z] is not of the integer type");
  // Read in 64 bits so that the range test sees the whole value: 4294967296 is refused here, while
  // a 32-bit read would turn it into 0 and accept it.
  const sqlite3_int64 z = sqlite3_value_int64(argv[3]);
  if (z < 0 || z > 2) return fail("argument 4 [with_z] is not a known value (expected 0, 1 or 2)");
  if (!isInteger(argv[4])) return fail("argument 5 [with_m] is not of the integer type");
  const sqlite3_int64 m = sqlite3_value_int64(argv[4]);
  if (m < 0 || m > 2) return fail("argument 5 [with_m] is not a known value (expected 0, 1 or 2)");
  if (!isInteger(argv[5])) return fail("argument 6 [srid] is not of the integer type");
  const int srid = sqlite3_value_int(argv[5]);
  const std::string table = textOf(argv[0]), column = textOf(argv[1]);
  // The registration comes first, so when that insert is refused the feature table is not altered.
  // type can stand between plain quotes because it is an entry of kTypeNames, and the numbers need
  // no quoting.
  runStatements(context, sqlite3_context_db_handle(context),
                {"INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) "
                 "VALUES (" +
                     literal(table) + ", " + literal(column) + ", '" + type + "', " + std::to_string(srid) + ", " +
                     std::to_string(z) + ", " + std::to_string(m) + ")",
                 "ALTER TABLE " + identifier(table) + " ADD COLUMN " + identifier(column) + " BLOB"});
}

// Returns four CREATE TRIGGER statements, a type check and an SRID check, each for insert and for
// update of the column. For table roads and column geom the names are fgti_roads_geom,
// fgtu_roads_geom, fgsi_roads_geom and fgsu_roads_geom.
std::vector<std::string> geometryTriggers(const std::string &t, const std::string &c) {
  const std::string T = identifier(t), C = identifier(c);
  // Inside a message literal: the table between double quotes as given, the column in its
  // identifier form, single quotes doubled in both.
  const std::string mT = literalContent(t), mC = literalContent(C);
  // Shared by both subqueries. Lower() on both sides lets the lookup match a registration whose
  // case differs from the caller's spelling. A column without a registration yields no row, so
  // neither test is true for it.
  const std::string where = "WHERE Lower(table_name) = Lower(" + literal(t) + ")\nAND Lower(column_name) = Lower(" +
                            literal(c) + ")\n";
  // The subquery's value is a type name or an SRID, which as a truth value is false for a
  // text and for SRID 0: the test is whether it found a row. A NULL geometry has no type and
  // is a legal feature value.
  const std::string typeTest = "(SELECT geometry_type_name FROM gpkg_geometry_columns\n" + where + "AND NEW." + C +
                               " IS NOT NULL\nAND gpkg_IsAssignable(geometry_type_name, ST_GeometryType(NEW." + C +
                               ")) = 0) IS NOT NULL";
  // The comparison is against the srs_id registered at the moment the trigger fires, not the one
  // in force when the trigger was created, so a changed registration takes effect without new
  // triggers.
  const std::string sridTest = "(SELECT srs_id FROM gpkg_geometry_columns\n" + where + "AND ST_SRID(NEW." + C +
                               ") <> srs_id) IS NOT NULL";
  const auto trigger = [&](const char *prefix, const std::string &event, const std::string &message,
                           const std::string &test) {
    // The prefix and both names are joined before quoting, so the whole trigger name is one
    // identifier even when a name holds spaces or quotes. RAISE(ROLLBACK) ends the whole open
    // transaction, not just the offending statement, so earlier uncommitted work of the caller is
    // lost too.
    return "CREATE TRIGGER " + identifier(std::string(prefix) + t + "_" + c) + "\nBEFORE " + event + " ON " + T +
           "\nFOR EACH ROW BEGIN\nSELECT RAISE (ROLLBACK, '" + message + "')\nWHERE " + test + ";\nEND";
  };
  const std::string typeRule = " violates constraint: ST_GeometryType(" + mC +
                               ") is not assignable from gpkg_geometry_columns.geometry_type_name value";
  const std::string sridRule = " violates constraint: ST_SRID(" + mC +
                               ") does not match gpkg_geometry_columns.srs_id value";
  const std::string updateOf = "UPDATE OF " + C;
  // The column is placed between double quotes by hand here, hence literalContent(c) and not mC,
  // which already carries the quotes of its identifier form.
  const std::string updateOn = "update of \"" + literalContent(c) + "\" on \"" + mT + "\"";
  return {trigger("fgti_", "INSERT", "insert on \"" + mT + "\"" + typeRule, typeTest),
          trigger("fgtu_", updateOf, updateOn + typeRule, typeTest),
          trigger("fgsi_", "INSERT", "insert on \"" + mT + "\"" + sridRule, sridTest),
          trigger("fgsu_", updateOf, updateOn + sridRule, sridTest)};
}

// The triggers are created before the R-tree they write to. This works because SQLite resolves the
// tables named in a trigger body when the trigger fires, not when it is created. The filling
// insert must stay after CREATE VIRTUAL TABLE, and the extension row comes last, so it is written
// only once the index is in place.
std::vector<std::string> spatialIndexStatements(const std::string &t, const std::string &c) {
  const std::string T = identifier(t), C = identifier(c);
  const std::string R = identifier("rtree_" + t + "_" + c);
  // A NULL or empty geometry has no rectangle and so gets no index entry. The NULL test makes the
  // whole condition false for NULL, whatever ST_IsEmpty returns for it.
  const std::string present = "(NEW." + C + " NOT NULL AND NOT ST_IsEmpty(NEW." + C + "))";
  const std::string absent = "(NEW." + C + " IS NULL OR ST_IsEmpty(NEW." + C + "))";
  // OR REPLACE makes this serve both a new entry and a changed one, since the R-tree id is the
  // row's ROWID. An update from NULL to a real geometry therefore needs no separate case.
  const std::string rect = "INSERT OR REPLACE INTO " + R + " VALUES (NEW.ROWID, ST_MinX(NEW." + C + "), ST_MaxX(NEW." +
                           C + "), ST_MinY(NEW." + C + "), ST_MaxY(NEW." + C + "));\n";
  const std::string dropOld = "DELETE FROM " + R + " WHERE id = OLD.ROWID;\n";
  const auto trigger = [&](const char *suffix, const std::string &event, const std::string &when,
                           const std::string &body) {
    // AFTER matters for inserts: when SQLite assigns the ROWID itself, NEW.ROWID is not yet
    // defined in a BEFORE trigger, and the index entry needs it.
    return "CREATE TRIGGER " + identifier("rtree_" + t + "_" + c + suffix) + " AFTER " + event + " ON " + T +
           "\nWHEN " + when + "\nBEGIN\n" + body + "END";
  };
  const std::string updateOf = "UPDATE OF " + C;
  // The update triggers split on whether the ROWID stays and whether the new geometry has a
  // rectangle, so at most one of the four acts on a row. Moving row 5 to 9 with a real geometry
  // runs _update3, which deletes entry 5 and writes entry 9; with a NULL geometry _update4 clears
  // both ids.
  return {
      trigger("_insert", "INSERT", present, rect),
      trigger("_update1", updateOf, "OLD.ROWID = NEW.ROWID AND " + present, rect),
      trigger("_update2", updateOf, "OLD.ROWID = NEW.ROWID AND " + absent, dropOld),
      // Any update that moves the ROWID moves the entry, not only one that also sets the
      // geometry: otherwise the index keeps the old ROWID and misses the new one.
      trigger("_update3", "UPDATE", "OLD.ROWID != NEW.ROWID AND " + present, dropOld + rect),
      trigger("_update4", "UPDATE", "OLD.ROWID != NEW.ROWID AND " + absent,
              "DELETE FROM " + R + " WHERE id IN (OLD.ROWID, NEW.ROWID);\n"),
      trigger("_delete", "DELETE", "OLD." + C + " NOT NULL", dropOld),
      "CREATE VIRTUAL TABLE " + R + " USING rtree(id, minx, maxx, miny, maxy)",
      // Rows that the table held before the index existed get their rectangles now, with the
      // same test the insert trigger applies.
      "INSERT OR REPLACE INTO " + R + " (id, minx, maxx, miny, maxy) SELECT ROWID, ST_MinX(" + C + "), ST_MaxX(" + C +
          "), ST_MinY(" + C + "), ST_MaxY(" + C + ") FROM " + T + " WHERE " + C + " NOT NULL AND NOT ST_IsEmpty(" + C +
          ")",
      extensionRow(t, c, "gpkg_rtree_index", "GeoPackage 1.0 Specification Annex L"),
  };
}

}  // namespace

// SQLite calls this from C code, which an exception must not cross, so running out of memory while
// strings are built becomes SQLite's own out-of-memory error. The argument count is ignored
// because the registration below fixes it.
static void fnct_gpkgAddGeometryColumn(sqlite3_context *context, int, sqlite3_value **argv) {
  try {
    addGeometryColumn(context, argv);
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

static void fnct_gpkgAddGeometryTriggers(sqlite3_context *context, int, sqlite3_value **argv) {
  try {
    std::string table, column;
    // twoNames has already set the error, so leaving here is enough.
    if (!twoNames(context, argv, "gpkgAddGeometryTriggers", table, column)) return;
    std::vector<std::string> statements = geometryTriggers(table, column);
    // The extension rows follow the triggers in the list, so they are written only after all four
    // triggers have been created.
    statements.push_back(
        extensionRow(table, column, "gpkg_geometry_type_trigger", "GeoPackage 1.0 Specification Annex N"));
    statements.push_back(extensionRow(table, column, "gpkg_srs_id_trigger", "GeoPackage 1.0 Specification Annex N"));
    runStatements(context, sqlite3_context_db_handle(context), statements);
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

static void fnct_gpkgAddSpatialIndex(sqlite3_context *context, int, sqlite3_value **argv) {
  try {
    std::string table, column;
    if (!twoNames(context, argv, "gpkgAddSpatialIndex", table, column)) return;
    runStatements(context, sqlite3_context_db_handle(context), spatialIndexStatements(table, column));
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The number in each row is the argument count, and it must cover the highest argv index the
// function reads: addGeometryColumn reads argv[5], hence 6.
constexpr SqlRegistration kGpkgGeometryColumnsRows[] = {
    scalarRow("gpkgAddGeometryColumn", 6, fnct_gpkgAddGeometryColumn, DIRECT),
    scalarRow("gpkgAddGeometryTriggers", 2, fnct_gpkgAddGeometryTriggers, DIRECT),
    scalarRow("gpkgAddSpatialIndex", 2, fnct_gpkgAddSpatialIndex, DIRECT),
};

}  // namespace

// constinit makes the compiler reject this block if it would need initialising at run time, so its
// contents do not depend on the order in which static objects are set up.
constinit const SqlRowBlock kGpkgGeometryColumnsBlock = rowBlock<kGpkgGeometryColumnsRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
