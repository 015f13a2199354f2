// Shortest paths on a 501 x 501 grid network of 1,002,000 arcs: our Dijkstra (the routing
// graph of VirtualNetwork) against networkx's dijkstra_path_length on the same network and
// the same origin/destination pairs, in the same run. The sums of the path costs must agree.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_compare.h"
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

// One run of the networkx peer: its routing seconds, or -1; the sum of its path lengths.
double peerRun(double *total) {
  std::string out;
  const std::string cmd = std::string(NETWORK_PYTHON) + " " + NETWORK_BENCH_DIR + "/networkx_route.py " +
                          std::to_string(kSide) + " " + std::to_string(kPairs);
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) return -1;
  double seconds = -1;
  const char *end = out.data() + out.size();
  auto r = std::from_chars(out.data(), end, seconds);
  if (r.ptr < end) std::from_chars(r.ptr + 1, end, *total);
  return seconds;
}

int main() {
  const LoadedNetwork net = grid();
  long arcs = 0;
  for (const NetNode &n : net.nodes) arcs += static_cast<long>(n.arcs.size());
  RouteGraph graph(net);
  const long n = net.nodeCount;
  double ourTotal = 0, peerTotal = 0;
  const auto pair = benchcmp::interleave(
      [&] {
        ourTotal = 0;
        return benchcmp::seconds([&] {
          for (long k = 0; k < kPairs; k++) {
            const long o = (k * 1234567) % n, t = (k * 7654321 + n / 2) % n;
            for (const NetArc *arc : graph.dijkstra(&net.nodes[o], &net.nodes[t])) ourTotal += arc->cost;
          }
        });
      },
      [&] { return peerRun(&peerTotal); }, 5);
  benchcmp::report("Dijkstra, " + std::to_string(kPairs) + " pairs on a grid of " + std::to_string(arcs) + " arcs",
                   "networkx dijkstra_path_length", pair);
  if (!pair.peer_failed && std::fabs(ourTotal - peerTotal) > 1e-9 * peerTotal) {
    std::printf("bench_network: path costs differ: ours %.17g, networkx %.17g\n", ourTotal, peerTotal);
    return 1;
  }
  return 0;
}
