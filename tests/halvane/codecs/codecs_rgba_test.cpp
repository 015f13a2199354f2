// The one-pass decoders to RGBA (hv2_decode_png_rgba, _jpeg_rgba, _webp_rgba) against the
// two-step form they replace on the WMS client's road: decoding to a raster, then
// hv2_convert_raster_to_rgba. Both must agree byte for byte, and fail on the same inputs, for
// every PNG colour type and depth, interlaced or not, palettes with and without transparency
// and with indexes beyond their entries, truncated data, colour, grey and CMYK JPEG, and
// lossy, lossless and alpha WebP.
#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Result of either route in a common shape. Only ok counts after a failure: one_pass hands w and h
// straight to the decoder, so a refused input may leave anything in them, and expect_same stops
// before reading them.
struct Decoded {
  bool ok = false;
  unsigned w = 0, h = 0;
  Bytes rgba;
};

// A null raster and a conversion that returns non-zero both end as ok false, so the two ways the
// old form can fail count as one outcome. The size is read from the raster only once the
// conversion has succeeded.
Decoded two_step(const Bytes &data, hv2_raster *(*decode)(const unsigned char *, int)) {
  Decoded d;
  hv2_raster *r = decode(data.data(), static_cast<int>(data.size()));
  if (r == nullptr) return d;
  unsigned char *rgba = nullptr;
  int size = 0;
  if (hv2_convert_raster_to_rgba(r, &rgba, &size) == 0) {
    d.ok = true;
    hv2_get_raster_size(r, &d.w, &d.h);
    d.rgba.assign(rgba, rgba + size);
  }
  hv2_free(rgba);
  hv2_destroy_raster(r);
  return d;
}

// Also checks the failure contract on every refused input, truncated prefixes included: the output
// pointer must be null and the size 0, so a decoder that frees its buffer but leaves the pointer
// behind is caught here.
Decoded one_pass(const Bytes &data,
                 int (*decode)(const unsigned char *, int, unsigned *, unsigned *, unsigned char **, int *)) {
  Decoded d;
  unsigned char *rgba = nullptr;
  int size = 0;
  if (decode(data.data(), static_cast<int>(data.size()), &d.w, &d.h, &rgba, &size) == 0) {
    d.ok = true;
    d.rgba.assign(rgba, rgba + size);
  } else {
    EXPECT_EQ(rgba, nullptr);
    EXPECT_EQ(size, 0);
  }
  hv2_free(rgba);
  return d;
}

// ASSERT leaves only this helper, so a caller's loop goes on with its next case. Two failures
// count as agreement, which means a test that needs a successful decode has to assert ok itself.
void expect_same(const Decoded &fast, const Decoded &slow, const std::string &what) {
  ASSERT_EQ(fast.ok, slow.ok) << what;
  if (!slow.ok) return;
  EXPECT_EQ(fast.w, slow.w) << what;
  EXPECT_EQ(fast.h, slow.h) << what;
  ASSERT_EQ(fast.rgba.size(), slow.rgba.size()) << what;
  // Compared inside EXPECT_TRUE so that a mismatch prints the label, where EXPECT_EQ would print
  // the contents of both buffers.
  EXPECT_TRUE(fast.rgba == slow.rgba) << what;
}

void expect_png_same(const Bytes &png, const std::string &what) {
  expect_same(one_pass(png, hv2_decode_png_rgba), two_step(png, hv2_decode_png), what);
}

// ---- PNG writer for the cases (libpng, any colour type, depth and interlacing) ----

void append(png_structp png, png_bytep bytes, png_size_t n) {
  // The io pointer is the Bytes object that write_png registers through png_set_write_fn; libpng
  // calls this many times for one file, so each block is added at the end.
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + n);
}

// The tests fill this by position in braces, so the order of the fields must not change.
struct PngCase {
  int colour, depth;
  bool interlaced;
  unsigned w, h;
  // With 0 entries write_png leaves the PLTE chunk out.
  int palette_entries = 0;  // PLTE entries; indexes go up to 2^depth - 1
  // For a palette image write_png cuts this down to palette_entries when it is larger.
  int trns = -1;            // palette alpha entries, -1 for no tRNS chunk
};

