// Writes every TIFF writer variant into a folder for the oracle check, with a manifest of
// what each file must hold: tiff_probe <output folder>.
//
// Manifest lines: name width height kind sample_bits samples photometric compression tiled
// where kind tells the check how to compare pixels against "<name>.raw" (the samples fed in,
// row by row, native byte order).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/tiff/tiff.h"

namespace {

// Makes deterministic samples, feeds them to a TIFF writer and saves the same samples as raw
// bytes, so that the pixels of the finished file can be compared with what went in. main opens the
// manifest and an in-memory SQLite database, runs write_variant over its table and then
// memory_encoders; both add manifest lines for the files they wrote. The folder and the manifest
// are globals that must be set before either runs. A failure there is printed and remembered while
// the run goes on, and the exit code tells of it at the end.
std::string g_dir;
FILE *g_manifest = nullptr;
bool g_ok = true;

// Does not stop the run: main turns the cleared flag into exit code 1 once the other files are
// written. It returns void, so void functions can leave with it in their return statement.
void fail(const std::string &what) {
  std::fprintf(stderr, "tiff_probe: %s\n", what.c_str());
  g_ok = false;
}

// The null test comes first, so fwrite is not reached when the open failed. Items of one byte make
// its result comparable with size, and a short write is reported like a failed open.
void save(const std::string &name, const void *data, size_t size) {
  FILE *f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size) fail("cannot write " + name);
  if (f) std::fclose(f);
}

// Size of a sample in the buffers here, where a 1-bit sample takes a whole byte. The default
// covers the one-byte types, while the default of put_sample writes 8 bytes, so a new sample type
// needs a case in both switches.
size_t bytes_of(unsigned char sample) {
  switch (sample) {
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_UINT16: return 2;
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT: return 4;
    case HV2_SAMPLE_DOUBLE: return 8;
    default: return 1;
  }
}

// A deterministic value for band b of pixel (x, y), kept inside the sample type's range.
void put_sample(unsigned char *p, unsigned char sample, unsigned char pixel, unsigned x, unsigned y, unsigned b) {
  // In the 300 x 200 variants the largest value of a one-band image is 299 * 7 + 199 * 3 = 2690; a
  // fourth band adds 150. The ranges below rest on this.
  const unsigned v = x * 7 + y * 3 + b * 50;
  switch (sample) {
    // Blocks 3 pixels wide and 2 high, one block in three set: x 0 to 2 gives 1 in the top rows, x
    // 3 to 8 gives 0.
    case HV2_SAMPLE_1_BIT: *p = ((x / 3 + y / 2) % 3 == 0) ? 1 : 0; break;
    // Gives -100 to 99. The cast to int comes before the subtraction because v is unsigned and
    // would wrap below zero.
    case HV2_SAMPLE_INT8: *reinterpret_cast<int8_t *>(p) = static_cast<int8_t>(static_cast<int>(v % 200) - 100); break;
    case HV2_SAMPLE_UINT8:
      *p = pixel == HV2_PIXEL_PALETTE ? static_cast<unsigned char>((x / 10 + y / 10) % 4)
                                      : static_cast<unsigned char>(v & 255);
      break;
    // Gives -30000 to 29999: for v = 2690 the product 99530 leaves 39530, stored as 9530. memcpy
    // puts it into the byte buffer in native byte order without needing an aligned pointer.
    case HV2_SAMPLE_INT16: {
      int16_t s = static_cast<int16_t>(static_cast<int>(v * 37 % 60000) - 30000);
      std::memcpy(p, &s, 2);
      break;
    }
    // Wraps within 16 bits: v = 311 gives 65621, stored as 85.
    case HV2_SAMPLE_UINT16: {
      uint16_t s = static_cast<uint16_t>(v * 211 % 65536);
      std::memcpy(p, &s, 2);
      break;
    }
    // Runs from -50000000 to 219008070 at v = 2690. The signed product fits up to v = 21474, so a
    // much larger image needs a smaller factor.
    case HV2_SAMPLE_INT32: {
      int32_t s = static_cast<int32_t>(v) * 100003 - 50000000;
      std::memcpy(p, &s, 4);
      break;
    }
    // Unsigned arithmetic wraps by definition; this happens from v = 1074 on, so values with the
    // top bit set occur too.
    case HV2_SAMPLE_UINT32: {
      uint32_t s = v * 4000037u;
      std::memcpy(p, &s, 4);
      break;
    }
    // Steps of a quarter from -100 to 572.5 are exact in a float, so no rounding enters the
    // samples.
    case HV2_SAMPLE_FLOAT: {
      float s = static_cast<float>(v) * 0.25f - 100.0f;
      std::memcpy(p, &s, 4);
      break;
    }
    // Reached by the double type. Steps of an eighth are exact as well, from -1000 to -663.75 at v
    // = 2690.
    default: {
      double s = static_cast<double>(v) * 0.125 - 1000.0;
      std::memcpy(p, &s, 8);
      break;
    }
  }
}

