// Reading rectangular regions of a TIFF origin and cutting them into coverage tiles.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/tiff/tiff_internal.h"
#include "halvane/tiff/tiff_origin_internal.h"

namespace {

using halvane::tiff::sample_size;

// A request for a rectangle of image pixels, handed by reference to the readers below. Rows and
// columns may reach past the image: the readers clip against the origin's width and height and
// leave the excess untouched. The palette is borrowed, may be null, and must outlive the read.
struct Region {
  uint32_t r0, c0, rows, cols;
  unsigned char sample, pixel, bands, conversion;
  const hv2_palette *palette;
};

// Lets unique_ptr close a TIFF handle on early returns and on exceptions alike; the planar
// scanline reader relies on this for the handle it opens for each band.
struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Whether the tile of h rows and w columns at (y, x) shares a pixel with the region.
bool overlaps(const Region &r, uint32_t y, uint32_t h, uint32_t x, uint32_t w) {
  // Last row and column of the tile, inclusive, in 64 bits so that a tile near the top of the
  // 32-bit range does not wrap. A tile of 256 rows at y = 256 ends at 511, so a region starting at
  // row 512 misses it, and so does one of rows 0 to 255, because 0 + 256 <= 256.
  const uint64_t y_end = static_cast<uint64_t>(y) + h - 1, x_end = static_cast<uint64_t>(x) + w - 1;
  if (static_cast<uint64_t>(r.r0) + r.rows <= y || y_end < r.r0) return false;
  if (static_cast<uint64_t>(r.c0) + r.cols <= x || x_end < r.c0) return false;
  return true;
}

// Half-open test: the start row and column belong to the region, start plus count does not. Pixels
// must pass it before their place in the buffer is computed, since row - r0 is unsigned and would
// wrap for a row above the region.
bool inside(const Region &r, uint64_t row, uint64_t col) {
  return row >= r.r0 && row < static_cast<uint64_t>(r.r0) + r.rows && col >= r.c0 &&
         col < static_cast<uint64_t>(r.c0) + r.cols;
}

// Bytes the RGBA readers write per pixel.
size_t rgba_bytes_written(const Region &r) {
  // Must agree with the number of bytes put_rgba_pixel stores in each branch.
  // read_region_from_file compares it with the size of a region pixel before any RGBA reader runs,
  // which keeps a three-byte write out of a one-byte pixel.
  switch (r.conversion) {
    case HV2_CONVERT_GRAYSCALE_TO_RGB:
    case HV2_CONVERT_PALETTE_TO_RGB: return 3;
    case 0: return r.pixel == HV2_PIXEL_RGB ? 3 : 1;
    default: return 1;
  }
}

// Turns one word of libtiff's RGBA raster into a pixel of the region. A conversion decides the
// result first; without one the pixel kind does. The pixel must have passed inside(). Bands are
// one byte wide here, so the offset counts bands and not sample sizes.
void put_rgba_pixel(const Region &r, uint32_t word, unsigned char *buffer, uint64_t row, uint64_t col) {
  const unsigned char R = static_cast<unsigned char>(TIFFGetR(word));
  const unsigned char G = static_cast<unsigned char>(TIFFGetG(word));
  const unsigned char B = static_cast<unsigned char>(TIFFGetB(word));
  unsigned char *p = buffer + static_cast<size_t>(r.bands) * ((row - r.r0) * r.cols + (col - r.c0));
  switch (r.conversion) {
    case HV2_CONVERT_RGB_TO_GRAYSCALE:
      // Weighted luminance, cut down to a whole number rather than rounded: R 200, G 100, B 50
      // gives 42.52 + 71.52 + 3.61 = 117.65, stored as 117.
      p[0] = static_cast<unsigned char>((0.2126 * R + 0.7152 * G) + 0.0722 * B);
      return;
    case HV2_CONVERT_GRAYSCALE_TO_RGB:
    case HV2_CONVERT_PALETTE_TO_RGB: p[0] = R, p[1] = G, p[2] = B; return;
    case HV2_CONVERT_PALETTE_TO_GRAYSCALE:
    case HV2_CONVERT_GRAYSCALE_TO_PALETTE: p[0] = R; return;
    // Pure white becomes 0 and every other colour 1, so 1 stands for ink on a white ground.
    case HV2_CONVERT_PALETTE_TO_MONOCHROME: p[0] = (R == 255 && G == 255 && B == 255) ? 0 : 1; return;
    case HV2_CONVERT_MONOCHROME_TO_PALETTE: p[0] = R == 0 ? 1 : 0; return;
    default: break;
  }
  switch (r.pixel) {
    case HV2_PIXEL_PALETTE: {
      unsigned char index = 0;
      // A colour that is not found in the palette falls back to entry 0 rather than failing the
      // read.
      if (hv2_get_palette_index(r.palette, &index, R, G, B) != 0) index = 0;
      p[0] = index;
      return;
    }
    case HV2_PIXEL_MONOCHROME: p[0] = R == 0 ? 1 : 0; return;
    case HV2_PIXEL_GRAYSCALE: p[0] = R; return;
    default: p[0] = R, p[1] = G, p[2] = B; return;
  }
}

// Visits the whole tile grid but decodes just the tiles that touch the region. The word buffer
// holds one full tile and is reused, so its contents are valid only until the next tile is read.
bool read_rgba_tiles(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  const uint32_t tw = o->tile_width, th = o->tile_height;
  std::vector<uint32_t> words(static_cast<size_t>(tw) * th);
  for (uint32_t y = 0; y < o->height; y += th)
    for (uint32_t x = 0; x < o->width; x += tw) {
      if (!overlaps(r, y, th, x, tw)) continue;
      if (!TIFFReadRGBATile(o->tiff, x, y, words.data())) return false;
      // Rows bottom-up, edge tiles padded to a whole tile.
      for (uint32_t m = 0; m < th; ++m) {
        // With y = 256, th = 256 and an image of 300 rows, m = 0 is row 511 and is skipped as
        // padding; the first row kept is m = 212, which is row 299.
        const uint64_t row = static_cast<uint64_t>(y) + th - 1 - m;
        if (row >= o->height) continue;
        for (uint32_t j = 0; j < tw; ++j) {
          const uint64_t col = static_cast<uint64_t>(x) + j;
          if (col >= o->width || !inside(r, row, col)) continue;
          put_rgba_pixel(r, words[static_cast<size_t>(m) * tw + j], buffer, row, col);
        }
      }
    }
  return true;
}

bool read_rgba_strips(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  // A file kept in a single strip may declare a huge number of rows per strip. Capping it at the
  // image height bounds the buffer below and keeps y += rps from wrapping.
  const uint32_t rps = o->rows_per_strip > o->height ? o->height : o->rows_per_strip;
  std::vector<uint32_t> words(static_cast<size_t>(o->width) * rps);
  for (uint32_t y = 0; y < o->height; y += rps) {
    // The last strip may be shorter, and its bottom-up order starts at its own last row: with 100
    // rows in strips of 64, the second strip has n = 36 and its first raster line is row 99.
    const uint32_t n = o->height - y < rps ? o->height - y : rps;
    if (!overlaps(r, y, n, 0, o->width)) continue;
    // libtiff wants the first row of a strip here, which holds because y advances by whole strips
    // from 0.
    if (!TIFFReadRGBAStrip(o->tiff, y, words.data())) return false;
    for (uint32_t g = 0; g < n; ++g) {
      const uint64_t row = static_cast<uint64_t>(y) + n - 1 - g;
      for (uint32_t col = 0; col < o->width; ++col) {
        if (!inside(r, row, col)) continue;
        put_rgba_pixel(r, words[static_cast<size_t>(g) * o->width + col], buffer, row, col);
      }
    }
  }
  return true;
}

template <typename T>
T load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Goes through memcpy because the destination is a byte buffer: a direct write through a T pointer
// would break the aliasing rules and might be misaligned.
template <typename T>
void store(unsigned char *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

double load_as_double(unsigned char type, const unsigned char *p) { return hv2raster::sample_as_double(type, p); }

// Writes a converted value in the target type. The integer types clamp and drop the fraction, so
// 300.7 becomes 255 as an unsigned byte; float is a plain cast. A type not listed is written as an
// 8-byte double.
void store_converted(unsigned char type, unsigned char *p, double v) {
  switch (type) {
    case HV2_SAMPLE_INT8: store<int8_t>(p, hv2_clamp_int8(v)); break;
    case HV2_SAMPLE_UINT8: store<uint8_t>(p, hv2_clamp_uint8(v)); break;
    case HV2_SAMPLE_INT16: store<int16_t>(p, hv2_clamp_int16(v)); break;
    case HV2_SAMPLE_UINT16: store<uint16_t>(p, hv2_clamp_uint16(v)); break;
    case HV2_SAMPLE_INT32: store<int32_t>(p, hv2_clamp_int32(v)); break;
    case HV2_SAMPLE_UINT32: store<uint32_t>(p, hv2_clamp_uint32(v)); break;
    case HV2_SAMPLE_FLOAT: store<float>(p, static_cast<float>(v)); break;
    default: store<double>(p, v); break;
  }
}

// Copies (or converts) `count` pixels starting at src into row `row` of the region from
// image column `col`.
struct RawCopy {
  // Filled in by raw_layout, which must succeed before a copy is made. With from at 0 the bytes
  // are moved unchanged, which is right only while src_pixel equals dst_pixel.
  const Region &r;
  size_t src_pixel;        // bytes of one file pixel
  size_t dst_pixel;        // bytes of one region pixel
  unsigned char from = 0;  // sample conversion source and target, or 0
  unsigned char to = 0;
  void operator()(const unsigned char *src, unsigned char *buffer, uint64_t row, uint64_t col) const {
    unsigned char *dst = buffer + ((row - r.r0) * r.cols + (col - r.c0)) * dst_pixel;
    if (from)
      store_converted(to, dst, load_as_double(from, src));
    else
      std::memcpy(dst, src, dst_pixel);
  }
  // `count` pixels side by side from (row, col), all inside the region.
  void run(const unsigned char *src, unsigned char *buffer, uint64_t row, uint64_t col, uint64_t count) const {
    // Unconverted pixels have the same size in the file and in the region, so the whole run is one
    // block copy. It must not cross the end of a region row, because the next source pixel would
    // land in the following row.
    if (!from) {
      std::memcpy(buffer + ((row - r.r0) * r.cols + (col - r.c0)) * dst_pixel, src, count * dst_pixel);
      return;
    }
    for (uint64_t k = 0; k < count; ++k) (*this)(src + k * src_pixel, buffer, row, col + k);
  }
};

const char *name_or(const char *name) { return name != nullptr ? name : "?"; }

// The sample layout the raw readers cannot take, as the reason of the failing read.
bool unsupported_samples(const hv2_tiff_origin *o, const Region &r) {
  // Always returns false, so that a layout check can set the reason and refuse in one return
  // statement.
  halvane::tiff::set_reason("unsupported sample size: %u-bit samples, %u per pixel, cannot be read as %s %s",
                            static_cast<unsigned>(o->bits_per_sample), static_cast<unsigned>(o->samples_per_pixel),
                            name_or(hv2_sample_type_name(r.sample)), name_or(hv2_pixel_type_name(r.pixel)));
  return false;
}

// Decides whether stored samples can be copied or converted one for one, and sets the pixel sizes
// and conversion types of the copy accordingly. Samples that do not fill whole bytes are refused,
// since the copy addresses pixels by byte.
bool raw_layout(const hv2_tiff_origin *o, const Region &r, RawCopy *copy) {
  if (o->bits_per_sample % 8 != 0 || o->bits_per_sample == 0) return unsupported_samples(o, r);
  copy->src_pixel = static_cast<size_t>(o->bits_per_sample / 8) * o->samples_per_pixel;
  copy->dst_pixel = sample_size(r.sample) * r.bands;
  if (halvane::tiff::sample_conversion_types(r.conversion, &copy->from, &copy->to)) {
    // One band of the file's type to one band of the requested type.
    if (o->samples_per_pixel == 1 && r.bands == 1 && sample_size(copy->from) == o->bits_per_sample / 8u &&
        copy->to == r.sample)
      return true;
    return unsupported_samples(o, r);
  }
  copy->from = copy->to = 0;
  // A plain copy only where the file holds exactly what the region asks for.
  if (copy->src_pixel == copy->dst_pixel && r.bands == o->samples_per_pixel) return true;
  return unsupported_samples(o, r);
}

// Reads chunky tiles as libtiff decodes them, without going through RGBA. Each touched tile is
// decoded whole and its share of the region is then copied as one run per row.
bool read_raw_tiles(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  RawCopy copy{r, 0, 0};
  if (!raw_layout(o, r, &copy)) return false;
  const uint32_t tw = o->tile_width, th = o->tile_height;
  const tmsize_t size = TIFFTileSize(o->tiff);
  // The offsets below assume a full tile of tw x th pixels. A smaller decoded size would let the
  // copy read past the end of the tile buffer.
  if (size <= 0 || static_cast<uint64_t>(size) < static_cast<uint64_t>(tw) * th * copy.src_pixel) return false;
  std::vector<unsigned char> tile(static_cast<size_t>(size));
  for (uint32_t y = 0; y < o->height; y += th)
    for (uint32_t x = 0; x < o->width; x += tw) {
      if (!overlaps(r, y, th, x, tw)) continue;
      if (TIFFReadTile(o->tiff, tile.data(), x, y, 0, 0) < 0) return false;
      // The columns of this tile inside both the image and the region.
      const uint64_t first = std::max<uint64_t>(x, r.c0);
      const uint64_t end =
          std::min<uint64_t>({static_cast<uint64_t>(x) + tw, o->width, static_cast<uint64_t>(r.c0) + r.cols});
      if (first >= end) continue;
      for (uint32_t i = 0; i < th; ++i) {
        const uint64_t row = static_cast<uint64_t>(y) + i;
        // The column passed is already known to lie in the region, so this test really checks the
        // row. Padding rows below the image are dropped here too.
        if (row >= o->height || !inside(r, row, first)) continue;
        copy.run(tile.data() + (static_cast<size_t>(i) * tw + (first - x)) * copy.src_pixel, buffer, row, first,
                 end - first);
      }
    }
  return true;
}

// Reads chunky strips line by line through the handle kept in the origin's band, which makes a
// walk down the image one pass over the file. That handle and next_row change although the origin
// is const, so two threads must not read the same origin through here at once.
bool read_raw_scanlines(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  RawCopy copy{r, 0, 0};
  if (!raw_layout(o, r, &copy)) return false;
  // A handle of its own that reads the scanlines in order, so that compressed strips are
  // decoded from their start; kept for the next region when that one starts further down.
  hv2_tiff_origin_band &band = o->band;
  // The handle only moves forward. If it has already passed the first wanted row it is closed and
  // the file is opened again at row 0; a handle standing exactly on that row is reused.
  if (band.scanlines != nullptr && band.next_row > r.r0) {
    TIFFClose(band.scanlines);
    band.scanlines = nullptr;
  }
  if (band.scanlines == nullptr) {
    band.scanlines = halvane::tiff::open_file(o->path, "rm");  // read, not mapped (as the origin)
    band.next_row = 0;
    if (band.scanlines == nullptr) return false;
  }
  TIFF *tif = band.scanlines;
  // A failed read leaves the decoder's position unknown, so the handle is dropped rather than
  // kept; the next region then starts from a fresh one.
  auto fail = [&band] {
    TIFFClose(band.scanlines);
    band.scanlines = nullptr;
    return false;
  };
  const tmsize_t size = TIFFScanlineSize(tif);
  // Both the column offset into the line and the run copied from it rely on a scanline holding at
  // least the full image width.
  if (size <= 0 || static_cast<uint64_t>(size) < static_cast<uint64_t>(o->width) * copy.src_pixel) return fail();
  std::vector<unsigned char> line(static_cast<size_t>(size));
  // Rows above the region are decoded and thrown away to bring the decoder to r0. next_row moves
  // after each successful line, so it stays true to the handle if a later line fails.
  for (uint32_t row = band.next_row; row < r.r0 && row < o->height; ++row) {
    if (TIFFReadScanline(tif, line.data(), row, 0) < 0) return fail();
    band.next_row = row + 1;
  }
  const uint64_t col_end = std::min<uint64_t>(o->width, static_cast<uint64_t>(r.c0) + r.cols);
  // Whole scanlines copied as they are go straight into their row of the region.
  const bool in_place = !copy.from && r.c0 == 0 && col_end == o->width &&
                        static_cast<uint64_t>(size) == static_cast<uint64_t>(o->width) * copy.dst_pixel;
  for (uint32_t k = 0; k < r.rows; ++k) {
    const uint64_t row = static_cast<uint64_t>(r.r0) + k;
    if (row >= o->height) break;
    unsigned char *target = in_place ? buffer + static_cast<size_t>(k) * r.cols * copy.dst_pixel : line.data();
    if (TIFFReadScanline(tif, target, static_cast<uint32_t>(row), 0) < 0) return fail();
    band.next_row = static_cast<uint32_t>(row) + 1;
    if (!in_place && col_end > r.c0) copy.run(line.data() + r.c0 * copy.src_pixel, buffer, row, r.c0, col_end - r.c0);
  }
  return true;
}

// Separate planes are taken as unsigned 8- or 16-bit samples whose size matches the file's. The
// region may ask for fewer bands than the file has, in which case the first ones are read, but
// never for more.
bool planar_layout(const hv2_tiff_origin *o, const Region &r, size_t *bytes) {
  if (r.sample != HV2_SAMPLE_UINT8 && r.sample != HV2_SAMPLE_UINT16) return unsupported_samples(o, r);
  *bytes = sample_size(r.sample);
  if (*bytes * 8 == o->bits_per_sample && r.bands <= o->samples_per_pixel && r.bands > 0) return true;
  return unsupported_samples(o, r);
}

// With separate planes each band has tiles of its own, so a touched position is read once per band
// and its samples are woven into the interleaved region buffer.
bool read_planar_tiles(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  size_t bytes = 0;
  if (!planar_layout(o, r, &bytes)) return false;
  const uint32_t tw = o->tile_width, th = o->tile_height;
  const tmsize_t size = TIFFTileSize(o->tiff);
  // A tile here holds a single plane, so the expected size has one sample per pixel, unlike in the
  // chunky reader.
  if (size <= 0 || static_cast<uint64_t>(size) < static_cast<uint64_t>(tw) * th * bytes) return false;
  std::vector<unsigned char> tile(static_cast<size_t>(size));
  for (uint32_t y = 0; y < o->height; y += th)
    for (uint32_t x = 0; x < o->width; x += tw) {
      if (!overlaps(r, y, th, x, tw)) continue;
      for (unsigned band = 0; band < r.bands; ++band) {
        if (TIFFReadTile(o->tiff, tile.data(), x, y, 0, static_cast<uint16_t>(band)) < 0) return false;
        for (uint32_t j = 0; j < th; ++j)
          for (uint32_t k = 0; k < tw; ++k) {
            const uint64_t row = static_cast<uint64_t>(y) + j, col = static_cast<uint64_t>(x) + k;
            if (row >= o->height || col >= o->width || !inside(r, row, col)) continue;
            // Place of one sample among interleaved bands: with 10 columns, 3 bands and 2-byte
            // samples, row 1, column 2, band 1 of the region lies at ((10 + 2) x 3 + 1) x 2 = byte
            // 74.
            const size_t at = (((row - r.r0) * r.cols + (col - r.c0)) * r.bands + band) * bytes;
            std::memcpy(buffer + at, tile.data() + (static_cast<size_t>(j) * tw + k) * bytes, bytes);
          }
      }
    }
  return true;
}

// Reads separate planes line by line, one full pass over the wanted rows per band. The band's
// cached scanline handle is not used, as it follows a single position and not one per plane.
bool read_planar_scanlines(const hv2_tiff_origin *o, const Region &r, unsigned char *buffer) {
  size_t bytes = 0;
  if (!planar_layout(o, r, &bytes)) return false;
  const uint64_t col_end = std::min<uint64_t>(o->width, static_cast<uint64_t>(r.c0) + r.cols);
  for (unsigned band = 0; band < r.bands; ++band) {
    // A new handle for each band starts decoding at row 0 of that plane, and leaves the position
    // of the origin's own handle alone.
    TiffHandle tif(halvane::tiff::open_file(o->path, "r"));
    if (!tif) return false;
    const tmsize_t size = TIFFScanlineSize(tif.get());
    if (size <= 0 || static_cast<uint64_t>(size) < static_cast<uint64_t>(o->width) * bytes) return false;
    std::vector<unsigned char> line(static_cast<size_t>(size));
    const auto sample = static_cast<uint16_t>(band);
    // Lines above the region are decoded in order and discarded, because a compressed strip cannot
    // be entered in the middle.
    for (uint32_t row = 0; row < r.r0 && row < o->height; ++row)
      if (TIFFReadScanline(tif.get(), line.data(), row, sample) < 0) return false;
    for (uint32_t k = 0; k < r.rows; ++k) {
      const uint64_t row = static_cast<uint64_t>(r.r0) + k;
      if (row >= o->height) break;
      if (TIFFReadScanline(tif.get(), line.data(), static_cast<uint32_t>(row), sample) < 0) return false;
      for (uint64_t col = r.c0; col < col_end; ++col) {
        const size_t at = ((static_cast<size_t>(k) * r.cols + (col - r.c0)) * r.bands + band) * bytes;
        std::memcpy(buffer + at, line.data() + col * bytes, bytes);
      }
    }
  }
  return true;
}

// Whether the RGBA readers would only hand back the file's own 8-bit samples (RGB, or grey with
// black at 0), so that the samples can be read as they are stored. Orientations other than the
// first, and lossy codecs, are left to the RGBA readers.
bool stored_as_read(const hv2_tiff_origin *o, const Region &r) {
  if (r.conversion != 0 || r.sample != HV2_SAMPLE_UINT8 || o->sample_format != 1 || o->bits_per_sample != 8 ||
      o->orientation != ORIENTATION_TOPLEFT)
    return false;
  switch (o->compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: break;
    default: return false;
  }
  if (r.pixel == HV2_PIXEL_RGB) return r.bands == 3 && o->samples_per_pixel == 3 && o->photometric == PHOTOMETRIC_RGB;
  if (r.pixel == HV2_PIXEL_GRAYSCALE)
    return r.bands == 1 && o->samples_per_pixel == 1 && o->photometric == PHOTOMETRIC_MINISBLACK;
  return false;
}

// Whether a region of chunky samples is read through libtiff's RGBA readers (pixels of 8 bits
// and fewer that the RGBA readers would change) rather than as the file stores them.
bool through_rgba(const hv2_tiff_origin *o, const Region &r) {
  // Files with 2 or 4 samples per pixel, signed or floating samples, and samples wider than 8 bits
  // fail this test and go to the raw readers, whatever pixel kind is asked for.
  const bool rgba = o->bits_per_sample <= 8 && o->sample_format == 1 &&
                    (o->samples_per_pixel == 1 || o->samples_per_pixel == 3) &&
                    (r.pixel == HV2_PIXEL_MONOCHROME || r.pixel == HV2_PIXEL_PALETTE ||
                     r.pixel == HV2_PIXEL_GRAYSCALE || r.pixel == HV2_PIXEL_RGB);
  return rgba && !stored_as_read(o, r);
}

// The tiles or strips holding image rows first_row to end_row - 1 lie inside the file, and hold
// as many bytes as their pixels take where they are stored uncompressed; otherwise the reason is
// set and false returned. A tile or strip with neither offset nor byte count is left to libtiff.
bool striles_fit(const hv2_tiff_origin *o, uint32_t first_row, uint32_t end_row) {
  struct stat info;
  // A file that cannot be examined, or an empty range of rows such as a region starting below the
  // image, counts as fitting; the check refuses only what it can show to be wrong.
  if (o->path == nullptr || stat(o->path, &info) != 0 || end_row <= first_row) return true;  // the read will tell
  const uint64_t file = static_cast<uint64_t>(info.st_size);
  TIFF *tif = o->tiff;
  const char *what = o->is_tiled ? "tile" : "strip";
  // With separate planes every sample has its own set of tiles or strips, so each plane's offsets
  // are checked.
  const uint32_t planes = o->planar_config == 2 ? o->samples_per_pixel : 1;
  const uint32_t step = o->is_tiled ? o->tile_height : o->rows_per_strip;
  if (step == 0) return true;
  const uint32_t count = o->is_tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t plane = 0; plane < planes; plane++)
    for (uint32_t y = first_row - first_row % step; y < end_row && y < o->height; y += step) {
      const uint32_t across = o->is_tiled ? o->tile_width : o->width;
      // A strip spans the full width, so for strips this loop runs once; for tiles it walks across
      // the row of tiles.
      for (uint32_t x = 0; x < o->width && across > 0; x += across) {
        const uint32_t index = o->is_tiled ? TIFFComputeTile(tif, x, y, 0, static_cast<uint16_t>(plane))
                                           : TIFFComputeStrip(tif, y, static_cast<uint16_t>(plane));
        if (index >= count) continue;
        const uint64_t offset = TIFFGetStrileOffset(tif, index), bytes = TIFFGetStrileByteCount(tif, index);
        if (offset == 0 && bytes == 0) continue;
        if (offset >= file) {
          halvane::tiff::set_reason("the offset of %s %u (%llu) lies past the end of the file (%llu bytes)", what,
                                    index, static_cast<unsigned long long>(offset),
                                    static_cast<unsigned long long>(file));
          return false;
        }
        // Compared as a difference because offset + bytes could overflow on a damaged file; the
        // test above has already shown that offset is less than file.
        if (bytes > file - offset) {
          halvane::tiff::set_reason("the file ends before %s %u does (it ends at byte %llu, the %s at %llu)", what,
                                    index, static_cast<unsigned long long>(file), what,
                                    static_cast<unsigned long long>(offset + bytes));
          return false;
        }
        if (o->compression == COMPRESSION_NONE) {
          // The last strip is measured by the rows it really has: with 100 rows and strips of 64,
          // the one at row 64 needs 36 rows. Tiles are always stored whole, padding included, so
          // they are measured at full size.
          const uint32_t rows = std::min<uint32_t>(step, o->height - y);
          const tmsize_t need = o->is_tiled ? TIFFTileSize(tif) : TIFFVStripSize(tif, rows);
          if (need > 0 && bytes < static_cast<uint64_t>(need)) {
            halvane::tiff::set_reason("%s %u holds %llu bytes, fewer than the %lld its pixels need", what, index,
                                      static_cast<unsigned long long>(bytes), static_cast<long long>(need));
            return false;
          }
        }
      }
    }
  return true;
}

bool read_region_from_file(const hv2_tiff_origin *o, const Region &r, unsigned char *buf);

// How a TIFF Compression value is named in the reasons.
const char *compression_text(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_CCITTFAX3: return "CCITT Fax 3";
    case COMPRESSION_CCITTFAX4: return "CCITT Fax 4";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_LZMA: return "LZMA";
    default: return "compressed";
  }
}