// Random samples of the case's layout, packed as libpng wants them.
Bytes write_png(const PngCase &c, std::mt19937 &rng) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point. The running test is then marked as
  // failed and the caller gets empty Bytes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the case";
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_check_for_invalid_index(png, 0);  // the cases write indexes beyond the palette on purpose
  png_set_IHDR(png, info, c.w, c.h, c.depth, c.colour, c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Sized to at least one element even when the case has no palette. The colours are drawn for
  // every case, whatever its colour type, so the random sequence does not depend on whether PLTE
  // is written.
  std::vector<png_color> plte(static_cast<size_t>(c.palette_entries > 0 ? c.palette_entries : 1));
  for (png_color &e : plte)
    e = {static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())};
  if (c.colour == PNG_COLOR_TYPE_PALETTE && c.palette_entries > 0)
    png_set_PLTE(png, info, plte.data(), c.palette_entries);
  Bytes trns(256);
  // About a quarter of the alphas fall on 127 or 128, the two values on either side of the point
  // where the PNG mask switches from hidden to visible. Purely random bytes would seldom land
  // there.
  for (auto &a : trns) a = static_cast<unsigned char>(rng() % 4 == 0 ? (rng() % 2 ? 127 : 128) : rng());
  // A palette's transparency chunk holds at most one alpha per entry.
  const int alphas = c.colour == PNG_COLOR_TYPE_PALETTE && c.trns > c.palette_entries ? c.palette_entries : c.trns;
  // A short palette cuts the list: at depth 4 with 9 entries and trns 16, nine alphas are written.
  // Only palette cases may set trns, because grey and RGB transparency needs a key colour and null
  // is passed for it.
  if (c.trns >= 0) png_set_tRNS(png, info, trns.data(), alphas, nullptr);
  png_write_info(png, info);
  const int channels = c.colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : c.colour == PNG_COLOR_TYPE_RGB        ? 3
                       : c.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                               : 1;
  // Bits are rounded up to whole bytes: 33 one-bit samples give (33 + 7) / 8 = 5 bytes, the last
  // one holding a single sample.
  const size_t rowbytes = (static_cast<size_t>(c.w) * channels * c.depth + 7) / 8;
  std::vector<Bytes> rows(c.h, Bytes(rowbytes));
  // At depth 8 this is 255, so palette rows draw from all 256 indexes, and a palette with fewer
  // entries leaves some of them without a colour.
  const unsigned max_value = (1u << c.depth) - 1;
  for (Bytes &row : rows) {
    if (c.depth == 8) {
      for (auto &b : row) b = static_cast<unsigned char>(rng());
      if (c.colour == PNG_COLOR_TYPE_PALETTE)  // mostly valid indexes, so that the colours are checked
        for (auto &b : row) b = static_cast<unsigned char>(rng() % (max_value + 1));
    } else {
      // Below 8 bits one random byte holds several packed samples, and each bit pattern is a
      // possible sample. At 16 bits two bytes make one sample.
      for (auto &b : row) b = static_cast<unsigned char>(rng() & 0xFF);
    }
  }
  // These point into the vectors of rows, which must stay unchanged until png_write_image returns.
  // For an interlaced case that call goes over the rows once for each Adam7 pass.
  std::vector<png_bytep> pointers;
  for (Bytes &row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Random samples but every palette index below the count, so that the image decodes.
Bytes write_png_valid_indexes(PngCase c, std::mt19937 &rng) {
  if (c.colour != PNG_COLOR_TYPE_PALETTE) return write_png(c, rng);
  // Gives the palette as many entries as the depth has values, 256 at depth 8, so no random index
  // can miss. It replaces whatever count the caller set in its own copy of the case.
  c.palette_entries = 1 << c.depth;
  return write_png(c, rng);
}

TEST(PngToRgbaInOnePass, EveryColourTypeDepthAndInterlaceGivesTheRasterConversionsBytes) {
  std::mt19937 rng(26);
  struct Form {
    int colour;
    std::vector<int> depths;
  } forms[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8}},
               {PNG_COLOR_TYPE_GRAY_ALPHA, {8}},
               {PNG_COLOR_TYPE_RGB, {8}},
               {PNG_COLOR_TYPE_RGB_ALPHA, {8}},
               {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}};
  // The widths 1, 3, 7 and 33 end their packed rows inside a byte at the lower depths. Widths 1
  // and 3 also leave the second Adam7 pass empty, since that pass starts at column 4.
  const unsigned sizes[][2] = {{1, 1}, {7, 3}, {33, 17}, {64, 64}, {3, 40}};
  int cases = 0;
  for (const Form &f : forms)
    for (int depth : f.depths)
      for (bool interlaced : {false, true})
        for (const auto &s : sizes) {
          PngCase c{f.colour, depth, interlaced, s[0], s[1]};
          const std::string what = "colour " + std::to_string(f.colour) + " depth " + std::to_string(depth) +
                                   (interlaced ? " interlaced " : " ") + std::to_string(s[0]) + "x" +
                                   std::to_string(s[1]);
          if (f.colour == PNG_COLOR_TYPE_PALETTE) {
            const int full = 1 << depth;
            // all entries, with and without tRNS (short and full); fewer entries than indexes
            for (int trns : {-1, 1, full}) {
              c.trns = trns;
              c.palette_entries = full;
              expect_png_same(write_png(c, rng), what + " tRNS " + std::to_string(trns));
              // Gives 1, 3, 9 and 129 entries at depths 1, 2, 4 and 8. Whether such an image
              // decodes depends on the indexes drawn; the test asks only that both forms do the
              // same.
              c.palette_entries = full > 2 ? full / 2 + 1 : 1;
              expect_png_same(write_png(c, rng), what + " short palette, tRNS " + std::to_string(trns));
              cases += 2;
            }
          } else {
            expect_png_same(write_png(c, rng), what);
            cases++;
          }
        }
  // Guards against loops that silently lose cases. The seven grey and RGB colour and depth pairs
  // give 7 x 2 x 5 = 70, and the palettes 4 x 2 x 5 x 3 x 2 = 240, so 310 are counted.
  EXPECT_GT(cases, 150);
}

