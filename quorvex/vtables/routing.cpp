// Dijkstra and A* over the routing graph. The reached-but-unsettled nodes form an open list
// that a plain front-to-back scan would search for the first entry with the strictly
// smallest value, swapping the chosen entry with the first open one. The same choice comes
// out of a binary heap ordered by (value class, value, list position): values below the
// largest double order by value, the others (the largest double, infinities, NaN) after
// them; ties go to the earlier list position; the swap moves the displaced entry to the
// chosen entry's position, which is a key change in the heap.
#include <cmath>
#include <cstring>

#include "quorvex/vtables/network.hpp"

namespace quorvex::vtables {

double aStarEstimate(const NetNode *node, const NetNode *destination, double coefficient) {
  const double dx = node->x - destination->x;
  const double dy = node->y - destination->y;
  return std::sqrt(dx * dx + dy * dy) * coefficient;
}

RouteGraph::RouteGraph(const LoadedNetwork &net) : nodes_(net.nodes.size()) {
  size_t total = 0;
  for (const NetNode &n : net.nodes) total += n.arcs.size();
  firstArc_.reserve(nodes_.size() + 1);
  arcTarget_.reserve(total);
  arcCost_.reserve(total);
  arcs_.reserve(total);
  for (size_t i = 0; i < nodes_.size(); i++) {
    nodes_[i].net = &net.nodes[i];
    firstArc_.push_back(static_cast<int>(arcs_.size()));
    for (const NetArc &arc : net.nodes[i].arcs) {
      arcTarget_.push_back(arc.to->index);
      arcCost_.push_back(arc.cost);
      arcs_.push_back(&arc);
    }
  }
  firstArc_.push_back(static_cast<int>(arcs_.size()));
  heap_.reserve(nodes_.size());
  list_.reserve(nodes_.size());
}

namespace {
double orderKey(double v) { return v < VESK_LARGEST_DOUBLE ? v : HUGE_VAL; }
}  // namespace

void RouteGraph::place(int at, const Entry &e) {
  heap_[static_cast<size_t>(at)] = e;
  nodes_[static_cast<size_t>(e.node)].heapPos = at;
}

void RouteGraph::siftUp(int at) {
  const Entry e = heap_[static_cast<size_t>(at)];
  while (at > 0) {
    const int parent = (at - 1) / 2;
    if (!before(e, heap_[static_cast<size_t>(parent)])) break;
    place(at, heap_[static_cast<size_t>(parent)]);
    at = parent;
  }
  place(at, e);
}

void RouteGraph::siftDown(int at) {
  const int n = static_cast<int>(heap_.size());
  const Entry e = heap_[static_cast<size_t>(at)];
  for (;;) {
    const int l = 2 * at + 1, r = l + 1;
    int best = -1;
    if (l < n) best = (r < n && before(heap_[static_cast<size_t>(r)], heap_[static_cast<size_t>(l)])) ? r : l;
    if (best < 0 || !before(heap_[static_cast<size_t>(best)], e)) break;
    place(at, heap_[static_cast<size_t>(best)]);
    at = best;
  }
  place(at, e);
}

std::vector<const NetArc *> RouteGraph::search(const NetNode *origin, const NetNode *destination, bool astar,
                                               double coefficient) {
  for (Node &n : nodes_) {
    n.predecessor = -1;
    n.arrival = nullptr;
    n.done = false;
    n.listed = false;
    n.distance = VESK_LARGEST_DOUBLE;
    n.estimate = VESK_LARGEST_DOUBLE;
    n.listPos = -1;
    n.heapPos = -1;
  }
  heap_.clear();
  list_.clear();
  const int o = origin->index, t = destination->index;
  auto append = [&](int node) {
    Node &n = nodes_[static_cast<size_t>(node)];
    n.listed = true;
    n.listPos = static_cast<int>(list_.size());
    list_.push_back(node);
    heap_.push_back(Entry{orderKey(astar ? n.estimate : n.distance), n.listPos, node});
    siftUp(static_cast<int>(heap_.size()) - 1);
  };
  nodes_[o].distance = 0;
  if (astar) nodes_[o].estimate = aStarEstimate(origin, destination, coefficient);
  append(o);
  int firstOpen = 0;
  while (!heap_.empty()) {
    const int taken = heap_[0].node;
    // Out of the heap.
    const Entry last = heap_.back();
    heap_.pop_back();
    nodes_[taken].heapPos = -1;
    if (!heap_.empty()) {
      place(0, last);
      siftDown(0);
    }
    // The swap with the first open entry of the list.
    const int chosenPos = nodes_[taken].listPos;
    if (chosenPos != firstOpen) {
      const int displaced = list_[firstOpen];
      list_[chosenPos] = displaced;
      list_[firstOpen] = taken;
      nodes_[displaced].listPos = chosenPos;
      nodes_[taken].listPos = firstOpen;
      // Its position grew: it can only sink.
      const int at = nodes_[displaced].heapPos;
      heap_[static_cast<size_t>(at)].listPos = chosenPos;
      siftDown(at);
    }
    firstOpen++;
    if (taken == t) break;
    Node &cur = nodes_[taken];
    cur.done = true;
    for (int slot = firstArc_[taken]; slot < firstArc_[taken + 1]; slot++) {
      const int to = arcTarget_[slot];
      Node &n = nodes_[static_cast<size_t>(to)];
      if (n.done) continue;
      const double d = arcCost_[slot] + cur.distance;
      const NetArc &arc = *arcs_[slot];
      if (n.listed) {
        if (n.distance > d) {
          n.distance = d;
          n.predecessor = taken;
          n.arrival = &arc;
          if (astar) n.estimate = aStarEstimate(n.net, destination, coefficient) + d;
          if (n.heapPos >= 0) {
            heap_[static_cast<size_t>(n.heapPos)].key = orderKey(astar ? n.estimate : n.distance);
            const int at = n.heapPos;
            siftUp(at);
            siftDown(nodes_[to].heapPos);
          }
        }
      } else {
        n.distance = d;
        n.predecessor = taken;
        n.arrival = &arc;
        if (astar) n.estimate = aStarEstimate(n.net, destination, coefficient) + d;
        append(to);
      }
    }
  }
  std::vector<const NetArc *> path;
  for (int at = t; nodes_[at].predecessor >= 0; at = nodes_[at].predecessor) {
    path.push_back(nodes_[at].arrival);
    if (path.size() > nodes_.size()) break;  // a predecessor cycle cannot form; never loop
  }
  return {path.rbegin(), path.rend()};
}

std::vector<const NetArc *> RouteGraph::dijkstra(const NetNode *origin, const NetNode *destination) {
  return search(origin, destination, false, 1.0);
}

std::vector<const NetArc *> RouteGraph::aStar(const NetNode *origin, const NetNode *destination, double coefficient) {
  return search(origin, destination, true, coefficient);
}

}  // namespace quorvex::vtables
