// Palette, statistics and pixel blobs; statistics of rasters and their merge; the SQL validators.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <zlib.h>
#include <string>

#include "coverage_test_util.h"
#include "halvane/raster/raster_internal.h"
#include "quorvex/runtime/runtime.h"

namespace {

using covtest::Kind;

// Holds a buffer filled by one of the *_to_blob calls and releases it with free, which does
// nothing on the initial null. A copy would free the same buffer twice, so helpers take a Blob by
// reference.
struct Blob {
  unsigned char *data = nullptr;
  int size = 0;
  ~Blob() { std::free(data); }
};

// Owns the statistics. A copy would destroy them twice, which is why gray2x2 builds its result
// right in the return statement.
struct StatsPtr {
  hv2_raster_statistics *s;
  ~StatsPtr() { hv2_destroy_raster_statistics(s); }
};

struct RasterPtr {
  hv2_raster *r;
  ~RasterPtr() { hv2_destroy_raster(r); }
};

// Every byte before the CRC field flipped makes the blob invalid.
template <typename Check>
void expect_flips_refused(const Blob &b, Check check) {
  // The last five bytes stay untouched: four hold the CRC, as the tests below that rewrite it
  // show, and one follows it.
  for (int i = 0; i < b.size - 5; i++) {
    // A fresh copy each round keeps exactly one byte wrong at a time, so one flip can't hide
    // behind another.
    std::vector<unsigned char> d(b.data, b.data + b.size);
    d[i] ^= 0x21;
    // The hv2_is_* functions passed here answer 0 for an invalid blob, while the hv2_check_*
    // functions answer 0 for a match and -1 otherwise.
    EXPECT_EQ(check(d.data(), b.size), 0) << i;
  }
}

TEST(SmallBlobs, Palette) {
  hv2_palette *empty = hv2_create_palette(0);
  Blob e;
  ASSERT_EQ(hv2_palette_to_blob(empty, &e.data, &e.size), 0);
  // An empty palette takes 12 bytes and each entry adds 3, so the three entries below give 12 + 3
  // x 3 = 21.
  EXPECT_EQ(e.size, 12);
  hv2_palette *back = hv2_palette_from_blob(e.data, e.size);
  ASSERT_NE(back, nullptr);
  // Starting at 9 shows that the 0 was written by the call.
  unsigned short n = 9;
  hv2_get_palette_entries(back, &n);
  EXPECT_EQ(n, 0);
  hv2_destroy_palette(back);
  hv2_destroy_palette(empty);

  hv2_palette *three = hv2_create_palette(3);
  hv2_set_palette_color(three, 1, 10, 20, 30);
  Blob t;
  ASSERT_EQ(hv2_palette_to_blob(three, &t.data, &t.size), 0);
  EXPECT_EQ(t.size, 21);
  // Three entries fit the four values of 2 bits but not the two values of 1 bit, and UINT16 is
  // refused for a palette whatever its length.
  EXPECT_EQ(hv2_check_palette_blob(t.data, t.size, HV2_SAMPLE_2_BIT), 0);
  EXPECT_EQ(hv2_check_palette_blob(t.data, t.size, HV2_SAMPLE_1_BIT), -1);
  EXPECT_EQ(hv2_check_palette_blob(t.data, t.size, HV2_SAMPLE_UINT16), -1);
  back = hv2_palette_from_blob(t.data, t.size);
  EXPECT_EQ(hv2_compare_palettes(back, three), 1);
  hv2_destroy_palette(back);
  hv2_destroy_palette(three);
  // One extra byte after a complete blob must be refused: the size has to match the entry count
  // exactly.
  std::vector<unsigned char> longer(t.data, t.data + t.size);
  longer.push_back(0);
  EXPECT_EQ(hv2_is_palette_blob(longer.data(), t.size + 1), 0);
  expect_flips_refused(t, hv2_is_palette_blob);
}

TEST(SmallBlobs, PixelSizesAndCombinations) {
  // The sizes follow 12 + bands x (bytes per sample + 2): one INT16 band gives 12 + 4 = 16, five
  // UINT16 bands give 12 + 5 x 4 = 32. A 1_BIT sample still takes a whole byte.
  struct Case {
    unsigned char sample, pixel, bands;
    int size;
  } cases[] = {{HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, 15}, {HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1, 15},
               {HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, 16},   {HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, 18},
               {HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, 22},  {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 21},
               {HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 5, 32}};
  for (const Case &c : cases) {
    hv2_pixel *p = hv2_create_pixel(c.sample, c.pixel, c.bands);
    ASSERT_NE(p, nullptr);
    // Negative values, and values in the last band of the multi-band pixels, make the comparison
    // after the round trip notice a lost sign or a band that was dropped.
    if (c.sample == HV2_SAMPLE_DOUBLE) hv2_set_pixel_sample_double(p, -1234.5);
    if (c.sample == HV2_SAMPLE_INT16) hv2_set_pixel_sample_int16(p, -300);
    if (c.sample == HV2_SAMPLE_UINT16) hv2_set_pixel_sample_uint16(p, 4, 65000);
    if (c.sample == HV2_SAMPLE_UINT8) hv2_set_pixel_sample_uint8(p, 2, 200);
    Blob b;
    ASSERT_EQ(hv2_pixel_to_blob(p, &b.data, &b.size), 0);
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(hv2_check_pixel_blob(b.data, b.size, c.sample, c.bands), 0);
    // The blob is valid in itself; asking for one band more than it holds must still fail.
    EXPECT_EQ(hv2_check_pixel_blob(b.data, b.size, c.sample, c.bands + 1), -1);
    hv2_pixel *back = hv2_pixel_from_blob(b.data, b.size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(hv2_compare_pixels(back, p), 1);
    expect_flips_refused(b, hv2_is_pixel_blob);
    hv2_destroy_pixel(back);
    hv2_destroy_pixel(p);
  }
  // INT16 allows DATAGRID only: the same bytes claiming GRAYSCALE are invalid.
  hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1);
  Blob b;
  ASSERT_EQ(hv2_pixel_to_blob(p, &b.data, &b.size), 0);
  b.data[4] = HV2_PIXEL_GRAYSCALE;
  // The CRC has to be computed again after the change. With the old one the blob would be refused
  // for its checksum, and the rule on sample and pixel types would not be tested.
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, b.data, static_cast<uInt>(b.size - 5)));
  std::memcpy(b.data + b.size - 5, &crc, 4);
  EXPECT_EQ(hv2_is_pixel_blob(b.data, b.size), 0);
  hv2_destroy_pixel(p);
}

