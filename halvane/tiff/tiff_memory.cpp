// The growable memory stream under libtiff, the TIFF decoder and the in-memory encoders.
#include <geotiff.h>
#include <sqlite3.h>
#include <xtiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halvane/raster/call_report_internal.h"
#include "halvane/tiff/tiff_internal.h"

namespace {

using halvane::tiff::open_memory;

constexpr uint64_t kPositionLimit = 0x7FFFFFFFu;
constexpr int32_t kGrowthStep = 1024;
// Images decoded in memory come from servers; refuse sizes no map tile has rather than
// allocate what a few forged header bytes ask for.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 26;

hv2_memory_tiff encoding_stream() { return hv2_memory_tiff{nullptr, kGrowthStep, 0, 0, 0}; }

// An encoding stream whose buffer already holds `expected` bytes, zeroed (a seek past the end
// leaves zeros behind), so that writing an image of about that size never grows it step by
// step. Without the memory the stream starts empty and grows as it is written.
hv2_memory_tiff reserved_stream(uint64_t expected) {
  hv2_memory_tiff stream = encoding_stream();
  if (expected == 0 || expected > kPositionLimit) return stream;
  stream.buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(expected), 1));
  if (stream.buffer != nullptr) stream.allocated = expected;
  return stream;
}

// Room for the header, the directory with its two strip arrays, a colour map and the GeoTIFF
// keys of one image besides its pixel bytes.
uint64_t expected_file_size(uint64_t image_bytes, unsigned int height) {
  return image_bytes + 8 * static_cast<uint64_t>(height) + 16384;
}

hv2_memory_tiff decoding_stream(const unsigned char *blob, int size) {
  return hv2_memory_tiff{const_cast<unsigned char *>(blob), kGrowthStep, static_cast<uint64_t>(size),
                         static_cast<uint64_t>(size), 0};
}

// Common image tags of the three put steps.
bool put_common_tags(TIFF *tif, unsigned int width, unsigned int height) {
  return TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) && TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0) && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
         TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
}

struct Palette {
  unsigned char r[256], g[256], b[256];
  int count = 0;
};

bool build_rgb_palette(unsigned int width, unsigned int height, const unsigned char *rgb, Palette *pal) {
  pal->count = 0;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char *p = rgb + 3 * i;
    bool found = false;
    for (int k = 0; k < pal->count; ++k)
      if (pal->r[k] == p[0] && pal->g[k] == p[1] && pal->b[k] == p[2]) {
        found = true;
        break;
      }
    if (found) continue;
    if (pal->count == 256) return false;
    pal->r[pal->count] = p[0], pal->g[pal->count] = p[1], pal->b[pal->count] = p[2];
    ++pal->count;
  }
  return true;
}

enum class Kind { Rgb, Palette, Gray };

// The classic header before the first strip of a file written from its start.
constexpr uint64_t kHeaderBytes = 8;

// Writes each row of `pixels` as its own uncompressed strip.
bool put_raw_rows(TIFF *tif, const unsigned char *pixels, size_t row_bytes, unsigned int height) {
  for (unsigned int y = 0; y < height; ++y) {
    // libtiff takes a non-const pointer but only reads the row.
    auto *row = const_cast<unsigned char *>(pixels + static_cast<size_t>(y) * row_bytes);
    if (TIFFWriteRawStrip(tif, y, row, static_cast<tmsize_t>(row_bytes)) != static_cast<tmsize_t>(row_bytes))
      return false;
  }
  return true;
}

// Writes each row as its own strip where the row already is: the stream's buffer holds the rows
// one after the other from the end of the header, and libtiff appends each strip at the end of
// what is written, so every strip is written onto itself. A strip placed anywhere else would
// overwrite rows not yet written: that fails the image.
bool put_rows_in_place(TIFF *tif, const hv2_memory_tiff *stream, size_t row_bytes, unsigned int height) {
  for (unsigned int y = 0; y < height; ++y) {
    const uint64_t at = kHeaderBytes + static_cast<uint64_t>(y) * row_bytes;
    if (stream->size != at || stream->allocated <= at + row_bytes) return false;
    if (TIFFWriteRawStrip(tif, y, stream->buffer + at, static_cast<tmsize_t>(row_bytes)) !=
            static_cast<tmsize_t>(row_bytes) ||
        TIFFGetStrileOffset(tif, y) != at)
      return false;
  }
  return true;
}

