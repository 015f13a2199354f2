// The MbrCache module: the bounding rectangles of one geometry column held in memory, in
// pages of 32 blocks of 32 cells, loaded from the table on first use and kept current by
// the column's triggers. Queries filter by rowid or by an MBR filter BLOB.
#include <sqlite3.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/module_reentry.hpp"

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

struct MbrCacheTable {
  sqlite3_vtab base;
  sqlite3 *db;
  CacheIndex *cache;
  std::string *schema;  // the database the table is stored in, which holds its base table
  std::string *table;
  std::string *column;
  bool invalid;
};

struct MbrCacheCursor {
  sqlite3_vtab_cursor base;
  bool eof;
  Page *page;
  int block;
  int cell;
  const Cell *current;
  int strategy;
  double minx, miny, maxx, maxy;
  int mode;    // the filter's letter, or 'T' for an equality with a text
  char *text;  // that text (sqlite3_malloc)
};

std::string quotedName(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string dequoted(const char *arg) {
  char *d = veskDequotedSql(arg);
  if (d == nullptr) return arg != nullptr ? arg : "";
  std::string out = d;
  std::free(d);
  return out;
}

// Loads the cache from the base table. A failure to read it is logged and leaves the cache
// absent; a read that leads back to this table (a base "table" that is a view over its own
// cache) is an error of the table as well.
int loadCache(MbrCacheTable *t) {
  if (t->cache != nullptr || t->invalid) return SQLITE_OK;
  quorvex::ModuleReentry reentry(t->db);
  if (reentry.tooDeep()) {
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = quorvex::ModuleReentry::message("MbrCache");
    return SQLITE_ERROR;
  }
  std::string c = quotedName(*t->column);
  std::string sql = "SELECT ROWID, MbrMinX(" + c + "), MbrMinY(" + c + "), MbrMaxX(" + c + "), MbrMaxY(" + c +
                    ") FROM " + quotedName(*t->schema) + "." + quotedName(*t->table);
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(t->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("cache SQL error: %s\n", sqlite3_errmsg(t->db));
    return SQLITE_OK;
  }
  auto cache = std::make_unique<CacheIndex>();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER || sqlite3_column_type(stmt, 1) != SQLITE_FLOAT) continue;
    cache->insert(sqlite3_column_int64(stmt, 0), sqlite3_column_double(stmt, 1), sqlite3_column_double(stmt, 2),
                  sqlite3_column_double(stmt, 3), sqlite3_column_double(stmt, 4));
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("sqlite3_step() error: %s\n", sqlite3_errmsg(t->db));
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = sqlite3_mprintf("[MbrCache module] %s", sqlite3_errmsg(t->db));
    sqlite3_finalize(stmt);
    return rc;
  }
  sqlite3_finalize(stmt);
  t->cache = cache.release();
  return SQLITE_OK;
}

void freeTable(MbrCacheTable *t) {
  delete t->cache;
  delete t->schema;
  delete t->table;
  delete t->column;
  sqlite3_free(t);
}

int mbrCreate(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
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
    std::string vtable = dequoted(argv[2]);
    t->schema = new std::string(argv[1] != nullptr ? argv[1] : "main");
    t->table = new std::string(dequoted(argv[3]));
    t->column = new std::string(dequoted(argv[4]));
    std::string pragma = "PRAGMA " + quotedName(*t->schema) + ".table_info(" + quotedName(*t->table) + ")";
    char **results = nullptr;
    int rows = 0, columns = 0;
    bool found = false;
    char *pragmaError = nullptr;
    const int pragmaRc = sqlite3_get_table(db, pragma.c_str(), &results, &rows, &columns, &pragmaError);
    if (pragmaRc != SQLITE_OK && pragmaError != nullptr) {
      // A base "table" whose columns cannot be read (a view that leads back to this table, a
      // damaged schema) is an error, unlike a missing one.
      *err = sqlite3_mprintf("[MbrCache module] %s", pragmaError);
      sqlite3_free(pragmaError);
      freeTable(t);
      return SQLITE_ERROR;
    }
    sqlite3_free(pragmaError);
    if (pragmaRc != SQLITE_OK || rows < 2) {
      t->invalid = true;
    } else {
      for (int i = 1; i <= rows && columns >= 2; i++)
        if (results[i * columns + 1] != nullptr && sqlite3_stricmp(results[i * columns + 1], t->column->c_str()) == 0)
          found = true;
      t->invalid = !found;
    }
    sqlite3_free_table(results);
    std::string declare = "CREATE TABLE " + quotedName(vtable) + " (rowid INTEGER, mbr BLOB)";
    if (sqlite3_declare_vtab(db, declare.c_str()) != SQLITE_OK) {
      *err = t->invalid
                 ? sqlite3_mprintf("[MbrCache module] cannot build the VirtualTable\n")
                 : sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: invalid SQL statement \"%s\"", declare.c_str());
      freeTable(t);
      return SQLITE_ERROR;
    }
    // Its writes come from the column's own triggers, which must keep working under
    // "PRAGMA trusted_schema = OFF".
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  } catch (...) {
    freeTable(t);
    return SQLITE_NOMEM;
  }
  *out = &t->base;
  return SQLITE_OK;
}

