// Every row deletion of a table with a spatial index also deletes the row's index entries.
//
// The delete triggers see only the deletions of DELETE statements (and, with recursive_triggers
// ON, those of conflict handling). A REPLACE that removes another row through a UNIQUE conflict
// fires no trigger while recursive_triggers is OFF, and its entry would stay. So the column's
// own triggers do that work as part of the statement: the BEFORE INSERT and BEFORE UPDATE
// triggers look up, through the table's UNIQUE indexes, the rows whose keys equal the new values
// and note them here (SpatialIndexNote). The AFTER INSERT triggers take one note back
// (SpatialIndexTakeNote) and delete, with a statement of their own, the entry of that row from
// their own index when their own table no longer holds the row with a rectangle; the rest, when
// more rows were noted (a new row that conflicts through several keys at once), go through
// SpatialIndexRemoveGone, which checks what it acts on itself (the AFTER UPDATE triggers leave
// all their notes to it). A noted row that is still there
// (OR IGNORE, OR ABORT, an UPSERT that updates it) keeps its entry, and a statement rolled back
// takes the deletions with it.
//
// No data-change hook is registered: SQLite gives up its whole-table delete on every table
// while a pre-update hook is set, a hook may not run statements of its own, and its slot is the
// host's (SQLite's session extension uses it). No statement is kept between calls either: a
// statement left open would keep the connection from closing.
//
// The BEFORE trigger's own lookup covers the keys the table had when the triggers were made,
// keys on expressions, on generated columns and partial keys included, each an index search.
// Every row it first asks SpatialIndexKeysStale whether those are still the table's keys: the
// trigger hands over the last object of its schema, and while that stays as it was the answer is
// the one cached; otherwise the keys are read again from the schema SQLite runs. Only when they
// changed (a key made or dropped since) does the trigger hand its values to
// SpatialIndexCheckKeys: its own lookup is skipped and the rows are found there, by the keys as
// they are now, in every schema whose table has the name and whose last object is the one handed
// over (a file ATTACHed beside may look the same). A key on values the trigger does not hand over
// (a generated column, a column past the 60th or one added since) has that schema's own index
// swept instead, never another schema's.
//
// Nothing here trusts its arguments: a view, trigger or CHECK constraint of any database may
// call these functions with values of its choice. Notes are only candidates: one a stored object
// adds costs a lookup, one it takes was left by a row OR IGNORE skipped (a row's BEFORE and AFTER
// triggers run with no statement of another schema between them). The one function that deletes
// acts only on an index that the schema's own geometry_columns registers, enabled, for that
// table and column, when it is a real R*Tree or the MBR cache of that column, and it deletes an
// entry only when that schema's table holds no row of the entry's ROWID with a rectangle in that
// column: an entry that no index may hold. What a connection keeps is bounded in entries and in
// bytes (kept below), whatever the calls.
#include "quorvex/metadata/index_row_deletes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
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

// ---- the text of a CREATE INDEX statement, in tokens ----

struct Token {
  size_t begin, end;
  char kind;  // 'w' word, 'i' quoted identifier, 's' string, 'p' punctuation
};

bool wordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

std::vector<Token> tokens(const std::string &sql) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      i++;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') i++;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string::npos ? n : close + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char closing = c == '[' ? ']' : static_cast<char>(c);
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == closing) {
          if (closing != ']' && j + 1 < n && sql[j + 1] == closing) {
            j += 2;
            continue;
          }
          break;
        }
        j++;
      }
      const size_t end = j < n ? j + 1 : n;
      out.push_back({i, end, c == '\'' ? 's' : 'i'});
      i = end;
    } else if (wordChar(c)) {
      size_t j = i;
      while (j < n && wordChar(static_cast<unsigned char>(sql[j]))) j++;
      out.push_back({i, j, 'w'});
      i = j;
    } else {
      out.push_back({i, i + 1, 'p'});
      i++;
    }
  }
  return out;
}

bool isWord(const std::string &sql, const Token &t, const char *word) {
  return t.kind == 'w' && sqlite3_strnicmp(sql.c_str() + t.begin, word, static_cast<int>(t.end - t.begin)) == 0 &&
         std::strlen(word) == t.end - t.begin;
}

// An identifier token as a name: quotes taken off, doubled quotes made single; lowered.
std::string nameOf(const std::string &sql, const Token &t) {
  std::string raw = sql.substr(t.begin, t.end - t.begin);
  if (t.kind == 'i' && raw.size() >= 2) {
    const char q = raw[0] == '[' ? ']' : raw[0];
    std::string inner;
    for (size_t k = 1; k + 1 < raw.size(); k++) {
      inner += raw[k];
      if (raw[k] == q && q != ']' && k + 2 < raw.size() && raw[k + 1] == q) k++;
    }
    raw = inner;
  }
  return lowered(raw.c_str());
}

// The items of an index's column list (ASC or DESC taken off) and its WHERE clause.
bool indexParts(const std::string &sql, std::vector<std::string> &items, std::string &where) {
  const std::vector<Token> t = tokens(sql);
  size_t at = 0;
  while (at < t.size() && !isWord(sql, t[at], "on")) at++;
  while (at < t.size() && !(t[at].kind == 'p' && sql[t[at].begin] == '(')) at++;
  if (at >= t.size()) return false;
  int depth = 0;
  size_t itemBegin = at + 1;
  auto addItem = [&](size_t first, size_t last) {  // tokens [first, last)
    if (last > first && (isWord(sql, t[last - 1], "asc") || isWord(sql, t[last - 1], "desc"))) last--;
    if (last <= first) return false;
    items.push_back(sql.substr(t[first].begin, t[last - 1].end - t[first].begin));
    return true;
  };
  for (size_t k = at; k < t.size(); k++) {
    if (t[k].kind != 'p') continue;
    const char c = sql[t[k].begin];
    if (c == '(') {
      depth++;
    } else if (c == ')') {
      depth--;
      if (depth == 0) {
        if (!addItem(itemBegin, k)) return false;
        if (k + 1 < t.size() && isWord(sql, t[k + 1], "where") && k + 2 < t.size()) where = sql.substr(t[k + 2].begin);
        return true;
      }
    } else if (c == ',' && depth == 1) {
      if (!addItem(itemBegin, k)) return false;
      itemBegin = k + 1;
    }
  }
  return false;
}

// The columns (by their place in `columns`) that a piece of SQL names; false when it names a
// column of the table that is not among them.
bool columnsNamed(const std::string &text, const std::vector<std::string> &columns,
                  const std::vector<std::string> &allColumns, std::vector<size_t> &at) {
  for (const Token &t : tokens(text)) {
    if (t.kind != 'w' && t.kind != 'i') continue;
    const std::string name = nameOf(text, t);
    bool found = false;
    for (size_t i = 0; i < columns.size(); i++)
      if (lowered(columns[i].c_str()) == name) {
        found = true;
        bool seen = false;
        for (size_t a : at) seen = seen || a == i;
        if (!seen) at.push_back(i);
      }
    if (found) continue;
    for (const std::string &c : allColumns)
      if (lowered(c.c_str()) == name) return false;
  }
  return true;
}