TEST(SmallBlobs, StatisticsSizesAndByteOrder) {
  StatsPtr u8{hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1)}, b1{hv2_create_raster_statistics(HV2_SAMPLE_1_BIT, 1)};
  Blob a, b;
  ASSERT_EQ(hv2_statistics_to_blob(u8.s, &a.data, &a.size), 0);
  ASSERT_EQ(hv2_statistics_to_blob(b1.s, &b.data, &b.size), 0);
  // Both sizes are 64 + 8 x bins: 256 bins give 2112 and the two bins of 1_BIT give 80.
  EXPECT_EQ(a.size, 2112);
  EXPECT_EQ(b.size, 80);
  EXPECT_EQ(hv2_check_statistics_blob(a.data, a.size, HV2_SAMPLE_UINT8, 1), 0);
  EXPECT_EQ(hv2_check_statistics_blob(a.data, a.size, HV2_SAMPLE_UINT8, 2), -1);
  // The small blob is used here because the helper copies and checks the whole blob once per byte.
  expect_flips_refused(b, hv2_is_statistics_blob);

  // The same statistics written big-endian (by hand) read back to the same values.
  const Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  RasterPtr r{covtest::make_raster(g, 32, 16, covtest::make_pixels(g, 32, 16, 9), nullptr)};
  StatsPtr s{hv2_compute_raster_statistics(r.r, nullptr)};
  Blob le;
  ASSERT_EQ(hv2_statistics_to_blob(s.s, &le.data, &le.size), 0);
  std::vector<unsigned char> be(le.data, le.data + le.size);
  // Byte 2 tells the reader the byte order, and 0 marks big-endian. It has to change together with
  // the fields reversed below, or they would be read the wrong way round.
  be[2] = 0;
  // Reverses the n bytes of one field in place. Single-byte fields, such as those at 21 and 56,
  // need no call.
  auto flip = [&](size_t at, size_t n) {
    std::reverse(be.begin() + static_cast<long>(at), be.begin() + static_cast<long>(at + n));
  };
  flip(5, 8);
  flip(13, 8);
  flip(22, 8);
  flip(30, 8);
  flip(38, 8);
  flip(46, 8);
  flip(54, 2);
  // The 256 bins fill bytes 57 to 2104. Two single bytes follow, and the CRC begins at 2107, which
  // is size - 5.
  for (size_t k = 0; k < 256; k++) flip(57 + 8 * k, 8);
  // The CRC covers the bytes as they now stand, so it must come after the last flip. It is itself
  // stored with the high byte first, through shifts of 24, 16, 8 and 0.
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, be.data(), static_cast<uInt>(be.size() - 5)));
  for (int i = 0; i < 4; i++) be[be.size() - 5 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  StatsPtr back{hv2_statistics_from_blob(be.data(), static_cast<int>(be.size()))};
  ASSERT_NE(back.s, nullptr);
  Blob again;
  // Writing the statistics out again gives little-endian bytes, so one memcmp with the first blob
  // compares every stored field, including those without a getter.
  ASSERT_EQ(hv2_statistics_to_blob(back.s, &again.data, &again.size), 0);
  ASSERT_EQ(again.size, le.size);
  EXPECT_EQ(std::memcmp(again.data, le.data, static_cast<size_t>(le.size)), 0);
}