int mbrDisconnect(sqlite3_vtab *vtab) {
  freeTable(reinterpret_cast<MbrCacheTable *>(vtab));
  return SQLITE_OK;
}

bool isRowidColumn(int column) { return column == 0 || column == -1; }

// An equality on mbr is a filter search (idxNum 2; a filter BLOB selects by its rectangle, a
// text the rows whose mbr text it is); otherwise an equality on the rowid is a lookup (idxNum
// 1); otherwise a full scan (idxNum 0). The mbr equality is the module's own test and is never
// checked by SQLite; the rowid equality is checked by SQLite
// again, so that a value that is no integer (which the lookup answers with a scan) meets
// SQLite's own comparison. Every other constraint (ranges, IN lists SQLite walks itself,
// LIMIT and OFFSET) is left to SQLite on the rows the plan gives.
int mbrBestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
  int rowidAt = -1, mbrAt = -1;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (isRowidColumn(c.iColumn) && rowidAt < 0)
      rowidAt = i;
    else if (c.iColumn == 1 && mbrAt < 0)
      mbrAt = i;
  }
  if (mbrAt >= 0) {
    info->idxNum = 2;
    info->aConstraintUsage[mbrAt].argvIndex = 1;
    info->aConstraintUsage[mbrAt].omit = 1;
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
  if (c == nullptr) return SQLITE_ERROR;
  std::memset(c, 0, sizeof *c);
  c->base.pVtab = vtab;
  int rc;
  try {
    rc = loadCache(t);
  } catch (...) {
    rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK) {
    sqlite3_free(c);
    return rc;
  }
  c->eof = t->invalid || t->cache == nullptr;
  c->page = t->cache ? t->cache->first : nullptr;
  *out = &c->base;
  return SQLITE_OK;
}

int mbrClose(sqlite3_vtab_cursor *cursor) {
  sqlite3_free(reinterpret_cast<MbrCacheCursor *>(cursor)->text);
  sqlite3_free(cursor);
  return SQLITE_OK;
}

// The mbr column's value: the cell's rectangle as polygon text.
char *mbrText(const Cell &cell) {
  return sqlite3_mprintf("POLYGON((%1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f))", cell.minx,
                         cell.miny, cell.maxx, cell.miny, cell.maxx, cell.maxy, cell.minx, cell.maxy, cell.minx,
                         cell.miny);
}

bool cellMatches(const MbrCacheCursor *c, const Cell &cell) {
  switch (c->mode) {
    case 'T': {
      char *text = mbrText(cell);
      const bool same = text != nullptr && std::strcmp(text, c->text) == 0;
      sqlite3_free(text);
      return same;
    }
    case 'O': return c->minx <= cell.maxx && c->maxx >= cell.minx && c->miny <= cell.maxy && c->maxy >= cell.miny;
    case 'M': return cell.minx <= c->minx && cell.maxx >= c->maxx && cell.miny <= c->miny && cell.maxy >= c->maxy;
    case 'J': return c->minx <= cell.minx && c->maxx >= cell.maxx && c->miny <= cell.miny && c->maxy >= cell.maxy;
    default: return false;
  }
}

