// The MbrCache module: the bounding rectangles of one geometry column held in memory, in
// pages of 32 blocks of 32 cells, loaded from the table on first use and kept current by
// the column's triggers, and loaded again after another connection has changed the database.
// A bare cache (one no column triggers write) is loaded again after any change its own
// connection may have made as well.
// Queries filter by rowid or by MBR filter BLOBs.
#include <sqlite3.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/module_reentry.hpp"
#include "quorvex/vtables/table_vtab.hpp"

using quorvex::vtables::declareTable;
using quorvex::vtables::dequotedArgument;
using quorvex::vtables::outOfMemory;
using quorvex::vtables::setError;

namespace {

constexpr uint32_t kAllUsed = 0xFFFFFFFFu;
constexpr sqlite3_int64 kNoMinRowid = INT64_MAX;
constexpr sqlite3_int64 kNoMaxRowid = INT64_MIN + 2;

inline uint32_t bitOf(int i) { return 0x80000000u >> i; }

struct Rect {
  double minx = DBL_MAX, miny = DBL_MAX, maxx = -DBL_MAX, maxy = -DBL_MAX;
  void widen(double x0, double y0, double x1, double y1) {
    if (x0 < minx) minx = x0;
    if (y0 < miny) miny = y0;
    if (x1 > maxx) maxx = x1;
    if (y1 > maxy) maxy = y1;
  }
  bool intersects(double x0, double y0, double x1, double y1) const {
    return x0 <= maxx && x1 >= minx && y0 <= maxy && y1 >= miny;
  }
};

struct Cell {
  sqlite3_int64 rowid = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
};

struct Block {
  uint32_t used = 0;
  Rect rect;
  Cell cells[32];
};

struct Page {
  uint32_t full = 0;
  Rect rect;
  Block blocks[32];
  sqlite3_int64 minRowid = kNoMinRowid;
  sqlite3_int64 maxRowid = kNoMaxRowid;
  Page *next = nullptr;

  bool hasRoom() const { return full != kAllUsed; }

  void recompute() {
    rect = Rect();
    minRowid = kNoMinRowid;
    maxRowid = kNoMaxRowid;
    for (int b = 0; b < 32; b++) {
      Block &block = blocks[b];
      block.rect = Rect();
      for (int c = 0; c < 32; c++) {
        if (!(block.used & bitOf(c))) continue;
        const Cell &cell = block.cells[c];
        block.rect.widen(cell.minx, cell.miny, cell.maxx, cell.maxy);
        rect.widen(cell.minx, cell.miny, cell.maxx, cell.maxy);
        if (cell.rowid < minRowid) minRowid = cell.rowid;
        if (cell.rowid > maxRowid) maxRowid = cell.rowid;
      }
    }
  }
};

struct CacheIndex {
  Page *first = nullptr;
  Page *last = nullptr;
  Page *current = nullptr;
  // The table and every cursor that walks the index hold it: one the table drops (a rollback,
  // another connection's commit) while a scan of another statement is still on its pages lives
  // until that scan lets go.
  int holders = 1;

  ~CacheIndex() {
    Page *p = first;
    while (p != nullptr) {
      Page *n = p->next;
      delete p;
      p = n;
    }
  }

  void insert(sqlite3_int64 rowid, double x0, double y0, double x1, double y1) {
    Page *page = current != nullptr && current->hasRoom() ? current : nullptr;
    if (page == nullptr) {
      for (Page *p = first; p != nullptr; p = p->next)
        if (p->hasRoom()) {
          page = p;
          break;
        }
    }
    if (page == nullptr) {
      page = new Page();
      if (last != nullptr)
        last->next = page;
      else
        first = page;
      last = page;
    }
    current = page;
    for (int b = 0; b < 32; b++) {
      if (page->full & bitOf(b)) continue;
      Block &block = page->blocks[b];
      for (int c = 0; c < 32; c++) {
        if (block.used & bitOf(c)) continue;
        block.cells[c] = {rowid, x0, y0, x1, y1};
        block.used |= bitOf(c);
        block.rect.widen(x0, y0, x1, y1);
        page->rect.widen(x0, y0, x1, y1);
        if (block.used == kAllUsed) page->full |= bitOf(b);
        if (rowid < page->minRowid) page->minRowid = rowid;
        if (rowid > page->maxRowid) page->maxRowid = rowid;
        return;
      }
    }
  }

