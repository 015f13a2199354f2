// Public functions of Halvane that no other file of the tree calls: the WMS cache's flush, the
// catalogue and tile service from cached documents, the fetcher's plain form, the transport's
// buffer callbacks, TIFF destination accessors, the memory TIFF stream's growth, pixel opacity,
// GIF data decoding, lossy WebP sections, decode scales, group style names, the per-type
// datagrid painters, the per-value band lookups and stored tiles read back by id.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/halvane.h"
#include "halvane/wms/wms_fetch_many.h"

namespace {

// mkdtemp rewrites the X characters in place, so the pattern has to be a writable array, and the
// returned string copies the name before that array goes out of scope. An empty string means the
// directory could not be made, and callers assert on that before building paths. rmdir takes only
// an empty directory, so each test removes its files first.
std::string tempDir() {
  char pattern[] = "/tmp/hv2-public-XXXXXX";
  const char *dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "";
}

// A 2 x 2 PNG of one colour, from Halvane's own encoder.
std::vector<unsigned char> png2x2(unsigned char red) {
  // Four pixels of three bytes each. Only red varies, so a test can recognise its image by the
  // first byte of the first pixel.
  unsigned char rgb[12];
  for (int i = 0; i < 4; ++i) {
    rgb[i * 3] = red;
    rgb[i * 3 + 1] = 0;
    rgb[i * 3 + 2] = 0;
  }
  unsigned char *png = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_rgb_png(2, 2, rgb, &png, &size), 0);
  // The bytes are copied out before hv2_free, so the caller holds a plain vector and has nothing
  // to release.
  std::vector<unsigned char> out(png, png + size);
  hv2_free(png);
  return out;
}

// The same image is stored under three addresses, so each entry weighs the same and every total is
// a multiple of one size. That makes the number of evictions predictable from the target alone.
TEST(PublicWmsCache, FlushEvictsTheOldestUntilBelowTheTarget) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  const auto image = png2x2(10);
  const int size = static_cast<int>(image.size());
  for (const char *url : {"http://h/a", "http://h/b", "http://h/c"})
    hv2_add_wms_cached_image(cache, url, image.data(), size, "image/png");
  ASSERT_EQ(hv2_get_wms_cache_items(cache), 3);
  ASSERT_EQ(hv2_get_wms_cache_current_size(cache), 3 * size);

  hv2_flush_wms_cache(cache, 3 * size + 1);  // already below: nothing goes
  EXPECT_EQ(hv2_get_wms_cache_items(cache), 3);
  // The cache has to end strictly below the target. Dropping the first entry leaves exactly 2 *
  // size, which is not yet below it, so a second entry goes and one size remains.
  hv2_flush_wms_cache(cache, 2 * size);  // at 3 sizes, below 2 sizes: two go
  EXPECT_EQ(hv2_get_wms_cache_items(cache), 1);
  EXPECT_EQ(hv2_get_wms_cache_flushed(cache), 2);
  EXPECT_LT(hv2_get_wms_cache_current_size(cache), 2 * size);
  // The lookup of the evicted address comes first and finds nothing, so the bytes freed below are
  // those handed out by the hit on the third address.
  unsigned char *bytes = nullptr;
  int got = 0, format = 0;
  EXPECT_EQ(hv2_find_wms_cached_image(cache, "http://h/a", &bytes, &got, &format), 0) << "the oldest went first";
  EXPECT_EQ(hv2_find_wms_cached_image(cache, "http://h/c", &bytes, &got, &format), 1);
  std::free(bytes);
  hv2_flush_wms_cache(nullptr, 0);
  hv2_destroy_wms_cache(cache);
}

// The GetTileService address matters here as well as the GetMap one. The tile service document is
// looked up under this address with its request parameter appended, so changing the href means
// changing the key under which the test caches that document.
const char *kCapabilities =
    "<?xml version=\"1.0\"?><WMT_MS_Capabilities version=\"1.1.1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
    "<Service><Name>OGC:WMS</Name><Title>Cached</Title></Service><Capability><Request>"
    "<GetMap><Format>image/png</Format><DCPType><HTTP><Get><OnlineResource xlink:href=\"http://h/map?\"/>"
    "</Get></HTTP></DCPType></GetMap>"
    "<GetTileService><Format>text/xml</Format><DCPType><HTTP><Get><OnlineResource xlink:href=\"http://h/tiles?\"/>"
    "</Get></HTTP></DCPType></GetTileService>"
    "</Request><Layer><Title>Root</Title><SRS>EPSG:4326</SRS><Layer><Name>roads</Name></Layer></Layer>"
    "</Capability></WMT_MS_Capabilities>";
// The ampersands of the pattern are escaped because this is XML text; once parsed, it reads
// a=1&width=256 and so on. The single TiledGroup is what the group count of 1 rests on.
const char *kTileService =
    "<WMS_Tile_Service><Service><Name>T</Name><Title>Tiles</Title></Service><TiledPatterns>"
    "<TiledGroup><Name>g1</Name><Format>image/png</Format>"
    "<TilePattern>a=1&amp;width=256&amp;height=256&amp;bbox=0,0,1,1</TilePattern></TiledGroup>"
    "</TiledPatterns></WMS_Tile_Service>";

