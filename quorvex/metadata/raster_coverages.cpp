// The register of raster coverage definitions: raster_coverages, its constraint triggers and
// the view joining it with the reference systems.
#include <cstdio>
#include <new>

#include "quorvex/metadata/coverage_tables_internal.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace quorvex::metadata {

namespace ddl {

// Creates the raster_coverages table, the triggers that guard its rows and a view on top, all
// through one SQL function. The rules are held as a list of checks, and each check is turned into
// two triggers, one for INSERT and one for UPDATE. Two hand-written triggers then protect
// coverages that already hold data. The SQL function opens a savepoint, refuses if the table or
// the view exists, runs the statements in order and commits only when all of them succeeded.
// Table, triggers and view depend on each other's names, so a renamed column has to be changed in
// each of them.
const char kRasterCoveragesTable[] =
    "CREATE TABLE raster_coverages (\n"
    "coverage_name TEXT NOT NULL PRIMARY KEY,\n"
    "title TEXT NOT NULL DEFAULT '*** missing Title ***',\n"
    "abstract TEXT NOT NULL DEFAULT '*** missing Abstract ***',\n"
    "sample_type TEXT NOT NULL DEFAULT '*** undefined ***',\n"
    "pixel_type TEXT NOT NULL DEFAULT '*** undefined ***',\n"
    "num_bands INTEGER NOT NULL DEFAULT 1,\n"
    "compression TEXT NOT NULL DEFAULT 'NONE',\n"
    "quality INTEGER NOT NULL DEFAULT 100,\n"
    "tile_width INTEGER NOT NULL DEFAULT 512,\n"
    "tile_height INTEGER NOT NULL DEFAULT 512,\n"
    "horz_resolution DOUBLE NOT NULL,\n"
    "vert_resolution DOUBLE NOT NULL,\n"
    "srid INTEGER NOT NULL,\n"
    "nodata_pixel BLOB NOT NULL,\n"
    "palette BLOB,\n"
    "statistics BLOB,\n"
    "extent_minx DOUBLE,\n"
    "extent_miny DOUBLE,\n"
    "extent_maxx DOUBLE,\n"
    "extent_maxy DOUBLE,\n"
    "CONSTRAINT fk_rc_srs FOREIGN KEY (srid) REFERENCES spatial_ref_sys (srid))";

// The LEFT JOIN keeps a coverage whose srid has no row in spatial_ref_sys; its auth_name,
// auth_srid, ref_sys_name and proj4text are then NULL. SQLite enforces the table's foreign key
// only when foreign_keys is on, so such rows can occur.
const char kRasterCoveragesRefSysView[] =
    "CREATE VIEW raster_coverages_ref_sys AS\n"
    "SELECT c.coverage_name AS coverage_name, c.title AS title, c.abstract AS abstract, "
    "c.sample_type AS sample_type, c.pixel_type AS pixel_type, c.num_bands AS num_bands, "
    "c.compression AS compression, c.quality AS quality, c.tile_width AS tile_width, "
    "c.tile_height AS tile_height, c.horz_resolution AS horz_resolution, c.vert_resolution AS vert_resolution, "
    "c.nodata_pixel AS nodata_pixel, c.palette AS palette, c.statistics AS statistics, "
    "c.extent_minx AS extent_minx, c.extent_miny AS extent_miny, c.extent_maxx AS extent_maxx, "
    "c.extent_maxy AS extent_maxy, c.srid AS srid, s.auth_name AS auth_name, s.auth_srid AS auth_srid, "
    "s.ref_sys_name AS ref_sys_name, s.proj4text AS proj4text\n"
    "FROM raster_coverages AS c\n"
    "LEFT JOIN spatial_ref_sys AS s ON (c.srid = s.srid)";

namespace {

// One check: its name, the column whose update fires it ("" for any column), and its tests.
struct Test {
  // Describes the bad row: the trigger aborts when this is true. A condition that comes out as
  // NULL lets the row pass.
  const char *condition;  // over NEW
  // Goes inside a single-quoted SQL string, so each quote in it is written twice: ''RGB'' shows as
  // 'RGB' in the error. A lone quote would end the string early and break the CREATE TRIGGER.
  const char *tail;       // as it stands in the SQL literal
};
// The name becomes part of the trigger names, so it must be unique in the list. Two of them,
// multicompr and multibands, are also looked for by rasterCoveragesTriggers; if multibands were
// renamed there would be no update trigger for multicompr.
struct Check {
  const char *name;
  const char *column;
  // Tested in this order, and the first that holds gives the message. A coverage named O'Neil
  // breaks two of the name rules, the single quote and the lower case, and is reported for the
  // quote.
  std::vector<Test> tests;
};

// The order of the list is the order of creation, apart from the one exception made in
// rasterCoveragesTriggers. The first checks look after one column each and fire on update only
// when that column is assigned. Those with an empty column compare several columns, for example
// pixel_type with sample_type, where a change to either can break the rule, so they fire on every
// update. Ranges include their ends: a tile width of 256 or 1024 is accepted, 304 is accepted as
// 38 times 8, and 300 is refused because it leaves 4.
std::vector<Check> checks() {
  // Conditions that start with IS NOT NULL let a NULL through. For the resolutions and
  // nodata_pixel the column's own NOT NULL then refuses it, while palette and statistics may
  // really be absent. IS NOT 1 is used on the validators because it also holds for a NULL result,
  // where <> 1 would give NULL and let the row pass.
  return {
      {"name",
       "coverage_name",
       {{"NEW.coverage_name LIKE ('%''%')", "coverage_name value must not contain a single quote"},
        {"NEW.coverage_name LIKE ('%\"%')", "coverage_name value must not contain a double quote"},
        {"NEW.coverage_name <> lower(NEW.coverage_name)", "coverage_name value must be lower case"}}},
      {"sample",
       "sample_type",
       {{"NEW.sample_type NOT IN ('1-BIT','2-BIT','4-BIT','INT8','UINT8','INT16','UINT16','INT32','UINT32',"
         "'FLOAT','DOUBLE')",
         "sample_type must be one of ''1-BIT'' | ''2-BIT'' | ''4-BIT'' | ''INT8'' | ''UINT8'' | ''INT16'' | "
         "''UINT16'' | ''INT32'' | ''UINT32'' | ''FLOAT'' | ''DOUBLE''"}}},
      {"pixel",
       "pixel_type",
       {{"NEW.pixel_type NOT IN ('MONOCHROME','PALETTE','GRAYSCALE','RGB','MULTIBAND','DATAGRID')",
         "pixel_type must be one of ''MONOCHROME'' | ''PALETTE'' | ''GRAYSCALE'' | ''RGB'' | ''MULTIBAND'' | "
         "''DATAGRID''"}}},
      {"bands", "num_bands", {{"NEW.num_bands < 1", "num_bands must be >= 1"}}},
      {"compression",
       "compression",
       {{"NEW.compression NOT IN ('NONE','DEFLATE','LZMA','PNG','JPEG','LOSSY_WEBP','LOSSLESS_WEBP','CCITTFAX4')",
         "compression must be one of ''NONE'' | ''DEFLATE'' | ''LZMA'' | ''PNG'' | ''JPEG'' | ''LOSSY_WEBP'' | "
         "''LOSSLESS_WEBP'' | ''CCITTFAX4''"}}},
      {"quality", "quality", {{"NEW.quality NOT BETWEEN 0 AND 100", "quality must be between 0 and 100"}}},
      {"tilew",
       "tile_width",
       {{"CastToInteger(NEW.tile_width) IS NULL OR NEW.tile_width NOT BETWEEN 256 AND 1024 OR "
         "(NEW.tile_width % 8) <> 0",
         "tile_width must be an exact multiple of 8 between 256 and 1024"}}},
      {"tileh",
       "tile_height",
       {{"CastToInteger(NEW.tile_height) IS NULL OR NEW.tile_height NOT BETWEEN 256 AND 1024 OR "
         "(NEW.tile_height % 8) <> 0",
         "tile_height must be an exact multiple of 8 between 256 and 1024"}}},
      {"horzres",
       "horz_resolution",
       {{"NEW.horz_resolution IS NOT NULL AND (NEW.horz_resolution <= 0.0 OR CastToDouble(NEW.horz_resolution) "
         "IS NULL)",
         "horz_resolution must be positive"}}},
      {"vertres",
       "vert_resolution",
       {{"NEW.vert_resolution IS NOT NULL AND (NEW.vert_resolution <= 0.0 OR CastToDouble(NEW.vert_resolution) "
         "IS NULL)",
         "vert_resolution must be positive"}}},
      {"nodata",
       "nodata_pixel",
       {{"NEW.nodata_pixel IS NOT NULL AND IsValidPixel(NEW.nodata_pixel, NEW.sample_type, NEW.num_bands) IS NOT 1",
         "invalid nodata_pixel"}}},
      {"palette",
       "palette",
       {{"NEW.palette IS NOT NULL AND (NEW.pixel_type <> 'PALETTE' OR NEW.num_bands <> 1 OR "
         "IsValidRasterPalette(NEW.palette, NEW.sample_type) IS NOT 1)",
         "invalid palette"}}},
      {"statistics",
       "statistics",
       {{"NEW.statistics IS NOT NULL AND IsValidRasterStatistics(NEW.statistics, NEW.sample_type, NEW.num_bands) "
         "IS NOT 1",
         "invalid statistics"}}},
      {"monosample",
       "",
       {{"NEW.pixel_type = 'MONOCHROME' AND NEW.sample_type <> '1-BIT'", "inconsistent MONOCHROME sample_type"}}},
      {"monocompr",
       "",
       {{"NEW.pixel_type = 'MONOCHROME' AND NEW.compression NOT IN ('NONE','PNG','CCITTFAX4')",
         "inconsistent MONOCHROME compression"}}},
      {"monobands",
       "",
       {{"NEW.pixel_type = 'MONOCHROME' AND NEW.num_bands <> 1", "inconsistent MONOCHROME num_bands"}}},
      {"pltsample",
       "",
       {{"NEW.pixel_type = 'PALETTE' AND NEW.sample_type NOT IN ('1-BIT','2-BIT','4-BIT','UINT8')",
         "inconsistent PALETTE sample_type"}}},
      {"pltcompr",
       "",
       {{"NEW.pixel_type = 'PALETTE' AND NEW.compression NOT IN ('NONE','PNG')", "inconsistent PALETTE compression"}}},
      {"pltbands", "", {{"NEW.pixel_type = 'PALETTE' AND NEW.num_bands <> 1", "inconsistent PALETTE num_bands"}}},
      {"graysample",
       "",
       {{"NEW.pixel_type = 'GRAYSCALE' AND NEW.sample_type NOT IN ('2-BIT','4-BIT','UINT8')",
         "inconsistent GRAYSCALE sample_type"}}},
      {"graybands", "", {{"NEW.pixel_type = 'GRAYSCALE' AND NEW.num_bands <> 1", "inconsistent GRAYSCALE num_bands"}}},
      {"graycompr",
       "",
       {{"NEW.pixel_type = 'GRAYSCALE' AND NEW.compression NOT IN ('NONE','PNG','JPEG','LOSSY_WEBP','LOSSLESS_WEBP')",
         "inconsistent GRAYSCALE compression"}}},
      {"rgbsample",
       "",
       {{"NEW.pixel_type = 'RGB' AND NEW.sample_type NOT IN ('UINT8','UINT16')", "inconsistent RGB sample_type"}}},
      {"rgbcompr",
       "",
       {{"NEW.pixel_type = 'RGB' AND ((NEW.sample_type = 'UINT8' AND NEW.compression NOT IN "
         "('NONE','PNG','JPEG','LOSSY_WEBP','LOSSLESS_WEBP')) OR (NEW.sample_type = 'UINT16' AND NEW.compression "
         "NOT IN ('NONE','DEFLATE','LZMA')))",
         "inconsistent RGB compression"}}},
      {"rgbbands", "", {{"NEW.pixel_type = 'RGB' AND NEW.num_bands <> 3", "inconsistent RGB num_bands"}}},
      {"multisample",
       "",
       {{"NEW.pixel_type = 'MULTIBAND' AND NEW.sample_type NOT IN ('UINT8','UINT16')",
         "inconsistent MULTIBAND sample_type"}}},
      {"multicompr",
       "",
       {{"NEW.pixel_type = 'MULTIBAND' AND NEW.compression NOT IN ('NONE','DEFLATE','LZMA')",
         "inconsistent MULTIBAND compression"}}},
      {"multibands", "", {{"NEW.pixel_type = 'MULTIBAND' AND NEW.num_bands < 2", "inconsistent MULTIBAND num_bands"}}},
      {"gridsample",
       "",
       {{"NEW.pixel_type = 'DATAGRID' AND NEW.sample_type NOT IN ('INT8','UINT8','INT16','UINT16','INT32',"
         "'UINT32','FLOAT','DOUBLE')",
         "inconsistent DATAGRID sample_type"}}},
      {"gridcompr",
       "",
       {{"NEW.pixel_type = 'DATAGRID' AND NEW.compression NOT IN ('NONE','DEFLATE','LZMA')",
         "inconsistent DATAGRID compression"}}},
      {"gridbands", "", {{"NEW.pixel_type = 'DATAGRID' AND NEW.num_bands <> 1", "inconsistent DATAGRID num_bands"}}},
      {"georef",
       "",
       {{"NOT ((NEW.horz_resolution IS NULL AND NEW.vert_resolution IS NULL AND NEW.srid IS NULL) OR "
         "(NEW.horz_resolution IS NOT NULL AND NEW.vert_resolution IS NOT NULL AND NEW.srid IS NOT NULL))",
         "inconsistent georeferencing infos"}}},
  };
}

// Builds the statement for one check and one event. For the check "name" with insert false it
// starts with CREATE TRIGGER raster_coverages_name_update and BEFORE UPDATE OF 'coverage_name'.
// The texts are joined without any escaping, so they have to be valid SQL as they stand in
// checks().
std::string trigger(const Check &c, bool insert) {
  const char *verb = insert ? "insert" : "update";
  std::string sql = std::string("CREATE TRIGGER raster_coverages_") + c.name + "_" + verb + "\n";
  // Only an update can be narrowed to a column; an insert sets the whole row, so the column of the
  // check plays no part there.
  if (insert)
    sql += "BEFORE INSERT ON 'raster_coverages'\n";
  else if (*c.column)
    sql += std::string("BEFORE UPDATE OF '") + c.column + "' ON 'raster_coverages'\n";
  else
    sql += "BEFORE UPDATE ON 'raster_coverages'\n";
  sql += "FOR EACH ROW BEGIN\n";
  // RAISE is evaluated only if the WHERE condition holds, so a good row passes through all the
  // SELECTs without effect. ABORT undoes the changes of the statement that fired the trigger and
  // leaves the transaction open.
  for (const Test &t : c.tests)
    sql += std::string("SELECT RAISE(ABORT,'") + verb + " on raster_coverages violates constraint: " + t.tail +
           "')\nWHERE " + t.condition + ";\n";
  sql += "END";
  return sql;
}

}  // namespace

// Gives 66 statements: an insert and an update trigger for each of the 32 checks, then the two
// written out below. The conditions call SQL functions such as IsValidPixel and
// IsPopulatedCoverage. SQLite looks these up when it prepares a statement that fires the trigger,
// so a connection that writes to the table needs them registered.
std::vector<std::string> rasterCoveragesTriggers() {
  std::vector<std::string> out;
  const std::vector<Check> all = checks();
  // Holds the multicompr update trigger between its own turn in the list and that of multibands,
  // which therefore has to come later in checks().
  std::string deferred;
  for (const Check &c : all) {
    out.push_back(trigger(c, true));
    // The list runs multisample, multicompr, multibands. The statements come out as multicompr
    // insert, multibands insert, multibands update and only then multicompr update.
    if (std::string(c.name) == "multicompr") {
      deferred = trigger(c, false);  // created after the multibands update trigger
      continue;
    }
    out.push_back(trigger(c, false));
    if (std::string(c.name) == "multibands") out.push_back(deferred);
  }
  // Freezes the technical definition of a populated coverage. Title, abstract, palette, statistics
  // and extent are not compared, so they can still change, and assigning a column the value it
  // already has is accepted. IS NOT is used for nodata_pixel so that a NULL on one side counts as
  // a difference; with <> the comparison would be NULL and raise nothing.
  out.push_back(
      "CREATE TRIGGER raster_coverages_update\n"
      "BEFORE UPDATE ON 'raster_coverages'\n"
      "FOR EACH ROW BEGIN\n"
      "SELECT RAISE(ABORT, 'update on raster_coverages violates constraint: attempting to change the definition "
      "of an already populated Coverage')\n"
      "WHERE IsPopulatedCoverage(OLD.coverage_name) = 1 AND ((OLD.sample_type <> NEW.sample_type) OR "
      "(OLD.pixel_type <> NEW.pixel_type) OR (OLD.num_bands <> NEW.num_bands) OR "
      "(OLD.compression <> NEW.compression) OR (OLD.quality <> NEW.quality) OR "
      "(OLD.tile_width <> NEW.tile_width) OR (OLD.tile_height <> NEW.tile_height) OR "
      "(OLD.horz_resolution <> NEW.horz_resolution) OR (OLD.vert_resolution <> NEW.vert_resolution) OR "
      "(OLD.srid <> NEW.srid) OR (OLD.nodata_pixel IS NOT NEW.nodata_pixel));\n"
      "END");
  // A coverage can be deleted only while IsPopulatedCoverage does not give 1 for it.
  out.push_back(
      "CREATE TRIGGER raster_coverages_delete\n"
      "BEFORE DELETE ON 'raster_coverages'\n"
      "FOR EACH ROW BEGIN\n"
      "SELECT RAISE(ABORT, 'delete on raster_coverages violates constraint: attempting to delete the definition "
      "of an already populated Coverage')\n"
      "WHERE IsPopulatedCoverage(OLD.coverage_name) = 1;\n"
      "END");
  return out;
}

}  // namespace ddl

