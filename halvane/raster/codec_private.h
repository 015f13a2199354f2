/*
 * Internal forms of the image decoders that take a ceiling on the decoded pixel count, so that
 * a caller (the fuzz targets) can refuse images too large for it before any buffer is made.
 * The public decoders use the ceiling the signed 32-bit buffer sizes allow.
 */
#ifndef HALVANE_CODEC_PRIVATE_H
#define HALVANE_CODEC_PRIVATE_H

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Growable output buffer of the encoders (malloc'ed; handed out on success). */
typedef struct hv2_codec_output {
  unsigned char *data;
  size_t size;
  size_t capacity;
  int failed;
} hv2_codec_output;
int hv2_codec_output_append(hv2_codec_output *out, const void *bytes, size_t count);

hv2_raster *hv2_decode_png_limited(const unsigned char *data, int size, uint64_t max_pixels);
hv2_raster *hv2_decode_jpeg_limited(const unsigned char *data, int size, uint64_t max_pixels);
int hv2_decode_jpeg_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char *pixel_type, unsigned char **pixels,
                                   int *pixels_size, uint64_t max_pixels);
hv2_raster *hv2_decode_gif_limited(const unsigned char *data, int size, uint64_t max_pixels);
hv2_raster *hv2_decode_webp_limited(const unsigned char *data, int size, uint64_t max_pixels);
int hv2_decode_webp_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char pixel_type, unsigned char **pixels,
                                   int *pixels_size, unsigned char **mask, int *mask_size, uint64_t max_pixels);

/* The largest pixel count whose buffers (up to 4 bytes a pixel) keep signed 32-bit sizes. */
#define HV2_DEFAULT_MAX_PIXELS ((uint64_t)0x7FFFFFFF / 4)

#ifdef __cplusplus
}
#endif

#endif
