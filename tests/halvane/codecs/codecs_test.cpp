// Edge cases of the PNG, JPEG, GIF and WebP codecs that need no outside oracle: refusals,
// truncated input, clamps, colour maps, tiles and the transparency of GIF overlays.
#include <gif_lib.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"
#include "../raster/raster_test_util.h"

namespace {

// Takes over a buffer from the library: the bytes are copied and the original is freed, so the
// caller must neither free the pointer nor read through it afterwards.
std::vector<unsigned char> owned(unsigned char *p, int n) {
  std::vector<unsigned char> v(p, p + n);
  hv2_free(p);
  return v;
}

// A missing file gives an empty vector and no error, so a test that depends on a fixture has to
// check for that before decoding it.
std::vector<unsigned char> fixture(const std::string &name) {
  std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/raster/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Returns a copy, which stays valid after the raster is destroyed or replaced.
std::vector<unsigned char> pixels_of(const hv2_raster *r) {
  int n = 0;
  const unsigned char *p = hv2_get_raster_pixels(r, &n);
  return std::vector<unsigned char>(p, p + n);
}

// An empty result means that the raster has no mask, which the tests keep apart from a mask of all
// ones.
std::vector<unsigned char> mask_of(const hv2_raster *r) {
  int n = 0;
  const unsigned char *p = hv2_get_raster_mask(r, &n);
  return p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

// The values are widened to int so that a failure prints them as numbers and not as characters,
// with all three in one message.
void expect_type(const hv2_raster *r, unsigned char sample, unsigned char pixel, unsigned char bands) {
  unsigned char st = 0, pt = 0, nb = 0;
  hv2_get_raster_type(r, &st, &pt, &nb);
  EXPECT_EQ(std::vector<int>({st, pt, nb}), std::vector<int>({sample, pixel, bands}));
}

// ---------------------------------------------------------------- PNG

TEST(Png, AlphaThresholdOfTheMask) {
  const std::vector<unsigned char> rgb(4 * 3, 100), mask{1, 1, 0, 1};
  struct Case {
    // Opacity 0.5 gives 127.5, which becomes alpha 127 and hides every pixel. The second case aims
    // at exactly 128; the tiny addition keeps rounding from dropping the product just below it. An
    // opacity of 2.0 must act as fully opaque. The third pixel is masked at the source and stays
    // hidden throughout.
    double opacity;
    std::vector<unsigned char> mask;
  } cases[] = {{0.5, {0, 0, 0, 0}},  // alpha 127
               {128.0 / 255.0 + 1e-9, {1, 1, 0, 1}},
               {2.0, {1, 1, 0, 1}}};
  for (const Case &c : cases) {
    unsigned char *png = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_encode_rgb_alpha_png(2, 2, rgb.data(), mask.data(), &png, &size, c.opacity), 0);
    std::vector<unsigned char> data = owned(png, size);
    RasterPtr r(hv2_decode_png(data.data(), size));
    ASSERT_TRUE(r);
    expect_type(r.get(), U8, RGB, 3);
    EXPECT_EQ(mask_of(r.get()), c.mask) << c.opacity;
    // The colours must survive even where the mask hides the pixel, so transparency may not
    // overwrite the samples.
    EXPECT_EQ(pixels_of(r.get()), rgb);
  }
  unsigned char *png = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_rgb_alpha_png(2, 2, rgb.data(), nullptr, &png, &size, 1.0), -1);
  EXPECT_EQ(png, nullptr);
}

TEST(Png, RoundTripsOfEveryEncodableType) {
  const std::vector<unsigned char> mask{1, 0, 1, 1, 0, 1};
  struct Case {
    const char *what;
    unsigned char sample, pixel, bands;
    std::vector<unsigned char> pixels;
    // A count of -1 means that the raster is made without a palette.
    int palette_entries;
    // The two flags differ where a mask is given but cannot come back: PNG has an alpha channel
    // only at 8 and 16 bits a sample, and the 4-bit cases are still expected to encode, without
    // their mask.
    bool with_mask, mask_back;
  } cases[] = {
      {"1-bit mono", S1, MONO, 1, {0, 1, 1, 0, 1, 0}, -1, false, false},
      {"2-bit grey", S2, GRAY, 1, {0, 1, 2, 3, 2, 1}, -1, false, false},
      {"4-bit grey with mask", S4, GRAY, 1, {0, 5, 8, 15, 9, 1}, -1, true, false},
      {"8-bit grey with mask", U8, GRAY, 1, {0, 50, 80, 150, 90, 255}, -1, true, true},
      {"1-bit palette", S1, PAL, 1, {0, 1, 1, 0, 1, 0}, 2, false, false},
      {"4-bit palette, mask dropped", S4, PAL, 1, {0, 5, 8, 11, 9, 1}, 12, true, false},
      {"8-bit palette", U8, PAL, 1, {0, 200, 8, 11, 9, 1}, 256, false, false},
      {"rgb with mask", U8, RGB, 3, std::vector<unsigned char>(18, 33), -1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hv2_palette *palette = nullptr;
    if (c.palette_entries > 0) {
      palette = hv2_create_palette(c.palette_entries);
      // Red equals the index, so no two entries are alike and a shifted or reordered palette would
      // show up. With at most 256 entries each component stays within 0 to 255.
      for (int i = 0; i < c.palette_entries; i++) hv2_set_palette_color(palette, i, i, 255 - i, i / 2);
    }
    // Copied before the raster is built, because the raster holds the palette from then on and
    // this test never destroys that one itself. The copy is null for cases without a palette.
    hv2_palette *expected_palette = hv2_clone_palette(palette);
    RasterPtr r = make_raster(3, 2, c.sample, c.pixel, c.bands, c.pixels, palette, c.with_mask ? &mask : nullptr);
    ASSERT_TRUE(r);
    unsigned char *png = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_encode_raster_png(r.get(), &png, &size), 0);
    std::vector<unsigned char> data = owned(png, size);
    RasterPtr back(hv2_decode_png(data.data(), size));
    ASSERT_TRUE(back);
    expect_type(back.get(), c.sample, c.pixel, c.bands);
    EXPECT_EQ(pixels_of(back.get()), c.pixels);
    // A mask that is not expected back must be wholly absent, and not returned as all ones.
    EXPECT_EQ(mask_of(back.get()), c.mask_back ? mask : std::vector<unsigned char>());
    if (expected_palette) {
      EXPECT_EQ(hv2_compare_palettes(hv2_get_raster_palette(back.get()), expected_palette), 1);
    }
    hv2_destroy_palette(expected_palette);
  }
}

TEST(Png, RefusalsAndTruncation) {
  const std::vector<unsigned char> px(6, 1);
  // Starts as a non-null dummy, so that the null check after the first refusal shows that the
  // encoder itself reset the output. It must never be freed.
  unsigned char *png = reinterpret_cast<unsigned char *>(1);
  int size = 1;
  EXPECT_EQ(hv2_encode_png(px.data(), nullptr, 1, nullptr, 3, 2, U8, HV2_PIXEL_MULTIBAND, &png, &size), -1);
  EXPECT_EQ(png, nullptr);
  EXPECT_EQ(hv2_encode_png(px.data(), nullptr, 1, nullptr, 3, 2, U8, HV2_PIXEL_DATAGRID, &png, &size), -1);
  EXPECT_EQ(hv2_encode_png(nullptr, nullptr, 1, nullptr, 3, 2, U8, GRAY, &png, &size), -1);
  EXPECT_EQ(hv2_encode_png(px.data(), nullptr, 1, nullptr, 3, 2, U8, PAL, &png, &size), -1);  // no palette
  RasterPtr grid = make_raster(3, 2, U8, HV2_PIXEL_DATAGRID, 1, px);
  EXPECT_EQ(hv2_encode_raster_png(grid.get(), &png, &size), -1);
  EXPECT_EQ(hv2_decode_png(nullptr, 10), nullptr);
  EXPECT_EQ(hv2_decode_png(px.data(), 0), nullptr);

  std::vector<unsigned char> rgb(40 * 30 * 3);
  // The values change from byte to byte, which gives the compressed data some length for the cuts
  // below.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(hv2_encode_rgb_png(40, 30, rgb.data(), &png, &size), 0);
  std::vector<unsigned char> data = owned(png, size);
  // Each refusal gives one reason through the library's message handler; libpng's own messages
  // never reach standard error.
  std::vector<std::string> reasons;
  // The handler receives the address of reasons as its context, so it must be removed before that
  // vector goes out of scope. No ASSERT stands between setting and removing it, as an early return
  // would leave it installed.
  hv2_set_message_handler([](void *context,
                             const char *m) { static_cast<std::vector<std::string> *>(context)->push_back(m); },
                          &reasons);
  testing::internal::CaptureStderr();
  int refused = 0;
  // Every length is tried up to 64 bytes, which covers the signature and the header chunk, and
  // then every 37th. The counter moves once per call, giving the number of reasons to expect.
  for (int cut = 0; cut < size; cut += (cut < 64 ? 1 : 37), ++refused) {
    hv2_raster *r = hv2_decode_png(data.data(), cut);
    EXPECT_EQ(r, nullptr) << cut;
    hv2_destroy_raster(r);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  hv2_set_message_handler(nullptr, nullptr);
  // Exactly one message per refusal: silence and repeated reports both fail.
  ASSERT_EQ(reasons.size(), static_cast<size_t>(refused));
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  for (const std::string &reason : reasons) EXPECT_EQ(reason.rfind("hv2_decode_png: ", 0), 0u) << reason;
  // A header that claims a huge image over a few bytes is refused before buffers are made.
  std::vector<unsigned char> huge = data;
  // Bytes 16 to 23 are the width and the height, four bytes each with the highest first. Each
  // becomes 00 00 FF FF.
  for (int i = 16; i < 24; i++) huge[i] = i % 4 < 2 ? 0x00 : 0xFF;  // 65535 x 65535, with a valid CRC
  // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
  // stored right after them at offset 29. Without a new one the file would be refused for its
  // checksum, and the size would never be tested.
  const uLong crc = crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);
  // PNG stores the checksum with its highest byte first, hence the shifts of 24, 16, 8 and 0.
  for (int i = 0; i < 4; i++) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  EXPECT_EQ(hv2_decode_png(huge.data(), static_cast<int>(huge.size())), nullptr);
  EXPECT_EQ(hv2_create_section_from_png("/nonexistent/missing.png"), nullptr);
}

TEST(Png, SectionFiles) {
  // The process id keeps test processes that run at the same time from writing to the same file.
  const std::string path = testing::TempDir() + "codecs_section_" + std::to_string(getpid()) + ".png";
  RasterPtr r = make_raster(2, 1, U8, RGB, 3, {1, 2, 3, 4, 5, 6});
  // The section takes the raster over, so the smart pointer gives it up here and destroying the
  // section is the only cleanup.
  hv2_section *sec = hv2_create_section("x", HV2_COMPRESSION_PNG, 0, 0, r.release());
  ASSERT_NE(sec, nullptr);
  ASSERT_EQ(hv2_write_section_png(sec, path.c_str()), 0);
  hv2_destroy_section(sec);
  EXPECT_EQ(hv2_write_section_png(nullptr, path.c_str()), -1);
  hv2_section *back = hv2_create_section_from_png(path.c_str());
  ASSERT_NE(back, nullptr);
  // The name of the first section is not carried by the file; one made from a file is named after
  // its path.
  EXPECT_STREQ(hv2_get_section_name(back), path.c_str());
  unsigned char comp = 0;
  // Both start at 1, so the zeros expected below must really have been written by the call.
  unsigned tw = 1, th = 1;
  hv2_get_section_compression(back, &comp);
  hv2_get_section_tile_size(back, &tw, &th);
  EXPECT_EQ(std::vector<unsigned>({comp, tw, th}), std::vector<unsigned>({HV2_COMPRESSION_PNG, 0, 0}));
  EXPECT_EQ(pixels_of(hv2_get_section_raster(back)), std::vector<unsigned char>({1, 2, 3, 4, 5, 6}));
  hv2_destroy_section(back);
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- JPEG

std::vector<unsigned char> encode_jpeg_rgb(unsigned w, unsigned h, int quality) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  // Twice the column plus 40 for each channel, so all rows are alike. The cast wraps large values:
  // column 99 of the third channel gives 198 + 80 = 278, stored as 22.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>((i / 3 % w) * 2 + (i % 3) * 40);
  unsigned char *jpeg = nullptr;
  int size = 0;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(hv2_encode_rgb_jpeg(w, h, rgb.data(), quality, &jpeg, &size), 0);
  return owned(jpeg, size);
}

TEST(Jpeg, ScaledSizesAndRefusedScale) {
  const std::vector<unsigned char> data = encode_jpeg_rgb(100, 100, 90);
  struct Case {
    // Each scale divides the side and rounds up: 100 / 8 is 12.5 and gives 13.
    int scale;
    unsigned side;
  } cases[] = {{1, 100}, {2, 50}, {4, 25}, {8, 13}};
  for (const Case &c : cases) {
    unsigned w = 0, h = 0;
    unsigned char pt = 0, *px = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_decode_jpeg_scaled(c.scale, data.data(), static_cast<int>(data.size()), &w, &h, &pt, &px, &size), 0);
    EXPECT_EQ(std::vector<unsigned>({w, h, pt}), std::vector<unsigned>({c.side, c.side, RGB}));
    EXPECT_EQ(size, static_cast<int>(c.side * c.side * 3));
    hv2_free(px);
  }
  unsigned w = 0, h = 0;
  // A non-null dummy again, to show that the refused scale of 3 resets the output pointer.
  unsigned char pt = 0, *px = reinterpret_cast<unsigned char *>(1);
  int size = 0;
  EXPECT_EQ(hv2_decode_jpeg_scaled(3, data.data(), static_cast<int>(data.size()), &w, &h, &pt, &px, &size), -1);
  EXPECT_EQ(px, nullptr);
}

