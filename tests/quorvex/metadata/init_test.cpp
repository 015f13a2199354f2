// InitSpatialMetaData, CheckSpatialMetaData and InsertEpsgSrid on the viewer's kind of
// connection, against the hand-written dump of sqlite_master in tests/fixtures/metadata.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "metadata_test_util.h"
#include "quorvex/metadata/metadata_internal.h"

namespace {

using metadata_test::Connection;

// Lists the objects by rowid, so their place in sqlite_master counts as much as their text: two
// dumps are equal only when the same objects with the same SQL stand in the same order. Each
// object gives a line "@ type|name|tbl_name" followed by its SQL.
std::string masterDump(Connection &c) {
  std::string out;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(c.db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The pointer SQLite returns is valid only until the next step or finalize, so the text is
    // copied into a string at once.
    auto text = [&](int i) {
      const unsigned char *t = sqlite3_column_text(stmt, i);
      return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
    };
    out += "@ " + text(0) + "|" + text(1) + "|" + text(2) + "\n";
    // SQLite stores no SQL for the indexes it makes itself for UNIQUE and PRIMARY KEY constraints.
    // "@null" keeps such a row apart from one with empty text. The type is asked before text(3)
    // runs, because reading a column as text may convert it.
    out += sqlite3_column_type(stmt, 3) == SQLITE_NULL ? "@null\n" : text(3) + "\n";
  }
  sqlite3_finalize(stmt);
  return out;
}

// A file that cannot be opened gives an empty string and no error, so a caller has to test for
// emptiness before comparing.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The condition is pasted into the query as it stands. "1" counts every object, so a result of 0
// for it means that the database holds no schema at all.
long long count(Connection &c, const char *where) {
  return c.integer(std::string("SELECT count(*) FROM sqlite_master WHERE ") + where);
}

TEST(InitSpatialMetaData, ViewerCallCreatesTheWholeSchemaInOneGo) {
  Connection c;
  std::string err;
  ASSERT_EQ(c.integerWithStderr("SELECT InitSpatialMetadata(1)", err), 1);
  EXPECT_EQ(err, "");
  // A virtual table has type 'table' too, so SpatialIndex is left out here and counted by its SQL
  // below. sqlite_sequence is SQLite's own table for AUTOINCREMENT.
  EXPECT_EQ(count(c, "type = 'table' AND name NOT IN ('sqlite_sequence', 'SpatialIndex')"), 16);
  EXPECT_EQ(count(c, "type = 'table' AND name = 'SpatialIndex' AND sql LIKE 'CREATE VIRTUAL TABLE%'"), 1);
  EXPECT_EQ(count(c, "type = 'view'"), 5);
  EXPECT_EQ(count(c, "type = 'index' AND name NOT LIKE 'sqlite_autoindex%'"), 4);
  EXPECT_EQ(count(c, "type = 'trigger'"), 66);
  EXPECT_EQ(c.integer("SELECT count(*) FROM spatial_ref_sys"), 4759);
  EXPECT_TRUE(sqlite3_get_autocommit(c.db)) << "the call's transaction is committed";

  // The order matters as well as the text: the entry for the filled spatial_ref_sys comes last,
  // after the objects of geometry_columns, although the table itself was created first.
  const std::vector<std::string> events = {
      "spatial_ref_sys|table successfully created",
      "geometry_columns|table successfully created",
      "geometry_columns|trigger 'geometry_columns_f_table_name_insert' successfully created",
      "geometry_columns|trigger 'geometry_columns_f_table_name_update' successfully created",
      "geometry_columns|trigger 'geometry_columns_f_geometry_column_insert' successfully created",
      "geometry_columns|trigger 'geometry_columns_f_geometry_column_update' successfully created",
      "geometry_columns|trigger 'geometry_columns_geometry_type_insert' successfully created",
      "geometry_columns|trigger 'geometry_columns_geometry_type_update' successfully created",
      "geometry_columns|trigger 'geometry_columns_coord_dimension_insert' successfully created",
      "geometry_columns|trigger 'geometry_columns_coord_dimension_update' successfully created",
      "geom_cols_ref_sys|view 'geom_cols_ref_sys' successfully created",
      "spatial_ref_sys|table successfully populated",
  };
  EXPECT_EQ(c.rows("SELECT table_name, event FROM quorvex_history ORDER BY event_id"), events);
  // 12 is the length of the list above, so each recorded row must meet all the conditions: no
  // geometry column, both version fields, and a UTC time with milliseconds of the form
  // 2001-02-03T04:05:06.789Z.
  EXPECT_EQ(c.integer("SELECT count(*) FROM quorvex_history WHERE geometry_column IS NULL AND ver_qvx = '4.2.0' "
                      "AND ver_sqlite = sqlite_version() AND timestamp GLOB "
                      "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'"),
            12);

  const std::string golden =
      readFile(std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/metadata/sqlite_master.golden");
  // Stops here when the fixture could not be read, since readFile would return "" and the
  // comparison would print the whole schema as a difference.
  ASSERT_FALSE(golden.empty());
  const std::string dump = masterDump(c);
  EXPECT_EQ(dump, golden);

  // The probe sees the current layout and completes nothing: all is there.
  EXPECT_EQ(c.integer("SELECT CheckSpatialMetaData()"), 3);
  // The dump was taken before CheckSpatialMetaData ran, so equality shows that the probe added,
  // dropped and rewrote nothing.
  EXPECT_EQ(masterDump(c), dump);
  EXPECT_EQ(quorvex::detectMetadataLayout(c.db), METADATA_LAYOUT_CURRENT);
}

// The second call stops at spatial_ref_sys, which the first one made. The dump covers only the
// schema, so the history is counted separately: still the 12 rows of the first call, none from the
// failed one.
TEST(InitSpatialMetaData, SecondCallFailsAndChangesNothing) {
  Connection c;
  ASSERT_EQ(c.integer("SELECT InitSpatialMetadata('NONE')"), 1);
  const std::string before = masterDump(c);
  std::string err;
  EXPECT_EQ(c.integerWithStderr("SELECT InitSpatialMetadata(1)", err), 0);
  EXPECT_EQ(err, " InitSpatiaMetaData() error:\"table spatial_ref_sys already exists\"\n");
  EXPECT_EQ(masterDump(c), before);
  EXPECT_EQ(c.integer("SELECT count(*) FROM quorvex_history"), 12);
}

// SQLite does not nest BEGIN, so the call fails at its own start of a transaction. Its error path
// must not roll back then, because the open transaction is the caller's: table mine and its row 7
// have to survive up to the COMMIT.
TEST(InitSpatialMetaData, CallersOpenTransactionStaysAlive) {
  Connection c;
  c.exec("BEGIN; CREATE TABLE mine(x); INSERT INTO mine VALUES (7)");
  std::string err;
  EXPECT_EQ(c.integerWithStderr("SELECT InitSpatialMetadata(1)", err), 0);
  EXPECT_EQ(err, " InitSpatiaMetaData() error:\"cannot start a transaction within a transaction\"\n");
  EXPECT_FALSE(sqlite3_get_autocommit(c.db)) << "the caller's transaction must still be open";
  c.exec("COMMIT");
  EXPECT_EQ(c.integer("SELECT x FROM mine"), 7);
  EXPECT_EQ(count(c, "name = 'spatial_ref_sys'"), 0);
}

// The mode is matched without regard to case and may stand alone or after an integer. Without a
// mode the full catalogue is loaded, whether the integer is given or not. The mode changes the
// rows of spatial_ref_sys and the last history entry, but not the number of triggers.
TEST(InitSpatialMetaData, ModesChooseTheReferenceSystems) {
  struct Case {
    const char *args;
    long long rows;
    const char *lastEvent;
  };
  const Case cases[] = {
      {"'NONE'", 0, "table successfully created [empty]"},
      {"'none'", 0, "table successfully created [empty]"},
      {"0, 'EMPTY'", 0, "table successfully created [empty]"},
      {"'WGS84'", 131, "table successfully populated"},
      {"'wgs84_only'", 131, "table successfully populated"},
      {"1, 'WgS84_OnLy'", 131, "table successfully populated"},
      {"'ALL'", 4759, "table successfully populated"},
      {"", 4759, "table successfully populated"},
      {"0", 4759, "table successfully populated"},
  };
  for (const Case &k : cases) {
    // Every case needs a fresh database, as a second initialisation on the same one is refused.
    Connection c;
    ASSERT_EQ(c.integer(std::string("SELECT InitSpatialMetaData(") + k.args + ")"), 1) << k.args;
    EXPECT_EQ(c.integer("SELECT count(*) FROM spatial_ref_sys"), k.rows) << k.args;
    EXPECT_EQ(c.rows("SELECT event FROM quorvex_history ORDER BY event_id DESC LIMIT 1"),
              std::vector<std::string>{k.lastEvent})
        << k.args;
    EXPECT_EQ(count(c, "type = 'trigger'"), 66) << k.args;
    // srid is unique in spatial_ref_sys, so a count of 7 means that each of the seven listed
    // values is present.
    if (k.rows == 131) {
      EXPECT_EQ(c.integer("SELECT count(*) FROM spatial_ref_sys WHERE srid IN (-1, 0, 4326, 32601, 32760, 32661, "
                          "32761)"),
                7);
    }
  }
}

// A lone argument may be text or an integer, but with two the first must be an integer and the
// second text. Types are not converted: in "'1', 'NONE'" the text '1' is refused although it looks
// like a number. The final count shows that no object was created.
TEST(InitSpatialMetaData, RefusedArgumentsTouchNothing) {
  struct Case {
    const char *args;
    const char *message;
  };
  const Case cases[] = {
      {"1.5", "InitSpatialMetaData() error: argument 1 is not of the String or Integer type\n"},
      {"NULL", "InitSpatialMetaData() error: argument 1 is not of the String or Integer type\n"},
      {"x'01'", "InitSpatialMetaData() error: argument 1 is not of the String or Integer type\n"},
      {"'1', 'NONE'", "InitSpatialMetaData() error: argument 1 is not of the Integer type\n"},
      {"1, 2", "InitSpatialMetaData() error: argument 2 is not of the String type\n"},
  };
  for (const Case &k : cases) {
    Connection c;
    std::string err;
    EXPECT_EQ(c.integerWithStderr(std::string("SELECT InitSpatialMetaData(") + k.args + ")", err), 0) << k.args;
    EXPECT_EQ(err, k.message) << k.args;
    EXPECT_EQ(count(c, "1"), 0) << k.args;
  }
}

// Refuses every write into spatial_ref_sys, so that the catalogue fill fails.
int denySpatialRefSysInserts(void *, int action, const char *table, const char *, const char *, const char *) {
  // SQLite asks the authorizer while it prepares a statement, and SQLITE_DENY makes that
  // preparation fail. For SQLITE_INSERT the first name is the table. Creating spatial_ref_sys
  // still passes, because that writes to the schema table, so the failure comes only at the fill.
  if (action == SQLITE_INSERT && table != nullptr && sqlite3_stricmp(table, "spatial_ref_sys") == 0) return SQLITE_DENY;
  return SQLITE_OK;
}

TEST(InitSpatialMetaData, FailedFillIsAFailure) {
  {
    Connection c;
    sqlite3_set_authorizer(c.db, denySpatialRefSysInserts, nullptr);
    std::string err;
    EXPECT_EQ(c.integerWithStderr("SELECT InitSpatialMetaData(1)", err), 0);
    // Only the start of the message is compared; the reason after it is left open.
    EXPECT_NE(err.find(" InitSpatiaMetaData() error:"), std::string::npos) << err;
    sqlite3_set_authorizer(c.db, nullptr, nullptr);
    EXPECT_EQ(count(c, "1"), 0) << "everything rolled back, the history included";
    // Autocommit is on again only when no transaction is left open, so the failed call has closed
    // the one it began.
    EXPECT_TRUE(sqlite3_get_autocommit(c.db));
  }
  {
    // Without the flag the call is all-or-nothing just the same.
    Connection c;
    sqlite3_set_authorizer(c.db, denySpatialRefSysInserts, nullptr);
    std::string err;
    EXPECT_EQ(c.integerWithStderr("SELECT InitSpatialMetaData()", err), 0);
    sqlite3_set_authorizer(c.db, nullptr, nullptr);
    EXPECT_EQ(count(c, "1"), 0) << "everything rolled back, the history included";
    EXPECT_TRUE(sqlite3_get_autocommit(c.db));
  }
}

TEST(CheckSpatialMetaData, LayoutsAndCompletion) {
  {
    Connection c;
    EXPECT_EQ(c.integer("SELECT CheckSpatialMetaData()"), 0);
    EXPECT_EQ(count(c, "1"), 0);
  }
  {
    Connection c;
    ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('NONE')"), 1);
    // Takes away one table and two views but leaves the columns of geometry_columns and
    // spatial_ref_sys alone. The layout is therefore still recognised as 3, and the same call puts
    // the three objects back.
    c.exec("DROP TABLE sql_statements_log; DROP VIEW vector_layers; DROP VIEW vector_layers_field_infos");
    EXPECT_EQ(c.integer("SELECT CheckSpatialMetaData()"), 3);
    EXPECT_EQ(count(c, "name IN ('sql_statements_log', 'vector_layers', 'vector_layers_field_infos')"), 3);
  }
  struct Case {
    const char *schema;
    long long layout;
  };
  // The column names decide the layout. An index flag goes with `type` for 1 and with
  // `geometry_type` for 3, while `geometry_type` with `geometry_format` gives 2. The upper-case
  // names in the third schema show that case is ignored, and the last schema lacks too many
  // columns to match, which gives 0.
  const Case cases[] = {
      {"CREATE TABLE geometry_columns (f_table_name, f_geometry_column, type, coord_dimension, srid, "
       "spatial_index_enabled); CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text)",
       1},
      {"CREATE TABLE geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
       "geometry_format); CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, srtext)",
       2},
      {"CREATE TABLE geometry_columns (F_TABLE_NAME, F_GEOMETRY_COLUMN, GEOMETRY_TYPE, COORD_DIMENSION, SRID, "
       "SPATIAL_INDEX_ENABLED); CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, "
       "srtext)",
       3},
      // Both type columns with an index flag: the legacy row is tried first and wins.
      {"CREATE TABLE geometry_columns (f_table_name, f_geometry_column, type, geometry_type, coord_dimension, srid, "
       "spatial_index_enabled); CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, "
       "srtext)",
       1},
      {"CREATE TABLE geometry_columns (f_table_name, f_geometry_column); CREATE TABLE spatial_ref_sys (srid)", 0},
  };
  for (const Case &k : cases) {
    Connection c;
    c.exec(k.schema);
    EXPECT_EQ(c.integer("SELECT CheckSpatialMetaData()"), k.layout) << k.schema;
    // Only the current layout is completed.
    EXPECT_EQ(count(c, "name = 'views_geometry_columns'"), k.layout == 3 ? 1 : 0) << k.schema;
  }
}

// 'NONE' leaves spatial_ref_sys empty, so the row found after the first call can only have come
// from that call.
TEST(InsertEpsgSrid, OneDefinitionFromTheCatalogue) {
  Connection c;
  ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('NONE')"), 1);
  std::string err;
  EXPECT_EQ(c.integerWithStderr("SELECT InsertEpsgSrid(4326)", err), 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.rows("SELECT srid, auth_name, auth_srid FROM spatial_ref_sys"),
            std::vector<std::string>{"4326|epsg|4326"});
  // The row is already there, so the insert breaks the unique key; the call answers 0 and passes
  // on SQLite's message.
  EXPECT_EQ(c.integerWithStderr("SELECT InsertEpsgSrid(4326)", err), 0);
  EXPECT_EQ(err, "InsertEpsgSrid() error: SRID=4326: UNIQUE constraint failed: spatial_ref_sys.srid\n");
  // Text and floating-point arguments are refused without a message, even when their value is a
  // whole number. An integer that the catalogue lacks is reported instead, as 999999 shows below.
  EXPECT_EQ(c.integerWithStderr("SELECT InsertEpsgSrid('3003')", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.integerWithStderr("SELECT InsertEpsgSrid(3003.0)", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.integerWithStderr("SELECT InsertEpsgSrid(999999)", err), 0);
  EXPECT_EQ(err, "SRID=999999 isn't defined in the EPSG inlined dataset\n");
  EXPECT_EQ(c.integer("SELECT count(*) FROM spatial_ref_sys"), 1);
}

TEST(Registration, AdministrationIsDirectOnlyAndSchemaHelpersInnocuous) {
  Connection c;
  ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('NONE')"), 1);
  // A view or trigger stored in a database can never run the administrative functions.
  const char *administrative[] = {"InitSpatialMetaData()", "CheckSpatialMetaData()", "InsertEpsgSrid(4326)"};
  for (const char *call : administrative) {
    // Creating the view succeeds, since SQLite does not check the functions in its body until the
    // view is used. The error is therefore expected from the SELECT.
    c.exec(std::string("DROP VIEW IF EXISTS v; CREATE VIEW v AS SELECT ") + call + " AS r");
    // Keeps the characters before the parenthesis: "InsertEpsgSrid(4326)" gives the 14 characters
    // "InsertEpsgSrid". SQLite's message names the function with empty parentheses whatever its
    // arguments were.
    std::string name(call, std::string(call).find('('));
    EXPECT_EQ(c.error("SELECT * FROM v"), "unsafe use of " + name + "()") << call;
  }
  c.exec("CREATE TABLE t(x); CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT InsertEpsgSrid(4326); END");
  EXPECT_EQ(c.error("INSERT INTO t VALUES (1)"), "unsafe use of InsertEpsgSrid()");
  c.exec("DROP TRIGGER tr");

  // With an untrusted schema the helpers of the schema's triggers still work; functions that
  // read more than their arguments do not.
  c.exec("PRAGMA trusted_schema = OFF");
  // With trusted_schema off, SQLite lets views and triggers call only built-in functions and those
  // registered as innocuous, so an answer of 1 shows how GeometryConstraints is registered. It
  // also shows that a NULL geometry passes the check.
  c.exec("DROP VIEW v; CREATE VIEW v AS SELECT GeometryConstraints(NULL, 1, 4326) AS r");
  EXPECT_EQ(c.integer("SELECT r FROM v"), 1);
  // (pure functions are innocuous; one that reads the connection's tables is not)
  c.exec("DROP VIEW v; CREATE VIEW v AS SELECT SridFromAuthCRS('epsg', 4326) AS r");
  EXPECT_EQ(c.error("SELECT * FROM v"), "unsafe use of SridFromAuthCRS()");
  // The schema's own triggers and views keep working.
  c.exec("PRAGMA foreign_keys = 0");
  // Foreign keys are off because spatial_ref_sys is empty here and holds no row for srid 4326.
  // What refuses 'Roads' is thus the trigger on the table name; 'roads' passes it below.
  EXPECT_EQ(c.error("INSERT INTO geometry_columns VALUES ('Roads', 'geom', 1, 2, 4326, 0)"),
            "insert on geometry_columns violates constraint: \nf_table_name value must be lower case");
  c.exec("INSERT INTO geometry_columns VALUES ('roads', 'geom', 1, 2, 4326, 1)");
  EXPECT_EQ(c.rows("SELECT layer_type, table_name FROM vector_layers"), std::vector<std::string>{"SpatialTable|roads"});
  // SpatialIndex reads only, so a view may use it under an untrusted schema too.
  c.exec(
      "DROP VIEW v; CREATE VIEW v AS SELECT ROWID AS r FROM SpatialIndex WHERE f_table_name = 'x' AND "
      "search_frame = x'00'");
  EXPECT_EQ(c.error("SELECT * FROM v"), "");
}

// The existing history table lacks the event columns. Initialisation still succeeds and says
// nothing, leaving that table empty rather than failing on it.
TEST(RecordedEvents, HistoryTableOfAForeignLayoutGetsNothing) {
  Connection c;
  c.exec("CREATE TABLE quorvex_history (event_id INTEGER PRIMARY KEY, table_name TEXT)");
  std::string err;
  EXPECT_EQ(c.integerWithStderr("SELECT InitSpatialMetaData('NONE')", err), 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.integer("SELECT count(*) FROM quorvex_history"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sql_statements_log"), 0);
  c.exec("INSERT INTO sql_statements_log (user_agent, sql_statement) VALUES ('me', 'SELECT 1')");
  // A row inserted with only the agent and the statement reads as aborted until it is updated:
  // success 0, cause ABORTED and placeholder times.
  EXPECT_EQ(c.rows("SELECT time_start, time_end, success, error_cause FROM sql_statements_log"),
            std::vector<std::string>{"0000-01-01T00:00:00.000Z|0000-01-01T00:00:00.000Z|0|ABORTED"});
  EXPECT_EQ(c.error("UPDATE sql_statements_log SET success = 2"), "CHECK constraint failed: sqllog_success");
}

TEST(TableProbes, NamesRowidsAndWithoutRowid) {
  Connection c;
  // The first name holds both a double and a single quote, so it breaks any SQL that quotes it
  // wrongly as an identifier or as a string. The column RowId in shadow hides the real rowid,
  // since it is not the INTEGER PRIMARY KEY.
  c.exec(
      "CREATE TABLE \"Ro\"\"ad's\" (Geom BLOB, id INTEGER UNIQUE);"
      "CREATE TABLE wr (k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
      "CREATE TABLE shadow (RowId INTEGER, g BLOB);"
      "CREATE VIEW vw AS SELECT 1 AS g");
  char *t = nullptr, *col = nullptr;
  // Names are found without regard to case and returned in the spelling of the schema. Both
  // strings belong to the caller, who releases them with free.
  ASSERT_EQ(quorvex::real_names(c.db, "RO\"AD'S", "GEOM", &t, &col), 1);
  EXPECT_STREQ(t, "Ro\"ad's");
  EXPECT_STREQ(col, "Geom");
  std::free(t);
  std::free(col);
  EXPECT_EQ(quorvex::real_names(c.db, "vw", "g", &t, &col), 0);
  EXPECT_EQ(quorvex::real_names(c.db, "wr", "missing", &t, &col), 0);
  EXPECT_EQ(quorvex::tableIsWithoutRowid(c.db, "wr"), 1);
  EXPECT_EQ(quorvex::tableIsWithoutRowid(c.db, "Ro\"ad's"), 0);
  // The two probes answer different questions: shadow does have a rowid, so this one gives 0,
  // while validateRowid gives 0 because a column hides it. A table that does not exist has no such
  // column and passes validateRowid with 1.
  EXPECT_EQ(quorvex::tableIsWithoutRowid(c.db, "shadow"), 0);
  EXPECT_EQ(quorvex::validateRowid(c.db, "shadow"), 0);
  EXPECT_EQ(quorvex::validateRowid(c.db, "Ro\"ad's"), 1);
  EXPECT_EQ(quorvex::validateRowid(c.db, "nothing_here"), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(quorvex::buildSpatialIndex(c.db, "shadow", "g"), -2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "buildSpatialIndex error: a physical column named ROWID shadows the real ROWID\n");
  // A trailing blank is part of the name: "Ro\"ad's " is not the table above.
  testing::internal::CaptureStderr();
  EXPECT_EQ(quorvex::buildSpatialIndex(c.db, "Ro\"ad's ", "Geom"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("buildSpatialIndex error: \""), std::string::npos);
}

// The R*Tree filling with stand-in rectangle functions: a BLOB of four doubles is a rectangle,
// anything else none.
void rectangleBound(sqlite3_context *context, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_bytes(argv[0]) != 32) {
    sqlite3_result_null(context);
    return;
  }
  // Copied rather than read through a cast pointer, because SQLite does not promise that a blob is
  // aligned for doubles.
  double v[4];
  std::memcpy(v, sqlite3_value_blob(argv[0]), sizeof v);
  // The user data is not an address but the index 0 to 3 given at registration. MbrMaxX is
  // registered with 2 and so returns v[2], which is 3.25 for the rectangle used below.
  sqlite3_result_double(context, v[reinterpret_cast<intptr_t>(sqlite3_user_data(context))]);
}

TEST(TableProbes, BuildSpatialIndexFillsTheRTree) {
  Connection c;
  const char *names[4] = {"MbrMinX", "MbrMinY", "MbrMaxX", "MbrMaxY"};
  for (intptr_t i = 0; i < 4; i++)
    sqlite3_create_function(c.db, names[i], 1, SQLITE_UTF8, reinterpret_cast<void *>(i), rectangleBound, nullptr,
                            nullptr);
  c.exec(
      "CREATE TABLE \"my roads\" (g BLOB); CREATE VIRTUAL TABLE \"idx_my roads_g\" USING rtree(pkid, xmin, xmax, "
      "ymin, ymax)");
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(c.db, "INSERT INTO \"my roads\" (rowid, g) VALUES (?, ?)", -1, &stmt, nullptr);
  // The order is minx, miny, maxx, maxy, while the R*Tree columns run xmin, xmax, ymin, ymax, so a
  // mix-up of the two would show in the result. All four values fit exactly into the 32-bit floats
  // an R*Tree stores, which allows comparing them as text.
  const double rect[4] = {1.5, -2.0, 3.25, 4.0};
  sqlite3_bind_int(stmt, 1, 10);
  sqlite3_bind_blob(stmt, 2, rect, sizeof rect, SQLITE_STATIC);
  sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_bind_int(stmt, 1, 11);
  // All four functions return NULL for this text, so row 11 must be missing from the index while
  // the build still answers 0.
  sqlite3_bind_text(stmt, 2, "not a geometry", -1, SQLITE_STATIC);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  EXPECT_EQ(quorvex::buildSpatialIndex(c.db, "my roads", "g"), 0);
  EXPECT_EQ(c.rows("SELECT pkid, xmin, xmax, ymin, ymax FROM \"idx_my roads_g\""),
            std::vector<std::string>{"10|1.5|3.25|-2.0|4.0"});
}

}  // namespace

namespace {

// A name that is no table or view has no statistics to bring up to date: 0 with the reason. A
// table that exists but is registered nowhere has nothing to do: 1.
TEST(UpdateLayerStatistics, AMissingTableAnswersZeroWithTheReason) {
  // Nothing is registered in geometry_columns, so each answer of 1 means that there was nothing to
  // update. 'PLAIN' shows that the table is looked up without regard to case, and the call without
  // arguments succeeds with no layers at all.
  metadata_test::Connection c;
  ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('NONE')"), 1);
  c.exec("CREATE TABLE plain (x); CREATE VIEW seen AS SELECT x FROM plain");
  struct Case {
    const char *call;
    long long answer;
    const char *message;
  } cases[] = {
      {"SELECT UpdateLayerStatistics('nosuch')", 0, "UpdateLayerStatistics() error: no such table or view: nosuch\n"},
      {"SELECT UpdateLayerStatistics('nosuch', 'geom')", 0,
       "UpdateLayerStatistics() error: no such table or view: nosuch\n"},
      {"SELECT UpdateLayerStatistics('plain')", 1, ""},
      {"SELECT UpdateLayerStatistics('PLAIN', 'x')", 1, ""},
      {"SELECT UpdateLayerStatistics('seen')", 1, ""},
      {"SELECT UpdateLayerStatistics()", 1, ""},
  };
  for (const Case &k : cases) {
    std::string err;
    EXPECT_EQ(c.integerWithStderr(k.call, err), k.answer) << k.call;
    EXPECT_EQ(err, k.message) << k.call;
  }
}

}  // namespace
