// The VirtualBBox module: a table whose rows carry a box in four number columns, shown
// read-only with each box as a rectangle polygon (optionally reprojected to WGS 84) beside
// chosen columns. Each cursor keeps its own row and rectangle and restarts in xFilter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/table_vtab.hpp"
#include "quorvex/runtime/runtime_internal.h"

using namespace quorvex::vtables;

namespace {

constexpr sqlite3_int64 kFirstRowid = INT64_MIN + 2;
constexpr const char *kIllegal =
    "[VirtualBBox module] CREATE VIRTUAL: illegal arg list {table_name, col_minx, col_miny, col_maxx, col_maxy, "
    "srid, longlat=1|0, columns}\n";

struct VirtualBBoxTable {
  sqlite3_vtab base;
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  std::string schema;  // the database the wrapper is stored in, which holds the wrapped table
  std::string table;
  std::vector<TableColumn> columns;
  std::vector<size_t> shown;  // indexes of the shown columns, in table order
  int fixedSrid = 0;
  std::string sridColumn;
  bool hasSridColumn = false;
  bool longlat = false;
  std::string bounds[4];  // minx, miny, maxx, maxy as the table spells them
};

struct VirtualBBoxCursor {
  sqlite3_vtab_cursor base;
  VirtualBBoxTable *table = nullptr;
  RowidScan scan;
  std::vector<CachedColumnValue> values;  // one per shown column
  std::string rectangle;                  // the current row's internal BLOB, empty for none
};

int vbbox_create(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  if (argc < 10) {
    *pzErr = sqlite3_mprintf("%s", kIllegal);
    return SQLITE_ERROR;
  }
  VirtualBBoxTable *p = nullptr;
  try {
    std::vector<std::string> args;
    for (int i = 2; i < argc; i++) args.push_back(dequotedArgument(argv[i]));
    // args: 0 new table, 1 wrapped, 2..5 bounds, 6 srid, 7 longlat, 8.. shown
    if (args[7] != "0" && args[7] != "1") {
      *pzErr = sqlite3_mprintf("%s", kIllegal);
      return SQLITE_ERROR;
    }
    std::vector<TableColumn> columns;
    if (!readTableColumns(db, argv[1], args[1], columns) || columns.empty()) {
      *pzErr = sqlite3_mprintf("[VirtualBBox module] '%s' isn't a valid BoundingBox table\n", args[1].c_str());
      return SQLITE_ERROR;
    }
    p = new (std::nothrow) VirtualBBoxTable();
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(&p->base, 0, sizeof p->base);
    p->db = db;
    p->cache = static_cast<ConnectionCache *>(aux);
    p->schema = argv[1];
    p->table = args[1];
    p->fixedSrid = readIntegerArgument(args[6].c_str());
    p->longlat = args[7] == "1";
    p->columns = std::move(columns);
    bool found[4] = {false, false, false, false};
    for (size_t c = 0; c < p->columns.size(); c++) {
      const std::string &name = p->columns[c].name;
      for (int b = 0; b < 4; b++)
        if (!found[b] && sameName(name, args[2 + b])) {
          p->bounds[b] = name;
          found[b] = true;
        }
      if (!p->hasSridColumn && sameName(name, args[6])) {
        p->sridColumn = name;
        p->hasSridColumn = true;
      }
      for (size_t a = 8; a < args.size(); a++)
        if (sameName(name, args[a])) {
          p->shown.push_back(c);
          break;
        }
    }
    if (!found[0] || !found[1] || !found[2] || !found[3]) {
      delete p;
      *pzErr = sqlite3_mprintf("[VirtualBBox module] '%s' isn't a valid BoundingBox table\n", args[1].c_str());
      return SQLITE_ERROR;
    }
    std::string decl = "CREATE TABLE " + quotedName(args[0]) + " (Geometry Polygon";
    for (size_t c : p->shown) decl += ", " + quotedName(p->columns[c].name) + " " + p->columns[c].type;
    decl += ")";
    if (sqlite3_declare_vtab(db, decl.c_str()) != SQLITE_OK) {
      delete p;
      *pzErr = sqlite3_mprintf("[VirtualBBox module] CREATE VIRTUAL: invalid SQL statement \"%s\"", decl.c_str());
      return SQLITE_ERROR;
    }
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    delete p;
    return SQLITE_NOMEM;
  }
}

int vbbox_disconnect(sqlite3_vtab *pVTab) {
  delete reinterpret_cast<VirtualBBoxTable *>(pVTab);
  return SQLITE_OK;
}

int vbbox_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int vbbox_open(sqlite3_vtab *pVTab, sqlite3_vtab_cursor **ppCursor) {
  auto *t = reinterpret_cast<VirtualBBoxTable *>(pVTab);
  auto *cur = new (std::nothrow) VirtualBBoxCursor();
  if (cur == nullptr) return SQLITE_NOMEM;
  cur->table = t;
  try {
    cur->values.resize(t->shown.size());
    std::string sql = "SELECT ROWID";
    for (const std::string &b : t->bounds) sql += "," + quotedName(b);
    sql += t->hasSridColumn ? "," + quotedName(t->sridColumn) : std::string(",NULL");
    for (size_t c : t->shown) sql += "," + quotedName(t->columns[c].name);
    sql += " FROM " + qualifiedName(t->schema, t->table) + " WHERE ROWID >= ?";
    if (!cur->scan.prepare(pVTab, t->db, sql)) {
      delete cur;
      return SQLITE_ERROR;
    }
  } catch (...) {
    delete cur;
    return SQLITE_NOMEM;
  }
  *ppCursor = &cur->base;
  return SQLITE_OK;
}

// The row's rectangle as an internal BLOB in out (empty for none).
void makeRectangle(VirtualBBoxCursor *cur, std::string &out) {
  out.clear();
  sqlite3_stmt *s = cur->scan.stmt;
  const VirtualBBoxTable *t = cur->table;
  double b[4];
  for (int i = 0; i < 4; i++) {
    if (sqlite3_column_type(s, i + 1) != SQLITE_FLOAT) return;
    b[i] = sqlite3_column_double(s, i + 1);
  }
  const bool rowSrid = sqlite3_column_type(s, 5) == SQLITE_INTEGER;
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) throw std::bad_alloc();
  veskPolygon *poly = veskAddPolygonToGeomColl(geom, 5, 0);
  double *c = poly->Exterior->Coords;
  const double ring[10] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3], b[0], b[1]};
  std::memcpy(c, ring, sizeof ring);
  if (!rowSrid) {
    geom->Srid = t->fixedSrid;
  } else {
    geom->Srid = sqlite3_column_int(s, 5);
    if (t->longlat) {
      char *from = nullptr, *to = nullptr;
      quorvex::lookupProj4Text(t->db, geom->Srid, &from);
      quorvex::lookupProj4Text(t->db, 4326, &to);
      veskGeomColl *moved = nullptr;
      if (from != nullptr && to != nullptr)
        moved = t->cache != nullptr ? veskTransform_r(t->cache, geom, from, to) : veskTransform(geom, from, to);
      free(from);
      free(to);
      veskFreeGeomColl(geom);
      geom = moved;
      if (geom == nullptr) return;
      geom->Srid = 4326;
    }
  }
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(geom, &blob, &size);
  veskFreeGeomColl(geom);
  if (blob == nullptr) return;
  try {
    out.assign(reinterpret_cast<const char *>(blob), static_cast<size_t>(size));
  } catch (...) {
    free(blob);
    throw;
  }
  free(blob);
}

