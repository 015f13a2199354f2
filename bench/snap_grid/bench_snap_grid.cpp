// SnapToGrid of a MULTIPOINT through SQL at 10,000 and at 160,000 points, the two sizes in
// turn, round after round. Snapping keeps each distinct snapped point once, in first-seen
// order, so its cost per point must stay flat as the geometry grows; the closing line gives
// the per-point cost at 160,000 points over that at 10,000 (1.00 is flat, 16.00 quadratic).
// Every timed result is decoded and checked: the number of distinct points and the first one.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/sqlite_calls.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/runtime/runtime.h"

namespace {

struct Input {
  std::vector<unsigned char> blob;
  int distinct = 0;  // points left after snapping on a grid of 1
  double firstX = 0, firstY = 0;
};

// n points on a 1/3 grid inside a square of side sqrt(n)/2: about four of them fall into each
// node of the unit grid, in an order that visits the nodes scattered.
Input makeInput(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  g->DeclaredType = 4;  // MULTIPOINT
  const int side = static_cast<int>(std::sqrt(static_cast<double>(n))) / 2 * 3;
  std::vector<char> node(static_cast<size_t>(side) * side, 0);
  Input in;
  unsigned long long state = 12345;
  for (int i = 0; i < n; i++) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int a = static_cast<int>((state >> 33) % static_cast<unsigned>(side));
    const int b = static_cast<int>((state >> 13) % static_cast<unsigned>(side));
    const double x = a / 3.0 + 0.01, y = b / 3.0 + 0.01;
    veskAddPointToGeomColl(g, x, y);
    const int nx = static_cast<int>(std::rint(x)), ny = static_cast<int>(std::rint(y));
    char &seen = node[static_cast<size_t>(nx) * side + ny];
    if (!seen) {
      seen = 1;
      if (in.distinct++ == 0) {
        in.firstX = nx;
        in.firstY = ny;
      }
    }
  }
  unsigned char *p = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(g, &p, &size);
  veskFreeGeomColl(g);
  if (p == nullptr) {
    std::fprintf(stderr, "bench_snap_grid: the input could not be encoded\n");
    std::exit(1);
  }
  in.blob.assign(p, p + size);
  std::free(p);
  return in;
}

// One timed SnapToGrid call; the result is checked after the clock stops.
double snapOnce(sqlite3_stmt *stmt, const Input &in) {
  sqlite3_reset(stmt);
  sqlite3_bind_blob(stmt, 1, in.blob.data(), static_cast<int>(in.blob.size()), SQLITE_STATIC);
  const double s = benchcmp::seconds([&] {
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      std::fprintf(stderr, "bench_snap_grid: SnapToGrid failed\n");
      std::exit(1);
    }
  });
  const void *blob = sqlite3_column_blob(stmt, 0);
  const int size = sqlite3_column_bytes(stmt, 0);
  veskGeomColl *g = blob != nullptr
                        ? veskFromQuorvexBlobWkb(static_cast<const unsigned char *>(blob), static_cast<unsigned>(size))
                        : nullptr;
  int count = 0;
  for (const veskPoint *p = g != nullptr ? g->FirstPoint : nullptr; p != nullptr; p = p->Next) count++;
  const bool ok = g != nullptr && count == in.distinct && g->FirstPoint->X == in.firstX &&
                  g->FirstPoint->Y == in.firstY && g->DeclaredType == 4;
  veskFreeGeomColl(g);
  if (!ok) {
    std::fprintf(stderr, "bench_snap_grid: %d points after snapping, expected %d\n", count, in.distinct);
    std::exit(1);
  }
  return s;
}

}  // namespace

int main() {
  benchsql::QuorvexDb connection;
  if (!connection.opened()) return 1;
  sqlite3 *db = connection.db;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT SnapToGrid(?, 1.0)", -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_snap_grid: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  const int small = 10000, large = 160000;
  const Input a = makeInput(small), b = makeInput(large);
  const benchcmp::Pair p =
      benchcmp::interleave([&] { return snapOnce(stmt, b) / large; }, [&] { return snapOnce(stmt, a) / small; });
  std::printf("SnapToGrid per point: %s at %d points (%d distinct), %s at %d points (%d distinct)\n",
              benchcmp::timeText(p.ours.median).c_str(), large, b.distinct, benchcmp::timeText(p.peer.median).c_str(),
              small, a.distinct);
  benchcmp::reportGrowth("SnapToGrid MULTIPOINT, cost per point at 160,000 over 10,000 points", "10,000 points", p);
  sqlite3_finalize(stmt);
  return benchcmp::exitStatus();
}
