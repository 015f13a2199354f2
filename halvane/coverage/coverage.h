/*
 * Halvane public interface: the raster coverage database's stored forms.
 *
 * Tiles are kept as a pair of BLOBs (odd rows with the header and mask, even rows bound to the
 * odd blob by its CRC-32); palettes, statistics and no-data pixels as small BLOBs of their own.
 * Status functions return 0 on success and -1 on failure; the blob checks named "is"/"check_..._tile"
 * return 1 for a valid blob and 0 otherwise, the checks against expected types 0 or -1.
 * Blobs handed out are malloc'ed and released with free (or hv2_free).
 */
#ifndef HALVANE_COVERAGE_H
#define HALVANE_COVERAGE_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;

/* Decoding scales of a tile. */
#define HV2_SCALE_1_1 0x31
#define HV2_SCALE_1_2 0x32
#define HV2_SCALE_1_4 0x33
#define HV2_SCALE_1_8 0x34

/* ---- tile blob pair ---- */
HV2_API int hv2_is_valid_tile_encoding(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                       unsigned char compression);
HV2_API int hv2_raster_encode(hv2_raster *raster, int compression, unsigned char **blob_odd, int *blob_odd_size,
                              unsigned char **blob_even, int *blob_even_size, int quality, int little_endian);
HV2_API int hv2_is_valid_decode_scale(int scale, unsigned char sample_type, unsigned char compression,
                                      const unsigned char *blob_even);
/* Takes over the palette in every case. */
HV2_API hv2_raster *hv2_raster_decode(int scale, const unsigned char *blob_odd, int blob_odd_size,
                                      const unsigned char *blob_even, int blob_even_size, hv2_palette *palette);

HV2_API int hv2_check_odd_tile_blob(const unsigned char *blob, int blob_size, unsigned short *width,
                                    unsigned short *height, unsigned char *sample_type, unsigned char *pixel_type,
                                    unsigned char *num_bands, unsigned char *compression, uint32_t *crc);
HV2_API int hv2_check_even_tile_blob(const unsigned char *blob, int blob_size, unsigned short width,
                                     unsigned short height, unsigned char sample_type, unsigned char pixel_type,
                                     unsigned char num_bands, unsigned char compression, uint32_t odd_crc);
HV2_API int hv2_check_tile_for_coverage(int level, unsigned int tile_width, unsigned int tile_height,
                                        const unsigned char *blob_odd, int blob_odd_size,
                                        const unsigned char *blob_even, int blob_even_size, unsigned char sample_type,
                                        unsigned char pixel_type, unsigned char num_bands, unsigned char compression);

/* ---- palette, statistics and pixel blobs ---- */
HV2_API int hv2_palette_to_blob(const hv2_palette *palette, unsigned char **blob, int *blob_size);
HV2_API int hv2_is_palette_blob(const unsigned char *blob, int blob_size);
HV2_API int hv2_check_palette_blob(const unsigned char *blob, int blob_size, unsigned char sample_type);
HV2_API hv2_palette *hv2_palette_from_blob(const unsigned char *blob, int blob_size);

HV2_API int hv2_statistics_to_blob(const hv2_raster_statistics *stats, unsigned char **blob, int *blob_size);
HV2_API int hv2_is_statistics_blob(const unsigned char *blob, int blob_size);
HV2_API int hv2_check_statistics_blob(const unsigned char *blob, int blob_size, unsigned char sample_type,
                                      unsigned char num_bands);
HV2_API hv2_raster_statistics *hv2_statistics_from_blob(const unsigned char *blob, int blob_size);

HV2_API int hv2_pixel_to_blob(const hv2_pixel *pixel, unsigned char **blob, int *blob_size);
HV2_API int hv2_is_pixel_blob(const unsigned char *blob, int blob_size);
HV2_API int hv2_check_pixel_blob(const unsigned char *blob, int blob_size, unsigned char sample_type,
                                 unsigned char num_bands);
HV2_API hv2_pixel *hv2_pixel_from_blob(const unsigned char *blob, int blob_size);

