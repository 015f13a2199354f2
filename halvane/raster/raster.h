/*
 * Halvane public interface: rasters, palettes, pixels, statistics, coverage and section
 * definitions and conversions to true-colour arrays. The PNG, JPEG, GIF and WebP codecs are
 * declared in halvane/codecs/codecs.h.
 *
 * Status functions return 0 on success and -1 on failure; validity checks return 1 or 0.
 * Every buffer handed out is malloc'ed and released with hv2_free (or free). A constructor
 * that takes buffers or objects owns them only when it succeeds.
 */
#ifndef HALVANE_RASTER_H
#define HALVANE_RASTER_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/compression/compression.h"
#include "quorvex/geometry/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sample types: how one value of one band is stored. Sub-byte types take a whole byte. */
#define HV2_SAMPLE_UNKNOWN 0xA0
/* The codes from here to HV2_SAMPLE_DOUBLE must stay consecutive and in this order: the validity
   check is a range test, and hv2_sample_type_name subtracts this code to index its table, so 0xA5
   - 0xA1 = 4 gives "UINT8". */
#define HV2_SAMPLE_1_BIT 0xA1
#define HV2_SAMPLE_2_BIT 0xA2
#define HV2_SAMPLE_4_BIT 0xA3
/* Start of the run of types a DATAGRID accepts. The test is a range from here to
   HV2_SAMPLE_DOUBLE, so a code placed inside the run is accepted for grids without further change. */
#define HV2_SAMPLE_INT8 0xA4
#define HV2_SAMPLE_UINT8 0xA5
#define HV2_SAMPLE_INT16 0xA6
/* With UINT8, one of the two types that RGB and MULTIBAND pixels can have. The true-colour
   conversions refuse rasters of this type, since they read one byte per sample. */
#define HV2_SAMPLE_UINT16 0xA7
#define HV2_SAMPLE_INT32 0xA8
#define HV2_SAMPLE_UINT32 0xA9
#define HV2_SAMPLE_FLOAT 0xAA
#define HV2_SAMPLE_DOUBLE 0xAB

/* Pixel types: what the bands of a pixel mean. */
#define HV2_PIXEL_UNKNOWN 0x10
/* First of the consecutive codes that hv2_pixel_type_name indexes from. One 1-bit band, where the
   true-colour conversions show 0 as white and anything else as black. */
#define HV2_PIXEL_MONOCHROME 0x11
/* One band whose samples are indexes into the raster's palette. The conversions give black for an
   index at or past the number of entries. */
#define HV2_PIXEL_PALETTE 0x12
/* One band of 2-bit, 4-bit, UINT8 or UINT16 samples. Small samples are levels, not brightness: the
   conversions map them through the ramps of raster_codes.cpp, so a 2-bit 2 becomes 170. */
#define HV2_PIXEL_GRAYSCALE 0x13
/* Exactly three bands of UINT8 or UINT16, interleaved by pixel in the order red, green, blue. */
#define HV2_PIXEL_RGB 0x14
/* Two or more bands of UINT8 or UINT16 with no fixed colour meaning. Even with three bands it is
   refused by the hv2_convert_raster_to_* calls; hv2_raster_bands_to_rgb lets the caller say which
   band is which colour. */
#define HV2_PIXEL_MULTIBAND 0x15
/* One band of measured values, from INT8 up to DOUBLE, with no colour form. It is also the upper
   end of the range test for valid pixel types, so a code added after it needs that test and the
   name table changed too. */
#define HV2_PIXEL_DATAGRID 0x16

/* The compression codes (HV2_COMPRESSION_*) are in halvane/compression/compression.h. */

/* Conversions of hv2_get_tile_from_jpeg_origin. */
#define HV2_CONVERT_NONE 0
#define HV2_CONVERT_RGB_TO_GRAYSCALE 3
#define HV2_CONVERT_GRAYSCALE_TO_RGB 4

/* The object types are only named here, so users of this header hold pointers and reach the
   contents through the functions below; a change of their fields does not change this interface. */
