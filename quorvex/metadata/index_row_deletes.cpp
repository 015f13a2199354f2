// Every row deletion of a table with a spatial index also deletes the row's index entries.
//
// The delete triggers see only the deletions of DELETE statements (and, with recursive_triggers
// ON, those of conflict handling). A REPLACE that removes another row through a UNIQUE conflict
// fires no trigger while recursive_triggers is OFF, and its entry would stay. So the column's
// own triggers do that work as part of the statement: the BEFORE INSERT and BEFORE UPDATE
// triggers note here the rows whose ROWID or UNIQUE keys equal the new values (the rows that
// conflict handling may delete), and the AFTER triggers have the entries of the noted rows
// that are gone, or have no rectangle any more, deleted (SpatialIndexRemoveGone). A noted row
// that is still there (OR IGNORE, OR ABORT, an UPSERT that updates it) keeps its entry, and a
// statement rolled back takes the deletions with it. Only real R*Tree and MBR-cache tables are
// written: a table, view or trigger of a received file named like an index is never touched.
//
// No data-change hook is registered: SQLite gives up its whole-table delete on every table
// while a pre-update hook is set, a hook may not run statements of its own, and its slot is the
// host's (SQLite's session extension uses it).
//
// The BEFORE trigger finds the conflicting rows itself, by the UNIQUE keys the table had when
// the triggers were made. A key made since (or one the trigger cannot name) is found here: the
// trigger hands over the last object of its schema, and while that stays as it was the keys
// are not read again; otherwise they are read from the schema SQLite runs, and the rows whose
// keys equal the new values are noted by a query of their own, or, for a key on an expression or
// on columns the trigger's values do not cover, the index is swept: every entry whose row is
// missing is deleted. The trigger does not know which attached database it belongs to, so every
// table of its name is asked and every real index of its name is cleaned: an entry is deleted
// only where its own schema's table lacks the row (or its rectangle), which is always right.
//
// Nothing here keeps a prepared statement beyond the call: a statement left open would keep the
// connection from closing.
#include "quorvex/metadata/index_row_deletes.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/registry.h"

namespace quorvex::metadata {
namespace {

using StmtPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

StmtPtr prepared(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_NOMEM) {
    sqlite3_finalize(stmt);
    throw std::bad_alloc();
  }
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  return StmtPtr(stmt, sqlite3_finalize);
}

std::string lowered(const char *s) {
  std::string out = s != nullptr ? s : "";
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const char *textOf(sqlite3_stmt *stmt, int i) { return reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)); }

// The real name of an ordinary table of the schema (no view, no virtual table), or empty.
std::string ordinaryTable(sqlite3 *db, const std::string &schema, const char *name) {
  StmtPtr s = prepared(db, "SELECT name, sql FROM " + quoted(schema) +
                               ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (s == nullptr) return {};
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) != SQLITE_ROW || textOf(s.get(), 0) == nullptr) return {};
  const std::string sql = lowered(textOf(s.get(), 1));
  if (sql.rfind("create virtual", 0) == 0) return {};
  return textOf(s.get(), 0);
}

// True when the schema's object of that name is an R*Tree or an MBR cache virtual table.
bool spatialIndexTable(sqlite3 *db, const std::string &schema, const char *name, std::string &realName) {
  StmtPtr s = prepared(db, "SELECT name, sql FROM " + quoted(schema) +
                               ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (s == nullptr) return false;
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) != SQLITE_ROW || textOf(s.get(), 0) == nullptr || textOf(s.get(), 1) == nullptr)
    return false;
  std::string sql = lowered(textOf(s.get(), 1));
  if (sql.rfind("create virtual table", 0) != 0) return false;
  const size_t using_ = sql.find(" using ");
  if (using_ == std::string::npos) return false;
  const size_t at = sql.find_first_not_of(' ', using_ + 7);
  if (at == std::string::npos) return false;
  const bool rtree = sql.compare(at, 5, "rtree") == 0 &&
                     (at + 5 >= sql.size() || sql[at + 5] == '(' || sql[at + 5] == ' ');
  const bool cache = sql.compare(at, 8, "mbrcache") == 0;
  if (!rtree && !cache) return false;
  realName = textOf(s.get(), 0);
  return true;
}