// The length excludes the terminating zero, so the cache receives the document's text and nothing
// after it.
void cacheText(hv2_wms_cache *cache, const char *url, const char *text) {
  hv2_add_wms_cached_response(cache, url, reinterpret_cast<const unsigned char *>(text),
                              static_cast<int>(std::strlen(text)));
}

// Both documents must be in the cache before the catalogue is created. Creation reads the
// capabilities by their full address, finds the GetTileService address inside them and looks that
// document up too. A key that differs in any character would miss and send the request to the host
// h.
TEST(PublicWmsCatalog, CachedCapabilitiesAndTileServiceNeedNoServer) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  const char *url = "http://h/wms?SERVICE=WMS&REQUEST=GetCapabilities";
  cacheText(cache, url, kCapabilities);
  cacheText(cache, "http://h/tiles?request=GetTileService", kTileService);
  char *error = nullptr;
  hv2_wms_catalog *catalog = hv2_create_wms_catalog(cache, url, nullptr, &error);
  ASSERT_NE(catalog, nullptr) << (error ? error : "");
  EXPECT_EQ(error, nullptr);
  EXPECT_STREQ(hv2_get_wms_title(catalog), "Cached");
  EXPECT_STREQ(hv2_get_wms_url_get_map_get(catalog), "http://h/map?");
  EXPECT_EQ(hv2_is_wms_tile_service(catalog), 1) << "the tile service came from the cache too";
  hv2_destroy_wms_catalog(catalog);

  // The plain loader on a catalogue read from text: the cached document again.
  catalog = hv2_parse_wms_capabilities(kCapabilities);
  ASSERT_NE(catalog, nullptr);
  // Parsing text alone does not fetch the tile service, so the flag is 0 here and turns to 1 only
  // after the explicit load below. With the flag already set, the load would prove nothing.
  EXPECT_EQ(hv2_is_wms_tile_service(catalog), 0);
  EXPECT_EQ(hv2_load_wms_tile_service(cache, catalog, nullptr), 1);
  EXPECT_EQ(hv2_is_wms_tile_service(catalog), 1);
  EXPECT_STREQ(hv2_get_wms_tile_service_title(catalog), "Tiles");
  ASSERT_EQ(hv2_get_wms_tiled_groups_count(catalog), 1);
  hv2_destroy_wms_catalog(catalog);
  catalog = hv2_parse_wms_capabilities("<WMT_MS_Capabilities version=\"1.1.1\"/>");
  EXPECT_EQ(hv2_load_wms_tile_service(cache, catalog, nullptr), 0) << "no GetTileService address";
  hv2_destroy_wms_catalog(catalog);

  // A scheme other than http and https is refused before any transfer, with its reason.
  EXPECT_EQ(hv2_create_wms_catalog(cache, "file:///etc/passwd", nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_GT(std::strlen(error), 0u);
  // The reason is an allocated string that belongs to the caller, released with the ordinary free.
  std::free(error);
  hv2_destroy_wms_cache(cache);
}

// What the image callback records, reached through its context pointer. images counts the
// deliveries, and firstRed keeps the red byte of the first one only, so a later image could not
// overwrite the value being checked.
struct Got {
  int images = 0;
  unsigned char firstRed = 0;
};

TEST(PublicWmsFetch, PlainFormServesTheCacheAndSkipsMisses) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  const auto image = png2x2(77);
  hv2_add_wms_cached_image(cache, "http://h/map?x=1", image.data(), static_cast<int>(image.size()), "image/png");
  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(2);
  // The two addresses differ only in the last digit of the query, and just the first one is
  // cached. A lookup that ignored the query would deliver two images instead of one.
  hv2_wms_fetch_item items[] = {{"http://h/map?x=1", 2, 2, nullptr}, {"http://h/map?x=2", 2, 2, nullptr}};
  Got got;
  // A lambda without captures converts to the plain function pointer the fetch takes, which is why
  // results travel through context. The pixels are the callback's to hand back, so the red byte
  // has to be read before the buffer is recycled.
  auto onImage = [](const hv2_wms_fetch_item *, unsigned char *rgba, void *context) {
    auto *g = static_cast<Got *>(context);
    if (g->images++ == 0) g->firstRed = rgba[0];
    hv2_wms_recycle_rgba(rgba);
  };
  auto never = [](void *) { return 0; };
  EXPECT_EQ(hv2_wms_fetch_many(session, cache, nullptr, items, 2, 1, onImage, never, &got), 1);
  EXPECT_EQ(got.images, 1);
  EXPECT_EQ(got.firstRed, 77);
  EXPECT_EQ(hv2_get_wms_fetch_session_connections(session), 0) << "cache only: no connection";
  hv2_destroy_wms_fetch_session(session);
  hv2_destroy_wms_cache(cache);
}

