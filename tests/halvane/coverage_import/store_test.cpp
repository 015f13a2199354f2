// Section and tile storage: footprints, section names, the section, level, statistics, tile and
// tile-data rows written through the five prepared statements, and the failure paths (the blobs
// are owned by the tile writer in every case; AddressSanitizer reports a leak or a double free).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

using metadata_test::Connection;

struct Db : Connection {
  hv2_section_statements st{};
  std::string name = "store";
  explicit Db(const covtest::Kind &k = {"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1},
              unsigned char comp = HV2_COMPRESSION_NONE) {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    exec("SELECT CreateRasterCoveragesTable()");
    // The storage calls take their no-data pixel as an argument: the coverage's is never read.
    hv2_pixel *nd = covtest::any_nodata(k.sample, k.pixel, k.bands);
    EXPECT_EQ(hv2_create_dbms_coverage(db, name.c_str(), k.sample, k.pixel, k.bands, comp, 100, 256, 256, 4326, 1.0,
                                       1.0, nd, nullptr),
              0);
    hv2_destroy_pixel(nd);
    EXPECT_EQ(hv2_prepare_section_statements(db, name.c_str(), &st), 1);
  }
  ~Db() { hv2_finalize_section_statements(&st); }
  int64_t section(const char *path, const char *section_name = nullptr) {
    int64_t id = -1;
    EXPECT_EQ(hv2_insert_section(db, path, section_name, 4326, 300, 200, 500, 100, 800, 300, st.section_insert, &id),
              1);
    return id;
  }
};

// Encodes a 256 x 256 tile of the kind; the caller hands the blobs on.
struct Encoded {
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  Encoded(const covtest::Kind &k, unsigned char comp, unsigned seed) {
    hv2_raster *r = covtest::make_raster(k, 256, 256, covtest::make_pixels(k, 256, 256, seed), nullptr);
    EXPECT_EQ(hv2_raster_encode(r, comp, &odd, &odd_size, &even, &even_size, 100, 1), 0);
    hv2_destroy_raster(r);
  }
};

const covtest::Kind kGray{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};

TEST(TileRectangle, FiveVerticesWithTheSrid) {
  veskGeomColl *g = hv2_build_tile_rectangle(4326, 10, 20, 30, 40);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Srid, 4326);
  EXPECT_EQ(g->FirstPoint, nullptr);
  EXPECT_EQ(g->FirstLinestring, nullptr);
  ASSERT_NE(g->FirstPolygon, nullptr);
  EXPECT_EQ(g->FirstPolygon->Next, nullptr);
  EXPECT_EQ(g->FirstPolygon->NumInteriors, 0);
  const veskRing *ring = g->FirstPolygon->Exterior;
  ASSERT_EQ(ring->Points, 5);
  const double want[10] = {10, 20, 30, 20, 30, 40, 10, 40, 10, 20};
  for (int i = 0; i < 10; i++) EXPECT_EQ(ring->Coords[i], want[i]) << i;
  veskFreeGeomColl(g);
}

TEST(TileRectangle, StoredFootprintReadsBackThroughSql) {
  Db d;
  d.section("/tmp/x/a.tif");
  EXPECT_EQ(d.rows("SELECT AsText(geometry), ST_Srid(geometry) FROM store_sections"),
            std::vector<std::string>{"POLYGON((500 100, 800 100, 800 300, 500 300, 500 100))|4326"});
}

TEST(SectionName, FromPath) {
  const struct {
    const char *path, *name;
  } cases[] = {{"/data/dem.2018.asc", "dem.2018"},
               {"dem", "dem"},
               {"/my.dir/file", "file"},
               {"a.", "a"},
               {"/data/", ""},
               {"/data/.asc", ""},
               {"C:\\maps\\a.tif", "C:\\maps\\a"},
               {"", ""},
               {"x/y/z.tar.gz", "z.tar"}};
  for (const auto &c : cases) {
    char *got = hv2_section_name_from_path(c.path);
    ASSERT_NE(got, nullptr) << c.path;
    EXPECT_STREQ(got, c.name) << c.path;
    std::free(got);
  }
  EXPECT_EQ(hv2_section_name_from_path(nullptr), nullptr);
}

