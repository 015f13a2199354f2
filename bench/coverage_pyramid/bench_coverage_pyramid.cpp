// Pyramids of a 4096 x 4096 RGB coverage (256 JPEG tiles of 256 x 256 in an in-memory
// database) against PIL's reduce over the same image saved as one JPEG: the section pyramid
// (levels at 1:8 and 1:64) and the coverage-wide pyramid at scale 1 (1:2 up to 1:64, where the builder stops). Both sides
// decode JPEG, reduce and encode every level as JPEG at quality 80; ours also stores the tiles.
// Every step of the setup and every timed build is checked: the benchmark exits non-zero when
// any of them failed, and a comparison whose build failed prints no ratio. After the timed rounds
// every stored level is read back, tile by tile, and compared with PIL's reduction of the same
// level: its mean error may exceed the JPEG error of PIL's own encoding of that level by a fifth
// plus a quarter of a level (the two base decodings differ, and each coverage-wide level is
// reduced from the JPEG-stored level below it).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "bench/sqlite_calls.h"
#include "halvane/codecs/codecs.h"
#include "halvane/coverage/coverage.h"
#include "quorvex/quorvex.h"

namespace {

constexpr unsigned kSide = 4096, kTile = 256;

bool exec(sqlite3 *db, const std::string &sql) { return benchsql::Exec(db, sql); }

// The builders report progress on standard output: kept out of the benchmark's own lines.
template <typename F>
int quietly(F &&work) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  const int rc = work();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return rc;
}

bool fail(const char *what) {
  std::fprintf(stderr, "bench_coverage_pyramid: %s\n", what);
  return false;
}

// The base level: the JPEG tiles of the image in one section.
bool store_base(sqlite3 *db, const std::vector<unsigned char> &image) {
  // White, which the image never holds (no sample above 249), as the no-data pixel.
  hv2_pixel *white = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(white, b, 255);
  const int created = hv2_create_dbms_coverage(db, "bench", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG,
                                               80, kTile, kTile, 4326, 1.0, 1.0, white, nullptr);
  hv2_destroy_pixel(white);
  if (created != 0) return fail("the coverage could not be created");
  if (!exec(db, "BEGIN") || !exec(db, "INSERT INTO bench_levels VALUES (0, 1, 1, 2, 2, 4, 4, 8, 8)")) return false;
  char *sql = sqlite3_mprintf(
      "INSERT INTO bench_sections (section_name, width, height, geometry) VALUES ('base', %u, %u, "
      "BuildMbr(0, 0, %u, %u, 4326))",
      kSide, kSide, kSide, kSide);
  const bool section = exec(db, sql);
  sqlite3_free(sql);
  if (!section) return false;
  sqlite3_stmt *data = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO bench_tile_data (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)",
                         -1, &data, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  bool ok = true;
  for (unsigned ty = 0; ty < kSide / kTile && ok; ty++)
    for (unsigned tx = 0; tx < kSide / kTile && ok; tx++) {
      auto *px = static_cast<unsigned char *>(std::malloc(kTile * kTile * 3));
      for (unsigned r = 0; r < kTile; r++)
        std::memcpy(px + r * kTile * 3, &image[((static_cast<size_t>(ty) * kTile + r) * kSide + tx * kTile) * 3],
                    kTile * 3);
      hv2_raster *raster = hv2_create_raster(kTile, kTile, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, px, kTile * kTile * 3,
                                             nullptr, nullptr, 0, nullptr);
      if (raster == nullptr) {
        std::free(px);
        ok = fail("a base tile could not be made");
        break;
      }
      unsigned char *odd = nullptr, *even = nullptr;
      int odd_size = 0, even_size = 0;
      const int encoded = hv2_raster_encode(raster, HV2_COMPRESSION_JPEG, &odd, &odd_size, &even, &even_size, 80, 1);
      hv2_destroy_raster(raster);
      if (encoded != 0) {
        ok = fail("a base tile could not be encoded");
        break;
      }
      sql = sqlite3_mprintf(
          "INSERT INTO bench_tiles (tile_id, pyramid_level, section_id, geometry) VALUES (NULL, 0, 1, "
          "BuildMbr(%u, %u, %u, %u, 4326))",
          tx * kTile, kSide - (ty + 1) * kTile, (tx + 1) * kTile, kSide - ty * kTile);
      ok = exec(db, sql);
      sqlite3_free(sql);
      if (!ok) {
        std::free(odd);
        std::free(even);
        break;
      }
      sqlite3_reset(data);
      sqlite3_bind_int64(data, 1, sqlite3_last_insert_rowid(db));
      sqlite3_bind_blob(data, 2, odd, odd_size, free);
      if (even != nullptr)
        sqlite3_bind_blob(data, 3, even, even_size, free);
      else
        sqlite3_bind_null(data, 3);
      if (sqlite3_step(data) != SQLITE_DONE) ok = fail(sqlite3_errmsg(db));
    }
  sqlite3_finalize(data);
  if (!ok) return false;
  sql = sqlite3_mprintf(
      "UPDATE raster_coverages SET extent_minx = 0, extent_miny = 0, extent_maxx = %u, extent_maxy = %u", kSide, kSide);
  const bool extent = exec(db, sql);
  sqlite3_free(sql);
  return extent && exec(db, "COMMIT");
}

