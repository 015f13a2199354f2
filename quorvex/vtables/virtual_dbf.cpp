// The VirtualDbf module: one DBF file as a read-only table, one row per record not flagged as
// deleted, with the record number and the attributes. Each cursor keeps a copy of its
// current record's values, so two cursors of one table do not see each other's record.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::vtables;

namespace {

struct VirtualDbfTable {
  sqlite3_vtab base;
  sqlite3 *db;
  veskDbf *dbf;  // kept even when the open failed (not valid then)
};

struct VirtualDbfCursor : FileCursor<VirtualDbfTable> {
  int current = 0;  // records read so far, deleted ones included
  std::vector<FieldValue> values;
};

int vdbf_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc != 5) {
    *pzErr = sqlite3_mprintf("[VirtualDbf module] CREATE VIRTUAL: illegal arg list {dbf_path, encoding}");
    return SQLITE_ERROR;
  }
  VirtualDbfTable *p = nullptr;
  try {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const std::string encoding = stripEnclosingQuotes(argv[4]);
    p = static_cast<VirtualDbfTable *>(sqlite3_malloc(sizeof(VirtualDbfTable)));
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(p, 0, sizeof *p);
    p->db = db;
    p->dbf = veskAllocDbf();
    if (p->dbf == nullptr) {
      sqlite3_free(p);
      return SQLITE_NOMEM;
    }
    if (!notRegularFile(path)) {
      veskOpenDbfRead(p->dbf, path.c_str(), encoding.c_str(), "UTF-8");
      if (!p->dbf->Valid && p->dbf->LastError != nullptr) quorvex::logMessage("%s\n", p->dbf->LastError);
    } else {
      quorvex::logMessage("'%s' is not a regular file\n", path.c_str());
    }
    std::string sql = "CREATE TABLE " + quotedName(argv[2]) + " (PKUID INTEGER";
    if (!p->dbf->Valid) {
      sql += ")";
      if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
        veskFreeDbf(p->dbf);
        sqlite3_free(p);
        *pzErr = sqlite3_mprintf("[VirtualDbf module] cannot build a table from DBF\n");
        return SQLITE_ERROR;
      }
      *ppVTab = &p->base;
      return SQLITE_OK;
    }
    std::vector<std::string> declared{"PKUID"};
    int substitutes = 0;
    declareDbfFields(p->dbf->Fields, declared, substitutes, sql);
    sql += ")";
    if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
      veskFreeDbf(p->dbf);
      sqlite3_free(p);
      *pzErr = sqlite3_mprintf("[VirtualDbf module] CREATE VIRTUAL: invalid SQL statement \"%s\"", sql.c_str());
      return SQLITE_ERROR;
    }
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    if (p != nullptr) veskFreeDbf(p->dbf);
    sqlite3_free(p);
    return SQLITE_NOMEM;
  }
}

bool passesAll(const VirtualDbfCursor *cur) {
  const veskDbfList *list = cur->table->dbf->Fields;
  for (const auto &c : cur->constraints) {
    RowValue v;
    if (c.column == 0) {
      v.kind = 'I';
      v.integer = cur->current;
    } else {
      v = dbfRowValue(list, c.column - 1);
    }
    if (!passes(v, c, false)) return false;
  }
  return true;
}

// Reads on from the cursor's position to the first record that is not deleted and passes
// the row test (every record when test is false), or to the end.
void nextRecord(VirtualDbfCursor *cur, bool test) {
  veskDbf *dbf = cur->table->dbf;
  if (!dbf->Valid) {
    cur->eof = true;
    return;
  }
  for (;;) {
    int deleted = 0;
    if (!veskReadDbfEntity(dbf, cur->current, &deleted)) {
      if (dbf->LastError != nullptr) quorvex::logMessage("%s\n", dbf->LastError);
      cur->eof = true;
      return;
    }
    cur->current++;
    if (deleted) continue;
    if (!test || passesAll(cur)) break;
  }
  snapshotFields(dbf->Fields, cur->values);
}

// What the shared cursor and module table take from this module.
struct VirtualDbf {
  using Table = VirtualDbfTable;
  using Cursor = VirtualDbfCursor;
  static constexpr quorvex::VirtualTableConstructor create = vdbf_create;
  static void release(Table *p) { veskFreeDbf(p->dbf); }
  static void rewind(Cursor *cur) { cur->current = 0; }
  static constexpr auto readOn = nextRecord;
  static int column(Cursor *cur, sqlite3_context *ctx, int column) {
    if (column == 0)
      sqlite3_result_int(ctx, cur->current);
    else
      resultField(ctx, cur->values, column - 1);
    return SQLITE_OK;
  }
  static sqlite3_int64 rowid(const Cursor *cur) { return cur->current; }
};

}  // namespace

int quorvex::VirtualDbfModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualDbf", &FileModule<VirtualDbf>::module, nullptr, nullptr);
}