  bool find(sqlite3_int64 rowid, Page *&page, int &block, int &cell) const {
    for (Page *p = first; p != nullptr; p = p->next) {
      if (p->minRowid > rowid || p->maxRowid < rowid) continue;
      for (int b = 0; b < 32; b++)
        for (int c = 0; c < 32; c++)
          if ((p->blocks[b].used & bitOf(c)) && p->blocks[b].cells[c].rowid == rowid) {
            page = p;
            block = b;
            cell = c;
            return true;
          }
    }
    return false;
  }

  void remove(sqlite3_int64 rowid) {
    Page *p;
    int b, c;
    if (!find(rowid, p, b, c)) return;
    p->blocks[b].used &= ~bitOf(c);
    p->full &= ~bitOf(b);
    p->recompute();
  }

  // False when the rowid is not cached.
  bool update(sqlite3_int64 rowid, double x0, double y0, double x1, double y1) {
    Page *p;
    int b, c;
    if (!find(rowid, p, b, c)) return false;
    p->blocks[b].cells[c] = {rowid, x0, y0, x1, y1};
    p->recompute();
    return true;
  }
};

void holdIndex(CacheIndex *index) {
  if (index != nullptr) index->holders++;
}

void releaseIndex(CacheIndex *index) {
  if (index != nullptr && --index->holders == 0) delete index;
}

struct MbrCacheTable {
  sqlite3_vtab base;
  sqlite3 *db;
  CacheIndex *cache;    // held by the table
  std::string *schema;  // the database the table is stored in, which holds its base table
  std::string *table;
  std::string *column;
  bool invalid;
  sqlite3_stmt *dataVersion;  // PRAGMA data_version of the schema, prepared on first use
  sqlite3_int64 loadedVersion;
  // Whether the column's triggers (CreateMbrCache) or other writes through the table keep the
  // cache, or nothing does (a bare "CREATE VIRTUAL TABLE ... USING MbrCache(t, c)" that is only
  // read). A bare cache also keeps what the connection had done when it was loaded.
  bool maintained;
  sqlite3_int64 loadedChanges;    // sqlite3_total_changes64
  unsigned loadedFileVersion;     // SQLITE_FCNTL_DATA_VERSION: moves with this connection's commits too
  bool loadedInWriteTransaction;  // a rollback may still undo what it read
};

// One mbr equality: a filter BLOB's mode letter and rectangle, or 'T' with a text.
struct MbrTest {
  int mode = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  std::string text;
};

struct MbrCacheCursor {
  sqlite3_vtab_cursor base;
  bool eof;
  CacheIndex *walked;  // the index the scan walks, held by the cursor
  Page *page;
  int block;
  int cell;
  const Cell *current;
  int strategy;
  std::vector<MbrTest> *tests;  // every mbr equality of the plan; a cell must pass them all
};

std::string quotedName(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The schema's data version, which changes when another connection commits to it; -1 when it
// cannot be read.
sqlite3_int64 dataVersion(MbrCacheTable *t) {
  if (t->dataVersion == nullptr) {
    const std::string sql = "PRAGMA " + quotedName(*t->schema) + ".data_version";
    if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &t->dataVersion, nullptr) != SQLITE_OK) {
      sqlite3_finalize(t->dataVersion);
      t->dataVersion = nullptr;
      return -1;
    }
  }
  sqlite3_int64 v = sqlite3_step(t->dataVersion) == SQLITE_ROW ? sqlite3_column_int64(t->dataVersion, 0) : -1;
  sqlite3_reset(t->dataVersion);
  return v;
}

