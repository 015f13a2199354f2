// Builds shaded-relief masks from a FLOAT elevation coverage and prints the elevations and the
// masks for an independent check: "GRID w h x0 y0" with the stored values, then per request
// "MASK factor scale col row w h" with the mask values.
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage_test_util.h"
#include "quorvex/quorvex.h"

namespace {

// Writes a space and the shortest text that reads back as the same double. to_chars adds no
// terminator, so the length comes from r.ptr and is passed to %.*s. Floats are widened on the way
// in: a stored 0.1f appears as 0.10000000149011612, which keeps its full value.
void print_num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::printf(" %.*s", static_cast<int>(r.ptr - buf), buf);
}

}  // namespace

int main() {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()", nullptr, nullptr,
               nullptr);
  const unsigned n = 256;
  // Left and upper edge of the grid. Pixels are 1 unit wide and rows run downwards, so the 256 x
  // 256 grid spans x 10 to 266 and y -206 to 50.
  const double x0 = 10, y1 = 50;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(nd, -9999.0f);
  if (hv2_create_dbms_coverage(db, "dem", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, 100, n, n,
                               4326, 1.0, 1.0, nd, nullptr) != 0) {
    std::printf("ERROR coverage\n");
    return 1;
  }
  sqlite3_exec(db, "INSERT INTO dem_levels (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 1.0, 1.0)",
               nullptr, nullptr, nullptr);
  std::vector<float> z(n * n);
  for (unsigned r = 0; r < n; r++)
    for (unsigned c = 0; c < n; c++)
      z[r * n + c] = static_cast<float>(50.0 * std::sin(c / 17.0) + 30.0 * std::cos(r / 11.0) + 0.5 * c);
  // The positions run from row 40, column 60 to row 73, column 137 in steps of 3 rows and 7
  // columns. Nine of the twelve lie in the first request's window (columns 20 to 119, rows 30 to
  // 109); the other two windows hold none.
  for (unsigned i = 0; i < 12; i++) z[(40 + i * 3) * n + 60 + i * 7] = -9999.0f;  // scattered no-data
  std::vector<unsigned char> px(z.size() * 4);
  std::memcpy(px.data(), z.data(), px.size());
  const covtest::Kind k{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1};
  hv2_raster *tile = covtest::make_raster(k, n, n, px, nullptr);
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  hv2_raster_encode(tile, HV2_COMPRESSION_DEFLATE, &odd, &odd_size, &even, &even_size, 100, 1);
  hv2_destroy_raster(tile);
  // The tile_id 1 is repeated in the dem_tile_data insert below, which ties the pixels to this
  // footprint.
  char *sql = sqlite3_mprintf(
      "INSERT INTO dem_tiles (tile_id, pyramid_level, section_id, geometry) VALUES (1, 0, NULL, "
      "BuildMbr(%.17g, %.17g, %.17g, %.17g, 4326))",
      x0, y1 - n, x0 + n, y1);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO dem_tile_data (tile_id, tile_data_odd, tile_data_even) VALUES (1, ?, ?)", -1, &st,
                     nullptr);
  sqlite3_bind_blob(st, 1, odd, odd_size, SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, 2, even, even_size, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) {
    std::printf("ERROR tile %s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_finalize(st);
  std::free(odd);
  std::free(even);
  hv2_coverage *cvg = hv2_create_coverage_from_dbms(db, "dem");

  std::printf("GRID %u %u", n, n);
  for (float v : z) print_num(v);
  std::printf("\n");
  // The second window ends exactly at the grid's lower right corner (200 + 56 = 256, 190 + 66 =
  // 256) and the third starts at its upper left one, so both lack neighbouring pixels on two
  // sides.
  struct Request {
    double factor, scale;
    int col, row;
    unsigned w, h;
  } requests[] = {{55, 1, 20, 30, 100, 80}, {110, 1, 200, 190, 56, 66}, {55, 11.112, 0, 0, 40, 30}};
  for (const Request &q : requests) {
    float *mask = nullptr;
    int size = 0;
    const double minx = x0 + q.col, maxy = y1 - q.row;
    // size counts bytes, four per float: the first request must give 100 * 80 * 4 = 32000. The
    // check also keeps the print loop below inside the buffer.
    if (hv2_build_shaded_relief_mask(db, cvg, q.factor, q.scale, q.w, q.h, minx, maxy - q.h, minx + q.w, maxy, 1.0, 1.0,
                                     &mask, &size) != 0 ||
        size != static_cast<int>(q.w * q.h * 4)) {
      std::printf("ERROR mask\n");
      return 1;
    }
    std::printf("MASK");
    print_num(q.factor);
    print_num(q.scale);
    std::printf(" %d %d %u %u", q.col, q.row, q.w, q.h);
    for (unsigned i = 0; i < q.w * q.h; i++) print_num(mask[i]);
    std::printf("\n");
    std::free(mask);
  }
  hv2_destroy_coverage(cvg);
  hv2_destroy_pixel(nd);
  // The cache was handed to quorvex_init_ex together with db, so it is released only after db is
  // closed.
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return 0;
}
