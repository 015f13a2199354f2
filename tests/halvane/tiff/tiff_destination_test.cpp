// TIFF destinations: format checks and their messages, header tags read back with libtiff,
// scanline and tile conversions, world files and their paths, and failing disks.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/tiff/tiff.h"

namespace {

// The same name gives the same path on every call, which is how the tests reopen what they wrote.
// Tests that share a name overwrite each other's file. Creating the folder again when it exists
// does nothing.
std::string temp(const std::string &name) {
  const std::string dir = testing::TempDir() + "tiff_destination";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// Fills every byte, not every sample, with value: a 16-bit sample filled with 7 reads 0x0707, or
// 1799. The buffer belongs to the raster once it has been created, and is freed here only on
// refusal.
hv2_raster *make_raster(unsigned w, unsigned h, unsigned char sample, unsigned char pixel, unsigned char bands,
                        unsigned char value, hv2_palette *palette = nullptr) {
  const uint64_t size = hv2_raster_buffer_size(w, h, sample, bands);
  auto *buf = static_cast<unsigned char *>(std::malloc(size));
  std::memset(buf, value, size);
  hv2_raster *r =
      hv2_create_raster(w, h, sample, pixel, bands, buf, static_cast<int>(size), palette, nullptr, 0, nullptr);
  if (!r) std::free(buf);
  return r;
}

// Fields keep their zero or empty defaults when the file lacks the tag. The extra pointer refers
// to libtiff's own memory and lasts only while the file is open, so tests compare extra_values,
// which is a copy.
struct Tags {
  uint16_t planar = 0, photometric = 0, compression = 0, extra_count = 0;
  uint16_t *extra = nullptr;
  uint32_t rows_per_strip = 0;
  std::vector<uint16_t> red, green, blue;
  std::vector<uint16_t> extra_values;
};

Tags read_tags(const std::string &path) {
  Tags t;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  // An ASSERT macro can only return from a void function, so a failed open is recorded with EXPECT
  // and the default tags are returned by hand.
  EXPECT_NE(tif, nullptr) << path;
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &t.extra_count, &t.extra))
    t.extra_values.assign(t.extra, t.extra + t.extra_count);
  // These arrays also belong to libtiff and must be copied before TIFFClose. Their length is two
  // to the power of the bits per sample, so 256 holds for the eight-bit palette image read here
  // and not for a narrower one.
  uint16_t *r, *g, *b;
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
    t.red.assign(r, r + 256), t.green.assign(g, g + 256), t.blue.assign(b, b + 256);
  }
  TIFFClose(tif);
  return t;
}

// Two refusals are checked word for word, since the plain and the GeoTIFF writers use different
// prefixes. The table then checks only whether a destination is created.
TEST(TiffDestination, FormatChecksAndMessages) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_create_tiff_destination(temp("m.tif").c_str(), 10, 10, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1,
                                        nullptr, HV2_COMPRESSION_DEFLATE, 0, 0),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "HV2-TIFF writer: unsupported pixel format\n");
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_create_geotiff_destination(temp("g.tif").c_str(), db, 10, 10, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3,
                                           nullptr, HV2_COMPRESSION_JPEG, 0, 0, 4326, 0, 0, 1, 1, 0.1, 0.1, 0),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "HV2-GeoTIFF writer: unsupported pixel format\n");
  sqlite3_close(db);

  // The refused rows cover a palette type without a palette, JPEG with a palette or with float
  // samples, an RGB type with four bands, float samples in three bands and a pixel type outside
  // the named ones. A row's ok tells whether a non-null destination is expected.
  struct Case {
    unsigned char sample, pixel, bands, compression;
    bool with_palette, ok;
  } cases[] = {
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX3, false, true},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_LZW, false, false},  // no palette
      {HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_JPEG, true, false},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG, false, true},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_LZMA, false, true},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 4, HV2_COMPRESSION_NONE, false, false},
      {HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_JPEG, false, false},
      {HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, false, true},
      {HV2_SAMPLE_FLOAT, HV2_PIXEL_MULTIBAND, 3, HV2_COMPRESSION_NONE, false, false},  // header refuses
      {HV2_SAMPLE_UINT8, 0x17, 1, HV2_COMPRESSION_NONE, false, false},
  };
  // One palette serves all rows that ask for one. It stays the test's own and is destroyed after
  // the last destination.
  hv2_palette *pal = hv2_create_palette(2);
  for (const Case &c : cases) {
    // The casts make the trace print numbers; an unsigned char would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.sample) << "/" << int(c.pixel) << "/" << int(c.compression));
    // Keeps the messages of refused rows out of the test output; their text is dropped.
    testing::internal::CaptureStderr();
    hv2_tiff_destination *d = hv2_create_tiff_destination(temp("f.tif").c_str(), 32, 32, c.sample, c.pixel, c.bands,
                                                          c.with_palette ? pal : nullptr, c.compression, 0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d != nullptr, c.ok);
    // Refused rows pass null here.
    hv2_destroy_tiff_destination(d);
  }
  hv2_destroy_palette(pal);
}

