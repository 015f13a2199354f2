// Reprojecting 250,000 points from longlat (SRID 4326) to UTM 32N (SRID 32632) with the
// definitions of spatial_ref_sys: the SQL ST_Transform over a table of point rows, and the C
// call on one geometry of all the points, against a pyproj Transformer made once from the same
// definitions: one vectorised call on numpy arrays, and, for reference only (a Python loop is
// other work than ours), one call per point from a Python loop.
// pyproj runs in a process of its own that times its own loop; both sides run in turn.
//
// Every result is checked: each row that ST_Transform answers, and each vertex of the C call,
// must match pyproj's coordinates (dumped once by the peer) within a millimetre; the peer checks
// each of its per-point results against its vectorised ones. A failure exits non-zero.
//
// The machine may be shared: after each comparison of our SQL rounds a line gives their wall
// time against the CPU time this process spent and the times it was made to wait for a core, so
// that a slow round can be told from slow work (its CPU time stays put, its wall time does not).
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "bench/sqlite_calls.h"
#include "quorvex/geometry/reproject.h"

namespace {

constexpr int kPoints = 250000;

double lon(int i) { return 6.0 + (i % 1000) * 0.006; }
double lat(int i) { return 40.0 + (i / 1000) * 0.01; }

bool failed = false;

void fail(const char *what) {
  if (!failed) std::fprintf(stderr, "benchmark failed: %s\n", what);
  failed = true;
}

bool exec(sqlite3 *db, const char *sql) { return benchsql::Exec(db, sql); }

std::string definition(sqlite3 *db, int srid) {
  sqlite3_stmt *s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_int(s, 1, srid);
    if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  return out;
}

double readDouble(const unsigned char *p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-3; }

// pyproj's coordinates of every point, written by the peer as little-endian doubles x0 y0 x1 ...
std::vector<double> expectedFromPeer(benchcmp::PeerProcess &peer, const std::string &path) {
  std::vector<double> xy;
  if (peer.askLine(("dump " + path).c_str()) != "ok") return xy;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return xy;
  xy.resize(2 * static_cast<size_t>(kPoints));
  if (std::fread(xy.data(), sizeof(double), xy.size(), f) != xy.size()) xy.clear();
  std::fclose(f);
  std::remove(path.c_str());
  return xy;
}

// CPU seconds of this process and the times the kernel took its core away.
struct Usage {
  double cpu = 0;
  long preempted = 0;
};

Usage usageNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return {sec(u.ru_utime) + sec(u.ru_stime), u.ru_nivcsw};
}

// The rounds of one comparison, timed by wall clock as the comparison reports them, with the
// CPU time and preemptions behind each.
struct RoundLog {
  std::vector<double> wall, cpu;
  std::vector<long> preempted;

  template <typename F>
  double time(F &&work) {
    const Usage a = usageNow();
    const double s = benchcmp::seconds(work);
    const Usage b = usageNow();
    wall.push_back(s);
    cpu.push_back(b.cpu - a.cpu);
    preempted.push_back(b.preempted - a.preempted);
    return s;
  }

  void print() {
    if (wall.empty()) return;
    double lo = 1e300, hi = 0;
    for (size_t i = 0; i < wall.size(); i++) {
      const double r = cpu[i] > 0 ? wall[i] / cpu[i] : 0;
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    std::printf("  our rounds: CPU %s, wall/CPU %.2f .. %.2f, preempted %ld .. %ld times\n",
                benchcmp::figuresText(benchcmp::figures(cpu)).c_str(), lo, hi,
                *std::min_element(preempted.begin(), preempted.end()),
                *std::max_element(preempted.begin(), preempted.end()));
    wall.clear();
    cpu.clear();
    preempted.clear();
  }
};

}  // namespace

