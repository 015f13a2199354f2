// Opening TIFF files as origins of raster tiles: layout, palette, georeferencing and the
// sample and pixel types under which they are read.
#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/tiff/tiff_internal.h"
#include "halvane/raster/text_copy.h"
#include "halvane/tiff/tiff_origin_internal.h"

namespace halvane::tiff {

namespace {

// Targets of the sample-type conversions, seven per source type in code order.
struct ConversionGroup {
  // The sample type that the seven targets beside it are converted from; both lookup functions
  // search or index by it.
  unsigned char source;
  // The position in this array is part of the conversion code, so reordering the targets changes
  // what existing codes mean.
  unsigned char targets[7];
};
// The order inside the groups follows no single rule: INT32 lists UINT8 before INT8, INT16 lists
// INT8 before UINT8. The codes can therefore be turned into types through this table alone. No
// group lists its own source, as equal types need no conversion.
constexpr ConversionGroup kGroups[8] = {
    {HV2_SAMPLE_INT8,
     {HV2_SAMPLE_UINT8, HV2_SAMPLE_INT16, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT32, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_INT16,
     {HV2_SAMPLE_INT8, HV2_SAMPLE_UINT8, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT32, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_INT32,
     {HV2_SAMPLE_UINT8, HV2_SAMPLE_INT8, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT16, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_UINT8,
     {HV2_SAMPLE_INT8, HV2_SAMPLE_INT16, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT32, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_UINT16,
     {HV2_SAMPLE_INT8, HV2_SAMPLE_UINT8, HV2_SAMPLE_INT16, HV2_SAMPLE_INT32, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_UINT32,
     {HV2_SAMPLE_UINT8, HV2_SAMPLE_INT8, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT16, HV2_SAMPLE_INT32, HV2_SAMPLE_FLOAT,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_FLOAT,
     {HV2_SAMPLE_UINT8, HV2_SAMPLE_INT8, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT16, HV2_SAMPLE_UINT32, HV2_SAMPLE_INT32,
      HV2_SAMPLE_DOUBLE}},
    {HV2_SAMPLE_DOUBLE,
     {HV2_SAMPLE_UINT8, HV2_SAMPLE_INT8, HV2_SAMPLE_UINT16, HV2_SAMPLE_INT16, HV2_SAMPLE_UINT32, HV2_SAMPLE_INT32,
      HV2_SAMPLE_FLOAT}},
};

}  // namespace

// Splits a code into its group and its position in the group. Code 17 gives 17 - 8 = 9, so group 1
// and index 2: INT16 to UINT16. On false the two outputs are left untouched.
bool sample_conversion_types(unsigned char code, unsigned char *from, unsigned char *to) {
  // Eight groups of seven targets fill the codes 8 to 63 without gaps; a code outside them would
  // index past the table.
  if (code < 8 || code > 63) return false;
  const int group = (code - 8) / 7, index = (code - 8) % 7;
  *from = kGroups[group].source;
  *to = kGroups[group].targets[index];
  return true;
}

// The inverse of sample_conversion_types: UINT16 to FLOAT is group 4, index 5, so 8 + 28 + 5 = 41.
unsigned char sample_conversion_code(unsigned char from, unsigned char to) {
  for (int g = 0; g < 8; ++g) {
    if (kGroups[g].source != from) continue;
    for (int i = 0; i < 7; ++i)
      if (kGroups[g].targets[i] == to) return static_cast<unsigned char>(8 + g * 7 + i);
  }
  // Reached for equal types and for types outside the table. Zero lies below the first code, so
  // resolve_types can take it as a refusal.
  return 0;
}

}  // namespace halvane::tiff

namespace {

using halvane::tiff::install_quiet_handlers;

// Colour map entries are 16 bits wide, but some files store 8-bit values in them. Each entry is
// judged alone: 65535 becomes 255 by the shift, 200 stays 200, and 256 becomes 1.
unsigned char colormap_byte(uint16_t v) { return static_cast<unsigned char>(v >= 256 ? v >> 8 : v); }

// The sample type named by a file's format and bits, as the type completion reads it.
unsigned char file_sample_type(uint16_t f, uint16_t b) {
  // Format 2 is signed integer, 1 unsigned integer and 3 floating point, as in the TIFF
  // SampleFormat tag. A pair without a sample type gives 0.
  if (f == 2) return b == 8 ? HV2_SAMPLE_INT8 : b == 16 ? HV2_SAMPLE_INT16 : b == 32 ? HV2_SAMPLE_INT32 : 0;
  if (f == 1)
    return b == 1    ? HV2_SAMPLE_1_BIT
           : b == 2  ? HV2_SAMPLE_2_BIT
           : b == 4  ? HV2_SAMPLE_4_BIT
           : b == 8  ? HV2_SAMPLE_UINT8
           : b == 16 ? HV2_SAMPLE_UINT16
           : b == 32 ? HV2_SAMPLE_UINT32
                     : 0;
  if (f == 3) return b == 32 ? HV2_SAMPLE_FLOAT : b == 64 ? HV2_SAMPLE_DOUBLE : 0;
  return 0;
}

// The eight DATAGRID sample types (INT8 ... DOUBLE) a single-band file may hold.
bool is_grid_sample(unsigned char st) { return st >= HV2_SAMPLE_INT8 && st <= HV2_SAMPLE_DOUBLE; }

// Places the origin by its world file alone. Just the upper left corner and the resolution are
// known here, since the image size is not read yet; init_origin works out maxx and miny later.
void read_worldfile(hv2_tiff_origin *o, int forced_srid) {
  std::free(o->worldfile_path);
  o->worldfile_path = hv2_worldfile_path(o->path);
  if (!o->worldfile_path) return;
  FILE *f = std::fopen(o->worldfile_path, "r");
  double x = 0, y = 0, hres = 0, vres = 0;
  const bool parsed = f && hv2_parse_worldfile(f, &x, &y, &hres, &vres) == 1;
  if (f) std::fclose(f);
  if (!parsed) {
    // The path is kept only for a world file that was really used: init_origin takes a non-null
    // worldfile_path as the sign that the extent still has to be completed.
    std::free(o->worldfile_path);
    o->worldfile_path = nullptr;
    return;
  }
  // A world file carries no reference system, so the caller's SRID is taken as it is.
  o->srid = forced_srid;
  o->horz_res = hres;
  o->vert_res = vres;
  o->minx = x;
  o->maxy = y;
  o->is_georeferenced = 1;
}

// Places the origin by its GeoTIFF keys, through a handle of its own that is closed again before
// init_origin opens the file for pixels. Every failure leaves is_georeferenced as it was, which is
// what the callers test; no reason is set here.
void read_geotiff(hv2_tiff_origin *o, int forced_srid) {
  install_quiet_handlers();
  TIFF *tif = halvane::tiff::open_file(o->path, "r");
  if (!tif) return;
  GTIF *gtif = GTIFNew(tif);
  GTIFDefn defn;
  if (!gtif || !GTIFGetDefn(gtif, &defn)) {
    if (gtif) GTIFFree(gtif);
    XTIFFClose(tif);
    return;
  }
  // The projected system wins over the geographic one. The caller's SRID fills in only when
  // neither gives a positive number: a file of PCS 32632 keeps 32632 even if 4326 is forced.
  int srid = o->srid;
  if (defn.PCS != KvUserDefined)
    srid = defn.PCS;
  else if (defn.GCS != KvUserDefined)
    srid = defn.GCS;
  if (srid <= 0) srid = forced_srid;
  // Without a positive SRID the whole block is skipped and the file counts as not georeferenced,
  // even if its keys could place the image.
  if (srid > 0) {
    char *name = nullptr;
    if (defn.PCS == KvUserDefined)
      GTIFGetGCSInfo(defn.GCS, &name, nullptr, nullptr, nullptr);
    else
      GTIFGetPCSInfo(defn.PCS, &name, nullptr, nullptr, nullptr);
    if (name) {
      std::free(o->srs_name);
      // The name is copied because the library's string has to go back through GTIFFreeMemory,
      // while the origin's strings are released with free. The same holds for the PROJ.4 text
      // below.
      o->srs_name = halvane::copyText(name);
      GTIFFreeMemory(name);
    }
    char *proj4 = GTIFGetProj4Defn(&defn);
    if (proj4) {
      std::free(o->proj4text);
      o->proj4text = halvane::copyText(proj4);
      GTIFFreeMemory(proj4);
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    // Under PixelIsPoint the raster coordinates (i, j) name the centre of pixel (i, j), so the
    // image's outer corners lie half a pixel before the first and after the last centre.
    unsigned short raster_type = RasterPixelIsArea;
    const double shift =
        GTIFKeyGet(gtif, GTRasterTypeGeoKey, &raster_type, 0, 1) == 1 && raster_type == RasterPixelIsPoint ? -0.5 : 0.0;
    // GTIFImageToPCS overwrites x and y with map coordinates, so both are set to pixel coordinates
    // again before each call. Three corners are asked for: upper left, lower left and upper right.
    double x = shift, y = shift;
    double minx = 0, maxy = 0, miny = 0, maxx = 0;
    // Guards the divisions by width and height below; a file without a size is left unplaced.
    bool ok = width > 0 && height > 0;
    ok = ok && GTIFImageToPCS(gtif, &x, &y);
    minx = x, maxy = y;
    x = shift, y = height + shift;
    ok = ok && GTIFImageToPCS(gtif, &x, &y);
    miny = y;
    x = width + shift, y = shift;
    ok = ok && GTIFImageToPCS(gtif, &x, &y);
    maxx = x;
    // The origin's placement is written in one go after all three corners were converted, so a
    // failed conversion leaves no half-set extent.
    if (ok) {
      o->srid = srid;
      o->minx = minx, o->miny = miny, o->maxx = maxx, o->maxy = maxy;
      // With 100 columns of 1 unit and the first centre at 10 under PixelIsPoint, the edges are
      // 9.5 and 109.5, and 100 / 100 gives the resolution 1. Measuring from centre to centre would
      // have spanned just 99 units.
      o->horz_res = (maxx - minx) / width;
      o->vert_res = (maxy - miny) / height;
      o->is_georeferenced = 1;
      o->is_geotiff = 1;
    }
  }
  // The key reader works on the TIFF handle, so it is freed before the handle is closed.
  GTIFFree(gtif);
  XTIFFClose(tif);
}

// Tests every entry of the map, including ones that no pixel uses: a single coloured entry makes
// the palette count as coloured. An empty palette is not grey.
bool palette_is_gray(const hv2_tiff_origin_palette &p) {
  if (p.count == 0) return false;
  for (int i = 0; i < p.count; ++i)
    if (p.red[i] != p.green[i] || p.red[i] != p.blue[i]) return false;
  return true;
}

// Settles the requested types against the file; false when the file cannot be read so.
bool resolve_types(hv2_tiff_origin *o) {
  // Short names for the file's form: f is the sample format, s the samples per pixel, p the
  // photometric and b the bits per sample.
  const uint16_t f = o->sample_format, s = o->samples_per_pixel, p = o->photometric, b = o->bits_per_sample;
  // These are references, so a type left open by the caller is filled in on the origin itself and
  // later seen through hv2_get_tiff_origin_forced_type.
  unsigned char &st = o->forced_sample, &pt = o->forced_pixel, &nb = o->forced_bands;
  if (st == HV2_SAMPLE_UNKNOWN) {
    // A file type of 0 leaves the request unknown.
    const unsigned char t = file_sample_type(f, b);
    if (t && !(f == 2 && b < 8)) st = t;
  }
  if (pt == HV2_PIXEL_UNKNOWN) {
    // The tests below overlap and the last match wins, so their order matters. One-band
    // photometric 2 data of 1 bit is first MULTIBAND, then MONOCHROME; one-band 32-bit unsigned
    // data is first GRAYSCALE, then DATAGRID.
    if (f == 1 && p == 2) pt = s == 3 ? HV2_PIXEL_RGB : HV2_PIXEL_MULTIBAND;
    if (f == 1 && s == 1 && p < 2 && b > 1) pt = HV2_PIXEL_GRAYSCALE;
    if (f == 1 && s == 1 && p == 3 && b <= 8) pt = HV2_PIXEL_PALETTE;
    if (f == 1 && s == 1 && p <= 2 && b == 1) pt = HV2_PIXEL_MONOCHROME;
    if (s == 1 && p < 2 &&
        ((f == 2 && (b == 8 || b == 16 || b == 32)) || (f == 1 && b == 32) || (f == 3 && (b == 32 || b == 64))))
      pt = HV2_PIXEL_DATAGRID;
  }
  // The band count is held in one byte. A file of 300 samples leaves it at 0, which matches none
  // of the readings below, so the file is refused instead of being read with 300 - 256 = 44 bands.
  if (nb == 0) nb = static_cast<unsigned char>(s > 255 ? 0 : s);

  const bool rgb_file = f == 1 && s == 3 && p == 2;
  const bool gray_file = f == 1 && s == 1 && (p == 0 || p == 1);
  const bool palette_file = f == 1 && s == 1 && p == 3 && b <= 8;
  const bool bilevel_file = f == 1 && s == 1 && p <= 2 && b == 1;
  unsigned char &conv = o->conversion;
  // Zero means that the file is read in its own form; a branch that needs a conversion overwrites
  // it.
  conv = 0;

  if (st == HV2_SAMPLE_UINT8 && pt == HV2_PIXEL_RGB && nb == 3) {
    if (rgb_file) return true;
    // The comma expression stores the conversion first and then returns true; the branches below
    // use the same form.
    if (gray_file) return conv = HV2_CONVERT_GRAYSCALE_TO_RGB, true;
    if (palette_file) return conv = HV2_CONVERT_PALETTE_TO_RGB, true;
  }
  if (st == HV2_SAMPLE_UINT16 && pt == HV2_PIXEL_RGB && nb == 3 && rgb_file) return true;
  // Multiband files are RGB with extra samples, or min-is-black with extra samples (as the
  // exporter writes 2-band and 4-band images).
  if ((st == HV2_SAMPLE_UINT8 || st == HV2_SAMPLE_UINT16) && pt == HV2_PIXEL_MULTIBAND && f == 1 && s == nb &&
      (p == 2 || (p == 1 && s >= 2)) && b == (st == HV2_SAMPLE_UINT8 ? 8 : 16))
    return true;
  // 2- and 4-bit grey of the coverage's own depth (min-is-white read inverted).
  if ((st == HV2_SAMPLE_2_BIT || st == HV2_SAMPLE_4_BIT) && pt == HV2_PIXEL_GRAYSCALE && nb == 1 && gray_file &&
      b == (st == HV2_SAMPLE_2_BIT ? 2 : 4))
    return true;
  if (st == HV2_SAMPLE_UINT8 && pt == HV2_PIXEL_GRAYSCALE && nb == 1) {
    if (gray_file && b > 1) return true;
    if (rgb_file) return conv = HV2_CONVERT_RGB_TO_GRAYSCALE, true;
    // Turning a palette into grey is accepted only if no colour is lost, which needs the colour
    // map loaded; init_origin therefore fills o->palette before calling this function.
    if (palette_file && palette_is_gray(o->palette)) return conv = HV2_CONVERT_PALETTE_TO_GRAYSCALE, true;
  }
  if (st == HV2_SAMPLE_UINT16 && pt == HV2_PIXEL_GRAYSCALE && nb == 1 && gray_file && b >= 2) return true;
  if (st == HV2_SAMPLE_UINT8 && pt == HV2_PIXEL_PALETTE && nb == 1) {
    if (palette_file) return true;
    if (gray_file) return conv = HV2_CONVERT_GRAYSCALE_TO_PALETTE, true;
  }
  if ((st == HV2_SAMPLE_4_BIT || st == HV2_SAMPLE_2_BIT) && pt == HV2_PIXEL_PALETTE && nb == 1 && palette_file)
    return true;
  if (st == HV2_SAMPLE_1_BIT && pt == HV2_PIXEL_PALETTE && nb == 1) {
    // A palette file of up to 8 bits passes here, not just a 1-bit one. When the caller asked for
    // a 1-bit palette, compact_palette has already reduced the colours to those in use.
    if (palette_file) return true;
    if (bilevel_file) return conv = HV2_CONVERT_MONOCHROME_TO_PALETTE, true;
  }
  if (st == HV2_SAMPLE_1_BIT && pt == HV2_PIXEL_MONOCHROME && nb == 1) {
    if (bilevel_file) return true;
    if (palette_file) return conv = HV2_CONVERT_PALETTE_TO_MONOCHROME, true;
  }
  if (is_grid_sample(st) && pt == HV2_PIXEL_DATAGRID && nb == 1 && s == 1) {
    const unsigned char file_type = file_sample_type(f, b);
    // Equal types must be caught before the lookup, because sample_conversion_code answers 0 for
    // them, and 0 is taken as a refusal below.
    if (file_type == st) return true;
    if (is_grid_sample(file_type)) {
      conv = halvane::tiff::sample_conversion_code(file_type, st);
      return conv != 0;
    }
  }
  return false;
}

// Keeps only the colour indexes the image uses, in the order first met.
bool compact_palette(hv2_tiff_origin *o) {
  hv2_palette *full = hv2_create_palette(o->palette.count);
  if (!full) return false;
  for (int i = 0; i < o->palette.count; ++i)
    hv2_set_palette_color(full, i, o->palette.red[i], o->palette.green[i], o->palette.blue[i]);
  // One row of tiles at a time for a tiled file, otherwise 256 rows, so that the memory needed
  // stays at one block of full-width rows instead of the whole image.
  const uint32_t block = o->is_tiled && o->tile_height > 0 ? o->tile_height : 256;
  bool seen[256] = {};
  unsigned char order[256];
  int distinct = 0;
  bool ok = true;
  for (uint32_t row = 0; row < o->height && ok; row += block) {
    unsigned char *buf = nullptr;
    int size = 0;
    if (halvane::tiff::read_origin_region(o, o->width, block, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, row, 0, &buf,
                                          &size, full) != 0) {
      ok = false;
      break;
    }
    // The last block may reach past the image, and the rows beyond it must not add colours. With
    // 600 rows and blocks of 256, the blocks count 256, 256 and 88 rows.
    const uint32_t rows = o->height - row < block ? o->height - row : block;
    // The product is formed in size_t, since rows times width can exceed 32 bits for very wide
    // images.
    for (size_t i = 0; i < static_cast<size_t>(rows) * o->width; ++i)
      if (!seen[buf[i]]) {
        seen[buf[i]] = true;
        // The pixels 7, 7, 3 give the order 7, 3, so new entry 0 takes the colour of index 7 and
        // entry 1 that of index 3. As seen admits each byte value once, order cannot overflow.
        order[distinct++] = buf[i];
      }
    hv2_free(buf);
  }
  hv2_destroy_palette(full);
  if (!ok) return false;
  hv2_tiff_origin_palette compact;
  compact.count = static_cast<uint16_t>(distinct);
  for (int k = 0; k < distinct; ++k) {
    compact.red[k] = o->palette.red[order[k]];
    compact.green[k] = o->palette.green[order[k]];
    compact.blue[k] = o->palette.blue[order[k]];
  }
  // Replaced last, because the entries copied above still come from the full palette.
  o->palette = compact;
  return true;
}

// What a file that libtiff would not open is: missing or unreadable, empty, not a TIFF at all
// (by its first bytes) or a TIFF that libtiff refuses, as the reason of the failed open.
void explain_unopened(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) {
    // errno is read straight after the failed fopen, before another library call can change it.
    halvane::tiff::set_reason("cannot be opened: %s", std::strerror(errno));
    return;
  }
  unsigned char head[4] = {0, 0, 0, 0};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == 0) {
    halvane::tiff::set_reason("is an empty file");
    return;
  }
  // The byte order mark is followed by 42 for classic TIFF or 43 for BigTIFF, stored in that byte
  // order. A file shorter than four bytes matches neither form and is reported as not a TIFF.
  const bool little = got == 4 && head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  const bool big = got == 4 && head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  if (!little && !big) {
    halvane::tiff::set_reason("is not a TIFF file (it does not begin with a TIFF header)");
    return;
  }
  const std::string &error = halvane::tiff::last_libtiff_error();
  // The colon is written only when libtiff left a text to follow it.
  halvane::tiff::set_reason("is a damaged TIFF file%s%s", error.empty() ? "" : ": ", error.c_str());
}

// The file's own form, for a file whose pixels the asked types cannot read.
void explain_kind(const hv2_tiff_origin *o) {
  halvane::tiff::set_reason("is a TIFF of photometric %u, sample format %u, %u-bit samples, %u band%s",
                            static_cast<unsigned>(o->photometric), static_cast<unsigned>(o->sample_format),
                            static_cast<unsigned>(o->bits_per_sample), static_cast<unsigned>(o->samples_per_pixel),
                            o->samples_per_pixel == 1 ? "" : "s");
}

// Opens the file for pixels, reads its layout and palette, and settles the types. It runs after
// the georeferencing readers, whose corner and resolution it completes. On false the origin is
// only partly filled and has to be destroyed by the caller, which both open functions do.
bool init_origin(hv2_tiff_origin *o) {
  install_quiet_handlers();
  // Read, not mapped: a mapped file's pages count in the importer's resident memory, the
  // whole image of a large file at once; reads keep only the strips and tiles in use.
  o->tiff = halvane::tiff::open_file(o->path, "rm");
  if (!o->tiff) {
    explain_unopened(o->path);
    return false;
  }
  TIFF *tif = o->tiff;
  o->is_tiled = TIFFIsTiled(tif) ? 1 : 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &o->height);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &o->width);
  // Refused early, because the extent, the block reads and the tile arithmetic rely on a size
  // above zero.
  if (o->width == 0 || o->height == 0) {
    halvane::tiff::set_reason("is an image of %u x %u pixels: it has none", static_cast<unsigned>(o->width),
                              static_cast<unsigned>(o->height));
    return false;
  }
  if (o->is_tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &o->tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &o->tile_height);
    if (o->tile_width == 0 || o->tile_height == 0) {
      halvane::tiff::set_reason("has tiles of %u x %u pixels: they hold none", static_cast<unsigned>(o->tile_width),
                                static_cast<unsigned>(o->tile_height));
      return false;
    }
  } else {
    // The defaulted read matters: a file without this tag gets libtiff's default, which stands for
    // one strip holding the whole image.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &o->rows_per_strip);
    if (o->rows_per_strip == 0) {
      halvane::tiff::set_reason("has strips of 0 rows");
      return false;
    }
  }
  // Completes a world file's extent from its upper left corner: minx 100, 200 columns and
  // resolution 0.5 give maxx 200. A GeoTIFF origin has no worldfile_path and already has its four
  // edges.
  if (o->is_georeferenced && o->worldfile_path) {
    o->maxx = o->minx + o->width * o->horz_res;
    o->miny = o->maxy - o->height * o->vert_res;
  }
  uint16_t v = 0;
  // An absent tag falls back to a fixed value: 1 bit, 1 sample, photometric 0, no compression,
  // unsigned samples, contiguous planes, and rows stored from the top.
  o->bits_per_sample = TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v) ? v : 1;
  o->samples_per_pixel = TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &v) ? v : 1;
  o->photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v) ? v : 0;
  o->compression = TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v) ? v : 1;
  o->sample_format = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &v) ? v : 1;
  o->planar_config = TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &v) ? v : 1;
  o->orientation = TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &v) ? v : 1;
  // JPEG data in YCbCr (what most JPEG TIFF writers make) is read as RGB: libtiff's JPEG codec
  // converts it while decoding, and sizes its rows and tiles for RGB from here on.
  if (o->compression == COMPRESSION_JPEG && o->photometric == PHOTOMETRIC_YCBCR && o->samples_per_pixel == 3 &&
      o->bits_per_sample == 8) {
    // Has to be set before the first pixels are decoded, which may already happen in
    // compact_palette or in the reads after the open.
    if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
      halvane::tiff::set_reason("is a YCbCr JPEG TIFF that cannot be read as RGB");
      return false;
    }
    // From here the file passes as RGB, so resolve_types takes its RGB branches.
    o->photometric = PHOTOMETRIC_RGB;
  }
  // Planar configuration 2 keeps each band in a plane of its own; 1 interleaves the bands pixel by
  // pixel.
  if (o->planar_config == 2) {
    if (o->sample_format != 1 || (o->bits_per_sample != 8 && o->bits_per_sample != 16)) {
      halvane::tiff::set_reason(
          "stores its bands in separate planes of %u-bit samples of sample format %u (separate planes are read of "
          "8- and 16-bit unsigned samples only)",
          static_cast<unsigned>(o->bits_per_sample), static_cast<unsigned>(o->sample_format));
      return false;
    }
  } else if (o->planar_config != 1) {
    halvane::tiff::set_reason("has the unknown planar configuration %u", static_cast<unsigned>(o->planar_config));
    return false;
  }
  if (o->photometric == 3 && o->sample_format == 1) {
    // The bounds also protect the palette: 8 bits give 1 << 8 = 256 entries, the most that an
    // index of one byte can address.
    if (o->bits_per_sample < 1 || o->bits_per_sample > 8) {
      halvane::tiff::set_reason("is a palette image of %u-bit indexes (1 to 8 bits are read)",
                                static_cast<unsigned>(o->bits_per_sample));
      return false;
    }
    // These arrays belong to libtiff and are valid while the file is open, so they are copied and
    // not freed. Each holds 1 << bits entries.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
      halvane::tiff::set_reason("is a palette image without a colour map");
      return false;
    }
    o->palette.count = static_cast<uint16_t>(1u << o->bits_per_sample);
    for (int i = 0; i < o->palette.count; ++i) {
      o->palette.red[i] = colormap_byte(red[i]);
      o->palette.green[i] = colormap_byte(green[i]);
      o->palette.blue[i] = colormap_byte(blue[i]);
    }
    const unsigned char st = o->forced_sample;
    // A palette narrower than 8 bits may be asked of a file with wider indexes: an 8-bit file that
    // uses three colours fits a 2-bit palette once the unused entries are dropped.
    if (o->forced_pixel == HV2_PIXEL_PALETTE &&
        (st == HV2_SAMPLE_1_BIT || st == HV2_SAMPLE_2_BIT || st == HV2_SAMPLE_4_BIT) && !compact_palette(o))
      return false;
  }
  // Runs after the palette is loaded and the JPEG photometric is changed, since it judges the file
  // by both.
  if (!resolve_types(o)) {
    explain_kind(o);
    return false;
  }
  if (o->conversion == HV2_CONVERT_GRAYSCALE_TO_PALETTE) {
    o->palette.count = 256;
    // A ramp in which entry i is the grey i, so that each grey value serves as its own palette
    // index.
    for (int i = 0; i < 256; ++i) o->palette.red[i] = o->palette.green[i] = o->palette.blue[i] = i;
  } else if (o->conversion == HV2_CONVERT_MONOCHROME_TO_PALETTE) {
    // The old entries are cleared first. Entry 0 then becomes white, and entry 1 keeps its cleared
    // value.
    o->palette = hv2_tiff_origin_palette{};
    o->palette.count = 2;
    o->palette.red[0] = o->palette.green[0] = o->palette.blue[0] = 255;
  }
  return true;
}