TEST(Section, DerivedAndGivenNames) {
  Db d;
  const int64_t first = d.section("/tmp/x/elev.asc");
  const int64_t second = d.section("/tmp/x/other.asc", "given");
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(d.rows("SELECT section_id, section_name, file_path, width, height FROM store_sections ORDER BY 1"),
            (std::vector<std::string>{std::to_string(first) + "|elev|/tmp/x/elev.asc|300|200",
                                      std::to_string(second) + "|given|/tmp/x/other.asc|300|200"}));
  // The unique section name refuses a second "elev": 0, the id left alone, the message printed.
  int64_t id = 12345;
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_insert_section(d.db, "/elsewhere/elev.tif", nullptr, 4326, 1, 1, 0, 0, 1, 1, d.st.section_insert, &id),
            0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(id, 12345);
  EXPECT_NE(err.find("INSERT INTO sections; sqlite3_step() error: UNIQUE constraint failed"), std::string::npos) << err;
}

TEST(Section, SixtyFourBitIdsComeBackWhole) {
  Db d;
  d.exec(
      "INSERT INTO sqlite_sequence (name, seq) SELECT 'store_sections', 5000000000 WHERE NOT EXISTS "
      "(SELECT 1 FROM sqlite_sequence WHERE name = 'store_sections')");
  d.exec("UPDATE sqlite_sequence SET seq = 5000000000 WHERE name = 'store_sections'");
  const int64_t id = d.section("/a/big.tif");
  EXPECT_EQ(id, 5000000001LL);
  // Statistics bound by that id reach the row (a 32-bit binding would miss it).
  hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
  Encoded e(kGray, HV2_COMPRESSION_NONE, 3);
  d.exec("INSERT INTO store_levels (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 1, 1)");
  EXPECT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, 100, 800, 500,
                                300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
            1);
  EXPECT_EQ(hv2_update_section_statistics(d.db, s, id, d.st.section_update), 1);
  hv2_destroy_raster_statistics(s);
  EXPECT_EQ(d.integer("SELECT count(*) FROM store_sections WHERE section_id = 5000000001 AND statistics IS NOT NULL"),
            1);
  EXPECT_EQ(d.integer("SELECT section_id FROM store_tiles"), 5000000001LL);
}

TEST(Levels, ResolutionsFactorsAndSubByteTypes) {
  const struct {
    double x, y, factor;
    unsigned char sample;
    const char *row;
  } cases[] = {
      {0.5, 0.25, 1, HV2_SAMPLE_UINT8, "0|0.5|0.25|1.0|0.5|2.0|1.0|4.0|2.0"},
      {0.5, 0.25, 2, HV2_SAMPLE_DOUBLE, "0|1.0|0.5|2.0|1.0|4.0|2.0|8.0|4.0"},
      {0.5, 0.25, 1, HV2_SAMPLE_UNKNOWN, "0|0.5|0.25|1.0|0.5|2.0|1.0|4.0|2.0"},
      {0.5, 0.25, 1, HV2_SAMPLE_1_BIT, "0|0.5|0.25|NULL|NULL|NULL|NULL|NULL|NULL"},
      {0.5, 0.25, 1, HV2_SAMPLE_2_BIT, "0|0.5|0.25|NULL|NULL|NULL|NULL|NULL|NULL"},
      {0.5, 0.25, 1, HV2_SAMPLE_4_BIT, "0|0.5|0.25|NULL|NULL|NULL|NULL|NULL|NULL"},
  };
  for (const auto &c : cases) {
    Db d;
    ASSERT_EQ(hv2_insert_section_levels(d.db, c.x, c.y, c.factor, c.sample, d.st.level_insert), 1);
    EXPECT_EQ(d.rows("SELECT * FROM store_levels"), std::vector<std::string>{c.row}) << c.row;
    // A second call keeps the first row and still succeeds.
    EXPECT_EQ(hv2_insert_section_levels(d.db, 7, 7, 1, c.sample, d.st.level_insert), 1);
    EXPECT_EQ(d.rows("SELECT * FROM store_levels"), std::vector<std::string>{c.row}) << c.row;
  }
}

struct TileCase {
  double minx, maxy, section_miny, section_maxx;
  const char *footprint;
};