TEST(Jpeg, CommentAndQualityClamps) {
  // The files are compared byte for byte: a negative quality must encode exactly as 75 and one
  // above 100 exactly as 100. The later inequality rules out an encoder that ignores the quality
  // altogether.
  const std::vector<unsigned char> q75 = encode_jpeg_rgb(16, 16, 75), qneg = encode_jpeg_rgb(16, 16, -5),
                                   q100 = encode_jpeg_rgb(16, 16, 100), q250 = encode_jpeg_rgb(16, 16, 250);
  EXPECT_EQ(q75, qneg);
  EXPECT_EQ(q100, q250);
  EXPECT_NE(q75, q100);
  // The marker is followed by its length, 0x0014 or 20, which counts its own two bytes and the 18
  // of the text. The explicit count of 4 is needed because the zero byte would otherwise end the
  // string early.
  const std::string comment = std::string("\xFF\xFE\x00\x14", 4) + "CREATOR: Halvane2\n";
  const std::string bytes(q75.begin(), q75.end());
  const size_t at = bytes.find(comment);
  ASSERT_NE(at, std::string::npos);
  // FF DB is the marker that opens a quantization table.
  EXPECT_LT(at, bytes.find("\xFF\xDB"));  // written right after the header markers, before the tables
}

TEST(Jpeg, GreyMaskedPaletteAndRamps) {
  // Grey 4-bit value 8 is written as level 137.
  RasterPtr g4 = make_raster(8, 8, S4, GRAY, 1, std::vector<unsigned char>(64, 8));
  unsigned char *jpeg = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_jpeg(g4.get(), &jpeg, &size, 100), 0);
  std::vector<unsigned char> data = owned(jpeg, size);
  RasterPtr back(hv2_decode_jpeg(data.data(), size));
  ASSERT_TRUE(back);
  expect_type(back.get(), U8, GRAY, 1);
  // JPEG is lossy even at quality 100, so one level of difference is allowed.
  for (unsigned char v : pixels_of(back.get())) EXPECT_NEAR(v, 137, 1);

  // Masked RGB pixels are written white; a palette index at the entry count black.
  const std::vector<unsigned char> mask(64, 0);
  // The pixels hold 10, nearly black, so a result close to white can only come from the mask.
  RasterPtr masked = make_raster(8, 8, U8, RGB, 3, std::vector<unsigned char>(192, 10), nullptr, &mask);
  ASSERT_EQ(hv2_encode_raster_jpeg(masked.get(), &jpeg, &size, 95), 0);
  data = owned(jpeg, size);
  back.reset(hv2_decode_jpeg(data.data(), size));
  for (unsigned char v : pixels_of(back.get())) EXPECT_GE(v, 253);

  RasterPtr pal =
      make_raster(8, 8, U8, PAL, 1, std::vector<unsigned char>(64, 1), make_palette({{255, 255, 255}, {9, 9, 9}}));
  // The raster is built while index 1 still has an entry, and its palette is exchanged afterwards
  // through the struct. The old palette has to be destroyed by hand, since the next line simply
  // overwrites the pointer.
  hv2_destroy_palette(pal->palette);
  pal->palette = make_palette({{255, 255, 255}});  // index 1 is now beyond the entries
  ASSERT_EQ(hv2_encode_raster_jpeg(pal.get(), &jpeg, &size, 95), 0);
  data = owned(jpeg, size);
  back.reset(hv2_decode_jpeg(data.data(), size));
  // A palette raster is written as a colour JPEG, so it comes back with three bands and no
  // palette.
  expect_type(back.get(), U8, RGB, 3);
  for (unsigned char v : pixels_of(back.get())) EXPECT_LE(v, 2);

  RasterPtr grid = make_raster(1, 1, U8, HV2_PIXEL_DATAGRID, 1, {1});
  EXPECT_EQ(hv2_encode_raster_jpeg(grid.get(), &jpeg, &size, 80), -1);
  EXPECT_EQ(hv2_encode_jpeg(nullptr, nullptr, nullptr, 1, 1, U8, GRAY, &jpeg, &size, 80), -1);
}