int main() {
  benchsql::QuorvexDb connection;
  sqlite3 *db = connection.db;
  ConnectionCache *cache = connection.cache;
  if (!exec(db, "SELECT InitSpatialMetadata(1)") || !exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB)"))
    return 1;
  exec(db, "BEGIN");
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO pts (g) VALUES (MakePoint(?, ?, 4326))", -1, &ins, nullptr);
  for (int i = 0; i < kPoints; i++) {
    sqlite3_bind_double(ins, 1, lon(i));
    sqlite3_bind_double(ins, 2, lat(i));
    if (sqlite3_step(ins) != SQLITE_DONE) return 1;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  const std::string from = definition(db, 4326), to = definition(db, 32632);
  if (from.empty() || to.empty()) {
    std::fprintf(stderr, "no definitions for 4326 and 32632\n");
    return 1;
  }

  benchcmp::PeerProcess pyproj({"/usr/bin/python3", std::string(REPROJECT_BENCH_DIR) + "/pyproj_transform.py",
                                std::to_string(kPoints), from, to});
  const benchcmp::ScratchDir scratch("bench_reproject");
  if (!scratch.ok()) return 1;
  const std::vector<double> expected = expectedFromPeer(pyproj, scratch.file("pyproj.bin"));
  if (expected.empty()) {
    std::fprintf(stderr, "pyproj did not give its coordinates\n");
    return 1;
  }

  sqlite3_stmt *query = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT ST_Transform(g, 32632) FROM pts ORDER BY id", -1, &query, nullptr) != SQLITE_OK)
    return 1;
  auto sqlTransform = [&] {
    int row = 0, rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
      const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(query, 0));
      // A point BLOB: 60 bytes, the coordinates at offsets 43 and 51, little-endian.
      if (row >= kPoints || sqlite3_column_bytes(query, 0) != 60 || b[1] != 1 ||
          !close(readDouble(b + 43), expected[2 * row]) || !close(readDouble(b + 51), expected[2 * row + 1]))
        fail("an ST_Transform row differs from pyproj");
      row++;
    }
    if (rc != SQLITE_DONE || row != kPoints) fail("ST_Transform did not answer every row");
    sqlite3_reset(query);
  };

  veskGeomColl *line = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(line, kPoints);
  for (int i = 0; i < kPoints; i++) veskLineSetPoint(l, i, lon(i), lat(i), 0, 0);
  auto cTransform = [&] {
    veskGeomColl *out = veskTransform_r(cache, line, from.c_str(), to.c_str());
    const veskLinestring *r = out != nullptr ? out->FirstLinestring : nullptr;
    if (r == nullptr || r->Points != kPoints) {
      fail("veskTransform_r gave no line");
    } else {
      for (int i = 0; i < kPoints; i++) {
        double x, y, z, m;
        veskLineGetPoint(r, i, &x, &y, &z, &m);
        if (!close(x, expected[2 * i]) || !close(y, expected[2 * i + 1])) {
          fail("a vertex of veskTransform_r differs from pyproj");
          break;
        }
      }
    }
    veskFreeGeomColl(out);
  };

  std::printf("%d points, longlat -> UTM 32N (SRIDs 4326 -> 32632)\n", kPoints);
  RoundLog rounds;
  benchcmp::reportReference("250k point rows, SQL ST_Transform over a table",
                            "pyproj, Python loop of one call per point",
                            benchcmp::interleave([&] { return rounds.time(sqlTransform); },
                                                 [&] { return pyproj.run(); }, 5));
  rounds.print();
  benchcmp::report("250k point rows, SQL ST_Transform over a table", "pyproj on numpy arrays",
                   benchcmp::interleave([&] { return rounds.time(sqlTransform); },
                                        [&] { return pyproj.ask("array"); }));
  rounds.print();
  benchcmp::report("250k points as one geometry, veskTransform_r", "pyproj on numpy arrays",
                   benchcmp::interleave([&] { return benchcmp::seconds(cTransform); },
                                        [&] { return pyproj.ask("array"); }));
  if (pyproj.askLine("checked") != "ok") fail("pyproj's own results did not check");

  veskFreeGeomColl(line);
  sqlite3_finalize(query);
  return failed ? 1 : 0;
}