TEST(Tiles, FootprintsClippedToTheSection) {
  const TileCase cases[] = {
      {500, 300, 100, 600, "POLYGON((500 100, 600 100, 600 300, 500 300, 500 100))"},
      {500, 300, -1000, 10000, "POLYGON((500 44, 756 44, 756 300, 500 300, 500 44))"},
      {0, 256, 0, 256, "POLYGON((0 0, 256 0, 256 256, 0 256, 0 0))"},
  };
  for (const auto &c : cases) {
    Db d;
    const int64_t id = d.section("/s/a.tif");
    ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, HV2_SAMPLE_UINT8, d.st.level_insert), 1);
    hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    Encoded e(kGray, HV2_COMPRESSION_NONE, 5);
    double right = 0, bottom = 0;
    ASSERT_EQ(hv2_insert_section_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256,
                                      c.section_miny, c.section_maxx, c.minx, c.maxy, &right, &bottom, nullptr, nullptr,
                                      d.st.tile_insert, d.st.tile_data_insert, s),
              1);
    EXPECT_EQ(d.rows("SELECT AsText(geometry) FROM store_tiles"), std::vector<std::string>{c.footprint});
    EXPECT_EQ(right, std::min(c.minx + 256, c.section_maxx));
    EXPECT_EQ(bottom, std::max(c.maxy - 256, c.section_miny));
    hv2_destroy_raster_statistics(s);
  }
}

TEST(Tiles, BlobsStatisticsAndTheMissingEvenBlob) {
  // Row-split encodings give two blobs; packed 1-bit rows one, whose data row stores NULL.
  const covtest::Kind mono{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
  for (const covtest::Kind &k : {kGray, mono}) {
    const bool split_expected = k.sample == HV2_SAMPLE_UINT8;
    Db d(k, HV2_COMPRESSION_NONE);
    const int64_t id = d.section("/s/a.tif");
    ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, k.sample, d.st.level_insert), 1);
    hv2_raster_statistics *s = hv2_create_raster_statistics(k.sample, 1);
    std::vector<std::vector<unsigned char>> sources;
    for (unsigned t = 0; t < 2; t++) {
      sources.push_back(covtest::make_pixels(k, 256, 256, 10 + t));
      Encoded e(k, HV2_COMPRESSION_NONE, 10 + t);
      EXPECT_EQ(e.even != nullptr, split_expected) << k.name;
      ASSERT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, -1e9, 1e9,
                                    500 + 256.0 * t, 300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
                1);
    }
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tile_data WHERE tile_data_even IS NULL"), split_expected ? 0 : 2);
    EXPECT_EQ(d.integer(
                  "SELECT count(*) FROM store_tiles t JOIN store_tile_data USING (tile_id) WHERE t.section_id = " +
                  std::to_string(id) + " AND t.pyramid_level = 0"),
              2);
    // The accumulator holds both tiles' pixels: count, extremes, mean and variance as computed directly.
    double count = 0, min = 0, max = 0, mean = 0, var = 0;
    hv2_get_raster_statistics_summary(s, nullptr, &count, nullptr, nullptr);
    hv2_get_band_statistics(s, 0, &min, &max, &mean, &var, nullptr);
    double sum = 0, lo = 255, hi = 0, sq = 0;
    for (const auto &px : sources)
      for (unsigned char v : px) {
        sum += v;
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
      }
    const double n = 2.0 * 256 * 256, m = sum / n;
    for (const auto &px : sources)
      for (unsigned char v : px) sq += (v - m) * (v - m);
    EXPECT_EQ(count, n);
    EXPECT_EQ(min, lo);
    EXPECT_EQ(max, hi);
    EXPECT_NEAR(mean, m, 1e-9);
    EXPECT_NEAR(var, sq / (n - 1), 1e-6);
    // The stored statistics pass the real validator.
    ASSERT_EQ(hv2_update_section_statistics(d.db, s, id, d.st.section_update), 1);
    EXPECT_EQ(d.integer("SELECT IsValidRasterStatistics('store', statistics) FROM store_sections"), 1);
    hv2_destroy_raster_statistics(s);
  }
}

