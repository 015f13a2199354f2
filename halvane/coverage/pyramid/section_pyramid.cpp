// The section pyramid builder: the choice of path by coverage kind, the level loop over stored
// tiles and the level plan that groups the tiles of the level below under the new tiles.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "halvane/coverage/pyramid/pyramid_internal.h"

namespace hv2pyr {

// Fills a plan for one new level; x_res and y_res are the resolutions of that new level, not of
// the one below. The caller owns the result and releases it with destroy_section_pyramid. Null
// means the allocation failed.
SectionPyramid *create_section_pyramid(int64_t section_id, unsigned width, unsigned height, unsigned char sample,
                                       unsigned char pixel, unsigned char bands, unsigned char compression, int quality,
                                       int srid, double x_res, double y_res, double tile_extent_x, double tile_extent_y,
                                       double minx, double miny, double maxx, double maxy) {
  // Zeroed memory leaves both tile lists with null heads and tails, which the append functions
  // rely on to recognise an empty list.
  auto *p = static_cast<SectionPyramid *>(std::calloc(1, sizeof(SectionPyramid)));
  if (p == nullptr) return nullptr;
  p->section_id = section_id;
  p->factor = 8;
  p->sample_type = sample;
  p->pixel_type = pixel;
  p->num_bands = bands;
  p->compression = compression;
  p->quality = quality;
  p->srid = srid;
  p->section_width = width;
  p->section_height = height;
  p->x_res = x_res;
  p->y_res = y_res;
  // The level holds every pixel of the one below: its size is that size divided by the factor,
  // rounded up (a quotient within a millionth of a pixel above a whole number is that number).
  const double lw = std::ceil((maxx - minx) / x_res - 1e-6), lh = std::ceil((maxy - miny) / y_res - 1e-6);
  // The range is tested before the cast because converting an out-of-range double to unsigned is
  // undefined. NaN fails the comparisons too and gives 0. An extent of 1001 units at a resolution
  // of 8 gives 125.125, so the level is 126 pixels wide.
  p->level_width = lw >= 0 && lw < 4294967296.0 ? static_cast<unsigned>(lw) : 0;
  p->level_height = lh >= 0 && lh < 4294967296.0 ? static_cast<unsigned>(lh) : 0;
  p->tile_extent_x = tile_extent_x;
  p->tile_extent_y = tile_extent_y;
  p->minx = minx;
  p->miny = miny;
  p->maxx = maxx;
  p->maxy = maxy;
  return p;
}

// Frees the output tiles with their references, then the input tiles. A reference only borrows its
// input tile, so each input is freed once, through the plan's own list. Null is accepted, which
// lets a PlanHolder go out of scope before its plan exists.
void destroy_section_pyramid(SectionPyramid *plan) {
  if (plan == nullptr) return;
  for (OutputTile *o = plan->first_out; o != nullptr;) {
    for (InputRef *r = o->first; r != nullptr;) {
      // The link is read before the node holding it is freed.
      InputRef *next = r->next;
      std::free(r);
      r = next;
    }
    OutputTile *next = o->next;
    std::free(o);
    o = next;
  }
  for (InputTile *i = plan->first_in; i != nullptr;) {
    InputTile *next = i->next;
    std::free(i);
    i = next;
  }
  std::free(plan);
}

// Appends an input tile in query order, keeping only the centre of its extent, which is all the
// later grouping needs. Returns 0 when memory runs out, with the list unchanged.
int add_pyramid_input_tile(SectionPyramid *plan, int64_t tile_id, double minx, double miny, double maxx, double maxy) {
  auto *t = static_cast<InputTile *>(std::malloc(sizeof(InputTile)));
  if (t == nullptr) return 0;
  t->tile_id = tile_id;
  t->cx = minx + (maxx - minx) / 2.0;
  t->cy = miny + (maxy - miny) / 2.0;
  t->next = nullptr;
  // The first tile becomes head and tail at once; a later one is linked behind the old tail before
  // the tail moves.
  if (plan->first_in == nullptr) plan->first_in = t;
  if (plan->last_in != nullptr) plan->last_in->next = t;
  plan->last_in = t;
  return 1;
}

// Appends an empty output tile that the plan owns. The row and col are pixel offsets within the
// level, while the extent is in map units.
OutputTile *add_pyramid_output_tile(SectionPyramid *plan, unsigned row, unsigned col, double minx, double miny,
                                    double maxx, double maxy) {
  auto *t = static_cast<OutputTile *>(std::calloc(1, sizeof(OutputTile)));
  if (t == nullptr) return nullptr;
  t->row = row;
  t->col = col;
  t->minx = minx;
  t->miny = miny;
  t->maxx = maxx;
  t->maxy = maxy;
  if (plan->first_out == nullptr) plan->first_out = t;
  if (plan->last_out != nullptr) plan->last_out->next = t;
  plan->last_out = t;
  return t;
}

// Links an input tile to an output tile without taking ownership, so the input must live as long
// as the reference does.
int add_pyramid_input_ref(OutputTile *out, InputTile *in) {
  auto *r = static_cast<InputRef *>(std::malloc(sizeof(InputRef)));
  if (r == nullptr) return 0;
  r->tile = in;
  r->next = nullptr;
  if (out->first == nullptr) out->first = r;
  if (out->last != nullptr) out->last->next = r;
  out->last = r;
  return 1;
}

// Gathers the inputs whose centre lies strictly inside one output cell. Testing the centre rather
// than the whole extent also places narrower tiles from the section's edge. Returns 0 only when an
// allocation fails.
int assign_pyramid_output_tile(SectionPyramid *plan, double minx, double miny, double maxx, double maxy, unsigned row,
                               unsigned col) {
  OutputTile *out = nullptr;
  for (InputTile *in = plan->first_in; in != nullptr; in = in->next) {
    if (!(in->cx > minx && in->cx < maxx && in->cy > miny && in->cy < maxy)) continue;
    // The output tile is created at the first hit, so a cell with no inputs adds nothing to the
    // plan and still counts as success.
    if (out == nullptr) {
      out = add_pyramid_output_tile(plan, row, col, minx, miny, maxx, maxy);
      if (out == nullptr) return 0;
    }
    if (!add_pyramid_input_ref(out, in)) return 0;
  }
  return 1;
}

// Finds which of the factor by factor blocks of an output tile receives an input tile, again by
// centre. With 512-pixel tiles and a resolution of 8, a block is 64 pixels or 512 map units wide,
// so a centre 1280 units right of minx falls in column 2, from 1024 to 1536.
void find_block(const SectionPyramid *plan, const OutputTile *out, const InputTile *in, unsigned w, unsigned h,
                unsigned *r, unsigned *c) {
  const unsigned factor = static_cast<unsigned>(plan->factor);
  const double bx = (w / factor) * plan->x_res, by = (h / factor) * plan->y_res;
  *r = 0;
  *c = 0;
  for (unsigned row = 0; row < factor; row++) {
    // Rows count down from maxy, because map y grows upwards while image rows grow downwards.
    const double top = out->maxy - row * by, bottom = out->maxy - (row + 1) * by;
    if (!(in->cy < top && in->cy > bottom)) continue;
    for (unsigned col = 0; col < factor; col++) {
      const double left = out->minx + col * bx, right = out->minx + (col + 1) * bx;
      if (in->cx > left && in->cx < right) {
        *r = row;
        *c = col;
        return;
      }
    }
  }
}

namespace {

// Frees the plan on every way out of a level pass, early returns included.
struct PlanHolder {
  SectionPyramid *p = nullptr;
  ~PlanHolder() { destroy_section_pyramid(p); }
};

// Levels are bounded: every level is 8 times coarser and a section is at most 65535 pixels a side.
constexpr int kMaxSectionLevels = 16;

// Each pass reads the tiles of one level and writes the next, which the following pass then reads.
// A section of 10000 x 8000 pixels in 512-pixel tiles gets level 1 at 1250 x 1000 and level 2 at
// 157 x 125, which fits one tile and ends the loop. Returns 1 on success and 0 on failure.
int build_from_tiles(sqlite3 *db, const char *coverage, const char *section, const hv2_coverage *cvg) {
  SectionInfo info;
  Statements st;
  if (!load_section_info(db, coverage, section, &info) || !prepare_pyramid_statements(db, coverage, &st)) return 0;
  const unsigned tw = cvg->tile_width, th = cvg->tile_height;
  const std::string levels = quoted(std::string(coverage) + "_levels"),
                    tiles = quoted(std::string(coverage) + "_tiles");
  for (int level = 0; level < kMaxSectionLevels; level++) {
    // The join repeats the level's resolutions on every tile row, so they need reading only from
    // the first one.
    char *sql = sqlite3_mprintf(
        "SELECT l.x_resolution_1_1, l.y_resolution_1_1, t.tile_id, MbrMinX(t.geometry), MbrMinY(t.geometry), "
        "MbrMaxX(t.geometry), MbrMaxY(t.geometry) FROM %s AS l JOIN %s AS t ON (l.pyramid_level = t.pyramid_level) "
        "WHERE l.pyramid_level = %d AND t.section_id = %lld",
        levels.c_str(), tiles.c_str(), level, static_cast<long long>(info.id));
    if (sql == nullptr) return 0;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) {
      hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(db));
      sqlite3_free(sql);
      return 0;
    }
    // SQLite keeps its own copy of the text once the statement is prepared, so the string can go
    // before the first step.
    sqlite3_free(sql);
    PlanHolder plan;
    for (;;) {
      const int rc = sqlite3_step(q);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        hv2msg::error("SELECT base level; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(q);
        return 0;
      }
      // The plan waits for the first row because its resolutions come from there; it stays null if
      // the level has no tiles.
      if (plan.p == nullptr) {
        // The 8.0 must agree with the factor stored in the plan. A resolution of 0.5 becomes 4,
        // and a 512-pixel tile then spans 2048 map units.
        const double xr = 8.0 * sqlite3_column_double(q, 0), yr = 8.0 * sqlite3_column_double(q, 1);
        // A stored resolution that is not a positive number can give no level.
        if (!(xr > 0) || !(yr > 0) || !std::isfinite(xr) || !std::isfinite(yr)) {
          sqlite3_finalize(q);
          return 0;
        }
        plan.p = create_section_pyramid(info.id, info.width, info.height, cvg->sample_type, cvg->pixel_type,
                                        cvg->num_bands, cvg->compression, cvg->quality, cvg->srid, xr, yr, tw * xr,
                                        th * yr, info.minx, info.miny, info.maxx, info.maxy);
        if (plan.p == nullptr || plan.p->level_width > UINT16_MAX || plan.p->level_height > UINT16_MAX) {
          sqlite3_finalize(q);
          return 0;
        }
      }
      if (!add_pyramid_input_tile(plan.p, sqlite3_column_int64(q, 2), sqlite3_column_double(q, 3),
                                  sqlite3_column_double(q, 4), sqlite3_column_double(q, 5),
                                  sqlite3_column_double(q, 6))) {
        sqlite3_finalize(q);
        return 0;
      }
    }
    // The read ends before the new level is written to the same tables.
    sqlite3_finalize(q);
    if (plan.p == nullptr) return 0;  // no tiles at the level below
    SectionPyramid *p = plan.p;
    double y = p->maxy;
    // Row and col advance in pixels while y and x advance in map units, and each pair must move
    // together. A level 1250 pixels wide gets columns at 0, 512 and 1024, the last cell reaching
    // past the section's edge.
    for (unsigned row = 0; row < p->level_height; row += th, y -= p->tile_extent_y) {
      double x = p->minx;
      for (unsigned col = 0; col < p->level_width; col += tw, x += p->tile_extent_x)
        if (!assign_pyramid_output_tile(p, x, y - p->tile_extent_y, x + p->tile_extent_x, y, row, col)) return 0;
    }
    const int next = level + 1;
    // The next pass joins tiles to this level row and would find nothing without it.
    if (!insert_pyramid_level(db, next, p->x_res, p->y_res, st.level_insert)) return 0;
    int made = 0;
    // The order matters: a data grid takes the first branch whatever its sample type, so 16-bit
    // grids never reach the multiband one.
    if (cvg->pixel_type == HV2_PIXEL_DATAGRID)
      made = make_datagrid_pyramid_tiles(db, st, p, tw, th, next, info.no_data, cvg->sample_type);
    else if (cvg->pixel_type == HV2_PIXEL_MULTIBAND || cvg->sample_type == HV2_SAMPLE_UINT16)
      made = make_multiband_pyramid_tiles(db, st, p, tw, th, next, info.no_data, cvg->sample_type, cvg->num_bands);
    else
      made = make_rgb_gray_pyramid_tiles(db, st, p, tw, th, next, info.palette, info.no_data);
    if (!made) return 0;
    // Tested after writing, so even a section of 300 x 200 pixels gets one level, of 38 x 25.
    if (p->level_width <= tw && p->level_height <= th) return 1;
  }
  // Reached only when the level limit runs out before a level fits in one tile.
  return 0;
}

