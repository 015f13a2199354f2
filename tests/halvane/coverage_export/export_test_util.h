// Coverages for the export tests: generated images cut into 256-pixel tiles and stored with the
// tile encoder and plain INSERTs at level 0 (resolution 1) and level 1 (every other pixel,
// resolution 2), north-west corner at (500000, 5000000) in UTM zone 32N.
#ifndef TESTS_HALVANE_COVERAGE_EXPORT_TEST_UTIL_H
#define TESTS_HALVANE_COVERAGE_EXPORT_TEST_UTIL_H

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../coverage/coverage_test_util.h"
#include "quorvex/quorvex.h"

namespace exporttest {

// kY1 is the north edge because tile rows count southwards and store() subtracts their height from
// it.
constexpr double kX0 = 500000.0, kY1 = 5000000.0;
constexpr int kSrid = 32632;
constexpr unsigned kTile = 256;
// Neither side is a multiple of 256, so level 0 takes 4 x 3 tiles: the last column holds 1000 -
// 768 = 232 image columns, the last row 600 - 512 = 88 image rows. Both sides must stay even,
// because level 1 is exactly half as wide and high.
constexpr unsigned kW = 1000, kH = 600;  // the stored image at level 0

struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    exec("SELECT CreateRasterCoveragesTable()");
    exec("SELECT CreateStylingTables()");
  }
  // The connection was initialised with the cache, so it is closed before the cache is released.
  ~Db() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;
  bool exec(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
};

// One stored coverage and the image it holds.
struct Stored {
  covtest::Kind kind;
  std::vector<unsigned char> image;  // kW x kH, bands interleaved
  // Owned here; store() sets it as its last step, once the tiles are written.
  hv2_coverage *coverage = nullptr;
  ~Stored() { hv2_destroy_coverage(coverage); }
};

// Returns tile (tx, ty) at the full 256 x 256 size; pix is the byte count of one pixel with all
// its bands.
inline std::vector<unsigned char> cut(const std::vector<unsigned char> &img, unsigned w, unsigned h, unsigned pix,
                                      unsigned tx, unsigned ty) {
  std::vector<unsigned char> t(static_cast<size_t>(kTile) * kTile * pix, 0);
  for (unsigned r = 0; r < kTile; r++)
    for (unsigned c = 0; c < kTile; c++) {
      const unsigned x = tx * kTile + c, y = ty * kTile + r;
      // Past the image edge the zero fill stays: for tx = 3 and w = 1000, c = 231 is x = 999 and
      // is still copied, while c = 232 to 255 keep zeros.
      if (x < w && y < h)
        std::memcpy(&t[(static_cast<size_t>(r) * kTile + c) * pix], &img[(static_cast<size_t>(y) * w + x) * pix], pix);
    }
  return t;
}

