/*
 * The viewer's in-memory database: the spatial metadata (whose spatial_ref_sys answers the
 * reference-system questions) and the built-in service list wms_list. Nothing is written to
 * disk. Failures are handed to a message sink, which the main window shows in message boxes.
 */
#ifndef ORVANTA_APP_CORE_DATABASE_H
#define ORVANTA_APP_CORE_DATABASE_H

#include <sqlite3.h>

#include <functional>
#include <string>

#include "quorvex/quorvex.h"

namespace orvanta {

enum class MessageKind { Error, Information };
using MessageSink = std::function<void(MessageKind kind, const std::string &text)>;

class ViewerDatabase {
 public:
  explicit ViewerDatabase(MessageSink sink);
  ~ViewerDatabase();
  ViewerDatabase(const ViewerDatabase &) = delete;
  ViewerDatabase &operator=(const ViewerDatabase &) = delete;

  // Runs once right after the connection is opened, before anything else; lets a test
  // install an authorizer that makes one of the later steps fail.
  void SetAfterOpenHook(std::function<void(sqlite3 *)> hook) { after_open_ = std::move(hook); }

  // Opens ":memory:", attaches the extension, enables foreign keys, then InitMetadata and
  // CreateWmsList. On an open or foreign-key failure both handles stay null.
  void CreateDatabase();
  void InitMetadata();
  void CreateWmsList();
  void InsertWmsService(const char *country, const char *state_province, const char *category, const char *url);
  // Closes the connection, then releases the connection cache.
  void CloseDatabase();

  sqlite3 *GetSqlite() const { return db_; }
  ConnectionCache *GetConnectionCache() const { return cache_; }

 private:
  // Runs sql; on failure reports prefix + SQLite's text and returns false.
  bool Execute(const char *sql, const char *prefix);

  MessageSink sink_;
  std::function<void(sqlite3 *)> after_open_;
  sqlite3 *db_ = nullptr;
  ConnectionCache *cache_ = nullptr;
};

}  // namespace orvanta

#endif
