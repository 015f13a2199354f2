// The VirtualSpatialIndex module: "SELECT ROWID FROM SpatialIndex WHERE f_table_name = ? AND
// search_frame = ?" answers the ROWIDs whose R*Tree rectangle may overlap the frame, without
// the caller naming the index table. Read-only, keeps no data; a search whose arguments name
// nothing indexed is an empty answer. An index table that is not an R*Tree of the expected
// shape, and a search that leads back to this table, are errors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/metadata/index_row_deletes.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/module_callbacks.hpp"
#include "quorvex/runtime/module_reentry.hpp"

namespace {

// Statements kept between searches, reset and with their bindings cleared while idle: they
// make a search a bind and a step instead of a parse of SQL. Finalized with the table object,
// which SQLite disconnects before it closes the connection.
struct KeptStatement {
  std::string key;
  sqlite3_stmt *stmt = nullptr;
  // A range statement's database and index table, for a check after the schema changed.
  std::string prefix;
  std::string index;
};

// The last search's resolution (which index table answers which arguments), used again while
// nothing that could change it has happened: no row changed through this connection (a
// geometry_columns edit counts) and no other connection wrote the database. A change of the
// schema alone re-prepares the range statement, which the cursor notices and checks again.
struct Resolution {
  bool set = false;
  std::string tableArg;  // the f_table_name argument as given
  bool withColumn = false;
  std::string columnArg;  // the f_geometry_column argument, with withColumn
  std::string prefix;     // the database of the index table
  std::string index;      // the index table
  std::string column;     // the geometry column found
  std::string sql;        // the range statement, the key of the kept ones
  sqlite3_int64 changes = 0;
  unsigned int dataVersion = 0;
  sqlite3_int64 nodes = 0;  // the largest node number: no search reads more nodes than that
};

struct VirtualSpatialIndexTable {
  sqlite3_vtab base;
  sqlite3 *db;
  std::string *schema;                  // the database this table is stored in
  Resolution *last;                     // the last search's resolution
  std::vector<KeptStatement> *lookups;  // name lookups on geometry_columns, by database prefix and plan
  std::vector<KeptStatement> *ranges;   // idle node reads of index tables, by statement
  std::vector<KeptStatement> *shapes;   // index-table definition lookups, by database
};

struct VirtualSpatialIndexCursor {
  sqlite3_vtab_cursor base;  // first: SQLite's view of the cursor
  int eof = 1;
  sqlite3_int64 pkid = 0;
  KeptStatement range;  // the search's range statement with its key, given back to the table
  // Whether the first step must look at the index table again: when SQLite re-prepared the
  // node statement inside it (the schema changed).
  bool checkShape = false;
  int reprepares = 0;
  bool reused = false;  // the search runs on the table's kept resolution
  // The search: its window (widened to float32 steps) and the pkids found, in tree order.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  sqlite3_int64 maxReads = 0;
  std::vector<sqlite3_int64> hits;
  size_t next = 0;
  std::vector<unsigned char> node;  // the node below the root being read
};

constexpr size_t kMaxIdleRanges = 8;

// Moves the kept entry of key out of kept into out; false when there is none.
bool takeKeptEntry(std::vector<KeptStatement> &kept, const std::string &key, KeptStatement &out) {
  for (size_t i = 0; i < kept.size(); i++) {
    if (kept[i].key != key) continue;
    out = std::move(kept[i]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

sqlite3_stmt *takeKept(std::vector<KeptStatement> &kept, const std::string &key) {
  KeptStatement entry;
  return takeKeptEntry(kept, key, entry) ? entry.stmt : nullptr;
}

void finalizeAll(std::vector<KeptStatement> *kept) {
  if (kept == nullptr) return;
  for (KeptStatement &k : *kept) sqlite3_finalize(k.stmt);
  kept->clear();
}

// Hands the cursor's range query back to its table for the next search.
void releaseRange(VirtualSpatialIndexCursor *cursor) {
  sqlite3_stmt *s = cursor->range.stmt;
  if (s == nullptr) return;
  auto *table = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  cursor->range.stmt = nullptr;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  try {
    if (table->ranges->size() < kMaxIdleRanges) {
      table->ranges->push_back(std::move(cursor->range));
      table->ranges->back().stmt = s;
      return;
    }
  } catch (...) {
  }
  sqlite3_finalize(s);
}

enum Column { kTableName = 0, kGeometryColumn = 1, kSearchFrame = 2 };


// Owns a text from sqlite3_mprintf.
struct SqlText {
  char *text;
  explicit SqlText(char *t) : text(t) {}
  ~SqlText() { sqlite3_free(text); }
  SqlText(const SqlText &) = delete;
  SqlText &operator=(const SqlText &) = delete;
};

// The resolved R*Tree column: the table and geometry column as geometry_columns stores them.
struct IndexedColumn {
  std::string table;
  std::string column;
};

// "DB=aux.roads" names roads of the attached database aux; anything else is a plain name.
void splitDbPrefix(const char *text, bool &hasPrefix, std::string &prefix, std::string &name) {
  hasPrefix = false;
  name = text;
  if (sqlite3_strnicmp(text, "DB=", 3) != 0) return;
  const char *dot = std::strchr(text + 3, '.');
  if (dot == nullptr) return;
  hasPrefix = true;
  prefix.assign(text + 3, dot);
  name = dot + 1;
}

// Reads every row of a two-text query; exactly one row is an answer. Steps until anything
// but a row; an error ends the reading and the count so far decides.
// A lookup that fails while it reads (rather than finding nothing) keeps its error here, so
// that the search reports it instead of answering no rows.
thread_local int lookupError = SQLITE_OK;

void noteStep(int rc) {
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && lookupError == SQLITE_OK) lookupError = rc;
}

bool singleRow(sqlite3 *db, const char *sql, IndexedColumn &out) {
  if (sql == nullptr) return false;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int count = 0, rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *t = sqlite3_column_text(stmt, 0);
    const unsigned char *c = sqlite3_column_text(stmt, 1);
    out.table = t ? reinterpret_cast<const char *>(t) : "";
    out.column = c ? reinterpret_cast<const char *>(c) : "";
    count++;
  }
  noteStep(rc);
  sqlite3_finalize(stmt);
  return count == 1;
}

// No column of the view is named ROWID (in the database the prefix names, if any).
bool viewRowidIsReal(sqlite3 *db, bool hasPrefix, const std::string &prefix, const std::string &view) {
  SqlText sql(hasPrefix ? sqlite3_mprintf("PRAGMA \"%w\".table_info(\"%w\")", prefix.c_str(), view.c_str())
                        : sqlite3_mprintf("PRAGMA table_info(\"%w\")", view.c_str()));
  if (sql.text == nullptr) return false;
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (sqlite3_get_table(db, sql.text, &results, &rows, &columns, nullptr) != SQLITE_OK) return false;
  bool shadowed = false;
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *name = results[i * columns + 1];
    if (name != nullptr && sqlite3_stricmp(name, "rowid") == 0) shadowed = true;
  }
  sqlite3_free_table(results);
  return !shadowed;
}

bool hasViewsRegistry(sqlite3 *db, bool hasPrefix, const std::string &prefix) {
  SqlText sql(hasPrefix ? sqlite3_mprintf("SELECT tbl_name FROM \"%w\".sqlite_master WHERE type = 'table' AND "
                                          "tbl_name = 'views_geometry_columns'",
                                          prefix.c_str())
                        : sqlite3_mprintf("SELECT tbl_name FROM sqlite_master WHERE type = 'table' AND "
                                          "tbl_name = 'views_geometry_columns'"));
  if (sql.text == nullptr) return false;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.text, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int count = 0, rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) count++;
  noteStep(rc);
  sqlite3_finalize(stmt);
  return count == 1;
}

