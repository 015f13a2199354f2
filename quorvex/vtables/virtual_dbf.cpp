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

struct VirtualDbfTable : sqlite3_vtab {
  Owned<veskDbf, veskFreeDbf> dbf;  // kept even when the open failed (not valid then)
  VirtualDbfTable() : sqlite3_vtab{} {}
};

struct VirtualDbfCursor : DbfRecordCursor<VirtualDbfTable> {
  // On to the first record from the cursor's position that is not deleted and passes the
  // row test (every record when test is false), or to the end.
  void readOn(bool test) {
    veskDbf *dbf = table->dbf.get();
    int deleted = 0;
    const auto read = [&](int record) {
      if (veskReadDbfEntity(dbf, record, &deleted)) return true;
      if (dbf->LastError != nullptr) quorvex::logMessage("%s\n", dbf->LastError);
      return false;
    };
    if (!dbf->Valid)
      eof = true;
    else
      readRecord(dbf->Fields, 1, test, read, [&] { return deleted != 0; });
  }
  int column(sqlite3_context *ctx, int column) const { return recordColumn(ctx, column, 1); }
};

int vdbf_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc != 5)
    return failWith(pzErr,
                    sqlite3_mprintf("[VirtualDbf module] CREATE VIRTUAL: illegal arg list {dbf_path, encoding}"));
  return answerOf([&] {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const std::string encoding = stripEnclosingQuotes(argv[4]);
    TableInCreation<VirtualDbfTable> p;
    p->dbf.reset(veskAllocDbf());
    if (p->dbf == nullptr) return SQLITE_NOMEM;
    if (!notRegularFile(path)) {
      veskOpenDbfRead(p->dbf.get(), path.c_str(), encoding.c_str(), "UTF-8");
      if (!p->dbf->Valid && p->dbf->LastError != nullptr) quorvex::logMessage("%s\n", p->dbf->LastError);
    } else {
      quorvex::logMessage("'%s' is not a regular file\n", path.c_str());
    }
    const int rc = declareDbfTable(db, p->dbf->Valid ? p->dbf->Fields : nullptr, {"PKUID"},
                                   "CREATE TABLE " + quotedName(argv[2]) + " (PKUID INTEGER", "VirtualDbf", "DBF",
                                   pzErr);
    return rc == SQLITE_OK ? p.handTo(ppVTab) : rc;
  });
}

}  // namespace

int quorvex::VirtualDbfModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualDbf", &kFileModule<VirtualDbfCursor, vdbf_create>, nullptr, nullptr);
}
