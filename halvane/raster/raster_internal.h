/*
 * Layout of Halvane's raster objects, shared by the raster sources (codecs, TIFF reader and
 * writer, coverage database). Not part of the public interface.
 */
#ifndef HALVANE_RASTER_INTERNAL_H
#define HALVANE_RASTER_INTERNAL_H

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct hv2_palette {
  unsigned short num_entries;
  unsigned char *entries; /* num_entries x (red, green, blue); NULL when empty */
};

struct hv2_pixel {
  unsigned char sample_type;
  unsigned char pixel_type;
  unsigned char num_bands;
  unsigned char is_transparent;
  uint64_t *samples; /* one 8-byte slot per band, the value at the start of its slot */
};

struct hv2_raster {
  unsigned char sample_type;
  unsigned char pixel_type;
  unsigned char num_bands;
  unsigned int width;
  unsigned int height;
  double minx;
  double miny;
  double maxx;
  double maxy;
  int srid;
  double horz_res;
  double vert_res;
  unsigned char *pixels;
  unsigned char *mask;
  hv2_palette *palette;
  hv2_pixel *no_data;
};

typedef struct hv2_partial_variance {
  double variance;
  double count;
  struct hv2_partial_variance *next;
} hv2_partial_variance;

typedef struct hv2_band_statistics {
  double min;
  double max;
  double mean;
  double sum_sq_diff;
  unsigned short num_histogram_bins;
  double *histogram;
  hv2_partial_variance *first;
  hv2_partial_variance *last;
} hv2_band_statistics;

struct hv2_raster_statistics {
  double no_data;
  double count;
  unsigned char sample_type;
  unsigned char num_bands;
  hv2_band_statistics *bands;
};

struct hv2_coverage {
  char *name;
  unsigned char sample_type;
  unsigned char pixel_type;
  unsigned char num_bands;
  unsigned char compression;
  int quality;
  unsigned int tile_width;
  unsigned int tile_height;
  int srid;
  double horz_res;
  double vert_res;
  hv2_pixel *no_data;
};

struct hv2_section {
  char *name;
  unsigned char compression;
  unsigned int tile_width;
  unsigned int tile_height;
  hv2_raster *raster;
};

/* Bytes one sample takes in memory (0 for an invalid sample type). */
int hv2_sample_bytes(unsigned char sample_type);
/* hv2_create_raster that owns the buffers, palette and no-data pixel either way: when the
 * raster is refused they are released. */
hv2_raster *hv2_adopt_raster(unsigned int width, unsigned int height, unsigned char sample_type,
                             unsigned char pixel_type, unsigned char num_bands, unsigned char *pixels, int pixels_size,
                             hv2_palette *palette, unsigned char *mask, int mask_size, hv2_pixel *no_data);

/* Appends one merged part (its variance over count pixels) to a band's list; 0 or -1. */
int hv2_add_partial_variance(hv2_raster_statistics *stats, unsigned char band, double variance, double count);

/* The shared grey ramps: value -> grey level, 0 for a value beyond the ramp. */
extern const unsigned char hv2_gray_ramp_2bit[4];
extern const unsigned char hv2_gray_ramp_4bit[16];

#ifdef __cplusplus
}

#include <cstdint>
#include <cstring>

#include <cstdarg>

#include "halvane/compression/codec_table.h"

// The library's messages, through the handler a host sets (hv2_set_message_handler): reports
// (standard output by default) and errors (standard error by default), each a whole text with
// its line ends.
namespace hv2msg {
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One error line: prefix, the formatted text and a line end.
void error_line(const char *prefix, const char *format, std::va_list args);
}  // namespace hv2msg

namespace hv2raster {

// The compression table's kind (hv2codec::kMonochrome ...) of a sample type, pixel type and band
// count; 0 when it is none of them.
uint32_t kind_of(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands);
// Whether the code's row of the compression table lists that kind in the given kinds field.
bool codec_accepts(unsigned char code, uint32_t hv2codec::Codec::*kinds, unsigned char sample_type,
                   unsigned char pixel_type, unsigned char num_bands);

// One sample of the type at p (unaligned) as a double: signed types as signed, unsigned ones as
// unsigned; the 1-, 2- and 4-bit and UINT8 samples take one byte, as any other code does.
inline double sample_as_double(unsigned char sample_type, const void *p) {
  const auto load = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  };
  switch (sample_type) {
    case HV2_SAMPLE_INT8: return load(int8_t{});
    case HV2_SAMPLE_INT16: return load(int16_t{});
    case HV2_SAMPLE_UINT16: return load(uint16_t{});
    case HV2_SAMPLE_INT32: return load(int32_t{});
    case HV2_SAMPLE_UINT32: return load(uint32_t{});
    case HV2_SAMPLE_FLOAT: return load(float{});
    case HV2_SAMPLE_DOUBLE: return load(double{});
    default: return load(uint8_t{});
  }
}

}  // namespace hv2raster
#endif

#endif