// Reads the region from the file into `buf` (zeros where the region passes the image); a
// failure leaves its reason.
bool read_region(const hv2_tiff_origin *o, const Region &r, unsigned char *buf) {
  // The end row is added up in 64 bits and capped at the image height, so a region reaching past
  // the bottom checks only rows that exist.
  if (!striles_fit(o, r.r0, static_cast<uint32_t>(std::min<uint64_t>(o->height, uint64_t{r.r0} + r.rows))))
    return false;
  if (read_region_from_file(o, r, buf)) {
    // 2- and 4-bit grey comes through the RGBA readers as 8-bit levels (k x 255 / 3, k x 17, or
    // their inverse for min-is-white): the top bits are the sample itself.
    if (r.pixel == HV2_PIXEL_GRAYSCALE && (r.sample == HV2_SAMPLE_2_BIT || r.sample == HV2_SAMPLE_4_BIT)) {
      // For 2 bits the levels 0, 85, 170 and 255 shifted right by 6 give 0, 1, 2 and 3; for 4
      // bits, sample 10 arrives as 170 and 170 >> 4 is 10. Zeros outside the image stay zero.
      const int shift = r.sample == HV2_SAMPLE_2_BIT ? 6 : 4;
      const size_t n = static_cast<size_t>(r.rows) * r.cols;
      for (size_t i = 0; i < n; i++) buf[i] = static_cast<unsigned char>(buf[i] >> shift);
    }
    return true;
  }
  // A reader that already named the cause keeps its reason. This general text, with libtiff's last
  // error if there is one, covers the failures that returned false without a word.
  if (halvane::tiff::last_reason().empty()) {
    const std::string &error = halvane::tiff::last_libtiff_error();
    halvane::tiff::set_reason("unreadable %s data (TIFF compression %u)%s%s", compression_text(o->compression),
                              static_cast<unsigned>(o->compression), error.empty() ? "" : ": ", error.c_str());
  }
  return false;
}

