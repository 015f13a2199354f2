// Reading coverages back: level choice, the fills, the tile copy on every pixel type and the
// extent readers over a 3x3-tile mosaic stored with the tile encoder and plain INSERTs.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "coverage_db_fixture.h"

namespace {

// Output rows run south from kY1 while northings grow north, so row y of an image has its upper
// edge at kY1 - y * resolution and column x has its left edge at kX0 + x * resolution.
constexpr double kX0 = 10.0, kY1 = 50.0;              // north-west corner of every test coverage
constexpr unsigned kTile = 256;                       // the smallest tile a coverage takes
// kB is 768 - 40 = 728, so the third tile column holds 728 - 512 = 216 image columns and 40 of
// padding. kH is 364, exactly half, and its second tile holds 108 columns. Changing the 40 to an
// odd number would break the 2:1 relation the level 1 reads rely on.
constexpr unsigned kB = 3 * kTile - 40, kH = kB / 2;  // mosaic sides at levels 0 and 1

using covtest::CoverageDb;

// Cuts a w x h image (bps bytes per band sample) into a tile at column tx, row ty of kTile,
// padding outside the image with zeros.
std::vector<unsigned char> cut(const std::vector<unsigned char> &img, unsigned w, unsigned h, unsigned bands,
                               unsigned bps, unsigned tx, unsigned ty) {
  // One interleaved pixel, all bands together, is the unit of the copy. For four UINT16 bands it
  // is 8 bytes.
  const size_t pix = static_cast<size_t>(bands) * bps;
  std::vector<unsigned char> t(kTile * kTile * pix, 0);
  for (unsigned r = 0; r < kTile; r++)
    for (unsigned c = 0; c < kTile; c++) {
      // Tile cell (c, r) is turned into image coordinates before the bounds check. In tile column
      // 2, c = 215 gives x = 727, the last image column, and c = 216 gives x = 728, which stays
      // zero.
      const unsigned x = tx * kTile + c, y = ty * kTile + r;
      if (x < w && y < h) std::memcpy(&t[(r * kTile + c) * pix], &img[(static_cast<size_t>(y) * w + x) * pix], pix);
    }
  return t;
}

// A base mosaic of 3x3 tiles (the last row and column partly filled) at resolution 1 and its
// half at resolution 2 (every other pixel) in 2x2 tiles, stored as levels 0 and 1. Level 1 is
// stored only for the kinds whose reduced tiles keep the base level's lossless encoding.
struct Mosaic {
  // Both images are filled by store(), packed without row padding, and serve as the expected bytes
  // of the reads. half is computed for every kind, also for those whose level 1 tiles are not
  // stored, so check has_half() before comparing a read with it.
  std::vector<unsigned char> base, half;
  static bool has_half(const covtest::Kind &k) {
    return k.pixel == HV2_PIXEL_DATAGRID || k.pixel == HV2_PIXEL_MULTIBAND || k.sample == HV2_SAMPLE_UINT16;
  }
  // Writes the level rows and tiles into a coverage that create() has already set up; the tests
  // call it before open(). The compression must be lossless for the kind, since the tests compare
  // the read bytes with base and half exactly.
  void store(CoverageDb &c, const covtest::Kind &k, unsigned char comp) {
    const unsigned bps = static_cast<unsigned>(covtest::sample_bytes(k.sample)), pix = bps * k.bands;
    base = covtest::make_pixels(k, kB, kB, 17);
    half.assign(static_cast<size_t>(kH) * kH * pix, 0);
    // Pixel (x, y) of half is pixel (2x, 2y) of base, picked and not averaged, so it also holds
    // for palette indices. The largest source column is 2 * 363 = 726, inside the 728 of the base.
    for (size_t y = 0; y < kH; y++)
      for (size_t x = 0; x < kH; x++) std::memcpy(&half[(y * kH + x) * pix], &base[(y * 2 * kB + x * 2) * pix], pix);
    c.level(0, 1.0);
    c.level(1, 2.0);
    // Ids run on row by row over both levels: 1 to 9 for the base and, where stored, 10 to 13 for
    // the half. TileWithoutDataIsSkippedAndReported depends on this order when it deletes ids 1
    // and 5, the north-west and the centre tile.
    long long id = 1;
    for (unsigned ty = 0; ty < 3; ty++)
      for (unsigned tx = 0; tx < 3; tx++) {
        hv2_raster *r = covtest::make_raster(k, kTile, kTile, cut(base, kB, kB, k.bands, bps, tx, ty), nullptr);
        // The position passed is the tile's north-west corner. At resolution 1 a tile spans 256
        // units, so column 2 starts at 10 + 512 = 522 and row 1 has its north edge at 50 - 256 =
        // -206.
        c.tile(id++, 0, 1.0, kX0 + tx * kTile, kY1 - ty * kTile, r, comp);
        hv2_destroy_raster(r);
      }
    // The kind check sits in the loop condition, so a kind without a stored half writes no level 1
    // tile although its level row exists.
    for (unsigned ty = 0; ty < 2 && has_half(k); ty++)
      for (unsigned tx = 0; tx < 2; tx++) {
        hv2_raster *r = covtest::make_raster(k, kTile, kTile, cut(half, kH, kH, k.bands, bps, tx, ty), nullptr);
        // A level 1 pixel is 2 units wide, so tile corners lie 512 units apart. Both levels
        // therefore start at the same north-west corner and cover the same ground.
        c.tile(id++, 1, 2.0, kX0 + tx * kTile * 2, kY1 - ty * kTile * 2, r, comp);
        hv2_destroy_raster(r);
      }
  }
};

// The window of an image starting at column x0, row y0.
std::vector<unsigned char> window(const std::vector<unsigned char> &img, unsigned w, unsigned pix, unsigned x0,
                                  unsigned y0, unsigned ww, unsigned wh) {
  // Rows are appended one after another, so the result is packed like a read buffer. Nothing is
  // clipped: the caller must keep x0 + ww and y0 + wh within the image.
  std::vector<unsigned char> out;
  for (unsigned y = 0; y < wh; y++)
    out.insert(out.end(), img.begin() + (static_cast<size_t>(y0 + y) * w + x0) * pix,
               img.begin() + (static_cast<size_t>(y0 + y) * w + x0 + ww) * pix);
  return out;
}

// Reads w x h pixels whose extent is worked out from the north-west corner: maxx is minx + w * res
// and miny is maxy - h * res. The result is empty when the read fails, and the code goes to *rc, 0
// for success. A palette returned through pal belongs to the caller, who destroys it.
std::vector<unsigned char> read(CoverageDb &c, unsigned w, unsigned h, double minx, double maxy, double res,
                                unsigned char out_pixel, int *rc, hv2_palette **pal = nullptr) {
  // The null start keeps the std::free below harmless when a failed read hands out no buffer.
  unsigned char *buf = nullptr;
  int size = 0;
  *rc = hv2_get_raw_raster_data(c.db, c.cvg, w, h, minx, maxy - h * res, minx + w * res, maxy, res, res, &buf, &size,
                                pal, out_pixel);
  std::vector<unsigned char> out;
  // buf and size are used only after a successful read; the bytes are copied so the vector
  // outlives the C buffer.
  if (*rc == 0) out.assign(buf, buf + size);
  std::free(buf);
  return out;
}

TEST(CoverageRead, LevelChoiceWithinOnePercentLastMatchWins) {
  CoverageDb c;
  const covtest::Kind g{"g", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  c.create(g, HV2_COMPRESSION_PNG);
  // After the level number the row holds four x/y pairs, the resolutions at 1:1, 1:2, 1:4 and 1:8.
  // NULL marks a scale the level does not have, as with the 1:8 pair here.
  c.exec("INSERT INTO g_levels VALUES (0, 1.0, 1.0, 2.0, 2.0, 4.0, 4.0, NULL, NULL)");
  // 2.0 is both this level's 1:1 and level 0's 1:2 resolution. The overlap is deliberate: the 2.0
  // case can then tell which of two matching levels is chosen.
  c.exec("INSERT INTO g_levels VALUES (1, 2.0, 2.0, NULL, NULL, 8.0, 8.0, 16.0, 16.0)");
  c.exec("INSERT INTO g_levels VALUES (2, 3.0, 3.0, NULL, NULL, NULL, NULL, NULL, NULL)");
  c.open();
  ASSERT_NE(c.cvg, nullptr);
  struct Case {
    // x and y must both match the same stored pair. The request 1.0 x 2.0 is refused although each
    // number occurs in the table, and 16.1 is accepted because it is 0.1 from 16.0, less than the
    // 0.16 that one percent allows.
    double x, y;
    int rc, level, scale;
    double got;
  } cases[] = {
      {1.0, 1.0, 0, 0, HV2_SCALE_1_1, 1.0},
      {1.01, 0.99, 0, 0, HV2_SCALE_1_1, 1.0},
      {1.0101, 1.0, -1, 0, 0, 0},
      {0.9899, 1.0, -1, 0, 0, 0},
      {2.0, 2.0, 0, 1, HV2_SCALE_1_1, 2.0},  // level 0 at 1:2 matches too: level 1 comes later
      {4.0, 4.0, 0, 0, HV2_SCALE_1_4, 4.0},
      {16.1, 16.1, 0, 1, HV2_SCALE_1_8, 16.0},
      {6.0, 6.0, -1, 0, 0, 0},  // level 2 has no 1:2 pair
      {1.0, 2.0, -1, 0, 0, 0},
  };
  for (const Case &k : cases) {
    // The resolutions are passed by address and overwritten with the stored values: 16.1 comes
    // back as 16.0. Working on copies leaves the case table as it is.
    double x = k.x, y = k.y;
    // 99 is a level that no case expects, so a call that reports success without setting the level
    // is noticed.
    unsigned char level = 99, scale = 0;
    EXPECT_EQ(hv2_find_matching_resolution(c.db, c.cvg, &x, &y, &level, &scale), k.rc) << k.x;
    // After a refusal only the return code is checked; the outputs carry no promise there.
    if (k.rc != 0) continue;
    EXPECT_EQ(level, k.level) << k.x;
    EXPECT_EQ(scale, k.scale) << k.x;
    EXPECT_EQ(x, k.got);
    EXPECT_EQ(y, k.got);
  }
  hv2_coverage *nameless = nullptr;
  double x = 1, y = 1;
  unsigned char l, s;
  EXPECT_EQ(hv2_find_matching_resolution(c.db, nameless, &x, &y, &l, &s), -1);
  // A read at a resolution no level has says so.
  testing::internal::CaptureStderr();
  int rc = 0;
  // 6.0 would be the 1:2 resolution of level 2, but that pair is NULL, so the lookup finds nothing
  // and the read fails. The call has to stay between the start and the end of the capture, because
  // the whole stderr text is compared.
  EXPECT_TRUE(read(c, 4, 4, 0, 4 * 6.0, 6.0, HV2_PIXEL_GRAYSCALE, &rc).empty());
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hv2_get_raw_raster_data: coverage \"g\" stores no level at the resolution 6 x 6\n");
}

TEST(CoverageRead, Fills) {
  // The buffer is 2 x 2 pixels of three one-byte samples. It starts at 0xEE, a value no fill here
  // produces, so a byte left unwritten would show.
  std::vector<unsigned char> buf(4 * 3, 0xEE);
  hv2_pixel *one = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  hv2_set_pixel_sample_uint8(one, 0, 7);
  // A one-band pixel cannot fill a three-band buffer: its 7 is not spread over the bands, the
  // whole buffer becomes 0.
  hv2_fill_raw_buffer_no_data(buf.data(), 2, 2, HV2_SAMPLE_UINT8, 3, one);
  EXPECT_EQ(buf, std::vector<unsigned char>(12, 0));
  hv2_pixel *three = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(three, b, static_cast<unsigned char>(b + 1));
  hv2_fill_raw_buffer_no_data(buf.data(), 2, 2, HV2_SAMPLE_UINT8, 3, three);
  EXPECT_EQ(buf, (std::vector<unsigned char>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
  // An unknown sample code is filled one byte per sample.
  hv2_fill_raw_buffer_no_data(buf.data(), 2, 2, 0x77, 3, three);
  EXPECT_EQ(buf, (std::vector<unsigned char>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));

  // Palette indices take one byte per pixel even for 4-bit samples, so 3 x 2 pixels need 6 bytes
  // and index 9 is stored as a plain 9, not packed.
  std::vector<unsigned char> idx(6, 0xEE);
  hv2_pixel *pal = hv2_create_pixel(HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1);
  hv2_set_pixel_sample_4bit(pal, 9);
  hv2_fill_palette_no_data_buffer(idx.data(), 3, 2, pal);
  EXPECT_EQ(idx, std::vector<unsigned char>(6, 9));
  // The GRAYSCALE pixel holds 7, yet the indices become 0: a pixel of another type is not taken as
  // an index, and the fill falls back to 0.
  hv2_fill_raw_palette_buffer_no_data(idx.data(), 3, 2, one);  // not a PALETTE pixel
  EXPECT_EQ(idx, std::vector<unsigned char>(6, 0));
  hv2_destroy_pixel(one);
  hv2_destroy_pixel(three);
  hv2_destroy_pixel(pal);
}

// Sets band b of a pixel from the sample's bytes.
void set_sample(hv2_pixel *p, unsigned char sample, unsigned b, const unsigned char *src) {
  // Only the UINT8 and UINT16 setters take a band number; the other sample types are set on their
  // single band, and b is ignored for them.
  const auto band = static_cast<unsigned char>(b);
  switch (sample) {
    case HV2_SAMPLE_1_BIT: hv2_set_pixel_sample_1bit(p, src[0]); break;
    case HV2_SAMPLE_2_BIT: hv2_set_pixel_sample_2bit(p, src[0]); break;
    case HV2_SAMPLE_4_BIT: hv2_set_pixel_sample_4bit(p, src[0]); break;
    case HV2_SAMPLE_INT8: hv2_set_pixel_sample_int8(p, static_cast<signed char>(src[0])); break;
    case HV2_SAMPLE_UINT8: hv2_set_pixel_sample_uint8(p, band, src[0]); break;
    case HV2_SAMPLE_INT16: {
      // The samples lie in a byte vector with no promised alignment, so multi-byte values are
      // copied out with memcpy and not read through a cast pointer.
      int16_t v;
      std::memcpy(&v, src, 2);
      hv2_set_pixel_sample_int16(p, v);
      break;
    }
    case HV2_SAMPLE_UINT16: {
      uint16_t v;
      std::memcpy(&v, src, 2);
      hv2_set_pixel_sample_uint16(p, band, v);
      break;
    }
    case HV2_SAMPLE_INT32: {
      int32_t v;
      std::memcpy(&v, src, 4);
      hv2_set_pixel_sample_int32(p, v);
      break;
    }
    case HV2_SAMPLE_UINT32: {
      uint32_t v;
      std::memcpy(&v, src, 4);
      hv2_set_pixel_sample_uint32(p, v);
      break;
    }
    case HV2_SAMPLE_FLOAT: {
      float v;
      std::memcpy(&v, src, 4);
      hv2_set_pixel_sample_float(p, v);
      break;
    }
    // Any code not listed above is read as an 8-byte double, so a new sample type needs its own
    // case or src would be read with the wrong width.
    default: {
      double v;
      std::memcpy(&v, src, 8);
      hv2_set_pixel_sample_double(p, v);
    }
  }
}

// Tile copy on every pixel type: a tile with a mask placed at a sub-pixel offset, wholly
// inside, clipped at the south-east corner, and against the no-data pixel.
TEST(CoverageRead, TileCopyEveryPixelType) {
  for (const covtest::Kind &k : covtest::kinds()) {
    SCOPED_TRACE(k.name);
    const unsigned pix = static_cast<unsigned>(covtest::sample_bytes(k.sample)) * k.bands;
    const std::vector<unsigned char> px = covtest::make_pixels(k, kTile, kTile, 3),
                                     mask = covtest::make_mask(kTile, kTile, 4);
    hv2_raster *tile = covtest::make_raster(k, kTile, kTile, px, &mask);
    ASSERT_NE(tile, nullptr);
    struct Place {
      int dx, dy;  // tile corner in output pixels (east, south)
    } places[] = {{2, 3}, {10, 12}, {-5, -7}};
    for (const Place &p : places) {
      // The output is much smaller than the 256-pixel tile, so the copy has to clip. Corner (10,
      // 12) fills columns 10 to 19 and rows 12 to 19 only; corner (-5, -7) drops the first five
      // tile columns and seven tile rows.
      const unsigned W = 20, H = 20;
      // want starts as a copy of the marker bytes, so the comparison also proves that pixels
      // outside the tile or under a zero mask are not touched.
      std::vector<unsigned char> out(W * H * pix, 0xA5), want = out;
      // A quarter pixel east and south of the whole-pixel corner: the centres stay in their pixel.
      const double tminx = 100.0 + (p.dx + 0.25) * 0.5, tmaxy = 200.0 - (p.dy + 0.25) * 0.5;
      ASSERT_EQ(hv2_copy_tile_pixels(tile, out.data(), W, H, k.sample, k.bands, 0.5, 0.5, 100.0, 200.0, tminx, tmaxy,
                                     nullptr, nullptr, nullptr),
                1);
      for (unsigned r = 0; r < kTile; r++)
        for (unsigned c = 0; c < kTile; c++) {
          // A centre a quarter pixel west (north) of the edge lies outside the buffer.
          const int x = p.dx + static_cast<int>(c), y = p.dy + static_cast<int>(r);
          if (x < 0 || y < 0 || x >= static_cast<int>(W) || y >= static_cast<int>(H) || mask[r * kTile + c] == 0)
            continue;
          std::memcpy(&want[(static_cast<size_t>(y) * W + x) * pix], &px[(r * kTile + c) * pix], pix);
        }
      EXPECT_EQ(out, want) << p.dx;
    }
    // The no-data pixel: the value of the first opaque tile pixel is left out wherever it occurs.
    size_t first = 0;
    while (mask[first] == 0) first++;
    // The no-data value is taken from a pixel the mask lets through. Under a masked pixel it might
    // never occur among the copied ones, and the test would prove less.
    const unsigned char *ndv = &px[first * pix];
    hv2_pixel *nd = hv2_create_pixel(k.sample, k.pixel, k.bands);
    // pix / k.bands is the byte width of one sample, so the loop steps through the interleaved
    // bands of that one pixel.
    for (unsigned b = 0; b < k.bands; b++) set_sample(nd, k.sample, b, ndv + b * (pix / k.bands));
    std::vector<unsigned char> out(kTile * kTile * pix, 0), want(out.size(), 0);
    // Tile and output share the west edge 0 and the north edge 16, so tile pixel i goes to output
    // pixel i. The value 16 itself does not matter, only that both north edges are equal.
    ASSERT_EQ(hv2_copy_tile_pixels(tile, out.data(), kTile, kTile, k.sample, k.bands, 1, 1, 0, 16, 0, 16, nd, nullptr,
                                   nullptr),
              1);
    // A pixel is left out only when all its bands equal the no-data pixel. One that matches in a
    // single band is still copied.
    for (size_t i = 0; i < kTile * kTile; i++)
      if (mask[i] != 0 && std::memcmp(&px[i * pix], ndv, pix) != 0) std::memcpy(&want[i * pix], &px[i * pix], pix);
    EXPECT_EQ(out, want);
    hv2_destroy_pixel(nd);
    hv2_destroy_raster(tile);
  }
}

TEST(CoverageRead, TileCopyEdgesNaNAndRefusals) {
  const covtest::Kind f{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1};
  // 16 bytes hold the four FLOAT samples of a 4 x 1 tile. The NaN comes first, so the placement
  // cases must push it off the west edge.
  std::vector<unsigned char> px(4 * 4);
  const float vals[4] = {std::numeric_limits<float>::quiet_NaN(), 1.5f, 2.5f, 3.5f};
  std::memcpy(px.data(), vals, sizeof vals);
  hv2_raster *tile = covtest::make_raster(f, 4, 1, px, nullptr);
  // Centres west of the edge land nowhere, also those less than one pixel west of it (floor).
  struct Case {
    // A tile pixel's centre lies at west + i + 0.5. For -0.75 the centres are -0.25, 0.75, 1.75
    // and 2.75, so 1.5 and 2.5 fill the two columns. For -4.0 the last centre is -0.5: rounding
    // towards zero would write 3.5 into column 0, while floor gives -1 and leaves the -9 marker.
    double west;  // tile west edge in pixels from the output's west edge
    float col0, col1;
  } cases[] = {
      {-0.75, 1.5f, 2.5f}, {-2.25, 2.5f, 3.5f}, {-3.5, 3.5f, -9.0f}, {-4.0, -9.0f, -9.0f}, {-4.5, -9.0f, -9.0f}};
  for (const Case &k : cases) {
    float out[2] = {-9.0f, -9.0f};
    ASSERT_EQ(hv2_copy_tile_pixels(tile, reinterpret_cast<unsigned char *>(out), 2, 1, HV2_SAMPLE_FLOAT, 1, 1, 1, 0, 1,
                                   k.west, 1, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(out[0], k.col0) << k.west;
    EXPECT_EQ(out[1], k.col1) << k.west;
  }
  // A NaN no-data value never matches: every pixel is written, the NaN one too.
  hv2_pixel *nan = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(nan, std::numeric_limits<float>::quiet_NaN());
  float out[4] = {0, 0, 0, 0};
  ASSERT_EQ(hv2_copy_tile_pixels(tile, reinterpret_cast<unsigned char *>(out), 4, 1, HV2_SAMPLE_FLOAT, 1, 1, 1, 0, 1, 0,
                                 1, nan, nullptr, nullptr),
            1);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[3], 3.5f);
  // Refused: a tile of another sample width or band count than the buffer (it would be read
  // past its pixels), a no-data pixel of more bands than the tile, a styled copy.
  float big[12];
  EXPECT_EQ(hv2_copy_tile_pixels(tile, reinterpret_cast<unsigned char *>(big), 4, 1, HV2_SAMPLE_DOUBLE, 1, 1, 1, 0, 1,
                                 0, 1, nullptr, nullptr, nullptr),
            0);
  // Three UINT16 samples make 6 bytes per pixel against the tile's 4, so neither the sample width
  // nor the band count fits.
  EXPECT_EQ(hv2_copy_tile_pixels(tile, reinterpret_cast<unsigned char *>(big), 4, 1, HV2_SAMPLE_UINT16, 3, 1, 1, 0, 1,
                                 0, 1, nullptr, nullptr, nullptr),
            0);
  const covtest::Kind g{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  hv2_raster *gray = covtest::make_raster(g, 4, 1, std::vector<unsigned char>{1, 2, 3, 4}, nullptr);
  hv2_pixel *rgb = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  // 12 bytes are enough for four pixels of three bands, the largest output requested from the gray
  // tile below.
  unsigned char b8[12] = {};
  EXPECT_EQ(hv2_copy_tile_pixels(gray, b8, 4, 1, HV2_SAMPLE_UINT8, 3, 1, 1, 0, 1, 0, 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(hv2_copy_tile_pixels(gray, b8, 4, 1, HV2_SAMPLE_UINT8, 1, 1, 1, 0, 1, 0, 1, rgb, nullptr, nullptr), 0);
  // The same tile and buffer are accepted once sample type and bands agree, which shows that the
  // two refusals before it come from the mismatches alone.
  EXPECT_EQ(hv2_copy_tile_pixels(gray, b8, 4, 1, HV2_SAMPLE_UINT8, 1, 1, 1, 0, 1, 0, 1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(std::vector<unsigned char>(b8, b8 + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
  hv2_destroy_pixel(rgb);
  hv2_destroy_pixel(nan);
  hv2_destroy_raster(gray);
  hv2_destroy_raster(tile);
}

// NaN samples are stored and read back as they are, with and without a no-data value: a tenth of
// a FLOAT and of a DOUBLE tile is NaN, the rest reads back exactly.
TEST(CoverageRead, NaNSamplesReadBackAsStored) {
  for (const covtest::Kind &k : {covtest::Kind{"f32", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
                                 covtest::Kind{"f64", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1}})
    for (const bool with_nd : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (with_nd ? " with no-data" : ""));
      CoverageDb c;
      hv2_pixel *nd = nullptr;
      if (with_nd) {
        nd = hv2_create_pixel(k.sample, HV2_PIXEL_DATAGRID, 1);
        if (k.sample == HV2_SAMPLE_FLOAT)
          hv2_set_pixel_sample_float(nd, -9999.0f);
        else
          hv2_set_pixel_sample_double(nd, -9999.0);
      }
      c.create(k, HV2_COMPRESSION_DEFLATE, nd);
      c.level(0, 1.0);
      // The tile is 256 x 256 = 65536 samples; bps is the sample width that all byte offsets below
      // are built from.
      const size_t bps = k.sample == HV2_SAMPLE_FLOAT ? 4 : 8, n = 256 * 256;
      std::vector<unsigned char> px(n * bps);
      for (size_t i = 0; i < n; i++) {
        // The plain values run from -400.5 to 575.5 in steps of one. They are exact in a FLOAT
        // too, so they can be compared with ==, and none of them equals the no-data value -9999.
        const double v = i % 10 == 3 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i % 977) - 400.5;
        if (bps == 4) {
          const float f = static_cast<float>(v);
          std::memcpy(&px[i * 4], &f, 4);
        } else {
          std::memcpy(&px[i * 8], &v, 8);
        }
      }
      hv2_raster *r = covtest::make_raster(k, 256, 256, px, nullptr);
      c.tile(1, 0, 1.0, 0.0, 256.0, r, HV2_COMPRESSION_DEFLATE);
      hv2_destroy_raster(r);
      c.open();
      int rc = -1;
      const std::vector<unsigned char> got = read(c, 256, 256, 0.0, 256.0, 1.0, HV2_PIXEL_DATAGRID, &rc);
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(got.size(), px.size());
      size_t nans = 0, same = 0;
      for (size_t i = 0; i < n; i++) {
        double want = 0, back = 0;
        if (bps == 4) {
          float a, b;
          std::memcpy(&a, &px[i * 4], 4);
          std::memcpy(&b, &got[i * 4], 4);
          // Widening a float to a double is exact, so comparing the doubles is as strict as
          // comparing the stored floats.
          want = a, back = b;
        } else {
          std::memcpy(&want, &px[i * 8], 8);
          std::memcpy(&back, &got[i * 8], 8);
        }
        // NaN is unequal to itself, so these samples are counted with isnan; their bit pattern is
        // not compared.
        if (std::isnan(want)) {
          nans += std::isnan(back) ? 1 : 0;
        } else {
          same += want == back ? 1 : 0;
        }
      }
      // i % 10 == 3 holds for 3, 13, up to 65533, which is (65536 + 6) / 10 = 6554 samples. The
      // other 58982 must come back equal. Counting keeps a failure to two lines instead of
      // thousands.
      EXPECT_EQ(nans, (n + 6) / 10);
      EXPECT_EQ(same, n - (n + 6) / 10);
      hv2_destroy_pixel(nd);
    }
}

// Every kind stored as a mosaic (losslessly) and read back at both levels, whole and as windows.
TEST(CoverageRead, MosaicAtEachLevelEveryKind) {
  for (const covtest::Kind &k : covtest::kinds()) {
    SCOPED_TRACE(k.name);
    CoverageDb c;
    hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
    // Picks a lossless compression for each kind: CCITTFAX4 for MONOCHROME, DEFLATE for MULTIBAND,
    // DATAGRID and 16-bit RGB, PNG for the rest. A lossy one would break the byte comparisons.
    const unsigned char comp = k.pixel == HV2_PIXEL_MONOCHROME ? HV2_COMPRESSION_CCITTFAX4
                               : k.pixel == HV2_PIXEL_MULTIBAND || k.pixel == HV2_PIXEL_DATAGRID ||
                                       (k.pixel == HV2_PIXEL_RGB && k.sample == HV2_SAMPLE_UINT16)
                                   ? HV2_COMPRESSION_DEFLATE
                                   : HV2_COMPRESSION_PNG;
    c.create(k, comp, nullptr, pal);
    Mosaic m;
    m.store(c, k, comp);
    c.open();
    ASSERT_NE(c.cvg, nullptr);
    const unsigned pix = static_cast<unsigned>(covtest::sample_bytes(k.sample)) * k.bands;
    int rc = 0;
    hv2_palette *got = nullptr;
    // The extent ends at column and row 728, so the zero padding of the last tiles lies outside it
    // and must not show up in the result.
    EXPECT_EQ(read(c, kB, kB, kX0, kY1, 1.0, k.pixel, &rc, &got), m.base);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got != nullptr, pal != nullptr);  // a PALETTE read hands out the palette
    // The reader passes the palette over to the caller, so it is destroyed apart from pal, which
    // the test made itself.
    hv2_destroy_palette(got);
    // Windows across tile corners, at the stored resolution and 1 % off it.
    EXPECT_EQ(read(c, 300, 290, kX0 + 200, kY1 - 230, 1.0, k.pixel, &rc), window(m.base, kB, pix, 200, 230, 300, 290));
    // At 1.01 the requested extent is 101 units wide for 100 columns. The expected pixels are
    // still 100 neighbouring stored columns from 220 on: the read works at the stored resolution
    // 1.0, anchored at the north-west corner.
    EXPECT_EQ(read(c, 100, 70, kX0 + 220, kY1 - 230, 1.01, k.pixel, &rc), window(m.base, kB, pix, 220, 230, 100, 70));
    // 1.0101 lies just beyond one percent of 1.0 and closer to no other stored resolution, so the
    // read must fail instead of taking the nearest level.
    read(c, 10, 10, kX0, kY1, 1.0101, k.pixel, &rc);
    EXPECT_EQ(rc, -1);
    // For the other kinds level 1 has a row but no tiles, so a read there could not return m.half.
    if (Mosaic::has_half(k)) {
      EXPECT_EQ(read(c, kH, kH, kX0, kY1, 2.0, k.pixel, &rc), m.half);
      // The offsets are in ground units: 220 / 2 = column 110 and 230 / 2 = row 115 of the half
      // image. The requested 1.98 is one percent below the stored 2.0.
      EXPECT_EQ(read(c, 100, 70, kX0 + 220, kY1 - 230, 2.0 * 0.99, k.pixel, &rc),
                window(m.half, kH, pix, 110, 115, 100, 70));
      EXPECT_EQ(rc, 0);
      read(c, kH, kH, kX0, kY1, 2.0 * 1.0101, k.pixel, &rc);
      EXPECT_EQ(rc, -1);
    }
    hv2_destroy_palette(pal);
  }
}

TEST(CoverageRead, ConvertedReadsAndNoDataFill) {
  {  // PALETTE read as RGB: the palette's colours; the no-data index beyond the palette is white.
    const covtest::Kind k{"pal4", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1};
    CoverageDb c;
    hv2_palette *pal = hv2_create_palette(4);
    for (int i = 0; i < 4; i++)
      hv2_set_palette_color(pal, i, static_cast<unsigned char>(10 * i), 100, static_cast<unsigned char>(200 - i));
    hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1);
    // Index 9 is valid for a 4-bit sample but lies beyond the four palette entries, so the fill
    // has no colour to look up.
    hv2_set_pixel_sample_4bit(nd, 9);
    c.create(k, HV2_COMPRESSION_PNG, nd, pal);
    std::vector<unsigned char> idx(kTile * kTile);
    for (size_t i = 0; i < idx.size(); i++) idx[i] = static_cast<unsigned char>(i % 4);
    c.level(0, 1.0);
    // The raster is given its own malloc'ed copy of the indices and a clone of the palette. The
    // test still needs idx for the expected colours and destroys pal itself at the end.
    auto *ip = static_cast<unsigned char *>(std::malloc(idx.size()));
    std::memcpy(ip, idx.data(), idx.size());
    hv2_raster *r = hv2_create_raster(kTile, kTile, k.sample, k.pixel, 1, ip, static_cast<int>(idx.size()),
                                      hv2_clone_palette(pal), nullptr, 0, nullptr);
    c.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_PNG);
    hv2_destroy_raster(r);
    c.open();
    int rc = 0;
    // The window starts 16 columns before the tile's east edge and is 20 wide, so columns 0 to 15
    // come from the tile and 16 to 19 show the no-data fill.
    const std::vector<unsigned char> got = read(c, 20, 16, kX0 + kTile - 16, kY1, 1.0, HV2_PIXEL_RGB, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(got.size(), 20u * 16 * 3);
    for (unsigned y = 0; y < 16; y++)
      for (unsigned x = 0; x < 20; x++) {
        const unsigned char *p = &got[(y * 20 + x) * 3];
        // Output column x is tile column 240 + x, and -1 marks a column beyond the tile. For x = 1
        // the index is 241 % 4 = 1, which gives the colour 10, 100, 199.
        const int i = x < 16 ? idx[y * kTile + kTile - 16 + x] : -1;
        const std::vector<unsigned char> want = i < 0 ? std::vector<unsigned char>{255, 255, 255}
                                                      : std::vector<unsigned char>{static_cast<unsigned char>(10 * i),
                                                                                   100,
                                                                                   static_cast<unsigned char>(200 - i)};
        EXPECT_EQ(std::vector<unsigned char>(p, p + 3), want) << x << "," << y;
      }
    hv2_destroy_pixel(nd);
    hv2_destroy_palette(pal);
  }
  {  // MONOCHROME read as GRAYSCALE: 1 is black, 0 white; no-data 0 fills with 255.
    const covtest::Kind k{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
    CoverageDb c;
    hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1);
    c.create(k, HV2_COMPRESSION_CCITTFAX4, nd);
    c.level(0, 1.0);
    const std::vector<unsigned char> bits = covtest::make_pixels(k, kTile, kTile, 8);
    hv2_raster *r = covtest::make_raster(k, kTile, kTile, bits, nullptr);
    c.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_CCITTFAX4);
    hv2_destroy_raster(r);
    c.open();
    int rc = 0;
    // The window starts 2 units north of the tile, so output rows 0 and 1 are fill and output row
    // y shows tile row y - 2.
    const std::vector<unsigned char> got = read(c, 16, 18, kX0, kY1 + 2, 1.0, HV2_PIXEL_GRAYSCALE, &rc);
    ASSERT_EQ(rc, 0);
    for (unsigned y = 0; y < 18; y++)
      for (unsigned x = 0; x < 16; x++) {
        // Pixels of value 0 equal the no-data value and show the fill, which is white too.
        const unsigned char want = y < 2 ? 255 : (bits[(y - 2) * kTile + x] ? 0 : 255);
        EXPECT_EQ(got[y * 16 + x], want) << x << "," << y;
      }
    hv2_destroy_pixel(nd);
  }
}

TEST(CoverageRead, ChosenBandsAndRefusals) {
  const covtest::Kind k{"multi16", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 4};
  CoverageDb c;
  c.create(k, HV2_COMPRESSION_DEFLATE);
  Mosaic m;
  m.store(c, k, HV2_COMPRESSION_DEFLATE);
  c.open();
  unsigned char *buf = nullptr;
  int size = 0;
  // The bands are asked for as 3, 0, 2, out of order, so a reader that sorted them or took the
  // first three would fail.
  ASSERT_EQ(hv2_get_triple_band_raw_raster_data(c.db, c.cvg, kB, kB, kX0, kY1 - kB, kX0 + kB, kY1, 1, 1, 3, 0, 2, &buf,
                                                &size, nullptr),
            0);
  ASSERT_EQ(size, kB * kB * 6);
  std::vector<unsigned char> want;
  // Sample b of pixel i starts at byte (i * 4 + b) * 2 of the base: band 3 of pixel 1 is at bytes
  // 14 and 15. Three such samples make the 6 bytes per pixel checked above.
  for (size_t i = 0; i < kB * kB; i++)
    for (unsigned b : {3u, 0u, 2u}) want.insert(want.end(), &m.base[(i * 4 + b) * 2], &m.base[(i * 4 + b) * 2 + 2]);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + size), want);
  std::free(buf);
  // The extent is the full 728 units, but at resolution 2 that is 364 pixels, so the expected band
  // comes from m.half.
  ASSERT_EQ(hv2_get_mono_band_raw_raster_data(c.db, c.cvg, kH, kH, kX0, kY1 - kB, kX0 + kB, kY1, 2, 2, &buf, &size, 1,
                                              nullptr),
            0);
  want.clear();
  for (size_t i = 0; i < kH * kH; i++) want.insert(want.end(), &m.half[(i * 4 + 1) * 2], &m.half[(i * 4 + 1) * 2 + 2]);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + size), want);
  std::free(buf);
  // Reset after the free, so the null check after the refused calls proves that none of them
  // handed out a buffer.
  buf = nullptr;
  // Refused: band 4 of four, a no-data pixel of more bands than the read, the wrong resolution.
  hv2_pixel *four = hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 4);
  EXPECT_EQ(hv2_get_triple_band_raw_raster_data(c.db, c.cvg, 8, 8, kX0, kY1 - 8, kX0 + 8, kY1, 1, 1, 0, 1, 4, &buf,
                                                &size, nullptr),
            -1);
  EXPECT_EQ(hv2_get_triple_band_raw_raster_data(c.db, c.cvg, 8, 8, kX0, kY1 - 8, kX0 + 8, kY1, 1, 1, 0, 1, 2, &buf,
                                                &size, four),
            -1);
  EXPECT_EQ(hv2_get_mono_band_raw_raster_data(c.db, c.cvg, 8, 8, kX0, kY1 - 8, kX0 + 8, kY1, 1.5, 1.5, &buf, &size, 0,
                                              nullptr),
            -1);
  EXPECT_EQ(buf, nullptr);
  hv2_destroy_pixel(four);

  CoverageDb g;
  g.create({"gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, HV2_COMPRESSION_PNG);
  g.level(0, 1.0);
  g.open();
  // Band 0 exists in a GRAYSCALE coverage, so this -1 is not about a band number out of range.
  EXPECT_EQ(hv2_get_triple_band_raw_raster_data(g.db, g.cvg, 8, 8, kX0, kY1 - 8, kX0 + 8, kY1, 1, 1, 0, 0, 0, &buf,
                                                &size, nullptr),
            -1);
}

// A tile without its data row: skipped, the other tiles still copied, and the load fails.
TEST(CoverageRead, TileWithoutDataIsSkippedAndReported) {
  const covtest::Kind k{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  CoverageDb c;
  c.create(k, HV2_COMPRESSION_PNG);
  Mosaic m;
  m.store(c, k, HV2_COMPRESSION_PNG);
  c.exec("DELETE FROM gray8_tile_data WHERE tile_id IN (1, 5)");  // the first and the centre tile
  c.open();
  int rc = 0;
  // The pixels are dropped; only the failure code matters here. What the loader copied in spite of
  // the gaps is checked below by calling it directly.
  read(c, kB, kB, kX0, kY1, 1.0, HV2_PIXEL_GRAYSCALE, &rc);
  EXPECT_EQ(rc, -1);

  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  // The placeholders are left unbound here: first the level, then the four sides of the search
  // box. The loader receives these same values as arguments. The columns give the tile's id, west
  // edge and north edge.
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM gray8_tiles WHERE "
                               "pyramid_level = ? AND ROWID IN (SELECT ROWID FROM SpatialIndex WHERE f_table_name = "
                               "'gray8_tiles' AND search_frame = BuildMBR(?, ?, ?, ?))",
                               -1, &tiles, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "SELECT tile_data_odd, tile_data_even FROM gray8_tile_data WHERE tile_id = ?", -1,
                               &data, nullptr),
            SQLITE_OK);
  std::vector<unsigned char> out(kB * kB, 0);
  // 0 means failure here, as it does for hv2_copy_tile_pixels, while the hv2_get_ readers return 0
  // for success.
  EXPECT_EQ(hv2_load_dbms_tiles(c.db, tiles, data, out.data(), kB, kB, HV2_SAMPLE_UINT8, 1, 1, 1, kX0, kY1 - kB,
                                kX0 + kB, kY1, 0, HV2_SCALE_1_1, nullptr, nullptr, nullptr, nullptr),
            0);
  // The two missing tiles cover pixels 0 to 255 and 256 to 511 on both axes. They keep the zeros
  // out started with, and the other seven tiles match the base, so the loader goes on after a gap.
  std::vector<unsigned char> want = m.base;
  for (unsigned y = 0; y < kB; y++)
    for (unsigned x = 0; x < kB; x++)
      if ((x < kTile && y < kTile) || (x >= kTile && x < 2 * kTile && y >= kTile && y < 2 * kTile))
        want[y * kB + x] = 0;
  EXPECT_EQ(out, want);
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
}

// Background colours: a MONOCHROME coverage read as gray over red 200, and coloured by the
// style's Categorize threshold 1 as a white-to-red palette.
TEST(CoverageRead, BackgroundColourAndMonochromeForeground) {
  const covtest::Kind k{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
  CoverageDb c;
  c.create(k, HV2_COMPRESSION_CCITTFAX4);
  c.level(0, 1.0);
  const std::vector<unsigned char> bits = covtest::make_pixels(k, kTile, kTile, 8);
  hv2_raster *r = covtest::make_raster(k, kTile, kTile, bits, nullptr);
  c.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_CCITTFAX4);
  hv2_destroy_raster(r);
  c.open();
  // Makes malloc'ed copies of the literals for the style, which the test does not free itself; it
  // only destroys the style.
  auto dup = [](const char *t) {
    char *d = static_cast<char *>(std::malloc(std::strlen(t) + 1));
    std::strcpy(d, t);
    return d;
  };
  hv2_coverage_style *style = hv2_create_coverage_style(
      dup("fg"), nullptr, nullptr,
      dup("<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ColorMap><Categorize fallbackValue=\"#000000\">"
          "<LookupValue>Rasterdata</LookupValue><Value>#FFFFFF</Value><Threshold>1</Threshold><Value>#FF0000</Value>"
          "</Categorize></ColorMap></RasterSymbolizer>"));
  ASSERT_NE(style, nullptr);
  struct Case {
    unsigned char request;
    const hv2_coverage_style *style;
    unsigned char result;
    // 0 means that no palette may come back. A MONOCHROME request needs an entry for each bit
    // value, a GRAYSCALE one an entry for each of the 256 gray levels.
    int palette_entries;
  } cases[] = {{HV2_PIXEL_GRAYSCALE, nullptr, HV2_PIXEL_GRAYSCALE, 0},
               {HV2_PIXEL_MONOCHROME, style, HV2_PIXEL_PALETTE, 2},
               {HV2_PIXEL_GRAYSCALE, style, HV2_PIXEL_PALETTE, 256}};
  for (const Case &q : cases) {
    unsigned char *buf = nullptr;
    int size = 0;
    hv2_palette *pal = nullptr;
    // Goes in as the requested pixel type and comes back as the type of the buffer, which turns
    // into PALETTE when a style colours the coverage. It is set anew for each case.
    unsigned char pixel = q.request;
    // Two rows north of the tile show the background.
    ASSERT_EQ(hv2_get_raw_raster_data_bgcolor(c.db, c.cvg, 16, 4, kX0, kY1 - 2, kX0 + 16, kY1 + 2, 1, 1, &buf, &size,
                                              &pal, &pixel, 200, 10, 10, q.style, nullptr),
              0);
    EXPECT_EQ(pixel, q.result);
    ASSERT_EQ(size, 16 * 4);
    for (int x = 0; x < 16; x++) {
      // This is output row 0, north of the tile. A gray buffer takes the red component 200 as its
      // background, with or without a style.
      EXPECT_EQ(buf[x], q.request == HV2_PIXEL_GRAYSCALE ? 200 : 0) << x;  // red 200 > 128: bit 0
      const unsigned char bit = bits[x];
      // Offset 32 is two rows of 16, so this is output row 2 and tile row 0. Gray output turns bit
      // 1 into 0 and bit 0 into 255, while the styled MONOCHROME read keeps the bit as a palette
      // index.
      EXPECT_EQ(buf[32 + x], q.request == HV2_PIXEL_GRAYSCALE ? (bit ? 0 : 255) : bit) << x;
    }
    unsigned short n = 0;
    unsigned char *red = nullptr, *green = nullptr, *blue = nullptr;
    if (q.palette_entries == 0) {
      EXPECT_EQ(pal, nullptr);
    } else {
      ASSERT_NE(pal, nullptr);
      ASSERT_EQ(hv2_get_palette_colors(pal, &n, &red, &green, &blue), 0);
      ASSERT_EQ(n, q.palette_entries);
      if (n == 2) {
        // Bit 0 is below the threshold and gets white; bit 1 equals it and already belongs to the
        // next value, red.
        EXPECT_EQ((std::vector<int>{red[0], green[0], blue[0], red[1], green[1], blue[1]}),
                  (std::vector<int>{255, 255, 255, 255, 0, 0}));
      } else {
        for (int j = 0; j < 256; j++) {
          EXPECT_EQ(red[j], 255);
          // Gray 0 stands for bit 1, so entry 0 is pure red and the green rises towards white at
          // 255. In exact arithmetic the formula is j, but truncating the double may give one
          // less, so the expectation repeats the division. j = 0 is set apart to avoid dividing by
          // zero.
          EXPECT_EQ(green[j], j == 0 ? 0 : static_cast<int>(255.0 / (255.0 / j)));
        }
      }
      // The three colour arrays are the caller's to free; they start as null, so this also holds
      // for a case that fetched none.
      std::free(red);
      std::free(green);
      std::free(blue);
    }
    hv2_destroy_palette(pal);
    std::free(buf);
  }
  hv2_destroy_coverage_style(style);
}

// Styled copies put each placed pixel through the lookups (checked on their own against numpy):
// a gray Normalize of band 1, a colour map, and the three chosen bands of an RGB tile.
TEST(CoverageRead, StyledTileCopy) {
  auto dup = [](const std::string &t) {
    char *d = static_cast<char *>(std::malloc(t.size() + 1));
    std::memcpy(d, t.c_str(), t.size() + 1);
    return d;
  };
  // Wraps the given elements in a RasterSymbolizer, so each style below shows only the part that
  // differs. The caller destroys the result.
  auto style = [&](const std::string &body) {
    return hv2_create_coverage_style(dup("s"), nullptr, nullptr,
                                     dup("<RasterSymbolizer xmlns=\"http://www.opengis.net/se\">" + body +
                                         "</RasterSymbolizer>"));
  };
  const covtest::Kind k{"multi16", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2};
  const unsigned n = 8;
  const std::vector<unsigned char> px = covtest::make_pixels(k, n, n, 21), mask = covtest::make_mask(n, n, 2);
  hv2_raster *tile = covtest::make_raster(k, n, n, px, &mask);
  // The statistics come from the very tile that is copied. The copy and the lookup built for
  // comparison both get them, so Normalize stretches over the same range in both.
  hv2_raster_statistics *st = hv2_compute_raster_statistics(tile, nullptr);
  // SourceChannelName counts from 1, so channel 2 is band 1 in the zero-based numbers of the case
  // table.
  hv2_coverage_style *gray = style(
      "<ChannelSelection><GrayChannel><SourceChannelName>2</SourceChannelName><ContrastEnhancement><Normalize/>"
      "</ContrastEnhancement></GrayChannel></ChannelSelection>");
  // Values below 30000 become 16, 32, 48; values from 30000 up become 64, 80, 96.
  hv2_coverage_style *colours = style(
      "<ColorMap><Categorize fallbackValue=\"#000000\"><LookupValue>Rasterdata</LookupValue><Value>#102030</Value>"
      "<Threshold>30000</Threshold><Value>#405060</Value></Categorize></ColorMap>");
  ASSERT_NE(gray, nullptr);
  ASSERT_NE(colours, nullptr);
  struct Case {
    const hv2_coverage_style *s;
    unsigned char band, out_bands;
    int bytes;  // per pixel written
  } cases[] = {{gray, 1, 1, 1}, {gray, 1, 3, 1}, {colours, 0, 3, 3}};
  for (const Case &c : cases) {
    // Output pixels lie out_bands bytes apart, also when a gray style writes into a three-band
    // buffer. Bytes the lookup does not set stay 0xEE in both vectors.
    std::vector<unsigned char> out(n * n * c.out_bands, 0xEE), want = out;
    ASSERT_EQ(hv2_copy_tile_pixels(tile, out.data(), n, n, HV2_SAMPLE_UINT8, c.out_bands, 1, 1, 0, n, 0, n, nullptr,
                                   c.s, st),
              1);
    // The expected bytes come from the same kind of lookup the copy uses, so this checks
    // placement, mask and stride, not the colours themselves.
    hv2_band_lookup *l = hv2_build_mono_band_lookup(c.s, st, c.band);
    ASSERT_NE(l, nullptr);
    // A source pixel is two UINT16 bands, 4 bytes. The lookup gets the start of the whole pixel
    // and picks the band by its index.
    for (size_t i = 0; i < n * n; i++)
      if (mask[i] != 0) hv2_lookup_band_uint16(&px[i * 4], &want[i * c.out_bands], c.band, l);
    hv2_destroy_band_lookup(l);
    EXPECT_EQ(out, want) << int(c.out_bands);
  }
  // Three bytes of colour never go into a one-band buffer.
  std::vector<unsigned char> one(n * n, 0);
  EXPECT_EQ(hv2_copy_tile_pixels(tile, one.data(), n, n, HV2_SAMPLE_UINT8, 1, 1, 1, 0, n, 0, n, nullptr, colours, st),
            0);
  EXPECT_EQ(one, std::vector<unsigned char>(n * n, 0));
  hv2_destroy_coverage_style(gray);
  hv2_destroy_coverage_style(colours);
  hv2_destroy_raster_statistics(st);
  hv2_destroy_raster(tile);

  // Triple band: bands 2, 0, 1 of an RGB tile through linear lookups.
  const covtest::Kind rgb{"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3};
  const std::vector<unsigned char> rp = covtest::make_pixels(rgb, n, n, 5);
  hv2_raster *rt = covtest::make_raster(rgb, n, n, rp, nullptr);
  hv2_raster_statistics *rs = hv2_compute_raster_statistics(rt, nullptr);
  // Red, green and blue name channels 3, 1 and 2, that is bands 2, 0 and 1. No channel keeps its
  // own place, so a copy that ignored the selection would be noticed.
  hv2_coverage_style *tri = style(
      "<ChannelSelection><RedChannel><SourceChannelName>3</SourceChannelName></RedChannel><GreenChannel>"
      "<SourceChannelName>1</SourceChannelName></GreenChannel><BlueChannel><SourceChannelName>2</SourceChannelName>"
      "</BlueChannel></ChannelSelection>");
  ASSERT_NE(tri, nullptr);
  std::vector<unsigned char> out(n * n * 3, 0);
  ASSERT_EQ(hv2_copy_tile_pixels(rt, out.data(), n, n, HV2_SAMPLE_UINT8, 3, 1, 1, 0, n, 0, n, nullptr, tri, rs), 1);
  for (size_t i = 0; i < n * n; i++) {
    EXPECT_EQ(out[i * 3], rp[i * 3 + 2]);  // an 8-bit band within 0..255 passes unchanged
    EXPECT_EQ(out[i * 3 + 1], rp[i * 3]);
    EXPECT_EQ(out[i * 3 + 2], rp[i * 3 + 1]);
  }
  std::vector<unsigned char> small(n * n, 0);
  // Three styled channels do not fit a one-band buffer, so the copy is refused as with the colour
  // map above.
  EXPECT_EQ(hv2_copy_tile_pixels(rt, small.data(), n, n, HV2_SAMPLE_UINT8, 1, 1, 1, 0, n, 0, n, nullptr, tri, rs), 0);
  hv2_destroy_coverage_style(tri);
  hv2_destroy_raster_statistics(rs);
  hv2_destroy_raster(rt);
}

// The hillshade of the tilted planes (100 higher than the western and the southern neighbour,
// and its turns) under the north-west sun; a flat window gives sin 45 degrees.
TEST(CoverageRelief, PlanesAndRefusals) {
  // The factor is pi / 180; the hillshade takes the sun's altitude and azimuth in radians.
  const double alt = 45 * 0.017453292519943295, az = 315 * 0.017453292519943295;
  // Builds a 3 x 3 window with the northern row first, rising by east per column and by north per
  // row northwards. For 100 and -100 the rows are -200 -100 0, then -100 0 100, then 0 100 200:
  // highest in the south-east, so the slope faces the north-west sun.
  auto plane = [](double east, double north) {
    std::vector<double> w(9);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) w[r * 3 + c] = east * c + north * (2 - r);
    return w;
  };
  struct Case {
    const char *name;
    // The names give the direction in which the plane rises. SE faces the sun, NW turns away and
    // gives 0, and NE and SW lie crosswise to it and must agree. A flat window does not depend on
    // the factor, so 55 and 300 give the same value.
    double east, north, factor, scale, want;
  } cases[] = {
      {"SE", 100, -100, 55, 1, 0.8647},     {"NW", -100, 100, 55, 1, 0.0},
      {"NE", 100, 100, 55, 1, 0.1812},      {"SW", -100, -100, 55, 1, 0.1812},
      {"flat", 0, 0, 55, 1, 0.7071},        {"flat2", 0, 0, 300, 1, 0.7071},
      {"SE110", 100, -100, 110, 1, 0.7939}, {"SEgeo", 100, -100, 55, 11.112, 0.8968},
  };
  for (const Case &k : cases) {
    const std::vector<double> w = plane(k.east, k.north);
    // The wanted values have four decimals, so 5e-5 is the largest error their rounding can bring
    // in.
    EXPECT_NEAR(hv2_hillshade(k.factor, k.scale, alt, az, w.data()), k.want, 5e-5) << k.name;
  }
  CoverageDb c;
  c.create({"rgb", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3}, HV2_COMPRESSION_PNG);
  c.level(0, 1.0);
  c.open();
  float *mask = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_build_shaded_relief_mask(c.db, c.cvg, 55, 1, 10, 10, kX0, kY1 - 10, kX0 + 10, kY1, 1, 1, &mask, &size),
            -1);
  CoverageDb d;
  d.create({"dem", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1}, HV2_COMPRESSION_DEFLATE);  // no no-data pixel
  d.level(0, 1.0);
  d.open();
  EXPECT_EQ(hv2_build_shaded_relief_mask(d.db, d.cvg, 55, 1, 10, 10, kX0, kY1 - 10, kX0 + 10, kY1, 1, 1, &mask, &size),
            -1);
  CoverageDb e;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1);
  e.create({"dem", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1}, HV2_COMPRESSION_DEFLATE, nd);
  e.level(0, 1.0);
  e.open();
  // The padded row must fit 16 bits: 65533 columns are the most.
  EXPECT_EQ(hv2_build_shaded_relief_mask(e.db, e.cvg, 55, 1, 65534, 1, kX0, kY1 - 1, kX0 + 65534, kY1, 1, 1, &mask,
                                         &size),
            -1);
  EXPECT_EQ(hv2_build_shaded_relief_mask(e.db, e.cvg, 55, 1, 4, 3, kX0, kY1 - 3, kX0 + 4, kY1, 1, 1, &mask, &size), 0);
  // The size is in bytes: 4 x 3 floats of 4 bytes make 48. The mask has the requested size without
  // the extra border.
  ASSERT_EQ(size, 4 * 3 * 4);
  for (int i = 0; i < 12; i++) EXPECT_EQ(mask[i], -1.0f);  // no tiles: every window holds no-data
  std::free(mask);
  hv2_destroy_pixel(nd);
}

}  // namespace
