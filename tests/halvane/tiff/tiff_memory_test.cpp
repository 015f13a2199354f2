// The memory stream under libtiff and the in-memory TIFF and CCITT Group 4 codecs.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/tiff/tiff.h"

namespace {

// The in-memory codecs are checked at two levels. At the lower one, a stream struct is driven by
// hand through write, seek, read, size, close and map, and its buffer, allocated, size and
// position fields are inspected between calls. At the upper one, pixels are encoded to blobs and
// decoded again, or plain libtiff writes or reads a temporary file so that a result does not rest
// on the library's own codec alone. Ownership runs through it all: encoded blobs go back through
// hv2_free, while stream buffers, decoded fax pixels and looked-up strings are released with
// std::free.
hv2_memory_tiff empty_stream() { return hv2_memory_tiff{nullptr, 1024, 0, 0, 0}; }

TEST(MemoryTiff, GrowthWritesAndSeeks) {
  hv2_memory_tiff s = empty_stream();
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(hv2_memory_tiff_write(&s, eight, 8), 8);
  EXPECT_EQ(s.allocated, 1024u);
  EXPECT_EQ(s.size, 8u);
  // A write ending exactly at the allocated size grows first.
  std::vector<unsigned char> fill(1016, 9);
  EXPECT_EQ(hv2_memory_tiff_write(&s, fill.data(), 1016), 1016);
  // 8 + 1016 lands exactly on 1024, and the allocation has already moved on to 2048.
  EXPECT_EQ(s.allocated, 2048u);
  EXPECT_EQ(s.position, 1024u);
  std::free(s.buffer);

  // The buffer was just freed, so the struct is reset before reuse; otherwise the next write would
  // go through a dangling pointer.
  s = empty_stream();
  // Seeking past the end of an empty stream is allowed. The write then lands at 100, so the size
  // becomes 100 + 4 = 104 and the gap before it must read as zeros.
  EXPECT_EQ(hv2_memory_tiff_seek(&s, 100, SEEK_SET), 100u);
  EXPECT_EQ(hv2_memory_tiff_write(&s, eight, 4), 4);
  EXPECT_EQ(s.size, 104u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s.buffer[i], 0);
  EXPECT_EQ(s.buffer[100], 1);
  // SEEK_CUR below zero fails and changes nothing.
  EXPECT_EQ(hv2_memory_tiff_seek(&s, static_cast<uint64_t>(-200), SEEK_CUR), static_cast<uint64_t>(-1));
  // 104 - 200 would be -96, so the position is still where the last write left it.
  EXPECT_EQ(s.position, 104u);
  EXPECT_EQ(s.size, 104u);
  // The offset is unsigned, so -4 travels as 2^64 - 4 and the addition wraps: 104 - 4 = 100.
  EXPECT_EQ(hv2_memory_tiff_seek(&s, static_cast<uint64_t>(-4), SEEK_END), 100u);
  // 2^31 is one more than a signed 32-bit integer holds. The refusal must also leave the size at
  // 104.
  EXPECT_EQ(hv2_memory_tiff_seek(&s, uint64_t(1) << 31, SEEK_SET), static_cast<uint64_t>(-1));
  EXPECT_EQ(hv2_memory_tiff_size(&s), 104u);
  // Closing leaves the buffer with the caller, which is why it is freed at the end of the test.
  EXPECT_EQ(hv2_memory_tiff_close(&s), 0);
  void *base = nullptr;
  uint64_t size = 0;
  // Zero from a libtiff map callback means the file cannot be mapped, and libtiff then goes
  // through the read callback instead.
  EXPECT_EQ(hv2_memory_tiff_map(&s, &base, &size), 0);
  std::free(s.buffer);
}

TEST(MemoryTiff, ReadsNeverPassTheBytesHeld) {
  const unsigned char blob[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The cast only satisfies the non-const field. Nothing but reads and seeks may follow: a write
  // would alter const data, and a growing one would reallocate an array that is not on the heap.
  hv2_memory_tiff s{const_cast<unsigned char *>(blob), 1024, 10, 10, 0};
  unsigned char out[32];
  EXPECT_EQ(hv2_memory_tiff_read(&s, out, 4), 4);
  EXPECT_EQ(out[3], 3);
  // Four of the ten bytes are gone, so a request for 32 returns the remaining 6, a short count and
  // not an error.
  EXPECT_EQ(hv2_memory_tiff_read(&s, out, 32), 6);
  EXPECT_EQ(out[5], 9);
  EXPECT_EQ(hv2_memory_tiff_read(&s, out, 1), 0);
  // A seek past the blob raises the logical size but reads still stop at the blob.
  EXPECT_EQ(hv2_memory_tiff_seek(&s, 50, SEEK_SET), 50u);
  EXPECT_EQ(s.size, 50u);
  EXPECT_EQ(hv2_memory_tiff_read(&s, out, 8), 0);
  EXPECT_EQ(hv2_memory_tiff_seek(&s, 8, SEEK_SET), 8u);
  // The size is 50 by now, yet from position 8 only bytes 8 and 9 come back: the limit is the 10
  // bytes held, not the size.
  EXPECT_EQ(hv2_memory_tiff_read(&s, out, 20), 2);
}

std::vector<unsigned char> file_bytes(const std::string &path) {
  std::vector<unsigned char> v;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  // An int, because a 0xFF byte must stay distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return v;
}

// An RGBA TIFF written by libtiff itself, alpha unassociated.
std::vector<unsigned char> rgba_tiff(const std::vector<unsigned char> &rgba, uint32_t w, uint32_t h) {
  const std::string path = testing::TempDir() + "rgba_src.tif";
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  // RGB accounts for three of the four samples; this tag declares the fourth as alpha that has not
  // been multiplied into the colours. It takes a count and a pointer.
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  for (uint32_t y = 0; y < h; ++y)
    TIFFWriteScanline(t, const_cast<unsigned char *>(&rgba[static_cast<size_t>(y) * w * 4]), y, 0);
  // Closing writes out the directory, so the file must not be read back before this.
  TIFFClose(t);
  return file_bytes(path);
}

TEST(MemoryTiff, DecodeKeepsRowsAndMasksTransparency) {
  const uint32_t w = 3, h = 2;
  std::vector<unsigned char> rgba = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 200,
                                     1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255};
  std::vector<unsigned char> blob = rgba_tiff(rgba, w, h);
  hv2_raster *r = hv2_decode_tiff(blob.data(), static_cast<int>(blob.size()));
  ASSERT_NE(r, nullptr);
  int size = 0, mask_size = 0;
  const unsigned char *px = hv2_get_raster_pixels(r, &size);
  // 3 x 2 pixels at 3 bytes each make 18: alpha is dropped from the pixels.
  ASSERT_EQ(size, 18);
  EXPECT_EQ(std::vector<int>(px, px + 3), (std::vector<int>{10, 20, 30}));  // top row first
  // Byte 15 is the red of pixel 5, the last one of the bottom row.
  EXPECT_EQ(px[15], 7);
  EXPECT_EQ(hv2_get_raster_mask(r, &mask_size), nullptr);  // every alpha is at least 128
  hv2_destroy_raster(r);

  // Index 7 is the alpha of the second pixel (1 * 4 + 3). Going from 128 to 127 crosses the
  // threshold, so a mask appears with a 0 at entry 1 only.
  rgba[7] = 127;
  blob = rgba_tiff(rgba, w, h);
  r = hv2_decode_tiff(blob.data(), static_cast<int>(blob.size()));
  ASSERT_NE(r, nullptr);
  const unsigned char *mask = hv2_get_raster_mask(r, &mask_size);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(std::vector<int>(mask, mask + 6), (std::vector<int>{1, 0, 1, 1, 1, 1}));
  hv2_destroy_raster(r);

  // Truncated and garbage blobs decode to nothing.
  EXPECT_EQ(hv2_decode_tiff(blob.data(), 40), nullptr);
  // The header itself is valid little-endian TIFF, but its directory offset, 0x7FFFFFFF, points
  // far beyond the 16 bytes.
  const unsigned char junk[16] = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(hv2_decode_tiff(junk, 16), nullptr);
  EXPECT_EQ(hv2_decode_tiff(nullptr, 16), nullptr);
}

uint16_t photometric_of(const unsigned char *blob, int size, std::vector<uint16_t> *red = nullptr) {
  const std::string path = testing::TempDir() + "encoded.tif";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(blob, 1, size, f);
  std::fclose(f);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  uint16_t p = 0;
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  // The colour map arrays belong to the open TIFF, so they are copied before TIFFClose. The 256
  // entries match an 8-bit palette.
  if (red && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) red->assign(r, r + 256);
  TIFFClose(t);
  return p;
}

TEST(MemoryTiff, PaletteUpTo256Colours) {
  for (int colours : {256, 257}) {
    SCOPED_TRACE(colours);
    const unsigned w = 300, h = 1;
    std::vector<unsigned char> rgb(w * 3, 0);
    for (unsigned x = 0; x < w; ++x) {
      // 300 pixels are enough for every colour to occur in both runs, with the first ones
      // repeating.
      const unsigned c = x % colours;
      // Colour 256 has its red wrapped to 0 and its green set to 1, giving (0, 1, 7), which stays
      // distinct from colour 0 at (0, 0, 7).
      rgb[3 * x] = static_cast<unsigned char>(c == 255 ? 255 : c), rgb[3 * x + 1] = static_cast<unsigned char>(c / 256);
      rgb[3 * x + 2] = 7;
    }
    unsigned char *blob = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_encode_rgb_tiff(w, h, rgb.data(), &blob, &size), 0);
    std::vector<uint16_t> red;
    EXPECT_EQ(photometric_of(blob, size, &red), colours == 256 ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    if (colours == 256) {
      EXPECT_EQ(red[255], 65280);  // 255 << 8, not 65535
    }
    hv2_raster *r = hv2_decode_tiff(blob, size);
    ASSERT_NE(r, nullptr);
    int n = 0;
    const unsigned char *px = hv2_get_raster_pixels(r, &n);
    // Palette or plain RGB, the decoded bytes must be identical to the input.
    EXPECT_EQ(std::memcmp(px, rgb.data(), rgb.size()), 0);
    hv2_destroy_raster(r);
    hv2_free(blob);
  }
  unsigned char *blob = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_rgb_tiff(4, 4, nullptr, &blob, &size), -1);
  EXPECT_EQ(hv2_encode_gray_tiff(0, 4, reinterpret_cast<const unsigned char *>("x"), &blob, &size), -1);
}