typedef struct hv2_raster hv2_raster;
typedef struct hv2_palette hv2_palette;
typedef struct hv2_pixel hv2_pixel;
typedef struct hv2_raster_statistics hv2_raster_statistics;
typedef struct hv2_coverage hv2_coverage;
typedef struct hv2_section hv2_section;

/* ---- messages ----
 * The coverage database's import reports ("Importing: ...", seven lines per file) and the
 * diagnostic lines of the coverage, TIFF and raster parts all pass through one handler,
 * process-wide: by default reports go to standard output and errors to standard error, as they
 * stand; a program may route them elsewhere (a log window, a file) or drop them. The handler
 * receives each message with its line end as written; `context` is the handler's own. NULL
 * restores the default. Safe to call from any thread; the handler may be called from any
 * thread that uses the library, one message at a time. */
typedef void (*hv2_message_handler)(void *context, const char *message);
HV2_API void hv2_set_message_handler(hv2_message_handler handler, void *context);

/* ---- codes and validity ---- */
HV2_API int hv2_is_valid_sample_type(unsigned char sample_type);
/* HV2_PIXEL_UNKNOWN lies just below the accepted range and gives 0, as HV2_SAMPLE_UNKNOWN does in
   the check of sample types. */
HV2_API int hv2_is_valid_pixel_type(unsigned char pixel_type);
/* Unlike the two checks above this is no range test: the code is looked up in the codec table and
   must carry the table's kValid flag. */
HV2_API int hv2_is_valid_compression(unsigned char compression);
/* Checks the three values together, as each can be valid alone and the set still wrong: RGB with
   UINT8 and 3 bands gives 1, the same with 4 bands gives 0. */
HV2_API int hv2_is_valid_raster_type(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands);
/* Applies hv2_is_valid_raster_type first and then asks whether the compression takes that kind of
   raster, so a 1 here covers both questions. */
HV2_API int hv2_is_valid_encoding(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                  unsigned char compression);
/* A NULL pixel is compatible with every type, which lets callers pass an absent no-data pixel
   without a test of their own. Otherwise all three values must be equal; no conversion between
   types is considered. */
HV2_API int hv2_is_pixel_compatible(const hv2_pixel *pixel, unsigned char sample_type, unsigned char pixel_type,
                                    unsigned char num_bands);
/* The text names stored by the coverage database ("UNKNOWN" for codes without a name). */
HV2_API const char *hv2_sample_type_name(unsigned char sample_type);
/* The result is a string constant of the library and must not be released. */
HV2_API const char *hv2_pixel_type_name(unsigned char pixel_type);
/* A code present in the codec table still gives "UNKNOWN" when its entry has no stored name, so
   this answer does not prove that the code is invalid; hv2_is_valid_compression decides that. */
HV2_API const char *hv2_compression_name(unsigned char compression);

/* ---- buffers ---- */
HV2_API void hv2_free(void *buffer);

/* ---- rasters ---- */
HV2_API hv2_raster *hv2_create_raster(unsigned int width, unsigned int height, unsigned char sample_type,
                                      unsigned char pixel_type, unsigned char num_bands, unsigned char *pixels,
                                      int pixels_size, hv2_palette *palette, unsigned char *mask, int mask_size,
                                      hv2_pixel *no_data);
/* width x height x bytes per sample x bands, formed in 64 bits. */
HV2_API uint64_t hv2_raster_buffer_size(unsigned int width, unsigned int height, unsigned char sample_type,
                                        unsigned char num_bands);
/* Ends the life of the views obtained from hv2_get_raster_pixels and hv2_get_raster_mask, so they
   must be dropped before this call. */
HV2_API void hv2_destroy_raster(hv2_raster *raster);
HV2_API int hv2_set_raster_no_data(hv2_raster *raster, hv2_pixel *no_data);
HV2_API hv2_pixel *hv2_get_raster_no_data(const hv2_raster *raster);
HV2_API hv2_palette *hv2_get_raster_palette(const hv2_raster *raster);
HV2_API int hv2_get_raster_type(const hv2_raster *raster, unsigned char *sample_type, unsigned char *pixel_type,
                                unsigned char *num_bands);
