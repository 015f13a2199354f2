// The statement texts of the current metadata layout. They are part of the database format:
// other programs read them back from sqlite_master, so every blank and line break counts.
#include <string>
#include <vector>

#include "quorvex/metadata/metadata_internal.h"

namespace quorvex::metadata::ddl {

// Plain CREATE TABLE without IF NOT EXISTS, so the statement fails on a database that already has
// the table. The srid column is an INTEGER PRIMARY KEY and so doubles as the ROWID.
const char kSpatialRefSys[] =
    "CREATE TABLE spatial_ref_sys (\n"
    "srid INTEGER NOT NULL PRIMARY KEY,\n"
    "auth_name TEXT NOT NULL,\n"
    "auth_srid INTEGER NOT NULL,\n"
    "ref_sys_name TEXT NOT NULL DEFAULT 'Unknown',\n"
    "proj4text TEXT NOT NULL,\n"
    "srtext TEXT NOT NULL DEFAULT 'Undefined')";

// Makes the pair of authority and authority code unique, so the same external code cannot be
// entered under two srids. The blank before the line break belongs to the stored text.
const char kSpatialRefSysIndex[] =
    "CREATE UNIQUE INDEX idx_spatial_ref_sys \n"
    "ON spatial_ref_sys (auth_srid, auth_name)";

// AUTOINCREMENT keeps the id of a deleted event from being handed out again, so event_id order
// stays the order of insertion. geometry_column may be NULL, which leaves room for events that
// concern a whole table.
const char kHistoryTable[] =
    "CREATE TABLE IF NOT EXISTS quorvex_history (\n"
    "event_id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "table_name TEXT NOT NULL,\n"
    "geometry_column TEXT,\n"
    "event TEXT NOT NULL,\n"
    "timestamp TEXT NOT NULL,\n"
    "ver_sqlite TEXT NOT NULL,\n"
    "ver_qvx TEXT NOT NULL)";

// An inner join written with a comma: a geometry column whose srid has no row in spatial_ref_sys
// does not appear in the view.
const char kGeomColsRefSysView[] =
    "CREATE VIEW geom_cols_ref_sys AS\n"
    "SELECT f_table_name, f_geometry_column, geometry_type,\n"
    "coord_dimension, spatial_ref_sys.srid AS srid,\n"
    "auth_name, auth_srid, ref_sys_name, proj4text, srtext\n"
    "FROM geometry_columns, spatial_ref_sys\n"
    "WHERE geometry_columns.srid = spatial_ref_sys.srid";

// The defaults describe a statement that did not finish. A row inserted with just user_agent and
// sql_statement reads success 0 and error_cause 'ABORTED' until somebody updates it.
const char kSqlStatementsLog[] =
    "CREATE TABLE  IF NOT EXISTS sql_statements_log (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "time_start TIMESTAMP NOT NULL DEFAULT '0000-01-01T00:00:00.000Z',\n"
    "time_end TIMESTAMP NOT NULL DEFAULT '0000-01-01T00:00:00.000Z',\n"
    "user_agent TEXT NOT NULL,\n"
    "sql_statement TEXT NOT NULL,\n"
    "success INTEGER NOT NULL DEFAULT 0,\n"
    "error_cause TEXT NOT NULL DEFAULT 'ABORTED',\n"
    "CONSTRAINT sqllog_success CHECK (success IN (0,1)))";

// Needs the VirtualSpatialIndex module registered on the connection that runs it; otherwise SQLite
// rejects the statement with a missing module error.
const char kSpatialIndexTable[] = "CREATE VIRTUAL TABLE SpatialIndex USING VirtualSpatialIndex()";

namespace {

// Which of the name rules carries a line break after "violates constraint: ".
enum class Break { None, SingleQuote, DoubleQuote, LowerCase };

// Describes one name-rule trigger for nameRuleTrigger. The pointers are borrowed, so the strings
// behind them must outlive the struct. lineBreak picks at most one of the three messages.
struct NameTrigger {
  const char *name;
  const char *table;
  const char *column;
  bool update;
  Break lineBreak;
};

// The update form names the column, so that trigger fires just for statements that set it; the
// insert form ignores the column argument. Single quotes around a name work because SQLite reads a
// string literal as an identifier where the grammar allows nothing else.
std::string timingLine(const char *table, const char *column, bool update) {
  if (update) return std::string("BEFORE UPDATE OF '") + column + "' ON '" + table + "'";
  return std::string("BEFORE INSERT ON '") + table + "'";
}

// With ifNotExists an existing trigger of that name is left as it is and the statement succeeds.
// Without it the statement fails, so the old trigger has to be dropped first.
std::string heading(const char *name, bool ifNotExists) {
  return std::string(ifNotExists ? "CREATE TRIGGER IF NOT EXISTS " : "CREATE TRIGGER ") + name;
}

// Builds a trigger with three checks on one column: single quote, double quote, lower case. Names
// and messages are pasted into the SQL without escaping, so the table, column and trigger names
// must not contain quotes themselves.
std::string nameRuleTrigger(const NameTrigger &t, bool ifNotExists) {
  const std::string col = t.column;
  const std::string prefix = std::string(t.update ? "update" : "insert") + " on " + t.table + " violates constraint: ";
  auto message = [&](Break rule, const char *ending) {
    // The break goes in front of the column name in the one message whose rule equals t.lineBreak.
    // With LowerCase on f_table_name the third message reads "violates constraint: ", a line
    // break, then "f_table_name value must be lower case", while the other two stay on one line.
    // Break::None equals none of the three rules passed below, so nothing is broken.
    return prefix + (t.lineBreak == rule ? "\n" : "") + col + " value " + ending;
  };
  std::string sql = heading(t.name, ifNotExists) + "\n" + timingLine(t.table, t.column, t.update) + "\n";
  sql += "FOR EACH ROW BEGIN\n";
  // A SELECT without FROM yields its single row just when the WHERE holds, so RAISE is evaluated
  // on a violation alone. ABORT undoes the statement that fired the trigger.
  sql += "SELECT RAISE(ABORT,'" + message(Break::SingleQuote, "must not contain a single quote") + "')\n";
  // Inside an SQL literal a doubled quote stands for one, so the pattern is percent, single quote,
  // percent.
  sql += "WHERE NEW." + col + " LIKE ('%''%');\n";
  sql += "SELECT RAISE(ABORT,'" + message(Break::DoubleQuote, "must not contain a double quote") + "')\n";
  // The backslash belongs to the C++ literal; the SQL text holds a bare double quote between the
  // percent signs.
  sql += "WHERE NEW." + col + " LIKE ('%\"%');\n";
  sql += "SELECT RAISE(ABORT,'" + message(Break::LowerCase, "must be lower case") + "')\n";
  // 'Roads' differs from 'roads' and is refused. SQLite's built-in lower() folds ASCII letters, so
  // an accented capital passes. A NULL makes the comparison NULL and raises nothing here; that
  // case is left to the NOT NULL of the column.
  sql += "WHERE NEW." + col + " <> lower(NEW." + col + ");\n";
  sql += "END";
  return sql;
}

// Lists the same values as the condition below it: 0 to 7, each shifted by 0, 1000, 2000 and 3000.
// The two texts are separate literals, so a value added to one has to be added to the other as
// well.
const char kGeometryTypeMessage[] =
    "geometry_type must be one of "
    "0,1,2,3,4,5,6,7,1000,1001,1002,1003,1004,1005,1006,1007,2000,2001,2002,2003,2004,2005,2006,"
    "2007,3000,3001,3002,3003,3004,3005,3006,3007";
// Fires for a value outside the list. For a NULL the IN test is NULL and so is its negation, so
// the row goes on to the NOT NULL constraint of the table.
const char kGeometryTypeCondition[] =
    "NOT(NEW.geometry_type IN "
    "(0,1,2,3,4,5,6,7,1000,1001,1002,1003,1004,1005,1006,1007,2000,2001,2002,2003,2004,2005,2006,"
    "2007,3000,3001,3002,3003,3004,3005,3006,3007))";
const char kCoordDimensionMessage[] = "coord_dimension must be one of 2,3,4";
// Must agree with the message above. A dimension of 5 gives NOT(0) and aborts, while 3 gives
// NOT(1) and passes.
const char kCoordDimensionCondition[] = "NOT(NEW.coord_dimension IN (2,3,4))";

// Builds a trigger with a single check against a fixed list of values. Unlike the name rules, the
// message carries no "insert on" or "update on" prefix, so both triggers of a column raise the
// same text.
std::string valueRuleTrigger(const char *name, const char *table, const char *column, bool update, bool ifNotExists) {
  // Every column name other than geometry_type gets the coord_dimension rule, whose condition
  // refers to NEW.coord_dimension. Callers must therefore pass one of these two names.
  const bool type = std::string(column) == "geometry_type";
  std::string sql = heading(name, ifNotExists) + "\n" + timingLine(table, column, update) + "\n";
  sql += "FOR EACH ROW BEGIN\n";
  sql += std::string("SELECT RAISE(ABORT,'") + (type ? kGeometryTypeMessage : kCoordDimensionMessage) + "')\n";
  sql += std::string("WHERE ") + (type ? kGeometryTypeCondition : kCoordDimensionCondition) + ";\n";
  sql += "END";
  return sql;
}

// The four name-rule triggers of a companion table with two name columns. The insert trigger
// of the first column breaks its lower-case message, that of the second its double-quote
// message; the tables of views and virtual tables break the second column's update as well.
void addNamePairs(std::vector<std::string> &out, const char *prefix, const char *table, const char *first,
                  const char *second, bool secondUpdateBreaks) {
  const std::string p = prefix;
  // The full strings need a home of their own because the trigger descriptions below keep bare
  // c_str() pointers into them. The prefix "gcs_" with "f_table_name" gives
  // "gcs_f_table_name_insert" and "gcs_f_table_name_update".
  const std::string names[4] = {p + first + "_insert", p + first + "_update", p + second + "_insert",
                                p + second + "_update"};
  // The order here is the order in which the statements are run. The flag reaches just the last
  // entry, the update trigger of the second column.
  const NameTrigger triggers[4] = {
      {names[0].c_str(), table, first, false, Break::LowerCase},
      {names[1].c_str(), table, first, true, Break::None},
      {names[2].c_str(), table, second, false, Break::DoubleQuote},
      {names[3].c_str(), table, second, true, secondUpdateBreaks ? Break::DoubleQuote : Break::None},
  };
  // Companion triggers are created with IF NOT EXISTS, like their tables, so a step can be
  // repeated on a database that already holds part of it.
  for (const NameTrigger &t : triggers) out.push_back(nameRuleTrigger(t, true));
}

const char kGeometryColumnsTable[] =
    "CREATE TABLE geometry_columns (\n"
    "f_table_name TEXT NOT NULL,\n"
    "f_geometry_column TEXT NOT NULL,\n"
    "geometry_type INTEGER NOT NULL,\n"
    "coord_dimension INTEGER NOT NULL,\n"
    "srid INTEGER NOT NULL,\n"
    "spatial_index_enabled INTEGER NOT NULL,\n"
    "CONSTRAINT pk_geom_cols PRIMARY KEY (f_table_name, f_geometry_column),\n"
    "CONSTRAINT fk_gc_srs FOREIGN KEY (srid) REFERENCES spatial_ref_sys (srid),\n"
    "CONSTRAINT ck_gc_rtree CHECK (spatial_index_enabled IN (0,1,2)))";

// Ends with a blank after the closing parenthesis, which is part of the text.
const char kGeometryColumnsIndex[] =
    "CREATE INDEX idx_srid_geocols ON geometry_columns\n"
    "(srid) ";

// Ties a view's geometry to the registered column it comes from. With foreign keys enforced,
// deleting the geometry_columns row removes the view's registration too. Type, dimension and srid
// are not stored here; vector_layers fetches them through that link.
const char kViewsGeometryColumns[] =
    "CREATE TABLE IF NOT EXISTS views_geometry_columns (\n"
    "view_name TEXT NOT NULL,\n"
    "view_geometry TEXT NOT NULL,\n"
    "view_rowid TEXT NOT NULL,\n"
    "f_table_name TEXT NOT NULL,\n"
    "f_geometry_column TEXT NOT NULL,\n"
    "read_only INTEGER NOT NULL,\n"
    "CONSTRAINT pk_geom_cols_views PRIMARY KEY (view_name, view_geometry),\n"
    "CONSTRAINT fk_views_geom_cols FOREIGN KEY (f_table_name, f_geometry_column) REFERENCES "
    "geometry_columns (f_table_name, f_geometry_column) ON DELETE CASCADE,\n"
    "CONSTRAINT ck_vw_rdonly CHECK (read_only IN (0,1)))";

// Covers the child side of the foreign key, so a delete in geometry_columns finds the dependent
// views without a full scan.
const char kViewsGeometryColumnsIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_viewsjoin ON views_geometry_columns\n"
    "(f_table_name, f_geometry_column)";

// These layers have no row in geometry_columns, so type, dimension and srid are stored here. There
// is no index column either, which is why vector_layers supplies a literal 0 for it.
const char kVirtsGeometryColumns[] =
    "CREATE TABLE IF NOT EXISTS virts_geometry_columns (\n"
    "virt_name TEXT NOT NULL,\n"
    "virt_geometry TEXT NOT NULL,\n"
    "geometry_type INTEGER NOT NULL,\n"
    "coord_dimension INTEGER NOT NULL,\n"
    "srid INTEGER NOT NULL,\n"
    "CONSTRAINT pk_geom_cols_virts PRIMARY KEY (virt_name, virt_geometry),\n"
    "CONSTRAINT fk_vgc_srid FOREIGN KEY (srid) REFERENCES spatial_ref_sys (srid))";

const char kVirtsGeometryColumnsIndex[] =
    "CREATE INDEX IF NOT EXISTS idx_virtssrid ON virts_geometry_columns\n"
    "(srid)";

// The layer families: registry, the two key columns, and the short names of the companions.
struct Family {
  // Serves twice: as the target of the companions' foreign keys, and as the start of their names,
  // as in "geometry_columns" with "_statistics".
  const char *registry;
  // The two key columns have the same names in the registry and in its companions, which lets
  // keyPair serve both sides of a foreign key.
  const char *first;
  const char *second;
  const char *statsPrefix;  // statistics trigger prefix
  const char *statsKey;     // constraint infix of statistics
  const char *infosPrefix;
  const char *infosKey;
  // Handed on to addNamePairs; false just for the geometry_columns family.
  bool secondUpdateBreaks;
};

// The position matters. authStep and copyView index this array next to their own three-element
// arrays, timeStep takes entry 0, and authStep treats 0 as the family with a read_only column.
// Reordering the rows would mix names of different families.
const Family kFamilies[3] = {
    {"geometry_columns", "f_table_name", "f_geometry_column", "gcs_", "gc", "gcfi_", "gc", false},
    {"views_geometry_columns", "view_name", "view_geometry", "vwgcs_", "vwgc", "vwgcfi_", "vwgc", true},
    {"virts_geometry_columns", "virt_name", "virt_geometry", "vtgcs_", "vrtgc", "vtgcfi_", "vrtgc", true},
};

std::string keyPair(const Family &f) { return std::string("(") + f.first + ", " + f.second + ")"; }

// Gives the constraint without a trailing comma or parenthesis, so the caller decides whether
// another constraint follows. Deleting a registry row cascades to the companion row.
std::string foreignKey(const char *name, const Family &f) {
  return std::string("CONSTRAINT ") + name + " FOREIGN KEY " + keyPair(f) + " REFERENCES " + f.registry + " " +
         keyPair(f) + " ON DELETE CASCADE";
}

// Ends in a comma and a line break, so at least one more column or constraint has to follow it.
std::string keyColumns(const Family &f) {
  return std::string(f.first) + " TEXT NOT NULL,\n" + f.second + " TEXT NOT NULL,\n";
}

// Returns the statistics table of one family followed by its four name triggers. The family's key
// goes into the constraint names: "vwgc" gives pk_vwgc_statistics and fk_vwgc_statistics.
std::vector<std::string> statisticsStep(const Family &f) {
  const std::string table = std::string(f.registry) + "_statistics";
  const std::string key = f.statsKey;
  std::vector<std::string> out;
  out.push_back("CREATE TABLE IF NOT EXISTS " + table + " (\n" + keyColumns(f) +
                "last_verified TIMESTAMP,\n"
                "row_count INTEGER,\n"
                "extent_min_x DOUBLE,\n"
                "extent_min_y DOUBLE,\n"
                "extent_max_x DOUBLE,\n"
                "extent_max_y DOUBLE,\n"
                "CONSTRAINT pk_" +
                key + "_statistics PRIMARY KEY " + keyPair(f) + ",\n" +
                foreignKey(("fk_" + key + "_statistics").c_str(), f) + ")");
  // The table must come first in the list, since a trigger cannot be created on a table that does
  // not exist yet.
  addNamePairs(out, f.statsPrefix, table.c_str(), f.first, f.second, f.secondUpdateBreaks);
  return out;
}

// Like statisticsStep, but with one row per attribute column of a layer instead of one per layer,
// so ordinal and column_name join the primary key.
std::vector<std::string> fieldInfosStep(const Family &f) {
  const std::string table = std::string(f.registry) + "_field_infos";
  // The infix runs straight into "fld_infos" without an underscore: "gc" gives pk_gcfld_infos,
  // unlike pk_gc_statistics.
  const std::string key = f.infosKey;
  std::vector<std::string> out;
  out.push_back("CREATE TABLE IF NOT EXISTS " + table + " (\n" + keyColumns(f) +
                "ordinal INTEGER NOT NULL,\n"
                "column_name TEXT NOT NULL,\n"
                "null_values INTEGER NOT NULL,\n"
                "integer_values INTEGER NOT NULL,\n"
                "double_values INTEGER NOT NULL,\n"
                "text_values INTEGER NOT NULL,\n"
                "blob_values INTEGER NOT NULL,\n"
                "max_size INTEGER,\n"
                "integer_min INTEGER,\n"
                "integer_max INTEGER,\n"
                "double_min DOUBLE,\n"
                "double_max DOUBLE,\n"
                "CONSTRAINT pk_" +
                key + "fld_infos PRIMARY KEY (" + f.first + ", " + f.second + ", ordinal, column_name),\n" +
                foreignKey(("fk_" + key + "fld_infos").c_str(), f) + ")");
  addNamePairs(out, f.infosPrefix, table.c_str(), f.first, f.second, f.secondUpdateBreaks);
  return out;
}

// Just the geometry_columns family has a time table, so there is no family parameter and the
// second column's update message stays unbroken. The default timestamps let a row be inserted
// before any change of the layer has been noted.
std::vector<std::string> timeStep() {
  const Family &f = kFamilies[0];
  std::vector<std::string> out;
  out.push_back(std::string("CREATE TABLE IF NOT EXISTS geometry_columns_time (\n") + keyColumns(f) +
                "last_insert TIMESTAMP NOT NULL DEFAULT '0000-01-01T00:00:00.000Z',\n"
                "last_update TIMESTAMP NOT NULL DEFAULT '0000-01-01T00:00:00.000Z',\n"
                "last_delete TIMESTAMP NOT NULL DEFAULT '0000-01-01T00:00:00.000Z',\n"
                "CONSTRAINT pk_gc_time PRIMARY KEY " +
                keyPair(f) + ",\n" + foreignKey("fk_gc_time", f) + ")");
  addNamePairs(out, "gctm_", "geometry_columns_time", f.first, f.second, false);
  return out;
}

// family indexes kFamilies and the two arrays below without a range check, so it must be 0, 1 or
// 2.
std::vector<std::string> authStep(int family) {
  const Family &f = kFamilies[family];
  const std::string table = std::string(f.registry) + "_auth";
  static const char *const kKeys[3] = {"gc", "vwgc", "vrtgc"};
  static const char *const kPrefixes[3] = {"gcau_", "vwgcau_", "vtgcau_"};
  const std::string key = kKeys[family];
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (\n" + keyColumns(f);
  // The flag is stored here for plain tables alone. Spatial views keep theirs in
  // views_geometry_columns and virtual tables have none; vector_layers_auth brings the three
  // sources together.
  if (family == 0) sql += "read_only INTEGER NOT NULL,\n";
  sql += "hidden INTEGER NOT NULL,\n";
  sql += "CONSTRAINT pk_" + key + "_auth PRIMARY KEY " + keyPair(f) + ",\n";
  sql += foreignKey(("fk_" + key + "_auth").c_str(), f) + ",\n";
  // Goes with the read_only column above: the CHECK names that column, so both must depend on the
  // same condition. The hidden check comes last because it also closes the column list.
  if (family == 0) sql += "CONSTRAINT ck_gc_ronly CHECK (read_only IN (0,1)),\n";
  sql += "CONSTRAINT ck_" + key + "_hidden CHECK (hidden IN (0,1)))";
  std::vector<std::string> out{sql};
  addNamePairs(out, kPrefixes[family], table.c_str(), f.first, f.second, f.secondUpdateBreaks);
  return out;
}

// Five name columns, each with an insert and an update trigger, after the table and its index.
// They are listed by hand because the table has more than the two key columns that addNamePairs
// covers, and view_rowid puts its update trigger before its insert trigger.
std::vector<std::string> viewsGeometryColumnsStep() {
  std::vector<std::string> out{kViewsGeometryColumns, kViewsGeometryColumnsIndex};
  const char *t = "views_geometry_columns";
  const NameTrigger triggers[] = {
      {"vwgc_view_name_insert", t, "view_name", false, Break::LowerCase},
      {"vwgc_view_name_update", t, "view_name", true, Break::None},
      {"vwgc_view_geometry_insert", t, "view_geometry", false, Break::DoubleQuote},
      {"vwgc_view_geometry_update", t, "view_geometry", true, Break::DoubleQuote},
      {"vwgc_view_rowid_update", t, "view_rowid", true, Break::None},
      {"vwgc_view_rowid_insert", t, "view_rowid", false, Break::DoubleQuote},
      {"vwgc_f_table_name_insert", t, "f_table_name", false, Break::LowerCase},
      {"vwgc_f_table_name_update", t, "f_table_name", true, Break::None},
      {"vwgc_f_geometry_column_insert", t, "f_geometry_column", false, Break::DoubleQuote},
      {"vwgc_f_geometry_column_update", t, "f_geometry_column", true, Break::None},
  };
  for (const NameTrigger &tr : triggers) out.push_back(nameRuleTrigger(tr, true));
  return out;
}

// Adds value rules for type and dimension on top of the name rules, since this table stores those
// two itself. views_geometry_columns has no such columns and needs no such triggers.
std::vector<std::string> virtsGeometryColumnsStep() {
  std::vector<std::string> out{kVirtsGeometryColumns, kVirtsGeometryColumnsIndex};
  addNamePairs(out, "vtgc_", "virts_geometry_columns", "virt_name", "virt_geometry", true);
  const char *t = "virts_geometry_columns";
  out.push_back(valueRuleTrigger("vtgc_geometry_type_insert", t, "geometry_type", false, true));
  out.push_back(valueRuleTrigger("vtgc_geometry_type_update", t, "geometry_type", true, true));
  out.push_back(valueRuleTrigger("vtgc_coord_dimension_insert", t, "coord_dimension", false, true));
  out.push_back(valueRuleTrigger("vtgc_coord_dimension_update", t, "coord_dimension", true, true));
  return out;
}

// One branch of a vector-layers view: the family's literal, then "expression AS column".
std::string branch(const char *layerType, const std::vector<std::pair<std::string, std::string>> &columns,
                   const std::string &from) {
  // layer_type comes first in each branch. Expressions are pasted in as given, so {"b.srid",
  // "srid"} becomes ", b.srid AS srid". UNION pairs columns by position, so the branches of one
  // view must list theirs in the same order and number.
  std::string sql = std::string("SELECT '") + layerType + "' AS layer_type";
  for (const auto &[expr, name] : columns) sql += ", " + expr + " AS " + name;
  return sql + "\nFROM " + from;
}

// The view takes its column names from the first branch. UNION without ALL also drops identical
// rows, though the differing layer_type literals keep rows of different branches apart.
std::string unionView(const char *name, const std::string &a, const std::string &b, const std::string &c) {
  return std::string("CREATE VIEW IF NOT EXISTS ") + name + " AS\n" + a + "\nUNION\n" + b + "\nUNION\n" + c;
}

// Straight copies of the three tables of one companion kind.
std::string copyView(const char *name, const char *suffix, const std::vector<std::string> &payload) {
  // Works for companion kinds whose payload columns have the same names in all three families;
  // just the two key columns are renamed to table_name and geometry_column. For i = 2 and
  // "_statistics" the source is virts_geometry_columns_statistics under the type 'VirtualShape'.
  std::string parts[3];
  static const char *const kTypes[3] = {"SpatialTable", "SpatialView", "VirtualShape"};
  for (int i = 0; i < 3; i++) {
    const Family &f = kFamilies[i];
    std::vector<std::pair<std::string, std::string>> cols{{f.first, "table_name"}, {f.second, "geometry_column"}};
    for (const std::string &p : payload) cols.emplace_back(p, p);
    parts[i] = branch(kTypes[i], cols, std::string(f.registry) + suffix);
  }
  return unionView(name, parts[0], parts[1], parts[2]);
}

}  // namespace

// Both statements lack IF NOT EXISTS, so they are meant for a database without this table. The
// order is fixed because the index needs the table.
std::vector<std::string> geometryColumnsTable() { return {kGeometryColumnsTable, kGeometryColumnsIndex}; }

// The order is a contract with geometryColumnsTriggers, which takes the names by position: 0 to 3
// for the name rules, 4 to 7 for the value rules, insert before update in each pair.
std::vector<std::string> geometryColumnsTriggerNames() {
  return {"geometry_columns_f_table_name_insert",      "geometry_columns_f_table_name_update",
          "geometry_columns_f_geometry_column_insert", "geometry_columns_f_geometry_column_update",
          "geometry_columns_geometry_type_insert",     "geometry_columns_geometry_type_update",
          "geometry_columns_coord_dimension_insert",   "geometry_columns_coord_dimension_update"};
}

std::vector<std::string> geometryColumnsTriggers() {
  // Has to stay alive for the whole function, because the descriptions below hold pointers into
  // its strings.
  const std::vector<std::string> n = geometryColumnsTriggerNames();
  const char *t = "geometry_columns";
  std::vector<std::string> out;
  const NameTrigger names[] = {
      {n[0].c_str(), t, "f_table_name", false, Break::LowerCase},
      {n[1].c_str(), t, "f_table_name", true, Break::None},
      {n[2].c_str(), t, "f_geometry_column", false, Break::DoubleQuote},
      {n[3].c_str(), t, "f_geometry_column", true, Break::None},
  };
  // Passes false, so a trigger that already exists makes its statement fail. Drop the names from
  // geometryColumnsTriggerNames first when rebuilding.
  for (const NameTrigger &tr : names) out.push_back(nameRuleTrigger(tr, false));
  out.push_back(valueRuleTrigger(n[4].c_str(), t, "geometry_type", false, false));
  out.push_back(valueRuleTrigger(n[5].c_str(), t, "geometry_type", true, false));
  out.push_back(valueRuleTrigger(n[6].c_str(), t, "coord_dimension", false, false));
  out.push_back(valueRuleTrigger(n[7].c_str(), t, "coord_dimension", true, false));
  return out;
}

// Returns twelve steps, each for one table: its CREATE TABLE first, then its index if it has one,
// then its triggers. The two registries come before the companions that refer to them.
// geometry_columns itself is not among the steps; geometryColumnsTable delivers it.
std::vector<std::vector<std::string>> companionTableSteps() {
  std::vector<std::vector<std::string>> steps;
  steps.push_back(viewsGeometryColumnsStep());
  steps.push_back(virtsGeometryColumnsStep());
  for (const Family &f : kFamilies) steps.push_back(statisticsStep(f));
  for (const Family &f : kFamilies) steps.push_back(fieldInfosStep(f));
  steps.push_back(timeStep());
  for (int i = 0; i < 3; i++) steps.push_back(authStep(i));
  return steps;
}

// Four views that show the three layer families under common column names. The first two are
// spelled out because their sources differ by family; the last two are straight copies.
std::vector<std::string> vectorLayersViews() {
  std::vector<std::string> out;
  // The LEFT JOIN keeps a spatial view whose base column is not registered; it then shows NULL for
  // type, dimension, srid and index. Names are compared through Upper(), so a difference in ASCII
  // case does not break the link.
  out.push_back(
      unionView("vector_layers",
                branch("SpatialTable",
                       {{"f_table_name", "table_name"},
                        {"f_geometry_column", "geometry_column"},
                        {"geometry_type", "geometry_type"},
                        {"coord_dimension", "coord_dimension"},
                        {"srid", "srid"},
                        {"spatial_index_enabled", "spatial_index_enabled"}},
                       "geometry_columns"),
                branch("SpatialView",
                       {{"a.view_name", "table_name"},
                        {"a.view_geometry", "geometry_column"},
                        {"b.geometry_type", "geometry_type"},
                        {"b.coord_dimension", "coord_dimension"},
                        {"b.srid", "srid"},
                        {"b.spatial_index_enabled", "spatial_index_enabled"}},
                       "views_geometry_columns AS a\nLEFT JOIN geometry_columns AS b ON (Upper(a.f_table_name) = "
                       "Upper(b.f_table_name) AND Upper(a.f_geometry_column) = Upper(b.f_geometry_column))"),
                branch("VirtualShape",
                       {{"virt_name", "table_name"},
                        {"virt_geometry", "geometry_column"},
                        {"geometry_type", "geometry_type"},
                        {"coord_dimension", "coord_dimension"},
                        {"srid", "srid"},
                        {"0", "spatial_index_enabled"}},
                       "virts_geometry_columns")));
  // Here the view branch uses an inner join, since read_only sits in the registry and hidden in
  // the auth table: a spatial view without a row in both does not appear. Virtual tables get a
  // literal 1 and so read as read-only.
  out.push_back(unionView(
      "vector_layers_auth",
      branch("SpatialTable",
             {{"f_table_name", "table_name"},
              {"f_geometry_column", "geometry_column"},
              {"read_only", "read_only"},
              {"hidden", "hidden"}},
             "geometry_columns_auth"),
      branch("SpatialView",
             {{"a.view_name", "table_name"},
              {"a.view_geometry", "geometry_column"},
              {"b.read_only", "read_only"},
              {"a.hidden", "hidden"}},
             "views_geometry_columns_auth AS a\nJOIN views_geometry_columns AS b ON (Upper(a.view_name) = "
             "Upper(b.view_name) AND Upper(a.view_geometry) = Upper(b.view_geometry))"),
      branch(
          "VirtualShape",
          {{"virt_name", "table_name"}, {"virt_geometry", "geometry_column"}, {"1", "read_only"}, {"hidden", "hidden"}},
          "virts_geometry_columns_auth")));
  out.push_back(
      copyView("vector_layers_statistics", "_statistics",
               {"last_verified", "row_count", "extent_min_x", "extent_min_y", "extent_max_x", "extent_max_y"}));
  out.push_back(copyView("vector_layers_field_infos", "_field_infos",
                         {"ordinal", "column_name", "null_values", "integer_values", "double_values", "text_values",
                          "blob_values", "max_size", "integer_min", "integer_max", "double_min", "double_max"}));
  return out;
}

}  // namespace quorvex::metadata::ddl