constexpr const char *kModule = "VirtualBBox";

// Moves the scan (from its first row when restart) and reads the row it reaches.
int moveTo(VirtualBBoxCursor *cur, bool restart) {
  VirtualBBoxTable *t = cur->table;
  const int rc = restart ? cur->scan.start(&t->base, t->db, kFirstRowid, kModule)
                         : cur->scan.step(&t->base, t->db, kModule);
  if (rc != SQLITE_OK || cur->scan.eof) return rc;
  try {
    makeRectangle(cur, cur->rectangle);
    for (size_t k = 0; k < cur->values.size(); k++)
      cur->values[k].setFromColumn(cur->scan.stmt, static_cast<int>(k) + 6);
  } catch (...) {
    cur->scan.eof = true;
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int vbbox_filter(sqlite3_vtab_cursor *pCursor, int, const char *, int, sqlite3_value **) {
  return moveTo(reinterpret_cast<VirtualBBoxCursor *>(pCursor), true);
}

int vbbox_next(sqlite3_vtab_cursor *pCursor) { return moveTo(reinterpret_cast<VirtualBBoxCursor *>(pCursor), false); }

int vbbox_column(sqlite3_vtab_cursor *pCursor, sqlite3_context *ctx, int column) {
  auto *cur = reinterpret_cast<VirtualBBoxCursor *>(pCursor);
  if (column == 0) {
    if (cur->rectangle.empty())
      sqlite3_result_null(ctx);
    else
      sqlite3_result_blob(ctx, cur->rectangle.data(), static_cast<int>(cur->rectangle.size()), SQLITE_TRANSIENT);
  } else if (column >= 1 && static_cast<size_t>(column) <= cur->values.size()) {
    cur->values[static_cast<size_t>(column) - 1].result(ctx);
  } else {
    sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

constexpr sqlite3_module kVirtualBBoxModule = withoutTransactions({.xCreate = vbbox_create,
                                                                   .xBestIndex = vbbox_best_index,
                                                                   .xDisconnect = vbbox_disconnect,
                                                                   .xOpen = vbbox_open,
                                                                   .xClose = deleteCursor<VirtualBBoxCursor>,
                                                                   .xFilter = vbbox_filter,
                                                                   .xNext = vbbox_next,
                                                                   .xEof = scanEof<VirtualBBoxCursor>,
                                                                   .xColumn = vbbox_column,
                                                                   .xRowid = scanRowid<VirtualBBoxCursor>});

}  // namespace

int quorvex::VirtualBBoxModuleInit(sqlite3 *db, ConnectionCache *cache) {
  return sqlite3_create_module_v2(db, "VirtualBBox", &kVirtualBBoxModule, cache, nullptr);
}
