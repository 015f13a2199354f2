/*
 * Halvane public interface: TIFF and GeoTIFF in memory and on disk, world files.
 *
 * Status results are 0 for success and -1 for failure unless stated. Buffers handed out are
 * malloc'ed and released with hv2_free (or free).
 */
#ifndef HALVANE_TIFF_H
#define HALVANE_TIFF_H

#include "halvane/halvane_export.h"
#include <stdint.h>
#include <stdio.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;

/* ---- the growable byte stream libtiff reads and writes in memory ---- */

typedef struct hv2_memory_tiff {
  unsigned char *buffer; /* encoding: owned by the stream until handed out; decoding: the caller's blob */
  int32_t growth_step;   /* bytes added per growth step: 1024 */
  uint64_t allocated;    /* bytes allocated behind buffer (decoding: the blob size) */
  uint64_t size;         /* highest position written or sought to */
  uint64_t position;     /* current offset; at most 2^31 - 1 */
} hv2_memory_tiff;

/* libtiff's client callbacks, the stream being the client handle. */
HV2_API int64_t hv2_memory_tiff_read(void *stream, void *data, int64_t n);
HV2_API int64_t hv2_memory_tiff_write(void *stream, const void *data, int64_t n);
/* Offsets are two's-complement for SEEK_CUR and SEEK_END; (uint64_t)-1 on failure. */
HV2_API uint64_t hv2_memory_tiff_seek(void *stream, uint64_t offset, int whence);
HV2_API int hv2_memory_tiff_close(void *stream);
HV2_API uint64_t hv2_memory_tiff_size(void *stream);
HV2_API int hv2_memory_tiff_map(void *stream, void **base, uint64_t *size);
HV2_API void hv2_memory_tiff_unmap(void *stream, void *base, uint64_t size);
/* Grows the buffer in steps of 1024 zeroed bytes until it holds more than wanted. */
HV2_API int hv2_memory_tiff_grow(hv2_memory_tiff *stream, uint64_t wanted);

/* ---- in-memory codecs ---- */

/* The decoders that fail give their reason through the library's message handler, one error line
   "<function>: <reason>" in libtiff's words (the bytes are named "in-memory TIFF" there), or
   their own for what they refuse themselves. */

/* Any TIFF into a UINT8 RGB raster (with a mask when some pixel has alpha below 128). */
HV2_API hv2_raster *hv2_decode_tiff(const unsigned char *blob, int blob_size);
HV2_API int hv2_encode_rgb_tiff(unsigned int width, unsigned int height, const unsigned char *rgb, unsigned char **blob,
                                int *blob_size);
HV2_API int hv2_encode_rgb_geotiff(unsigned int width, unsigned int height, struct sqlite3 *handle, double minx,
                                   double miny, double maxx, double maxy, int srid, const unsigned char *rgb,
                                   unsigned char **blob, int *blob_size);
HV2_API int hv2_encode_gray_tiff(unsigned int width, unsigned int height, const unsigned char *gray,
                                 unsigned char **blob, int *blob_size);
HV2_API int hv2_encode_gray_geotiff(unsigned int width, unsigned int height, struct sqlite3 *handle, double minx,
                                    double miny, double maxx, double maxy, int srid, const unsigned char *gray,
                                    unsigned char **blob, int *blob_size);
/* CCITT Group 4, the whole image one tile (sides multiples of 16); 1 = success, 0 = failure. */
HV2_API int hv2_encode_fax4(const unsigned char *pixels, unsigned int width, unsigned int height, unsigned char **blob,
                            int *blob_size);
HV2_API int hv2_encode_fax4_tile(const hv2_raster *raster, unsigned char **blob, int *blob_size);
HV2_API int hv2_decode_fax4_tile(const unsigned char *blob, int blob_size, unsigned int *width, unsigned int *height,
                                 unsigned char **pixels, int *pixels_size);

/* ---- shared helpers ---- */

/* Both outputs start as NULL; each is a new string (free) when the row has it. */
HV2_API int hv2_lookup_srs(struct sqlite3 *handle, int srid, char **srs_name, char **proj4text);
/* 1 when the text is present and does not contain "+proj=longlat ". */
HV2_API int hv2_proj4_is_projected(const char *proj4text);
/* The ".tfw" companion of an image path: the file name's extension replaced, or appended
   when the name has none. A new string (free), NULL for NULL. */
HV2_API char *hv2_worldfile_path(const char *image_path);
/* Reads a world file from an open text stream; 1 when resolutions and corner were all read. Lines 5
   and 6 hold the centre of the upper-left pixel; the upper-left corner is handed out (half a pixel
   west and north of it). */
HV2_API int hv2_parse_worldfile(FILE *stream, double *upper_left_x, double *upper_left_y, double *horz_res,
                                double *vert_res);

