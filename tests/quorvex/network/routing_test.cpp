// The heap-ordered routing gives exactly the paths of the plain open-list scan (first entry
// with the strictly smallest value, swapped with the first open entry), ties included, on
// seeded random networks with many equal costs; and the node-block checks.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "quorvex/vtables/network.hpp"

using namespace quorvex::vtables;

namespace {

// The open-list scan, written as directly as it reads.
std::vector<const NetArc *> scanRoute(const LoadedNetwork &net, int o, int t, bool astar, double coef) {
  const size_t n = net.nodes.size();
  std::vector<double> dist(n, DBL_MAX), est(n, DBL_MAX);
  std::vector<int> pred(n, -1), done(n, 0), listed(n, 0);
  std::vector<const NetArc *> arrival(n, nullptr);
  // Entries before first have been taken, those from first on are open. A node is appended at most
  // once, guarded by listed.
  std::vector<int> list;
  size_t first = 0;
  dist[o] = 0;
  if (astar) est[o] = aStarEstimate(&net.nodes[o], &net.nodes[t], coef);
  list.push_back(o);
  listed[o] = 1;
  while (first < list.size()) {
    double best = DBL_MAX;
    size_t chosen = first;
    bool any = false;
    for (size_t i = first; i < list.size(); i++) {
      const double v = astar ? est[list[i]] : dist[list[i]];
      // The strict comparison lets the earliest of equal entries win. DBL_MAX, infinity and NaN
      // never beat the starting value, so when only such entries are open the first of them is
      // taken.
      if (v < best) {
        best = v;
        chosen = i;
        any = true;
      }
    }
    if (!any) chosen = first;
    // The swap changes later ties. With A=5, B=5, C=3 open in that order, C is taken and the rest
    // becomes B, A, so B now wins against A. The heap has to reproduce this order.
    std::swap(list[chosen], list[first]);
    const int taken = list[first++];
    // The search ends when the target is taken, not when it is first reached, since a cheaper arc
    // may still turn up while it is open.
    if (taken == t) break;
    done[taken] = 1;
    for (const NetArc &arc : net.nodes[taken].arcs) {
      const int to = arc.to->index;
      // A taken node is never reopened, even in A* with a coefficient that makes the estimate too
      // large. The path may then not be the cheapest, but both searches must agree on it.
      if (done[to]) continue;
      const double d = arc.cost + dist[taken];
      if (listed[to]) {
        // An equal total keeps the arc that arrived first. A NaN on either side makes the
        // comparison false, so it changes nothing.
        if (dist[to] > d) {
          dist[to] = d;
          pred[to] = taken;
          arrival[to] = &arc;
          if (astar) est[to] = aStarEstimate(arc.to, &net.nodes[t], coef) + d;
        }
      } else {
        // The first arrival is stored without any comparison, so an infinite or NaN cost still
        // gives the node a predecessor.
        dist[to] = d;
        pred[to] = taken;
        arrival[to] = &arc;
        if (astar) est[to] = aStarEstimate(arc.to, &net.nodes[t], coef) + d;
        list.push_back(to);
        listed[to] = 1;
      }
    }
  }
  std::vector<const NetArc *> path;
  // The origin never gets a predecessor, which ends the walk. The path is therefore empty both
  // when o equals t and when t was not reached.
  for (int at = t; pred[at] >= 0; at = pred[at]) path.push_back(arrival[at]);
  return {path.rbegin(), path.rend()};
}

LoadedNetwork randomNetwork(std::mt19937 &rng, int nodes, int arcsPerNode, int costLevels, bool oddCosts) {
  LoadedNetwork net;
  net.nodeCount = nodes;
  net.coordinates = true;
  // Arcs keep pointers into this vector, so it gets its final size before the first arc is made;
  // growing it later could leave them dangling.
  net.nodes.resize(static_cast<size_t>(nodes));
  std::uniform_int_distribution<int> pick(0, nodes - 1), level(0, costLevels), deg(0, arcsPerNode), coord(0, 20),
      odd(0, 40);
  std::int64_t rowid = 1;
  for (int i = 0; i < nodes; i++) {
    NetNode &node = net.nodes[i];
    node.index = i;
    node.id = i * 3;
    node.x = coord(rng);
    node.y = coord(rng);
    const int k = deg(rng);
    for (int a = 0; a < k; a++) {
      NetArc arc;
      arc.from = &node;
      // The target is drawn from all nodes, so loops and parallel arcs occur too.
      arc.to = &net.nodes[pick(rng)];
      arc.rowid = rowid++;
      arc.cost = level(rng);  // small integers: many ties
      if (oddCosts) {
        // Four of the 41 draws replace the cost, so roughly one arc in ten is infinite, DBL_MAX,
        // NaN or negative zero.
        const int o = odd(rng);
        if (o == 0) arc.cost = INFINITY;
        if (o == 1) arc.cost = DBL_MAX;
        if (o == 2) arc.cost = NAN;
        if (o == 3) arc.cost = -0.0;
      }
      node.arcs.push_back(arc);
    }
  }
  return net;
}

TEST(Routing, HeapChoosesAsTheOpenListScan) {
  std::mt19937 rng(20261228);
  struct Shape {
    int nodes, arcs, levels;
    bool odd;
  };
  // Where levels is 0 and odd is false, every arc costs 0 and the order of the list alone decides
  // the path.
  const Shape shapes[] = {{2, 2, 0, false},    {10, 3, 1, false}, {40, 4, 2, false}, {200, 5, 3, false},
                          {200, 6, 50, false}, {60, 4, 2, true},  {500, 3, 0, false}};
  int compared = 0, nonEmpty = 0;
  for (const Shape &s : shapes) {
    for (int round = 0; round < 20; round++) {
      LoadedNetwork net = randomNetwork(rng, s.nodes, s.arcs, s.levels, s.odd);
      // One graph answers all twenty searches of a round, so state left over from an earlier
      // search would show up as a wrong path.
      RouteGraph graph(net);
      std::uniform_int_distribution<int> pick(0, s.nodes - 1);
      const double coefs[] = {1.0, 0.5, 3.0};
      for (int q = 0; q < 10; q++) {
        const int o = pick(rng), t = pick(rng);
        const double coef = coefs[q % 3];
        const auto want = scanRoute(net, o, t, false, 1.0);
        // The vectors hold arc pointers into the same network, so equality means the very same
        // arcs, not just the same total cost.
        EXPECT_EQ(graph.dijkstra(&net.nodes[o], &net.nodes[t]), want) << s.nodes << " nodes, " << o << "->" << t;
        const auto wantA = scanRoute(net, o, t, true, coef);
        EXPECT_EQ(graph.aStar(&net.nodes[o], &net.nodes[t], coef), wantA) << "A* " << o << "->" << t;
        compared += 2;
        nonEmpty += !want.empty();
      }
    }
  }
  // Guards against a run that compares mostly empty paths. There are 2800 comparisons and nonEmpty
  // counts only the 1400 Dijkstra ones, so at least 467 of those must find a path.
  EXPECT_GT(nonEmpty, compared / 6);
}

TEST(Routing, TiesGoToTheEarlierListEntry) {
  // 0 reaches 1 and 2 at the same cost; both reach 3 at the same total: the path runs through
  // the node appended first (1), and through 2 when the arcs of 0 are stored the other way.
  for (int order = 0; order < 2; order++) {
    LoadedNetwork net;
    net.nodeCount = 4;
    net.nodes.resize(4);
    for (int i = 0; i < 4; i++) net.nodes[i].index = i, net.nodes[i].id = i;
    auto arc = [&](int f, int t, double c, std::int64_t rowid) {
      net.nodes[f].arcs.push_back(NetArc{&net.nodes[f], &net.nodes[t], rowid, c});
    };
    if (order == 0) {
      arc(0, 1, 1, 1);
      arc(0, 2, 1, 2);
    } else {
      arc(0, 2, 1, 2);
      arc(0, 1, 1, 1);
    }
    arc(1, 3, 1, 3);
    arc(2, 3, 1, 4);
    RouteGraph graph(net);
    // Nodes 1 and 2 are both open at cost 1, and the one listed first is taken first. It gives
    // node 3 the total 2, which the other node only equals and so cannot replace.
    const auto path = graph.dijkstra(&net.nodes[0], &net.nodes[3]);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0]->rowid, order == 0 ? 1 : 2);
    EXPECT_EQ(path, scanRoute(net, 0, 3, false, 1));
  }
}

