// Removal of a spatial table or view with everything the metadata holds about it, in one
// transaction. Only the R*Trees named idx_<table>_<column> for the columns that
// geometry_columns registers for the table are dropped (never another table's whose name
// merely starts alike), and every statement is checked: the first failure rolls it all back.
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/registry.h"

namespace quorvex::metadata {
namespace {

// The values index both kMetaNames and TableRemovalPlan::present, so a new entry needs its name at
// the same position in kMetaNames. kMetaCount must stay last, since it sizes both arrays.
enum Meta {
  kGeometryColumns,
  kViewsGeometryColumns,
  kVirtsGeometryColumns,
  kGeometryColumnsAuth,
  kGeometryColumnsFieldInfos,
  kGeometryColumnsStatistics,
  kViewsAuth,
  kViewsFieldInfos,
  kViewsStatistics,
  kVirtsAuth,
  kVirtsFieldInfos,
  kVirtsStatistics,
  kLayerStatistics,
  kViewsLayerStatistics,
  kVirtsLayerStatistics,
  kLayerParams,
  kLayerSubClasses,
  kLayerTableLayout,
  kMetaCount
};

const char *const kMetaNames[kMetaCount] = {
    "geometry_columns",
    "views_geometry_columns",
    "virts_geometry_columns",
    "geometry_columns_auth",
    "geometry_columns_field_infos",
    "geometry_columns_statistics",
    "views_geometry_columns_auth",
    "views_geometry_columns_field_infos",
    "views_geometry_columns_statistics",
    "virts_geometry_columns_auth",
    "virts_geometry_columns_field_infos",
    "virts_geometry_columns_statistics",
    "layer_statistics",
    "views_layer_statistics",
    "virts_layer_statistics",
    "layer_params",
    "layer_sub_classes",
    "layer_table_layout",
};

// Gathered before anything is dropped, then only read by removeObject. present tells which
// metadata tables exist in the schema, so that no DELETE is sent to a missing one, which would
// fail and undo the whole removal.
struct TableRemovalPlan {
  std::vector<std::string> rtreeNames;
  bool isView = false;
  bool present[kMetaCount] = {};
};

// nameColumn is the column that holds the object's name in that metadata table. exact selects a
// plain = comparison; otherwise both sides are lowercased first.
struct Deletion {
  Meta table;
  const char *nameColumn;
  bool exact;
};

// Rows are deleted in this order. The three tables that register geometry columns come last, after
// the detail tables keyed by the same names, so an enforced foreign key from a detail row to its
// registration would find no row left behind.
const Deletion kDeletions[] = {
    {kLayerParams, "table_name", false},
    {kLayerSubClasses, "table_name", false},
    {kLayerTableLayout, "table_name", false},
    {kGeometryColumnsAuth, "f_table_name", false},
    {kGeometryColumnsFieldInfos, "f_table_name", false},
    {kGeometryColumnsStatistics, "f_table_name", false},
    {kViewsAuth, "view_name", false},
    {kViewsFieldInfos, "view_name", true},
    {kViewsStatistics, "view_name", false},
    {kVirtsAuth, "virt_name", false},
    {kVirtsFieldInfos, "virt_name", false},
    {kVirtsStatistics, "virt_name", false},
    {kLayerStatistics, "table_name", false},
    {kViewsLayerStatistics, "view_name", false},
    {kVirtsLayerStatistics, "virt_name", false},
    {kGeometryColumns, "f_table_name", false},
    {kViewsGeometryColumns, "view_name", false},
    {kVirtsGeometryColumns, "virt_name", false},
};

bool run(sqlite3 *db, const std::string &sql) { return execStatement(db, sql.c_str()); }

// Reads the first column of every row as text; false when the query fails.
bool readNames(sqlite3 *db, const std::string &sql, std::vector<std::string> &out) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const char *n = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    if (n != nullptr) out.push_back(n);
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// Fills present and isView in one pass over the schema. A schema with no table or view at all
// counts as a failure. A missing target does not: isView stays false and the later DROP ... IF
// EXISTS passes over it.
bool scanSchema(sqlite3 *db, const std::string &schema, const char *table, TableRemovalPlan &plan) {
  sqlite3_stmt *stmt = nullptr;
  std::string sql = "SELECT type, name FROM " + quoted(schema) + ".sqlite_master WHERE type = 'table' or type = 'view'";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  int rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rows++;
    const char *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
    if (type == nullptr || name == nullptr) continue;
    for (int m = 0; m < kMetaCount; m++)
      if (sqlite3_stricmp(name, kMetaNames[m]) == 0) plan.present[m] = true;
    if (sqlite3_stricmp(name, table) == 0 && std::strcmp(type, "view") == 0) plan.isView = true;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE && rows > 0;
}

// The R*Trees of the table: idx_<table>_<column> for each registered column, kept only
// when such an R*Tree exists in that database.
bool findRtrees(sqlite3 *db, const std::string &schema, const char *table, TableRemovalPlan &plan) {
  // Depends on scanSchema having filled present. Without geometry_columns there is no registered
  // column to derive a name from, and that is no failure.
  if (!plan.present[kGeometryColumns]) return true;
  std::vector<std::string> columns;
  std::string sql = "SELECT f_geometry_column FROM " + quoted(schema) +
                    take(sqlite3_mprintf(".geometry_columns WHERE Lower(f_table_name) = Lower(%Q)", table));
  if (!readNames(db, sql, columns)) return false;
  for (const std::string &c : columns) {
    // Table roads with the registered column geom gives idx_roads_geom. A tree named
    // idx_roads_old_geom is left alone unless old_geom is itself a registered column of roads.
    std::string index = std::string("idx_") + table + "_" + c;
    std::vector<std::string> found;
    // Each %% becomes one % after formatting, so the patterns are '%virtual%' and '%rtree%'. They
    // keep an ordinary table that happens to bear the index name from being dropped.
    std::string probe = "SELECT name FROM " + quoted(schema) +
                        take(sqlite3_mprintf(".sqlite_master WHERE type = 'table' AND Lower(name) = Lower(%Q) AND "
                                             "sql LIKE('%%virtual%%') AND sql LIKE('%%rtree%%')",
                                             index.c_str()));
    if (!readNames(db, probe, found)) return false;
    for (const std::string &name : found) plan.rtreeNames.push_back(name);
  }
  return true;
}

// Drops the object, then its R*Trees, then its metadata rows, and stops at the first failure. It
// undoes nothing itself, so it has to run inside the transaction opened by veskDropTableEx.
bool removeObject(sqlite3 *db, const std::string &schema, const char *name, const TableRemovalPlan &plan) {
  std::string prefix = quoted(schema) + ".";
  // SQLite refuses DROP TABLE on a view and DROP VIEW on a table, even with IF EXISTS, so isView
  // must be right.
  if (!run(db, (plan.isView ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") + prefix + quoted(name))) return false;
  for (const std::string &rtree : plan.rtreeNames)
    if (!run(db, "DROP TABLE IF EXISTS " + prefix + quoted(rtree))) return false;
  for (const Deletion &d : kDeletions) {
    if (!plan.present[d.table]) continue;
    std::string sql = "DELETE FROM " + prefix + kMetaNames[d.table] +
                      take(d.exact ? sqlite3_mprintf(" WHERE %s = %Q", d.nameColumn, name)
                                   : sqlite3_mprintf(" WHERE lower(%s) = lower(%Q)", d.nameColumn, name));
    if (!run(db, sql)) return false;
  }
  return true;
}

bool removeAll(sqlite3 *db, const std::string &schema, const char *table) {
  TableRemovalPlan plan;
  if (!scanSchema(db, schema, table, plan)) return false;
  if (!findRtrees(db, schema, table, plan)) return false;
  // Views registered on the table go first. Their names are read in full before the first drop,
  // because removing a view also deletes rows from the table being read. Views that are not
  // registered there stay.
  if (plan.present[kViewsGeometryColumns]) {
    std::vector<std::string> views;
    std::string sql = "SELECT view_name FROM " + quoted(schema) +
                      take(sqlite3_mprintf(".views_geometry_columns WHERE Lower(f_table_name) = Lower(%Q)", table));
    if (!readNames(db, sql, views)) return false;
    for (const std::string &view : views) {
      // Each view gets a plan of its own with no R*Trees, so the trees of the table are dropped
      // just once, by the last call. Clearing the kGeometryColumns flag skips geometry_columns for
      // a view, whose registration is in views_geometry_columns.
      TableRemovalPlan viewPlan;
      viewPlan.isView = true;
      for (int m = 0; m < kMetaCount; m++) viewPlan.present[m] = plan.present[m];
      viewPlan.present[kGeometryColumns] = false;
      if (!removeObject(db, schema, view.c_str(), viewPlan)) return false;
    }
  }
  return removeObject(db, schema, table, plan);
}

}  // namespace
}  // namespace quorvex::metadata

// Answers 1 only after a successful COMMIT and 0 for everything else. db_prefix is the schema
// name, such as main or the name of an attached database.
extern "C" int veskDropTableEx(sqlite3 *db, const char *db_prefix, const char *table) {
  using namespace quorvex::metadata;
  if (db == nullptr || db_prefix == nullptr || table == nullptr) return 0;
  // An open transaction belongs to the caller. BEGIN would fail inside it, and a ROLLBACK here
  // would throw away the caller's own work, so the call is refused before touching anything.
  if (!sqlite3_get_autocommit(db)) return 0;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
  bool ok = false;
  try {
    quorvex::faultPoint("veskDropTable");
    ok = removeAll(db, db_prefix, table);
  } catch (...) {
    ok = failedWithCaught("DropTable") != 0;
  }
  // A trigger's RAISE(ROLLBACK) may already have ended the transaction.
  if (ok && !sqlite3_get_autocommit(db) && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return 1;
  // Also reached when COMMIT itself fails, for instance on a busy database, which can leave the
  // transaction open. Without this the connection would stay inside it.
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return 0;
}

extern "C" int veskDropTable(sqlite3 *db, const char *table) { return veskDropTableEx(db, "main", table); }
