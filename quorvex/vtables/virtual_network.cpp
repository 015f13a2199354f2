// The VirtualNetwork module: shortest paths over a network-data table. A query with
// equalities on NodeFrom and NodeTo gives one summary row for the path, then one row per arc;
// an UPDATE of Algorithm chooses between Dijkstra and A*.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "quorvex/encodings/encodings.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/network.hpp"
#include "quorvex/vtables/table_vtab.hpp"

using namespace quorvex::vtables;

namespace {

constexpr const char *kCannotBuild = "[VirtualNetwork module] cannot build a valid NETWORK\n";

struct VirtualNetworkTable : sqlite3_vtab {
  sqlite3 *db = nullptr;
  std::unique_ptr<LoadedNetwork> network;
  std::unique_ptr<RouteGraph> graph;
  int algorithm = 1;  // 1 Dijkstra, 2 A*
  VirtualNetworkTable() : sqlite3_vtab{} {}
};

struct VirtualNetworkCursor : sqlite3_vtab_cursor {
  PathResult result;
  size_t current = 0;  // 0 the summary row, k the k-th arc
  bool eof = false;
  VirtualNetworkCursor() : sqlite3_vtab_cursor{} {}
};

// Whether schema.table has the columns of network data: SQLITE_OK, SQLITE_NOMEM, or
// SQLITE_ERROR for a table that is none.
int hasNetworkColumns(sqlite3 *db, const std::string &schema, const std::string &table) {
  std::vector<TableColumn> columns;
  const int rc = readTableColumns(db, schema, table, columns);
  if (rc != SQLITE_OK) return outOfMemory(rc) ? SQLITE_NOMEM : SQLITE_ERROR;
  bool id = false, data = false;
  for (const TableColumn &c : columns) {
    if (sameName(c.name, "id")) id = true;
    if (sameName(c.name, "networkdata")) data = true;
  }
  return columns.size() >= 2 && id && data ? SQLITE_OK : SQLITE_ERROR;
}

// The node a value of NodeFrom or NodeTo names, or null; std::bad_alloc when SQLite cannot
// give its text.
const NetNode *lookup(const LoadedNetwork &net, sqlite3_value *value) {
  if (net.textCodes) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return nullptr;
    const unsigned char *code = sqlite3_value_text(value);
    if (code == nullptr) throw std::bad_alloc();
    return findNodeByCode(net, reinterpret_cast<const char *>(code));
  }
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return nullptr;
  return findNodeById(net, sqlite3_value_int64(value));
}

void resultNode(sqlite3_context *ctx, const LoadedNetwork &net, const NetNode *node) {
  if (net.textCodes)
    sqlite3_result_text(ctx, node->code.c_str(), static_cast<int>(node->code.size()), SQLITE_TRANSIENT);
  else
    sqlite3_result_int64(ctx, node->id);
}

struct VirtualNetwork {
  using Table = VirtualNetworkTable;
  using Cursor = VirtualNetworkCursor;
  static constexpr const char *kName = "VirtualNetwork";

  static int init(Table &t, sqlite3 *db, void *, int argc, const char *const *argv, std::string &decl, char **pzErr) {
    if (argc != 4)
      return failWith(pzErr, sqlite3_mprintf(
                                 "[VirtualNetwork module] CREATE VIRTUAL: illegal arg list {NETWORK-DATAtable}\n"));
    const std::string name = dequotedArgument(argv[2]);
    const std::string source = dequotedArgument(argv[3]);
    // The network data is read from the database this table is stored in.
    const std::string schema = argv[1];
    int rc = hasNetworkColumns(db, schema, source);
    if (rc == SQLITE_OK) rc = loadNetwork(db, schema, source, t.network);
    if (rc != SQLITE_OK) return outOfMemory(rc) ? SQLITE_NOMEM : failWith(pzErr, sqlite3_mprintf("%s", kCannotBuild));
    t.db = db;
    const LoadedNetwork &net = *t.network;
    decl = "CREATE TABLE " + quotedName(name) + " (Algorithm TEXT, ArcRowid INTEGER, ";
    decl += net.textCodes ? "NodeFrom TEXT, NodeTo TEXT" : "NodeFrom INTEGER, NodeTo INTEGER";
    decl += ", Cost DOUBLE, Geometry BLOB";
    if (net.hasNameColumn) decl += ", Name TEXT";
    decl += ")";
    t.graph = std::make_unique<RouteGraph>(net);
    return SQLITE_OK;
  }