// The table lets go of its index; the next use loads it again.
void dropCache(MbrCacheTable *t) {
  releaseIndex(t->cache);
  t->cache = nullptr;
}

unsigned fileVersion(MbrCacheTable *t) {
  unsigned v = 0;
  if (sqlite3_file_control(t->db, t->schema->c_str(), SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK) return 0;
  return v;
}

// A cache loaded before another connection's commit no longer holds the table's rows: drop
// it, so that the next use loads it again. A bare cache hears of no write at all: it is dropped
// as well when its own connection has written anything since (sqlite3_total_changes64 counts
// every row written, REPLACE's and the triggers' included), committed anything (incremental
// BLOB writes count no change), or when it was loaded inside a write transaction, which a
// ROLLBACK or ROLLBACK TO may have undone since: such a load serves one statement.
void dropIfChangedElsewhere(MbrCacheTable *t) {
  if (t->cache == nullptr) return;
  if (dataVersion(t) != t->loadedVersion) {
    dropCache(t);
    return;
  }
  if (t->maintained) return;
  if (t->loadedInWriteTransaction || sqlite3_total_changes64(t->db) != t->loadedChanges ||
      fileVersion(t) != t->loadedFileVersion)
    dropCache(t);
}

// True when the schema holds the three triggers that write the column's cache.
// Whether the column's own three triggers write the cache (all); SQLITE_NOMEM when memory ran
// out on the way (a nested statement can then have reset the schema the caller stands on), else
// SQLITE_OK, a failed look-up reading as not written.
int writtenByTriggers(sqlite3 *db, const std::string &schema, const std::string &table, const std::string &column,
                      bool &all) {
  all = false;
  const std::string sql = "SELECT count(*) FROM " + quotedName(schema) +
                          ".sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = lower(?1) AND lower(name) IN "
                          "(lower(?2), lower(?3), lower(?4))";
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return outOfMemory(rc) ? SQLITE_NOMEM : SQLITE_OK;
  }
  const std::string suffix = table + "_" + column;
  const std::string names[3] = {"gci_" + suffix, "gcu_" + suffix, "gcd_" + suffix};
  rc = sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  for (int i = 0; i < 3 && rc == SQLITE_OK; i++)
    rc = sqlite3_bind_text(stmt, i + 2, names[i].c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  all = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 3;
  const int finalized = sqlite3_finalize(stmt);
  return outOfMemory(rc) || outOfMemory(finalized) ? SQLITE_NOMEM : SQLITE_OK;
}

// Loads the cache from the base table. A failure to read it is logged and leaves the cache
// absent; a read that leads back to this table (a base "table" that is a view over its own
// cache) is an error of the table as well.
int loadCache(MbrCacheTable *t) {
  if (t->cache != nullptr || t->invalid) return SQLITE_OK;
  quorvex::faultPoint("module");
  quorvex::ModuleReentry reentry(t->db);
  if (reentry.tooDeep()) {
    setError(&t->base, quorvex::ModuleReentry::message("MbrCache"));
    return SQLITE_ERROR;
  }
  std::string c = quotedName(*t->column);
  std::string sql = "SELECT ROWID, MbrMinX(" + c + "), MbrMinY(" + c + "), MbrMaxX(" + c + "), MbrMaxY(" + c +
                    ") FROM " + quotedName(*t->schema) + "." + quotedName(*t->table);
  sqlite3_stmt *stmt = nullptr;
  const int prepared = sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr);
  if (prepared != SQLITE_OK) {
    sqlite3_finalize(stmt);
    // Out of memory is no state of the table: it ends the statement.
    if (outOfMemory(prepared)) return SQLITE_NOMEM;
    quorvex::logMessage("cache SQL error: %s\n", sqlite3_errmsg(t->db));
    return SQLITE_OK;
  }
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owned(stmt, sqlite3_finalize);
  auto cache = std::make_unique<CacheIndex>();
  const sqlite3_int64 version = dataVersion(t);
  const sqlite3_int64 changes = sqlite3_total_changes64(t->db);
  const unsigned file = fileVersion(t);
  const bool writing = sqlite3_txn_state(t->db, t->schema->c_str()) == SQLITE_TXN_WRITE;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER || sqlite3_column_type(stmt, 1) != SQLITE_FLOAT) continue;
    cache->insert(sqlite3_column_int64(stmt, 0), sqlite3_column_double(stmt, 1), sqlite3_column_double(stmt, 2),
                  sqlite3_column_double(stmt, 3), sqlite3_column_double(stmt, 4));
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("sqlite3_step() error: %s\n", sqlite3_errmsg(t->db));
    setError(&t->base, sqlite3_mprintf("[MbrCache module] %s", sqlite3_errmsg(t->db)));
    return rc;
  }
  t->cache = cache.release();
  t->loadedVersion = version;
  t->loadedChanges = changes;
  t->loadedFileVersion = file;
  t->loadedInWriteTransaction = writing;
  return SQLITE_OK;
}