/* ---- statistics ---- */
HV2_API hv2_raster_statistics *hv2_compute_raster_statistics(const hv2_raster *raster, const hv2_pixel *no_data);
/* Takes over the palette in every case. */
HV2_API hv2_raster_statistics *hv2_compute_tile_statistics(const unsigned char *blob_odd, int blob_odd_size,
                                                           const unsigned char *blob_even, int blob_even_size,
                                                           hv2_palette *palette, const hv2_pixel *no_data);
/* Merges part into accumulated: counts, extremes, mean, the pooled sum of squared deviations
   and the histograms. */
HV2_API int hv2_merge_raster_statistics(const hv2_raster_statistics *part, hv2_raster_statistics *accumulated);
/* The band's histogram (its bins and a read-only view of the counts); 0 or -1. */
HV2_API int hv2_get_band_histogram(const hv2_raster_statistics *stats, unsigned char band, unsigned short *num_bins,
                                   const double **bins);

/* ---- coverage styles (SE raster symbolizers) and group styles (SLD) ---- */
#define HV2_CONTRAST_ENHANCEMENT_NONE 0x90
#define HV2_CONTRAST_ENHANCEMENT_NORMALIZE 0x91
#define HV2_CONTRAST_ENHANCEMENT_HISTOGRAM 0x92
#define HV2_CONTRAST_ENHANCEMENT_GAMMA 0x93
#define HV2_BAND_SELECTION_TRIPLE 0xD1
#define HV2_BAND_SELECTION_MONO 0xD2
#define HV2_RESOLVED_LAYER_RASTER 0xBA

typedef struct hv2_coverage_style hv2_coverage_style;
typedef struct hv2_coverage_style hv2_raster_symbolizer;
typedef struct hv2_group_style hv2_group_style;
typedef struct hv2_resolved_group hv2_resolved_group;

/* Takes over the four strings (malloc'ed) in every case; NULL when the document is refused. */
HV2_API hv2_coverage_style *hv2_create_coverage_style(char *name, char *title, char *abstract, char *xml);
HV2_API void hv2_destroy_coverage_style(hv2_coverage_style *style);
HV2_API const char *hv2_get_coverage_style_name(const hv2_coverage_style *style);
HV2_API const char *hv2_get_coverage_style_title(const hv2_coverage_style *style);
HV2_API const char *hv2_get_coverage_style_abstract(const hv2_coverage_style *style);
HV2_API int hv2_get_symbolizer_opacity(const hv2_raster_symbolizer *sym, double *opacity);
HV2_API int hv2_is_symbolizer_mono_band(const hv2_raster_symbolizer *sym, int *mono);
HV2_API int hv2_get_symbolizer_mono_band(const hv2_raster_symbolizer *sym, unsigned char *band);
HV2_API int hv2_is_symbolizer_triple_band(const hv2_raster_symbolizer *sym, int *triple);
HV2_API int hv2_get_symbolizer_triple_band(const hv2_raster_symbolizer *sym, unsigned char *red, unsigned char *green,
                                           unsigned char *blue);
HV2_API int hv2_get_symbolizer_contrast_enhancement(const hv2_raster_symbolizer *sym, unsigned char *code,
                                                    double *gamma);
HV2_API int hv2_get_symbolizer_red_band_contrast_enhancement(const hv2_raster_symbolizer *sym, unsigned char *code,
                                                             double *gamma);
HV2_API int hv2_get_symbolizer_green_band_contrast_enhancement(const hv2_raster_symbolizer *sym, unsigned char *code,
                                                               double *gamma);
HV2_API int hv2_get_symbolizer_blue_band_contrast_enhancement(const hv2_raster_symbolizer *sym, unsigned char *code,
                                                              double *gamma);
HV2_API int hv2_get_symbolizer_gray_band_contrast_enhancement(const hv2_raster_symbolizer *sym, unsigned char *code,
                                                              double *gamma);
HV2_API int hv2_has_symbolizer_shaded_relief(const hv2_raster_symbolizer *sym, int *shaded_relief);
HV2_API int hv2_get_symbolizer_shaded_relief(const hv2_raster_symbolizer *sym, int *brightness_only,
                                             double *relief_factor);
