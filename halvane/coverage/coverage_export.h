/*
 * Halvane public interface: writing coverage windows into files, the catalogue queries and the
 * WMS tile loader of the raster coverage database.
 *
 * The exports return 0 for success and -1 for failure. Every export writes into a temporary
 * file beside the target (and its world file) and renames them into place only when everything
 * was written: a failed export leaves no file behind. The catalogue queries and the WMS tile
 * loader return 1 for success and 0 for failure.
 */
#ifndef HALVANE_COVERAGE_EXPORT_H
#define HALVANE_COVERAGE_EXPORT_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;
struct sqlite3_stmt;

/* ---- exports to TIFF: a window (extent and size in pixels at a stored resolution) ---- */
/* The coverage's own pixel (at pyramid levels above 0 MONOCHROME becomes 8-bit gray and PALETTE
   becomes RGB), as GeoTIFF (plus ".tfw" with with_worldfile), TIFF plus ".tfw", or plain TIFF. A
   ".tfw" holds the centre of the window's upper-left pixel in its lines 5 and 6. */
HV2_API int hv2_export_coverage_geotiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                        double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                        unsigned int width, unsigned int height, unsigned char compression,
                                        unsigned int tile_size, int with_worldfile);
HV2_API int hv2_export_coverage_tiff_worldfile(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                               double x_res, double y_res, double minx, double miny, double maxx,
                                               double maxy, unsigned int width, unsigned int height,
                                               unsigned char compression, unsigned int tile_size);
HV2_API int hv2_export_coverage_tiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                     double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                     unsigned int width, unsigned int height, unsigned char compression,
                                     unsigned int tile_size);
/* Three bands (0-based) of an RGB or MULTIBAND coverage of UINT8 or UINT16 samples as RGB. */
HV2_API int hv2_export_triple_band_geotiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                           double x_res, double y_res, double minx, double miny, double maxx,
                                           double maxy, unsigned int width, unsigned int height, unsigned char red_band,
                                           unsigned char green_band, unsigned char blue_band, unsigned char compression,
                                           unsigned int tile_size, int with_worldfile);
HV2_API int hv2_export_triple_band_tiff_worldfile(struct sqlite3 *handle, const char *path,
                                                  const hv2_coverage *coverage, double x_res, double y_res, double minx,
                                                  double miny, double maxx, double maxy, unsigned int width,
                                                  unsigned int height, unsigned char red_band, unsigned char green_band,
                                                  unsigned char blue_band, unsigned char compression,
                                                  unsigned int tile_size);
HV2_API int hv2_export_triple_band_tiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                        double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                        unsigned int width, unsigned int height, unsigned char red_band,
                                        unsigned char green_band, unsigned char blue_band, unsigned char compression,
                                        unsigned int tile_size);
/* One band of such a coverage: 8-bit GRAYSCALE, or a UINT16 DATAGRID. */
HV2_API int hv2_export_mono_band_geotiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                         double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                         unsigned int width, unsigned int height, unsigned char band,
                                         unsigned char compression, unsigned int tile_size, int with_worldfile);
HV2_API int hv2_export_mono_band_tiff_worldfile(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                                double x_res, double y_res, double minx, double miny, double maxx,
                                                double maxy, unsigned int width, unsigned int height,
                                                unsigned char band, unsigned char compression, unsigned int tile_size);
HV2_API int hv2_export_mono_band_tiff(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                      double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                      unsigned int width, unsigned int height, unsigned char band,
                                      unsigned char compression, unsigned int tile_size);

/* ---- exports to a single file ---- */
/* A one-band DATAGRID coverage as an ASCII grid at one resolution for both axes; the header's
   lower-left lines carry minx and miny, labelled as cell centre when is_centered is nonzero,
   NODATA_value is the coverage's no-data value (-9999 without one). */
HV2_API int hv2_export_coverage_ascii_grid(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                           double res, double minx, double miny, double maxx, double maxy,
                                           unsigned int width, unsigned int height, int is_centered,
                                           int decimal_digits);
/* An 8-bit GRAYSCALE or RGB coverage as JPEG, with a ".jgw" world file (the caller's
   resolutions, the centre of the window's upper-left pixel) when with_worldfile is nonzero. */
HV2_API int hv2_export_coverage_jpeg(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                     double x_res, double y_res, double minx, double miny, double maxx, double maxy,
                                     unsigned int width, unsigned int height, int quality, int with_worldfile);

/* ---- catalogue queries ---- */
HV2_API int hv2_query_coverage_sample_bands(struct sqlite3 *handle, const char *coverage, unsigned char *sample_type,
                                            unsigned char *num_bands);