// The pixel size of a level as the levels table records it, or 0.
double level_resolution(sqlite3 *db, int level) {
  sqlite3_stmt *q = nullptr;
  double res = 0;
  if (sqlite3_prepare_v2(db, "SELECT x_resolution_1_1 FROM bench_levels WHERE pyramid_level = ?", -1, &q, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_int(q, 1, level);
    if (sqlite3_step(q) == SQLITE_ROW) res = sqlite3_column_double(q, 0);
  }
  sqlite3_finalize(q);
  return res;
}

// The pixels of one stored level, assembled from its tiles; its side and pixel size.
bool read_level(sqlite3 *db, int level, std::vector<unsigned char> &out, unsigned &side, double &res) {
  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  char *sql = sqlite3_mprintf(
      "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry), MbrMaxX(geometry) FROM bench_tiles WHERE pyramid_level "
      "= %d",
      level);
  const bool prepared = sqlite3_prepare_v2(db, sql, -1, &tiles, nullptr) == SQLITE_OK &&
                        sqlite3_prepare_v2(db,
                                           "SELECT tile_data_odd, tile_data_even FROM bench_tile_data WHERE "
                                           "tile_id = ?",
                                           -1, &data, nullptr) == SQLITE_OK;
  sqlite3_free(sql);
  bool ok = prepared;
  int count = 0;
  while (ok && sqlite3_step(tiles) == SQLITE_ROW) {
    hv2_raster *tile = hv2_load_tile_raster(data, sqlite3_column_int64(tiles, 0));
    unsigned w = 0, h = 0;
    int size = 0;
    const unsigned char *px = tile ? hv2_get_raster_pixels(tile, &size) : nullptr;
    if (px == nullptr || hv2_get_raster_size(tile, &w, &h) != 0 || size != static_cast<int>(w * h * 3)) {
      hv2_destroy_raster(tile);
      ok = false;
      break;
    }
    const double minx = sqlite3_column_double(tiles, 1), maxy = sqlite3_column_double(tiles, 2),
                 maxx = sqlite3_column_double(tiles, 3);
    if (count++ == 0) {
      res = level_resolution(db, level);
      if (res <= 0) res = (maxx - minx) / w;
      side = static_cast<unsigned>(std::lround(kSide / res));
      out.assign(static_cast<size_t>(side) * side * 3, 0);
    }
    const long x0 = std::lround(minx / res), y0 = std::lround((kSide - maxy) / res);
    for (unsigned r = 0; r < h; r++) {
      const long y = y0 + r;
      if (y < 0 || y >= static_cast<long>(side) || x0 < 0 || x0 >= static_cast<long>(side)) continue;
      const size_t n = std::min<size_t>(w, side - static_cast<size_t>(x0)) * 3;
      std::memcpy(&out[(static_cast<size_t>(y) * side + static_cast<size_t>(x0)) * 3], px + r * w * 3, n);
    }
    hv2_destroy_raster(tile);
  }
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
  return ok && count > 0;
}

// Every stored level above the base against the peer's level of the same pixel size.
void check_levels(sqlite3 *db, benchcmp::PeerProcess &pil, const std::vector<int> &factors, const std::string &dir) {
  int product = 1;
  for (size_t k = 0; k < factors.size(); k++) {
    product *= factors[k];
    // The stored level of this pixel size: the one whose tiles cover `product` base pixels each.
    int level = -1;
    for (int l = 1; l <= 16 && level < 0; l++) {
      std::vector<unsigned char> px;
      unsigned side = 0;
      double res = 0;
      if (read_level(db, l, px, side, res) && std::lround(res) == product) {
        level = l;
        const std::string raw = dir + "/level.rgb";
        const std::string answer = pil.askLine(("level " + std::to_string(k + 1) + " " + raw).c_str());
        double peer_error = -1;
        unsigned pw = 0, ph = 0;
        if (!benchcmp::check(std::sscanf(answer.c_str(), "%lf %u %u", &peer_error, &pw, &ph) == 3 && pw == side &&
                                 ph == side,
                             "1:" + std::to_string(product) + ": PIL's level is not " + std::to_string(side) +
                                 " pixels wide (" + answer + ")"))
          continue;
        std::vector<unsigned char> peer(px.size());
        FILE *f = std::fopen(raw.c_str(), "rb");
        const bool read = f && std::fread(peer.data(), 1, peer.size(), f) == peer.size();
        if (f) std::fclose(f);
        std::remove(raw.c_str());
        const benchcmp::Difference d = benchcmp::difference(px, peer);
        // The coverage-wide pyramid reduces each level from the one below as stored (JPEG), PIL
        // from exact pixels: a fifth more error is allowed for that.
        const double allowed = peer_error * 1.2 + 0.25;
        std::printf(
            "  check level 1:%d (%ux%u): mean error %.3f against PIL's reduction (allowed %.3f: PIL's own "
            "JPEG %.3f)\n",
            product, side, side, d.mean, allowed, peer_error);
        benchcmp::check(read && d.sameSize && d.mean <= allowed,
                        "1:" + std::to_string(product) + ": mean error " + std::to_string(d.mean));
      }
    }
    benchcmp::check(level > 0, "no stored level of 1:" + std::to_string(product));
  }
}

}  // namespace

