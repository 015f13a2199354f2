// Reprojecting 100,000 points from longlat to UTM 32N, one call per point and as one
// geometry, against a pyproj Transformer created once: one call per point, and one vectorised
// call on numpy arrays. pyproj runs in a process of its own that times itself; both sides run
// in turn.
#include <cstdio>
#include <string>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "quorvex/geometry/reproject.h"

namespace {

constexpr int kPoints = 100000;
const char *kFrom = "+proj=longlat +datum=WGS84 +no_defs";
const char *kTo = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

double lon(int i) { return 6.0 + (i % 1000) * 0.006; }
double lat(int i) { return 40.0 + (i / 1000) * 0.1; }

void perPoint(ConnectionCache *cache) {
  for (int i = 0; i < kPoints; i++) {
    veskGeomColl *g = veskAllocGeomColl();
    veskAddPointToGeomColl(g, lon(i), lat(i));
    veskFreeGeomColl(veskTransform_r(cache, g, kFrom, kTo));
    veskFreeGeomColl(g);
  }
}

}  // namespace

int main() {
  ConnectionCache *cache = quorvex_alloc_connection();
  veskGeomColl *line = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(line, kPoints);
  for (int i = 0; i < kPoints; i++) veskLineSetPoint(l, i, lon(i), lat(i), 0, 0);

  benchcmp::PeerProcess pyproj({"/usr/bin/python3", std::string(REPROJECT_BENCH_DIR) + "/pyproj_transform.py"});
  std::printf("%d points, longlat -> UTM 32N\n", kPoints);
  benchcmp::report("100k points, one call per point", "pyproj Transformer, one call per point",
                   benchcmp::interleave([&] { return benchcmp::seconds([&] { perPoint(cache); }); },
                                        [&] { return pyproj.run(); }));
  benchcmp::report("100k points as one geometry", "pyproj Transformer on numpy arrays",
                   benchcmp::interleave(
                       [&] {
                         return benchcmp::seconds([&] { veskFreeGeomColl(veskTransform_r(cache, line, kFrom, kTo)); });
                       },
                       [&] { return pyproj.ask("array"); }));
  veskFreeGeomColl(line);
  quorvex_cleanup_ex(cache);
  return 0;
}