struct CoverageHolder {
  hv2_coverage *c = nullptr;
  ~CoverageHolder() { hv2_destroy_coverage(c); }
};

// Accepts single-band 1-bit monochrome or palette, and 2-bit or 4-bit palette; other combinations
// are refused.
bool low_bit_kind(const hv2_coverage *c) {
  if (c->num_bands != 1) return false;
  if (c->sample_type == HV2_SAMPLE_1_BIT)
    return c->pixel_type == HV2_PIXEL_MONOCHROME || c->pixel_type == HV2_PIXEL_PALETTE;
  return (c->sample_type == HV2_SAMPLE_2_BIT || c->sample_type == HV2_SAMPLE_4_BIT) &&
         c->pixel_type == HV2_PIXEL_PALETTE;
}

// Returns 0 when the pyramid was built or already present, and -1 on failure. All checks on
// coverage, section and size come before the old tiles are removed.
int build_section(sqlite3 *db, const char *coverage, const char *section, int forced) {
  if (hv2_register_coverage_validators(db) != SQLITE_OK) return -1;
  CoverageHolder cvg{hv2_create_coverage_from_dbms(db, coverage)};
  if (cvg.c == nullptr) return -1;
  const hv2_coverage *c = cvg.c;
  if (int64_t id = 0; !find_section_id(db, coverage, section, &id)) {
    hv2msg::error("ERROR: no pyramid for section \"%s\": coverage \"%s\" has no such section\n", section, coverage);
    return -1;
  }
  const bool raw = low_bit_kind(c) ||
                   (c->sample_type == HV2_SAMPLE_UINT8 && c->pixel_type == HV2_PIXEL_PALETTE && c->num_bands == 1);
  if (raw) {
    SectionInfo info;
    if (!load_section_info(db, coverage, section, &info)) return -1;
    // One side is widened before multiplying: 70000 x 70000 is 4900000000, which no longer fits in
    // 32 bits.
    const uint64_t pixels = static_cast<uint64_t>(info.width) * info.height;
    if (pixels > HV2_MAX_RAW_PYRAMID_PIXELS) {
      hv2msg::error("ERROR: section \"%s\" of %u x %u pixels is too large for its pyramid (at most %llu pixels)\n",
                    section, info.width, info.height, static_cast<unsigned long long>(HV2_MAX_RAW_PYRAMID_PIXELS));
      return -1;
    }
  }
  // Without force, only an answer of exactly 0 skips the work; any other answer leads to a
  // rebuild.
  if (forced == 0 && is_section_pyramid_missing(db, coverage, section) == 0) return 0;
  // Tiles left from an earlier build would be read together with the new ones, as build_from_tiles
  // selects by level and section alone.
  if (!remove_section_pyramid_tiles(db, coverage, section)) return -1;
  int ok = 0;
  if (raw) {
    unsigned char red = 255, green = 255, blue = 255;
    get_coverage_background(db, c, &red, &green, &blue);
    if (c->sample_type == HV2_SAMPLE_UINT8)
      ok = build_palette_section_pyramid(db, coverage, section, c->srid, c->tile_width, c->tile_height, red, green,
                                         blue);
    else
      ok = build_low_bit_section_pyramid(db, coverage, section, c->sample_type, c->pixel_type, c->num_bands, c->srid,
                                         c->tile_width, c->tile_height, red, green, blue);
  } else {
    ok = build_from_tiles(db, coverage, section, c);
  }
  if (!ok) return -1;
  hv2msg::report("  ----------\n    Pyramid levels successfully built for: %s\n", section);
  return 0;
}

}  // namespace
}  // namespace hv2pyr

