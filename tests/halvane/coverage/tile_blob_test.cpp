// Tile blob pairs: every accepted encoding round trip, reduced scales, pinned bytes and the checks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <zlib.h>

#include "coverage_test_util.h"
#include "halvane/coverage/store/tile_codecs.h"
#include "halvane/raster/raster_internal.h"

namespace {

using covtest::Kind;

// Owns the two buffers an encode call returns. Both start null and free accepts null, so a failed
// encode or a tile without an even blob needs no special case. Copying one would free the buffers
// twice, and a second encode into the same object would lose the first pair, so each object serves
// one call.
struct Blobs {
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  ~Blobs() {
    std::free(odd);
    std::free(even);
  }
};

// Destroys the raster at the end of the scope, also when an ASSERT returns early. Some tests keep
// a refused decode in it, so r may be null. It must not be copied, since both copies would destroy
// the same raster.
struct RasterPtr {
  hv2_raster *r;
  ~RasterPtr() { hv2_destroy_raster(r); }
};

// Mind the order of the last two arguments: here the byte order comes before the quality, in the
// library call after it. By default the blobs are little-endian.
int encode(hv2_raster *r, unsigned char c, Blobs *b, int le = 1, int quality = 90) {
  return hv2_raster_encode(r, c, &b->odd, &b->odd_size, &b->even, &b->even_size, quality, le);
}

// A copy, so it can be compared after the raster is gone.
std::vector<unsigned char> pixels_of(const hv2_raster *r) {
  int size = 0;
  const unsigned char *p = hv2_get_raster_pixels(r, &size);
  return std::vector<unsigned char>(p, p + size);
}

// A raster without a mask gives an empty vector, which keeps "no mask" distinct from a mask full
// of ones.
std::vector<unsigned char> mask_of(const hv2_raster *r) {
  int size = 0;
  const unsigned char *p = hv2_get_raster_mask(r, &size);
  return p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
}

// Pixel (f*r, f*c) of each output pixel, all bands together.
std::vector<unsigned char> reduce(const std::vector<unsigned char> &px, unsigned w, unsigned h, int f,
                                  int pixel_bytes) {
  // The expected result of a reduced decode by plain picking. For a 4 x 4 image and f = 2 it takes
  // the pixels 0, 2, 8 and 10. A size that f does not divide is rounded up: width 5 takes columns
  // 0, 2 and 4. Masks go through it with one byte per pixel.
  std::vector<unsigned char> out;
  for (unsigned y = 0; y < h; y += f)
    for (unsigned x = 0; x < w; x += f)
      out.insert(out.end(), px.begin() + (static_cast<size_t>(y) * w + x) * pixel_bytes,
                 px.begin() + (static_cast<size_t>(y) * w + x + 1) * pixel_bytes);
  return out;
}

// Samples narrower than a byte, for which a reduced decode must be refused.
bool sub_byte(unsigned char s) { return s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT; }

TEST(TileBlob, EveryAcceptedEncodingRoundTrips) {
  // Both sides divide by 8, so the smallest scale is exactly 8 x 6 and no rounding enters the size
  // checks.
  const unsigned W = 64, H = 48;
  // Counts the successful encodings and also varies the seeds, so each round gets other pixels and
  // another mask.
  int tried = 0;
  for (const Kind &k : covtest::kinds())
    for (unsigned char c : covtest::compressions()) {
      // Combinations the library does not accept are skipped here; RefusedEncodings covers a
      // selection of them.
      if (!hv2_is_valid_tile_encoding(k.sample, k.pixel, k.bands, c)) continue;
      for (int with_mask = 0; with_mask < 2; with_mask++)
        for (int le = 0; le < 2; le++) {
          SCOPED_TRACE(std::string(k.name) + " " + hv2_compression_name(c) + (with_mask ? " mask" : "") +
                       (le ? " LE" : " BE"));
          const auto px = covtest::make_pixels(k, W, H, 7u + tried);
          const auto mask = covtest::make_mask(W, H, 3u + tried);
          RasterPtr src{covtest::make_raster(k, W, H, px, with_mask ? &mask : nullptr)};
          ASSERT_NE(src.r, nullptr);
          Blobs b;
          const int rc = encode(src.r, c, &b, le);
          ASSERT_EQ(rc, 0);
          tried++;
          // Encoding must leave the mask of its source as it was.
          EXPECT_EQ(mask_of(src.r), with_mask ? mask : std::vector<unsigned char>()) << "mask kept";
          // Every output pointer may be null when only the verdict is wanted.
          EXPECT_EQ(hv2_check_odd_tile_blob(b.odd, b.odd_size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
                    1);
          // Byte 2 records the byte order: 1 for little-endian, 0 for big-endian.
          EXPECT_EQ(b.odd[2], le);
          // Each decode gets a palette of its own, because the decoded raster keeps the pointer it
          // is given; sharing one would leave two rasters holding it.
          hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
          RasterPtr back{hv2_raster_decode(HV2_SCALE_1_1, b.odd, b.odd_size, b.even, b.even_size, pal)};
          ASSERT_NE(back.r, nullptr);
          unsigned bw = 0, bh = 0;
          hv2_get_raster_size(back.r, &bw, &bh);
          EXPECT_EQ(bw, W);
          EXPECT_EQ(bh, H);
          // The mask has to come back exactly even when the pixels are compressed with loss.
          if (with_mask) {
            EXPECT_EQ(mask_of(back.r), mask);
          }
          // Lossy pixels cannot be compared byte for byte, so for them only the size and the mask
          // are checked.
          if (!covtest::lossy(c)) {
            EXPECT_EQ(pixels_of(back.r), px);
          }
          // Reduced scales read the odd blob only.
          const int pixel_bytes = covtest::sample_bytes(k.sample) * k.bands;
          for (int scale = HV2_SCALE_1_2; scale <= HV2_SCALE_1_8; scale++) {
            // The scale constants follow one another, so the distance from 1:1 is the exponent:
            // 1:2 gives 1 << 1 = 2, 1:8 gives 1 << 3 = 8.
            const int f = 1 << (scale - HV2_SCALE_1_1);
            hv2_palette *p2 = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
            RasterPtr small{hv2_raster_decode(scale, b.odd, b.odd_size, nullptr, 0, p2)};
            // Nothing is left to compare after the refusal, so the loop goes on with the next
            // scale.
            if (sub_byte(k.sample)) {
              EXPECT_EQ(small.r, nullptr);
              continue;
            }
            ASSERT_NE(small.r, nullptr) << f;
            hv2_get_raster_size(small.r, &bw, &bh);
            EXPECT_EQ(bw, W / f);
            EXPECT_EQ(bh, H / f);
            // WebP decoders resample at reduced sizes instead of picking pixels.
            const bool resampled = covtest::lossy(c) || c == HV2_COMPRESSION_LOSSLESS_WEBP;
            if (!resampled) {
              EXPECT_EQ(pixels_of(small.r), reduce(px, W, H, f, pixel_bytes)) << f;
            }
            // The mask is picked pixel by pixel even where the decoder resamples the image, so
            // this check has no exception.
            if (with_mask) {
              EXPECT_EQ(mask_of(small.r), reduce(mask, W, H, f, 1)) << f;
            }
          }
        }
    }
  // Guards against a validity function that refuses nearly everything: the loops would then skip
  // their work and pass.
  EXPECT_GT(tried, 100);
}

TEST(TileBlob, RefusedEncodings) {
  const Kind gray8{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  const auto px = covtest::make_pixels(gray8, 32, 32, 1);
  RasterPtr r{covtest::make_raster(gray8, 32, 32, px, nullptr)};
  struct Case {
    unsigned char compression;
    int expected;
  } cases[] = {{HV2_COMPRESSION_DEFLATE, -1},   {HV2_COMPRESSION_LZMA, -1}, {HV2_COMPRESSION_GIF, -1},
               {HV2_COMPRESSION_CCITTFAX4, -1}, {HV2_COMPRESSION_LZW, -1},  {HV2_COMPRESSION_PNG, 0}};
  // A new Blobs for each case, since the check below needs pointers that start out null.
  for (const Case &c : cases) {
    Blobs b;
    EXPECT_EQ(encode(r.r, c.compression, &b), c.expected) << int(c.compression);
    // The odd blob must exist exactly when encoding succeeded; a refusal leaves no buffer behind.
    EXPECT_EQ(b.odd == nullptr, c.expected != 0);
  }
  // Asks the validity function alone, without encoding. The answer depends on the whole
  // combination: three-band RGB takes LZMA at 16 bits but not PNG, and 2-bit gray takes JPEG but
  // not DEFLATE.
  struct Combo {
    unsigned char sample, pixel, bands, compression;
    int accepted;
  } combos[] = {
      {HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG, 1},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_LOSSY_WEBP, 1},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_LOSSLESS_WEBP, 1},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, 1},
      {HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_DEFLATE, 0},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE, 0},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_LZMA, 1},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG, 0},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_GIF, 0},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 1, HV2_COMPRESSION_NONE, 0},
      {HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_LZMA, 1},
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_CCITTFAX4, 0},
  };
  for (const Combo &c : combos)
    EXPECT_EQ(hv2_is_valid_tile_encoding(c.sample, c.pixel, c.bands, c.compression), c.accepted)
        << int(c.sample) << " " << int(c.pixel) << " " << int(c.compression);
  // 32 bands of 16-bit samples at width 1024 overflow the 16-bit row stride.
  const Kind wide{"multi16", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 32};
  // One row takes 1024 * 32 * 2 = 65536 bytes, one more than 16 bits can hold. Only 16 rows are
  // used to keep the buffer at 1 MiB.
  std::vector<unsigned char> big(static_cast<size_t>(1024) * 16 * 32 * 2, 1);
  RasterPtr w{covtest::make_raster(wide, 1024, 16, big, nullptr)};
  // The raster itself is legal, so the -1 below comes from the encoder.
  ASSERT_NE(w.r, nullptr);
  Blobs b;
  EXPECT_EQ(encode(w.r, HV2_COMPRESSION_NONE, &b), -1);
}

