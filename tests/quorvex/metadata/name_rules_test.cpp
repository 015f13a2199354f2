// The name-rule and value-rule triggers of the metadata tables: one table of cases generated
// from the expected trigger list written out below (table, column, event, broken rule) with the exact
// message each must raise, plus the geometry type and dimension codes.
#include <map>

#include "metadata_test_util.h"

namespace {

using metadata_test::Connection;

// Builds INSERT and UPDATE statements from known good rows, swaps one literal for a bad one and
// compares SQLite's error text with the expected message. validRows feeds insertSql,
// expectedTriggers supplies the cases, and NameRules gives its tests a connection with the
// metadata tables created and foreign keys off. The enumerators index the endings and values
// arrays of the first test, so their order must match both. The last test opens its own
// connection, because it expects foreign keys to be enforced.
enum Rule { SingleQuote, DoubleQuote, LowerCase };

// A valid row of each table: column -> SQL literal.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>> &validRows() {
  // Built once, on the first call, and then shared read-only by all tests, so the returned
  // reference stays valid.
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> rows = [] {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m;
    const std::pair<const char *, std::pair<const char *, const char *>> families[] = {
        {"geometry_columns", {"f_table_name", "f_geometry_column"}},
        {"views_geometry_columns", {"view_name", "view_geometry"}},
        {"virts_geometry_columns", {"virt_name", "virt_geometry"}}};
    // Each family yields three companion tables that start from the same key pair. For
    // views_geometry_columns these are the _statistics, _field_infos and _auth tables, keyed by
    // view_name 'roads' and view_geometry 'geom'.
    for (const auto &[registry, keys] : families) {
      std::vector<std::pair<std::string, std::string>> key = {{keys.first, "'roads'"}, {keys.second, "'geom'"}};
      m[std::string(registry) + "_statistics"] = key;
      auto infos = key;
      for (const char *c : {"ordinal", "null_values", "integer_values", "double_values", "text_values", "blob_values"})
        infos.emplace_back(c, "0");
      infos.emplace_back("column_name", "'c'");
      m[std::string(registry) + "_field_infos"] = infos;
      auto auth = key;
      // Only the geometry_columns family gets a read_only value in its _auth row. The ck_gc_ronly
      // check further down depends on it, since insertSql can replace only a column that the row
      // already has.
      if (std::string(registry) == "geometry_columns") auth.emplace_back("read_only", "0");
      auth.emplace_back("hidden", "0");
      m[std::string(registry) + "_auth"] = auth;
    }
    // Just the key pair: the remaining columns, such as last_insert, are left to their defaults.
    m["geometry_columns_time"] = {{"f_table_name", "'roads'"}, {"f_geometry_column", "'geom'"}};
    m["geometry_columns"] = {{"f_table_name", "'roads'"},
                             {"f_geometry_column", "'geom'"},
                             {"geometry_type", "1"},
                             {"coord_dimension", "2"},
                             {"srid", "4326"},
                             {"spatial_index_enabled", "0"}};
    m["views_geometry_columns"] = {{"view_name", "'roads_view'"},   {"view_geometry", "'geom'"},
                                   {"view_rowid", "'rowid'"},       {"f_table_name", "'roads'"},
                                   {"f_geometry_column", "'geom'"}, {"read_only", "0"}};
    m["virts_geometry_columns"] = {{"virt_name", "'vt'"},
                                   {"virt_geometry", "'geometry'"},
                                   {"geometry_type", "1"},
                                   {"coord_dimension", "2"},
                                   {"srid", "4326"}};
    return m;
  }();
  return rows;
}

// One guarded column and one event, where update == false means INSERT. Each entry stands for
// three messages, one per Rule, and at most one of them has a line break before the column name.
struct Trigger {
  std::string table, column;
  bool update;
  int brokenRule;  // -1 none, else the Rule whose message carries a line break
};

