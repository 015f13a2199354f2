// The per-column objects of a registered geometry column: the two check triggers, the time
// stamps (current layout) and, by index kind, the R*Tree or MBR-cache triggers with their
// table. Every trigger is dropped before it is made, so a rebuild is always from scratch.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/metadata/index_row_deletes.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry.h"

namespace quorvex::metadata {
namespace {

// The names as geometry_columns and geometry_columns_time store them: lowered by the
// connection's own lower(), as the registration wrote them. Comparing the stored columns
// with these literals lets SQLite find the row through the tables' primary keys instead
// of lowering every row's names on every write.
bool storedNames(sqlite3 *db, const std::string &t, const std::string &c, std::string *lt, std::string *lc) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT lower(?), lower(?)", -1, &stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(stmt, 1, t.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, c.c_str(), -1, SQLITE_TRANSIENT);
  bool ok = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT &&
            sqlite3_column_type(stmt, 1) == SQLITE_TEXT;
  if (ok) {
    *lt = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    *lc = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
  }
  sqlite3_finalize(stmt);
  return ok;
}

// A statement's rows all see the same 'now', so only its first row changes the stamp; the
// others find it already written and leave the row untouched instead of rewriting it.
std::string stampLines(const char *which, const std::string &lt, const std::string &lc) {
  return take(
      sqlite3_mprintf("UPDATE geometry_columns_time SET %s = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now')\n"
                      "WHERE f_table_name = %Q AND f_geometry_column = %Q\n"
                      "AND %s IS NOT strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now');\n",
                      which, lt.c_str(), lc.c_str(), which));
}

// The table's UNIQUE keys as the BEFORE triggers look them up (every key, on any column), and the
// columns whose values they hand over for keys made since.
struct KeyLookup {
  std::string terms, updateTerms;
  std::vector<std::string> columns;
  // "NEW.k IS NOT OLD.k OR ..." of every column a key reads: an UPDATE that changes none of them
  // looks nothing up.
  std::string keyChanged;
};

// SQLite's default bound on a function's arguments is 127, SpatialIndexCheckKeys's one arity:
// the update trigger hands over each value twice, after seven others.
constexpr size_t kCheckKeysArgs = 127;
constexpr size_t kHandedColumns = 60;

bool keyLookup(sqlite3 *db, const std::string &t, KeyLookup &out) {
  std::vector<std::string> all;
  if (!keyColumns(db, "main", t, all) || !tableColumns(db, "main", t, out.columns)) return false;
  if (out.columns.size() > kHandedColumns) out.columns.resize(kHandedColumns);
  bool unusable = false;
  std::vector<size_t> read;
  if (!conflictTerms(db, "main", t, all, newValueRef, nullptr, out.terms, unusable, &read) ||
      !conflictTerms(db, "main", t, all, newValueRef, oldValueRef, out.updateTerms, unusable))
    return false;
  for (size_t i : read)
    out.keyChanged += (out.keyChanged.empty() ? "" : " OR ") + newValueRef(all, i) + " IS NOT " + oldValueRef(all, i);
  return true;
}

class TriggerBuilder {
 public:
  TriggerBuilder(sqlite3 *db, bool current, std::string t, std::string c, std::string lt, std::string lc,
                 std::string model, int kind, const KeyLookup &keys)
      : db_(db),
        current_(current),
        t_(std::move(t)),
        c_(std::move(c)),
        lt_(std::move(lt)),
        lc_(std::move(lc)),
        model_(std::move(model)),
        kind_(kind),
        terms_(keys.terms),
        updateTerms_(keys.updateTerms),
        keyChanged_(keys.keyChanged),
        columns_(keys.columns) {}

  std::string name(const char *prefix) const { return prefix + t_ + "_" + c_; }

  bool drop(const char *prefix) { return run("DROP TRIGGER IF EXISTS " + quoted(name(prefix))); }

  // The index table of the column's kind (1: R*Tree, 2: MBR cache), unquoted.
  std::string indexName() const { return (kind_ == 1 ? "idx_" : "cache_") + t_ + "_" + c_; }