// Null comes back either with a reason, when no path was given, or without one, when memory ran
// out; the callers print a message for the first case only.
hv2_tiff_origin *alloc_origin(const char *path, unsigned char sample, unsigned char pixel, unsigned char bands) {
  if (!path) {
    halvane::tiff::set_reason("no file name given");
    return nullptr;
  }
  auto *o = new (std::nothrow) hv2_tiff_origin;
  if (!o) return nullptr;
  o->path = halvane::copyText(path);
  if (!o->path) {
    delete o;
    return nullptr;
  }
  // Kept as asked for now; an unknown type or a band count of 0 is replaced from the file in
  // resolve_types.
  o->forced_sample = sample;
  o->forced_pixel = pixel;
  o->forced_bands = bands;
  return o;
}

// Inside a catch handler of an open of `path`: the exception being handled as the open's reason,
// said as the reader's error when `report`.
hv2_tiff_origin *failed_open(const char *path, bool report) noexcept {
  halvane::tiff::set_reason("%s", hv2_exception_text());
  if (report) {
    // The function is noexcept, so an exception escaping from the message would end the process.
    try {
      hv2msg::error("HV2-TIFF reader: %s %s\n", path != nullptr ? path : "?", halvane::tiff::last_reason().c_str());
    } catch (...) {
      // No memory left to say it: the reason stays in last_reason().
    }
  }
  return nullptr;
}

