// Importing into a coverage and reading ASCII grids, against peers doing the same work in the same run:
//  - an 8192 x 8192 RGB GeoTIFF imported into 256 x 256 tiles, uncompressed, against `tiffcp -t`
//    retiling the same file into uncompressed 256 x 256 tiles (neither side syncs its output to the
//    disk), once into a database of SQLite's default 4 KiB pages and once into one of 64 KiB pages; and into PNG tiles against PIL decoding
//    the file and encoding the whole image as PNG. Megapixels per second and the peak resident size
//    of each side (our import runs in a new process of this program that does nothing else, so is
//    measured like the peers); the same pixels stored in 256 x 256 tiles and in 512 strips of 16
//    rows against `tiffcp -t` of those files, since the first file is one strip that tiffcp
//    holds whole;
//  - a 4000 x 4000 ASCII grid read into 32-bit floats by the grid origin against numpy.loadtxt.
// The fixtures are written by make_fixtures.py (PIL, numpy.savetxt) into a temporary folder.
// Checks, untimed: after the rounds, the base tiles of our last import of each kind are read back
// and must hold PIL's decoding of the TIFF pixel for pixel, and so must the tiled file of one more
// (untimed) `tiffcp -t` run, decoded by PIL; the grid's cells, read through tiles of a FLOAT
// coverage, must equal numpy.loadtxt's.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/sqlite_calls.h"
#include "halvane/coverage/coverage.h"
#include "quorvex/quorvex.h"

extern char **environ;

