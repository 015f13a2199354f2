/*
 * Halvane public interface: writing into a raster coverage.
 *
 * - Section and tile storage: the rows every load writes (one section with its footprint, the
 *   level-0 resolutions, the section's statistics, and per tile one "%s_tiles" and one
 *   "%s_tile_data" row), through statements the caller prepares once per load.
 * - ASCII grids: an origin that reads a grid file into a binary copy and serves coverage tiles
 *   from it, and a destination that writes a grid row by row.
 * - Section import: TIFF (GeoTIFF keys or world file), JPEG (".jgw") and ASCII grid files, one
 *   file or every file of a directory with a given extension.
 *
 * The storage writers return 1 for success and 0 for failure; the ASCII grid accessors and the
 * imports return 0 for success and -1 for failure.
 */
#ifndef HALVANE_COVERAGE_STORE_H
#define HALVANE_COVERAGE_STORE_H

#include "halvane/halvane_export.h"
#include <stdint.h>

#include "halvane/raster/raster.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;
struct sqlite3_stmt;

/* ---- section and tile storage ---- */

/* The five statements of one load into a coverage:
 *   section_insert   "INSERT INTO "<cov>_sections" (section_id, section_name, file_path, width, height,
 *                     geometry) VALUES (NULL, ?, ?, ?, ?, ?)"
 *   section_update   "UPDATE "<cov>_sections" SET statistics = ? WHERE section_id = ?"
 *   level_insert     "INSERT OR IGNORE INTO "<cov>_levels" (pyramid_level, x_resolution_1_1, ...,
 *                     y_resolution_1_8) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?)"
 *   tile_insert      "INSERT INTO "<cov>_tiles" (tile_id, pyramid_level, section_id, geometry)
 *                     VALUES (NULL, 0, ?, ?)"
 *   tile_data_insert "INSERT INTO "<cov>_tile_data" (tile_id, tile_data_odd, tile_data_even)
 *                     VALUES (?, ?, ?)" */
typedef struct hv2_section_statements {
  struct sqlite3_stmt *section_insert;
  struct sqlite3_stmt *section_update;
  struct sqlite3_stmt *level_insert;
  struct sqlite3_stmt *tile_insert;
  struct sqlite3_stmt *tile_data_insert;
} hv2_section_statements;

/* Registers the coverage validators on the connection and prepares the five statements for the
   coverage; 1, or 0 with every statement NULL (a failing prepare prints "INSERT INTO sections SQL
   error: %s\n" and its siblings with SQLite's message on standard output). */
HV2_API int hv2_prepare_section_statements(struct sqlite3 *handle, const char *coverage, hv2_section_statements *stmts);
/* Finalizes the statements that exist and sets them to NULL. */
HV2_API void hv2_finalize_section_statements(hv2_section_statements *stmts);

/* The footprint of a section or tile: one XY polygon (minx miny, maxx miny, maxx maxy, minx maxy,
   minx miny) with the srid, values taken as given; a new collection (veskFreeGeomColl), NULL when
   memory runs out. */
HV2_API veskGeomColl *hv2_build_tile_rectangle(int srid, double minx, double miny, double maxx, double maxy);
/* The file name of a path without its directory ("/" only) and last extension; a new string
   (free), possibly empty; NULL for a NULL path. */
HV2_API char *hv2_section_name_from_path(const char *path);

/* Writes one section row through the section insert statement: the name given (bound without
   copying) or the one derived from the path, the path (bound without copying), width, height and
   the footprint. 1 with the new id in *section_id, or 0 ("INSERT INTO sections; sqlite3_step()
   error: %s\n" on standard error) leaving *section_id alone. */
HV2_API int hv2_insert_section(struct sqlite3 *handle, const char *file_path, const char *section_name, int srid,
                               int width, int height, double minx, double miny, double maxx, double maxy,
                               struct sqlite3_stmt *section_insert, int64_t *section_id);
/* The level-0 row: the resolutions times the factor at 1:1, and twice, four and eight times them
   at 1:2, 1:4 and 1:8 (NULL there for 1-, 2- and 4-bit samples). A level 0 already stored is kept
   and gives 1. 1 or 0 ("INSERT INTO levels; sqlite3_step() error: %s\n"). */
HV2_API int hv2_insert_section_levels(struct sqlite3 *handle, double x_res, double y_res, double factor,
                                      unsigned char sample_type, struct sqlite3_stmt *level_insert);
/* Stores the statistics as the section's; 1 or 0 ("UPDATE sections; sqlite3_step() error: %s\n"). */
HV2_API int hv2_update_section_statistics(struct sqlite3 *handle, const hv2_raster_statistics *statistics,
                                          int64_t section_id, struct sqlite3_stmt *section_update);