/* ---- TIFF destination: a TIFF, GeoTIFF or TIFF with world file being written ---- */

typedef struct hv2_tiff_destination hv2_tiff_destination;

/* 1 when a TIFF destination of the sample type, pixel type and band count writes the
   compression (a PALETTE destination also needs its palette), else 0. */
HV2_API int hv2_is_valid_tiff_compression(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                          unsigned char compression);

HV2_API hv2_tiff_destination *hv2_create_tiff_destination(const char *path, unsigned int width, unsigned int height,
                                                          unsigned char sample_type, unsigned char pixel_type,
                                                          unsigned char num_bands, const hv2_palette *palette,
                                                          unsigned char compression, int tiled, unsigned int tile_size);
HV2_API hv2_tiff_destination *hv2_create_geotiff_destination(
    const char *path, struct sqlite3 *handle, unsigned int width, unsigned int height, unsigned char sample_type,
    unsigned char pixel_type, unsigned char num_bands, const hv2_palette *palette, unsigned char compression, int tiled,
    unsigned int tile_size, int srid, double minx, double miny, double maxx, double maxy, double horz_res,
    double vert_res, int with_worldfile);
HV2_API hv2_tiff_destination *hv2_create_tiff_worldfile_destination(
    const char *path, unsigned int width, unsigned int height, unsigned char sample_type, unsigned char pixel_type,
    unsigned char num_bands, const hv2_palette *palette, unsigned char compression, int tiled, unsigned int tile_size,
    int srid, double minx, double miny, double maxx, double maxy, double horz_res, double vert_res);
/* Writes the directory and closes the file, reporting whether every byte reached it; a
   destination that fails here removes its incomplete file. Destroy it afterwards. */
HV2_API int hv2_finish_tiff_destination(hv2_tiff_destination *destination);
/* Closes (when not finished) and frees; the file is complete only after this or finish. */
HV2_API void hv2_destroy_tiff_destination(hv2_tiff_destination *destination);

HV2_API int hv2_write_tiff_scanlines(hv2_tiff_destination *destination, const hv2_raster *raster, unsigned int row);
HV2_API int hv2_write_tiff_tile(hv2_tiff_destination *destination, const hv2_raster *raster, unsigned int row,
                                unsigned int col);
HV2_API int hv2_write_tiff_worldfile(const hv2_tiff_destination *destination);

HV2_API const char *hv2_get_tiff_destination_path(const hv2_tiff_destination *destination);
HV2_API const char *hv2_get_tiff_destination_worldfile_path(const hv2_tiff_destination *destination);
HV2_API int hv2_is_geotiff_destination(const hv2_tiff_destination *destination, int *geotiff);
HV2_API int hv2_tiff_destination_has_worldfile(const hv2_tiff_destination *destination, int *worldfile);
HV2_API int hv2_get_tiff_destination_size(const hv2_tiff_destination *destination, unsigned int *width,
                                          unsigned int *height);
HV2_API int hv2_get_tiff_destination_srid(const hv2_tiff_destination *destination, int *srid);
HV2_API int hv2_get_tiff_destination_extent(const hv2_tiff_destination *destination, double *minx, double *miny,
                                            double *maxx, double *maxy);
HV2_API int hv2_get_tiff_destination_resolution(const hv2_tiff_destination *destination, double *horz_res,
                                                double *vert_res);
HV2_API int hv2_get_tiff_destination_type(const hv2_tiff_destination *destination, unsigned char *sample_type,
                                          unsigned char *pixel_type, unsigned char *alias_pixel_type,
                                          unsigned char *num_bands);
HV2_API int hv2_get_tiff_destination_compression(const hv2_tiff_destination *destination, unsigned char *compression);
HV2_API int hv2_is_tiled_tiff_destination(const hv2_tiff_destination *destination, int *tiled);
HV2_API int hv2_get_tiff_destination_tile_size(const hv2_tiff_destination *destination, unsigned int *tile_width,
                                               unsigned int *tile_height);
HV2_API int hv2_get_tiff_destination_rows_per_strip(const hv2_tiff_destination *destination,
                                                    unsigned int *rows_per_strip);

/* ---- TIFF origin: a TIFF file read by regions and tiles ---- */

/* Georeferencing modes. */
#define HV2_TIFF_NO_GEOREF 0xF1
#define HV2_TIFF_GEOTIFF 0xF2
#define HV2_TIFF_WORLDFILE 0xF3

/* Pixel conversions of an origin (3 and 4 are declared with the raster codes); 8 to 63 are
   sample-type conversions of DATAGRID files, seven per source type. */
#define HV2_CONVERT_MONOCHROME_TO_PALETTE 1
#define HV2_CONVERT_PALETTE_TO_MONOCHROME 2
#define HV2_CONVERT_PALETTE_TO_GRAYSCALE 5
#define HV2_CONVERT_GRAYSCALE_TO_PALETTE 6
#define HV2_CONVERT_PALETTE_TO_RGB 7