TEST(MemoryTiff, GeoTiffNeedsTheReferenceSystem) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db,
               "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, ref_sys_name TEXT, proj4text TEXT);"
               "INSERT INTO spatial_ref_sys VALUES (4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs ');"
               "INSERT INTO spatial_ref_sys VALUES (999, 'no text', NULL);",
               nullptr, nullptr, nullptr);
  std::vector<unsigned char> gray(16 * 16, 77);
  unsigned char *blob = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_gray_geotiff(16, 16, db, 0, 0, 16, 16, 4326, gray.data(), &blob, &size), 0);
  hv2_free(blob);
  // Two ways to lack a definition: 3003 has no row, and 999 has a row whose proj4text is NULL.
  for (int srid : {3003, 999})
    EXPECT_EQ(hv2_encode_gray_geotiff(16, 16, db, 0, 0, 16, 16, srid, gray.data(), &blob, &size), -1);
  EXPECT_EQ(hv2_encode_gray_geotiff(16, 16, nullptr, 0, 0, 16, 16, 4326, gray.data(), &blob, &size), -1);

  char *name = nullptr, *proj = nullptr;
  hv2_lookup_srs(db, 4326, &name, &proj);
  EXPECT_STREQ(name, "WGS 84");
  EXPECT_STREQ(proj, "+proj=longlat +datum=WGS84 +no_defs ");
  std::free(name);
  std::free(proj);
  hv2_lookup_srs(db, 999, &name, &proj);
  EXPECT_STREQ(name, "no text");
  EXPECT_EQ(proj, nullptr);
  // Only the name is freed here, as a NULL proj4text came back as a null pointer.
  std::free(name);
  EXPECT_EQ(hv2_proj4_is_projected("+proj=longlat +datum=WGS84 +no_defs "), 0);
  EXPECT_EQ(hv2_proj4_is_projected("+proj=utm +zone=32 +datum=WGS84 "), 1);
  EXPECT_EQ(hv2_proj4_is_projected(nullptr), 0);
  sqlite3_close(db);
}