// The write callback follows libcurl's contract: it is given an element size and a count, and
// returns the number of bytes it took. A different return value makes libcurl abort the transfer.
// Here 2 * 3 gives 6 and 1 * 2 gives 2, so the buffer holds eight bytes, "abcdef" followed by
// "ab". A size of 0 takes nothing and returns 0.
TEST(PublicWmsBuffers, WriteCallbackAndErrorCollectorAppend) {
  hv2_wms_buffer buffer;
  hv2_init_wms_buffer(&buffer);
  char chunk[] = "abcdef";
  EXPECT_EQ(hv2_wms_write_callback(chunk, 2, 3, &buffer), 6u);
  EXPECT_EQ(hv2_wms_write_callback(chunk, 1, 2, &buffer), 2u);
  ASSERT_EQ(buffer.length, 8u);
  EXPECT_EQ(std::memcmp(buffer.data, "abcdefab", 8), 0);
  EXPECT_EQ(hv2_wms_write_callback(chunk, 0, 5, &buffer), 0u);
  // The buffer is emptied before it is used again. Otherwise the messages collected below would
  // follow the eight bytes already in it and the prefix check would fail.
  hv2_reset_wms_buffer(&buffer);

  hv2_wms_xml_error_collector(&buffer, "line %d: %s\n", 7, "bad tag");
  hv2_wms_xml_error_collector(&buffer, "%s", "more");
  // The string is built from the stored length, not from a terminator. The first message is 16
  // characters with its newline, so a prefix of 19 also takes in "mor" and shows that the second
  // message was appended directly after the first.
  const std::string text(reinterpret_cast<const char *>(buffer.data), buffer.length);
  EXPECT_EQ(text.substr(0, 19), "line 7: bad tag\nmor") << text;
  hv2_reset_wms_buffer(&buffer);
}

TEST(PublicTiff, DestinationAccessorsReportWhatItWasMadeWith) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/out.tif";
  // The extent agrees with the size and the resolution: 10 to 74 is 64 units over 64 pixels, and
  // 20 to 52 is 32 units over 32 pixels, so both resolutions are 1.0. Keep these in step when
  // changing any of them.
  hv2_tiff_destination *d = hv2_create_tiff_worldfile_destination(path.c_str(), 64, 32, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB,
                                                                  3, nullptr, HV2_COMPRESSION_NONE, 1, 16, 4326, 10, 20,
                                                                  74, 52, 1.0, 1.0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(hv2_get_tiff_destination_path(d)), path);
  unsigned int width = 0, height = 0;
  EXPECT_EQ(hv2_get_tiff_destination_size(d, &width, &height), 0);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 32u);
  double hres = 0, vres = 0;
  EXPECT_EQ(hv2_get_tiff_destination_resolution(d, &hres, &vres), 0);
  EXPECT_EQ(hres, 1.0);
  EXPECT_EQ(vres, 1.0);
  // Starts at a value that is neither answer, so an accessor that returned 0 without writing its
  // result would be noticed.
  int tiled = -1;
  EXPECT_EQ(hv2_is_tiled_tiff_destination(d, &tiled), 0);
  EXPECT_EQ(tiled, 1);
  hv2_destroy_tiff_destination(d);
  std::remove(path.c_str());

  // The second destination is not tiled and has different resolutions on the two axes: 4 units
  // over 8 pixels is 0.5, and 2 units over 8 pixels is 0.25. Swapped axes would go unseen with the
  // equal values used above.
  d = hv2_create_tiff_worldfile_destination(path.c_str(), 8, 8, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, nullptr,
                                            HV2_COMPRESSION_NONE, 0, 0, 4326, 0, 0, 4, 2, 0.5, 0.25);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(hv2_is_tiled_tiff_destination(d, &tiled), 0);
  EXPECT_EQ(tiled, 0);
  EXPECT_EQ(hv2_get_tiff_destination_resolution(d, &hres, &vres), 0);
  EXPECT_EQ(hres, 0.5);
  EXPECT_EQ(vres, 0.25);
  hv2_destroy_tiff_destination(d);
  std::remove(path.c_str());
  // On a null destination the path accessor answers with null, while those that return a status
  // answer with something other than 0.
  EXPECT_EQ(hv2_get_tiff_destination_path(nullptr), nullptr);
  EXPECT_NE(hv2_get_tiff_destination_size(nullptr, &width, &height), 0);
  EXPECT_NE(hv2_is_tiled_tiff_destination(nullptr, &tiled), 0);
  rmdir(dir.c_str());
}

TEST(PublicTiff, MemoryStreamGrowsInZeroedSteps) {
  // The stream starts fully zeroed, with no buffer and nothing allocated, and only the step is
  // set. Asking for 1500 bytes in steps of 1024 needs at least two steps, so at least 2048 bytes
  // are allocated, and all of them must read as zero.
  hv2_memory_tiff stream;
  std::memset(&stream, 0, sizeof(stream));
  stream.growth_step = 1024;
  EXPECT_EQ(hv2_memory_tiff_grow(&stream, 1500), 0);
  EXPECT_GT(stream.allocated, 1500u);
  EXPECT_EQ(stream.allocated % 1024, 0u);
  for (uint64_t i = 0; i < stream.allocated; ++i) ASSERT_EQ(stream.buffer[i], 0) << i;
  const uint64_t before = stream.allocated;
  EXPECT_EQ(hv2_memory_tiff_grow(&stream, 10), 0);
  EXPECT_EQ(stream.allocated, before) << "already large enough";
  // The stream itself lives on the stack, so only its buffer is released.
  std::free(stream.buffer);
}