TEST(PngToRgbaInOnePass, RefusesWhatTheRasterFormRefuses) {
  std::mt19937 rng(2026);
  // 16-bit samples, a palette image whose indexes have no entry, and one without PLTE at all.
  Bytes sixteen = write_png({PNG_COLOR_TYPE_RGB, 16, false, 9, 9}, rng);
  Decoded d = one_pass(sixteen, hv2_decode_png_rgba);
  // The refusal is asserted on its own, because the comparison below would also pass if both forms
  // decoded the image.
  EXPECT_FALSE(d.ok);
  expect_png_same(sixteen, "16-bit RGB");

  // Four entries stand against 256 random indexes between 0 and 255, so some are sure to have no
  // entry.
  PngCase beyond{PNG_COLOR_TYPE_PALETTE, 8, false, 16, 16, 4};
  Bytes png = write_png(beyond, rng);
  EXPECT_FALSE(one_pass(png, hv2_decode_png_rgba).ok);
  expect_png_same(png, "indexes beyond a 4-entry palette");
  beyond.interlaced = true;
  png = write_png(beyond, rng);
  EXPECT_FALSE(one_pass(png, hv2_decode_png_rgba).ok);

  // An empty vector gives size 0 and perhaps a null pointer as well; either must lead to a
  // refusal.
  Bytes empty;
  EXPECT_FALSE(one_pass(empty, hv2_decode_png_rgba).ok);
  // Begins with the first four bytes of the PNG signature and then departs from it.
  const Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  expect_png_same(junk, "junk");
  unsigned w, h;
  unsigned char *rgba = nullptr;
  int size = 0;
  // Null data with a positive size, then a null output pointer, must each come back as -1. The
  // values of w and h are not looked at afterwards.
  EXPECT_EQ(hv2_decode_png_rgba(nullptr, 10, &w, &h, &rgba, &size), -1);
  EXPECT_EQ(hv2_decode_png_rgba(junk.data(), static_cast<int>(junk.size()), &w, &h, nullptr, &size), -1);
}

TEST(PngToRgbaInOnePass, EveryTruncationFailsOrAgreesWithTheRasterForm) {
  std::mt19937 rng(11);
  for (bool interlaced : {false, true})
    for (int colour : {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY}) {
      // The 0 palette entries are replaced by 256 in write_png_valid_indexes, so tRNS covers the
      // first ten entries and the other 246 have no alpha of their own.
      PngCase c{colour, 8, interlaced, 20, 12, 0, colour == PNG_COLOR_TYPE_PALETTE ? 10 : -1};
      const Bytes png = write_png_valid_indexes(c, rng);
      // Starts at one byte and moves by three, always stopping short of the whole file. Either
      // outcome passes as long as both forms share it.
      for (size_t n = 1; n < png.size(); n += 3) {
        const Bytes prefix(png.begin(), png.begin() + static_cast<long>(n));
        expect_png_same(prefix, "prefix of " + std::to_string(n) + " bytes");
      }
    }
}

// ---- JPEG ----

Bytes file_bytes(const std::string &path) {
  unsigned char *data = nullptr;
  int size = 0;
  // A file that cannot be loaded gives empty Bytes, which the caller must test for.
  if (hv2_load_file(path.c_str(), &data, &size) != 0) return {};
  Bytes b(data, data + size);
  hv2_free(data);
  return b;
}