// An origin georeferenced by `read` alone; NULL when that finds no georeferencing.
hv2_tiff_origin *create_georeferenced_origin(void (*read)(hv2_tiff_origin *, int), const char *path, int forced_srid,
                                             unsigned char sample_type, unsigned char pixel_type,
                                             unsigned char num_bands) {
  // Drops the reason of an earlier open. The test for an empty reason further down depends on
  // this.
  halvane::tiff::clear_reason();
  try {
    hv2::faultPoint("georeferenced_origin");
    hv2_tiff_origin *o = alloc_origin(path, sample_type, pixel_type, num_bands);
    if (!o) {
      if (!path) hv2msg::error("HV2-TIFF reader: no file name given\n");
      return nullptr;
    }
    read(o, forced_srid);
    const bool placed = o->is_georeferenced != 0;
    // init_origin is not run for an unplaced origin, so no layout is read for a file that is
    // refused anyway.
    if (!placed || !init_origin(o)) {
      // A file that opens but holds no georeferencing of the kind asked for says so; one that
      // does not open says why.
      if (!placed && halvane::tiff::last_reason().empty()) {
        // The readers leave without saying why, so the file is opened once more to tell a readable
        // file without georeferencing from one that does not open at all.
        TIFF *probe = halvane::tiff::open_file(path, "r");
        if (probe != nullptr) {
          TIFFClose(probe);
          // The reader passed in decides the wording, so a further reader would need a wording of
          // its own here.
          halvane::tiff::set_reason("holds no %s", read == read_geotiff ? "GeoTIFF keys" : "usable world file");
        } else {
          explain_unopened(path);
        }
      }
      const std::string &why = halvane::tiff::last_reason();
      if (!why.empty()) hv2msg::error("HV2-TIFF reader: %s %s\n", path, why.c_str());
      hv2_destroy_tiff_origin(o);
      return nullptr;
    }
    return o;
  } catch (...) {
    return failed_open(path, true);
  }
}

}  // namespace

