/*
 * Halvane public interface: map images from raw coverage pixels.
 *
 * Payload builders encode a raw pixel buffer (monochrome, palette, gray, RGB, or RGB holding a
 * gray image) as a JPEG, PNG, TIFF/GeoTIFF or one-page PDF in memory; canvas painters and the
 * contrast stretch write raw pixels into an RGBA canvas the caller owns.
 *
 * Unlike the rest of the library these return 1 for success and 0 for failure, except
 * hv2_histogram_to_png (0 or -1).
 *
 * Ownership: the builders, painters and converters take over their source buffers (pixels,
 * alpha, mask) and release them before they return, on success and on failure alike; the
 * only exception is hv2_paint_datagrid refusing a sample type, which leaves them to the
 * caller. Palettes, pixels, statistics, the database and the canvas are only read or written.
 * Encoded images are malloc'ed and released with free (or hv2_free).
 *
 * Width and height are 1 to 65535 for PNG and TIFF, 1 to 65500 for JPEG (libjpeg's largest
 * image) and 1 to 32767 for PDF (cairo's largest image, which the page is drawn from). A payload
 * whose uncompressed image (width x height x the bytes per pixel the encoder is given: 1 gray,
 * 2 gray with alpha, 3 RGB, 4 RGBA and PDF) is above 2147483647 bytes is refused too: the result
 * is built in memory and handed out with a 32-bit size. Each refusal is checked before any pixel
 * is read and prints a message naming the limit on the standard error stream.
 */
#ifndef HALVANE_COVERAGE_MAP_IMAGE_H
#define HALVANE_COVERAGE_MAP_IMAGE_H

#include "halvane/halvane_export.h"
#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;

#define HV2_OUTPUT_FORMAT_JPEG 0x71
#define HV2_OUTPUT_FORMAT_PNG 0x72
#define HV2_OUTPUT_FORMAT_TIFF 0x73 /* a GeoTIFF when srid > 0 */
#define HV2_OUTPUT_FORMAT_PDF 0x74

/* The largest side of a payload, by format. */
#define HV2_PAYLOAD_MAX_SIDE 65535      /* PNG, TIFF */
#define HV2_PAYLOAD_MAX_JPEG_SIDE 65500 /* libjpeg */
#define HV2_PAYLOAD_MAX_PDF_SIDE 32767  /* cairo's image surfaces (HV2_GRAPHICS_MAX_IMAGE_SIDE) */

/* ---- opaque payloads, any of the four formats ---- */
/* db, the extent and srid are read for a GeoTIFF only (TIFF with srid > 0). */
HV2_API int hv2_monochrome_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx,
                                      double miny, double maxx, double maxy, int srid, unsigned char *pixels,
                                      unsigned char format, int quality, unsigned char **out, int *out_size);
HV2_API int hv2_palette_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx,
                                   double miny, double maxx, double maxy, int srid, unsigned char *pixels,
                                   const hv2_palette *palette, unsigned char format, int quality, unsigned char **out,
                                   int *out_size);
HV2_API int hv2_gray_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx, double miny,
                                double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                                int quality, unsigned char **out, int *out_size);
HV2_API int hv2_rgb_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx, double miny,
                               double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                               int quality, unsigned char **out, int *out_size);
/* RGB pixels that hold a gray image: the red byte is the gray level. */
HV2_API int hv2_gray_rgb_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx,
                                    double miny, double maxx, double maxy, int srid, unsigned char *pixels,
                                    unsigned char format, int quality, unsigned char **out, int *out_size);
HV2_API int hv2_canvas_rgb_to_payload(unsigned int width, unsigned int height, struct sqlite3 *db, double minx,
                                      double miny, double maxx, double maxy, int srid, unsigned char *pixels,
                                      unsigned char format, int quality, unsigned char **out, int *out_size);

/* ---- transparent PNG payloads (format must be HV2_OUTPUT_FORMAT_PNG; quality is ignored) ---- */
/* Opaque pixels get alpha 255 at opacity 1, else 255 x opacity (clamped to 0..1) truncated. */
HV2_API int hv2_monochrome_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels,
                                        unsigned char format, int quality, unsigned char **out, int *out_size,
                                        double opacity);
HV2_API int hv2_palette_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels,
                                     const hv2_palette *palette, unsigned char format, int quality, unsigned char **out,
                                     int *out_size, unsigned char red, unsigned char green, unsigned char blue,
                                     double opacity);
HV2_API int hv2_gray_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char format,
                                  int quality, unsigned char **out, int *out_size, unsigned char value, double opacity);
HV2_API int hv2_rgb_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char format,
                                 int quality, unsigned char **out, int *out_size, unsigned char red,
                                 unsigned char green, unsigned char blue, double opacity);
/* An alpha byte below 128 makes the pixel transparent. */
HV2_API int hv2_gray_rgb_alpha_to_png(unsigned int width, unsigned int height, unsigned char *pixels,
                                      unsigned char *alpha, unsigned char format, int quality, unsigned char **out,
                                      int *out_size, double opacity);
HV2_API int hv2_rgb_alpha_to_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *alpha,
                                 unsigned char format, int quality, unsigned char **out, int *out_size, double opacity);

/* A drawn RGBA image as new RGB and alpha buffers (free); the background colour becomes alpha 0.
   The RGBA buffer stays the caller's. 1, or 0 with both outputs NULL. */
HV2_API int hv2_split_rgba(unsigned int width, unsigned int height, const unsigned char *rgba, unsigned char **out_rgb,
                           unsigned char **out_alpha, unsigned char red, unsigned char green, unsigned char blue);

/* A 512 x 160 gray PNG of bins 1 to 255 of one band's histogram. Only a band of 256 bins (8-bit
   and wider samples) can be drawn: a band of 2, 4 or 16 bins is refused with a message.
   0, or -1 for no statistics, a band beyond their count, such a band or a failed encoding. */
