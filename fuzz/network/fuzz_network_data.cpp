// Network data from hostile BLOBs: a 2-byte length and the header, then length-prefixed node
// blocks; a network that loads completely is routed between its first and last node.
#include <cstddef>
#include <cstdint>

#include "quorvex/vtables/network.hpp"

using namespace quorvex::vtables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t at = 0;
  auto chunk = [&](const uint8_t *&p, int &n) {
    if (size - at < 2) return false;
    const size_t len = data[at] | (data[at + 1] << 8);
    at += 2;
    if (size - at < len) return false;
    p = data + at;
    n = static_cast<int>(len);
    at += len;
    return true;
  };
  const uint8_t *p = nullptr;
  int n = 0;
  if (!chunk(p, n)) return 0;
  auto net = parseNetworkHeader(p, n);
  if (net == nullptr) return 0;
  while (chunk(p, n))
    if (!parseNodeBlock(*net, p, n)) return 0;
  if (!finishNetwork(*net)) return 0;
  RouteGraph graph(*net);
  const NetNode *o = &net->nodes.front(), *t = &net->nodes.back();
  graph.dijkstra(o, t);
  if (net->coordinates) graph.aStar(o, t, net->aStarCoefficient);
  return 0;
}