// Writes the image of `pixels`; with no pixels, the gray or RGB rows already sit in `in_place`,
// the stream being written, right after the header.
bool put_image(TIFF *tif, Kind kind, const unsigned char *pixels, unsigned int width, unsigned int height,
               const Palette *pal, const hv2_memory_tiff *in_place) {
  if (!put_common_tags(tif, width, height)) return false;
  const uint16_t spp = kind == Kind::Rgb ? 3 : 1;
  const uint16_t photometric = kind == Kind::Rgb       ? PHOTOMETRIC_RGB
                               : kind == Kind::Palette ? PHOTOMETRIC_PALETTE
                                                       : PHOTOMETRIC_MINISBLACK;
  if (!TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) || !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) ||
      !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric))
    return false;
  if (kind == Kind::Palette) {
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    for (int i = 0; i < pal->count; ++i) {
      red[i] = static_cast<uint16_t>(pal->r[i] << 8);
      green[i] = static_cast<uint16_t>(pal->g[i] << 8);
      blue[i] = static_cast<uint16_t>(pal->b[i] << 8);
    }
    if (!TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data())) return false;
  }
  if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) || !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1))
    return false;
  const tmsize_t line = TIFFScanlineSize(tif);
  // Palette images are built from RGB input: three bytes a pixel in, one index out.
  const size_t in_row = static_cast<size_t>(width) * (kind == Kind::Gray ? 1 : 3);
  const size_t out_row = static_cast<size_t>(width) * (kind == Kind::Rgb ? 3 : 1);
  if (line <= 0 || static_cast<size_t>(line) < out_row) return false;
  // Without compression a strip of one row is the row's own bytes: the gray and RGB rows go
  // from the caller's buffer straight to the stream.
  if (kind != Kind::Palette && static_cast<size_t>(line) == out_row)
    return in_place != nullptr ? put_rows_in_place(tif, in_place, out_row, height)
                               : put_raw_rows(tif, pixels, out_row, height);
  if (pixels == nullptr) return false;
  std::vector<unsigned char> row(static_cast<size_t>(line), 0);
  for (unsigned int y = 0; y < height; ++y) {
    const unsigned char *src = pixels + static_cast<size_t>(y) * in_row;
    if (kind == Kind::Palette) {
      for (unsigned int x = 0; x < width; ++x) {
        const unsigned char *p = src + 3 * x;
        unsigned char index = 0;
        for (int k = 0; k < pal->count; ++k)
          if (pal->r[k] == p[0] && pal->g[k] == p[1] && pal->b[k] == p[2]) {
            index = static_cast<unsigned char>(k);
            break;
          }
        row[x] = index;
      }
    } else {
      std::memcpy(row.data(), src, out_row);
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return true;
}

bool valid_size(unsigned int width, unsigned int height) {
  return width >= 1 && width <= 65535 && height >= 1 && height <= 65535;
}

// Hands the finished stream out when the file was completed, else frees it.
int hand_out(hv2_memory_tiff *stream, bool ok, unsigned char **blob, int *blob_size) {
  if (!ok || stream->size == 0 || stream->size > stream->allocated || stream->size > 0x7FFFFFFF) {
    std::free(stream->buffer);
    return -1;
  }
  *blob = stream->buffer;
  *blob_size = static_cast<int>(stream->size);
  return 0;
}

// Bytes of the image data the file will hold.
uint64_t image_bytes(Kind kind, unsigned int width, unsigned int height) {
  return static_cast<uint64_t>(width) * height * (kind == Kind::Rgb ? 3 : 1);
}

// Writes the image into `stream`, which it takes over: handed out as the file or freed.
int encode(hv2_memory_tiff stream, Kind kind, unsigned int width, unsigned int height, const unsigned char *pixels,
           const Palette *pal, bool in_place, unsigned char **blob, int *blob_size) {
  TIFF *tif = open_memory(&stream, "w", false);
  if (!tif) {
    std::free(stream.buffer);
    return -1;
  }
  bool ok = put_image(tif, kind, pixels, width, height, pal, in_place ? &stream : nullptr);
  // The directory is written here: a failed write is a failed encoding.
  ok = ok && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  return hand_out(&stream, ok, blob, blob_size);
}

struct GeoBox {
  sqlite3 *db;
  double minx, miny, maxx, maxy;
  int srid;
};

// The GeoTIFF form of encode(), with the same ownership of the stream.
int encode_geo(hv2_memory_tiff stream, Kind kind, unsigned int width, unsigned int height, const GeoBox &geo,
               const unsigned char *pixels, const Palette *pal, bool in_place, unsigned char **blob, int *blob_size) {
  char *name = nullptr, *proj4 = nullptr;
  if (geo.db) hv2_lookup_srs(geo.db, geo.srid, &name, &proj4);
  if (!name || !proj4) {
    std::free(name);
    std::free(proj4);
    std::free(stream.buffer);
    return -1;
  }
  const double horz = (geo.maxx - geo.minx) / static_cast<uint16_t>(width);
  const double vert = (geo.maxy - geo.miny) / static_cast<uint16_t>(height);
  TIFF *tif = open_memory(&stream, "w", true);
  if (!tif) {
    std::free(stream.buffer);
    std::free(name);
    std::free(proj4);
    return -1;
  }
  GTIF *gtif = GTIFNew(tif);
  bool ok = gtif &&
            halvane::tiff::write_geotiff_keys(tif, gtif, horz, vert, geo.minx, geo.maxy, geo.srid, name, proj4) &&
            put_image(tif, kind, pixels, width, height, pal, in_place ? &stream : nullptr);
  ok = ok && TIFFFlush(tif) == 1;
  if (gtif) GTIFFree(gtif);
  XTIFFClose(tif);
  std::free(name);
  std::free(proj4);
  return hand_out(&stream, ok, blob, blob_size);
}

// A new stream for a copy of the image's rows.
hv2_memory_tiff copying_stream(Kind kind, unsigned int width, unsigned int height) {
  return reserved_stream(expected_file_size(image_bytes(kind, width, height), height));
}

// Turns a buffer of `bytes` pixel bytes into the stream of a file being written in it: the rows
// move up past the header, the rest is zeroed. False (the buffer untouched) without the memory.
bool adopt_stream(unsigned char *pixels, uint64_t bytes, unsigned int height, hv2_memory_tiff *stream) {
  const uint64_t total = expected_file_size(bytes, height);
  if (total > kPositionLimit) return false;
  auto *buffer = static_cast<unsigned char *>(std::realloc(pixels, static_cast<size_t>(total)));
  if (buffer == nullptr) return false;
  std::memmove(buffer + kHeaderBytes, buffer, static_cast<size_t>(bytes));
  std::memset(buffer, 0, kHeaderBytes);
  std::memset(buffer + kHeaderBytes + bytes, 0, static_cast<size_t>(total - kHeaderBytes - bytes));
  *stream = encoding_stream();
  stream->buffer = buffer;
  stream->allocated = total;
  return true;
}

int encode_any(Kind kind, unsigned int width, unsigned int height, const GeoBox *geo, const unsigned char *pixels,
               const Palette *pal, unsigned char **blob, int *blob_size) {
  const hv2_memory_tiff stream = copying_stream(kind, width, height);
  return geo ? encode_geo(stream, kind, width, height, *geo, pixels, pal, false, blob, blob_size)
             : encode(stream, kind, width, height, pixels, pal, false, blob, blob_size);
}

// The RGB encoders: a palette image when the colours fit one, else RGB.
int encode_rgb(unsigned int width, unsigned int height, const GeoBox *geo, const unsigned char *rgb,
               unsigned char **blob, int *blob_size) {
  Palette pal;
  if (build_rgb_palette(width, height, rgb, &pal))
    return encode_any(Kind::Palette, width, height, geo, rgb, &pal, blob, blob_size);
  return encode_any(Kind::Rgb, width, height, geo, rgb, nullptr, blob, blob_size);
}

// The body of hv2_decode_tiff: an image of up to kMaxDecodedPixels (and `max_pixels`, when it
// is less) as 8-bit RGB with a mask where it is transparent. Empty input goes to libtiff too,
// which names it ("Cannot read TIFF header"). Refusals say why through the message sink.
hv2_raster *decode_tiff(const unsigned char *blob, int blob_size, uint64_t max_pixels) {
  if (blob_size < 0 || (blob == nullptr && blob_size > 0)) {
    hv2_call_message("no image bytes given");
    return nullptr;
  }
  hv2_memory_tiff stream = decoding_stream(blob, blob_size);
  TIFF *tif = open_memory(&stream, "r", false);
  if (!tif) return nullptr;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (valid_size(width, height) && pixels <= kMaxDecodedPixels && pixels > max_pixels) {
    hv2_call_messagef("an image of %u x %u pixels is beyond the %llu pixels asked for", static_cast<unsigned>(width),
                      static_cast<unsigned>(height), static_cast<unsigned long long>(max_pixels));
    TIFFClose(tif);
    return nullptr;
  }
  if (!valid_size(width, height) || pixels > kMaxDecodedPixels) {
    if (width == 0 || height == 0)
      hv2_call_messagef("the image is %u x %u pixels: it has none", static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
    else
      hv2_call_messagef("an image of %u x %u pixels is beyond the 65535 pixels a side and %llu pixels decoded here",
                        static_cast<unsigned>(width), static_cast<unsigned>(height),
                        static_cast<unsigned long long>(kMaxDecodedPixels));
    TIFFClose(tif);
    return nullptr;
  }
  // The image is read one band of rows at a time (whole strips or rows of tiles, 16 rows or
  // more), as TIFFReadRGBAImage reads it (the same checks and words, each band bottom row
  // first), and the thread's abort flag is looked at between bands.
  char emsg[1024] = "";
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 1, emsg)) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", emsg);
    TIFFClose(tif);
    return nullptr;
  }
  uint32_t unit = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  if (unit == 0 || unit > height) unit = height;
  const uint32_t band = std::min<uint32_t>(height, unit * ((16 + unit - 1) / unit));
  auto *words = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(band) * width * 4));
  auto *rgb = static_cast<unsigned char *>(std::malloc(pixels * 3));
  auto *mask = static_cast<unsigned char *>(std::malloc(pixels));
  if (!words || !rgb || !mask) {
    hv2_call_message("no memory for the decoded image");
    TIFFRGBAImageEnd(&img);
    TIFFClose(tif);
    std::free(words);
    std::free(rgb);
    std::free(mask);
    return nullptr;
  }
  // Each band comes flipped to bottom row first, unless the file itself runs bottom up.
  const bool bottom_up = img.orientation == ORIENTATION_BOTLEFT || img.orientation == ORIENTATION_BOTRIGHT ||
                         img.orientation == ORIENTATION_LEFTBOT || img.orientation == ORIENTATION_RIGHTBOT;
  bool any_transparent = false;
  bool read_ok = true;
  for (uint32_t top = 0; read_ok && top < height; top += band) {
    if (hv2_codec_aborted()) {
      hv2_call_message("the decode was aborted");
      read_ok = false;
      break;
    }
    const uint32_t rows = std::min(band, height - top);
    img.row_offset = static_cast<int>(top);
    img.col_offset = 0;
    // TIFFRGBAImageGet says why an image it cannot convert is refused (through the handler).
    if (!TIFFRGBAImageGet(&img, words, width, rows)) {
      read_ok = false;
      break;
    }
    for (uint32_t i = 0; i < rows; ++i) {
      const uint32_t *src = words + static_cast<size_t>(i) * width;
      const size_t out_row = static_cast<size_t>(bottom_up ? height - 1 - (top + i) : top + rows - 1 - i) * width;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t w = src[x];
        unsigned char *p = rgb + 3 * (out_row + x);
        p[0] = static_cast<unsigned char>(TIFFGetR(w));
        p[1] = static_cast<unsigned char>(TIFFGetG(w));
        p[2] = static_cast<unsigned char>(TIFFGetB(w));
        const bool opaque = TIFFGetA(w) >= 128;
        mask[out_row + x] = opaque ? 1 : 0;
        any_transparent = any_transparent || !opaque;
      }
    }
  }
  TIFFRGBAImageEnd(&img);
  TIFFClose(tif);
  if (!read_ok) {
    std::free(words);
    std::free(rgb);
    std::free(mask);
    return nullptr;
  }
  std::free(words);
  if (!any_transparent) {
    std::free(mask);
    mask = nullptr;
  }
  hv2_raster *raster = hv2_create_raster(width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, rgb,
                                         static_cast<int>(pixels * 3), nullptr, mask,
                                         mask ? static_cast<int>(pixels) : 0, nullptr);
  if (!raster) {
    std::free(rgb);
    std::free(mask);
  }
  return raster;
}

