// Fills RGB, GRAYSCALE and MONOCHROME coverages from a WMS server through the viewer's client
// and the tile loader, then reads every section back: one JSON line per fetched tile (its
// GetMap URL) and per coverage (the raw file of the section read back).
//   wms_loader_probe <service url> <layer> <folder>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/coverage.h"
#include "halvane/wms/wms.h"
#include "quorvex/quorvex.h"

namespace {

// The section is deliberately no multiple of the tile: 640 x 384 needs 3 columns and 2 rows, and
// the last of each reach past its edge.
constexpr unsigned kTile = 256, kWidth = 640, kHeight = 384;
// 10 / 256 is 0.0390625, which a double holds exactly, so a tile spans exactly 10 degrees and its
// corners carry no rounding error.
constexpr double kRes = 10.0 / kTile, kMinx = -20.0, kMaxy = 60.0;
// 640 pixels are 25 degrees and 384 are 15, so the section ends at 5 in the east and 45 in the
// south.
constexpr double kMaxx = kMinx + kWidth * kRes, kMiny = kMaxy - kHeight * kRes;

// Creates one coverage, fills its single section tile by tile and writes the pixels read back to
// dir/name.raw. False means that some step failed.
bool load(sqlite3 *db, const char *url, const char *layer, const char *name, unsigned char pixel,
          unsigned char compression, const std::string &dir) {
  const unsigned char bands = pixel == HV2_PIXEL_RGB ? 3 : 1;
  const unsigned char sample = pixel == HV2_PIXEL_MONOCHROME ? HV2_SAMPLE_1_BIT : HV2_SAMPLE_UINT8;
  // The loader takes its no-data pixel from the record (none here), never from the coverage.
  hv2_pixel *nd = covtest::any_nodata(sample, pixel, bands);
  const int created = hv2_create_dbms_coverage(db, name, sample, pixel, bands, compression, 100, kTile, kTile, 4326,
                                               kRes, kRes, nd, nullptr);
  hv2_destroy_pixel(nd);
  if (created != 0) return false;
  hv2_coverage *cvg = hv2_create_coverage_from_dbms(db, name);
  hv2_section_statements st{};
  // Success is 1 here, as it is for the tile loader and the statistics update; creating, updating
  // and reading a coverage report it as 0.
  if (cvg == nullptr || hv2_prepare_section_statements(db, name, &st) != 1) return false;
  // Value-initialised, so each field not assigned below stays zero or null, the no-data pixel
  // among them.
  hv2_wms_tile_loader rec{};
  rec.handle = db;
  rec.coverage = cvg;
  rec.section_name = "loopback";
  rec.section_width = kWidth;
  rec.section_height = kHeight;
  rec.srid = 4326;
  rec.section_minx = kMinx, rec.section_miny = kMiny, rec.section_maxx = kMaxx, rec.section_maxy = kMaxy;
  rec.sample_type = sample;
  rec.num_bands = bands;
  rec.compression = compression;
  rec.x_res = rec.y_res = kRes;
  rec.tile_width = rec.tile_height = kTile;
  // The record only borrows these statements from st, which must stay prepared until the last tile
  // is loaded.
  rec.section_insert = st.section_insert;
  rec.level_insert = st.level_insert;
  rec.tile_insert = st.tile_insert;
  rec.tile_data_insert = st.tile_data_insert;
  // These three carry state from tile to tile: each loader call gets their addresses, and the
  // statistics update after the loop uses the section id and the totals. Resetting them inside the
  // loop would break that link.
  int first = 1;
  hv2_raster_statistics *stats = nullptr;
  int64_t section = 0;
  bool ok = true;
  for (unsigned row = 0; row < kHeight && ok; row += kTile)
    for (unsigned col = 0; col < kWidth && ok; col += kTile) {
      // The tile at col 512, row 256 starts at 0 east, 50 north and runs to 10 and 40, past the
      // section's 5 and 45. Whole tiles are requested even there.
      const double minx = kMinx + col * kRes, maxy = kMaxy - row * kRes;
      const double maxx = minx + kTile * kRes, miny = maxy - kTile * kRes;
      char *error = nullptr;
      unsigned char *rgba = hv2_get_wms_map(nullptr, url, nullptr, "1.1.1", layer, "EPSG:4326", 0, minx, miny, maxx,
                                            maxy, kTile, kTile, "", "image/png", 1, 0, &error);
      if (rgba == nullptr) {
        std::fprintf(stderr, "GetMap failed: %s\n", error ? error : "?");
        std::free(error);
        ok = false;
        // Leaves only the inner loop; the cleared ok ends the outer one.
        break;
      }
      unsigned char *image = rgba;
      if (pixel == HV2_PIXEL_RGB) {  // 3 bytes a pixel for RGB coverages
        image = static_cast<unsigned char *>(std::malloc(kTile * kTile * 3));
        // Copies red, green and blue and drops the fourth byte. The other pixel types hand over
        // the four-byte buffer as it came.
        for (unsigned i = 0; i < kTile * kTile; i++) std::memcpy(image + 3 * i, rgba + 4 * i, 3);
        std::free(rgba);
      }
      // Built from the same values as the request above, so the printed URL describes the tile
      // just fetched. Its text is released with sqlite3_free, unlike the malloc'ed image.
      char *req = hv2_build_wms_map_url(url, "1.1.1", layer, "EPSG:4326", 0, minx, miny, maxx, maxy, kTile, kTile, "",
                                        "image/png", 1);
      std::printf("{\"coverage\": \"%s\", \"tile\": \"%s\", \"col\": %u, \"row\": %u}\n", name, req, col, row);
      sqlite3_free(req);
      rec.image = image;
      rec.tile_minx = minx;
      rec.tile_maxy = maxy;
      // The buffer passes to the loader, and a null rec.image afterwards is checked as the sign
      // that it was taken. This function does not free it.
      ok = hv2_load_wms_tile(&rec, &first, &stats, &section) == 1 && rec.image == nullptr;
    }
  // Skipped once a tile has failed, while the two releases below run either way. It still needs
  // section_update, so the statements are finalized after it.
  ok = ok && hv2_update_section_statistics(db, stats, section, st.section_update) == 1;
  hv2_destroy_raster_statistics(stats);
  hv2_finalize_section_statements(&st);
  ok = ok && hv2_update_dbms_coverage(db, name) == 0;
  unsigned char *buf = nullptr;
  int size = 0;
  // Asks for the section's own 640 x 384 window, so the parts of the edge tiles outside it are not
  // in the raw file.
  ok = ok && hv2_get_raw_raster_data(db, cvg, kWidth, kHeight, kMinx, kMiny, kMaxx, kMaxy, kRes, kRes, &buf, &size,
                                     nullptr, pixel) == 0;
  if (ok) {
    const std::string path = dir + "/" + name + ".raw";
    FILE *f = std::fopen(path.c_str(), "wb");
    ok = f != nullptr && std::fwrite(buf, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // fclose stands first so that it runs even after a short write; a failure while flushing
    // counts as well.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    std::printf("{\"coverage\": \"%s\", \"raw\": \"%s\", \"width\": %u, \"height\": %u, \"bands\": %u}\n", name,
                path.c_str(), kWidth, kHeight, bands);
  }
  std::free(buf);
  hv2_destroy_coverage(cvg);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wms_loader_probe <service url> <layer> <folder>\n");
    return 2;
  }
  sqlite3 *db = nullptr;
  // The database lives in memory and vanishes on close; only the raw files and the printed lines
  // remain.
  sqlite3_open(":memory:", &db);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()", nullptr, nullptr,
               nullptr);
  // The && chain stops at the first coverage that fails. CCITT fax group 4 codes bilevel images,
  // so it goes with the monochrome coverage only.
  const bool ok = load(db, argv[1], argv[2], "wms_rgb", HV2_PIXEL_RGB, HV2_COMPRESSION_PNG, argv[3]) &&
                  load(db, argv[1], argv[2], "wms_gray", HV2_PIXEL_GRAYSCALE, HV2_COMPRESSION_PNG, argv[3]) &&
                  load(db, argv[1], argv[2], "wms_mono", HV2_PIXEL_MONOCHROME, HV2_COMPRESSION_CCITTFAX4, argv[3]);
  // The message belongs to the connection, so it is printed before the close.
  if (!ok) std::fprintf(stderr, "load failed: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  // Exit code 1 means a failed load, and 2 above means wrong arguments.
  return ok ? 0 : 1;
}