  // A route needs an equality on NodeFrom and one on NodeTo, the filter's arguments; every other
  // constraint (a second equality, ArcRowid or Cost conditions, LIMIT and OFFSET) is left to
  // SQLite, which checks it on the rows of the route.
  static int plan(sqlite3_index_info *info) {
    int from = -1, to = -1;
    for (int i = 0; i < info->nConstraint; i++) {
      const auto &c = info->aConstraint[i];
      if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
      if (c.iColumn == 2 && from < 0)
        from = i;
      else if (c.iColumn == 3 && to < 0)
        to = i;
    }
    if (from >= 0 && to >= 0) {
      info->idxNum = from < to ? 1 : 2;
      info->aConstraintUsage[from].argvIndex = from < to ? 1 : 2;
      info->aConstraintUsage[to].argvIndex = from < to ? 2 : 1;
      info->aConstraintUsage[from].omit = 1;
      info->aConstraintUsage[to].omit = 1;
      info->estimatedCost = 1.0;
    } else {
      info->idxNum = 0;
      info->estimatedCost = 1e12;
    }
    return SQLITE_OK;
  }

  static int filter(Table &t, Cursor &cur, int idxNum, int argc, sqlite3_value **argv) {
    cur.result.reset();
    cur.eof = false;
    cur.current = 0;
    if ((idxNum != 1 && idxNum != 2) || argc != 2) return SQLITE_OK;
    const LoadedNetwork &net = *t.network;
    try {
      const NetNode *origin = lookup(net, argv[idxNum == 1 ? 0 : 1]);
      const NetNode *destination = lookup(net, argv[idxNum == 1 ? 1 : 0]);
      if (origin == nullptr || destination == nullptr) return SQLITE_OK;
      cur.result.origin = origin;
      cur.result.destination = destination;
      const auto path = t.algorithm == 2 ? t.graph->aStar(origin, destination, net.aStarCoefficient)
                                         : t.graph->dijkstra(origin, destination);
      buildPathResult(t.db, net, cur.result, path);
      return SQLITE_OK;
    } catch (...) {
      // No half-built path stays for xColumn: what was thrown is the callback's answer.
      cur.result.reset();
      throw;
    }
  }

  static int next(Table &, Cursor &cur) {
    if (cur.current < cur.result.arcs.size())
      cur.current++;
    else
      cur.eof = true;
    return SQLITE_OK;
  }

  static bool eof(const Cursor &cur) { return cur.eof; }

  static int column(const Table &t, Cursor &cur, sqlite3_context *ctx, int column) {
    const LoadedNetwork &net = *t.network;
    const PathResult &r = cur.result;
    if (column == 0) {
      sqlite3_result_text(ctx, t.algorithm == 2 ? "A*" : "Dijkstra", -1, SQLITE_STATIC);
      return SQLITE_OK;
    }
    if (cur.current == 0) {
      const bool found = r.origin != nullptr && r.destination != nullptr;
      if (!found) {
        sqlite3_result_null(ctx);
      } else if (column == 2) {
        resultNode(ctx, net, r.origin);
      } else if (column == 3) {
        resultNode(ctx, net, r.destination);
      } else if (column == 4) {
        sqlite3_result_double(ctx, r.totalCost);
      } else if (column == 5 && r.geometry != nullptr) {
        unsigned char *blob = nullptr;
        int size = 0;
        veskToQuorvexBlobWkb(r.geometry, &blob, &size);
        if (blob != nullptr)
          sqlite3_result_blob(ctx, blob, size, free);
        else
          sqlite3_result_null(ctx);
      } else {
        sqlite3_result_null(ctx);
      }
      return SQLITE_OK;
    }
    const PathArcItem &item = r.arcs[cur.current - 1];
    switch (column) {
      case 1: sqlite3_result_int64(ctx, item.arc->rowid); break;
      case 2: resultNode(ctx, net, item.arc->from); break;
      case 3: resultNode(ctx, net, item.arc->to); break;
      case 4: sqlite3_result_double(ctx, item.arc->cost); break;
      case 6:
        if (item.hasName)
          sqlite3_result_text(ctx, item.name.c_str(), static_cast<int>(item.name.size()), SQLITE_TRANSIENT);
        else
          sqlite3_result_null(ctx);
        break;
      default: sqlite3_result_null(ctx);
    }
    return SQLITE_OK;
  }

  static sqlite3_int64 rowid(const Cursor &cur) { return static_cast<sqlite3_int64>(cur.current); }

  static int update(Table &t, int argc, sqlite3_value **argv, sqlite3_int64 *) {
    if (argc == 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_READONLY;
    // The new algorithm is settled before the table takes it: a change that fails changes nothing.
    int algorithm = 1;
    if (argc > 2 && sqlite3_value_type(argv[2]) == SQLITE_TEXT) {
      const char *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
      if (text == nullptr) return SQLITE_NOMEM;
      if (std::strcmp(text, "A*") == 0 || std::strcmp(text, "a*") == 0) algorithm = 2;
    }
    t.algorithm = t.network->coordinates ? algorithm : 1;
    return SQLITE_OK;
  }
};

}  // namespace

int quorvex::VirtualNetworkModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualNetwork", &kTableModule<VirtualNetwork>, nullptr, nullptr);
}
