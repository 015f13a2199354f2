// A coverage's own tables: creation and removal, tiles and statistics through the triggers, and
// the catalogue access over them.
#include <cstdlib>
#include <string>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "coverage_test_util.h"
#include "halvane/tiff/tiff_origin_internal.h"

namespace {

using metadata_test::Connection;

struct CoverageDb : Connection {
  CoverageDb() {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    EXPECT_EQ(integer("SELECT CreateStylingTables(1)"), 1);
  }
  int create(const char *name, unsigned char sample, unsigned char pixel, unsigned char bands, unsigned char comp,
             const hv2_pixel *nd = nullptr, const hv2_palette *pal = nullptr, unsigned tile = 256) {
    return hv2_create_dbms_coverage(db, name, sample, pixel, bands, comp, 80, tile, tile, 4326, 0.5, 0.5, nd, pal);
  }
};

// Computes the statistics of an 8-bit gray raster and returns them as an SQL blob literal, ready
// to paste into an INSERT. The statistics object itself goes to *keep, which the caller must
// destroy; the trigger test merges the kept ones to get its expected totals.
std::string statsHex(const std::vector<unsigned char> &px, unsigned w, unsigned h, hv2_raster_statistics **keep) {
  const covtest::Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  hv2_raster *r = covtest::make_raster(g, w, h, px, nullptr);
  hv2_raster_statistics *s = hv2_compute_raster_statistics(r, nullptr);
  hv2_destroy_raster(r);
  unsigned char *blob = nullptr;
  int size = 0;
  hv2_statistics_to_blob(s, &blob, &size);
  *keep = s;
  std::string hex = "x'";
  for (int i = 0; i < size; i++) {
    // Room for two digits and the terminating zero. The leading zero counts: a byte of 10 has to
    // become 0A, since a blob literal needs an even number of digits.
    char two[3];
    std::snprintf(two, sizeof two, "%02X", blob[i]);
    hex += two;
  }
  std::free(blob);
  return hex + "'";
}

TEST(DbmsCoverage, TablesWithAndWithoutNoData) {
  CoverageDb c;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  hv2_pixel *dem_nd = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_pixel *rgb_nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  hv2_pixel *pal_nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1);
  hv2_set_pixel_sample_float(dem_nd, -9999.0f);
  ASSERT_EQ(c.create("Gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd), 0);
  ASSERT_EQ(c.create("dem", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, dem_nd), 0);
  // The catalogue holds the name in lower case, gray, while the tables checked below keep the
  // Gray_ prefix as it was given.
  EXPECT_EQ(c.rows("SELECT coverage_name, sample_type, pixel_type, compression, nodata_pixel IS NULL FROM "
                   "raster_coverages ORDER BY coverage_name"),
            (std::vector<std::string>{"dem|FLOAT|DATAGRID|DEFLATE|0", "gray|UINT8|GRAYSCALE|PNG|0"}));
  {
    hv2_coverage *dem = hv2_create_coverage_from_dbms(c.db, "dem");
    ASSERT_NE(dem, nullptr);
    // The pixel belongs to the coverage object, so it is read before that object is destroyed and
    // is not destroyed on its own.
    const hv2_pixel *back = hv2_get_coverage_no_data(dem);
    float v = 0;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(hv2_get_pixel_sample_float(back, &v), 0);
    EXPECT_EQ(v, -9999.0f);
    hv2_destroy_coverage(dem);
  }
  // The coverage's own objects (the geometry columns' triggers are their administration's).
  EXPECT_EQ(
      c.rows(
          "SELECT type, name, tbl_name FROM sqlite_master WHERE NOT name GLOB 'g[gi][giud]_*' AND (tbl_name LIKE 'Gray%' AND type <> 'table' "
          "OR name LIKE 'Gray%' OR (name LIKE 'idx_Gray%' AND name NOT GLOB '*_geometry_*')) ORDER BY rowid"),
      (std::vector<std::string>{
          "table|Gray_levels|Gray_levels",
          "table|Gray_sections|Gray_sections",
          "trigger|Gray_sections_statistics_insert|Gray_sections",
          "trigger|Gray_sections_statistics_update|Gray_sections",
          "table|idx_Gray_sections_geometry|idx_Gray_sections_geometry",
          "index|idx_Gray_sections|Gray_sections",
          "table|Gray_tiles|Gray_tiles",
          "table|idx_Gray_tiles_geometry|idx_Gray_tiles_geometry",
          "index|idx_Gray_tiles|Gray_tiles",
          "table|Gray_tile_data|Gray_tile_data",
          "trigger|Gray_tile_data_insert|Gray_tile_data",
          "trigger|Gray_tile_data_update|Gray_tile_data",
      }));
  // The footprints are registered geometry columns with a spatial index.
  EXPECT_EQ(c.rows("SELECT f_table_name, f_geometry_column, geometry_type, srid, spatial_index_enabled FROM "
                   "geometry_columns ORDER BY f_table_name"),
            (std::vector<std::string>{"dem_sections|geometry|3|4326|1", "dem_tiles|geometry|3|4326|1",
                                      "gray_sections|geometry|3|4326|1", "gray_tiles|geometry|3|4326|1"}));
  EXPECT_NE(c.rows("SELECT sql FROM sqlite_master WHERE name = 'Gray_tiles'")[0].find(
                "CONSTRAINT \"fk_Gray_tiles_level\" FOREIGN KEY (pyramid_level) REFERENCES \"Gray_levels\" "
                "(pyramid_level) ON DELETE CASCADE"),
            std::string::npos);

  // Refused at creation, leaving nothing behind: no no-data pixel (by the insert, with SQLite's
  // reason), a name in use, a quote, a PALETTE without palette, an encoding no tile can have, a
  // tile side that is not a multiple of 8. Each of the others has a no-data pixel, so that its
  // own fault is what refuses it.
  const int before = static_cast<int>(c.integer("SELECT count(*) FROM sqlite_master"));
  // Only the two creations without a no-data pixel are captured, and their output is compared as a
  // whole: one line each, nothing more.
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.create("nodata_free", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE), -1);
  EXPECT_EQ(c.create("gray_free", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string reason =
      "sqlite3_step() error: INSERT INTO raster_coverages \"NOT NULL constraint failed: "
      "raster_coverages.nodata_pixel\"\n";
  EXPECT_EQ(said, reason + reason);
  // Clashes with Gray from above, since coverage names are compared without regard to case.
  EXPECT_EQ(c.create("gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd), -1);
  EXPECT_EQ(c.create("a'b", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd), -1);
  EXPECT_EQ(c.create("pal", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_PNG, pal_nd), -1);
  EXPECT_EQ(c.create("g4", HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_DEFLATE, nd), -1);
  EXPECT_EQ(c.create("rgbdef", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE, rgb_nd), -1);
  EXPECT_EQ(c.create("w260", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd, nullptr, 260), -1);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master"), before);
  EXPECT_EQ(c.integer("SELECT count(*) FROM raster_coverages"), 2);
  // 264 is a multiple of 8: the register takes it, but a coverage object needs a multiple of 16,
  // so the coverage does not load.
  EXPECT_EQ(c.create("w264", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd, nullptr, 264), 0);
  hv2_destroy_pixel(nd);
  hv2_destroy_pixel(dem_nd);
  hv2_destroy_pixel(rgb_nd);
  hv2_destroy_pixel(pal_nd);
  EXPECT_EQ(hv2_create_coverage_from_dbms(c.db, "w264"), nullptr);
  // Dropping works by name and does not need a coverage object, so even a coverage that cannot be
  // loaded can be removed.
  ASSERT_EQ(hv2_drop_dbms_coverage(c.db, "w264"), 0);
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master"), before);

  ASSERT_EQ(hv2_drop_dbms_coverage(c.db, "Gray"), 0);
  // GLOB is case-sensitive, so this looks for the Gray_ objects and their idx_ companions; dem
  // stays registered, hence the count of 1.
  EXPECT_EQ(c.rows("SELECT name FROM sqlite_master WHERE name GLOB '*Gray*'"), std::vector<std::string>{});
  EXPECT_EQ(c.integer("SELECT count(*) FROM raster_coverages"), 1);
  EXPECT_EQ(hv2_drop_dbms_coverage(c.db, "Gray"), -1);
}

TEST(DbmsCoverage, TilesAndStatisticsPassTheTriggers) {
  CoverageDb c;
  // The section statistics are stored as given: the coverage's no-data pixel (255, above every
  // sample here) is never consulted.
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  hv2_set_pixel_sample_uint8(nd, 0, 255);
  ASSERT_EQ(c.create("gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, nd), 0);
  hv2_destroy_pixel(nd);
  hv2_raster_statistics *s1 = nullptr, *s2 = nullptr;
  // Two sections of 8 x 8 samples, the first flat with 64 samples of 10. Both weigh the same, so
  // the merged mean lies halfway between 10 and the mean of the second.
  const std::vector<unsigned char> a(64, 10),
      b = covtest::make_pixels({"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, 8, 8, 3);
  c.exec("INSERT INTO gray_levels (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 0.5, 0.5)");
  // Sections get their ids in order of insertion: a is 1 and b is 2, which the tile inserts and
  // the id lookup below count on.
  c.exec("INSERT INTO gray_sections (section_name, width, height, statistics) VALUES ('a', 8, 8, " +
         statsHex(a, 8, 8, &s1) + ")");
  c.exec("INSERT INTO gray_sections (section_name, width, height, statistics) VALUES ('b', 8, 8, " +
         statsHex(b, 8, 8, &s2) + ")");
  // Two bytes that are no statistics blob: the trigger stops the statement, so no third section is
  // added.
  EXPECT_NE(c.error("INSERT INTO gray_sections (section_name, width, height, statistics) VALUES ('c', 8, 8, x'0027')")
                .find("insert on gray_sections violates constraint: invalid statistics"),
            std::string::npos);

  // A tile of the coverage's size and encoding is stored; another encoding is refused.
  const covtest::Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  hv2_raster *tile = covtest::make_raster(g, 256, 256, covtest::make_pixels(g, 256, 256, 5), nullptr);
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  ASSERT_EQ(hv2_raster_encode(tile, HV2_COMPRESSION_PNG, &odd, &odd_size, &even, &even_size, 80, 1), 0);
  c.exec("INSERT INTO gray_tiles (tile_id, pyramid_level, section_id) VALUES (1, 0, 1)");
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "INSERT INTO gray_tile_data (tile_id, tile_data_odd, tile_data_even) VALUES (1, ?, ?)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  // SQLITE_STATIC makes SQLite keep the pointers without copying, so odd and even must live until
  // the statement has run; they are freed after the finalize.
  sqlite3_bind_blob(stmt, 1, odd, odd_size, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 2, even, even_size, SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  std::free(odd);
  std::free(even);
  ASSERT_EQ(hv2_raster_encode(tile, HV2_COMPRESSION_NONE, &odd, &odd_size, &even, &even_size, 80, 1), 0);
  // The tile row itself is accepted; only its data is refused, so tile 2 stays without a data row.
  c.exec("INSERT INTO gray_tiles (tile_id, pyramid_level, section_id) VALUES (2, 0, 1)");
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "INSERT INTO gray_tile_data (tile_id, tile_data_odd, tile_data_even) VALUES (2, ?, ?)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(stmt, 1, odd, odd_size, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 2, even, even_size, SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_CONSTRAINT);
  EXPECT_NE(std::string(sqlite3_errmsg(c.db)).find("invalid tile_data"), std::string::npos);
  sqlite3_finalize(stmt);
  std::free(odd);
  std::free(even);
  hv2_destroy_raster(tile);
  // Populated now: the definition is held; the row may be renamed (and here is renamed back).
  EXPECT_NE(
      c.error("UPDATE raster_coverages SET tile_width = 512 WHERE coverage_name = 'gray'").find("already populated"),
      std::string::npos);
  EXPECT_EQ(c.error("UPDATE raster_coverages SET coverage_name = 'grey' WHERE coverage_name = 'gray'"), "");
  EXPECT_EQ(c.error("UPDATE raster_coverages SET coverage_name = 'gray' WHERE coverage_name = 'grey'"), "");

  // Catalogue: the object, sections, merged statistics.
  hv2_coverage *cov = hv2_create_coverage_from_dbms(c.db, "GRAY");
  ASSERT_NE(cov, nullptr);
  // The lookup ignores case, and the object keeps the name as the caller spelled it, not as the
  // catalogue stores it.
  EXPECT_STREQ(hv2_get_coverage_name(cov), "GRAY");
  double xres = 0, yres = 0;
  hv2_get_coverage_resolution(cov, &xres, &yres);
  EXPECT_EQ(xres, 0.5);
  unsigned char nd_back = 0;
  ASSERT_NE(hv2_get_coverage_no_data(cov), nullptr);
  EXPECT_EQ(hv2_get_pixel_sample_uint8(hv2_get_coverage_no_data(cov), 0, &nd_back), 0);
  EXPECT_EQ(nd_back, 255);
  hv2_destroy_coverage(cov);
  EXPECT_EQ(hv2_create_coverage_from_dbms(c.db, "none"), nullptr);
  int64_t id = 0;
  EXPECT_EQ(hv2_get_dbms_section_id(c.db, "gray", "b", &id), 0);
  EXPECT_EQ(id, 2);
  // Unlike coverage names, section names are matched with their case: b is found, B is not, and
  // the call returns -1.
  EXPECT_EQ(hv2_get_dbms_section_id(c.db, "gray", "B", &id), -1);
  // Nothing is merged at insert time: the coverage has no statistics of its own until
  // hv2_update_dbms_coverage gathers them from the sections.
  EXPECT_EQ(hv2_create_raster_statistics_from_dbms(c.db, "gray"), nullptr);
  ASSERT_EQ(hv2_update_dbms_coverage(c.db, "gray"), 0);
  hv2_raster_statistics *total = hv2_create_raster_statistics_from_dbms(c.db, "gray");
  ASSERT_NE(total, nullptr);
  // The expected totals start empty and take in both sections through the library's own merge, so
  // the check is that the stored result equals that merge, not that the merge itself is right.
  hv2_raster_statistics *expected = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
  hv2_merge_raster_statistics(s1, expected);
  hv2_merge_raster_statistics(s2, expected);
  double m1, m2, v1, v2;
  hv2_get_band_statistics(total, 0, nullptr, nullptr, &m1, &v1, nullptr);
  hv2_get_band_statistics(expected, 0, nullptr, nullptr, &m2, &v2, nullptr);
  EXPECT_DOUBLE_EQ(m1, m2);
  EXPECT_DOUBLE_EQ(v1, v2);
  for (auto *s : {s1, s2, total, expected}) hv2_destroy_raster_statistics(s);
  // Deleting a section takes its tiles and their data along.
  ASSERT_EQ(hv2_delete_dbms_section(c.db, "gray", 1), 0);
  // Tile 1 of section 1 held the only stored data, as that of tile 2 was refused, so the table is
  // empty now.
  EXPECT_EQ(c.integer("SELECT count(*) FROM gray_tile_data"), 0);
}

TEST(DbmsCoverage, Palettes) {
  CoverageDb c;
  // A 4-bit sample can index 16 colours, so a palette of 17 is one too many for p4 and the update
  // below is refused.
  hv2_palette *four = hv2_create_palette(4), *seventeen = hv2_create_palette(17);
  hv2_set_palette_color(four, 3, 1, 2, 3);
  hv2_pixel *nd = covtest::any_nodata(HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1);
  ASSERT_EQ(c.create("p4", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_PNG, nd, four), 0);
  hv2_destroy_pixel(nd);
  EXPECT_EQ(hv2_update_dbms_palette(c.db, "p4", seventeen), -1);
  // P4 finds p4, and the palette is still the original one after the refused update;
  // hv2_compare_palettes answers 1 for equal palettes.
  hv2_palette *back = hv2_get_dbms_palette(c.db, "P4");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(hv2_compare_palettes(back, four), 1);
  hv2_destroy_palette(back);
  hv2_set_palette_color(four, 0, 9, 9, 9);
  EXPECT_EQ(hv2_update_dbms_palette(c.db, "p4", four), 0);
  back = hv2_get_dbms_palette(c.db, "p4");
  EXPECT_EQ(hv2_compare_palettes(back, four), 1);
  hv2_destroy_palette(back);
  hv2_destroy_palette(four);
  hv2_destroy_palette(seventeen);

  // Merging an import's colour map: known colours add nothing, new ones are appended, and the
  // origin writes its tiles in the merged palette; more than 256 colours fail.
  hv2_palette *base = hv2_create_palette(2);
  hv2_set_palette_color(base, 1, 255, 255, 255);
  hv2_pixel *p8_nd = covtest::any_nodata(HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1);
  ASSERT_EQ(c.create("p8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_NONE, p8_nd, base), 0);
  hv2_destroy_pixel(p8_nd);
  hv2_coverage *cov = hv2_create_coverage_from_dbms(c.db, "p8");
  ASSERT_NE(cov, nullptr);
  // Filled in by hand without a file: the merge takes the palette from it and leaves the result in
  // tile_palette.
  hv2_tiff_origin origin;
  origin.palette.count = 2;
  origin.palette.red[0] = 255, origin.palette.green[0] = 255, origin.palette.blue[0] = 255;
  // White is already entry 1 of the stored palette and adds nothing, while the colour with red 10
  // is new and lands at index 2, which makes 2 + 1 = 3 entries.
  origin.palette.red[1] = 10;
  ASSERT_EQ(hv2_merge_dbms_palette(c.db, cov, &origin), 0);
  EXPECT_EQ(origin.tile_palette.count, 3);
  EXPECT_EQ(origin.tile_palette.red[2], 10);
  // The merge also changes the stored palette, not only the origin's copy.
  hv2_palette *merged = hv2_get_dbms_palette(c.db, "p8");
  unsigned short n = 0;
  hv2_get_palette_entries(merged, &n);
  EXPECT_EQ(n, 3);
  hv2_destroy_palette(merged);
  origin.palette.count = 256;
  // Red differs in every entry, so these are 256 distinct colours, and with green at 7 white is
  // not among them. White is stored, so the union has at least 257 colours, over the limit of 256.
  for (int i = 0; i < 256; i++) origin.palette.red[i] = static_cast<unsigned char>(i), origin.palette.green[i] = 7;
  EXPECT_EQ(hv2_merge_dbms_palette(c.db, cov, &origin), -1);
  // A failed merge leaves the stored palette as it was, at 3 entries.
  merged = hv2_get_dbms_palette(c.db, "p8");
  hv2_get_palette_entries(merged, &n);
  EXPECT_EQ(n, 3);
  hv2_destroy_palette(merged);
  hv2_destroy_coverage(cov);
  hv2_destroy_palette(base);
}

}  // namespace