// The triggers the metadata schema defines, written out here independently of the schema code.
// A companion table's pair of name columns follows one pattern: the first column's insert breaks
// its lower-case message, the second's insert its double-quote message, and in the view and
// virtual-table families the second's update too.
std::vector<Trigger> expectedTriggers() {
  std::vector<Trigger> out;
  // Adds four triggers, insert and update for each of the two columns. Only the last one differs
  // between families, which is what secondUpdate selects.
  auto pair = [&](const std::string &table, const char *a, const char *b, bool secondUpdate) {
    out.push_back({table, a, false, LowerCase});
    out.push_back({table, a, true, -1});
    out.push_back({table, b, false, DoubleQuote});
    out.push_back({table, b, true, secondUpdate ? DoubleQuote : -1});
  };
  pair("geometry_columns", "f_table_name", "f_geometry_column", false);
  pair("views_geometry_columns", "view_name", "view_geometry", true);
  // view_rowid is written out because it fits neither half of a pair: its insert breaks the
  // double-quote message, as a second column's does, while its update breaks none even in the view
  // family.
  out.push_back({"views_geometry_columns", "view_rowid", true, -1});
  out.push_back({"views_geometry_columns", "view_rowid", false, DoubleQuote});
  out.push_back({"views_geometry_columns", "f_table_name", false, LowerCase});
  out.push_back({"views_geometry_columns", "f_table_name", true, -1});
  out.push_back({"views_geometry_columns", "f_geometry_column", false, DoubleQuote});
  out.push_back({"views_geometry_columns", "f_geometry_column", true, -1});
  pair("virts_geometry_columns", "virt_name", "virt_geometry", true);
  // Three kinds times three families times four triggers gives 36. With 4 for geometry_columns, 10
  // for the views table, 4 for the virtual tables and 4 for geometry_columns_time, the total is
  // 58.
  for (const char *kind : {"_statistics", "_field_infos", "_auth"}) {
    pair(std::string("geometry_columns") + kind, "f_table_name", "f_geometry_column", false);
    pair(std::string("views_geometry_columns") + kind, "view_name", "view_geometry", true);
    pair(std::string("virts_geometry_columns") + kind, "virt_name", "virt_geometry", true);
  }
  pair("geometry_columns_time", "f_table_name", "f_geometry_column", false);
  return out;
}

// Writes the valid row of the table with one column's literal replaced. For geometry_columns_time,
// f_table_name and NULL, the values become (NULL, 'geom'). The value is spliced in as SQL, so the
// caller must quote it. A column that the row lacks changes nothing and yields the plain valid
// row, without any warning; a table without a row makes at() throw.
std::string insertSql(const std::string &table, const std::string &column, const std::string &value) {
  std::string cols, vals;
  for (const auto &[c, v] : validRows().at(table)) {
    cols += (cols.empty() ? "" : ", ") + c;
    vals += (vals.empty() ? "" : ", ") + (c == column ? value : v);
  }
  return "INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")";
}

class NameRules : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a broken schema shows up once and
    // not as a flood of wrong messages.
    ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('NONE')"), 1);
    // The rules fire before any key check; parents are not needed to see them.
    c.exec("PRAGMA foreign_keys = 0");
    // The schema's triggers must not need a trusted schema.
    c.exec("PRAGMA trusted_schema = OFF");
  }
  Connection c;
};

TEST_F(NameRules, EveryTriggerRaisesItsExactMessage) {
  const std::vector<Trigger> triggers = expectedTriggers();
  // The loop below checks only what the list holds, so a lost entry would go unnoticed without
  // this count.
  ASSERT_EQ(triggers.size(), 58u) << "the 66 triggers less the eight value-rule triggers";
  const char *endings[3] = {"must not contain a single quote", "must not contain a double quote", "must be lower case"};
  // Each literal breaks exactly one rule: ro'ads and ro"ads are all lower case, and Roads has no
  // quotes. A value that broke two would raise only the message of the earlier rule.
  const char *values[3] = {"'ro''ads'", "'ro\"ads'", "'Roads'"};
  int cases = 0;
  for (const Trigger &t : triggers) {
    for (int rule = 0; rule < 3; rule++) {
      // For the insert trigger on geometry_columns.f_table_name and the LowerCase rule this gives
      // "insert on geometry_columns violates constraint: ", a line break, then "f_table_name value
      // must be lower case". A brokenRule of -1 equals no rule index, so no break is added.
      const std::string expected = std::string(t.update ? "update" : "insert") + " on " + t.table +
                                   " violates constraint: " + (t.brokenRule == rule ? "\n" : "") + t.column +
                                   " value " + endings[rule];
      // The savepoint takes back the row that the update cases insert, so every case starts from
      // the same tables. ROLLBACK TO leaves the savepoint open, hence the RELEASE after it.
      c.exec("SAVEPOINT s");
      if (t.update) {
        // Row triggers fire only for rows that exist, so an UPDATE on an empty table would raise
        // nothing. The unchanged valid row goes in first.
        c.exec(insertSql(t.table, "", ""));
        EXPECT_EQ(c.error("UPDATE " + t.table + " SET " + t.column + " = " + values[rule]), expected);
      } else {
        EXPECT_EQ(c.error(insertSql(t.table, t.column, values[rule])), expected);
      }
      c.exec("ROLLBACK TO s; RELEASE s");
      cases++;
    }
  }
  EXPECT_EQ(cases, 174);
}