// One UNIQUE key of a table, each part a column or an expression, and a partial key's WHERE.
struct KeyPart {
  std::string column;  // empty for an expression
  std::string expr;
  std::string collation;
};
struct UniqueKey {
  std::vector<KeyPart> parts;
  std::string where;
  bool readable = true;
};

std::string indexSql(sqlite3 *db, const std::string &schema, const std::string &index, bool &ok) {
  StmtPtr s = prepared(db, "SELECT sql FROM " + quoted(schema) + ".sqlite_master WHERE type = 'index' AND name = ?1");
  ok = s != nullptr;
  if (!ok) return {};
  sqlite3_bind_text(s.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) == SQLITE_ROW && textOf(s.get(), 0) != nullptr) return textOf(s.get(), 0);
  return {};
}

// The UNIQUE keys of schema.table (PRIMARY KEYs that are not the ROWID among them), in the
// order SQLite lists them. False when the schema cannot be read.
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
    bool ok = true;
    const std::string sql = indexSql(db, schema, index, ok);
    if (!ok) return false;
    std::vector<std::string> items;
    UniqueKey key;
    const bool parsed = !sql.empty() && indexParts(sql, items, key.where);
    size_t part = 0;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
      // seqno, cid, name, desc, coll, key
      if (sqlite3_column_int(info.get(), 5) == 0) continue;
      const int cid = sqlite3_column_int(info.get(), 1);
      const char *coll = textOf(info.get(), 4);
      KeyPart p;
      p.collation = coll != nullptr ? coll : "BINARY";
      if (cid >= 0 && textOf(info.get(), 2) != nullptr)
        p.column = textOf(info.get(), 2);
      else if (parsed && part < items.size())
        p.expr = items[part];
      else
        key.readable = false;
      key.parts.push_back(std::move(p));
      part++;
    }
    if (rc != SQLITE_DONE) return false;
    if (parsed && items.size() != part) key.readable = false;
    if (key.parts.empty()) key.readable = false;
    keys.push_back(std::move(key));
  }
  return true;
}

// One key as a term over the table, its values given by ref (NEW."c", or a parameter).
struct KeyTerm {
  std::string term;
  std::vector<size_t> columns;  // the columns it reads, by their place among those handed over
  bool usable = true;
};

KeyTerm keyTerm(const UniqueKey &key, const std::string &table, const std::vector<std::string> &columns,
                const std::vector<std::string> &allColumns, ValueRef ref, ValueRef oldRef) {
  KeyTerm out;
  if (!key.readable) {
    out.usable = false;
    return out;
  }
  const std::string t = quoted(table);
  // The new row's values that an expression reads, as a table of the table's own name, so that
  // the expression finds its columns there.
  auto newRow = [&](const std::vector<size_t> &named) {
    std::string row;
    for (size_t i : named) row += (row.empty() ? "" : ", ") + ref(columns, i) + " AS " + quoted(columns[i]);
    return "(SELECT " + (row.empty() ? std::string("1") : row) + ") AS " + t;
  };
  std::string term;
  for (const KeyPart &p : key.parts) {
    term += term.empty() ? "" : " AND ";
    const std::string coll = " COLLATE " + quoted(p.collation);
    if (!p.column.empty()) {
      size_t at = columns.size();
      for (size_t i = 0; i < columns.size(); i++)
        if (lowered(columns[i].c_str()) == lowered(p.column.c_str())) at = i;
      if (at == columns.size()) {
        out.usable = false;
        return out;
      }
      bool seen = false;
      for (size_t a : out.columns) seen = seen || a == at;
      if (!seen) out.columns.push_back(at);
      term += t + "." + quoted(p.column) + " = " + ref(columns, at) + coll;
      // SQLite folds "k = x COLLATE A OR k = x COLLATE B" into one lookup by one collation:
      // a second condition keeps two keys on one column apart.
      if (key.parts.size() == 1) term += " AND " + t + "." + quoted(p.column) + " IS NOT NULL";
    } else {
      std::vector<size_t> named;
      if (!columnsNamed(p.expr, columns, allColumns, named)) {
        out.usable = false;
        return out;
      }
      for (size_t i : named) {
        bool seen = false;
        for (size_t a : out.columns) seen = seen || a == i;
        if (!seen) out.columns.push_back(i);
      }
      term += "(" + p.expr + ")" + coll + " = (SELECT " + p.expr + " FROM " + newRow(named) + ")";
    }
  }
  if (!key.where.empty()) {
    if (!columnsNamed(key.where, columns, allColumns, out.columns)) {
      out.usable = false;
      return out;
    }
    term += " AND (" + key.where + ")";
  }
  if (oldRef != nullptr && !out.columns.empty()) {
    std::string changed;
    for (size_t i : out.columns)
      changed += (changed.empty() ? "" : " OR ") + ref(columns, i) + " IS NOT " + oldRef(columns, i);
    term = "(" + changed + ") AND " + term;
  }
  out.term = "(" + term + ")";
  return out;
}

bool keyTerms(sqlite3 *db, const std::string &schema, const std::string &table, const std::vector<std::string> &columns,
              ValueRef ref, ValueRef oldRef, std::vector<KeyTerm> &out) {
  std::vector<UniqueKey> keys;
  std::vector<std::string> all;
  if (!uniqueKeys(db, schema, table, keys) || !keyColumns(db, schema, table, all)) return false;
  for (const UniqueKey &k : keys) out.push_back(keyTerm(k, table, columns, all, ref, oldRef));
  return true;
}

std::string parameterRef(const std::vector<std::string> &, size_t i) { return "?" + std::to_string(i + 2); }

// The real name of an ordinary table of the schema (no view, no virtual table), or empty.
std::string ordinaryTable(sqlite3 *db, const std::string &schema, const char *name) {
  StmtPtr s = prepared(db, "SELECT name, sql FROM " + quoted(schema) +
                               ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (s == nullptr) return {};
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) != SQLITE_ROW || textOf(s.get(), 0) == nullptr || textOf(s.get(), 1) == nullptr) return {};
  const std::string sql = lowered(textOf(s.get(), 1));
  if (sql.rfind("create table", 0) != 0) return {};
  return textOf(s.get(), 0);
}

