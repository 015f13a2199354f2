// Code tables, raster/palette/pixel objects, statistics, coverages, sections and files.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "halvane/raster/raster_internal.h"
#include "raster_test_util.h"

namespace {

// The checks probe both edges of the sample and pixel code ranges and the gaps among the
// compression codes: 0x28 and 0x30 are valid while 0x29, 0x2A and 0x31 are not. The name tables
// are a separate matter: GIF is named UNKNOWN although it is an allowed encoding for some rasters.
TEST(RasterCodes, SinglesAndNames) {
  struct Case {
    int (*check)(unsigned char);
    unsigned char code;
    int expected;
  } cases[] = {
      {hv2_is_valid_sample_type, 0xA0, 0}, {hv2_is_valid_sample_type, 0xA1, 1}, {hv2_is_valid_sample_type, 0xAB, 1},
      {hv2_is_valid_sample_type, 0xAC, 0}, {hv2_is_valid_pixel_type, 0x10, 0},  {hv2_is_valid_pixel_type, 0x11, 1},
      {hv2_is_valid_pixel_type, 0x16, 1},  {hv2_is_valid_pixel_type, 0x17, 0},  {hv2_is_valid_compression, 0x20, 0},
      {hv2_is_valid_compression, 0x21, 1}, {hv2_is_valid_compression, 0x24, 1}, {hv2_is_valid_compression, 0x28, 1},
      {hv2_is_valid_compression, 0x29, 0}, {hv2_is_valid_compression, 0x2A, 0}, {hv2_is_valid_compression, 0x30, 1},
      {hv2_is_valid_compression, 0x31, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.check(c.code), c.expected) << std::hex << int(c.code);
  EXPECT_STREQ(hv2_sample_type_name(S1), "1-BIT");
  EXPECT_STREQ(hv2_sample_type_name(DB), "DOUBLE");
  EXPECT_STREQ(hv2_sample_type_name(HV2_SAMPLE_UNKNOWN), "UNKNOWN");
  EXPECT_STREQ(hv2_pixel_type_name(GRID), "DATAGRID");
  EXPECT_STREQ(hv2_compression_name(HV2_COMPRESSION_GIF), "UNKNOWN");
  EXPECT_STREQ(hv2_compression_name(HV2_COMPRESSION_CCITTFAX4), "CCITTFAX4");
  EXPECT_STREQ(hv2_compression_name(HV2_COMPRESSION_LZW), "UNKNOWN");
  EXPECT_STREQ(hv2_compression_name(HV2_COMPRESSION_LOSSLESS_WEBP), "LOSSLESS_WEBP");
}

// Two rules are tested side by side: whether a sample, pixel and band combination can be a raster
// at all, and which compressions may encode it. The first does not imply the second: 16-bit grey
// is a valid raster, yet every compression checked here refuses it, even NONE.
TEST(RasterCodes, RasterAndEncodingRules) {
  struct Case {
    unsigned char sample, pixel, bands;
    int raster;
    // LZMA is checked against the deflate column and lossless WebP against the lossy_webp column,
    // so a change to one of a pair without the other fails here.
    int none, deflate, gif, png, jpeg, lossy_webp, ccitt4;  // encoding rule per compression
  } cases[] = {
      {S1, MONO, 1, 1, 1, 0, 0, 1, 0, 0, 1},     {S2, MONO, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {S1, PAL, 1, 1, 1, 0, 1, 1, 0, 0, 0},      {U8, PAL, 1, 1, 1, 0, 1, 1, 0, 0, 0},
      {U16, PAL, 1, 0, 0, 0, 0, 0, 0, 0, 0},     {S1, GRAY, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {S4, GRAY, 1, 1, 1, 1, 1, 1, 1, 1, 0},     {U8, GRAY, 1, 1, 1, 1, 1, 1, 1, 1, 0},
      {U16, GRAY, 1, 1, 0, 0, 0, 0, 0, 0, 0},    {U8, GRAY, 2, 0, 0, 0, 0, 0, 0, 0, 0},
      {U8, RGB, 3, 1, 1, 1, 0, 1, 1, 1, 0},      {U16, RGB, 3, 1, 1, 1, 0, 0, 0, 0, 0},
      {U8, RGB, 4, 0, 0, 0, 0, 0, 0, 0, 0},      {I8, RGB, 3, 0, 0, 0, 0, 0, 0, 0, 0},
      {U8, MULTI, 1, 0, 0, 0, 0, 0, 0, 0, 0},    {U8, MULTI, 2, 1, 1, 1, 0, 0, 0, 0, 0},
      {U16, MULTI, 255, 1, 1, 1, 0, 0, 0, 0, 0}, {FL, MULTI, 2, 0, 0, 0, 0, 0, 0, 0, 0},
      {I8, GRID, 1, 1, 1, 1, 0, 0, 0, 0, 0},     {DB, GRID, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {S4, GRID, 1, 0, 0, 0, 0, 0, 0, 0, 0},     {FL, GRID, 2, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(hv2_sample_type_name(c.sample)) + " " + hv2_pixel_type_name(c.pixel) + " " +
                 std::to_string(c.bands));
    EXPECT_EQ(hv2_is_valid_raster_type(c.sample, c.pixel, c.bands), c.raster);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_NONE), c.none);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_DEFLATE), c.deflate);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_LZMA), c.deflate);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_GIF), c.gif);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_PNG), c.png);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_JPEG), c.jpeg);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_LOSSY_WEBP), c.lossy_webp);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_LOSSLESS_WEBP), c.lossy_webp);
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_CCITTFAX4), c.ccitt4);
    // LZW is refused for each row, so it needs no column.
    EXPECT_EQ(hv2_is_valid_encoding(c.sample, c.pixel, c.bands, HV2_COMPRESSION_LZW), 0);
  }
  // A null pixel means no no-data value, so it is compatible with anything, even with codes that
  // are not valid types.
  EXPECT_EQ(hv2_is_pixel_compatible(nullptr, 0, 0, 0), 1);
  PixelPtr px(hv2_create_pixel(U8, RGB, 3));
  EXPECT_EQ(hv2_is_pixel_compatible(px.get(), U8, RGB, 3), 1);
  EXPECT_EQ(hv2_is_pixel_compatible(px.get(), U16, RGB, 3), 0);
}