// There are no savepoints here, so accepted rows stay: the geometry_columns_time row inserted
// under a name with an accented capital is the one that the later UPDATE renames to 'ok'.
TEST_F(NameRules, OrderOfRulesNullsAndWhatPasses) {
  // A single quote and capitals: the first rule wins.
  EXPECT_EQ(c.error(insertSql("geometry_columns_statistics", "f_table_name", "'Ro''ads'")),
            "insert on geometry_columns_statistics violates constraint: f_table_name value must not contain a single "
            "quote");
  // NULL passes every rule and meets NOT NULL.
  EXPECT_EQ(c.error(insertSql("views_geometry_columns_auth", "view_name", "NULL")),
            "NOT NULL constraint failed: views_geometry_columns_auth.view_name");
  // lower() folds ASCII only: other capitals pass.
  EXPECT_EQ(c.error(insertSql("geometry_columns_time", "f_table_name", "'r\xC3\x89seau'")), "");
  // Setting columns that no trigger guards fires none; neither does a lower-case key.
  EXPECT_EQ(c.error("UPDATE geometry_columns_time SET last_insert = 'x', f_table_name = 'ok'"), "");
  // column_name is not a guarded key column, so capitals and double quotes are accepted in it.
  EXPECT_EQ(c.error(insertSql("geometry_columns_field_infos", "column_name", "'Odd \"Name\"'")), "");
  // The checks of the flags.
  EXPECT_EQ(c.error(insertSql("geometry_columns_auth", "hidden", "2")), "CHECK constraint failed: ck_gc_hidden");
  EXPECT_EQ(c.error(insertSql("geometry_columns_auth", "read_only", "-1")), "CHECK constraint failed: ck_gc_ronly");
  EXPECT_EQ(c.error(insertSql("views_geometry_columns", "read_only", "2")), "CHECK constraint failed: ck_vw_rdonly");
  // The value 3 lies just above the index kinds in use: 0, 1 and 2.
  EXPECT_EQ(c.error(insertSql("geometry_columns", "spatial_index_enabled", "3")),
            "CHECK constraint failed: ck_gc_rtree");
}

TEST_F(NameRules, GeometryTypeAndDimensionCodes) {
  // The 32 codes are four blocks of eight: 0 to 7, and the same again from 1000, 2000 and 3000.
  const std::string typeMessage =
      "geometry_type must be one of 0,1,2,3,4,5,6,7,1000,1001,1002,1003,1004,1005,1006,1007,2000,2001,2002,2003,2004,"
      "2005,2006,2007,3000,3001,3002,3003,3004,3005,3006,3007";
  const std::string dimMessage = "coord_dimension must be one of 2,3,4";
  struct Case {
    const char *column;
    const char *value;
    bool accepted;
  };
  // The refused values sit at the edges of the blocks: -1 below the first, 8 and 999 in the gap
  // after it, 4000 past the last. The accepted 0 and 3007 are the outermost codes.
  const Case cases[] = {{"geometry_type", "8", false},    {"geometry_type", "999", false},
                        {"geometry_type", "4000", false}, {"geometry_type", "-1", false},
                        {"geometry_type", "3007", true},  {"geometry_type", "0", true},
                        {"geometry_type", "1003", true},  {"coord_dimension", "1", false},
                        {"coord_dimension", "5", false},  {"coord_dimension", "4", true},
                        {"coord_dimension", "3", true}};
  for (const char *table : {"geometry_columns", "virts_geometry_columns"}) {
    for (const Case &k : cases) {
      const std::string expected = k.accepted ? ""
                                              : (std::string(k.column) == "geometry_type" ? typeMessage : dimMessage);
      c.exec("SAVEPOINT s");
      EXPECT_EQ(c.error(insertSql(table, k.column, k.value)), expected) << table << " " << k.column << " " << k.value;
      c.exec("ROLLBACK TO s; SAVEPOINT s");
      // The UPDATE starts from the valid row, with type 1 and dimension 2, so the tested value is
      // the only thing that can be refused.
      c.exec(insertSql(table, "", ""));
      EXPECT_EQ(c.error(std::string("UPDATE ") + table + " SET " + k.column + " = " + k.value), expected)
          << table << " update " << k.column << " " << k.value;
      c.exec("ROLLBACK TO s; RELEASE s");
    }
  }
}

