// Writing rasters into TIFF, GeoTIFF and TIFF-with-world-file images on disk.
#include <geotiff.h>
#include <sqlite3.h>
#include <xtiffio.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/compression/codec_table.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/tiff/tiff_internal.h"
#include "halvane/raster/text_copy.h"

// Builds a TIFF on disk behind an opaque handle: a create call validates the request, opens the
// file and sets its tags, then rasters are converted into the handle's row buffer and passed to
// libtiff row by row or tile by tile. The tags recorded while writing the header are what later
// decide whether a raster fits, so the header must be complete before any pixel write. The handle
// owns its strings, the row buffer and the TIFF and GTIF handles until finish or destroy gives
// them up. A world file is a separate text file, written on its own call from the georeference
// kept in the handle.
struct hv2_tiff_destination {
  // Owned copy, kept after the file is closed because a failed finish still needs it to remove the
  // file.
  char *path = nullptr;
  // NULL unless a world file was asked for; that is also how the world file writer knows whether
  // it has anything to do.
  char *worldfile_path = nullptr;
  int is_geotiff = 0;
  TIFF *tiff = nullptr;
  // Set for GeoTIFF destinations only. It refers to the open TIFF, so it is freed before that one
  // is closed.
  GTIF *gtif = nullptr;
  // Holds one scanline or one tile in file layout; for separate planes, one plane of a tile.
  unsigned char *row_buffer = nullptr;
  size_t row_buffer_size = 0;
  unsigned int width = 0, height = 0;
  int is_tiled = 0;
  // A strip destination keeps these defaults, so is_tiled and not the tile size tells the layout.
  unsigned int tile_width = 256, tile_height = 256;
  unsigned int rows_per_strip = 1;
  // The raw tag values as written to the file, not the library's own codes; the conversions below
  // compare rasters with them.
  uint16_t bits_per_sample = 0, samples_per_pixel = 0, photometric = 0, compression = 0, sample_format = 0;
  int is_georeferenced = 0;
  int srid = -1;
  // DBL_MAX marks a value that has not been set.
  double horz_res = DBL_MAX, vert_res = DBL_MAX;
  char *srs_name = nullptr, *proj4text = nullptr;
  double minx = DBL_MAX, miny = DBL_MAX, maxx = DBL_MAX, maxy = DBL_MAX;
  bool finished = false;
};