TEST(PublicPixels, OpacityIsSetAndRead) {
  hv2_pixel *pixel = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  ASSERT_NE(pixel, nullptr);
  int flag = -1;
  EXPECT_EQ(hv2_set_pixel_transparent(pixel), 0);
  EXPECT_EQ(hv2_is_pixel_transparent(pixel, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(hv2_set_pixel_opaque(pixel), 0);
  EXPECT_EQ(hv2_is_pixel_opaque(pixel, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Both readers report on one state, so setting the pixel opaque must also turn the transparent
  // answer off. The flag still holds 1 from the previous read, so a 0 here was really written by
  // this call.
  EXPECT_EQ(hv2_is_pixel_transparent(pixel, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_NE(hv2_set_pixel_opaque(nullptr), 0);
  hv2_destroy_pixel(pixel);
}

// Builds a raster whose pixels alternate between entry 0, red, and entry 1, blue. The second pixel
// is therefore blue for any raster wider than one pixel, and the GIF test relies on that.
hv2_raster *paletteRaster(unsigned int width, unsigned int height) {
  hv2_palette *palette = hv2_create_palette(2);
  hv2_set_palette_color(palette, 0, 255, 0, 0);
  hv2_set_palette_color(palette, 1, 0, 0, 255);
  auto *pixels = static_cast<unsigned char *>(std::malloc(width * height));
  for (unsigned int i = 0; i < width * height; ++i) pixels[i] = static_cast<unsigned char>(i % 2);
  hv2_raster *raster = hv2_create_raster(width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, pixels,
                                         static_cast<int>(width * height), palette, nullptr, 0, nullptr);
  // A created raster takes over both the pixels and the palette, and destroying it releases them.
  // When creation fails they still belong to this function, so they are freed here and the caller
  // gets null.
  if (raster == nullptr) {
    std::free(pixels);
    hv2_destroy_palette(palette);
  }
  return raster;
}

TEST(PublicCodecs, GifDataGivesTheSizeIndicesAndPalette) {
  hv2_raster *raster = paletteRaster(4, 2);
  ASSERT_NE(raster, nullptr);
  unsigned char *gif = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_gif(raster, &gif, &size), 0);
  // The raster goes before decoding starts, so what is checked below can come only from the
  // encoded bytes.
  hv2_destroy_raster(raster);
  unsigned int width = 0, height = 0;
  unsigned char sample = 0, pixel = 0;
  unsigned char *pixels = nullptr;
  int pixels_size = 0;
  hv2_palette *palette = nullptr;
  ASSERT_EQ(hv2_decode_gif_data(gif, size, &width, &height, &sample, &pixel, &pixels, &pixels_size, &palette), 0);
  EXPECT_EQ(width, 4u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(pixel, HV2_PIXEL_PALETTE);
  ASSERT_NE(pixels, nullptr);
  ASSERT_NE(palette, nullptr);
  // The index of blue is looked up in the decoded palette rather than assumed to be 1, so the
  // check holds whatever order the palette comes back in.
  unsigned char index = 0;
  EXPECT_EQ(hv2_get_palette_index(palette, &index, 0, 0, 255), 0);
  EXPECT_EQ(pixels[1], index) << "the second pixel is the blue entry";
  std::free(pixels);
  hv2_destroy_palette(palette);
  // Every truncation is refused.
  for (int cut = 0; cut < size - 1; cut += 7) {
    // Both pointers are cleared for each cut. The values left from the previous round have already
    // been released, and a refused decode that sets neither would otherwise have them released a
    // second time below.
    pixels = nullptr;
    palette = nullptr;
    const int rc = hv2_decode_gif_data(gif, cut, &width, &height, &sample, &pixel, &pixels, &pixels_size, &palette);
    EXPECT_NE(rc, 0) << cut;
    std::free(pixels);
    hv2_destroy_palette(palette);
  }
  hv2_free(gif);
}

TEST(PublicCodecs, LossyWebpSectionIsReadBack) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  const unsigned int w = 16, h = 8;
  // Ownership passes along a chain: the samples go to the raster and the raster goes to the
  // section, so destroying the section is the only release needed.
  auto *rgb = static_cast<unsigned char *>(std::malloc(w * h * 3));
  for (unsigned int i = 0; i < w * h; ++i) {
    rgb[i * 3] = 200;
    rgb[i * 3 + 1] = 100;
    rgb[i * 3 + 2] = 50;
  }
  hv2_raster *raster = hv2_create_raster(w, h, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, rgb, static_cast<int>(w * h * 3),
                                         nullptr, nullptr, 0, nullptr);
  ASSERT_NE(raster, nullptr);
  hv2_section *section = hv2_create_section("s", HV2_COMPRESSION_LOSSY_WEBP, 256, 256, raster);
  ASSERT_NE(section, nullptr);
  const std::string path = dir + "/s.webp";
  ASSERT_EQ(hv2_write_section_lossy_webp(section, path.c_str(), 90), 0);
  hv2_destroy_section(section);
  hv2_section *back = hv2_create_section_from_webp(path.c_str());
  ASSERT_NE(back, nullptr);
  // This raster still belongs to the section it was read from, so it is not destroyed here, and
  // the section has to outlive every use of it.
  const hv2_raster *read = hv2_get_section_raster(back);
  hv2_pixel *pixel = hv2_create_raster_pixel(read);
  // The whole image is one colour, so the position is arbitrary as long as it lies inside the
  // raster. A flat image also has no edges for lossy coding to blur, which is why a tolerance of 8
  // is enough.
  ASSERT_EQ(hv2_get_raster_pixel(read, pixel, 3, 5), 0);
  unsigned char red = 0;
  ASSERT_EQ(hv2_get_pixel_sample_uint8(pixel, 0, &red), 0);
  EXPECT_NEAR(red, 200, 8) << "lossy, but close";
  hv2_destroy_pixel(pixel);
  hv2_destroy_section(back);
  EXPECT_NE(hv2_write_section_lossy_webp(nullptr, path.c_str(), 90), 0);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// The validity call gets no length for the even block, only a pointer that is null or not, so one
// dummy byte is enough. In this table uncompressed data needs the even block, while JPEG is
// accepted without it and refused with it. The 1-bit fax case passes at 1:1 and fails at 1:2.
TEST(PublicCoverage, DecodeScalesFollowTheCompression) {
  const unsigned char even[1] = {0};
  struct Case {
    int scale;
    unsigned char sample, compression;
    bool with_even;
    int valid;
  } cases[] = {
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_NONE, true, 1},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_NONE, false, 0},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_DEFLATE, true, 1},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_PNG, true, 1},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_JPEG, false, 1},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_JPEG, true, 0},
      {HV2_SCALE_1_1, HV2_SAMPLE_UINT8, HV2_COMPRESSION_LOSSY_WEBP, false, 1},
      {HV2_SCALE_1_2, HV2_SAMPLE_UINT8, HV2_COMPRESSION_JPEG, false, 1},
      {HV2_SCALE_1_8, HV2_SAMPLE_UINT16, HV2_COMPRESSION_DEFLATE, true, 1},
      {HV2_SCALE_1_1, HV2_SAMPLE_1_BIT, HV2_COMPRESSION_CCITTFAX4, false, 1},
      {HV2_SCALE_1_2, HV2_SAMPLE_1_BIT, HV2_COMPRESSION_CCITTFAX4, false, 0},
      {HV2_SCALE_1_4, HV2_SAMPLE_4_BIT, HV2_COMPRESSION_PNG, true, 0},
      {0x35, HV2_SAMPLE_UINT8, HV2_COMPRESSION_NONE, true, 0},
  };
  // The message prints the values of the failing row, since the loop has no index to show. The
  // casts to int make the byte-sized fields appear as numbers instead of characters.
  for (const Case &c : cases)
    EXPECT_EQ(hv2_is_valid_decode_scale(c.scale, c.sample, c.compression, c.with_even ? even : nullptr), c.valid)
        << std::hex << c.scale << " " << int(c.sample) << " " << int(c.compression) << " " << c.with_even;
}

