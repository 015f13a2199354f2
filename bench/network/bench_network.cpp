// Shortest paths on a 301 x 301 grid network of 360,000 arcs, queried as a user queries them:
// SELECT ... FROM a VirtualNetwork table WHERE NodeFrom = ? AND NodeTo = ? (Dijkstra, the route's
// summary row with the route's line built from the arc table's geometries, and one row per arc), against networkx's
// dijkstra_path on the same network and the same origin/destination pairs, round after round in
// the same run (the peer builds its graph once, before the rounds, as the table loads its network
// once). The arc costs are hashed from their ends, so that no two paths cost the same: every
// round, the nodes each route passes must be networkx's path, node for node, and its cost
// networkx's.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/sqlite_calls.h"
#include "quorvex/quorvex.h"

namespace {

constexpr int kSide = 301;
constexpr int kPairs = 5;
constexpr int kNodesPerBlock = 64;

// The same in networkx_route.py.
double cost(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = (a * 2654435761u) ^ (b * 2246822519u);
  h ^= h >> 15;
  h *= 2654435769u;
  h ^= h >> 13;
  return 1.0 + h / 4294967296.0;
}

struct Blob {
  std::vector<unsigned char> bytes;
  void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
  template <typename T>
  void put(T v) {  // little-endian, as the network data of this machine
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    bytes.insert(bytes.end(), b, b + sizeof v);
  }
  void name(unsigned tag, const char *text) {
    u8(tag);
    put<std::int16_t>(static_cast<std::int16_t>(std::strlen(text) + 1));
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
  }
};

bool exec(sqlite3 *db, const char *sql) { return benchsql::Exec(db, sql, "bench_network"); }

// The arc table (one row per directed arc, its line between the two nodes) and the network
// data in its stored form: a header row, then blocks of node records with their outgoing arcs.
bool store_grid(sqlite3 *db, long &arcs) {
  if (!exec(db, "BEGIN") || !exec(db, "CREATE TABLE arcs (node_from INTEGER, node_to INTEGER, geometry BLOB)") ||
      !exec(db, "CREATE TABLE net_data (Id INTEGER PRIMARY KEY, NetworkData BLOB)"))
    return false;
  sqlite3_stmt *arc = nullptr, *data = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO arcs (ROWID, node_from, node_to, geometry) VALUES (?, ?, ?, "
                         "MakeLine(MakePoint(?, ?, 4326), MakePoint(?, ?, 4326)))",
                         -1, &arc, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO net_data (Id, NetworkData) VALUES (?, ?)", -1, &data, nullptr) != SQLITE_OK)
    return false;
  bool ok = true;
  int id = 0;
  const auto put_blob = [&](const Blob &b) {
    sqlite3_reset(data);
    sqlite3_bind_int(data, 1, id++);
    sqlite3_bind_blob(data, 2, b.bytes.data(), static_cast<int>(b.bytes.size()), SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(data) == SQLITE_DONE;
  };
  Blob header;
  header.u8('g');
  header.u8(0xC0);
  header.put<std::int32_t>(kSide * kSide);
  header.u8(0xB5);  // integer node ids
  header.u8(0);
  header.name(0xA0, "arcs");
  header.name(0xA1, "node_from");
  header.name(0xA2, "node_to");
  header.name(0xA3, "geometry");
  header.u8(0x87);
  put_blob(header);
  std::int64_t rowid = 1;
  Blob block;
  int inBlock = 0;
  const int d[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (int a = 0; a < kSide * kSide && ok; a++) {
    const int i = a / kSide, j = a % kSide;
    Blob node;
    node.u8(0xDE);
    node.put<std::int32_t>(a);  // index
    node.put<std::int32_t>(a);  // id
    std::vector<int> targets;
    for (const auto &s : d) {
      const int ni = i + s[0], nj = j + s[1];
      if (ni >= 0 && nj >= 0 && ni < kSide && nj < kSide) targets.push_back(ni * kSide + nj);
    }
    node.put<std::int16_t>(static_cast<std::int16_t>(targets.size()));
    for (const int b : targets) {
      node.u8('T');
      node.put<std::int32_t>(static_cast<std::int32_t>(rowid));
      node.put<std::int32_t>(b);
      node.put<double>(cost(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)));
      node.u8(0x87);
      sqlite3_reset(arc);
      sqlite3_bind_int64(arc, 1, rowid++);
      sqlite3_bind_int(arc, 2, a);
      sqlite3_bind_int(arc, 3, b);
      sqlite3_bind_double(arc, 4, j);
      sqlite3_bind_double(arc, 5, i);
      sqlite3_bind_double(arc, 6, b % kSide);
      sqlite3_bind_double(arc, 7, b / kSide);
      ok = ok && sqlite3_step(arc) == SQLITE_DONE;
    }
    node.u8(0x87);
    block.bytes.insert(block.bytes.end(), node.bytes.begin(), node.bytes.end());
    if (++inBlock == kNodesPerBlock || a + 1 == kSide * kSide) {
      Blob full;
      full.u8(0xED);
      full.put<std::int16_t>(static_cast<std::int16_t>(inBlock));
      full.bytes.insert(full.bytes.end(), block.bytes.begin(), block.bytes.end());
      put_blob(full);
      block.bytes.clear();
      inBlock = 0;
    }
  }
  sqlite3_finalize(arc);
  sqlite3_finalize(data);
  arcs = rowid - 1;
  return ok && exec(db, "COMMIT") && exec(db, "CREATE VIRTUAL TABLE route USING VirtualNetwork(net_data)");
}

struct Route {
  std::vector<long> nodes;  // origin first
  double cost = -1;
  bool chained = true;  // every arc row starts where the one before ended
  bool line = false;    // the summary row holds the route's line
};

}  // namespace

int main() {
  benchsql::QuorvexDb connection;
  sqlite3 *db = connection.db;
  long arcs = 0;
  if (!exec(db, "SELECT InitSpatialMetaData(1, 'WGS84')") || !store_grid(db, arcs)) {
    std::fprintf(stderr, "bench_network: the network could not be stored: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_stmt *query = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT ArcRowid, NodeFrom, NodeTo, Cost, Geometry FROM route WHERE NodeFrom = ? AND "
                         "NodeTo = ?",
                         -1, &query, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_network: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  const long n = static_cast<long>(kSide) * kSide;
  benchcmp::PeerProcess networkx({NETWORK_PYTHON, std::string(NETWORK_BENCH_DIR) + "/networkx_route.py",
                                  std::to_string(kSide), std::to_string(kPairs)});
  benchcmp::check(networkx.askLine("arcs") == std::to_string(arcs), "networkx holds another number of arcs");
  std::vector<Route> ours(kPairs);
  std::vector<Route> peer;
  // networkx's paths of its last run: "COST NODE NODE ...;" per pair.
  const auto peer_paths = [&] {
    peer.assign(kPairs, Route{});
    std::istringstream all(networkx.askLine("paths"));
    std::string one;
    for (int k = 0; k < kPairs && std::getline(all, one, ';'); k++) {
      std::istringstream in(one);
      in >> peer[k].cost;
      for (long v; in >> v;) peer[k].nodes.push_back(v);
    }
  };
  const auto compare = [&] {
    for (int k = 0; k < kPairs; k++) {
      const Route &a = ours[k], &b = peer[k];
      benchcmp::check(a.chained, "pair " + std::to_string(k) + ": the arc rows do not chain");
      benchcmp::check(a.line, "pair " + std::to_string(k) + ": the route has no line");
      benchcmp::check(a.nodes == b.nodes, "pair " + std::to_string(k) + ": another path than networkx's (" +
                                              std::to_string(a.nodes.size()) + " nodes, networkx " +
                                              std::to_string(b.nodes.size()) + ")");
      benchcmp::check(std::fabs(a.cost - b.cost) <= 1e-12 * b.cost, "pair " + std::to_string(k) + ": cost " +
                                                                        std::to_string(a.cost) + ", networkx " +
                                                                        std::to_string(b.cost));
    }
  };
  bool first = true;
  const auto pair = benchcmp::interleave(
      [&] {
        return benchcmp::seconds([&] {
          for (long k = 0; k < kPairs; k++) {
            const long o = (k * 1234567) % n, t = (k * 7654321 + n / 2) % n;
            Route &r = ours[static_cast<size_t>(k)];
            r = Route{};
            sqlite3_reset(query);
            sqlite3_bind_int64(query, 1, o);
            sqlite3_bind_int64(query, 2, t);
            while (sqlite3_step(query) == SQLITE_ROW) {
              if (sqlite3_column_type(query, 0) == SQLITE_NULL) {  // the summary row
                r.cost = sqlite3_column_double(query, 3);
                r.line = sqlite3_column_bytes(query, 4) > 0;
                r.nodes.push_back(sqlite3_column_int64(query, 1));
                continue;
              }
              r.chained = r.chained && !r.nodes.empty() && r.nodes.back() == sqlite3_column_int64(query, 1);
              r.nodes.push_back(sqlite3_column_int64(query, 2));
            }
          }
        });
      },
      [&] {
        const double t = networkx.runIfReady();
        if (t >= 0) {
          if (first) peer_paths();  // the same every run: networkx's own check keeps it so
          first = false;
          compare();
        }
        return t;
      },
      5);
  std::printf("paths of %zu to %zu nodes, the same as networkx's\n", ours.empty() ? 0 : ours[0].nodes.size(),
              ours.empty() ? 0 : ours.back().nodes.size());
  benchcmp::report("Dijkstra through a VirtualNetwork table in SQL (route rows and line), " + std::to_string(kPairs) +
                       " pairs on a grid of " + std::to_string(arcs) + " arcs",
                   "networkx dijkstra_path", pair);
  sqlite3_finalize(query);
  return benchcmp::exitStatus();
}