namespace {

using halvane::tiff::install_quiet_handlers;

// Runs before the file is opened for writing, so that a refused format leaves an existing file of
// that path untouched. A palette image without a palette is refused because its colour map could
// not be written.
bool check_format(unsigned char sample, unsigned char pixel, unsigned char bands, const hv2_palette *palette,
                  unsigned char compression) {
  switch (pixel) {
    case HV2_PIXEL_MONOCHROME:
    case HV2_PIXEL_GRAYSCALE:
    case HV2_PIXEL_RGB:
    case HV2_PIXEL_DATAGRID: break;
    case HV2_PIXEL_PALETTE:
      if (palette == nullptr) return false;
      break;
    default: return true;  // multiband images take any form; other pixel types are refused by the header
  }
  // The member pointer selects which mask of the codec's table entry is consulted, here the pixel
  // kinds it may write in a TIFF.
  return hv2raster::codec_accepts(compression, &hv2codec::Codec::tiff_kinds, sample, pixel, bands);
}

// The Compression tag of a code for the kinds outside monochrome: what the table gives when the
// code writes such kinds, lossy codes only when with_lossy is set, else no compression.
uint16_t tiff_compression(unsigned char code, bool with_lossy) {
  const hv2codec::Codec *c = hv2codec::find_codec(code);
  // Masking out the monochrome bit makes a codec that serves monochrome alone count as unusable
  // here, so it falls back to no compression instead of failing.
  if (c == nullptr || (c->tiff_kinds & ~hv2codec::kMonochrome) == 0) return COMPRESSION_NONE;
  if ((c->use & hv2codec::kLossy) && !with_lossy) return COMPRESSION_NONE;
  return c->tiff_tag;
}

// Sets up the handle without touching the disk. NULL means no memory, and nothing is left
// allocated then.
hv2_tiff_destination *alloc_destination(const char *path, unsigned int width, unsigned int height, int tiled,
                                        unsigned int tile_size) {
  auto *d = new (std::nothrow) hv2_tiff_destination;
  if (!d) return nullptr;
  d->path = halvane::copyText(path);
  if (!d->path) {
    delete d;
    return nullptr;
  }
  d->width = width;
  d->height = height;
  if (tiled) {
    d->is_tiled = 1;
    d->tile_width = d->tile_height = tile_size;
  } else {
    d->is_tiled = 0;
    d->rows_per_strip = 1;
  }
  return d;
}

// Sets the tags, allocates the row buffer and records the tags in the handle. On false the handle
// may be half filled, and the caller destroys it.
bool write_header(hv2_tiff_destination *d, unsigned char sample, unsigned char pixel, unsigned char bands,
                  const hv2_palette *palette, unsigned char compression) {
  TIFF *tif = d->tiff;
  if (!TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) || !TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, d->width) ||
      !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, d->height) || !TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0) ||
      !TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0) || !TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH))
    return false;
  // MULTIBAND and 16-bit RGB go to separate planes. Only the tile writer handles these;
  // convert_contiguous has no case for them, so scanline writes of such images are refused.
  const bool separate = pixel == HV2_PIXEL_MULTIBAND || (pixel == HV2_PIXEL_RGB && sample == HV2_SAMPLE_UINT16);
  if (!TIFFSetField(tif, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) ||
      !TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT))
    return false;
  // A comp of 1 is libtiff's COMPRESSION_NONE, which stays in force when the codec has no
  // monochrome form.
  uint16_t format = SAMPLEFORMAT_UINT, spp = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK, comp = 1;
  switch (pixel) {
    case HV2_PIXEL_MONOCHROME:
      bits = 1;
      // With MINISWHITE a set bit is black, so a raster pixel of 1 comes out black.
      photometric = PHOTOMETRIC_MINISWHITE;
      if (const hv2codec::Codec *c = hv2codec::find_codec(compression);
          c != nullptr && (c->tiff_kinds & hv2codec::kMonochrome))
        comp = c->tiff_tag;
      break;
    case HV2_PIXEL_PALETTE:
      photometric = PHOTOMETRIC_PALETTE;
      // Palette samples are indexes: a lossy codec would change them into the indexes of unrelated
      // colours, so lossy codes are turned into no compression.
      comp = tiff_compression(compression, false);
      break;
    case HV2_PIXEL_GRAYSCALE:
      // 2- and 4-bit grey keeps its depth, so that it imports again into its own kind.
      bits = sample == HV2_SAMPLE_2_BIT ? 2 : sample == HV2_SAMPLE_4_BIT ? 4 : 8;
      // Lossy compression is let through for 8-bit grey alone; 2- and 4-bit grey is stored
      // uncompressed when a lossy code is asked for.
      comp = tiff_compression(compression, bits == 8);
      break;
    case HV2_PIXEL_RGB:
      spp = 3;
      bits = sample == HV2_SAMPLE_UINT16 ? 16 : 8;
      photometric = PHOTOMETRIC_RGB;
      comp = tiff_compression(compression, true);
      break;
    case HV2_PIXEL_DATAGRID:
      switch (sample) {
        case HV2_SAMPLE_INT8: format = SAMPLEFORMAT_INT, bits = 8; break;
        case HV2_SAMPLE_UINT8: format = SAMPLEFORMAT_UINT, bits = 8; break;
        case HV2_SAMPLE_INT16: format = SAMPLEFORMAT_INT, bits = 16; break;
        case HV2_SAMPLE_UINT16: format = SAMPLEFORMAT_UINT, bits = 16; break;
        case HV2_SAMPLE_INT32: format = SAMPLEFORMAT_INT, bits = 32; break;
        case HV2_SAMPLE_UINT32: format = SAMPLEFORMAT_UINT, bits = 32; break;
        case HV2_SAMPLE_FLOAT: format = SAMPLEFORMAT_IEEEFP, bits = 32; break;
        case HV2_SAMPLE_DOUBLE: format = SAMPLEFORMAT_IEEEFP, bits = 64; break;
        default: return false;
      }
      // Grid values are kept exact: a lossy code falls back to no compression.
      comp = tiff_compression(compression, false);
      break;
    case HV2_PIXEL_MULTIBAND:
      if (sample != HV2_SAMPLE_UINT8 && sample != HV2_SAMPLE_UINT16) return false;
      if (bands < 2) return false;  // one band is no MULTIBAND image
      spp = bands;
      bits = sample == HV2_SAMPLE_UINT16 ? 16 : 8;
      // Two bands are one grey sample and one extra; from three bands on the first three are
      // tagged as red, green and blue.
      photometric = bands == 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
      comp = tiff_compression(compression, false);
      break;
    default: return false;
  }
  // These come before the colour map and the extra samples, since libtiff checks or sizes those
  // two by the bits and samples per pixel already set.
  if (!TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format) || !TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) ||
      !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) || !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric))
    return false;
  if (pixel == HV2_PIXEL_MONOCHROME && !TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB)) return false;
  if (pixel == HV2_PIXEL_PALETTE) {
    unsigned short count = 0;
    unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
    if (hv2_get_palette_colors(palette, &count, &r, &g, &b) != 0) {
      hv2msg::error("HV2-TIFF writer: invalid Palette\n");
      return false;
    }
    // libtiff reads 2^bits entries from each array, 256 for the 8 bits used here, so the arrays
    // have full length and entries past the palette's count stay black.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      // Colour map entries are 16 bits wide, so the 8-bit value goes into the high byte: 255
      // becomes 65280 and 128 becomes 32768.
      red[i] = static_cast<uint16_t>(r[i] << 8);
      green[i] = static_cast<uint16_t>(g[i] << 8);
      blue[i] = static_cast<uint16_t>(b[i] << 8);
    }
    hv2_free(r);
    hv2_free(g);
    hv2_free(b);
    if (!TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data())) return false;
  }
  // Samples beyond what the photometric tag accounts for have to be declared: 2 bands give 1
  // extra, 5 bands give 5 - 3 = 2, and 3 bands give none.
  if (pixel == HV2_PIXEL_MULTIBAND && (bands == 2 || bands > 3)) {
    const uint16_t extra_count = bands == 2 ? 1 : static_cast<uint16_t>(bands - 3);
    std::vector<uint16_t> extra(extra_count, EXTRASAMPLE_UNSPECIFIED);
    if (!TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra_count, extra.data())) return false;
  }
  if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, comp)) return false;
  if (!TIFFSetField(tif, TIFFTAG_SOFTWARE, "Halvane-2")) return false;
  if (d->is_tiled) {
    if (!TIFFSetField(tif, TIFFTAG_TILEWIDTH, d->tile_width) || !TIFFSetField(tif, TIFFTAG_TILELENGTH, d->tile_height))
      return false;
  } else {
    // JPEG codes blocks of 8 rows, so its strips are 8 rows high. Rows of such a strip must then
    // be written in order, because libtiff compresses a strip sequentially.
    d->rows_per_strip = compression == HV2_COMPRESSION_JPEG ? 8 : 1;
    if (!TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, d->rows_per_strip)) return false;
  }
  // libtiff derives the size from the tags, so this has to follow all of them. A 256 x 256 tile of
  // 8-bit RGB takes 196608 bytes, and a 1-bit scanline of 10 pixels takes 2.
  const tmsize_t size = d->is_tiled ? TIFFTileSize(tif) : TIFFScanlineSize(tif);
  if (size <= 0) return false;
  d->row_buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(size), 1));
  if (!d->row_buffer) return false;
  d->row_buffer_size = static_cast<size_t>(size);
  d->bits_per_sample = bits, d->samples_per_pixel = spp, d->photometric = photometric;
  d->compression = comp, d->sample_format = format;
  // The georeference is reset here, so the create functions must fill it in after this call and
  // not before.
  d->srid = -1;
  d->horz_res = d->vert_res = DBL_MAX;
  d->minx = d->miny = d->maxx = d->maxy = DBL_MAX;
  return true;
}