TEST(PublicCoverage, GroupStyleNamesAndTitles) {
  const char *xml =
      "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\">"
      "<NamedLayer><Name>dem</Name><NamedStyle><Name>relief</Name></NamedStyle></NamedLayer>"
      "</StyledLayerDescriptor>";
  // The style takes over its strings and releases them when destroyed, so each one is a heap copy
  // and a literal must not be passed directly. The name comes from the first argument, not from
  // the names dem and relief inside the XML. The absent abstract reads back as null.
  hv2_group_style *style = hv2_create_group_style(strdup("hills"), strdup("Hills and valleys"), nullptr, strdup(xml));
  ASSERT_NE(style, nullptr);
  EXPECT_STREQ(hv2_get_group_style_name(style), "hills");
  EXPECT_STREQ(hv2_get_group_style_title(style), "Hills and valleys");
  EXPECT_EQ(hv2_get_group_style_abstract(style), nullptr);
  int count = 0;
  EXPECT_EQ(hv2_get_group_style_count(style, &count), 0);
  EXPECT_EQ(count, 1);
  hv2_destroy_group_style(style);
  EXPECT_EQ(hv2_get_group_style_name(nullptr), nullptr);
  EXPECT_EQ(hv2_get_group_style_title(nullptr), nullptr);
}

