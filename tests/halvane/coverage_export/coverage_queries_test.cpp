// Catalogue queries over hand-written catalogue rows (plain tables, so that values the coverage
// triggers would refuse can be stored too) and over a real coverage.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "halvane/coverage/coverage.h"

namespace {

// Owns one private in-memory database, so rows and dropped tables in one test never reach another.
// Columns such as num_bands and tile_width have no declared type, so SQLite keeps a value as
// inserted: 3 stays an integer and '1' stays text. The cases rely on that.
struct Plain {
  sqlite3 *db = nullptr;
  Plain() {
    sqlite3_open(":memory:", &db);
    exec(
        "CREATE TABLE raster_coverages (coverage_name TEXT, sample_type TEXT, pixel_type TEXT, num_bands, "
        "compression TEXT, tile_width, tile_height, title TEXT, abstract TEXT)");
    exec("CREATE TABLE SE_styled_groups (group_name TEXT)");
  }
  ~Plain() { sqlite3_close(db); }
  // ASSERT_EQ may stand only in a function returning void, and on failure it leaves exec alone.
  // The caller carries on, with the failure recorded.
  void exec(const std::string &sql) {
    char *msg = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << (msg ? msg : "");
  }
  // Returns "none" when the statement does not prepare or yields no row, and "NULL" when the first
  // column is SQL NULL, so a test can tell the two apart. The text belongs to the statement, so it
  // is copied into out before sqlite3_finalize. Finalizing a null statement after a failed prepare
  // does nothing.
  std::string text(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    std::string out = "none";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char *>(t) : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  }
};

TEST(CoverageQueries, SampleBandsAndLayout) {
  // values is pasted into the INSERT as SQL literals, so strings carry their own quotes.
  // sample_bands and layout are the expected return codes of the two queries. They differ where
  // sample type and band count are valid but something that only the layout needs is not. sample
  // and bands are compared only when sample_bands is 1.
  struct Case {
    const char *values;  // sample, pixel, bands, compression, tile width, tile height
    int sample_bands, layout;
    unsigned char sample, bands;
  } cases[] = {
      {"'UINT8', 'RGB', 3, 'PNG', 256, 512", 1, 1, HV2_SAMPLE_UINT8, 3},
      {"'1-BIT', 'MONOCHROME', 1, 'CCITTFAX4', 512, 512", 1, 1, HV2_SAMPLE_1_BIT, 1},
      {"'DOUBLE', 'DATAGRID', '1', 'LZMA', 256, 256", 1, 1, HV2_SAMPLE_DOUBLE, 1},
      {"'UINT16', 'MULTIBAND', 255, 'DEFLATE', 256, 256", 1, 1, HV2_SAMPLE_UINT16, 255},
      {"'uint8', 'RGB', 3, 'PNG', 256, 256", 0, 0, 0, 0},    // names are compared exactly
      {"'UINT8', 'RGB', 0, 'PNG', 256, 256", 0, 0, 0, 0},    // no bands
      {"'UINT8', 'RGB', 256, 'PNG', 256, 256", 0, 0, 0, 0},  // too many bands
      {"NULL, 'RGB', 3, 'PNG', 256, 256", 0, 0, 0, 0},
      {"'UINT8', 'RGB', 3, 'ZSTD', 256, 256", 1, 0, HV2_SAMPLE_UINT8, 3},   // unknown compression
      {"'UINT8', 'rgb', 3, 'PNG', 256, 256", 1, 0, HV2_SAMPLE_UINT8, 3},    // unknown pixel type
      {"'UINT8', 'RGB', 3, 'PNG', 65536, 256", 1, 0, HV2_SAMPLE_UINT8, 3},  // cut to 16 bits: 0
      {"'UINT8', 'RGB', 3, 'PNG', 256, NULL", 1, 0, HV2_SAMPLE_UINT8, 3},
      {"'UINT8', 'RGB', 3, 'LOSSLESS_WEBP', 65792, 256", 1, 1, HV2_SAMPLE_UINT8, 3},  // 65792 cut is 256
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.values);
    Plain p;
    p.exec(std::string("INSERT INTO raster_coverages VALUES ('dem', ") + c.values + ", NULL, NULL)");
    unsigned char sample = 0xEE, bands = 0xEE;
    // The stored name is 'dem', so asking for "DEM" here and "Dem" below also checks that coverage
    // names match without regard to case, unlike the type names.
    EXPECT_EQ(hv2_query_coverage_sample_bands(p.db, "DEM", &sample, &bands), c.sample_bands);
    EXPECT_EQ(sample, c.sample_bands ? c.sample : 0xEE);  // outputs only on success
    EXPECT_EQ(bands, c.sample_bands ? c.bands : 0xEE);
    unsigned int tw = 7, th = 7;
    unsigned char s = 0, px = 0, b = 0, comp = 0;
    EXPECT_EQ(hv2_query_coverage_layout(p.db, "Dem", &tw, &th, &s, &px, &b, &comp), c.layout);
    // 7 is not a tile width in the table, so finding it still there shows that a failed layout
    // query left the width alone.
    if (c.layout == 0) {
      EXPECT_EQ(tw, 7u);
    }
  }
  // The loop checks just the return code of the layout query. This row checks its outputs, with
  // width 256 and height 512 differing so that swapped values would show.
  Plain p;
  p.exec("INSERT INTO raster_coverages VALUES ('dem', 'UINT16', 'RGB', 3, 'DEFLATE', 256, 512, NULL, NULL)");
  unsigned int tw = 0, th = 0;
  unsigned char s = 0, px = 0, b = 0, comp = 0;
  ASSERT_EQ(hv2_query_coverage_layout(p.db, "DEM", &tw, &th, &s, &px, &b, &comp), 1);
  EXPECT_EQ(tw, 256u);
  EXPECT_EQ(th, 512u);
  EXPECT_EQ(s, HV2_SAMPLE_UINT16);
  EXPECT_EQ(px, HV2_PIXEL_RGB);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(comp, HV2_COMPRESSION_DEFLATE);
  EXPECT_EQ(hv2_query_coverage_layout(p.db, "other", &tw, &th, &s, &px, &b, &comp), 0);
  // Pasted unescaped into a quoted literal, this name would make the condition true and match the
  // dem row. A result of 0 shows it is compared as one plain string.
  EXPECT_EQ(hv2_query_coverage_sample_bands(p.db, "x' OR 1 = 1 --", &s, &b), 0);
  sqlite3 *empty = nullptr;
  sqlite3_open(":memory:", &empty);
  EXPECT_EQ(hv2_query_coverage_sample_bands(empty, "dem", &s, &b), 0);  // no catalogue table
  sqlite3_close(empty);
}