// Wraps one build in a savepoint that receives its result code. The catch keeps C++ exceptions
// from crossing the C interface.
extern "C" int hv2_build_section_pyramid(sqlite3 *handle, const char *coverage, const char *section, int forced) {
  if (handle == nullptr || coverage == nullptr || section == nullptr) return -1;
  hv2cov::Savepoint sp(handle);
  if (!sp.ok()) return -1;
  try {
    hv2::faultPoint("hv2_build_section_pyramid");
    return sp.commit(hv2pyr::build_section(handle, coverage, section, forced));
  } catch (...) {
    hv2_call_exception("hv2_build_section_pyramid");
    return -1;
  }
}

// Builds every section inside one savepoint. The first failure stops the loop and its code goes to
// the commit; a coverage without sections yields 0.
extern "C" int hv2_build_all_section_pyramids(sqlite3 *handle, const char *coverage, int forced) {
  if (handle == nullptr || coverage == nullptr) return -1;
  try {
    hv2::faultPoint("hv2_build_all_section_pyramids");
    const std::string sql = "SELECT section_name FROM " + hv2pyr::quoted(std::string(coverage) + "_sections");
    // Releases the result table on every exit, exceptions included; sqlite3_free_table accepts
    // null.
    struct Table {
      char **rows = nullptr;
      ~Table() { sqlite3_free_table(rows); }
    } table;
    int rows = 0, columns = 0;
    if (sqlite3_get_table(handle, sql.c_str(), &table.rows, &rows, &columns, nullptr) != SQLITE_OK) return -1;
    hv2cov::Savepoint sp(handle);
    int rc = sp.ok() ? 0 : -1;
    // sqlite3_get_table puts the column headings in row 0, so the names start at row 1 and the
    // last index is rows itself.
    for (int i = 1; i <= rows && rc == 0; i++) {
      const char *name = table.rows[i * columns];
      rc = name != nullptr ? hv2pyr::build_section(handle, coverage, name, forced) : -1;
    }
    return sp.commit(rc);
  } catch (...) {
    hv2_call_exception("hv2_build_all_section_pyramids");
    return -1;
  }
}
