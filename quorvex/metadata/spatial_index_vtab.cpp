// The VirtualSpatialIndex module: "SELECT ROWID FROM SpatialIndex WHERE f_table_name = ? AND
// search_frame = ?" answers the ROWIDs whose R*Tree rectangle may overlap the frame, without
// the caller naming the index table. Read-only, keeps no data; every search problem is an
// empty answer, never an SQL error.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/metadata/metadata_registrations.h"

namespace {

// Statements kept between searches, reset and with their bindings cleared while idle: they
// make a search a bind and a step instead of a parse of SQL. Finalized with the table object,
// which SQLite disconnects before it closes the connection.
struct KeptStatement {
  std::string key;
  sqlite3_stmt *stmt;
};

struct VirtualSpatialIndexTable {
  sqlite3_vtab base;
  sqlite3 *db;
  std::vector<KeptStatement> *lookups;  // name lookups on geometry_columns, by database prefix and plan
  std::vector<KeptStatement> *ranges;   // idle range queries, by index table
};

struct VirtualSpatialIndexCursor {
  sqlite3_vtab_cursor base;
  int eof;
  sqlite3_stmt *stmt;
  sqlite3_int64 pkid;
  std::string *stmtKey;  // the index table that stmt reads, to give it back to the table
};

constexpr size_t kMaxIdleRanges = 8;

sqlite3_stmt *takeKept(std::vector<KeptStatement> &kept, const std::string &key) {
  for (size_t i = 0; i < kept.size(); i++) {
    if (kept[i].key != key) continue;
    sqlite3_stmt *s = kept[i].stmt;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return s;
  }
  return nullptr;
}

void finalizeAll(std::vector<KeptStatement> *kept) {
  if (kept == nullptr) return;
  for (KeptStatement &k : *kept) sqlite3_finalize(k.stmt);
  kept->clear();
}

// Hands the cursor's range query back to its table for the next search.
void releaseRange(VirtualSpatialIndexCursor *cursor) {
  if (cursor->stmt == nullptr) return;
  auto *table = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  sqlite3_stmt *s = cursor->stmt;
  cursor->stmt = nullptr;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  try {
    if (cursor->stmtKey != nullptr && table->ranges->size() < kMaxIdleRanges) {
      table->ranges->push_back({*cursor->stmtKey, s});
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
bool singleRow(sqlite3 *db, const char *sql, IndexedColumn &out) {
  if (sql == nullptr) return false;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int count = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char *t = sqlite3_column_text(stmt, 0);
    const unsigned char *c = sqlite3_column_text(stmt, 1);
    out.table = t ? reinterpret_cast<const char *>(t) : "";
    out.column = c ? reinterpret_cast<const char *>(c) : "";
    count++;
  }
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
  int count = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) count++;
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
    if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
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
  int count = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char *tn = sqlite3_column_text(stmt, 0);
    const unsigned char *cn = sqlite3_column_text(stmt, 1);
    out.table = tn ? reinterpret_cast<const char *>(tn) : "";
    out.column = cn ? reinterpret_cast<const char *>(cn) : "";
    count++;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  try {
    t->lookups->push_back({key, stmt});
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
  return findIndexedView(db, hasPrefix, prefix, table, column, out);
}

// One float32 step beyond the bound's nearest float, outwards: the R*Tree keeps its
// rectangles in float32, so the search must not be narrower than what rounding can shift.
double widenDown(double v) { return std::nextafterf(static_cast<float>(v), -std::numeric_limits<float>::infinity()); }
double widenUp(double v) { return std::nextafterf(static_cast<float>(v), std::numeric_limits<float>::infinity()); }

void stepCursor(VirtualSpatialIndexCursor *cursor) {
  if (cursor->stmt != nullptr && sqlite3_step(cursor->stmt) == SQLITE_ROW) {
    cursor->pkid = sqlite3_column_int64(cursor->stmt, 0);
    return;
  }
  cursor->eof = 1;
}

// Prepares the range query of one search; false means no rows.
bool startSearch(VirtualSpatialIndexCursor *cursor, int plan, int argc, sqlite3_value **argv) {
  sqlite3 *db = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab)->db;
  sqlite3_value *tableArg = nullptr, *columnArg = nullptr, *frameArg = nullptr;
  if (plan == 1 && argc == 3) {
    tableArg = argv[0];
    columnArg = argv[1];
    frameArg = argv[2];
    if (sqlite3_value_type(columnArg) != SQLITE_TEXT) return false;
  } else if (plan == 2 && argc == 2) {
    tableArg = argv[0];
    frameArg = argv[1];
  } else {
    return false;
  }
  if (sqlite3_value_type(tableArg) != SQLITE_TEXT || sqlite3_value_type(frameArg) != SQLITE_BLOB) return false;
  const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_value_blob(frameArg));
  int size = sqlite3_value_bytes(frameArg);
  if (blob == nullptr || size <= 0) return false;
  veskGeomColl *frame = veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(size));
  if (frame == nullptr) return false;
  veskMbrGeometry(frame);
  const double minX = frame->MinX, minY = frame->MinY, maxX = frame->MaxX, maxY = frame->MaxY;
  veskFreeGeomColl(frame);
  // A frame without any element has no rectangle (and NaN bounds none either): nothing in it.
  if (!(minX <= maxX) || !(minY <= maxY)) return false;