void freeTable(MbrCacheTable *t) {
  sqlite3_finalize(t->dataVersion);
  releaseIndex(t->cache);
  delete t->schema;
  delete t->table;
  delete t->column;
  sqlite3_free(t);
}

// The kind of schema object the base name names in the table's schema: "table", "view", ...,
// or empty when there is none; false when the schema cannot be read.
bool baseObjectType(sqlite3 *db, const std::string &schema, const std::string &name, std::string &type,
                    std::string &message, int &rc) {
  const std::string sql = "SELECT type FROM " + quotedName(schema) +
                          ".sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE";
  sqlite3_stmt *stmt = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return false;
  }
  rc = sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  const unsigned char *text = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
  // A type SQLite cannot hand over is out of memory.
  if (rc == SQLITE_ROW && text == nullptr) rc = SQLITE_NOMEM;
  type = text != nullptr ? reinterpret_cast<const char *>(text) : "";
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) message = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  const bool read = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (read) rc = SQLITE_OK;
  return read;
}

// A new cache must stand over a table that has the column; one already stored whose base has
// gone since is connected as invalid (it answers nothing), so that it can still be dropped.
int mbrInit(sqlite3 *db, int argc, const char *const *argv, sqlite3_vtab **out, char **err, bool creating) {
  *out = nullptr;
  MbrCacheTable *t = static_cast<MbrCacheTable *>(sqlite3_malloc(sizeof(MbrCacheTable)));
  if (t == nullptr) return SQLITE_NOMEM;
  std::memset(t, 0, sizeof *t);
  t->db = db;
  if (argc != 5) {
    sqlite3_free(t);
    *err = sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: illegal arg list {table_name, geo_column_name}");
    return SQLITE_ERROR;
  }
  try {
    quorvex::faultPoint("module");
    std::string vtable = dequotedArgument(argv[2]);
    t->schema = new std::string(argv[1] != nullptr ? argv[1] : "main");
    t->table = new std::string(dequotedArgument(argv[3]));
    t->column = new std::string(dequotedArgument(argv[4]));
    std::string pragma = "PRAGMA " + quotedName(*t->schema) + ".table_info(" + quotedName(*t->table) + ")";
    char **results = nullptr;
    int rows = 0, columns = 0;
    bool found = false;
    char *pragmaError = nullptr;
    const int pragmaRc = sqlite3_get_table(db, pragma.c_str(), &results, &rows, &columns, &pragmaError);
    if (outOfMemory(pragmaRc)) {
      sqlite3_free(pragmaError);
      freeTable(t);
      return SQLITE_NOMEM;
    }
    if (pragmaRc != SQLITE_OK && pragmaError != nullptr) {
      // A base "table" whose columns cannot be read (a view that leads back to this table, a
      // damaged schema) is an error, unlike a missing one.
      *err = sqlite3_mprintf("[MbrCache module] %s", pragmaError);
      sqlite3_free(pragmaError);
      freeTable(t);
      return SQLITE_ERROR;
    }
    sqlite3_free(pragmaError);
    if (pragmaRc == SQLITE_OK)
      for (int i = 1; i <= rows && columns >= 2; i++)
        if (results[i * columns + 1] != nullptr && sqlite3_stricmp(results[i * columns + 1], t->column->c_str()) == 0)
          found = true;
    t->invalid = pragmaRc != SQLITE_OK || rows < 2 || !found;
    sqlite3_free_table(results);
    if (!t->invalid) {
      bool written = false;
      if (writtenByTriggers(db, *t->schema, *t->table, *t->column, written) != SQLITE_OK) {
        freeTable(t);
        return SQLITE_NOMEM;
      }
      t->maintained = written;
    }
    if (creating) {
      std::string type, message;
      const char *reason = nullptr;
      int rc = SQLITE_OK;
      if (!baseObjectType(db, *t->schema, *t->table, type, message, rc) && outOfMemory(rc)) {
        freeTable(t);
        return SQLITE_NOMEM;
      }
      if (rc != SQLITE_OK)
        *err = sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: %s", message.c_str());
      else if (type.empty())
        reason = "there is no table \"%s\"";
      else if (type != "table")
        reason = "\"%s\" is a view, not a table";
      else if (!found)
        *err = sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: table \"%s\" has no column \"%s\"", t->table->c_str(),
                               t->column->c_str());
      if (reason != nullptr) {
        const std::string format = std::string("[MbrCache module] CREATE VIRTUAL: ") + reason;
        *err = sqlite3_mprintf(format.c_str(), t->table->c_str());
      }
      if (*err != nullptr || rc != SQLITE_OK || reason != nullptr || (!type.empty() && !found)) {
        freeTable(t);
        return *err != nullptr ? SQLITE_ERROR : SQLITE_NOMEM;
      }
    }
    std::string declare = "CREATE TABLE " + quotedName(vtable) + " (rowid INTEGER, mbr BLOB)";
    const int rc = declareTable(db, declare, err, [&] {
      return t->invalid
                 ? sqlite3_mprintf("[MbrCache module] cannot build the VirtualTable\n")
                 : sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: invalid SQL statement \"%s\"", declare.c_str());
    });
    if (rc != SQLITE_OK) {
      freeTable(t);
      return rc;
    }
    // Its writes come from the column's own triggers, which must keep working under
    // "PRAGMA trusted_schema = OFF".
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  } catch (...) {
    freeTable(t);
    throw;
  }
  *out = &t->base;
  return SQLITE_OK;
}