TEST(TiffDestination, HeaderTags) {
  unsigned int rps = 0;
  unsigned char comp = 0;
  hv2_tiff_destination *d = hv2_create_tiff_destination(temp("jpeg.tif").c_str(), 1000, 600, HV2_SAMPLE_UINT8,
                                                        HV2_PIXEL_RGB, 3, nullptr, HV2_COMPRESSION_JPEG, 0, 0);
  ASSERT_NE(d, nullptr);
  // JPEG works on blocks eight rows high, so its strips hold eight rows: 600 rows make 75 strips.
  // The LZW file below uses one row per strip.
  EXPECT_EQ(hv2_get_tiff_destination_rows_per_strip(d, &rps), 0);
  EXPECT_EQ(rps, 8u);
  hv2_destroy_tiff_destination(d);
  d = hv2_create_tiff_destination(temp("lzw.tif").c_str(), 1000, 600, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, nullptr,
                                  HV2_COMPRESSION_LZW, 0, 0);
  EXPECT_EQ(hv2_get_tiff_destination_rows_per_strip(d, &rps), 0);
  EXPECT_EQ(rps, 1u);
  hv2_get_tiff_destination_compression(d, &comp);
  EXPECT_EQ(comp, HV2_COMPRESSION_LZW);
  int srid = 0;
  // A plain destination has no SRID, and one made of strips has no tile size, so both getters
  // report -1 instead of a value.
  EXPECT_EQ(hv2_get_tiff_destination_srid(d, &srid), -1);
  unsigned int tw, th;
  EXPECT_EQ(hv2_get_tiff_destination_tile_size(d, &tw, &th), -1);
  // One single-row raster is written at all 600 positions, so the file is complete before it is
  // finished. The file must be finished and destroyed before read_tags opens it by name.
  hv2_raster *row = make_raster(1000, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 3);
  for (unsigned y = 0; y < 600; ++y) ASSERT_EQ(hv2_write_tiff_scanlines(d, row, y), 0);
  hv2_destroy_raster(row);
  EXPECT_EQ(hv2_finish_tiff_destination(d), 0);
  hv2_destroy_tiff_destination(d);
  Tags t = read_tags(temp("lzw.tif"));
  EXPECT_EQ(t.compression, COMPRESSION_LZW);
  EXPECT_EQ(t.rows_per_strip, 1u);

  // A palette of one colour shows both the scaling and the padding of the colour map. TIFF stores
  // 16-bit entries, and 255 becomes 255 * 256 = 65280, not 65535. The 255 entries past the
  // palette's end must be zero.
  hv2_palette *pal = hv2_create_palette(1);
  hv2_set_palette_color(pal, 0, 255, 0, 0);
  d = hv2_create_tiff_destination(temp("pal.tif").c_str(), 16, 16, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, pal,
                                  HV2_COMPRESSION_NONE, 0, 0);
  ASSERT_NE(d, nullptr);
  // The raster takes over the palette it is given, so it gets a clone. The original is still
  // needed and is destroyed separately below; sharing it would release it twice.
  hv2_raster *index_row = make_raster(16, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, 0, hv2_clone_palette(pal));
  ASSERT_NE(index_row, nullptr);
  for (unsigned y = 0; y < 16; ++y) ASSERT_EQ(hv2_write_tiff_scanlines(d, index_row, y), 0);
  hv2_destroy_raster(index_row);
  EXPECT_EQ(hv2_finish_tiff_destination(d), 0);
  hv2_destroy_tiff_destination(d);
  hv2_destroy_palette(pal);
  t = read_tags(temp("pal.tif"));
  // The vectors stay empty when the file has no colour map, so this must stop the test before the
  // entries are indexed.
  ASSERT_EQ(t.red.size(), 256u);
  EXPECT_EQ(t.red[0], 65280);
  EXPECT_EQ(t.green[0], 0);
  EXPECT_EQ(t.blue[0], 0);
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(t.red[i] == 0 && t.green[i] == 0 && t.blue[i] == 0) << i;

  // The extra list holds one value for each band beyond those the photometric type uses, 0 meaning
  // unspecified data. RGB uses three, so four bands leave one and six leave three; with two bands,
  // min-is-black uses one and leaves one. Planes are separate in all rows but the last, eight-bit
  // RGB.
  struct Multi {
    unsigned char sample, pixel, bands;
    uint16_t planar, photometric;
    std::vector<uint16_t> extra;
  } multis[] = {
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, PLANARCONFIG_SEPARATE, PHOTOMETRIC_RGB, {0}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 2, PLANARCONFIG_SEPARATE, PHOTOMETRIC_MINISBLACK, {0}},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 3, PLANARCONFIG_SEPARATE, PHOTOMETRIC_RGB, {}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 6, PLANARCONFIG_SEPARATE, PHOTOMETRIC_RGB, {0, 0, 0}},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, PLANARCONFIG_SEPARATE, PHOTOMETRIC_RGB, {}},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, PLANARCONFIG_CONTIG, PHOTOMETRIC_RGB, {}},
  };
  for (const Multi &m : multis) {
    SCOPED_TRACE(testing::Message() << int(m.pixel) << " with " << int(m.bands) << " bands");
    // The image is exactly one 256 by 256 tile, so a single tile write fills it, also where the
    // bands lie in separate planes. Each pass overwrites the same file, so the destination is
    // destroyed before the tags are read.
    d = hv2_create_tiff_destination(temp("multi.tif").c_str(), 256, 256, m.sample, m.pixel, m.bands, nullptr,
                                    HV2_COMPRESSION_NONE, 1, 256);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(hv2_get_tiff_destination_tile_size(d, &tw, &th), 0);
    EXPECT_EQ(tw, 256u);
    hv2_raster *tile = make_raster(256, 256, m.sample, m.pixel, m.bands, 7);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(hv2_write_tiff_tile(d, tile, 0, 0), 0);
    hv2_destroy_raster(tile);
    EXPECT_EQ(hv2_finish_tiff_destination(d), 0);
    hv2_destroy_tiff_destination(d);
    t = read_tags(temp("multi.tif"));
    EXPECT_EQ(t.planar, m.planar);
    EXPECT_EQ(t.photometric, m.photometric);
    EXPECT_EQ(t.extra_values, m.extra);
  }
}