// A spatial view resolves to the indexed table column under it; with a view geometry given,
// the view's ROWID must be the real one.
bool findIndexedView(sqlite3 *db, bool hasPrefix, const std::string &prefix, const std::string &view,
                     const char *viewGeometry, IndexedColumn &out) {
  if (!hasViewsRegistry(db, hasPrefix, prefix)) return false;
  std::string from;
  if (hasPrefix) {
    SqlText p(sqlite3_mprintf("\"%w\"", prefix.c_str()));
    if (p.text == nullptr) return false;
    from = std::string(p.text) + ".views_geometry_columns AS a JOIN " + p.text + ".geometry_columns AS b";
  } else {
    from = "views_geometry_columns AS a JOIN geometry_columns AS b";
  }
  // The quoted database name is joined as text, never used as a format: it is outside input.
  SqlText where(
      viewGeometry != nullptr
          ? sqlite3_mprintf(" WHERE Upper(a.view_name) = Upper(%Q) AND Upper(a.view_geometry) = Upper(%Q)"
                            " AND b.spatial_index_enabled = 1",
                            view.c_str(), viewGeometry)
          : sqlite3_mprintf(" WHERE Upper(a.view_name) = Upper(%Q) AND b.spatial_index_enabled = 1", view.c_str()));
  if (where.text == nullptr) return false;
  const std::string sql = "SELECT a.f_table_name, a.f_geometry_column FROM " + from +
                          " ON (Upper(a.f_table_name) = Upper(b.f_table_name) AND Upper(a.f_geometry_column) = "
                          "Upper(b.f_geometry_column))" +
                          where.text;
  SqlText query(sqlite3_mprintf("%s", sql.c_str()));
  if (!singleRow(db, query.text, out)) return false;
  if (viewGeometry != nullptr && !viewRowidIsReal(db, hasPrefix, prefix, view)) return false;
  return true;
}