int mbrCreate(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
  return mbrInit(db, argc, argv, out, err, true);
}

int mbrConnect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
  return mbrInit(db, argc, argv, out, err, false);
}

int mbrDisconnect(sqlite3_vtab *vtab) {
  freeTable(reinterpret_cast<MbrCacheTable *>(vtab));
  return SQLITE_OK;
}

bool isRowidColumn(int column) { return column == 0 || column == -1; }

// Equalities on mbr are a filter search (idxNum 2; a filter BLOB selects by its rectangle, a
// text the rows whose mbr text it is; with several, a row must pass every one); otherwise an
// equality on the rowid is a lookup (idxNum 1); otherwise a full scan (idxNum 0). The mbr
// equalities are the module's own tests and are never checked by SQLite; the rowid equality is
// checked by SQLite again, so that a value that is no integer (which the lookup answers with a
// scan) meets SQLite's own comparison. Every other constraint (ranges, IN lists SQLite walks
// itself, LIMIT and OFFSET) is left to SQLite on the rows the plan gives.
int mbrBestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
  int rowidAt = -1, mbrCount = 0;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (isRowidColumn(c.iColumn) && rowidAt < 0) {
      rowidAt = i;
    } else if (c.iColumn == 1) {
      info->aConstraintUsage[i].argvIndex = ++mbrCount;
      info->aConstraintUsage[i].omit = 1;
    }
  }
  if (mbrCount > 0) {
    info->idxNum = 2;
    info->estimatedCost = 10.0;
  } else if (rowidAt >= 0) {
    info->idxNum = 1;
    info->estimatedCost = 1.0;
    info->estimatedRows = 1;
    info->aConstraintUsage[rowidAt].argvIndex = 1;
  } else {
    info->idxNum = 0;
    info->estimatedCost = 1e6;
  }
  return SQLITE_OK;
}