// Each per-type painter paints what the dispatcher paints for the same samples.
template <typename T>
void paintsLikeTheDispatcher(unsigned char sample,
                             int (*paint)(unsigned int, unsigned int, T *, unsigned char *, unsigned char *)) {
  const unsigned int w = 7, h = 5;
  std::vector<T> values(w * h);
  // Spreads the samples over 0 to 99 and takes one off every third value. For i = 0 that gives 0 -
  // 1: the signed and floating types hold -1, while the unsigned ones wrap to their largest value,
  // 255 for unsigned char. For i = 3 it gives 11 - 1 = 10.
  for (unsigned int i = 0; i < w * h; ++i) values[i] = static_cast<T>((i * 37) % 100) - static_cast<T>(i % 3 == 0);
  // The painters take over the samples and the mask, so every call gets fresh heap copies and
  // nothing is freed here afterwards.
  auto copy = [&] {
    auto *p = static_cast<T *>(std::malloc(sizeof(T) * w * h));
    std::memcpy(p, values.data(), sizeof(T) * w * h);
    return p;
  };
  // Masks out pixel 4 alone, in the first row, so both the painted and the skipped path run.
  auto mask = [&] {
    auto *m = static_cast<unsigned char *>(std::malloc(w * h));
    for (unsigned int i = 0; i < w * h; ++i) m[i] = i == 4 ? 0 : 1;
    return m;
  };
  // Both canvases start with the same non-zero filler. If one painter wrote to the masked pixel
  // and the other left it alone, the comparison would show the difference.
  std::vector<unsigned char> viaDispatcher(w * h * 4, 0xEE), viaMember(w * h * 4, 0xEE);
  ASSERT_EQ(hv2_paint_datagrid(w, h, sample, copy(), mask(), nullptr, viaDispatcher.data()), 1) << int(sample);
  ASSERT_EQ(paint(w, h, copy(), mask(), viaMember.data()), 1) << int(sample);
  EXPECT_EQ(viaMember, viaDispatcher) << int(sample);
  // Missing samples and a missing canvas are each refused with 0, whereas the call without a mask
  // below fails for its null canvas.
  EXPECT_EQ(paint(w, h, nullptr, mask(), viaMember.data()), 0) << int(sample);
  EXPECT_EQ(paint(w, h, copy(), nullptr, nullptr), 0) << int(sample);
}

// The template argument fixes the sample type of the painter's pointer, so pairing a type with the
// wrong painter does not compile. The sample constant is an ordinary value and has to be matched
// by hand.
TEST(PublicMapImage, DatagridPaintersPerSampleType) {
  paintsLikeTheDispatcher<signed char>(HV2_SAMPLE_INT8, hv2_paint_datagrid_int8);
  paintsLikeTheDispatcher<unsigned char>(HV2_SAMPLE_UINT8, hv2_paint_datagrid_uint8);
  paintsLikeTheDispatcher<short>(HV2_SAMPLE_INT16, hv2_paint_datagrid_int16);
  paintsLikeTheDispatcher<unsigned short>(HV2_SAMPLE_UINT16, hv2_paint_datagrid_uint16);
  paintsLikeTheDispatcher<int>(HV2_SAMPLE_INT32, hv2_paint_datagrid_int32);
  paintsLikeTheDispatcher<unsigned int>(HV2_SAMPLE_UINT32, hv2_paint_datagrid_uint32);
  paintsLikeTheDispatcher<float>(HV2_SAMPLE_FLOAT, hv2_paint_datagrid_float);
  paintsLikeTheDispatcher<double>(HV2_SAMPLE_DOUBLE, hv2_paint_datagrid_double);
}

// ---- band lookups: the per-value forms agree with the per-pixel ones ----

char *dupText(const char *text) { return strdup(text); }

// Holds the statistics that the lookups are built from. The source is a raster one row high with
// the values 0 to count - 1, so a count of 100 gives a range of 0 to 99. The raster is destroyed
// once the statistics are computed, and they live until this object goes.
struct Lookups {
  hv2_raster_statistics *statistics = nullptr;
  explicit Lookups(unsigned int count) {
    auto *values = static_cast<double *>(std::malloc(sizeof(double) * count));
    for (unsigned int i = 0; i < count; ++i) values[i] = static_cast<double>(i);
    hv2_raster *raster = hv2_create_raster(count, 1, HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1,
                                           reinterpret_cast<unsigned char *>(values),
                                           static_cast<int>(sizeof(double) * count), nullptr, nullptr, 0, nullptr);
    statistics = hv2_compute_raster_statistics(raster, nullptr);
    hv2_destroy_raster(raster);
  }
  ~Lookups() { hv2_destroy_raster_statistics(statistics); }
  // Returns null when the symbolizer is not accepted as a style. The style is destroyed before the
  // lookup is returned, so the lookup has to stand without it. The caller releases the lookup with
  // hv2_destroy_band_lookup.
  hv2_band_lookup *build(const char *symbolizer) {
    hv2_coverage_style *style = hv2_create_coverage_style(dupText("s"), nullptr, nullptr, dupText(symbolizer));
    if (style == nullptr) return nullptr;
    hv2_band_lookup *lookup = hv2_build_mono_band_lookup(style, statistics, 0);
    hv2_destroy_coverage_style(style);
    return lookup;
  }
};

// Values below, on, between and above the ends of the 0 to 99 range, on and just under the first
// interpolation point at 25, and the non-finite ones. For these the test asks only that the two
// forms agree; exact results are checked separately.
const double kProbes[] = {-5.0, 0.0, 0.5, 10.0, 24.999, 25.0, 50.0, 74.0, 98.9, 99.0, 150.0, NAN, INFINITY, -INFINITY};