std::string asciiLower(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The R*Tree-indexed column of a table by the stored names themselves, which the name-rule
// triggers keep lower case: only the argument is lowered (here), so that the primary key of
// geometry_columns finds the row. The statement is kept for the next search. True when exactly
// one row answers; anything else is left to the case-blind lookup below.
bool findIndexedByKey(VirtualSpatialIndexTable *t, bool hasPrefix, const std::string &prefix, const std::string &table,
                      const char *column, IndexedColumn &out) {
  const std::string key = (hasPrefix ? "DB=" + prefix : std::string()) + (column != nullptr ? "\n2" : "\n1");
  sqlite3_stmt *stmt = takeKept(*t->lookups, key);
  if (stmt == nullptr) {
    SqlText from(hasPrefix ? sqlite3_mprintf("\"%w\".geometry_columns", prefix.c_str())
                           : sqlite3_mprintf("geometry_columns"));
    if (from.text == nullptr) return false;
    const std::string sql = std::string("SELECT f_table_name, f_geometry_column FROM ") + from.text +
                            " WHERE f_table_name = ?1" + (column != nullptr ? " AND f_geometry_column = ?2" : "") +
                            " AND spatial_index_enabled = 1";
    const int rc = sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      // A registry that cannot be read (not one that lacks the table) is the search's error.
      noteStep(rc);
      sqlite3_finalize(stmt);
      return false;
    }
  }
  // Lowered as SQLite's lower() does without ICU: ASCII letters only.
  const std::string lowTable = asciiLower(table);
  const std::string lowColumn = column != nullptr ? asciiLower(column) : std::string();
  sqlite3_bind_text(stmt, 1, lowTable.c_str(), static_cast<int>(lowTable.size()), SQLITE_STATIC);
  if (column != nullptr)
    sqlite3_bind_text(stmt, 2, lowColumn.c_str(), static_cast<int>(lowColumn.size()), SQLITE_STATIC);
  int count = 0, rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char *tn = sqlite3_column_text(stmt, 0);
    const unsigned char *cn = sqlite3_column_text(stmt, 1);
    out.table = tn ? reinterpret_cast<const char *>(tn) : "";
    out.column = cn ? reinterpret_cast<const char *>(cn) : "";
    count++;
  }
  noteStep(rc);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  try {
    t->lookups->push_back({key, stmt, {}, {}});
  } catch (...) {
    sqlite3_finalize(stmt);
  }
  return count == 1;
}

// The R*Tree-indexed column of a table (column given or not), falling back to spatial views.
bool findIndexed(sqlite3 *db, bool hasPrefix, const std::string &prefix, const std::string &table, const char *column,
                 IndexedColumn &out) {
  std::string from = "geometry_columns";
  if (hasPrefix) {
    SqlText p(sqlite3_mprintf("\"%w\".geometry_columns", prefix.c_str()));
    if (p.text == nullptr) return false;
    from = p.text;
  }
  SqlText where(
      column != nullptr
          ? sqlite3_mprintf(" WHERE Upper(f_table_name) = Upper(%Q) AND Upper(f_geometry_column) = Upper(%Q)"
                            " AND spatial_index_enabled = 1",
                            table.c_str(), column)
          : sqlite3_mprintf(" WHERE Upper(f_table_name) = Upper(%Q) AND spatial_index_enabled = 1", table.c_str()));
  if (where.text == nullptr) return false;
  const std::string sql = "SELECT f_table_name, f_geometry_column FROM " + from + where.text;
  SqlText query(sqlite3_mprintf("%s", sql.c_str()));
  if (query.text == nullptr) return false;
  if (singleRow(db, query.text, out)) return true;
  // A registry read that failed (a stored view leading back here, nested past the limit) fails
  // the search: trying the next lookup would repeat the failing read once more at every level.
  if (lookupError != SQLITE_OK) return false;
  return findIndexedView(db, hasPrefix, prefix, table, column, out);
}

// The frame's tolerance: twice the largest distance between a bound and its nearest float32
// (MinX, MinY, MaxX, MaxY in turn; a later one counts only when strictly larger). A frame of
// exactly representable bounds is searched as it stands; the R*Tree rounds its stored
// rectangles outwards, so no entry that meets the frame is lost. A bound beyond float32 (and
// the bounds of a frame without any element) makes the tolerance infinite: every entry.
double frameTolerance(const double (&bounds)[4]) {
  double largest = 0.0;
  for (int i = 0; i < 4; i++) {
    const double difference = std::fabs(bounds[i] - static_cast<double>(static_cast<float>(bounds[i])));
    if (i == 0 || difference > largest) largest = difference;
  }
  return 2.0 * largest;
}