TEST(JpegToRgbaInOnePass, ColourGreyAndCmykGiveTheRasterConversionsBytes) {
  std::mt19937 rng(85);
  std::vector<std::pair<std::string, Bytes>> images;
  // Neither 17x9 nor 200x131 is a whole number of 8x8 blocks in both directions, so blocks at the
  // edges are only partly used.
  for (const auto &s : {std::pair<unsigned, unsigned>{1, 1}, {17, 9}, {200, 131}}) {
    const unsigned w = s.first, h = s.second;
    Bytes rgb(static_cast<size_t>(w) * h * 3), grey(static_cast<size_t>(w) * h);
    // The largest value is 250 + 4 = 254, so the cast to a byte never wraps.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>((i * 7) % 251 + rng() % 5);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = static_cast<unsigned char>(i % 256);
    for (int quality : {30, 95}) {
      unsigned char *out = nullptr;
      int size = 0;
      ASSERT_EQ(hv2_encode_rgb_jpeg(w, h, rgb.data(), quality, &out, &size), 0);
      images.emplace_back("colour " + std::to_string(w) + "x" + std::to_string(h), Bytes(out, out + size));
      hv2_free(out);
      ASSERT_EQ(hv2_encode_gray_jpeg(w, h, grey.data(), quality, &out, &size), 0);
      images.emplace_back("grey " + std::to_string(w) + "x" + std::to_string(h), Bytes(out, out + size));
      hv2_free(out);
    }
  }
  for (const char *name : {"cmyk_adobe.jpg", "cmyk_white_adobe.jpg", "cmyk_white_plain.jpg"}) {
    Bytes b = file_bytes(std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/raster/" + name);
    ASSERT_FALSE(b.empty()) << name;
    images.emplace_back(name, b);
  }
  for (const auto &[what, jpeg] : images) {
    expect_same(one_pass(jpeg, hv2_decode_jpeg_rgba), two_step(jpeg, hv2_decode_jpeg), what);
    // Needed beside the comparison, which would accept a whole file that both forms refuse.
    EXPECT_TRUE(one_pass(jpeg, hv2_decode_jpeg_rgba).ok) << what;
    // Two bytes keep just the start marker, and dropping the last two removes the end marker. A
    // cut image may still decode, so only agreement is required.
    for (size_t n : {size_t{2}, size_t{20}, jpeg.size() / 3, jpeg.size() - 2}) {
      const Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<long>(n));
      expect_same(one_pass(prefix, hv2_decode_jpeg_rgba), two_step(prefix, hv2_decode_jpeg),
                  what + " cut to " + std::to_string(n));
    }
  }
}

// ---- WebP ----

Bytes webp_of(const Bytes &rgba, int w, int h, bool lossless, bool alpha) {
  uint8_t *out = nullptr;
  size_t n = 0;
  if (alpha)
    n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out)
                 : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &out);
  else {
    Bytes rgb;
    // Drops every fourth byte, so that the encoder is given no alpha at all and not merely an
    // opaque one.
    for (size_t i = 0; i < rgba.size(); i += 4)
      rgb.insert(rgb.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 3);
    n = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                 : WebPEncodeRGB(rgb.data(), w, h, w * 3, 80, &out);
  }
  Bytes b(out, out + n);
  // The buffer comes from libwebp, so it goes back through WebPFree and not hv2_free.
  WebPFree(out);
  return b;
}

TEST(WebpToRgbaInOnePass, LossyLosslessAndAlphaGiveTheRasterConversionsBytes) {
  std::mt19937 rng(28);
  const int sizes[][2] = {{1, 1}, {17, 9}, {128, 96}, {301, 7}};
  for (const auto &s : sizes)
    for (bool lossless : {false, true})
      for (bool alpha : {false, true}) {
        Bytes rgba(static_cast<size_t>(s[0]) * s[1] * 4);
        for (size_t i = 0; i < rgba.size(); i++) {
          // The source pixels are never compared with a decode, since lossy files change them.
          // They only need to vary, in alpha too: at x 40, y 0 the alpha is 280, which the cast
          // wraps to 24.
          const size_t px = i / 4, x = px % static_cast<size_t>(s[0]), y = px / static_cast<size_t>(s[0]);
          rgba[i] = i % 4 == 3 ? static_cast<unsigned char>(x * 7 + y * 3)
                               : static_cast<unsigned char>(x * 5 + y * (i % 4) + rng() % 8);
        }
        const Bytes webp = webp_of(rgba, s[0], s[1], lossless, alpha);
        const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                                 (lossless ? " lossless" : " lossy") + (alpha ? " with alpha" : "");
        expect_same(one_pass(webp, hv2_decode_webp_rgba), two_step(webp, hv2_decode_webp), what);
        // Five bytes end inside the 12-byte RIFF header, half the file ends within its data, and
        // the last cut lacks a single byte.
        for (size_t n : {size_t{5}, webp.size() / 2, webp.size() - 1}) {
          const Bytes prefix(webp.begin(), webp.begin() + static_cast<long>(n));
          expect_same(one_pass(prefix, hv2_decode_webp_rgba), two_step(prefix, hv2_decode_webp),
                      what + " cut to " + std::to_string(n));
        }
      }
}

}  // namespace