/* Stores one encoded tile of a section: merges its statistics (computed without the no-data
   pixel) into the section's accumulator, writes its "%s_tiles" row with the footprint from
   (tile_minx, tile_maxy) over tile_width x tile_height pixels of the resolutions, clipped to the
   section's maxx and miny, and its "%s_tile_data" row. The right and bottom edges are written to
   *tile_maxx and *tile_miny when these are not NULL.
   The call takes over both blobs and the palette in every case: they are freed (or owned by the
   statement) whatever the result, so the caller never frees them. 1 or 0 ("INSERT INTO tiles;
   sqlite3_step() error: %s\n", "INSERT INTO tile_data; sqlite3_step() error: %s\n"; a tile whose
   statistics cannot be computed fails silently). */
HV2_API int hv2_insert_section_tile(struct sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size,
                                    unsigned char *blob_even, int blob_even_size, int64_t section_id, int srid,
                                    double x_res, double y_res, unsigned int tile_width, unsigned int tile_height,
                                    double section_miny, double section_maxx, double tile_minx, double tile_maxy,
                                    double *tile_maxx, double *tile_miny, hv2_palette *palette,
                                    const hv2_pixel *no_data, struct sqlite3_stmt *tile_insert,
                                    struct sqlite3_stmt *tile_data_insert, hv2_raster_statistics *section_statistics);
/* The same for a tile fetched from a WMS server (no edges handed back). */
HV2_API int hv2_insert_wms_tile(struct sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size,
                                unsigned char *blob_even, int blob_even_size, int64_t section_id, int srid,
                                double x_res, double y_res, unsigned int tile_width, unsigned int tile_height,
                                double section_miny, double section_maxx, double tile_minx, double tile_maxy,
                                hv2_palette *palette, const hv2_pixel *no_data, struct sqlite3_stmt *tile_insert,
                                struct sqlite3_stmt *tile_data_insert, hv2_raster_statistics *section_statistics);

/* Makes each band's sum of squared deviations final. The merge of statistics already keeps the
   exact pooled sum (no parts are recorded); a band that carries recorded parts (count, variance)
   gets the sum over them of (count - 1) x variance. Nothing for NULL. */
HV2_API void hv2_finalize_raster_statistics(hv2_raster_statistics *statistics);

/* ---- ASCII grids ---- */

typedef struct hv2_ascii_grid_origin hv2_ascii_grid_origin;
typedef struct hv2_ascii_grid_destination hv2_ascii_grid_destination;

/* Reads the grid file whole into a binary copy of the sample type (INT8 to DOUBLE; integers
   clamped, FLOAT rounded); NULL on any failure. Messages on standard error: "ASCII Origin: Unable
   to open %s\n", "ASCII Origin: invalid Header found on %s\n", and for grids it refuses "ASCII
   Origin: ncols and nrows must be 1 to 65535 on %s\n", "ASCII Origin: number out of range on
   %s\n", "ASCII Origin: unable to write the binary copy of %s\n". */
HV2_API hv2_ascii_grid_origin *hv2_create_ascii_grid_origin(const char *path, int srid, unsigned char sample_type);
HV2_API void hv2_destroy_ascii_grid_origin(hv2_ascii_grid_origin *origin);
HV2_API const char *hv2_get_ascii_grid_origin_path(const hv2_ascii_grid_origin *origin);
HV2_API int hv2_get_ascii_grid_origin_size(const hv2_ascii_grid_origin *origin, unsigned int *width,
                                           unsigned int *height);
HV2_API int hv2_get_ascii_grid_origin_srid(const hv2_ascii_grid_origin *origin, int *srid);
HV2_API int hv2_get_ascii_grid_origin_extent(const hv2_ascii_grid_origin *origin, double *minx, double *miny,
                                             double *maxx, double *maxy);
HV2_API int hv2_get_ascii_grid_origin_resolution(const hv2_ascii_grid_origin *origin, double *horz_res,
                                                 double *vert_res);
HV2_API int hv2_get_ascii_grid_origin_type(const hv2_ascii_grid_origin *origin, unsigned char *sample_type,
                                           unsigned char *pixel_type, unsigned char *num_bands);
/* 1 when the coverage is a one-band DATAGRID of the origin's sample type and srid whose
   resolutions lie within 1 % of the grid's cell size, 0 when not, -1 for a NULL argument. */