HV2_API int hv2_get_raster_size(const hv2_raster *raster, unsigned int *width, unsigned int *height);
HV2_API int hv2_get_raster_srid(const hv2_raster *raster, int *srid);
HV2_API int hv2_get_raster_extent(const hv2_raster *raster, double *minx, double *miny, double *maxx, double *maxy);
HV2_API int hv2_get_raster_resolution(const hv2_raster *raster, double *horz_res, double *vert_res);
/* Read-only views into the raster's own buffers (valid while the raster lives); the mask
   view is NULL when the raster has no mask. */
HV2_API const unsigned char *hv2_get_raster_pixels(const hv2_raster *raster, int *pixels_size);
/* One byte per pixel in row order, indexed like the pixels. A 0 makes the pixel transparent in the
   conversions that carry alpha, except for palette rasters in ARGB and BGRA, which ignore the
   mask. */
HV2_API const unsigned char *hv2_get_raster_mask(const hv2_raster *raster, int *mask_size);
/* NULL while the raster is not georeferenced; else a new collection (veskFreeGeomColl). */
HV2_API veskGeomColl *hv2_get_raster_footprint(const hv2_raster *raster);

HV2_API int hv2_set_raster_georeference_center(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                               double y);
HV2_API int hv2_set_raster_georeference_upper_left(hv2_raster *raster, int srid, double horz_res, double vert_res,
                                                   double x, double y);
HV2_API int hv2_set_raster_georeference_upper_right(hv2_raster *raster, int srid, double horz_res, double vert_res,
                                                    double x, double y);
HV2_API int hv2_set_raster_georeference_lower_left(hv2_raster *raster, int srid, double horz_res, double vert_res,
                                                   double x, double y);
HV2_API int hv2_set_raster_georeference_lower_right(hv2_raster *raster, int srid, double horz_res, double vert_res,
                                                    double x, double y);
/* Takes both corners of the extent and no resolution, where the five setters above take one
   reference point and the two resolutions. */
HV2_API int hv2_set_raster_georeference_frame(hv2_raster *raster, int srid, double minx, double miny, double maxx,
                                              double maxy);

/* ---- palettes ---- */
HV2_API hv2_palette *hv2_create_palette(int num_entries);
HV2_API void hv2_destroy_palette(hv2_palette *palette);
HV2_API hv2_palette *hv2_clone_palette(const hv2_palette *palette);
HV2_API int hv2_compare_palettes(const hv2_palette *a, const hv2_palette *b);
HV2_API int hv2_set_palette_color(hv2_palette *palette, int index, unsigned char red, unsigned char green,
                                  unsigned char blue);
/* The index comes back in one byte, so it can name entries 0 to 255. The return value is the
   status, not the index: 0 means success, not entry 0. */
HV2_API int hv2_get_palette_index(const hv2_palette *palette, unsigned char *index, unsigned char red,
                                  unsigned char green, unsigned char blue);
HV2_API int hv2_parse_hexrgb(const char *text, unsigned char *red, unsigned char *green, unsigned char *blue);
HV2_API int hv2_set_palette_hexrgb(hv2_palette *palette, int index, const char *text);
/* The count needs more than a byte, because a palette that uses every one-byte index has 256
   entries. */
HV2_API int hv2_get_palette_entries(const hv2_palette *palette, unsigned short *num_entries);
/* Hands out three parallel arrays, entry i being red[i], green[i], blue[i]. Each is a separate
   allocation that the caller releases; convert() in raster_convert.cpp leaves this to the
   destructor of its PaletteColours. */
HV2_API int hv2_get_palette_colors(const hv2_palette *palette, unsigned short *num_entries, unsigned char **red,
                                   unsigned char **green, unsigned char **blue);
HV2_API int hv2_classify_palette(const hv2_palette *palette, unsigned char *sample_type, unsigned char *pixel_type);

/* ---- pixels ---- */
HV2_API hv2_pixel *hv2_create_pixel(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands);
HV2_API hv2_pixel *hv2_clone_pixel(const hv2_pixel *pixel);
HV2_API hv2_pixel *hv2_create_triple_band_pixel(const hv2_pixel *pixel, unsigned char red_band,
                                                unsigned char green_band, unsigned char blue_band);
