// The VirtualShape module: a shapefile (.shp, .shx and .dbf of one base path) as a read-only
// table, one row per shape record with its number, the shape as a geometry BLOB and the DBF
// attributes; creating it registers the geometry in virts_geometry_columns when the
// database has that table. Each cursor keeps its own BLOB and copy of the attributes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/formats/formats.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::vtables;

namespace {

struct VirtualShapeTable {
  sqlite3_vtab base;
  sqlite3 *db;
  veskShapefile *shp;
  int srid;
};

struct VirtualShapeCursor : FileCursor<VirtualShapeTable> {
  int current = 0;  // records read so far
  int blobSize = 0;
  unsigned char *blob = nullptr;  // the current geometry, or NULL for a null shape
  std::vector<FieldValue> values;

  VirtualShapeCursor() = default;
  VirtualShapeCursor(const VirtualShapeCursor &) = delete;
  VirtualShapeCursor &operator=(const VirtualShapeCursor &) = delete;
  ~VirtualShapeCursor() { std::free(blob); }
};

const char *className(int cls) {
  switch (cls) {
    case 1: return "POINT";
    case 2: return "LINESTRING";
    case 3: return "POLYGON";
    case 4: return "MULTIPOINT";
    case 5: return "MULTILINESTRING";
    case 6: return "MULTIPOLYGON";
    default: return "GEOMETRY";
  }
}

// Registers the table's geometry; failures of these statements are ignored.
void registerGeometry(sqlite3 *db, const char *table, const veskShapefile *shp, int srid) {
  char **rows = nullptr;
  int nRows = 0, nCols = 0;
  bool name = false, geometry = false, sridCol = false, gtype = false, type = false, dims = false;
  if (sqlite3_get_table(db, "PRAGMA table_info(virts_geometry_columns)", &rows, &nRows, &nCols, nullptr) == SQLITE_OK) {
    for (int r = 1; r <= nRows; r++) {
      const char *col = rows[r * nCols + 1];
      if (col == nullptr) continue;
      if (sqlite3_stricmp(col, "virt_name") == 0) name = true;
      if (sqlite3_stricmp(col, "virt_geometry") == 0) geometry = true;
      if (sqlite3_stricmp(col, "srid") == 0) sridCol = true;
      if (sqlite3_stricmp(col, "geometry_type") == 0) gtype = true;
      if (sqlite3_stricmp(col, "type") == 0) type = true;
      if (sqlite3_stricmp(col, "coord_dimension") == 0) dims = true;
    }
  }
  sqlite3_free_table(rows);
  char *sql = nullptr;
  if (name && geometry && sridCol && gtype && dims) {
    int code = shp->EffectiveClass, dimension = 2;
    switch (shp->EffectiveDims) {
      case VESK_XYZ:
        code += 1000;
        dimension = 3;
        break;
      case VESK_XYM:
        code += 2000;
        dimension = 3;
        break;
      case VESK_XYZM:
        code += 3000;
        dimension = 4;
        break;
      default: break;
    }
    sql = sqlite3_mprintf(
        "INSERT OR IGNORE INTO virts_geometry_columns (virt_name, virt_geometry, geometry_type, coord_dimension, "
        "srid) VALUES (Lower(%Q), 'geometry', %d, %d, %d)",
        table, code, dimension, srid);
  } else if (name && geometry && sridCol && type) {
    sql = sqlite3_mprintf(
        "INSERT OR IGNORE INTO virts_geometry_columns (virt_name, virt_geometry, type, srid) "
        "VALUES (Lower(%Q), 'geometry', %Q, %d)",
        table, className(shp->EffectiveClass), srid);
  }
  if (sql != nullptr) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  // Only the current metadata layout has these two tables; elsewhere the inserts find no
  // table and change nothing, like the one above.
  {
    sql = sqlite3_mprintf(
        "INSERT OR IGNORE INTO virts_geometry_columns_auth (virt_name, virt_geometry, hidden) "
        "VALUES (Lower(%Q), 'geometry', 0)",
        table);
    if (sql != nullptr) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    sql = sqlite3_mprintf(
        "INSERT OR IGNORE INTO virts_geometry_columns_statistics (virt_name, virt_geometry) "
        "VALUES (Lower(%Q), 'geometry')",
        table);
    if (sql != nullptr) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
  }
}

int vshp_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc != 6) {
    *pzErr = sqlite3_mprintf("[VirtualShape module] CREATE VIRTUAL: illegal arg list {shp_path, encoding, srid}");
    return SQLITE_ERROR;
  }
  VirtualShapeTable *p = nullptr;
  try {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const std::string encoding = stripEnclosingQuotes(argv[4]);
    int srid = readIntegerArgument(argv[5]);
    if (srid < 0) srid = -1;
    p = static_cast<VirtualShapeTable *>(sqlite3_malloc(sizeof(VirtualShapeTable)));
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(p, 0, sizeof *p);
    p->db = db;
    p->srid = srid;
    p->shp = veskAllocShapefile();
    if (p->shp == nullptr) {
      sqlite3_free(p);
      return SQLITE_NOMEM;
    }
    // A .shp without its index cannot be read record by record: the table is refused, not left
    // empty.
    struct stat st;
    if (::stat((path + ".shp").c_str(), &st) == 0 && ::stat((path + ".shx").c_str(), &st) != 0 && errno == ENOENT) {
      veskFreeShapefile(p->shp);
      sqlite3_free(p);
      *pzErr =
          sqlite3_mprintf("[VirtualShape module] '%s.shx' does not exist: a shapefile needs its index", path.c_str());
      return SQLITE_ERROR;
    }
    if (!notRegularFile(path + ".shp") && !notRegularFile(path + ".shx") && !notRegularFile(path + ".dbf")) {
      veskOpenShpRead(p->shp, path.c_str(), encoding.c_str(), "UTF-8");
      if (!p->shp->Valid && p->shp->LastError != nullptr) quorvex::logMessage("%s\n", p->shp->LastError);
    } else {
      quorvex::logMessage("'%s': the .shp, .shx and .dbf are not all regular files\n", path.c_str());
    }
    std::string sql = "CREATE TABLE " + quotedName(argv[2]) + " (PKUID INTEGER, Geometry BLOB";
    if (!p->shp->Valid) {
      sql += ")";
      if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
        veskFreeShapefile(p->shp);
        sqlite3_free(p);
        *pzErr = sqlite3_mprintf("[VirtualShape module] cannot build a table from Shapefile\n");
        return SQLITE_ERROR;
      }
      *ppVTab = &p->base;
      return SQLITE_OK;
    }
    switch (p->shp->ShapeType) {
      case 3:
      case 13:
      case 23:
      case 5:
      case 15:
      case 25: veskShpAnalyze(p->shp); break;
      default: break;
    }
    std::vector<std::string> declared{"PKUID", "Geometry"};
    int substitutes = 0;
    declareDbfFields(p->shp->Fields, declared, substitutes, sql);
    sql += ")";
    if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
      veskFreeShapefile(p->shp);
      sqlite3_free(p);
      *pzErr = sqlite3_mprintf("[VirtualShape module] CREATE VIRTUAL: invalid SQL statement \"%s\"", sql.c_str());
      return SQLITE_ERROR;
    }
    registerGeometry(db, argv[2], p->shp, srid);
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    if (p != nullptr) veskFreeShapefile(p->shp);
    sqlite3_free(p);
    return SQLITE_NOMEM;
  }
}

