// The styling tables and their registration functions on a viewer-like connection.
#include <cstdlib>
#include <string>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "coverage_test_util.h"
#include "halvane/coverage/coverage.h"

namespace {

using metadata_test::Connection;

// An open connection made ready in the order the tests need: the spatial metadata, the validators
// on this handle, then the statement that creates the styling tables. The default passes 1 and
// gets the relaxed triggers; a test that wants the strict ones passes a call without arguments.
// The checks are EXPECT because a constructor cannot hold a gtest ASSERT, so a failed setup is
// reported and the test body still runs.
struct StylingDb : Connection {
  explicit StylingDb(const char *create = "SELECT CreateStylingTables(1)") {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    EXPECT_EQ(hv2_register_coverage_validators(db), SQLITE_OK);
    EXPECT_EQ(integer(create), 1);
  }
};

// Returns an SQL expression, not a document, to be pasted in as a function argument. The name goes
// in unescaped, so it must hold no quote and no XML markup.
std::string rasterStyle(const std::string &name) {
  return "XB_Create(CAST('<RasterSymbolizer xmlns=\"http://www.opengis.net/se\" version=\"1.1.0\"><Name>" + name +
         "</Name><Opacity>1.0</Opacity></RasterSymbolizer>' AS BLOB))";
}

// The same for a group style. Its root element differs from that of rasterStyle, which is what
// lets the tests hand each one to the wrong registration function and expect 0.
std::string groupStyle(const std::string &name) {
  return "XB_Create(CAST('<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\" version=\"1.1.0\"><Name>" + name +
         "</Name><NamedLayer><Name>dem</Name></NamedLayer></StyledLayerDescriptor>' AS BLOB))";
}

// A register row for the styles to refer to (its no-data pixel is never read here).
std::string coverageRow(const char *name, unsigned char sample, unsigned char pixel, unsigned char bands,
                        const char *compression) {
  // The pixel is needed only for its SQL text, which the string owns, so it can be destroyed
  // before the statement is built.
  hv2_pixel *nd = covtest::any_nodata(sample, pixel, bands);
  const std::string nodata = covtest::pixel_literal(nd);
  hv2_destroy_pixel(nd);
  return std::string(
             "INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, "
             "horz_resolution, vert_resolution, srid, nodata_pixel) VALUES ('") +
         name + "', '" + hv2_sample_type_name(sample) + "', '" + hv2_pixel_type_name(pixel) + "', " +
         std::to_string(bands) + ", '" + compression + "', 1, 1, 4326, " + nodata + ")";
}
// These strings are INSERT statements, so a test has to run them after the tables exist and before
// it registers anything for the coverage.
const std::string kCoverage = coverageRow("dem", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, "DEFLATE");
const std::string kOrtho = coverageRow("ortho", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, "JPEG");

// Uses a bare Connection because the return value of the creation call is itself under test: -1
// for a wrong argument type, 1 when the tables were made, 0 when nothing was made.
TEST(StylingTables, CreationAndArguments) {
  Connection c;
  c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
  EXPECT_EQ(c.integer("SELECT CreateStylingTables('x')"), -1);
  EXPECT_EQ(c.integer("SELECT CreateStylingTables(1.5)"), -1);
  // A refused call must leave nothing behind. In LIKE the underscore matches any one character and
  // case is ignored, so the pattern is wider than the SE_ prefix.
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'SE_%'"), 0);
  EXPECT_EQ(c.integer("SELECT CreateStylingTables()"), 1);
  // Triggers are counted by the table they belong to. The number is exact, so adding or removing a
  // trigger means changing it here.
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name LIKE 'SE_%'"), 34);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name LIKE 'SE_%'"), 5);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'raster_coverages'"), 1);
  // Without an argument the triggers are the strict ones: the trigger text carries the message
  // that StrictModeWantsValidatedStyles provokes.
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE name = 'serstl_style_insert' AND sql LIKE "
                      "'%XML Schema Validated%'"),
            1);
  // The tables are there already, so a second call creates nothing and says so with 0.
  EXPECT_EQ(c.integer("SELECT CreateStylingTables()"), 0);
  Connection relaxed;
  relaxed.exec("SELECT InitSpatialMetaData(1, 'NONE')");
  EXPECT_EQ(relaxed.integer("SELECT CreateStylingTables(1)"), 1);
  // With the argument 1 no trigger whose name ends in style_insert mentions validation, whichever
  // table it guards.
  EXPECT_EQ(relaxed.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE '%style_insert' AND sql LIKE "
                            "'%Schema Validated%'"),
            0);
  // Removes all five views and the six tables so that one leftover can be tested alone.
  // SE_styled_groups goes last, after the tables that hold its members and styles. Views can be
  // dropped after their tables because SQLite does not resolve a view's query when dropping it.
  relaxed.exec("DROP VIEW SE_group_styles_view");
  for (const char *t : {"SE_external_graphics", "SE_vector_styled_layers", "SE_raster_styled_layers",
                        "SE_styled_group_refs", "SE_group_styles", "SE_styled_groups"})
    relaxed.exec(std::string("DROP TABLE ") + t);
  relaxed.exec("DROP VIEW SE_external_graphics_view");
  relaxed.exec("DROP VIEW SE_vector_styled_layers_view");
  relaxed.exec("DROP VIEW SE_raster_styled_layers_view");
  relaxed.exec("DROP VIEW SE_styled_groups_view");
  // The only styling object left is now a view, spelled in lower case. Creation must still return
  // 0, so a view blocks it just as a table does, and the name is matched without regard to case.
  relaxed.exec("CREATE VIEW se_group_styles_view AS SELECT 1");
  EXPECT_EQ(relaxed.integer("SELECT CreateStylingTables(1)"), 0);
}

