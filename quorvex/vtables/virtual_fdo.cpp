// The VirtualFDO module: a table of the FDO/OGR layout seen with its geometry columns as
// internal geometry BLOBs. Reads convert from each column's storage format (WKT, WKB, FGF,
// internal); INSERT, UPDATE and DELETE go to the wrapped table, geometries checked against
// the column's SRID and class and converted back. Each cursor keeps its own row and
// restarts its scan in xFilter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/encodings/fdo_forms.hpp"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/table_vtab.hpp"

using namespace quorvex::vtables;
using namespace quorvex::fdo;

namespace {

constexpr sqlite3_int64 kFirstRowid = INT64_MIN + 2;

enum Format { kOther = 0, kWkt = 1, kWkb = 2, kFgf = 3, kQuorvex = 4 };

struct GeometryColumn {
  std::string name;
  int srid = 0;
  int type = 0;
  int format = kOther;
  int dims = 0;  // 0 XY, 1 XYZ, 3 XYZM
};

struct VirtualFdoTable {
  sqlite3_vtab base;
  sqlite3 *db = nullptr;
  std::string schema;  // the database the wrapper is stored in, which holds the wrapped table
  std::string table;
  std::vector<TableColumn> columns;
  std::vector<int> geometryOf;  // per column: index into geometries, or -1
  std::vector<GeometryColumn> geometries;
};

struct VirtualFdoCursor {
  sqlite3_vtab_cursor base;
  VirtualFdoTable *table = nullptr;
  RowidScan scan;
  std::vector<CachedColumnValue> values;
};

int formatCode(const char *text) {
  if (text == nullptr) return kOther;
  if (sqlite3_stricmp(text, "WKT") == 0) return kWkt;
  if (sqlite3_stricmp(text, "WKB") == 0) return kWkb;
  if (sqlite3_stricmp(text, "FGF") == 0) return kFgf;
  if (sqlite3_stricmp(text, "QUORVEX") == 0) return kQuorvex;
  return kOther;
}

int vfdo_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  if (argc != 4) {
    *pzErr = sqlite3_mprintf("[VirtualFDO module] CREATE VIRTUAL: illegal arg list {table_name}\n");
    return SQLITE_ERROR;
  }
  VirtualFdoTable *p = nullptr;
  try {
    const std::string name = dequotedArgument(argv[2]);
    const std::string schema = argv[1];
    const std::string wrapped = dequotedArgument(argv[3]);
    std::vector<TableColumn> columns;
    if (!readTableColumns(db, schema, wrapped, columns) || columns.empty()) {
      *pzErr = sqlite3_mprintf("[VirtualFDO module] '%s' isn't a valid FDO-OGR Geometry table\n", wrapped.c_str());
      return SQLITE_ERROR;
    }
    p = new (std::nothrow) VirtualFdoTable();
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(&p->base, 0, sizeof p->base);
    p->db = db;
    p->schema = schema;
    p->table = wrapped;
    p->columns = std::move(columns);
    char *sql = sqlite3_mprintf(
        "SELECT f_geometry_column, geometry_type, srid, geometry_format, coord_dimension\n"
        "FROM \"%w\".geometry_columns WHERE Upper(f_table_name) = Upper(%Q)",
        schema.c_str(), wrapped.c_str());
    if (sql == nullptr) throw std::bad_alloc();
    char **results = nullptr;
    int rows = 0, cols = 0;
    const int rc = sqlite3_get_table(db, sql, &results, &rows, &cols, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK || rows < 1) {
      if (rc == SQLITE_OK) sqlite3_free_table(results);
      delete p;
      *pzErr = sqlite3_mprintf("[VirtualFDO module] '%s' isn't a valid FDO-OGR Geometry table\n", wrapped.c_str());
      return SQLITE_ERROR;
    }
    for (int i = 1; i <= rows; i++) {
      GeometryColumn g;
      const char *const *r = results + i * cols;
      g.name = r[0] != nullptr ? r[0] : "";
      g.type = r[1] != nullptr ? std::atoi(r[1]) : 0;
      g.srid = r[2] != nullptr ? std::atoi(r[2]) : 0;
      g.format = formatCode(r[3]);
      const int dims = r[4] != nullptr ? std::atoi(r[4]) : 0;
      g.dims = dims == 3 ? 1 : (dims == 4 ? 3 : 0);
      p->geometries.push_back(std::move(g));
    }
    sqlite3_free_table(results);
    p->geometryOf.assign(p->columns.size(), -1);
    for (size_t c = 0; c < p->columns.size(); c++)
      for (size_t g = 0; g < p->geometries.size(); g++)
        if (sameName(p->columns[c].name, p->geometries[g].name)) {
          p->geometryOf[c] = static_cast<int>(g);
          break;
        }
    std::string decl = "CREATE TABLE " + quotedName(name) + " ";
    for (size_t c = 0; c < p->columns.size(); c++) {
      decl += c == 0 ? "(" : ", ";
      decl += quotedName(p->columns[c].name) + " " + p->columns[c].type;
      if (p->columns[c].notNull) decl += " NOT NULL";
    }
    decl += ")";
    if (sqlite3_declare_vtab(db, decl.c_str()) != SQLITE_OK) {
      delete p;
      *pzErr = sqlite3_mprintf("[VirtualFDO module] CREATE VIRTUAL: invalid SQL statement \"%s\"", decl.c_str());
      return SQLITE_ERROR;
    }
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    delete p;
    return SQLITE_NOMEM;
  }
}

