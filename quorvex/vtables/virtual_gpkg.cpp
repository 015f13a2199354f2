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

using namespace quorvex::vtables;

namespace {

struct Column {
  std::string name;
  std::string type;
  bool notNull = false;
};

struct GpkgTable {
  sqlite3_vtab base;  // first: SQLite's view of the table
  sqlite3 *db = nullptr;
  std::string table;
  std::vector<Column> columns;
  int geometryColumn = -1;  // index in columns, or -1 when no declared column matches
};

// Each cursor keeps its own statement positioned on its own row, so two cursors of one
// table (a self-join) never see each other's values.
struct GpkgCursor {
  sqlite3_vtab_cursor base;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_int64 rowid = 0;
  bool eof = true;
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
    char **results = nullptr;
    int rows = 0, cols = 0;
    const std::string pragma = "PRAGMA table_info(" + quotedName(table) + ")";
    if (table.empty() || sqlite3_get_table(db, pragma.c_str(), &results, &rows, &cols, nullptr) != SQLITE_OK) {
      *pzErr = invalid();
      return SQLITE_ERROR;
    }
    void *mem = sqlite3_malloc(sizeof(GpkgTable));
    if (!mem) {
      sqlite3_free_table(results);
      return SQLITE_NOMEM;
    }
    t = new (mem) GpkgTable();
    t->db = db;
    t->table = table;
    for (int i = 1; i <= rows && cols >= 4; i++) {
      Column c;
      c.name = results[i * cols + 1] ? results[i * cols + 1] : "";
      c.type = results[i * cols + 2] ? results[i * cols + 2] : "";
      const char *nn = results[i * cols + 3];
      c.notNull = nn && std::atoi(nn) != 0;
      t->columns.push_back(std::move(c));
    }
    sqlite3_free_table(results);
    if (t->columns.empty()) return failCreate(pzErr, t, invalid());

    char *sql = sqlite3_mprintf(
        "SELECT column_name, geometry_type_name, srs_id, z, m\nFROM gpkg_geometry_columns WHERE Upper(table_name) = "
        "Upper(%Q)",
        table.c_str());
    if (!sql) return failCreate(pzErr, t, nullptr), SQLITE_NOMEM;
    results = nullptr;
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
      const Column &c = t->columns[i];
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
    sql += " FROM " + quotedName(t->table) + " WHERE ROWID >= ? ORDER BY ROWID";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_free(vtab->zErrMsg);
      vtab->zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(t->db));
      sqlite3_finalize(stmt);
      return SQLITE_ERROR;
    }
    auto *c = static_cast<GpkgCursor *>(sqlite3_malloc(sizeof(GpkgCursor)));
    if (!c) {
      sqlite3_finalize(stmt);
      return SQLITE_ERROR;
    }
    new (c) GpkgCursor();
    c->stmt = stmt;
    *ppCursor = &c->base;
    return SQLITE_OK;
  } catch (const std::bad_alloc &) {
    return SQLITE_NOMEM;
  }
}

int vgpkg_close(sqlite3_vtab_cursor *cursor) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  sqlite3_finalize(c->stmt);
  c->~GpkgCursor();
  sqlite3_free(c);
  return SQLITE_OK;
}

// Positions the cursor on the first row whose ROWID is at least from.
int fetchFrom(GpkgCursor *c, sqlite3_int64 from) {
  sqlite3_reset(c->stmt);
  sqlite3_bind_int64(c->stmt, 1, from);
  const int rc = sqlite3_step(c->stmt);
  if (rc == SQLITE_ROW) {
    c->rowid = sqlite3_column_int64(c->stmt, 0);
    c->eof = false;
    return SQLITE_OK;
  }
  c->eof = true;
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Every filter restarts the scan at the first row, so the inner side of a join gives its
// rows on each pass.
int vgpkg_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
  return fetchFrom(reinterpret_cast<GpkgCursor *>(cursor), INT64_MIN);
}

int vgpkg_next(sqlite3_vtab_cursor *cursor) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  if (c->eof) return SQLITE_OK;
  if (c->rowid == INT64_MAX) {
    c->eof = true;
    return SQLITE_OK;
  }
  return fetchFrom(c, c->rowid + 1);
}

int vgpkg_eof(sqlite3_vtab_cursor *cursor) { return reinterpret_cast<GpkgCursor *>(cursor)->eof ? 1 : 0; }

int vgpkg_column(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column) {
  auto *c = reinterpret_cast<GpkgCursor *>(cursor);
  const int count = sqlite3_column_count(c->stmt) - 1;
  if (c->eof || column < 0 || column >= count) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  sqlite3_result_value(ctx, sqlite3_column_value(c->stmt, column + 1));
  return SQLITE_OK;
}

int vgpkg_rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
  *rowid = reinterpret_cast<GpkgCursor *>(cursor)->rowid;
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
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(t->db));
    return rc;
  }
  return SQLITE_OK;
}

int vgpkg_update(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite3_int64 *pRowid) {
  auto *t = reinterpret_cast<GpkgTable *>(vtab);
  try {
    const std::string table = quotedName(t->table);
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

const sqlite3_module kVirtualGpkgModule = {1,  // iVersion
                                           vgpkg_create,
                                           vgpkg_create,  // xConnect
                                           vgpkg_best_index,
                                           vgpkg_disconnect,
                                           vgpkg_disconnect,  // xDestroy
                                           vgpkg_open,
                                           vgpkg_close,
                                           vgpkg_filter,
                                           vgpkg_next,
                                           vgpkg_eof,
                                           vgpkg_column,
                                           vgpkg_rowid,
                                           vgpkg_update,
                                           noTransaction,  // xBegin
                                           noTransaction,  // xSync
                                           noTransaction,  // xCommit
                                           noTransaction,  // xRollback
                                           nullptr,        // xFindFunction
                                           nullptr,        // xRename
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

}  // namespace

int quorvex::VirtualGPKGModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualGPKG", &kVirtualGpkgModule, nullptr, nullptr);
}