// Writes one tile as two rows sharing id, one in the tiles table and one in the data table. The
// raster stays the caller's to destroy, and (minx, maxy) is the tile's north-west corner.
inline bool store_tile(Db &d, const std::string &name, long long id, int level, double res, double minx, double maxy,
                       hv2_raster *r, unsigned char comp) {
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  if (r == nullptr || hv2_raster_encode(r, comp, &odd, &odd_size, &even, &even_size, 100, 1) != 0) return false;
  // The box covers all 256 pixels even for a padded edge tile: the first one at level 0 spans y
  // 4999744 to 5000000. %w doubles any quote inside the identifier, and %.17g carries a double
  // through the text without loss.
  char *sql = sqlite3_mprintf(
      "INSERT INTO \"%w_tiles\" (tile_id, pyramid_level, section_id, geometry) VALUES (%lld, %d, NULL, "
      "BuildMbr(%.17g, %.17g, %.17g, %.17g, %d))",
      name.c_str(), id, level, minx, maxy - kTile * res, minx + kTile * res, maxy, kSrid);
  bool ok = d.exec(sql);
  sqlite3_free(sql);
  // Stays null when the first INSERT failed, which sqlite3_finalize accepts.
  sqlite3_stmt *st = nullptr;
  const std::string ins = "INSERT INTO \"" + name +
                          "_tile_data\" (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)";
  ok = ok && sqlite3_prepare_v2(d.db, ins.c_str(), -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_blob(st, 2, odd, odd_size, SQLITE_TRANSIENT);
    // The encoder may yield no even half; the unbound parameter is then stored as NULL.
    if (even != nullptr) sqlite3_bind_blob(st, 3, even, even_size, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  std::free(odd);
  std::free(even);
  return ok;
}

// Creates the coverage, stores level 0 and level 1 (optionally also 1:2 to 1:8 on the level-0
// row instead of a level 1) and opens it; false when a step fails.
inline bool store(Db &d, Stored &s, const covtest::Kind &k, unsigned char comp, const hv2_pixel *no_data,
                  bool reduced_scales_only = false, unsigned seed = 17) {
  s.kind = k;
  // A coverage without a no-data pixel exists only in a database of the older register.
  if (no_data == nullptr && !covtest::legacy_register(d.db).empty()) return false;
  // Stays owned by this function after the coverage is created, since the level 1 colours are
  // still looked up in it.
  hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? covtest::make_palette(k) : nullptr;
  const bool created = hv2_create_dbms_coverage(d.db, k.name, k.sample, k.pixel, k.bands, comp, 100, kTile, kTile,
                                                kSrid, 1.0, 1.0, no_data, pal) == 0;
  if (!created) {
    hv2_destroy_palette(pal);
    return false;
  }
  const std::string name = k.name;
  const std::string levels = "INSERT INTO \"" + name + "_levels\" ";
  // One level row announces four resolutions, and the level 1 loop further down is skipped, so
  // only full-size tiles are stored.
  if (reduced_scales_only) {
    d.exec(levels +
           "(pyramid_level, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, y_resolution_1_2, "
           "x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8) "
           "VALUES (0, 1.0, 1.0, 2.0, 2.0, 4.0, 4.0, 8.0, 8.0)");
  } else {
    d.exec(levels + "(pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 1.0, 1.0)");
    d.exec(levels + "(pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (1, 2.0, 2.0)");
  }
  const unsigned pix = static_cast<unsigned>(covtest::sample_bytes(k.sample)) * k.bands;
  s.image = covtest::make_pixels(k, kW, kH, seed);
  // Holds the top-left pixel of each 2 x 2 block, not an average, which would be meaningless for
  // palette indexes. Pixel (1, 1) here is image pixel (2, 2), number 2 * 1000 + 2 = 2002.
  std::vector<unsigned char> half(static_cast<size_t>(kW / 2) * (kH / 2) * pix);
  for (size_t y = 0; y < kH / 2; y++)
    for (size_t x = 0; x < kW / 2; x++)
      std::memcpy(&half[(y * (kW / 2) + x) * pix], &s.image[(y * 2 * kW + x * 2) * pix], pix);
  // Ids run on through both levels: 1 to 12 at level 0, then 13 to 16 for the 2 x 2 tiles of level
  // 1.
  long long id = 1;
  bool ok = true;
  for (unsigned ty = 0; ty * kTile < kH && ok; ty++)
    for (unsigned tx = 0; tx * kTile < kW && ok; tx++) {
      hv2_raster *r = covtest::make_raster(k, kTile, kTile, cut(s.image, kW, kH, pix, tx, ty), nullptr);
      ok = store_tile(d, name, id++, 0, 1.0, kX0 + tx * kTile, kY1 - ty * kTile, r, comp);
      hv2_destroy_raster(r);
    }
  // Pyramid tiles keep the kinds the coverage tables take above level 0: 8-bit gray and RGB as
  // JPEG, monochrome as 8-bit gray, palettes as RGB (white for 1, black for 0 in monochrome).
  covtest::Kind lk = k;
  unsigned char lcomp = comp;
  std::vector<unsigned char> level1 = half;
  if (k.pixel == HV2_PIXEL_MONOCHROME) {
    lk = {k.name, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1};
    lcomp = HV2_COMPRESSION_PNG;
    // Works on one byte per pixel: a 1 becomes gray 0 and a 0 becomes 255.
    for (unsigned char &v : level1) v = v == 1 ? 0 : 255;
  } else if (k.pixel == HV2_PIXEL_PALETTE) {
    lk = {k.name, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3};
    lcomp = k.sample == HV2_SAMPLE_UINT8 ? HV2_COMPRESSION_JPEG : HV2_COMPRESSION_PNG;
    unsigned short n = 0;
    unsigned char *pr = nullptr, *pg = nullptr, *pb = nullptr;
    hv2_get_palette_colors(pal, &n, &pr, &pg, &pb);
    level1.clear();
    // One index byte turns into three colour bytes, which is why lpix below is computed from lk
    // and not from k.
    for (unsigned char v : half) level1.insert(level1.end(), {pr[v], pg[v], pb[v]});
    hv2_free(pr);
    hv2_free(pg);
    hv2_free(pb);
  } else if (k.sample == HV2_SAMPLE_UINT8 && (k.pixel == HV2_PIXEL_GRAYSCALE || k.pixel == HV2_PIXEL_RGB)) {
    lcomp = HV2_COMPRESSION_JPEG;
  } else {
    lcomp = HV2_COMPRESSION_DEFLATE;
  }
  const unsigned lpix = static_cast<unsigned>(covtest::sample_bytes(lk.sample)) * lk.bands;
  for (unsigned ty = 0; ty * kTile < kH / 2 && ok && !reduced_scales_only; ty++)
    for (unsigned tx = 0; tx * kTile < kW / 2 && ok; tx++) {
      hv2_raster *r = covtest::make_raster(lk, kTile, kTile, cut(level1, kW / 2, kH / 2, lpix, tx, ty), nullptr);
      // A level 1 tile spans 256 * 2 = 512 ground units, so the tile at tx = 1 starts at x =
      // 500512.
      ok = store_tile(d, name, id++, 1, 2.0, kX0 + tx * kTile * 2, kY1 - ty * kTile * 2, r, lcomp);
      hv2_destroy_raster(r);
    }
  hv2_destroy_palette(pal);
  if (!ok) return false;
  s.coverage = hv2_create_coverage_from_dbms(d.db, k.name);
  return s.coverage != nullptr;
}

}  // namespace exporttest

#endif