bool read_region_from_file(const hv2_tiff_origin *o, const Region &r, unsigned char *buf) {
  // Picks the reader by plane layout, then by sample kind, then by tiles or strips. The size
  // comparison comes before the RGBA readers and refuses a region whose pixels are too small for
  // what they write.
  if (o->planar_config != 2) {
    if (through_rgba(o, r))
      return rgba_bytes_written(r) <= sample_size(r.sample) * r.bands &&
             (o->is_tiled ? read_rgba_tiles(o, r, buf) : read_rgba_strips(o, r, buf));
    return o->is_tiled ? read_raw_tiles(o, r, buf) : read_raw_scanlines(o, r, buf);
  }
  // Separate planes are read only as unsigned 8- or 16-bit samples; other files are refused here
  // and read_region supplies the reason.
  if ((o->bits_per_sample == 8 || o->bits_per_sample == 16) && o->sample_format == 1)
    return o->is_tiled ? read_planar_tiles(o, r, buf) : read_planar_scanlines(o, r, buf);
  return false;
}

// The most a band of whole rows may hold; wider images are read region by region.
constexpr uint64_t kBandBytes = 256u << 20;

// Start column and width are not compared, because the band covers the full image width. The row
// count is the requested one, before clipping to the image, which is also what read_from_band
// records.
bool band_matches(const hv2_tiff_origin_band &b, const Region &r) {
  if (b.r0 != r.r0 || b.rows != r.rows || b.sample != r.sample || b.pixel != r.pixel || b.bands != r.bands ||
      b.conversion != r.conversion || b.has_palette != (r.palette != nullptr))
    return false;
  if (r.palette == nullptr) return true;
  // Palette contents count as well as their presence: the stored indexes were looked up in those
  // entries, so the same rows under another palette would give different bytes.
  const size_t n = static_cast<size_t>(r.palette->num_entries) * 3;
  return b.palette.size() == n && (n == 0 || std::memcmp(b.palette.data(), r.palette->entries, n) == 0);
}

