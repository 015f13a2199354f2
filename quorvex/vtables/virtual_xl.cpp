// The VirtualXL module: one worksheet of an .xls workbook as a read-only table, one row per
// worksheet row with its number and one column per worksheet column; optionally the first
// row names the columns. Cursors hold only a row number; cells are read from the workbook.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ledgra/ledgra.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::vtables;

namespace {

struct VirtualXLTable {
  sqlite3_vtab base;
  sqlite3 *db;
  ledgra_workbook *workbook;  // NULL when the workbook is not usable
  unsigned int rows;
  unsigned short columns;
  char titles;  // 'Y' or 'N'
};

struct VirtualXLCursor : FileCursor<VirtualXLTable> {
  unsigned int row = 0;  // worksheet row, from 1
};

bool readCell(const VirtualXLTable *t, unsigned int row, int column, ledgra_cell_value *cell) {
  cell->type = LEDGRA_CELL_NULL;
  if (t->workbook == nullptr || row >= t->rows || column < 0 || column >= t->columns) return false;
  return ledgra_cell(t->workbook, row, static_cast<unsigned short>(column), cell) == LEDGRA_OK;
}

std::string columnName(const VirtualXLTable *t, int column) {
  const std::string fallback = "col_" + std::to_string(column);
  if (t->titles != 'Y') return fallback;
  ledgra_cell_value cell;
  if (!readCell(t, 0, column, &cell)) return fallback;
  switch (cell.type) {
    case LEDGRA_CELL_INT: return std::to_string(cell.value.int_value);
    case LEDGRA_CELL_DOUBLE: {
      char *text = sqlite3_mprintf("%1.2f", cell.value.double_value);
      if (text == nullptr) throw std::bad_alloc();
      std::string name(text);
      sqlite3_free(text);
      return name;
    }
    case LEDGRA_CELL_TEXT:
    case LEDGRA_CELL_SST_TEXT:
    case LEDGRA_CELL_DATE:
    case LEDGRA_CELL_DATETIME:
    case LEDGRA_CELL_TIME:
      if (cell.value.text_value != nullptr && std::strlen(cell.value.text_value) < 256) return cell.value.text_value;
      return fallback;
    default: return fallback;
  }
}

int vxl_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc < 4 || argc > 6) {
    *pzErr = sqlite3_mprintf(
        "[VirtualXL module] CREATE VIRTUAL: illegal arg list {xls_path [, worksheet_index [, "
        "first_line_titles(1/0)]]}");
    return SQLITE_ERROR;
  }
  VirtualXLTable *p = nullptr;
  ledgra_workbook *wb = nullptr;
  try {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const unsigned int sheet = argc >= 5 ? static_cast<unsigned int>(readIntegerArgument(argv[4])) : 0;
    const bool titles = argc >= 6 && readIntegerArgument(argv[5]) == 1;
    p = static_cast<VirtualXLTable *>(sqlite3_malloc(sizeof(VirtualXLTable)));
    if (p == nullptr) return SQLITE_NOMEM;
    std::memset(p, 0, sizeof *p);
    p->db = db;
    p->titles = titles ? 'Y' : 'N';
    const std::string table = quotedName(argv[2]);
    const std::string minimal = "CREATE TABLE " + table + " (PKUID INTEGER)";
    // A file that cannot be read as a workbook fails the CREATE with the reason: a table
    // without rows would read as an empty sheet.
    if (notRegularFile(path)) {
      sqlite3_free(p);
      *pzErr =
          sqlite3_mprintf("[VirtualXL module] cannot build a table from XL '%s': not a regular file", path.c_str());
      return SQLITE_ERROR;
    }
    const int rc = ledgra_open(path.c_str(), &wb);
    if (rc != LEDGRA_OK) {
      sqlite3_free(p);
      *pzErr = sqlite3_mprintf("[VirtualXL module] cannot build a table from XL '%s': %s (Ledgra status %d)",
                               path.c_str(), ledgra_strerror(rc), rc);
      return rc == LEDGRA_ERR_NO_MEMORY ? SQLITE_NOMEM : SQLITE_ERROR;
    }
    unsigned int protection = 0;
    ledgra_query_info(wb, LEDGRA_INFO_PROTECTION, &protection);
    if (protection != LEDGRA_NOT_PROTECTED) {
      // Encrypted: a workbook, but none of its cells can be read.
      const char *unusable = "[VirtualXL module] Password protected [obfuscated] .xls\n";
      quorvex::logMessage("%s", unusable);
      ledgra_close(wb);
      wb = nullptr;
      if (sqlite3_declare_vtab(db, minimal.c_str()) != SQLITE_OK) {
        sqlite3_free(p);
        *pzErr = sqlite3_mprintf("%s", unusable);
        return SQLITE_ERROR;
      }
      *ppVTab = &p->base;
      return SQLITE_OK;
    }
    unsigned int count = 0;
    ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &count);
    if (sheet >= count || ledgra_set_current_sheet(wb, static_cast<unsigned short>(sheet)) != LEDGRA_OK) {
      ledgra_close(wb);
      wb = nullptr;
      sqlite3_free(p);
      *pzErr = sqlite3_mprintf("[VirtualXL module] no such Worksheet [index=%u]: the workbook has %u", sheet, count);
      return SQLITE_ERROR;
    }
    // Rows and columns up to the sheet's last cell record, whatever its DIMENSIONS record
    // declared: a declared size beyond the cells would only add empty rows and columns.
    ledgra_sheet_extent(wb, &p->rows, &p->columns);
    p->workbook = wb;  // still closed through wb should anything below fail
    std::string sql = "CREATE TABLE " + table + " (row_no INTEGER";
    for (int c = 0; c < p->columns; c++) sql += ", " + quotedName(columnName(p, c));
    sql += ")";
    if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK) {
      ledgra_close(wb);
      sqlite3_free(p);
      *pzErr = sqlite3_mprintf("[VirtualXL module] CREATE VIRTUAL: invalid SQL statement \"%s\"", sql.c_str());
      return SQLITE_ERROR;
    }
    wb = nullptr;  // the table owns it now
    *ppVTab = &p->base;
    return SQLITE_OK;
  } catch (...) {
    if (wb != nullptr) ledgra_close(wb);
    sqlite3_free(p);
    return SQLITE_NOMEM;
  }
}