TEST(PublicLookups, GrayAndColorPerValueAgreeWithThePerPixelLookup) {
  Lookups lookups(100);
  ASSERT_NE(lookups.statistics, nullptr);
  hv2_band_lookup *gray = lookups.build(
      "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><Normalize/></ContrastEnhancement>"
      "</RasterSymbolizer>");
  ASSERT_NE(gray, nullptr);
  hv2_band_lookup *color = lookups.build(
      "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ColorMap><Interpolate fallbackValue=\"#0A0B0C\">"
      "<LookupValue>Rasterdata</LookupValue>"
      "<InterpolationPoint><Data>25</Data><Value>#00FF10</Value></InterpolationPoint>"
      "<InterpolationPoint><Data>75</Data><Value>#FF0080</Value></InterpolationPoint>"
      "</Interpolate></ColorMap></RasterSymbolizer>");
  ASSERT_NE(color, nullptr);
  int hasColorMap = -1;
  EXPECT_EQ(hv2_get_band_lookup(color, nullptr, nullptr, nullptr, nullptr, nullptr, &hasColorMap), 0);
  EXPECT_EQ(hasColorMap, 1);
  for (double x : kProbes) {
    // Both arrays start alike because the gray lookup writes one byte only. The per-value forms
    // return the position just after what they wrote, one byte on for gray and three for colour,
    // so a caller can fill a row by passing the result back in.
    unsigned char byValue[3] = {1, 2, 3}, byPixel[3] = {1, 2, 3};
    EXPECT_EQ(hv2_lookup_gray(x, byValue, gray), byValue + 1) << x;
    hv2_lookup_band_double(&x, byPixel, 0, gray);
    EXPECT_EQ(byValue[0], byPixel[0]) << x;
    EXPECT_EQ(hv2_lookup_color(x, byValue, color), byValue + 3) << x;
    hv2_lookup_band_double(&x, byPixel, 0, color);
    EXPECT_EQ(std::memcmp(byValue, byPixel, 3), 0) << x;
  }
  unsigned char out[3];
  // With the normalised range of 0 to 99, a value below the minimum is held at black and one above
  // the maximum at white, rather than wrapping round.
  hv2_lookup_gray(-5.0, out, gray);
  EXPECT_EQ(out[0], 0);
  hv2_lookup_gray(150.0, out, gray);
  EXPECT_EQ(out[0], 255);
  hv2_lookup_color(25.0, out, color);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x10);
  // 50 lies midway between the points at 25 and 75. Red runs from 0 to 255, giving 127.5, and blue
  // from 16 to 128, giving 72 or 0x48. The tolerance of 1 covers either way of rounding.
  hv2_lookup_color(50.0, out, color);  // half way
  EXPECT_NEAR(out[0], 0x7F, 1);
  EXPECT_NEAR(out[2], 0x48, 1);
  hv2_lookup_color(10.0, out, color);  // outside the map: the fallback colour
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x0B);
  EXPECT_EQ(out[2], 0x0C);
  // The colour map's bins are the library's own (the interpolated lookup above was filled
  // through them); what is not a bin or a range is refused.
  EXPECT_EQ(hv2_add_color_map_range(nullptr, 0, nullptr), -1);
  hv2_destroy_band_lookup(gray);
  hv2_destroy_band_lookup(color);
}

// ---- stored tiles, read back by id through the caller's statement ----

