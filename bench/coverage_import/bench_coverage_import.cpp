// Importing into a coverage and reading ASCII grids, against peers doing the same work in the same run:
//  - an 8192 x 8192 RGB GeoTIFF imported into 256 x 256 tiles, uncompressed, against `tiffcp -t`
//    retiling the same file into uncompressed 256 x 256 tiles (neither side syncs its output to the
//    disk); and into PNG tiles against PIL decoding
//    the file and encoding the whole image as PNG. Megapixels per second and the peak resident size
//    of each side (our import runs in a child process of its own, so is measured like the peers);
//  - a 4000 x 4000 ASCII grid read into 32-bit floats by the grid origin against numpy.loadtxt.
// The fixtures are written by make_fixtures.py (PIL, numpy.savetxt) into a temporary folder.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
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

struct Connection {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  explicit Connection(const std::string &path) {
    sqlite3_open(path.c_str(), &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  ~Connection() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
};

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

// One import in a child process into a fresh copy of the template database (the copy is not timed).
Run import_in_child(const std::string &dir, const char *coverage) {
  const std::string db = dir + "/run.sqlite";
  if (!copy_file(dir + "/template.sqlite", db)) return {};
  const std::string image = dir + "/image.tif";
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    int rc = -1;
    {
      Connection c(db);
      // The peers write their files without syncing them: neither does the database here, so that
      // both sides do the same work of the CPU and leave the disk to the system.
      hv2_coverage *cov = sqlite3_exec(c.db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK
                              ? hv2_create_coverage_from_dbms(c.db, coverage)
                              : nullptr;
      if (cov != nullptr) rc = hv2_import_section_file(c.db, image.c_str(), cov, 0, 0, 0);
      hv2_destroy_coverage(cov);
    }
    std::fflush(stdout);
    _exit(rc == 0 ? 0 : 1);
  }
  return wait_child(pid, t0);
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

void throughput(const char *what, const benchcmp::Pair &p, const char *peer) {
  if (p.ours.median > 0)
    std::printf("  %s: ours %.1f MP/s, %s %.1f MP/s\n", what, kMegapixels / p.ours.median, peer,
                p.peer.median > 0 ? kMegapixels / p.peer.median : 0.0);
}

}  // namespace

int main() {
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
  {
    Connection c(dir + "/template.sqlite");
    if (sqlite3_exec(c.db, "SELECT InitSpatialMetaData(1, 'WGS84')", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(c.db, "SELECT CreateRasterCoveragesTable()", nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::printf("the template database could not be made: %s\n", sqlite3_errmsg(c.db));
      return 1;
    }
    for (const auto &[name, comp] :
         {std::pair<const char *, unsigned char>{"rgb_none", HV2_COMPRESSION_NONE}, {"rgb_png", HV2_COMPRESSION_PNG}})
      if (hv2_create_dbms_coverage(c.db, name, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, comp, 100, 256, 256, 4326, 0.001,
                                   0.001, nullptr, nullptr) != 0)
        return 1;
  }

  int failures = 0;
  // A comparison whose side failed a run prints no ratio and fails the benchmark.
  const auto outcome = [&failures](const char *what, const Side &ours, bool peer_failed) {
    if (!ours.failed && !peer_failed) return true;
    std::printf("ours/peer   n/a  %s | %s failed\n", what, ours.failed ? "our import" : "the peer");
    failures++;
    return false;
  };
  // Uncompressed tiles: our import against tiffcp's retiling.
  {
    Side ours, peer;
    const std::string out = dir + "/tiled.tif";
    auto p = benchcmp::interleave(
        [&] {
          const Run r = import_in_child(dir, "rgb_none");
          ours.add(r);
          return r.seconds;
        },
        [&] {
          const Run r = spawn({"/usr/bin/tiffcp", "-t", "-w", "256", "-l", "256", dir + "/image.tif", out});
          unlink(out.c_str());
          peer.add(r);
          return r.seconds;
        },
        kRounds);
    if (outcome("8192x8192 RGB GeoTIFF into uncompressed 256x256 tiles", ours, p.peer_failed || peer.failed)) {
      benchcmp::report("8192x8192 RGB GeoTIFF into uncompressed 256x256 tiles", "tiffcp -t", p);
      throughput("uncompressed", p, "tiffcp -t");
      benchcmp::reportQuantity("peak memory, uncompressed tiles", "tiffcp -t", ours.maxrss_kib / 1024,
                               peer.maxrss_kib / 1024, "MiB");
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
    Side grid_side;
    grid_side.failed = !ok;
    if (outcome("4000x4000 ASCII grid read into FLOAT cells", grid_side, p.peer_failed))
      benchcmp::report("4000x4000 ASCII grid read into FLOAT cells", "numpy.loadtxt", p);
  }
  if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) failures++;
  return failures == 0 ? 0 : 1;
}
