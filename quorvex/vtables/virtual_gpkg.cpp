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

struct GpkgTable {
  sqlite3_vtab base;  // first: SQLite's view of the table
  sqlite3 *db = nullptr;
  std::string schema;  // the database the wrapper is stored in, which holds the wrapped table
  std::string table;
  std::vector<TableColumn> columns;
  int geometryColumn = -1;  // index in columns, or -1 when no declared column matches
};

// Each cursor keeps its own statement positioned on its own row, so two cursors of one
// table (a self-join) never see each other's values.
struct GpkgCursor {
  sqlite3_vtab_cursor base;
  RowidScan scan;
};

std::string dequoted(const char *arg) {
  char *p = veskDequotedSql(arg);
  if (!p) return {};
  std::string out(p);
  std::free(p);
  return out;
}

void freeTable(GpkgTable *t) {
  if (!t) return;
  t->~GpkgTable();
  sqlite3_free(t);
}

int failCreate(char **pzErr, GpkgTable *t, char *message) {
  *pzErr = message;
  freeTable(t);
  return SQLITE_ERROR;
}

int vgpkg_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  if (argc != 4) {
    *pzErr = sqlite3_mprintf("[VirtualGPKG module] CREATE VIRTUAL: illegal arg list {table_name}\n");
    return SQLITE_ERROR;
  }
  GpkgTable *t = nullptr;
  try {
    const std::string vtable = dequoted(argv[2]);
    const std::string table = dequoted(argv[3]);
    const auto invalid = [&]() {
      return sqlite3_mprintf("[VirtualGPKG module] '%s' isn't a valid GPKG Geometry table\n", table.c_str());
    };
    const std::string schema = argv[1];
    std::vector<TableColumn> columns;
    if (table.empty() || !readTableColumns(db, schema, table, columns)) {
      *pzErr = invalid();
      return SQLITE_ERROR;
    }
    void *mem = sqlite3_malloc(sizeof(GpkgTable));
    if (!mem) return SQLITE_NOMEM;
    t = new (mem) GpkgTable();
    t->db = db;
    t->schema = schema;
    t->table = table;
    t->columns = std::move(columns);
    if (t->columns.empty()) return failCreate(pzErr, t, invalid());

    char *sql = sqlite3_mprintf(
        "SELECT column_name, geometry_type_name, srs_id, z, m\nFROM \"%w\".gpkg_geometry_columns WHERE "
        "Upper(table_name) = Upper(%Q)",
        schema.c_str(), table.c_str());
    if (!sql) return failCreate(pzErr, t, nullptr), SQLITE_NOMEM;
    char **results = nullptr;
    int rows = 0, cols = 0;
    const int rc = sqlite3_get_table(db, sql, &results, &rows, &cols, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK || rows < 1 || cols < 1) {
      if (rc == SQLITE_OK) sqlite3_free_table(results);
      return failCreate(pzErr, t, invalid());
    }
    const std::string geometry = results[cols] ? results[cols] : "";
    sqlite3_free_table(results);
    for (size_t i = 0; i < t->columns.size(); i++)
      if (!geometry.empty() && sameName(t->columns[i].name, geometry)) {
        t->geometryColumn = static_cast<int>(i);
        break;
      }

    std::string decl = "CREATE TABLE " + quotedName(vtable) + " ";
    for (size_t i = 0; i < t->columns.size(); i++) {
      const TableColumn &c = t->columns[i];
      decl += (i == 0 ? "(" : ", ") + quotedName(c.name) + " " + c.type + (c.notNull ? " NOT NULL" : "");
    }
    decl += ")";
    if (sqlite3_declare_vtab(db, decl.c_str()) != SQLITE_OK)
      return failCreate(pzErr, t,
                        sqlite3_mprintf("[VirtualGPKG module] CREATE VIRTUAL: invalid SQL statement \"%s\"",
                                        decl.c_str()));
    *ppVTab = &t->base;
    return SQLITE_OK;
  } catch (const std::bad_alloc &) {
    freeTable(t);
    return SQLITE_NOMEM;
  }
}

int vgpkg_disconnect(sqlite3_vtab *vtab) {
  freeTable(reinterpret_cast<GpkgTable *>(vtab));
  return SQLITE_OK;
}

// SQLite tests every constraint itself; the scan always reads the whole table.
int vgpkg_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
  info->estimatedCost = 1e6;
  return SQLITE_OK;
}