TEST(Tiles, FailuresLeaveTheDocumentedRowsAndFreeEachBlobOnce) {
  // A data row that the table refuses: the tile row stays without data; the blobs were the
  // statement's (ASan would report a double free or a leak).
  {
    Db d;
    const int64_t id = d.section("/s/a.tif");
    ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, HV2_SAMPLE_UINT8, d.st.level_insert), 1);
    d.exec("CREATE TRIGGER refuse BEFORE INSERT ON store_tile_data BEGIN SELECT RAISE(ABORT, 'no data here'); END");
    hv2_finalize_section_statements(&d.st);
    ASSERT_EQ(hv2_prepare_section_statements(d.db, "store", &d.st), 1);
    hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    Encoded e(kGray, HV2_COMPRESSION_NONE, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, 0, 1e9, 500,
                                  300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INSERT INTO tile_data; sqlite3_step() error: no data here\n");
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tiles"), 1);
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tile_data"), 0);
    hv2_destroy_raster_statistics(s);
  }
  // A tile row refused (no level-0 row to refer to): the blobs are still freed by the writer.
  {
    Db d;
    const int64_t id = d.section("/s/a.tif");
    hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    Encoded e(kGray, HV2_COMPRESSION_NONE, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, 0, 1e9, 500,
                                  300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INSERT INTO tiles; sqlite3_step() error: FOREIGN KEY constraint failed\n");
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tiles"), 0);
    hv2_destroy_raster_statistics(s);
  }
  // Blobs that do not decode: no statistics, no message, no rows; the writer frees them.
  {
    Db d;
    const int64_t id = d.section("/s/a.tif");
    ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, HV2_SAMPLE_UINT8, d.st.level_insert), 1);
    hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    auto *junk = static_cast<unsigned char *>(std::malloc(40));
    std::memset(junk, 7, 40);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_insert_wms_tile(d.db, junk, 40, nullptr, 0, id, 4326, 1, 1, 256, 256, 0, 1e9, 500, 300,
                                  hv2_create_palette(2), nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tiles"), 0);
    hv2_destroy_raster_statistics(s);
  }
  // The validators are real: an RGB tile into a GRAYSCALE coverage is refused by the data trigger.
  {
    Db d;
    const int64_t id = d.section("/s/a.tif");
    ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, HV2_SAMPLE_UINT8, d.st.level_insert), 1);
    const covtest::Kind rgb{"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3};
    hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 3);
    Encoded e(rgb, HV2_COMPRESSION_NONE, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, 0, 1e9, 500,
                                  300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
              0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("violates constraint: invalid tile_data"), std::string::npos);
    // A mismatching accumulator is refused before anything is written.
    hv2_raster_statistics *gray = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    Encoded e2(rgb, HV2_COMPRESSION_NONE, 2);
    EXPECT_EQ(hv2_insert_wms_tile(d.db, e2.odd, e2.odd_size, e2.even, e2.even_size, id, 4326, 1, 1, 256, 256, 0, 1e9,
                                  500, 300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, gray),
              0);
    EXPECT_EQ(d.integer("SELECT count(*) FROM store_tiles"), 1);
    hv2_destroy_raster_statistics(s);
    hv2_destroy_raster_statistics(gray);
  }
}

TEST(Statements, PrepareFailureIsReportedOnStandardOutput) {
  Connection c;
  hv2_section_statements st{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(hv2_prepare_section_statements(c.db, "absent", &st), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "INSERT INTO sections SQL error: no such table: absent_sections\n");
  EXPECT_EQ(st.section_insert, nullptr);
  EXPECT_EQ(st.tile_data_insert, nullptr);
}

TEST(Statistics, FinaliserSumsRecordedPartsAndKeepsThePooledSum) {
  hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_FLOAT, 2);
  s->bands[0].sum_sq_diff = 99.0;
  s->bands[1].sum_sq_diff = 42.0;
  ASSERT_EQ(hv2_add_partial_variance(s, 0, 2.5, 11), 0);
  ASSERT_EQ(hv2_add_partial_variance(s, 0, 4.0, 5), 0);
  hv2_finalize_raster_statistics(s);
  EXPECT_EQ(s->bands[0].sum_sq_diff, 10 * 2.5 + 4 * 4.0);
  EXPECT_EQ(s->bands[1].sum_sq_diff, 42.0);  // no parts: the merge's pooled sum stays
  ASSERT_NE(s->bands[0].first, nullptr);     // the parts stay in the list
  hv2_destroy_raster_statistics(s);
  hv2_finalize_raster_statistics(nullptr);
}

}  // namespace