TEST(CoverageQueries, DefaultNoDataPixel) {
  // values holds the expected sample of each band and is empty when made is false, meaning a null
  // pixel is expected. In these rows UINT8 gives 255 per band, and 2-bit and 4-bit grayscale give
  // their largest value, 3 and 15. UINT16, INT16, monochrome and palette give 0. RGB with one band
  // is refused.
  struct Case {
    unsigned char sample, pixel, bands;
    bool made;
    std::vector<unsigned> values;
  } cases[] = {
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, true, {255, 255, 255}},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, true, {0, 0, 0}},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE, 1, true, {0}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, true, {255}},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, true, {15}},
      {HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1, true, {3}},
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, true, {0}},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1, true, {0}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 5, true, {255, 255, 255, 255, 255}},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2, true, {0, 0}},
      {HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, true, {0}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 1, false, {}},
      {HV2_SAMPLE_UNKNOWN, HV2_PIXEL_DATAGRID, 1, false, {}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_UNKNOWN, 1, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.sample) << " " << int(c.pixel) << " " << int(c.bands));
    hv2_pixel *p = hv2_create_default_no_data_pixel(c.sample, c.pixel, c.bands);
    ASSERT_EQ(p != nullptr, c.made);
    if (p == nullptr) continue;
    for (unsigned b = 0; b < c.values.size(); b++) {
      // 999 matches no expected value, so a row whose sample type has no case in the switch below
      // fails instead of passing by chance. A new sample type in the table needs its own case.
      unsigned v = 999;
      unsigned char u8 = 0;
      unsigned short u16 = 0;
      short i16 = 0;
      switch (c.sample) {
        case HV2_SAMPLE_UINT8: hv2_get_pixel_sample_uint8(p, static_cast<unsigned char>(b), &u8), v = u8; break;
        case HV2_SAMPLE_UINT16: hv2_get_pixel_sample_uint16(p, static_cast<unsigned char>(b), &u16), v = u16; break;
        // The INT16 getter and the 1, 2 and 4-bit getters take no band index, so rows of those
        // types must have a single value.
        case HV2_SAMPLE_INT16: hv2_get_pixel_sample_int16(p, &i16), v = static_cast<unsigned>(i16); break;
        case HV2_SAMPLE_1_BIT: hv2_get_pixel_sample_1bit(p, &u8), v = u8; break;
        case HV2_SAMPLE_2_BIT: hv2_get_pixel_sample_2bit(p, &u8), v = u8; break;
        case HV2_SAMPLE_4_BIT: hv2_get_pixel_sample_4bit(p, &u8), v = u8; break;
      }
      EXPECT_EQ(v, c.values[b]) << "band " << b;
    }
    hv2_destroy_pixel(p);
  }
}