unsigned int startRow(const VirtualXLTable *t) { return t->titles == 'Y' ? 1 : 0; }

int rowNumber(const VirtualXLCursor *cur) {
  return static_cast<int>(cur->table->titles == 'Y' ? cur->row - 1 : cur->row);
}

bool passesAll(const VirtualXLCursor *cur) {
  for (const auto &c : cur->constraints) {
    RowValue v;
    bool intMeetsDouble = true;
    if (c.column == 0) {
      v.kind = 'I';
      v.integer = rowNumber(cur);
      intMeetsDouble = false;
    } else {
      ledgra_cell_value cell;
      if (readCell(cur->table, cur->row - 1, c.column - 1, &cell)) {
        switch (cell.type) {
          case LEDGRA_CELL_INT:
            v.kind = 'I';
            v.integer = cell.value.int_value;
            break;
          case LEDGRA_CELL_DOUBLE:
            v.kind = 'D';
            v.real = cell.value.double_value;
            break;
          case LEDGRA_CELL_TEXT:
          case LEDGRA_CELL_SST_TEXT:
          case LEDGRA_CELL_DATE:
          case LEDGRA_CELL_DATETIME:
          case LEDGRA_CELL_TIME:
            if (cell.value.text_value != nullptr) {
              v.kind = 'T';
              v.text = cell.value.text_value;
            }
            break;
          default: break;
        }
      }
    }
    if (!passes(v, c, intMeetsDouble)) return false;
  }
  return true;
}

// Moves to the next worksheet row that passes the row test (any row when test is false).
void nextRow(VirtualXLCursor *cur, bool test) {
  for (;;) {
    cur->row++;
    if (cur->table->workbook == nullptr || cur->row > cur->table->rows) {
      cur->eof = true;
      return;
    }
    if (!test || passesAll(cur)) return;
  }
}

int cellColumn(VirtualXLCursor *cur, sqlite3_context *ctx, int column) {
  if (column == 0) {
    sqlite3_result_int(ctx, rowNumber(cur));
    return SQLITE_OK;
  }
  ledgra_cell_value cell;
  if (!readCell(cur->table, cur->row - 1, column - 1, &cell)) cell.type = LEDGRA_CELL_NULL;
  switch (cell.type) {
    case LEDGRA_CELL_INT: sqlite3_result_int(ctx, cell.value.int_value); break;
    case LEDGRA_CELL_DOUBLE: sqlite3_result_double(ctx, cell.value.double_value); break;
    case LEDGRA_CELL_TEXT:
    case LEDGRA_CELL_SST_TEXT:
    case LEDGRA_CELL_DATE:
    case LEDGRA_CELL_DATETIME:
    case LEDGRA_CELL_TIME:
      if (cell.value.text_value != nullptr)
        sqlite3_result_text(ctx, cell.value.text_value, -1, SQLITE_STATIC);
      else
        sqlite3_result_null(ctx);
      break;
    default: sqlite3_result_null(ctx); break;
  }
  return SQLITE_OK;
}

// What the shared cursor and module table take from this module.
struct VirtualXL {
  using Table = VirtualXLTable;
  using Cursor = VirtualXLCursor;
  static constexpr quorvex::VirtualTableConstructor create = vxl_create;
  static void release(Table *p) {
    if (p->workbook != nullptr) ledgra_close(p->workbook);
  }
  static void rewind(Cursor *cur) { cur->row = startRow(cur->table); }
  static constexpr auto readOn = nextRow;
  static constexpr auto column = cellColumn;
  static sqlite3_int64 rowid(const Cursor *cur) { return rowNumber(cur); }
};

}  // namespace

int quorvex::VirtualXLModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualXL", &FileModule<VirtualXL>::module, nullptr, nullptr);
}