HV2_API int hv2_has_symbolizer_color_map_interpolated(const hv2_raster_symbolizer *sym, int *interpolated);
HV2_API int hv2_has_symbolizer_color_map_categorized(const hv2_raster_symbolizer *sym, int *categorized);
HV2_API int hv2_get_symbolizer_color_map_fallback(const hv2_raster_symbolizer *sym, unsigned char *red,
                                                  unsigned char *green, unsigned char *blue);
HV2_API int hv2_get_symbolizer_color_map_base(const hv2_raster_symbolizer *sym, unsigned char *red,
                                              unsigned char *green, unsigned char *blue);
HV2_API int hv2_get_symbolizer_color_map_count(const hv2_raster_symbolizer *sym, int *count);
HV2_API int hv2_get_symbolizer_color_map_entry(const hv2_raster_symbolizer *sym, int index, double *value,
                                               unsigned char *red, unsigned char *green, unsigned char *blue);

HV2_API hv2_group_style *hv2_create_group_style(char *name, char *title, char *abstract, char *xml);
HV2_API void hv2_destroy_group_style(hv2_group_style *style);
HV2_API const char *hv2_get_group_style_name(const hv2_group_style *style);
HV2_API const char *hv2_get_group_style_title(const hv2_group_style *style);
HV2_API const char *hv2_get_group_style_abstract(const hv2_group_style *style);
HV2_API int hv2_is_valid_group_style(const hv2_group_style *style, int *valid);
HV2_API int hv2_get_group_style_count(const hv2_group_style *style, int *count);
HV2_API const char *hv2_get_group_style_layer_name(const hv2_group_style *style, int index);
HV2_API const char *hv2_get_group_style_layer_style(const hv2_group_style *style, int index);
HV2_API int hv2_is_valid_group_style_layer(const hv2_group_style *style, int index, int *valid);
HV2_API int hv2_is_valid_group_style_layer_style(const hv2_group_style *style, int index, int *valid);

HV2_API hv2_resolved_group *hv2_create_resolved_group(int count);
/* Takes over coverage, style and statistics on success; the names are copied. */
HV2_API int hv2_set_resolved_group_layer(hv2_resolved_group *group, int index, const char *coverage_name,
                                         hv2_coverage *coverage, const char *style_name, hv2_coverage_style *style,
                                         hv2_raster_statistics *stats);
HV2_API int hv2_is_valid_resolved_group(const hv2_resolved_group *group, int *valid);
/* For every named layer of a valid group style (one loaded from the database, whose layers
   were checked), its coverage, coverage style and statistics; NULL when the style is not valid,
   a coverage or its statistics cannot be loaded, a DATAGRID or MULTIBAND layer has no style, or
   memory runs out. */
HV2_API hv2_resolved_group *hv2_resolve_group_style(struct sqlite3 *handle, const hv2_group_style *style);
HV2_API void hv2_destroy_resolved_group(hv2_resolved_group *group);

/* ---- styles from the database ---- */
HV2_API hv2_coverage_style *hv2_create_coverage_style_from_dbms(struct sqlite3 *handle, const char *coverage_name,
                                                                const char *style_name);
/* The layers' flags tell whether each layer is a coverage of the group and has the named style. */
HV2_API hv2_group_style *hv2_create_group_style_from_dbms(struct sqlite3 *handle, const char *group_name,
                                                          const char *style_name);

/* ---- coverage tables and catalogue ---- */
/* Registers the validators, then writes the coverage's row and creates its four tables, all in
   one savepoint: a failure leaves nothing. The pixel and palette stay the caller's. */
HV2_API int hv2_create_dbms_coverage(struct sqlite3 *handle, const char *coverage, unsigned char sample_type,
                                     unsigned char pixel_type, unsigned char num_bands, unsigned char compression,
                                     int quality, unsigned int tile_width, unsigned int tile_height, int srid,
                                     double x_res, double y_res, const hv2_pixel *no_data, const hv2_palette *palette);
