// Reprojecting 100,000 points from longlat to UTM 32N, one call per point and as one
// geometry, against a pyproj Transformer created once (one call per point and one
// vectorised call), measured in the same run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/bench_clock.h"
#include "quorvex/geometry/reproject.h"

namespace {

constexpr int kPoints = 100000;
const char *kFrom = "+proj=longlat +datum=WGS84 +no_defs";
const char *kTo = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

double lon(int i) { return 6.0 + (i % 1000) * 0.006; }
double lat(int i) { return 40.0 + (i / 1000) * 0.1; }

using benchclock::seconds;

double perPoint(ConnectionCache *cache) {
  return seconds([cache] {
    for (int i = 0; i < kPoints; i++) {
      veskGeomColl *g = veskAllocGeomColl();
      veskAddPointToGeomColl(g, lon(i), lat(i));
      veskGeomColl *r = veskTransform_r(cache, g, kFrom, kTo);
      benchmark::DoNotOptimize(r);
      veskFreeGeomColl(r);
      veskFreeGeomColl(g);
    }
  });
}

double oneGeometry(ConnectionCache *cache) {
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, kPoints);
  for (int i = 0; i < kPoints; i++) veskLineSetPoint(l, i, lon(i), lat(i), 0, 0);
  double s = seconds([&] {
    veskGeomColl *r = veskTransform_r(cache, g, kFrom, kTo);
    benchmark::DoNotOptimize(r);
    veskFreeGeomColl(r);
  });
  veskFreeGeomColl(g);
  return s;
}

// pyproj's two figures, in seconds, or negative when it cannot run.
std::pair<double, double> pyproj() {
  // The same definitions and points as above.
  static const char kScript[] =
      "/usr/bin/python3 -c \""
      "import time\n"
      "from pyproj import CRS, Transformer\n"
      "t = Transformer.from_crs(CRS.from_proj4('+proj=longlat +datum=WGS84 +no_defs'), "
      "CRS.from_proj4('+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs'), always_xy=True)\n"
      "xs = [6.0 + (i % 1000) * 0.006 for i in range(100000)]\n"
      "ys = [40.0 + (i // 1000) * 0.1 for i in range(100000)]\n"
      "t0 = time.perf_counter()\n"
      "for x, y in zip(xs, ys): t.transform(x, y)\n"
      "t1 = time.perf_counter()\n"
      "t.transform(xs, ys)\n"
      "t2 = time.perf_counter()\n"
      "print(t1 - t0, t2 - t1)\n\"";
  FILE *p = popen(kScript, "r");
  if (p == nullptr) return {-1, -1};
  double a = -1, b = -1;
  char line[256] = {0};
  if (std::fgets(line, sizeof line, p) != nullptr) {
    const char *end = line + std::strlen(line);
    auto first = std::from_chars(line, end, a);
    if (first.ptr < end && *first.ptr == ' ') std::from_chars(first.ptr + 1, end, b);
  }
  pclose(p);
  return {a, b};
}

}  // namespace

int main() {
  ConnectionCache *cache = quorvex_alloc_connection();
  perPoint(cache);  // warm-up: PROJ's database and the cached operation
  double ours1 = perPoint(cache);
  double oursN = oneGeometry(cache);
  quorvex_cleanup_ex(cache);
  auto [peer1, peerN] = pyproj();
  std::printf("%d points, longlat -> UTM 32N\n", kPoints);
  std::printf("one call per point : quorvex %.4f s  pyproj %.4f s  ratio %.2f\n", ours1, peer1,
              peer1 > 0 ? ours1 / peer1 : 0.0);
  std::printf("one geometry/array : quorvex %.4f s  pyproj %.4f s  ratio %.2f\n", oursN, peerN,
              peerN > 0 ? oursN / peerN : 0.0);
  return 0;
}
