// The coverage-wide pyramid: levels on one grid from the extent's top-left corner, each tile
// made from the tiles of the level below that intersect it (found through the spatial index),
// until one tile covers the whole extent.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halvane/coverage/pyramid/pyramid_internal.h"

namespace hv2pyr {
namespace {

using hv2cov::Buffer;

int load_coverage_extent(sqlite3 *db, const char *coverage, double *minx, double *miny, double *maxx, double *maxy) {
  const char *sql =
      "SELECT extent_minx, extent_miny, extent_maxx, extent_maxy FROM raster_coverages WHERE Lower(coverage_name) = "
      "Lower(?)";
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(db));
    return 0;
  }
  sqlite3_bind_text(stmt, 1, coverage, -1, SQLITE_STATIC);
  int found = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    bool all = true;
    for (int i = 0; i < 4; i++) all = all && sqlite3_column_type(stmt, i) == SQLITE_FLOAT;
    if (!all) continue;
    *minx = sqlite3_column_double(stmt, 0);
    *miny = sqlite3_column_double(stmt, 1);
    *maxx = sqlite3_column_double(stmt, 2);
    *maxy = sqlite3_column_double(stmt, 3);
    found = 1;
  }
  sqlite3_finalize(stmt);
  return found;
}

bool is_mask_empty(const unsigned char *mask, int size) {
  if (mask == nullptr) return false;
  for (int i = 0; i < size; i++)
    if (mask[i] != 0) return false;
  return true;
}

enum class Maker { kDrawing, kAveraging, kMeans, kDatagrid, kNone };

struct Plan {
  unsigned char tile_sample, tile_pixel, tile_bands, compression;
  int quality;
  int first_factor, first_step;
  bool low_depth;  // the first three rows of the kind table: steps of 2 first
  Maker maker;
};

int step_of(int scale, int current) {
  switch (scale) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return current;
  }
}

Plan plan_for(const hv2_coverage *c, int scale) {
  Plan p{c->sample_type, c->pixel_type, c->num_bands, HV2_COMPRESSION_DEFLATE, 100, 0, 0, false, Maker::kNone};
  const unsigned char s = c->sample_type, px = c->pixel_type, b = c->num_bands;
  if (s == HV2_SAMPLE_1_BIT && px == HV2_PIXEL_MONOCHROME && b == 1) {
    p = {HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, 100, 2, 2, true, Maker::kAveraging};
  } else if (px == HV2_PIXEL_PALETTE && b == 1 &&
             (s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT)) {
    p = {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG, 100, 2, 2, true, Maker::kAveraging};
  } else if (s == HV2_SAMPLE_UINT8 && px == HV2_PIXEL_PALETTE && b == 1) {
    p = {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG, 80, 2, 2, true, Maker::kDrawing};
  } else {
    const int step = step_of(scale, 8);
    p.first_factor = p.first_step = step;
    if (s == HV2_SAMPLE_UINT8 && ((px == HV2_PIXEL_RGB && b == 3) || (px == HV2_PIXEL_GRAYSCALE && b == 1))) {
      p.compression = HV2_COMPRESSION_JPEG;
      p.quality = c->quality;
      p.maker = Maker::kDrawing;
    } else if (px == HV2_PIXEL_MULTIBAND ||
               (s == HV2_SAMPLE_UINT16 && (px == HV2_PIXEL_RGB || px == HV2_PIXEL_GRAYSCALE))) {
      p.maker = Maker::kMeans;
    } else if (px == HV2_PIXEL_DATAGRID) {
      p.maker = Maker::kDatagrid;
    }
  }
  return p;
}

// The no-data pixel stored with a tile of the level.
hv2_pixel *tile_no_data(const hv2_coverage *c) {
  if (c->no_data == nullptr) return nullptr;
  if (c->pixel_type == HV2_PIXEL_MONOCHROME) {
    unsigned char v = 0;
    std::memcpy(&v, &c->no_data->samples[0], 1);
    hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
    if (p != nullptr) hv2_set_pixel_sample_uint8(p, 0, v == 0 ? 255 : 0);
    return p;
  }
  if (c->pixel_type == HV2_PIXEL_PALETTE) {
    hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
    for (unsigned char b = 0; b < 3 && p != nullptr; b++) hv2_set_pixel_sample_uint8(p, b, 255);
    return p;
  }
  return hv2_clone_pixel(c->no_data);
}

// Levels are bounded: a factor beyond 2^40 covers any extent a coverage can hold.
constexpr int kMaxMonolithicLevels = 48;
// Tiles of the first level at most: 2048 x 2048 of them.
constexpr double kMaxFirstLevelTiles = 2048.0 * 2048.0;

struct TileQuery {
  sqlite3_stmt *s = nullptr;
  ~TileQuery() { sqlite3_finalize(s); }
};