namespace {

constexpr int kRounds = 5;
constexpr double kMegapixels = 8192.0 * 8192.0 / 1e6;

struct Run {
  double seconds = -1;
  double maxrss_kib = 0;
};

// Waits for the child and reads its own peak resident size.
Run wait_child(pid_t pid, std::chrono::steady_clock::time_point t0) {
  int status = 0;
  rusage ru{};
  Run r;
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.maxrss_kib = static_cast<double>(ru.ru_maxrss);
  return r;
}

Run spawn(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // tiffcp's notes on GeoTIFF tags
  pid_t pid = -1;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  return wait_child(pid, t0);
}

// Linux carries the peak resident size of the memory a process leaves at exec into the new
// program's own figure, and a spawned child starts in this process's memory (posix_spawn shares
// it until the exec): a child of this benchmark, which holds the 201 MB reference image, would
// report at least that. So each measured program is started by a fresh copy of this program
// (`--measure`, small when it forks), and that copy hands back the program's own peak.
int measure(const char *out, char **argv) {
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return 2;
  FILE *f = std::fopen(out, "w");
  if (f == nullptr) return 2;
  std::fprintf(f, "%ld\n", ru.ru_maxrss);
  if (std::fclose(f) != 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// `argv` run alone: the time from its start to its end, and its own peak resident size.
Run spawn_alone(const std::string &dir, const std::vector<std::string> &argv) {
  const std::string out = dir + "/maxrss.txt";
  std::vector<std::string> all{"/proc/self/exe", "--measure", out};
  all.insert(all.end(), argv.begin(), argv.end());
  Run r = spawn(all);
  FILE *f = std::fopen(out.c_str(), "r");
  long kib = -1;
  if (f == nullptr || std::fscanf(f, "%ld", &kib) != 1 || kib <= 0) r.seconds = -1;
  if (f != nullptr) std::fclose(f);
  unlink(out.c_str());
  r.maxrss_kib = static_cast<double>(kib);
  return r;
}

using Connection = benchsql::QuorvexDb;

bool copy_file(const std::string &from, const std::string &to) {
  FILE *in = std::fopen(from.c_str(), "rb");
  FILE *out = std::fopen(to.c_str(), "wb");
  bool ok = in && out;
  std::vector<char> buf(1 << 20);
  size_t n;
  while (ok && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) ok = std::fwrite(buf.data(), 1, n, out) == n;
  if (in) std::fclose(in);
  if (out) ok = std::fclose(out) == 0 && ok;
  return ok;
}

// One import into the database `db`, in the process that runs it: what a program that only
// imports does.
int import_here(const char *db, const char *image, const char *coverage) {
  if (!std::freopen("/dev/null", "w", stdout)) return 3;
  int rc = -1;
  {
    Connection c(db);
    // The peers write their files without syncing them: neither does the database here, so that
    // both sides do the same work of the CPU and leave the disk to the system.
    hv2_coverage *cov = sqlite3_exec(c.db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK
                            ? hv2_create_coverage_from_dbms(c.db, coverage)
                            : nullptr;
    if (cov != nullptr) rc = hv2_import_section_file(c.db, image, cov, 0, 0, 0);
    hv2_destroy_coverage(cov);
  }
  std::fflush(stdout);
  return rc == 0 ? 0 : 1;
}

// One import into a fresh copy of the template database (the copy is not timed), in a new process
// of this program started afresh (exec, not fork), so that its peak resident size counts only what
// the import holds, as the peers' count theirs (spawn_alone).
Run import_in_child(const std::string &dir, const char *coverage, const std::string &template_name = "template",
                    const std::string &image = "image.tif") {
  const std::string db = dir + "/run.sqlite";
  if (!copy_file(dir + "/" + template_name + ".sqlite", db)) return {};
  return spawn_alone(dir, {"/proc/self/exe", "--import", db, dir + "/" + image, coverage});
}

struct Side {
  std::vector<double> seconds;
  double maxrss_kib = 0;
  bool failed = false;
  void add(const Run &r) {
    if (r.seconds < 0) failed = true;
    seconds.push_back(r.seconds);
    if (r.maxrss_kib > maxrss_kib) maxrss_kib = r.maxrss_kib;
  }
};

std::vector<unsigned char> read_bytes(const std::string &path, size_t size) {
  std::vector<unsigned char> v(size);
  FILE *f = std::fopen(path.c_str(), "rb");
  const bool ok = f && std::fread(v.data(), 1, size, f) == size && std::fgetc(f) == EOF;
  if (f) std::fclose(f);
  if (!ok) v.clear();
  return v;
}

// The base level of `coverage` in the database of the last import, as 8192 x 8192 RGB.
std::vector<unsigned char> stored_rgb(const std::string &db_path, const std::string &coverage) {
  constexpr unsigned kSide = 8192;
  std::vector<unsigned char> out(static_cast<size_t>(kSide) * kSide * 3, 0);
  Connection c(db_path);
  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  const std::string sql =
      "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry), MbrMaxX(geometry), (SELECT "
      "Min(MbrMinX(geometry)) FROM \"" +
      coverage + "_tiles\"), (SELECT Max(MbrMaxY(geometry)) FROM \"" + coverage + "_tiles\") FROM \"" + coverage +
      "_tiles\" WHERE pyramid_level = 0";
  const std::string data_sql = "SELECT tile_data_odd, tile_data_even FROM \"" + coverage +
                               "_tile_data\" WHERE tile_id = ?";
  bool ok = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &tiles, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(c.db, data_sql.c_str(), -1, &data, nullptr) == SQLITE_OK;
  long covered = 0;
  while (ok && sqlite3_step(tiles) == SQLITE_ROW) {
    hv2_raster *tile = hv2_load_tile_raster(data, sqlite3_column_int64(tiles, 0));
    unsigned w = 0, h = 0;
    int size = 0;
    const unsigned char *px = tile ? hv2_get_raster_pixels(tile, &size) : nullptr;
    ok = px != nullptr && hv2_get_raster_size(tile, &w, &h) == 0 && size == static_cast<int>(w * h * 3);
    const double res = ok ? (sqlite3_column_double(tiles, 3) - sqlite3_column_double(tiles, 1)) / w : 0;
    const long x0 = ok ? std::lround((sqlite3_column_double(tiles, 1) - sqlite3_column_double(tiles, 4)) / res) : -1;
    const long y0 = ok ? std::lround((sqlite3_column_double(tiles, 5) - sqlite3_column_double(tiles, 2)) / res) : -1;
    ok = ok && x0 >= 0 && y0 >= 0 && x0 < static_cast<long>(kSide) && y0 < static_cast<long>(kSide);
    for (unsigned r = 0; ok && r < h && y0 + r < kSide; r++) {
      const size_t n = std::min<size_t>(w, kSide - static_cast<size_t>(x0)) * 3;
      std::memcpy(&out[((static_cast<size_t>(y0) + r) * kSide + static_cast<size_t>(x0)) * 3], px + r * w * 3, n);
      covered += static_cast<long>(n / 3);
    }
    hv2_destroy_raster(tile);
  }
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
  if (!ok || covered != static_cast<long>(kSide) * kSide) out.clear();
  return out;
}

void check_import(const std::string &dir, const char *coverage, const std::vector<unsigned char> &want) {
  const std::vector<unsigned char> got = stored_rgb(dir + "/run.sqlite", coverage);
  const benchcmp::Difference d = benchcmp::difference(got, want);
  std::printf("  check %s: stored base tiles %s PIL's decoding of the TIFF\n", coverage,
              d.equal() && !want.empty() ? "identical to" : ("differ from (" + d.text() + ")").c_str());
  benchcmp::check(!want.empty() && d.equal(), std::string(coverage) + ": the stored pixels differ from PIL's: " +
                                                  (want.empty() ? "PIL wrote none" : d.text()));
}

// The peer's result: `tiffcp -t` run once more, untimed, and its tiled file decoded by PIL must
// hold PIL's decoding of the TIFF imported, as our stored tiles must (so both sides hold the
// same pixels).
void check_retiled(const std::string &dir, const std::string &here, const std::vector<unsigned char> &want,
                   const std::string &image = "image.tif") {
  const std::string tiled = dir + "/tiled.tif", rgb = dir + "/tiled.rgb";
  std::vector<unsigned char> got;
  if (spawn({"/usr/bin/tiffcp", "-t", "-w", "256", "-l", "256", dir + "/" + image, tiled}).seconds >= 0) {
    benchcmp::PeerProcess pil({"/usr/bin/python3", here + "/pil_peer.py", tiled});
    if (pil.askLine(("rgb " + rgb).c_str()) == "ok") got = read_bytes(rgb, static_cast<size_t>(8192) * 8192 * 3);
  }
  unlink(rgb.c_str());
  unlink(tiled.c_str());
  const benchcmp::Difference d = benchcmp::difference(got, want);
  const bool same = !got.empty() && !want.empty() && d.equal();
  std::printf("  check tiffcp -t: its tiles %s PIL's decoding of the TIFF\n",
              same          ? "identical to"
              : got.empty() ? "not read back by"
                            : ("differ from (" + d.text() + ")").c_str());
  benchcmp::check(same, "tiffcp -t: its tiles differ from PIL's decoding: " + (got.empty() ? "none read" : d.text()));
}

// The grid's cells through tiles of a FLOAT coverage, against numpy's cells.
void check_grid(const std::string &grid, const std::vector<unsigned char> &want_bytes) {
  hv2_ascii_grid_origin *o = hv2_create_ascii_grid_origin(grid.c_str(), 4326, HV2_SAMPLE_FLOAT);
  unsigned w = 0, h = 0;
  benchsql::QuorvexDb connection;
  sqlite3 *db = connection.db;
  hv2_coverage *cov = nullptr;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);  // below every cell (200 to 840)
  hv2_set_pixel_sample_float(nd, -9999.0f);
  if (o != nullptr && hv2_get_ascii_grid_origin_size(o, &w, &h) == 0 &&
      sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84')", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "SELECT CreateRasterCoveragesTable()", nullptr, nullptr, nullptr) == SQLITE_OK &&
      hv2_create_dbms_coverage(db, "grid", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE, 100, 256, 256,
                               4326, 10, 10, nd, nullptr) == 0)
    cov = hv2_create_coverage_from_dbms(db, "grid");
  hv2_destroy_pixel(nd);
  std::vector<float> got(static_cast<size_t>(w) * h), want(want_bytes.size() / sizeof(float));
  std::memcpy(want.data(), want_bytes.data(), want.size() * sizeof(float));
  bool ok = cov != nullptr && w == 4000 && h == 4000;
  for (unsigned row = 0; ok && row < h; row += 256)
    for (unsigned col = 0; ok && col < w; col += 256) {
      hv2_raster *tile = hv2_get_tile_from_ascii_grid_origin(cov, o, row, col);
      int size = 0;
      const unsigned char *px = tile ? hv2_get_raster_pixels(tile, &size) : nullptr;
      ok = px != nullptr && size == 256 * 256 * static_cast<int>(sizeof(float));
      for (unsigned r = 0; ok && r < 256 && row + r < h; r++)
        std::memcpy(&got[static_cast<size_t>(row + r) * w + col], px + r * 256 * sizeof(float),
                    std::min(256u, w - col) * sizeof(float));
      hv2_destroy_raster(tile);
    }
  size_t differ = ok && got.size() == want.size() ? 0 : got.size() + 1;
  for (size_t i = 0; differ == 0 && i < got.size(); i++) differ += got[i] != want[i];
  std::printf("  check grid: %s\n", differ == 0 ? "16,000,000 cells identical to numpy.loadtxt's"
                                                : (std::to_string(differ) + " cells differ").c_str());
  benchcmp::check(differ == 0, "the grid's cells differ from numpy's (" + std::to_string(differ) + ")");
  hv2_destroy_coverage(cov);
  hv2_destroy_ascii_grid_origin(o);
}

void throughput(const char *what, const benchcmp::Pair &p, const char *peer) {
  if (p.ours.median > 0)
    std::printf("  %s: ours %.1f MP/s, %s %.1f MP/s\n", what, kMegapixels / p.ours.median, peer,
                p.peer.median > 0 ? kMegapixels / p.peer.median : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--import") == 0) return import_here(argv[2], argv[3], argv[4]);
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return measure(argv[2], argv + 3);
  char tmpl[] = "/tmp/bench_coverage_import_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string here = COVERAGE_IMPORT_BENCH_DIR;
  std::printf("writing the fixtures (8192 x 8192 GeoTIFF, 4000 x 4000 ASCII grid) ...\n");
  std::fflush(stdout);
  if (spawn({"/usr/bin/python3", here + "/make_fixtures.py", dir}).seconds < 0) {
    std::printf("the fixtures could not be written (python3-numpy and python3-pil are needed)\n");
    return 1;
  }
  // The template databases: SQLite's default page size (4 KiB), and 64 KiB pages, with which a
  // tile of 192 KiB is written in three writes instead of 48.
  for (const auto &[name, page_size] : {std::pair<const char *, int>{"template", 0}, {"template_64k", 65536}}) {
    Connection c(dir + "/" + name + ".sqlite");
    const std::string pragma = "PRAGMA page_size = " + std::to_string(page_size);
    if ((page_size != 0 && sqlite3_exec(c.db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ||
        sqlite3_exec(c.db, "SELECT InitSpatialMetaData(1, 'WGS84')", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(c.db, "SELECT CreateRasterCoveragesTable()", nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::printf("the template database could not be made: %s\n", sqlite3_errmsg(c.db));
      return 1;
    }
    // White, which the image never holds (no band above 250), as the no-data pixel.
    hv2_pixel *white = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
    for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(white, b, 255);
    for (const auto &[coverage, comp] :
         {std::pair<const char *, unsigned char>{"rgb_none", HV2_COMPRESSION_NONE}, {"rgb_png", HV2_COMPRESSION_PNG}})
      if (hv2_create_dbms_coverage(c.db, coverage, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, comp, 100, 256, 256, 4326, 0.001,
                                   0.001, white, nullptr) != 0)
        return 1;
    hv2_destroy_pixel(white);
  }

  // PIL's decoding of the TIFF, once, the reference of both imports' stored pixels.
  std::vector<unsigned char> want;
  {
    benchcmp::PeerProcess pil({"/usr/bin/python3", here + "/pil_peer.py", dir + "/image.tif"});
    if (pil.askLine(("rgb " + dir + "/image.rgb").c_str()) == "ok")
      want = read_bytes(dir + "/image.rgb", static_cast<size_t>(8192) * 8192 * 3);
    unlink((dir + "/image.rgb").c_str());
  }
  int failures = 0;
  // A comparison whose side failed a run prints no ratio and fails the benchmark.
  const auto outcome = [&failures](const char *what, const Side &ours, bool peer_failed) {
    if (!ours.failed && !peer_failed) return true;
    std::printf("ours/peer   n/a  %s | %s failed\n", what, ours.failed ? "our import" : "the peer");
    failures++;
    return false;
  };
  // Uncompressed tiles: our import against tiffcp's retiling, into a database of each page size.
  for (const auto &row : {std::pair<const char *, const char *>{"template", ""}, {"template_64k", ", 64 KiB pages"}}) {
    const std::string template_name = row.first, pages = row.second;
    Side ours, peer;
    const std::string out = dir + "/tiled.tif";
    auto p = benchcmp::interleave(
        [&] {
          const Run r = import_in_child(dir, "rgb_none", template_name);
          ours.add(r);
          return r.seconds;
        },
        [&] {
          const Run r = spawn_alone(dir, {"/usr/bin/tiffcp", "-t", "-w", "256", "-l", "256", dir + "/image.tif", out});
          unlink(out.c_str());
          peer.add(r);
          return r.seconds;
        },
        kRounds);
    check_import(dir, "rgb_none", want);
    check_retiled(dir, here, want);
    const std::string what = std::string("8192x8192 RGB GeoTIFF into uncompressed 256x256 tiles") + pages;
    if (outcome(what.c_str(), ours, p.peer_failed || peer.failed)) {
      benchcmp::report(what.c_str(), "tiffcp -t", p);
      throughput("uncompressed", p, "tiffcp -t");
      benchcmp::reportQuantity((std::string("peak memory, uncompressed tiles") + pages).c_str(), "tiffcp -t",
                               ours.maxrss_kib / 1024, peer.maxrss_kib / 1024, "MiB");
    }
  }

  // Peak memory over the file's own layout: tiffcp -t holds a whole strip, and the fixture above is
  // one strip of 201 MB, so that row shows tiffcp's way with such a file more than our import's
  // needs. The same pixels in 256 x 256 tiles and in 512 strips of 16 rows, default pages.
  for (const auto &layout : {std::pair<const char *, const char *>{"image_tiled.tif", "256x256 tiles"},
                             {"image_strips.tif", "512 strips of 16 rows"}}) {
    const std::string image = layout.first;
    Side ours, peer;
    const std::string out = dir + "/tiled.tif";
    auto p = benchcmp::interleave(
        [&] {
          const Run r = import_in_child(dir, "rgb_none", "template", image);
          ours.add(r);
          return r.seconds;
        },
        [&] {
          const Run r = spawn_alone(dir, {"/usr/bin/tiffcp", "-t", "-w", "256", "-l", "256", dir + "/" + image, out});
          unlink(out.c_str());
          peer.add(r);
          return r.seconds;
        },
        kRounds);
    check_import(dir, "rgb_none", want);
    check_retiled(dir, here, want, image);
    const std::string what = std::string("8192x8192 RGB GeoTIFF in ") + layout.second +
                             " into uncompressed 256x256 tiles";
    if (outcome(what.c_str(), ours, p.peer_failed || peer.failed)) {
      benchcmp::report(what.c_str(), "tiffcp -t", p);
      benchcmp::reportQuantity("peak memory, uncompressed tiles from " + std::string(layout.second), "tiffcp -t",
                               ours.maxrss_kib / 1024, peer.maxrss_kib / 1024, "MiB");
    }
  }

  // PNG tiles: our import against PIL decoding the file and encoding it whole as PNG.
  {
    Side ours;
    benchcmp::PeerProcess pil({"/usr/bin/python3", here + "/pil_peer.py", dir + "/image.tif"});
    auto p = benchcmp::interleave(
        [&] {
          const Run r = import_in_child(dir, "rgb_png");
          ours.add(r);
          return r.seconds;
        },
        [&] { return pil.run(); }, kRounds);
    check_import(dir, "rgb_png", want);
    if (outcome("8192x8192 RGB GeoTIFF into PNG 256x256 tiles", ours, p.peer_failed)) {
      benchcmp::report("8192x8192 RGB GeoTIFF into PNG 256x256 tiles", "PIL decode + PNG encode", p);
      throughput("PNG", p, "PIL");
      benchcmp::reportQuantity("peak memory, PNG tiles", "PIL decode + PNG encode", ours.maxrss_kib / 1024,
                               pil.ask("maxrss") / 1024, "MiB");
    }
  }

  // The ASCII grid: cells into 32-bit floats.
  {
    const std::string grid = dir + "/grid.asc";
    benchcmp::PeerProcess np({"/usr/bin/python3", here + "/numpy_peer.py", grid});
    bool ok = true;
    auto p = benchcmp::interleave(
        [&] {
          return benchcmp::seconds([&] {
            hv2_ascii_grid_origin *o = hv2_create_ascii_grid_origin(grid.c_str(), 4326, HV2_SAMPLE_FLOAT);
            ok = ok && o != nullptr;
            hv2_destroy_ascii_grid_origin(o);
          });
        },
        [&] { return np.run(); }, kRounds);
    if (np.askLine(("cells " + dir + "/grid.f32").c_str()) == "ok")
      check_grid(grid, read_bytes(dir + "/grid.f32", static_cast<size_t>(4000) * 4000 * sizeof(float)));
    else
      benchcmp::check(false, "numpy wrote no cells");
    Side grid_side;
    grid_side.failed = !ok;
    if (outcome("4000x4000 ASCII grid read into FLOAT cells", grid_side, p.peer_failed))
      benchcmp::report("4000x4000 ASCII grid read into FLOAT cells", "numpy.loadtxt", p);
  }
  if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) failures++;
  return failures == 0 ? benchcmp::exitStatus() : 1;
}