  // The lines of a BEFORE trigger of an indexed column that note the rows a conflict may
  // delete: the rows whose UNIQUE keys (as the table has them now, on columns, generated columns
  // or expressions) equal the new values, each key found through its own index. The trigger first
  // asks SpatialIndexKeysStale whether those are still the table's keys, handing over the last
  // object of its schema; only when they changed does it hand its new (and old) values to
  // SpatialIndexCheckKeys, its own lookup is skipped and the function notes the rows by the keys
  // as they are now. The row of the new ROWID is never noted (the AFTER triggers replace its
  // entry), nor is a key looked up that an UPDATE leaves as it was; an UPDATE that changes no
  // key's column looks nothing up.
  std::string noteLines(bool update) const {
    if (kind_ != 1 && kind_ != 2) return "";
    const std::string last =
        "(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1),\n(SELECT sql FROM sqlite_master ORDER BY rowid "
        "DESC LIMIT 1),\n";
    const std::string count = std::to_string(columns_.size());
    const std::string stale = take(sqlite3_mprintf("SpatialIndexKeysStale(%Q, %Q,\n%s%Q, %s)", t_.c_str(), c_.c_str(),
                                                   last.c_str(), terms_.c_str(), count.c_str()));
    std::string check = take(sqlite3_mprintf("SpatialIndexCheckKeys(%Q, %Q,\n%s%Q, %s", t_.c_str(), c_.c_str(),
                                             last.c_str(), terms_.c_str(), update ? "OLD.ROWID" : "NULL"));
    check += ", " + count;
    size_t args = 7;
    for (size_t i = 0; i < columns_.size(); i++, args++) check += ", " + newValueRef(columns_, i);
    if (update)
      for (size_t i = 0; i < columns_.size(); i++, args++) check += ", " + oldValueRef(columns_, i);
    // One arity, SQLite's largest by default: the rest is NULLs.
    for (; args < kCheckKeysArgs; args++) check += ", NULL";
    // The values are handed over only when the keys changed since the trigger was made.
    check += ")\nWHERE " + stale;
    const std::string &terms = update ? updateTerms_ : terms_;
    if (terms.empty()) return "SELECT " + check + ";\n";
    const std::string t = quoted(t_);
    // The lookup holds conditions on the new (and old) values alone (a NULL in a key, a value
    // outside a partial key, a key's columns left as they were), which SQLite tests before
    // anything else of the statement: the check of the keys made since is a line of its own, so
    // that it runs whatever those conditions give.
    const std::string out = "SELECT " + check + ";\n";
    check = take(sqlite3_mprintf("SpatialIndexKeysHeld(%Q, %Q)", t_.c_str(), c_.c_str()));
    return out +
           take(sqlite3_mprintf("SELECT SpatialIndexNote(%Q, %Q, %s.ROWID) FROM (SELECT 1 WHERE ", t_.c_str(),
                                c_.c_str(), t.c_str())) +
           check + " LIMIT 1)\nCROSS JOIN " + t + "\nWHERE " +
           (update && !keyChanged_.empty() ? "(" + keyChanged_ + ") AND " : "") + t +
           (update ? ".ROWID IS NOT OLD.ROWID AND " : ".ROWID IS NOT NEW.ROWID AND ") + "(" + terms + ");\n";
  }