// The tiles of a level that intersect a frame, the smallest first (tiles of one area in the order
// they were stored), found through the spatial index.
bool prepare_intersecting_tiles(sqlite3 *db, const char *coverage, TileQuery *query) {
  const std::string tiles_table = std::string(coverage) + "_tiles";
  char *sql = sqlite3_mprintf(
      "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM %s WHERE pyramid_level = ? AND ROWID IN (SELECT "
      "ROWID FROM SpatialIndex WHERE f_table_name = %Q AND search_frame = BuildMBR(?, ?, ?, ?)) ORDER BY "
      "ST_Area(geometry), tile_id",
      quoted(tiles_table).c_str(), tiles_table.c_str());
  if (sql == nullptr) return false;
  const int prc = sqlite3_prepare_v2(db, sql, -1, &query->s, nullptr);
  sqlite3_free(sql);
  if (prc != SQLITE_OK) {
    hv2msg::report("SELECT monolithic RGBA tiles SQL error: %s\n", sqlite3_errmsg(db));
    return false;
  }
  return true;
}

struct Extent {
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
};

// The coverage's stored extent, when it is finite, the coverage has a resolution and the grid of
// first-level tiles over it is bounded. A stored extent is outside input: its grid is bounded
// before anything is deleted, so that a far-flung extent can neither overflow nor run for ever.
bool load_bounded_extent(sqlite3 *db, const char *coverage, const hv2_coverage *c, const Plan &plan, Extent *e) {
  if (!load_coverage_extent(db, coverage, &e->minx, &e->miny, &e->maxx, &e->maxy)) return false;
  if (!(e->minx < e->maxx) || !(e->miny < e->maxy) || !std::isfinite(e->minx) || !std::isfinite(e->maxx) ||
      !std::isfinite(e->miny) || !std::isfinite(e->maxy))
    return false;
  if (!(c->horz_res > 0) || !(c->vert_res > 0)) return false;
  const double cols = std::ceil((e->maxx - e->minx) / (c->tile_width * plan.first_factor * c->horz_res)) + 1;
  const double rows = std::ceil((e->maxy - e->miny) / (c->tile_height * plan.first_factor * c->vert_res)) + 1;
  if (!(cols * rows <= kMaxFirstLevelTiles)) {
    hv2msg::error("ERROR: the extent of \"%s\" is too large for a Monolithic pyramid\n", coverage);
    return false;
  }
  return true;
}

// One level of the pyramid under construction: what each of its tiles is made with.
struct Level {
  sqlite3 *db;
  const hv2_coverage *c;
  const Plan &plan;
  const hv2_palette *palette;  // of the coverage for level 1, none above
  const Statements &st;
  sqlite3_stmt *query;
  Extent extent;
  int k;     // the level
  int step;  // its factor over the level below
  double xr, yr, tile_x, tile_y;
};

// The pixels and mask of a tile made by the plan's maker from the level below.
int fill_tile(const Level &l, const MonoTile &t) {
  const hv2_coverage *c = l.c;
  switch (l.plan.maker) {
    case Maker::kDrawing: return fill_monolithic_tile_by_drawing(t, l.palette, c->no_data);
    case Maker::kAveraging: return fill_monolithic_tile_by_averaging(t, c->pixel_type, l.palette, c->no_data);
    case Maker::kMeans:
      return fill_monolithic_multiband_tile(t, c->sample_type, c->pixel_type, c->num_bands, c->no_data);
    case Maker::kDatagrid: return fill_monolithic_datagrid_tile(t, c->sample_type, c->no_data);
    case Maker::kNone: break;
  }
  return 0;
}

// The level's tile whose north-west corner is (x, y), stored unless it covers nothing; false when
// it cannot be made or stored.
bool build_tile(const Level &l, double x, double y) {
  const unsigned w = l.c->tile_width, h = l.c->tile_height;
  const size_t pixel_bytes = static_cast<size_t>(l.plan.tile_bands) * hv2cov::tile_sample_bytes(l.plan.tile_sample);
  const size_t bytes = static_cast<size_t>(w) * h * pixel_bytes;
  Buffer pixels(hv2cov::alloc_bytes(bytes));
  unsigned char *mask = hv2cov::alloc_bytes(static_cast<uint64_t>(w) * h);
  if (!pixels || mask == nullptr) {
    std::free(mask);
    return false;
  }
  std::memset(pixels.get(), 0, bytes);
  int mask_size = static_cast<int>(w * h);
  const MonoTile t{l.k - 1,
                   w,
                   h,
                   l.step,
                   l.xr,
                   l.yr,
                   x,
                   y - l.tile_y,
                   x + l.tile_x,
                   y,
                   pixels.get(),
                   static_cast<int>(bytes),
                   &mask,
                   &mask_size,
                   l.query,
                   l.st.tile_data};
  if (!fill_tile(l, t)) {
    std::free(mask);
    return false;
  }
  if (mask_size == 0) {
    std::free(mask);
    mask = nullptr;
  }
  if (is_mask_empty(mask, mask_size)) {
    std::free(mask);
    return true;
  }
  hv2_pixel *nd = tile_no_data(l.c);
  hv2_raster *r = hv2_create_raster(w, h, l.plan.tile_sample, l.plan.tile_pixel, l.plan.tile_bands, pixels.get(),
                                    static_cast<int>(bytes), nullptr, mask, mask_size, nd);
  if (r == nullptr) {
    std::free(mask);
    hv2_destroy_pixel(nd);
    hv2msg::error("ERROR: unable to create a Pyramid Tile\n");
    return false;
  }
  pixels.release();
  const Extent &e = l.extent;
  const int stored = encode_and_store(l.db, r, l.plan.compression, l.plan.quality, l.k, -1, l.c->srid, x,
                                      std::max(y - l.tile_y, e.miny), std::min(x + l.tile_x, e.maxx), y, l.st);
  hv2_destroy_raster(r);
  return stored != 0;
}