HV2_API hv2_pixel *hv2_create_mono_band_pixel(const hv2_pixel *pixel, unsigned char band);
HV2_API void hv2_destroy_pixel(hv2_pixel *pixel);
HV2_API int hv2_get_pixel_type(const hv2_pixel *pixel, unsigned char *sample_type, unsigned char *pixel_type,
                               unsigned char *num_bands);
HV2_API int hv2_compare_pixels(const hv2_pixel *a, const hv2_pixel *b);

/* No band argument here or for the other types without one: by hv2_is_valid_raster_type their
   rasters have a single band. */
HV2_API int hv2_get_pixel_sample_1bit(const hv2_pixel *pixel, unsigned char *value);
HV2_API int hv2_set_pixel_sample_1bit(hv2_pixel *pixel, unsigned char value);
HV2_API int hv2_get_pixel_sample_2bit(const hv2_pixel *pixel, unsigned char *value);
HV2_API int hv2_set_pixel_sample_2bit(hv2_pixel *pixel, unsigned char value);
HV2_API int hv2_get_pixel_sample_4bit(const hv2_pixel *pixel, unsigned char *value);
/* Grey levels run from 0 to 15. The true-colour conversions show a 4-bit grey of 16 or more as
   black instead of reading past their ramp. */
HV2_API int hv2_set_pixel_sample_4bit(hv2_pixel *pixel, unsigned char value);
HV2_API int hv2_get_pixel_sample_int8(const hv2_pixel *pixel, signed char *value);
HV2_API int hv2_set_pixel_sample_int8(hv2_pixel *pixel, signed char value);
/* UINT8 and UINT16 accessors take a band because only these two sample types occur in pixels of
   several bands (RGB and MULTIBAND). Bands count from 0. */
HV2_API int hv2_get_pixel_sample_uint8(const hv2_pixel *pixel, unsigned char band, unsigned char *value);
HV2_API int hv2_set_pixel_sample_uint8(hv2_pixel *pixel, unsigned char band, unsigned char value);
HV2_API int hv2_get_pixel_sample_int16(const hv2_pixel *pixel, short *value);
HV2_API int hv2_set_pixel_sample_int16(hv2_pixel *pixel, short value);
HV2_API int hv2_get_pixel_sample_uint16(const hv2_pixel *pixel, unsigned char band, unsigned short *value);
HV2_API int hv2_set_pixel_sample_uint16(hv2_pixel *pixel, unsigned char band, unsigned short value);
HV2_API int hv2_get_pixel_sample_int32(const hv2_pixel *pixel, int *value);
HV2_API int hv2_set_pixel_sample_int32(hv2_pixel *pixel, int value);
HV2_API int hv2_get_pixel_sample_uint32(const hv2_pixel *pixel, unsigned int *value);
HV2_API int hv2_set_pixel_sample_uint32(hv2_pixel *pixel, unsigned int value);
HV2_API int hv2_get_pixel_sample_float(const hv2_pixel *pixel, float *value);
HV2_API int hv2_set_pixel_sample_float(hv2_pixel *pixel, float value);
HV2_API int hv2_get_pixel_sample_double(const hv2_pixel *pixel, double *value);
HV2_API int hv2_set_pixel_sample_double(hv2_pixel *pixel, double value);

/* The answer is written to *is_transparent and the return value is only the status, so testing the
   return value as if it were the answer reads success (0) as "no". */
HV2_API int hv2_is_pixel_transparent(const hv2_pixel *pixel, int *is_transparent);
HV2_API int hv2_is_pixel_opaque(const hv2_pixel *pixel, int *is_opaque);
HV2_API int hv2_set_pixel_transparent(hv2_pixel *pixel);
HV2_API int hv2_set_pixel_opaque(hv2_pixel *pixel);

HV2_API hv2_pixel *hv2_create_raster_pixel(const hv2_raster *raster);
/* Row comes before column, the reverse of the width and height order used elsewhere in this
   header. Swapped arguments compile without a warning, as both are unsigned int. */