// One UNIQUE key of a table: its columns and their collations; an expression makes it opaque.
struct UniqueKey {
  std::vector<std::pair<std::string, std::string>> columns;  // name, collation
  bool opaque = false;
};

// The UNIQUE keys of schema.table (PRIMARY KEYs that are not the ROWID among them). False when
// the schema cannot be read.
bool uniqueKeys(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<UniqueKey> &keys) {
  StmtPtr list = prepared(db, "PRAGMA " + quoted(schema) + ".index_list(" + quoted(table) + ")");
  if (list == nullptr) return false;
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
    // seq, name, unique, origin, partial
    if (sqlite3_column_int(list.get(), 2) != 0 && textOf(list.get(), 1) != nullptr)
      names.emplace_back(textOf(list.get(), 1));
  }
  if (rc != SQLITE_DONE) return false;
  for (const std::string &index : names) {
    StmtPtr info = prepared(db, "PRAGMA " + quoted(schema) + ".index_xinfo(" + quoted(index) + ")");
    if (info == nullptr) return false;
    UniqueKey key;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
      // seqno, cid, name, desc, coll, key
      if (sqlite3_column_int(info.get(), 5) == 0) continue;
      const int cid = sqlite3_column_int(info.get(), 1);
      if (cid < 0 || textOf(info.get(), 2) == nullptr) {
        key.opaque = true;
        continue;
      }
      const char *coll = textOf(info.get(), 4);
      key.columns.emplace_back(textOf(info.get(), 2), coll != nullptr ? coll : "BINARY");
    }
    if (rc != SQLITE_DONE) return false;
    if (key.columns.empty()) key.opaque = true;
    keys.push_back(std::move(key));
  }
  return true;
}

// "(\"a\" = NEW.\"a\" COLLATE \"BINARY\" AND ...)": the term of a key in the triggers' text.
std::string keyTerm(const UniqueKey &key) {
  std::string term = "(";
  for (size_t i = 0; i < key.columns.size(); i++) {
    const auto &[column, collation] = key.columns[i];
    term += (i > 0 ? " AND " : "") + quoted(column) + " = NEW." + quoted(column) + " COLLATE " + quoted(collation);
  }
  return term + ")";
}

bool holdsTerm(const std::string &terms, const std::string &term) {
  if (terms == term) return true;
  if (terms.rfind(term + " OR ", 0) == 0) return true;
  if (terms.size() > term.size() + 4 &&
      terms.compare(terms.size() - term.size() - 4, std::string::npos, " OR " + term) == 0)
    return true;
  return terms.find(" OR " + term + " OR ") != std::string::npos;
}

// The query that finds, in one attached table, the rows whose keys equal the new values.
struct Query {
  std::string sql;
  std::vector<size_t> valueOf;  // per parameter, the index of its value among those handed over
};

using ValuePtr = std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)>;

// A new value of a key column, handed over by SpatialIndexKeyValue for the next key check.
struct KeyValue {
  std::string name;  // lowered
  ValuePtr value;
};

// What a trigger's keys came to when they were last read.
struct KeyVerdict {
  sqlite3_int64 lastRowid = 0;
  std::string lastSql, keys;
  std::vector<std::string> names;  // the columns the values were handed for, lowered
  bool known = false;
  bool covered = true;  // the trigger's own note finds every conflict
  bool sweep = false;
  std::vector<Query> queries;
};

// Bounds of what a connection keeps between a BEFORE trigger and its row's AFTER trigger. A
// note, a value or a sweep mark is pending only from one to the other, so a statement never
// holds more than a few per nesting level (at most 1000 levels); what is left behind (the rows
// OR IGNORE skipped, whose AFTER trigger never came) is taken by the next AFTER trigger of the
// same index. The bounds only keep a stored trigger that calls these functions by itself, as
// often as it likes and with names of its choice, from growing the connection without end:
// past them the oldest entries are dropped.
constexpr size_t kNotesPerIndex = 65536;  // ROWIDs noted for one index
constexpr size_t kNotesLimit = 1 << 20;   // ROWIDs noted, all indexes together
constexpr size_t kNamesLimit = 4096;      // index names with anything kept
constexpr size_t kValuesPerIndex = 2000;  // key values handed over for one index (SQLite's column limit)