HV2_API int hv2_drop_dbms_coverage(struct sqlite3 *handle, const char *coverage);
HV2_API hv2_coverage *hv2_create_coverage_from_dbms(struct sqlite3 *handle, const char *coverage);
HV2_API int hv2_get_dbms_section_id(struct sqlite3 *handle, const char *coverage, const char *section,
                                    int64_t *section_id);
HV2_API int hv2_delete_dbms_section(struct sqlite3 *handle, const char *coverage, int64_t section_id);
HV2_API hv2_palette *hv2_get_dbms_palette(struct sqlite3 *handle, const char *coverage);
HV2_API int hv2_update_dbms_palette(struct sqlite3 *handle, const char *coverage, const hv2_palette *palette);
/* Adds the origin's colour map to the coverage palette (at most 256 colours) and gives the
   origin that palette as the one its tiles are written in. */
struct hv2_tiff_origin;
HV2_API int hv2_merge_dbms_palette(struct sqlite3 *handle, const hv2_coverage *coverage,
                                   struct hv2_tiff_origin *origin);
HV2_API int hv2_update_dbms_coverage(struct sqlite3 *handle, const char *coverage);
HV2_API hv2_raster_statistics *hv2_create_raster_statistics_from_dbms(struct sqlite3 *handle, const char *coverage);

/* ---- SQL validators ---- */
/* Registers IsValidPixel (pixel BLOB, sample type TEXT, band count INTEGER: 1 for a valid
   no-data pixel, 0 for an invalid one, -1 for wrongly typed arguments), which the no-data
   triggers of raster_coverages call, and IsValidRasterTileEncoding (sample type, pixel type,
   band count and compression names: 1 when tiles of that kind store with that compression, 0
   when not, -1 when the arguments make no kind of tile) on the connection, and provides, for
   the whole process, the checks behind Quorvex's IsValidNoDataPixel, IsValidRasterPalette,
   IsValidRasterStatistics and IsValidRasterTile (quorvex_set_raster_checks), which stay
   Quorvex's registrations: the connection needs the Quorvex extension. SQLITE_OK or an SQLite
   error code. */
HV2_API int hv2_register_coverage_validators(struct sqlite3 *handle);

/* ---- reading a coverage back: level choice, fills, tile copy and the extent readers ---- */
struct sqlite3_stmt;
/* The level and scale whose stored resolutions lie within 1 % of the requested ones (the last
   match wins); the resolutions are replaced by the level's own. 0 or -1. */
HV2_API int hv2_find_matching_resolution(struct sqlite3 *handle, const hv2_coverage *coverage, double *x_res,
                                         double *y_res, unsigned char *level, unsigned char *scale);
/* Like hv2_fill_no_data_buffer, but a multi-band pixel must have the buffer's band count (else
   zeros) and an unknown sample code fills one byte per sample. */
HV2_API void hv2_fill_raw_buffer_no_data(unsigned char *buffer, unsigned int width, unsigned int height,
                                         unsigned char sample_type, unsigned char num_bands, const hv2_pixel *no_data);
/* One palette index per pixel: the no-data pixel's when it is a one-band PALETTE pixel, else 0. */
HV2_API void hv2_fill_palette_no_data_buffer(unsigned char *buffer, unsigned int width, unsigned int height,
                                             const hv2_pixel *no_data);
HV2_API void hv2_fill_raw_palette_buffer_no_data(unsigned char *buffer, unsigned int width, unsigned int height,
                                                 const hv2_pixel *no_data);
/* Places a decoded tile into the buffer by pixel centres, leaving out transparent and no-data
   pixels. 1 when processed, 0 when refused: a tile whose sample width or band count differs
   from the buffer's, a no-data pixel of more bands than the tile. With a symbolizer and
   statistics the selected band or bands go through their lookups into an 8-bit buffer (gray, or
   red, green and blue); 0 when a band or lookup is missing or a 3-byte pixel meets a buffer of
   fewer than 3 bands. */
HV2_API int hv2_copy_tile_pixels(const hv2_raster *tile, unsigned char *out, unsigned int out_width,
                                 unsigned int out_height, unsigned char sample_type, unsigned char num_bands,
                                 double x_res, double y_res, double out_minx, double out_maxy, double tile_minx,
                                 double tile_maxy, const hv2_pixel *no_data, const hv2_raster_symbolizer *symbolizer,
                                 const hv2_raster_statistics *statistics);