// Bounds of what a connection keeps. A note or a sweep mark is pending only from a BEFORE
// trigger to its row's AFTER trigger, so a statement never holds more than a few per nesting
// level (at most 1000 levels); what is left behind (the rows OR IGNORE skipped, whose AFTER
// trigger never came) is taken by the next AFTER trigger of the same column. The bounds keep a
// stored object that calls these functions by itself, as often as it likes and with values of
// its choice, from growing the connection without end: past them the oldest entries go. Notes
// and marks are kept under a hash of the table's and column's names, so a name costs no more
// than its hash; two names that share one share their notes, which only adds candidates.
constexpr size_t kNotesPerColumn = 65536;        // ROWIDs noted for one column
constexpr size_t kNotesLimit = 1 << 20;          // ROWIDs noted, all columns together
constexpr size_t kNamesLimit = 4096;             // columns with notes, and with sweep marks
constexpr size_t kVerdictsLimit = 64;            // cached answers of SpatialIndexCheckKeys
constexpr size_t kVerdictTextLimit = 16 * 1024;  // text one cached answer may keep
constexpr size_t kSchemasLimit = 127;            // schemas of a connection: main, temp, 125 attached
constexpr size_t kSweptSchemasLimit = 8;         // schemas marked for a sweep, one column
constexpr size_t kEverySchema = 0;               // the mark past them
// A deque's block and a map node per column with notes.
constexpr size_t kBytesPerName = 512 + 128;
constexpr size_t kBytesPerVerdict = 256;

using NameHash = size_t;