  // The lines of an AFTER INSERT or UPDATE trigger that delete from the column's own index
  // (its ROWID column named key) the entry of a row the BEFORE trigger noted when the table no
  // longer holds that row with a rectangle, and have the entries of any other noted rows
  // deleted alike (a new row that conflicts through several keys at once).
  std::string goneLines(const std::string &index, const char *key, bool update) const {
    const std::string removeGone =
        take(sqlite3_mprintf("SELECT SpatialIndexRemoveGone(%Q, %Q);\n", t_.c_str(), c_.c_str()));
    // An UPDATE seldom pushes a row out: SpatialIndexRemoveGone alone, which costs a call when
    // nothing was noted, takes its notes.
    if (update) return removeGone;
    const std::string t = quoted(t_);
    // The note is taken once (a subquery of its own) and the index is searched only for a row
    // that is gone: an R*Tree cursor left on an entry would refuse the trigger's next write.
    return "DELETE FROM " + index + " WHERE " + key + " = (SELECT n.r FROM (SELECT " +
           take(sqlite3_mprintf("SpatialIndexTakeNote(%Q, %Q)", t_.c_str(), c_.c_str())) +
           " AS r LIMIT 1) AS n\nWHERE NOT EXISTS (SELECT 1 FROM " + t + " WHERE " + t + ".ROWID = n.r AND MbrMinX(" +
           t + "." + quoted(c_) + ") IS NOT NULL));\n" + removeGone;
  }

  bool createCheck(const char *prefix, const char *event) {
    std::string sql =
        "CREATE TRIGGER " + quoted(name(prefix)) + " " + event + " ON " + quoted(t_) + "\nFOR EACH ROW BEGIN\n" +
        take(sqlite3_mprintf("SELECT RAISE(ROLLBACK, '%q.%q violates Geometry constraint [geom-type or SRID not "
                             "allowed]')\n",
                             t_.c_str(), c_.c_str()));
    if (current_) {
      sql += "WHERE (SELECT geometry_type FROM geometry_columns\n";
      sql += take(sqlite3_mprintf("WHERE f_table_name = %Q AND f_geometry_column = %Q\n", lt_.c_str(), lc_.c_str()));
      sql += "AND GeometryConstraints(NEW." + quoted(c_) + ", geometry_type, srid) = 1) IS NULL;\n" +
             noteLines(std::strcmp(event, "BEFORE UPDATE") == 0) + "END";
    } else {
      sql += "WHERE (SELECT type FROM geometry_columns\n";
      sql += take(sqlite3_mprintf("WHERE f_table_name = %Q AND f_geometry_column = %Q\n", t_.c_str(), c_.c_str()));
      sql += "AND GeometryConstraints(NEW." + quoted(c_) + ", type, srid, " +
             take(sqlite3_mprintf("%Q", model_.c_str())) + ") = 1) IS NULL;\n" +
             noteLines(std::strcmp(event, "BEFORE UPDATE") == 0) + "END";
    }
    return run(sql);
  }

  bool createStamp(const char *prefix, const char *event, const char *which) {
    return run("CREATE TRIGGER " + quoted(name(prefix)) + " " + event + " ON " + quoted(t_) + "\nFOR EACH ROW BEGIN\n" +
               stampLines(which, lt_, lc_) + "END");
  }

  // The row's rectangle, written by the trigger program itself (no statement prepared per
  // row); a NULL or non-geometry value has no rectangle and gets no entry.
  std::string rtreeInsert(const std::string &index, bool replace, const std::string &when = "") const {
    std::string col = "NEW." + quoted(c_);
    return std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + index +
           " (pkid, xmin, xmax, ymin, ymax) SELECT NEW.ROWID, MbrMinX(" + col + "), MbrMaxX(" + col + "), MbrMinY(" +
           col + "), MbrMaxY(" + col + ")\nWHERE " + (when.empty() ? "" : when + " AND ") + "MbrMinX(" + col +
           ") IS NOT NULL;\n";
  }

  // An UPDATE that changed the column's value or the row's ROWID (the conditions of the AFTER
  // UPDATE lines that rewrite the row's own entry).
  std::string movedTerm() const {
    const std::string col = quoted(c_);
    return "(NEW." + col + " IS NOT OLD." + col + " OR NEW.ROWID IS NOT OLD.ROWID)";
  }