// Reads whole image rows `rows` rows from r.r0 straight from the file into `buf`, where the file
// stores them exactly as the raw scanline reader would hand them over: uncompressed strips of one
// plane, in the bit and byte order of the host, every pixel stored as the region wants it. False
// when that does not hold (or a strip is missing or short, or the read fails): the caller then
// reads them through libtiff, which reports what is wrong.
bool read_stored_rows(const hv2_tiff_origin *o, const Region &r, uint32_t rows, unsigned char *buf) {
  TIFF *tif = o->tiff;
  if (o->is_tiled || o->planar_config == 2 || o->compression != COMPRESSION_NONE || o->bits_per_sample % 8 != 0 ||
      o->bits_per_sample == 0 || r.conversion != 0 || r.bands != o->samples_per_pixel || rows == 0)
    return false;
  // Pixels that need the RGBA readers to change them cannot be taken from the file as bytes.
  if (through_rgba(o, r)) return false;
  const size_t pixel = static_cast<size_t>(o->bits_per_sample / 8) * o->samples_per_pixel;
  if (pixel != sample_size(r.sample) * r.bands) return false;
  uint16_t fill_order = FILLORDER_MSB2LSB;
  uint32_t rps = 0;
  // Byte order matters only for samples wider than 8 bits, so a file of the opposite order still
  // qualifies when its samples are single bytes.
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order) || fill_order != FILLORDER_MSB2LSB ||
      !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps) || rps == 0 ||
      (o->bits_per_sample > 8 && TIFFIsByteSwapped(tif)))
    return false;
  const uint64_t line = static_cast<uint64_t>(o->width) * pixel;
  if (TIFFScanlineSize64(tif) != line) return false;
  const int fd = TIFFFileno(tif);
  if (fd < 0) return false;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // The rows as runs of bytes that follow each other in the file, each read at once.
  uint64_t run_at = 0, run_bytes = 0;
  unsigned char *run_to = buf;
  // Fetches the pending run, going on after short reads and interrupted calls; reaching the end of
  // the file counts as failure. pread leaves the descriptor's position alone, which libtiff
  // shares.
  auto read_run = [&] {
    for (uint64_t done = 0; done < run_bytes;) {
      const ssize_t n =
          pread(fd, run_to + done, static_cast<size_t>(run_bytes - done), static_cast<off_t>(run_at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<uint64_t>(n);
    }
    return true;
  };
  const uint64_t end = static_cast<uint64_t>(r.r0) + rows;
  for (uint64_t row = r.r0; row < end;) {
    // With strips of 16 rows and a request for rows 20 to 49, the loop takes rows 20 to 31 of
    // strip 1, 32 to 47 of strip 2 and 48 to 49 of strip 3.
    const uint64_t strip = row / rps, first = strip * rps;
    const uint64_t last = std::min<uint64_t>({first + rps, end, o->height});
    if (strip >= strips || last <= row) return false;
    const uint64_t offset = TIFFGetStrileOffset(tif, static_cast<uint32_t>(strip));
    const uint64_t bytes = TIFFGetStrileByteCount(tif, static_cast<uint32_t>(strip));
    // The strip must hold all of its own rows, not just the wanted ones. A short strip sends the
    // caller to libtiff instead.
    const uint64_t need = (std::min<uint64_t>(first + rps, o->height) - first) * line;
    if (offset == 0 || bytes < need) return false;
    const uint64_t at = offset + (row - first) * line, count = (last - row) * line;
    // Strips that follow each other in the file extend the pending run, so a contiguous image
    // takes one read. A gap flushes the run first, while run_to and run_at still describe it.
    if (run_bytes > 0 && at == run_at + run_bytes) {
      run_bytes += count;
    } else {
      if (run_bytes > 0 && !read_run()) return false;
      run_to = buf + (row - r.r0) * line;
      run_at = at;
      run_bytes = count;
    }
    row = last;
  }
  // The loop leaves its last run pending. There is always one, since rows is not 0 and each pass
  // either returns or adds bytes.
  return read_run();
}

// Cuts the region from the band of whole image rows it lies in, reading that band first when
// the last one read is another; false when the region is to be read from the file directly
// (it spans the whole width, or the band is too large or cannot be read). On success every byte
// of `buf` is written: zeros where the region passes the image.
bool read_from_band(const hv2_tiff_origin *o, const Region &r, size_t pixel_bytes, unsigned char *buf) {
  if (r.r0 >= o->height || r.c0 >= o->width) return false;
  // A region covering full rows has no neighbours beside it that could share the band, so caching
  // it would only cost memory and a copy.
  if (r.c0 == 0 && static_cast<uint64_t>(r.cols) >= o->width) return false;
  const uint32_t rows = std::min<uint32_t>(r.rows, o->height - r.r0);
  const uint64_t row_bytes = static_cast<uint64_t>(o->width) * pixel_bytes;
  if (row_bytes * rows > kBandBytes) return false;
  hv2_tiff_origin_band &b = o->band;
  if (!b.valid || !band_matches(b, r)) {
    // Marked invalid before the key changes, so that a failure or an exception during the read
    // cannot leave a new key over old or partial pixels.
    b.valid = false;
    b.r0 = r.r0, b.rows = r.rows, b.sample = r.sample, b.pixel = r.pixel, b.bands = r.bands;
    b.conversion = r.conversion;
    b.has_palette = r.palette != nullptr;
    b.palette.clear();
    if (r.palette != nullptr && r.palette->num_entries > 0 && r.palette->entries != nullptr)
      b.palette.assign(r.palette->entries, r.palette->entries + static_cast<size_t>(r.palette->num_entries) * 3);
    Region whole = r;
    whole.c0 = 0;
    whole.cols = o->width;
    // The band holds only rows that exist, while b.rows keeps the requested count so that the
    // neighbouring regions at the image's bottom edge still match.
    whole.rows = rows;
    // Rows the file stores as they are read fill the band whole; other readers write only the
    // pixels they have, over zeros.
    const size_t band_bytes = static_cast<size_t>(row_bytes * rows);
    b.pixels.resize(band_bytes);
    const bool stored = striles_fit(o, r.r0, r.r0 + rows) && read_stored_rows(o, whole, rows, b.pixels.data());
    // Also wipes whatever the direct read stored before it gave up, since the readers that follow
    // do not write every byte.
    if (!stored) b.pixels.assign(band_bytes, 0);
    if (!stored && !read_region(o, whole, b.pixels.data())) {
      // A failed band can be large, so its memory is given up before the caller tries the smaller
      // region by itself.
      b.pixels.clear();
      b.pixels.shrink_to_fit();
      return false;
    }
    b.valid = true;
  }
  // For an image 1000 wide and 512 columns from column 768, 232 pixels are copied in each row and
  // the remaining 280 are zeroed.
  const uint64_t cols = std::min<uint64_t>(r.cols, static_cast<uint64_t>(o->width) - r.c0);
  const size_t out_row = static_cast<size_t>(r.cols) * pixel_bytes, in_row = static_cast<size_t>(cols * pixel_bytes);
  for (uint32_t k = 0; k < rows; ++k) {
    unsigned char *to = buf + static_cast<size_t>(k) * out_row;
    std::memcpy(to, b.pixels.data() + k * row_bytes + static_cast<uint64_t>(r.c0) * pixel_bytes, in_row);
    if (in_row < out_row) std::memset(to + in_row, 0, out_row - in_row);
  }
  // Rows below the image have nothing in the band. They are cleared here because the caller's
  // buffer comes from malloc.
  if (rows < r.rows) std::memset(buf + static_cast<size_t>(rows) * out_row, 0, (r.rows - rows) * out_row);
  return true;
}

// Builds a palette object from the origin's fixed arrays. The caller owns the result and must
// destroy it; null means it could not be created.
hv2_palette *palette_from(const hv2_tiff_origin_palette &p) {
  hv2_palette *pal = hv2_create_palette(p.count);
  if (!pal) return nullptr;
  for (int i = 0; i < p.count; ++i) hv2_set_palette_color(pal, i, p.red[i], p.green[i], p.blue[i]);
  return pal;
}

template <typename T>
T clamp_to(double v) {
  // NaN is caught first: it fails both comparisons below, and casting it to an integer is
  // undefined. The range tests likewise come before the cast, which then truncates towards zero,
  // so -1.5 becomes -1.
  if (std::isnan(v)) return 0;
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(std::trunc(v));
}

}  // namespace