// A round trip would still pass if encoder and decoder changed together. These checks fix the
// bytes at their offsets, so a change of the stored layout shows up here.
TEST(TileBlob, PinnedLayouts) {
  // UINT16 RGB 256 x 256: 128 rows of stride 1536 in each blob; big-endian samples high byte first.
  const Kind rgb16{"rgb16", HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3};
  // The stride is 256 pixels * 3 bands * 2 bytes = 1536.
  auto px = covtest::make_pixels(rgb16, 256, 256, 5);
  RasterPtr r{covtest::make_raster(rgb16, 256, 256, px, nullptr)};
  Blobs be;
  ASSERT_EQ(encode(r.r, HV2_COMPRESSION_NONE, &be, 0), 0);
  EXPECT_EQ(be.odd[7], 0x01);  // width 256 big-endian
  EXPECT_EQ(be.odd[8], 0x00);
  EXPECT_EQ(be.odd[11] << 8 | be.odd[12], 1536);
  EXPECT_EQ(be.odd[13] << 8 | be.odd[14], 128);
  // The even blob has its row count at the offset where the odd one has the stride, so the two
  // headers cannot be read with the same offsets.
  EXPECT_EQ(be.even[11] << 8 | be.even[12], 128);
  // The sample is read in host order and then split by shifts, so the expected bytes are the same
  // on any machine. The pixel data of the odd blob starts at byte 32.
  uint16_t first;
  std::memcpy(&first, px.data(), 2);
  EXPECT_EQ(be.odd[32], first >> 8);
  EXPECT_EQ(be.odd[33], first & 0xFF);
  Blobs le;
  // The same raster in the other byte order: 256 is 0x0100, so the zero byte now comes first.
  ASSERT_EQ(encode(r.r, HV2_COMPRESSION_NONE, &le, 1), 0);
  EXPECT_EQ(le.odd[7], 0x00);
  EXPECT_EQ(le.odd[8], 0x01);
  // The decoder takes the byte order from the blob and returns samples in host order, equal to the
  // source.
  RasterPtr from_be{hv2_raster_decode(HV2_SCALE_1_1, be.odd, be.odd_size, be.even, be.even_size, nullptr)};
  ASSERT_NE(from_be.r, nullptr);
  EXPECT_EQ(pixels_of(from_be.r), px);

  // 1-BIT row 1,0,0,0,0,0,0,1,1 packs into 0x81 0x80; one odd blob with height rows, no even blob.
  const Kind mono{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
  // The first pixel goes into the highest bit: 10000001 is 0x81, and the ninth pixel with seven
  // zero bits of padding is 0x80. Hence a stride of two bytes for nine pixels.
  std::vector<unsigned char> row9 = {1, 0, 0, 0, 0, 0, 0, 1, 1};
  RasterPtr m{covtest::make_raster(mono, 9, 1, row9, nullptr)};
  Blobs mb;
  ASSERT_EQ(encode(m.r, HV2_COMPRESSION_NONE, &mb), 0);
  EXPECT_EQ(mb.even, nullptr);
  // Both numbers are below 256, so in a little-endian blob the low byte alone shows them.
  EXPECT_EQ(mb.odd[11], 2);  // row stride
  EXPECT_EQ(mb.odd[13], 1);  // rows
  EXPECT_EQ(mb.odd[32], 0x81);
  EXPECT_EQ(mb.odd[33], 0x80);

  // Mask runs: 129 present pixels are 0x7F 0x00; 3 transparent ones 0xFD; a row start starts a run.
  const Kind gray8{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  std::vector<unsigned char> g(132 * 2, 9), mask(132 * 2, 1);
  // The last three pixels of the first row: 129 present ones come before them, and the second row
  // is fully present.
  mask[129] = mask[130] = mask[131] = 0;
  RasterPtr gm{covtest::make_raster(gray8, 132, 2, g, &mask)};
  Blobs gb;
  ASSERT_EQ(encode(gm.r, HV2_COMPRESSION_NONE, &gb), 0);
  // The stored pixel size is at 19 and the mask size at 27. Both values are small here, so their
  // two low bytes are enough.
  const uint32_t n = gb.odd[19] | gb.odd[20] << 8, mlen = gb.odd[27] | gb.odd[28] << 8;
  ASSERT_EQ(mlen, 5u);
  // A byte below 0x80 stands for that many present pixels plus one, so a run ends at 128: 0x7F and
  // 0x00 make 128 + 1 = 129. 0xFD is -3 as a signed byte, three transparent pixels. The second row
  // is 128 + 4 = 132. Together that is 264 pixels, so the odd blob carries the mask of both rows.
  const unsigned char expected_runs[] = {0x7F, 0x00, 0xFD, 0x7F, 0x03};
  // The mask follows the 32 header bytes, the n pixel bytes and two more, hence 34 + n.
  EXPECT_EQ(std::memcmp(gb.odd + 34 + n, expected_runs, 5), 0);

  // Height 1 split into rows: no even blob; random bytes under DEFLATE are stored raw.
  const Kind u8{"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1};
  std::vector<unsigned char> noise(256);
  // A fixed seed keeps the bytes, and with them the outcome of the compression, the same on each
  // run.
  std::mt19937 rng(1);
  for (auto &v : noise) v = static_cast<unsigned char>(rng());
  RasterPtr one{covtest::make_raster(u8, 256, 1, noise, nullptr)};
  Blobs ob;
  ASSERT_EQ(encode(one.r, HV2_COMPRESSION_DEFLATE, &ob), 0);
  EXPECT_EQ(ob.even, nullptr);
  // The full and the stored length sit next to each other. Comparing them as bytes works in either
  // byte order.
  EXPECT_EQ(std::memcmp(ob.odd + 15, ob.odd + 19, 4), 0) << "raw: both lengths equal";
  // One row does not divide by 2, yet the reduced decode must still produce a raster.
  RasterPtr back{hv2_raster_decode(HV2_SCALE_1_2, ob.odd, ob.odd_size, nullptr, 0, nullptr)};
  ASSERT_NE(back.r, nullptr);
}

TEST(TileBlob, ChecksRefuseDamage) {
  const Kind gray8{"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
  // Two tiles of the same shape with different pixels: their headers agree, so only the checksum
  // can tell which even blob belongs to which odd one.
  const auto px = covtest::make_pixels(gray8, 32, 32, 2), px2 = covtest::make_pixels(gray8, 32, 32, 3);
  RasterPtr r{covtest::make_raster(gray8, 32, 32, px, nullptr)}, r2{covtest::make_raster(gray8, 32, 32, px2, nullptr)};
  Blobs a, b;
  ASSERT_EQ(encode(r.r, HV2_COMPRESSION_NONE, &a), 0);
  ASSERT_EQ(encode(r2.r, HV2_COMPRESSION_NONE, &b), 0);
  // Filled by the checks below and then passed on to the even blob's check. The second call
  // overwrites them with equal values, as both tiles are of one kind; the two checksums are kept
  // apart.
  unsigned short w, h;
  unsigned char s, p, n, c;
  uint32_t crc = 0, crc2 = 0;
  ASSERT_EQ(hv2_check_odd_tile_blob(a.odd, a.odd_size, &w, &h, &s, &p, &n, &c, &crc), 1);
  ASSERT_EQ(hv2_check_odd_tile_blob(b.odd, b.odd_size, &w, &h, &s, &p, &n, &c, &crc2), 1);
  // The checksum covers everything except the last five bytes, which are the four of the checksum
  // itself and one closing byte.
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, a.odd, static_cast<uInt>(a.odd_size - 5))));
  EXPECT_EQ(hv2_check_even_tile_blob(a.even, a.even_size, w, h, s, p, n, c, crc), 1);
  // Another odd blob's even blob is refused though both are valid alone.
  EXPECT_EQ(hv2_check_even_tile_blob(b.even, b.even_size, w, h, s, p, n, c, crc), 0);
  // The decoder makes the same check, so a mixed pair never yields an image.
  EXPECT_EQ(hv2_raster_decode(HV2_SCALE_1_1, a.odd, a.odd_size, b.even, b.even_size, nullptr), nullptr);
  // Every flipped byte makes a blob invalid.
  for (int i = 0; i < a.odd_size; i++) {
    // A new copy for each position, so exactly one bit is wrong at a time. The loop also covers
    // the checksum and the closing byte.
    std::vector<unsigned char> d(a.odd, a.odd + a.odd_size);
    d[i] ^= 0x40;
    EXPECT_EQ(hv2_check_odd_tile_blob(d.data(), a.odd_size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
              0)
        << i;
  }
  for (int i = 0; i < a.even_size; i++) {
    std::vector<unsigned char> d(a.even, a.even + a.even_size);
    // The values of the intact odd blob are passed in, so a refusal can only come from the damaged
    // even one.
    d[i] ^= 0x40;
    EXPECT_EQ(hv2_check_even_tile_blob(d.data(), a.even_size, w, h, s, p, n, c, crc), 0) << i;
  }
  // Trailing bytes are ignored; a 40-byte blob, byte order 2 (with a matching CRC) and GIF are not.
  std::vector<unsigned char> longer(a.odd, a.odd + a.odd_size);
  longer.push_back(0x55);
  EXPECT_EQ(hv2_check_odd_tile_blob(longer.data(), static_cast<int>(longer.size()), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
            1);
  // Cut off long before its real end, the blob must be refused although its first bytes are
  // intact.
  EXPECT_EQ(hv2_check_odd_tile_blob(a.odd, 40, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  for (unsigned char bad : {static_cast<unsigned char>(2), static_cast<unsigned char>(0x24)}) {
    std::vector<unsigned char> d(a.odd, a.odd + a.odd_size);
    // The value 2 goes into the byte order at offset 2, the other one into the compression at
    // offset 3.
    d[bad == 2 ? 2 : 3] = bad;
    // The checksum is made right again after the change; otherwise it would cause the refusal and
    // the field checks would never be reached.
    const uint32_t fixed = static_cast<uint32_t>(::crc32(0, d.data(), static_cast<uInt>(d.size() - 5)));
    std::memcpy(&d[d.size() - 5], &fixed, 4);
    EXPECT_EQ(hv2_check_odd_tile_blob(d.data(), static_cast<int>(d.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
              0);
  }
  // Coverage checks: level 0 wants the coverage's own encoding, other levels the pyramid's.
  EXPECT_EQ(hv2_check_tile_for_coverage(0, 32, 32, a.odd, a.odd_size, a.even, a.even_size, HV2_SAMPLE_UINT8,
                                        HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_NONE),
            0);
  // Only the expected width differs from the accepted call above; the next check changes only the
  // compression.
  EXPECT_EQ(hv2_check_tile_for_coverage(0, 64, 32, a.odd, a.odd_size, a.even, a.even_size, HV2_SAMPLE_UINT8,
                                        HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_NONE),
            -1);
  EXPECT_EQ(hv2_check_tile_for_coverage(0, 32, 32, a.odd, a.odd_size, a.even, a.even_size, HV2_SAMPLE_UINT8,
                                        HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG),
            -1);
  // The uncompressed pair that suited level 0 is refused at level 1, where the pyramid wants
  // another encoding.
  EXPECT_EQ(hv2_check_tile_for_coverage(1, 32, 32, a.odd, a.odd_size, a.even, a.even_size, HV2_SAMPLE_UINT8,
                                        HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_NONE),
            -1);
  Blobs j;
  // JPEG is what the pyramid of an 8-bit gray coverage takes. Such a tile has no even blob, so
  // null and 0 are correct for it.
  ASSERT_EQ(encode(r.r, HV2_COMPRESSION_JPEG, &j), 0);
  EXPECT_EQ(hv2_check_tile_for_coverage(1, 32, 32, j.odd, j.odd_size, nullptr, 0, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE,
                                        1, HV2_COMPRESSION_NONE),
            0);
  // A JPEG tile with an even blob, and a split tile without it, fail at 1:1.
  EXPECT_EQ(hv2_raster_decode(HV2_SCALE_1_1, j.odd, j.odd_size, a.even, a.even_size, nullptr), nullptr);
  EXPECT_EQ(hv2_raster_decode(HV2_SCALE_1_1, a.odd, a.odd_size, nullptr, 0, nullptr), nullptr);
  // The pair is intact here; an unknown scale alone makes the decode fail.
  EXPECT_EQ(hv2_raster_decode(0x35, a.odd, a.odd_size, a.even, a.even_size, nullptr), nullptr);
}

TEST(TileBlob, PaletteTileNeedsPalette) {
  const Kind pal8{"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1};
  const auto px = covtest::make_pixels(pal8, 32, 32, 4);
  RasterPtr r{covtest::make_raster(pal8, 32, 32, px, nullptr)};
  Blobs b;
  ASSERT_EQ(encode(r.r, HV2_COMPRESSION_NONE, &b), 0);
  // The blobs do not contain the palette, so an indexed tile cannot be decoded without one from
  // the caller.
  EXPECT_EQ(hv2_raster_decode(HV2_SCALE_1_1, b.odd, b.odd_size, b.even, b.even_size, nullptr), nullptr);
  hv2_palette *pal = covtest::make_palette(pal8);
  RasterPtr back{hv2_raster_decode(HV2_SCALE_1_1, b.odd, b.odd_size, b.even, b.even_size, pal)};
  ASSERT_NE(back.r, nullptr);
  // The raster holds this very palette and not a copy, which is why the test does not destroy it.
  EXPECT_EQ(hv2_get_raster_palette(back.r), pal);
}

// The checksum the encoder writes, folded 64 bytes a step where the processor can, against
// zlib's crc32 of the same bytes: every length up to 4 KiB (the folded part, the 16-byte steps
// and zlib's tail of each), then seeded lengths up to the size of a 512 x 256 RGB tile half, each
// at every alignment of its start.
TEST(TileBlob, ChecksumAgreesWithZlib) {
  std::mt19937 gen(20261230);
  // The 64 extra bytes leave room for the shifted starts used below.
  std::vector<unsigned char> bytes(512 * 256 * 3 + 64);
  for (unsigned char &b : bytes) b = static_cast<unsigned char>(gen());
  auto zlib = [](const unsigned char *p, size_t n) {
    return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
  };
  for (size_t n = 0; n <= 4096; n++) {
    // The start moves with the length, so all 16 offsets come up in turn. Length 0 is included and
    // must agree as well.
    const size_t at = n % 16;
    // ASSERT stops at the first mismatch, as one error would otherwise be reported thousands of
    // times.
    ASSERT_EQ(hv2cov::tile_blob_crc32(bytes.data() + at, n), zlib(bytes.data() + at, n)) << n << " bytes at " << at;
  }
  for (int round = 0; round < 200; round++) {
    // The length stays below the buffer size minus 64 and the offset below 64, so their sum never
    // passes the end.
    const size_t n = gen() % (bytes.size() - 64), at = gen() % 64;
    ASSERT_EQ(hv2cov::tile_blob_crc32(bytes.data() + at, n), zlib(bytes.data() + at, n)) << n << " bytes at " << at;
  }
  // Runs of one value, the bytes a blank tile holds.
  for (const unsigned char v : {0x00, 0xFF}) {
    // 98304 is a multiple of 64, and the 35 bytes beyond it are two steps of 16 and a tail of 3,
    // so each stage of the checksum takes part.
    const std::vector<unsigned char> flat(98304 + 35, v);
    EXPECT_EQ(hv2cov::tile_blob_crc32(flat.data(), flat.size()), zlib(flat.data(), flat.size()));
  }
}

}  // namespace
