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

struct VirtualNetworkTable {
  sqlite3_vtab base;
  sqlite3 *db = nullptr;
  std::unique_ptr<LoadedNetwork> network;
  std::unique_ptr<RouteGraph> graph;
  int algorithm = 1;  // 1 Dijkstra, 2 A*
};

struct VirtualNetworkCursor {
  sqlite3_vtab_cursor base;
  VirtualNetworkTable *table = nullptr;
  PathResult result;
  size_t current = 0;  // 0 the summary row, k the k-th arc
  bool eof = false;
};

std::string dequoted(const char *text) {
  char *d = veskDequotedSql(text);
  if (d == nullptr) throw std::bad_alloc();
  std::string out(d);
  free(d);
  return out;
}

bool hasNetworkColumns(sqlite3 *db, const std::string &schema, const std::string &table) {
  char *q = veskDoubleQuotedSql(table.c_str());
  if (q == nullptr) return false;
  char *sql = sqlite3_mprintf("PRAGMA \"%w\".table_info(\"%s\")", schema.c_str(), q);
  free(q);
  if (sql == nullptr) return false;
  char **results = nullptr;
  int rows = 0, columns = 0;
  const int rc = sqlite3_get_table(db, sql, &results, &rows, &columns, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return false;
  bool id = false, data = false;
  for (int i = 1; i <= rows; i++) {
    const char *name = results[i * columns + 1];
    if (name == nullptr) continue;
    if (sqlite3_stricmp(name, "id") == 0) id = true;
    if (sqlite3_stricmp(name, "networkdata") == 0) data = true;
  }
  sqlite3_free_table(results);
  return rows >= 2 && id && data;
}

int vnet_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  if (argc != 4) {
    *pzErr = sqlite3_mprintf("[VirtualNetwork module] CREATE VIRTUAL: illegal arg list {NETWORK-DATAtable}\n");
    return SQLITE_ERROR;
  }
  VirtualNetworkTable *p = nullptr;
  try {
    const std::string name = dequoted(argv[2]);
    const std::string source = dequoted(argv[3]);
    // The network data is read from the database this table is stored in.
    const std::string schema = argv[1];
    if (!hasNetworkColumns(db, schema, source)) {
      *pzErr = sqlite3_mprintf("%s", kCannotBuild);
      return SQLITE_ERROR;
    }
    p = new (std::nothrow) VirtualNetworkTable();
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(&p->base, 0, sizeof p->base);
    p->db = db;
    p->network = loadNetwork(db, schema, source);
    if (p->network == nullptr) {
      delete p;
      *pzErr = sqlite3_mprintf("%s", kCannotBuild);
      return SQLITE_ERROR;
    }
    const LoadedNetwork &net = *p->network;
    std::string sql = "CREATE TABLE " + quotedName(name) + " (Algorithm TEXT, ArcRowid INTEGER, ";
    sql += net.textCodes ? "NodeFrom TEXT, NodeTo TEXT" : "NodeFrom INTEGER, NodeTo INTEGER";
    sql += ", Cost DOUBLE, Geometry BLOB";
    if (net.hasNameColumn) sql += ", Name TEXT";
    sql += ")";
    if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
      delete p;
      *pzErr = sqlite3_mprintf("[VirtualNetwork module] CREATE VIRTUAL: invalid SQL statement \"%s\"", sql.c_str());
      return SQLITE_ERROR;
    }
    p->graph = std::make_unique<RouteGraph>(net);
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    delete p;
    return SQLITE_NOMEM;
  }
}

int vnet_disconnect(sqlite3_vtab *pVTab) {
  delete reinterpret_cast<VirtualNetworkTable *>(pVTab);
  return SQLITE_OK;
}

// A route needs an equality on NodeFrom and one on NodeTo, the filter's arguments; every other
// constraint (a second equality, ArcRowid or Cost conditions, LIMIT and OFFSET) is left to
// SQLite, which checks it on the rows of the route.
int vnet_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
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

int vnet_open(sqlite3_vtab *pVTab, sqlite3_vtab_cursor **ppCursor) {
  auto *cur = new (std::nothrow) VirtualNetworkCursor();
  if (cur == nullptr) return SQLITE_NOMEM;
  cur->table = reinterpret_cast<VirtualNetworkTable *>(pVTab);
  *ppCursor = &cur->base;
  return SQLITE_OK;
}