// An empty mask means that no mask is passed at all. The caller keeps nd and destroys it. The
// raster is gone when this returns, so the statistics must not depend on it.
StatsPtr gray2x2(std::vector<unsigned char> mask, hv2_pixel *nd) {
  const Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  RasterPtr r{covtest::make_raster(g, 2, 2, {0, 10, 20, 30}, mask.empty() ? nullptr : &mask)};
  return StatsPtr{hv2_compute_raster_statistics(r.r, nd)};
}

TEST(RasterStatistics, PinnedCases) {
  // A 0 in the mask takes its pixel out: without the 30, the mean is (0 + 10 + 20) / 3 = 10 and
  // the maximum 20. The no-data value 10 leaves 0, 20 and 30, hence 50 / 3.
  struct Case {
    std::vector<unsigned char> mask;
    int no_data;  // -1 none
    double valid, nodata, min, max, mean;
  } cases[] = {{{}, -1, 4, 0, 0, 30, 15}, {{1, 1, 1, 0}, -1, 3, 1, 0, 20, 10}, {{}, 10, 3, 1, 0, 30, 50.0 / 3}};
  for (const Case &c : cases) {
    hv2_pixel *nd = nullptr;
    if (c.no_data >= 0) {
      nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
      hv2_set_pixel_sample_uint8(nd, 0, static_cast<unsigned char>(c.no_data));
    }
    StatsPtr s = gray2x2(c.mask, nd);
    hv2_destroy_pixel(nd);
    double nodata, valid, mn, mx, mean, var;
    ASSERT_EQ(hv2_get_raster_statistics_summary(s.s, &nodata, &valid, nullptr, nullptr), 0);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(nodata, c.nodata);
    hv2_get_band_statistics(s.s, 0, &mn, &mx, &mean, &var, nullptr);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_NEAR(mean, c.mean, 1e-12);
  }
  StatsPtr s = gray2x2({}, nullptr);
  // The squared distances from the mean 15 are 225 + 25 + 25 + 225 = 500. The field holds the
  // plain sum, not yet divided into a variance.
  EXPECT_DOUBLE_EQ(s.s->bands[0].sum_sq_diff, 500.0);
  for (int v : {0, 10, 20, 30}) EXPECT_EQ(s.s->bands[0].histogram[v], 1.0);

  // INT8 -128 and 127 land in the outer bins; equal FLOAT values all in bin 0.
  const Kind i8{"int8", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1};
  // The bytes 0x80 and 0x7F are -128 and 127 as signed values, and bin = value + 128 puts them at
  // 0 and 255.
  RasterPtr r8{covtest::make_raster(i8, 2, 1, {0x80, 0x7F}, nullptr)};
  StatsPtr s8{hv2_compute_raster_statistics(r8.r, nullptr)};
  EXPECT_EQ(s8.s->bands[0].histogram[0], 1.0);
  EXPECT_EQ(s8.s->bands[0].histogram[255], 1.0);
  const Kind f{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1};
  std::vector<unsigned char> fives(4 * 6);
  for (int i = 0; i < 6; i++) {
    const float v = 5.0f;
    std::memcpy(&fives[4 * i], &v, 4);
  }
  RasterPtr rf{covtest::make_raster(f, 3, 2, fives, nullptr)};
  StatsPtr sf{hv2_compute_raster_statistics(rf.r, nullptr)};
  // With minimum and maximum equal, the range has no width to divide into bins, so all six values
  // must be counted in the first.
  EXPECT_EQ(sf.s->bands[0].histogram[0], 6.0);
  // Statistics of different sample types can't be merged: INT8 into UINT8 answers -1.
  EXPECT_EQ(hv2_merge_raster_statistics(s8.s, s.s), -1);

  // An RGB pixel is no-data only when all three bands equal the no-data pixel's.
  const Kind rgb{"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3};
  // The second pixel shares two of its three bands with the no-data pixel {1, 2, 3} and must still
  // count as valid.
  RasterPtr rr{covtest::make_raster(rgb, 2, 1, {1, 2, 3, 1, 2, 4}, nullptr)};
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(nd, b, static_cast<unsigned char>(b + 1));
  StatsPtr srgb{hv2_compute_raster_statistics(rr.r, nd)};
  hv2_destroy_pixel(nd);
  EXPECT_EQ(srgb.s->count, 1.0);
  EXPECT_EQ(srgb.s->no_data, 1.0);
}

TEST(RasterStatistics, MergePoolsTheVarianceOfTheJoinedData) {
  const Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  RasterPtr a{covtest::make_raster(g, 2, 1, {0, 0}, nullptr)}, b{covtest::make_raster(g, 2, 1, {10, 10}, nullptr)};
  StatsPtr sa{hv2_compute_raster_statistics(a.r, nullptr)}, sb{hv2_compute_raster_statistics(b.r, nullptr)};
  // The accumulator starts out empty, so the first merge also checks that merging into empty
  // statistics works. The source is the first argument and the target the second.
  StatsPtr acc{hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1)};
  ASSERT_EQ(hv2_merge_raster_statistics(sa.s, acc.s), 0);
  ASSERT_EQ(hv2_merge_raster_statistics(sb.s, acc.s), 0);
  double mn, mx, mean, var;
  ASSERT_EQ(hv2_get_band_statistics(acc.s, 0, &mn, &mx, &mean, &var, nullptr), 0);
  EXPECT_EQ(mean, 5.0);
  // Each part is constant and has variance 0, so all of the spread comes from the distance between
  // the means: 4 x 5^2 = 100, divided by n - 1 = 3. Averaging the two variances would give 0.
  EXPECT_NEAR(var, 100.0 / 3.0, 1e-12);  // sample variance of {0, 0, 10, 10}
  EXPECT_EQ(acc.s->bands[0].histogram[0], 2.0);
  EXPECT_EQ(acc.s->bands[0].histogram[10], 2.0);
}