int mbrOpen(sqlite3_vtab *vtab, sqlite3_vtab_cursor **out) {
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(vtab);
  MbrCacheCursor *c = static_cast<MbrCacheCursor *>(sqlite3_malloc(sizeof(MbrCacheCursor)));
  if (c == nullptr) return SQLITE_NOMEM;
  std::memset(c, 0, sizeof *c);
  c->base.pVtab = vtab;
  const auto discard = [c] {
    delete c->tests;
    sqlite3_free(c);
  };
  int rc;
  try {
    c->tests = new std::vector<MbrTest>();
    if (!t->invalid) dropIfChangedElsewhere(t);
    rc = loadCache(t);
  } catch (...) {
    discard();
    throw;
  }
  if (rc != SQLITE_OK) {
    discard();
    return rc;
  }
  c->eof = true;
  *out = &c->base;
  return SQLITE_OK;
}

int mbrClose(sqlite3_vtab_cursor *cursor) {
  releaseIndex(reinterpret_cast<MbrCacheCursor *>(cursor)->walked);
  delete reinterpret_cast<MbrCacheCursor *>(cursor)->tests;
  sqlite3_free(cursor);
  return SQLITE_OK;
}

// The mbr column's value: the cell's rectangle as polygon text.
char *mbrText(const Cell &cell) {
  return sqlite3_mprintf("POLYGON((%1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f))", cell.minx,
                         cell.miny, cell.maxx, cell.miny, cell.maxx, cell.maxy, cell.minx, cell.maxy, cell.minx,
                         cell.miny);
}

bool passes(const MbrTest &f, const Cell &cell) {
  switch (f.mode) {
    case 'T': {
      // A text that cannot be made is out of memory, never a text that differs.
      char *text = mbrText(cell);
      if (text == nullptr) throw std::bad_alloc();
      const bool same = f.text == text;
      sqlite3_free(text);
      return same;
    }
    case 'O': return f.minx <= cell.maxx && f.maxx >= cell.minx && f.miny <= cell.maxy && f.maxy >= cell.miny;
    case 'M': return cell.minx <= f.minx && cell.maxx >= f.maxx && cell.miny <= f.miny && cell.maxy >= f.maxy;
    case 'J': return f.minx <= cell.minx && f.maxx >= cell.maxx && f.miny <= cell.miny && f.maxy >= cell.maxy;
    default: return false;
  }
}

bool cellMatches(const MbrCacheCursor *c, const Cell &cell) {
  for (const MbrTest &f : *c->tests)
    if (!passes(f, cell)) return false;
  return true;
}

// Every filter's rectangle meets each cell that the filter passes (within, contains and
// intersects all imply that), so a page or block that misses one holds no match.
bool mayHoldMatches(const MbrCacheCursor *c, const Rect &r) {
  for (const MbrTest &f : *c->tests)
    if (f.mode != 'T' && !r.intersects(f.minx, f.miny, f.maxx, f.maxy)) return false;
  return true;
}

// Moves to the next used (filtered: matching) cell after the current one.
void advance(MbrCacheCursor *c, bool filtered) {
  Page *page = c->page;
  int b = c->block, k = c->cell;
  if (c->current != nullptr) k++;
  while (page != nullptr) {
    if (!filtered || mayHoldMatches(c, page->rect)) {
      for (; b < 32; b++, k = 0) {
        Block &block = page->blocks[b];
        if (block.used == 0) continue;
        if (filtered && !mayHoldMatches(c, block.rect)) continue;
        for (; k < 32; k++) {
          if (!(block.used & bitOf(k))) continue;
          if (filtered && !cellMatches(c, block.cells[k])) continue;
          c->page = page;
          c->block = b;
          c->cell = k;
          c->current = &block.cells[k];
          return;
        }
      }
    }
    page = page->next;
    b = 0;
    k = 0;
  }
  c->current = nullptr;
  c->eof = true;
}