TEST(StylingTables, RasterStylesAndGroups) {
  StylingDb c;
  c.exec(kCoverage);
  // The cases share one database and run in order, so later results rest on the rows made by
  // earlier ones; moving a case changes the ids checked below.
  struct Case {
    std::string sql;
    long long expected;
  } cases[] = {
      {"SELECT RegisterRasterStyledLayer('dem', " + rasterStyle("first") + ")", 1},
      {"SELECT RegisterRasterStyledLayer('dem', " + rasterStyle("second") + ")", 1},
      {"SELECT RegisterRasterStyledLayer('dem', 5, " + rasterStyle("fifth") + ")", 1},
      {"SELECT RegisterRasterStyledLayer('dem', -3, " + rasterStyle("sixth") + ")", 1},
      {"SELECT RegisterRasterStyledLayer('dem', 0, " + rasterStyle("renamed") + ")", 1},
      {"SELECT RegisterRasterStyledLayer('dem', " + rasterStyle("renamed") + ")", 0},  // name used twice
      {"SELECT RegisterRasterStyledLayer('Dem', " + rasterStyle("upper") + ")", 0},    // name rule
      {"SELECT RegisterRasterStyledLayer('dem', " + groupStyle("wrong") + ")", 0},     // wrong kind
      {"SELECT RegisterRasterStyledLayer('dem', 1.5, x'00')", -1},
      {"SELECT RegisterRasterStyledLayer(NULL, x'00')", -1},
      {"SELECT RegisterStyledGroup('g', 'dem')", 1},
      {"SELECT RegisterStyledGroup('g', 'dem', 7)", 1},
      {"SELECT RegisterStyledGroup('g', 'dem', 2.5)", -1},
      {"SELECT SetStyledGroupInfos('g', 'Title', 'Abstract')", 1},
      {"SELECT SetStyledGroupInfos('h', 'Other', 'Group')", 1},
      {"SELECT SetStyledGroupInfos('g', NULL, 'x')", -1},
      {"SELECT RegisterGroupStyle('g', " + groupStyle("grouped") + ")", 1},
      {"SELECT RegisterGroupStyle('g', " + rasterStyle("not_sld") + ")", 0},
  };
  // 1 means stored, 0 means the arguments had the right types but were refused, -1 means an
  // argument of the wrong type. The SQL is printed because it is all that tells one case from
  // another.
  for (const Case &k : cases) EXPECT_EQ(c.integer(k.sql), k.expected) << k.sql;
  // Without an id the next free one is taken: "first" gets 0 and "second" 1. The explicit 5 is
  // unused, so it becomes a new row; the negative -3 asks for the next id, 5 + 1 = 6. The explicit
  // 0 exists, so "renamed" replaces "first" there.
  EXPECT_EQ(c.rows("SELECT style_id, style_name FROM SE_raster_styled_layers ORDER BY style_id"),
            (std::vector<std::string>{"0|renamed", "1|second", "5|fifth", "6|sixth"}));
  // The first member gets paint order 0 by default, the second its explicit 7. The same coverage
  // may be in a group twice, and the call with 2.5 added no row.
  EXPECT_EQ(c.rows("SELECT paint_order, coverage_name FROM SE_styled_group_refs ORDER BY id"),
            (std::vector<std::string>{"0|dem", "7|dem"}));
  // Group h never had a member: SetStyledGroupInfos made its row. The call with a NULL title left
  // g unchanged.
  EXPECT_EQ(c.rows("SELECT group_name, title FROM SE_styled_groups ORDER BY group_name"),
            (std::vector<std::string>{"g|Title", "h|Other"}));
  // The name comes from inside the document, and the first style of a group gets id 0.
  EXPECT_EQ(c.rows("SELECT group_name, style_id, name FROM SE_group_styles_view"),
            (std::vector<std::string>{"g|0|grouped"}));
  // DISTINCT because dem is in the group twice.
  EXPECT_EQ(c.rows("SELECT DISTINCT type, layer_name FROM SE_styled_groups_view"),
            (std::vector<std::string>{"raster|dem"}));
  // A member naming both a table and a coverage is refused; deleting a group drops members and styles.
  EXPECT_NE(c.error("INSERT INTO SE_styled_group_refs (group_name, paint_order, f_table_name, coverage_name) VALUES "
                    "('g', 9, 't', 'dem')")
                .find("cannot reference both Vector and Raster"),
            std::string::npos);
  // Neither count can be negative, so a sum of 0 proves both tables empty. Group h has no members
  // or styles that could remain.
  c.exec("DELETE FROM SE_styled_groups WHERE group_name = 'g'");
  EXPECT_EQ(c.integer("SELECT count(*) FROM SE_styled_group_refs") + c.integer("SELECT count(*) FROM SE_group_styles"),
            0);
}