// Looks for a schema object of one type by name, ignoring case. The result 0 means not found, but
// also that the schema could not be read, so it is no proof that the name is free.
int masterObjectExists(sqlite3 *db, const char *type, const char *name) {
  // The type is inserted by a plain %s and must be a fixed word such as table or view. The name
  // goes through %Q, which adds the quotes and escapes those inside it.
  char *sql =
      sqlite3_mprintf("SELECT name FROM sqlite_master WHERE type = '%s'AND Upper(name) = Upper(%Q)", type, name);
  if (sql == nullptr) return 0;
  sqlite3_stmt *stmt = nullptr;
  int found = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) found = 1;
    // The loop runs on to the end instead of stopping at a match, so an error after a match is
    // seen here and turns the answer back to 0.
    if (rc != SQLITE_DONE) found = 0;
  }
  // Both calls accept null, so this one exit also serves a statement that could not be prepared.
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  return found;
}

// Counts tables only; a view with this name gives 0.
int rasterCoveragesTableExists(sqlite3 *db) { return masterObjectExists(db, "table", "raster_coverages"); }

namespace {
// Runs one statement; on failure writes the message (its %s gets SQLite's text) and gives 0.
int runReported(sqlite3 *db, const std::string &sql, const char *message) {
  // Stays null when no text is supplied, in which case the message falls back on the connection's
  // last error.
  char *err = nullptr;
  if (quorvex::metadata::adminExec(db, sql.c_str(), &err) == SQLITE_OK) return 1;
  // The message is used as a format string, so it must contain exactly one %s and no other
  // conversion.
  quorvex::logMessage(message, err ? err : sqlite3_errmsg(db));
  // Freed only now because the log call above still reads it.
  sqlite3_free(err);
  return 0;
}
}  // namespace