  // The R*Tree set. An UPDATE that moves a row to another ROWID drops the OLD entry too;
  // RTreeAlign adds nothing for NULL, so an update to NULL leaves no entry behind.
  bool createRtree(const char *prefix, const char *event) {
    std::string index = quoted("idx_" + t_ + "_" + c_);
    std::string sql = "CREATE TRIGGER " + quoted(name(prefix)) + " " + event + " ON " + quoted(t_) +
                      "\nFOR EACH ROW BEGIN\n";
    std::string kind = prefix;
    if (kind == "gii_") {
      if (current_) sql += stampLines("last_insert", lt_, lc_);
      // The new row's rectangle first: an INSERT ... SELECT into an R*Tree that an earlier line
      // of the trigger opened goes through a table made for every row. OR REPLACE takes the
      // place of a DELETE by NEW.ROWID. The rows REPLACE removed, noted by the BEFORE trigger,
      // then lose their entries (never the new row's: it is there, with its rectangle).
      sql += rtreeInsert(index, true);
      sql += goneLines(index, "pkid", false);
      // A row that replaced one of its ROWID and has no rectangle leaves no entry behind.
      sql += "DELETE FROM " + index + " WHERE pkid = (SELECT NEW.ROWID WHERE MbrMinX(NEW." + quoted(c_) +
             ") IS NULL);\nEND";
    } else if (kind == "giu_") {
      if (current_) sql += stampLines("last_update", lt_, lc_);
      sql += goneLines(index, "pkid", true);
      // The row's own entry changes only with its rectangle or its ROWID.
      const std::string moved = movedTerm();
      sql += "DELETE FROM " + index + " WHERE pkid IN (OLD.ROWID, NEW.ROWID) AND " + moved + ";\n";
      sql += rtreeInsert(index, false, moved) + "END";
    } else {
      if (current_) sql += stampLines("last_delete", lt_, lc_);
      sql += "DELETE FROM " + index + " WHERE pkid=OLD.ROWID;\nEND";
    }
    return run(sql);
  }

  // The MBR-cache set. The cache refuses a NULL rectangle, so a row without geometry is
  // never inserted and an update to NULL removes the entry; a ROWID change moves it. A direct
  // insert of a cached rowid keeps the first rectangle, so the triggers delete before they
  // insert: whatever the cache holds under the row's ROWID belongs to a row that is gone.
  bool createCache(const char *prefix, const char *event) {
    std::string cache = quoted("cache_" + t_ + "_" + c_);
    std::string col = "NEW." + quoted(c_);
    std::string filter = "BuildMbrFilter(MbrMinX(" + col + "), MbrMinY(" + col + "), MbrMaxX(" + col + "), MbrMaxY(" +
                         col + "))";
    std::string sql = "CREATE TRIGGER " + quoted(name(prefix)) + " " + event + " ON " + quoted(t_) +
                      "\nFOR EACH ROW BEGIN\n";
    std::string kind = prefix;
    if (kind == "gci_") {
      if (current_) sql += stampLines("last_insert", lt_, lc_);
      sql += goneLines(cache, "rowid", false);
      sql += "DELETE FROM " + cache + " WHERE rowid = NEW.ROWID;\n";
      sql += "INSERT INTO " + cache + " (rowid, mbr) SELECT NEW.ROWID,\n" + filter + "\nWHERE MbrMinX(" + col +
             ") IS NOT NULL;\nEND";
    } else if (kind == "gcu_") {
      if (current_) sql += stampLines("last_update", lt_, lc_);
      sql += goneLines(cache, "rowid", true);
      const std::string moved = movedTerm();
      sql += "DELETE FROM " + cache + " WHERE rowid IN (OLD.ROWID, NEW.ROWID) AND " + moved + ";\n";
      sql += "INSERT INTO " + cache + " (rowid, mbr) SELECT NEW.ROWID,\n" + filter + "\nWHERE " + moved +
             " AND MbrMinX(" + col + ") IS NOT NULL;\nEND";
    } else {
      if (current_) sql += stampLines("last_delete", lt_, lc_);
      sql += "DELETE FROM " + cache + " WHERE rowid = OLD.ROWID;\nEND";
    }
    return run(sql);
  }

