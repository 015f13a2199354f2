// One answer for which compressions a kind of tile takes: over every compression code, sample
// type, pixel type and band count, the tile encoder's check (the codec table), the coverage
// creator and the raster_coverages triggers (plain SQL of their own) agree; the TIFF export
// questions offer exactly what the TIFF writer takes for the image each proposes; every admitted
// kind stores a tile through the tile triggers and reads it back (exactly for lossless codes,
// within the codec's error for lossy ones).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/tiff_dialogs_choices.h"
#include "coverage_db_fixture.h"
#include "halvane/halvane.h"

namespace {

void drop(void *, const char *) {}

struct RasterPtr {
  hv2_raster *r;
  ~RasterPtr() { hv2_destroy_raster(r); }
};

const unsigned char kSamples[] = {HV2_SAMPLE_1_BIT,  HV2_SAMPLE_2_BIT, HV2_SAMPLE_4_BIT,  HV2_SAMPLE_INT8,
                                  HV2_SAMPLE_UINT8,  HV2_SAMPLE_INT16, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT32,
                                  HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT, HV2_SAMPLE_DOUBLE};
const unsigned char kPixels[] = {HV2_PIXEL_MONOCHROME, HV2_PIXEL_PALETTE,   HV2_PIXEL_GRAYSCALE,
                                 HV2_PIXEL_RGB,        HV2_PIXEL_MULTIBAND, HV2_PIXEL_DATAGRID};
const unsigned char kBands[] = {1, 2, 3, 4};
// Every code the table has, and codes it has not.
const unsigned char kCodes[] = {HV2_COMPRESSION_NONE,       HV2_COMPRESSION_DEFLATE,       HV2_COMPRESSION_LZMA,
                                HV2_COMPRESSION_GIF,        HV2_COMPRESSION_PNG,           HV2_COMPRESSION_JPEG,
                                HV2_COMPRESSION_LOSSY_WEBP, HV2_COMPRESSION_LOSSLESS_WEBP, HV2_COMPRESSION_CCITTFAX3,
                                HV2_COMPRESSION_CCITTFAX4,  HV2_COMPRESSION_LZW,           0x2A};

std::string code_name(unsigned char c) {
  const char *n = hv2_compression_name(c);
  if (n != nullptr && std::string(n) != "UNKNOWN") return n;
  // The codes with no stored name, by the names a user would type.
  switch (c) {
    case HV2_COMPRESSION_GIF: return "GIF";
    case HV2_COMPRESSION_CCITTFAX3: return "CCITTFAX3";
    case HV2_COMPRESSION_LZW: return "LZW";
    default: return "BOGUS";
  }
}

struct Db : covtest::CoverageDb {
  Db() { EXPECT_EQ(hv2_register_coverage_validators(db), SQLITE_OK); }
  // Whether the raster_coverages triggers accept a row of the kind (a palette given to PALETTE
  // rows, as a coverage of that kind needs one).
  bool register_accepts(const std::string &name, unsigned char s, unsigned char p, unsigned char b,
                        const std::string &compression, std::string *why) {
    std::string palette = "NULL";
    if (p == HV2_PIXEL_PALETTE &&
        (s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT || s == HV2_SAMPLE_UINT8)) {
      const covtest::Kind k{"p", s, p, 1};
      hv2_palette *pal = covtest::make_palette(k);
      unsigned char *blob = nullptr;
      int size = 0;
      EXPECT_EQ(hv2_palette_to_blob(pal, &blob, &size), 0);
      hv2_destroy_palette(pal);
      char *hex = sqlite3_mprintf("x'");
      for (int i = 0; i < size; i++) {
        char *next = sqlite3_mprintf("%s%02x", hex, blob[i]);
        sqlite3_free(hex);
        hex = next;
      }
      palette = std::string(hex) + "'";
      sqlite3_free(hex);
      std::free(blob);
    }
    // Every row has a no-data pixel of its sample type and band count, so that the pairing is
    // what the triggers judge.
    hv2_pixel *nd = covtest::any_nodata(s, p, b);
    const std::string nodata = covtest::pixel_literal(nd);
    hv2_destroy_pixel(nd);
    char *sql = sqlite3_mprintf(
        "INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
        "tile_width, tile_height, horz_resolution, vert_resolution, srid, nodata_pixel, palette) VALUES (%Q, %Q, %Q, "
        "%d, %Q, 80, 256, 256, 1.0, 1.0, 4326, %s, %s)",
        name.c_str(), hv2_sample_type_name(s), hv2_pixel_type_name(p), b, compression.c_str(), nodata.c_str(),
        palette.c_str());
    *why = error(sql);
    sqlite3_free(sql);
    if (!why->empty()) return false;
    exec("DELETE FROM raster_coverages WHERE coverage_name = '" + name + "'");
    return true;
  }
};

TEST(CodecAnswers, EncoderCreatorAndRegisterAgree) {
  hv2_set_message_handler(drop, nullptr);
  Db d;
  int admitted = 0, combos = 0;
  for (unsigned char c : kCodes)
    for (unsigned char p : kPixels)
      for (unsigned char s : kSamples)
        for (unsigned char b : kBands) {
          combos++;
          const std::string name = "k" + std::to_string(combos);
          SCOPED_TRACE(code_name(c) + " " + hv2_sample_type_name(s) + " " + hv2_pixel_type_name(p) + " x" +
                       std::to_string(b));
          const bool table = hv2_is_valid_tile_encoding(s, p, b, c) == 1;
          admitted += table;
          std::string why;
          EXPECT_EQ(d.register_accepts(name, s, p, b, code_name(c), &why), table) << why;
          // The coverage creator asks the same question.
          hv2_palette *pal = p == HV2_PIXEL_PALETTE ? covtest::make_palette(covtest::Kind{"p", s, p, 1}) : nullptr;
          hv2_pixel *nd = covtest::any_nodata(s, p, b);
          const int rc =
              hv2_create_dbms_coverage(d.db, ("c" + name).c_str(), s, p, b, c, 80, 256, 256, 4326, 1.0, 1.0, nd, pal);
          hv2_destroy_pixel(nd);
          hv2_destroy_palette(pal);
          EXPECT_EQ(rc == 0, table);
        }
  hv2_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(admitted, 76);
}

void keep(void *into, const char *message) { *static_cast<std::string *>(into) += message; }

// A refused encoding names its compression, GIF too (which no tile stores), never "UNKNOWN".
TEST(CodecAnswers, RefusalsNameTheCompression) {
  Db d;
  const struct {
    unsigned char code;
    const char *line;
  } cases[] = {
      {HV2_COMPRESSION_GIF, "ERROR: coverage \"g\" refused: GIF tiles cannot hold UINT8 GRAYSCALE pixels of 1 band"},
      {HV2_COMPRESSION_LZW, "ERROR: coverage \"g\" refused: LZW tiles cannot hold UINT8 GRAYSCALE pixels of 1 band"},
      {0x2A, "ERROR: coverage \"g\" refused: 0x2A tiles cannot hold UINT8 GRAYSCALE pixels of 1 band"},
  };
  for (const auto &c : cases) {
    std::string said;
    hv2_set_message_handler(keep, &said);
    hv2_pixel *nd = covtest::any_nodata(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
    EXPECT_EQ(hv2_create_dbms_coverage(d.db, "g", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, c.code, 80, 256, 256, 4326,
                                       1.0, 1.0, nd, nullptr),
              -1);
    hv2_destroy_pixel(nd);
    hv2_set_message_handler(nullptr, nullptr);
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    EXPECT_EQ(said.find("UNKNOWN"), std::string::npos) << said;
  }
}

// Each question of the TIFF export lists a compression exactly when the TIFF writer takes it
// for the image the question proposes, in the order of the labels, with none twice.
TEST(CodecAnswers, TiffQuestionsOfferWhatTheWriterTakes) {
  const struct {
    orvanta::ColorSpaceKind kind;
    unsigned char sample, pixel;
  } questions[] = {{orvanta::ColorSpaceKind::Monochrome, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME},
                   {orvanta::ColorSpaceKind::Grayscale, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE},
                   {orvanta::ColorSpaceKind::Palette, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE}};
  for (const auto &q : questions) {
    const orvanta::ColorSpaceQuestion &asked = orvanta::ColorSpaceQuestionOf(q.kind);
    SCOPED_TRACE(asked.title);
    std::vector<unsigned char> offered;
    for (std::size_t i = 0; i < asked.compression_count; i++) offered.push_back(asked.compressions[i].code);
    EXPECT_FALSE(offered.empty());
    for (unsigned char c : kCodes) {
      const bool taken = hv2_is_valid_tiff_compression(q.sample, q.pixel, 1, c) == 1;
      const auto n = std::count(offered.begin(), offered.end(), c);
      // Codes the questions have no label for (GIF, PNG, the WebPs) are never offered.
      if (c == HV2_COMPRESSION_GIF || c == HV2_COMPRESSION_PNG || c == HV2_COMPRESSION_LOSSY_WEBP ||
          c == HV2_COMPRESSION_LOSSLESS_WEBP || c == 0x2A)
        EXPECT_EQ(n, 0) << code_name(c);
      else
        EXPECT_EQ(n, taken ? 1 : 0) << code_name(c);
    }
  }
}

// The largest difference between two tiles' samples, read as unsigned bytes (enough for the
// 8-bit and sub-byte kinds, the only ones lossy codes take).
int largest_difference(const std::vector<unsigned char> &a, const unsigned char *b, int b_size) {
  if (static_cast<int>(a.size()) != b_size) return 1 << 20;
  int most = 0;
  for (size_t i = 0; i < a.size(); i++) most = std::max(most, std::abs(static_cast<int>(a[i]) - b[i]));
  return most;
}

TEST(CodecAnswers, EveryAdmittedKindStoresAndReadsBackATile) {
  hv2_set_message_handler(drop, nullptr);
  int stored = 0;
  for (const covtest::Kind &k : covtest::kinds())
    for (unsigned char c : kCodes) {
      if (hv2_is_valid_tile_encoding(k.sample, k.pixel, k.bands, c) != 1) continue;
      SCOPED_TRACE(std::string(k.name) + " " + code_name(c));
      covtest::CoverageDb d;
      covtest::Kind named = k;
      std::string name = std::string(k.name) + "_" + code_name(c);
      for (char &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      named.name = name.c_str();
      hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
      hv2_pixel *nd = covtest::any_nodata(k.sample, k.pixel, k.bands);  // the stored bytes never depend on it
      d.create(named, c, nd, pal);
      hv2_destroy_pixel(nd);
      hv2_destroy_palette(pal);
      d.level(0, 1.0);
      const auto px = covtest::make_pixels(k, d.tile_size, d.tile_size, 7u + static_cast<unsigned>(stored));
      RasterPtr src{covtest::make_raster(k, d.tile_size, d.tile_size, px, nullptr)};
      ASSERT_NE(src.r, nullptr);
      d.tile(1, 0, 1.0, 0.0, 256.0, src.r, c);
      sqlite3_stmt *st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(d.db,
                                   ("SELECT tile_data_odd, tile_data_even FROM \"" + name + "_tile_data\"").c_str(), -1,
                                   &st, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      hv2_palette *back_pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
      RasterPtr back{hv2_raster_decode(HV2_SCALE_1_1, static_cast<const unsigned char *>(sqlite3_column_blob(st, 0)),
                                       sqlite3_column_bytes(st, 0),
                                       static_cast<const unsigned char *>(sqlite3_column_blob(st, 1)),
                                       sqlite3_column_bytes(st, 1), back_pal)};
      sqlite3_finalize(st);
      ASSERT_NE(back.r, nullptr);
      unsigned char sample = 0, pixel = 0, bands = 0;
      ASSERT_EQ(hv2_get_raster_type(back.r, &sample, &pixel, &bands), 0);
      EXPECT_EQ(sample, k.sample);
      EXPECT_EQ(pixel, k.pixel);
      EXPECT_EQ(bands, k.bands);
      int size = 0;
      const unsigned char *got = hv2_get_raster_pixels(back.r, &size);
      // Lossy 2- and 4-bit grey comes back to its own depth; near its value on smooth content.
      const int tolerance = !covtest::lossy(c) ? 0 : k.sample == HV2_SAMPLE_UINT8 ? 40 : 1;
      EXPECT_LE(largest_difference(px, got, size), tolerance);
      stored++;
    }
  hv2_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(stored, 64);
}

}  // namespace