// Goes around the registration functions with a plain INSERT, to show that the trigger itself
// guards the table.
TEST(StylingTables, StrictModeWantsValidatedStyles) {
  StylingDb c("SELECT CreateStylingTables()");
  c.exec(kCoverage);
  // The document is a well-formed raster style, but XB_Create was given no schema for it. The
  // message is compared, not just the failure, so that another constraint cannot make the test
  // pass.
  EXPECT_NE(c.error("INSERT INTO SE_raster_styled_layers (coverage_name, style_id, style) VALUES ('dem', 0, " +
                    rasterStyle("x") + ")")
                .find("not an XML Schema Validated SLD/SE Raster Style"),
            std::string::npos);
}

TEST(StylingTables, ExternalGraphics) {
  StylingDb c;
  // Only 16 bytes with no image behind them. That they register shows the kind is recognised from
  // the leading bytes, without decoding a picture.
  const std::string png = "x'89504E470D0A1A0A0000000D49484452'";
  // The second case repeats the first path with texts added, so it exercises the update of an
  // existing row. The last one passes text where a BLOB is wanted, hence -1 instead of 0.
  struct Case {
    std::string sql;
    long long expected;
  } cases[] = {
      {"SELECT RegisterExternalGraphic('graphics/a.png', " + png + ")", 1},
      {"SELECT RegisterExternalGraphic('graphics/a.png', " + png + ", 'T', 'A', 'a.png')", 1},
      {"SELECT RegisterExternalGraphic('graphics/b', x'255044462D312E340A')", 0},  // a PDF
      {"SELECT RegisterExternalGraphic('graphics/c', x'0001020304')", 0},          // kind unknown
      {"SELECT RegisterExternalGraphic('graphics/d', 'text')", -1},
  };
  for (const Case &k : cases) EXPECT_EQ(c.integer(k.sql), k.expected) << k.sql;
  // A single row: the second call updated the first, and the refused ones stored nothing. No call
  // passes a MIME type, so it was derived from the bytes.
  EXPECT_EQ(c.rows("SELECT xlink_href, title, file_name, mime_type FROM SE_external_graphics_view"),
            (std::vector<std::string>{"graphics/a.png|T|a.png|image/png"}));
}