/* Binds level and extent to the tile statement and copies every selected tile; 1 or 0. A tile
   without its data row is skipped, the other tiles are still copied, and the call answers 0.
   Tiles stored in other types than the buffer's are brought to them first: PALETTE tiles to RGB,
   MONOCHROME tiles to gray or RGB (1 black, 0 white), and the 8-bit gray or RGB tiles of pyramid
   levels to MONOCHROME bits (gray at most 128 sets the bit), to 2- or 4-bit gray levels (the
   nearest) or, when a palette is given, to the index of the nearest palette colour. */
HV2_API int hv2_load_dbms_tiles(struct sqlite3 *handle, struct sqlite3_stmt *tiles, struct sqlite3_stmt *data,
                                unsigned char *out, unsigned int width, unsigned int height, unsigned char sample_type,
                                unsigned char num_bands, double x_res, double y_res, double minx, double miny,
                                double maxx, double maxy, int level, int scale, const hv2_palette *palette,
                                const hv2_pixel *no_data, const hv2_raster_symbolizer *style,
                                const hv2_raster_statistics *stats);
/* The same for the tiles of one section: the section id is the tile statement's only parameter;
   no style. 1 or 0. */
HV2_API int hv2_load_dbms_section_tiles(struct sqlite3 *handle, int64_t section_id, struct sqlite3_stmt *tiles,
                                        struct sqlite3_stmt *data, unsigned char *out, unsigned int width,
                                        unsigned int height, unsigned char sample_type, unsigned char num_bands,
                                        double x_res, double y_res, double minx, double maxy, int scale,
                                        const hv2_palette *palette, const hv2_pixel *no_data);
/* A new buffer (free) of the coverage's pixels over the extent at a stored resolution; a PALETTE
   coverage read in its own type also hands out its palette. 0 or -1. */
HV2_API int hv2_get_raw_raster_data(struct sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                    unsigned int height, double minx, double miny, double maxx, double maxy,
                                    double x_res, double y_res, unsigned char **buffer, int *buf_size,
                                    hv2_palette **palette, unsigned char out_pixel);
HV2_API int hv2_get_triple_band_raw_raster_data(struct sqlite3 *handle, const hv2_coverage *coverage,
                                                unsigned int width, unsigned int height, double minx, double miny,
                                                double maxx, double maxy, double x_res, double y_res,
                                                unsigned char red_band, unsigned char green_band,
                                                unsigned char blue_band, unsigned char **buffer, int *buf_size,
                                                const hv2_pixel *no_data);
HV2_API int hv2_get_mono_band_raw_raster_data(struct sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                              unsigned int height, double minx, double miny, double maxx, double maxy,
                                              double x_res, double y_res, unsigned char **buffer, int *buf_size,
                                              unsigned char band, const hv2_pixel *no_data);

/* ---- band lookups of raster symbolizers ---- */
typedef struct hv2_band_lookup hv2_band_lookup;
typedef struct hv2_color_map_bins hv2_color_map_bins;
typedef struct hv2_color_map_range hv2_color_map_range;
/* NULL when the band is not below the statistics' band count or no contrast rule applies. */
HV2_API hv2_band_lookup *hv2_build_mono_band_lookup(const hv2_raster_symbolizer *symbolizer,
                                                    const hv2_raster_statistics *statistics, unsigned char band);
HV2_API void hv2_build_triple_band_lookups(const hv2_raster_symbolizer *symbolizer,
                                           const hv2_raster_statistics *statistics, unsigned char red_band,
                                           unsigned char green_band, unsigned char blue_band, hv2_band_lookup **red,
                                           hv2_band_lookup **green, hv2_band_lookup **blue);
HV2_API void hv2_destroy_band_lookup(hv2_band_lookup *lookup);
HV2_API int hv2_add_color_map_range(hv2_color_map_bins *bins, int bin, const hv2_color_map_range *range);
/* Write one gray byte (or red, green, blue) for a value and return the position after it. NaN
   gives table[0] (gamma, histogram), 0 (the others) or the fallback colour; infinities and
   values beyond 64 bits clamp; a step of 0 (minimum equal to maximum) is never divided by. */