typedef struct hv2_tiff_origin hv2_tiff_origin;

HV2_API hv2_tiff_origin *hv2_create_tiff_origin(const char *path, unsigned char georef_mode, int forced_srid,
                                                unsigned char sample_type, unsigned char pixel_type,
                                                unsigned char num_bands);
HV2_API hv2_tiff_origin *hv2_create_geotiff_origin(const char *path, int forced_srid, unsigned char sample_type,
                                                   unsigned char pixel_type, unsigned char num_bands);
HV2_API hv2_tiff_origin *hv2_create_tiff_worldfile_origin(const char *path, int forced_srid, unsigned char sample_type,
                                                          unsigned char pixel_type, unsigned char num_bands);
HV2_API void hv2_destroy_tiff_origin(hv2_tiff_origin *origin);
HV2_API int hv2_set_tiff_origin_not_referenced(hv2_tiff_origin *origin);
HV2_API int hv2_eval_tiff_origin_compatibility(const hv2_coverage *coverage, const hv2_tiff_origin *origin,
                                               int forced_srid);

HV2_API const char *hv2_get_tiff_origin_path(const hv2_tiff_origin *origin);
HV2_API const char *hv2_get_tiff_origin_worldfile_path(const hv2_tiff_origin *origin);
HV2_API int hv2_is_geotiff_origin(const hv2_tiff_origin *origin, int *geotiff);
HV2_API int hv2_tiff_origin_has_worldfile(const hv2_tiff_origin *origin, int *worldfile);
HV2_API int hv2_get_tiff_origin_size(const hv2_tiff_origin *origin, unsigned int *width, unsigned int *height);
HV2_API int hv2_get_tiff_origin_srid(const hv2_tiff_origin *origin, int *srid);
HV2_API int hv2_get_tiff_origin_extent(const hv2_tiff_origin *origin, double *minx, double *miny, double *maxx,
                                       double *maxy);
HV2_API int hv2_get_tiff_origin_resolution(const hv2_tiff_origin *origin, double *horz_res, double *vert_res);
HV2_API int hv2_get_tiff_origin_type(const hv2_tiff_origin *origin, unsigned char *sample_type,
                                     unsigned char *pixel_type, unsigned char *alias_pixel_type,
                                     unsigned char *num_bands);
HV2_API int hv2_get_tiff_origin_forced_type(const hv2_tiff_origin *origin, unsigned char *sample_type,
                                            unsigned char *pixel_type, unsigned char *num_bands);
HV2_API int hv2_get_tiff_origin_compression(const hv2_tiff_origin *origin, unsigned char *compression);
HV2_API int hv2_is_tiled_tiff_origin(const hv2_tiff_origin *origin, int *tiled);
HV2_API int hv2_get_tiff_origin_tile_size(const hv2_tiff_origin *origin, unsigned int *tile_width,
                                          unsigned int *tile_height);
HV2_API int hv2_get_tiff_origin_rows_per_strip(const hv2_tiff_origin *origin, unsigned int *rows_per_strip);
/* The origin's conversion code (0 none, 1 to 7 pixel conversions, 8 to 63 sample types). */
HV2_API int hv2_get_tiff_origin_conversion(const hv2_tiff_origin *origin, unsigned char *conversion);

/* A region of rows x cols pixels from (start_row, start_col) in the requested type; zeros
   where the region passes the image. The buffer is released with hv2_free. A refusal is one error
   line "hv2_read_tiff_origin_region: <reason>" through the message handler. */
HV2_API int hv2_read_tiff_origin_region(const hv2_tiff_origin *origin, unsigned int cols, unsigned int rows,
                                        unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                                        unsigned int start_row, unsigned int start_col, unsigned char **buffer,
                                        int *buffer_size, const hv2_palette *palette);
/* One coverage tile of the origin, masked where it passes the image; a refusal is one error line
   "hv2_get_tile_from_tiff_origin: <reason>". */
HV2_API hv2_raster *hv2_get_tile_from_tiff_origin(const hv2_coverage *coverage, hv2_tiff_origin *origin,
                                                  unsigned int start_row, unsigned int start_col, int forced_srid);

/* Saturating conversions of a double, the fraction truncated toward zero (NaN gives 0). */
HV2_API signed char hv2_clamp_int8(double value);
HV2_API unsigned char hv2_clamp_uint8(double value);
HV2_API short hv2_clamp_int16(double value);
HV2_API unsigned short hv2_clamp_uint16(double value);
HV2_API int hv2_clamp_int32(double value);
HV2_API unsigned int hv2_clamp_uint32(double value);

#ifdef __cplusplus
}
#endif

#endif