// The R*Tree arguments an index table must be declared with, in order.
constexpr const char *kIndexColumns[] = {"pkid", "xmin", "xmax", "ymin", "ymax"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one name of a declaration at p (bare, "quoted", 'quoted', [bracketed] or `quoted`),
// blanks before it skipped; false at anything else.
bool readName(const char *&p, std::string &out) {
  while (isBlank(*p)) p++;
  out.clear();
  const char open = *p;
  const char close = open == '[' ? ']' : open;
  if (open == '"' || open == '\'' || open == '`' || open == '[') {
    for (p++; *p != '\0'; p++) {
      if (*p == close) {
        if (close != ']' && p[1] == close) {
          out += close;
          p++;
          continue;
        }
        p++;
        return true;
      }
      out += *p;
    }
    return false;
  }
  while (*p == '_' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
         static_cast<unsigned char>(*p) >= 0x80)
    out += *p++;
  return !out.empty();
}

bool skipWord(const char *&p, const char *word) {
  std::string name;
  const char *q = p;
  if (!readName(q, name) || sqlite3_stricmp(name.c_str(), word) != 0) return false;
  p = q;
  return true;
}

// A stored definition is "CREATE VIRTUAL TABLE [IF NOT EXISTS] [db.]name USING rtree(pkid,
// xmin, xmax, ymin, ymax)": the one form whose rows the search can trust to be an R*Tree.
bool isIndexDefinition(const char *sql) {
  if (sql == nullptr) return false;
  const char *p = sql;
  std::string name;
  if (!skipWord(p, "CREATE") || !skipWord(p, "VIRTUAL") || !skipWord(p, "TABLE")) return false;
  const char *q = p;
  if (skipWord(q, "IF") && skipWord(q, "NOT") && skipWord(q, "EXISTS")) p = q;
  if (!readName(p, name)) return false;
  while (isBlank(*p)) p++;
  if (*p == '.') {
    p++;
    if (!readName(p, name)) return false;
  }
  if (!skipWord(p, "USING") || !skipWord(p, "rtree")) return false;
  while (isBlank(*p)) p++;
  if (*p++ != '(') return false;
  for (size_t i = 0; i < sizeof kIndexColumns / sizeof kIndexColumns[0]; i++) {
    if (!readName(p, name) || sqlite3_stricmp(name.c_str(), kIndexColumns[i]) != 0) return false;
    while (isBlank(*p)) p++;
    if (*p++ != (i + 1 < sizeof kIndexColumns / sizeof kIndexColumns[0] ? ',' : ')')) return false;
  }
  while (isBlank(*p) || *p == ';') p++;
  return *p == '\0';
}

enum IndexShape { kNoIndex, kRtree, kOtherShape };

// Whether the index table of a column, in the database schema, is missing, an R*Tree of the
// shape the search reads, or anything else. The lookup is kept for the next search.
IndexShape indexShape(VirtualSpatialIndexTable *t, const std::string &schema, const std::string &index) {
  const std::string key = schema;
  sqlite3_stmt *stmt = takeKept(*t->shapes, key);
  if (stmt == nullptr) {
    SqlText sql(
        sqlite3_mprintf("SELECT type, sql FROM \"%w\".sqlite_master WHERE name = ?1 COLLATE NOCASE", schema.c_str()));
    if (sql.text == nullptr || sqlite3_prepare_v2(t->db, sql.text, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return kOtherShape;
    }
  }
  sqlite3_bind_text(stmt, 1, index.c_str(), static_cast<int>(index.size()), SQLITE_STATIC);
  int count = 0;
  bool shaped = false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    count++;
    const char *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    shaped = type != nullptr && std::strcmp(type, "table") == 0 &&
             isIndexDefinition(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  try {
    t->shapes->push_back({key, stmt, {}, {}});
  } catch (...) {
    sqlite3_finalize(stmt);
  }
  return count == 0 ? kNoIndex : count == 1 && shaped ? kRtree : kOtherShape;
}

int fail(VirtualSpatialIndexTable *vtab, char *message) {
  sqlite3_free(vtab->base.zErrMsg);
  vtab->base.zErrMsg = message;
  return SQLITE_ERROR;
}

// The R*Tree's nodes as SQLite's rtree module stores them in the index table's "_node" table
// (nodeno 1 the root): a big-endian 16-bit tree depth (root only), a 16-bit cell count, then
// cells of a 64-bit child node number (the pkid in a leaf) and the rectangle as four 32-bit
// floats (xmin, xmax, ymin, ymax), all big-endian. Walking them answers a window without a
// statement step per hit.
constexpr int kMaxTreeDepth = 40;  // the rtree module's own limit
constexpr int kCellBytes = 8 + 4 * 4;

unsigned readU16(const unsigned char *p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

sqlite3_int64 readI64(const unsigned char *p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return static_cast<sqlite3_int64>(v);
}

double readCoord(const unsigned char *p) {
  const std::uint32_t bits = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                             (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A kept resolution that no longer holds (its statement failed at its first read, or the tree
// has more nodes than it counted): the search resolves again.
constexpr int kStale = -1;

int damaged(VirtualSpatialIndexTable *vtab, const VirtualSpatialIndexCursor *cursor) {
  return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] the R*Tree \"%s\" is damaged",
                                    cursor->range.index.c_str()));
}

// The nodes below the root, read through one BLOB handle on the node table that moves from
// row to row: a seek per node instead of a statement step and reset. Opened at the first such
// node of a search and closed with it, so that no handle outlives the search.
class NodeReader {
 public:
  NodeReader(sqlite3 *db, const KeptStatement &range) : db_(db), range_(range) {}
  ~NodeReader() {
    if (blob_ != nullptr) sqlite3_blob_close(blob_);
  }
  NodeReader(const NodeReader &) = delete;
  NodeReader &operator=(const NodeReader &) = delete;

  // The node's data into bytes: SQLITE_OK; SQLITE_ERROR where the node table has no such row or
  // its data is no BLOB or text (a damaged tree); any other code is the error of the read.
  int read(sqlite3_int64 node, std::vector<unsigned char> &bytes) {
    int rc;
    if (blob_ == nullptr) {
      if (table_.empty()) table_ = range_.index + "_node";
      rc = sqlite3_blob_open(db_, range_.prefix.c_str(), table_.c_str(), "data", node, 0, &blob_);
    } else {
      rc = sqlite3_blob_reopen(blob_, node);
    }
    if (rc != SQLITE_OK) return rc;
    const int size = sqlite3_blob_bytes(blob_);
    bytes.resize(static_cast<size_t>(size));
    return size > 0 ? sqlite3_blob_read(blob_, bytes.data(), size, 0) : SQLITE_OK;
  }

 private:
  sqlite3 *db_;
  const KeptStatement &range_;
  std::string table_;
  sqlite3_blob *blob_ = nullptr;
};

// Finds every pkid whose rectangle meets the cursor's window, depth first in cell order (the
// order of the rtree module's own search). The root is read through the range statement, whose
// first step tells whether the schema changed under a kept resolution.
int collectHits(VirtualSpatialIndexCursor *cursor) {
  auto *vtab = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  cursor->hits.clear();
  cursor->next = 0;
  quorvex::ModuleReentry reentry(vtab->db);
  if (reentry.tooDeep()) return fail(vtab, quorvex::ModuleReentry::message("VirtualSpatialIndex"));
  sqlite3_stmt *stmt = cursor->range.stmt;
  struct Pending {
    sqlite3_int64 node;
    int level;  // -1: the root, whose header gives it
  };
  std::vector<Pending> stack{{1, -1}};
  std::vector<sqlite3_int64> children;
  NodeReader nodes(vtab->db, cursor->range);
  std::vector<unsigned char> &bytes = cursor->node;
  // A tree reads each of its nodes at most once; more reads than nodes is a loop of node numbers.
  // The count of a kept resolution may be from before a rollback that gave nodes back (which
  // changes no counter): it is taken again before the tree counts as damaged.
  sqlite3_int64 reads = 0;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (++reads > cursor->maxReads) return cursor->reused ? kStale : damaged(vtab, cursor);
    const unsigned char *data = nullptr;
    int size = 0;
    if (at.level == -1) {
      sqlite3_bind_int64(stmt, 1, at.node);
      const int rc = sqlite3_step(stmt);
      if (cursor->checkShape) {
        cursor->checkShape = false;
        const bool reprepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) != cursor->reprepares;
        if (reprepared || (rc != SQLITE_ROW && rc != SQLITE_DONE)) vtab->last->set = false;
        if (cursor->reused && (reprepared || (rc != SQLITE_ROW && rc != SQLITE_DONE))) {
          sqlite3_reset(stmt);
          return kStale;
        }
      }
      if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        // An empty tree has a root without cells.
        if (rc == SQLITE_DONE) return SQLITE_OK;
        return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] %s", sqlite3_errmsg(vtab->db)));
      }
      data = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
      size = sqlite3_column_bytes(stmt, 0);
    } else {
      const int rc = nodes.read(at.node, bytes);
      // Any missing node below the root is damage.
      if (rc == SQLITE_ERROR) return damaged(vtab, cursor);
      if (rc != SQLITE_OK)
        return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] %s", sqlite3_errmsg(vtab->db)));
      data = bytes.data();
      size = static_cast<int>(bytes.size());
    }
    if (data == nullptr || size < 4) {
      sqlite3_reset(stmt);
      return damaged(vtab, cursor);
    }
    int level = at.level;
    if (level == -1) {
      level = static_cast<int>(readU16(data));
      if (level > kMaxTreeDepth) {
        sqlite3_reset(stmt);
        return damaged(vtab, cursor);
      }
    }
    const unsigned cells = readU16(data + 2);
    if (4 + static_cast<long>(cells) * kCellBytes > size) {
      sqlite3_reset(stmt);
      return damaged(vtab, cursor);
    }
    children.clear();
    for (unsigned i = 0; i < cells; i++) {
      const unsigned char *cell = data + 4 + static_cast<size_t>(i) * kCellBytes;
      const double xmin = readCoord(cell + 8), xmax = readCoord(cell + 12);
      const double ymin = readCoord(cell + 16), ymax = readCoord(cell + 20);
      if (!(xmin <= cursor->maxX && xmax >= cursor->minX && ymin <= cursor->maxY && ymax >= cursor->minY)) continue;
      if (level == 0)
        cursor->hits.push_back(readI64(cell));
      else
        children.push_back(readI64(cell));
    }
    if (at.level == -1) sqlite3_reset(stmt);
    for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], level - 1});
  }
  // In pkid order: the order the rowids of "rowid IN (SELECT rowid FROM SpatialIndex ...)"
  // are fastest to index in, and that of the base table's rows.
  std::sort(cursor->hits.begin(), cursor->hits.end());
  return SQLITE_OK;
}