// The names as the trigger writes them (it always writes them alike); no copy is made.
NameHash nameHash(const char *table, const char *column) {
  const size_t a = std::hash<std::string_view>()(table), b = std::hash<std::string_view>()(column);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

struct DynamicKeys {
  std::string schema, table;
  std::vector<KeyTerm> keys;  // terms over parameters: ?1 the old ROWID, ?2... the new values
};

// What the keys of the tables of one name came to, for one trigger's view of them.
struct KeyVerdict {
  std::string table, column, keys;  // the call's
  sqlite3_int64 lastRowid = 0;
  std::string lastSql;
  bool fresh = true;                 // the trigger's own lookup covers the keys as they are
  std::vector<std::string> sweeps;   // the schemas with a key the values handed over do not cover
  std::vector<std::string> schemas;  // the schemas whose last object is the one handed over
  std::vector<DynamicKeys> dynamic;
  // What the answer was read against besides the last object, which a schema can come back to
  // after a change (its last objects dropped and made again take the same rowids and texts): the
  // schema version of each of `schemas`, and the connection's schemas with their files.
  std::vector<sqlite3_int64> versions;
  std::vector<std::string> attached;
  size_t bytes() const {
    size_t b = kBytesPerVerdict + lastSql.size() + table.size() + column.size() + keys.size() +
               versions.size() * sizeof(sqlite3_int64);
    for (const std::string &schema : attached) b += schema.size() + sizeof(std::string);
    for (const std::string &schema : schemas) b += schema.size();
    for (const std::string &schema : sweeps) b += schema.size();
    for (const DynamicKeys &d : dynamic) {
      b += d.schema.size() + d.table.size();
      for (const KeyTerm &k : d.keys) b += k.term.size() + k.columns.size() * sizeof(size_t) + sizeof(KeyTerm);
    }
    return b;
  }
};

// The last object of a schema, as the triggers hand it over.
bool lastObject(sqlite3 *db, const std::string &schema, sqlite3_int64 &rowid, std::string &sql) {
  StmtPtr s = prepared(db, "SELECT rowid, sql FROM " + quoted(schema) + ".sqlite_master ORDER BY rowid DESC LIMIT 1");
  if (s == nullptr || sqlite3_step(s.get()) != SQLITE_ROW) return false;
  rowid = sqlite3_column_int64(s.get(), 0);
  sql = textOf(s.get(), 1) != nullptr ? textOf(s.get(), 1) : "";
  return true;
}

// A schema's version, which every change of its objects moves (-1 when it cannot be read).
sqlite3_int64 schemaVersion(sqlite3 *db, const std::string &schema) {
  StmtPtr s = prepared(db, "PRAGMA " + quoted(schema) + ".schema_version");
  if (s == nullptr || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(s.get(), 0);
}

// The connection's schemas, each as its name and its file ("" for a memory database).
std::vector<std::string> attachedSchemas(sqlite3 *db) {
  std::vector<std::string> out;
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    const char *file = sqlite3_db_filename(db, schema);
    out.emplace_back(std::string(schema) + '\n' + (file != nullptr ? file : ""));
  }
  return out;
}

// Whether the schemas and versions an answer was read against are still the connection's.
bool sameSchemas(sqlite3 *db, const KeyVerdict &v) {
  size_t i = 0;
  for (;; i++) {
    const char *schema = sqlite3_db_name(db, static_cast<int>(i));
    if (schema == nullptr) break;
    if (i >= v.attached.size()) return false;
    const std::string &kept = v.attached[i];
    const size_t cut = kept.find('\n');
    const char *file = sqlite3_db_filename(db, schema);
    if (kept.compare(0, cut, schema) != 0 || kept.compare(cut + 1, std::string::npos, file != nullptr ? file : "") != 0)
      return false;
  }
  if (i != v.attached.size()) return false;
  for (size_t k = 0; k < v.schemas.size(); k++)
    if (schemaVersion(db, v.schemas[k]) != v.versions[k]) return false;
  return true;
}

// The module and its arguments of a virtual table's CREATE statement, lowered, without quotes
// or spaces: "rtree(pkid,xmin,xmax,ymin,ymax)", "mbrcache(t,c)".
std::string moduleText(const std::string &sql) {
  const std::vector<Token> t = tokens(sql);
  if (t.size() < 4 || !isWord(sql, t[0], "create") || !isWord(sql, t[1], "virtual")) return {};
  size_t at = 0;
  while (at < t.size() && !isWord(sql, t[at], "using")) at++;
  std::string out;
  for (size_t k = at + 1; k < t.size(); k++)
    out += t[k].kind == 'w' || t[k].kind == 'i' ? nameOf(sql, t[k]) : sql.substr(t[k].begin, t[k].end - t[k].begin);
  return out;
}

// A schema's index of a table's column, when the table is an ordinary table and the schema's
// geometry_columns registers the column with an enabled index of that kind: its R*Tree ("idx_",
// kind 1) when that is a real R*Tree, its MBR cache ("cache_", kind 2) when that is the MBR cache
// of that column. Read again whenever the schema's last object moved (a registration changes
// with its triggers, which are rebuilt).
struct IndexTable {
  std::string index, table;
  int kind = 0;
  sqlite3_int64 lastRowid = 0;
  std::string lastSql;
  size_t bytes() const { return kBytesPerVerdict + index.size() + table.size() + lastSql.size(); }
};

IndexTable readIndexTable(sqlite3 *db, const char *schema, const char *table, const char *column) {
  IndexTable out;
  StmtPtr s = prepared(db, "SELECT lower(name), name, sql FROM " + quoted(schema) +
                               ".sqlite_master WHERE type = 'table' AND name IN (?1, ?2, ?3) COLLATE NOCASE");
  if (s == nullptr) return out;
  const std::string rtree = std::string("idx_") + table + "_" + column;
  const std::string cache = std::string("cache_") + table + "_" + column;
  sqlite3_bind_text(s.get(), 1, table, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, rtree.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 3, cache.c_str(), -1, SQLITE_TRANSIENT);
  std::string realTable, realRtree, realCache;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (textOf(s.get(), 0) == nullptr || textOf(s.get(), 2) == nullptr) continue;
    const std::string lower = textOf(s.get(), 0), real = textOf(s.get(), 1), sql = textOf(s.get(), 2);
    if (lower == lowered(table) && lowered(sql.c_str()).rfind("create table", 0) == 0) realTable = real;
    if (lower == lowered(rtree.c_str()) && moduleText(sql).rfind("rtree(", 0) == 0) realRtree = real;
    if (lower == lowered(cache.c_str()) &&
        moduleText(sql) == "mbrcache(" + lowered(table) + "," + lowered(column) + ")")
      realCache = real;
  }
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc != SQLITE_DONE || realTable.empty()) return out;
  // Only a registry that is an ordinary table is read: a view or a virtual table of that name
  // would run a stored object's code inside the write being kept.
  if (ordinaryTable(db, schema, "geometry_columns").empty()) return out;
  StmtPtr r = prepared(db, "SELECT group_concat(spatial_index_enabled, ',') FROM " + quoted(schema) +
                               ".geometry_columns WHERE lower(f_table_name) = lower(?1) AND lower(f_geometry_column) "
                               "= lower(?2)");
  if (r == nullptr) return out;
  sqlite3_bind_text(r.get(), 1, table, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(r.get(), 2, column, -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(r.get());
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  const std::string kind = rc == SQLITE_ROW && textOf(r.get(), 0) != nullptr ? textOf(r.get(), 0) : "";
  out.table = realTable;
  if (kind == "1" && !realRtree.empty()) {
    out.index = realRtree;
    out.kind = 1;
  } else if (kind == "2" && !realCache.empty()) {
    out.index = realCache;
    out.kind = 2;
  }
  return out;
}

// What an earlier trigger's check of its keys came to: the column it maps to, and whether its
// own lookup misses a key (its RemoveGone sweeps then).
struct EarlierVerdict {
  std::string table, column;
  std::vector<std::string> sweeps;  // the schemas whose index is swept
  size_t bytes() const {
    size_t b = kBytesPerVerdict + table.size() + column.size();
    for (const std::string &schema : sweeps) b += schema.size();
    return b;
  }
};

void failWith(sqlite3_context *context, sqlite3 *db) {
  char *message = sqlite3_mprintf("SpatialIndexRemoveGone() error: %s", sqlite3_errmsg(db));
  if (message == nullptr) throw std::bad_alloc();
  sqlite3_result_error(context, message, -1);
  sqlite3_free(message);
}

struct Watch {
  sqlite3 *db = nullptr;
  int reading = 0;        // calls of these functions whose own statements are running
  Watch *next = nullptr;  // the list of every connection's notes
  std::unordered_map<NameHash, std::deque<sqlite3_int64>> notes;  // table and column -> ROWIDs
  size_t noteCount = 0;                                           // ROWIDs in notes
  std::unordered_map<NameHash, uint64_t> noted;                   // table and column -> when last noted
  uint64_t noteClock = 0;
  // table and column -> the schemas whose index of it is swept, by a hash of their names (two
  // that share one are both swept)
  std::unordered_map<NameHash, std::vector<size_t>> sweeps;
  std::unordered_map<size_t, KeyVerdict> verdicts;  // trigger's keys -> answer
  struct LastVerdict {
    std::string table, column, keys;
    size_t count = 0, key = 0;
  } lastVerdict;  // the texts of the last call and their key in verdicts
  size_t verdictBytes = 0;
  std::unordered_map<size_t, IndexTable> indexes;  // schema, table, column -> index
  size_t indexBytes = 0;
  std::unordered_map<std::string, EarlierVerdict> earlier;  // an earlier trigger's check -> answer
  size_t earlierBytes = 0;

  void keepEarlier(std::string &&key, EarlierVerdict &&v) {
    const size_t b = key.size() + v.bytes();
    if (b > kVerdictTextLimit) return;
    if (earlier.size() >= kVerdictsLimit) {
      earlier.clear();
      earlierBytes = 0;
    }
    earlierBytes += b;
    earlier.emplace(std::move(key), std::move(v));
  }

  void note(NameHash column, sqlite3_int64 rowid) {
    faultPoint("index notes");
    // So many columns or rows at once come only from a call of a stored object's own making (or
    // from rows OR IGNORE skipped): the columns noted longest ago go, never those of the row
    // being written, whose BEFORE trigger noted them last.
    if ((notes.size() >= kNamesLimit && notes.count(column) == 0) || noteCount >= kNotesLimit) dropOldest(column);
    std::deque<sqlite3_int64> &list = notes[column];
    if (list.size() >= kNotesPerColumn) {
      list.pop_front();
      noteCount--;
    }
    list.push_back(rowid);
    noteCount++;
    noted[column] = ++noteClock;
  }

  // Drops the notes of the columns noted longest ago, all but column's, until half the bounds
  // remain.
  void dropOldest(NameHash column) {
    std::vector<std::pair<uint64_t, NameHash>> ages;
    ages.reserve(noted.size());
    for (const auto &[name, when] : noted)
      if (name != column) ages.emplace_back(when, name);
    std::sort(ages.begin(), ages.end());
    for (const auto &[when, name] : ages) {
      if (notes.size() <= kNamesLimit / 2 && noteCount <= kNotesLimit / 2) break;
      forget(name);
    }
  }

  void forget(NameHash column) {
    auto found = notes.find(column);
    if (found != notes.end()) {
      noteCount -= found->second.size();
      notes.erase(found);
    }
    noted.erase(column);
  }

  // The last note of a column, taken.
  bool takeNote(NameHash column, sqlite3_int64 &rowid) {
    auto found = notes.find(column);
    if (found == notes.end()) return false;
    rowid = found->second.back();
    found->second.pop_back();
    noteCount--;
    if (found->second.empty()) forget(column);
    return true;
  }

  // The notes of a column, taken: they are forgotten here.
  std::vector<sqlite3_int64> takeNotes(NameHash column) {
    std::vector<sqlite3_int64> rows;
    auto found = notes.find(column);
    if (found == notes.end()) return rows;
    rows.assign(found->second.begin(), found->second.end());
    forget(column);
    return rows;
  }

  // The last object of a schema as the BEFORE trigger of the current row saw it (taken by the
  // first look), else as it is read now.
  struct Seen {
    sqlite3_int64 rowid = 0;
    std::string sql;
    bool taken = false;
  };
  std::unordered_map<std::string, Seen> seen;
  size_t seenBytes() const {
    size_t b = 0;
    for (const auto &[schema, s] : seen) b += kBytesPerName + schema.size() + s.sql.size();
    return b;
  }

  void seeLastObject(const std::string &schema, sqlite3_int64 rowid, std::string_view sql) {
    if (sql.size() > kVerdictTextLimit) return;
    auto at = seen.find(schema);
    if (at == seen.end()) {
      if (seen.size() >= kSchemasLimit) seen.clear();
      at = seen.emplace(schema, Seen()).first;
    }
    at->second.rowid = rowid;
    if (at->second.sql != sql) at->second.sql = sql;
    at->second.taken = false;
  }

  // The real index of a column in a schema, read again when the schema's last object moved.
  IndexTable indexTable(const char *schema, const char *table, const char *column) {
    sqlite3_int64 rowid = 0;
    std::string sql;
    const size_t key = nameHash(table, column) ^ std::hash<std::string_view>()(schema);
    auto found = indexes.find(key);
    auto saw = seen.find(schema);
    if (saw != seen.end() && !saw->second.taken) {
      saw->second.taken = true;
      if (found != indexes.end() && found->second.lastRowid == saw->second.rowid &&
          found->second.lastSql == saw->second.sql)
        return found->second;
      rowid = saw->second.rowid;
      sql = saw->second.sql;
    } else if (!lastObject(db, schema, rowid, sql)) {
      return {};
    } else if (found != indexes.end() && found->second.lastRowid == rowid && found->second.lastSql == sql) {
      return found->second;
    }
    IndexTable r = readIndexTable(db, schema, table, column);
    r.lastRowid = rowid;
    r.lastSql = std::move(sql);
    if (r.lastSql.size() > kVerdictTextLimit) return r;
    if (found != indexes.end()) {
      indexBytes -= found->second.bytes();
      indexes.erase(found);
    }
    if (indexes.size() >= kVerdictsLimit) {
      indexes.clear();
      indexBytes = 0;
    }
    indexBytes += r.bytes();
    indexes.emplace(key, r);
    return r;
  }

  // The last answer of SpatialIndexCheckKeys for a column (1 when there was none).
  std::unordered_map<NameHash, bool> held;

  void keepHeld(NameHash column, bool fresh) {
    if (fresh) {
      held.erase(column);
      return;
    }
    if (held.size() >= kNamesLimit) held.clear();
    held[column] = false;
  }

  void markSweep(NameHash column, const std::string &schema) {
    if (sweeps.size() >= kNamesLimit && sweeps.count(column) == 0) sweeps.clear();
    std::vector<size_t> &marked = sweeps[column];
    const size_t h = std::hash<std::string_view>()(schema);
    if (std::find(marked.begin(), marked.end(), h) != marked.end() || marked.size() > kSweptSchemasLimit) return;
    // Past the bound, a mark of no schema in particular: every schema's index is swept.
    marked.push_back(marked.size() < kSweptSchemasLimit ? h : kEverySchema);
  }

  // A cache: what is dropped is read again when asked.
  void keepVerdict(size_t key, KeyVerdict &&v) {
    const size_t b = v.bytes();
    auto old = verdicts.find(key);
    if (old != verdicts.end()) {
      verdictBytes -= old->second.bytes();
      verdicts.erase(old);
    }
    if (b > kVerdictTextLimit) return;
    if (verdicts.size() >= kVerdictsLimit) {
      verdicts.clear();
      verdictBytes = 0;
    }
    verdicts.emplace(key, std::move(v));
    verdictBytes += b;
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

// The statements these functions run (reads of the schema, of the table, of geometry_columns;
// deletes from an R*Tree or MBR cache) never reach them again by themselves: a call made while
// one runs comes from what a stored object of some schema does inside the read (a view, a
// generated column), so it is refused, and the statement that read it fails with the reason.
struct Reading {
  Watch *w;
  explicit Reading(Watch *watch) : w(watch) { w->reading++; }
  ~Reading() { w->reading--; }
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;
};

bool refusedInside(sqlite3_context *context, const Watch *w, const char *name) {
  if (w->reading == 0) return false;
  char *message = sqlite3_mprintf("%s() cannot be called from within a spatial index's own reads", name);
  if (message == nullptr) throw std::bad_alloc();
  sqlite3_result_error(context, message, -1);
  sqlite3_free(message);
  return true;
}

// The keys of the table in every schema whose last object is the one the trigger handed over
// (its own schema, and any other that looks the same: a stored object's forged values may match
// none). The trigger's own lookup holds while every such schema's keys are the ones it was
// written with; otherwise it is skipped and every such schema's keys are looked up here, by the
// values handed over. A schema with a key those values do not cover has its own index swept.
KeyVerdict readVerdict(sqlite3 *db, const char *table, size_t valueCount, const std::string &keys,
                       sqlite3_int64 lastRowid, const std::string &lastSql) {
  KeyVerdict v;
  v.lastRowid = lastRowid;
  v.lastSql = lastSql;
  struct Found {
    std::string schema, real;
    std::vector<KeyTerm> dynamic;
    bool readable = true;
  };
  std::vector<Found> found;
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    const std::string real = ordinaryTable(db, schema, table);
    if (real.empty()) continue;
    sqlite3_int64 rowid = 0;
    std::string sql;
    if (!lastObject(db, schema, rowid, sql) || rowid != lastRowid || sql != lastSql) continue;
    v.schemas.emplace_back(schema);
    Found f{schema, real, {}, true};
    std::vector<std::string> all, handed;
    std::vector<KeyTerm> own;
    f.readable = keyColumns(db, schema, real, all) && tableColumns(db, schema, real, handed) &&
                 keyTerms(db, schema, real, all, newValueRef, nullptr, own);
    if (handed.size() > valueCount) handed.resize(valueCount);
    f.readable = f.readable && keyTerms(db, schema, real, handed, parameterRef, nullptr, f.dynamic);
    std::string terms;
    bool usable = f.readable;
    for (const KeyTerm &k : own) {
      usable = usable && k.usable;
      terms += (terms.empty() ? "" : " OR ") + k.term;
    }
    if (!usable || terms != keys) v.fresh = false;
    found.push_back(std::move(f));
  }
  for (const std::string &schema : v.schemas) v.versions.push_back(schemaVersion(db, schema));
  v.attached = attachedSchemas(db);
  if (v.fresh) return v;
  for (Found &f : found) {
    bool sweep = !f.readable;
    DynamicKeys d{f.schema, f.real, {}};
    for (KeyTerm &k : f.dynamic) {
      if (k.usable)
        d.keys.push_back(std::move(k));
      else
        sweep = true;
    }
    if (sweep) v.sweeps.push_back(f.schema);
    if (!d.keys.empty()) v.dynamic.push_back(std::move(d));
  }
  return v;
}

bool sameValue(sqlite3_value *a, sqlite3_value *b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return false;
  switch (type) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
      const void *pa = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
      const void *pb = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
      const int na = sqlite3_value_bytes(a), nb = sqlite3_value_bytes(b);
      return na == nb && (na == 0 || std::memcmp(pa, pb, static_cast<size_t>(na)) == 0);
    }
  }
}

}  // namespace