HV2_API int hv2_query_coverage_layout(struct sqlite3 *handle, const char *coverage, unsigned int *tile_width,
                                      unsigned int *tile_height, unsigned char *sample_type, unsigned char *pixel_type,
                                      unsigned char *num_bands, unsigned char *compression);
/* White for gray and 8-bit colour pixels, 0 for 16-bit ones, palettes, monochrome and grids. */
HV2_API hv2_pixel *hv2_create_default_no_data_pixel(unsigned char sample_type, unsigned char pixel_type,
                                                    unsigned char num_bands);

/* The working list of the level choice, finest resolution last. */
typedef struct hv2_resolution_item {
  int level;
  int scale;
  int factor;
  double x_resolution;
  double y_resolution;
  struct hv2_resolution_item *prev;
  struct hv2_resolution_item *next;
} hv2_resolution_item;

typedef struct hv2_resolution_list {
  hv2_resolution_item *first;
  hv2_resolution_item *last;
} hv2_resolution_list;

HV2_API hv2_resolution_list *hv2_create_resolution_list(void);
HV2_API void hv2_add_resolution(hv2_resolution_list *list, int level, int scale, double x_res, double y_res);
HV2_API void hv2_destroy_resolution_list(hv2_resolution_list *list);
/* The coarsest stored resolution not coarser than the requested one (else the finest). */
HV2_API int hv2_find_best_resolution_level(struct sqlite3 *handle, const char *coverage, double x_res, double y_res,
                                           int *level, int *scale, int *factor, double *out_x_res, double *out_y_res);
HV2_API int SetCoverageInfos(struct sqlite3 *handle, const char *coverage, const char *title, const char *abstract);
HV2_API int hv2_styled_group_exists(struct sqlite3 *handle, const char *group_name);

/* ---- WMS tile loader: one section filled tile by tile from images fetched by the caller ---- */
/* The record of one series of calls, filled by the caller. image holds tile_width x tile_height
   pixels of the coverage, rows from the top: 3 bytes (red, green, blue) for an RGB coverage,
   4 bytes for a GRAYSCALE or MONOCHROME one (the first byte is the value; for MONOCHROME 255
   gives 0, any other value 1). From the call on it belongs to the loader (free). */
typedef struct hv2_wms_tile_loader {
  struct sqlite3 *handle;
  unsigned char *image;
  const hv2_coverage *coverage;
  const char *section_name; /* NULL: the section is named "WMS Service" */
  double tile_minx;
  double tile_maxy;
  unsigned int section_width;
  unsigned int section_height;
  int srid;
  double section_minx;
  double section_miny;
  double section_maxx;
  double section_maxy;
  unsigned char sample_type; /* of the statistics accumulator */
  unsigned char num_bands;
  unsigned char compression; /* of the tile blobs */
  double x_res;
  double y_res;
  unsigned int tile_width;
  unsigned int tile_height;
  const hv2_pixel *no_data;
  struct sqlite3_stmt *section_insert;
  struct sqlite3_stmt *level_insert;
  struct sqlite3_stmt *tile_insert;
  struct sqlite3_stmt *tile_data_insert;
} hv2_wms_tile_loader;

/* Stores the record's image as one tile; the first call (*first_tile nonzero) also writes the
   section row and its level-0 row (the reduced scales only where the coverage's sample type
   can be decoded at them) and creates the statistics accumulator. The image is freed and set
   to NULL in every case. Storing the accumulator into the section row and destroying it are the
   caller's. 1 or 0. */
HV2_API int hv2_load_wms_tile(hv2_wms_tile_loader *loader, int *first_tile, hv2_raster_statistics **statistics,
                              int64_t *section_id);
/* A raster of the coverage's kind and tile size from a fetched image; NULL for other kinds. */
HV2_API hv2_raster *hv2_raster_from_wms_tile(const hv2_coverage *coverage, const unsigned char *image);

typedef struct hv2_rect {
  int valid;
  int count;
  double minx;
  double miny;
  double maxx;
  double maxy;
  struct hv2_rect *next;
} hv2_rect;

typedef struct hv2_rect_list {
  hv2_rect *first;
  hv2_rect *last;
} hv2_rect_list;

HV2_API hv2_rect_list *hv2_create_rect_list(void);
HV2_API void hv2_add_rect_to_list(hv2_rect_list *list, double minx, double miny, double maxx, double maxy);
HV2_API void hv2_destroy_rect_list(hv2_rect_list *list);
/* 1 when the collection holds exactly one point and no linestring or polygon, else 0. */
HV2_API int hv2_is_single_point(const veskGeomColl *geometry);

#ifdef __cplusplus
}
#endif

#endif
