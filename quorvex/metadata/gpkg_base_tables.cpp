// gpkgCreateBaseTables and gpkgInsertEpsgSRID: the base tables of a GeoPackage 1.0 file,
// their constraint triggers and reference systems from the built-in catalogue.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "quorvex/metadata/gpkg_internal.hpp"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/srs/srs.h"
#include "quorvex/srs/srs_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

using namespace quorvex::gpkg;

namespace {

// This text is spliced as it stands between single quotes in the 4326 row of baseStatements. It
// holds double quotes but no single quote, which is why it needs no escaping there; an edit that
// adds an apostrophe would end the SQL literal early unless it is doubled.
const char kWgs84Wkt[] =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

// One BEFORE trigger of one or more "SELECT RAISE(ABORT, msg) WHERE cond" statements; msg is
// the literal's content as written (doubled quotes included).
std::string raiseTrigger(const char *name, const char *event, const char *table,
                         const std::vector<std::pair<std::string, std::string>> &checks) {
  // The trigger and table names are placed between single quotes without escaping, so they must be
  // free of them; SQLite accepts a quoted string where it expects a name. The event is copied raw,
  // which lets a caller pass a column list such as UPDATE OF zoom_level.
  std::string sql = std::string("CREATE TRIGGER '") + name + "'\nBEFORE " + event + " ON '" + table +
                    "'\nFOR EACH ROW BEGIN\n";
  // RAISE runs only when its WHERE is true, and a NULL condition counts as not true. A NULL
  // zoom_level therefore passes the check (NEW.zoom_level < 0) and is left to the column's own NOT
  // NULL. With several checks, the first one that holds aborts the statement and the later ones
  // are not reached.
  for (const auto &[message, condition] : checks)
    sql += "SELECT RAISE(ABORT, '" + message + "')\nWHERE " + condition + ";\n";
  sql += "END";
  return sql;
}

// The insert and update forms of one check on one table: the messages differ in their
// first word only.
void triggerPair(std::vector<std::string> &out, const std::string &base, const char *updateEvent, const char *table,
                 const std::vector<std::pair<std::string, std::string>> &checks,
                 const std::vector<std::string> &updateConditions = {}) {
  std::vector<std::pair<std::string, std::string>> ins, upd;
  // updateConditions is matched to checks by position: entry i replaces the condition of check i
  // in the update trigger only, and a shorter or empty list falls back to the shared condition.
  // The message stays the same apart from its prefix, so a refused negative zoom level reads
  // "insert on table 'gpkg_tile_matrix' violates constraint: ..." once SQL has undone the doubled
  // quotes.
  for (size_t i = 0; i < checks.size(); i++) {
    ins.push_back({"insert on table " + checks[i].first, checks[i].second});
    upd.push_back(
        {"update on table " + checks[i].first, i < updateConditions.size() ? updateConditions[i] : checks[i].second});
  }
  // The two triggers share the base name, so base must be unique across the calls:
  // gpkg_tile_matrix_zoom_level gives gpkg_tile_matrix_zoom_level_insert and
  // gpkg_tile_matrix_zoom_level_update. The update one fires only for statements whose SET list
  // names a column in updateEvent.
  out.push_back(raiseTrigger((base + "_insert").c_str(), "INSERT", table, ins));
  out.push_back(raiseTrigger((base + "_update").c_str(), updateEvent, table, upd));
}

// Twelve calls to triggerPair yield 24 CREATE TRIGGER statements. They need their tables to exist
// already, so baseStatements appends them after its last CREATE TABLE.
std::vector<std::string> baseTriggers() {
  std::vector<std::string> t;
  const char *tm = "gpkg_tile_matrix";
  triggerPair(t, "gpkg_tile_matrix_zoom_level", "UPDATE OF zoom_level", tm,
              {{"''gpkg_tile_matrix'' violates constraint: zoom_level cannot be less than 0", "(NEW.zoom_level < 0)"}});
  triggerPair(t, "gpkg_tile_matrix_matrix_width", "UPDATE OF matrix_width", tm,
              {{"''gpkg_tile_matrix'' violates constraint: matrix_width cannot be less than 1",
                "(NEW.matrix_width < 1)"}});
  triggerPair(t, "gpkg_tile_matrix_matrix_height", "UPDATE OF matrix_height", tm,
              {{"''gpkg_tile_matrix'' violates constraint: matrix_height cannot be less than 1",
                "(NEW.matrix_height < 1)"}});
  // Written as NOT (x > 0), the test refuses zero as well as negative sizes, unlike zoom_level
  // above, where 0 is a valid value.
  triggerPair(t, "gpkg_tile_matrix_pixel_x_size", "UPDATE OF pixel_x_size", tm,
              {{"''gpkg_tile_matrix'' violates constraint: pixel_x_size must be greater than 0",
                "NOT (NEW.pixel_x_size > 0)"}});
  triggerPair(t, "gpkg_tile_matrix_pixel_y_size", "UPDATE OF pixel_y_size", tm,
              {{"''gpkg_tile_matrix'' violates constraint: pixel_y_size must be greater than 0",
                "NOT (NEW.pixel_y_size > 0)"}});
  // The IN list compares with SQLite's default case-sensitive collation, so 'Dataset' is refused
  // while 'dataset', the column's default, passes. The list appears twice, in the message and in
  // the condition, and both have to change together.
  triggerPair(t, "gpkg_metadata_md_scope", "UPDATE OF 'md_scope'", "gpkg_metadata",
              {{"gpkg_metadata violates constraint: md_scope must be one of undefined | fieldSession | "
                "collectionSession | series | dataset | featureType | feature | attributeType | attribute | tile | "
                "model | catalog | schema | taxonomy | software | service | collectionHardware | "
                "nonGeographicDataset | dimensionGroup",
                "NOT(NEW.md_scope IN ('undefined','fieldSession','collectionSession','series','dataset',"
                "'featureType','feature','attributeType','attribute','tile','model','catalog','schema','taxonomy',"
                "'software','service','collectionHardware','nonGeographicDataset','dimensionGroup'))"}});
  const char *mr = "gpkg_metadata_reference";
  triggerPair(t, "gpkg_metadata_reference_reference_scope", "UPDATE OF 'reference_scope'", mr,
              {{"gpkg_metadata_reference violates constraint: reference_scope must be one of \"geopackage\", "
                "\"table\", \"column\", \"row\", \"row/col\"",
                "NOT NEW.reference_scope IN ('geopackage','table','column','row','row/col')"}});
  // Two checks share this trigger pair because they split the scopes between them. For
  // 'geopackage', 'table' and 'row' the column must be NULL. For 'column' and 'row/col' the
  // sub-select must find the table in SQLITE_MASTER with the column name in its stored CREATE
  // text, so the table has to exist before the reference is written. A NULL column_name makes the
  // LIKE NULL, the sub-select returns no row, and the reference is refused.
  triggerPair(t, "gpkg_metadata_reference_column_name", "UPDATE OF column_name", mr,
              {{"gpkg_metadata_reference violates constraint: column name must be NULL when reference_scope is "
                "\"geopackage\", \"table\" or \"row\"",
                "(NEW.reference_scope IN ('geopackage','table','row') AND NEW.column_name IS NOT NULL)"},
               {"gpkg_metadata_reference violates constraint: column name must be defined for the specified table "
                "when reference_scope is \"column\" or \"row/col\"",
                "(NEW.reference_scope IN ('column','row/col') AND NOT NEW.table_name IN (SELECT name FROM "
                "SQLITE_MASTER WHERE type = 'table' AND name = NEW.table_name AND sql LIKE ('%' || NEW.column_name "
                "|| '%')))"}});
  // Only the NULL rule of the row reference: a trigger cannot name the referenced table,
  // and the sub-select form refused every 'row' and 'row/col' reference.
  triggerPair(t, "gpkg_metadata_reference_row_id_value", "UPDATE OF 'row_id_value'", mr,
              {{"gpkg_metadata_reference violates constraint: row_id_value must be NULL when reference_scope is "
                "\"geopackage\", \"table\" or \"column\"",
                "NEW.reference_scope IN ('geopackage','table','column') AND NEW.row_id_value IS NOT NULL"}});
  // Both halves are needed. The GLOB fixes the layout, including three fraction digits and the Z,
  // but its digit ranges would let month 19 or hour 29 through; strftime returns NULL for those
  // and NOT NULL then refuses them. The column default in gpkg_metadata_reference uses %f, which
  // prints seconds with three decimals, so it satisfies the pattern.
  triggerPair(t, "gpkg_metadata_reference_timestamp", "UPDATE OF 'timestamp'", mr,
              {{"gpkg_metadata_reference violates constraint: timestamp must be a valid time in ISO 8601 "
                "\"yyyy-mm-ddThh-mm-ss.cccZ\" form",
                "NOT (NEW.timestamp GLOB '[1-2][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:"
                "[0-5][0-9].[0-9][0-9][0-9]Z' AND strftime('%s',NEW.timestamp) NOT NULL)"}});
  // The update condition is spelled without the outer parentheses but means the same, since NOT
  // binds more loosely than IN in SQLite: z = 3 is refused by both forms, and 0, 1 and 2 pass
  // both.
  triggerPair(t, "gpkg_geometry_columns_z", "UPDATE OF 'z'", "gpkg_geometry_columns",
              {{"gpkg_geometry_columns violates constraint: z must be one of 0, 1 or 2", "NOT(NEW.z IN (0, 1, 2))"}},
              {"NOT NEW.z IN (0, 1, 2)"});
  triggerPair(t, "gpkg_geometry_columns_m", "UPDATE OF 'm'", "gpkg_geometry_columns",
              {{"gpkg_geometry_columns violates constraint: m must be one of 0, 1 or 2", "NOT(NEW.m IN (0, 1, 2))"}},
              {"NOT NEW.m IN (0, 1, 2)"});
  return t;
}

std::vector<std::string> baseStatements() {
  // The order matters: gpkg_spatial_ref_sys is created before its three rows are inserted. No
  // CREATE has IF NOT EXISTS, so a database that already has one of these tables makes the run
  // stop with SQLite's error instead of being silently accepted.
  std::vector<std::string> s = {
      "PRAGMA application_id = 1196437808",
      "CREATE TABLE gpkg_spatial_ref_sys (\n"
      "srs_name TEXT NOT NULL,\n"
      "srs_id INTEGER NOT NULL PRIMARY KEY,\n"
      "organization TEXT NOT NULL,\n"
      "organization_coordsys_id INTEGER NOT NULL,\n"
      "definition TEXT NOT NULL,\n"
      "description TEXT)",
      "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) "
      "VALUES ('Undefined Cartesian', -1, 'NONE', -1, 'Undefined')",
      "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) "
      "VALUES ('Undefined Geographic', 0, 'NONE', 0, 'Undefined')",
      std::string("INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, "
                  "definition) VALUES ('WGS84', 4326, 'epsg', 4326, '") +
          kWgs84Wkt + "')",
      "CREATE TABLE gpkg_contents (\n"
      "table_name TEXT NOT NULL PRIMARY KEY,\n"
      "data_type TEXT NOT NULL,\n"
      "identifier TEXT UNIQUE,\n"
      "description TEXT DEFAULT '',\n"
      "last_change TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ',CURRENT_TIMESTAMP)),\n"
      "min_x DOUBLE,\n"
      "min_y DOUBLE,\n"
      "max_x DOUBLE,\n"
      "max_y DOUBLE,\n"
      "srs_id INTEGER,\n"
      "CONSTRAINT fk_gc_r_srid FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))",
      "CREATE TABLE gpkg_geometry_columns (\n"
      "table_name TEXT NOT NULL,\n"
      "column_name TEXT,\n"
      "geometry_type_name TEXT,\n"
      "srs_id INTEGER NOT NULL,\n"
      "z INTEGER NOT NULL,\n"
      "m TINYINT NOT NULL,\n"
      "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),\n"
      "CONSTRAINT uk_gc_table_name UNIQUE (table_name),\n"
      "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),\n"
      "CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))",
      "CREATE TABLE gpkg_tile_matrix_set (\n"
      "table_name TEXT NOT NULL PRIMARY KEY,\n"
      "srs_id INTEGER NOT NULL,\n"
      "min_x DOUBLE NOT NULL,\n"
      "min_y DOUBLE NOT NULL,\n"
      "max_x DOUBLE NOT NULL,\n"
      "max_y DOUBLE NOT NULL,\n"
      "CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),\n"
      "CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))",
      "CREATE TABLE gpkg_tile_matrix (\n"
      "table_name TEXT NOT NULL,\n"
      "zoom_level INTEGER NOT NULL,\n"
      "matrix_width INTEGER NOT NULL,\n"
      "matrix_height INTEGER NOT NULL,\n"
      "tile_width INTEGER NOT NULL,\n"
      "tile_height INTEGER NOT NULL,\n"
      "pixel_x_size DOUBLE NOT NULL,\n"
      "pixel_y_size DOUBLE NOT NULL,\n"
      "CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level),\n"
      "CONSTRAINT fk_tmm_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name))",
      "CREATE TABLE gpkg_data_columns (\n"
      "table_name TEXT NOT NULL,\n"
      "column_name TEXT NOT NULL,\n"
      "name TEXT,\n"
      "title TEXT,\n"
      "description TEXT,\n"
      "mime_type TEXT,\n"
      "constraint_name TEXT,\n"
      "CONSTRAINT pk_gdc PRIMARY KEY (table_name, column_name),\n"
      "CONSTRAINT fk_gdc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name))",
      "CREATE TABLE gpkg_data_column_constraints (\n"
      "constraint_name TEXT NOT NULL,\n"
      "constraint_type TEXT NOT NULL,\n"
      "value TEXT,\n"
      "min NUMERIC,\n"
      "minIsInclusive BOOLEAN,\n"
      "max NUMERIC,\n"
      "maxIsInclusive BOOLEAN,\n"
      "CONSTRAINT gdcc_ntv UNIQUE (constraint_name, constraint_type, value))",
      "CREATE TABLE gpkg_metadata (\n"
      "id INTEGER CONSTRAINT m_pk PRIMARY KEY ASC NOT NULL UNIQUE,\n"
      "md_scope TEXT NOT NULL DEFAULT 'dataset',\n"
      "md_standard_uri TEXT NOT NULL,\n"
      "mime_type TEXT NOT NULL DEFAULT 'text/xml',\n"
      "metadata TEXT NOT NULL)",
      "CREATE TABLE gpkg_metadata_reference (\n"
      "reference_scope TEXT NOT NULL,\n"
      "table_name TEXT,\n"
      "column_name TEXT,\n"
      "row_id_value INTEGER,\n"
      "timestamp DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ',CURRENT_TIMESTAMP)),\n"
      "md_file_id INTEGER NOT NULL,\n"
      "md_parent_id INTEGER,\n"
      "CONSTRAINT crmr_mfi_fk FOREIGN KEY (md_file_id) REFERENCES gpkg_metadata(id),\n"
      "CONSTRAINT crmr_mpi_fk FOREIGN KEY (md_parent_id) REFERENCES gpkg_metadata(id))",
      "CREATE TABLE gpkg_extensions (\n"
      "table_name TEXT,\n"
      "column_name TEXT,\n"
      "extension_name TEXT NOT NULL,\n"
      "definition TEXT NOT NULL,\n"
      "scope TEXT NOT NULL,\n"
      "CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name))",
  };
  // The temporary vector lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string &t : baseTriggers()) s.push_back(std::move(t));
  return s;
}

// Adds one row to gpkg_spatial_ref_sys from the catalogue. Success sets no result, so the SQL
// caller sees NULL; each failure sets an error.
void insertEpsgSrid(sqlite3_context *context, sqlite3_value *arg) {
  if (!isInteger(arg)) {
    sqlite3_result_error(context, "gpkgInsertEpsgSRID() error: argument 1 [srid] is not of the integer type", -1);
    return;
  }
  static const char kUndefined[] = "gpkgInsertEpsgSRID() error: srid is not defined in the EPSG inlined dataset";
  const sqlite3_int64 wide = sqlite3_value_int64(arg);
  // A value beyond 32 bits never wraps onto a real SRID, and the catalogue's selector values
  // are not SRIDs: only an entry that carries exactly the asked SRID is written.
  if (wide < INT32_MIN || wide > INT32_MAX) {
    sqlite3_result_error(context, kUndefined, -1);
    return;
  }
  // The range test above makes this cast exact. Without it 4294971622, which is 2^32 + 4326, would
  // turn into 4326.
  const int srid = static_cast<int>(wide);
  // The catalogue fills a linked list whose head is first; once the call has succeeded, each way
  // out of this function must hand that head to free_epsg. A false return is reported as running
  // out of memory.
  epsg_def *first = nullptr, *last = nullptr;
  if (!quorvex::fill_srs_catalogue_checked(srid, &first, &last)) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // def only points into the list and is not freed by itself. An empty list and a list without an
  // exact match both end with def null.
  const epsg_def *def = first;
  while (def && def->srid != srid) def = def->next;
  if (!def) {
    quorvex::free_epsg(first);
    sqlite3_result_error(context, kUndefined, -1);
    return;
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_stmt *stmt = nullptr;
  const char *sql =
      "INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition) "
      "VALUES (?, ?, ?, ?, ?)";
  // Preparing fails when gpkg_spatial_ref_sys does not exist, so the base tables must be there
  // before this function is called.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    quorvex::free_epsg(first);
    return;
  }
  // SQLITE_STATIC makes SQLite keep these pointers rather than copy the text, so the list must
  // outlive the statement: finalize comes first, free_epsg after it. A null name is replaced
  // because it would bind as SQL NULL, which the NOT NULL columns refuse.
  sqlite3_bind_text(stmt, 1, def->ref_sys_name ? def->ref_sys_name : "", -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 2, def->srid);
  sqlite3_bind_text(stmt, 3, def->auth_name ? def->auth_name : "", -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 4, def->auth_srid);
  // An entry without a definition gets the word that the -1 and 0 rows of baseStatements also use,
  // since the definition column must not be NULL.
  const bool noWkt = def->srs_wkt == nullptr || def->srs_wkt[0] == '\0';
  sqlite3_bind_text(stmt, 5, noWkt ? "Undefined" : def->srs_wkt, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(stmt);
  // An SRID already in the table breaks the primary key and is reported here. After
  // gpkgCreateBaseTables this happens for 4326, which is seeded by baseStatements.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) sqlite3_result_error(context, sqlite3_errmsg(db), -1);
  sqlite3_finalize(stmt);
  quorvex::free_epsg(first);
}

}  // namespace

static void fnct_gpkgCreateBaseTables(sqlite3_context *context, int, sqlite3_value **) {
  try {
    // Everything or nothing: a step that fails takes the tables made before it along.
    sqlite3 *db = sqlite3_context_db_handle(context);
    // runStatements commits its own inner savepoint even after an ordinary rejected statement,
    // which keeps the statements before it. The all-or-nothing result therefore rests on this
    // outer savepoint, committed only when runStatements returns true.
    AdminSavepoint savepoint(db);
    if (!savepoint.active()) {
      sqlite3_result_error(context, sqlite3_errmsg(db), -1);
      return;
    }
    // When runStatements returns false it has already set the error, so the short circuit skips
    // the commit and leaves that message in place.
    if (runStatements(context, db, baseStatements()) && !savepoint.commit())
      sqlite3_result_error(context, sqlite3_errmsg(db), -1);
  } catch (const std::bad_alloc &) {
    // Building the statement strings can throw, and an exception must not travel through SQLite's
    // C frames. The savepoint is declared inside the try block, so it is destroyed before this
    // handler runs.
    sqlite3_result_error_nomem(context);
  }
}

static void fnct_gpkgInsertEpsgSRID(sqlite3_context *context, int, sqlite3_value **argv) {
  insertEpsgSrid(context, argv[0]);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The number in each row is the argument count, and it has to agree with the function:
// fnct_gpkgInsertEpsgSRID reads argv[0] without looking at the count it is given.
constexpr SqlRegistration kGpkgBaseTablesRows[] = {
    scalarRow("gpkgCreateBaseTables", 0, fnct_gpkgCreateBaseTables, DIRECT),
    scalarRow("gpkgInsertEpsgSRID", 1, fnct_gpkgInsertEpsgSRID, DIRECT),
};

}  // namespace

// constinit makes the build fail unless the block is initialized at compile time, so it can be
// read during static initialization of other units without depending on their order.
constinit const SqlRowBlock kGpkgBaseTablesBlock = rowBlock<kGpkgBaseTablesRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
