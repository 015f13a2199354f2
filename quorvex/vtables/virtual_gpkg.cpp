// VirtualGPKG: a GeoPackage feature table seen with its geometry column as internal geometry
// BLOBs. Reading converts through GeomFromGPB and writing through AsGPB, inside the
// statements that run on the wrapped table; every other column passes through.
#include <sqlite3.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/table_vtab.hpp"

using namespace quorvex::vtables;

namespace {

struct GpkgTable : WrappedTable {
  int geometryColumn = -1;  // index in columns, or -1 when no declared column matches
};

// Each cursor keeps its own statement positioned on its own row, so two cursors of one
// table (a self-join) never see each other's values.
struct VirtualGPKG : CataloguedWrapper<VirtualGPKG> {
  using Table = GpkgTable;
  static constexpr const char *kName = "VirtualGPKG";
  // A table without a name has no columns either: it is refused as no valid table.
  static constexpr WrapperKind kKind{kName, "GPKG Geometry", "gpkg_geometry_columns", "table_name",
                                     "column_name, geometry_type_name, srs_id, z, m"};

  // The geometry column, the first of the catalog's rows.
  static void adopt(Table &t, const QueryRows &catalog) {
    const std::string geometry = catalog.at(0, 0) != nullptr ? catalog.at(0, 0) : "";
    for (size_t i = 0; i < t.columns.size(); i++)
      if (!geometry.empty() && sameName(t.columns[i].name, geometry)) {
        t.geometryColumn = static_cast<int>(i);
        break;
      }
  }

  // SQLite tests every constraint itself; the scan always reads the whole table.
  static int plan(sqlite3_index_info *info) {
    info->estimatedCost = 1e6;
    return SQLITE_OK;
  }

  static std::string scanSql(const Table &t) {
    std::string selected;
    for (size_t i = 0; i < t.columns.size(); i++) {
      const std::string name = quotedColumn(t, i);
      selected += static_cast<int>(i) == t.geometryColumn ? ",GeomFromGPB(" + name + ")" : "," + name;
    }
    return rowidScanSql(t, selected, " ORDER BY ROWID");
  }

  // Every filter restarts the scan at the first row (WholeTableScan); each next row is sought
  // again from the one after the current rowid.
  static int next(Table &t, Cursor &c) { return c.scan.seekAfter(&t, t.db, kName); }

  static int column(const Table &, Cursor &c, sqlite3_context *ctx, int column) {
    const int count = sqlite3_column_count(c.scan.stmt) - 1;
    if (c.scan.eof || column < 0 || column >= count)
      sqlite3_result_null(ctx);
    else
      sqlite3_result_value(ctx, sqlite3_column_value(c.scan.stmt, column + 1));
    return SQLITE_OK;
  }

  static int update(Table &t, int argc, sqlite3_value **argv, sqlite3_int64 *pRowid) {
    // The new values, then the rowid of the row written (its parameter after theirs). A value
    // that cannot be bound (its copy ran out of memory) stops the write rather than writing NULL.
    const auto bindAll = [&](sqlite3_stmt *stmt) {
      int p = 1, rc = SQLITE_OK;
      for (int j = 2; j < argc && rc == SQLITE_OK; j++) rc = sqlite3_bind_value(stmt, p++, argv[j]);
      if (rc != SQLITE_OK || sqlite3_value_type(argv[0]) == SQLITE_NULL) return rc;
      return sqlite3_bind_int64(stmt, p, sqlite3_value_int64(argv[0]));
    };
    if (argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      return runWrite(t, deleteSql(t), kName, bindAll);
    }
    if (argc - 2 != static_cast<int>(t.columns.size())) return SQLITE_ERROR;
    const auto value = [&](size_t i) { return static_cast<int>(i) == t.geometryColumn ? "AsGPB(?)" : "?"; };
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      const int rc = runWrite(t, insertSql(t, value), kName, bindAll);
      if (rc == SQLITE_OK) *pRowid = sqlite3_last_insert_rowid(t.db);
      return rc;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
    return runWrite(t, updateSql(t, value), kName, bindAll);
  }
};

}  // namespace

int quorvex::VirtualGPKGModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualGPKG", &kTableModule<VirtualGPKG>, nullptr, nullptr);
}