// Moves to the next hit.
int stepCursor(VirtualSpatialIndexCursor *cursor) {
  if (cursor->next >= cursor->hits.size()) {
    cursor->eof = 1;
    return SQLITE_OK;
  }
  cursor->pkid = cursor->hits[cursor->next++];
  return SQLITE_OK;
}

// Finds the index table that answers a table argument (and column), checks that it is an
// R*Tree of the expected shape and fills out (set only when one answers).
int resolve(VirtualSpatialIndexTable *vtab, const std::string &tableArg, const char *column, Resolution &out) {
  sqlite3 *db = vtab->db;
  bool hasPrefix = false;
  std::string prefix, table;
  splitDbPrefix(tableArg.c_str(), hasPrefix, prefix, table);
  // Without a prefix the table is looked for in the database this table is stored in.
  if (!hasPrefix) {
    hasPrefix = true;
    prefix = *vtab->schema;
  }
  // Taken before the lookups, so that a change while they run counts as a change.
  const sqlite3_int64 changes = sqlite3_total_changes64(db);
  unsigned int version = 0;
  const bool versioned = sqlite3_file_control(db, prefix.c_str(), SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
  IndexedColumn found;
  {
    // The lookups read geometry_columns and the view registry, which a stored schema may make
    // a view over this table.
    quorvex::ModuleReentry reentry(db);
    if (reentry.tooDeep()) return fail(vtab, quorvex::ModuleReentry::message("VirtualSpatialIndex"));
    lookupError = SQLITE_OK;
    const bool known = findIndexedByKey(vtab, hasPrefix, prefix, table, column, found) ||
                       (lookupError == SQLITE_OK && findIndexed(db, hasPrefix, prefix, table, column, found));
    if (lookupError != SQLITE_OK) {
      lookupError = SQLITE_OK;
      return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] %s", sqlite3_errmsg(db)));
    }
    if (!known) return SQLITE_OK;
  }
  SqlText index(sqlite3_mprintf("idx_%s_%s", found.table.c_str(), found.column.c_str()));
  if (index.text == nullptr) return SQLITE_NOMEM;
  const IndexShape shape = indexShape(vtab, prefix, index.text);
  if (shape == kNoIndex) return SQLITE_OK;  // a column without its index table has no rows
  if (shape != kRtree)
    return fail(vtab,
                sqlite3_mprintf("[VirtualSpatialIndex module] \"%s\" is not an R*Tree spatial index", index.text));
  SqlText sql(sqlite3_mprintf("SELECT data FROM \"%w\".\"%w_node\" WHERE nodeno = ?1", prefix.c_str(), index.text));
  SqlText count(sqlite3_mprintf("SELECT max(nodeno) FROM \"%w\".\"%w_node\"", prefix.c_str(), index.text));
  if (sql.text == nullptr || count.text == nullptr) return SQLITE_NOMEM;
  sqlite3_int64 nodes = 0;
  {
    sqlite3_stmt *stmt = nullptr;
    quorvex::ModuleReentry reentry(db);
    if (reentry.tooDeep()) return fail(vtab, quorvex::ModuleReentry::message("VirtualSpatialIndex"));
    const int rc = sqlite3_prepare_v2(db, count.text, -1, &stmt, nullptr) == SQLITE_OK ? sqlite3_step(stmt)
                                                                                       : SQLITE_ERROR;
    if (rc == SQLITE_ROW) nodes = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] %s", sqlite3_errmsg(db)));
  }
  out.tableArg = tableArg;
  out.withColumn = column != nullptr;
  out.columnArg = column != nullptr ? column : "";
  out.prefix = prefix;
  out.index = index.text;
  out.column = found.column;
  out.sql = sql.text;
  out.changes = changes;
  out.dataVersion = version;
  out.nodes = nodes;
  out.set = true;
  // Kept for later searches only when nothing uncommitted shapes it: a ROLLBACK (or ROLLBACK TO)
  // restores rows without moving the change counter or the data version, so a resolution read
  // inside a write transaction serves this search only.
  if (!versioned || sqlite3_txn_state(db, nullptr) == SQLITE_TXN_WRITE) out.changes = -1;
  return SQLITE_OK;
}