TEST(Jpeg, CmykWithAndWithoutAdobeMarker) {
  // Two 8x8 CMYK images, of which the one with the Adobe marker must decode to white and the one
  // without it to black. Decoding that handles the marker differently changes one of the two
  // results.
  const std::vector<unsigned char> adobe = fixture("cmyk_white_adobe.jpg"), plain = fixture("cmyk_white_plain.jpg");
  ASSERT_FALSE(adobe.empty());
  ASSERT_FALSE(plain.empty());
  RasterPtr a(hv2_decode_jpeg(adobe.data(), static_cast<int>(adobe.size())));
  RasterPtr p(hv2_decode_jpeg(plain.data(), static_cast<int>(plain.size())));
  ASSERT_TRUE(a);
  ASSERT_TRUE(p);
  expect_type(a.get(), U8, RGB, 3);
  EXPECT_EQ(pixels_of(a.get()), std::vector<unsigned char>(8 * 8 * 3, 255));
  EXPECT_EQ(pixels_of(p.get()), std::vector<unsigned char>(8 * 8 * 3, 0));
}

TEST(Jpeg, DamagedDataNeverEndsTheProcess) {
  const std::vector<unsigned char> data = encode_jpeg_rgb(48, 40, 85);
  int decoded = 0;
  // The upper bound is included, so the lengths run from no data at all to the complete file.
  for (size_t cut = 0; cut <= data.size(); cut++) {
    hv2_raster *r = hv2_decode_jpeg(data.data(), static_cast<int>(cut));
    // A cut file may be refused or decoded, but a raster that does come back must have the full
    // size from the header.
    if (r != nullptr) {
      unsigned w, h;
      hv2_get_raster_size(r, &w, &h);
      EXPECT_EQ(w, 48u);
      EXPECT_EQ(h, 40u);
      decoded++;
    }
    hv2_destroy_raster(r);
  }
  EXPECT_GT(decoded, 0);  // cut in the scan data, the end-of-image filler completes the image
  std::vector<unsigned char> bad = data;
  // XOR with a non-zero value changes every byte it touches, and the first 20 bytes are left
  // whole. The result is not checked, since either outcome is acceptable as long as the call
  // returns.
  for (size_t i = 20; i < bad.size(); i += 11) bad[i] ^= 0x5A;
  hv2_destroy_raster(hv2_decode_jpeg(bad.data(), static_cast<int>(bad.size())));
  // A start marker followed by a frame header whose length of 2 covers only the length field
  // itself, so it describes no image.
  const unsigned char garbage[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x01};
  EXPECT_EQ(hv2_decode_jpeg(garbage, sizeof garbage), nullptr);
  EXPECT_EQ(hv2_decode_jpeg(garbage, 0), nullptr);
}

