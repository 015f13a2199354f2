// Shortest paths on a 501 x 501 grid network of 1,002,000 arcs: our Dijkstra (the routing
// graph of VirtualNetwork) against networkx's dijkstra_path_length on the same network and
// the same origin/destination pairs, in the same run. The sums of the path costs must agree.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_clock.h"
#include "quorvex/vtables/network.hpp"

using namespace quorvex::vtables;

namespace {

constexpr int kSide = 501;
constexpr int kPairs = 10;

double cost(long a, long b) { return 1.0 + static_cast<double>((a * 7919 + b * 104729) % 97) / 97.0; }

LoadedNetwork grid() {
  LoadedNetwork net;
  net.nodeCount = kSide * kSide;
  net.nodes.resize(static_cast<size_t>(net.nodeCount));
  std::int64_t rowid = 1;
  for (int i = 0; i < kSide; i++)
    for (int j = 0; j < kSide; j++) {
      const int a = i * kSide + j;
      NetNode &n = net.nodes[a];
      n.index = a;
      n.id = a;
      const int d[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
      for (const auto &s : d) {
        const int ni = i + s[0], nj = j + s[1];
        if (ni < 0 || nj < 0 || ni >= kSide || nj >= kSide) continue;
        const int b = ni * kSide + nj;
        n.arcs.push_back(NetArc{&n, &net.nodes[b], rowid++, cost(a, b)});
      }
    }
  return net;
}

}  // namespace

int main() {
  const LoadedNetwork net = grid();
  long arcs = 0;
  for (const NetNode &n : net.nodes) arcs += static_cast<long>(n.arcs.size());
  RouteGraph graph(net);
  const long n = net.nodeCount;
  double total = 0;
  const double ours = benchclock::seconds([&] {
    for (long k = 0; k < kPairs; k++) {
      const long o = (k * 1234567) % n, t = (k * 7654321 + n / 2) % n;
      for (const NetArc *arc : graph.dijkstra(&net.nodes[o], &net.nodes[t])) total += arc->cost;
    }
  });
  std::string out;
  const std::string cmd = std::string(NETWORK_PYTHON) + " " + NETWORK_BENCH_DIR + "/networkx_route.py " +
                          std::to_string(kSide) + " " + std::to_string(kPairs);
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) {
    std::fprintf(stderr, "bench_network: the networkx peer failed\n");
    return 1;
  }
  double peer = 0, peerTotal = 0;
  const char *end = out.data() + out.size();
  auto r = std::from_chars(out.data(), end, peer);
  if (r.ptr < end) std::from_chars(r.ptr + 1, end, peerTotal);
  std::printf("Dijkstra, %d pairs on %ld arcs: ours %.1f ms, networkx %.1f ms, ours/peer %.3f (peer %.1fx slower)%s\n",
              kPairs, arcs, ours * 1e3, peer * 1e3, ours / peer, peer / ours,
              std::fabs(total - peerTotal) <= 1e-9 * peerTotal ? "" : "  PATH COSTS DIFFER");
  return std::fabs(total - peerTotal) <= 1e-9 * peerTotal ? 0 : 1;
}