// Makes a new palette on each call, which the caller must release or hand over. Its four entries
// match the indexes 0 to 3 that put_sample gives palette pixels.
hv2_palette *four_colours() {
  hv2_palette *p = hv2_create_palette(4);
  hv2_set_palette_color(p, 0, 255, 0, 0);
  hv2_set_palette_color(p, 1, 0, 255, 0);
  hv2_set_palette_color(p, 2, 0, 0, 255);
  hv2_set_palette_color(p, 3, 255, 255, 255);
  return p;
}

// The samples of a region of the whole image (w x h, `bands` interleaved).
std::vector<unsigned char> image_part(unsigned char sample, unsigned char pixel, unsigned char bands, unsigned x0,
                                      unsigned y0, unsigned w, unsigned h, unsigned full_w, unsigned full_h) {
  const size_t sb = bytes_of(sample);
  // Zero-filled because the loop skips positions outside the full image: the tile at x = 256 of a
  // 300-pixel-wide image has samples in 44 columns and zeros in the other 212.
  std::vector<unsigned char> out(static_cast<size_t>(w) * h * bands * sb, 0);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      for (unsigned b = 0; b < bands; ++b) {
        if (x0 + x >= full_w || y0 + y >= full_h) continue;
        // Offset of a sample in bytes: in a 256-wide tile of 16-bit RGB, band 2 of pixel (1, 1)
        // lies at ((256 + 1) * 3 + 2) * 2 = 1546. The value comes from the position in the full
        // image, so tiles, rows and the whole image agree on it.
        put_sample(&out[((static_cast<size_t>(y) * w + x) * bands + b) * sb], sample, pixel, x0 + x, y0 + y, b);
      }
  return out;
}

// Wraps a copy of the samples in a raster that the caller destroys; null when it cannot be
// created.
hv2_raster *raster_of(std::vector<unsigned char> samples, unsigned w, unsigned h, unsigned char sample,
                      unsigned char pixel, unsigned char bands) {
  auto *buf = static_cast<unsigned char *>(std::malloc(samples.size()));
  std::memcpy(buf, samples.data(), samples.size());
  hv2_palette *pal = pixel == HV2_PIXEL_PALETTE ? four_colours() : nullptr;
  hv2_raster *r =
      hv2_create_raster(w, h, sample, pixel, bands, buf, static_cast<int>(samples.size()), pal, nullptr, 0, nullptr);
  // The buffer and the palette are released here on failure alone; after a success they belong to
  // the raster, and freeing them here would leave it with dangling pointers.
  if (!r) {
    std::free(buf);
    hv2_destroy_palette(pal);
  }
  return r;
}

// The table in main fills these fields by position, so their order must match its rows.
struct Variant {
  // Stem of the .tif and .raw files and first word of the manifest line, so it must be unique and
  // hold no spaces.
  const char *name;
  unsigned char sample, pixel, bands, compression;
  int tiled;
  const char *kind;  // how the check compares pixels
  int geo;           // 0 plain, 1 GeoTIFF, 2 world file only, 3 GeoTIFF with world file
  int srid;
};

