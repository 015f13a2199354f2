// Every row deletion of a table with a spatial index also deletes the row's index entries.
//
// The delete triggers see only the deletions of DELETE statements (and, with recursive_triggers
// ON, those of conflict handling). A REPLACE that removes another row through a UNIQUE conflict,
// or the old row under the same ROWID, fires no trigger while recursive_triggers is OFF, and
// its entry would stay. SQLite's pre-update hook is told of every deletion, whatever its
// cause, so it deletes the entry at once, inside the statement, so that a rollback of the
// statement undoes it with the row's deletion. The delete triggers still run and find nothing.
//
// The hook is registered with no user data: a host or SQLite's session extension that sets
// its own later replaces it without reading ours as one of theirs.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "quorvex/metadata/index_row_deletes.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvex/metadata/spatial_tables_internal.h"

namespace quorvex::metadata {
namespace {

// Lowers into a buffer that is reused, so that a lookup allocates nothing once warm.
const std::string &lowered(const char *s, std::string &out) {
  out.assign(s != nullptr ? s : "");
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// What one attached schema's tables need deleted with their rows, read from its
// geometry_columns; forgotten when that table is written or the file changes.
struct SchemaWatch {
  unsigned version = 0;
  std::unordered_map<std::string, std::vector<std::string>> deletes;  // lowered table -> statements
};

struct Watch {
  sqlite3 *db = nullptr;
  Watch *next = nullptr;  // the list of every connection's watch
  bool running = false;   // our own statements' deletions (index shadow tables) are not watched
  std::unordered_map<std::string, SchemaWatch> schemas;
  std::string schemaKey, tableKey;  // lookup buffers

  unsigned fileVersion(const char *schema) {
    unsigned v = 0;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK) return 0;
    return v;
  }

  // The statements that delete a row's entries from the table's indexes: one per column with
  // an R*Tree (kind 1) or an MBR cache (kind 2).
  const std::vector<std::string> &deletesFor(const char *schema, const char *table) {
    SchemaWatch &s = schemas[lowered(schema, schemaKey)];
    // The version moves with each transaction committed here or by another connection, so
    // a registration made elsewhere is seen at the latest in the next transaction.
    const unsigned v = fileVersion(schema);
    if (v != s.version) {
      s.deletes.clear();
      s.version = v;
    }
    const std::string &key = lowered(table, tableKey);
    auto found = s.deletes.find(key);
    if (found != s.deletes.end()) return found->second;
    std::vector<std::string> out;
    const std::string qs = quoted(schema);
    const std::string query = "SELECT f_geometry_column, spatial_index_enabled FROM " + qs +
                              ".geometry_columns WHERE Lower(f_table_name) = Lower(?) AND spatial_index_enabled "
                              "IN (1, 2)";
    Stmt stmt;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt.stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt.stmt, 1, table, -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt.stmt) == SQLITE_ROW) {
        const char *column = reinterpret_cast<const char *>(sqlite3_column_text(stmt.stmt, 0));
        if (column == nullptr) continue;
        const bool rtree = sqlite3_column_int(stmt.stmt, 1) == 1;
        const std::string index = std::string(rtree ? "idx_" : "cache_") + table + "_" + column;
        out.push_back("DELETE FROM " + qs + "." + quoted(index) + (rtree ? " WHERE pkid = ?" : " WHERE rowid = ?"));
      }
    }
    return s.deletes.emplace(key, std::move(out)).first->second;
  }
};

// A list that owns no memory of its own: the library may be loaded and unloaded once per
// connection (as an SQLite extension), and nothing may stay behind it. The newest watch of a
// connection comes first.
std::mutex watchesLock;
Watch *watches = nullptr;

Watch *watchOf(sqlite3 *db) {
  std::lock_guard<std::mutex> lock(watchesLock);
  for (Watch *w = watches; w != nullptr; w = w->next)
    if (w->db == db) return w;
  return nullptr;
}

void onRowChange(void *, sqlite3 *db, int op, const char *schema, const char *table, sqlite3_int64 rowid,
                 sqlite3_int64) {
  try {
    const bool registry = sqlite3_stricmp(table, "geometry_columns") == 0;
    if (op != SQLITE_DELETE && !registry) return;
    Watch *w = watchOf(db);
    if (w == nullptr || w->running) return;
    if (registry) {
      w->schemas.erase(lowered(schema, w->schemaKey));
      return;
    }
    if (sqlite3_preupdate_blobwrite(db) >= 0) return;  // an incremental BLOB write, not a deletion
    const std::vector<std::string> &found = w->deletesFor(schema, table);
    if (found.empty()) return;
    const std::vector<std::string> deletes = found;  // the statements below may change the map
    w->running = true;
    for (const std::string &sql : deletes) {
      // A failure here (an index table dropped by hand) is left to the delete trigger,
      // which meets the same table and reports it.
      Stmt stmt;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt.stmt, nullptr) != SQLITE_OK) continue;
      sqlite3_bind_int64(stmt.stmt, 1, rowid);
      sqlite3_step(stmt.stmt);
    }
    w->running = false;
  } catch (...) {
    // Out of memory: the delete triggers still run.
    Watch *w = watchOf(db);
    if (w != nullptr) w->running = false;
  }
}

void releaseWatch(void *p) {
  Watch *w = static_cast<Watch *>(p);
  {
    std::lock_guard<std::mutex> lock(watchesLock);
    for (Watch **at = &watches; *at != nullptr; at = &(*at)->next)
      if (*at == w) {
        *at = w->next;
        break;
      }
  }
  delete w;
}

}  // namespace

void *newIndexDeleteWatch(sqlite3 *db) {
  try {
    auto w = std::make_unique<Watch>();
    w->db = db;
    {
      std::lock_guard<std::mutex> lock(watchesLock);
      w->next = watches;
      watches = w.get();
    }
    // Outside the list's lock: SQLite takes the connection's mutex here, and calls the hook and
    // the release with that mutex held, which then take the list's lock.
    sqlite3_preupdate_hook(db, onRowChange, nullptr);
    return w.release();
  } catch (...) {
    return nullptr;
  }
}

void releaseIndexDeleteWatch(void *watch) {
  if (watch != nullptr) releaseWatch(watch);
}

}  // namespace quorvex::metadata