TEST(StylingTables, StylesFromTheDatabase) {
  StylingDb c;
  c.exec(kCoverage);
  c.exec(kOrtho);
  EXPECT_EQ(c.integer("SELECT RegisterRasterStyledLayer('dem', XB_Create(CAST('<RasterSymbolizer "
                      "xmlns=\"http://www.opengis.net/se\"><Name>Relief</Name><Opacity>0.5</Opacity>"
                      "</RasterSymbolizer>' AS BLOB)))"),
            1);
  // Only dem joins the group. The ortho coverage is registered but stays outside, which the third
  // layer below relies on.
  EXPECT_EQ(c.integer("SELECT RegisterStyledGroup('g', 'dem')"), 1);
  // Registration accepts this document although two of its three layers do not check out; that is
  // found only when the style is loaded from the database.
  EXPECT_EQ(c.integer(
                "SELECT RegisterGroupStyle('g', XB_Create(CAST('<StyledLayerDescriptor "
                "xmlns=\"http://www.opengis.net/sld\" xmlns:se=\"http://www.opengis.net/se\"><se:Name>map</se:Name>"
                "<NamedLayer><se:Name>dem</se:Name><NamedStyle><se:Name>relief</se:Name></NamedStyle></NamedLayer>"
                "<NamedLayer><se:Name>dem</se:Name><NamedStyle><se:Name>Default</se:Name></NamedStyle></NamedLayer>"
                "<NamedLayer><se:Name>ortho</se:Name></NamedLayer></StyledLayerDescriptor>' AS BLOB)))"),
            1);
  // Coverage and style are looked up in another case than they were stored in, and both must be
  // found. The caller owns the result.
  hv2_coverage_style *st = hv2_create_coverage_style_from_dbms(c.db, "DEM", "relief");
  ASSERT_NE(st, nullptr);
  // The name is the one in the document, not the spelling used for the lookup.
  EXPECT_STREQ(hv2_get_coverage_style_name(st), "Relief");
  // Starts at 0 so that a getter that writes nothing fails the check. The value 0.5 is exact in
  // binary, so it can be compared with ==.
  double opacity = 0;
  hv2_get_symbolizer_opacity(st, &opacity);
  EXPECT_EQ(opacity, 0.5);
  hv2_destroy_coverage_style(st);
  EXPECT_EQ(hv2_create_coverage_style_from_dbms(c.db, "dem", "missing"), nullptr);

  hv2_group_style *g = hv2_create_group_style_from_dbms(c.db, "G", "MAP");
  ASSERT_NE(g, nullptr);
  // One row for each NamedLayer in document order: first whether the layer is valid, then whether
  // its style is.
  const int expected[3][2] = {{1, 1}, {1, 0}, {0, 0}};  // relief; "Default" not registered; ortho not a member
  for (int i = 0; i < 3; i++) {
    // Reset to -1 for each layer, so a flag the call never wrote cannot pass for a 0 or a 1.
    int layer = -1, style = -1;
    hv2_is_valid_group_style_layer(g, i, &layer);
    hv2_is_valid_group_style_layer_style(g, i, &style);
    EXPECT_EQ(layer, expected[i][0]) << i;
    EXPECT_EQ(style, expected[i][1]) << i;
  }
  // One bad part is enough to make the whole group style invalid, although its first layer is
  // fine. The 9 shows that the 0 was really written.
  int valid = 9;
  hv2_is_valid_group_style(g, &valid);
  EXPECT_EQ(valid, 0);
  hv2_destroy_group_style(g);
}

}  // namespace