// Creates the destination that geo asks for, writes the image tile by tile or row by row, finishes
// the file, then saves the expected samples and the manifest line.
void write_variant(sqlite3 *db, const Variant &v) {
  // Neither side is a multiple of the tile size, so a tiled variant has two tiles, at x = 0 and x
  // = 256, and both reach past the image's edge.
  const unsigned w = 300, h = 200, tile = 256;
  hv2_palette *pal = v.pixel == HV2_PIXEL_PALETTE ? four_colours() : nullptr;
  const std::string path = g_dir + "/" + v.name + ".tif";
  // Upper-left corner and resolutions of the map the image shows.
  const double minx = v.srid == 4326 ? 10.0 : 500000.0, maxy = v.srid == 4326 ? 46.0 : 5000000.0;
  // The extent passed below follows from size times resolution: 300 * 2.5 makes 500000 to 500750,
  // and 300 * 0.001 makes 10 to 10.3 degrees.
  const double res = v.srid == 4326 ? 0.001 : 2.5;
  hv2_tiff_destination *d = nullptr;
  // Values 1 and 3 share the last branch, where the final argument asks for a world file with 3
  // alone.
  if (v.geo == 0)
    d = hv2_create_tiff_destination(path.c_str(), w, h, v.sample, v.pixel, v.bands, pal, v.compression, v.tiled, tile);
  else if (v.geo == 2)
    d = hv2_create_tiff_worldfile_destination(path.c_str(), w, h, v.sample, v.pixel, v.bands, pal, v.compression,
                                              v.tiled, tile, v.srid, minx, maxy - h * res, minx + w * res, maxy, res,
                                              res);
  else
    d = hv2_create_geotiff_destination(path.c_str(), db, w, h, v.sample, v.pixel, v.bands, pal, v.compression, v.tiled,
                                       tile, v.srid, minx, maxy - h * res, minx + w * res, maxy, res, res, v.geo == 3);
  // Released before the null test, so that the early return does not leak it.
  hv2_destroy_palette(pal);
  // Leaves before the manifest line, so the manifest does not name a file that was never created.
  if (!d) return fail(std::string("cannot create ") + v.name);
  if (v.tiled) {
    for (unsigned y = 0; y < h; y += tile)
      for (unsigned x = 0; x < w; x += tile) {
        hv2_raster *r = raster_of(image_part(v.sample, v.pixel, v.bands, x, y, tile, tile, w, h), tile, tile, v.sample,
                                  v.pixel, v.bands);
        // The writer takes the row before the column, the reverse of image_part. A raster that
        // could not be made is reported without being passed on, and the loop goes on to the next
        // tile.
        if (!r || hv2_write_tiff_tile(d, r, y, x) != 0) fail(std::string("tile of ") + v.name);
        hv2_destroy_raster(r);
      }
  } else {
    // One raster of a single row per call, from the top row down.
    for (unsigned y = 0; y < h; ++y) {
      hv2_raster *r =
          raster_of(image_part(v.sample, v.pixel, v.bands, 0, y, w, 1, w, h), w, 1, v.sample, v.pixel, v.bands);
      if (!r || hv2_write_tiff_scanlines(d, r, y) != 0) fail(std::string("row of ") + v.name);
      hv2_destroy_raster(r);
    }
  }
  if ((v.geo == 2 || v.geo == 3) && hv2_write_tiff_worldfile(d) != 0) fail(std::string("world file of ") + v.name);
  if (hv2_finish_tiff_destination(d) != 0) fail(std::string("finishing ") + v.name);
  hv2_destroy_tiff_destination(d);
  // Made for the image without the tiles' padding: 360000 bytes for 16-bit RGB, 60000 for bilevel
  // at a byte per pixel.
  const std::vector<unsigned char> all = image_part(v.sample, v.pixel, v.bands, 0, 0, w, h, w, h);
  save(std::string(v.name) + ".raw", all.data(), all.size());
  // Written as name, width, height, kind, geo, srid, tiled: geo_utm_strip gives "geo_utm_strip 300
  // 200 rgb8 3 32632 0".
  std::fprintf(g_manifest, "%s %u %u %s %d %d %d\n", v.name, w, h, v.kind, v.geo, v.srid, v.tiled);
}