struct Watch {
  sqlite3 *db = nullptr;
  Watch *next = nullptr;                                             // the list of every connection's notes
  std::unordered_map<std::string, KeyVerdict> verdicts;              // lowered index -> keys
  std::unordered_map<std::string, std::deque<sqlite3_int64>> notes;  // lowered index -> ROWIDs
  size_t noteCount = 0;                                              // ROWIDs in notes
  std::unordered_set<std::string> sweeps;                            // lowered index names
  std::unordered_map<std::string, std::vector<KeyValue>> values;     // lowered index -> new values

  void note(const std::string &index, sqlite3_int64 rowid) {
    faultPoint("index notes");
    // So many indexes or rows at once come only from a trigger of its own making (or from rows
    // OR IGNORE skipped): the other indexes' notes go.
    if (notes.size() >= kNamesLimit || noteCount >= kNotesLimit) keepOnly(index);
    std::deque<sqlite3_int64> &list = notes[index];
    if (list.size() >= kNotesPerIndex) {
      list.pop_front();
      noteCount--;
    }
    list.push_back(rowid);
    noteCount++;
  }

  void keepOnly(const std::string &index) {
    for (auto at = notes.begin(); at != notes.end();) {
      if (at->first == index) {
        ++at;
        continue;
      }
      noteCount -= at->second.size();
      at = notes.erase(at);
    }
  }

  // The notes of an index, taken: they are forgotten here.
  std::vector<sqlite3_int64> takeNotes(const std::string &index) {
    std::vector<sqlite3_int64> rows;
    auto found = notes.find(index);
    if (found == notes.end()) return rows;
    rows.assign(found->second.begin(), found->second.end());
    noteCount -= found->second.size();
    notes.erase(found);
    return rows;
  }

  void markSweep(const std::string &index) {
    if (sweeps.size() >= kNamesLimit && sweeps.count(index) == 0) sweeps.clear();
    sweeps.insert(index);
  }

  std::vector<KeyValue> &valuesOf(const std::string &index) {
    auto at = values.find(index);
    if (at == values.end()) {
      if (values.size() >= kNamesLimit) values.clear();
      at = values.emplace(index, std::vector<KeyValue>()).first;
    }
    if (at->second.size() >= kValuesPerIndex) at->second.clear();
    return at->second;
  }

  KeyVerdict &verdictOf(const std::string &index) {
    // A cache: what is dropped is read again when asked.
    if (verdicts.size() >= kNamesLimit && verdicts.count(index) == 0) verdicts.clear();
    return verdicts[index];
  }

  // names: the key columns whose new values were handed over, in their order.
  void readKeys(KeyVerdict &v, const char *table, const std::string &keys, const std::vector<std::string> &names) {
    v = KeyVerdict();
    v.keys = keys;
    v.names = names;
    for (int i = 0;; i++) {
      const char *schema = sqlite3_db_name(db, i);
      if (schema == nullptr) break;
      const std::string real = ordinaryTable(db, schema, table);
      if (real.empty()) continue;
      std::vector<UniqueKey> found;
      if (!uniqueKeys(db, schema, real, found)) {
        v.covered = false;
        v.sweep = true;
        continue;
      }
      Query query;
      std::string where;
      for (const UniqueKey &k : found) {
        if (k.opaque) {
          v.covered = false;
          v.sweep = true;
          continue;
        }
        if (holdsTerm(keys, keyTerm(k))) continue;
        v.covered = false;
        std::vector<size_t> at;
        std::string term;
        for (const auto &[column, collation] : k.columns) {
          size_t arg = names.size();
          for (size_t n = 0; n < names.size(); n++)
            if (names[n] == lowered(column.c_str())) arg = n;
          if (arg == names.size()) break;
          at.push_back(arg);
          term += (term.empty() ? "" : " AND ") + quoted(column) + " = ?" +
                  std::to_string(query.valueOf.size() + at.size()) + " COLLATE " + quoted(collation);
        }
        if (at.size() != k.columns.size()) {
          v.sweep = true;
          continue;
        }
        query.valueOf.insert(query.valueOf.end(), at.begin(), at.end());
        where += (where.empty() ? "(" : " OR (") + term + ")";
      }
      if (!where.empty()) {
        query.sql = "SELECT ROWID FROM " + quoted(schema) + "." + quoted(real) + " WHERE " + where;
        v.queries.push_back(std::move(query));
      }
    }
    v.known = true;
  }
};