int searchWith(VirtualSpatialIndexCursor *cursor, std::string_view tableArg, const char *column, bool mayReuse);

// Runs one search into the cursor's hits. SQLITE_OK with no statement means no rows.
int startSearch(VirtualSpatialIndexCursor *cursor, int plan, int argc, sqlite3_value **argv) {
  auto *vtab = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  sqlite3_value *tableArg = nullptr, *columnArg = nullptr, *frameArg = nullptr;
  if (plan == 1 && argc == 3) {
    tableArg = argv[0];
    columnArg = argv[1];
    frameArg = argv[2];
    if (sqlite3_value_type(columnArg) != SQLITE_TEXT) return SQLITE_OK;
  } else if (plan == 2 && argc == 2) {
    tableArg = argv[0];
    frameArg = argv[1];
  } else {
    return SQLITE_OK;
  }
  if (sqlite3_value_type(tableArg) != SQLITE_TEXT || sqlite3_value_type(frameArg) != SQLITE_BLOB) return SQLITE_OK;
  const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_value_blob(frameArg));
  int size = sqlite3_value_bytes(frameArg);
  if (blob == nullptr || size <= 0) return SQLITE_OK;
  const char *tableText = reinterpret_cast<const char *>(sqlite3_value_text(tableArg));
  const size_t tableSize = static_cast<size_t>(sqlite3_value_bytes(tableArg));
  veskGeomColl *frame = veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(size));
  if (frame == nullptr) return SQLITE_OK;
  veskMbrGeometry(frame);
  const double minX = frame->MinX, minY = frame->MinY, maxX = frame->MaxX, maxY = frame->MaxY;
  veskFreeGeomColl(frame);
  const char *column = columnArg ? reinterpret_cast<const char *>(sqlite3_value_text(columnArg)) : nullptr;
  const double tolerance = frameTolerance({minX, minY, maxX, maxY});
  cursor->minX = minX - tolerance;
  cursor->minY = minY - tolerance;
  cursor->maxX = maxX + tolerance;
  cursor->maxY = maxY + tolerance;
  quorvex::faultPoint("module");
  const int rc = searchWith(cursor, std::string_view(tableText, tableSize), column, true);
  if (rc != kStale) return rc;
  // The kept resolution no longer held (the schema changed under it): resolve again.
  sqlite3_finalize(cursor->range.stmt);
  cursor->range = KeptStatement();
  sqlite3_free(vtab->base.zErrMsg);
  vtab->base.zErrMsg = nullptr;
  return searchWith(cursor, std::string_view(tableText, tableSize), column, false);
}