HV2_API int hv2_histogram_to_png(const hv2_raster_statistics *stats, unsigned char band, unsigned char **out,
                                 int *out_size);

/* GRAYSCALE when every entry has red = green = blue (an empty palette too), else RGB. */
HV2_API unsigned char hv2_palette_output_pixel_type(const hv2_palette *palette);

/* ---- RGBA canvas painters ----
 * Painters leave a pixel's 4 canvas bytes untouched where the mask byte is 0 or the source
 * pixel matches the no-data pixel (every band of the no-data pixel equal to the source byte of
 * that band; a palette source compares its index). A no-data pixel of more bands than the
 * source has bytes per pixel is refused (0, canvas untouched, buffers released), as are a NULL
 * source, canvas or palette. Converters write every pixel. */
HV2_API int hv2_paint_monochrome(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                                 const hv2_pixel *no_data, unsigned char *canvas);
HV2_API int hv2_paint_palette(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                              const hv2_palette *palette, const hv2_pixel *no_data, unsigned char *canvas);
HV2_API int hv2_paint_gray(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                           const hv2_pixel *no_data, unsigned char *canvas);
HV2_API int hv2_paint_rgb(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                          const hv2_pixel *no_data, unsigned char *canvas);
/* Bands are 0-based and below num_bands (else refused). A pixel is no-data when each selected
   band is below the no-data pixel's band count and equals its value there. */
HV2_API int hv2_paint_multiband_uint8(unsigned int width, unsigned int height, unsigned char red_band,
                                      unsigned char green_band, unsigned char blue_band, unsigned char num_bands,
                                      unsigned char *pixels, unsigned char *mask, const hv2_pixel *no_data,
                                      unsigned char *canvas);

HV2_API int hv2_monochrome_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba);
HV2_API int hv2_monochrome_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                               unsigned char *rgba);
HV2_API int hv2_palette_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels,
                                const hv2_palette *palette, unsigned char *rgba);
HV2_API int hv2_palette_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                            const hv2_palette *palette, unsigned char *rgba, unsigned char red,
                                            unsigned char green, unsigned char blue);
HV2_API int hv2_gray_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba);
HV2_API int hv2_gray_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                         unsigned char *rgba, unsigned char value);
HV2_API int hv2_rgb_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba);
HV2_API int hv2_rgb_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                        unsigned char *rgba, unsigned char red, unsigned char green,
                                        unsigned char blue);

/* ---- contrast stretch of datagrids and 16-bit multiband images ----
 * Values between the 2 % cut points of a 1024-bin histogram of the painted samples are
 * stretched onto gray 1 to 254 (at or below the low cut 0, at or above the high cut 255); INT8
 * and UINT8 datagrids are painted as value + 128 and as the value itself. NaN paints 0; the
 * range is taken over the finite samples, -infinity paints 0 and +infinity 255. */
/* Samples in the machine's byte order. Only the mask excludes datagrid pixels: the no-data
   pixel is accepted and not consulted. A sample type other than INT8 to DOUBLE gives 0 and
   leaves pixels and mask to the caller. */
HV2_API int hv2_paint_datagrid(unsigned int width, unsigned int height, unsigned char sample_type, void *pixels,
                               unsigned char *mask, const hv2_pixel *no_data, unsigned char *canvas);
/* The members hv2_paint_datagrid dispatches to, one per sample type; each takes over pixels
   and mask and returns 1 (0 for a NULL source or canvas, the buffers then released). */
HV2_API int hv2_paint_datagrid_int8(unsigned int width, unsigned int height, signed char *pixels, unsigned char *mask,
                                    unsigned char *canvas);
HV2_API int hv2_paint_datagrid_uint8(unsigned int width, unsigned int height, unsigned char *pixels,
                                     unsigned char *mask, unsigned char *canvas);
HV2_API int hv2_paint_datagrid_int16(unsigned int width, unsigned int height, short *pixels, unsigned char *mask,
                                     unsigned char *canvas);
HV2_API int hv2_paint_datagrid_uint16(unsigned int width, unsigned int height, unsigned short *pixels,
                                      unsigned char *mask, unsigned char *canvas);
HV2_API int hv2_paint_datagrid_int32(unsigned int width, unsigned int height, int *pixels, unsigned char *mask,
                                     unsigned char *canvas);
HV2_API int hv2_paint_datagrid_uint32(unsigned int width, unsigned int height, unsigned int *pixels,
                                      unsigned char *mask, unsigned char *canvas);
HV2_API int hv2_paint_datagrid_float(unsigned int width, unsigned int height, float *pixels, unsigned char *mask,
                                     unsigned char *canvas);
HV2_API int hv2_paint_datagrid_double(unsigned int width, unsigned int height, double *pixels, unsigned char *mask,
                                      unsigned char *canvas);
/* Each of the three bands stretched on its own; pixels matching the no-data pixel or masked out
   are left untouched and count in no band's histogram. Bands below num_bands; a no-data pixel
   of more than num_bands bands is refused. */
HV2_API int hv2_paint_multiband_uint16(unsigned int width, unsigned int height, unsigned char red_band,
                                       unsigned char green_band, unsigned char blue_band, unsigned char num_bands,
                                       unsigned short *pixels, unsigned char *mask, const hv2_pixel *no_data,
                                       unsigned char *canvas);
/* 1 when every band of the no-data pixel equals the 16-bit sample of that band; the samples must
   hold at least the no-data pixel's band count. 0 for a NULL no-data pixel. */
HV2_API int hv2_pixel_matches_uint16(const hv2_pixel *no_data, const unsigned short *samples);

#ifdef __cplusplus
}
#endif

#endif