std::mutex watchesLock;
Watch *watches = nullptr;

Watch *watchOf(sqlite3 *db) {
  std::lock_guard<std::mutex> lock(watchesLock);
  for (Watch *w = watches; w != nullptr; w = w->next)
    if (w->db == db) return w;
  return nullptr;
}

const char *argText(sqlite3_value *v) {
  return sqlite3_value_type(v) == SQLITE_TEXT ? reinterpret_cast<const char *>(sqlite3_value_text(v)) : nullptr;
}

}  // namespace

void fnct_SpatialIndexNote(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 2 || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  const char *index = argText(argv[0]);
  if (index == nullptr) return;
  Watch *w = watchOf(sqlite3_context_db_handle(context));
  if (w == nullptr) return;
  // What these throw reaches the registration's wrapper, which answers it.
  w->note(lowered(index), sqlite3_value_int64(argv[1]));
}

void fnct_SpatialIndexKeyValue(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 3) return;
  const char *index = argText(argv[0]);
  const char *column = argText(argv[1]);
  if (index == nullptr || column == nullptr) return;
  Watch *w = watchOf(sqlite3_context_db_handle(context));
  if (w == nullptr) return;
  ValuePtr value(sqlite3_value_dup(argv[2]), sqlite3_value_free);
  if (value == nullptr) throw std::bad_alloc();
  std::vector<KeyValue> &list = w->valuesOf(lowered(index));
  const std::string name = lowered(column);
  // A value left by a row whose check never came is replaced.
  for (KeyValue &kv : list)
    if (kv.name == name) {
      kv.value = std::move(value);
      return;
    }
  list.push_back(KeyValue{name, std::move(value)});
}

void fnct_SpatialIndexCheckKeys(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 5) return;
  const char *index = argText(argv[0]);
  const char *table = argText(argv[1]);
  const char *keys = argText(argv[4]);
  if (index == nullptr || table == nullptr) return;
  sqlite3 *db = sqlite3_context_db_handle(context);
  Watch *w = watchOf(db);
  if (w == nullptr) return;
  const std::string key = lowered(index);
  const sqlite3_int64 lastRowid = sqlite3_value_int64(argv[2]);
  const char *lastSql = argText(argv[3]);
  // The new values of this row's key columns, taken over from SpatialIndexKeyValue.
  std::vector<KeyValue> values;
  auto handed = w->values.find(key);
  if (handed != w->values.end()) {
    values = std::move(handed->second);
    w->values.erase(handed);
  }
  std::vector<std::string> names;
  for (const KeyValue &kv : values) names.push_back(kv.name);
  const std::string keyText = keys != nullptr ? keys : "";
  KeyVerdict &v = w->verdictOf(key);
  if (!v.known || v.lastRowid != lastRowid || v.lastSql != (lastSql != nullptr ? lastSql : "") || v.keys != keyText ||
      v.names != names) {
    w->readKeys(v, table, keyText, names);
    v.lastRowid = lastRowid;
    v.lastSql = lastSql != nullptr ? lastSql : "";
  }
  if (v.covered) return;
  if (v.sweep) w->markSweep(key);
  // A copy: the queries' own reads may reach a nested call, which may read the keys afresh.
  const std::vector<Query> queries = v.queries;
  for (const Query &q : queries) {
    StmtPtr s = prepared(db, q.sql);
    if (s == nullptr) {
      w->markSweep(key);
      continue;
    }
    for (size_t p = 0; p < q.valueOf.size(); p++)
      if (q.valueOf[p] < values.size())
        sqlite3_bind_value(s.get(), static_cast<int>(p + 1), values[q.valueOf[p]].value.get());
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) w->note(key, sqlite3_column_int64(s.get(), 0));
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    // Any other failure leaves the rows unknown: the index is swept instead.
    if (rc != SQLITE_DONE) w->markSweep(key);
  }
}

