// Reads with a background colour and a style: the background that each kind of coverage takes,
// MONOCHROME coverages coloured by their style's foreground, pyramid levels stored as 8-bit gray
// or RGB read back in the coverage's own types, the tiles of one section, the no-data fill, and
// the requests that are refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "../common/message_lines.h"
#include "coverage_db_fixture.h"
#include "halvane/codecs/codecs.h"

namespace {

using covtest::CoverageDb;

// The north-west corner shared by the fixtures. Map y falls as rows go down, so a tile of 256
// pixels at resolution 1 covers x from 10 to 266 and y from 50 down to -206.
constexpr double kX0 = 10.0, kY1 = 50.0;
constexpr unsigned kTile = 256;

// Returns a malloc copy, terminator included. The copies go to hv2_create_coverage_style and are
// not freed here, so do not pass a string literal or the buffer of a std::string in their place.
char *dup(const std::string &t) {
  char *d = static_cast<char *>(std::malloc(t.size() + 1));
  std::memcpy(d, t.c_str(), t.size() + 1);
  return d;
}

// Owns one style for the length of a scope. An empty body leaves the pointer null, which the tests
// pass on as "no style". Keep it as a local and do not copy it, since two holders would destroy
// the same pointer.
struct StyleHolder {
  hv2_coverage_style *s = nullptr;
  explicit StyleHolder(const std::string &body) {
    if (!body.empty())
      s = hv2_create_coverage_style(dup("s"), nullptr, nullptr,
                                    dup("<RasterSymbolizer xmlns=\"http://www.opengis.net/se\">" + body +
                                        "</RasterSymbolizer>"));
  }
  ~StyleHolder() { hv2_destroy_coverage_style(s); }
};

// Builds a map of three classes: base below t1, c1 from t1 and c2 from t2. std::to_string writes
// six decimals, so 0.5 becomes "0.500000" and 30 becomes "30.000000"; a threshold that needs finer
// digits would be rounded in the XML.
std::string categorize(const char *base, double t1, const char *c1, double t2, const char *c2) {
  return std::string("<ColorMap><Categorize fallbackValue=\"#000000\"><LookupValue>Rasterdata</LookupValue><Value>") +
         base + "</Value><Threshold>" + std::to_string(t1) + "</Threshold><Value>" + c1 + "</Value><Threshold>" +
         std::to_string(t2) + "</Threshold><Value>" + c2 + "</Value></Categorize></ColorMap>";
}

// Statistics of a small FLOAT grid of values 0 .. 99.
hv2_raster_statistics *float_stats() {
  // The values span both thresholds (30 and 60) that the datagrid styles use. The caller owns the
  // result and releases it with hv2_destroy_raster_statistics.
  const covtest::Kind f{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1};
  std::vector<unsigned char> px(100 * 4);
  for (int i = 0; i < 100; i++) {
    const float v = static_cast<float>(i);
    // The pixel buffer is plain bytes, so the float is copied in at byte 4 * i in native byte
    // order.
    std::memcpy(&px[i * 4], &v, 4);
  }
  hv2_raster *r = covtest::make_raster(f, 10, 10, px, nullptr);
  hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
  hv2_destroy_raster(r);
  return st;
}

// What one read gave back, copied out of the library's buffers so that a test has nothing to free.
// bytes stays empty when rc is not 0, and palette_entries stays 0 when no palette came back.
struct Result {
  int rc = -1;
  unsigned char pixel = 0;
  std::vector<unsigned char> bytes;
  int palette_entries = 0;
  std::vector<unsigned char> palette;  // red, green, blue per entry
};

// Reads w x h pixels whose upper left corner is (minx, maxy); the other two edges follow from the
// size. For 6 x 5 pixels at (10, 50) and resolution 1 the extent is x 10 to 16, y 45 to 50, so the
// requested resolution always agrees with the extent.
Result read_bg(CoverageDb &c, unsigned w, unsigned h, double minx, double maxy, double res, unsigned char request,
               const unsigned char *bg, const hv2_coverage_style *style, const hv2_raster_statistics *stats) {
  Result out;
  unsigned char *buf = nullptr;
  int size = 0;
  hv2_palette *pal = nullptr;
  // The pixel type goes both ways: it enters as the type asked for and comes back as the type the
  // buffer holds. A GRAYSCALE request with a coloured style on a datagrid, for one, comes back as
  // RGB.
  out.pixel = request;
  out.rc = hv2_get_raw_raster_data_bgcolor(c.db, c.cvg, w, h, minx, maxy - h * res, minx + w * res, maxy, res, res,
                                           &buf, &size, &pal, &out.pixel, bg[0], bg[1], bg[2], style, stats);
  // size counts bytes, not pixels. On a refusal buf is not read, and freeing it while it is still
  // null does nothing.
  if (out.rc == 0) out.bytes.assign(buf, buf + size);
  std::free(buf);
  if (pal != nullptr) {
    unsigned short n = 0;
    unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
    // The three colour arrays are separate allocations that the caller frees. They are interleaved
    // here so that a test can compare the palette as one list of red, green, blue triples.
    if (hv2_get_palette_colors(pal, &n, &r, &g, &b) == 0) {
      out.palette_entries = n;
      for (unsigned i = 0; i < n; i++) out.palette.insert(out.palette.end(), {r[i], g[i], b[i]});
    }
    std::free(r);
    std::free(g);
    std::free(b);
    hv2_destroy_palette(pal);
  }
  return out;
}

// Entry i is (10i, 12 + i, 200 - 3i), so entry 5 is (50, 17, 185), the background colour that the
// palette cases ask for. A change of this formula must be carried over to those cases. The caller
// destroys the palette.
hv2_palette *palette_of(unsigned n) {
  hv2_palette *p = hv2_create_palette(static_cast<int>(n));
  for (unsigned i = 0; i < n; i++)
    hv2_set_palette_color(p, static_cast<int>(i), static_cast<unsigned char>(10 * i),
                          static_cast<unsigned char>(12 + i), static_cast<unsigned char>(200 - 3 * i));
  return p;
}

// The buffer of an extent without tiles shows the background the coverage and request make.
TEST(StyledRead, BackgroundOfEveryKind) {
  hv2_raster_statistics *stats = float_stats();
  const std::string colours = categorize("#102030", 30, "#405060", 60, "#708090");
  // Equal red, green and blue in all three classes: this is what lets the styled output remain one
  // gray band, while the map above forces RGB.
  const std::string grays = categorize("#101010", 30, "#505050", 60, "#909090");
  // The same colour map plus BrightnessOnly. The cases expect the colours to be ignored then, so
  // the buffer keeps the type that was asked for.
  const std::string bright = colours + "<ShadedRelief><BrightnessOnly>1</BrightnessOnly></ShadedRelief>";
  // One combination of coverage, request and style with the fill it must give. Two rules are easy
  // to miss: a palette coverage read as palette fills its no-data index, or 0 without one, even
  // though the requested colour exists at index 5; and a three-part colour is not spread over four
  // bands, which stay 0.
  struct Case {
    const char *what;
    covtest::Kind kind;
    int no_data;  // index or value of the coverage's no-data pixel, -1 none
    unsigned char request;
    unsigned char bg[3];
    // Null means no style, and then no statistics are passed either.
    const std::string *style;
    unsigned char pixel;                // what the buffer holds
    // Its length also fixes the expected bytes per pixel: {7, 8, 9} makes a buffer of 90 bytes for
    // the 30 pixels, {0, 0, 0, 0} one of 120.
    std::vector<unsigned char> sample;  // every pixel's bytes
    int palette_entries;
  } cases[] = {
      {"mono as gray takes red",
       {"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1},
       -1,
       HV2_PIXEL_GRAYSCALE,
       {200, 1, 2},
       nullptr,
       HV2_PIXEL_GRAYSCALE,
       {200},
       0},
      {"mono as mono: a 1-bit pixel fills 0",
       {"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1},
       -1,
       HV2_PIXEL_MONOCHROME,
       {100, 1, 2},
       nullptr,
       HV2_PIXEL_MONOCHROME,
       {0},
       0},
      {"palette colour at index 5, no-data index 2",
       {"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1},
       2,
       HV2_PIXEL_PALETTE,
       {50, 17, 185},
       nullptr,
       HV2_PIXEL_PALETTE,
       {2},
       8},
      {"palette colour at index 5, no no-data",
       {"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1},
       -1,
       HV2_PIXEL_PALETTE,
       {50, 17, 185},
       nullptr,
       HV2_PIXEL_PALETTE,
       {0},
       8},
      {"palette as RGB takes the colour",
       {"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1},
       2,
       HV2_PIXEL_RGB,
       {1, 2, 3},
       nullptr,
       HV2_PIXEL_RGB,
       {1, 2, 3},
       0},
      {"2-bit gray fills 0",
       {"gray2", HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1},
       -1,
       HV2_PIXEL_GRAYSCALE,
       {255, 255, 255},
       nullptr,
       HV2_PIXEL_GRAYSCALE,
       {0},
       0},
      {"8-bit gray takes red",
       {"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1},
       -1,
       HV2_PIXEL_GRAYSCALE,
       {77, 1, 2},
       nullptr,
       HV2_PIXEL_GRAYSCALE,
       {77},
       0},
      {"RGB takes the colour",
       {"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3},
       -1,
       HV2_PIXEL_RGB,
       {4, 5, 6},
       nullptr,
       HV2_PIXEL_RGB,
       {4, 5, 6},
       0},
      {"datagrid gray with colours is RGB",
       {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
       -9999,
       HV2_PIXEL_GRAYSCALE,
       {7, 8, 9},
       &colours,
       HV2_PIXEL_RGB,
       {7, 8, 9},
       0},
      {"datagrid gray with greys stays gray",
       {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
       -9999,
       HV2_PIXEL_GRAYSCALE,
       {7, 8, 9},
       &grays,
       HV2_PIXEL_GRAYSCALE,
       {7},
       0},
      {"brightness only has no colours",
       {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
       -9999,
       HV2_PIXEL_GRAYSCALE,
       {7, 8, 9},
       &bright,
       HV2_PIXEL_GRAYSCALE,
       {7},
       0},
      {"brightness only asked as RGB",
       {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
       -9999,
       HV2_PIXEL_RGB,
       {7, 8, 9},
       &bright,
       HV2_PIXEL_RGB,
       {7, 8, 9},
       0},
      {"multiband: 3 bands do not fill 4",
       {"multi8", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4},
       -1,
       HV2_PIXEL_RGB,
       {7, 8, 9},
       nullptr,
       HV2_PIXEL_RGB,
       {0, 0, 0, 0},
       0},
  };
  for (const Case &q : cases) {
    SCOPED_TRACE(q.what);
    // A fresh database per case, because the cases reuse coverage names such as "pal8" and "float"
    // with different no-data pixels.
    CoverageDb c;
    hv2_palette *pal = q.kind.pixel == HV2_PIXEL_PALETTE ? palette_of(8) : nullptr;
    hv2_pixel *nd = nullptr;
    // Since -1 marks "none", a case cannot use -1 as an actual no-data value; the float cases use
    // -9999.
    if (q.no_data != -1) {
      nd = hv2_create_pixel(q.kind.sample, q.kind.pixel, 1);
      // The setter has to match the sample type the pixel was created with. The float setter takes
      // no band number, the 8-bit one does.
      if (q.kind.sample == HV2_SAMPLE_FLOAT)
        hv2_set_pixel_sample_float(nd, static_cast<float>(q.no_data));
      else
        hv2_set_pixel_sample_uint8(nd, 0, static_cast<unsigned char>(q.no_data));
    }
    // The compression follows the pixel type: CCITT fax for 1-bit pixels, DEFLATE for multiband
    // and datagrid samples, PNG for palette, gray and RGB.
    const unsigned char comp = q.kind.pixel == HV2_PIXEL_MONOCHROME ? HV2_COMPRESSION_CCITTFAX4
                               : q.kind.pixel == HV2_PIXEL_MULTIBAND || q.kind.pixel == HV2_PIXEL_DATAGRID
                                   ? HV2_COMPRESSION_DEFLATE
                                   : HV2_COMPRESSION_PNG;
    c.create(q.kind, comp, nd, pal, 32632);
    // The level is declared but gets no tile. It has to exist, because a read at a resolution
    // without a level is refused; without tiles, the whole buffer is the background.
    c.level(0, 1.0);
    // Opening comes after the coverage and its level are stored, and c.cvg is used by the reads
    // only from here on.
    c.open();
    ASSERT_NE(c.cvg, nullptr);
    StyleHolder style(q.style != nullptr ? *q.style : "");
    const Result r = read_bg(c, 6, 5, kX0, kY1, 1.0, q.request, q.bg, style.s, q.style != nullptr ? stats : nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.pixel, q.pixel);
    std::vector<unsigned char> want;
    // 6 x 5 pixels, each holding the same sample bytes; comparing whole vectors checks the
    // buffer's size as well as its content.
    for (int i = 0; i < 30; i++) want.insert(want.end(), q.sample.begin(), q.sample.end());
    EXPECT_EQ(r.bytes, want);
    EXPECT_EQ(r.palette_entries, q.palette_entries);
    hv2_destroy_pixel(nd);
    hv2_destroy_palette(pal);
  }
  hv2_destroy_raster_statistics(stats);
}

// A MONOCHROME coverage with a 1-bit base tile and a pyramid level stored as 8-bit gray with a
// mask (dark where the base was black): read as gray (bytes above 224 become 255) and as
// MONOCHROME (gray at most 128 is black), with and without the style's foreground colour.
TEST(StyledRead, MonochromeForegroundAndGrayPyramid) {
  // The base tile and the pyramid tile share the corner (10, 50), but at resolution 2 the second
  // covers 512 map units a side. The resolution of the request decides which of them is read.
  const covtest::Kind k{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
  CoverageDb c;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1);  // no-data 0: white
  c.create(k, HV2_COMPRESSION_CCITTFAX4, nd);
  c.level(0, 1.0);
  c.level(1, 2.0);
  const std::vector<unsigned char> bits = covtest::make_pixels(k, kTile, kTile, 8);
  hv2_raster *r = covtest::make_raster(k, kTile, kTile, bits, nullptr);
  c.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_CCITTFAX4);
  hv2_destroy_raster(r);
  // A row is 256 pixels long, so (i * 7) % 256 is the same in each row: column x holds 7x modulo
  // 256. The mask does shift from row to row, because 256 % 11 is 3: row 0 drops column 3, row 1
  // drops column 0. Many gray values are thus seen both kept and masked.
  std::vector<unsigned char> gray(kTile * kTile), mask(kTile * kTile);
  for (size_t i = 0; i < gray.size(); i++) {
    gray[i] = static_cast<unsigned char>((i * 7) % 256);
    mask[i] = (i % 11) != 3;
  }
  // The raster is 8-bit gray although the coverage is 1-bit MONOCHROME; the reader has to convert
  // it to the type asked for.
  r = covtest::make_raster({"g", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, kTile, kTile, gray, &mask);
  c.tile(2, 1, 2.0, kX0, kY1, r, HV2_COMPRESSION_PNG);
  hv2_destroy_raster(r);
  c.open();
  // The foreground is the colour of the threshold at exactly 1, here red. The class at 0.5 is a
  // decoy: #102030 must not turn up in the palette.
  const std::string fg = categorize("#FFFFFF", 0.5, "#102030", 1.0, "#FF0000");
  // The value 1 falls into the #102030 class here, but no threshold equals 1, so the style gives
  // no foreground and the read returns plain gray without a palette.
  const std::string no_one = categorize("#FFFFFF", 0.5, "#102030", 2.0, "#FF0000");
  const std::string interpolated =
      "<ColorMap><Interpolate fallbackValue=\"#000000\"><LookupValue>Rasterdata</LookupValue><InterpolationPoint><Data>0"
      "</Data><Value>#FFFFFF</Value></InterpolationPoint><InterpolationPoint><Data>1</Data><Value>#FF0000</Value>"
      "</InterpolationPoint></Interpolate></ColorMap>";
  const unsigned char bg[3] = {200, 0, 0};
  // A foreground turns the output into PALETTE, and the request sets its length: 2 entries when
  // MONOCHROME was asked for, 256 when GRAYSCALE was.
  struct Case {
    const char *what;
    double res;
    unsigned char request;
    const std::string *style;
    unsigned char pixel;
    int palette_entries;
  } cases[] = {
      {"base as gray", 1, HV2_PIXEL_GRAYSCALE, nullptr, HV2_PIXEL_GRAYSCALE, 0},
      {"base as mono with foreground", 1, HV2_PIXEL_MONOCHROME, &fg, HV2_PIXEL_PALETTE, 2},
      {"base as gray with foreground", 1, HV2_PIXEL_GRAYSCALE, &fg, HV2_PIXEL_PALETTE, 256},
      {"no threshold at exactly 1", 1, HV2_PIXEL_GRAYSCALE, &no_one, HV2_PIXEL_GRAYSCALE, 0},
      {"an Interpolate map has no foreground", 1, HV2_PIXEL_MONOCHROME, &interpolated, HV2_PIXEL_MONOCHROME, 0},
      {"pyramid as gray", 2, HV2_PIXEL_GRAYSCALE, nullptr, HV2_PIXEL_GRAYSCALE, 0},
      {"pyramid as gray with foreground", 2, HV2_PIXEL_GRAYSCALE, &fg, HV2_PIXEL_PALETTE, 256},
      {"pyramid as mono", 2, HV2_PIXEL_MONOCHROME, nullptr, HV2_PIXEL_MONOCHROME, 0},
      {"pyramid as mono with foreground", 2, HV2_PIXEL_MONOCHROME, &fg, HV2_PIXEL_PALETTE, 2},
  };
  for (const Case &q : cases) {
    SCOPED_TRACE(q.what);
    StyleHolder style(q.style != nullptr ? *q.style : "");
    // Two rows north of the tiles show the background.
    const unsigned w = 40, h = 12;
    // The window starts two rows above the tiles. At resolution 2 its top is y = 54 and the tile
    // starts at 50, so rows 0 and 1 are background and row 2 is the tile's row 0.
    const Result res = read_bg(c, w, h, kX0, kY1 + 2 * q.res, q.res, q.request, bg, style.s, nullptr);
    ASSERT_EQ(res.rc, 0);
    EXPECT_EQ(res.pixel, q.pixel);
    EXPECT_EQ(res.palette_entries, q.palette_entries);
    // One byte per pixel in all these cases, be it a gray value, a 1-bit value or a palette index.
    ASSERT_EQ(res.bytes.size(), w * h);
    // The expected bytes depend on the request alone. A foreground colour changes the palette and
    // the reported type, not the bytes.
    const bool as_gray = q.request == HV2_PIXEL_GRAYSCALE;
    for (unsigned y = 0; y < h; y++)
      for (unsigned x = 0; x < w; x++) {
        // The fill: red 200 for gray; a 1-bit background pixel fills 0.
        unsigned want = as_gray ? 200 : 0;
        if (y >= 2) {
          const size_t i = (y - 2) * kTile + x;
          if (q.res == 1) {
            // A set bit is black: it reads as gray 0 or as 1-bit value 1.
            if (bits[i] != 0) want = as_gray ? 0 : 1;  // 0 is the no-data value: the fill shows
          } else if (mask[i] != 0) {
            // For example column 18 holds 126, which is black (1) in a MONOCHROME read, and column
            // 19 holds 133, which is white (0). In a gray read column 32 holds 224 and is kept,
            // while column 33 holds 231 and becomes 255.
            const unsigned v = gray[i];
            if (!as_gray)
              want = v <= 128 ? 1 : 0;
            else if (v != 255)
              want = v > 224 ? 255 : v;  // 255 is the working no-data value
          }
        }
        ASSERT_EQ(res.bytes[y * w + x], want) << x << "," << y;
      }
    if (q.palette_entries == 2) {
      // Index 0 is white and index 1 the foreground, in line with 1 being black in the 1-bit
      // values.
      EXPECT_EQ(res.palette, (std::vector<unsigned char>{255, 255, 255, 255, 0, 0}));
    }
    // The gray bytes serve as indices into a ramp: 0, the darkest, shows the foreground and 255
    // shows white. Only the two ends are checked.
    if (q.palette_entries == 256) {
      EXPECT_EQ(std::vector<unsigned char>(res.palette.begin(), res.palette.begin() + 3),
                (std::vector<unsigned char>{255, 0, 0}));
      EXPECT_EQ(std::vector<unsigned char>(res.palette.end() - 3, res.palette.end()),
                (std::vector<unsigned char>{255, 255, 255}));
    }
  }
  hv2_destroy_pixel(nd);
}

// Pyramid levels of PALETTE coverages hold RGB tiles (PNG for 1-, 2- and 4-bit palettes, JPEG
// for 8-bit ones): read in the coverage's own type they come back as the index of the nearest
// palette colour, read as RGB as their colours.
TEST(StyledRead, PalettePyramidTiles) {
  // For the 2- and 4-bit palettes, entries is the full count their samples can index (4 and 16).
  // The 8-bit one uses just 8 entries, which leaves room for colours that survive JPEG.
  struct Case {
    covtest::Kind kind;
    unsigned entries;
    unsigned char comp;
    int tolerance;  // of the RGB read (JPEG)
  } cases[] = {
      {{"pal2", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1}, 4, HV2_COMPRESSION_PNG, 0},
      {{"pal4", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1}, 16, HV2_COMPRESSION_PNG, 0},
      {{"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1}, 8, HV2_COMPRESSION_JPEG, 8},
  };
  for (const Case &q : cases) {
    SCOPED_TRACE(q.kind.name);
    const bool jpeg = q.comp == HV2_COMPRESSION_JPEG;
    const unsigned n = q.entries;
    CoverageDb c;
    hv2_palette *pal = hv2_create_palette(static_cast<int>(n));
    // Entry 7 of the JPEG palette is (210, 45, 234), and neighbouring entries differ by 30 in both
    // red and green. In the other palettes neighbours differ by only (10, 1, 3), which makes the
    // nearest-colour search work harder.
    auto colour = [&](unsigned i, int b) {
      // 8-bit palettes far apart (JPEG moves colours a little), the others close together.
      return jpeg ? static_cast<unsigned char>(b == 0   ? i * 30
                                               : b == 1 ? 255 - i * 30
                                                        : (i * 70) % 256)
                  : static_cast<unsigned char>(b == 0   ? 10 * i
                                               : b == 1 ? 12 + i
                                                        : 200 - 3 * i);
    };
    for (unsigned i = 0; i < n; i++)
      hv2_set_palette_color(pal, static_cast<int>(i), colour(i, 0), colour(i, 1), colour(i, 2));
    // The coverage itself is PNG in all cases; q.comp applies only to the RGB tile of level 1.
    // Level 0 is declared but holds no tile, so the reads at resolution 2 rely on the pyramid
    // tile.
    c.create(q.kind, HV2_COMPRESSION_PNG, nullptr, pal);
    c.level(0, 1.0);
    c.level(1, 2.0);
    std::vector<unsigned char> rgb(kTile * kTile * 3), mask(kTile * kTile, 1), index(kTile * kTile);
    for (unsigned y = 0; y < kTile; y++)
      for (unsigned x = 0; x < kTile; x++) {
        const size_t i = y * kTile + x;
        // JPEG gets flat squares of 32 x 32 pixels, so that each has an undisturbed middle. The
        // lossless cases change index on each row and every third column.
        index[i] = static_cast<unsigned char>((jpeg ? (x / 32 + y / 32) : (x / 3 + y)) % n);
        // Masked pixels in the lossless tiles only. The JPEG tile keeps its mask of all ones.
        if (!jpeg) mask[i] = i % 13 != 0;
        // The entry's colour, a little off as averaging leaves it.
        const int off = jpeg ? 0 : static_cast<int>(i % 5) - 2;
        rgb[i * 3] = static_cast<unsigned char>(colour(index[i], 0) + off + 2);
        rgb[i * 3 + 1] = colour(index[i], 1);
        rgb[i * 3 + 2] = static_cast<unsigned char>(colour(index[i], 2) - off);
      }
    hv2_raster *r = covtest::make_raster({"rgb", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3}, kTile, kTile, rgb, &mask);
    c.tile(1, 1, 2.0, kX0, kY1, r, q.comp);
    hv2_destroy_raster(r);
    c.open();
    const unsigned char bg[3] = {0, 0, 0};
    // Indices come back one per byte, also for the 2- and 4-bit palettes.
    Result own = read_bg(c, 60, 40, kX0, kY1, 2.0, q.kind.pixel, bg, nullptr, nullptr);
    ASSERT_EQ(own.rc, 0);
    EXPECT_EQ(own.pixel, HV2_PIXEL_PALETTE);
    EXPECT_EQ(own.palette_entries, static_cast<int>(n));
    Result colours = read_bg(c, 60, 40, kX0, kY1, 2.0, HV2_PIXEL_RGB, bg, nullptr, nullptr);
    ASSERT_EQ(colours.rc, 0);
    ASSERT_EQ(colours.bytes.size(), 60u * 40 * 3);
    for (unsigned y = 0; y < 40; y++)
      for (unsigned x = 0; x < 60; x++) {
        // i addresses the stored 256-pixel rows and o the 60-pixel rows of the window. For JPEG,
        // only rows and columns 3 to 28 of each 32-pixel square are compared.
        const size_t i = y * kTile + x, o = y * 60 + x;
        // JPEG blends the colours of neighbouring blocks where they meet.
        if (jpeg && (x % 32 < 3 || x % 32 > 28 || y % 32 < 3 || y % 32 > 28)) continue;
        // A masked pixel keeps the fill, which is index 0 in this read and the black background in
        // the RGB read below.
        ASSERT_EQ(own.bytes[o], mask[i] ? index[i] : 0) << x << "," << y;
        for (int b = 0; b < 3; b++)
          ASSERT_NEAR(colours.bytes[o * 3 + b], mask[i] ? rgb[i * 3 + b] : 0, q.tolerance) << x << "," << y;
      }
    hv2_destroy_palette(pal);
  }
}

// The tile loop brings 8-bit gray tiles into 2- and 4-bit gray buffers as the nearest grey
// level (the spread of the RGBA conversion: 0, 86, 170, 255 and 0, 17, ... 255).
TEST(StyledRead, GrayTilesIntoLowDepthBuffers) {
  CoverageDb c;
  // A hand-made table stands in for a coverage's tiles: the loader is driven directly through
  // prepared statements, so no coverage is created or opened in this test.
  c.exec("CREATE TABLE t (tile_id INTEGER, minx DOUBLE, maxy DOUBLE, data BLOB)");
  std::vector<unsigned char> gray(kTile * kTile);
  const unsigned char spread4[16] = {0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255};
  const unsigned char spread2[4] = {0, 86, 170, 255};
  // Pixels 0 to 15 hold the sixteen 4-bit greys, 16 to 19 the four 2-bit ones and the rest of the
  // row its column number. The 1:2 read takes the even columns, so output 0 to 7 sees 4-bit greys,
  // output 8 and 9 sees 0 and 170, and output 10 onwards sees 20, 22 and so on.
  for (size_t i = 0; i < gray.size(); i++)
    gray[i] = i < 16 ? spread4[i] : i < 20 ? spread2[i - 16] : static_cast<unsigned char>(i);
  hv2_raster *r = covtest::make_raster({"g", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, kTile, kTile, gray, nullptr);
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  // Encoding splits the tile into odd and even rows. Only the odd half is stored, since the 1:2
  // read is made from a single data column; both halves are freed.
  ASSERT_EQ(hv2_raster_encode(r, HV2_COMPRESSION_PNG, &odd, &odd_size, &even, &even_size, 100, 1), 0);
  hv2_destroy_raster(r);
  sqlite3_stmt *ins = nullptr, *tiles = nullptr, *data = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "INSERT INTO t VALUES (1, 0, 1, ?)", -1, &ins, nullptr), SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
  sqlite3_bind_blob(ins, 1, odd, odd_size, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
  sqlite3_finalize(ins);
  std::free(odd);
  std::free(even);
  // A parameter left unbound is NULL and would make the WHERE clause reject the row, so the tile
  // is found only when the loader binds all five. The conditions hold for level 0 and an extent of
  // 0 to 1.
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "SELECT tile_id, minx, maxy FROM t WHERE ?1 = 0 AND ?2 < 1 AND ?3 < 1 AND ?4 > 0 AND "
                               "?5 > 0",
                               -1, &tiles, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "SELECT data FROM t WHERE tile_id = ?", -1, &data, nullptr), SQLITE_OK);
  // Both passes run on the same two statements, so the loader must leave them fit to be used
  // again.
  for (unsigned char sample : {HV2_SAMPLE_4_BIT, HV2_SAMPLE_2_BIT}) {
    // 0xEE is beyond any 2- or 4-bit value, so a pixel that was never written fails the
    // comparison.
    std::vector<unsigned char> out(20, 0xEE);
    // The loader reports success as 1, whereas the hv2_get_... readers return 0. The tile's 256
    // pixels span one map unit, hence the resolution of 1.0 / kTile.
    ASSERT_EQ(hv2_load_dbms_tiles(c.db, tiles, data, out.data(), 20, 1, sample, 1, 1.0 / kTile, 1.0 / kTile, 0, 0, 1, 1,
                                  0, HV2_SCALE_1_2, nullptr, nullptr, nullptr, nullptr),
              1);
    for (unsigned x = 0; x < 20; x++) {
      const unsigned v = gray[x * 2];  // 1:2 reads every other column
      // Adding 127 before the division rounds to the nearest level. For 2 bits, 170 gives (510 +
      // 127) / 255 = 2; for 4 bits, 137 gives (2055 + 127) / 255 = 8.
      EXPECT_EQ(out[x], sample == HV2_SAMPLE_4_BIT ? (v * 15 + 127) / 255 : (v * 3 + 127) / 255) << x;
    }
    if (sample == HV2_SAMPLE_4_BIT) {
      // Checks the levels without the formula: output x reads spread4[2x], which has to come back
      // as level 2x.
      for (unsigned x = 0; x < 8; x++) EXPECT_EQ(out[x], 2 * x);
    }
  }
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
}

// The tiles of one section (a 64-bit id), and a section tile without its data row.
TEST(StyledRead, SectionTiles) {
  const covtest::Kind k{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  CoverageDb c;
  c.create(k, HV2_COMPRESSION_PNG);
  c.level(0, 1.0);
  // The big id does not fit 32 bits. Cut to 32 bits it would be 705032705, which is no section
  // here, so a truncated binding would find no tiles.
  const long long big = 5000000001LL, small = 7;
  // The section rows are written by hand. Both cover 512 x 256 pixels at resolution 1: x from 10
  // to 522 and y from -206 to 50.
  for (long long s : {big, small})
    c.exec("INSERT INTO gray8_sections (section_id, section_name, width, height, geometry) VALUES (" +
           std::to_string(s) + ", 's" + std::to_string(s) + "', 512, 256, BuildMbr(10, -206, 522, 50, 4326))");
  std::vector<std::vector<unsigned char>> px;
  for (int t = 0; t < 3; t++) {
    px.push_back(covtest::make_pixels(k, kTile, kTile, 30 + t));
    hv2_raster *r = covtest::make_raster(k, kTile, kTile, px.back(), nullptr);
    // Tiles 1 and 2 side by side in the big section; tile 3 of the other section over tile 1.
    c.tile(t + 1, 0, 1.0, kX0 + (t == 1 ? kTile : 0), kY1, r, HV2_COMPRESSION_PNG, t == 2 ? small : big);
    hv2_destroy_raster(r);
  }
  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  // The query's one parameter is the section id. If the filter failed to hold, tile 3 could land
  // on the left half of the buffer, where tile 1 belongs.
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM gray8_tiles WHERE "
                               "section_id = ? AND pyramid_level = 0",
                               -1, &tiles, nullptr),
            SQLITE_OK);
  // Both halves of the tile are selected here, because a 1:1 read needs the odd and the even rows.
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "SELECT tile_data_odd, tile_data_even FROM gray8_tile_data WHERE tile_id = ?", -1,
                               &data, nullptr),
            SQLITE_OK);
  std::vector<unsigned char> out(2 * kTile * kTile, 0xEE);
  ASSERT_EQ(hv2_load_dbms_section_tiles(c.db, big, tiles, data, out.data(), 2 * kTile, kTile, HV2_SAMPLE_UINT8, 1, 1, 1,
                                        kX0, kY1, HV2_SCALE_1_1, nullptr, nullptr),
            1);
  // The left 256 columns must come from tile 1 and the right 256 from tile 2; x % kTile is the
  // column inside either tile.
  for (unsigned y = 0; y < kTile; y++)
    for (unsigned x = 0; x < 2 * kTile; x++)
      ASSERT_EQ(out[y * 2 * kTile + x], px[x < kTile ? 0 : 1][y * kTile + x % kTile]) << x << "," << y;
  // Tile 1 without its data: tile 2 is still copied, and the load reports the loss.
  c.exec("DELETE FROM gray8_tile_data WHERE tile_id = 1");
  // The marker is written again so that pixels left from the first load cannot pass for newly
  // copied ones.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(hv2_load_dbms_section_tiles(c.db, big, tiles, data, out.data(), 2 * kTile, kTile, HV2_SAMPLE_UINT8, 1, 1, 1,
                                        kX0, kY1, HV2_SCALE_1_1, nullptr, nullptr),
            0);
  EXPECT_EQ(out[0], 0xEE);
  // Column 261 of the buffer is column 5 of tile 2, which shows that the failure of one tile does
  // not stop the others.
  EXPECT_EQ(out[kTile + 5], px[1][5]);
  EXPECT_EQ(hv2_load_dbms_section_tiles(nullptr, big, tiles, data, out.data(), 2, 2, HV2_SAMPLE_UINT8, 1, 1, 1, kX0,
                                        kY1, HV2_SCALE_1_1, nullptr, nullptr),
            0);
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
}

// The no-data fill repeats a pixel's last band where the buffer has more bands; the raw fill
// wants the buffer's band count.
TEST(StyledRead, NoDataFillRepeatsTheLastBand) {
  hv2_pixel *u8 = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  hv2_set_pixel_sample_uint8(u8, 0, 7);
  // 900 needs more than one byte, so a fill that kept only the low byte (132) would be noticed.
  hv2_pixel *u16 = hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2);
  hv2_set_pixel_sample_uint16(u16, 0, 5);
  hv2_set_pixel_sample_uint16(u16, 1, 900);
  hv2_pixel *rgb = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(rgb, b, static_cast<unsigned char>(20 + b));
  struct Case {
    const char *what;
    unsigned char sample, bands;
    const hv2_pixel *pixel;
    // fill is the lenient version: missing bands repeat the last one and surplus bands are
    // dropped, as {20, 21} from a three-band pixel. raw expects zeros in all cases but the one
    // where the band counts agree.
    std::vector<unsigned> fill, raw;  // one pixel's samples
  } cases[] = {
      {"uint8 one band into three", HV2_SAMPLE_UINT8, 3, u8, {7, 7, 7}, {0, 0, 0}},
      {"uint8 into a 4-bit buffer", HV2_SAMPLE_4_BIT, 2, u8, {7, 7}, {0, 0}},
      {"uint16 two bands into three", HV2_SAMPLE_UINT16, 3, u16, {5, 900, 900}, {0, 0, 0}},
      {"uint16 two bands into two", HV2_SAMPLE_UINT16, 2, u16, {5, 900}, {5, 900}},
      {"three bands into two", HV2_SAMPLE_UINT8, 2, rgb, {20, 21}, {0, 0}},
  };
  for (const Case &q : cases) {
    SCOPED_TRACE(q.what);
    // Bytes per sample in the buffer. A 4-bit sample also takes a whole byte.
    const int width = q.sample == HV2_SAMPLE_UINT16 ? 2 : 1;
    for (int raw = 0; raw < 2; raw++) {
      std::vector<unsigned char> buf(3 * 2 * q.bands * width, 0xEE);
      if (raw)
        hv2_fill_raw_buffer_no_data(buf.data(), 3, 2, q.sample, q.bands, q.pixel);
      else
        hv2_fill_no_data_buffer(buf.data(), 3, 2, q.sample, q.bands, q.pixel);
      const std::vector<unsigned> &want = raw ? q.raw : q.fill;
      // The buffer is 3 x 2 pixels, so it holds 6 * bands samples, and i % bands gives the band of
      // sample i.
      for (size_t i = 0; i < 6 * q.bands; i++) {
        unsigned v = buf[i * width];
        // The two bytes are copied into a uint16_t in native order, without treating the byte
        // buffer as an array of wider values.
        if (width == 2) {
          uint16_t s;
          std::memcpy(&s, &buf[i * 2], 2);
          v = s;
        }
        EXPECT_EQ(v, want[i % q.bands]) << raw << " " << i;
      }
    }
  }
  hv2_destroy_pixel(u8);
  hv2_destroy_pixel(u16);
  hv2_destroy_pixel(rgb);
}

// Requests whose buffer a signed 32-bit size cannot tell, or wider than a tile copy places,
// are refused with a message naming the reader; nothing is handed out.
TEST(StyledRead, SizeRefusals) {
  CoverageDb c;
  c.create({"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3}, HV2_COMPRESSION_PNG);
  c.level(0, 1.0);
  c.open();
  // Two limits are hit separately. 65535 x 65535 keeps within the side limit, but three bands make
  // 12884508675 bytes; 70000 x 10 would need only 2100000 bytes, but is too wide. 30000 x 30000 x
  // 3 is 2700000000, above 2147483647, and a height of 65536 is one over the side limit.
  struct Case {
    unsigned w, h;
    int reader;  // 0 all bands, 1 three chosen bands, 2 one band
    // Looked for anywhere in the captured text, so it may stop before the end of the real message.
    const char *message;
  } cases[] = {
      {65535, 65535, 0, "hv2_get_raw_raster_data: a buffer of 12884508675 bytes is beyond the 2147483647 bytes"},
      {70000, 10, 0, "hv2_get_raw_raster_data: 70000 x 10 pixels are beyond the 65535 x 65535"},
      {30000, 30000, 1, "hv2_get_triple_band_raw_raster_data: a buffer of 2700000000 bytes"},
      {10, 65536, 2, "hv2_get_mono_band_raw_raster_data: 10 x 65536 pixels"},
  };
  for (const Case &q : cases) {
    unsigned char *buf = nullptr;
    int size = 0;
    testing::internal::CaptureStderr();
    int rc = 0;
    // The extent matches the size at resolution 1, which leaves the size as the reason for the
    // refusal.
    const double minx = kX0, maxy = kY1, maxx = kX0 + q.w, miny = kY1 - q.h;
    if (q.reader == 0)
      rc = hv2_get_raw_raster_data(c.db, c.cvg, q.w, q.h, minx, miny, maxx, maxy, 1, 1, &buf, &size, nullptr,
                                   HV2_PIXEL_RGB);
    else if (q.reader == 1)
      rc = hv2_get_triple_band_raw_raster_data(c.db, c.cvg, q.w, q.h, minx, miny, maxx, maxy, 1, 1, 0, 1, 2, &buf,
                                               &size, nullptr);
    else
      rc = hv2_get_mono_band_raw_raster_data(c.db, c.cvg, q.w, q.h, minx, miny, maxx, maxy, 1, 1, &buf, &size, 0,
                                             nullptr);
    // The capture ends before the checks, so that a failing check can still print to standard
    // error.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1) << q.message;
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(err.find(q.message), std::string::npos) << err;
  }
}

// A brightness-only relief reads no tile for the image: a style whose band the tiles lack reads
// as relief (the mask's bytes), while the same style without relief fails in the tile copy.
// Colours that do not fit the buffer, and a relief to multiply into samples wider than a byte,
// are refused.
TEST(StyledRead, ReliefWithoutTilesAndStyledRefusals) {
  const covtest::Kind k{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1};
  CoverageDb c;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(nd, -9999.0f);
  c.create(k, HV2_COMPRESSION_DEFLATE, nd, nullptr, 32632);
  c.level(0, 1.0);
  std::vector<unsigned char> px(kTile * kTile * 4);
  for (unsigned y = 0; y < kTile; y++)
    for (unsigned x = 0; x < kTile; x++) {
      // A smooth wavy surface between -50 and 50, so that the relief has slopes to shade.
      const float v = static_cast<float>(30.0 * std::sin(x / 9.0) + 20.0 * std::cos(y / 13.0));
      std::memcpy(&px[(y * kTile + x) * 4], &v, 4);
    }
  hv2_raster *r = covtest::make_raster(k, kTile, kTile, px, nullptr);
  c.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_DEFLATE);
  hv2_destroy_raster(r);
  c.open();
  hv2_raster_statistics *stats = float_stats();
  // Band 5 does not exist in this one-band coverage, so any read that reaches the tile copy with
  // this style must fail.
  const std::string fifth =
      "<ChannelSelection><GrayChannel><SourceChannelName>5</SourceChannelName></GrayChannel></ChannelSelection>";
  StyleHolder relief(fifth +
                     "<ShadedRelief><BrightnessOnly>1</BrightnessOnly><ReliefFactor>70</ReliefFactor>"
                     "</ShadedRelief>");
  StyleHolder plain(fifth);
  const unsigned char bg[3] = {3, 3, 3};
  const unsigned w = 50, h = 40;
  // The window covers x 30 to 80 and y -20 to 20, at least 20 units inside the tile on all sides,
  // so neither the image nor the relief meets the tile's edge.
  const double minx = kX0 + 20, maxy = kY1 - 30;
  const Result got = read_bg(c, w, h, minx, maxy, 1, HV2_PIXEL_GRAYSCALE, bg, relief.s, stats);
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.pixel, HV2_PIXEL_GRAYSCALE);
  float *mask = nullptr;
  int size = 0;
  // The expected picture is the relief mask built directly, with the style's factor of 70 and over
  // the same extent.
  ASSERT_EQ(hv2_build_shaded_relief_mask(c.db, c.cvg, 70, 1.0, w, h, minx, maxy - h, minx + w, maxy, 1, 1, &mask,
                                         &size),
            0);
  // A negative mask value marks a pixel without relief, which shows the background 3. Otherwise
  // the brightness is scaled and cut, not rounded: 0.5 gives 127.
  for (unsigned i = 0; i < w * h; i++)
    ASSERT_EQ(got.bytes[i], mask[i] < 0 ? 3 : static_cast<unsigned char>(mask[i] * 255.0)) << i;
  std::free(mask);
  EXPECT_EQ(read_bg(c, w, h, minx, maxy, 1, HV2_PIXEL_GRAYSCALE, bg, plain.s, stats).rc, -1);

  // Colours into one band of a gray coverage; a coloured relief over FLOAT samples.
  StyleHolder colours(categorize("#102030", 30, "#405060", 60, "#708090"));
  StyleHolder shaded(categorize("#102030", 30, "#405060", 60, "#708090") + "<ShadedRelief/>");
  // Asking for DATAGRID keeps the buffer in FLOAT samples, and a relief cannot be multiplied into
  // those.
  EXPECT_EQ(read_bg(c, w, h, minx, maxy, 1, HV2_PIXEL_DATAGRID, bg, shaded.s, nullptr).rc, -1);
  CoverageDb g;
  const covtest::Kind gk{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  g.create(gk, HV2_COMPRESSION_PNG);
  g.level(0, 1.0);
  r = covtest::make_raster(gk, kTile, kTile, covtest::make_pixels(gk, kTile, kTile, 4), nullptr);
  g.tile(1, 0, 1.0, kX0, kY1, r, HV2_COMPRESSION_PNG);
  hv2_destroy_raster(r);
  g.open();
  // Unlike a datagrid, where a gray request with colours turns into RGB, an 8-bit gray coverage
  // refuses colours for a gray buffer.
  EXPECT_EQ(read_bg(g, 10, 10, kX0, kY1, 1, HV2_PIXEL_GRAYSCALE, bg, colours.s, stats).rc, -1);
  // The same colours asked as RGB render.
  const Result rgb = read_bg(g, 10, 10, kX0, kY1, 1, HV2_PIXEL_RGB, bg, colours.s, stats);
  EXPECT_EQ(rgb.rc, 0);
  // 10 x 10 pixels of three bytes.
  EXPECT_EQ(rgb.bytes.size(), 300u);
  hv2_destroy_raster_statistics(stats);
  hv2_destroy_pixel(nd);
}

// ---- the reasons of refused reads ----

using Messages = hv2test::MessageLines;

// A coverage of one stored tile at (kX0, kY1), level 0 at resolution 1.
void one_tile(CoverageDb &c, const covtest::Kind &k, unsigned char comp, const hv2_pixel *nd = nullptr,
              const hv2_palette *pal = nullptr) {
  // Coverage, level, tile and then open: the tile belongs to a declared level, and c.cvg is ready
  // for reads only at the end. comp serves both the coverage and its tile. nd and pal remain the
  // caller's to destroy.
  c.create(k, comp, nd, pal);
  c.level(0, 1.0);
  hv2_raster *r = covtest::make_raster(k, kTile, kTile, covtest::make_pixels(k, kTile, kTile, 9), nullptr);
  c.tile(1, 0, 1.0, kX0, kY1, r, comp);
  hv2_destroy_raster(r);
  c.open();
}

// Each refused raw read gives exactly one message, "<reader>: <reason>"; nothing is handed out.
// A read outside the coverage is no refusal: 0, and the buffer holds the background.
TEST(StyledRead, RefusedReadsGiveOneReason) {
  // A separate database for each coverage, so that damage done to one cannot disturb the reads of
  // another.
  CoverageDb gray, rgb, grid, pal, broken, damaged, lost;
  const covtest::Kind gk{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  one_tile(gray, gk, HV2_COMPRESSION_PNG);
  one_tile(rgb, {"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3}, HV2_COMPRESSION_PNG);
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(nd, -9999.0f);
  one_tile(grid, {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1}, HV2_COMPRESSION_DEFLATE, nd);
  const covtest::Kind pk{"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1};
  hv2_palette *colours = covtest::make_palette(pk);
  one_tile(pal, pk, HV2_COMPRESSION_PNG, nullptr, colours);
  // The palette is removed after the coverage was opened, and the read must still notice. The
  // reason it gives is that none is stored, not that the handle is stale.
  pal.exec("UPDATE raster_coverages SET palette = NULL");
  hv2_destroy_palette(colours);
  // A tile whose PNG bytes are damaged past their header, and a tile without its data row.
  one_tile(broken, {"broken", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, HV2_COMPRESSION_PNG);
  // (The blob check would refuse the update: the damage comes from outside the library.)
  broken.exec("DROP TRIGGER broken_tile_data_update");
  // The first 60 bytes are kept and the rest becomes zeros of the same length, so the blob still
  // begins as it should while its checksum no longer fits.
  broken.exec(
      "UPDATE broken_tile_data SET tile_data_odd = CAST(substr(tile_data_odd, 1, 60) || "
      "zeroblob(length(tile_data_odd) - 60) AS BLOB)");
  // A tile whose even rows' blob is whole (its checksum made anew) around damaged PNG bytes.
  one_tile(damaged, {"damaged", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, HV2_COMPRESSION_PNG);
  {
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(damaged.db, "SELECT tile_data_even FROM damaged_tile_data", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(st, 0));
    // The bytes are copied before the statement is finalized, because SQLite's pointer to the
    // column is no longer valid after that.
    std::vector<unsigned char> blob(b, b + sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    ASSERT_GT(blob.size(), 200u);
    // Changes bytes 86 to 145, clear of the trailer in the last five bytes; the length check above
    // guarantees that they exist. XOR with a non-zero value alters each of them.
    for (size_t i = 26 + 60; i < 26 + 120; i++) blob[i] ^= 0x5A;  // inside the PNG's image data
    const size_t at = blob.size() - 5;                            // the checksum, then the end marker
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, blob.data(), static_cast<uInt>(at)));
    // Byte 2 of the blob tells the byte order of the checksum. A value of 0x11223344 is written as
    // 44 33 22 11 when that byte is 1, otherwise as 11 22 33 44. With a matching checksum the blob
    // check passes, and it is the PNG decoder that has to fail.
    for (int k = 0; k < 4; k++)
      blob[at + k] = static_cast<unsigned char>(blob[2] == 1 ? crc >> (8 * k) : crc >> (8 * (3 - k)));
    damaged.exec("DROP TRIGGER damaged_tile_data_update");
    ASSERT_EQ(sqlite3_prepare_v2(damaged.db, "UPDATE damaged_tile_data SET tile_data_even = ?", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  one_tile(lost, {"lost", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, HV2_COMPRESSION_PNG);
  // The row that describes the tile stays, so the tile is still found and only its data is
  // missing.
  lost.exec("DELETE FROM lost_tile_data");
  StyleHolder shaded(categorize("#102030", 30, "#405060", 60, "#708090") + "<ShadedRelief/>");
  const unsigned char bg[3] = {200, 200, 200};

  // Runs a read that is expected to fail and returns its code. It also checks that no buffer was
  // handed out, so it is not fit for reads that succeed. with_buffer = false passes a null place
  // for the buffer.
  auto raw = [](CoverageDb &c, unsigned w, unsigned h, double res, unsigned char out_pixel, bool with_buffer = true) {
    unsigned char *buf = nullptr;
    int size = 0;
    const int rc = hv2_get_raw_raster_data(c.db, c.cvg, w, h, kX0, kY1 - h * res, kX0 + w * res, kY1, res, res,
                                           with_buffer ? &buf : nullptr, &size, nullptr, out_pixel);
    EXPECT_EQ(buf, nullptr);
    std::free(buf);
    return rc;
  };
  // With count 3 the first two bands are 0 and 1 and band is the third; any other count reads band
  // alone. Bands count from 0, so band 3 of a three-band coverage is one past the last.
  auto bands = [](CoverageDb &c, int count, unsigned char band, double res) {
    unsigned char *buf = nullptr;
    int size = 0;
    const int rc = count == 3
                       ? hv2_get_triple_band_raw_raster_data(c.db, c.cvg, 8, 8, kX0, kY1 - 8 * res, kX0 + 8 * res, kY1,
                                                             res, res, 0, 1, band, &buf, &size, nullptr)
                       : hv2_get_mono_band_raw_raster_data(c.db, c.cvg, 8, 8, kX0, kY1 - 8 * res, kX0 + 8 * res, kY1,
                                                           res, res, &buf, &size, band, nullptr);
    EXPECT_EQ(buf, nullptr);
    std::free(buf);
    return rc;
  };
  const struct {
    const char *what;
    // The reads are stored as functions, not results, so that they run later, while the loop below
    // is collecting messages.
    std::function<int()> read;
    std::string message;  // the whole line, or its start when it ends with "..."
  } cases[] = {
      {"no level at the resolution", [&] { return raw(gray, 4, 4, 6.0, HV2_PIXEL_GRAYSCALE); },
       "hv2_get_raw_raster_data: coverage \"gray8\" stores no level at the resolution 6 x 6\n"},
      {"a window of no pixels", [&] { return raw(gray, 0, 4, 1.0, HV2_PIXEL_GRAYSCALE); },
       "hv2_get_raw_raster_data: a window of 0 x 4 pixels holds none\n"},
      {"no buffer", [&] { return raw(gray, 4, 4, 1.0, HV2_PIXEL_GRAYSCALE, false); },
       "hv2_get_raw_raster_data: missing argument (database handle, coverage, buffer or its size)\n"},
      {"no palette stored", [&] { return raw(pal, 4, 4, 1.0, HV2_PIXEL_PALETTE); },
       "hv2_get_raw_raster_data: PALETTE coverage \"pal8\" has no palette stored\n"},
      {"tile of a broken blob", [&] { return raw(broken, 16, 16, 1.0, HV2_PIXEL_GRAYSCALE); },
       "hv2_get_raw_raster_data: tile 1 cannot be decoded: the odd blob is not a tile blob (its header, sizes or "
       "checksum)\n"},
      {"tile of damaged PNG bytes", [&] { return raw(damaged, 16, 16, 1.0, HV2_PIXEL_GRAYSCALE); },
       "hv2_get_raw_raster_data: tile 1 cannot be decoded: the PNG pixels cannot be decoded: ..."},
      {"tile without its data", [&] { return raw(lost, 16, 16, 1.0, HV2_PIXEL_GRAYSCALE); },
       "hv2_get_raw_raster_data: tile 1 has no data row\n"},
      {"band of wide samples", [&] { return bands(grid, 1, 0, 1.0); },
       "hv2_get_mono_band_raw_raster_data: bands are read of UINT8 or UINT16 samples, and coverage \"float\" is "
       "FLOAT DATAGRID\n"},
      {"three bands of a gray coverage", [&] { return bands(gray, 3, 2, 1.0); },
       "hv2_get_triple_band_raw_raster_data: three bands are read of RGB or MULTIBAND coverages, and coverage "
       "\"gray8\" is UINT8 GRAYSCALE\n"},
      {"missing band", [&] { return bands(rgb, 1, 5, 1.0); },
       "hv2_get_mono_band_raw_raster_data: coverage \"rgb8\" has no band 5: it has 3\n"},
      {"missing blue band", [&] { return bands(rgb, 3, 3, 1.0); },
       "hv2_get_triple_band_raw_raster_data: coverage \"rgb8\" has no band 3: it has 3\n"},
      {"band read at no level", [&] { return bands(rgb, 1, 0, 3.0); },
       "hv2_get_mono_band_raw_raster_data: coverage \"rgb8\" stores no level at the resolution 3 x 3\n"},
      {"shaded relief over FLOAT samples",
       [&] { return read_bg(grid, 8, 8, kX0, kY1, 1, HV2_PIXEL_DATAGRID, bg, shaded.s, nullptr).rc; },
       "hv2_get_raw_raster_data_bgcolor: a shaded relief shades 8-bit colours, and the buffer holds FLOAT DATAGRID "
       "samples\n"},
      {"no output pixel type",
       [&] {
         // Called directly, since read_bg always passes a place for the output pixel type and that
         // argument is the one to leave out here.
         unsigned char *buf = nullptr;
         int size = 0;
         return hv2_get_raw_raster_data_bgcolor(gray.db, gray.cvg, 4, 4, kX0, kY1 - 4, kX0 + 4, kY1, 1, 1, &buf, &size,
                                                nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
       },
       "hv2_get_raw_raster_data_bgcolor: missing argument (database handle, coverage or output pixel type)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew before the read, so that m.got holds the lines of this case alone.
    Messages m;
    EXPECT_EQ(c.read(), -1);
    ASSERT_EQ(m.got.size(), 1u) << m.all();
    const std::string &want = c.message;
    // A trailing "..." stands for words that come from the image decoder and are not spelled out
    // here.
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
      // rfind with position 0 can match only at the start, so this tests a prefix without
      // searching the whole line.
      EXPECT_EQ(m.got[0].rfind(want.substr(0, want.size() - 3), 0), 0u) << m.got[0];
      EXPECT_GT(m.got[0].size(), want.size()) << "the decoder's words follow: " << m.got[0];
    } else {
      EXPECT_EQ(m.got[0], want);
    }
  }

  // Refusals of the exports, the pyramid and the import, on standard error: one line each.
  const std::string dir = testing::TempDir();
  const std::string grid_path = dir + "reasons_grid.asc", missing_tif = dir + "reasons_missing.tif",
                    cut_jpeg = dir + "reasons_cut.jpg";
  {
    std::vector<unsigned char> level(64 * 64);
    for (size_t i = 0; i < level.size(); i++) level[i] = static_cast<unsigned char>(i * 13);
    hv2_raster *r = covtest::make_raster(gk, 64, 64, level, nullptr);
    unsigned char *jpeg = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_encode_raster_jpeg(r, &jpeg, &size, 80), 0);
    hv2_destroy_raster(r);
    FILE *f = std::fopen(cut_jpeg.c_str(), "wb");
    // Writes only the first half of the JPEG, so its header can be read but its image data ends
    // too early.
    std::fwrite(jpeg, 1, static_cast<size_t>(size) / 2, f);
    std::fclose(f);
    std::free(jpeg);
  }
  const struct {
    const char *what;
    std::function<int()> call;
    std::string line;  // the whole line, or its start when it ends with "..."
  } others[] = {
      {"ASCII grid of a gray coverage",
       [&] {
         return hv2_export_coverage_ascii_grid(gray.db, grid_path.c_str(), gray.cvg, 1.0, kX0, kY1 - 8, kX0 + 8, kY1, 8,
                                               8, 0, 2);
       },
       "hv2_export_coverage_ascii_grid: export to " + grid_path +
           ": an ASCII grid holds one band of DATAGRID values, the coverage is GRAYSCALE with 1 band\n"},
      {"pyramid of a missing section", [&] { return hv2_build_section_pyramid(gray.db, "gray8", "nosuch", 1); },
       "ERROR: no pyramid for section \"nosuch\": coverage \"gray8\" has no such section\n"},
      {"missing GeoTIFF", [&] { return hv2_import_section_file(gray.db, missing_tif.c_str(), gray.cvg, 0, -1, 0); },
       "ERROR: not a regular file: " + missing_tif + "\n"},
      {"truncated JPEG", [&] { return hv2_import_section_file(gray.db, cut_jpeg.c_str(), gray.cvg, 0, -1, 0); },
       "ERROR: unable to decode the JPEG " + cut_jpeg + ": Premature end of JPEG file\n"},
  };
  // A file's import ends its reason with the line that names the file it could not import.
  auto import_trailer = [&](const char *what) {
    const std::string w = what;
    if (w == "missing GeoTIFF") return "ERROR: unable to import " + missing_tif + "\n";
    if (w == "truncated JPEG") return "ERROR: unable to import " + cut_jpeg + "\n";
    return std::string();
  };
  for (const auto &c : others) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int rc = c.call();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // These functions are held only to a non-zero result, not to -1 as the raw reads are.
    EXPECT_NE(rc, 0);
    const std::string trailer = import_trailer(c.what);
    // Without this check a shorter output would make the unsigned subtraction below wrap around.
    ASSERT_GE(err.size(), trailer.size()) << err;
    EXPECT_EQ(err.substr(err.size() - trailer.size()), trailer) << err;
    const std::string reason = err.substr(0, err.size() - trailer.size());
    // What remains in front of the trailer must be a single line, so a reason given twice fails
    // here.
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << err;
    const std::string &want = c.line;
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0)
      EXPECT_EQ(reason.rfind(want.substr(0, want.size() - 3), 0), 0u) << err;
    else
      EXPECT_EQ(reason, want);
  }
  std::remove(cut_jpeg.c_str());

  // Outside the coverage: 0, no message, and the background (the no-data fill, or the colour
  // asked for).
  {
    // Stays in place for all three reads below and must still be empty at the end.
    Messages m;
    unsigned char *buf = nullptr;
    int size = 0;
    // x = 10010 is far east of the only tile, which ends at 266. The resolution still has its
    // level, so the request is valid.
    const double far = kX0 + 10000;
    ASSERT_EQ(hv2_get_raw_raster_data(grid.db, grid.cvg, 6, 5, far, kY1 - 5, far + 6, kY1, 1, 1, &buf, &size, nullptr,
                                      HV2_PIXEL_DATAGRID),
              0);
    // 30 pixels of one 4-byte float.
    ASSERT_EQ(size, 6 * 5 * 4);
    // This reader takes no background colour, so the coverage's own no-data value fills the
    // buffer.
    for (int i = 0; i < 30; i++) {
      float v = 0;
      std::memcpy(&v, buf + i * 4, 4);
      EXPECT_EQ(v, -9999.0f) << i;
    }
    std::free(buf);
    const Result got = read_bg(gray, 6, 5, far, kY1, 1, HV2_PIXEL_GRAYSCALE, bg, nullptr, nullptr);
    ASSERT_EQ(got.rc, 0);
    // This coverage has no no-data pixel, so the fill is the red part of the requested colour,
    // 200. The RGB read below gives 90 bytes, three per pixel.
    EXPECT_EQ(got.bytes, std::vector<unsigned char>(30, 200));
    const Result colour = read_bg(rgb, 6, 5, far, kY1, 1, HV2_PIXEL_RGB, bg, nullptr, nullptr);
    ASSERT_EQ(colour.rc, 0);
    EXPECT_EQ(colour.bytes, std::vector<unsigned char>(90, 200));
    EXPECT_TRUE(m.got.empty()) << m.all();
  }
  hv2_destroy_pixel(nd);
}

}  // namespace