int vgpkg_open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **ppCursor) {
  auto *t = reinterpret_cast<GpkgTable *>(vtab);
  try {
    std::string sql = "SELECT ROWID";
    for (size_t i = 0; i < t->columns.size(); i++) {
      const std::string name = quotedName(t->columns[i].name);
      sql += static_cast<int>(i) == t->geometryColumn ? ",GeomFromGPB(" + name + ")" : "," + name;
    }
    sql += " FROM " + qualifiedName(t->schema, t->table) + " WHERE ROWID >= ? ORDER BY ROWID";
    auto *c = new (std::nothrow) GpkgCursor();
    if (!c) return SQLITE_NOMEM;
    if (!c->scan.prepare(vtab, t->db, sql)) {
      delete c;
      return SQLITE_ERROR;
    }
    *ppCursor = &c->base;
    return SQLITE_OK;
  } catch (const std::bad_alloc &) {
    return SQLITE_NOMEM;
  }
}

constexpr const char *kModule = "VirtualGPKG";

// Every filter restarts the scan at the first row, so the inner side of a join gives its
// rows on each pass; each next row is sought again from the one after the current rowid.
int vgpkg_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  auto *t = reinterpret_cast<GpkgTable *>(cursor->pVtab);
  return c->scan.start(cursor->pVtab, t->db, INT64_MIN, kModule);
}

int vgpkg_next(sqlite3_vtab_cursor *cursor) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  auto *t = reinterpret_cast<GpkgTable *>(cursor->pVtab);
  if (c->scan.eof) return SQLITE_OK;
  if (c->scan.rowid == INT64_MAX) {
    c->scan.eof = true;
    return SQLITE_OK;
  }
  return c->scan.start(cursor->pVtab, t->db, c->scan.rowid + 1, kModule);
}

int vgpkg_column(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  const int count = sqlite3_column_count(c->scan.stmt) - 1;
  if (c->scan.eof || column < 0 || column >= count) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  sqlite3_result_value(ctx, sqlite3_column_value(c->scan.stmt, column + 1));
  return SQLITE_OK;
}

// Runs one write on the wrapped table; SQLite's message goes with a failure.
int runWrite(GpkgTable *t, const std::string &sql, int argc, sqlite3_value **argv, sqlite3_int64 rowid,
             bool bindRowid) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(t->db));
    sqlite3_finalize(stmt);
    return SQLITE_ERROR;
  }
  int p = 1;
  for (int j = 2; j < argc; j++) sqlite3_bind_value(stmt, p++, argv[j]);
  if (bindRowid) sqlite3_bind_int64(stmt, p, rowid);
  const int rc = guardedStep(&t->base, t->db, stmt, kModule);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int vgpkg_update(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite3_int64 *pRowid) {
  auto *t = reinterpret_cast<GpkgTable *>(vtab);
  try {
    const std::string table = qualifiedName(t->schema, t->table);
    if (argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      return runWrite(t, "DELETE FROM " + table + " WHERE ROWID = ?", 0, argv, sqlite3_value_int64(argv[0]), true);
    }
    if (argc - 2 != static_cast<int>(t->columns.size())) return SQLITE_ERROR;
    const auto value = [&](size_t i) {
      return static_cast<int>(i) == t->geometryColumn ? std::string("AsGPB(?)") : "?";
    };
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      std::string names, values;
      for (size_t i = 0; i < t->columns.size(); i++) {
        names += (i == 0 ? "(" : ", ") + quotedName(t->columns[i].name);
        values += (i == 0 ? "(" : ", ") + value(i);
      }
      const int rc =
          runWrite(t, "INSERT INTO " + table + " " + names + ") VALUES " + values + ")", argc, argv, 0, false);
      if (rc == SQLITE_OK) *pRowid = sqlite3_last_insert_rowid(t->db);
      return rc;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
    std::string sql = "UPDATE " + table + " SET";
    for (size_t i = 0; i < t->columns.size(); i++)
      sql += (i == 0 ? " " : ", ") + quotedName(t->columns[i].name) + " = " + value(i);
    sql += " WHERE ROWID = ?";
    return runWrite(t, sql, argc, argv, sqlite3_value_int64(argv[0]), true);
  } catch (const std::bad_alloc &) {
    return SQLITE_NOMEM;
  }
}

constexpr sqlite3_module kVirtualGpkgModule = withoutTransactions({.xCreate = vgpkg_create,
                                                                   .xBestIndex = vgpkg_best_index,
                                                                   .xDisconnect = vgpkg_disconnect,
                                                                   .xOpen = vgpkg_open,
                                                                   .xClose = deleteCursor<GpkgCursor>,
                                                                   .xFilter = vgpkg_filter,
                                                                   .xNext = vgpkg_next,
                                                                   .xEof = scanEof<GpkgCursor>,
                                                                   .xColumn = vgpkg_column,
                                                                   .xRowid = scanRowid<GpkgCursor>,
                                                                   .xUpdate = vgpkg_update});

}  // namespace

int quorvex::VirtualGPKGModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualGPKG", &kVirtualGpkgModule, nullptr, nullptr);
}
