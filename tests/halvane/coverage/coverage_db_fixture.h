// A coverage database for the reading tests: a connection with the spatial metadata and the
// coverage catalogue, one coverage created in it, and its levels and tiles stored with the tile
// encoder and plain INSERTs.
#ifndef TESTS_HALVANE_COVERAGE_DB_FIXTURE_H
#define TESTS_HALVANE_COVERAGE_DB_FIXTURE_H

#include <cstdlib>
#include <string>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "coverage_test_util.h"

namespace covtest {

struct CoverageDb : metadata_test::Connection {
  unsigned tile_size = 256;  // of the coverage and of the tiles stored
  int srid = 4326;
  CoverageDb() {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    exec("SELECT CreateRasterCoveragesTable()");
  }
  ~CoverageDb() { hv2_destroy_coverage(cvg); }
  hv2_coverage *cvg = nullptr;
  std::string name;

  void create(const covtest::Kind &k, unsigned char comp, const hv2_pixel *nd = nullptr,
              const hv2_palette *pal = nullptr, int coverage_srid = 4326) {
    name = k.name;
    srid = coverage_srid;
    // A coverage without a no-data pixel exists only in a database of the older register.
    if (nd == nullptr) {
      ASSERT_EQ(covtest::legacy_register(db), "");
    }
    ASSERT_EQ(hv2_create_dbms_coverage(db, k.name, k.sample, k.pixel, k.bands, comp, 100, tile_size, tile_size, srid,
                                       1.0, 1.0, nd, pal),
              0);
  }
  void open() { cvg = hv2_create_coverage_from_dbms(db, name.c_str()); }
  void level(int lvl, double res) {
    exec("INSERT INTO \"" + name + "_levels\" (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (" +
         std::to_string(lvl) + ", " + std::to_string(res) + ", " + std::to_string(res) + ")");
  }
  // Stores one tile whose north-west corner is (minx, maxy) at the level's resolution, in the
  // section given (none: a coverage-wide tile).
  void tile(long long id, int lvl, double res, double minx, double maxy, hv2_raster *r, unsigned char comp,
            long long section = -1) {
    unsigned char *odd = nullptr, *even = nullptr;
    int odd_size = 0, even_size = 0;
    ASSERT_EQ(hv2_raster_encode(r, comp, &odd, &odd_size, &even, &even_size, 100, 1), 0);
    char *sql = sqlite3_mprintf(
        "INSERT INTO \"%w_tiles\" (tile_id, pyramid_level, section_id, geometry) VALUES (%lld, %d, %s, "
        "BuildMbr(%.17g, %.17g, %.17g, %.17g, %d))",
        name.c_str(), id, lvl, section < 0 ? "NULL" : std::to_string(section).c_str(), minx, maxy - tile_size * res,
        minx + tile_size * res, maxy, srid);
    exec(sql);
    sqlite3_free(sql);
    sqlite3_stmt *st = nullptr;
    const std::string ins = "INSERT INTO \"" + name +
                            "_tile_data\" (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)";
    ASSERT_EQ(sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_blob(st, 2, odd, odd_size, SQLITE_TRANSIENT);
    if (even != nullptr) sqlite3_bind_blob(st, 3, even, even_size, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    std::free(odd);
    std::free(even);
  }
};


}  // namespace covtest

#endif