HV2_API int hv2_get_raster_pixel(const hv2_raster *raster, hv2_pixel *pixel, unsigned int row, unsigned int col);
HV2_API int hv2_set_raster_pixel(hv2_raster *raster, const hv2_pixel *pixel, unsigned int row, unsigned int col);

/* ---- statistics ---- */
HV2_API hv2_raster_statistics *hv2_create_raster_statistics(unsigned char sample_type, unsigned char num_bands);
HV2_API void hv2_destroy_raster_statistics(hv2_raster_statistics *stats);
HV2_API int hv2_get_raster_statistics_summary(const hv2_raster_statistics *stats, double *no_data, double *count,
                                              unsigned char *sample_type, unsigned char *num_bands);
HV2_API int hv2_get_band_statistics(const hv2_raster_statistics *stats, unsigned char band, double *min, double *max,
                                    double *mean, double *variance, double *standard_deviation);

/* ---- coverage definitions ---- */
HV2_API hv2_coverage *hv2_create_coverage(const char *name, unsigned char sample_type, unsigned char pixel_type,
                                          unsigned char num_bands, unsigned char compression, int quality,
                                          unsigned int tile_width, unsigned int tile_height, hv2_pixel *no_data);
HV2_API void hv2_destroy_coverage(hv2_coverage *coverage);
HV2_API int hv2_set_coverage_georeference(hv2_coverage *coverage, int srid, double horz_res, double vert_res);
HV2_API const char *hv2_get_coverage_name(const hv2_coverage *coverage);
HV2_API int hv2_get_coverage_type(const hv2_coverage *coverage, unsigned char *sample_type, unsigned char *pixel_type,
                                  unsigned char *num_bands);
HV2_API int hv2_get_coverage_compression(const hv2_coverage *coverage, unsigned char *compression, int *quality);
HV2_API int hv2_get_coverage_tile_size(const hv2_coverage *coverage, unsigned int *tile_width,
                                       unsigned int *tile_height);
HV2_API hv2_pixel *hv2_get_coverage_no_data(const hv2_coverage *coverage);
HV2_API int hv2_get_coverage_srid(const hv2_coverage *coverage, int *srid);
HV2_API int hv2_get_coverage_resolution(const hv2_coverage *coverage, double *horz_res, double *vert_res);
/* As with the pixel tests, the answer is in *flag and the return value is the status. The same
   holds for the two calls below and for their section counterparts. */
HV2_API int hv2_is_coverage_uncompressed(const hv2_coverage *coverage, int *flag);
HV2_API int hv2_is_coverage_compression_lossless(const hv2_coverage *coverage, int *flag);
HV2_API int hv2_is_coverage_compression_lossy(const hv2_coverage *coverage, int *flag);
HV2_API hv2_pixel *hv2_create_coverage_pixel(const hv2_coverage *coverage);

/* ---- sections ---- */
HV2_API hv2_section *hv2_create_section(const char *name, unsigned char compression, unsigned int tile_width,
                                        unsigned int tile_height, hv2_raster *raster);
/* A raster given to a successful hv2_create_section belongs to the section, so the caller must not
   destroy it as well. */
HV2_API void hv2_destroy_section(hv2_section *section);
HV2_API const char *hv2_get_section_name(const hv2_section *section);
HV2_API int hv2_get_section_compression(const hv2_section *section, unsigned char *compression);
HV2_API int hv2_get_section_tile_size(const hv2_section *section, unsigned int *tile_width, unsigned int *tile_height);
HV2_API hv2_raster *hv2_get_section_raster(const hv2_section *section);
HV2_API int hv2_is_section_uncompressed(const hv2_section *section, int *flag);
HV2_API int hv2_is_section_compression_lossless(const hv2_section *section, int *flag);
HV2_API int hv2_is_section_compression_lossy(const hv2_section *section, int *flag);

/* ---- whole files ---- */
HV2_API int hv2_load_file(const char *path, unsigned char **buffer, int *size);
/* Sizes are signed ints, as for all buffers of this interface, which limits one call to 2147483647
   bytes. */
