// What the pyramid builders share: the statement set of a build, the storage primitives, the
// level plan of a section pyramid and the tile makers. Internal functions return 1 for success
// and 0 for failure. Not part of the public interface.
#ifndef HALVANE_COVERAGE_PYRAMID_INTERNAL_H
#define HALVANE_COVERAGE_PYRAMID_INTERNAL_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/coverage_pyramid.h"
#include "halvane/graphics/graphics.h"

namespace hv2pyr {

// An identifier between double quotes, inner quotes doubled.
std::string quoted(const std::string &name);
// The four statements of a build, finalized together.
struct Statements {
  sqlite3_stmt *tile_data = nullptr;     // SELECT tile_data_odd, tile_data_even ... WHERE tile_id = ?
  sqlite3_stmt *level_insert = nullptr;  // INSERT OR IGNORE INTO levels
  sqlite3_stmt *tile_insert = nullptr;   // INSERT INTO tiles
  sqlite3_stmt *data_insert = nullptr;   // INSERT INTO tile_data
  Statements() = default;
  Statements(const Statements &) = delete;
  Statements &operator=(const Statements &) = delete;
  ~Statements() { finalize(); }
  void finalize();
};

// Prepares an sqlite3_mprintf'ed statement text and frees it; on failure prints the text with
// SQLite's message on standard error. NULL when the text is NULL or does not prepare.
sqlite3_stmt *prepare_logged(sqlite3 *db, char *sql);
int prepare_pyramid_statements(sqlite3 *db, const char *coverage, Statements *out);
int insert_pyramid_level(sqlite3 *db, int level, double x_res, double y_res, sqlite3_stmt *level_insert);
// Takes both blobs (malloc'ed) in every case. A negative section id stores NULL.
int insert_pyramid_tile(sqlite3 *db, unsigned char *odd, int odd_size, unsigned char *even, int even_size, int level,
                        int64_t section_id, int srid, double minx, double miny, double maxx, double maxy,
                        const Statements &st);
// Encodes the raster (which stays the caller's) and stores the tile; the messages of a failed
// encoding are the builders' common ones.
int encode_and_store(sqlite3 *db, hv2_raster *raster, unsigned char compression, int quality, int level,
                     int64_t section_id, int srid, double minx, double miny, double maxx, double maxy,
                     const Statements &st);

int find_section_id(sqlite3 *db, const char *coverage, const char *section, int64_t *id);
struct SectionInfo {
  int64_t id = -1;
  unsigned width = 0, height = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  hv2_palette *palette = nullptr;
  hv2_pixel *no_data = nullptr;
  SectionInfo() = default;
  SectionInfo(const SectionInfo &) = delete;
  SectionInfo &operator=(const SectionInfo &) = delete;
  ~SectionInfo() {
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
  }
};
int load_section_info(sqlite3 *db, const char *coverage, const char *section, SectionInfo *out);
int is_section_pyramid_missing(sqlite3 *db, const char *coverage, const char *section);
int remove_section_pyramid_tiles(sqlite3 *db, const char *coverage, const char *section);
int delete_all_pyramids(sqlite3 *db, const char *coverage);

// ---- the level plan of a section pyramid ----
struct InputTile {
  int64_t tile_id;
  double cx, cy;
  InputTile *next;
};
struct InputRef {
  InputTile *tile;
  InputRef *next;
};
struct OutputTile {
  unsigned row, col;  // pixel offsets within the section at the new level
  double minx, miny, maxx, maxy;
  InputRef *first, *last;
  OutputTile *next;
};
struct SectionPyramid {
  int64_t section_id;
  int factor;
  unsigned char sample_type, pixel_type, num_bands, compression;
  int quality;
  int srid;
  unsigned section_width, section_height;
  double x_res, y_res;
  unsigned level_width, level_height;
  double tile_extent_x, tile_extent_y;
  double minx, miny, maxx, maxy;
  InputTile *first_in, *last_in;
  OutputTile *first_out, *last_out;
};

SectionPyramid *create_section_pyramid(int64_t section_id, unsigned width, unsigned height, unsigned char sample,
                                       unsigned char pixel, unsigned char bands, unsigned char compression, int quality,
                                       int srid, double x_res, double y_res, double tile_extent_x, double tile_extent_y,
                                       double minx, double miny, double maxx, double maxy);
void destroy_section_pyramid(SectionPyramid *plan);
int add_pyramid_input_tile(SectionPyramid *plan, int64_t tile_id, double minx, double miny, double maxx, double maxy);
OutputTile *add_pyramid_output_tile(SectionPyramid *plan, unsigned row, unsigned col, double minx, double miny,
                                    double maxx, double maxy);
int add_pyramid_input_ref(OutputTile *out, InputTile *in);
int assign_pyramid_output_tile(SectionPyramid *plan, double minx, double miny, double maxx, double maxy, unsigned row,
                               unsigned col);
// The block (r, c) of an output tile whose open rectangle holds the input tile's centre; (0, 0)
// when none does.
void find_block(const SectionPyramid *plan, const OutputTile *out, const InputTile *in, unsigned tile_w,
                unsigned tile_h, unsigned *r, unsigned *c);

// ---- section tile makers ----
int make_datagrid_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned tile_w,
                                unsigned tile_h, int level, const hv2_pixel *no_data, unsigned char sample_type);