  auto *vtab = reinterpret_cast<VirtualSpatialIndexTable *>(cursor->base.pVtab);
  bool hasPrefix = false;
  std::string prefix, table;
  splitDbPrefix(reinterpret_cast<const char *>(sqlite3_value_text(tableArg)), hasPrefix, prefix, table);
  const char *column = columnArg ? reinterpret_cast<const char *>(sqlite3_value_text(columnArg)) : nullptr;
  IndexedColumn found;
  if (!findIndexedByKey(vtab, hasPrefix, prefix, table, column, found) &&
      !findIndexed(db, hasPrefix, prefix, table, column, found))
    return false;

  SqlText index(sqlite3_mprintf("idx_%s_%s", found.table.c_str(), found.column.c_str()));
  if (index.text == nullptr) return false;
  SqlText sql(hasPrefix ? sqlite3_mprintf("SELECT pkid FROM \"%w\".\"%w\" WHERE xmin <= ? AND xmax >= ? AND "
                                          "ymin <= ? AND ymax >= ?",
                                          prefix.c_str(), index.text)
                        : sqlite3_mprintf("SELECT pkid FROM \"%w\" WHERE xmin <= ? AND xmax >= ? AND ymin <= ? "
                                          "AND ymax >= ?",
                                          index.text));
  if (sql.text == nullptr) return false;
  const std::string key = sql.text;
  sqlite3_stmt *stmt = takeKept(*vtab->ranges, key);
  if (stmt == nullptr && sqlite3_prepare_v2(db, sql.text, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  sqlite3_bind_double(stmt, 1, widenUp(maxX));
  sqlite3_bind_double(stmt, 2, widenDown(minX));
  sqlite3_bind_double(stmt, 3, widenUp(maxY));
  sqlite3_bind_double(stmt, 4, widenDown(minY));
  cursor->stmt = stmt;
  if (cursor->stmtKey == nullptr) cursor->stmtKey = new std::string();
  *cursor->stmtKey = key;
  return true;
}

void freeTable(VirtualSpatialIndexTable *table) {
  finalizeAll(table->lookups);
  finalizeAll(table->ranges);
  delete table->lookups;
  delete table->ranges;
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
  if (table->lookups == nullptr || table->ranges == nullptr) {
    delete table->lookups;
    delete table->ranges;
    sqlite3_free(table);
    std::free(name);
    return SQLITE_NOMEM;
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

int vsiBestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
  int tableEq = 0, columnEq = 0, frameEq = 0, other = 0;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!c.usable) continue;
    if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == kTableName)
      tableEq++;
    else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == kGeometryColumn)
      columnEq++;
    else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == kSearchFrame)
      frameEq++;
    else
      other++;
  }
  if (tableEq != 1 || columnEq > 1 || frameEq != 1 || other != 0) {
    info->idxNum = 0;
    return SQLITE_OK;
  }
  const bool withColumn = columnEq == 1;
  info->idxNum = withColumn ? 1 : 2;
  info->estimatedCost = 1.0;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    int arg = 0;
    if (c.iColumn == kTableName)
      arg = 1;
    else if (c.iColumn == kGeometryColumn)
      arg = 2;
    else if (c.iColumn == kSearchFrame)
      arg = withColumn ? 3 : 2;
    if (arg == 0) continue;
    info->aConstraintUsage[i].argvIndex = arg;
    info->aConstraintUsage[i].omit = 1;
  }
  return SQLITE_OK;
}