HV2_API int hv2_save_file(const char *path, const unsigned char *buffer, int size);

/* ---- true-colour and raw conversions (arrays released with hv2_free) ---- */
HV2_API int hv2_convert_raster_to_rgb(const hv2_raster *raster, unsigned char **buffer, int *size);
/* Accepts the same rasters as the RGB form and writes blue first. Neither 3-byte form looks at the
   mask or the no-data pixel, having no alpha to express them. */
HV2_API int hv2_convert_raster_to_bgr(const hv2_raster *raster, unsigned char **buffer, int *size);
/* The one form in which palette rasters can get transparent pixels, from the mask or the no-data
   colour; ARGB and BGRA make them opaque throughout. */
HV2_API int hv2_convert_raster_to_rgba(const hv2_raster *raster, unsigned char **buffer, int *size);
/* Names the byte order in memory, alpha first, and not the order within a 32-bit word: opaque red
   is the bytes 255, 255, 0, 0. */
HV2_API int hv2_convert_raster_to_argb(const hv2_raster *raster, unsigned char **buffer, int *size);
HV2_API int hv2_convert_raster_to_bgra(const hv2_raster *raster, unsigned char **buffer, int *size);

/* The raw copies do not convert: the raster must already have the named sample type and one of a
   few pixel types, otherwise the call returns -1. Each sample keeps its whole byte, so 1-bit data
   is not packed. */
HV2_API int hv2_raster_data_to_1bit(const hv2_raster *raster, unsigned char **buffer, int *size);
HV2_API int hv2_raster_data_to_2bit(const hv2_raster *raster, unsigned char **buffer, int *size);
HV2_API int hv2_raster_data_to_4bit(const hv2_raster *raster, unsigned char **buffer, int *size);
HV2_API int hv2_raster_data_to_int8(const hv2_raster *raster, signed char **buffer, int *size);
/* Takes grids, greys and palette indexes but not RGB or MULTIBAND, whose samples are fetched by
   the band functions below. */
HV2_API int hv2_raster_data_to_uint8(const hv2_raster *raster, unsigned char **buffer, int *size);
/* *size counts bytes, not samples, in this and the wider copies: a 10 x 10 grid of shorts gives
   200. */
HV2_API int hv2_raster_data_to_int16(const hv2_raster *raster, short **buffer, int *size);
/* For grids only: a UINT16 grey raster is refused here, although hv2_is_valid_raster_type accepts
   it. */
HV2_API int hv2_raster_data_to_uint16(const hv2_raster *raster, unsigned short **buffer, int *size);
HV2_API int hv2_raster_data_to_int32(const hv2_raster *raster, int **buffer, int *size);
HV2_API int hv2_raster_data_to_uint32(const hv2_raster *raster, unsigned int **buffer, int *size);
HV2_API int hv2_raster_data_to_float(const hv2_raster *raster, float **buffer, int *size);
/* With 8 bytes a sample, the limit on signed sizes is reached at 268435455 samples; a larger grid
   gives -1. */
HV2_API int hv2_raster_data_to_double(const hv2_raster *raster, double **buffer, int *size);

/* Needs an RGB or MULTIBAND raster with UINT8 samples and a band from 0 to the number of bands
   less one. Single-band rasters are refused and go through hv2_raster_data_to_uint8. */
HV2_API int hv2_raster_band_to_uint8(const hv2_raster *raster, int band, unsigned char **buffer, int *size);
HV2_API int hv2_raster_band_to_uint16(const hv2_raster *raster, int band, unsigned short **buffer, int *size);
/* The bands may be given in any order and may repeat, so passing one band three times gives a grey
   image. */
HV2_API int hv2_raster_bands_to_rgb(const hv2_raster *raster, int red_band, int green_band, int blue_band,
                                    unsigned char **buffer, int *size);

/* ---- used by the coverage database and the TIFF reader ---- */
HV2_API void hv2_fill_no_data_buffer(unsigned char *buffer, unsigned int width, unsigned int height,
                                     unsigned char sample_type, unsigned char num_bands, const hv2_pixel *no_data);

#ifdef __cplusplus
}
#endif

#endif