// One mbr equality's value as a test: a text compares with the mbr text as SQLite would; a
// filter BLOB of mode J, M or O selects by its rectangle; anything else passes nothing.
MbrTest readTest(sqlite3_value *v) {
  MbrTest f;
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    // A text SQLite cannot hand over is out of memory, never a text to compare.
    const unsigned char *text = sqlite3_value_text(v);
    if (text == nullptr) throw std::bad_alloc();
    f.mode = 'T';
    f.text = reinterpret_cast<const char *>(text);
  } else if (sqlite3_value_type(v) == SQLITE_BLOB) {
    int mode = 0;
    const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_value_blob(v));
    if (veskParseFilterMbr(blob, sqlite3_value_bytes(v), &f.minx, &f.miny, &f.maxx, &f.maxy, &mode) &&
        (mode == 'J' || mode == 'M' || mode == 'O'))
      f.mode = mode;
  }
  return f;
}

int mbrFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(cursor->pVtab);
  c->current = nullptr;
  c->block = 0;
  c->cell = 0;
  c->eof = false;
  c->strategy = idxNum;
  c->page = nullptr;
  releaseIndex(c->walked);
  c->walked = nullptr;
  // A rollback since the cursor opened dropped the cache: the inner side of a join, filtered
  // again for every outer row, reads the table as it now is rather than nothing.
  try {
    const int rc = loadCache(t);
    if (rc != SQLITE_OK) {
      c->eof = true;
      return rc;
    }
  } catch (...) {
    c->eof = true;
    throw;
  }
  if (t->invalid || t->cache == nullptr) {
    c->eof = true;
    return SQLITE_OK;
  }
  c->walked = t->cache;
  holdIndex(c->walked);
  c->page = c->walked->first;
  if (idxNum == 0) {
    advance(c, false);
  } else if (idxNum == 1 && argc >= 1) {
    Page *p;
    int b, k;
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
      // 2.0 or '2' may equal a rowid as SQLite compares: scan, and SQLite keeps the equal ones.
      c->strategy = 0;
      advance(c, false);
    } else if (c->walked->find(sqlite3_value_int64(argv[0]), p, b, k)) {
      c->page = p;
      c->block = b;
      c->cell = k;
      c->current = &p->blocks[b].cells[k];
    } else {
      c->eof = true;
    }
  } else if (idxNum == 2 && argc >= 1) {
    try {
      c->tests->clear();
      for (int i = 0; i < argc; i++) c->tests->push_back(readTest(argv[i]));
      advance(c, true);
    } catch (...) {
      c->eof = true;
      throw;
    }
  } else {
    c->eof = true;
  }
  return SQLITE_OK;
}

int mbrNext(sqlite3_vtab_cursor *cursor) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  if (c->eof) return SQLITE_OK;
  try {
    if (c->strategy == 0)
      advance(c, false);
    else if (c->strategy == 2)
      advance(c, true);
    else
      c->eof = true;
  } catch (...) {
    c->eof = true;
    throw;
  }
  return SQLITE_OK;
}

int mbrEof(sqlite3_vtab_cursor *cursor) { return reinterpret_cast<MbrCacheCursor *>(cursor)->eof ? 1 : 0; }

int mbrColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  if (c->current == nullptr) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  const Cell &cell = *c->current;
  if (column == 0) {
    sqlite3_result_int64(context, cell.rowid);
  } else if (column == 1) {
    char *text = mbrText(cell);
    if (text == nullptr) return SQLITE_NOMEM;
    sqlite3_result_text(context, text, -1, sqlite3_free);
  } else {
    sqlite3_result_null(context);
  }
  return SQLITE_OK;
}

int mbrRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  *rowid = c->current ? c->current->rowid : 0;
  return SQLITE_OK;
}

bool readFilter(sqlite3_value *v, double &x0, double &y0, double &x1, double &y1) {
  if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
  int mode = 0;
  const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_value_blob(v));
  return veskParseFilterMbr(blob, sqlite3_value_bytes(v), &x0, &y0, &x1, &y1, &mode) && mode == 'Y';
}

int mbrUpdate(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite3_int64 *) {
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(vtab);
  if (t->invalid) return SQLITE_OK;
  // A cache written through itself holds what its writer gives it, as the column's triggers
  // keep theirs: from now on only another connection's commit or a rollback reloads it.
  t->maintained = true;
  const int rc = loadCache(t);
  if (rc != SQLITE_OK) return rc;
  if (t->cache == nullptr) return SQLITE_OK;
  double x0, y0, x1, y1;
  if (argc == 1) {
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
    t->cache->remove(sqlite3_value_int64(argv[0]));
    return SQLITE_OK;
  }
  if (argc != 4) return SQLITE_MISMATCH;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || !readFilter(argv[3], x0, y0, x1, y1)) return SQLITE_MISMATCH;
    // A rowid that is cached already keeps its first rectangle, unless the insert runs under
    // REPLACE (the column's triggers delete the rowid before they insert it).
    sqlite3_int64 rowid = sqlite3_value_int64(argv[2]);
    Page *p;
    int b, k;
    if (!t->cache->find(rowid, p, b, k))
      t->cache->insert(rowid, x0, y0, x1, y1);
    else if (sqlite3_vtab_on_conflict(t->db) == SQLITE_REPLACE)
      t->cache->update(rowid, x0, y0, x1, y1);
    return SQLITE_OK;
  }
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || !readFilter(argv[3], x0, y0, x1, y1)) return SQLITE_MISMATCH;
  t->cache->update(sqlite3_value_int64(argv[0]), x0, y0, x1, y1);
  return SQLITE_OK;
}

// A write transaction sees what other connections committed before it began.
int mbrBegin(sqlite3_vtab *vtab) {
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(vtab);
  if (!t->invalid) dropIfChangedElsewhere(t);
  return SQLITE_OK;
}

// A rolled-back transaction or statement may have undone rows whose rectangles the cache
// already holds: drop it, so that the next use reads the table as it now is. A scan still open
// in another statement finishes on the pages it walks.
int mbrRollback(sqlite3_vtab *vtab) {
  dropCache(reinterpret_cast<MbrCacheTable *>(vtab));
  return SQLITE_OK;
}
int mbrSavepoint(sqlite3_vtab *, int) { return SQLITE_OK; }
int mbrRollbackTo(sqlite3_vtab *vtab, int) { return mbrRollback(vtab); }

// The callbacks, each of which answers what its code throws as moduleOf says.
struct MbrCacheCallbacks {
  static constexpr auto create = mbrCreate, connect = mbrConnect;
  static constexpr auto bestIndex = mbrBestIndex;
  static constexpr auto disconnect = mbrDisconnect;
  static constexpr auto open = mbrOpen;
  static constexpr auto close = mbrClose;
  static constexpr auto filter = mbrFilter;
  static constexpr auto next = mbrNext;
  static constexpr auto eof = mbrEof;
  static constexpr auto column = mbrColumn;
  static constexpr auto rowid = mbrRowid;
  static constexpr auto update = mbrUpdate;
  static constexpr auto begin = mbrBegin, rollback = mbrRollback;
  static constexpr auto savepoint = mbrSavepoint, release = mbrSavepoint, rollbackTo = mbrRollbackTo;
};

constexpr sqlite3_module kMbrCacheModule = quorvex::moduleOf<MbrCacheCallbacks>();

}  // namespace

int quorvex::MbrCacheModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "MbrCache", &kMbrCacheModule, nullptr, nullptr);
}