TEST(PublicTiles, LoadTileRasterAndRgbaById) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(tile_id INTEGER PRIMARY KEY, tile_data_odd BLOB, tile_data_even BLOB)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const unsigned int w = 256, h = 256;  // a tile of the size coverages store
  auto *rgb = static_cast<unsigned char *>(std::malloc(w * h * 3));
  for (unsigned int i = 0; i < w * h; ++i) {
    // Red wraps modulo 256, so pixel 4 has 28 and pixel 5 has 35. As a row is also 256 pixels
    // wide, every row repeats the same values, and the colour 35, 20, 30 fills the whole of column
    // 5 and nothing else.
    rgb[i * 3] = static_cast<unsigned char>(7 * i);
    rgb[i * 3 + 1] = 20;
    rgb[i * 3 + 2] = 30;
  }
  hv2_raster *raster = hv2_create_raster(w, h, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, rgb, static_cast<int>(w * h * 3),
                                         nullptr, nullptr, 0, nullptr);
  ASSERT_NE(raster, nullptr);
  unsigned char *odd = nullptr, *even = nullptr;
  int oddSize = 0, evenSize = 0;
  // The encoder splits the tile into two blobs, and both are needed to rebuild it. PNG is
  // lossless, so the exact colour checks and the no-data match below can work; a lossy compression
  // would break them.
  ASSERT_EQ(hv2_raster_encode(raster, HV2_COMPRESSION_PNG, &odd, &oddSize, &even, &evenSize, 100, 1), 0);
  hv2_destroy_raster(raster);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (7, ?, ?)", -1, &insert, nullptr);
  // SQLITE_TRANSIENT makes SQLite take its own copy of each blob, so the encoder's buffers can be
  // freed once the row is in.
  sqlite3_bind_blob(insert, 1, odd, oddSize, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert, 2, even, evenSize, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  hv2_free(odd);
  hv2_free(even);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (8, x'0102', NULL)", nullptr, nullptr, nullptr), SQLITE_OK);

  sqlite3_stmt *data = nullptr;
  // The loaders depend on the shape of this statement: the tile id is its one parameter, and the
  // odd and even blobs are its columns in that order. The same statement serves five loads in a
  // row, so each has to leave it ready to be bound again, after a missing row or a failed decode
  // as well.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tile_data_odd, tile_data_even FROM t WHERE tile_id = ?", -1, &data, nullptr),
            SQLITE_OK);
  hv2_raster *back = hv2_load_tile_raster(data, 7);
  ASSERT_NE(back, nullptr);
  unsigned int bw = 0, bh = 0;
  EXPECT_EQ(hv2_get_raster_size(back, &bw, &bh), 0);
  EXPECT_EQ(bw, w);
  EXPECT_EQ(bh, h);
  hv2_destroy_raster(back);

  // The no-data pixel (35, 20, 30: pixel 5) comes back transparent.
  hv2_pixel *noData = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  hv2_set_pixel_sample_uint8(noData, 0, 35);
  hv2_set_pixel_sample_uint8(noData, 1, 20);
  hv2_set_pixel_sample_uint8(noData, 2, 30);
  unsigned char *rgba = hv2_load_tile_rgba(data, 7, nullptr, noData);
  ASSERT_NE(rgba, nullptr);
  // Four bytes per pixel, so 4 * 4 is the red byte of pixel 4, which is 7 * 4 = 28. Its neighbour
  // matches the no-data colour and differs in alpha.
  EXPECT_EQ(rgba[4 * 4 + 0], 28);
  EXPECT_EQ(rgba[4 * 4 + 3], 255);
  EXPECT_EQ(rgba[5 * 4 + 3], 0) << "the no-data pixel";
  std::free(rgba);
  hv2_destroy_pixel(noData);

  EXPECT_EQ(hv2_load_tile_raster(data, 99), nullptr) << "no such row";
  EXPECT_EQ(hv2_load_tile_raster(data, 8), nullptr) << "a tile that does not decode";
  EXPECT_EQ(hv2_load_tile_rgba(data, 8, nullptr, nullptr), nullptr);
  // The statement is finalized first because sqlite3_close refuses to close a connection that
  // still has statements open.
  sqlite3_finalize(data);
  sqlite3_close(db);
}

// ---- shaded relief: the value at a position is the hill shade of its window ----

TEST(PublicRelief, ShadedReliefValueOfAPlaneAndAroundNoData) {
  // A padded 5 x 5 float buffer holding a plane: every 3 x 3 window is the same.
  const unsigned int side = 5;
  // The buffer has one cell of padding on each side of a 3 x 3 result, so position r, c uses the
  // window whose top left cell is r, c. The window at 1, 1 starts at 101 instead of 100, but its
  // differences between neighbours are the same, and so is its shade.
  std::vector<float> plane(side * side);
  for (unsigned int r = 0; r < side; ++r)
    for (unsigned int c = 0; c < side; ++c) plane[r * side + c] = 100.0f + 3.0f * c - 2.0f * r;
  double window[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) window[r * 3 + c] = 100.0 + 3.0 * c - 2.0 * r;
  const float expected = hv2_hillshade(1.0, 1.0, 0.7853981633974483, 5.497787143782138, window);
  EXPECT_GE(expected, 0.0f);
  EXPECT_LE(expected, 1.0f);
  hv2_pixel *noData = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(noData, -9999.0f);
  // This is a view of the plane's own storage, not a copy. The no-data value written further down
  // is seen through it, and the vector must not be resized while it is in use.
  const auto *bytes = reinterpret_cast<const unsigned char *>(plane.data());
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(hv2_shaded_relief_value(1.0, 1.0, 0.7853981633974483, 5.497787143782138, bytes, r, c, side,
                                              HV2_SAMPLE_FLOAT, noData),
                      expected)
          << r << "," << c;
  // The windows start at rows and columns 0 to 2 and span three cells, so cell 2, 2 is the one
  // that all nine share. A single no-data cell makes the result -1, which lies outside the 0 to 1
  // range of a shade and cannot be mistaken for one.
  plane[2 * side + 2] = -9999.0f;  // in every window
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      EXPECT_EQ(hv2_shaded_relief_value(1.0, 1.0, 0.78, 5.49, bytes, r, c, side, HV2_SAMPLE_FLOAT, noData), -1.0f);
  EXPECT_EQ(hv2_shaded_relief_value(1.0, 1.0, 0.78, 5.49, bytes, 0, 0, side, HV2_SAMPLE_1_BIT, nullptr), -1.0f)
      << "no window reader for packed samples";
  hv2_destroy_pixel(noData);
}

}  // namespace
