// Reads windows that start off the pixel grid from a 512 x 512 DATAGRID coverage of 256 x 256 tiles,
// for every sample type, and writes the stored grid, each window and its shaded-relief mask into
// a folder for the numpy check: coverage_window_probe <output folder>.
//
// windows.txt lines: "GRID name size nodata-file" (grid in name.grid, the no-data sample in
// name.nd, host byte order), then "WIN name col row fx fy w h file relief-file" per window: the
// window's west edge lies col + fx pixels east of the grid's, its north edge row + fy pixels
// south of it; the raw read in file, the relief mask (float32) in relief-file.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage_test_util.h"
#include "quorvex/quorvex.h"

namespace {

// Builds one coverage per DATAGRID sample type in an in-memory database, reads six windows back
// from each and writes out both the stored grid and the reads for an outside comparison. main
// prepares the database and windows.txt, then hands both to coverage(), which registers the
// coverage, stamps no-data samples into a generated grid, stores that grid as tiles and only then
// loads the coverage object to read the windows. The no-data value travels twice, as a pixel for
// the registration and as raw bytes for the grid, and the two must agree. save() takes its folder
// from g_dir, so main sets that first.
std::string g_dir;
constexpr unsigned kGrid = 512, kTile = 256;

bool save(const std::string &name, const void *data, size_t size) {
  FILE *f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(data, 1, size, f) == size;
  if (f) std::fclose(f);
  if (!ok) std::fprintf(stderr, "coverage_window_probe: cannot write %s\n", name.c_str());
  return ok;
}

// A no-data pixel of the type and its sample's bytes.
hv2_pixel *no_data_pixel(unsigned char sample, std::vector<unsigned char> &bytes) {
  hv2_pixel *p = hv2_create_pixel(sample, HV2_PIXEL_DATAGRID, 1);
  bytes.assign(static_cast<size_t>(covtest::sample_bytes(sample)), 0);
  // put copies as many bytes as its argument's type has, so each case must pass a value of exactly
  // the sample's width: int16_t{-32768} fills the two bytes of an INT16 buffer, where a plain int
  // would write four.
  auto put = [&](auto v) { std::memcpy(bytes.data(), &v, sizeof v); };
  switch (sample) {
    case HV2_SAMPLE_INT8: hv2_set_pixel_sample_int8(p, -128), put(int8_t{-128}); break;
    case HV2_SAMPLE_UINT8: hv2_set_pixel_sample_uint8(p, 0, 255), put(uint8_t{255}); break;
    case HV2_SAMPLE_INT16: hv2_set_pixel_sample_int16(p, -32768), put(int16_t{-32768}); break;
    case HV2_SAMPLE_UINT16: hv2_set_pixel_sample_uint16(p, 0, 65535), put(uint16_t{65535}); break;
    case HV2_SAMPLE_INT32: hv2_set_pixel_sample_int32(p, -2147483647), put(int32_t{-2147483647}); break;
    case HV2_SAMPLE_UINT32: hv2_set_pixel_sample_uint32(p, 4294967295u), put(uint32_t{4294967295u}); break;
    case HV2_SAMPLE_FLOAT: hv2_set_pixel_sample_float(p, -9999.0f), put(-9999.0f); break;
    default: hv2_set_pixel_sample_double(p, -9999.0), put(-9999.0); break;
  }
  return p;
}

struct Window {
  unsigned col, row;
  double fx, fy;
};

bool coverage(sqlite3 *db, const covtest::Kind &k, FILE *list) {
  std::vector<unsigned char> nd_bytes;
  hv2_pixel *nd = no_data_pixel(k.sample, nd_bytes);
  // Resolution 1.0 makes one grid pixel one map unit, so the 512 pixel grid spans 0 to 512 on both
  // axes and pixel offsets serve as coordinates below.
  if (hv2_create_dbms_coverage(db, k.name, k.sample, k.pixel, 1, HV2_COMPRESSION_DEFLATE, 100, kTile, kTile, 4326, 1.0,
                               1.0, nd, nullptr) != 0) {
    std::fprintf(stderr, "coverage_window_probe: cannot create %s\n", k.name);
    hv2_destroy_pixel(nd);
    return false;
  }
  const size_t bps = nd_bytes.size();
  std::vector<unsigned char> grid = covtest::make_pixels(k, kGrid, kGrid, 11);
  const Window windows[] = {{1, 0, 0.75, 0.0},   {0, 1, 0.0, 0.75},      {37, 3, 0.75, 0.75},
                            {37, 3, 0.25, 0.25}, {255, 255, 0.75, 0.75}, {255, 255, 0.5, 0.5}};
  const unsigned W = 20, H = 15;
  // No-data on the first row, the first column and the corner of each window (the grid pixels
  // whose centres fall there); their neighbours above and to the left keep values.
  for (const Window &w : windows) {
    // The centre of the first window pixel lies half a pixel inside the window's edge: column 37
    // with fx 0.75 puts it at 38.25, in grid column 38, while fx 0.25 puts it at 37.75, still in
    // column 37. At 0.5 it falls on the line between two columns, and the test keeps the lower
    // one.
    const unsigned c0 = w.col + (w.fx > 0.5 ? 1 : 0), r0 = w.row + (w.fy > 0.5 ? 1 : 0);
    const unsigned spots[3][2] = {{r0, c0}, {r0, c0 + 5}, {r0 + 4, c0}};
    for (const auto &s : spots) std::memcpy(&grid[(s[0] * kGrid + s[1]) * bps], nd_bytes.data(), bps);
  }
  char *sql = sqlite3_mprintf(
      "INSERT INTO \"%w_levels\" (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 1.0, 1.0)", k.name);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  long long id = 0;
  for (unsigned tr = 0; tr < kGrid / kTile; tr++)
    for (unsigned tc = 0; tc < kGrid / kTile; tc++) {
      std::vector<unsigned char> px(kTile * kTile * bps);
      // Rows lie 512 samples apart in the grid but 256 apart in the tile, so they are copied one
      // by one. Row 0 of the tile at tr 1, tc 1 starts at sample 256 * 512 + 256 = 131328.
      for (unsigned r = 0; r < kTile; r++)
        std::memcpy(&px[r * kTile * bps], &grid[((tr * kTile + r) * kGrid + tc * kTile) * bps], kTile * bps);
      hv2_raster *tile = covtest::make_raster(k, kTile, kTile, px, nullptr);
      unsigned char *odd = nullptr, *even = nullptr;
      int odd_size = 0, even_size = 0;
      // A raster that could not be made takes the same error path as a failed encoding.
      const int enc = tile != nullptr
                          ? hv2_raster_encode(tile, HV2_COMPRESSION_DEFLATE, &odd, &odd_size, &even, &even_size, 100, 1)
                          : -1;
      hv2_destroy_raster(tile);
      if (enc != 0) {
        std::fprintf(stderr, "coverage_window_probe: cannot encode a %s tile\n", k.name);
        hv2_destroy_pixel(nd);
        return false;
      }
      id++;
      // Tile row 0 is the northernmost, so y runs down from 512: tr 1 gives a north edge of 256
      // and a south edge of 0.
      const double minx = tc * kTile, maxy = kGrid - static_cast<double>(tr * kTile);
      sql = sqlite3_mprintf(
          "INSERT INTO \"%w_tiles\" (tile_id, pyramid_level, section_id, geometry) VALUES (%lld, 0, NULL, "
          "BuildMbr(%.17g, %.17g, %.17g, %.17g, 4326))",
          k.name, id, minx, maxy - kTile, minx + kTile, maxy);
      int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      sqlite3_free(sql);
      sqlite3_stmt *st = nullptr;
      sql = sqlite3_mprintf("INSERT INTO \"%w_tile_data\" (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)",
                            k.name);
      // Each step runs only while rc is SQLITE_OK, and the SQL text is freed either way; st stays
      // null when nothing was prepared, which sqlite3_finalize accepts.
      if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      sqlite3_free(sql);
      if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_blob(st, 2, odd, odd_size, SQLITE_TRANSIENT);
        // Without an even half the third parameter stays unbound, and SQLite stores NULL for it.
        if (even != nullptr) sqlite3_bind_blob(st, 3, even, even_size, SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
      }
      sqlite3_finalize(st);
      std::free(odd);
      std::free(even);
      if (rc != SQLITE_OK) {
        std::fprintf(stderr, "coverage_window_probe: cannot store a %s tile: %s\n", k.name, sqlite3_errmsg(db));
        hv2_destroy_pixel(nd);
        return false;
      }
    }
  hv2_destroy_pixel(nd);
  bool ok = save(std::string(k.name) + ".grid", grid.data(), grid.size()) &&
            save(std::string(k.name) + ".nd", nd_bytes.data(), nd_bytes.size());
  std::fprintf(list, "GRID %s %u %s.nd\n", k.name, kGrid, k.name);
  hv2_coverage *cvg = hv2_create_coverage_from_dbms(db, k.name);
  if (cvg == nullptr) return false;
  int n = 0;
  for (const Window &w : windows) {
    // The north edge counts down from 512: row 3 with fy 0.75 gives maxy 508.25 and, 15 pixels
    // lower, a south edge of 493.25. Quarters and halves are exact in binary, so no rounding moves
    // a window edge.
    const double minx = w.col + w.fx, maxy = kGrid - (w.row + w.fy);
    unsigned char *buf = nullptr;
    int size = 0;
    if (hv2_get_raw_raster_data(db, cvg, W, H, minx, maxy - H, minx + W, maxy, 1.0, 1.0, &buf, &size, nullptr,
                                HV2_PIXEL_DATAGRID) != 0 ||
        static_cast<size_t>(size) != W * H * bps) {
      std::fprintf(stderr, "coverage_window_probe: %s window %u,%u refused\n", k.name, w.col, w.row);
      ok = false;
      continue;
    }
    float *mask = nullptr;
    int mask_size = 0;
    if (hv2_build_shaded_relief_mask(db, cvg, 55.0, 1.0, W, H, minx, maxy - H, minx + W, maxy, 1.0, 1.0, &mask,
                                     &mask_size) != 0 ||
        static_cast<size_t>(mask_size) != W * H * sizeof(float)) {
      std::fprintf(stderr, "coverage_window_probe: %s relief %u,%u refused\n", k.name, w.col, w.row);
      ok = false;
      std::free(buf);
      continue;
    }
    const std::string file = std::string(k.name) + "." + std::to_string(n) + ".win",
                      relief = std::string(k.name) + "." + std::to_string(n) + ".relief";
    ok = save(file, buf, static_cast<size_t>(size)) && ok;
    ok = save(relief, mask, static_cast<size_t>(mask_size)) && ok;
    std::fprintf(list, "WIN %s %u %u %g %g %u %u %s %s\n", k.name, w.col, w.row, w.fx, w.fy, W, H, file.c_str(),
                 relief.c_str());
    std::free(buf);
    std::free(mask);
    // Counts only windows that were read in full, so the file numbers have no gaps; windows.txt
    // ties each number to its window.
    n++;
  }
  hv2_destroy_coverage(cvg);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: coverage_window_probe <output folder>\n");
    return 2;
  }
  g_dir = argv[1];
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()", nullptr, nullptr,
               nullptr);
  // fopen does not create the folder; if it is missing, list stays null, no coverage is built and
  // the exit status is 1.
  FILE *list = std::fopen((g_dir + "/windows.txt").c_str(), "w");
  bool ok = list != nullptr;
  for (const covtest::Kind &k : covtest::kinds())
    if (list != nullptr && k.pixel == HV2_PIXEL_DATAGRID) ok = coverage(db, k, list) && ok;
  if (list) std::fclose(list);
  // The connection was set up with the cache, so it is closed before the cache is released.
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return ok ? 0 : 1;
}