// Runs the search of the cursor's window for a table argument (and column), with the table's
// kept resolution where mayReuse allows and it still holds.
int searchWith(VirtualSpatialIndexCursor *cursor, std::string_view tableArg, const char *column, bool mayReuse) {
  auto *vtab = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  sqlite3 *db = vtab->db;
  const char *tableText = tableArg.data();
  const size_t tableSize = tableArg.size();
  Resolution &last = *vtab->last;
  bool reuse = mayReuse && last.set && last.tableArg.size() == tableSize &&
               std::memcmp(last.tableArg.data(), tableText, tableSize) == 0 && last.withColumn == (column != nullptr) &&
               (column == nullptr || last.columnArg == column) && last.changes == sqlite3_total_changes64(db);
  unsigned int version = 0;
  if (reuse)
    reuse = sqlite3_file_control(db, last.prefix.c_str(), SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK &&
            version == last.dataVersion;
  if (!reuse) {
    last.set = false;
    const int rc = resolve(vtab, std::string(tableText, tableSize), column, last);
    if (rc != SQLITE_OK || !last.set) return rc;
  }
  if (!takeKeptEntry(*vtab->ranges, last.sql, cursor->range)) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, last.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      last.set = false;
      return fail(vtab, sqlite3_mprintf("[VirtualSpatialIndex module] %s", sqlite3_errmsg(db)));
    }
    cursor->range.stmt = stmt;
    cursor->range.key = last.sql;
    cursor->range.prefix = last.prefix;
    cursor->range.index = last.index;
  }
  cursor->maxReads = last.nodes;
  cursor->reused = reuse;
  // SQLite re-prepares a kept statement inside its first step after a schema change: the
  // index table is then looked at again.
  cursor->reprepares = sqlite3_stmt_status(cursor->range.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  cursor->checkShape = true;
  return collectHits(cursor);
}

void freeTable(VirtualSpatialIndexTable *table) {
  finalizeAll(table->lookups);
  finalizeAll(table->ranges);
  finalizeAll(table->shapes);
  delete table->lookups;
  delete table->ranges;
  delete table->shapes;
  delete table->schema;
  delete table->last;
  sqlite3_free(table);
}

int vsiCreate(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
  *out = nullptr;
  if (argc != 3) {
    *err = sqlite3_mprintf("[VirtualSpatialIndex module] CREATE VIRTUAL: illegal arg list {void}\n");
    return SQLITE_ERROR;
  }
  char *name = veskDequotedSql(argv[2]);
  if (name == nullptr) return SQLITE_NOMEM;
  auto *table = static_cast<VirtualSpatialIndexTable *>(sqlite3_malloc(sizeof(VirtualSpatialIndexTable)));
  if (table == nullptr) {
    std::free(name);
    return SQLITE_NOMEM;
  }
  std::memset(table, 0, sizeof(*table));
  table->db = db;
  table->lookups = new (std::nothrow) std::vector<KeptStatement>();
  table->ranges = new (std::nothrow) std::vector<KeptStatement>();
  table->shapes = new (std::nothrow) std::vector<KeptStatement>();
  table->schema = new (std::nothrow) std::string();
  table->last = new (std::nothrow) Resolution();
  if (table->lookups == nullptr || table->ranges == nullptr || table->shapes == nullptr || table->schema == nullptr ||
      table->last == nullptr) {
    freeTable(table);
    std::free(name);
    return SQLITE_NOMEM;
  }
  try {
    table->schema->assign(argv[1] != nullptr ? argv[1] : "main");
  } catch (...) {
    freeTable(table);
    std::free(name);
    throw;
  }
  char *declaration =
      sqlite3_mprintf("CREATE TABLE \"%w\" (f_table_name TEXT, f_geometry_column TEXT, search_frame BLOB)", name);
  std::free(name);
  if (declaration == nullptr) {
    freeTable(table);
    return SQLITE_NOMEM;
  }
  if (sqlite3_declare_vtab(db, declaration) != SQLITE_OK) {
    *err = sqlite3_mprintf("[VirtualSpatialIndex module] CREATE VIRTUAL: invalid SQL statement \"%s\"", declaration);
    sqlite3_free(declaration);
    freeTable(table);
    return SQLITE_ERROR;
  }
  sqlite3_free(declaration);
  // Reads only: usable from triggers and views under "PRAGMA trusted_schema = OFF".
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  *out = &table->base;
  return SQLITE_OK;
}