// Moves to the next used (filtered: matching) cell after the current one.
void advance(MbrCacheCursor *c, bool filtered) {
  Page *page = c->page;
  int b = c->block, k = c->cell;
  if (c->current != nullptr) k++;
  const bool spatial = filtered && c->mode != 'T';  // a text equality has no rectangle
  while (page != nullptr) {
    if (!spatial || page->rect.intersects(c->minx, c->miny, c->maxx, c->maxy)) {
      for (; b < 32; b++, k = 0) {
        Block &block = page->blocks[b];
        if (block.used == 0) continue;
        if (spatial && !block.rect.intersects(c->minx, c->miny, c->maxx, c->maxy)) continue;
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

int mbrFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(cursor->pVtab);
  c->current = nullptr;
  c->block = 0;
  c->cell = 0;
  c->eof = false;
  c->strategy = idxNum;
  if (t->invalid || t->cache == nullptr) {
    c->eof = true;
    return SQLITE_OK;
  }
  c->page = t->cache->first;
  if (idxNum == 0) {
    advance(c, false);
  } else if (idxNum == 1 && argc >= 1) {
    Page *p;
    int b, k;
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
      // 2.0 or '2' may equal a rowid as SQLite compares: scan, and SQLite keeps the equal ones.
      c->strategy = 0;
      advance(c, false);
    } else if (t->cache->find(sqlite3_value_int64(argv[0]), p, b, k)) {
      c->page = p;
      c->block = b;
      c->cell = k;
      c->current = &p->blocks[b].cells[k];
    } else {
      c->eof = true;
    }
  } else if (idxNum == 2 && argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    // Not a filter: the rows whose mbr text is that text, as SQLite's own equality gives them.
    sqlite3_free(c->text);
    c->text = sqlite3_mprintf("%s", reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    if (c->text == nullptr) {
      c->eof = true;
      return SQLITE_NOMEM;
    }
    c->mode = 'T';
    advance(c, true);
  } else if (idxNum == 2 && argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
    int mode = 0;
    const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    if (veskParseFilterMbr(blob, sqlite3_value_bytes(argv[0]), &c->minx, &c->miny, &c->maxx, &c->maxy, &mode) &&
        (mode == 'J' || mode == 'M' || mode == 'O')) {
      c->mode = mode;
      advance(c, true);
    } else {
      c->eof = true;
    }
  } else {
    c->eof = true;
  }
  return SQLITE_OK;
}

int mbrNext(sqlite3_vtab_cursor *cursor) {
  MbrCacheCursor *c = reinterpret_cast<MbrCacheCursor *>(cursor);
  if (c->eof) return SQLITE_OK;
  if (c->strategy == 0)
    advance(c, false);
  else if (c->strategy == 2)
    advance(c, true);
  else
    c->eof = true;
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
  try {
    const int rc = loadCache(t);
    if (rc != SQLITE_OK) return rc;
  } catch (...) {
    return SQLITE_NOMEM;
  }
  if (t->cache == nullptr) return SQLITE_OK;
  double x0, y0, x1, y1;
  try {
    if (argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      t->cache->remove(sqlite3_value_int64(argv[0]));
      return SQLITE_OK;
    }
    if (argc != 4) return SQLITE_MISMATCH;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || !readFilter(argv[3], x0, y0, x1, y1)) return SQLITE_MISMATCH;
      // A rowid that is cached already keeps its first rectangle, unless the insert runs under
      // REPLACE: the base table's INSERT OR REPLACE hands its conflict mode to the trigger's
      // insert, and deletes the old row without firing its delete trigger, so the entry is
      // still here and takes the new rectangle.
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
  } catch (...) {
    return SQLITE_NOMEM;
  }
}

int mbrNoop(sqlite3_vtab *) { return SQLITE_OK; }

// A rolled-back transaction or statement may have undone rows whose rectangles the cache
// already holds: drop it, so that the next use reads the table as it now is.
int mbrRollback(sqlite3_vtab *vtab) {
  MbrCacheTable *t = reinterpret_cast<MbrCacheTable *>(vtab);
  delete t->cache;
  t->cache = nullptr;
  return SQLITE_OK;
}
int mbrSavepoint(sqlite3_vtab *, int) { return SQLITE_OK; }
int mbrRollbackTo(sqlite3_vtab *vtab, int) { return mbrRollback(vtab); }

sqlite3_module makeModule() {
  sqlite3_module m{};
  m.iVersion = 2;
  m.xCreate = mbrCreate;
  m.xConnect = mbrCreate;
  m.xBestIndex = mbrBestIndex;
  m.xDisconnect = mbrDisconnect;
  m.xDestroy = mbrDisconnect;
  m.xOpen = mbrOpen;
  m.xClose = mbrClose;
  m.xFilter = mbrFilter;
  m.xNext = mbrNext;
  m.xEof = mbrEof;
  m.xColumn = mbrColumn;
  m.xRowid = mbrRowid;
  m.xUpdate = mbrUpdate;
  m.xBegin = mbrNoop;
  m.xSync = mbrNoop;
  m.xCommit = mbrNoop;
  m.xRollback = mbrRollback;
  m.xSavepoint = mbrSavepoint;
  m.xRelease = mbrSavepoint;
  m.xRollbackTo = mbrRollbackTo;
  return m;
}

const sqlite3_module kMbrCacheModule = makeModule();

}  // namespace

int quorvex::MbrCacheModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "MbrCache", &kMbrCacheModule, nullptr, nullptr);
}