// Runs the encoders that return a whole file in memory, collects their results, then saves each
// with its source pixels.
void memory_encoders(sqlite3 *db) {
  const unsigned w = 64, h = 48;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3), few(rgb.size()), gray(static_cast<size_t>(w) * h);
  // The rgb image has 1792 different colours, far more than an 8-bit palette holds, while few has
  // five, its red running 0, 60, 120, 180, 240.
  for (unsigned i = 0; i < w * h; ++i) {
    rgb[3 * i] = static_cast<unsigned char>(i), rgb[3 * i + 1] = static_cast<unsigned char>(i / 7);
    rgb[3 * i + 2] = static_cast<unsigned char>(i * 3);
    few[3 * i] = static_cast<unsigned char>((i % 5) * 60), few[3 * i + 1] = 10, few[3 * i + 2] = 255;
    gray[i] = static_cast<unsigned char>(i * 5);
  }
  struct Out {
    const char *name;
    int rc;
    unsigned char *blob;
    int size;
    // Points at one of the vectors above, which outlive the list.
    const std::vector<unsigned char> *raw;
    const char *kind;
  };
  std::vector<Out> outs;
  // Reused by each call, so a result must be put in the list before the next call overwrites the
  // pointer.
  unsigned char *blob = nullptr;
  int size = 0;
  int rc = hv2_encode_rgb_tiff(w, h, rgb.data(), &blob, &size);
  outs.push_back({"mem_rgb", rc, blob, size, &rgb, "rgb8"});
  rc = hv2_encode_rgb_tiff(w, h, few.data(), &blob, &size);
  outs.push_back({"mem_palette", rc, blob, size, &few, "rgb8"});
  rc = hv2_encode_gray_tiff(w, h, gray.data(), &blob, &size);
  outs.push_back({"mem_gray", rc, blob, size, &gray, "gray8"});
  // Bounds are minx, miny, maxx, maxy: 160 / 64 and 120 / 48 both give square pixels of 2.5.
  rc = hv2_encode_rgb_geotiff(w, h, db, 500000, 4999880, 500160, 5000000, 32632, rgb.data(), &blob, &size);
  outs.push_back({"mem_rgb_geo", rc, blob, size, &rgb, "rgb8"});
  rc = hv2_encode_gray_geotiff(w, h, db, 10, 45.952, 10.064, 46, 4326, gray.data(), &blob, &size);
  outs.push_back({"mem_gray_geo", rc, blob, size, &gray, "gray8"});
  rc = hv2_encode_rgb_geotiff(w, h, db, few.data() ? 10 : 0, 45.952, 10.064, 46, 4326, few.data(), &blob, &size);
  outs.push_back({"mem_palette_geo", rc, blob, size, &few, "rgb8"});
  for (const Out &o : outs) {
    if (o.rc != 0) {
      fail(std::string("encoding ") + o.name);
      continue;
    }
    save(std::string(o.name) + ".tif", o.blob, o.size);
    save(std::string(o.name) + ".raw", o.raw->data(), o.raw->size());
    hv2_free(o.blob);
    // The name decides the last fields: mem_rgb_geo gives 1 32632 and mem_palette_geo gives 1
    // 4326, so a new entry must be named to suit.
    std::fprintf(g_manifest, "%s %u %u %s %d %d 0\n", o.name, w, h, o.kind, std::strstr(o.name, "geo") ? 1 : 0,
                 std::strstr(o.name, "rgb_geo") ? 32632 : 4326);
  }
  // CCITT Group 4: one tile of bilevel pixels.
  const unsigned fw = 96, fh = 64;
  std::vector<unsigned char> bits(static_cast<size_t>(fw) * fh);
  for (unsigned y = 0; y < fh; ++y)
    for (unsigned x = 0; x < fw; ++x)
      bits[y * fw + x] = ((x - 48) * (x - 48) + (y - 32) * (y - 32) < 600) || x % 17 == 0;
  // This encoder signals success with 1, where the ones above use 0.
  if (hv2_encode_fax4(bits.data(), fw, fh, &blob, &size) != 1) return fail("fax4");
  save("mem_fax4.tif", blob, size);
  save("mem_fax4.raw", bits.data(), bits.size());
  hv2_free(blob);
  std::fprintf(g_manifest, "mem_fax4 %u %u bilevel 0 0 1\n", fw, fh);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tiff_probe <output folder>\n");
    return 2;
  }
  g_dir = argv[1];
  // fopen creates no folders, so the output folder must exist already.
  g_manifest = std::fopen((g_dir + "/manifest.txt").c_str(), "w");
  if (!g_manifest) return 1;
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  // Defines the two srids that the georeferenced images use.
  const char *schema =
      "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, ref_sys_name TEXT, proj4text TEXT);"
      "INSERT INTO spatial_ref_sys VALUES (4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs ');"
      "INSERT INTO spatial_ref_sys VALUES (32632, 'WGS 84 / UTM zone 32N',"
      " '+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs ');";
  if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;

  // The kind must suit the compression: the JPEG rows carry a _lossy kind, since their pixels do
  // not come back exactly.
  const Variant variants[] = {
      {"rgb_strip_none", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 0, "rgb8", 0, 0},
      {"rgb_strip_jpeg", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG, 0, "rgb8_lossy", 0, 0},
      {"rgb_strip_lzw", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_LZW, 0, "rgb8", 0, 0},
      {"rgb_tile_deflate", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE, 1, "rgb8", 0, 0},
      {"rgb_tile_lzma", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_LZMA, 1, "rgb8", 0, 0},
      {"rgb16_tile_deflate", HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE, 1, "planar16", 0, 0},
      {"gray_strip_deflate", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_DEFLATE, 0, "gray8", 0, 0},
      {"gray_tile_jpeg", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG, 1, "gray8_lossy", 0, 0},
      {"palette_strip_lzw", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_LZW, 0, "palette", 0, 0},
      {"palette_tile_none", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_NONE, 1, "palette", 0, 0},
      {"mono_strip_fax4", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX4, 0, "bilevel", 0, 0},
      {"mono_strip_fax3", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX3, 0, "bilevel", 0, 0},
      {"mono_tile_none", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_NONE, 1, "bilevel", 0, 0},
      {"int8_strip_none", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE, 0, "int8", 0, 0},
      {"int16_strip_lzw", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_LZW, 0, "int16", 0, 0},
      {"uint16_tile_lzma", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_LZMA, 1, "uint16", 0, 0},
      {"int32_strip_deflate", HV2_SAMPLE_INT32, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, 0, "int32", 0, 0},
      {"uint32_tile_none", HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE, 1, "uint32", 0, 0},
      {"float_tile_deflate", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, 1, "float32", 0, 0},
      {"double_strip_none", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE, 0, "float64", 0, 0},
      {"multi4_tile_lzw", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, HV2_COMPRESSION_LZW, 1, "planar8", 0, 0},
      {"multi2_tile_none", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 2, HV2_COMPRESSION_NONE, 1, "planar8", 0, 0},
      {"geo_utm_strip", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_LZW, 0, "rgb8", 3, 32632},
      {"geo_wgs84_tile", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_DEFLATE, 1, "gray8", 1, 4326},
      {"worldfile_only", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE, 0, "rgb8", 2, 32632},
  };
  for (const Variant &v : variants) write_variant(db, v);
  memory_encoders(db);
  sqlite3_close(db);
  // Closing writes out the buffered manifest lines.
  std::fclose(g_manifest);
  return g_ok ? 0 : 1;
}
