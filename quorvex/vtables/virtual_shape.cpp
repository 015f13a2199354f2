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

struct VirtualShapeTable : sqlite3_vtab {
  Owned<veskShapefile, veskFreeShapefile> shp;
  int srid = 0;
  VirtualShapeTable() : sqlite3_vtab{} {}
};

struct VirtualShapeCursor : DbfRecordCursor<VirtualShapeTable> {
  int blobSize = 0;
  unsigned char *blob = nullptr;  // the current geometry, or NULL for a null shape

  VirtualShapeCursor() = default;
  VirtualShapeCursor(const VirtualShapeCursor &) = delete;
  VirtualShapeCursor &operator=(const VirtualShapeCursor &) = delete;
  ~VirtualShapeCursor() { std::free(blob); }

  // Reads on to the first record that passes the row test (any record when test is false).
  void readOn(bool test) {
    veskShapefile *shp = table->shp.get();
    std::free(blob);
    blob = nullptr;
    blobSize = 0;
    const auto read = [&](int record) {
      if (veskReadShpEntity(shp, record, table->srid)) return true;
      if (shp->LastError != nullptr) quorvex::logMessage("%s\n", shp->LastError);
      return false;
    };
    if (!shp->Valid)
      eof = true;
    else if (readRecord(shp->Fields, 2, test, read, [] { return false; }) && shp->Fields->Geometry != nullptr)
      veskToQuorvexBlobWkb(shp->Fields->Geometry, &blob, &blobSize);
  }

  int column(sqlite3_context *ctx, int column) const {
    if (column != 1) return recordColumn(ctx, column, 2);
    if (blob != nullptr)
      sqlite3_result_blob(ctx, blob, blobSize, SQLITE_TRANSIENT);  // freed at the next row
    else
      sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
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

// Registers the table's geometry. Failures of these statements are ignored, but for running
// out of memory: SQLITE_OK or SQLITE_NOMEM.
int registerGeometry(sqlite3 *db, const char *table, const veskShapefile *shp, int srid) {
  bool name = false, geometry = false, sridCol = false, gtype = false, type = false, dims = false;
  {
    const QueryRows columns(db, std::string("PRAGMA table_info(virts_geometry_columns)"));
    if (outOfMemory(columns.rc())) return SQLITE_NOMEM;
    for (int r = 0; r < columns.rows(); r++) {
      const char *col = columns.at(r, 1);
      if (col == nullptr) continue;
      if (sqlite3_stricmp(col, "virt_name") == 0) name = true;
      if (sqlite3_stricmp(col, "virt_geometry") == 0) geometry = true;
      if (sqlite3_stricmp(col, "srid") == 0) sridCol = true;
      if (sqlite3_stricmp(col, "geometry_type") == 0) gtype = true;
      if (sqlite3_stricmp(col, "type") == 0) type = true;
      if (sqlite3_stricmp(col, "coord_dimension") == 0) dims = true;
    }
  }
  // One insert (a sqlite3_mprintf text): false when memory ran out.
  const auto insert = [&](char *sql) {
    const int rc = sql != nullptr ? sqlite3_exec(db, sql, nullptr, nullptr, nullptr) : SQLITE_NOMEM;
    sqlite3_free(sql);
    return !outOfMemory(rc);
  };
  bool done = true;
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
    done = insert(sqlite3_mprintf(
        "INSERT OR IGNORE INTO virts_geometry_columns (virt_name, virt_geometry, geometry_type, coord_dimension, "
        "srid) VALUES (Lower(%Q), 'geometry', %d, %d, %d)",
        table, code, dimension, srid));
  } else if (name && geometry && sridCol && type) {
    done =
        insert(sqlite3_mprintf("INSERT OR IGNORE INTO virts_geometry_columns (virt_name, virt_geometry, type, srid) "
                               "VALUES (Lower(%Q), 'geometry', %Q, %d)",
                               table, className(shp->EffectiveClass), srid));
  }
  // Only the current metadata layout has these two tables; elsewhere the inserts find no
  // table and change nothing, like the one above.
  for (const char *tail : {"_auth (virt_name, virt_geometry, hidden) VALUES (Lower(%Q), 'geometry', 0)",
                           "_statistics (virt_name, virt_geometry) VALUES (Lower(%Q), 'geometry')"}) {
    if (!done) break;
    const std::string format = std::string("INSERT OR IGNORE INTO virts_geometry_columns") + tail;
    done = insert(sqlite3_mprintf(format.c_str(), table));
  }
  return done ? SQLITE_OK : SQLITE_NOMEM;
}

int vshp_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc != 6)
    return failWith(pzErr, sqlite3_mprintf(
                               "[VirtualShape module] CREATE VIRTUAL: illegal arg list {shp_path, encoding, srid}"));
  return answerOf([&] {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const std::string encoding = stripEnclosingQuotes(argv[4]);
    int srid = readIntegerArgument(argv[5]);
    if (srid < 0) srid = -1;
    TableInCreation<VirtualShapeTable> p;
    p->srid = srid;
    p->shp.reset(veskAllocShapefile());
    if (p->shp == nullptr) return SQLITE_NOMEM;
    // A .shp without its index cannot be read record by record: the table is refused, not left
    // empty.
    struct stat st;
    if (::stat((path + ".shp").c_str(), &st) == 0 && ::stat((path + ".shx").c_str(), &st) != 0 && errno == ENOENT)
      return failWith(pzErr,
                      sqlite3_mprintf("[VirtualShape module] '%s.shx' does not exist: a shapefile needs its index",
                                      path.c_str()));
    if (!notRegularFile(path + ".shp") && !notRegularFile(path + ".shx") && !notRegularFile(path + ".dbf")) {
      veskOpenShpRead(p->shp.get(), path.c_str(), encoding.c_str(), "UTF-8");
      if (!p->shp->Valid && p->shp->LastError != nullptr) quorvex::logMessage("%s\n", p->shp->LastError);
    } else {
      quorvex::logMessage("'%s': the .shp, .shx and .dbf are not all regular files\n", path.c_str());
    }
    const bool valid = p->shp->Valid;
    if (valid) {
      switch (p->shp->ShapeType) {
        case 3:
        case 13:
        case 23:
        case 5:
        case 15:
        case 25: veskShpAnalyze(p->shp.get()); break;
        default: break;
      }
    }
    int rc = declareDbfTable(db, valid ? p->shp->Fields : nullptr, {"PKUID", "Geometry"},
                             "CREATE TABLE " + quotedName(argv[2]) + " (PKUID INTEGER, Geometry BLOB", "VirtualShape",
                             "Shapefile", pzErr);
    if (rc == SQLITE_OK && valid) rc = registerGeometry(db, argv[2], p->shp.get(), srid);
    return rc == SQLITE_OK ? p.handTo(ppVTab) : rc;
  });
}

}  // namespace

int quorvex::VirtualShapeModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualShape", &kFileModule<VirtualShapeCursor, vshp_create>, nullptr, nullptr);
}
