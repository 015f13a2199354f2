#include "app/core/database.h"

#include "app/core/service_list.h"

namespace orvanta {

ViewerDatabase::ViewerDatabase(MessageSink sink) : sink_(std::move(sink)) {}

ViewerDatabase::~ViewerDatabase() { CloseDatabase(); }

bool ViewerDatabase::Execute(const char *sql, const char *prefix) {
  char *error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return true;
  std::string text = prefix;
  // SQLite may set no message, so the text for the result code stands in. The message is copied
  // into text before it is freed.
  text += error != nullptr ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  sink_(MessageKind::Error, text);
  return false;
}

void ViewerDatabase::CreateDatabase() {
  CloseDatabase();
  sqlite3 *handle = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still hand back a handle that carries the error text.
    std::string text = "An error occurred\n\n";
    text += handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    text += "\n";
    sqlite3_close(handle);
    sink_(MessageKind::Error, text);
    return;
  }
  db_ = handle;
  if (after_open_) after_open_(db_);
  cache_ = quorvex_alloc_connection();
  quorvex_init_ex(db_, cache_, 0);

  char *error = nullptr;
  if (sqlite3_exec(db_, "PRAGMA foreign_keys = 1", nullptr, nullptr, &error) != SQLITE_OK) {
    sqlite3_free(error);
    sink_(MessageKind::Information, "Unable to activate FOREIGN_KEY constraints");
    // The connection is closed before the cache it was initialised with is released, the same
    // order as in CloseDatabase.
    sqlite3_close(db_);
    db_ = nullptr;
    if (cache_ != nullptr) quorvex_cleanup_ex(cache_);
    cache_ = nullptr;
    return;
  }
  if (db_ != nullptr) InitMetadata();
  if (db_ != nullptr) CreateWmsList();
}

void ViewerDatabase::InitMetadata() {
  if (db_ == nullptr) return;
  Execute("SELECT InitSpatialMetadata(1)", "Unable to initialite SpatialMetadata: ");
}

void ViewerDatabase::CreateWmsList() {
  if (db_ == nullptr) return;
  if (!Execute(kCreateWmsListSql, "Unable to CREATE TABLE wms_list: ")) return;
  if (!Execute("BEGIN", "BEGIN error: ")) return;
  // One transaction covers the whole list. A row that fails is reported by InsertWmsService, and
  // the loop goes on with the next.
  for (const WmsServiceRow &row : BuiltinWmsServices())
    InsertWmsService(row.country, row.state_province, row.category, row.url);
  if (!Execute("COMMIT", "COMMIT error: ")) {
    // Leave no transaction open behind a failed commit.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void ViewerDatabase::InsertWmsService(const char *country, const char *state_province, const char *category,
                                      const char *url) {
  if (db_ == nullptr) return;
  // %Q adds the quotes, doubles any quote inside the value, and writes a null pointer as the SQL
  // word NULL.
  char *sql = sqlite3_mprintf("INSERT INTO wms_list (country, state_province, category, url) VALUES (%Q, %Q, %Q, %Q)",
                              country, state_province, category, url);
  if (sql == nullptr) {
    sink_(MessageKind::Error, std::string("Unable to INSERT INTO wms_list: ") + sqlite3_errstr(SQLITE_NOMEM));
    return;
  }
  Execute(sql, "Unable to INSERT INTO wms_list: ");
  sqlite3_free(sql);
}

void ViewerDatabase::CloseDatabase() {
  if (db_ != nullptr) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  // The two handles are tested separately and reset to null, so calling this again does nothing.
  if (cache_ != nullptr) {
    quorvex_cleanup_ex(cache_);
    cache_ = nullptr;
  }
}

}  // namespace orvanta