int halvane::tiff::read_origin_region(const hv2_tiff_origin *o, unsigned int cols, unsigned int rows,
                                      unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                      unsigned int start_row, unsigned int start_col, unsigned char **buffer,
                                      int *buffer_size, const hv2_palette *palette) {
  // Drops the reason of an earlier call, which would otherwise be reported for this one and would
  // also stop read_region from setting its own.
  halvane::tiff::clear_reason();
  if (!o || !o->tiff || !buffer || !buffer_size) {
    halvane::tiff::set_reason("missing %s", !o || !o->tiff ? "TIFF origin" : "output argument");
    return -1;
  }
  // Only the low 16 bits of each count are used, so 65536 becomes 0 and is refused by the next
  // test. The size and the region below are built from the masked values.
  cols &= 0xFFFF;
  rows &= 0xFFFF;
  if (cols == 0 || rows == 0 || num_bands == 0) {
    halvane::tiff::set_reason("a region of %u x %u pixels of %u bands holds no samples", cols, rows,
                              static_cast<unsigned>(num_bands));
    return -1;
  }
  const uint64_t size = sample_size(sample_type) * static_cast<uint64_t>(num_bands) * rows * cols;
  // The size is handed out as an int. 20000 x 20000 pixels of three bytes make 1200000000 and
  // pass; with 2-byte samples they make 2400000000 and are refused.
  if (size > 0x7FFFFFFF) {
    halvane::tiff::set_reason("a region of %llu bytes is beyond the 2147483647 bytes a read can hand out",
                              static_cast<unsigned long long>(size));
    return -1;
  }
  try {
    hv2::faultPoint("hv2_read_tiff_origin_region");
    // Filled by position: row before column and rows before cols, the reverse of the order in
    // which this function receives cols and rows.
    Region r{start_row, start_col, rows, cols, sample_type, pixel_type, num_bands, o->conversion, palette};
    // Zeros where the region passes the image; every pixel inside is written below (a region
    // cut from a band writes every byte itself, zeros included).
    // Held until it is handed out, so that a read that throws frees it too.
    std::unique_ptr<unsigned char, decltype(&std::free)> buf(static_cast<unsigned char *>(
                                                                 std::malloc(static_cast<size_t>(size))),
                                                             &std::free);
    if (!buf) {
      halvane::tiff::set_reason("no memory for a region of %llu bytes", static_cast<unsigned long long>(size));
      return -1;
    }
    const size_t pixel_bytes = sample_size(sample_type) * num_bands;
    bool ok = read_from_band(o, r, pixel_bytes, buf.get());
    if (!ok) {
      // The band reader returns false before it touches the buffer, so the memory is still as
      // malloc left it. The direct readers skip pixels outside the image and need the zeros in
      // place first.
      std::memset(buf.get(), 0, static_cast<size_t>(size));
      ok = read_region(o, r, buf.get());
    }
    if (!ok) return -1;
    *buffer = buf.release();
    *buffer_size = static_cast<int>(size);
    return 0;
  } catch (...) {
    // The vectors used by the readers can throw when memory runs out. Catching everything here
    // turns that into a return code, so no exception reaches the C entry points; the output
    // arguments are left unset.
    halvane::tiff::set_reason("%s", hv2_exception_text("no memory to read the region"));
    return -1;
  }
}