int vsiDisconnect(sqlite3_vtab *table) {
  freeTable(reinterpret_cast<VirtualSpatialIndexTable *>(table));
  return SQLITE_OK;
}

int vsiOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
  auto *cursor = static_cast<VirtualSpatialIndexCursor *>(sqlite3_malloc(sizeof(VirtualSpatialIndexCursor)));
  if (cursor == nullptr) return SQLITE_ERROR;
  std::memset(cursor, 0, sizeof(*cursor));
  cursor->eof = 1;
  *out = &cursor->base;
  return SQLITE_OK;
}

int vsiClose(sqlite3_vtab_cursor *base) {
  auto *cursor = reinterpret_cast<VirtualSpatialIndexCursor *>(base);
  releaseRange(cursor);
  delete cursor->stmtKey;
  sqlite3_free(cursor);
  return SQLITE_OK;
}

int vsiFilter(sqlite3_vtab_cursor *base, int idxNum, const char *, int argc, sqlite3_value **argv) {
  auto *cursor = reinterpret_cast<VirtualSpatialIndexCursor *>(base);
  cursor->eof = 1;
  releaseRange(cursor);
  try {
    if (!startSearch(cursor, idxNum, argc, argv)) return SQLITE_OK;
  } catch (...) {
    return SQLITE_OK;
  }
  cursor->eof = 0;
  stepCursor(cursor);
  return SQLITE_OK;
}

int vsiNext(sqlite3_vtab_cursor *base) {
  stepCursor(reinterpret_cast<VirtualSpatialIndexCursor *>(base));
  return SQLITE_OK;
}

int vsiEof(sqlite3_vtab_cursor *base) { return reinterpret_cast<VirtualSpatialIndexCursor *>(base)->eof; }

int vsiColumn(sqlite3_vtab_cursor *, sqlite3_context *context, int) {
  sqlite3_result_null(context);
  return SQLITE_OK;
}

int vsiRowid(sqlite3_vtab_cursor *base, sqlite3_int64 *rowid) {
  *rowid = reinterpret_cast<VirtualSpatialIndexCursor *>(base)->pkid;
  return SQLITE_OK;
}

int vsiUpdate(sqlite3_vtab *, int, sqlite3_value **, sqlite3_int64 *) { return SQLITE_READONLY; }

int vsiNoop(sqlite3_vtab *) { return SQLITE_OK; }

sqlite3_module makeModule() {
  sqlite3_module m = {};
  m.iVersion = 1;
  m.xCreate = vsiCreate;
  m.xConnect = vsiCreate;
  m.xBestIndex = vsiBestIndex;
  m.xDisconnect = vsiDisconnect;
  m.xDestroy = vsiDisconnect;
  m.xOpen = vsiOpen;
  m.xClose = vsiClose;
  m.xFilter = vsiFilter;
  m.xNext = vsiNext;
  m.xEof = vsiEof;
  m.xColumn = vsiColumn;
  m.xRowid = vsiRowid;
  m.xUpdate = vsiUpdate;
  m.xBegin = vsiNoop;
  m.xSync = vsiNoop;
  m.xCommit = vsiNoop;
  m.xRollback = vsiNoop;
  return m;
}

const sqlite3_module kVirtualSpatialIndexModule = makeModule();

}  // namespace

int quorvex::VirtualSpatialIndexModuleInit(sqlite3 *db) {
  sqlite3_create_module_v2(db, "VirtualSpatialIndex", &kVirtualSpatialIndexModule, nullptr, nullptr);
  return 0;
}