// The body of hv2_decode_fax4_tile: the tile hv2_encode_fax4 writes (one tile as large as the
// image, 1-bit min-is-white samples) as one byte a pixel. Refusals say why through the message
// sink, libtiff's in its own words.
int decode_fax4_tile(const unsigned char *blob, int blob_size, unsigned int *width, unsigned int *height,
                     unsigned char **pixels, int *pixels_size) {
  if (!width || !height || !pixels || !pixels_size) {
    hv2_call_message("missing output argument");
    return -1;
  }
  if (blob_size < 0 || (blob == nullptr && blob_size > 0)) {
    hv2_call_message("no tile bytes given");
    return -1;
  }
  hv2_memory_tiff stream = decoding_stream(blob, blob_size);
  TIFF *tif = open_memory(&stream, "r", false);
  if (!tif) return -1;
  struct Closer {
    TIFF *tif;
    ~Closer() { TIFFClose(tif); }
  } closer{tif};
  uint32_t w = 0, h = 0, tw = 0, th = 0;
  uint16_t bits = 0, spp = 0, format = 0, planar = 0, photometric = 0, compression = 0;
  if (!TIFFIsTiled(tif)) {
    hv2_call_message("the TIFF is not tiled");
    return -1;
  }
  // Each tag libtiff has no value for (not even its default) is named.
  const struct {
    uint32_t tag;
    const char *name;
    void *value;
  } fields[] = {
      {TIFFTAG_IMAGEWIDTH, "ImageWidth", &w},
      {TIFFTAG_IMAGELENGTH, "ImageLength", &h},
      {TIFFTAG_TILEWIDTH, "TileWidth", &tw},
      {TIFFTAG_TILELENGTH, "TileLength", &th},
      {TIFFTAG_BITSPERSAMPLE, "BitsPerSample", &bits},
      {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel", &spp},
      {TIFFTAG_SAMPLEFORMAT, "SampleFormat", &format},
      {TIFFTAG_PLANARCONFIG, "PlanarConfiguration", &planar},
      {TIFFTAG_PHOTOMETRIC, "Photometric", &photometric},
      {TIFFTAG_COMPRESSION, "Compression", &compression},
  };
  for (const auto &f : fields)
    if (!TIFFGetField(tif, f.tag, f.value)) {
      hv2_call_messagef("the TIFF has no %s", f.name);
      return -1;
    }
  if (tw != w || th != h) {
    hv2_call_messagef("the image of %u x %u pixels is not one tile (tiles of %u x %u)", static_cast<unsigned>(w),
                      static_cast<unsigned>(h), static_cast<unsigned>(tw), static_cast<unsigned>(th));
    return -1;
  }
  if (compression != COMPRESSION_CCITTFAX4 || bits != 1 || spp != 1 || format != 1 || planar != 1 ||
      photometric != PHOTOMETRIC_MINISWHITE) {
    hv2_call_messagef(
        "the tile is not 1-bit min-is-white CCITT Group 4 (compression %u, %u-bit samples, %u per pixel, sample "
        "format %u, planar configuration %u, photometric %u)",
        static_cast<unsigned>(compression), static_cast<unsigned>(bits), static_cast<unsigned>(spp),
        static_cast<unsigned>(format), static_cast<unsigned>(planar), static_cast<unsigned>(photometric));
    return -1;
  }
  if (!valid_size(w, h)) {
    hv2_call_messagef("a tile of %u x %u pixels is outside 1 ... 65535 a side", static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
    return -1;
  }
  const size_t row_bytes = (static_cast<size_t>(w) + 7) / 8;
  const tmsize_t tile_size = TIFFTileSize(tif);
  if (tile_size <= 0 || static_cast<uint64_t>(tile_size) < static_cast<uint64_t>(row_bytes) * h) {
    hv2_call_messagef("libtiff sizes the tile at %lld bytes, fewer than its %llu rows need",
                      static_cast<long long>(tile_size), static_cast<unsigned long long>(row_bytes * h));
    return -1;
  }
  std::vector<unsigned char> tile(static_cast<size_t>(tile_size), 0);
  // A failed read says why through libtiff's error handler. The Group 4 decoder goes on past the
  // code words it cannot read, with an error for each: a tile it met one in is damaged.
  halvane::tiff::clear_reason();
  if (TIFFReadTile(tif, tile.data(), 0, 0, 0, 0) < 0 || !halvane::tiff::last_libtiff_error().empty()) return -1;
  const size_t count = static_cast<size_t>(w) * h;
  auto *out = static_cast<unsigned char *>(std::malloc(count));
  if (!out) {
    hv2_call_message("no memory for the decoded tile");
    return -1;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] = (tile[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
  *width = w;
  *height = h;
  *pixels = out;
  *pixels_size = static_cast<int>(count);
  return 0;
}

}  // namespace

namespace halvane::tiff {

hv2_raster *decode_tiff_limited(const unsigned char *blob, int blob_size, uint64_t max_pixels) {
  return decode_tiff(blob, blob_size, max_pixels);
}

int encode_tiff_in_place(bool rgb, unsigned int width, unsigned int height, unsigned char *pixels, sqlite3 *db,
                         double minx, double miny, double maxx, double maxy, int srid, unsigned char **blob,
                         int *blob_size) {
  if (!pixels) return -1;
  if (!blob || !blob_size || !valid_size(width, height) || (srid > 0 && !db)) {
    std::free(pixels);
    return -1;
  }
  const GeoBox box{db, minx, miny, maxx, maxy, srid};
  const GeoBox *geo = srid > 0 ? &box : nullptr;
  Palette pal;
  if (rgb && build_rgb_palette(width, height, pixels, &pal)) {
    // One index a pixel: the file is smaller than the rows and is built aside.
    const int rc = encode_any(Kind::Palette, width, height, geo, pixels, &pal, blob, blob_size);
    std::free(pixels);
    return rc;
  }
  const Kind kind = rgb ? Kind::Rgb : Kind::Gray;
  hv2_memory_tiff stream;
  if (!adopt_stream(pixels, image_bytes(kind, width, height), height, &stream)) {
    std::free(pixels);
    return -1;
  }
  return geo ? encode_geo(stream, kind, width, height, *geo, nullptr, nullptr, true, blob, blob_size)
             : encode(stream, kind, width, height, nullptr, nullptr, true, blob, blob_size);
}

}  // namespace halvane::tiff

extern "C" {

int64_t hv2_memory_tiff_read(void *handle, void *data, int64_t n) {
  auto *s = static_cast<hv2_memory_tiff *>(handle);
  if (!s || !data || n <= 0 || s->position >= s->size) return 0;
  // Never past the bytes held, even after a seek beyond them.
  uint64_t limit = s->size < s->allocated ? s->size : s->allocated;
  if (s->position >= limit || !s->buffer) return 0;
  uint64_t count = limit - s->position;
  if (count > static_cast<uint64_t>(n)) count = static_cast<uint64_t>(n);
  std::memcpy(data, s->buffer + s->position, count);
  s->position += count;
  return static_cast<int64_t>(count);
}

int hv2_memory_tiff_grow(hv2_memory_tiff *s, uint64_t wanted) {
  if (!s) return -1;
  const uint64_t step = s->growth_step > 0 ? static_cast<uint64_t>(s->growth_step) : 1024;
  if (wanted > kPositionLimit + step) return -1;
  uint64_t target = s->allocated;
  while (target <= wanted) target += step;
  if (target == s->allocated) return 0;
  auto *bigger = static_cast<unsigned char *>(std::realloc(s->buffer, target));
  if (!bigger) return -1;
  std::memset(bigger + s->allocated, 0, target - s->allocated);
  s->buffer = bigger;
  s->allocated = target;
  return 0;
}

int64_t hv2_memory_tiff_write(void *handle, const void *data, int64_t n) {
  auto *s = static_cast<hv2_memory_tiff *>(handle);
  if (!s || n < 0 || (n > 0 && !data)) return -1;
  const uint64_t end = s->position + static_cast<uint64_t>(n);
  if (end > kPositionLimit) return -1;
  if (end >= s->allocated) hv2_memory_tiff_grow(s, end);
  if (end >= s->allocated) return -1;
  // Bytes already in place (a file built in the buffer that holds its image) stay where they are.
  if (n && s->buffer + s->position != data) std::memcpy(s->buffer + s->position, data, static_cast<size_t>(n));
  s->position = end;
  if (s->position > s->size) s->size = s->position;
  return n;
}

uint64_t hv2_memory_tiff_seek(void *handle, uint64_t offset, int whence) {
  auto *s = static_cast<hv2_memory_tiff *>(handle);
  if (!s) return static_cast<uint64_t>(-1);
  const int64_t delta = static_cast<int64_t>(offset);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<int64_t>(s->position);
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(s->size);
  // Both terms are below 2^63 in magnitude only when the offset is sane; check before adding.
  if ((delta > 0 && delta > static_cast<int64_t>(kPositionLimit)) ||
      (delta < 0 && delta < -static_cast<int64_t>(kPositionLimit)))
    return static_cast<uint64_t>(-1);
  const int64_t target = base + delta;
  if (target < 0 || target > static_cast<int64_t>(kPositionLimit)) return static_cast<uint64_t>(-1);
  s->position = static_cast<uint64_t>(target);
  if (s->position > s->size) s->size = s->position;
  return s->position;
}

int hv2_memory_tiff_close(void *) { return 0; }

uint64_t hv2_memory_tiff_size(void *handle) {
  auto *s = static_cast<hv2_memory_tiff *>(handle);
  return s ? s->size : 0;
}

int hv2_memory_tiff_map(void *, void **, uint64_t *) { return 0; }

void hv2_memory_tiff_unmap(void *, void *, uint64_t) {}

hv2_raster *hv2_decode_tiff(const unsigned char *blob, int blob_size) {
  return hv2_call_reported("hv2_decode_tiff", "not a TIFF image libtiff can read",
                           [&] { return decode_tiff(blob, blob_size, kMaxDecodedPixels); });
}

int hv2_encode_rgb_tiff(unsigned int width, unsigned int height, const unsigned char *rgb, unsigned char **blob,
                        int *blob_size) {
  if (!rgb || !blob || !blob_size || !valid_size(width, height)) return -1;
  return encode_rgb(width, height, nullptr, rgb, blob, blob_size);
}

int hv2_encode_rgb_geotiff(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                           double maxy, int srid, const unsigned char *rgb, unsigned char **blob, int *blob_size) {
  if (!rgb || !blob || !blob_size || !valid_size(width, height) || !db) return -1;
  const GeoBox geo{db, minx, miny, maxx, maxy, srid};
  return encode_rgb(width, height, &geo, rgb, blob, blob_size);
}

int hv2_encode_gray_tiff(unsigned int width, unsigned int height, const unsigned char *gray, unsigned char **blob,
                         int *blob_size) {
  if (!gray || !blob || !blob_size || !valid_size(width, height)) return -1;
  return encode_any(Kind::Gray, width, height, nullptr, gray, nullptr, blob, blob_size);
}

int hv2_encode_gray_geotiff(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                            double maxy, int srid, const unsigned char *gray, unsigned char **blob, int *blob_size) {
  if (!gray || !blob || !blob_size || !valid_size(width, height) || !db) return -1;
  const GeoBox geo{db, minx, miny, maxx, maxy, srid};
  return encode_any(Kind::Gray, width, height, &geo, gray, nullptr, blob, blob_size);
}

int hv2_encode_fax4(const unsigned char *pixels, unsigned int width, unsigned int height, unsigned char **blob,
                    int *blob_size) {
  if (!pixels || !blob || !blob_size || !valid_size(width, height)) return 0;
  hv2_memory_tiff stream = encoding_stream();
  TIFF *tif = open_memory(&stream, "w", false);
  if (!tif) return 0;
  bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) && TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0) && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, width) && TIFFSetField(tif, TIFFTAG_TILELENGTH, height);
  // TIFF tiles are multiples of 16 on both sides; libtiff would only warn.
  ok = ok && width % 16 == 0 && height % 16 == 0;
  const tmsize_t tile_size = ok ? TIFFTileSize(tif) : 0;
  const size_t row_bytes = width / 8;
  ok = ok && tile_size > 0 && static_cast<uint64_t>(tile_size) >= static_cast<uint64_t>(row_bytes) * height;
  std::vector<unsigned char> tile;
  if (ok) {
    tile.assign(static_cast<size_t>(tile_size), 0);
    for (unsigned int y = 0; y < height; ++y)
      for (unsigned int x = 0; x < width; ++x)
        if (pixels[static_cast<size_t>(y) * width + x] == 1)
          tile[y * row_bytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    ok = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
  }
  ok = ok && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  return hand_out(&stream, ok, blob, blob_size) == 0 ? 1 : 0;
}

int hv2_encode_fax4_tile(const hv2_raster *raster, unsigned char **blob, int *blob_size) {
  unsigned char sample = 0, pixel = 0, bands = 0;
  if (hv2_get_raster_type(raster, &sample, &pixel, &bands) != 0) return -1;
  if (sample != HV2_SAMPLE_1_BIT || pixel != HV2_PIXEL_MONOCHROME || bands != 1) return -1;
  unsigned int width = 0, height = 0;
  hv2_get_raster_size(raster, &width, &height);
  int size = 0;
  const unsigned char *pixels = hv2_get_raster_pixels(raster, &size);
  if (!pixels || static_cast<uint64_t>(size) != static_cast<uint64_t>(width) * height) return -1;
  return hv2_encode_fax4(pixels, width, height, blob, blob_size) == 1 ? 0 : -1;
}

int hv2_decode_fax4_tile(const unsigned char *blob, int blob_size, unsigned int *width, unsigned int *height,
                         unsigned char **pixels, int *pixels_size) {
  return hv2_call_reported("hv2_decode_fax4_tile", "not a CCITT Group 4 tile libtiff can read",
                           [&] { return decode_fax4_tile(blob, blob_size, width, height, pixels, pixels_size); });
}

}  // extern "C"
