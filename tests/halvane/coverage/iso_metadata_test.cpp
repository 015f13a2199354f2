// ISO metadata tables: creation, the default row, documents registered and looked up, the
// references' checks.
#include <string>

#include "../../quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::Connection;

// The result is an SQL expression that the tests paste into larger statements, not the XML itself.
// The ids go in unescaped, so callers must pass plain words: a quote would end the SQL literal
// early and a '<' would break the XML.
std::string isoDoc(const std::string &file_id, const std::string &parent = "") {
  std::string xml =
      "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" xmlns:gco=\"http://www.isotc211.org/2005/gco\">"
      "<gmd:fileIdentifier><gco:CharacterString>" +
      file_id + "</gco:CharacterString></gmd:fileIdentifier>";
  // Without a parent the element is left out altogether, and the view must then show NULL for it,
  // as it does for 'abc' below.
  if (!parent.empty())
    xml += "<gmd:parentIdentifier><gco:CharacterString>" + parent + "</gco:CharacterString></gmd:parentIdentifier>";
  return "XB_Create(CAST('" + xml + "</gmd:MD_Metadata>' AS BLOB))";
}

TEST(IsoMetadata, CreationDocumentsAndReferences) {
  Connection c;
  c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
  // A text argument answers -1 and must leave no tables behind, because the next call still has to
  // report a first creation with 1.
  EXPECT_EQ(c.integer("SELECT CreateIsoMetadataTables('x')"), -1);
  ASSERT_EQ(c.integer("SELECT CreateIsoMetadataTables(1)"), 1);
  // The default row has id 0, the value that references carry as md_parent_id when their document
  // has no parent.
  EXPECT_EQ(c.rows("SELECT id, md_scope FROM ISO_metadata"), std::vector<std::string>{"0|undefined"});
  // A repeated call on existing tables answers 0 and must not count as a new creation.
  EXPECT_EQ(c.integer("SELECT CreateIsoMetadataTables()"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'ISO_metadata%'"), 14);
  // The order matters, since the cases share one set of tables. The first gives 'abc' id 1, the
  // second asks for id 5, and the third names 'abc' as its target and so must hit the same row
  // again. The lookups then expect 1 and 5. An unknown scope or a blob that is no document answers
  // 0, an argument of the wrong type -1.
  struct Case {
    std::string sql;
    long long expected;
  } cases[] = {
      {"SELECT RegisterIsoMetadata('dataset', " + isoDoc("abc") + ")", 1},
      {"SELECT RegisterIsoMetadata('series', " + isoDoc("child", "abc") + ", 5)", 1},
      {"SELECT RegisterIsoMetadata('dataset', " + isoDoc("abc") + ", 'abc')", 1},
      {"SELECT RegisterIsoMetadata('nonsense', " + isoDoc("other") + ")", 0},
      {"SELECT RegisterIsoMetadata('dataset', x'00')", 0},
      {"SELECT RegisterIsoMetadata('dataset', 'text')", -1},
      {"SELECT RegisterIsoMetadata('dataset', x'00', 1.5)", -1},
      {"SELECT GetIsoMetadataId('abc')", 1},
      {"SELECT GetIsoMetadataId('child')", 5},
      {"SELECT GetIsoMetadataId('none')", 0},
      {"SELECT GetIsoMetadataId(5)", -1},
  };
  for (const Case &k : cases) EXPECT_EQ(c.integer(k.sql), k.expected) << k.sql;
  // The rows are 0, 1 and 5: the third case added none, and neither did the refused ones.
  EXPECT_EQ(c.integer("SELECT count(*) FROM ISO_metadata"), 3);
  EXPECT_EQ(c.rows("SELECT id, fileIdentifier, parentIdentifier FROM ISO_metadata_view WHERE id > 0 ORDER BY id"),
            (std::vector<std::string>{"1|abc|NULL", "5|child|abc"}));

  // References: scope, table, row value and timestamp rules; a document without a parent
  // keeps its references on the default row.
  c.exec("CREATE TABLE roads (id INTEGER PRIMARY KEY, geom BLOB)");
  c.exec(
      "INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
      "spatial_index_enabled) VALUES ('roads', 'geom', 2, 2, 4326, 0)");
  // Each failing row differs from the accepted first one in a single value, so the message can be
  // traced to that value. An empty error means the insert must succeed.
  struct Ref {
    std::string values;
    std::string error;
  } refs[] = {
      {"('table', 'roads', 'geom', 0, '2024-03-05T10:20:30.000Z', 1, 0)", ""},
      {"('table', 'roads', 'geom', 3, '2024-03-05T10:20:30.000Z', 1, 0)", "row_id_value must be 0"},
      {"('tables', 'roads', 'geom', 0, '2024-03-05T10:20:30.000Z', 1, 0)", "reference_scope must be one of"},
      {"('table', 'rivers', 'geom', 0, '2024-03-05T10:20:30.000Z', 1, 0)", "table_name must be the name of a table"},
      {"('table', 'roads', 'geom', 0, '2024-13-05T10:20:30.000Z', 1, 0)", "timestamp must be a valid time"},
      {"('table', 'roads', 'geom', 0, '2024-03-05 10:20:30', 1, 0)", "timestamp must be a valid time"},
  };
  for (const Ref &r : refs) {
    const std::string err = c.error(
        "INSERT INTO ISO_metadata_reference (reference_scope, table_name, column_name, row_id_value, timestamp, "
        "md_file_id, md_parent_id) VALUES " +
        r.values);
    if (r.error.empty())
      EXPECT_EQ(err, "") << r.values;
    else
      EXPECT_NE(err.find(r.error), std::string::npos) << r.values << " -> " << err;
  }
  // Scope, row value, timestamp and parent are left to their defaults, which must pass the same
  // checks. This is the second accepted reference to document 1.
  c.exec("INSERT INTO ISO_metadata_reference (table_name, column_name, md_file_id) VALUES ('roads', 'geom', 1)");
  // Updating the document must not move its references: it has no parent, so both accepted ones
  // still have md_parent_id 0.
  c.exec("UPDATE ISO_metadata SET md_scope = 'series' WHERE id = 1");
  EXPECT_EQ(c.integer("SELECT count(*) FROM ISO_metadata_reference WHERE md_file_id = 1 AND md_parent_id = 0"), 2);
}

// Creating the tables without the argument 1 that the first test passes is what makes a direct
// insert of an unvalidated document fail.
TEST(IsoMetadata, StrictModeWantsValidatedDocuments) {
  Connection c;
  c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
  ASSERT_EQ(c.integer("SELECT CreateIsoMetadataTables()"), 1);
  // If the insert succeeded, the empty error text would make find return npos and the check would
  // fail.
  EXPECT_NE(c.error("INSERT INTO ISO_metadata (md_scope, metadata) VALUES ('dataset', " + isoDoc("x") + ")")
                .find("not an XML Schema Validated ISO Metadata"),
            std::string::npos);
}

}  // namespace