// The sizes pass 32 bits: 65535 x 65535 x 8 is 34,358,689,800. The multiplication must therefore
// be done in 64 bits, or a huge raster would wrap to a small size that looks acceptable.
TEST(RasterObject, BufferSizeWithoutOverflow) {
  EXPECT_EQ(hv2_raster_buffer_size(65535, 65535, DB, 1), 65535ull * 65535ull * 8ull);
  EXPECT_EQ(hv2_raster_buffer_size(65535, 65535, U16, 255), 65535ull * 65535ull * 2ull * 255ull);
  EXPECT_EQ(hv2_raster_buffer_size(3, 2, FL, 1), 24u);
  // Such a raster's size is beyond every signed 32-bit count: refused, buffer left to the caller.
  unsigned char one = 0;
  // The raster would need 4,294,836,225 bytes, more than the INT_MAX passed in. The buffer is a
  // single stack byte, so the refusal must come before anything reads or frees it.
  EXPECT_EQ(hv2_create_raster(65535, 65535, U8, GRAY, 1, &one, INT_MAX, nullptr, nullptr, 0, nullptr), nullptr);
}

// Each refused case breaks one rule, so a failure points at the check that went missing. Its
// neighbour often shows the accepted side of the limit: index 3 with three entries is refused,
// index 2 is taken.
TEST(RasterObject, CreationChecks) {
  // A mask has one byte per pixel, each 0 or 1. For 2 x 2 pixels that means four bytes, so
  // mask_two fails on a value and mask_short on its length.
  const std::vector<unsigned char> mask_ok{1, 0, 1, 1}, mask_two{1, 2, 1, 1}, mask_short{1, 1, 1};
  struct Case {
    const char *what;
    unsigned w, h;
    unsigned char sample, pixel, bands;
    std::vector<unsigned char> pixels;
    // A count of 0 would still create an empty palette, so -1 is needed to pass none at all.
    int palette_entries;  // -1 none
    const std::vector<unsigned char> *mask;
    bool no_data_mismatch;
    bool accepted;
  } cases[] = {
      {"rgb", 2, 2, U8, RGB, 3, std::vector<unsigned char>(12, 7), -1, &mask_ok, false, true},
      {"zero width", 0, 2, U8, GRAY, 1, {}, -1, nullptr, false, false},
      {"too wide", 65536, 1, U8, GRAY, 1, std::vector<unsigned char>(65536), -1, nullptr, false, false},
      {"size short", 2, 2, U8, RGB, 3, std::vector<unsigned char>(11), -1, nullptr, false, false},
      {"bad raster type", 2, 2, S1, GRAY, 1, std::vector<unsigned char>(4), -1, nullptr, false, false},
      {"palette missing", 2, 2, U8, PAL, 1, std::vector<unsigned char>(4), -1, nullptr, false, false},
      {"palette on gray", 2, 2, U8, GRAY, 1, std::vector<unsigned char>(4), 4, nullptr, false, false},
      {"mask byte 2", 2, 2, U8, GRAY, 1, std::vector<unsigned char>(4), -1, &mask_two, false, false},
      {"mask short", 2, 2, U8, GRAY, 1, std::vector<unsigned char>(4), -1, &mask_short, false, false},
      {"no-data type", 2, 2, U8, GRAY, 1, std::vector<unsigned char>(4), -1, nullptr, true, false},
      {"index = entries", 2, 2, S4, PAL, 1, {0, 1, 2, 3}, 3, nullptr, false, false},
      {"index < entries", 2, 2, S4, PAL, 1, {0, 1, 2, 2}, 3, nullptr, false, true},
      {"1-bit value 2", 2, 2, S1, MONO, 1, {0, 1, 2, 0}, -1, nullptr, false, false},
      {"2-bit value 4", 2, 2, S2, GRAY, 1, {0, 3, 4, 0}, -1, nullptr, false, false},
      {"4-bit value 16", 2, 2, S4, GRAY, 1, {0, 15, 16, 0}, -1, nullptr, false, false},
      {"4-bit value 15", 2, 2, S4, GRAY, 1, {0, 15, 15, 0}, -1, nullptr, false, true},
      {"multiband 2", 1, 1, U16, MULTI, 2, std::vector<unsigned char>(4), -1, nullptr, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hv2_palette *palette = c.palette_entries >= 0 ? hv2_create_palette(c.palette_entries) : nullptr;
    // The pixel is 16-bit grey while its raster is 8-bit, so only the sample type disagrees.
    hv2_pixel *no_data = c.no_data_mismatch ? hv2_create_pixel(U16, GRAY, 1) : nullptr;
    RasterPtr r = make_raster(c.w, c.h, c.sample, c.pixel, c.bands, c.pixels, palette, c.mask, no_data);
    EXPECT_EQ(r != nullptr, c.accepted);
  }
}

// Before any georeference the extent is plain pixel space, 0, 0 to 4, 2, with srid -1, no
// resolution and no footprint. Each setter then derives the extent from one anchor point, the
// resolution and the raster's size.
TEST(RasterObject, NewRasterAndGeoreferenceSetters) {
  RasterPtr r = make_raster(4, 2, U8, GRAY, 1, std::vector<unsigned char>(8));
  ASSERT_TRUE(r);
  double minx, miny, maxx, maxy, hr = 0, vr = 0;
  int srid = 0;
  ASSERT_EQ(hv2_get_raster_extent(r.get(), &minx, &miny, &maxx, &maxy), 0);
  EXPECT_EQ(std::vector<double>({minx, miny, maxx, maxy}), std::vector<double>({0, 0, 4, 2}));
  EXPECT_EQ(hv2_get_raster_resolution(r.get(), &hr, &vr), -1);
  EXPECT_EQ(hv2_get_raster_srid(r.get(), &srid), 0);
  EXPECT_EQ(srid, -1);
  EXPECT_EQ(hv2_get_raster_footprint(r.get()), nullptr);

  using Setter = int (*)(hv2_raster *, int, double, double, double, double);
  // With 4 x 2 pixels at 0.5 by 0.25 the raster spans 2 by 0.5 units. The anchor 10, 50 as the
  // centre gives 9 to 11 and 49.75 to 50.25; as the upper left corner it gives 10 to 12 and 49.5
  // to 50, since y grows upwards.
  struct Case {
    const char *name;
    Setter set;
    double minx, miny, maxx, maxy;
  } cases[] = {
      {"center", hv2_set_raster_georeference_center, 9, 49.75, 11, 50.25},
      {"upper left", hv2_set_raster_georeference_upper_left, 10, 49.5, 12, 50},
      {"upper right", hv2_set_raster_georeference_upper_right, 8, 49.5, 10, 50},
      {"lower left", hv2_set_raster_georeference_lower_left, 10, 50, 12, 50.5},
      {"lower right", hv2_set_raster_georeference_lower_right, 8, 50, 10, 50.5},
  };
  // One raster serves all cases, so each setter has to replace the whole extent left by the one
  // before.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.set(r.get(), 4326, 0.5, 0.25, 10, 50), 0);
    hv2_get_raster_extent(r.get(), &minx, &miny, &maxx, &maxy);
    // Exact comparison works because these halves and quarters are represented exactly in a
    // double.
    EXPECT_EQ(std::vector<double>({minx, miny, maxx, maxy}), std::vector<double>({c.minx, c.miny, c.maxx, c.maxy}));
    ASSERT_EQ(hv2_get_raster_resolution(r.get(), &hr, &vr), 0);
    EXPECT_EQ(hr, 0.5);
    EXPECT_EQ(vr, 0.25);
    hv2_get_raster_srid(r.get(), &srid);
    EXPECT_EQ(srid, 4326);
  }
  EXPECT_EQ(hv2_set_raster_georeference_upper_left(nullptr, 4326, 1, 1, 0, 0), -1);
}