std::string newValueRef(const std::vector<std::string> &columns, size_t i) { return "NEW." + quoted(columns[i]); }
std::string oldValueRef(const std::vector<std::string> &columns, size_t i) { return "OLD." + quoted(columns[i]); }

bool tableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<std::string> &columns) {
  StmtPtr s = prepared(db, "PRAGMA " + quoted(schema) + ".table_info(" + quoted(table) + ")");
  if (s == nullptr) return false;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
    if (textOf(s.get(), 1) != nullptr) columns.emplace_back(textOf(s.get(), 1));
  return rc == SQLITE_DONE;
}

bool keyColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<std::string> &columns) {
  StmtPtr s = prepared(db, "PRAGMA " + quoted(schema) + ".table_xinfo(" + quoted(table) + ")");
  if (s == nullptr) return false;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
    if (textOf(s.get(), 1) != nullptr && sqlite3_column_int(s.get(), 6) != 1) columns.emplace_back(textOf(s.get(), 1));
  return rc == SQLITE_DONE;
}

bool conflictTerms(sqlite3 *db, const std::string &schema, const std::string &table,
                   const std::vector<std::string> &columns, ValueRef ref, ValueRef oldRef, std::string &terms,
                   bool &unusable, std::vector<size_t> *read) {
  std::vector<KeyTerm> keys;
  if (!keyTerms(db, schema, table, columns, ref, oldRef, keys)) return false;
  for (const KeyTerm &k : keys) {
    if (!k.usable) {
      unusable = true;
      continue;
    }
    terms += (terms.empty() ? "" : " OR ") + k.term;
    if (read != nullptr)
      for (size_t c : k.columns)
        if (std::find(read->begin(), read->end(), c) == read->end()) read->push_back(c);
  }
  return true;
}