TEST(Jpeg, TilesCutFromTheDecodedImage) {
  // Red holds the column modulo 256 while green and blue are constant, so a pixel of a tile tells
  // which column it was cut from.
  std::vector<unsigned char> rgb(300 * 200 * 3);
  for (size_t i = 0; i < 300 * 200; i++) {
    rgb[i * 3] = static_cast<unsigned char>(i % 300);
    rgb[i * 3 + 1] = 100;
    rgb[i * 3 + 2] = 7;
  }
  RasterPtr image = make_raster(300, 200, U8, RGB, 3, rgb);
  hv2_coverage *rgb_cov = hv2_create_coverage("c", U8, RGB, 3, HV2_COMPRESSION_JPEG, 80, 256, 256, nullptr);
  hv2_coverage *gray_cov = hv2_create_coverage("g", U8, GRAY, 1, HV2_COMPRESSION_JPEG, 80, 256, 256, nullptr);
  ASSERT_NE(rgb_cov, nullptr);
  ASSERT_NE(gray_cov, nullptr);
  // The four checks show that the coverage has to match the image as it is after the conversion:
  // RGB unconverted fits only the RGB coverage, and RGB turned to grey only the grey one.
  EXPECT_EQ(hv2_eval_jpeg_origin_compatibility(rgb_cov, image.get(), HV2_CONVERT_NONE), 1);
  EXPECT_EQ(hv2_eval_jpeg_origin_compatibility(rgb_cov, image.get(), HV2_CONVERT_RGB_TO_GRAYSCALE), 0);
  EXPECT_EQ(hv2_eval_jpeg_origin_compatibility(gray_cov, image.get(), HV2_CONVERT_RGB_TO_GRAYSCALE), 1);
  EXPECT_EQ(hv2_eval_jpeg_origin_compatibility(gray_cov, image.get(), HV2_CONVERT_NONE), 0);

  // The tile starts at row 0, column 256, so the 300 by 200 image fills only its first 300 - 256 =
  // 44 columns and 200 rows.
  RasterPtr tile(hv2_get_tile_from_jpeg_origin(rgb_cov, image.get(), 0, 256, HV2_CONVERT_NONE));
  ASSERT_TRUE(tile);
  expect_type(tile.get(), U8, RGB, 3);
  const std::vector<unsigned char> px = pixels_of(tile.get()), mask = mask_of(tile.get());
  ASSERT_EQ(mask.size(), 256u * 256u);
  for (unsigned y = 0; y < 256; y += 5)
    for (unsigned x = 0; x < 256; x += 3) {
      // The rest of the tile lies outside the image and must be masked out and filled with white.
      // The steps of 3 and 5 still test close to both edges: columns 42 and 45, rows 195 and 200.
      const bool inside = x < 44 && y < 200;
      ASSERT_EQ(mask[y * 256 + x], inside ? 1 : 0) << y << "," << x;
      const unsigned char *p = &px[(y * 256 + x) * 3];
      if (inside)
        EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}),
                  std::vector<int>({static_cast<unsigned char>(256 + x), 100, 7}));
      else
        EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>({255, 255, 255}));
    }
  RasterPtr grey(hv2_get_tile_from_jpeg_origin(gray_cov, image.get(), 0, 0, HV2_CONVERT_RGB_TO_GRAYSCALE));
  ASSERT_TRUE(grey);
  expect_type(grey.get(), U8, GRAY, 1);
  const std::vector<unsigned char> g = pixels_of(grey.get());
  // Column 10 of the first row is (10, 100, 7): 2.126 + 71.52 + 0.505 = 74.15, which is cut to 74
  // and not rounded up.
  EXPECT_EQ(g[10], static_cast<unsigned char>(0.2126 * 10 + 0.7152 * 100 + 0.0722 * 7));
  // A start at column 100 is not on the 256-pixel tile grid, and one at column 512 lies beyond the
  // image, which is 300 wide. Both give no tile.
  EXPECT_EQ(hv2_get_tile_from_jpeg_origin(rgb_cov, image.get(), 0, 100, HV2_CONVERT_NONE), nullptr);
  EXPECT_EQ(hv2_get_tile_from_jpeg_origin(rgb_cov, image.get(), 0, 512, HV2_CONVERT_NONE), nullptr);
  hv2_destroy_coverage(rgb_cov);
  hv2_destroy_coverage(gray_cov);
}

