// Pieces the TIFF reader, writer and memory codecs share.
#ifndef HALVANE_RASTER_TIFF_INTERNAL_H
#define HALVANE_RASTER_TIFF_INTERNAL_H

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "halvane/tiff/tiff.h"

namespace halvane::tiff {

// libtiff's process-wide error and warning handlers are the program's: the library never sets
// them. Every TIFF it opens (open_file, open_memory) gets handlers of its own instead, which
// print nothing: each error goes to the thread's message sink (the reason of the public call
// under way, halvane/raster/call_report_internal.h), and the first is kept, per thread, as the
// reason of the read that met them; warnings are dropped. install_quiet_handlers() registers
// libgeotiff's tag extender, exactly once, before the first TIFF call of any thread.
void install_quiet_handlers();

// TIFFOpen with the library's own handlers (above); libgeotiff's tags are known.
TIFF *open_file(const char *path, const char *mode);

// Why the last read of this thread failed: the first reason set since clear_reason(), "" when
// none was given; and the first libtiff error met since then ("module: message").
void clear_reason();
void set_reason(const char *format, ...) __attribute__((format(printf, 1, 2)));
const std::string &last_reason();
const std::string &last_libtiff_error();

// hv2_create_tiff_origin, which reports why a file cannot be read through the message handler
// when report is set; the reason stays in last_reason() either way.
hv2_tiff_origin *open_origin(const char *path, unsigned char mode, int forced_srid, unsigned char sample_type,
                             unsigned char pixel_type, unsigned char num_bands, bool report);

// The uncompressed TIFF of a gray (1 byte a pixel) or RGB (3 bytes) buffer, a GeoTIFF when srid
// is above 0, the same file as hv2_encode_{gray,rgb}_{tiff,geotiff} write, built inside the
// pixel buffer, which it takes over: the buffer becomes the file or is freed. 0 or -1.
int encode_tiff_in_place(bool rgb, unsigned int width, unsigned int height, unsigned char *pixels, sqlite3 *db,
                         double minx, double miny, double maxx, double maxy, int srid, unsigned char **blob,
                         int *blob_size);

// hv2_decode_tiff without its report, refusing an image of more than `max_pixels` before
// decoding it (as the _limited decoders of the other formats do); the reason goes to the
// message sink.
hv2_raster *decode_tiff_limited(const unsigned char *blob, int blob_size, uint64_t max_pixels);

// TIFF over a memory stream; the write callback refuses for a decoding stream.
TIFF *open_memory(hv2_memory_tiff *stream, const char *mode, bool geotiff);

struct TagTypes {
  unsigned char sample_type, pixel_type, alias_pixel_type, num_bands;
};
// Sample and pixel type named by a file's SampleFormat, SamplesPerPixel, Photometric and
// BitsPerSample; false when no row matches.
bool types_from_tags(uint16_t sample_format, uint16_t samples, uint16_t photometric, uint16_t bits, TagTypes *out);
unsigned char compression_code(uint16_t tiff_compression);
// Bytes one sample of the type takes in memory (1 for the packed and 8-bit types).
size_t sample_size(unsigned char sample_type);

// ModelPixelScale, ModelTiepoint, citation and the keys libgeotiff derives from the PROJ.4
// text; false when a step fails.
bool write_geotiff_keys(TIFF *tif, void *gtif, double horz_res, double vert_res, double minx, double maxy, int srid,
                        const char *srs_name, const char *proj4text);

// Text of a double as "%1.16f" writes it, whatever the locale.
std::string fixed16(double value);

// The accessors an origin and a destination share: they read fields of the same names.
// -1 for a missing argument, and for the georeferencing of a file that has none.
template <typename File>
int report_geotiff(const File *f, int *geotiff) {
  if (!f || !geotiff) return -1;
  *geotiff = f->is_geotiff;
  return 0;
}

template <typename File>
int report_worldfile(const File *f, int *worldfile) {
  if (!f || !worldfile) return -1;
  *worldfile = f->worldfile_path ? 1 : 0;
  return 0;
}

template <typename File>
int report_size(const File *f, unsigned int *width, unsigned int *height) {
  if (!f || !width || !height) return -1;
  *width = f->width, *height = f->height;
  return 0;
}

template <typename File>
int report_srid(const File *f, int *srid) {
  if (!f || !srid || !f->is_georeferenced) return -1;
  *srid = f->srid;
  return 0;
}

template <typename File>
int report_extent(const File *f, double *minx, double *miny, double *maxx, double *maxy) {
  if (!f || !minx || !miny || !maxx || !maxy || !f->is_georeferenced) return -1;
  *minx = f->minx, *miny = f->miny, *maxx = f->maxx, *maxy = f->maxy;
  return 0;
}

template <typename File>
int report_resolution(const File *f, double *horz_res, double *vert_res) {
  if (!f || !horz_res || !vert_res || !f->is_georeferenced) return -1;
  *horz_res = f->horz_res, *vert_res = f->vert_res;
  return 0;
}

template <typename File>
int report_type(const File *f, unsigned char *sample_type, unsigned char *pixel_type, unsigned char *alias_pixel_type,
                unsigned char *num_bands) {
  if (!f || !sample_type || !pixel_type || !alias_pixel_type || !num_bands) return -1;
  TagTypes t;
  if (!types_from_tags(f->sample_format, f->samples_per_pixel, f->photometric, f->bits_per_sample, &t)) return -1;
  *sample_type = t.sample_type, *pixel_type = t.pixel_type, *alias_pixel_type = t.alias_pixel_type;
  *num_bands = t.num_bands;
  return 0;
}

template <typename File>
int report_compression(const File *f, unsigned char *compression) {
  if (!f || !compression) return -1;
  *compression = compression_code(f->compression);
  return 0;
}

template <typename File>
int report_tiled(const File *f, int *tiled) {
  if (!f || !tiled) return -1;
  *tiled = f->is_tiled;
  return 0;
}

template <typename File>
int report_tile_size(const File *f, unsigned int *tile_width, unsigned int *tile_height) {
  if (!f || !tile_width || !tile_height || !f->is_tiled) return -1;
  *tile_width = f->tile_width, *tile_height = f->tile_height;
  return 0;
}

template <typename File>
int report_rows_per_strip(const File *f, unsigned int *rows_per_strip) {
  if (!f || !rows_per_strip || f->is_tiled) return -1;
  *rows_per_strip = f->rows_per_strip;
  return 0;
}

}  // namespace halvane::tiff

#endif