namespace {

// The connection's notes for a call of `name` whose first two arguments are texts (table and
// column) and, when `integer` is not negative, whose argument there is an integer; null otherwise,
// or when the call is refused from inside the functions' own reads (its error then set).
Watch *calledWatch(sqlite3_context *context, int argc, sqlite3_value **argv, const char *name, int integer,
                   const char *&table, const char *&column) {
  if (argc < 2 || argc <= integer || (integer >= 0 && sqlite3_value_type(argv[integer]) != SQLITE_INTEGER))
    return nullptr;
  table = argText(argv[0]);
  column = argText(argv[1]);
  if (table == nullptr || column == nullptr) return nullptr;
  Watch *w = watchOf(sqlite3_context_db_handle(context));
  return w == nullptr || refusedInside(context, w, name) ? nullptr : w;
}

}  // namespace

void fnct_SpatialIndexNote(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexNote", 2, table, column);
  if (w == nullptr) return;
  // What these throw reaches the registration's wrapper, which answers it.
  w->note(nameHash(table, column), sqlite3_value_int64(argv[2]));
}

namespace {

// The verdict on the keys a trigger of table and column was written with (keyText), for the last
// object of its schema it handed over and the count of values it hands over; cached. Notes for
// the AFTER trigger of the row what that schema holds, and marks the sweeps the keys ask for.
const KeyVerdict &keyVerdict(sqlite3 *db, Watch *w, const char *table, const char *column, sqlite3_int64 lastRowid,
                             std::string_view lastSql, sqlite3_value *keys, size_t count, KeyVerdict &read) {
  const char *keysText = argText(keys);
  const std::string_view keyText = keysText != nullptr ? keysText : "";
  // A trigger hands the same texts every row: the key of the last call is kept with its texts,
  // compared in full, and hashed again only when they differ.
  size_t key = 0;
  if (w->lastVerdict.count == count && w->lastVerdict.table == table && w->lastVerdict.column == column &&
      w->lastVerdict.keys == keyText) {
    key = w->lastVerdict.key;
  } else {
    key = nameHash(table, column) ^ (std::hash<std::string_view>()(keyText) * 31 + count);
    if (keyText.size() <= kVerdictTextLimit && std::strlen(table) + std::strlen(column) <= kVerdictTextLimit)
      w->lastVerdict = {table, column, std::string(keyText), count, key};
  }
  auto found = w->verdicts.find(key);
  const KeyVerdict *v = nullptr;
  if (found != w->verdicts.end() && found->second.lastRowid == lastRowid && found->second.lastSql == lastSql &&
      found->second.table == table && found->second.column == column && found->second.keys == keyText &&
      sameSchemas(db, found->second)) {
    v = &found->second;
  } else {
    read = readVerdict(db, table, count, std::string(keyText), lastRowid, std::string(lastSql));
    read.table = table;
    read.column = column;
    read.keys = keyText;
    // A call whose last object is no schema's is no trigger's: its answer is not kept, so that
    // it cannot stand for a schema that comes to end in that object later.
    if (!read.schemas.empty()) w->keepVerdict(key, KeyVerdict(read));
    v = &read;
  }
  const NameHash name = nameHash(table, column);
  w->keepHeld(name, v->fresh);
  // What the trigger's schema holds as its last object now, for the AFTER trigger of this row.
  for (const std::string &schema : v->schemas) w->seeLastObject(schema, lastRowid, lastSql);
  for (const std::string &schema : v->sweeps) w->markSweep(name, schema);
  return *v;
}


}  // namespace

void fnct_SpatialIndexKeysStale(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_int(context, 0);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexKeysStale", 5, table, column);
  if (w == nullptr) return;
  const Reading inside(w);
  sqlite3 *db = sqlite3_context_db_handle(context);
  const sqlite3_int64 handed = sqlite3_value_int64(argv[5]);
  const size_t count = static_cast<size_t>(handed < 0 ? 0 : handed > 126 ? 126 : handed);
  const char *lastSql = argText(argv[3]);
  KeyVerdict read;
  if (!keyVerdict(db, w, table, column, sqlite3_value_int64(argv[2]), lastSql != nullptr ? lastSql : "", argv[4], count,
                  read)
           .fresh)
    sqlite3_result_int(context, 1);
}

void fnct_SpatialIndexCheckKeys(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_int(context, 1);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexCheckKeys", 6, table, column);
  if (w == nullptr) return;
  const Reading inside(w);
  sqlite3 *db = sqlite3_context_db_handle(context);
  const bool update = sqlite3_value_type(argv[5]) != SQLITE_NULL;
  // The count, the new values, and for an UPDATE the old ones after them; NULLs fill the rest.
  const sqlite3_int64 handed = sqlite3_value_int64(argv[6]);
  const sqlite3_int64 room = (argc - 7) / (update ? 2 : 1);
  const size_t count = static_cast<size_t>(handed < 0 ? 0 : handed > room ? room : handed);
  sqlite3_value **newValues = argv + 7, **oldValues = update ? newValues + count : nullptr;
  const char *lastSql = argText(argv[3]);
  KeyVerdict read;
  const KeyVerdict &v = keyVerdict(db, w, table, column, sqlite3_value_int64(argv[2]),
                                   lastSql != nullptr ? lastSql : "", argv[4], count, read);
  if (v.fresh) return;
  const NameHash name = nameHash(table, column);
  sqlite3_result_int(context, 0);
  // A copy: the queries' own reads may reach a nested call, which may change the cache.
  const std::vector<DynamicKeys> dynamic = v.dynamic;
  for (const DynamicKeys &d : dynamic) {
    std::string where;
    for (const KeyTerm &k : d.keys) {
      bool changed = oldValues == nullptr;
      for (size_t c : k.columns) changed = changed || c >= count || !sameValue(newValues[c], oldValues[c]);
      if (changed) where += (where.empty() ? "" : " OR ") + k.term;
    }
    if (where.empty()) continue;
    StmtPtr s = prepared(db, "SELECT " + quoted(d.table) + ".ROWID FROM " + quoted(d.schema) + "." + quoted(d.table) +
                                 " WHERE " + quoted(d.table) + ".ROWID IS NOT ?1 AND (" + where + ")");
    if (s == nullptr) {
      w->markSweep(name, d.schema);
      continue;
    }
    sqlite3_bind_value(s.get(), 1, argv[5]);
    for (size_t i = 0; i < count; i++) sqlite3_bind_value(s.get(), static_cast<int>(i + 2), newValues[i]);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) w->note(name, sqlite3_column_int64(s.get(), 0));
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    // Any other failure leaves the rows unknown: the index is swept instead.
    if (rc != SQLITE_DONE) w->markSweep(name, d.schema);
  }
}