TEST(NetworkData, NodeBlocksAreChecked) {
  // A 'g' header over 3 nodes with integer ids, then blocks built by hand.
  std::vector<unsigned char> header = {'g', 0xC0, 3, 0, 0, 0, 0xB5, 0};
  // Writes a tag, a two-byte length with the low byte first, and the text with its closing zero,
  // which the length includes: "arcs" has length 5.
  auto name = [&](unsigned char tag, const char *text) {
    header.push_back(tag);
    const int len = static_cast<int>(std::strlen(text)) + 1;
    header.push_back(static_cast<unsigned char>(len));
    header.push_back(0);
    for (int i = 0; i < len; i++) header.push_back(static_cast<unsigned char>(text[i]));
  };
  name(0xA0, "arcs");
  name(0xA1, "a");
  name(0xA2, "b");
  name(0xA3, "geom");
  header.push_back(0x87);
  // The full header must parse, or the refusal of the shortened copy below would prove nothing.
  ASSERT_NE(parseNetworkHeader(header.data(), static_cast<int>(header.size())), nullptr);
  auto cut = header;
  cut.pop_back();
  EXPECT_EQ(parseNetworkHeader(cut.data(), static_cast<int>(cut.size())), nullptr);

  // Appends one node record with its numbers stored low byte first. A record takes 12 bytes plus
  // 18 for each arc, and all its arcs lead to the same target.
  auto node = [](std::vector<unsigned char> &b, int index, int id, int arcs, int target) {
    b.push_back(0xDE);
    for (int v : {index, id})
      for (int k = 0; k < 4; k++) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
    b.push_back(static_cast<unsigned char>(arcs));
    b.push_back(0);
    for (int a = 0; a < arcs; a++) {
      b.push_back('T');
      for (int k = 0; k < 4; k++) b.push_back(k == 0 ? 7 : 0);
      for (int k = 0; k < 4; k++) b.push_back(static_cast<unsigned char>(target >> (8 * k)));
      for (int k = 0; k < 8; k++) b.push_back(k == 7 ? 0x3F : (k == 6 ? 0xF0 : 0));  // 1.0
      b.push_back(0x87);
    }
    b.push_back(0x87);
  };
  struct Case {
    const char *what;
    std::vector<std::array<int, 4>> records;  // index, id, arcs, target
    // blockValid is the expected result of parseNodeBlock, complete that of finishNetwork, which
    // is asked only after the block was accepted.
    bool blockValid, complete;
  };
  // The header announces three nodes, so valid indexes are 0 to 2. An index or target of 3, or a
  // fourth record, is refused by the block parser, while duplicates, gaps and ids out of order
  // come out only in finishNetwork.
  const Case cases[] = {
      {"three nodes in id order", {{0, 5, 1, 1}, {1, 6, 0, 0}, {2, 9, 2, 0}}, true, true},
      {"index equal to N", {{3, 5, 0, 0}}, false, false},
      {"target equal to N", {{0, 5, 1, 3}}, false, false},
      {"an index defined twice", {{0, 5, 0, 0}, {0, 6, 0, 0}, {2, 7, 0, 0}}, true, false},
      {"more records than nodes", {{0, 5, 0, 0}, {1, 6, 0, 0}, {2, 7, 0, 0}, {2, 8, 0, 0}}, false, false},
      {"an index left undefined", {{0, 5, 0, 0}, {2, 6, 0, 0}}, true, false},
      {"ids not increasing", {{0, 5, 0, 0}, {1, 5, 0, 0}, {2, 9, 0, 0}}, true, false},
  };
  for (const Case &c : cases) {
    auto net = parseNetworkHeader(header.data(), static_cast<int>(header.size()));
    std::vector<unsigned char> block = {0xED, static_cast<unsigned char>(c.records.size()), 0};
    for (const auto &r : c.records) node(block, r[0], r[1], r[2], r[3]);
    const bool valid = parseNodeBlock(*net, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(valid, c.blockValid) << c.what;
    if (valid) {
      EXPECT_EQ(finishNetwork(*net), c.complete) << c.what;
    }
    if (c.blockValid) {
      // Every cut of the block short of its last byte is refused.
      for (size_t len = 3; len + 1 < block.size(); len++) {
        // A fresh network for each length, so that nodes filled in by an earlier, shorter attempt
        // cannot be the cause of the refusal.
        auto again = parseNetworkHeader(header.data(), static_cast<int>(header.size()));
        EXPECT_FALSE(parseNodeBlock(*again, block.data(), static_cast<int>(len))) << c.what << " cut at " << len;
      }
    }
  }
}

}  // namespace