int vfdo_disconnect(sqlite3_vtab *pVTab) {
  delete reinterpret_cast<VirtualFdoTable *>(pVTab);
  return SQLITE_OK;
}

int vfdo_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int vfdo_open(sqlite3_vtab *pVTab, sqlite3_vtab_cursor **ppCursor) {
  auto *t = reinterpret_cast<VirtualFdoTable *>(pVTab);
  auto *cur = new (std::nothrow) VirtualFdoCursor();
  if (cur == nullptr) return SQLITE_NOMEM;
  cur->table = t;
  try {
    cur->values.resize(t->columns.size());
    std::string sql = "SELECT ROWID";
    for (const TableColumn &c : t->columns) sql += "," + quotedName(c.name);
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

// The stored geometry of result column i as an internal BLOB, or NULL.
void readGeometry(sqlite3_stmt *stmt, int i, const GeometryColumn &g, CachedColumnValue &out) {
  out.setNull();
  const int type = sqlite3_column_type(stmt, i);
  veskGeomColl *geom = nullptr;
  switch (g.format) {
    case kWkt:
      if (type == SQLITE_TEXT) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        if (g.dims == 1) {
          char *tagged = fdoAddWktZTags(text);
          if (tagged != nullptr) geom = veskParseWkt(tagged, -1);
          free(tagged);
        } else {
          geom = veskParseWkt(text, -1);
        }
      }
      break;
    case kWkb:
    case kFgf:
      if (type == SQLITE_BLOB) {
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
        const auto size = static_cast<unsigned int>(sqlite3_column_bytes(stmt, i));
        geom = g.format == kWkb ? veskFromWkb(blob, size) : veskFromFgf(blob, size);
      }
      break;
    case kQuorvex:
      if (type == SQLITE_BLOB) out.setBlob(sqlite3_column_blob(stmt, i), sqlite3_column_bytes(stmt, i));
      return;
    default: return;
  }
  if (geom == nullptr) return;
  geom->Srid = g.srid;
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(geom, &blob, &size);
  veskFreeGeomColl(geom);
  if (blob == nullptr) return;
  try {
    out.setBlob(blob, size);
  } catch (...) {
    free(blob);
    throw;
  }
  free(blob);
}

constexpr const char *kModule = "VirtualFDO";

// The current row's values, converted from their storage forms.
void readRow(VirtualFdoCursor *cur) {
  const VirtualFdoTable *t = cur->table;
  sqlite3_stmt *stmt = cur->scan.stmt;
  for (size_t c = 0; c < t->columns.size(); c++) {
    const int i = static_cast<int>(c) + 1;
    if (t->geometryOf[c] >= 0)
      readGeometry(stmt, i, t->geometries[static_cast<size_t>(t->geometryOf[c])], cur->values[c]);
    else
      cur->values[c].setFromColumn(stmt, i);
  }
}

// Moves the scan (from its first row when restart) and reads the row it reaches.
int moveTo(VirtualFdoCursor *cur, bool restart) {
  VirtualFdoTable *t = cur->table;
  const int rc = restart ? cur->scan.start(&t->base, t->db, kFirstRowid, kModule)
                         : cur->scan.step(&t->base, t->db, kModule);
  if (rc != SQLITE_OK || cur->scan.eof) return rc;
  try {
    readRow(cur);
  } catch (...) {
    cur->scan.eof = true;
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int vfdo_filter(sqlite3_vtab_cursor *pCursor, int, const char *, int, sqlite3_value **) {
  return moveTo(reinterpret_cast<VirtualFdoCursor *>(pCursor), true);
}

int vfdo_next(sqlite3_vtab_cursor *pCursor) { return moveTo(reinterpret_cast<VirtualFdoCursor *>(pCursor), false); }

int vfdo_column(sqlite3_vtab_cursor *pCursor, sqlite3_context *ctx, int column) {
  auto *cur = reinterpret_cast<VirtualFdoCursor *>(pCursor);
  if (column < 0 || static_cast<size_t>(column) >= cur->values.size())
    sqlite3_result_null(ctx);
  else
    cur->values[static_cast<size_t>(column)].result(ctx);
  return SQLITE_OK;
}

// A new geometry value encoded for its column; false when it must not be written.
bool encodeGeometry(sqlite3_stmt *stmt, int param, sqlite3_value *value, const GeometryColumn &g) {
  if (sqlite3_value_type(value) == SQLITE_NULL) {
    sqlite3_bind_null(stmt, param);
    return true;
  }
  if (sqlite3_value_type(value) != SQLITE_BLOB) return false;
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(value));
  const auto size = static_cast<unsigned int>(sqlite3_value_bytes(value));
  veskGeomColl *geom = veskFromQuorvexBlobWkb(blob, size);
  if (geom == nullptr) return false;
  bool ok = geom->Srid == g.srid && fdoGeometryClass(geom) == g.type;
  if (ok) {
    if (g.format == kWkt) {
      veskOutBuffer buf;
      veskOutBufferInitialize(&buf);
      if (g.dims == 1)
        fdoWriteWktZ(&buf, geom);
      else
        veskOutWkt(&buf, geom);
      ok = buf.Failed == 0 && buf.Text != nullptr;
      if (ok) {
        char *text = buf.Text;
        const int len = buf.Length;
        buf.Text = nullptr;
        sqlite3_bind_text(stmt, param, text, len, free);
      }
      veskOutBufferReset(&buf);
    } else if (g.format == kWkb || g.format == kFgf || g.format == kQuorvex) {
      unsigned char *out = nullptr;
      int outSize = 0;
      if (g.format == kWkb) {
        if (g.dims == 1)
          fdoWriteWkb25D(geom, &out, &outSize);
        else
          veskToWkb(geom, &out, &outSize);
      } else if (g.format == kFgf) {
        veskToFgf(geom, &out, &outSize, g.dims);
      } else {
        veskToQuorvexBlobWkb(geom, &out, &outSize);
      }
      ok = out != nullptr;
      if (ok) sqlite3_bind_blob(stmt, param, out, outSize, free);
    } else {
      ok = false;
    }
  }
  veskFreeGeomColl(geom);
  return ok;
}

void bindPlain(sqlite3_stmt *stmt, int param, sqlite3_value *value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: sqlite3_bind_int64(stmt, param, sqlite3_value_int64(value)); break;
    case SQLITE_FLOAT: sqlite3_bind_double(stmt, param, sqlite3_value_double(value)); break;
    case SQLITE_TEXT:
      sqlite3_bind_text(stmt, param, reinterpret_cast<const char *>(sqlite3_value_text(value)),
                        sqlite3_value_bytes(value), SQLITE_STATIC);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(stmt, param, sqlite3_value_blob(value), sqlite3_value_bytes(value), SQLITE_STATIC);
      break;
    default: sqlite3_bind_null(stmt, param);
  }
}

int vfdo_update(sqlite3_vtab *pVTab, int argc, sqlite3_value **argv, sqlite3_int64 *pRowid) {
  auto *t = reinterpret_cast<VirtualFdoTable *>(pVTab);
  try {
    if (argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      const std::string sql = "DELETE FROM " + qualifiedName(t->schema, t->table) +
                              " WHERE ROWID = " + std::to_string(sqlite3_value_int64(argv[0]));
      sqlite3_stmt *stmt = nullptr;
      if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return SQLITE_ERROR;
      }
      const int rc = guardedStep(pVTab, t->db, stmt, kModule);
      sqlite3_finalize(stmt);
      return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    std::string sql;
    if (insert) {
      sql = "INSERT INTO " + qualifiedName(t->schema, t->table) + " ";
      for (size_t c = 0; c < t->columns.size(); c++) sql += (c == 0 ? "(" : ", ") + quotedName(t->columns[c].name);
      sql += ") VALUES ";
      for (size_t c = 0; c < t->columns.size(); c++) sql += c == 0 ? "(?" : ", ?";
      sql += ")";
    } else {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      sql = "UPDATE " + qualifiedName(t->schema, t->table) + " SET";
      for (size_t c = 0; c < t->columns.size(); c++)
        sql += (c == 0 ? " " : ", ") + quotedName(t->columns[c].name) + " = ?";
      sql += " WHERE ROWID = " + std::to_string(sqlite3_value_int64(argv[0]));
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return SQLITE_ERROR;
    }
    for (int j = 2; j < argc && static_cast<size_t>(j - 2) < t->columns.size(); j++) {
      const size_t c = static_cast<size_t>(j - 2);
      if (t->geometryOf[c] >= 0) {
        if (!encodeGeometry(stmt, j - 1, argv[j], t->geometries[static_cast<size_t>(t->geometryOf[c])])) {
          sqlite3_finalize(stmt);
          return SQLITE_CONSTRAINT;
        }
      } else {
        bindPlain(stmt, j - 1, argv[j]);
      }
    }
    const int rc = guardedStep(pVTab, t->db, stmt, kModule);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return rc;
    if (insert) *pRowid = sqlite3_last_insert_rowid(t->db);
    return SQLITE_OK;
  } catch (...) {
    return SQLITE_NOMEM;
  }
}

constexpr sqlite3_module kVirtualFdoModule = withoutTransactions({.xCreate = vfdo_create,
                                                                  .xBestIndex = vfdo_best_index,
                                                                  .xDisconnect = vfdo_disconnect,
                                                                  .xOpen = vfdo_open,
                                                                  .xClose = deleteCursor<VirtualFdoCursor>,
                                                                  .xFilter = vfdo_filter,
                                                                  .xNext = vfdo_next,
                                                                  .xEof = scanEof<VirtualFdoCursor>,
                                                                  .xColumn = vfdo_column,
                                                                  .xRowid = scanRowid<VirtualFdoCursor>,
                                                                  .xUpdate = vfdo_update});

}  // namespace

int quorvex::VirtualFDOModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualFDO", &kVirtualFdoModule, nullptr, nullptr);
}