// A search needs an equality on the table name and one on the frame (and may have one on the
// geometry column); those are the search's arguments. Every other constraint (a second
// equality, a rowid range, LIMIT and OFFSET) is left to SQLite, which checks it on the rows
// the search gives.
int vsiBestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
  int table = -1, column = -1, frame = -1;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (c.iColumn == kTableName && table < 0)
      table = i;
    else if (c.iColumn == kGeometryColumn && column < 0)
      column = i;
    else if (c.iColumn == kSearchFrame && frame < 0)
      frame = i;
  }
  if (table < 0 || frame < 0) {
    info->idxNum = 0;
    info->estimatedCost = 1e12;
    return SQLITE_OK;
  }
  const bool withColumn = column >= 0;
  info->idxNum = withColumn ? 1 : 2;
  info->estimatedCost = 1.0;
  info->aConstraintUsage[table].argvIndex = 1;
  info->aConstraintUsage[table].omit = 1;
  if (withColumn) {
    info->aConstraintUsage[column].argvIndex = 2;
    info->aConstraintUsage[column].omit = 1;
  }
  info->aConstraintUsage[frame].argvIndex = withColumn ? 3 : 2;
  info->aConstraintUsage[frame].omit = 1;
  return SQLITE_OK;
}

int vsiDisconnect(sqlite3_vtab *table) {
  freeTable(reinterpret_cast<VirtualSpatialIndexTable *>(table));
  return SQLITE_OK;
}

int vsiOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
  auto *cursor = new (std::nothrow) VirtualSpatialIndexCursor();
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int vsiClose(sqlite3_vtab_cursor *base) {
  auto *cursor = reinterpret_cast<VirtualSpatialIndexCursor *>(base);
  releaseRange(cursor);
  delete cursor;
  return SQLITE_OK;
}

int vsiFilter(sqlite3_vtab_cursor *base, int idxNum, const char *, int argc, sqlite3_value **argv) {
  auto *cursor = reinterpret_cast<VirtualSpatialIndexCursor *>(base);
  cursor->eof = 1;
  releaseRange(cursor);
  const int rc = startSearch(cursor, idxNum, argc, argv);
  if (rc != SQLITE_OK || cursor->range.stmt == nullptr) return rc;
  cursor->eof = 0;
  return stepCursor(cursor);
}

int vsiNext(sqlite3_vtab_cursor *base) { return stepCursor(reinterpret_cast<VirtualSpatialIndexCursor *>(base)); }

int vsiEof(sqlite3_vtab_cursor *base) { return reinterpret_cast<VirtualSpatialIndexCursor *>(base)->eof; }

// The columns only carry the search's arguments in: every one reads NULL.
int vsiColumn(sqlite3_vtab_cursor *, sqlite3_context *context, int) {
  sqlite3_result_null(context);
  return SQLITE_OK;
}

int vsiRowid(sqlite3_vtab_cursor *base, sqlite3_int64 *rowid) {
  *rowid = reinterpret_cast<VirtualSpatialIndexCursor *>(base)->pkid;
  return SQLITE_OK;
}

// The callbacks of a read-only table without transactions, each of which answers what its code
// throws as moduleOf says.
struct VirtualSpatialIndexCallbacks {
  static constexpr auto create = vsiCreate;
  static constexpr auto bestIndex = vsiBestIndex;
  static constexpr auto disconnect = vsiDisconnect;
  static constexpr auto open = vsiOpen;
  static constexpr auto close = vsiClose;
  static constexpr auto filter = vsiFilter;
  static constexpr auto next = vsiNext;
  static constexpr auto eof = vsiEof;
  static constexpr auto column = vsiColumn;
  static constexpr auto rowid = vsiRowid;
};

constexpr sqlite3_module kVirtualSpatialIndexModule = quorvex::moduleOf<VirtualSpatialIndexCallbacks>();

}  // namespace

// The module's client data is the connection's watch of row deletions in indexed tables,
// which lives as long as the module's registration.
int quorvex::VirtualSpatialIndexModuleInit(sqlite3 *db) {
  sqlite3_create_module_v2(db, "VirtualSpatialIndex", &kVirtualSpatialIndexModule,
                           quorvex::metadata::newIndexDeleteWatch(db), quorvex::metadata::releaseIndexDeleteWatch);
  return 0;
}