// Here the frame is given and the resolution is derived from it, the reverse of the anchor
// setters.
TEST(RasterObject, FrameAndFootprint) {
  RasterPtr r = make_raster(4, 2, U8, GRAY, 1, std::vector<unsigned char>(8));
  double minx, miny, maxx, maxy, hr, vr;
  // An empty width, 5 to 5, is refused, and so is a frame whose lower y, 3, lies above its upper
  // y, 1.
  EXPECT_EQ(hv2_set_raster_georeference_frame(r.get(), 4326, 5, 0, 5, 10), -1);
  EXPECT_EQ(hv2_set_raster_georeference_frame(r.get(), 4326, 0, 3, 8, 1), -1);
  // A refused frame must change nothing: the raster still has no resolution and keeps its
  // pixel-space extent.
  EXPECT_EQ(hv2_get_raster_resolution(r.get(), &hr, &vr), -1);
  hv2_get_raster_extent(r.get(), &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(std::vector<double>({minx, miny, maxx, maxy}), std::vector<double>({0, 0, 4, 2}));

  // The frame is 8 wide over 4 columns and 4 high over 2 rows, so both resolutions are 2.
  ASSERT_EQ(hv2_set_raster_georeference_frame(r.get(), 32632, 100, 200, 108, 204), 0);
  ASSERT_EQ(hv2_get_raster_resolution(r.get(), &hr, &vr), 0);
  EXPECT_EQ(hr, 2.0);
  EXPECT_EQ(vr, 2.0);
  // The footprint is a new geometry that the caller must release, as the end of this test does.
  veskGeomColl *g = hv2_get_raster_footprint(r.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Srid, 32632);
  ASSERT_NE(g->FirstPolygon, nullptr);
  EXPECT_EQ(g->FirstPolygon->Next, nullptr);
  EXPECT_EQ(g->FirstPolygon->NumInteriors, 0);
  const veskRing *ring = g->FirstPolygon->Exterior;
  ASSERT_EQ(ring->Points, 5);
  // The ring starts at the lower left corner and runs anticlockwise. Its fifth point repeats the
  // first to close it, which makes ten coordinates.
  EXPECT_EQ(std::vector<double>(ring->Coords, ring->Coords + 10),
            std::vector<double>({100, 200, 108, 200, 108, 204, 100, 204, 100, 200}));
  veskFreeGeomColl(g);
}

// The raster keeps the very pointer it is given, so after a successful call the caller must not
// destroy that pixel.
TEST(RasterObject, NoDataReplacement) {
  RasterPtr r = make_raster(1, 1, U8, RGB, 3, {1, 2, 3});
  hv2_pixel *nd = hv2_create_pixel(U8, RGB, 3);
  ASSERT_EQ(hv2_set_raster_no_data(r.get(), nd), 0);
  EXPECT_EQ(hv2_get_raster_no_data(r.get()), nd);
  // A setter that destroyed the old pixel before storing the new one would leave the raster
  // holding freed memory here.
  EXPECT_EQ(hv2_set_raster_no_data(r.get(), nd), 0);  // the same pixel stays in place
  EXPECT_EQ(hv2_get_raster_no_data(r.get()), nd);
  PixelPtr wrong(hv2_create_pixel(U8, GRAY, 1));
  // A mismatched pixel is refused and stays with the caller, here in a PixelPtr, while the earlier
  // no-data pixel remains set.
  EXPECT_EQ(hv2_set_raster_no_data(r.get(), wrong.get()), -1);
  EXPECT_EQ(hv2_get_raster_no_data(r.get()), nd);
  // Null is a valid value that removes the no-data pixel; only a null raster is an error.
  EXPECT_EQ(hv2_set_raster_no_data(r.get(), nullptr), 0);
  EXPECT_EQ(hv2_get_raster_no_data(r.get()), nullptr);
  EXPECT_EQ(hv2_set_raster_no_data(nullptr, nullptr), -1);
}

// A palette may hold 0 to 256 entries, and 257 or a negative count gives null. An empty palette is
// a real object with a count of 0.
TEST(Palette, ObjectsAndColours) {
  EXPECT_EQ(hv2_create_palette(257), nullptr);
  EXPECT_EQ(hv2_create_palette(-1), nullptr);
  PalettePtr empty(hv2_create_palette(0));
  ASSERT_TRUE(empty);
  unsigned short n = 99;
  EXPECT_EQ(hv2_get_palette_entries(empty.get(), &n), 0);
  EXPECT_EQ(n, 0);

  // Entries 0 and 2 are equal on purpose: a lookup by colour must return the first match, index 0.
  PalettePtr p(make_palette({{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}));
  unsigned char index = 77;
  EXPECT_EQ(hv2_get_palette_index(p.get(), &index, 1, 2, 3), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(hv2_get_palette_index(p.get(), &index, 9, 9, 9), -1);
  EXPECT_EQ(hv2_set_palette_color(p.get(), 3, 0, 0, 0), -1);
  EXPECT_EQ(hv2_set_palette_color(p.get(), -1, 0, 0, 0), -1);
  // The clone has its own storage. Changing one blue value in it, from 3 to 4, makes the two
  // palettes differ, so the comparison covers each channel and not just the count.
  PalettePtr copy(hv2_clone_palette(p.get()));
  EXPECT_EQ(hv2_compare_palettes(p.get(), copy.get()), 1);
  hv2_set_palette_color(copy.get(), 2, 1, 2, 4);
  EXPECT_EQ(hv2_compare_palettes(p.get(), copy.get()), 0);
  EXPECT_EQ(hv2_compare_palettes(p.get(), nullptr), 0);

  unsigned char *r, *g, *b;
  // The colours come back as three separate arrays, one per channel, and the caller frees each.
  // Green reads 2, 5, 2 across the entries.
  ASSERT_EQ(hv2_get_palette_colors(p.get(), &n, &r, &g, &b), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(to_vector(g, 3), std::vector<unsigned char>({2, 5, 2}));
  hv2_free(r);
  hv2_free(g);
  hv2_free(b);
  EXPECT_EQ(hv2_get_palette_colors(nullptr, &n, &r, &g, &b), -1);
  // r still held the freed array from the call above, so null here proves that the failing call
  // reset it.
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(n, 0);

  // Digits of either case are accepted: 0a is 10, Ff is 255 and 10 is 16.
  EXPECT_EQ(hv2_set_palette_hexrgb(p.get(), 1, "#0aFf10"), 0);
  EXPECT_EQ(hv2_get_palette_index(p.get(), &index, 10, 255, 16), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(hv2_set_palette_hexrgb(p.get(), 1, "#0aFg10"), -1);
  EXPECT_EQ(hv2_set_palette_hexrgb(p.get(), 3, "#000000"), -1);
  EXPECT_EQ(hv2_get_palette_index(p.get(), &index, 10, 255, 16), 0);  // unchanged by the refusals
}

// Failures come in two kinds. Null text, a wrong length or a missing hash leaves the outputs
// untouched; a bad digit in text of the right shape sets all three to 0, even when the first pairs
// were readable, as in #0aFg10.
TEST(Palette, ParseHexRgb) {
  struct Case {
    const char *text;
    int result;
    unsigned char r, g, b;  // expected outputs (start at 1, 2, 3)
  } cases[] = {
      {"#0aFf10", 0, 10, 255, 16}, {"#000000", 0, 0, 0, 0},   {"#FFFFFF", 0, 255, 255, 255}, {"0aFf10", -1, 1, 2, 3},
      {"#0aFf1", -1, 1, 2, 3},     {"#0aFf100", -1, 1, 2, 3}, {nullptr, -1, 1, 2, 3},        {"#0aFg10", -1, 0, 0, 0},
      {"# aFf10", -1, 0, 0, 0},    {"x0aFf10", -1, 1, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // The starting values 1, 2, 3 tell untouched outputs apart from zeroed ones.
    unsigned char r = 1, g = 2, b = 3;
    EXPECT_EQ(hv2_parse_hexrgb(c.text, &r, &g, &b), c.result);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({c.r, c.g, c.b}));
  }
}

// The class depends on both colours and order. Only ascending ramps that match the fixed grey
// tables count as grey, and white followed by black is monochrome while black followed by white is
// a plain palette. Otherwise the number of entries sets the width: three colours need 2 bits, five
// need 4.
TEST(Palette, Classification) {
  std::vector<int> ramp4 = {0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255};
  // This ramp differs from the accepted one in a single entry, 136 where the table has 137, and
  // that is enough to make it an ordinary palette.
  std::vector<int> ramp4_136 = ramp4;
  ramp4_136[8] = 136;
  std::vector<int> ramp8(256);
  for (int i = 0; i < 256; i++) ramp8[i] = i;
  std::vector<int> ramp8_desc(ramp8.rbegin(), ramp8.rend());
  struct Case {
    const char *what;
    std::vector<std::vector<unsigned char>> colours;
    unsigned char sample, pixel;
  } cases[] = {
      {"empty", {}, S1, PAL},
      {"white black", {{255, 255, 255}, {0, 0, 0}}, S1, MONO},
      {"white black white", {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}, S1, MONO},
      {"black white", {{0, 0, 0}, {255, 255, 255}}, S1, PAL},
      {"2-bit ramp", greys({0, 86, 170, 255}), S2, GRAY},
      {"2-bit ramp descending", greys({255, 170, 86, 0}), S2, PAL},
      {"three colours", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, S2, PAL},
      {"4-bit ramp", greys(ramp4), S4, GRAY},
      {"4-bit ramp with 136", greys(ramp4_136), S4, PAL},
      {"five colours", greys({1, 2, 3, 4, 5}), S4, PAL},
      {"8-bit ramp", greys(ramp8), U8, GRAY},
      {"8-bit ramp descending", greys(ramp8_desc), U8, PAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PalettePtr p(make_palette(c.colours));
    unsigned char sample = 0, pixel = 0;
    ASSERT_EQ(hv2_classify_palette(p.get(), &sample, &pixel), 0);
    // Names are compared instead of codes so that a failure prints readable text. One side is a
    // std::string because comparing two char pointers would compare addresses.
    EXPECT_EQ(hv2_sample_type_name(sample), std::string(hv2_sample_type_name(c.sample)));
    EXPECT_EQ(hv2_pixel_type_name(pixel), std::string(hv2_pixel_type_name(c.pixel)));
  }
}

// Band counts are tied to the pixel type: RGB takes three and multiband at least two, so the first
// two calls give null.
TEST(Pixel, CreationAccessorsAndComparison) {
  EXPECT_EQ(hv2_create_pixel(U8, RGB, 4), nullptr);
  EXPECT_EQ(hv2_create_pixel(U8, MULTI, 1), nullptr);
  EXPECT_EQ(hv2_create_pixel(HV2_SAMPLE_UNKNOWN, GRAY, 1), nullptr);
  PixelPtr any(hv2_create_pixel(FL, MONO, 1));  // the sample/pixel pairing is not checked
  EXPECT_TRUE(any);

  PixelPtr two(hv2_create_pixel(S2, GRAY, 1));
  unsigned char v = 0;
  EXPECT_EQ(hv2_set_pixel_sample_2bit(two.get(), 3), 0);
  // A 2-bit sample holds 0 to 3. The refused 4 must leave the earlier 3 in place, which the next
  // read confirms.
  EXPECT_EQ(hv2_set_pixel_sample_2bit(two.get(), 4), -1);
  EXPECT_EQ(hv2_get_pixel_sample_2bit(two.get(), &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(hv2_get_pixel_sample_4bit(two.get(), &v), -1);  // wrong accessor for the type

  PixelPtr rgb(hv2_create_pixel(U8, RGB, 3));
  hv2_set_pixel_sample_uint8(rgb.get(), 0, 10);
  hv2_set_pixel_sample_uint8(rgb.get(), 1, 20);
  hv2_set_pixel_sample_uint8(rgb.get(), 2, 30);
  EXPECT_EQ(hv2_get_pixel_sample_uint8(rgb.get(), 3, &v), -1);
  // A single band of an 8-bit RGB pixel becomes a grey pixel of the same sample type. Band 1 is
  // the green sample, 20.
  PixelPtr mono(hv2_create_mono_band_pixel(rgb.get(), 1));
  unsigned char st, pt, nb;
  hv2_get_pixel_type(mono.get(), &st, &pt, &nb);
  EXPECT_EQ(std::vector<int>({st, pt, nb}), std::vector<int>({U8, GRAY, 1}));
  hv2_get_pixel_sample_uint8(mono.get(), 0, &v);
  EXPECT_EQ(v, 20);
  // A band may be picked more than once: 2, 2, 0 gives 30, 30, 10, so sample 1 is 30. Band 3 is
  // past the end and gives null.
  PixelPtr triple(hv2_create_triple_band_pixel(rgb.get(), 2, 2, 0));
  hv2_get_pixel_sample_uint8(triple.get(), 1, &v);
  EXPECT_EQ(v, 30);
  EXPECT_EQ(hv2_create_triple_band_pixel(rgb.get(), 0, 1, 3), nullptr);
  // The source must have several bands; a grey pixel is refused even for band 0.
  EXPECT_EQ(hv2_create_mono_band_pixel(two.get(), 0), nullptr);

  PixelPtr multi(hv2_create_pixel(U16, MULTI, 4));
  hv2_set_pixel_sample_uint16(multi.get(), 3, 65000);
  // Unlike the 8-bit RGB case, a band of this 16-bit multiband pixel becomes a data grid pixel and
  // not a grey one. The value 65000 checks that it stays unsigned.
  PixelPtr grid(hv2_create_mono_band_pixel(multi.get(), 3));
  hv2_get_pixel_type(grid.get(), &st, &pt, &nb);
  EXPECT_EQ(std::vector<int>({st, pt, nb}), std::vector<int>({U16, GRID, 1}));
  unsigned short v16 = 0;
  hv2_get_pixel_sample_uint16(grid.get(), 0, &v16);
  EXPECT_EQ(v16, 65000);

  // Comparison: values, then transparency; NaN equals nothing, -0 equals +0.
  PixelPtr copy(hv2_clone_pixel(rgb.get()));
  EXPECT_EQ(hv2_compare_pixels(rgb.get(), copy.get()), 1);
  // The samples are still equal, so the transparency flag alone makes the comparison return 0.
  hv2_set_pixel_transparent(copy.get());
  EXPECT_EQ(hv2_compare_pixels(rgb.get(), copy.get()), 0);
  // Cloning copies the samples but not the transparency, so a clone of a transparent pixel starts
  // opaque.
  PixelPtr opaque_again(hv2_clone_pixel(copy.get()));
  int flag = 0;
  hv2_is_pixel_transparent(opaque_again.get(), &flag);
  EXPECT_EQ(flag, 0);
  hv2_is_pixel_opaque(copy.get(), &flag);
  EXPECT_EQ(flag, 0);
  // The result has three states: 1 equal, 0 different and -1 when the pixels cannot be compared.
  // Callers must test for 1, because -1 also counts as true in a condition.
  EXPECT_EQ(hv2_compare_pixels(rgb.get(), multi.get()), -1);
  EXPECT_EQ(hv2_compare_pixels(rgb.get(), nullptr), -1);

  PixelPtr f1(hv2_create_pixel(FL, GRID, 1)), f2(hv2_create_pixel(FL, GRID, 1));
  // Both pixels hold the same NaN, so a comparison of raw bytes would call them equal. The zeros
  // below show the reverse: -0.0 and 0.0 differ in their sign bit but must compare equal.
  hv2_set_pixel_sample_float(f1.get(), NAN);
  hv2_set_pixel_sample_float(f2.get(), NAN);
  EXPECT_EQ(hv2_compare_pixels(f1.get(), f2.get()), 0);
  PixelPtr d1(hv2_create_pixel(DB, GRID, 1)), d2(hv2_create_pixel(DB, GRID, 1));
  hv2_set_pixel_sample_double(d1.get(), -0.0);
  hv2_set_pixel_sample_double(d2.get(), 0.0);
  EXPECT_EQ(hv2_compare_pixels(d1.get(), d2.get()), 1);
  PixelPtr i1(hv2_create_pixel(I16, GRID, 1)), i2(hv2_create_pixel(I16, GRID, 1));
  hv2_set_pixel_sample_int16(i1.get(), -5);
  hv2_set_pixel_sample_int16(i2.get(), -5);
  EXPECT_EQ(hv2_compare_pixels(i1.get(), i2.get()), 1);
}

// The extreme values show whether a sample loses its sign or width on the way through storage. The
// refusals show that a setter checks both the pixel's sample type and the value's range.
TEST(Pixel, TypedAccessorsRoundTrip) {
  PixelPtr p8(hv2_create_pixel(I8, GRID, 1)), p32(hv2_create_pixel(I32, GRID, 1)), pu32(hv2_create_pixel(U32, GRID, 1)),
      p1(hv2_create_pixel(S1, MONO, 1)), p4(hv2_create_pixel(S4, GRAY, 1));
  signed char v8;
  int v32;
  unsigned int vu32;
  unsigned char v;
  EXPECT_EQ(hv2_set_pixel_sample_int8(p8.get(), -128), 0);
  EXPECT_EQ(hv2_get_pixel_sample_int8(p8.get(), &v8), 0);
  EXPECT_EQ(v8, -128);
  EXPECT_EQ(hv2_set_pixel_sample_int32(p32.get(), INT_MIN), 0);
  EXPECT_EQ(hv2_get_pixel_sample_int32(p32.get(), &v32), 0);
  EXPECT_EQ(v32, INT_MIN);
  EXPECT_EQ(hv2_set_pixel_sample_uint32(pu32.get(), UINT_MAX), 0);
  EXPECT_EQ(hv2_get_pixel_sample_uint32(pu32.get(), &vu32), 0);
  EXPECT_EQ(vu32, UINT_MAX);
  EXPECT_EQ(hv2_set_pixel_sample_1bit(p1.get(), 2), -1);
  EXPECT_EQ(hv2_set_pixel_sample_1bit(p1.get(), 1), 0);
  EXPECT_EQ(hv2_get_pixel_sample_1bit(p1.get(), &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(hv2_set_pixel_sample_4bit(p4.get(), 16), -1);
  // The value 1 would fit in 8 bits, but the int32 setter refuses a pixel of another sample type.
  EXPECT_EQ(hv2_set_pixel_sample_int32(p8.get(), 1), -1);
  EXPECT_EQ(hv2_get_pixel_sample_double(nullptr, nullptr), -1);
}

// Coordinates are given as row, then column. The raster is 2 wide and 1 high, so 0, 1 is its
// second pixel while 1, 0 and 0, 2 lie outside.
TEST(Pixel, RasterPixelsWithMaskAndNoData) {
  const std::vector<unsigned char> mask{1, 0};
  RasterPtr masked = make_raster(2, 1, U8, RGB, 3, {1, 2, 3, 4, 5, 6}, nullptr, &mask);
  PixelPtr px(hv2_create_raster_pixel(masked.get()));
  int transparent = 0;
  unsigned char v;
  // A masked pixel can still be read: the call succeeds, marks the pixel transparent and delivers
  // the stored samples, here 6 in the last band.
  ASSERT_EQ(hv2_get_raster_pixel(masked.get(), px.get(), 0, 1), 0);
  hv2_is_pixel_transparent(px.get(), &transparent);
  EXPECT_EQ(transparent, 1);
  hv2_get_pixel_sample_uint8(px.get(), 2, &v);
  EXPECT_EQ(v, 6);
  // Reusing the same pixel object for a visible position must clear the flag left by the previous
  // read.
  ASSERT_EQ(hv2_get_raster_pixel(masked.get(), px.get(), 0, 0), 0);
  hv2_is_pixel_transparent(px.get(), &transparent);
  EXPECT_EQ(transparent, 0);
  EXPECT_EQ(hv2_get_raster_pixel(masked.get(), px.get(), 1, 0), -1);
  EXPECT_EQ(hv2_get_raster_pixel(masked.get(), px.get(), 0, 2), -1);

  // Writing a transparent pixel into a masked raster clears its mask byte.
  hv2_set_pixel_transparent(px.get());
  ASSERT_EQ(hv2_set_raster_pixel(masked.get(), px.get(), 0, 0), 0);
  int mask_size = 0;
  // The mask began as 1, 0; the write at column 0 turned its first byte to 0.
  EXPECT_EQ(to_vector(hv2_get_raster_mask(masked.get(), &mask_size), 2), std::vector<unsigned char>({0, 0}));

  hv2_pixel *nd = hv2_create_pixel(U8, GRAY, 1);
  hv2_set_pixel_sample_uint8(nd, 0, 9);
  // There is no mask here, so transparency can come only from a match with the no-data value: the
  // sample 9 is transparent, 8 is not.
  RasterPtr gray = make_raster(2, 1, U8, GRAY, 1, {9, 8}, nullptr, nullptr, nd);
  PixelPtr g(hv2_create_raster_pixel(gray.get()));
  hv2_get_raster_pixel(gray.get(), g.get(), 0, 0);
  hv2_is_pixel_transparent(g.get(), &transparent);
  EXPECT_EQ(transparent, 1);
  hv2_get_raster_pixel(gray.get(), g.get(), 0, 1);
  hv2_is_pixel_transparent(g.get(), &transparent);
  EXPECT_EQ(transparent, 0);
  // Unmasked raster: a transparent pixel writes only its values.
  hv2_set_pixel_sample_uint8(g.get(), 0, 42);
  hv2_set_pixel_transparent(g.get());
  ASSERT_EQ(hv2_set_raster_pixel(gray.get(), g.get(), 0, 1), 0);
  int size = 0;
  EXPECT_EQ(to_vector(hv2_get_raster_pixels(gray.get(), &size), 2), std::vector<unsigned char>({9, 42}));
  // Writing a transparent pixel does not create a mask, so on an unmasked raster the transparency
  // is lost.
  EXPECT_EQ(hv2_get_raster_mask(gray.get(), &size), nullptr);

  // Palette rasters take only indexes below the entry count.
  RasterPtr pal = make_raster(1, 1, U8, PAL, 1, {0}, hv2_create_palette(2));
  PixelPtr idx(hv2_create_raster_pixel(pal.get()));
  hv2_set_pixel_sample_uint8(idx.get(), 0, 2);
  // With two entries, index 2 is just past the end. Accepting it would break the rule that
  // creation enforces for each stored index.
  EXPECT_EQ(hv2_set_raster_pixel(pal.get(), idx.get(), 0, 0), -1);
  hv2_set_pixel_sample_uint8(idx.get(), 0, 1);
  EXPECT_EQ(hv2_set_raster_pixel(pal.get(), idx.get(), 0, 0), 0);
  PixelPtr wrong(hv2_create_pixel(U8, RGB, 3));
  EXPECT_EQ(hv2_set_raster_pixel(pal.get(), wrong.get(), 0, 0), -1);
}

// Variance comes from one of two sources: partial variances pooled by their counts if any were
// added, otherwise the sum of squared differences and the valid count.
TEST(Statistics, PooledAndPlainVariance) {
  EXPECT_EQ(hv2_create_raster_statistics(U8, 0), nullptr);
  // A histogram has one bin per possible value up to 8 bits; the wider DOUBLE type also gets 256.
  struct BinCase {
    unsigned char sample;
    unsigned short bins;
  } bins[] = {{S1, 2}, {S2, 4}, {S4, 16}, {U8, 256}, {DB, 256}};
  for (const BinCase &c : bins) {
    hv2_raster_statistics *s = hv2_create_raster_statistics(c.sample, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bands[1].num_histogram_bins, c.bins);
    // The starting limits are reversed on purpose, so the first real sample replaces both min and
    // max.
    EXPECT_EQ(s->bands[1].min, DBL_MAX);
    EXPECT_EQ(s->bands[1].max, -DBL_MAX);
    hv2_destroy_raster_statistics(s);
  }

  hv2_raster_statistics *s = hv2_create_raster_statistics(U16, 2);
  double nodata = -1, count = -1;
  unsigned char st, nb;
  ASSERT_EQ(hv2_get_raster_statistics_summary(s, &nodata, &count, &st, &nb), 0);
  EXPECT_EQ(std::vector<double>({nodata, count, double(st), double(nb)}), std::vector<double>({0, 0, U16, 2}));
  ASSERT_EQ(hv2_add_partial_variance(s, 0, 4.0, 10), 0);
  ASSERT_EQ(hv2_add_partial_variance(s, 0, 2.0, 20), 0);
  double mn, mx, mean, var, sd;
  ASSERT_EQ(hv2_get_band_statistics(s, 0, &mn, &mx, &mean, &var, &sd), 0);
  // Each part is weighted by its count less one: (9 x 4 + 19 x 2) / (10 + 20 - 2) = 74 / 28, about
  // 2.64.
  EXPECT_DOUBLE_EQ(var, 74.0 / 28.0);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(74.0 / 28.0));
  // Without parts: the sum of squared deviations over the valid count less one.
  s->count = 11;
  s->bands[1].sum_sq_diff = 50;
  ASSERT_EQ(hv2_get_band_statistics(s, 1, &mn, &mx, &mean, &var, &sd), 0);
  // Band 1 received no parts, so 50 / (11 - 1) = 5. The parts added to band 0 must not affect it.
  EXPECT_DOUBLE_EQ(var, 5.0);
  EXPECT_EQ(hv2_get_band_statistics(s, 2, &mn, &mx, &mean, &var, &sd), -1);
  hv2_destroy_raster_statistics(s);
}

// A coverage is refused for a bad tile size, a compression that does not suit its pixels, a
// missing name or a mismatched no-data pixel. Width and height are judged separately, so 1024 x
// 512 passes, while 1040 fails for being too large although it is a multiple of 16.
TEST(Coverage, CreationRulesAndClasses) {
  struct Case {
    unsigned char compression;
    unsigned tw, th;
    bool accepted;
  } cases[] = {
      {HV2_COMPRESSION_PNG, 256, 256, true},  {HV2_COMPRESSION_PNG, 1024, 512, true},
      {HV2_COMPRESSION_PNG, 250, 256, false}, {HV2_COMPRESSION_PNG, 1040, 256, false},
      {HV2_COMPRESSION_PNG, 256, 260, false}, {HV2_COMPRESSION_CCITTFAX3, 256, 256, false},
      {HV2_COMPRESSION_LZW, 256, 256, false}, {HV2_COMPRESSION_UNKNOWN, 256, 256, false},
      {HV2_COMPRESSION_GIF, 256, 256, false},  // RGB may not use GIF
  };
  for (const Case &c : cases) {
    hv2_coverage *cov = hv2_create_coverage("c", U8, RGB, 3, c.compression, 50, c.tw, c.th, nullptr);
    EXPECT_EQ(cov != nullptr, c.accepted) << int(c.compression) << " " << c.tw << "x" << c.th;
    hv2_destroy_coverage(cov);
  }
  EXPECT_EQ(hv2_create_coverage(nullptr, U8, RGB, 3, HV2_COMPRESSION_PNG, 50, 256, 256, nullptr), nullptr);
  PixelPtr wrong(hv2_create_pixel(U8, GRAY, 1));
  // The refused pixel still belongs to the caller, which is why it can sit in a PixelPtr.
  EXPECT_EQ(hv2_create_coverage("c", U8, RGB, 3, HV2_COMPRESSION_PNG, 50, 256, 256, wrong.get()), nullptr);

  // Quality outside 0 to 100 is clamped to the nearest limit instead of being refused.
  struct QualityCase {
    int given, stored;
  } qualities[] = {{-3, 0}, {130, 100}, {55, 55}};
  for (const QualityCase &q : qualities) {
    hv2_coverage *cov =
        hv2_create_coverage("q", U8, GRAY, 1, HV2_COMPRESSION_JPEG, q.given, 512, 512, hv2_create_pixel(U8, GRAY, 1));
    ASSERT_NE(cov, nullptr);
    unsigned char comp;
    int quality, srid;
    double hr, vr;
    hv2_get_coverage_compression(cov, &comp, &quality);
    EXPECT_EQ(quality, q.stored);
    hv2_get_coverage_srid(cov, &srid);
    hv2_get_coverage_resolution(cov, &hr, &vr);
    // Until they are set, the srid is -1 and both resolutions are 1.
    EXPECT_EQ(std::vector<double>({double(srid), hr, vr}), std::vector<double>({-1, 1, 1}));
    EXPECT_NE(hv2_get_coverage_no_data(cov), nullptr);
    EXPECT_STREQ(hv2_get_coverage_name(cov), "q");
    hv2_destroy_coverage(cov);
  }

  // The three flags do not split the compressions completely: CCITTFAX4 reports 0 for each of
  // them. Lossless WebP is reported as lossless by a section but not by a coverage, hence the
  // separate column.
  struct ClassCase {
    unsigned char sample, pixel, bands, compression;
    int uncompressed, lossless, lossy, section_lossless;
  } classes[] = {
      {U8, RGB, 3, HV2_COMPRESSION_NONE, 1, 0, 0, 0},       {U8, RGB, 3, HV2_COMPRESSION_DEFLATE, 0, 1, 0, 1},
      {U8, GRAY, 1, HV2_COMPRESSION_GIF, 0, 1, 0, 1},       {U8, RGB, 3, HV2_COMPRESSION_JPEG, 0, 0, 1, 0},
      {U8, RGB, 3, HV2_COMPRESSION_LOSSY_WEBP, 0, 0, 1, 0}, {U8, RGB, 3, HV2_COMPRESSION_LOSSLESS_WEBP, 0, 0, 0, 1},
      {S1, MONO, 1, HV2_COMPRESSION_CCITTFAX4, 0, 0, 0, 0},
  };
  for (const ClassCase &c : classes) {
    SCOPED_TRACE(hv2_compression_name(c.compression));
    hv2_coverage *cov = hv2_create_coverage("k", c.sample, c.pixel, c.bands, c.compression, 80, 256, 256, nullptr);
    ASSERT_NE(cov, nullptr);
    int f = -1;
    hv2_is_coverage_uncompressed(cov, &f);
    EXPECT_EQ(f, c.uncompressed);
    hv2_is_coverage_compression_lossless(cov, &f);
    EXPECT_EQ(f, c.lossless);
    hv2_is_coverage_compression_lossy(cov, &f);
    EXPECT_EQ(f, c.lossy);
    PixelPtr px(hv2_create_coverage_pixel(cov));
    EXPECT_EQ(hv2_is_pixel_compatible(px.get(), c.sample, c.pixel, c.bands), 1);
    hv2_destroy_coverage(cov);

    const size_t n = c.bands;
    RasterPtr r = make_raster(1, 1, c.sample, c.pixel, c.bands, std::vector<unsigned char>(n));
    hv2_section *sec = hv2_create_section("s", c.compression, 0, 0, r.get());
    ASSERT_NE(sec, nullptr);
    // The section now owns the raster, and destroying the section destroys it too. Without the
    // release, the RasterPtr would free it a second time; releasing before the check would leak it
    // if creation failed.
    r.release();
    hv2_is_section_compression_lossless(sec, &f);
    EXPECT_EQ(f, c.section_lossless);
    hv2_is_section_compression_lossy(sec, &f);
    EXPECT_EQ(f, c.lossy);
    hv2_is_section_uncompressed(sec, &f);
    EXPECT_EQ(f, c.uncompressed);
    hv2_destroy_section(sec);
  }
}

// Tile sizes are either both zero or both valid; a single zero is refused, and so is a height of
// 500. The compression must also suit the raster, so GIF fails for RGB.
TEST(Section, TileSizesAndEncodings) {
  struct Case {
    unsigned tw, th;
    unsigned char compression;
    bool accepted;
  } cases[] = {
      {0, 0, HV2_COMPRESSION_PNG, true},      {512, 512, HV2_COMPRESSION_PNG, true},
      {0, 512, HV2_COMPRESSION_PNG, false},   {512, 0, HV2_COMPRESSION_PNG, false},
      {512, 500, HV2_COMPRESSION_PNG, false}, {0, 0, HV2_COMPRESSION_GIF, false},
  };
  for (const Case &c : cases) {
    RasterPtr r = make_raster(1, 1, U8, RGB, 3, {1, 2, 3});
    hv2_section *sec = hv2_create_section("name", c.compression, c.tw, c.th, r.get());
    EXPECT_EQ(sec != nullptr, c.accepted) << c.tw << "x" << c.th;
    if (sec != nullptr) {
      // Ownership moves only when creation succeeds. After a refusal the RasterPtr still holds the
      // raster and frees it at the end of the iteration.
      r.release();
      unsigned w, h;
      hv2_get_section_tile_size(sec, &w, &h);
      EXPECT_EQ(w, c.tw);
      EXPECT_STREQ(hv2_get_section_name(sec), "name");
      EXPECT_NE(hv2_get_section_raster(sec), nullptr);
    }
    hv2_destroy_section(sec);
  }
  EXPECT_EQ(hv2_create_section("x", HV2_COMPRESSION_PNG, 0, 0, nullptr), nullptr);
}

// The process id in the file name keeps test processes that run at the same time from overwriting
// each other's file.
TEST(Files, LoadAndSave) {
  const std::string path = testing::TempDir() + "raster_files_test_" + std::to_string(getpid()) + ".bin";
  const unsigned char bytes[] = {0, 1, 2, 255, 254};
  // Saving zero bytes or a null buffer is an error, not a way to create an empty file.
  EXPECT_EQ(hv2_save_file(path.c_str(), bytes, 0), -1);
  EXPECT_EQ(hv2_save_file(path.c_str(), nullptr, 5), -1);
  ASSERT_EQ(hv2_save_file(path.c_str(), bytes, 5), 0);
  unsigned char *data = reinterpret_cast<unsigned char *>(1);
  int size = -1;
  ASSERT_EQ(hv2_load_file(path.c_str(), &data, &size), 0);
  EXPECT_EQ(to_vector(data, size), to_vector(bytes, 5));
  hv2_free(data);
  std::remove(path.c_str());
  EXPECT_EQ(hv2_load_file(path.c_str(), &data, &size), -1);
  // data still held the freed buffer from the successful load, so null proves that a failed load
  // resets its outputs.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(hv2_save_file("/nonexistent-dir/x.bin", bytes, 5), -1);
}

// The fill repeats the no-data pixel's samples over width x height pixels. Without a usable pixel
// it writes zeros.
TEST(NoDataFill, PerSampleType) {
  unsigned char buf[2 * 3 * 2];
  PixelPtr white(hv2_create_pixel(U8, RGB, 3));
  for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(white.get(), b, 255);
  // Two pixels of three bands fill 6 of the 12 bytes, which is why the checks read only the first
  // six.
  hv2_fill_no_data_buffer(buf, 2, 1, U8, 3, white.get());
  EXPECT_EQ(to_vector(buf, 6), std::vector<unsigned char>(6, 255));
  hv2_fill_no_data_buffer(buf, 2, 1, U8, 3, nullptr);
  EXPECT_EQ(to_vector(buf, 6), std::vector<unsigned char>(6, 0));
  short shorts[3] = {1, 1, 1};
  PixelPtr s16(hv2_create_pixel(I16, GRID, 1));
  // -300 needs both bytes of the short, so a fill that worked byte by byte would not reproduce it.
  hv2_set_pixel_sample_int16(s16.get(), -300);
  hv2_fill_no_data_buffer(reinterpret_cast<unsigned char *>(shorts), 3, 1, I16, 1, s16.get());
  EXPECT_EQ(std::vector<short>(shorts, shorts + 3), std::vector<short>(3, -300));
  // A pixel of another sample type fills zeros; an unknown sample type leaves the buffer.
  hv2_fill_no_data_buffer(reinterpret_cast<unsigned char *>(shorts), 3, 1, I16, 1, white.get());
  // The shorts held -300 before this call, so zeros show that the mismatched pixel caused a real
  // fill and not an early return.
  EXPECT_EQ(std::vector<short>(shorts, shorts + 3), std::vector<short>(3, 0));
  buf[0] = 7;
  hv2_fill_no_data_buffer(buf, 1, 1, HV2_SAMPLE_UNKNOWN, 1, nullptr);
  // With an unknown sample type there is no sample width to fill by, so the 7 must survive.
  EXPECT_EQ(buf[0], 7);
}

}  // namespace