// The sample and pixel type named by the tags written, as the tag mapping reads them back.
TEST(TiffDestination, TypeFromTags) {
  // Eight-bit GRAYSCALE and eight-bit DATAGRID give the same answer, GRAYSCALE with DATAGRID as
  // the alias, because the tags cannot tell them apart. Where there is no such doubt the alias
  // equals the pixel type. Four-band MULTIBAND has no mapping and returns -1.
  struct Case {
    unsigned char sample, pixel, bands;
    int rc;
    unsigned char want_sample, want_pixel, want_alias, want_bands;
  } cases[] = {
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, 0, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, HV2_PIXEL_MONOCHROME, 1},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, 0, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, HV2_PIXEL_DATAGRID, 1},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1, 0, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, HV2_PIXEL_DATAGRID, 1},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, 0, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, HV2_PIXEL_RGB, 3},
      {HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, 0, HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, HV2_PIXEL_DATAGRID, 1},
      {HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, 1, 0, HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, HV2_PIXEL_DATAGRID, 1},
      {HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, 0, HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, HV2_PIXEL_DATAGRID, 1},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, -1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.sample) << "/" << int(c.pixel));
    // No pixels are written: the type is asked of the open destination straight after creation.
    hv2_tiff_destination *d = hv2_create_tiff_destination(temp("types.tif").c_str(), 16, 16, c.sample, c.pixel, c.bands,
                                                          nullptr, HV2_COMPRESSION_NONE, 0, 0);
    ASSERT_NE(d, nullptr);
    unsigned char st = 0, pt = 0, alias = 0, nb = 0;
    EXPECT_EQ(hv2_get_tiff_destination_type(d, &st, &pt, &alias, &nb), c.rc);
    // Outputs are compared only on success, so the test sets no rule for what a failed call leaves
    // in them.
    if (c.rc == 0) {
      EXPECT_EQ(st, c.want_sample);
      EXPECT_EQ(pt, c.want_pixel);
      EXPECT_EQ(alias, c.want_alias);
      EXPECT_EQ(nb, c.want_bands);
    }
    hv2_destroy_tiff_destination(d);
  }
}