void fnct_SpatialIndexKeysHeld(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_int(context, 1);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexKeysHeld", -1, table, column);
  if (w == nullptr || w->held.empty()) return;
  if (w->held.count(nameHash(table, column)) != 0) sqlite3_result_int(context, 0);
}

void fnct_SpatialIndexTakeNote(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexTakeNote", -1, table, column);
  if (w == nullptr || w->notes.empty()) return;
  sqlite3_int64 rowid = 0;
  if (w->takeNote(nameHash(table, column), rowid)) sqlite3_result_int64(context, rowid);
}

namespace {

// What SpatialIndexRemoveGone(table, column) does, for the names given.
void removeGone(sqlite3_context *context, sqlite3 *db, Watch *w, const char *table, const char *column) {
  if (w->notes.empty() && w->sweeps.empty()) return;
  const NameHash name = nameHash(table, column);
  if (w->notes.count(name) == 0 && w->sweeps.count(name) == 0) return;
  const std::vector<sqlite3_int64> rows = w->takeNotes(name);
  std::vector<size_t> swept;
  auto marked = w->sweeps.find(name);
  if (marked != w->sweeps.end()) {
    swept = std::move(marked->second);
    w->sweeps.erase(marked);
  }
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    // No such table or column in the schema (read from the schema in memory).
    if (sqlite3_table_column_metadata(db, schema, table, column, nullptr, nullptr, nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      continue;
    const IndexTable r = w->indexTable(schema, table, column);
    if (r.index.empty()) continue;
    const std::string q = quoted(schema);
    const std::string index = q + "." + quoted(r.index);
    // An entry belongs to a row of the schema's own table that has a rectangle in the column.
    const std::string box = "MbrMinX(b." + quoted(column) + ") IS NOT NULL";
    // A sweep only of the schemas marked: another schema's key says nothing of this index.
    if (std::find(swept.begin(), swept.end(), std::hash<std::string_view>()(schema)) != swept.end() ||
        (!swept.empty() && swept.back() == kEverySchema)) {
      StmtPtr s = prepared(db, "DELETE FROM " + index + " WHERE ROWID IN (SELECT i.ROWID FROM " + index +
                                   " AS i WHERE NOT EXISTS (SELECT 1 FROM " + q + "." + quoted(r.table) +
                                   " AS b WHERE b.ROWID = i.ROWID AND " + box + "))");
      if (s != nullptr) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_NOMEM) throw std::bad_alloc();
        if (rc != SQLITE_DONE) return failWith(context, db);
      }
    }
    if (rows.empty()) continue;
    StmtPtr held = prepared(db, "SELECT " + box + " FROM " + q + "." + quoted(r.table) + " AS b WHERE b.ROWID = ?1");
    if (held == nullptr) continue;
    StmtPtr del(nullptr, sqlite3_finalize);
    for (sqlite3_int64 rowid : rows) {
      sqlite3_bind_int64(held.get(), 1, rowid);
      int rc = sqlite3_step(held.get());
      const bool kept = rc == SQLITE_ROW && sqlite3_column_int(held.get(), 0) != 0;
      sqlite3_reset(held.get());
      if (rc == SQLITE_NOMEM) throw std::bad_alloc();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failWith(context, db);
      if (kept) continue;
      if (del == nullptr) del = prepared(db, "DELETE FROM " + index + " WHERE ROWID = ?1");
      if (del == nullptr) return failWith(context, db);
      sqlite3_bind_int64(del.get(), 1, rowid);
      rc = sqlite3_step(del.get());
      sqlite3_reset(del.get());
      if (rc == SQLITE_NOMEM) throw std::bad_alloc();
      if (rc != SQLITE_DONE) return failWith(context, db);
    }
  }
}


}  // namespace

void fnct_SpatialIndexRemoveGone(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  const char *table = nullptr, *column = nullptr;
  Watch *w = calledWatch(context, argc, argv, "SpatialIndexRemoveGone", -1, table, column);
  if (w == nullptr) return;
  const Reading inside(w);
  removeGone(context, sqlite3_context_db_handle(context), w, table, column);
}

// ---- the calls of the triggers an earlier version wrote ----
//
// Those triggers name the index ("idx_<table>_<column>" or "cache_<table>_<column>") where the
// current ones name the table and column. Each call is first mapped to a table and column whose
// schema's geometry_columns registers, enabled, exactly that index; a call that maps to none does
// nothing. Notes and sweep marks are then kept under the lowered names, as both forms of the
// earlier triggers hand them, and RemoveGone acts as the current one does.

namespace {

// The schemas' registered columns whose index is the one named: (table, column), lowered.
std::vector<std::pair<std::string, std::string>> columnsOfIndex(sqlite3 *db, const char *index) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string wanted = lowered(index);
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    if (ordinaryTable(db, schema, "geometry_columns").empty()) continue;
    StmtPtr s = prepared(db, "SELECT lower(f_table_name), lower(f_geometry_column) FROM " + quoted(schema) +
                                 ".geometry_columns WHERE spatial_index_enabled IN (1, 2) AND (CASE "
                                 "spatial_index_enabled WHEN 1 THEN 'idx_' ELSE 'cache_' END || "
                                 "lower(f_table_name) || '_' || lower(f_geometry_column)) = ?1");
    if (s == nullptr) continue;
    sqlite3_bind_text(s.get(), 1, wanted.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> found;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      if (textOf(s.get(), 0) != nullptr && textOf(s.get(), 1) != nullptr)
        found.emplace_back(textOf(s.get(), 0), textOf(s.get(), 1));
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    s.reset();
    for (const auto &[t, c] : found) {
      const IndexTable r = readIndexTable(db, schema, t.c_str(), c.c_str());
      if (r.index.empty() || lowered(r.index.c_str()) != wanted) continue;
      bool seen = false;
      for (const auto &o : out) seen = seen || (o.first == t && o.second == c);
      if (!seen) out.emplace_back(t, c);
    }
  }
  return out;
}