// Replaces any earlier path. The new one can be NULL when memory runs out.
void set_worldfile_path(hv2_tiff_destination *d) {
  std::free(d->worldfile_path);
  d->worldfile_path = hv2_worldfile_path(d->path);
}

// Shared by the plain and the world file destinations. The arguments are checked before the open,
// which truncates an existing file.
hv2_tiff_destination *create_plain(const char *path, unsigned int width, unsigned int height, unsigned char sample,
                                   unsigned char pixel, unsigned char bands, const hv2_palette *palette,
                                   unsigned char compression, int tiled, unsigned int tile_size) {
  if (!path || width < 1 || width > 65535 || height < 1 || height > 65535) return nullptr;
  // TIFF requires tile sides to be multiples of 16: 256 and 272 pass, 250 does not.
  if (tiled && (tile_size < 16 || tile_size % 16 != 0 || tile_size > 65535)) return nullptr;
  if (!check_format(sample, pixel, bands, palette, compression)) {
    hv2msg::error("HV2-TIFF writer: unsupported pixel format\n");
    return nullptr;
  }
  hv2_tiff_destination *d = alloc_destination(path, width, height, tiled, tile_size);
  if (!d) return nullptr;
  install_quiet_handlers();
  d->tiff = halvane::tiff::open_file(path, "w");
  if (!d->tiff || !write_header(d, sample, pixel, bands, palette, compression)) {
    hv2_destroy_tiff_destination(d);
    return nullptr;
  }
  return d;
}