// Refused writes are mixed with good ones on the same destination, which shows that a refusal
// leaves it usable. The files are then read back with libtiff alone.
TEST(TiffDestination, ScanlinesAndTiles) {
  // Ten black pixels pack into 0xFF 0xC0.
  hv2_tiff_destination *d = hv2_create_tiff_destination(temp("mono.tif").c_str(), 10, 2, HV2_SAMPLE_1_BIT,
                                                        HV2_PIXEL_MONOCHROME, 1, nullptr, HV2_COMPRESSION_NONE, 0, 0);
  ASSERT_NE(d, nullptr);
  hv2_raster *black = make_raster(10, 1, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, 1);
  // One pixel narrower than the image; the gray raster has the right width but the wrong sample
  // and pixel type. Each differs from the accepted row in one respect.
  hv2_raster *narrow = make_raster(9, 1, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, 1);
  hv2_raster *gray = make_raster(10, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, 1);
  EXPECT_EQ(hv2_write_tiff_scanlines(d, narrow, 0), -1);
  EXPECT_EQ(hv2_write_tiff_scanlines(d, gray, 0), -1);
  EXPECT_EQ(hv2_write_tiff_scanlines(d, nullptr, 0), -1);
  EXPECT_EQ(hv2_write_tiff_tile(d, black, 0, 0), -1);  // strips only
  EXPECT_EQ(hv2_write_tiff_scanlines(d, black, 0), 0);
  EXPECT_EQ(hv2_write_tiff_scanlines(d, black, 1), 0);
  EXPECT_EQ(hv2_finish_tiff_destination(d), 0);
  // Finishing works once. The second call reports -1, and the destination must still be destroyed.
  EXPECT_EQ(hv2_finish_tiff_destination(d), -1);
  hv2_destroy_tiff_destination(d);
  hv2_destroy_raster(black);
  hv2_destroy_raster(narrow);
  hv2_destroy_raster(gray);
  TIFF *t = TIFFOpen(temp("mono.tif").c_str(), "r");
  // Ten one-bit pixels need two bytes, so eight are ample. The second byte, 0xC0, has its top two
  // bits set for pixels nine and ten, and six zero bits of padding.
  unsigned char line[8] = {};
  ASSERT_EQ(TIFFReadScanline(t, line, 1, 0), 1);
  EXPECT_EQ(line[0], 0xFF);
  EXPECT_EQ(line[1], 0xC0);
  TIFFClose(t);

  // Tiles must be exactly tile-sized; RGB with a fourth band drops it.
  d = hv2_create_tiff_destination(temp("tiles.tif").c_str(), 40, 20, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, nullptr,
                                  HV2_COMPRESSION_DEFLATE, 1, 32);
  ASSERT_NE(d, nullptr);
  // Smaller than the 32 by 32 tile in both directions, so it is refused and not padded.
  hv2_raster *small = make_raster(16, 16, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 9);
  EXPECT_EQ(hv2_write_tiff_tile(d, small, 0, 0), -1);
  hv2_destroy_raster(small);
  // The raster made from this buffer owns it, so destroying the raster is its only release.
  auto *buf = static_cast<unsigned char *>(std::malloc(32 * 32 * 4));
  for (int i = 0; i < 32 * 32; ++i) buf[4 * i] = 10, buf[4 * i + 1] = 20, buf[4 * i + 2] = 30, buf[4 * i + 3] = 40;
  hv2_raster *four = hv2_create_raster(32, 32, HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, buf, 32 * 32 * 4, nullptr,
                                       nullptr, 0, nullptr);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(hv2_write_tiff_tile(d, four, 0, 0), -1);  // MULTIBAND into an RGB file
  hv2_destroy_raster(four);
  hv2_raster *rgb = make_raster(32, 32, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 77);
  // The position is given in pixels, row first and then column. A width of 40 needs a second tile
  // at column 32, of which 8 columns lie in the image; a height of 20 fits in one row of tiles.
  EXPECT_EQ(hv2_write_tiff_tile(d, rgb, 0, 0), 0);
  EXPECT_EQ(hv2_write_tiff_tile(d, rgb, 0, 32), 0);
  hv2_destroy_raster(rgb);
  EXPECT_EQ(hv2_finish_tiff_destination(d), 0);
  hv2_destroy_tiff_destination(d);
  t = TIFFOpen(temp("tiles.tif").c_str(), "r");
  std::vector<uint32_t> rgba(40 * 20);
  // Top-left orientation puts row 0 first, so rgba[39] is the last pixel of the top row. Column 39
  // is in the second tile, so the check covers the write at column 32.
  ASSERT_EQ(TIFFReadRGBAImageOriented(t, 40, 20, rgba.data(), ORIENTATION_TOPLEFT, 1), 1);
  EXPECT_EQ(TIFFGetR(rgba[39]), 77u);
  TIFFClose(t);
}

