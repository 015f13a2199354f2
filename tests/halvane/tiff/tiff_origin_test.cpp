// TIFF origins over fixtures written by tiffcp, geotifcp and PIL: georeferencing, type
// resolution, the three readers in tiled and stripped form, masks and clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "halvane/tiff/tiff.h"
#include "../common/little_tiff.h"

namespace {

// Paths are built from the ORVANTA_SOURCE_DIR macro, so the build has to define it as a string.
// The working directory is not consulted here.
std::string fixture(const char *name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/tiff/" + name; }

// The three deleters hand the library's C handles to unique_ptr. A failed ASSERT_* returns from
// the test at once, and the handle is still released on that way out. unique_ptr calls its deleter
// only for a non-null pointer, so a refused creation is fine to wrap too.
struct OriginDeleter {
  void operator()(hv2_tiff_origin *o) const { hv2_destroy_tiff_origin(o); }
};
using Origin = std::unique_ptr<hv2_tiff_origin, OriginDeleter>;
struct CoverageDeleter {
  void operator()(hv2_coverage *c) const { hv2_destroy_coverage(c); }
};
using Coverage = std::unique_ptr<hv2_coverage, CoverageDeleter>;
struct RasterDeleter {
  void operator()(hv2_raster *r) const { hv2_destroy_raster(r); }
};
using Raster = std::unique_ptr<hv2_raster, RasterDeleter>;

// The defaults (unknown sample, unknown pixel, 0 bands) make no request, so the origin settles on
// the type the file itself has. Mode and srid come last, so a test that wants another mode has to
// spell out the three type arguments first. A refusal comes back as an empty Origin.
Origin open(const char *name, unsigned char sample = HV2_SAMPLE_UNKNOWN, unsigned char pixel = HV2_PIXEL_UNKNOWN,
            unsigned char bands = 0, unsigned char mode = HV2_TIFF_GEOTIFF, int srid = -1) {
  return Origin(hv2_create_tiff_origin(fixture(name).c_str(), mode, srid, sample, pixel, bands));
}

// The fixtures' RGB pattern: red is the row, green the 8-column block, blue 100.
void expect_pattern(const unsigned char *p, unsigned row, unsigned col) {
  // Both patterned channels wrap at 256. Row 299 gives red 43. Column 299 falls in the block
  // starting at 296, which gives green 40, and column 256 gives green 0.
  EXPECT_EQ(p[0], row % 256) << row << "," << col;
  EXPECT_EQ(p[1], (col / 8 * 8) % 256) << row << "," << col;
  EXPECT_EQ(p[2], 100) << row << "," << col;
}

TEST(TiffOrigin, ModesAndGeoreferencing) {
  // 0xF4 is passed as the georeferencing mode. The file is good, so the null result can only come
  // from the mode.
  EXPECT_EQ(open("geo_utm32n.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, 0xF4), nullptr);
  Origin none = open("geo_utm32n.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, HV2_TIFF_NO_GEOREF);
  ASSERT_TRUE(none);
  int srid = 0;
  // The file carries georeferencing, as the first row of the table below shows, yet an origin
  // opened without it reports failure from the SRID getter and no leftover reference system.
  EXPECT_EQ(hv2_get_tiff_origin_srid(none.get(), &srid), -1);

  // One row per open. `forced` is the SRID handed to the constructor (-1 leaves it to the file),
  // `expect` tells whether an origin must come back, and `res` is checked on both axes. For
  // geo_utm32n.tif, 500 units of width at 2.5 are 200 columns and 250 of height are 100 rows.
  struct Case {
    const char *name;
    int forced;
    bool expect;
    int srid;
    double minx, miny, maxx, maxy, res;
  } cases[] = {
      {"geo_utm32n.tif", -1, true, 32632, 500000, 4999750, 500500, 5000000, 2.5},
      // geotifcp took the world file's first pixel centre (10, 46): the corner is half a pixel out.
      {"geo_wgs84.tif", -1, true, 4326, 9.995, 45.005, 11.995, 46.005, 0.01},  // PCS user defined, GCS 4326
      {"geo_user_defined.tif", 0, false, 0, 0, 0, 0, 0, 0},
      {"geo_user_defined.tif", 3003, true, 3003, 9.995, 45.005, 11.995, 46.005, 0.01},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " forced " << c.forced);
    Origin o(hv2_create_geotiff_origin(fixture(c.name).c_str(), c.forced, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0));
    // Compared with ASSERT because the getters below need an origin. geo_user_defined.tif with
    // SRID 0 is refused, while the same file with 3003 opens with its extent intact, so only the
    // reference system was wanting.
    ASSERT_EQ(o != nullptr, c.expect);
    if (!o) continue;
    int geotiff = 0;
    double minx, miny, maxx, maxy, hres, vres;
    EXPECT_EQ(hv2_get_tiff_origin_srid(o.get(), &srid), 0);
    EXPECT_EQ(srid, c.srid);
    EXPECT_EQ(hv2_is_geotiff_origin(o.get(), &geotiff), 0);
    EXPECT_EQ(geotiff, 1);
    EXPECT_EQ(hv2_get_tiff_origin_extent(o.get(), &minx, &miny, &maxx, &maxy), 0);
    // The extents are compared with a tolerance because steps such as 0.01 have no exact binary
    // form, and sums over 200 columns can differ in the last digits.
    EXPECT_NEAR(minx, c.minx, 1e-9);
    EXPECT_NEAR(miny, c.miny, 1e-9);
    EXPECT_NEAR(maxx, c.maxx, 1e-9);
    EXPECT_NEAR(maxy, c.maxy, 1e-9);
    EXPECT_EQ(hv2_get_tiff_origin_resolution(o.get(), &hres, &vres), 0);
    EXPECT_NEAR(hres, c.res, 1e-12);
    EXPECT_NEAR(vres, c.res, 1e-12);
  }
}

// Messages are appended rather than stored, so a second report makes the text longer and fails the
// exact comparisons in the tests. The context must be a live std::string for as long as the
// handler is set.
void keep_message(void *context, const char *message) { *static_cast<std::string *>(context) += message; }

// A file that cannot be read says what it is through the message handler.
TEST(TiffOrigin, RefusalsNameWhatTheFileIs) {
  // The names are joined to TempDir() without a slash, which relies on that function returning a
  // path that ends in a separator.
  const std::string dir = testing::TempDir();
  const std::string empty = dir + "origin_empty.tif", text = dir + "origin_text.tif";
  // Opening for writing and closing at once leaves a file of zero bytes, the case that must be
  // told apart from a file with the wrong content.
  std::fclose(std::fopen(empty.c_str(), "wb"));
  FILE *f = std::fopen(text.c_str(), "wb");
  std::fputs("some words, no image\n", f);
  std::fclose(f);
  // `georeferenced` picks which of the two constructors is called, so the missing file is tried
  // through both and must read the same. An empty `reason` marks the row that has to open.
  const struct {
    std::string path;
    bool georeferenced;
    const char *reason;
  } cases[] = {
      {dir + "origin_missing.tif", true, "cannot be opened: No such file or directory"},
      {dir + "origin_missing.tif", false, "cannot be opened: No such file or directory"},
      {empty, false, "is an empty file"},
      {text, true, "is not a TIFF file (it does not begin with a TIFF header)"},
      {fixture("geo_utm32n.tif"), false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::string messages;
    // The handler points at a string local to this iteration. It is taken off right after the
    // constructor, before that string goes out of scope, and so that nothing later in the loop
    // adds to it.
    hv2_set_message_handler(keep_message, &messages);
    Origin o(c.georeferenced ? hv2_create_geotiff_origin(c.path.c_str(), -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0)
                             : hv2_create_tiff_origin(c.path.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UNKNOWN,
                                                      HV2_PIXEL_UNKNOWN, 0));
    hv2_set_message_handler(nullptr, nullptr);
    // A successful open must be silent as well as return an origin.
    if (*c.reason == '\0') {
      EXPECT_TRUE(o);
      EXPECT_EQ(messages, "");
      continue;
    }
    EXPECT_FALSE(o);
    // The whole text is compared, so this also proves that one failure yields exactly one line,
    // made of the prefix, the path as given and the reason.
    EXPECT_EQ(messages, "HV2-TIFF reader: " + c.path + " " + c.reason + "\n");
  }
  std::remove(empty.c_str());
  std::remove(text.c_str());
}

TEST(TiffOrigin, WorldFiles) {
  Origin o(
      hv2_create_tiff_worldfile_origin(fixture("world.tif").c_str(), 3003, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0));
  ASSERT_TRUE(o);
  double minx, miny, maxx, maxy, hres, vres;
  // The flags start at the opposite of what is expected (has at 0, geotiff at 1), so a getter that
  // leaves its output untouched fails the checks below.
  int srid = 0, has = 0, geotiff = 1;
  ASSERT_EQ(hv2_get_tiff_origin_extent(o.get(), &minx, &miny, &maxx, &maxy), 0);
  // The world file places the upper-left pixel's centre at (1000, 2000).
  EXPECT_DOUBLE_EQ(minx, 999.75);
  // Pixels are 0.5 wide, so the corner lies 0.25 outside the first centre: 1000 - 0.25 = 999.75
  // and 2000 + 0.25 = 2000.25. The image is 200 x 100, hence 999.75 + 200 * 0.5 = 1099.75 and
  // 2000.25 - 100 * 0.5 = 1950.25.
  EXPECT_DOUBLE_EQ(miny, 1950.25);
  EXPECT_DOUBLE_EQ(maxx, 1099.75);
  EXPECT_DOUBLE_EQ(maxy, 2000.25);
  hv2_get_tiff_origin_resolution(o.get(), &hres, &vres);
  EXPECT_DOUBLE_EQ(hres, 0.5);
  EXPECT_DOUBLE_EQ(vres, 0.5);
  hv2_get_tiff_origin_srid(o.get(), &srid);
  EXPECT_EQ(srid, 3003);
  hv2_tiff_origin_has_worldfile(o.get(), &has);
  EXPECT_EQ(has, 1);
  hv2_is_geotiff_origin(o.get(), &geotiff);
  EXPECT_EQ(geotiff, 0);
  // The path reported is that of the .tfw file beside the image, with the same base name.
  EXPECT_EQ(std::string(hv2_get_tiff_origin_worldfile_path(o.get())), fixture("world.tfw"));

  // Five lines lack the upper-left y: nothing is georeferenced.
  EXPECT_EQ(hv2_create_tiff_worldfile_origin(fixture("world_short.tif").c_str(), 3003, HV2_SAMPLE_UNKNOWN,
                                             HV2_PIXEL_UNKNOWN, 0),
            nullptr);
  // The general constructor is more lenient than the world file one: with the same short file it
  // still returns an origin, only without an SRID or a world file path. Callers that need a
  // position must therefore check the SRID getter's result.
  Origin fallback = open("world_short.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, HV2_TIFF_WORLDFILE);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(hv2_get_tiff_origin_srid(fallback.get(), &srid), -1);
  EXPECT_EQ(hv2_get_tiff_origin_worldfile_path(fallback.get()), nullptr);

  // Dropping the reference on a live origin turns its extent into pixel indexes. These run from 0
  // to the last column and row, so the 200 x 100 image gives 199 and 99 rather than 200 and 100,
  // and the SRID handed out becomes -1.
  ASSERT_EQ(hv2_set_tiff_origin_not_referenced(o.get()), 0);
  hv2_get_tiff_origin_extent(o.get(), &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(minx, 0);
  EXPECT_EQ(miny, 0);
  EXPECT_EQ(maxx, 199);
  EXPECT_EQ(maxy, 99);
  hv2_get_tiff_origin_srid(o.get(), &srid);
  EXPECT_EQ(srid, -1);
}

TEST(TiffOrigin, WorldFileParsing) {
  // `ok` is the parser's return value, 1 or 0. The numbers are only looked at when it is 1, so
  // refused rows carry zeros as filler.
  struct Case {
    const char *text;
    int ok;
    double x, y, hres, vres;
  } cases[] = {
      // The corner: half a pixel west and north of the centre that lines 5 and 6 give.
      {"0.5\n0\n0\n-0.5\n1000\n2000\n", 1, 999.75, 2000.25, 0.5, 0.5},
      {"  12,5 \t\r\n0\n0\n-0,25\r\n+1000.5\n-2000", 1, 994.25, -1999.875, 12.5, 0.25},
      {"1e-5\n0\n0\n-0.5\n1000\n2000\n", 0, 0, 0, 0, 0},
      {"1.2.3\n0\n0\n-0.5\n1000\n2000\n", 0, 0, 0, 0, 0},
      {"0.5\n0\n0\n-0.5\n1000\n", 0, 0, 0, 0, 0},
      {"0.5\nrotation\nignored\n-0.5\n1000\n2000\nmore\n", 1, 999.75, 2000.25, 0.5, 0.5},
      {"-\n0\n0\n-0.5\n1000\n2000\n", 0, 0, 0, 0, 0},
      {"5-\n0\n0\n-0.5\n1000\n2000\n", 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    FILE *f = std::tmpfile();
    std::fputs(c.text, f);
    // C requires a repositioning between writing and reading the same stream, and the parser is to
    // start at the first line.
    std::rewind(f);
    double x = 0, y = 0, h = 0, v = 0;
    EXPECT_EQ(hv2_parse_worldfile(f, &x, &y, &h, &v), c.ok);
    std::fclose(f);
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
    // The fourth line of the text is negative, as rows run southwards, but the vertical resolution
    // comes back positive: -0,25 gives 0.25.
    EXPECT_DOUBLE_EQ(h, c.hres);
    EXPECT_DOUBLE_EQ(v, c.vres);
  }
  // A line longer than 1023 characters is no number.
  FILE *f = std::tmpfile();
  // The five lines after the long one are valid, so only the first can cause the refusal.
  std::fputs((std::string(1100, '1') + "\n0\n0\n-0.5\n1000\n2000\n").c_str(), f);
  std::rewind(f);
  double x, y, h, v;
  EXPECT_EQ(hv2_parse_worldfile(f, &x, &y, &h, &v), 0);
  std::fclose(f);
}

TEST(TiffOrigin, TypeResolution) {
  // The first group of fields is what the caller asks for, and the `want_` group is what the
  // origin must settle on. With unknown types and 0 bands the two differ, since the file decides.
  // With an explicit request that is accepted they are equal.
  struct Case {
    const char *name;
    unsigned char sample, pixel, bands;
    bool accepted;
    // `conversion` is the number the origin reports for the step from stored to requested type. It
    // is 0 when the type is taken as stored, but also for the 8-bit palette asked for as 2-bit, so
    // 0 alone does not prove that the sample types are the same.
    unsigned char want_sample, want_pixel, want_bands, conversion;
  } cases[] = {
      {"rgb300_strip64_zip.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 0},
      {"rgb300_strip64_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, true, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE,
       1, 3},
      {"rgb300_strip64_zip.tif", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, false, 0, 0, 0, 0},
      {"rgb300_separate_zip.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3,
       0},
      {"gray_strip_lzw.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1,
       0},
      {"gray_strip_lzw.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, true, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 4},
      {"gray_strip_lzw.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, true, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, 6},
      {"palette_tile_zip.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1,
       0},
      {"palette_tile_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, true, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 7},
      {"palette_tile_zip.tif", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, true, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME,
       1, 2},
      {"palette_tile_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, false, 0, 0, 0, 0},  // not gray
      {"palette_tile_zip.tif", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1, true, HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1, 0},
      {"uint16_strip_lzma.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE,
       1, 0},
      {"uint16_strip_lzma.tif", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1, true, HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID,
       1, 0},
      {"uint16_strip_lzma.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1, true, HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1,
       37},
      {"uint16_strip_lzma.tif", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, false, 0, 0, 0, 0},
      {"float_tile_zip.tif", HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, true, HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1,
       0},
      {"float_tile_zip.tif", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1, true, HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1, 51},
      {"float_tile_zip.tif", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, true, HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1,
       56},
  };
  for (const Case &c : cases) {
    // The casts to int matter: an unsigned char would be streamed as a character, not as a number.
    SCOPED_TRACE(testing::Message() << c.name << " as " << int(c.sample) << "/" << int(c.pixel) << "/" << int(c.bands));
    Origin o = open(c.name, c.sample, c.pixel, c.bands);
    // A refused request yields no origin at all rather than one of another type, so the loop moves
    // on after checking that. An example is 16-bit grey asked for as 1-bit monochrome.
    ASSERT_EQ(o != nullptr, c.accepted);
    if (!o) continue;
    unsigned char st, pt, nb, conv;
    ASSERT_EQ(hv2_get_tiff_origin_forced_type(o.get(), &st, &pt, &nb), 0);
    EXPECT_EQ(st, c.want_sample);
    EXPECT_EQ(pt, c.want_pixel);
    EXPECT_EQ(nb, c.want_bands);
    hv2_get_tiff_origin_conversion(o.get(), &conv);
    EXPECT_EQ(conv, c.conversion);
  }
}

TEST(TiffOrigin, LayoutAccessors) {
  Origin tiled = open("rgb300_tile64_lzma.tif");
  ASSERT_TRUE(tiled);
  int flag = 0;
  unsigned int w, h, rps;
  unsigned char comp, st, pt, alias, nb;
  hv2_is_tiled_tiff_origin(tiled.get(), &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(hv2_get_tiff_origin_tile_size(tiled.get(), &w, &h), 0);
  EXPECT_EQ(w, 64u);
  // Rows per strip has no meaning for a tiled file, and the getter says so with -1 instead of
  // writing a number.
  EXPECT_EQ(hv2_get_tiff_origin_rows_per_strip(tiled.get(), &rps), -1);
  hv2_get_tiff_origin_compression(tiled.get(), &comp);
  EXPECT_EQ(comp, HV2_COMPRESSION_LZMA);
  Origin strips = open("rgb300_strip64_zip.tif");
  EXPECT_EQ(hv2_get_tiff_origin_rows_per_strip(strips.get(), &rps), 0);
  EXPECT_EQ(rps, 64u);
  hv2_get_tiff_origin_compression(strips.get(), &comp);
  EXPECT_EQ(comp, HV2_COMPRESSION_DEFLATE);
  EXPECT_EQ(hv2_get_tiff_origin_type(strips.get(), &st, &pt, &alias, &nb), 0);
  EXPECT_EQ(st, HV2_SAMPLE_UINT8);
  EXPECT_EQ(pt, HV2_PIXEL_RGB);
  EXPECT_EQ(nb, 3);
  Origin gray16 = open("uint16_strip_lzma.tif");
  EXPECT_EQ(hv2_get_tiff_origin_type(gray16.get(), &st, &pt, &alias, &nb), 0);
  EXPECT_EQ(pt, HV2_PIXEL_GRAYSCALE);
  // 16-bit grey samples could equally be grid values. The origin reports grey as the main kind and
  // datagrid as the alias, which is why the type table above accepts either request for this file.
  EXPECT_EQ(alias, HV2_PIXEL_DATAGRID);
  EXPECT_EQ(std::string(hv2_get_tiff_origin_path(strips.get())), fixture("rgb300_strip64_zip.tif"));
  // Null origins are tolerated in three ways: the path getter returns null, the size getter
  // returns -1, and the destroy call does nothing.
  EXPECT_EQ(hv2_get_tiff_origin_path(nullptr), nullptr);
  EXPECT_EQ(hv2_get_tiff_origin_size(nullptr, &w, &h), -1);
  EXPECT_EQ(open("no-such-file.tif"), nullptr);
  hv2_destroy_tiff_origin(nullptr);
}

// The corner tile at (256, 256) of every RGB layout: RGBA tiles and strips, separate planes
// in tiles and strips; 44 valid rows and columns, row 299 from the last strip's last row.
TEST(TiffOrigin, CornerTileOfEveryLayout) {
  // Tiles of 256 over an image of 300 leave a last row and column of tiles with only 300 - 256 =
  // 44 pixels in them, which is what the test aims at.
  Coverage cov(
      hv2_create_coverage("c", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  ASSERT_TRUE(cov);
  for (const char *name :
       {"rgb300_strip64_zip.tif", "rgb300_tile64_lzma.tif", "rgb300_separate_zip.tif", "rgb300_tile64_separate.tif"}) {
    SCOPED_TRACE(name);
    Origin o = open(name, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
    ASSERT_TRUE(o);
    // The two numbers are the row and column of the tile's upper-left pixel in the image, not tile
    // indexes. The final -1 forces no SRID.
    Raster tile(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 256, 256, -1));
    ASSERT_TRUE(tile);
    int mask_size = 0, size = 0;
    // The mask has one byte for each pixel, 1 inside the image and 0 outside. It has to exist here
    // because the tile is only partly covered.
    const unsigned char *mask = hv2_get_raster_mask(tile.get(), &mask_size);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask_size, 256 * 256);
    int ones = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const bool valid = y < 44 && x < 44;
        ASSERT_EQ(mask[y * 256 + x], valid ? 1 : 0) << y << "," << x;
        ones += mask[y * 256 + x];
      }
    // The total repeats the per-pixel check in one figure: 44 * 44 = 1936 valid pixels.
    EXPECT_EQ(ones, 44 * 44);
    const unsigned char *px = hv2_get_raster_pixels(tile.get(), &size);
    // Pixels come back interleaved, three bytes each, even from files with separate planes, so row
    // 43 and column 0 of the tile start at byte 3 * 43 * 256. That is image row 299 and column
    // 256, with red 43 and green 0.
    expect_pattern(px + 3 * (43 * 256 + 0), 299, 256);
    expect_pattern(px + 3 * (43 * 256 + 43), 299, 299);
    expect_pattern(px + 3 * (0 * 256 + 10), 256, 266);
    EXPECT_EQ(px[3 * (44 * 256 + 5)], 0);  // outside the image: zero
    Raster first(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 0, -1));
    ASSERT_TRUE(first);
    // A tile wholly inside the image carries no mask, so a null mask means that every pixel is
    // valid.
    EXPECT_EQ(hv2_get_raster_mask(first.get(), &mask_size), nullptr);
    px = hv2_get_raster_pixels(first.get(), &size);
    // Rows 63 and 64 lie on either side of the boundary between 64-row strips or tiles, where a
    // wrong offset would show first. Column 130 has green 128.
    for (unsigned y : {0u, 63u, 64u, 200u, 255u}) expect_pattern(px + 3 * (y * 256 + 130), y, 130);
  }
}

TEST(TiffOrigin, TileStartsAndCompatibility) {
  Coverage cov(
      hv2_create_coverage("c", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  Origin o = open("rgb300_strip64_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  EXPECT_EQ(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 300, -1), nullptr);  // not on the grid
  EXPECT_EQ(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 512, -1), nullptr);  // past the image
  // Rows are held to the grid just like columns: 100 is not a multiple of 256.
  EXPECT_EQ(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 100, 0, -1), nullptr);
  EXPECT_EQ(hv2_get_tile_from_tiff_origin(nullptr, o.get(), 0, 0, -1), nullptr);

  // Resolutions within one percent of the coverage's are compatible.
  const std::string dir = testing::TempDir() + "tiff_origin_compat";
  std::filesystem::create_directories(dir);
  // The image is copied so that the loop can write its own world file beside it without touching
  // the fixtures. Overwriting lets the test run again in the same directory.
  std::filesystem::copy_file(fixture("world.tif"), dir + "/w.tif", std::filesystem::copy_options::overwrite_existing);
  Coverage geo(
      hv2_create_coverage("g", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  hv2_set_coverage_georeference(geo.get(), 3003, 100, 100);
  // The bounds themselves count as compatible: 99 and 101 against 100 pass, and 101.5 does not.
  // 100 has to stay last, because the file from the final pass is read again below for the SRID
  // checks, where a wrong resolution would spoil the result.
  for (auto [res, want] : {std::pair{101.0, 1}, {99.0, 1}, {101.5, 0}, {100.0, 1}}) {
    SCOPED_TRACE(res);
    FILE *f = std::fopen((dir + "/w.tfw").c_str(), "w");
    // For these values %g prints plain decimals such as 101.5. That matters because the world file
    // parser refuses exponents.
    std::fprintf(f, "%g\n0\n0\n-%g\n1000\n2000\n", res, res);
    // The file must be closed before the origin is created, or the text may still sit in the
    // stream's buffer.
    std::fclose(f);
    Origin w(hv2_create_tiff_worldfile_origin((dir + "/w.tif").c_str(), 3003, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3));
    ASSERT_TRUE(w);
    EXPECT_EQ(hv2_eval_tiff_origin_compatibility(geo.get(), w.get(), -1), want);
  }
  Origin other(hv2_create_tiff_worldfile_origin((dir + "/w.tif").c_str(), 4326, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3));
  // The resolution is exact here, so the SRID alone decides: 4326 does not match 3003. Forcing
  // 3003 in the next call replaces the origin's own SRID and makes the pair compatible.
  EXPECT_EQ(hv2_eval_tiff_origin_compatibility(geo.get(), other.get(), -1), 0);
  EXPECT_EQ(hv2_eval_tiff_origin_compatibility(geo.get(), other.get(), 3003), 1);
  // Three results are possible: 1 for compatible, 0 for not, and -1 when the question cannot be
  // answered for lack of an origin.
  EXPECT_EQ(hv2_eval_tiff_origin_compatibility(geo.get(), nullptr, -1), -1);
  Coverage gray(
      hv2_create_coverage("y", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  EXPECT_EQ(hv2_eval_tiff_origin_compatibility(gray.get(), other.get(), -1), 0);
}

TEST(TiffOrigin, RegionsOfEveryReader) {
  // RGB read as grey: (int)(0.2126 R + 0.7152 G + 0.0722 B).
  Origin rgb = open("rgb300_tile64_lzma.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  ASSERT_TRUE(rgb);
  unsigned char *buf = nullptr;
  int size = 0;
  // The arguments are width 10 and height 5, then, after the type, row 100 and column 40. At one
  // byte per grey pixel that makes 50 bytes.
  ASSERT_EQ(hv2_read_tiff_origin_region(rgb.get(), 10, 5, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, 100, 40, &buf,
                                        &size, nullptr),
            0);
  EXPECT_EQ(size, 50);
  // The first pixel has red 100, green 40 and blue 100, so the sum is 21.26 + 28.608 + 7.22 =
  // 57.088, cut to 57. The result is truncated, not rounded.
  EXPECT_EQ(buf[0], static_cast<int>((0.2126 * 100 + 0.7152 * 40) + 0.0722 * 100));
  // Each region read hands over a newly allocated buffer that the caller releases with hv2_free.
  // It must go before `buf` is reused for the next read.
  hv2_free(buf);

  // 100 rows, strips of 64: row 99 is the last row of the second strip.
  Origin short_rgb = open("rgb300x100_strip64.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  ASSERT_EQ(hv2_read_tiff_origin_region(short_rgb.get(), 300, 100, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 0, 0, &buf,
                                        &size, nullptr),
            0);
  // The region is the full 300 pixels wide, so image row and buffer row agree. The second strip
  // holds only 36 rows, and row 99 proves that it is read to its end.
  for (unsigned row : {0u, 63u, 64u, 99u}) expect_pattern(buf + 3 * (row * 300 + 17), row, 17);
  hv2_free(buf);

  // Raw scanlines (16-bit grey): a region 10 rows past the bottom.
  Origin u16 = open("uint16_strip_lzma.tif");
  ASSERT_TRUE(u16);
  ASSERT_EQ(hv2_read_tiff_origin_region(u16.get(), 20, 20, HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE, 1, 70, 110, &buf,
                                        &size, nullptr),
            0);
  ASSERT_EQ(size, 20 * 20 * 2);
  std::vector<uint16_t> v(20 * 20);
  // Copied into a vector of uint16_t instead of casting the byte pointer, which avoids any
  // assumption about the buffer's alignment.
  std::memcpy(v.data(), buf, size);
  hv2_free(buf);
  for (int k = 0; k < 20; ++k)
    for (int c = 0; c < 20; ++c) {
      // The image is 120 x 80, so the region overhangs at the right as well as at the bottom. Only
      // its first 10 rows and 10 columns hold samples, and the rest must be zero.
      const bool inside = k < 10 && 110 + c < 120;
      // Samples count pixels in steps of 7 and wrap at 65536, as the cast does. The region starts
      // at (70 * 120 + 110) * 7 = 59570, while the image's last pixel gives 9599 * 7 = 67193,
      // stored as 1657.
      const uint16_t want = inside ? static_cast<uint16_t>(((70 + k) * 120 + 110 + c) * 7) : 0;
      ASSERT_EQ(v[k * 20 + c], want) << k << "," << c;
    }

  // Raw tiles with a sample conversion: FLOAT to INT8 saturates and truncates.
  Origin f32 = open("float_tile_zip.tif", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1);
  ASSERT_TRUE(f32);
  ASSERT_EQ(hv2_read_tiff_origin_region(f32.get(), 120, 80, HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1, 0, 0, &buf, &size,
                                        nullptr),
            0);
  // The indexes cover both ends and the change of sign: 161, 162 and 163 stand for -0.25, 0 and
  // 0.25, which all become 0, and 700 stands for 134.5, which is beyond the range.
  for (int i : {0, 1, 2, 161, 162, 163, 700, 9599}) {
    const double value = i * 0.25 - 40.5;
    EXPECT_EQ(static_cast<signed char>(buf[i]), hv2_clamp_int8(value)) << i;
  }
  // The loop above takes its expected values from hv2_clamp_int8 itself, so these literals pin the
  // result independently: -40.5 is cut to -40, and 2359.25 stops at 127.
  EXPECT_EQ(static_cast<signed char>(buf[0]), -40);
  EXPECT_EQ(static_cast<signed char>(buf[9599]), 127);
  hv2_free(buf);
}

TEST(TiffOrigin, PaletteFiles) {
  // Palette white, black, red, green; index = (row % 256) / 64 for the fixture's rows.
  Coverage mono(hv2_create_coverage("m", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_NONE, 100, 256, 256,
                                    nullptr));
  Origin o = open("palette_tile_zip.tif", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1);
  ASSERT_TRUE(o);
  Raster tile(hv2_get_tile_from_tiff_origin(mono.get(), o.get(), 0, 0, -1));
  ASSERT_TRUE(tile);
  // Converted to monochrome, the tile no longer needs the file's palette and carries none.
  EXPECT_EQ(hv2_get_raster_palette(tile.get()), nullptr);
  int size = 0;
  const unsigned char *px = hv2_get_raster_pixels(tile.get(), &size);
  EXPECT_EQ(px[0], 0);             // row 0: index 0, white
  // Even 1-bit samples take a whole byte each in the tile, so pixel (70, 3) is at 70 * 256 + 3. In
  // this kind 1 means black and 0 white.
  EXPECT_EQ(px[70 * 256 + 3], 1);  // row 70: index 1, black
  Origin as_rgb = open("palette_tile_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  unsigned char *buf = nullptr;
  // The region is one column wide and 80 rows high, so row n starts at byte 3 * n, and byte 210 is
  // row 70.
  ASSERT_EQ(hv2_read_tiff_origin_region(as_rgb.get(), 1, 80, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 0, 0, &buf, &size,
                                        nullptr),
            0);
  EXPECT_EQ(std::vector<int>(buf, buf + 3), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(std::vector<int>(buf + 3 * 70, buf + 3 * 71), (std::vector<int>{0, 0, 0}));
  hv2_free(buf);

  // Requested as 2-BIT PALETTE, the palette keeps only the colours in use.
  Coverage pal2(
      hv2_create_coverage("p", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  Origin compact = open("palette_tile_zip.tif", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1);
  ASSERT_TRUE(compact);
  Raster t2(hv2_get_tile_from_tiff_origin(pal2.get(), compact.get(), 0, 0, -1));
  ASSERT_TRUE(t2);
  unsigned short count = 0;
  // The palette is counted on the tile, not on the origin, since the colours in use depend on the
  // pixels read.
  hv2_get_palette_entries(hv2_get_raster_palette(t2.get()), &count);
  EXPECT_EQ(count, 2);  // 80 rows use indexes 0 and 1 only
  px = hv2_get_raster_pixels(t2.get(), &size);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[70 * 256], 1);
}

// The directory is made on demand and the files stay there after the run. A test that uses a name
// again overwrites the earlier file, so names must differ between files needed at the same time.
std::string scratch(const std::string &name) {
  const std::string dir = testing::TempDir() + "tiff_origin_made";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// Layouts no fixture tool here writes: made with libtiff itself, or with our destination.
TEST(TiffOrigin, OtherLayouts) {
  // 4-bit palette whose colour map mixes 16-bit (65535) and 8-bit (200) values.
  const std::string pal4 = scratch("pal4.tif");
  TIFF *t = TIFFOpen(pal4.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 4);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
  // libtiff reads as many colour map entries per channel as the bit depth allows, so 4 bits need
  // 16 in each vector even though the pixels use only indexes 0 to 2.
  std::vector<uint16_t> red(16, 0), green(16, 0), blue(16, 0);
  // 65280 is 255 * 256, so its high byte is 255, while 200 would become 0 if it were shifted like
  // the others.
  red[0] = 65535, green[1] = 200, blue[2] = 65280;
  TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  // Two pixels share a byte, the high half first: 0x01 holds indexes 0 and 1. Eight columns thus
  // take four bytes a row.
  unsigned char rows[2][4] = {{0x01, 0x20, 0x12, 0x00}, {0x22, 0x22, 0x11, 0x00}};
  TIFFWriteScanline(t, rows[0], 0, 0);
  TIFFWriteScanline(t, rows[1], 1, 0);
  // Closing writes the directory, so the file cannot be opened for reading before this.
  TIFFClose(t);
  Origin o(hv2_create_tiff_origin(pal4.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0));
  ASSERT_TRUE(o);
  unsigned char st, pt, nb, conv;
  hv2_get_tiff_origin_forced_type(o.get(), &st, &pt, &nb);
  hv2_get_tiff_origin_conversion(o.get(), &conv);
  EXPECT_EQ(st, HV2_SAMPLE_4_BIT);
  EXPECT_EQ(pt, HV2_PIXEL_PALETTE);
  EXPECT_EQ(nb, 1);
  EXPECT_EQ(conv, 0);
  Coverage cov(
      hv2_create_coverage("p", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  Raster tile(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 0, -1));
  ASSERT_TRUE(tile);
  unsigned short count = 0;
  unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
  ASSERT_EQ(hv2_get_palette_colors(hv2_get_raster_palette(tile.get()), &count, &r, &g, &b), 0);
  // All 16 entries survive, unlike the 8-bit palette asked for as 2-bit, which was reduced to its
  // colours in use.
  ASSERT_EQ(count, 16);
  EXPECT_EQ(r[0], 255);  // 65535 >> 8
  EXPECT_EQ(g[1], 200);  // an 8-bit value is taken as it is
  EXPECT_EQ(b[2], 255);
  hv2_free(r), hv2_free(g), hv2_free(b);

  // Separate planes of 32-bit floats are refused.
  const std::string fplanes = scratch("float_planes.tif");
  t = TIFFOpen(fplanes.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  float line[4] = {1, 2, 3, 4};
  TIFFWriteScanline(t, line, 0, 0);
  // In a file with separate planes the last argument names the plane, so the same four floats are
  // written once for each of the two samples.
  TIFFWriteScanline(t, line, 0, 1);
  TIFFClose(t);
  EXPECT_EQ(hv2_create_tiff_origin(fplanes.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0),
            nullptr);

  // Our own 16-bit RGB tiles (separate planes) and INT16 grids read back.
  const std::string rgb16 = scratch("rgb16.tif");
  hv2_tiff_destination *d = hv2_create_tiff_destination(rgb16.c_str(), 300, 20, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3,
                                                        nullptr, HV2_COMPRESSION_DEFLATE, 1, 256);
  ASSERT_NE(d, nullptr);
  // The 300 columns need two tiles, at 0 and 256. The second has 44 columns inside the image, and
  // all 20 rows fit in the first tile row.
  for (unsigned x = 0; x < 300; x += 256) {
    // The block comes from malloc and this test does not free it once hv2_create_raster has it.
    // The same goes for the rows of the INT16 grid below.
    auto *px = static_cast<uint16_t *>(std::malloc(256 * 256 * 3 * 2));
    // Every sample encodes its own place: column * 100 + band * 7 + row * 3. The largest, in the
    // corner of the second tile, is 51100 + 14 + 765 = 51879, so nothing wraps in 16 bits.
    for (unsigned i = 0; i < 256 * 256; ++i)
      for (unsigned band = 0; band < 3; ++band)
        px[3 * i + band] = static_cast<uint16_t>((x + i % 256) * 100 + band * 7 + (i / 256) * 3);
    hv2_raster *tile16 = hv2_create_raster(256, 256, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3,
                                           reinterpret_cast<unsigned char *>(px), 256 * 256 * 6, nullptr, nullptr, 0,
                                           nullptr);
    ASSERT_NE(tile16, nullptr);
    ASSERT_EQ(hv2_write_tiff_tile(d, tile16, 0, x), 0);
    hv2_destroy_raster(tile16);
  }
  // The file is read back only after the destination has been finished and destroyed, with the
  // result of finishing checked first.
  ASSERT_EQ(hv2_finish_tiff_destination(d), 0);
  hv2_destroy_tiff_destination(d);
  Origin o16(hv2_create_tiff_origin(rgb16.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3));
  ASSERT_TRUE(o16);
  unsigned char *buf = nullptr;
  int size = 0;
  // Ten columns from 290 reach the right edge exactly, and four rows from 18 run two rows past the
  // bottom of the 20-row image.
  ASSERT_EQ(hv2_read_tiff_origin_region(o16.get(), 10, 4, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, 18, 290, &buf, &size,
                                        nullptr),
            0);
  std::vector<uint16_t> v(10 * 4 * 3);
  std::memcpy(v.data(), buf, size);
  hv2_free(buf);
  EXPECT_EQ(v[0], 290 * 100 + 18 * 3);               // row 18, column 290, red
  // Pixel 9 is the last of the first row and offset 2 is its blue band: 29900 + 14 + 54 = 29968.
  // It lies in the second tile, in column 43.
  EXPECT_EQ(v[3 * 9 + 2], 299 * 100 + 14 + 18 * 3);  // column 299, blue
  EXPECT_EQ(v[3 * 10], 290 * 100 + 19 * 3);          // row 19
  EXPECT_EQ(v[3 * 20], 0);                           // row 20 lies past the image
  EXPECT_EQ(v[3 * 39 + 1], 0);

  const std::string grid = scratch("int16.tif");
  d = hv2_create_tiff_destination(grid.c_str(), 4, 2, HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, nullptr,
                                  HV2_COMPRESSION_LZW, 0, 0);
  ASSERT_NE(d, nullptr);
  const int16_t values[2][4] = {{-5, 300, -32768, 32767}, {0, 1, -1, 255}};
  // The grid is written in strips, one raster of a single row at a time, with y as the row it goes
  // to. Four INT16 samples make the 8 bytes.
  for (unsigned y = 0; y < 2; ++y) {
    auto *row = static_cast<unsigned char *>(std::malloc(8));
    std::memcpy(row, values[y], 8);
    hv2_raster *r16 =
        hv2_create_raster(4, 1, HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, row, 8, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(hv2_write_tiff_scanlines(d, r16, y), 0);
    hv2_destroy_raster(r16);
  }
  ASSERT_EQ(hv2_finish_tiff_destination(d), 0);
  hv2_destroy_tiff_destination(d);
  Origin as_float(
      hv2_create_tiff_origin(grid.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1));
  ASSERT_TRUE(as_float);
  hv2_get_tiff_origin_conversion(as_float.get(), &conv);
  EXPECT_EQ(conv, 20);
  ASSERT_EQ(hv2_read_tiff_origin_region(as_float.get(), 4, 2, HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, 0, 0, &buf,
                                        &size, nullptr),
            0);
  std::vector<float> f(8);
  std::memcpy(f.data(), buf, 32);
  hv2_free(buf);
  // Exact comparison is right here, as a float holds each 16-bit integer without loss.
  EXPECT_EQ(f, (std::vector<float>{-5, 300, -32768, 32767, 0, 1, -1, 255}));
  Origin as_u8(hv2_create_tiff_origin(grid.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1));
  ASSERT_TRUE(as_u8);
  ASSERT_EQ(hv2_read_tiff_origin_region(as_u8.get(), 4, 2, HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1, 1, 0, &buf, &size,
                                        nullptr),
            0);
  // The read starts at row 1, so the first four bytes are the second row: -1 saturates to 0 and
  // 255 just fits. The second row asked for is past the image and is not looked at.
  EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{0, 1, 0, 255}));
  hv2_free(buf);
  ASSERT_EQ(hv2_read_tiff_origin_region(as_u8.get(), 4, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1, 0, 0, &buf, &size,
                                        nullptr),
            0);
  // The other values of the row saturate too: 300 and 32767 give 255, and -32768 gives 0.
  EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{0, 255, 0, 255}));  // -5 saturates to 0
  hv2_free(buf);
}

TEST(TiffOrigin, Clamps) {
  EXPECT_EQ(hv2_clamp_uint8(-3.7), 0);
  // Fractions are dropped towards zero, not rounded: 254.9 gives 254, and below, -5.9 gives -5.
  EXPECT_EQ(hv2_clamp_uint8(254.9), 254);
  EXPECT_EQ(hv2_clamp_uint8(300), 255);
  EXPECT_EQ(hv2_clamp_int16(-40000), -32768);
  EXPECT_EQ(hv2_clamp_int16(-5.9), -5);
  EXPECT_EQ(hv2_clamp_int8(3.99), 3);
  EXPECT_EQ(hv2_clamp_int8(-128.5), -128);
  EXPECT_EQ(hv2_clamp_uint16(70000), 65535);
  // The minimum is written as a subtraction because 2147483648 does not fit an int, so its
  // negation would have a wider type.
  EXPECT_EQ(hv2_clamp_int32(-3e10), -2147483647 - 1);
  EXPECT_EQ(hv2_clamp_int32(3e10), 2147483647);
  EXPECT_EQ(hv2_clamp_uint32(5e9), 4294967295u);
  EXPECT_EQ(hv2_clamp_uint32(-1), 0u);
  // NaN fails every comparison, so range checks alone let it through, and casting it to an integer
  // is undefined in C++. The clamps must give 0 for it.
  EXPECT_EQ(hv2_clamp_uint8(std::nan("")), 0);
  EXPECT_EQ(hv2_clamp_int32(std::nan("")), 0);
}

// A little-endian TIFF written byte by byte: the tags given (one SHORT or LONG value each), in
// tag order, and `data_bytes` of pixel bytes at offset 8 (StripOffsets or TileOffsets point
// there when given as 0).
std::string raw_tiff(const std::string &name, std::vector<std::pair<uint16_t, uint32_t>> tags, uint32_t data_bytes) {
  std::vector<hv2test::TiffTag> written;
  for (auto [tag, value] : tags) {
    const bool offsets = tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS;
    // Offsets and byte counts are written as LONG (type 4), as is a value too big for 16 bits. The
    // rest are SHORT (type 3).
    const bool wide = offsets || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS || value > 65535;
    // Only an offset of 0 is replaced, by 8, the first byte after the TIFF header. A 0 in any
    // other tag is kept, which the case of an image without columns depends on.
    written.push_back({tag, static_cast<uint16_t>(wide ? 4 : 3), offsets && value == 0 ? 8 : value});
  }
  const std::vector<unsigned char> out = hv2test::little_tiff(written, std::vector<unsigned char>(data_bytes, 0x55));
  const std::string path = scratch(name);
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return path;
}

// Refusals that once said nothing: each is one line naming what the file is. libtiff itself
// refuses images of no pixels and palettes of fewer than 8 bits without a colour map (the
// reason is then in its words), and reads an 8-bit one as grey.
TEST(TiffOrigin, LayoutRefusalsSayWhy) {
  using Tags = std::vector<std::pair<uint16_t, uint32_t>>;
  // The sound base that most cases alter: 4 x 2 pixels of one byte, hence a strip of 8 bytes.
  const Tags gray8 = {{TIFFTAG_IMAGEWIDTH, 4},      {TIFFTAG_IMAGELENGTH, 2},  {TIFFTAG_BITSPERSAMPLE, 8},
                      {TIFFTAG_COMPRESSION, 1},     {TIFFTAG_PHOTOMETRIC, 1},  {TIFFTAG_STRIPOFFSETS, 0},
                      {TIFFTAG_SAMPLESPERPIXEL, 1}, {TIFFTAG_ROWSPERSTRIP, 2}, {TIFFTAG_STRIPBYTECOUNTS, 8}};
  // Returns a changed copy, so calls can be nested and the base stays as it is. A tag already
  // present gets the new value and a missing one is added.
  auto with = [](Tags tags, uint16_t tag, uint32_t value) {
    bool found = false;
    for (auto &t : tags)
      if (t.first == tag) t.second = value, found = true;
    if (!found) tags.push_back({tag, value});
    // TIFF wants directory entries in ascending tag order, and an added tag was put at the end.
    // Pairs sort by their first member, the tag.
    std::sort(tags.begin(), tags.end());
    return tags;
  };
  // Separate planes of 4-bit samples: two planes of one strip each.
  Tags planes4 = {{TIFFTAG_IMAGEWIDTH, 4},      {TIFFTAG_IMAGELENGTH, 2},  {TIFFTAG_BITSPERSAMPLE, 4},
                  {TIFFTAG_COMPRESSION, 1},     {TIFFTAG_PHOTOMETRIC, 1},  {TIFFTAG_STRIPOFFSETS, 0},
                  {TIFFTAG_SAMPLESPERPIXEL, 1}, {TIFFTAG_ROWSPERSTRIP, 2}, {TIFFTAG_STRIPBYTECOUNTS, 4},
                  {TIFFTAG_PLANARCONFIG, 2}};
  const struct {
    const char *what;
    std::string path;
    const char *reason;
  } cases[] = {
      {"no columns", raw_tiff("cols0.tif", with(gray8, TIFFTAG_IMAGEWIDTH, 0), 8),
       "is a damaged TIFF file: TIFFScanlineSize64: Computed scanline size is zero"},
      {"4-bit palette without colour map",
       raw_tiff("nomap4.tif", with(with(gray8, TIFFTAG_PHOTOMETRIC, 3), TIFFTAG_BITSPERSAMPLE, 4), 8),
       "is a damaged TIFF file: MissingRequired: TIFF directory is missing required \"Colormap\" field"},
      {"2-bit palette without colour map",
       raw_tiff("nomap2.tif", with(with(gray8, TIFFTAG_PHOTOMETRIC, 3), TIFFTAG_BITSPERSAMPLE, 2), 8),
       "is a damaged TIFF file: MissingRequired: TIFF directory is missing required \"Colormap\" field"},
      {"separate planes of 4-bit grey", raw_tiff("planes4.tif", planes4, 8),
       "stores its bands in separate planes of 4-bit samples of sample format 1"},
      {"separate planes of 32-bit floats",
       raw_tiff("planes32.tif",
                with(with(with(planes4, TIFFTAG_BITSPERSAMPLE, 32), TIFFTAG_SAMPLEFORMAT, 3), TIFFTAG_STRIPBYTECOUNTS,
                     32),
                64),
       "stores its bands in separate planes of 32-bit samples of sample format 3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string messages;
    hv2_set_message_handler(keep_message, &messages);
    Origin o(hv2_create_tiff_origin(c.path.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0));
    hv2_set_message_handler(nullptr, nullptr);
    EXPECT_FALSE(o);
    // rfind at position 0 is a test for "begins with". Only the start is compared, and the count
    // of newlines below makes sure that no second line follows.
    EXPECT_EQ(messages.rfind("HV2-TIFF reader: " + c.path + " " + c.reason, 0), 0u) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  }
  Origin gray(hv2_create_tiff_origin(raw_tiff("nomap8.tif", with(gray8, TIFFTAG_PHOTOMETRIC, 3), 8).c_str(),
                                     HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1));
  EXPECT_TRUE(gray);
  // An unknown georeferencing mode.
  std::string messages;
  hv2_set_message_handler(keep_message, &messages);
  const std::string good = fixture("geo_utm32n.tif");
  // The file itself opens under the default mode, so the message can only be about the mode.
  EXPECT_EQ(hv2_create_tiff_origin(good.c_str(), 7, -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0), nullptr);
  hv2_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(messages, "HV2-TIFF reader: " + good + " cannot be read under the unknown georeferencing mode 7\n");
}

// The region and tile readers give one line each, named after the call.
TEST(TiffOrigin, RegionAndTileRefusalsReportOnce) {
  Coverage cov(
      hv2_create_coverage("c", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  Coverage gray(
      hv2_create_coverage("y", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr));
  Origin o = open("rgb300_strip64_zip.tif", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  ASSERT_TRUE(o);
  unsigned width = 0, height = 0;
  ASSERT_EQ(hv2_get_tiff_origin_size(o.get(), &width, &height), 0);
  // The size is taken from the origin instead of being typed in, so the expected message follows
  // the fixture.
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Each call returns true when it was refused. The lambdas refer to the coverages and the origin
  // by reference, so they may only run while those are alive, and wrapping a tile in Raster frees
  // it if one is returned against expectation.
  const struct {
    const char *what;
    std::function<bool()> call;  // true: it failed
    std::string message;
  } cases[] = {
      {"tile off the grid", [&] { return !Raster(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 300, -1)); },
       "hv2_get_tile_from_tiff_origin: row 0, column 300 are not on the coverage's grid of 256 x 256 tiles\n"},
      {"tile past the image", [&] { return !Raster(hv2_get_tile_from_tiff_origin(cov.get(), o.get(), 0, 512, -1)); },
       "hv2_get_tile_from_tiff_origin: row 0, column 512 lie outside the image of " + size + " pixels\n"},
      {"tile without coverage", [&] { return !Raster(hv2_get_tile_from_tiff_origin(nullptr, o.get(), 0, 0, -1)); },
       "hv2_get_tile_from_tiff_origin: missing coverage\n"},
      {"tile of another kind", [&] { return !Raster(hv2_get_tile_from_tiff_origin(gray.get(), o.get(), 0, 0, -1)); },
       "hv2_get_tile_from_tiff_origin: " + fixture("rgb300_strip64_zip.tif") +
           " does not match the coverage's pixel kind, reference system or resolution\n"},
      {"region of no columns",
       [&] {
         unsigned char *buf = nullptr;
         int n = 0;
         return hv2_read_tiff_origin_region(o.get(), 0, 4, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 0, 0, &buf, &n,
                                            nullptr) != 0;
       },
       "hv2_read_tiff_origin_region: a region of 0 x 4 pixels of 3 bands holds no samples\n"},
      {"region without output",
       [&] {
         return hv2_read_tiff_origin_region(o.get(), 4, 4, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 0, 0, nullptr, nullptr,
                                            nullptr) != 0;
       },
       "hv2_read_tiff_origin_region: missing output argument\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string messages;
    hv2_set_message_handler(keep_message, &messages);
    EXPECT_TRUE(c.call());
    hv2_set_message_handler(nullptr, nullptr);
    // An exact match shows that the refusal is reported once, although the tile reader may rely on
    // other checks on the way. These messages start with the function's name, not with the prefix
    // used when a file is opened.
    EXPECT_EQ(messages, c.message);
  }
}

}  // namespace