HV2_API unsigned char *hv2_lookup_gray(double value, unsigned char *out, const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_color(double value, unsigned char *out, const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_int8(const void *pixel, unsigned char *out, unsigned char band,
                                            const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_uint8(const void *pixel, unsigned char *out, unsigned char band,
                                             const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_int16(const void *pixel, unsigned char *out, unsigned char band,
                                             const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_uint16(const void *pixel, unsigned char *out, unsigned char band,
                                              const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_int32(const void *pixel, unsigned char *out, unsigned char band,
                                             const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_uint32(const void *pixel, unsigned char *out, unsigned char band,
                                              const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_float(const void *pixel, unsigned char *out, unsigned char band,
                                             const hv2_band_lookup *lookup);
HV2_API unsigned char *hv2_lookup_band_double(const void *pixel, unsigned char *out, unsigned char band,
                                              const hv2_band_lookup *lookup);
/* A lookup's method, range, step, 256-entry table and whether it has a colour map; 0 or -1. */
HV2_API int hv2_get_band_lookup(const hv2_band_lookup *lookup, unsigned char *method, double *minimum, double *maximum,
                                double *step, const unsigned char **table, int *has_color_map);

/* ---- shaded relief ---- */
/* One brightness in 0..1 from a 3 x 3 window (w0..w8, rows north to south), lit from the
   azimuth given (radians, clockwise from north) at the altitude given. */
HV2_API float hv2_hillshade(double relief_factor, double scale, double altitude, double azimuth, const double *window);
/* The brightness at (row, col) of a padded one-band buffer; -1 where the window holds no-data or
   the sample type has no window reader. */
HV2_API float hv2_shaded_relief_value(double relief_factor, double scale, double altitude, double azimuth,
                                      const unsigned char *padded, unsigned int row, unsigned int col,
                                      unsigned int row_length, unsigned char sample_type, const hv2_pixel *no_data);
/* A new mask (free) of width x height floats for the extent: brightness, or -1 without data.
   Refused (-1): widths or heights above 65533, a coverage that is neither DATAGRID nor one band,
   one without no-data pixel, no matching level. */
HV2_API int hv2_build_shaded_relief_mask(struct sqlite3 *handle, const hv2_coverage *coverage, double relief_factor,
                                         double scale, unsigned int width, unsigned int height, double minx,
                                         double miny, double maxx, double maxy, double x_res, double y_res,
                                         float **mask, int *mask_size);

/* Reads like hv2_get_raw_raster_data over a background of the colour given, made to suit the
   coverage, and with a style and statistics renders GRAYSCALE or RGB output through the style's
   channel selection, contrast enhancement, colour map and shaded relief (a relief without colours,
   or brightness only, is the relief itself as 8-bit gray, in all three bands of an RGB request,
   and no tile is read). Gray asked of a DATAGRID coverage whose style has colours comes back as
   RGB; a MONOCHROME coverage (read without its style) whose style's Categorize map colours the
   value 1 comes back as PALETTE with a palette from that colour to white (*out_pixel tells what
   the buffer holds). 0 or -1; a buffer beyond 2147483647 bytes or 65535 pixels a side is refused
   with a message. */
HV2_API int hv2_get_raw_raster_data_bgcolor(struct sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                            unsigned int height, double minx, double miny, double maxx, double maxy,
                                            double x_res, double y_res, unsigned char **buffer, int *buf_size,
                                            hv2_palette **palette, unsigned char *out_pixel, unsigned char red,
                                            unsigned char green, unsigned char blue, const hv2_raster_symbolizer *style,
                                            const hv2_raster_statistics *stats);

#ifdef __cplusplus
}
#endif

#include "halvane/coverage/coverage_store.h"
#include "halvane/coverage/coverage_pyramid.h"
#include "halvane/coverage/coverage_export.h"
#include "halvane/coverage/map_image.h"

#endif