const NetNode *lookup(const LoadedNetwork &net, sqlite3_value *value) {
  if (net.textCodes) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return nullptr;
    return findNodeByCode(net, reinterpret_cast<const char *>(sqlite3_value_text(value)));
  }
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return nullptr;
  return findNodeById(net, sqlite3_value_int64(value));
}

int vnet_filter(sqlite3_vtab_cursor *pCursor, int idxNum, const char *, int argc, sqlite3_value **argv) {
  auto *cur = reinterpret_cast<VirtualNetworkCursor *>(pCursor);
  VirtualNetworkTable *t = cur->table;
  cur->result.reset();
  cur->eof = false;
  cur->current = 0;
  if ((idxNum != 1 && idxNum != 2) || argc != 2) return SQLITE_OK;
  const LoadedNetwork &net = *t->network;
  const NetNode *origin = lookup(net, argv[idxNum == 1 ? 0 : 1]);
  const NetNode *destination = lookup(net, argv[idxNum == 1 ? 1 : 0]);
  if (origin == nullptr || destination == nullptr) return SQLITE_OK;
  try {
    cur->result.origin = origin;
    cur->result.destination = destination;
    const auto path = t->algorithm == 2 ? t->graph->aStar(origin, destination, net.aStarCoefficient)
                                        : t->graph->dijkstra(origin, destination);
    buildPathResult(t->db, net, cur->result, path);
    return SQLITE_OK;
  } catch (...) {
    cur->result.reset();
    return SQLITE_NOMEM;
  }
}

int vnet_next(sqlite3_vtab_cursor *pCursor) {
  auto *cur = reinterpret_cast<VirtualNetworkCursor *>(pCursor);
  if (cur->current < cur->result.arcs.size())
    cur->current++;
  else
    cur->eof = true;
  return SQLITE_OK;
}

int vnet_eof(sqlite3_vtab_cursor *pCursor) { return reinterpret_cast<VirtualNetworkCursor *>(pCursor)->eof ? 1 : 0; }

void resultNode(sqlite3_context *ctx, const LoadedNetwork &net, const NetNode *node) {
  if (net.textCodes)
    sqlite3_result_text(ctx, node->code.c_str(), static_cast<int>(node->code.size()), SQLITE_TRANSIENT);
  else
    sqlite3_result_int64(ctx, node->id);
}

int vnet_column(sqlite3_vtab_cursor *pCursor, sqlite3_context *ctx, int column) {
  auto *cur = reinterpret_cast<VirtualNetworkCursor *>(pCursor);
  const VirtualNetworkTable *t = cur->table;
  const LoadedNetwork &net = *t->network;
  const PathResult &r = cur->result;
  if (column == 0) {
    sqlite3_result_text(ctx, t->algorithm == 2 ? "A*" : "Dijkstra", -1, SQLITE_STATIC);
    return SQLITE_OK;
  }
  if (cur->current == 0) {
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
  const PathArcItem &item = r.arcs[cur->current - 1];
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

int vnet_rowid(sqlite3_vtab_cursor *pCursor, sqlite3_int64 *pRowid) {
  *pRowid = static_cast<sqlite3_int64>(reinterpret_cast<VirtualNetworkCursor *>(pCursor)->current);
  return SQLITE_OK;
}

int vnet_update(sqlite3_vtab *pVTab, int argc, sqlite3_value **argv, sqlite3_int64 *) {
  auto *t = reinterpret_cast<VirtualNetworkTable *>(pVTab);
  if (argc == 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_READONLY;
  t->algorithm = 1;
  if (argc > 2 && sqlite3_value_type(argv[2]) == SQLITE_TEXT) {
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    if (std::strcmp(text, "A*") == 0 || std::strcmp(text, "a*") == 0) t->algorithm = 2;
  }
  if (!t->network->coordinates) t->algorithm = 1;
  return SQLITE_OK;
}

constexpr sqlite3_module kVirtualNetworkModule = withoutTransactions({.xCreate = vnet_create,
                                                                      .xBestIndex = vnet_best_index,
                                                                      .xDisconnect = vnet_disconnect,
                                                                      .xOpen = vnet_open,
                                                                      .xClose = deleteCursor<VirtualNetworkCursor>,
                                                                      .xFilter = vnet_filter,
                                                                      .xNext = vnet_next,
                                                                      .xEof = vnet_eof,
                                                                      .xColumn = vnet_column,
                                                                      .xRowid = vnet_rowid,
                                                                      .xUpdate = vnet_update});

}  // namespace

int quorvex::VirtualNetworkModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualNetwork", &kVirtualNetworkModule, nullptr, nullptr);
}
