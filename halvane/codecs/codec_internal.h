/*
 * Internal forms of the image decoders that take a ceiling on the decoded pixel count, so that
 * a caller (the fuzz targets) can refuse images too large for it before any buffer is made.
 * The public decoders use the ceiling the signed 32-bit buffer sizes allow.
 */
#ifndef HALVANE_CODEC_INTERNAL_H
#define HALVANE_CODEC_INTERNAL_H

#include "halvane/codecs/codecs.h"
#include "halvane/raster/call_report_internal.h"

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
int hv2_decode_png_rgba_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                unsigned int *height, unsigned char **rgba, int *rgba_size);
int hv2_decode_jpeg_rgba_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                 unsigned int *height, unsigned char **rgba, int *rgba_size);
hv2_raster *hv2_decode_jpeg_limited(const unsigned char *data, int size, uint64_t max_pixels);
int hv2_decode_jpeg_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char *pixel_type, unsigned char **pixels,
                                   int *pixels_size, uint64_t max_pixels);
hv2_raster *hv2_decode_gif_limited(const unsigned char *data, int size, uint64_t max_pixels);
hv2_raster *hv2_decode_webp_limited(const unsigned char *data, int size, uint64_t max_pixels);
int hv2_decode_webp_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char pixel_type, unsigned char **pixels,
                                   int *pixels_size, unsigned char **mask, int *mask_size, uint64_t max_pixels);

/* Messages of the codec libraries (libjpeg's warnings and errors, libpng's, giflib's codes)
 * never reach standard error: each goes to the calling thread's message sink
 * (halvane/raster/call_report_internal.h), and a failing public decoder gives them as its
 * reason. */

/* The decoders end at the calling thread's abort flag (hv2_codec_aborted and
 * hv2_codec_abort_scope, halvane/raster/call_report_internal.h, which the TIFF decoder reads too). */

/* The RGBA outputs of the one-pass decoders (PNG, JPEG) come from a process-wide pool of
 * blocks handed back with hv2_codec_rgba_recycle (or from malloc when it holds none that
 * fits), so that a viewer drawing tile after tile does not map, fault in and unmap a fresh
 * block for each. Blocks are malloc'ed: whoever holds one may free it instead. The pool keeps
 * at most HV2_CODEC_RGBA_POOL_BYTES; it is guarded by its own mutex. */
#define HV2_CODEC_RGBA_POOL_BYTES ((size_t)96 << 20)
void *hv2_codec_rgba_alloc(size_t bytes);
void hv2_codec_rgba_recycle(void *block);
/* Frees pooled blocks until the pool keeps at most `keep` bytes (an image cache that shrinks
 * or goes gives the memory back); the bytes the pool keeps. */
void hv2_codec_rgba_pool_trim(size_t keep);
size_t hv2_codec_rgba_pool_bytes(void);

/* The largest pixel count whose buffers (up to 4 bytes a pixel) keep signed 32-bit sizes. */
#define HV2_DEFAULT_MAX_PIXELS ((uint64_t)0x7FFFFFFF / 4)

/* Whether an encoder of 8-bit images takes the raster's sample and pixel types: monochrome,
 * palette and grayscale forms, and 8-bit RGB when with_rgb is set. */
int hv2_codec_encodable(const hv2_raster *raster, int with_rgb);

/* A section named after path with the raster that decode makes of the file's bytes; NULL when
 * the file can't be read or decoded. */
hv2_section *hv2_codec_load_section(const char *path, hv2_raster *(*decode)(const unsigned char *data, int size),
                                    unsigned char compression);

#ifdef __cplusplus
}

#include <atomic>
#include <cstdlib>

#include "halvane/raster/raster_internal.h"

/* Writes to path what encode(raster, &bytes, &size) makes of the section's raster; release
 * frees the encoder's buffer. */
template <typename Encode>
int hv2_codec_write_section(const hv2_section *section, const char *path, Encode encode,
                            void (*release)(void *) = std::free) {
  if (section == nullptr) return -1;
  unsigned char *bytes = nullptr;
  int size = 0;
  if (encode(section->raster, &bytes, &size) != 0) return -1;
  const int ret = hv2_save_file(path, bytes, size);
  release(bytes);
  return ret;
}
#endif

#endif