// The column of an index named for a table, when some schema registers that index for them;
// the schemas that do.
std::vector<std::string> schemasOfIndex(sqlite3 *db, const char *index, const std::string &table, std::string &column) {
  std::vector<std::string> out;
  const std::string wanted = lowered(index);
  for (const char *prefix : {"idx_", "cache_"}) {
    const std::string head = prefix + table + "_";
    if (wanted.size() > head.size() && wanted.compare(0, head.size(), head) == 0) column = wanted.substr(head.size());
  }
  if (column.empty()) return out;
  for (int i = 0;; i++) {
    const char *schema = sqlite3_db_name(db, i);
    if (schema == nullptr) break;
    const IndexTable r = readIndexTable(db, schema, table.c_str(), column.c_str());
    if (!r.index.empty() && lowered(r.index.c_str()) == wanted) out.emplace_back(schema);
  }
  return out;
}

// Whether the earlier triggers' own lookup (terms, as they wrote them) covers the table's UNIQUE
// keys as they are now: each a key on columns whose term it holds.
bool earlierTermsCover(sqlite3 *db, const std::string &schema, const std::string &table, const std::string &terms) {
  const std::string real = ordinaryTable(db, schema, table.c_str());
  if (real.empty()) return false;
  std::vector<UniqueKey> keys;
  if (!uniqueKeys(db, schema, real, keys)) return false;
  for (const UniqueKey &k : keys) {
    if (!k.readable) return false;
    std::string term = "(";
    for (size_t i = 0; i < k.parts.size(); i++) {
      if (k.parts[i].column.empty()) return false;
      term += (i > 0 ? " AND " : "") + quoted(k.parts[i].column) + " = NEW." + quoted(k.parts[i].column) + " COLLATE " +
              quoted(k.parts[i].collation);
    }
    term += ")";
    const bool held = terms == term || terms.rfind(term + " OR ", 0) == 0 ||
                      (terms.size() > term.size() + 4 &&
                       terms.compare(terms.size() - term.size() - 4, std::string::npos, " OR " + term) == 0) ||
                      terms.find(" OR " + term + " OR ") != std::string::npos;
    if (!held) return false;
  }
  return true;
}

}  // namespace

void fnct_SpatialIndexNoteByIndex(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 2 || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  const char *index = argText(argv[0]);
  if (index == nullptr) return;
  sqlite3 *db = sqlite3_context_db_handle(context);
  Watch *w = watchOf(db);
  if (w == nullptr) return;
  if (refusedInside(context, w, "SpatialIndexNote")) return;
  const Reading inside(w);
  for (const auto &[t, c] : columnsOfIndex(db, index))
    w->note(nameHash(t.c_str(), c.c_str()), sqlite3_value_int64(argv[1]));
}

void fnct_SpatialIndexKeyValue(sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_null(context); }

void fnct_SpatialIndexCheckKeysByIndex(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 5) return;
  const char *index = argText(argv[0]);
  const char *table = argText(argv[1]);
  const char *terms = argText(argv[4]);
  if (index == nullptr || table == nullptr) return;
  sqlite3 *db = sqlite3_context_db_handle(context);
  Watch *w = watchOf(db);
  if (w == nullptr) return;
  if (refusedInside(context, w, "SpatialIndexCheckKeys")) return;
  const Reading inside(w);
  const char *lastSql = argText(argv[3]);
  // The answer holds while the trigger's schema keeps its last object (a key made since is one).
  std::string key = lowered(index);
  key += '\n' + std::to_string(sqlite3_value_int64(argv[2])) + '\n' + (lastSql != nullptr ? lastSql : "") + '\n' +
         (terms != nullptr ? terms : "");
  auto found = w->earlier.find(key);
  if (found != w->earlier.end()) {
    for (const std::string &schema : found->second.sweeps)
      w->markSweep(nameHash(found->second.table.c_str(), found->second.column.c_str()), schema);
    return;
  }
  EarlierVerdict v;
  v.table = lowered(table);
  const std::vector<std::string> schemas = schemasOfIndex(db, index, v.table, v.column);
  if (schemas.empty()) return;
  // The trigger's own schema is one whose last object is the one handed over; a call that
  // matches none is no trigger's.
  bool matched = false;
  for (const std::string &schema : schemas) {
    sqlite3_int64 rowid = 0;
    std::string sql;
    if (!lastObject(db, schema, rowid, sql) || rowid != sqlite3_value_int64(argv[2]) ||
        sql != (lastSql != nullptr ? lastSql : ""))
      continue;
    matched = true;
    if (!earlierTermsCover(db, schema, v.table, terms != nullptr ? terms : "")) v.sweeps.push_back(schema);
  }
  if (!matched) return;
  for (const std::string &schema : v.sweeps) w->markSweep(nameHash(v.table.c_str(), v.column.c_str()), schema);
  w->keepEarlier(std::move(key), std::move(v));
}

void fnct_SpatialIndexRemoveGoneByIndex(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3_result_null(context);
  if (argc < 3) return;
  const char *index = argText(argv[0]);
  const char *table = argText(argv[1]);
  const char *column = argText(argv[2]);
  if (index == nullptr || table == nullptr || column == nullptr) return;
  sqlite3 *db = sqlite3_context_db_handle(context);
  Watch *w = watchOf(db);
  if (w == nullptr) return;
  if (refusedInside(context, w, "SpatialIndexRemoveGone")) return;
  if (w->notes.empty() && w->sweeps.empty()) return;
  const Reading inside(w);
  const std::string t = lowered(table);
  std::string c;
  if (schemasOfIndex(db, index, t, c).empty() || c != lowered(column)) return;
  removeGone(context, db, w, t.c_str(), c.c_str());
}
size_t indexNoteByteBound() {
  return kNotesLimit * sizeof(sqlite3_int64) + 3 * kNamesLimit * kBytesPerName +
         kNamesLimit * (kSweptSchemasLimit + 1) * sizeof(size_t) + 2 * kVerdictTextLimit +
         kSchemasLimit * (kVerdictTextLimit + kBytesPerName) +
         3 * kVerdictsLimit * (kVerdictTextLimit + kBytesPerVerdict);
}

IndexNoteCounts indexNoteCounts(sqlite3 *db) {
  IndexNoteCounts out;
  Watch *w = watchOf(db);
  if (w == nullptr) return out;
  out.notes = w->noteCount;
  out.names = w->notes.size();
  out.sweeps = w->sweeps.size();
  out.verdicts = w->verdicts.size();
  size_t marks = 0;
  for (const auto &[name, schemas] : w->sweeps) marks += schemas.size();
  out.bytes = out.notes * sizeof(sqlite3_int64) + (out.names + out.sweeps + w->held.size()) * kBytesPerName +
              marks * sizeof(size_t) + w->lastVerdict.table.size() + w->lastVerdict.column.size() +
              w->lastVerdict.keys.size() + w->verdictBytes + w->seenBytes() + w->indexBytes + w->earlierBytes;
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
