// Routable networks (internal): the network-data table read into memory, the routing graph
// over it with Dijkstra and A*, and the result of one route query as VirtualNetwork shows it.
#ifndef QUORVEX_VTABLES_NETWORK_HPP
#define QUORVEX_VTABLES_NETWORK_HPP

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/geometry/geometry.h"

namespace quorvex::vtables {

struct NetNode;

struct NetArc {
  const NetNode *from = nullptr;
  const NetNode *to = nullptr;
  std::int64_t rowid = 0;
  double cost = 0;
  int target = -1;  // index of the node the arc leads to
};

struct NetNode {
  int index = -1;  // -1 until a node record defines it
  std::int64_t id = -1;
  std::string code;
  bool hasCode = false;
  double x = VESK_LARGEST_DOUBLE;
  double y = VESK_LARGEST_DOUBLE;
  std::vector<NetArc> arcs;
};

struct LoadedNetwork {
  bool wide = false;         // 64-bit ids and rowids ('h', 'i')
  bool coordinates = false;  // 'i': nodes carry X and Y, A* is possible
  bool textCodes = false;
  int codeWidth = 0;
  int nodeCount = 0;
  std::string arcTable, fromColumn, toColumn, geometryColumn;
  std::string nameColumn;
  bool hasNameColumn = false;
  double aStarCoefficient = 1.0;
  std::vector<NetNode> nodes;
};

// Header BLOB: a network without nodes yet, or null.
std::unique_ptr<LoadedNetwork> parseNetworkHeader(const unsigned char *blob, int size);
// The node records of one block appended to net: true when the block is valid. The node
// array grows only with records actually read, whatever number of nodes the header claims.
bool parseNodeBlock(LoadedNetwork &net, const unsigned char *blob, int size);
// The whole network-data table into out: SQLITE_OK; SQLITE_NOMEM when memory ran out;
// SQLITE_ERROR when it does not hold a valid network (besides the block rules: every index
// defined exactly once, ids or codes strictly increasing).
int loadNetwork(sqlite3 *db, const std::string &schema, const std::string &table, std::unique_ptr<LoadedNetwork> &out);
// After the last block: the nodes put in index order and the arcs linked; false unless every
// index from 0 to N-1 is defined exactly once and the ids or codes increase strictly.
bool finishNetwork(LoadedNetwork &net);

// Node lookup by binary search over the index order.
const NetNode *findNodeById(const LoadedNetwork &net, std::int64_t id);
const NetNode *findNodeByCode(const LoadedNetwork &net, const char *code);

// Shortest paths. The open list is a binary heap ordered exactly as a front-to-back scan of
// the reached-but-unsettled list would choose (the first entry with the strictly smallest
// value, the chosen entry swapped with the first open one), so ties resolve the same way.
class RouteGraph {
 public:
  explicit RouteGraph(const LoadedNetwork &net);
  // The path's arcs from origin to destination; empty when unreachable or equal.
  std::vector<const NetArc *> dijkstra(const NetNode *origin, const NetNode *destination);
  std::vector<const NetArc *> aStar(const NetNode *origin, const NetNode *destination, double coefficient);

 private:
  struct Node {
    const NetNode *net = nullptr;
    int predecessor = -1;
    const NetArc *arrival = nullptr;
    double distance = 0;
    double estimate = 0;
    bool done = false;
    bool listed = false;
    int listPos = -1;  // place in the open list as the scan sees it
    int heapPos = -1;
  };
  std::vector<const NetArc *> search(const NetNode *origin, const NetNode *destination, bool astar, double coefficient);
  // A heap entry carries its ordering key: the value, or +infinity for the largest double,
  // infinities and NaN (which the scan never prefers), then the list position.
  struct Entry {
    double key;
    int listPos;
    int node;
  };
  static bool before(const Entry &a, const Entry &b) {
    return a.key < b.key || (a.key == b.key && a.listPos < b.listPos);
  }
  void place(int at, const Entry &e);
  void siftUp(int at);
  void siftDown(int at);
  std::vector<Node> nodes_;
  // The arcs of node i are the slots firstArc_[i] .. firstArc_[i + 1] - 1, in stored order.
  std::vector<int> firstArc_;
  std::vector<int> arcTarget_;
  std::vector<double> arcCost_;
  std::vector<const NetArc *> arcs_;
  std::vector<Entry> heap_;
  std::vector<int> list_;  // node at each list position
};

double aStarEstimate(const NetNode *node, const NetNode *destination, double coefficient);

// The result of one route query.
struct PathRow {
  std::int64_t rowid = 0;
  std::string fromCode, toCode;
  std::int64_t fromId = -1, toId = -1;
  std::vector<double> xy;
  int srid = 0;
  std::string name;
  bool hasName = false;
};

struct PathArcItem {
  const NetArc *arc = nullptr;
  std::string name;
  bool hasName = false;
};

struct PathResult {
  const NetNode *origin = nullptr;
  const NetNode *destination = nullptr;
  std::vector<PathArcItem> arcs;
  std::vector<PathRow> rows;
  double totalCost = 0;
  veskGeomColl *geometry = nullptr;
  ~PathResult();
  void reset();
};

// Fills result from path (arc items, total cost, arc rows fetched 128 rowids per statement,
// the path line and the arc names).
void buildPathResult(sqlite3 *db, const LoadedNetwork &net, PathResult &result,
                     const std::vector<const NetArc *> &path);

}  // namespace quorvex::vtables

#endif