  bool run(const std::string &sql) {
    std::string message;
    if (execStatement(db_, sql.c_str(), &message)) return true;
    quorvex::logMessage("updateTableTriggers: \"%s\"\n", message.c_str());
    return false;
  }

 private:
  sqlite3 *db_;
  bool current_;
  std::string t_, c_, lt_, lc_, model_;
  int kind_;
  std::string terms_, updateTerms_, keyChanged_;
  std::vector<std::string> columns_;
};

struct Remembered {
  std::string t, c;
  int kind;
};

}  // namespace

int indexTableKind(sqlite3 *db, const std::string &name) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE Lower(name) = Lower(?)", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return -1;
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  int kind = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const char *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
    int found = 3;
    if (type != nullptr && sqlite3_stricmp(type, "table") == 0 && sql != nullptr) {
      std::string text = sql;
      for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (text.rfind("create virtual table", 0) == 0) {
        size_t using_ = text.find(" using ");
        if (using_ != std::string::npos) {
          size_t at = text.find_first_not_of(' ', using_ + 7);
          if (at != std::string::npos && text.compare(at, 5, "rtree") == 0 &&
              (at + 5 >= text.size() || text[at + 5] == '(' || text[at + 5] == ' '))
            found = 1;
          else if (at != std::string::npos && text.compare(at, 8, "mbrcache") == 0)
            found = 2;
        }
      }
    }
    kind = found;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? kind : -1;
}

