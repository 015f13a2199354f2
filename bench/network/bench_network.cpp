// Shortest paths on a 501 x 501 grid network of 1,002,000 arcs: our Dijkstra (the routing
// graph of VirtualNetwork) against networkx's dijkstra_path_length on the same network and
// the same origin/destination pairs, round after round in the same run (the peer builds its graph
// once, before the rounds, as ours is built before them). The sums of the path costs must agree.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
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
  benchcmp::PeerProcess networkx({NETWORK_PYTHON, std::string(NETWORK_BENCH_DIR) + "/networkx_route.py",
                                  std::to_string(kSide), std::to_string(kPairs)});
  benchcmp::check(networkx.askLine("arcs") == std::to_string(arcs), "networkx holds another number of arcs");
  double ourTotal = 0;
  const auto pair = benchcmp::interleave(
      [&] {
        ourTotal = 0;
        bool found = true;
        const double secs = benchcmp::seconds([&] {
          for (long k = 0; k < kPairs; k++) {
            const long o = (k * 1234567) % n, t = (k * 7654321 + n / 2) % n;
            const auto path = graph.dijkstra(&net.nodes[o], &net.nodes[t]);
            found = found && (!path.empty() || o == t);
            for (const NetArc *arc : path) ourTotal += arc->cost;
          }
        });
        benchcmp::check(found, "a path was not found");
        return secs;
      },
      [&] {
        const double t = networkx.runIfReady();
        if (t >= 0) {
          const std::string total = networkx.askLine("total");
          double peerTotal = -1;
          std::from_chars(total.data(), total.data() + total.size(), peerTotal);
          benchcmp::check(std::fabs(ourTotal - peerTotal) <= 1e-9 * peerTotal,
                          "path costs differ: ours " + std::to_string(ourTotal) + ", networkx " + total);
        }
        return t;
      },
      5);
  benchcmp::report("Dijkstra, " + std::to_string(kPairs) + " pairs on a grid of " + std::to_string(arcs) + " arcs",
                   "networkx dijkstra_path_length", pair);
  return benchcmp::exitStatus();
}