// The table comes first, since SQLite refuses a trigger on a table that does not exist. The first
// failure ends the run and leaves the objects made so far, so the caller needs a savepoint around
// it. Existing objects are not looked for here; createRasterCoveragesTable does that.
int createRasterCoveragesObjects(sqlite3 *db) {
  if (!runReported(db, ddl::kRasterCoveragesTable, "CREATE TABLE 'raster_coverages' error: %s\n")) return 0;
  for (const std::string &t : ddl::rasterCoveragesTriggers())
    if (!runReported(db, t, "SQL error: %s\n")) return 0;
  return runReported(db, ddl::kRasterCoveragesRefSysView, "CREATE VIEW 'raster_coverages_ref_sys' error: %s\n");
}

// Checks both names before creating anything, so a repeated call ends with a clear message instead
// of an SQL error partway through. Leftover triggers are not looked for; one of the same name
// makes its CREATE TRIGGER fail.
int createRasterCoveragesTable(sqlite3 *db) {
  if (rasterCoveragesTableExists(db)) {
    quorvex::logMessage("CreateRasterCoveragesTable() error: table 'raster_coverages' already exists\n");
    return 0;
  }
  // The view is created last, so without this check a view left from before would be noticed only
  // after the table and its 66 triggers had been made.
  if (masterObjectExists(db, "view", "raster_coverages_ref_sys")) {
    quorvex::logMessage("CreateRasterCoveragesTable() error: view 'raster_coverages_ref_sys' already exists\n");
    return 0;
  }
  return createRasterCoveragesObjects(db);
}

}  // namespace quorvex::metadata