// Unlike create_georeferenced_origin, this accepts a file without georeferencing: is_georeferenced
// is then left unset and the open still succeeds. With report false nothing is printed, and the
// cause is read from last_reason().
hv2_tiff_origin *halvane::tiff::open_origin(const char *path, unsigned char mode, int forced_srid,
                                            unsigned char sample_type, unsigned char pixel_type,
                                            unsigned char num_bands, bool report) {
  halvane::tiff::clear_reason();
  if (mode != HV2_TIFF_NO_GEOREF && mode != HV2_TIFF_GEOTIFF && mode != HV2_TIFF_WORLDFILE) {
    halvane::tiff::set_reason("cannot be read under the unknown georeferencing mode %u", static_cast<unsigned>(mode));
    if (report)
      hv2msg::error("HV2-TIFF reader: %s %s\n", path != nullptr ? path : "(no file name)",
                    halvane::tiff::last_reason().c_str());
    return nullptr;
  }
  try {
    hv2::faultPoint("hv2_create_tiff_origin");
    hv2_tiff_origin *o = alloc_origin(path, sample_type, pixel_type, num_bands);
    if (!o) {
      if (report && !path) hv2msg::error("HV2-TIFF reader: no file name given\n");
      return nullptr;
    }
    // The mode names the source tried first, and the other one is the fallback. A GEOTIFF open of
    // a file without keys still uses its world file, with forced_srid as the SRID;
    // HV2_TIFF_NO_GEOREF tries neither.
    if (mode == HV2_TIFF_GEOTIFF) {
      read_geotiff(o, forced_srid);
      if (!o->is_georeferenced) read_worldfile(o, forced_srid);
    } else if (mode == HV2_TIFF_WORLDFILE) {
      read_worldfile(o, forced_srid);
      if (!o->is_georeferenced) read_geotiff(o, forced_srid);
    }
    // Comes after the georeferencing, because a world file's extent is completed from the image
    // size read here.
    if (!init_origin(o)) {
      const std::string &why = halvane::tiff::last_reason();
      // An empty reason, as after a failed palette allocation, is not printed, but the open still
      // returns null.
      if (report && !why.empty()) hv2msg::error("HV2-TIFF reader: %s %s\n", path, why.c_str());
      hv2_destroy_tiff_origin(o);
      return nullptr;
    }
    return o;
  } catch (...) {
    return failed_open(path, report);
  }
}