TEST(TiffDestination, WorldFilesAndTheirPaths) {
  // Only the last dot of the file name starts an extension, so map.v1.tif keeps its .v1. A dot
  // that opens the name does not count, and .tif gains .tfw instead of being replaced.
  struct Path {
    const char *image, *world;
  } paths[] = {
      {"map.tif", "map.tfw"},
      {"out/map.tiff", "out/map.tfw"},
      {"map", "map.tfw"},
      {".tif", ".tif.tfw"},
      {"a.b/map", "a.b/map.tfw"},  // the folder's dot is not the file's extension
      {"a.b/.hidden", "a.b/.hidden.tfw"},
      {"/x/y.z/map.v1.tif", "/x/y.z/map.v1.tfw"},
  };
  for (const Path &p : paths) {
    // The result is a heap string that the caller releases with free.
    char *w = hv2_worldfile_path(p.image);
    EXPECT_STREQ(w, p.world) << p.image;
    std::free(w);
  }
  EXPECT_EQ(hv2_worldfile_path(nullptr), nullptr);

  const std::string image = temp("wf.tif");
  // Extent and resolution agree with the size: 1010 - 1000 = 10 units at 0.5 is 20 columns, and
  // 2000 - 1995 = 5 units is 10 rows.
  hv2_tiff_destination *d = hv2_create_tiff_worldfile_destination(image.c_str(), 20, 10, HV2_SAMPLE_UINT8,
                                                                  HV2_PIXEL_GRAYSCALE, 1, nullptr, HV2_COMPRESSION_NONE,
                                                                  0, 0, 3003, 1000, 1995, 1010, 2000, 0.5, 0.5);
  ASSERT_NE(d, nullptr);
  int has = 0, srid = 0;
  hv2_tiff_destination_has_worldfile(d, &has);
  EXPECT_EQ(has, 1);
  hv2_get_tiff_destination_srid(d, &srid);
  EXPECT_EQ(srid, 3003);
  EXPECT_EQ(std::string(hv2_get_tiff_destination_worldfile_path(d)), temp("wf.tfw"));
  // The world file depends only on the extent and resolution, so it can be written before any
  // scanline.
  ASSERT_EQ(hv2_write_tiff_worldfile(d), 0);
  hv2_destroy_tiff_destination(d);
  // Binary mode keeps line ends untranslated, so the comparison is byte for byte.
  std::ifstream in(temp("wf.tfw"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The lines are pixel width, two rotation terms, negative pixel height because rows run
  // downwards, then x and y. The position is half a pixel inside the corner: 1000 + 0.25 = 1000.25
  // and 2000 - 0.25 = 1999.75.
  EXPECT_EQ(text.str(),
            "        0.5000000000000000\n"
            "        0.0\n"
            "        0.0\n"
            "        -0.5000000000000000\n"
            "        1000.2500000000000000\n"  // the centre of the upper-left pixel
            "        1999.7500000000000000\n");

  d = hv2_create_tiff_destination(temp("plain.tif").c_str(), 20, 10, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, nullptr,
                                  HV2_COMPRESSION_NONE, 0, 0);
  EXPECT_EQ(hv2_write_tiff_worldfile(d), -1);  // no world file asked for
  hv2_destroy_tiff_destination(d);
}

TEST(TiffDestination, GeoTiffNeedsItsReferenceSystem) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  // The table holds a single system, 32632, so any other SRID fails the lookup even when it is as
  // common as 4326.
  sqlite3_exec(db,
               "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, ref_sys_name TEXT, proj4text TEXT);"
               "INSERT INTO spatial_ref_sys VALUES (32632, 'WGS 84 / UTM zone 32N',"
               " '+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs ');",
               nullptr, nullptr, nullptr);
  // Only the handle and the SRID vary, so a refusal can come from nothing else. The extent is 40
  // units each way, which at 2.5 gives the 16 by 16 pixels.
  const auto create = [&](sqlite3 *handle, int srid) {
    return hv2_create_geotiff_destination(temp("geo.tif").c_str(), handle, 16, 16, HV2_SAMPLE_UINT8,
                                          HV2_PIXEL_GRAYSCALE, 1, nullptr, HV2_COMPRESSION_NONE, 0, 0, srid, 500000,
                                          4999960, 500040, 5000000, 2.5, 2.5, 1);
  };
  EXPECT_EQ(create(db, 4326), nullptr);
  EXPECT_EQ(create(nullptr, 32632), nullptr);
  hv2_tiff_destination *d = create(db, 32632);
  ASSERT_NE(d, nullptr);
  int geotiff = 0;
  double minx, miny, maxx, maxy;
  hv2_is_geotiff_destination(d, &geotiff);
  EXPECT_EQ(geotiff, 1);
  EXPECT_EQ(hv2_get_tiff_destination_extent(d, &minx, &miny, &maxx, &maxy), 0);
  // An exact comparison is fine, as whole numbers of this size are held exactly in a double.
  EXPECT_EQ(maxy, 5000000);
  EXPECT_EQ(std::string(hv2_get_tiff_destination_worldfile_path(d)), temp("geo.tfw"));
  hv2_destroy_tiff_destination(d);
  sqlite3_close(db);
}

// A file-size limit stands in for a full disk: the failure is reported and the incomplete
// image is not left behind as if complete.
TEST(TiffDestination, FullDiskIsAFailure) {
  const std::string image = temp("full.tif");
  // Clears any file of an earlier run, so that the access check in the child speaks of this run
  // only.
  std::remove(image.c_str());
  // The limit is set in a child because it binds the whole process, and a lowered hard limit
  // cannot be raised again without privilege. The child reports through its exit code and leaves
  // by _exit, which skips the parent's exit handlers and buffered output.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal kills the process. Ignored, it lets the write fail with an error that
    // the library can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The image needs 1000 * 3 * 100 = 300000 bytes, so 20000 leaves room for only about six rows
    // of 3000.
    rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    hv2_tiff_destination *d = hv2_create_tiff_destination(image.c_str(), 1000, 100, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3,
                                                          nullptr, HV2_COMPRESSION_NONE, 0, 0);
    if (!d) _exit(10);
    hv2_raster *row = make_raster(1000, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, 5);
    int failed_rows = 0;
    // Writing goes on after a failure. Buffering may delay the error until the finish, so either a
    // failed row or a failed finish counts as reported.
    for (unsigned y = 0; y < 100; ++y) failed_rows += hv2_write_tiff_scanlines(d, row, y) != 0;
    const int finished = hv2_finish_tiff_destination(d);
    hv2_destroy_tiff_destination(d);
    hv2_destroy_raster(row);
    // Any failure must be reported, and a failed finish removes the file.
    const bool exists = access(image.c_str(), F_OK) == 0;
    if (failed_rows == 0 && finished == 0) _exit(11);
    if (finished != 0 && exists) _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this must hold before the code is read. Code
  // 10 means no destination, 11 an unreported failure and 12 a file left behind.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The world file too.
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    hv2_tiff_destination *d =
        hv2_create_tiff_worldfile_destination(temp("wfull.tif").c_str(), 16, 16, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE,
                                              1, nullptr, HV2_COMPRESSION_NONE, 0, 0, 3003, 0, 0, 16, 16, 1, 1);
    if (!d) _exit(10);
    // Set only after the destination exists, so that creating the image does not meet the limit.
    // The first two lines of the world file take 27 and 12 bytes, 39 together, so the third passes
    // 40.
    rlimit limit{40, 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int rc = hv2_write_tiff_worldfile(d);
    // Checked before the destroy, so the failed write itself must have removed the partial file.
    const bool exists = access(temp("wfull.tfw").c_str(), F_OK) == 0;
    hv2_destroy_tiff_destination(d);
    // Code 13 covers both a failure that was not reported and a file that was left behind.
    _exit(rc == -1 && !exists ? 0 : 13);
  }
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