namespace {

bool createIndexTable(sqlite3 *db, const Remembered &r) {
  std::string message;
  if (r.kind == 1) {
    std::string index = "idx_" + r.t + "_" + r.c;
    int existing = indexTableKind(db, index);
    if (existing != 0 && existing != 1) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n",
                          ("an object named " + index + " exists and is not an R*Tree").c_str());
      return false;
    }
    // A table left from an earlier index of the column (Create, Disable, Create) is
    // emptied and refilled rather than kept stale or failed on.
    std::string sql = "CREATE VIRTUAL TABLE IF NOT EXISTS " + quoted(index) +
                      " USING rtree(pkid, xmin, xmax, ymin, ymax)";
    if (!execStatement(db, sql.c_str(), &message) ||
        !execStatement(db, ("DELETE FROM " + quoted(index)).c_str(), &message)) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n", message.c_str());
      return false;
    }
    int rc = quorvex::buildSpatialIndex(db, r.t.c_str(), r.c.c_str());
    if (rc == -2) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n",
                          "SpatialIndex error: a physical column named ROWID shadows the real ROWID");
      return false;
    }
    if (rc != 0) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n", "SpatialIndex error: unable to rebuild the T*Tree");
      return false;
    }
    return true;
  }
  if (r.kind == 2) {
    std::string cache = "cache_" + r.t + "_" + r.c;
    int existing = indexTableKind(db, cache);
    if (existing != 0 && existing != 2) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n",
                          ("an object named " + cache + " exists and is not an MBR cache").c_str());
      return false;
    }
    // The module builds its content from the table when first used; an existing cache
    // table of an earlier index is replaced so that it holds the current rows.
    std::string sql = "DROP TABLE IF EXISTS " + quoted(cache);
    if (!execStatement(db, sql.c_str(), &message)) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n", message.c_str());
      return false;
    }
    sql = "CREATE VIRTUAL TABLE " + quoted(cache) + " USING MbrCache(" + quoted(r.t) + ", " + quoted(r.c) + ")";
    if (!execStatement(db, sql.c_str(), &message)) {
      quorvex::logMessage("updateTableTriggers: \"%s\"\n", message.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int rebuildColumnTriggers(sqlite3 *db, const char *table, const char *column) {
  try {
    faultPoint("rebuildColumnTriggers");
    MetadataLayout layout = quorvex::detectMetadataLayout(db);
    bool current = layout == METADATA_LAYOUT_CURRENT;
    char *realTable = nullptr;
    char *realColumn = nullptr;
    if (!quorvex::real_names(db, table, column, &realTable, &realColumn)) {
      quorvex::logMessage("updateTableTriggers() error: not existing Table or Column\n");
      return 0;
    }
    std::string t = realTable, c = realColumn;
    std::free(realTable);
    std::free(realColumn);
    const char *query = current ? "SELECT spatial_index_enabled FROM geometry_columns WHERE Lower(f_table_name) = "
                                  "Lower(?) AND Lower(f_geometry_column) = Lower(?)"
                                : "SELECT spatial_index_enabled, coord_dimension FROM geometry_columns WHERE "
                                  "Lower(f_table_name) = Lower(?) AND Lower(f_geometry_column) = Lower(?)";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) != SQLITE_OK) {
      quorvex::logMessage("updateTableTriggers: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
      return 0;
    }
    sqlite3_bind_text(stmt, 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, column, -1, SQLITE_TRANSIENT);
    std::vector<std::pair<int, std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      int kind = sqlite3_column_int(stmt, 0);
      std::string model = "XY";
      if (!current) {
        const char *m = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        if (m != nullptr) {
          for (const char *candidate : {"XYZ", "XYM", "XYZM"})
            if (sqlite3_stricmp(m, candidate) == 0) model = candidate;
        }
      }
      rows.emplace_back(kind, model);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      quorvex::logMessage("updateTableTriggers: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
      return 0;
    }
    std::string lt, lc;
    if (!rows.empty() && !storedNames(db, t, c, &lt, &lc)) {
      quorvex::logMessage("updateTableTriggers: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
      return 0;
    }
    // The UNIQUE keys the indexed column's BEFORE triggers look for conflicts by.
    KeyLookup keys;
    if (!rows.empty() && !keyLookup(db, t, keys)) {
      quorvex::logMessage("updateTableTriggers: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
      return 0;
    }
    std::vector<Remembered> remembered;
    for (const auto &[kind, model] : rows) {
      TriggerBuilder b(db, current, t, c, lt, lc, model, kind, keys);
      for (const char *p : {"gti_", "gtu_", "gsi_", "gsu_"})
        if (!b.drop(p)) return 0;
      if (!b.drop("ggi_") || !b.createCheck("ggi_", "BEFORE INSERT")) return 0;
      if (!b.drop("ggu_") || !b.createCheck("ggu_", "BEFORE UPDATE")) return 0;
      remembered.push_back({t, c, kind});
      if (!b.drop("gii_")) return 0;
      if (current) {
        for (const char *p : {"tmu_", "tmi_", "tmd_"})
          if (!b.drop(p)) return 0;
        if (kind == 0) {
          if (!b.createStamp("tmu_", "AFTER UPDATE", "last_update") ||
              !b.createStamp("tmi_", "AFTER INSERT", "last_insert") ||
              !b.createStamp("tmd_", "AFTER DELETE", "last_delete"))
            return 0;
        }
      }
      for (const char *p : {"gid_", "giu_", "gci_", "gcu_", "gcd_"})
        if (!b.drop(p)) return 0;
      if (kind == 1) {
        if (!b.createRtree("gii_", "AFTER INSERT") || !b.createRtree("giu_", "AFTER UPDATE") ||
            !b.createRtree("gid_", "AFTER DELETE"))
          return 0;
      }
      if (kind == 2) {
        if (!b.createCache("gci_", "AFTER INSERT") || !b.createCache("gcu_", "AFTER UPDATE") ||
            !b.createCache("gcd_", "AFTER DELETE"))
          return 0;
      }
    }
    for (const Remembered &r : remembered)
      if (!createIndexTable(db, r)) return 0;
    return 1;
  } catch (...) {
    return failedWithCaught("RebuildGeometryTriggers");
  }
}

}  // namespace quorvex::metadata

void quorvex::updateTableTriggers(sqlite3 *db, const char *table, const char *column) {
  if (db == nullptr || table == nullptr || column == nullptr) return;
  quorvex::metadata::rebuildColumnTriggers(db, table, column);
}