TEST(MetadataKeys, ForeignKeysAndCascades) {
  Connection c;
  ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('WGS84')"), 1);
  // The row is well formed apart from srid 999, which has no parent in spatial_ref_sys.
  EXPECT_EQ(c.error("INSERT INTO geometry_columns VALUES ('roads', 'geom', 1, 2, 999, 0)"),
            "FOREIGN KEY constraint failed");
  // Parents go in before children from here on, because the view row and the time row refer to
  // this table and column.
  c.exec("INSERT INTO geometry_columns VALUES ('roads', 'geom', 1, 2, 4326, 1)");
  c.exec("INSERT INTO views_geometry_columns VALUES ('roads_view', 'geom', 'rowid', 'roads', 'geom', 0)");
  c.exec("INSERT INTO views_geometry_columns_statistics (view_name, view_geometry) VALUES ('roads_view', 'geom')");
  c.exec("INSERT INTO views_geometry_columns_auth VALUES ('roads_view', 'geom', 1)");
  c.exec("INSERT INTO geometry_columns_time (f_table_name, f_geometry_column) VALUES ('roads', 'geom')");
  c.exec("INSERT INTO virts_geometry_columns VALUES ('vt', 'geometry', 1, 2, 4326)");
  // The view's own row holds no type, dimension, srid or index flag; its 1|2|4326|1 matches the
  // roads.geom entry it points to.
  EXPECT_EQ(c.rows("SELECT * FROM vector_layers ORDER BY layer_type"),
            (std::vector<std::string>{"SpatialTable|roads|geom|1|2|4326|1", "SpatialView|roads_view|geom|1|2|4326|1",
                                      "VirtualShape|vt|geometry|1|2|4326|0"}));
  EXPECT_EQ(c.rows("SELECT * FROM vector_layers_auth"), std::vector<std::string>{"SpatialView|roads_view|geom|0|1"});
  EXPECT_EQ(c.rows("SELECT f_table_name, srid, auth_name FROM geom_cols_ref_sys"),
            std::vector<std::string>{"roads|4326|epsg"});
  EXPECT_EQ(c.error("DELETE FROM spatial_ref_sys WHERE srid = 4326"), "FOREIGN KEY constraint failed");
  // The srid 1 is free, but the pair of authority name and authority srid is already taken by
  // 4326, so the second uniqueness rule refuses the row.
  EXPECT_EQ(c.error("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, proj4text) VALUES (1, 'epsg', 4326, '')"),
            "UNIQUE constraint failed: spatial_ref_sys.auth_srid, spatial_ref_sys.auth_name");
  // Leaves out ref_sys_name and srtext, so that the defaults can be read back below.
  c.exec("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, proj4text) VALUES (1, 'x', 1, '')");
  EXPECT_EQ(c.rows("SELECT ref_sys_name, srtext FROM spatial_ref_sys WHERE srid = 1"),
            std::vector<std::string>{"Unknown|Undefined"});
  c.exec("DELETE FROM virts_geometry_columns");
  // One DELETE must reach two levels: the view and time rows hang on geometry_columns, and the
  // statistics and auth rows hang on the view row.
  c.exec("DELETE FROM geometry_columns");
  EXPECT_EQ(c.integer("SELECT count(*) FROM views_geometry_columns"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM views_geometry_columns_statistics"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM views_geometry_columns_auth"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM geometry_columns_time"), 0);
}

}  // namespace
