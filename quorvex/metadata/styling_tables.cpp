// The styling tables: external graphics, vector and raster layer styles, layer groups with
// their members and styles, and the views over them.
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
namespace {

// A statement of the creation with the message its failure writes.
struct Step {
  // One complete statement, run on its own by createStylingTables().
  std::string sql;
  // Used directly as the format of logMessage() with a single string argument, so it must contain
  // exactly one %s and no other percent sign.
  std::string message;
};

// Shared by the trigger steps; tables, indexes and views have messages that carry their own name.
const char kTriggerFailure[] = "SQL error: %s\n";

// Builds the trigger that keeps one name column free of quotes and in lower case. The prefix keeps
// trigger names unique in the schema: sevstl with f_table_name on insert gives
// sevstl_f_table_name_insert. Lower case matters because the registration lookups compare the
// stored name with Lower(?).
std::string nameRule(const char *table, const char *prefix, const char *column, bool insert) {
  const std::string verb = insert ? "insert" : "update";
  std::string sql = std::string("CREATE TRIGGER ") + prefix + "_" + column + "_" + verb + "\n";
  // The update form fires only when the column itself is in the SET list, so replacing a style
  // does not run the name checks again.
  sql += insert ? std::string("BEFORE INSERT ON '") + table + "'\n"
                : std::string("BEFORE UPDATE OF '") + column + "' ON '" + table + "'\n";
  sql += "FOR EACH ROW BEGIN\n";
  // The head leaves the SQL string literal open; each of the three lines below adds its own ending
  // and closes it.
  const std::string head = "SELECT RAISE(ABORT,'" + verb + " on " + table + " violates constraint: " + column;
  // In SQL the doubled quote stands for one, so the pattern is any text containing a single quote.
  // A NULL name makes each condition NULL, nothing is selected and nothing raised, which lets the
  // optional columns of SE_styled_group_refs pass.
  sql += head + " value must not contain a single quote')\nWHERE NEW." + column + " LIKE ('%''%');\n";
  sql += head + " value must not contain a double quote')\nWHERE NEW." + column + " LIKE ('%\"%');\n";
  // SQLite's built-in lower() folds ASCII letters only, so this test does not catch other
  // capitals.
  sql += head + " value must be lower case')\nWHERE NEW." + column + " <> lower(NEW." + column + ");\n";
  sql += "END";
  return sql;
}

// Adds two steps per column, insert and update. The table must already have been created by an
// earlier step.
void addNameRules(std::vector<Step> &out, const char *table, const char *prefix,
                  std::initializer_list<const char *> columns) {
  for (const char *column : columns) {
    out.push_back({nameRule(table, prefix, column, true), kTriggerFailure});
    out.push_back({nameRule(table, prefix, column, false), kTriggerFailure});
  }
}

// The document checks of a style table; relaxed drops the schema-validation test.
void addStyleChecks(std::vector<Step> &out, const char *table, const char *prefix, const char *kind_fn,
                    const char *kind, bool relaxed) {
  // One trigger for each event, both with the same tests. kind_fn is the SQL function that must
  // answer 1 for the document, and kind is only its wording in the error text.
  for (bool insert : {true, false}) {
    const std::string verb = insert ? "insert" : "update";
    std::string sql = std::string("CREATE TRIGGER ") + prefix + "_style_" + verb + "\n";
    // The update form is not limited to the style column, so it also fires when the naming trigger
    // from addStyleNames() sets style_name, and the document is tested once more.
    sql += insert ? std::string("BEFORE INSERT ON '") + table + "'\n"
                  : std::string("BEFORE UPDATE ON '") + table + "'\n";
    sql += "FOR EACH ROW BEGIN\n";
    // IS NOT 1 refuses NULL as well as 0 or -1. With <> a NULL answer would make the condition
    // NULL and the row would get through.
    sql += "SELECT RAISE(ABORT,'" + verb + " on " + table + " violates constraint: not a valid " + kind + "')\nWHERE " +
           kind_fn + "(NEW.style) IS NOT 1;\n";
    // The choice is written into the trigger text, so it lasts as long as the tables do. Relaxed
    // tables still report the validation result through the schema_validated column of their
    // views.
    if (!relaxed)
      sql += "SELECT RAISE(ABORT,'" + verb + " on " + table + " violates constraint: not an XML Schema Validated " +
             kind + "')\nWHERE XB_IsSchemaValidated(NEW.style) IS NOT 1;\n";
    sql += "END";
    out.push_back({sql, kTriggerFailure});
  }
}

// Copies the name found inside the style document into style_name after each insert or change of
// style. The key is a WHERE fragment that must compare the full primary key with NEW, or other
// rows would be renamed too.
void addStyleNames(std::vector<Step> &out, const char *table, const char *prefix, const char *key) {
  for (bool insert : {true, false}) {
    std::string sql = std::string("CREATE TRIGGER ") + prefix + (insert ? "_style_name_ins" : "_style_name_upd") + "\n";
    // It has to run afterwards, since on insert the row must exist before it can be updated. The
    // update form listens to style only, so writing style_name does not fire it again.
    sql += insert ? std::string("AFTER INSERT ON '") + table + "'\n"
                  : std::string("AFTER UPDATE OF style ON '") + table + "'\n";
    sql += "FOR EACH ROW BEGIN\n";
    // The new name must satisfy the unique index of the table. If styles 0 and 1 of one layer both
    // carry the name roads, this UPDATE fails for the second and its insert is undone with it.
    sql += std::string("UPDATE ") + table + " SET style_name = XB_GetName(NEW.style) WHERE " + key + ";\n";
    sql += "END";
    out.push_back({sql, kTriggerFailure});
  }
}

// Builds the check on the kind of a graphic. The update form fires only when resource is being
// set, so changing just a title skips it. The doubled quotes in the message are single quotes
// inside an SQL literal.
std::string mimeTrigger(bool insert) {
  const std::string verb = insert ? "insert" : "update";
  return std::string("CREATE TRIGGER sextgr_mime_type_") + verb + "\n" +
         (insert ? "BEFORE INSERT ON 'SE_external_graphics'\n"
                 : "BEFORE UPDATE OF 'resource' ON 'SE_external_graphics'\n") +
         "FOR EACH ROW BEGIN\n"
         "SELECT RAISE(ABORT,'" +
         verb +
         " on SE_external_graphics violates constraint: GetMimeType(resource) must be one of ''image/gif'' | "
         "''image/png'' | ''image/jpeg'' | ''image/svg+xml''')\n"
         // A resource whose kind cannot be told is refused as well.
         "WHERE coalesce(GetMimeType(NEW.resource), '') NOT IN ('image/gif', 'image/png', 'image/jpeg', "
         "'image/svg+xml');\n"
         "END";
}

// Keeps a member from being vector and raster at once. Either half of the vector pair is enough to
// clash: a row with a coverage_name and only f_geometry_column set is refused.
std::string refsTrigger(bool insert) {
  const std::string verb = insert ? "insert" : "update";
  return std::string("CREATE TRIGGER segrrefs_") + verb + "\n" +
         (insert ? "BEFORE INSERT ON 'SE_styled_group_refs'\n" : "BEFORE UPDATE ON 'SE_styled_group_refs'\n") +
         "FOR EACH ROW BEGIN\n"
         "SELECT RAISE(ABORT,'" +
         verb +
         " on SE_styled_group_refs violates constraint: cannot reference both Vector and Raster at the same "
         "time')\n"
         "WHERE (NEW.f_table_name IS NOT NULL OR NEW.f_geometry_column IS NOT NULL) AND NEW.coverage_name IS NOT "
         "NULL;\n"
         "END";
}

// Builds the view of a style table. The keys text opens the select list and supplies the owner
// columns; the table must have style_id, style_name and style. Title, abstract and schema details
// are not stored but worked out from the document whenever the view is read.
std::string styleView(const char *view, const char *table, const char *keys) {
  return std::string("CREATE VIEW ") + view + " AS\nSELECT " + keys +
         ", style_id AS style_id, style_name AS name, XB_GetTitle(style) AS title, XB_GetAbstract(style) AS abstract, "
         "style AS style, XB_IsSchemaValidated(style) AS schema_validated, XB_GetSchemaURI(style) AS schema_uri\n"
         "FROM " +
         table;
}

// Lists the statements in the order they must run: each table comes before its indexes and
// triggers, because SQLite refuses those on a missing table, and the views come last. The SQL
// functions named inside triggers are resolved when a trigger fires, so they must be registered on
// each connection that writes here.
std::vector<Step> stylingSteps(bool relaxed) {
  std::vector<Step> s;
  // The three text columns have defaults, so a graphic can be inserted with just its href and
  // resource.
  s.push_back(
      {"CREATE TABLE SE_external_graphics (\n"
       "xlink_href TEXT NOT NULL PRIMARY KEY,\n"
       "title TEXT NOT NULL DEFAULT '*** undefined ***',\n"
       "abstract TEXT NOT NULL DEFAULT '*** undefined ***',\n"
       "resource BLOB NOT NULL,\n"
       "file_name TEXT NOT NULL DEFAULT '*** undefined ***')",
       "CREATE TABLE 'SE_external_graphics' error: %s\n"});
  s.push_back({mimeTrigger(true), kTriggerFailure});
  s.push_back({mimeTrigger(false), kTriggerFailure});

  // The key includes the layer, so style ids are counted per layer. style_name starts as
  // 'missing_name' to satisfy NOT NULL until the trigger puts in the real name. ON DELETE CASCADE
  // works only on connections with foreign keys switched on.
  s.push_back(
      {"CREATE TABLE SE_vector_styled_layers (\n"
       "f_table_name TEXT NOT NULL,\n"
       "f_geometry_column TEXT NOT NULL,\n"
       "style_id INTEGER NOT NULL,\n"
       "style_name TEXT NOT NULL DEFAULT 'missing_name',\n"
       "style BLOB NOT NULL,\n"
       "CONSTRAINT pk_sevstl PRIMARY KEY (f_table_name, f_geometry_column, style_id),\n"
       "CONSTRAINT fk_sevstl FOREIGN KEY (f_table_name, f_geometry_column) REFERENCES geometry_columns "
       "(f_table_name, f_geometry_column) ON DELETE CASCADE)",
       "CREATE TABLE 'SE_vector_styled_layers' error: %s\n"});
  // Makes a style name unique within its layer; different layers may use the same name.
  s.push_back(
      {"CREATE UNIQUE INDEX idx_vector_style ON SE_vector_styled_layers (f_table_name, f_geometry_column, "
       "style_name)",
       "CREATE INDEX 'idx_vector_style' error: %s\n"});
  addNameRules(s, "SE_vector_styled_layers", "sevstl", {"f_table_name", "f_geometry_column"});
  addStyleChecks(s, "SE_vector_styled_layers", "sevstl", "XB_IsSldSeVectorStyle", "SLD/SE Vector Style", relaxed);
  addStyleNames(s, "SE_vector_styled_layers", "sevstl",
                "f_table_name = NEW.f_table_name AND f_geometry_column = NEW.f_geometry_column AND style_id = "
                "NEW.style_id");

  // Same layout as the vector table, but keyed by one coverage name that refers to
  // raster_coverages, which createStylingTables() sees to beforehand.
  s.push_back(
      {"CREATE TABLE SE_raster_styled_layers (\n"
       "coverage_name TEXT NOT NULL,\n"
       "style_id INTEGER NOT NULL,\n"
       "style_name TEXT NOT NULL DEFAULT 'missing_name',\n"
       "style BLOB NOT NULL,\n"
       "CONSTRAINT pk_serstl PRIMARY KEY (coverage_name, style_id),\n"
       "CONSTRAINT fk_serstl FOREIGN KEY (coverage_name) REFERENCES raster_coverages (coverage_name) "
       "ON DELETE CASCADE)",
       "CREATE TABLE 'SE_raster_styled_layers' error: %s\n"});
  s.push_back({"CREATE UNIQUE INDEX idx_raster_style ON SE_raster_styled_layers (coverage_name, style_name)",
               "CREATE INDEX 'idx_raster_style' error: %s\n"});
  addNameRules(s, "SE_raster_styled_layers", "serstl", {"coverage_name"});
  addStyleChecks(s, "SE_raster_styled_layers", "serstl", "XB_IsSldSeRasterStyle", "SLD/SE Raster Style", relaxed);
  // The condition is the whole primary key, so exactly the row just written is renamed.
  addStyleNames(s, "SE_raster_styled_layers", "serstl",
                "coverage_name = NEW.coverage_name AND style_id = NEW.style_id");

  // Title and abstract have defaults because registering a member may create the group from its
  // name alone.
  s.push_back(
      {"CREATE TABLE SE_styled_groups (\n"
       "group_name TEXT NOT NULL PRIMARY KEY,\n"
       "title TEXT NOT NULL DEFAULT '*** undefined ***',\n"
       "abstract TEXT NOT NULL DEFAULT '*** undefined ***')",
       "CREATE TABLE 'SE_styled_groups' error: %s\n"});
  addNameRules(s, "SE_styled_groups", "segrp", {"group_name"});

  // Each row points to a vector layer or a coverage and leaves the other reference NULL. SQLite
  // does not enforce a foreign key with a NULL column, so the unused one passes. With foreign keys
  // on, deleting the group, layer or coverage removes the membership too. Nothing makes a member
  // or its paint order unique.
  s.push_back(
      {"CREATE TABLE SE_styled_group_refs (\n"
       "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
       "group_name TEXT NOT NULL,\n"
       "paint_order INTEGER NOT NULL,\n"
       "f_table_name TEXT,\n"
       "f_geometry_column TEXT,\n"
       "coverage_name TEXT,\n"
       "CONSTRAINT fk_se_refs FOREIGN KEY (group_name) REFERENCES SE_styled_groups (group_name) "
       "ON DELETE CASCADE,\n"
       "CONSTRAINT fk_se_group_vector FOREIGN KEY (f_table_name, f_geometry_column) REFERENCES "
       "geometry_columns (f_table_name, f_geometry_column) ON DELETE CASCADE,\n"
       "CONSTRAINT fk_se_group_raster FOREIGN KEY (coverage_name) REFERENCES raster_coverages "
       "(coverage_name) ON DELETE CASCADE)",
       "CREATE TABLE 'SE_styled_group_refs' error: %s\n"});
  // All four text columns get the rules, including the three that may be NULL, which pass
  // unchecked in that case.
  addNameRules(s, "SE_styled_group_refs", "segrrefs",
               {"group_name", "f_table_name", "f_geometry_column", "coverage_name"});
  s.push_back({refsTrigger(true), kTriggerFailure});
  s.push_back({refsTrigger(false), kTriggerFailure});
  s.push_back({"CREATE INDEX idx_SE_styled_vgroups ON SE_styled_group_refs (f_table_name, f_geometry_column)",
               "Create Index 'idx_SE_styled_vgroups' error: %s\n"});
  s.push_back({"CREATE INDEX idx_SE_styled_rgroups ON SE_styled_group_refs (coverage_name)",
               "Create Index 'idx_SE_styled_rgroups' error: %s\n"});
  // Covers reading a group in paint order, and also the Max(paint_order) search that places a new
  // member last.
  s.push_back({"CREATE INDEX idx_SE_styled_groups_paint ON SE_styled_group_refs (group_name, paint_order)",
               "Create Index 'idx_SE_styled_groups_paint' error: %s\n"});

  // Styles for a whole group, keyed by group name and a style id counted per group.
  s.push_back(
      {"CREATE TABLE SE_group_styles (\n"
       "group_name TEXT NOT NULL,\n"
       "style_id INTEGER NOT NULL,\n"
       "style_name TEXT NOT NULL DEFAULT 'missing_name',\n"
       "style BLOB NOT NULL,\n"
       "CONSTRAINT pk_segrpstl PRIMARY KEY (group_name, style_id),\n"
       "CONSTRAINT fk_segrpstl FOREIGN KEY (group_name) REFERENCES SE_styled_groups (group_name) "
       "ON DELETE CASCADE)",
       "CREATE TABLE 'SE_group_styles' error: %s\n"});
  s.push_back({"CREATE UNIQUE INDEX idx_group_style ON SE_group_styles (group_name, style_name)",
               "CREATE INDEX 'idx_group_style' error: %s\n"});
  addNameRules(s, "SE_group_styles", "segrpstl", {"group_name"});
  // Group styles are tested with XB_IsSldStyle, not with the SLD/SE functions used for the vector
  // and raster tables.
  addStyleChecks(s, "SE_group_styles", "segrpstl", "XB_IsSldStyle", "SLD Style", relaxed);
  addStyleNames(s, "SE_group_styles", "segrpstl", "group_name = NEW.group_name AND style_id = NEW.style_id");

  // The mime type is worked out from the resource on each read, so it cannot drift from the stored
  // bytes.
  s.push_back(
      {"CREATE VIEW SE_external_graphics_view AS\n"
       "SELECT xlink_href AS xlink_href, title AS title, abstract AS abstract, resource AS resource, "
       "file_name AS file_name, GetMimeType(resource) AS mime_type\n"
       "FROM SE_external_graphics",
       "CREATE VIEW 'SE_external_graphics_view' error: %s\n"});
  // Both key columns are given aliases, so the view's column names are fixed by this text.
  s.push_back({styleView("SE_vector_styled_layers_view", "SE_vector_styled_layers",
                         "f_table_name AS f_table_name, f_geometry_column AS f_geometry_column"),
               "CREATE VIEW 'SE_vector_styled_layers_view' error: %s\n"});
  s.push_back({styleView("SE_raster_styled_layers_view", "SE_raster_styled_layers", "coverage_name AS coverage_name"),
               "CREATE VIEW 'SE_raster_styled_layers_view' error: %s\n"});
  // One branch finds vector members and the other raster members, with NULL filling the geometry
  // columns so that both have the same shape. The inner joins leave out groups without members and
  // members whose layer or coverage is not listed. UNION drops identical rows, so a member
  // registered twice at the same paint order shows once. There is no ORDER BY, so readers must
  // sort by paint_order themselves.
  s.push_back(
      {"CREATE VIEW SE_styled_groups_view AS\n"
       "SELECT g.group_name AS group_name, g.title AS group_title, g.abstract AS group_abstract, "
       "gr.paint_order AS paint_order, 'vector' AS type, v.f_table_name AS layer_name, "
       "v.f_geometry_column AS geometry_column, v.geometry_type AS geometry_type, "
       "v.coord_dimension AS coord_dimension, v.srid AS srid\n"
       "FROM SE_styled_groups AS g\n"
       "JOIN SE_styled_group_refs AS gr ON (g.group_name = gr.group_name)\n"
       "JOIN geometry_columns AS v ON (gr.f_table_name = v.f_table_name AND "
       "gr.f_geometry_column = v.f_geometry_column)\n"
       "UNION\n"
       "SELECT g.group_name AS group_name, g.title AS group_title, g.abstract AS group_abstract, "
       "gr.paint_order AS paint_order, 'raster' AS type, r.coverage_name AS layer_name, "
       "NULL AS geometry_column, NULL AS geometry_type, NULL AS coord_dimension, r.srid AS srid\n"
       "FROM SE_styled_groups AS g\n"
       "JOIN SE_styled_group_refs AS gr ON (g.group_name = gr.group_name)\n"
       "JOIN raster_coverages AS r ON (gr.coverage_name = r.coverage_name)",
       "CREATE VIEW 'SE_styled_groups_view' error: %s\n"});
  s.push_back({styleView("SE_group_styles_view", "SE_group_styles", "group_name AS group_name"),
               "CREATE VIEW 'SE_group_styles_view' error: %s\n"});
  return s;
}

// Creates all the objects, or returns 0 after the first failure. It does not remove what it has
// made by then, so it must be called inside a savepoint that the caller gives up on 0.
int createStylingTables(sqlite3 *db, bool relaxed) {
  // These two lists must match the names created by stylingSteps(): an object missing here would
  // be found only when its CREATE statement fails.
  static const char *const tables[] = {"SE_external_graphics", "SE_vector_styled_layers", "SE_raster_styled_layers",
                                       "SE_styled_groups",     "SE_styled_group_refs",    "SE_group_styles"};
  static const char *const views[] = {"SE_external_graphics_view", "SE_vector_styled_layers_view",
                                      "SE_raster_styled_layers_view", "SE_styled_groups_view", "SE_group_styles_view"};
  // All names are tested before anything is created, so one leftover table or view stops the call
  // with its name in the log.
  for (const char *t : tables)
    if (masterObjectExists(db, "table", t)) {
      quorvex::logMessage("CreateStylingTables() error: table '%s' already exists\n", t);
      return 0;
    }
  for (const char *v : views)
    if (masterObjectExists(db, "view", v)) {
      quorvex::logMessage("CreateStylingTables() error: table '%s' already exists\n", v);
      return 0;
    }
  // The raster styles, the group members and the groups view all refer to raster_coverages, so it
  // is created first when missing.
  if (!rasterCoveragesTableExists(db) && !createRasterCoveragesObjects(db)) return 0;
  for (const Step &step : stylingSteps(relaxed)) {
    char *err = nullptr;
    if (quorvex::metadata::adminExec(db, step.sql.c_str(), &err) != SQLITE_OK) {
      // The error text can be null, in which case the connection's last message is used. The
      // step's own message is the format string.
      quorvex::logMessage(step.message.c_str(), err ? err : sqlite3_errmsg(db));
      // The text was allocated by SQLite and must go back through sqlite3_free(), which accepts
      // null.
      sqlite3_free(err);
      return 0;
    }
  }
  return 1;
}

}  // namespace
}  // namespace quorvex::metadata