// Bits of one row of 0/1 pixels, leftmost in the most significant bit.
void pack_bits(const unsigned char *src, unsigned int width, unsigned char *dst) {
  // Bits are only ORed in below, so the row must start at zero. The length rounds up: 10 pixels
  // take 2 bytes, and pixel 9 sets 0x80 >> 1 = 0x40 in the second. Any value other than 1 leaves
  // its bit clear.
  std::memset(dst, 0, (width + 7) / 8);
  for (unsigned int x = 0; x < width; ++x)
    if (src[x] == 1) dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

// One row of 2- or 4-bit samples (one a byte in memory), leftmost in the most significant bits.
void pack_samples(const unsigned char *src, unsigned int width, unsigned int bits, unsigned char *dst) {
  // For 2 bits there are 4 samples a byte and top is 3. Pixel 5 then lands in byte 1, shifted left
  // by 8 - 2 * (1 + 1) = 4. Higher bits of a sample are masked off so that they cannot spill into
  // its neighbours.
  const unsigned int per_byte = 8 / bits, top = (1u << bits) - 1;
  std::memset(dst, 0, (width + per_byte - 1) / per_byte);
  for (unsigned int x = 0; x < width; ++x)
    dst[x / per_byte] |= static_cast<unsigned char>((src[x] & top) << (8 - bits * (x % per_byte + 1)));
}

// Whether the destination holds 2- or 4-bit grey of the raster's depth.
bool low_bit_gray(const hv2_tiff_destination *d, unsigned char sample, unsigned char pixel, unsigned char bands) {
  const uint16_t b = d->bits_per_sample;
  return d->sample_format == 1 && d->samples_per_pixel == 1 && d->photometric <= 1 && pixel == HV2_PIXEL_GRAYSCALE &&
         bands == 1 && ((b == 2 && sample == HV2_SAMPLE_2_BIT) || (b == 4 && sample == HV2_SAMPLE_4_BIT));
}

// The DATAGRID rows of the conversion tables: tags that match the raster's sample type.
bool datagrid_matches(const hv2_tiff_destination *d, unsigned char sample) {
  // The format codes are TIFF's: 1 unsigned, 2 signed, 3 floating point. An 8-bit grey image
  // carries the same tags as a UINT8 grid, so either destination takes both kinds of raster.
  if (d->samples_per_pixel != 1 || d->photometric > 1) return false;
  const uint16_t f = d->sample_format, b = d->bits_per_sample;
  switch (sample) {
    case HV2_SAMPLE_INT8: return f == 2 && b == 8;
    case HV2_SAMPLE_UINT8: return f == 1 && b == 8;
    case HV2_SAMPLE_INT16: return f == 2 && b == 16;
    case HV2_SAMPLE_UINT16: return f == 1 && b == 16;
    case HV2_SAMPLE_INT32: return f == 2 && b == 32;
    case HV2_SAMPLE_UINT32: return f == 1 && b == 32;
    case HV2_SAMPLE_FLOAT: return f == 3 && b == 32;
    case HV2_SAMPLE_DOUBLE: return f == 3 && b == 64;
    default: return false;
  }
}

// A raster's type, size and pixels gathered in one place. The pixels stay the raster's own and are
// not freed here.
struct RasterView {
  unsigned char sample = 0, pixel = 0, bands = 0;
  unsigned int width = 0, height = 0;
  const unsigned char *pixels = nullptr;
};

// False unless the buffer has exactly the size that the type and dimensions call for. The
// conversions rely on this, as they index the pixels without further checks.
bool view_of(const hv2_raster *raster, RasterView *v) {
  if (hv2_get_raster_type(raster, &v->sample, &v->pixel, &v->bands) != 0) return false;
  if (hv2_get_raster_size(raster, &v->width, &v->height) != 0) return false;
  int size = 0;
  v->pixels = hv2_get_raster_pixels(raster, &size);
  return v->pixels && static_cast<uint64_t>(size) == hv2_raster_buffer_size(v->width, v->height, v->sample, v->bands);
}

// Fills `count` pixels of the row buffer at `dst` from `src` pixels of the raster; false when
// the raster does not fit the destination's tags (contiguous layouts only).
bool convert_contiguous(const hv2_tiff_destination *d, const RasterView &v, const unsigned char *src,
                        unsigned int count, unsigned char *dst) {
  const uint16_t f = d->sample_format, s = d->samples_per_pixel, p = d->photometric, b = d->bits_per_sample;
  if (f == 1 && s == 3 && p == 2 && b == 8 && v.sample == HV2_SAMPLE_UINT8 && v.pixel == HV2_PIXEL_RGB &&
      (v.bands == 3 || v.bands == 4)) {
    // Copies three bytes of each pixel and steps by the raster's band count, so the fourth band of
    // an RGBA raster is dropped.
    for (unsigned int x = 0; x < count; ++x) std::memcpy(dst + 3 * x, src + v.bands * x, 3);
    return true;
  }
  if (f == 1 && s == 1 && p <= 1 && b == 8 && v.sample == HV2_SAMPLE_UINT8 && v.pixel == HV2_PIXEL_GRAYSCALE &&
      v.bands == 1) {
    std::memcpy(dst, src, count);
    return true;
  }
  if (f == 1 && s == 1 && p == 3 && b == 8 && v.sample == HV2_SAMPLE_UINT8 && v.pixel == HV2_PIXEL_PALETTE &&
      v.bands == 1) {
    std::memcpy(dst, src, count);
    return true;
  }
  if (f == 1 && s == 1 && p <= 1 && b == 1 && v.sample == HV2_SAMPLE_1_BIT && v.pixel == HV2_PIXEL_MONOCHROME &&
      v.bands == 1) {
    pack_bits(src, count, dst);
    return true;
  }
  if (low_bit_gray(d, v.sample, v.pixel, v.bands)) {
    pack_samples(src, count, b, dst);
    return true;
  }
  if (v.pixel == HV2_PIXEL_DATAGRID && v.bands == 1 && datagrid_matches(d, v.sample)) {
    // Samples are copied in the machine's byte order: 100 DOUBLE pixels are 800 bytes.
    std::memcpy(dst, src, count * halvane::tiff::sample_size(v.sample));
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Asks the codec table for every pixel type, MULTIBAND included, whereas check_format accepts
// MULTIBAND without asking it.
int hv2_is_valid_tiff_compression(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                  unsigned char compression) {
  return hv2raster::codec_accepts(compression, &hv2codec::Codec::tiff_kinds, sample_type, pixel_type, num_bands) ? 1
                                                                                                                 : 0;
}

hv2_tiff_destination *hv2_create_tiff_destination(const char *path, unsigned int width, unsigned int height,
                                                  unsigned char sample_type, unsigned char pixel_type,
                                                  unsigned char num_bands, const hv2_palette *palette,
                                                  unsigned char compression, int tiled, unsigned int tile_size) {
  // No C++ exception may leave a function with C linkage: whatever is thrown inside is reported
  // and becomes a NULL result.
  try {
    hv2::faultPoint("hv2_create_tiff_destination");
    return create_plain(path, width, height, sample_type, pixel_type, num_bands, palette, compression, tiled,
                        tile_size);
  } catch (...) {
    hv2_call_exception("hv2_create_tiff_destination");
    return nullptr;
  }
}

// Needs a database handle, since the name and the PROJ.4 text of the SRID come from
// spatial_ref_sys. If either is absent the call fails, because the GeoTIFF keys are made from
// both.
hv2_tiff_destination *hv2_create_geotiff_destination(const char *path, sqlite3 *handle, unsigned int width,
                                                     unsigned int height, unsigned char sample_type,
                                                     unsigned char pixel_type, unsigned char num_bands,
                                                     const hv2_palette *palette, unsigned char compression, int tiled,
                                                     unsigned int tile_size, int srid, double minx, double miny,
                                                     double maxx, double maxy, double horz_res, double vert_res,
                                                     int with_worldfile) {
  try {
    hv2::faultPoint("hv2_create_geotiff_destination");
    if (!path || width < 1 || width > 65535 || height < 1 || height > 65535) return nullptr;
    if (tiled && (tile_size < 16 || tile_size % 16 != 0 || tile_size > 65535)) return nullptr;
    if (!check_format(sample_type, pixel_type, num_bands, palette, compression)) {
      hv2msg::error("HV2-GeoTIFF writer: unsupported pixel format\n");
      return nullptr;
    }
    if (!handle) return nullptr;
    hv2_tiff_destination *d = alloc_destination(path, width, height, tiled, tile_size);
    if (!d) return nullptr;
    d->is_geotiff = 1;
    // The GeoTIFF tag extender must be registered before the open, otherwise libtiff does not know
    // the GeoTIFF tags. Repeated calls do nothing.
    install_quiet_handlers();
    d->tiff = halvane::tiff::open_file(path, "w");
    if (d->tiff) d->gtif = GTIFNew(d->tiff);
    // Destroy copes with a handle at any stage of construction, so one path serves every failure.
    if (!d->tiff || !d->gtif || !write_header(d, sample_type, pixel_type, num_bands, palette, compression)) {
      hv2_destroy_tiff_destination(d);
      return nullptr;
    }
    char *name = nullptr, *proj4 = nullptr;
    hv2_lookup_srs(handle, srid, &name, &proj4);
    if (!name || !proj4) {
      // The strings do not belong to the handle yet, so they are freed here; from the assignment
      // below on, destroy releases them.
      std::free(name);
      std::free(proj4);
      hv2_destroy_tiff_destination(d);
      return nullptr;
    }
    d->srid = srid;
    d->horz_res = horz_res, d->vert_res = vert_res;
    d->srs_name = name, d->proj4text = proj4;
    d->minx = minx, d->miny = miny, d->maxx = maxx, d->maxy = maxy;
    // Only the path is prepared; the world file itself is written by hv2_write_tiff_worldfile.
    if (with_worldfile) set_worldfile_path(d);
    // The upper-left corner (minx, maxy) becomes the tie point of pixel (0, 0), with the
    // resolutions as pixel scale. This happens before any pixel is written.
    if (!halvane::tiff::write_geotiff_keys(d->tiff, d->gtif, horz_res, vert_res, minx, maxy, srid, name, proj4)) {
      hv2_destroy_tiff_destination(d);
      return nullptr;
    }
    d->is_georeferenced = 1;
    return d;
  } catch (...) {
    hv2_call_exception("hv2_create_geotiff_destination");
    return nullptr;
  }
}

// Makes a plain TIFF and keeps the georeference in the handle alone: no GeoTIFF tags are set, and
// the SRID is not looked up. The caller still has to call hv2_write_tiff_worldfile to get the
// world file.
hv2_tiff_destination *hv2_create_tiff_worldfile_destination(
    const char *path, unsigned int width, unsigned int height, unsigned char sample_type, unsigned char pixel_type,
    unsigned char num_bands, const hv2_palette *palette, unsigned char compression, int tiled, unsigned int tile_size,
    int srid, double minx, double miny, double maxx, double maxy, double horz_res, double vert_res) {
  hv2_tiff_destination *d = hv2_create_tiff_destination(path, width, height, sample_type, pixel_type, num_bands,
                                                        palette, compression, tiled, tile_size);
  if (!d) return nullptr;
  d->srid = srid;
  d->horz_res = horz_res, d->vert_res = vert_res;
  d->minx = minx, d->miny = miny, d->maxx = maxx, d->maxy = maxy;
  set_worldfile_path(d);
  if (!d->worldfile_path) {
    hv2_destroy_tiff_destination(d);
    return nullptr;
  }
  d->is_georeferenced = 1;
  return d;
}

// Can succeed once: a second call finds the handle finished and returns -1. The handle itself and
// its strings survive until destroy.
int hv2_finish_tiff_destination(hv2_tiff_destination *d) {
  if (!d || d->finished || !d->tiff) return -1;
  // Writing the directory is the last write; libtiff reports a full disk here.
  const bool ok = TIFFFlush(d->tiff) == 1;
  if (d->gtif) {
    GTIFFree(d->gtif);
    d->gtif = nullptr;
  }
  if (d->is_geotiff)
    XTIFFClose(d->tiff);
  else
    TIFFClose(d->tiff);
  // Cleared so that destroy does not close the file a second time and later pixel writes are
  // refused.
  d->tiff = nullptr;
  d->finished = true;
  if (!ok) {
    std::remove(d->path);
    return -1;
  }
  return 0;
}

// Works on unfinished and finished handles alike, since finish leaves the TIFF and GTIF pointers
// NULL. Unlike finish, it reports no write error and removes no file.
void hv2_destroy_tiff_destination(hv2_tiff_destination *d) {
  if (!d) return;
  if (d->gtif) GTIFFree(d->gtif);
  if (d->tiff) {
    if (d->is_geotiff)
      XTIFFClose(d->tiff);
    else
      TIFFClose(d->tiff);
  }
  std::free(d->path);
  std::free(d->worldfile_path);
  std::free(d->row_buffer);
  std::free(d->srs_name);
  std::free(d->proj4text);
  delete d;
}

// Writes one line: the first row of the raster goes to line row of the image, and further raster
// rows are ignored. The raster must be exactly as wide as the image.
int hv2_write_tiff_scanlines(hv2_tiff_destination *d, const hv2_raster *raster, unsigned int row) {
  if (!d || !raster || !d->tiff || d->is_tiled || row >= d->height) return -1;
  RasterView v;
  if (!view_of(raster, &v) || v.width != d->width) return -1;
  if (!convert_contiguous(d, v, v.pixels, v.width, d->row_buffer)) return -1;
  return TIFFWriteScanline(d->tiff, d->row_buffer, row, 0) == 1 ? 0 : -1;
}

// row and col are pixel positions in the image, not tile numbers: with 256-pixel tiles the second
// tile of the first row is row 0, col 256.
int hv2_write_tiff_tile(hv2_tiff_destination *d, const hv2_raster *raster, unsigned int row, unsigned int col) {
  if (!d || !raster || !d->tiff || !d->is_tiled) return -1;
  RasterView v;
  // Tiles at the right and lower edges must also be full size, because a TIFF stores whole tiles;
  // the part beyond the image is the caller's to fill.
  if (!view_of(raster, &v) || v.width != d->tile_width || v.height != d->tile_height) return -1;
  if (row >= d->height || col >= d->width) return -1;
  const uint16_t f = d->sample_format, s = d->samples_per_pixel, p = d->photometric, b = d->bits_per_sample;
  const size_t pixels = static_cast<size_t>(v.width) * v.height;
  unsigned char *buf = d->row_buffer;
  // Separate planes: one write per band.
  const bool planar_rgb16 = f == 1 && s == 3 && p == 2 && b == 16 && v.sample == HV2_SAMPLE_UINT16 &&
                            v.pixel == HV2_PIXEL_RGB && v.bands == 3;
  const bool planar_multi = f == 1 && s >= 2 && (b == 8 || b == 16) && v.pixel == HV2_PIXEL_MULTIBAND && v.bands == s &&
                            v.sample == (b == 8 ? HV2_SAMPLE_UINT8 : HV2_SAMPLE_UINT16);
  if (planar_rgb16 || planar_multi) {
    const size_t bytes = b / 8;
    // The buffer holds one plane, so it is refilled and written once for each band.
    if (pixels * bytes > d->row_buffer_size) return -1;
    for (unsigned int band = 0; band < v.bands; ++band) {
      // Picks one band out of interleaved pixels. With 3 bands of 16 bits, band 1 of pixel 2 is
      // read at byte (2 * 3 + 1) * 2 = 14 and stored at byte 4.
      for (size_t i = 0; i < pixels; ++i) std::memcpy(buf + i * bytes, v.pixels + (i * v.bands + band) * bytes, bytes);
      if (TIFFWriteTile(d->tiff, buf, col, row, 0, static_cast<uint16_t>(band)) < 0) return -1;
    }
    return 0;
  }
  if (f == 1 && s == 1 && p == 3 && b == 8 && v.pixel == HV2_PIXEL_PALETTE && v.bands == 1) {
    if (pixels > d->row_buffer_size) return -1;
    std::memcpy(buf, v.pixels, pixels);
  } else if (f == 1 && s == 1 && p <= 1 && b == 1 && v.sample == HV2_SAMPLE_1_BIT && v.pixel == HV2_PIXEL_MONOCHROME &&
             v.bands == 1) {
    // Every row of a tile starts on a byte boundary, so rows are packed one at a time: 256 pixels
    // take 32 bytes.
    const size_t row_bytes = (v.width + 7) / 8;
    if (row_bytes * v.height > d->row_buffer_size) return -1;
    for (unsigned int y = 0; y < v.height; ++y)
      pack_bits(v.pixels + static_cast<size_t>(y) * v.width, v.width, buf + y * row_bytes);
  } else if (low_bit_gray(d, v.sample, v.pixel, v.bands)) {
    // A row of 256 pixels takes 64 bytes at 2 bits and 128 at 4 bits.
    const size_t row_bytes = (static_cast<size_t>(v.width) * b + 7) / 8;
    if (row_bytes * v.height > d->row_buffer_size) return -1;
    for (unsigned int y = 0; y < v.height; ++y)
      pack_samples(v.pixels + static_cast<size_t>(y) * v.width, v.width, b, buf + y * row_bytes);
  } else {
    // Zero when samples are narrower than a byte; such tiles belong to the packed cases above, and
    // reaching this point means the raster does not match.
    const size_t out_pixel = (b / 8) * s;
    if (out_pixel == 0 || pixels * out_pixel > d->row_buffer_size) return -1;
    // Input and output steps can differ: an RGBA raster advances by 4 bytes a pixel while the
    // file's RGB advances by 3.
    const size_t in_pixel = halvane::tiff::sample_size(v.sample) * v.bands;
    for (unsigned int y = 0; y < v.height; ++y)
      if (!convert_contiguous(d, v, v.pixels + static_cast<size_t>(y) * v.width * in_pixel, v.width,
                              buf + static_cast<size_t>(y) * v.width * out_pixel))
        return -1;
  }
  // libtiff takes the column before the row, and the last argument is the plane, 0 for contiguous
  // data.
  return TIFFWriteTile(d->tiff, buf, col, row, 0, 0) < 0 ? -1 : 0;
}

int hv2_write_tiff_worldfile(const hv2_tiff_destination *d) {
  if (!d || !d->worldfile_path) return -1;
  FILE *f = std::fopen(d->worldfile_path, "w");
  if (!f) {
    hv2msg::error("HV2-TIFF writer: unable to open Worldfile \"%s\"\n", d->worldfile_path);
    return -1;
  }
  using halvane::tiff::fixed16;
  // Lines 5 and 6: the centre of the upper-left pixel.
  const std::string text = "        " + fixed16(d->horz_res) + "\n" + "        0.0\n" + "        0.0\n" + "        -" +
                           fixed16(d->vert_res) + "\n" + "        " + fixed16(d->minx + d->horz_res / 2.0) + "\n" +
                           "        " + fixed16(d->maxy - d->vert_res / 2.0) + "\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands left of && so that it runs even after an earlier failure; for fclose below
  // this also keeps the stream from leaking.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    // A partly written world file would give a wrong position, so it is removed.
    std::remove(d->worldfile_path);
    return -1;
  }
  return 0;
}

// The string belongs to the handle and is valid until destroy; finish does not release it.
const char *hv2_get_tiff_destination_path(const hv2_tiff_destination *d) { return d ? d->path : nullptr; }

// NULL also when the destination has no world file.
const char *hv2_get_tiff_destination_worldfile_path(const hv2_tiff_destination *d) {
  return d ? d->worldfile_path : nullptr;
}

// This and the getters below hand the handle to helpers shared through tiff_internal.h; the fields
// they are given stay set after finish.
int hv2_is_geotiff_destination(const hv2_tiff_destination *d, int *geotiff) {
  return halvane::tiff::report_geotiff(d, geotiff);
}

int hv2_tiff_destination_has_worldfile(const hv2_tiff_destination *d, int *worldfile) {
  return halvane::tiff::report_worldfile(d, worldfile);
}

int hv2_get_tiff_destination_size(const hv2_tiff_destination *d, unsigned int *width, unsigned int *height) {
  return halvane::tiff::report_size(d, width, height);
}

int hv2_get_tiff_destination_srid(const hv2_tiff_destination *d, int *srid) {
  return halvane::tiff::report_srid(d, srid);
}

int hv2_get_tiff_destination_extent(const hv2_tiff_destination *d, double *minx, double *miny, double *maxx,
                                    double *maxy) {
  return halvane::tiff::report_extent(d, minx, miny, maxx, maxy);
}

int hv2_get_tiff_destination_resolution(const hv2_tiff_destination *d, double *horz_res, double *vert_res) {
  return halvane::tiff::report_resolution(d, horz_res, vert_res);
}

int hv2_get_tiff_destination_type(const hv2_tiff_destination *d, unsigned char *sample_type, unsigned char *pixel_type,
                                  unsigned char *alias_pixel_type, unsigned char *num_bands) {
  return halvane::tiff::report_type(d, sample_type, pixel_type, alias_pixel_type, num_bands);
}

int hv2_get_tiff_destination_compression(const hv2_tiff_destination *d, unsigned char *compression) {
  return halvane::tiff::report_compression(d, compression);
}

int hv2_is_tiled_tiff_destination(const hv2_tiff_destination *d, int *tiled) {
  return halvane::tiff::report_tiled(d, tiled);
}

int hv2_get_tiff_destination_tile_size(const hv2_tiff_destination *d, unsigned int *tile_width,
                                       unsigned int *tile_height) {
  return halvane::tiff::report_tile_size(d, tile_width, tile_height);
}

// Tiled destinations keep the field at 1; strips have 8 rows for JPEG and 1 otherwise.
int hv2_get_tiff_destination_rows_per_strip(const hv2_tiff_destination *d, unsigned int *rows_per_strip) {
  return halvane::tiff::report_rows_per_strip(d, rows_per_strip);
}

}  // extern "C"