extern "C" {

hv2_tiff_origin *hv2_create_tiff_origin(const char *path, unsigned char mode, int forced_srid,
                                        unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands) {
  return halvane::tiff::open_origin(path, mode, forced_srid, sample_type, pixel_type, num_bands, true);
}

// Demands GeoTIFF keys: a world file beside the image is not tried as a fallback.
hv2_tiff_origin *hv2_create_geotiff_origin(const char *path, int forced_srid, unsigned char sample_type,
                                           unsigned char pixel_type, unsigned char num_bands) {
  return create_georeferenced_origin(read_geotiff, path, forced_srid, sample_type, pixel_type, num_bands);
}

// Demands a usable world file: GeoTIFF keys in the image are not tried as a fallback.
hv2_tiff_origin *hv2_create_tiff_worldfile_origin(const char *path, int forced_srid, unsigned char sample_type,
                                                  unsigned char pixel_type, unsigned char num_bands) {
  return create_georeferenced_origin(read_worldfile, path, forced_srid, sample_type, pixel_type, num_bands);
}

// Accepts null and partly filled origins, as the failed opens pass them. Both TIFF handles are
// closed if present; the strings go through free, and the object through delete, matching how it
// was allocated.
void hv2_destroy_tiff_origin(hv2_tiff_origin *o) {
  if (!o) return;
  if (o->tiff) TIFFClose(o->tiff);
  if (o->band.scanlines) TIFFClose(o->band.scanlines);
  std::free(o->path);
  std::free(o->worldfile_path);
  std::free(o->srs_name);
  std::free(o->proj4text);
  delete o;
}

// Places the image in its own pixel coordinates: 512 x 256 pixels give the extent 0 to 511 by 0 to
// 255 at resolution 1. The origin then counts as georeferenced under SRID -1, and an earlier
// placement is overwritten.
int hv2_set_tiff_origin_not_referenced(hv2_tiff_origin *o) {
  if (!o) return -1;
  o->horz_res = o->vert_res = 1.0;
  o->minx = 0, o->miny = 0;
  o->maxx = static_cast<double>(o->width) - 1.0;
  o->maxy = static_cast<double>(o->height) - 1.0;
  o->srid = -1;
  o->is_georeferenced = 1;
  o->is_geotiff = 0;
  return 0;
}

// Answers 1 when the origin fits the coverage, 0 when it does not, and -1 when an argument is null
// or the coverage cannot be queried. The types compared are those settled at the open, not the
// file's own.
int hv2_eval_tiff_origin_compatibility(const hv2_coverage *coverage, const hv2_tiff_origin *o, int forced_srid) {
  if (!coverage || !o) return -1;
  unsigned char cs = 0, cp = 0, cb = 0;
  if (hv2_get_coverage_type(coverage, &cs, &cp, &cb) != 0) return -1;
  unsigned char pixel = o->forced_pixel;
  // One-band 8- and 16-bit unsigned files are taken as GRAYSCALE when the pixel type is left open,
  // though a DATAGRID coverage can hold the same samples. The alias is local, so the origin keeps
  // its type.
  if ((cs == HV2_SAMPLE_UINT8 || cs == HV2_SAMPLE_UINT16) && cp == HV2_PIXEL_DATAGRID && pixel == HV2_PIXEL_GRAYSCALE)
    pixel = HV2_PIXEL_DATAGRID;
  if (o->forced_sample != cs || pixel != cp || o->forced_bands != cb) return 0;
  int srid = 0;
  double hres = 0, vres = 0;
  if (hv2_get_coverage_srid(coverage, &srid) != 0 || hv2_get_coverage_resolution(coverage, &hres, &vres) != 0)
    return -1;
  // A coverage with SRID -1 has no reference system, so neither placement nor resolution is
  // compared.
  if (srid == -1) return 1;
  if (!o->is_georeferenced) return 0;
  // A differing SRID is let through when the caller forces exactly the coverage's own.
  if (o->srid != srid && !(forced_srid > 0 && forced_srid == srid)) return 0;
  // Allows one percent either way: a coverage resolution of 0.5 accepts 0.495 to 0.505. This
  // absorbs the rounding in resolutions derived from an extent.
  auto within = [](double r, double c) { return c - c / 100.0 <= r && r <= c + c / 100.0; };
  if (!within(o->horz_res, hres) || !within(o->vert_res, vres)) return 0;
  return 1;
}

// The string stays the origin's own and is valid until hv2_destroy_tiff_origin.
const char *hv2_get_tiff_origin_path(const hv2_tiff_origin *o) { return o ? o->path : nullptr; }

// Null also when a world file was looked for but could not be used; otherwise the string is the
// origin's own, as with the image path.
const char *hv2_get_tiff_origin_worldfile_path(const hv2_tiff_origin *o) { return o ? o->worldfile_path : nullptr; }

int hv2_is_geotiff_origin(const hv2_tiff_origin *o, int *geotiff) { return halvane::tiff::report_geotiff(o, geotiff); }

int hv2_tiff_origin_has_worldfile(const hv2_tiff_origin *o, int *worldfile) {
  return halvane::tiff::report_worldfile(o, worldfile);
}

int hv2_get_tiff_origin_size(const hv2_tiff_origin *o, unsigned int *width, unsigned int *height) {
  return halvane::tiff::report_size(o, width, height);
}

int hv2_get_tiff_origin_srid(const hv2_tiff_origin *o, int *srid) { return halvane::tiff::report_srid(o, srid); }

int hv2_get_tiff_origin_extent(const hv2_tiff_origin *o, double *minx, double *miny, double *maxx, double *maxy) {
  return halvane::tiff::report_extent(o, minx, miny, maxx, maxy);
}

int hv2_get_tiff_origin_resolution(const hv2_tiff_origin *o, double *horz_res, double *vert_res) {
  return halvane::tiff::report_resolution(o, horz_res, vert_res);
}

int hv2_get_tiff_origin_type(const hv2_tiff_origin *o, unsigned char *sample_type, unsigned char *pixel_type,
                             unsigned char *alias_pixel_type, unsigned char *num_bands) {
  return halvane::tiff::report_type(o, sample_type, pixel_type, alias_pixel_type, num_bands);
}

// Gives the types after the open has settled them, so a request left unknown shows what was chosen
// from the file.
int hv2_get_tiff_origin_forced_type(const hv2_tiff_origin *o, unsigned char *sample_type, unsigned char *pixel_type,
                                    unsigned char *num_bands) {
  if (!o || !sample_type || !pixel_type || !num_bands) return -1;
  *sample_type = o->forced_sample, *pixel_type = o->forced_pixel, *num_bands = o->forced_bands;
  return 0;
}

int hv2_get_tiff_origin_compression(const hv2_tiff_origin *o, unsigned char *compression) {
  return halvane::tiff::report_compression(o, compression);
}

int hv2_is_tiled_tiff_origin(const hv2_tiff_origin *o, int *tiled) { return halvane::tiff::report_tiled(o, tiled); }

int hv2_get_tiff_origin_tile_size(const hv2_tiff_origin *o, unsigned int *tile_width, unsigned int *tile_height) {
  return halvane::tiff::report_tile_size(o, tile_width, tile_height);
}

int hv2_get_tiff_origin_rows_per_strip(const hv2_tiff_origin *o, unsigned int *rows_per_strip) {
  return halvane::tiff::report_rows_per_strip(o, rows_per_strip);
}

// Gives 0 when the pixels are read without conversion; for DATAGRID sample changes the value is a
// code that sample_conversion_types splits into its two types.
int hv2_get_tiff_origin_conversion(const hv2_tiff_origin *o, unsigned char *conversion) {
  if (!o || !conversion) return -1;
  *conversion = o->conversion;
  return 0;
}

}  // extern "C"