void fnct_SpatialIndexRemoveGone(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 3) return;
  const char *index = argText(argv[0]);
  const char *table = argText(argv[1]);
  const char *column = argText(argv[2]);
  if (index == nullptr || table == nullptr || column == nullptr) return;
  sqlite3 *db = sqlite3_context_db_handle(context);
  Watch *w = watchOf(db);
  if (w == nullptr) return;
  const std::string key = lowered(index);
  if (w->notes.count(key) == 0 && w->sweeps.count(key) == 0) return;
  const std::vector<sqlite3_int64> rows = w->takeNotes(key);
  const bool sweep = w->sweeps.erase(key) != 0;
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    std::string realIndex;
    const std::string realTable = ordinaryTable(db, schema, table);
    if (realTable.empty() || !spatialIndexTable(db, schema, index, realIndex)) continue;
    const std::string q = quoted(schema);
    // An entry belongs to a row of the table that has a rectangle, in every schema alike.
    const std::string noBox = "NOT EXISTS (SELECT 1 FROM " + q + "." + quoted(realTable) +
                              " AS b WHERE b.ROWID = i.ROWID AND MbrMinX(b." + quoted(column) + ") IS NOT NULL)";
    std::vector<sqlite3_int64> gone = rows;
    if (sweep) {
      StmtPtr s = prepared(db, "SELECT i.ROWID FROM " + q + "." + quoted(realIndex) + " AS i WHERE " + noBox);
      if (s == nullptr) continue;
      int rc;
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) gone.push_back(sqlite3_column_int64(s.get(), 0));
      if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    }
    if (gone.empty()) continue;
    StmtPtr del = prepared(db, "DELETE FROM " + q + "." + quoted(realIndex) + " AS i WHERE i.ROWID = ?1 AND " + noBox);
    // No such column (the index of another table of the name): nothing of it is touched.
    if (del == nullptr) continue;
    for (sqlite3_int64 rowid : gone) {
      sqlite3_bind_int64(del.get(), 1, rowid);
      const int rc = sqlite3_step(del.get());
      sqlite3_reset(del.get());
      if (rc == SQLITE_NOMEM) throw std::bad_alloc();
      if (rc != SQLITE_DONE) {
        char *message = sqlite3_mprintf("SpatialIndexRemoveGone() error: %s", sqlite3_errmsg(db));
        if (message == nullptr) throw std::bad_alloc();
        sqlite3_result_error(context, message, -1);
        sqlite3_free(message);
        return;
      }
    }
  }
}

bool conflictTerms(sqlite3 *db, const std::string &table, std::string &terms, std::vector<std::string> &columns) {
  std::vector<UniqueKey> keys;
  if (!uniqueKeys(db, "main", table, keys)) return false;
  for (const UniqueKey &k : keys) {
    if (k.opaque) continue;
    terms += (terms.empty() ? "" : " OR ") + keyTerm(k);
    for (const auto &[column, collation] : k.columns) {
      bool seen = false;
      for (const std::string &c : columns) seen = seen || lowered(c.c_str()) == lowered(column.c_str());
      if (!seen) columns.push_back(column);
    }
  }
  return true;
}

IndexNoteCounts indexNoteCounts(sqlite3 *db) {
  IndexNoteCounts out;
  Watch *w = watchOf(db);
  if (w == nullptr) return out;
  out.notes = w->noteCount;
  out.names = w->notes.size();
  out.values = w->values.size();
  out.sweeps = w->sweeps.size();
  out.verdicts = w->verdicts.size();
  return out;
}

void *newIndexDeleteWatch(sqlite3 *db) {
  try {
    auto w = std::make_unique<Watch>();
    w->db = db;
    std::lock_guard<std::mutex> lock(watchesLock);
    w->next = watches;
    watches = w.get();
    return w.release();
  } catch (...) {
    return nullptr;
  }
}

void releaseIndexDeleteWatch(void *watch) {
  if (watch == nullptr) return;
  Watch *w = static_cast<Watch *>(watch);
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

}  // namespace quorvex::metadata