HV2_API int hv2_eval_ascii_grid_origin_compatibility(const hv2_coverage *coverage, const hv2_ascii_grid_origin *origin);
/* The tile of the coverage's tile size whose upper-left cell is (start_row, start_col), which must
   be multiples of the tile size and not beyond the grid; cells outside the grid hold the grid's
   no-data value (its low bits for integers) and are 0 in the tile's mask. NULL on failure. */
HV2_API hv2_raster *hv2_get_tile_from_ascii_grid_origin(const hv2_coverage *coverage, hv2_ascii_grid_origin *origin,
                                                        unsigned int start_row, unsigned int start_col);

/* A grid file being written from width x height cells of the sample type (top row first, machine
   byte order); takes over the pixels on success only. NULL when an argument is wrong or the file
   cannot be opened ("ASCII Destination: Unable to open %s\n"). Decimal digits are clamped into
   0..18; centered selects the "xllcenter"/"yllcenter" keywords. */
HV2_API hv2_ascii_grid_destination *hv2_create_ascii_grid_destination(const char *path, unsigned int width,
                                                                      unsigned int height, double cell_size, double x,
                                                                      double y, int centered, double no_data,
                                                                      int decimal_digits, void *pixels, int pixels_size,
                                                                      unsigned char sample_type);
/* Closes the file (an unfinished file stays as written) and frees the pixels. */
HV2_API void hv2_destroy_ascii_grid_destination(hv2_ascii_grid_destination *destination);
/* Closes the file and tells whether every byte reached it; 0 or -1. Destroy it afterwards. */
HV2_API int hv2_finish_ascii_grid_destination(hv2_ascii_grid_destination *destination);
HV2_API const char *hv2_get_ascii_grid_destination_path(const hv2_ascii_grid_destination *destination);
HV2_API int hv2_get_ascii_grid_destination_size(const hv2_ascii_grid_destination *destination, unsigned int *width,
                                                unsigned int *height);
HV2_API int hv2_get_ascii_grid_destination_lower_left(const hv2_ascii_grid_destination *destination, double *x,
                                                      double *y);
HV2_API int hv2_get_ascii_grid_destination_resolution(const hv2_ascii_grid_destination *destination, double *cell_size);
/* The six header lines, once; 0 or -1. */
HV2_API int hv2_write_ascii_grid_header(hv2_ascii_grid_destination *destination);
/* The next row (one per call, after the header); 0 with the rows written so far, or -1. */
HV2_API int hv2_write_ascii_grid_scanlines(hv2_ascii_grid_destination *destination, int *rows_written);
/* One cell text: a blank and the value with the decimal digits (0..18), trailing zeros and then a
   trailing "." removed when digits > 0; a new string (sqlite3_free), NULL when memory runs out. */
HV2_API char *hv2_format_ascii_grid_value(double value, int decimal_digits);

/* ---- section import ---- */

/* Imports one TIFF (GeoTIFF keys, or the ".tfw" world file first when worldfile is nonzero),
   JPEG (".jpg" with ".jgw") or ASCII grid (".asc") file as a section of the coverage, then
   recomputes the coverage's extent and statistics. force_srid > 0 replaces a TIFF's own srid; it is
   the srid of a JPEG's or ASCII grid's section (-1: a JPEG without world file in pixel space). Every
   section must match the coverage's srid (unless that is -1) and lie within 1 % of its resolution
   ("Coverage/TIFF mismatch\n", "Coverage/JPEG mismatch\n", "Coverage/ASCII mismatch\n"). Only
   regular files are read. With pyramidize the section's pyramid is built too (a file whose pyramid
   fails, "unable to build the Section's Pyramid\n", fails whole). The file's rows are written in a
   savepoint of their own: a failing file leaves none. A report goes to standard output, errors to
   standard error: every failure names its reason. 0 or -1. */
HV2_API int hv2_import_section_file(struct sqlite3 *handle, const char *path, const hv2_coverage *coverage,
                                    int worldfile, int force_srid, int pyramidize);
/* Imports every file of the directory whose last extension is the one given (with or without
   ".", any case), in listing order, each in a savepoint of its own. The first failing file is
   rolled back and stops the scan; the call then fails ("ERROR: unable to import %s\n" on standard
   error, after the line that names the reason). 0 when every matching file was imported (at least
   one) and the coverage updated, else -1. A -1 does not undo the files imported before the failing
   one: they stay as complete sections and the coverage's extent and statistics are recomputed from
   them; the failing file leaves no row, and the files after it are not read. A directory that
   cannot be opened, or holds no matching file, imports nothing. */
HV2_API int hv2_import_section_directory(struct sqlite3 *handle, const char *directory, const char *extension,
                                         const hv2_coverage *coverage, int worldfile, int force_srid, int pyramidize);

#ifdef __cplusplus
}
#endif

#endif