TEST(Fax4, RoundTripsAndRefusals) {
  std::vector<unsigned char> zeros(256 * 256, 0);
  unsigned char *blob = nullptr, *pixels = nullptr;
  int size = 0, count = 0;
  unsigned int w = 0, h = 0;
  // This encoder answers 1 for success and 0 for refusal, unlike the tile functions, which answer
  // 0 and -1.
  ASSERT_EQ(hv2_encode_fax4(zeros.data(), 256, 256, &blob, &size), 1);
  ASSERT_EQ(hv2_decode_fax4_tile(blob, size, &w, &h, &pixels, &count), 0);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 256u);
  // Pixels are one byte each in memory, though one bit each in the file: 256 * 256 = 65536.
  EXPECT_EQ(count, 65536);
  EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + count), zeros);
  std::free(pixels);
  hv2_free(blob);

  std::vector<unsigned char> art(48 * 32);
  // Bit 13 of a multiplicative hash gives a repeatable, irregular pattern starting 0, 1, 1, 1.
  // With unequal sides, 48 by 32, it would also expose swapped dimensions or shifted rows.
  for (size_t i = 0; i < art.size(); ++i) art[i] = ((i * 2654435761u) >> 13) & 1;
  ASSERT_EQ(hv2_encode_fax4(art.data(), 48, 32, &blob, &size), 1);
  ASSERT_EQ(hv2_decode_fax4_tile(blob, size, &w, &h, &pixels, &count), 0);
  EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + count), art);
  std::free(pixels);
  // A cut blob fails cleanly.
  EXPECT_EQ(hv2_decode_fax4_tile(blob, size / 2, &w, &h, &pixels, &count), -1);
  hv2_free(blob);
  EXPECT_EQ(hv2_encode_fax4(art.data(), 40, 32, &blob, &size), 0);  // not a multiple of 16

  auto *gray_px = static_cast<unsigned char *>(std::calloc(16 * 16, 1));
  hv2_raster *gray =
      hv2_create_raster(16, 16, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, gray_px, 256, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(gray, nullptr);
  // The pointer still holds the blob freed above; clearing it lets the check below show that a
  // refused raster produces no blob.
  blob = nullptr;
  EXPECT_EQ(hv2_encode_fax4_tile(gray, &blob, &size), -1);
  EXPECT_EQ(blob, nullptr);
  hv2_destroy_raster(gray);
  auto *mono_px = static_cast<unsigned char *>(std::calloc(16 * 16, 1));
  // Index 17 is row 1, column 1 of a 16-wide image. Checking it and its left neighbour after the
  // round trip catches inverted polarity as well as a shift.
  mono_px[17] = 1;
  hv2_raster *mono =
      hv2_create_raster(16, 16, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, mono_px, 256, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(hv2_encode_fax4_tile(mono, &blob, &size), 0);
  ASSERT_EQ(hv2_decode_fax4_tile(blob, size, &w, &h, &pixels, &count), 0);
  EXPECT_EQ(pixels[17], 1);
  EXPECT_EQ(pixels[16], 0);
  std::free(pixels);
  hv2_free(blob);
  hv2_destroy_raster(mono);
}

// G4 images that are not one tile of the whole image, or not min-is-white, are refused.
TEST(Fax4, RefusesOtherLayouts) {
  // Each case breaks one rule only: 16-pixel tiles cut the 32 x 32 image into four, and the second
  // has a single full tile but the wrong photometric.
  struct Case {
    uint32_t tile;
    uint16_t photometric;
  } cases[] = {{16, PHOTOMETRIC_MINISWHITE}, {32, PHOTOMETRIC_MINISBLACK}};
  for (const Case &c : cases) {
    const std::string path = testing::TempDir() + "g4.tif";
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 32);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
    // The size is derived from the tags, so they must be set first: 16 x 16 at one bit is 32
    // bytes, 32 x 32 is 128.
    std::vector<unsigned char> tile(TIFFTileSize(t), 0);
    for (uint32_t y = 0; y < 32; y += c.tile)
      for (uint32_t x = 0; x < 32; x += c.tile) TIFFWriteTile(t, tile.data(), x, y, 0, 0);
    TIFFClose(t);
    std::vector<unsigned char> blob = file_bytes(path);
    unsigned int w, h;
    // Starting from null lets the last check prove that a refusal hands out no pixels, so there is
    // nothing to free.
    unsigned char *pixels = nullptr;
    int count = 0;
    EXPECT_EQ(hv2_decode_fax4_tile(blob.data(), static_cast<int>(blob.size()), &w, &h, &pixels, &count), -1);
    EXPECT_EQ(pixels, nullptr);
  }
}

}  // namespace
