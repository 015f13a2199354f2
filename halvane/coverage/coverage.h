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
int hv2_is_valid_tile_encoding(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                               unsigned char compression);
int hv2_raster_encode(hv2_raster *raster, int compression, unsigned char **blob_odd, int *blob_odd_size,
                      unsigned char **blob_even, int *blob_even_size, int quality, int little_endian);
int hv2_is_valid_decode_scale(int scale, unsigned char sample_type, unsigned char compression,
                              const unsigned char *blob_even);
/* Takes over the palette in every case. */
hv2_raster *hv2_raster_decode(int scale, const unsigned char *blob_odd, int blob_odd_size,
                              const unsigned char *blob_even, int blob_even_size, hv2_palette *palette);

int hv2_check_odd_tile_blob(const unsigned char *blob, int blob_size, unsigned short *width, unsigned short *height,
                            unsigned char *sample_type, unsigned char *pixel_type, unsigned char *num_bands,
                            unsigned char *compression, uint32_t *crc);
int hv2_check_even_tile_blob(const unsigned char *blob, int blob_size, unsigned short width, unsigned short height,
                             unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                             unsigned char compression, uint32_t odd_crc);
int hv2_check_tile_for_coverage(int level, unsigned int tile_width, unsigned int tile_height,
                                const unsigned char *blob_odd, int blob_odd_size, const unsigned char *blob_even,
                                int blob_even_size, unsigned char sample_type, unsigned char pixel_type,
                                unsigned char num_bands, unsigned char compression);

/* ---- palette, statistics and pixel blobs ---- */
int hv2_palette_to_blob(const hv2_palette *palette, unsigned char **blob, int *blob_size);
int hv2_is_palette_blob(const unsigned char *blob, int blob_size);
int hv2_check_palette_blob(const unsigned char *blob, int blob_size, unsigned char sample_type);
hv2_palette *hv2_palette_from_blob(const unsigned char *blob, int blob_size);

int hv2_statistics_to_blob(const hv2_raster_statistics *stats, unsigned char **blob, int *blob_size);
int hv2_is_statistics_blob(const unsigned char *blob, int blob_size);
int hv2_check_statistics_blob(const unsigned char *blob, int blob_size, unsigned char sample_type,
                              unsigned char num_bands);
hv2_raster_statistics *hv2_statistics_from_blob(const unsigned char *blob, int blob_size);

int hv2_pixel_to_blob(const hv2_pixel *pixel, unsigned char **blob, int *blob_size);
int hv2_is_pixel_blob(const unsigned char *blob, int blob_size);
int hv2_check_pixel_blob(const unsigned char *blob, int blob_size, unsigned char sample_type,
                         unsigned char num_bands);
hv2_pixel *hv2_pixel_from_blob(const unsigned char *blob, int blob_size);

/* ---- statistics ---- */
hv2_raster_statistics *hv2_compute_raster_statistics(const hv2_raster *raster, const hv2_pixel *no_data);
/* Takes over the palette in every case. */
hv2_raster_statistics *hv2_compute_tile_statistics(const unsigned char *blob_odd, int blob_odd_size,
                                                   const unsigned char *blob_even, int blob_even_size,
                                                   hv2_palette *palette, const hv2_pixel *no_data);
/* Merges part into accumulated: counts, extremes, mean, the pooled sum of squared deviations
   and the histograms. */
int hv2_merge_raster_statistics(const hv2_raster_statistics *part, hv2_raster_statistics *accumulated);
/* The band's histogram (its bins and a read-only view of the counts); 0 or -1. */
int hv2_get_band_histogram(const hv2_raster_statistics *stats, unsigned char band, unsigned short *num_bins,
                           const double **bins);

/* ---- SQL validators ---- */
/* Registers IsValidPixel, IsValidRasterPalette, IsValidRasterStatistics (2 and 3 arguments) and
   IsValidRasterTile on the connection, replacing any forms registered before; SQLITE_OK or an
   SQLite error code. */
int hv2_register_coverage_validators(struct sqlite3 *handle);

#ifdef __cplusplus
}
#endif

#endif