// ---------------------------------------------------------------- GIF

struct GifLayout {
  // At least one of the two maps must be given, because make_gif takes the colour depth of the
  // screen from whichever exists, the global one first.
  std::vector<std::vector<unsigned char>> global, local;  // colour maps; empty = none
  // The palette index to declare transparent, written before every frame; -1 writes no graphics
  // control block.
  int transparent = -1;
  bool interlace = false;
  // Each frame reuses the same pixels with its frame number added to every index, so the indexes
  // must leave room in the map.
  int frames = 1;
};

// The write callback of giflib, appending to the vector that was given to EGifOpen. It must return
// the full count, as giflib takes anything else for a write error.
int collect(GifFileType *gif, const GifByteType *bytes, int n) {
  auto *out = static_cast<std::vector<unsigned char> *>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// Gives null for an empty list, which giflib reads as no map. The number of colours must be a
// power of two, or GifMakeMapObject returns null. The caller frees the result.
ColorMapObject *map_of(const std::vector<std::vector<unsigned char>> &colours) {
  if (colours.empty()) return nullptr;
  std::vector<GifColorType> c;
  for (const auto &e : colours) c.push_back({e[0], e[1], e[2]});
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

// A GIF written directly with giflib, in the display order of the given rows.
std::vector<unsigned char> make_gif(const GifLayout &layout, int w, int h, const std::vector<unsigned char> &pixels) {
  std::vector<unsigned char> out;
  int err = 0;
  GifFileType *gif = EGifOpen(&out, collect, &err);
  ColorMapObject *global = map_of(layout.global), *local = map_of(layout.local);
  const ColorMapObject *any = global ? global : local;
  // Selects GIF89a, the version that has extension blocks such as the transparency one. It has to
  // come before the screen descriptor, since that call writes the file header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, any->BitsPerPixel, 0, global);
  for (int f = 0; f < layout.frames; f++) {
    if (layout.transparent >= 0) {
      // The first byte flags that a transparent index is present, the next two are the delay, and
      // the last is the index. The block applies only to the image that follows it, so it is
      // repeated for every frame.
      const GifByteType gce[4] = {0x01, 0, 0, static_cast<GifByteType>(layout.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, layout.interlace, local);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    // Giflib writes the lines in the order it receives them, so the interlacing is done here. With
    // 19 rows the passes write 0, 8, 16, then 4 and 12, then 2, 6, 10, 14, 18, and last the nine
    // odd rows.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (layout.interlace ? 4 : 1); pass++)
      for (int y = layout.interlace ? start[pass] : 0; y < h; y += layout.interlace ? step[pass] : 1) {
        for (int x = 0; x < w; x++) row[x] = static_cast<GifPixelType>(pixels[static_cast<size_t>(y) * w + x] + f);
        EGifPutLine(gif, row.data(), w);
      }
  }
  // Closing writes the terminator and releases the file object. Giflib made its own copies of the
  // colour maps, so both originals are still to be freed here.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

TEST(Gif, ColourMapsDecideThePixelType) {
  // Multiples of 17 up to 119; from index 8 to 14 each value is one more than the multiple, such
  // as 137 for 136, and the last is 255 again.
  std::vector<int> ramp4 = {0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255};
  std::vector<int> ramp4_136 = ramp4;
  // One level off in a single entry must be enough to turn the ramp into an ordinary palette, so
  // the match is exact.
  ramp4_136[8] = 136;
  // The order of the colours matters: white first is monochrome, while the same two colours with
  // black first remain a palette. Eight colours need three bits and are widened to 4-bit samples.
  struct Case {
    const char *what;
    std::vector<std::vector<unsigned char>> map;
    unsigned char sample, pixel;
  } cases[] = {
      {"white black", {{255, 255, 255}, {0, 0, 0}}, S1, MONO}, {"black white", {{0, 0, 0}, {255, 255, 255}}, S1, PAL},
      {"2-bit ramp", greys({0, 86, 170, 255}), S2, GRAY},      {"4-bit ramp", greys(ramp4), S4, GRAY},
      {"4-bit ramp with 136", greys(ramp4_136), S4, PAL},      {"8 colours", greys({1, 2, 3, 4, 5, 6, 7, 8}), S4, PAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Uses only indexes 0 and 1, which exist in the smallest of the maps.
    const std::vector<unsigned char> px{0, 1, 1, 0, 1, 0};
    const std::vector<unsigned char> gif = make_gif({c.map, {}, -1, false, 1}, 3, 2, px);
    RasterPtr r(hv2_decode_gif(gif.data(), static_cast<int>(gif.size())));
    ASSERT_TRUE(r);
    expect_type(r.get(), c.sample, c.pixel, 1);
    EXPECT_EQ(pixels_of(r.get()), px);
    EXPECT_EQ(hv2_get_raster_palette(r.get()) != nullptr, c.pixel == PAL);
    EXPECT_TRUE(mask_of(r.get()).empty());
  }
}

TEST(Gif, LocalMapOnlyAndNoImageFail) {
  const std::vector<unsigned char> px{0, 1};
  // A map that belongs to the image alone is not accepted: without a global one the decode must
  // fail.
  const std::vector<unsigned char> local_only = make_gif({{}, {{1, 1, 1}, {2, 2, 2}}, -1, false, 1}, 2, 1, px);
  EXPECT_EQ(hv2_decode_gif(local_only.data(), static_cast<int>(local_only.size())), nullptr);
  // Header, screen with a map, and the terminator at once: nothing printed, no raster.
  std::vector<unsigned char> empty = make_gif({{{1, 1, 1}, {2, 2, 2}}, {}, -1, false, 1}, 2, 1, px);
  // The signature takes 6 bytes and the screen descriptor 7, followed by two colours of three
  // bytes each.
  const size_t screen_end = 13 + 6;
  std::vector<unsigned char> no_image(empty.begin(), empty.begin() + screen_end);
  // The semicolon is the GIF terminator, so the file is well formed up to its end but contains no
  // image.
  no_image.push_back(';');
  // (The reason of each failure goes through the library's message handler, caught here.)
  std::vector<std::string> reasons;
  hv2_set_message_handler([](void *context,
                             const char *m) { static_cast<std::vector<std::string> *>(context)->push_back(m); },
                          &reasons);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_decode_gif(no_image.data(), static_cast<int>(no_image.size())), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].rfind("hv2_decode_gif: ", 0), 0u) << reasons[0];
  // Not a GIF at all: the library's error goes, with its code, to the caller's messages,
  // never to standard error.
  const unsigned char junk[] = "NOTAGIF-------";
  std::string messages;
  testing::internal::CaptureStderr();
  {
    // While the scope lives, messages are collected in the string, and they are checked after it
    // has ended.
    hv2_message_scope scope(&messages);
    EXPECT_EQ(hv2_decode_gif(junk, sizeof junk), nullptr);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(messages.rfind("GIF error: ", 0), 0u) << messages;
  // Every truncation fails cleanly.
  std::vector<unsigned char> data(40 * 30);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i % 7);
  const std::vector<unsigned char> gif = make_gif({greys({1, 2, 3, 4, 5, 6, 7, 8}), {}, -1, false, 1}, 40, 30, data);
  // Emptied so that the count at the end covers only the truncated files.
  reasons.clear();
  testing::internal::CaptureStderr();
  // The last cut lacks just the terminator byte, and even that one has to be refused.
  for (size_t cut = 0; cut < gif.size(); cut++) {
    hv2_raster *r = hv2_decode_gif(gif.data(), static_cast<int>(cut));
    EXPECT_EQ(r, nullptr) << cut;
    hv2_destroy_raster(r);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  hv2_set_message_handler(nullptr, nullptr);
  // Cut lengths run from 0 to one less than the size, which makes as many failures as the file has
  // bytes.
  EXPECT_EQ(reasons.size(), gif.size()) << "one reason for each failure";
}

TEST(Gif, TransparentIndexMasksTheOverlay) {
  const std::vector<unsigned char> px{0, 1, 2, 3, 2, 1};
  const auto map = std::vector<std::vector<unsigned char>>{{9, 9, 9}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
  // Index 2 is declared transparent and occurs at the third and fifth pixel, which gives the two
  // zeros in the expected mask.
  const std::vector<unsigned char> gif = make_gif({map, {}, 2, false, 1}, 3, 2, px);
  RasterPtr r(hv2_decode_gif(gif.data(), static_cast<int>(gif.size())));
  ASSERT_TRUE(r);
  EXPECT_EQ(mask_of(r.get()), std::vector<unsigned char>({1, 1, 0, 1, 0, 1}));
  unsigned char *rgba = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_convert_raster_to_rgba(r.get(), &rgba, &size), 0);
  const std::vector<unsigned char> v = owned(rgba, size);
  // Four bytes a pixel with alpha last: the transparent third pixel has its alpha at byte 11, and
  // the opaque second one at byte 7.
  EXPECT_EQ(v[2 * 4 + 3], 0);
  EXPECT_EQ(v[1 * 4 + 3], 255);
}

TEST(Gif, InterlacedAndAnimated) {
  // With 19 rows the four interlace passes have 3, 2, 5 and 9 rows. A decoder that kept the order
  // of the file would put row 8, filled with 0, where row 1 with its value 1 belongs.
  std::vector<unsigned char> px(5 * 19);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<unsigned char>((i / 5) % 4);  // row number mod 4
  const auto map = greys({0, 86, 170, 255});
  const std::vector<unsigned char> interlaced = make_gif({map, {}, -1, true, 1}, 5, 19, px);
  RasterPtr r(hv2_decode_gif(interlaced.data(), static_cast<int>(interlaced.size())));
  ASSERT_TRUE(r);
  EXPECT_EQ(pixels_of(r.get()), px);  // rows come back in display order

  std::vector<unsigned char> frame(5 * 4, 0);
  // The frames are filled with 0, 1 and 2 in turn, and index 1 is transparent. Returning a later
  // frame would change the pixels, and taking the mask from the second would hide them all.
  const std::vector<unsigned char> animated = make_gif({map, {}, 1, false, 3}, 5, 4, frame);
  RasterPtr a(hv2_decode_gif(animated.data(), static_cast<int>(animated.size())));
  ASSERT_TRUE(a);
  EXPECT_EQ(pixels_of(a.get()), frame);  // the first frame, with its own transparent index
  EXPECT_EQ(mask_of(a.get()), std::vector<unsigned char>(20, 1));
}

TEST(Gif, EncodingMapsAndRoundTrips) {
  // Five palette entries go out as an eight-entry map padded with the last colour.
  RasterPtr pal =
      make_raster(3, 1, U8, PAL, 1, {0, 4, 2}, make_palette({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 6, 7}}));
  unsigned char *gif = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_gif(pal.get(), &gif, &size), 0);
  std::vector<unsigned char> data = owned(gif, size);
  RasterPtr back(hv2_decode_gif(data.data(), size));
  ASSERT_TRUE(back);
  expect_type(back.get(), HV2_SAMPLE_4_BIT, PAL, 1);  // 3 bits per pixel read as 4-bit samples
  const hv2_palette *p = hv2_get_raster_palette(back.get());
  ASSERT_NE(p, nullptr);
  // A GIF map holds a power of two, so five colours need three bits and come back as eight
  // entries.
  ASSERT_EQ(p->num_entries, 8);
  for (int i = 5; i < 8; i++)
    EXPECT_EQ(std::vector<int>(p->entries + i * 3, p->entries + i * 3 + 3), std::vector<int>({5, 6, 7}));
  EXPECT_EQ(pixels_of(back.get()), std::vector<unsigned char>({0, 4, 2}));

  // The types can return unchanged because decoding derives them from the colour map alone, so the
  // map that the encoder writes for each has to be one the decoder recognises as that type.
  struct Case {
    unsigned char sample, pixel;
    std::vector<unsigned char> px;
  } cases[] = {{U8, GRAY, {0, 77, 255, 128}},
               {S2, GRAY, {0, 1, 2, 3}},
               {S4, GRAY, {0, 8, 15, 3}},
               {S1, MONO, {0, 1, 1, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(hv2_sample_type_name(c.sample));
    RasterPtr r = make_raster(2, 2, c.sample, c.pixel, 1, c.px);
    ASSERT_EQ(hv2_encode_raster_gif(r.get(), &gif, &size), 0);
    data = owned(gif, size);
    back.reset(hv2_decode_gif(data.data(), size));
    ASSERT_TRUE(back);
    expect_type(back.get(), c.sample, c.pixel, 1);
    EXPECT_EQ(pixels_of(back.get()), c.px);
  }
  RasterPtr rgb = make_raster(1, 1, U8, RGB, 3, {1, 2, 3});
  EXPECT_EQ(hv2_encode_raster_gif(rgb.get(), &gif, &size), -1);
  // The pointer still held the address that owned had freed, so a null here shows that the refusal
  // reset it.
  EXPECT_EQ(gif, nullptr);
}

TEST(Gif, MonochromeFileGivesNoSection) {
  const std::string path = testing::TempDir() + "codecs_mono_" + std::to_string(getpid()) + ".gif";
  RasterPtr mono = make_raster(2, 1, S1, MONO, 1, {0, 1});
  unsigned char *gif = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_gif(mono.get(), &gif, &size), 0);
  // Encoding the monochrome raster and saving it both succeed; only making a section from the file
  // is refused.
  ASSERT_EQ(hv2_save_file(path.c_str(), gif, size), 0);
  hv2_free(gif);
  EXPECT_EQ(hv2_create_section_from_gif(path.c_str()), nullptr);
  RasterPtr grey = make_raster(2, 1, U8, GRAY, 1, {3, 200});
  hv2_section *sec = hv2_create_section("g", HV2_COMPRESSION_GIF, 0, 0, grey.release());
  // Writes over the same file, so the section that loads afterwards shows that the refusal came
  // from the content and not from the path.
  ASSERT_EQ(hv2_write_section_gif(sec, path.c_str()), 0);
  hv2_destroy_section(sec);
  sec = hv2_create_section_from_gif(path.c_str());
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(pixels_of(hv2_get_section_raster(sec)), std::vector<unsigned char>({3, 200}));
  hv2_destroy_section(sec);
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- WebP

TEST(Webp, MaskAndNoDataTravelAsAlpha) {
  RasterPtr plain = make_raster(2, 1, U8, RGB, 3, {200, 10, 10, 1, 2, 3});
  unsigned char *webp = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_lossless_webp(plain.get(), &webp, &size), 0);
  std::vector<unsigned char> data = owned(webp, size);
  RasterPtr back(hv2_decode_webp(data.data(), size));
  ASSERT_TRUE(back);
  expect_type(back.get(), U8, RGB, 3);
  // Lossless WebP must give back the exact bytes, and an image without transparency must come back
  // with no mask at all.
  EXPECT_EQ(pixels_of(back.get()), std::vector<unsigned char>({200, 10, 10, 1, 2, 3}));
  EXPECT_TRUE(mask_of(back.get()).empty());
  // The grey form takes the red byte.
  unsigned w, h;
  unsigned char *px = nullptr, *mask = nullptr;
  int px_size = 0, mask_size = 0;
  // Scale 1 keeps the full size. The pixels are red 200 and red 1, so the grey result is those two
  // bytes and not a weighted mean of the channels.
  ASSERT_EQ(hv2_decode_webp_scaled(1, data.data(), size, &w, &h, GRAY, &px, &px_size, &mask, &mask_size), 0);
  EXPECT_EQ(owned(px, px_size), std::vector<unsigned char>({200, 1}));
  EXPECT_EQ(mask, nullptr);

  // The no-data value is set to (1, 2, 3), the exact colour of the second pixel. It goes to the
  // raster below and is not destroyed by this test.
  hv2_pixel *nd = hv2_create_pixel(U8, RGB, 3);
  hv2_set_pixel_sample_uint8(nd, 0, 1);
  hv2_set_pixel_sample_uint8(nd, 1, 2);
  hv2_set_pixel_sample_uint8(nd, 2, 3);
  RasterPtr with_nd = make_raster(2, 1, U8, RGB, 3, {200, 10, 10, 1, 2, 3}, nullptr, nullptr, nd);
  ASSERT_EQ(hv2_encode_raster_lossless_webp(with_nd.get(), &webp, &size), 0);
  data = owned(webp, size);
  back.reset(hv2_decode_webp(data.data(), size));
  ASSERT_TRUE(back);
  // No mask was given to the raster, so the hidden second pixel comes solely from the match with
  // the no-data value.
  EXPECT_EQ(mask_of(back.get()), std::vector<unsigned char>({1, 0}));
}

TEST(Webp, QualityClampsScalingAndRefusals) {
  std::vector<unsigned char> rgb(64 * 48 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>(i * 13 % 251);
  RasterPtr r = make_raster(64, 48, U8, RGB, 3, rgb);
  // Encodes the same raster at a given quality, so that clamping can be tested by comparing whole
  // files: -1 must give the bytes of 75, and 101 those of 100.
  auto lossy = [&](int q) {
    unsigned char *webp = nullptr;
    int size = 0;
    EXPECT_EQ(hv2_encode_raster_lossy_webp(r.get(), &webp, &size, q), 0);
    return owned(webp, size);
  };
  EXPECT_EQ(lossy(-1), lossy(75));
  EXPECT_EQ(lossy(101), lossy(100));
  EXPECT_NE(lossy(75), lossy(100));

  std::vector<unsigned char> big(1000 * 601 * 3, 90);
  RasterPtr wide = make_raster(1000, 601, U8, RGB, 3, big);
  unsigned char *webp = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_lossy_webp(wide.get(), &webp, &size, 50), 0);
  const std::vector<unsigned char> data = owned(webp, size);
  unsigned w = 0, h = 0;
  unsigned char *px = nullptr, *mask = nullptr;
  int px_size = 0, mask_size = 0;
  ASSERT_EQ(hv2_decode_webp_scaled(4, data.data(), size, &w, &h, RGB, &px, &px_size, &mask, &mask_size), 0);
  // WebP scaling rounds down, where the JPEG decoder rounds up: 601 / 4 is 150.25 and gives 150
  // rows.
  EXPECT_EQ(std::vector<unsigned>({w, h}), std::vector<unsigned>({250, 150}));
  EXPECT_EQ(px_size, 250 * 150 * 3);
  hv2_free(px);
  // The earlier buffer has been freed, and the dummy takes its place to show that the refused
  // scale sets the pointer to null.
  px = reinterpret_cast<unsigned char *>(1);
  EXPECT_EQ(hv2_decode_webp_scaled(3, data.data(), size, &w, &h, RGB, &px, &px_size, &mask, &mask_size), -1);
  EXPECT_EQ(px, nullptr);
  // Unlike a JPEG cut in its scan data, a lossy WebP that ends early is refused at every length
  // tried, starting with no data.
  for (int cut = 0; cut < size; cut += 97) EXPECT_EQ(hv2_decode_webp(data.data(), cut), nullptr) << cut;

  RasterPtr grid = make_raster(1, 1, U8, HV2_PIXEL_DATAGRID, 1, {1});
  EXPECT_EQ(hv2_encode_raster_lossy_webp(grid.get(), &webp, &size, 80), -1);
  EXPECT_EQ(hv2_encode_raster_lossless_webp(nullptr, &webp, &size), -1);
}

TEST(Webp, LosslessFileIsALossySection) {
  const std::string path = testing::TempDir() + "codecs_section_" + std::to_string(getpid()) + ".webp";
  RasterPtr r = make_raster(2, 2, S4, GRAY, 1, {0, 8, 15, 3});
  hv2_section *sec = hv2_create_section("w", HV2_COMPRESSION_LOSSLESS_WEBP, 0, 0, r.release());
  ASSERT_NE(sec, nullptr);
  ASSERT_EQ(hv2_write_section_lossless_webp(sec, path.c_str()), 0);
  hv2_destroy_section(sec);
  sec = hv2_create_section_from_webp(path.c_str());
  ASSERT_NE(sec, nullptr);
  unsigned char comp = 0;
  hv2_get_section_compression(sec, &comp);
  // The section was written as lossless, but one made from a WebP file reports lossy compression,
  // whatever the encoding. The label says nothing about the pixels, which are still exact below.
  EXPECT_EQ(comp, HV2_COMPRESSION_LOSSY_WEBP);
  // Each 4-bit grey becomes three equal bytes on the same scale as elsewhere: 0 stays 0, 3 gives
  // 51, 8 gives 137 and 15 gives 255. The raster comes back as RGB because WebP has no grey form.
  EXPECT_EQ(pixels_of(hv2_get_section_raster(sec)),
            std::vector<unsigned char>({0, 0, 0, 137, 137, 137, 255, 255, 255, 51, 51, 51}));
  hv2_destroy_section(sec);
  std::remove(path.c_str());
}

}  // namespace
