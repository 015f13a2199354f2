/*
 * Halvane public interface: pyramids of a raster coverage.
 *
 * A pyramid is a stack of reduced copies of a coverage's pixels stored beside the base tiles
 * (level 0): per section (each section's tiles carry its section id, every level 8 times
 * coarser than the one below, or 2 and 4 times for the 1-, 2-, 4-bit and palette kinds built
 * from raw pixels) or coverage-wide (tiles without a section, on one grid from the extent's
 * top-left corner). Every build runs in a savepoint of its own: a build that fails or is
 * refused leaves the coverage's tables as they were. Status functions return 0 on success and
 * -1 on failure.
 */
#ifndef HALVANE_COVERAGE_PYRAMID_H
#define HALVANE_COVERAGE_PYRAMID_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;
struct sqlite3_stmt;

/* Largest section (in pixels) whose pyramid is built from its raw pixels (MONOCHROME and
   PALETTE coverages hold the whole section in memory, one byte a pixel). */
#define HV2_MAX_RAW_PYRAMID_PIXELS (256u * 1024u * 1024u)

/* Builds the pyramid of one section; with forced 0 a section that has pyramid tiles already is
   left as it is (0). Refused (-1, nothing changed): an unknown coverage or section, a section
   without base tiles, 2- and 4-bit GRAYSCALE coverages (no pyramid tile kind is stored for
   them), a raw-pixel section above HV2_MAX_RAW_PYRAMID_PIXELS. */
HV2_API int hv2_build_section_pyramid(struct sqlite3 *handle, const char *coverage, const char *section, int forced);
/* Every section in row order; stops at the first failure (-1), and then nothing is changed. */
HV2_API int hv2_build_all_section_pyramids(struct sqlite3 *handle, const char *coverage, int forced);
/* Deletes the section's tiles above level 0 (the level rows are shared and stay). -1 for an
   unknown section. */
HV2_API int hv2_delete_section_pyramid(struct sqlite3 *handle, const char *coverage, const char *section);
/* Deletes every tile above level 0 and every level row above 0. */
HV2_API int hv2_delete_all_pyramids(struct sqlite3 *handle, const char *coverage);
/* Replaces every pyramid of the coverage by coverage-wide levels until one tile covers the
   extent; scale 1, 2 or 3 steps the levels by 2, 4 or 8 (MONOCHROME and low-depth PALETTE
   coverages start at 2). Kinds without a coverage-wide tile maker (2- and 4-bit GRAYSCALE) are
   refused before anything is deleted. */
HV2_API int hv2_build_monolithic_pyramid(struct sqlite3 *handle, const char *coverage, int scale);

/* Readers of one stored tile by its id through a prepared "SELECT tile_data_odd,
   tile_data_even FROM ... WHERE tile_id = ?": width x height RGBA bytes (free) with alpha 0
   where the mask is 0 or the pixel equals the no-data pixel, or the decoded raster. NULL when
   there is no such row or it does not decode ("ERROR: unable to decode Tile ID=%lld"). */
HV2_API unsigned char *hv2_load_tile_rgba(struct sqlite3_stmt *data, int64_t tile_id, const hv2_palette *palette,
                                          const hv2_pixel *no_data);
HV2_API hv2_raster *hv2_load_tile_raster(struct sqlite3_stmt *data, int64_t tile_id);

#ifdef __cplusplus
}
#endif

#endif