int main() {
  // A smooth image with some noise, the same for both sides.
  std::vector<unsigned char> image(static_cast<size_t>(kSide) * kSide * 3);
  unsigned seed = 12345;
  for (unsigned y = 0; y < kSide; y++)
    for (unsigned x = 0; x < kSide; x++)
      for (unsigned b = 0; b < 3; b++) {
        seed = seed * 1103515245u + 12345u;
        const double v = 0.5 + 0.45 * std::sin((x + 97.0 * b) / 211.0) * std::cos((y + 31.0 * b) / 157.0);
        image[(static_cast<size_t>(y) * kSide + x) * 3 + b] =
            static_cast<unsigned char>(std::min(255.0, v * 230 + (seed >> 27)));
      }
  benchsql::QuorvexDb connection;
  sqlite3 *db = connection.db;
  if (!exec(db, "PRAGMA foreign_keys = 1") || !exec(db, "SELECT InitSpatialMetaData(1, 'WGS84')") ||
      !exec(db, "SELECT CreateRasterCoveragesTable()") || !store_base(db, image))
    return 1;

  // The peers' input: the same pixels as one JPEG at quality 80.
  const benchcmp::ScratchDir scratch("bench_coverage_pyramid");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string jpeg_path = dir + "/base.jpg";
  {
    auto *px = static_cast<unsigned char *>(std::malloc(image.size()));
    std::memcpy(px, image.data(), image.size());
    hv2_raster *raster = hv2_create_raster(kSide, kSide, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, px,
                                           static_cast<int>(image.size()), nullptr, nullptr, 0, nullptr);
    unsigned char *jpeg = nullptr;
    int size = 0;
    if (raster == nullptr || hv2_encode_raster_jpeg(raster, &jpeg, &size, 80) != 0 ||
        hv2_save_file(jpeg_path.c_str(), jpeg, size) != 0)
      return 1;
    std::free(jpeg);
    hv2_destroy_raster(raster);
  }
  std::vector<unsigned char>().swap(image);

  struct Case {
    const char *what;
    std::vector<int> factors;  // the step of each level
    bool monolithic;
  };
  const Case cases[] = {
      {"section pyramid of 4096x4096 RGB (levels 1:8, 1:64)", {8, 8}, false},
      {"coverage-wide pyramid of 4096x4096 RGB, scale 1 (1:2 .. 1:64)", {2, 2, 2, 2, 2, 2}, true},
  };
  int failures = 0;
  for (const Case &c : cases) {
    bool built = true;
    const auto ours = [&] {
      int rc = exec(db, "BEGIN") ? 0 : -1;
      if (rc == 0)
        rc = quietly([&] {
          return c.monolithic ? hv2_build_monolithic_pyramid(db, "bench", 1)
                              : hv2_build_section_pyramid(db, "bench", "base", 1);
        });
      if (!exec(db, "COMMIT")) rc = -1;
      if (rc != 0) built = false;
    };
    std::vector<std::string> args = {"/usr/bin/python3", std::string(PYRAMID_BENCH_DIR) + "/pil_pyramid.py", jpeg_path};
    for (int f : c.factors) args.push_back(std::to_string(f));
    benchcmp::PeerProcess pil(args);
    const benchcmp::Pair p = benchcmp::interleave([&] { return benchcmp::seconds(ours); },
                                                  [&] { return pil.ok() ? pil.run() : -1.0; }, benchcmp::kRounds);
    if (!built) {
      std::printf("ours/peer   n/a  %s | our build failed\n", c.what);
      failures++;
      continue;
    }
    if (p.peer_failed) failures++;
    check_levels(db, pil, c.factors, dir);
    benchcmp::report(c.what, "PIL reduce", p);
  }
  return failures == 0 ? benchcmp::exitStatus() : 1;
}