// Takes no transaction flag, unlike the meta catalogue functions: its savepoint nests in the
// caller's transaction if there is one. The result is 1 only after the commit, and 0 for each
// failure it handles; the reason goes to the message log where a step reports one.
static void fnct_CreateRasterCoveragesTable(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  try {
    // Everything or nothing: a step that fails takes the objects made before it along.
    quorvex::metadata::AdminSavepoint savepoint(db);
    // The journal's event is written inside it too: a failure there undoes the call rather than
    // fail it after the commit.
    if (!savepoint.active() || !quorvex::metadata::createRasterCoveragesTable(db)) {
      // Returning here leaves the savepoint uncommitted, which drops whatever had been created.
      sqlite3_result_int(context, 0);
      return;
    }
    quorvex::metadata::recordHistoryEvent(db, "*** Raster Coverages ***", nullptr, "Main table successfully created");
    // The commit can fail too, so its outcome is the result, not that of the steps before it.
    sqlite3_result_int(context, savepoint.commit() ? 1 : 0);
  } catch (const std::bad_alloc &) {
    // Building the trigger texts allocates memory and may throw, and SQLite's C code cannot pass
    // an exception on. The savepoint has already left scope uncommitted when this runs.
    sqlite3_result_int(context, 0);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The count of 0 matches the callback, which reads none of its arguments.
constexpr SqlRegistration kRasterCoveragesRows[] = {
    scalarRow("CreateRasterCoveragesTable", 0, fnct_CreateRasterCoveragesTable, DIRECT),
};

}  // namespace

// The name and type must match the extern declaration in metadata_registrations.h, through which
// the block is reached from outside.
constinit const SqlRowBlock kRasterCoveragesBlock = rowBlock<kRasterCoveragesRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