namespace {

// The body of hv2_get_tile_from_tiff_origin; a refusal leaves its reason in last_reason().
hv2_raster *tile_from_origin(const hv2_coverage *coverage, hv2_tiff_origin *o, unsigned int start_row,
                             unsigned int start_col, int forced_srid) {
  halvane::tiff::clear_reason();
  if (!coverage || !o) {
    halvane::tiff::set_reason("missing %s", !coverage ? "coverage" : "TIFF origin");
    return nullptr;
  }
  if (hv2_eval_tiff_origin_compatibility(coverage, o, forced_srid) != 1) {
    halvane::tiff::set_reason("%s does not match the coverage's pixel kind, reference system or resolution",
                              o->path != nullptr ? o->path : "the TIFF");
    return nullptr;
  }
  if (start_col > o->width || start_row > o->height) {
    halvane::tiff::set_reason("row %u, column %u lie outside the image of %u x %u pixels", start_row, start_col,
                              static_cast<unsigned>(o->width), static_cast<unsigned>(o->height));
    return nullptr;
  }
  unsigned int tw = 0, th = 0;
  unsigned char st = 0, pt = 0, nb = 0;
  if (hv2_get_coverage_tile_size(coverage, &tw, &th) != 0 || hv2_get_coverage_type(coverage, &st, &pt, &nb) != 0) {
    halvane::tiff::set_reason("the coverage has no tile size or pixel kind");
    return nullptr;
  }
  if (tw == 0 || th == 0) {
    halvane::tiff::set_reason("the coverage's tiles are %u x %u pixels: they hold none", tw, th);
    return nullptr;
  }
  // Tiles start on multiples of the tile size: with tiles 256 wide, column 512 is accepted and
  // column 300 is refused.
  if (start_col % tw != 0 || start_row % th != 0) {
    halvane::tiff::set_reason("row %u, column %u are not on the coverage's grid of %u x %u tiles", start_row, start_col,
                              tw, th);
    return nullptr;
  }

  hv2_palette *palette = nullptr;
  const unsigned char conv = o->conversion;
  // These two conversions produce indexes, so the tile needs a palette even though the source
  // pixels have none of their own kind. Failing to build one ends the call.
  if (conv == HV2_CONVERT_GRAYSCALE_TO_PALETTE || conv == HV2_CONVERT_MONOCHROME_TO_PALETTE) {
    const int most = conv == HV2_CONVERT_GRAYSCALE_TO_PALETTE ? 256 : 2;
    // Fills the tile palette from the file's when it is still empty and the file's is small
    // enough. The choice is stored in the origin, so later tiles use the same palette.
    if (o->tile_palette.count == 0 && o->palette.count >= 1 && o->palette.count <= most) o->tile_palette = o->palette;
    palette = palette_from(o->tile_palette);
    if (!palette) {
      halvane::tiff::set_reason("no memory for the tile's palette");
      return nullptr;
    }
  } else if (o->photometric == 3) {
    if (o->tile_palette.count > 0)
      palette = palette_from(o->tile_palette);
    else if (o->palette.count > 0)
      palette = palette_from(o->palette);
  }

  unsigned char *pixels = nullptr;
  int pixels_size = 0;
  // Passes the size as width then height, but the start as row then column. The palette is only
  // borrowed by the read and still belongs to this function afterwards.
  if (halvane::tiff::read_origin_region(o, tw, th, st, pt, nb, start_row, start_col, &pixels, &pixels_size, palette) !=
      0) {
    hv2_destroy_palette(palette);
    return nullptr;
  }
  unsigned char *mask = nullptr;
  int mask_size = 0;
  // A mask is made only for a tile that passes the right or bottom edge of the image; a tile
  // wholly inside goes on with a null mask and size 0.
  if (static_cast<uint64_t>(start_col) + tw > o->width || static_cast<uint64_t>(start_row) + th > o->height) {
    mask_size = static_cast<int>(tw * th);
    mask = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(mask_size), 1));
    if (!mask) {
      halvane::tiff::set_reason("no memory for the tile's mask");
      std::free(pixels);
      hv2_destroy_palette(palette);
      return nullptr;
    }
    // With 1000 image rows and a 256-row tile at row 768, 232 rows are valid. Their pixels inside
    // the image get 1 and the rest keep the 0 from calloc.
    const uint32_t valid_rows = o->height - start_row < th ? o->height - start_row : th;
    const uint32_t valid_cols = o->width - start_col < tw ? o->width - start_col : tw;
    for (uint32_t y = 0; y < valid_rows; ++y) std::memset(mask + static_cast<size_t>(y) * tw, 1, valid_cols);
  }
  // The result of these conversions has no indexes left to look up, so the palette is destroyed
  // and the raster is created without one.
  if (conv == HV2_CONVERT_PALETTE_TO_MONOCHROME || conv == HV2_CONVERT_PALETTE_TO_GRAYSCALE ||
      conv == HV2_CONVERT_PALETTE_TO_RGB) {
    hv2_destroy_palette(palette);
    palette = nullptr;
  }
  // On success the raster takes over pixels, palette and mask, and nothing is freed here. On
  // failure all three still belong to this function, which is why the branch below releases them.
  hv2_raster *raster = hv2_create_raster(tw, th, st, pt, nb, pixels, pixels_size, palette, mask, mask_size, nullptr);
  if (!raster) {
    halvane::tiff::set_reason("the tile's pixels do not make a raster of the coverage's kind");
    std::free(pixels);
    std::free(mask);
    hv2_destroy_palette(palette);
  }
  return raster;
}

}  // namespace

