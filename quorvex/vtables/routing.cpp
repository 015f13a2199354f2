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
  for (size_t i = 0; i < nodes_.size(); i++) nodes_[i].net = &net.nodes[i];
  heap_.reserve(nodes_.size());
  list_.reserve(nodes_.size());
}

bool RouteGraph::before(int a, int b, bool astar) const {
  const Node &x = nodes_[static_cast<size_t>(a)];
  const Node &y = nodes_[static_cast<size_t>(b)];
  const double vx = astar ? x.estimate : x.distance;
  const double vy = astar ? y.estimate : y.distance;
  const bool cx = vx < VESK_LARGEST_DOUBLE;  // false for NaN too
  const bool cy = vy < VESK_LARGEST_DOUBLE;
  if (cx != cy) return cx;
  if (cx && vx != vy) return vx < vy;
  return x.listPos < y.listPos;
}

void RouteGraph::siftUp(int at, bool astar) {
  while (at > 0) {
    const int parent = (at - 1) / 2;
    if (!before(heap_[at], heap_[parent], astar)) break;
    std::swap(heap_[at], heap_[parent]);
    nodes_[heap_[at]].heapPos = at;
    nodes_[heap_[parent]].heapPos = parent;
    at = parent;
  }
}

void RouteGraph::siftDown(int at, bool astar) {
  const int n = static_cast<int>(heap_.size());
  for (;;) {
    const int l = 2 * at + 1, r = l + 1;
    int best = at;
    if (l < n && before(heap_[l], heap_[best], astar)) best = l;
    if (r < n && before(heap_[r], heap_[best], astar)) best = r;
    if (best == at) break;
    std::swap(heap_[at], heap_[best]);
    nodes_[heap_[at]].heapPos = at;
    nodes_[heap_[best]].heapPos = best;
    at = best;
  }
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
    n.heapPos = static_cast<int>(heap_.size());
    heap_.push_back(node);
    siftUp(n.heapPos, astar);
  };
  nodes_[o].distance = 0;
  if (astar) nodes_[o].estimate = aStarEstimate(origin, destination, coefficient);
  append(o);
  int firstOpen = 0;
  while (!heap_.empty()) {
    const int taken = heap_[0];
    // Out of the heap.
    const int last = heap_.back();
    heap_.pop_back();
    nodes_[taken].heapPos = -1;
    if (!heap_.empty()) {
      heap_[0] = last;
      nodes_[last].heapPos = 0;
      siftDown(0, astar);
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
      siftDown(nodes_[displaced].heapPos, astar);
    }
    firstOpen++;
    if (taken == t) break;
    Node &cur = nodes_[taken];
    cur.done = true;
    const NetNode *net = cur.net;
    for (const NetArc &arc : net->arcs) {
      const int to = arc.to->index;
      Node &n = nodes_[static_cast<size_t>(to)];
      if (n.done) continue;
      const double d = arc.cost + cur.distance;
      if (n.listed) {
        if (n.distance > d) {
          n.distance = d;
          n.predecessor = taken;
          n.arrival = &arc;
          if (astar) n.estimate = aStarEstimate(arc.to, destination, coefficient) + d;
          if (n.heapPos >= 0) {
            siftUp(n.heapPos, astar);
            siftDown(n.heapPos, astar);
          }
        }
      } else {
        n.distance = d;
        n.predecessor = taken;
        n.arrival = &arc;
        if (astar) n.estimate = aStarEstimate(arc.to, destination, coefficient) + d;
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

std::vector<const NetArc *> RouteGraph::aStar(const NetNode *origin, const NetNode *destination,
                                              double coefficient) {
  return search(origin, destination, true, coefficient);
}

}  // namespace quorvex::vtables