// The base constructor runs first, so the database is open when this table is added. The queries
// find it by coverage name plus "_levels". The resolution columns are untyped, so 2.0 is stored as
// a real and 8 as an integer.
struct Levels : Plain {
  Levels() {
    exec(
        "CREATE TABLE dem_levels (pyramid_level INTEGER, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, "
        "y_resolution_1_2, x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8)");
  }
};

TEST(CoverageQueries, BestResolutionLevel) {
  Levels l;
  l.exec("INSERT INTO dem_levels VALUES (0, 1.0, 1.0, 2.0, 2.0, 4.0, 4.0, 8.0, 8.0)");
  l.exec("INSERT INTO dem_levels VALUES (1, 2.0, 2.0, 4.0, 4.0, 8.0, 8.0, 16.0, 16.0)");
  l.exec("INSERT INTO dem_levels VALUES (2, 4.0, 4.0, 8.0, 8.0, 16.0, 16.0, 32.0, 32.0)");
  // The expected choice is the coarsest resolution not above the request in both x and y. For 5 by
  // 5 that is 4, which is stored at level 2 1:1, level 1 1:2 and level 0 1:4; the highest level
  // wins. When nothing is fine enough, as for 0.5, the finest entry is returned. factor is
  // relative to level 0 at 1:1: level 2 at 1:8 gives 4 times 8, or 32.
  struct Case {
    double x, y;
    int level, scale, factor;
    double res;
  } cases[] = {
      {5, 5, 2, HV2_SCALE_1_1, 4, 4},         {2, 2, 1, HV2_SCALE_1_1, 2, 2}, {100, 100, 2, HV2_SCALE_1_8, 32, 32},
      {0.5, 0.5, 0, HV2_SCALE_1_1, 1, 1},     {1, 1, 0, HV2_SCALE_1_1, 1, 1}, {16, 16, 2, HV2_SCALE_1_4, 16, 16},
      {31.9, 31.9, 2, HV2_SCALE_1_4, 16, 16}, {5, 3, 1, HV2_SCALE_1_1, 2, 2},  // x fits level 2 at 1:1, y does not
      {8, 100, 2, HV2_SCALE_1_2, 8, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    int level = -1, scale = -1, factor = -1;
    double rx = -1, ry = -1;
    ASSERT_EQ(hv2_find_best_resolution_level(l.db, "dem", c.x, c.y, &level, &scale, &factor, &rx, &ry), 1);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(factor, c.factor);
    EXPECT_EQ(rx, c.res);
    EXPECT_EQ(ry, c.res);
  }
  // 1-bit coverages store no reduced scales; integer and NULL values are not resolutions.
  Levels mono;
  // A request of 100 would accept the 8 stored at 1:4 if integers counted, so getting 2.0 shows
  // that it was skipped. factor is 1 while the resolution is 2.0: it measures reduction from the
  // base, not ground size.
  mono.exec("INSERT INTO dem_levels VALUES (0, 2.0, 2.0, NULL, NULL, 8, 8, NULL, NULL)");
  int level = -1, scale = -1, factor = -1;
  double rx = -1, ry = -1;
  ASSERT_EQ(hv2_find_best_resolution_level(mono.db, "DEM", 100, 100, &level, &scale, &factor, &rx, &ry), 1);
  EXPECT_EQ(scale, HV2_SCALE_1_1);
  EXPECT_EQ(factor, 1);
  EXPECT_EQ(rx, 2.0);
  // An empty table gives 0 silently; a missing one prints the statement and SQLite's message.
  Levels empty;
  // GoogleTest allows one stderr capture at a time, so each capture must be read, which also ends
  // it, before the next begins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_find_best_resolution_level(empty.db, "dem", 1, 1, &level, &scale, &factor, &rx, &ry), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_find_best_resolution_level(empty.db, "roads", 1, 1, &level, &scale, &factor, &rx, &ry), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(err.rfind("SQL error: SELECT pyramid_level, x_resolution_1_8", 0), 0u) << err;
  EXPECT_NE(err.find("FROM \"roads_levels\" ORDER BY pyramid_level DESC\nno such table: roads_levels\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(hv2_find_best_resolution_level(empty.db, nullptr, 1, 1, &level, &scale, &factor, &rx, &ry), 0);
  // A name holding a double quote stays one name.
  testing::internal::CaptureStderr();
  // The message below names the whole string plus "_levels" as the missing table, so the inner
  // quote did not end the identifier and the UNION never ran as SQL.
  EXPECT_EQ(hv2_find_best_resolution_level(empty.db, "x\" UNION SELECT 1 --", 1, 1, &level, &scale, &factor, &rx, &ry),
            0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no such table: x\" UNION SELECT 1 --_levels"),
            std::string::npos);
}

TEST(CoverageQueries, ResolutionList) {
  hv2_resolution_list *list = hv2_create_resolution_list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->first, nullptr);
  // Level 2 is added before level 0 and must stay first: the list keeps insertion order and does
  // not sort.
  hv2_add_resolution(list, 2, HV2_SCALE_1_8, 32, 32);
  hv2_add_resolution(list, 0, HV2_SCALE_1_1, 1, 1);
  ASSERT_NE(list->first, nullptr);
  EXPECT_EQ(list->first->x_resolution, 32);
  EXPECT_EQ(list->first->next, list->last);
  EXPECT_EQ(list->last->prev, list->first);
  EXPECT_EQ(list->last->level, 0);
  // Adding to a null list must do nothing, and destroying a null list must be harmless.
  hv2_add_resolution(nullptr, 0, 0, 1, 1);
  hv2_destroy_resolution_list(list);
  hv2_destroy_resolution_list(nullptr);
}

TEST(CoverageQueries, CoverageInfosAndStyledGroups) {
  Plain p;
  p.exec("INSERT INTO raster_coverages (coverage_name) VALUES ('dem')");
  p.exec("INSERT INTO SE_styled_groups VALUES ('roads')");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetCoverageInfos(p.db, "DEM", "Elevation", "Metres above sea level"), 1);
  // An unknown coverage and a null title both return 0 without printing, unlike the SQL errors
  // tested further down.
  EXPECT_EQ(SetCoverageInfos(p.db, "rivers", "t", "a"), 0);
  EXPECT_EQ(SetCoverageInfos(p.db, "dem", nullptr, "a"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Concatenation with NULL gives NULL, so this passes only if both columns were set. Reading
  // after the two refused calls also shows that they left the row unchanged.
  EXPECT_EQ(p.text("SELECT title || '|' || abstract FROM raster_coverages"), "Elevation|Metres above sea level");
  EXPECT_EQ(hv2_styled_group_exists(p.db, "Roads"), 1);
  EXPECT_EQ(hv2_styled_group_exists(p.db, "rails"), 0);
  EXPECT_EQ(hv2_styled_group_exists(p.db, "x' OR '1' = '1"), 0);
  // A failing update reports SQLite's message.
  p.exec(
      "CREATE TRIGGER no_titles BEFORE UPDATE ON raster_coverages BEGIN SELECT RAISE(ABORT, 'titles are fixed'); END");
  // The trigger is created after the successful update above, which it would have blocked. Here
  // the statement prepares and then fails while running, and the message has the "() error:" form.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetCoverageInfos(p.db, "dem", "New", "new"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SetCoverageInfos() error: \"titles are fixed\"\n");
  Plain none;
  // Without the table the statement cannot even be prepared, which gives the shorter message form
  // with no "error".
  none.exec("DROP TABLE raster_coverages");
  none.exec("DROP TABLE SE_styled_groups");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetCoverageInfos(none.db, "dem", "t", "a"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SetCoverageInfos: \"no such table: raster_coverages\"\n");
  EXPECT_EQ(hv2_styled_group_exists(none.db, "roads"), 0);
}

}  // namespace