bool passesAll(const VirtualShapeCursor *cur) {
  const veskDbfList *list = cur->table->shp->Fields;
  for (const auto &c : cur->constraints) {
    RowValue v;
    if (c.column == 0) {
      v.kind = 'I';
      v.integer = cur->current;
    } else if (c.column >= 2) {
      v = dbfRowValue(list, c.column - 2);
    }  // the Geometry column never matches
    if (!passes(v, c, false)) return false;
  }
  return true;
}

// Reads on to the first record that passes the row test (any record when test is false).
void nextRecord(VirtualShapeCursor *cur, bool test) {
  veskShapefile *shp = cur->table->shp;
  std::free(cur->blob);
  cur->blob = nullptr;
  cur->blobSize = 0;
  if (!shp->Valid) {
    cur->eof = true;
    return;
  }
  for (;;) {
    if (!veskReadShpEntity(shp, cur->current, cur->table->srid)) {
      if (shp->LastError != nullptr) quorvex::logMessage("%s\n", shp->LastError);
      cur->eof = true;
      return;
    }
    cur->current++;
    if (!test || passesAll(cur)) break;
  }
  if (shp->Fields->Geometry != nullptr) veskToQuorvexBlobWkb(shp->Fields->Geometry, &cur->blob, &cur->blobSize);
  snapshotFields(shp->Fields, cur->values);
}

// What the shared cursor and module table take from this module.
struct VirtualShape {
  using Table = VirtualShapeTable;
  using Cursor = VirtualShapeCursor;
  static constexpr quorvex::VirtualTableConstructor create = vshp_create;
  static void release(Table *p) { veskFreeShapefile(p->shp); }
  static void rewind(Cursor *cur) { cur->current = 0; }
  static constexpr auto readOn = nextRecord;
  static int column(Cursor *cur, sqlite3_context *ctx, int column) {
    if (column == 0) {
      sqlite3_result_int(ctx, cur->current);
    } else if (column == 1) {
      if (cur->blob != nullptr)
        sqlite3_result_blob(ctx, cur->blob, cur->blobSize, SQLITE_TRANSIENT);  // freed at the next row
      else
        sqlite3_result_null(ctx);
    } else {
      resultField(ctx, cur->values, column - 2);
    }
    return SQLITE_OK;
  }
  static sqlite3_int64 rowid(const Cursor *cur) { return cur->current; }
};

}  // namespace

int quorvex::VirtualShapeModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualShape", &FileModule<VirtualShape>::module, nullptr, nullptr);
}