// Every tile of the level, a row at a time; false at the first that fails.
bool build_level(const Level &l, const char *coverage) {
  const Extent &e = l.extent;
  // Tile corners from whole tile indices: a running sum of tile extents drifts off the grid at
  // resolutions that a double cannot hold (0.3, 1/3).
  int rows = 0, cols = 0;
  while (e.maxy - rows * l.tile_y >= e.miny) rows++;
  while (e.minx + cols * l.tile_x <= e.maxx) cols++;
  for (int row = 0; row < rows;) {
    const double y = e.maxy - row * l.tile_y;
    for (int col = 0; col < cols; col++)
      if (!build_tile(l, e.minx + col * l.tile_x, y)) return false;
    row++;
    hv2msg::report("  ----------\n    %s: Monolithic Pyramid Level %d - Row %d of %d  successfully built\n", coverage,
                   l.k, row, rows);
  }
  return true;
}

int build_monolithic(sqlite3 *db, const char *coverage, int scale) {
  if (hv2_register_coverage_validators(db) != SQLITE_OK) return -1;
  TileQuery query;
  if (!prepare_intersecting_tiles(db, coverage, &query)) return -1;
  struct Cvg {
    hv2_coverage *c = nullptr;
    hv2_palette *palette = nullptr;
    ~Cvg() {
      hv2_destroy_coverage(c);
      hv2_destroy_palette(palette);
    }
  } cv;
  cv.c = hv2_create_coverage_from_dbms(db, coverage);
  if (cv.c == nullptr) return -1;
  const hv2_coverage *c = cv.c;
  const Plan plan = plan_for(c, scale);
  // The kind is checked before anything is deleted: a refused build keeps the old pyramids.
  if (plan.maker == Maker::kNone) {
    hv2msg::error("ERROR: unsupported Monolithic pyramid type\n");
    return -1;
  }
  Extent extent;
  if (!load_bounded_extent(db, coverage, c, plan, &extent)) return -1;
  cv.palette = hv2_get_dbms_palette(db, coverage);
  Statements st;
  if (!prepare_pyramid_statements(db, coverage, &st)) return -1;
  if (!delete_all_pyramids(db, coverage)) return -1;
  double factor = plan.first_factor;
  int step = plan.first_step;
  bool covered_before = false;
  for (int k = 1; k <= kMaxMonolithicLevels; k++) {
    const double xr = factor * c->horz_res, yr = factor * c->vert_res;
    if (!insert_pyramid_level(db, k, xr, yr, st.level_insert)) return -1;
    const Level level{
        db, c, plan, cv.palette, st, query.s, extent, k, step, xr, yr, c->tile_width * xr, c->tile_height * yr};
    if (!build_level(level, coverage)) return -1;
    if (covered_before) {
      hv2msg::report("  ----------\n    Monolithic Pyramid levels successfully built for: %s\n", coverage);
      return 0;
    }
    covered_before = extent.minx + level.tile_x > extent.maxx && extent.maxy - level.tile_y < extent.miny;
    step = step_of(scale, step);
    factor *= step;
    // Levels above 1 are made from 8-bit tiles.
    hv2_destroy_palette(cv.palette);
    cv.palette = nullptr;
  }
  return -1;
}

}  // namespace
}  // namespace hv2pyr

extern "C" int hv2_build_monolithic_pyramid(sqlite3 *handle, const char *coverage, int scale) {
  if (handle == nullptr || coverage == nullptr) return -1;
  hv2cov::Savepoint sp(handle);
  if (!sp.ok()) return -1;
  try {
    hv2::faultPoint("hv2_build_monolithic_pyramid");
    return sp.commit(hv2pyr::build_monolithic(handle, coverage, scale));
  } catch (...) {
    hv2_call_exception("hv2_build_monolithic_pyramid");
    return -1;
  }
}