namespace {

// The coverage update computes first and writes after: with no sections, or a section whose
// statistics are unset, it fails and the row keeps its extent and statistics.
TEST(CoverageUpdate, ComputesBeforeItWrites) {
  Db d;
  const std::string row = "SELECT quote(extent_minx), quote(extent_maxy), quote(statistics) FROM raster_coverages";
  const std::vector<std::string> untouched{"NULL|NULL|NULL"};
  EXPECT_EQ(hv2_update_dbms_coverage(d.db, "store"), -1);
  EXPECT_EQ(d.rows(row), untouched);
  const int64_t id = d.section("/s/a.tif");
  EXPECT_EQ(hv2_update_dbms_coverage(d.db, "store"), -1);
  EXPECT_EQ(d.rows(row), untouched);
  // Complete now: both are written, the statistics finished and valid.
  ASSERT_EQ(hv2_insert_section_levels(d.db, 1, 1, 1, HV2_SAMPLE_UINT8, d.st.level_insert), 1);
  hv2_raster_statistics *s = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
  Encoded e(kGray, HV2_COMPRESSION_NONE, 4);
  ASSERT_EQ(hv2_insert_wms_tile(d.db, e.odd, e.odd_size, e.even, e.even_size, id, 4326, 1, 1, 256, 256, 100, 800, 500,
                                300, nullptr, nullptr, d.st.tile_insert, d.st.tile_data_insert, s),
            1);
  ASSERT_EQ(hv2_update_section_statistics(d.db, s, id, d.st.section_update), 1);
  hv2_destroy_raster_statistics(s);
  ASSERT_EQ(hv2_update_dbms_coverage(d.db, "store"), 0);
  EXPECT_EQ(d.rows("SELECT extent_minx, extent_miny, extent_maxx, extent_maxy, "
                   "IsValidRasterStatistics('store', statistics) FROM raster_coverages"),
            std::vector<std::string>{"500.0|100.0|800.0|300.0|1"});
}

// The import's blobs skip the second checksum pass of the tile check only while it vouches for
// them, only on its own thread and only at their own place: a copy of the same damaged bytes
// elsewhere, the same blob after the vouch, or on another thread is refused.
TEST(JustEncoded, VouchesForItsOwnBlobsOnly) {
  const covtest::Kind rgb{"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3};
  Encoded e(rgb, HV2_COMPRESSION_NONE, 3);
  ASSERT_NE(e.even, nullptr);
  const auto check = [&](const unsigned char *odd, const unsigned char *even) {
    return hv2_check_tile_for_coverage(0, 256, 256, odd, e.odd_size, even, e.even_size, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB,
                                       3, HV2_COMPRESSION_NONE);
  };
  EXPECT_EQ(check(e.odd, e.even), 0);
  // One pixel byte changed in each blob: the stored checksums no longer hold.
  e.odd[40] ^= 0x55;
  e.even[40] ^= 0x55;
  std::vector<unsigned char> odd_copy(e.odd, e.odd + e.odd_size), even_copy(e.even, e.even + e.even_size);
  EXPECT_EQ(check(e.odd, e.even), -1);
  {
    const hv2cov::JustEncoded vouch(e.odd, e.odd_size, e.even, e.even_size);
    EXPECT_EQ(check(e.odd, e.even), 0);                       // vouched: the checksums are not recomputed
    EXPECT_EQ(check(odd_copy.data(), even_copy.data()), -1);  // the same bytes elsewhere are checked
    EXPECT_EQ(check(e.odd, even_copy.data()), -1);
    int other_thread = 1;
    std::thread([&] { other_thread = check(e.odd, e.even); }).join();
    EXPECT_EQ(other_thread, -1);
  }
  EXPECT_EQ(check(e.odd, e.even), -1);
  std::free(e.odd);
  std::free(e.even);
}

}  // namespace
