// The compression table against the behaviour it replaced: a chart of which kinds each code
// stores as rasters (R), coverage tiles (T) and TIFF files (F), taken from the checks as they were
// before they read the table; then every row's tile and image-codec entry points round-trip the
// kinds the row lists and refuse the others.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../coverage/coverage_test_util.h"
#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/tile_codecs.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/halvane.h"

namespace {

using covtest::Kind;
using hv2codec::Codec;

// The chart's columns: every valid kind, and kinds no code takes.
const Kind kKinds[] = {
    {"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1},    {"pal1", HV2_SAMPLE_1_BIT, HV2_PIXEL_PALETTE, 1},
    {"pal2", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1},       {"pal4", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1},
    {"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1},       {"gray1", HV2_SAMPLE_1_BIT, HV2_PIXEL_GRAYSCALE, 1},
    {"gray2", HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1},    {"gray4", HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1},
    {"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1},    {"gray16", HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE, 1},
    {"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3},           {"rgb16", HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3},
    {"multi8", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4},   {"multi16", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2},
    {"int8", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1},       {"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1},
    {"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1},     {"uint16", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1},
    {"int32", HV2_SAMPLE_INT32, HV2_PIXEL_DATAGRID, 1},     {"uint32", HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, 1},
    {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},     {"double", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1},
    {"rgb8x2", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 2},         {"gray8x2", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 2},
    {"multi8x1", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 1}, {"grid1bit", HV2_SAMPLE_1_BIT, HV2_PIXEL_DATAGRID, 1},
};
// The index into kKinds is also the column of a chart row, so a kind added, removed or moved there
// means the same change in every row of kChart.
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// One chart line. cells[i] speaks for kKinds[i] and holds some of the letters R, T and F, or ""
// when the code takes that kind nowhere. All cells must be spelled out: a trailing cell left off
// would become a null pointer, which has() would hand to strchr.
struct ChartRow {
  unsigned char code;
  const char *cells[kKindCount];
};
// Ascending by code, with the UNKNOWN code first; the other lines stand in the order of the
// compression table, which lets OneRowPerCodeInCodeOrder pair them by index. To read a cell, take
// code 0x26: its sixth entry is "F" and the sixth kind is gray1, so that code writes 1-bit
// grayscale to TIFF files but stores it neither as a raster nor as a tile.
const ChartRow kChart[] = {
    {0x20,
     {
         "", "", "", "", "", "", "", "", "", "", "", "", "F", "F", "", "", "", "", "", "", "", "", "", "", "", "",
     }},
    {0x21,
     {
         "RTF", "RTF", "RTF", "RTF", "RTF", "F",   "RTF", "RTF", "RTF", "", "RTF", "RTF", "RTF",
         "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "", "",    "",    "",
     }},
    {0x22,
     {
         "",    "F",   "F",   "F",   "F",   "F",   "RF",  "RF",  "RF",  "", "RF", "RTF", "RTF",
         "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "", "",   "",    "",
     }},
    {0x23,
     {
         "",    "F",   "F",   "F",   "F",   "F",   "RF",  "RF",  "RF",  "", "RF", "RTF", "RTF",
         "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "RTF", "", "",   "",    "",
     }},
    {0x24,
     {
         "",  "R", "R", "R", "R", "", "R", "R", "R", "", "", "", "F",
         "F", "",  "",  "",  "",  "", "",  "",  "",  "", "", "", "",
     }},
    {0x25,
     {
         "RT", "RT", "RT", "RT", "RT", "", "RT", "RT", "RT", "", "RT", "", "F",
         "F",  "",   "",   "",   "",   "", "",   "",   "",   "", "",   "", "",
     }},
    {0x26,
     {
         "",  "", "", "", "", "F", "RTF", "RTF", "RTF", "", "RTF", "", "F",
         "F", "", "", "", "", "",  "",    "",    "",    "", "",    "", "",
     }},
    {0x27,
     {
         "",  "", "", "", "", "", "RT", "RT", "RT", "", "RT", "", "F",
         "F", "", "", "", "", "", "",   "",   "",   "", "",   "", "",
     }},
    {0x28,
     {
         "",  "", "", "", "", "", "RT", "RT", "RT", "", "RT", "", "F",
         "F", "", "", "", "", "", "",   "",   "",   "", "",   "", "",
     }},
    {0x29,
     {
         "F", "", "", "", "", "", "", "", "", "", "", "", "F", "F", "", "", "", "", "", "", "", "", "", "", "", "",
     }},
    {0x30,
     {
         "RTF", "", "", "", "", "", "", "", "", "", "", "", "F", "F", "", "", "", "", "", "", "", "", "", "", "", "",
     }},
    {0x31,
     {
         "",  "F", "F", "F", "F", "F", "F", "F", "F", "", "F", "F", "F",
         "F", "F", "F", "F", "F", "F", "F", "F", "F", "", "",  "",  "",
     }},
};

// An empty cell contains none of the letters, so it answers false for each of them.
bool has(const char *cell, char what) { return std::strchr(cell, what) != nullptr; }

// Message handler that discards its text. The chart test provokes a refusal for every blank cell,
// and the messages would bury a real failure.
void drop(void *, const char *) {}

// Releases the raster at the end of the scope, also when an ASSERT leaves the test early. It has
// no copy handling, so a copy would destroy the same raster twice; keep it a local that is
// initialised in place.
struct RasterPtr {
  hv2_raster *r;
  ~RasterPtr() { hv2_destroy_raster(r); }
};

// Output slot for calls that return a buffer through a pointer and a size. It starts out null, so
// a test can tell that a refused call left it alone, and std::free accepts null when nothing was
// produced. As with RasterPtr, a copy would free the buffer twice.
struct Bytes {
  unsigned char *p = nullptr;
  int size = 0;
  ~Bytes() { std::free(p); }
};

// Copies the raster's stored bytes so they can be compared by value with the vector the raster was
// made from.
std::vector<unsigned char> pixels_of(const hv2_raster *r) {
  int size = 0;
  const unsigned char *p = hv2_get_raster_pixels(r, &size);
  return std::vector<unsigned char>(p, p + size);
}

// Compares colours rather than storage: after conversion, two rasters can be equal even if
// decoding gave back another sample or pixel type than the source had. A failed conversion yields
// an empty vector.
std::vector<unsigned char> rgba_of(const hv2_raster *r) {
  Bytes b;
  if (hv2_convert_raster_to_rgba(r, &b.p, &b.size) != 0) return {};
  return std::vector<unsigned char>(b.p, b.p + b.size);
}

// Only asks whether a 16 by 16 destination can be created for this kind and code; no pixels are
// written. The process id in the name keeps test processes running side by side off each other's
// file.
bool tiff_writes(const Kind &k, unsigned char code) {
  const std::string path = testing::TempDir() + "codec_table_" + std::to_string(getpid()) + ".tif";
  // A black and white palette is passed for every kind, so that a palette kind is not turned down
  // merely for lacking one.
  hv2_palette *pal = hv2_create_palette(2);
  hv2_set_palette_color(pal, 0, 0, 0, 0);
  hv2_set_palette_color(pal, 1, 255, 255, 255);
  hv2_tiff_destination *d =
      hv2_create_tiff_destination(path.c_str(), 16, 16, k.sample, k.pixel, k.bands, pal, code, 0, 0);
  hv2_destroy_palette(pal);
  const bool ok = d != nullptr;
  // The destination is destroyed before the unlink, so the file is no longer in use when its name
  // is removed.
  hv2_destroy_tiff_destination(d);
  unlink(path.c_str());
  return ok;
}

// Checks the table's shape from both ends: walking its rows must give the chart's codes in order,
// and looking up each code must lead back to the very same row.
TEST(CodecTable, OneRowPerCodeInCodeOrder) {
  int count = 0;
  const Codec *rows = hv2codec::codecs(&count);
  // Fatal because the loop indexes kChart by the table's count. The chart has 12 lines, so 11 rows
  // are expected and row i is matched with kChart[i + 1].
  ASSERT_EQ(count, static_cast<int>(sizeof kChart / sizeof kChart[0]) - 1);  // the chart adds UNKNOWN
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(rows[i].code, kChart[i + 1].code);
    EXPECT_EQ(hv2codec::find_codec(rows[i].code), &rows[i]);
    if (i > 0) {
      // Strictly less, so a duplicated code fails as well as a misplaced one.
      EXPECT_LT(rows[i - 1].code, rows[i].code);
    }
  }
  EXPECT_EQ(hv2codec::find_codec(HV2_COMPRESSION_UNKNOWN), nullptr);
  // The codes jump from 0x29 to 0x30, so 0x2A lies in the gap and must find nothing rather than a
  // neighbouring row.
  EXPECT_EQ(hv2codec::find_codec(0x2A), nullptr);
  // The public answers of every byte, code or not, are the rows'.
  for (int code = 0; code <= 0xFF; code++) {
    // The loop counter is an int because an unsigned char would wrap from 0xFF to 0 and never end
    // the loop.
    SCOPED_TRACE(code);
    const Codec *c = hv2codec::find_codec(static_cast<unsigned char>(code));
    EXPECT_EQ(hv2_is_valid_compression(static_cast<unsigned char>(code)) == 1,
              c != nullptr && (c->use & hv2codec::kValid) != 0);
    // Having a row is not enough to have a public name: GIF has one, yet its expected stored name
    // in NamesFlagsAndTiffTags is "UNKNOWN". The kStoredName flag decides.
    EXPECT_STREQ(hv2_compression_name(static_cast<unsigned char>(code)),
                 c != nullptr && (c->use & hv2codec::kStoredName) != 0 ? c->name : "UNKNOWN");
  }
}

// Compares each chart cell with two sources, the public check functions and the table's own kind
// masks, so a difference between the two shows up as well as a difference from the chart.
TEST(CodecTable, KindsMatchThePinnedChart) {
  hv2_set_message_handler(drop, nullptr);
  for (const ChartRow &row : kChart) {
    // Null for the UNKNOWN line, which has no row; the comparisons below therefore test c before
    // they read a mask.
    const Codec *c = hv2codec::find_codec(row.code);
    for (size_t i = 0; i < kKindCount; i++) {
      const Kind &k = kKinds[i];
      SCOPED_TRACE(std::string(k.name) + " code " + std::to_string(row.code));
      // One kind as a bit value, tested with & against the masks in a row.
      const uint32_t kind = hv2raster::kind_of(k.sample, k.pixel, k.bands);
      const char *cell = row.cells[i];
      // The public checks, which read the table.
      EXPECT_EQ(hv2_is_valid_encoding(k.sample, k.pixel, k.bands, row.code) == 1, has(cell, 'R'));
      EXPECT_EQ(hv2_is_valid_tile_encoding(k.sample, k.pixel, k.bands, row.code) == 1, has(cell, 'T'));
      // Creates and removes a file for every cell, 12 codes by 26 kinds, so 312 times in a full
      // run.
      EXPECT_EQ(tiff_writes(k, row.code), has(cell, 'F'));
      // The rows themselves (multiband TIFF files take any code; the destination decides).
      const bool raster = c != nullptr && (c->raster_kinds & kind) != 0;
      EXPECT_EQ(raster, has(cell, 'R'));
      EXPECT_EQ(c != nullptr && (c->tile_kinds & kind) != 0, has(cell, 'T'));
      // Code 0x20 shows why multiband is left out here: it has no row at all, yet its multi8 and
      // multi16 cells are "F" because the destination accepts them.
      if (k.pixel != HV2_PIXEL_MULTIBAND) {
        EXPECT_EQ(c != nullptr && (c->tiff_kinds & kind) != 0, has(cell, 'F'));
      }
      // The TIFF writer's public check is the row's, multiband included.
      EXPECT_EQ(hv2_is_valid_tiff_compression(k.sample, k.pixel, k.bands, row.code) == 1,
                c != nullptr && (c->tiff_kinds & kind) != 0);
    }
  }
  // Takes the discarding handler off again so that later tests in the process are not silenced.
  hv2_set_message_handler(nullptr, nullptr);
}

// Pins the properties that the kind chart does not cover, then reads the lossy and lossless
// answers through real sections and coverages as well as from the row.
TEST(CodecTable, NamesFlagsAndTiffTags) {
  // The flags are separate columns because they are not opposites. NONE expects 0 for lossy and
  // for both lossless answers, and LOSSLESS_WEBP is lossless for a section but not for a coverage.
  // A tiff_tag of 0 means the code has no TIFF tag.
  struct Expect {
    unsigned char code;
    const char *stored_name;
    int lossy, section_lossless, coverage_lossless;
    uint16_t tiff_tag;
  };
  const Expect expect[] = {
      {HV2_COMPRESSION_NONE, "NONE", 0, 0, 0, COMPRESSION_NONE},
      {HV2_COMPRESSION_DEFLATE, "DEFLATE", 0, 1, 1, COMPRESSION_ADOBE_DEFLATE},
      {HV2_COMPRESSION_LZMA, "LZMA", 0, 1, 1, COMPRESSION_LZMA},
      {HV2_COMPRESSION_GIF, "UNKNOWN", 0, 1, 1, 0},
      {HV2_COMPRESSION_PNG, "PNG", 0, 1, 1, 0},
      {HV2_COMPRESSION_JPEG, "JPEG", 1, 0, 0, COMPRESSION_JPEG},
      {HV2_COMPRESSION_LOSSY_WEBP, "LOSSY_WEBP", 1, 0, 0, 0},
      {HV2_COMPRESSION_LOSSLESS_WEBP, "LOSSLESS_WEBP", 0, 1, 0, 0},
      {HV2_COMPRESSION_CCITTFAX3, "UNKNOWN", 0, 0, 0, COMPRESSION_CCITTFAX3},
      {HV2_COMPRESSION_CCITTFAX4, "CCITTFAX4", 0, 0, 0, COMPRESSION_CCITTFAX4},
      {HV2_COMPRESSION_LZW, "UNKNOWN", 0, 0, 0, COMPRESSION_LZW},
  };
  for (const Expect &e : expect) {
    SCOPED_TRACE(static_cast<int>(e.code));
    const Codec *c = hv2codec::find_codec(e.code);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(hv2_compression_name(e.code), e.stored_name);
    EXPECT_EQ(covtest::lossy(e.code), e.lossy == 1);
    EXPECT_EQ(c->tiff_tag, e.tiff_tag);
    if (e.tiff_tag != 0) {
      // The way back from the tag must reach the same row. Codes without a tag are skipped, since
      // their shared 0 identifies no row.
      EXPECT_EQ(hv2codec::find_tiff_codec(e.tiff_tag), c);
    }
    // Sections and coverages report the row's flags (sections of a kind the code stores).
    const Kind *kind = nullptr;
    // Settles on the first kind in column order that the code stores as a raster. For code 0x22
    // that is gray2, the first cell with an R.
    for (const Kind &k : kKinds) {
      if (kind == nullptr && hv2_is_valid_encoding(k.sample, k.pixel, k.bands, e.code)) kind = &k;
    }
    // A code that stores no kind as a raster can make no section. Such codes, 0x29 and 0x31 in the
    // chart, must also be reported as invalid compressions.
    if (kind == nullptr) {
      EXPECT_EQ(hv2_is_valid_compression(e.code), 0);
      continue;
    }
    const auto px = covtest::make_pixels(*kind, 4, 4, 1);
    hv2_raster *r = covtest::make_raster(*kind, 4, 4, px, nullptr);
    ASSERT_NE(r, nullptr);
    // The raster is handed to the section here, and the test does not destroy it itself.
    hv2_section *s = hv2_create_section("s", e.code, 0, 0, r);
    ASSERT_NE(s, nullptr);
    // Starting at -1 makes an answer that was never written fail, since both 0 and 1 are expected
    // values.
    int lossy = -1, lossless = -1;
    EXPECT_EQ(hv2_is_section_compression_lossy(s, &lossy), 0);
    EXPECT_EQ(hv2_is_section_compression_lossless(s, &lossless), 0);
    EXPECT_EQ(lossy, e.lossy);
    EXPECT_EQ(lossless, e.section_lossless);
    hv2_destroy_section(s);
    if (hv2_is_valid_compression(e.code)) {
      hv2_coverage *cv =
          hv2_create_coverage("c", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, e.code, 80, 256, 256, nullptr);
      // Every code is tried with 8-bit grayscale, and a null coverage is passed over. The chart
      // has no T under gray8 for codes 0x24 and 0x30, for example.
      if (cv != nullptr) {
        EXPECT_EQ(hv2_is_coverage_compression_lossy(cv, &lossy), 0);
        EXPECT_EQ(hv2_is_coverage_compression_lossless(cv, &lossless), 0);
        EXPECT_EQ(lossy, e.lossy);
        EXPECT_EQ(lossless, e.coverage_lossless);
        hv2_destroy_coverage(cv);
      }
    }
  }
  // PackBits is a genuine TIFF compression without a row, so an unlisted tag must give null
  // instead of some default.
  EXPECT_EQ(hv2codec::find_tiff_codec(COMPRESSION_PACKBITS), nullptr);
}

// Every row's tile entry points: the kinds it lists round-trip (exactly unless lossy) at full
// size in the blobs its scaling names, and at half size where it scales; the others are refused.
TEST(CodecTable, TileRowsRoundTripTheirKinds) {
  // Both sides are multiples of 16 and halve evenly, so the 1:2 decode below is expected to be
  // exactly 32 by 24.
  const unsigned W = 64, H = 48;
  int count = 0, tried = 0;
  const Codec *rows = hv2codec::codecs(&count);
  for (int i = 0; i < count; i++) {
    const Codec &c = rows[i];
    for (const Kind &k : kKinds) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      // Kinds that are not valid raster types cannot be turned into a source raster, so there is
      // nothing to encode.
      if (!hv2_is_valid_raster_type(k.sample, k.pixel, k.bands)) continue;
      // The seed moves on with each accepted kind, so successive round trips do not share one
      // pixel pattern.
      const auto px = covtest::make_pixels(k, W, H, 11u + static_cast<unsigned>(tried));
      RasterPtr src{covtest::make_raster(k, W, H, px, nullptr)};
      ASSERT_NE(src.r, nullptr);
      Bytes odd, even;
      const int rc = hv2_raster_encode(src.r, c.code, &odd.p, &odd.size, &even.p, &even.size, 90, 1);
      const uint32_t kind = hv2raster::kind_of(k.sample, k.pixel, k.bands);
      // A refusal has to return -1 and also leave the output pointer null, so that a caller has
      // nothing to free.
      if ((c.tile_kinds & kind) == 0) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(odd.p, nullptr);
        continue;
      }
      ASSERT_EQ(rc, 0);
      tried++;
      EXPECT_NE(c.scaling, hv2codec::Scaling::kNotInTiles);
      // Split rows are kept as bytes or encoded by the row's image encoder; one blob by its own.
      const hv2cov::TileCodec *entries = hv2cov::find_tile_codec(c.code);
      ASSERT_NE(entries, nullptr);
      EXPECT_NE(entries->decode_tile, nullptr);
      if (c.scaling == hv2codec::Scaling::kRows) {
        // Exactly one of the two must hold: either the code keeps its rows as plain bytes, or it
        // supplies an encode_rows function. Having both or neither fails.
        EXPECT_NE((c.use & hv2codec::kByteRows) != 0, entries->encode_rows != nullptr);
      } else {
        EXPECT_NE(entries->encode, nullptr);
      }
      // Rows split into two blobs unless packed below a byte a sample.
      const bool sub_byte = k.sample == HV2_SAMPLE_1_BIT || k.sample == HV2_SAMPLE_2_BIT ||
                            k.sample == HV2_SAMPLE_4_BIT;
      // An 8-bit kind under kRows gives two blobs; a 4-bit kind under the same code gives only the
      // first, as does any other scaling.
      EXPECT_EQ(even.p != nullptr, c.scaling == hv2codec::Scaling::kRows && !sub_byte);
      EXPECT_EQ(hv2_is_valid_decode_scale(HV2_SCALE_1_1, k.sample, c.code, even.p), 1);
      // The palette goes to this decode and is not used again, which is why the half-size decode
      // below makes one of its own.
      hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
      RasterPtr back{hv2_raster_decode(HV2_SCALE_1_1, odd.p, odd.size, even.p, even.size, pal)};
      ASSERT_NE(back.r, nullptr);
      unsigned bw = 0, bh = 0;
      hv2_get_raster_size(back.r, &bw, &bh);
      EXPECT_EQ(bw, W);
      EXPECT_EQ(bh, H);
      // The source bytes must come back unchanged unless the code is lossy; for a lossy one only
      // the size is checked.
      if ((c.use & hv2codec::kLossy) == 0) {
        EXPECT_EQ(pixels_of(back.r), px);
      }
      hv2_palette *pal2 = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
      // The second blob is withheld on purpose: half size has to be decodable from the first one
      // alone, even for codes that split their rows.
      RasterPtr half{hv2_raster_decode(HV2_SCALE_1_2, odd.p, odd.size, nullptr, 0, pal2)};
      // Samples packed below a byte and full-size-only codes must refuse the half scale with a
      // null raster, not return a full-size one.
      if (sub_byte || c.scaling == hv2codec::Scaling::kFullOnly) {
        EXPECT_EQ(half.r, nullptr);
      } else {
        ASSERT_NE(half.r, nullptr);
        hv2_get_raster_size(half.r, &bw, &bh);
        EXPECT_EQ(bw, W / 2);
        EXPECT_EQ(bh, H / 2);
      }
    }
  }
  // Guards against a run that passes because nearly everything was skipped. The chart marks 64
  // cells with T, so a table that agrees with it goes well beyond this floor.
  EXPECT_GT(tried, 40);
}

// The image codecs' own entry points: each kind the row's encoder takes decodes back to the
// same size, to the same colours unless lossy; the kinds it does not take are refused.
TEST(CodecTable, ImageRowsRoundTripTheirKinds) {
  const unsigned W = 48, H = 32;  // CCITT Group 4 tiles are multiples of 16 on both sides
  int count = 0, rows_with_codec = 0;
  const Codec *rows = hv2codec::codecs(&count);
  for (int i = 0; i < count; i++) {
    const Codec &c = rows[i];
    const hv2cov::TileCodec *entries = hv2cov::find_tile_codec(c.code);
    if (entries == nullptr) continue;
    // An image encoder and decoder come as a pair; an entry with just one of them fails.
    EXPECT_EQ(entries->encode == nullptr, entries->decode == nullptr) << c.name;
    if (entries->encode == nullptr) continue;
    rows_with_codec++;
    for (const Kind &k : kKinds) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      if (!hv2_is_valid_raster_type(k.sample, k.pixel, k.bands)) continue;
      const auto px = covtest::make_pixels(k, W, H, 5);
      RasterPtr src{covtest::make_raster(k, W, H, px, nullptr)};
      ASSERT_NE(src.r, nullptr);
      Bytes out;
      const int rc = entries->encode(src.r, 90, &out.p, &out.size);
      // This is the encoder's own mask, not tile_kinds: an image encoder may take kinds that its
      // code does not keep in tiles.
      if ((c.encode_kinds & hv2raster::kind_of(k.sample, k.pixel, k.bands)) == 0) {
        EXPECT_EQ(rc, -1);
        continue;
      }
      ASSERT_EQ(rc, 0);
      // The decoder gets only the blob and its length, so size, pixel type and any colours must be
      // recovered from the blob itself.
      RasterPtr back{entries->decode(out.p, out.size)};
      ASSERT_NE(back.r, nullptr);
      unsigned bw = 0, bh = 0;
      hv2_get_raster_size(back.r, &bw, &bh);
      EXPECT_EQ(bw, W);
      EXPECT_EQ(bh, H);
      if ((c.use & hv2codec::kLossy) == 0) {
        // Compared as RGBA because the decoded raster may differ from the source in pixel type
        // while showing the same colours.
        EXPECT_EQ(rgba_of(back.r), rgba_of(src.r));
      }
    }
  }
  EXPECT_EQ(rows_with_codec, 6);  // GIF, PNG, JPEG, the two WebPs and CCITT Group 4
  // Every row of encoders and decoders belongs to a code of the compression table, in its order,
  // and decodes tiles exactly when the code is one a tile blob may carry.
  int entry_count = 0;
  // The loop above went from the compression table to the entries; this one goes the other way, so
  // an entry whose code has no row is caught too.
  const hv2cov::TileCodec *entry_rows = hv2cov::tile_codecs(&entry_count);
  for (int i = 0; i < entry_count; i++) {
    const Codec *c = hv2codec::find_codec(entry_rows[i].code);
    // The code is converted to int for the message because an unsigned char would be streamed as a
    // character.
    ASSERT_NE(c, nullptr) << int{entry_rows[i].code};
    EXPECT_EQ(hv2cov::find_tile_codec(c->code), &entry_rows[i]);
    if (i > 0) {
      EXPECT_LT(entry_rows[i - 1].code, entry_rows[i].code);
    }
    EXPECT_EQ(entry_rows[i].decode_tile != nullptr, (c->use & hv2codec::kTileBlob) != 0) << c->name;
  }
  // GIF takes no true colour, whatever the table says.
  const Codec *gif = hv2codec::find_codec(HV2_COMPRESSION_GIF);
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->encode_kinds & hv2codec::kRgb8, 0u);
}

}  // namespace
