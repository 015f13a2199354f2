/*
 * Halvane public interface: the PNG, JPEG, GIF and WebP codecs.
 *
 * Status functions return 0 on success and -1 on failure. Every buffer handed out is malloc'ed
 * and released with hv2_free (or free).
 */
#ifndef HALVANE_CODECS_H
#define HALVANE_CODECS_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- PNG ---- */
HV2_API hv2_raster *hv2_decode_png(const unsigned char *data, int size);
HV2_API int hv2_decode_png_data(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                unsigned char *sample_type, unsigned char *pixel_type, unsigned char *num_bands,
                                unsigned char **pixels, int *pixels_size, unsigned char **mask, int *mask_size,
                                hv2_palette **palette);
/* Decodes straight to width x height RGBA pixels (malloc'ed, released with hv2_free): the same
 * bytes as hv2_decode_png followed by hv2_convert_raster_to_rgba, in one pass. 0 or -1. */
HV2_API int hv2_decode_png_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                unsigned char **rgba, int *rgba_size);
HV2_API int hv2_encode_raster_png(const hv2_raster *raster, unsigned char **png, int *png_size);
HV2_API int hv2_encode_png(const unsigned char *pixels, const unsigned char *mask, double opacity,
                           const hv2_palette *palette, unsigned int width, unsigned int height,
                           unsigned char sample_type, unsigned char pixel_type, unsigned char **png, int *png_size);
HV2_API int hv2_encode_rgb_png(unsigned int width, unsigned int height, const unsigned char *rgb, unsigned char **png,
                               int *png_size);
HV2_API int hv2_encode_rgb_alpha_png(unsigned int width, unsigned int height, const unsigned char *rgb,
                                     const unsigned char *mask, unsigned char **png, int *png_size, double opacity);
HV2_API int hv2_encode_gray_png(unsigned int width, unsigned int height, const unsigned char *gray, unsigned char **png,
                                int *png_size);
HV2_API int hv2_encode_gray_alpha_png(unsigned int width, unsigned int height, const unsigned char *gray,
                                      const unsigned char *mask, unsigned char **png, int *png_size, double opacity);
HV2_API int hv2_write_section_png(const hv2_section *section, const char *path);
HV2_API hv2_section *hv2_create_section_from_png(const char *path);

/* ---- JPEG ---- */
HV2_API hv2_raster *hv2_decode_jpeg(const unsigned char *data, int size);
/* Decodes straight to RGBA: the same bytes as hv2_decode_jpeg followed by
 * hv2_convert_raster_to_rgba, in one pass. 0 or -1. */
HV2_API int hv2_decode_jpeg_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                 unsigned char **rgba, int *rgba_size);
HV2_API int hv2_decode_jpeg_scaled(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char *pixel_type, unsigned char **pixels,
                                   int *pixels_size);
HV2_API hv2_section *hv2_create_section_from_jpeg(const char *path);
/* What decoding this JPEG holds beside its output pixels where that is of their order: the
 * whole image's DCT coefficients of a progressive or multi-scan image (2 bytes a sample, each
 * component padded to whole 8 x 8 blocks and to its sampling factors), 0 for a single scan,
 * whose buffers are a few rows. Reads the markers up to the first scan only; *width and
 * *height (either may be NULL) get the image's size. 0, or -1 when no header reads. */
HV2_API int hv2_jpeg_decode_memory(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                   uint64_t *bytes);
HV2_API int hv2_encode_raster_jpeg(const hv2_raster *raster, unsigned char **jpeg, int *jpeg_size, int quality);
HV2_API int hv2_encode_jpeg(const unsigned char *pixels, const unsigned char *mask, const hv2_palette *palette,
                            unsigned int width, unsigned int height, unsigned char sample_type,
                            unsigned char pixel_type, unsigned char **jpeg, int *jpeg_size, int quality);
HV2_API int hv2_encode_rgb_jpeg(unsigned int width, unsigned int height, const unsigned char *rgb, int quality,
                                unsigned char **jpeg, int *jpeg_size);
HV2_API int hv2_encode_gray_jpeg(unsigned int width, unsigned int height, const unsigned char *gray, int quality,
                                 unsigned char **jpeg, int *jpeg_size);
HV2_API int hv2_write_section_jpeg(const hv2_section *section, const char *path, int quality);
HV2_API int hv2_eval_jpeg_origin_compatibility(const hv2_coverage *coverage, const hv2_raster *raster,
                                               unsigned char conversion);
HV2_API hv2_raster *hv2_get_tile_from_jpeg_origin(const hv2_coverage *coverage, const hv2_raster *raster,
                                                  unsigned int start_row, unsigned int start_col,
                                                  unsigned char conversion);

/* ---- GIF ---- */
HV2_API hv2_raster *hv2_decode_gif(const unsigned char *data, int size);
HV2_API int hv2_decode_gif_data(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                unsigned char *sample_type, unsigned char *pixel_type, unsigned char **pixels,
                                int *pixels_size, hv2_palette **palette);
HV2_API int hv2_encode_raster_gif(const hv2_raster *raster, unsigned char **gif, int *gif_size);
HV2_API int hv2_write_section_gif(const hv2_section *section, const char *path);
HV2_API hv2_section *hv2_create_section_from_gif(const char *path);

/* ---- WebP ---- */
HV2_API int hv2_encode_raster_lossy_webp(const hv2_raster *raster, unsigned char **webp, int *webp_size, int quality);
HV2_API int hv2_encode_raster_lossless_webp(const hv2_raster *raster, unsigned char **webp, int *webp_size);
HV2_API int hv2_write_section_lossy_webp(const hv2_section *section, const char *path, int quality);
HV2_API int hv2_write_section_lossless_webp(const hv2_section *section, const char *path);
HV2_API hv2_section *hv2_create_section_from_webp(const char *path);
HV2_API hv2_raster *hv2_decode_webp(const unsigned char *data, int size);
/* Decodes straight to RGBA: the same bytes as hv2_decode_webp followed by
 * hv2_convert_raster_to_rgba, in one pass. 0 or -1. */
HV2_API int hv2_decode_webp_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                                 unsigned char **rgba, int *rgba_size);
HV2_API int hv2_decode_webp_scaled(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char pixel_type, unsigned char **pixels,
                                   int *pixels_size, unsigned char **mask, int *mask_size);

#ifdef __cplusplus
}
#endif

#endif