namespace {

// Stores statistics of a small raster of the coverage's kind, as an import would.
void StoreStatistics(sqlite3 *db, const char *coverage, unsigned char sample, unsigned char pixel, unsigned char bands,
                     int bytes_per_sample) {
  // Four pixels: 2 * 2 * 1 * 4 = 16 bytes for dem, 2 * 2 * 3 * 1 = 12 for ortho. The buffer comes
  // from malloc because it is handed to the raster below and not freed here.
  const int size = 2 * 2 * bands * bytes_per_sample;
  auto *pixels = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  for (int i = 0; i < size; i++) pixels[i] = static_cast<unsigned char>(i * 37);
  // Arbitrary bytes read as floats could be NaN or huge, so the samples become 100 to 103. The
  // loop writes four values, which fits a float coverage of one band.
  if (sample == HV2_SAMPLE_FLOAT)
    for (int i = 0; i < 4; i++) reinterpret_cast<float *>(pixels)[i] = 100.0f + static_cast<float>(i);
  hv2_raster *r = hv2_create_raster(2, 2, sample, pixel, bands, pixels, size, nullptr, nullptr, 0, nullptr);
  // A failed ASSERT leaves only this helper; the calling test goes on and then fails on its own
  // checks.
  ASSERT_NE(r, nullptr);
  hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
  // The statistics do not need the raster any more, so it goes before the next ASSERT can return
  // early.
  hv2_destroy_raster(r);
  ASSERT_NE(st, nullptr);
  unsigned char *blob = nullptr;
  int blob_size = 0;
  ASSERT_EQ(hv2_statistics_to_blob(st, &blob, &blob_size), 0);
  hv2_destroy_raster_statistics(st);
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE raster_coverages SET statistics = ? WHERE coverage_name = ?", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  // SQLite takes over the blob and releases it with free, also when the binding fails, so it must
  // not be freed here.
  sqlite3_bind_blob(stmt, 1, blob, blob_size, std::free);
  // SQLITE_STATIC makes no copy: the name has to live until the statement is finalized.
  sqlite3_bind_text(stmt, 2, coverage, -1, SQLITE_STATIC);
  // An UPDATE that matches no row also ends in SQLITE_DONE, so the coverage must already be
  // registered under exactly this name.
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
}

TEST(StylingTables, GroupStylesResolveToTheirCoverages) {
  StylingDb c;
  // StylingDb has already done this on the same connection; registering twice must succeed too.
  ASSERT_EQ(hv2_register_coverage_validators(c.db), SQLITE_OK);
  // The INSERT of coverageRow sets no statistics, so both coverages start without them.
  c.exec(kCoverage);
  c.exec(kOrtho);
  EXPECT_EQ(c.integer("SELECT RegisterRasterStyledLayer('dem', XB_Create(CAST('<RasterSymbolizer "
                      "xmlns=\"http://www.opengis.net/se\"><Name>Relief</Name><Opacity>0.5</Opacity>"
                      "</RasterSymbolizer>' AS BLOB)))"),
            1);
  EXPECT_EQ(c.integer("SELECT RegisterStyledGroup('g', 'dem')"), 1);
  // Unlike in the test above, ortho is a member here, so every layer of the group style is valid.
  EXPECT_EQ(c.integer("SELECT RegisterStyledGroup('g', 'ortho')"), 1);
  // The DATAGRID layer twice: with its registered style, and with none (it then gets the default);
  // the RGB layer with none.
  EXPECT_EQ(c.integer(
                "SELECT RegisterGroupStyle('g', XB_Create(CAST('<StyledLayerDescriptor "
                "xmlns=\"http://www.opengis.net/sld\" xmlns:se=\"http://www.opengis.net/se\"><se:Name>map</se:Name>"
                "<NamedLayer><se:Name>dem</se:Name><NamedStyle><se:Name>relief</se:Name></NamedStyle></NamedLayer>"
                "<NamedLayer><se:Name>dem</se:Name></NamedLayer>"
                "<NamedLayer><se:Name>ortho</se:Name></NamedLayer></StyledLayerDescriptor>' AS BLOB)))"),
            1);
  hv2_group_style *g = hv2_create_group_style_from_dbms(c.db, "g", "map");
  ASSERT_NE(g, nullptr);
  int valid = 0;
  // ASSERT, because a null result below means missing statistics only if the group style itself is
  // valid.
  ASSERT_EQ(hv2_is_valid_group_style(g, &valid), 0);
  ASSERT_EQ(valid, 1);
  // Without statistics a coverage cannot be drawn: nothing resolves.
  EXPECT_EQ(hv2_resolve_group_style(c.db, g), nullptr);
  // Resolving is all or nothing: with dem ready and ortho not, there is still no partial result.
  StoreStatistics(c.db, "dem", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, 4);
  EXPECT_EQ(hv2_resolve_group_style(c.db, g), nullptr) << "ortho has no statistics yet";
  StoreStatistics(c.db, "ortho", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 1);
  // The same group style that failed twice now resolves, so the statistics are read at each call
  // and not kept from when it was loaded.
  hv2_resolved_group *resolved = hv2_resolve_group_style(c.db, g);
  ASSERT_NE(resolved, nullptr);
  // Still 1 from the earlier check, so it is cleared to make the next answer count.
  valid = 0;
  EXPECT_EQ(hv2_is_valid_resolved_group(resolved, &valid), 0);
  EXPECT_EQ(valid, 1);
  hv2_destroy_resolved_group(resolved);
  // A coverage deleted since the group style was checked: nothing resolves.
  c.exec("DELETE FROM raster_coverages WHERE coverage_name = 'ortho'");
  // The group style still carries its earlier verdict, but the coverage is looked up again and not
  // found.
  EXPECT_EQ(hv2_resolve_group_style(c.db, g), nullptr);
  hv2_destroy_group_style(g);
  // A group style that was never checked against the database never resolves.
  hv2_group_style *fresh = hv2_create_group_style(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(hv2_resolve_group_style(c.db, fresh), nullptr);
  // Null handles give a null result rather than a crash.
  EXPECT_EQ(hv2_resolve_group_style(nullptr, nullptr), nullptr);
}

}  // namespace