// The validator names are Quorvex's registrations; Halvane supplies what they answer.
TEST(SqlValidators, AnswerOneForValidValues) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The cache has to outlive the connection it was set up with: it is cleaned up at the end, after
  // sqlite3_close.
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  ASSERT_EQ(hv2_register_coverage_validators(db), SQLITE_OK);
  hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  Blob px;
  hv2_pixel_to_blob(p, &px.data, &px.size);
  hv2_destroy_pixel(p);
  // Four entries are the most that 2 bits can index, so '2-BIT' is accepted at its limit and
  // '1-BIT' refused.
  hv2_palette *pal = hv2_create_palette(4);
  Blob pb;
  hv2_palette_to_blob(pal, &pb.data, &pb.size);
  hv2_destroy_palette(pal);
  StatsPtr st{hv2_create_raster_statistics(HV2_SAMPLE_UINT16, 3)};
  Blob sb;
  hv2_statistics_to_blob(st.s, &sb.data, &sb.size);
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT IsValidPixel(?1, 'UINT8', 3), IsValidPixel(?1, 'UINT16', 3), "
                               "IsValidPixel(?1, 'UINT8', '3'), IsValidRasterPalette(?2, '2-BIT'), "
                               "IsValidRasterPalette(?2, '1-BIT'), IsValidRasterStatistics(?3, 'UINT16', 3), "
                               "IsValidRasterStatistics(?3, 'UINT16', 1), IsValidRasterStatistics('x', ?3), "
                               "IsValidRasterTile('x', 0, x'00', NULL), IsValidRasterTile('x', 0.5, x'00', NULL), "
                               "IsValidNoDataPixel(?1, 'UINT8', 3), IsValidNoDataPixel(?1, 'UINT16', 3)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  // SQLITE_STATIC makes SQLite use these buffers without copying them. They must stay alive until
  // the statement is finalized, which they do, as the Blobs are released at the end of the test.
  sqlite3_bind_blob(stmt, 1, px.data, px.size, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 2, pb.data, pb.size, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 3, sb.data, sb.size, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // One answer per column, in the order of the SELECT: 1 for valid, 0 for a mismatch or an unknown
  // coverage 'x', -1 for an argument of the wrong type, here the text '3' and the tile id 0.5.
  const int expected[] = {1, 0, -1, 1, 0, 1, 0, 0, 0, -1, 1, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(sqlite3_column_int(stmt, i), expected[i]) << i;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
}

}  // namespace