// Band-wise means of UINT8 and UINT16 samples: MULTIBAND coverages, and UINT16 RGB and
// GRAYSCALE coverages (stored in their own pixel type).
int make_multiband_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned tile_w,
                                 unsigned tile_h, int level, const hv2_pixel *no_data, unsigned char sample_type,
                                 unsigned char bands);
int make_rgb_gray_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned tile_w,
                                unsigned tile_h, int level, const hv2_palette *palette, const hv2_pixel *no_data);
// The 8 x 8 block means of one input tile into its part of the output tile; pixels the input's
// mask (may be null) leaves out are no samples.
void shrink_datagrid_tile(unsigned char *out, unsigned tile_w, unsigned tile_h, const unsigned char *in,
                          const unsigned char *mask, unsigned char sample_type, unsigned col_off, unsigned row_off,
                          unsigned bw, unsigned bh, const hv2_pixel *no_data);
void shrink_multiband_tile(unsigned char *out, unsigned tile_w, unsigned tile_h, const unsigned char *in,
                           const unsigned char *mask, unsigned char sample_type, unsigned char bands, unsigned col_off,
                           unsigned row_off, unsigned bw, unsigned bh, const hv2_pixel *no_data);

// ---- coverage-wide tile makers ----
// What every maker of a coverage-wide tile gets: the level below, the tile geometry, the
// caller's buffers (the mask buffer is freed and its size set to 0 when no byte is 0) and the
// two statements.
struct MonoTile {
  int input_level;
  unsigned w, h;
  int factor;
  double x_res, y_res;
  double minx, miny, maxx, maxy;
  unsigned char *pixels;
  int pixels_size;
  unsigned char **mask;
  int *mask_size;
  sqlite3_stmt *tile_query;
  sqlite3_stmt *tile_data;
};
int fill_monolithic_tile_by_drawing(const MonoTile &t, const hv2_palette *palette, const hv2_pixel *no_data);
int fill_monolithic_tile_by_averaging(const MonoTile &t, unsigned char pixel_type, const hv2_palette *palette,
                                      const hv2_pixel *no_data);
// The area-weighted reduction of a w x h RGBA tile by factor into GRAYSCALE or RGB: transparent
// pixels weigh in with their colour, a pixel is drawn when its weighted alpha sum reaches 192
// (grey ones only when at most 224). NULL when memory runs out.
hv2_raster *rescale_rgba_tile(const unsigned char *rgba, unsigned char pixel_type, unsigned w, unsigned h, int factor);
// sample type UINT8 or UINT16; pixel type MULTIBAND, or RGB / GRAYSCALE for 16-bit colours.
int fill_monolithic_multiband_tile(const MonoTile &t, unsigned char sample_type, unsigned char pixel_type,
                                   unsigned char bands, const hv2_pixel *no_data);
int fill_monolithic_datagrid_tile(const MonoTile &t, unsigned char sample_type, const hv2_pixel *no_data);
// Pixels whose mask byte is 0 (mask may be null) or whose every band is the no-data pixel's are
// skipped; a pixel is drawn when its other pixels outnumber the skipped ones.
hv2_raster *rescale_multiband_tile(int factor, unsigned w, unsigned h, const unsigned char *pixels,
                                   const unsigned char *mask, unsigned char sample_type, unsigned char pixel_type,
                                   unsigned char bands, const hv2_pixel *no_data);
// A DATAGRID tile's samples equal to the no-data value (the
// no-data pixel's, else 0) count against the others; the tile's mask is not consulted.
hv2_raster *rescale_datagrid_tile(int factor, unsigned w, unsigned h, const unsigned char *pixels,
                                  unsigned char sample_type, const hv2_pixel *no_data);

// ---- section pyramids from raw pixels ----
void get_coverage_background(sqlite3 *db, const hv2_coverage *cvg, unsigned char *red, unsigned char *green,
                             unsigned char *blue);
int load_base_resolution(sqlite3 *db, const char *coverage, double *x_res, double *y_res);
int build_low_bit_section_pyramid(sqlite3 *db, const char *coverage, const char *section, unsigned char sample,
                                  unsigned char pixel, unsigned char bands, int srid, unsigned tile_w, unsigned tile_h,
                                  unsigned char red, unsigned char green, unsigned char blue);
int build_palette_section_pyramid(sqlite3 *db, const char *coverage, const char *section, int srid, unsigned tile_w,
                                  unsigned tile_h, unsigned char red, unsigned char green, unsigned char blue);
// The level of a raw section reduced by exactly `factor`: each level pixel the mean colour of the
// base pixels it covers (cut at the base's edge), level_w and level_h the base size divided by
// the factor, rounded up.
void rescale_raw_section(unsigned char *level, unsigned char source_pixel, const unsigned char *raw, unsigned src_w,
                         unsigned src_h, unsigned factor, unsigned level_w, unsigned level_h,
                         const hv2_palette *palette);

}  // namespace hv2pyr

#endif