extern "C" {

// These six exports share clamp_to: NaN gives 0, values beyond the type's range give its nearest
// limit, and the rest lose their fraction.
signed char hv2_clamp_int8(double v) { return clamp_to<int8_t>(v); }
unsigned char hv2_clamp_uint8(double v) { return clamp_to<uint8_t>(v); }
short hv2_clamp_int16(double v) { return clamp_to<int16_t>(v); }
unsigned short hv2_clamp_uint16(double v) { return clamp_to<uint16_t>(v); }
int hv2_clamp_int32(double v) { return clamp_to<int32_t>(v); }
unsigned int hv2_clamp_uint32(double v) { return clamp_to<uint32_t>(v); }

int hv2_read_tiff_origin_region(const hv2_tiff_origin *o, unsigned int cols, unsigned int rows,
                                unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                unsigned int start_row, unsigned int start_col, unsigned char **buffer,
                                int *buffer_size, const hv2_palette *palette) {
  // Wraps the internal read with a report under the public name. tile_from_origin calls the
  // internal one instead, so a failing tile is reported once, by its own entry point.
  hv2_call_report report("hv2_read_tiff_origin_region");
  const int rc = halvane::tiff::read_origin_region(o, cols, rows, sample_type, pixel_type, num_bands, start_row,
                                                   start_col, buffer, buffer_size, palette);
  // The reason is taken from last_reason(), so it must be read before another call clears it; the
  // second text is the general wording for this entry point.
  if (rc != 0) report.failed_because(halvane::tiff::last_reason(), "the region cannot be read");
  return rc;
}

hv2_raster *hv2_get_tile_from_tiff_origin(const hv2_coverage *coverage, hv2_tiff_origin *o, unsigned int start_row,
                                          unsigned int start_col, int forced_srid) {
  // The caller receives the raster, or null when the tile was refused or could not be read. The
  // origin is not const here because building a tile may fill its tile palette.
  hv2_call_report report("hv2_get_tile_from_tiff_origin");
  hv2_raster *tile = tile_from_origin(coverage, o, start_row, start_col, forced_srid);
  if (tile == nullptr) report.failed_because(halvane::tiff::last_reason(), "the tile cannot be read");
  return tile;
}

}  // extern "C"