// Answers 1 when the tables were created and committed, 0 on failure and -1 when the argument is
// not an integer.
static void fnct_CreateStylingTables(sqlite3_context *context, int argc, sqlite3_value **argv) {
  bool relaxed = false;
  if (argc == 1) {
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
      sqlite3_result_int(context, -1);
      return;
    }
    // Any value other than 0 relaxes the style checks; 0 has the same effect as calling without an
    // argument.
    relaxed = sqlite3_value_int(argv[0]) != 0;
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  try {
    // Everything or nothing: a step that fails takes the objects made before it along.
    quorvex::metadata::AdminSavepoint savepoint(db);
    // The journal's event is written inside it too: a failure there undoes the call rather than
    // fail it after the commit.
    if (!savepoint.active() || !quorvex::metadata::createStylingTables(db, relaxed)) {
      sqlite3_result_int(context, 0);
      return;
    }
    quorvex::metadata::recordHistoryEvent(db, "*** SE Styling ***", nullptr, "Styling tables successfully created");
    // A failed commit also answers 0, so 1 is given only once the tables and the history event
    // have both been kept.
    sqlite3_result_int(context, savepoint.commit() ? 1 : 0);
  } catch (const std::bad_alloc &) {
    // Running out of memory answers 0 like other failures, not an SQL error. The savepoint was
    // declared inside the try block, so it has already been destroyed when this line runs.
    sqlite3_result_int(context, 0);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// Both counts share one callback, which reads argv[0] only when argc is 1.
constexpr SqlRegistration kStylingTablesRows[] = {
    scalarRow("CreateStylingTables", 0, fnct_CreateStylingTables, DIRECT),
    scalarRow("CreateStylingTables", 1, fnct_CreateStylingTables, DIRECT),
};

}  // namespace

// Built at compile time, which constinit enforces, so it does not depend on the order in which
// source files are initialized.
constinit const SqlRowBlock kStylingTablesBlock = rowBlock<kStylingTablesRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
