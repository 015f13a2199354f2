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

struct VirtualXLTable : sqlite3_vtab {
  Owned<ledgra_workbook, ledgra_close> workbook;  // NULL when the workbook is not usable
  unsigned int rows = 0;
  unsigned short columns = 0;
  char titles = 'N';  // 'Y' or 'N'
  VirtualXLTable() : sqlite3_vtab{} {}
};

struct VirtualXLCursor : FileCursor<VirtualXLTable> {
  unsigned int row = 0;  // worksheet row, from 1

  void rewind();
  void readOn(bool test);
  int column(sqlite3_context *ctx, int column) const;
  sqlite3_int64 rowid() const;
};

bool readCell(const VirtualXLTable *t, unsigned int row, int column, ledgra_cell_value *cell) {
  cell->type = LEDGRA_CELL_NULL;
  if (t->workbook == nullptr || row >= t->rows || column < 0 || column >= t->columns) return false;
  return ledgra_cell(t->workbook.get(), row, static_cast<unsigned short>(column), cell) == LEDGRA_OK;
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
  if (argc < 4 || argc > 6)
    return failWith(pzErr, sqlite3_mprintf("[VirtualXL module] CREATE VIRTUAL: illegal arg list {xls_path [, "
                                           "worksheet_index [, first_line_titles(1/0)]]}"));
  return answerOf([&] {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const unsigned int sheet = argc >= 5 ? static_cast<unsigned int>(readIntegerArgument(argv[4])) : 0;
    const bool titles = argc >= 6 && readIntegerArgument(argv[5]) == 1;
    TableInCreation<VirtualXLTable> p;
    p->titles = titles ? 'Y' : 'N';
    const std::string table = quotedName(argv[2]);
    // A file that cannot be read as a workbook, an encrypted one and a sheet index the workbook
    // lacks give the table with PKUID alone and no rows, the reason through the message handler
    // (so that a stored table whose workbook has gone can still be dropped). Only when that
    // declaration fails does the CREATE fail, with the same reason.
    auto unusable = [&](char *reason) {
      if (reason == nullptr) return SQLITE_NOMEM;
      quorvex::logMessage("%s\n", reason);
      p->workbook.reset();
      const int declared = declareTable(db, "CREATE TABLE " + table + " (PKUID INTEGER)", pzErr,
                                        [&] { return sqlite3_mprintf("%s", reason); });
      sqlite3_free(reason);
      return declared == SQLITE_OK ? p.handTo(ppVTab) : declared;
    };
    if (notRegularFile(path))
      return unusable(
          sqlite3_mprintf("[VirtualXL module] cannot build a table from XL '%s': not a regular file", path.c_str()));
    ledgra_workbook *wb = nullptr;
    const int rc = ledgra_open(path.c_str(), &wb);
    if (rc == LEDGRA_ERR_NO_MEMORY) return SQLITE_NOMEM;
    if (rc != LEDGRA_OK)
      return unusable(sqlite3_mprintf("[VirtualXL module] cannot build a table from XL '%s': %s (Ledgra status %d)",
                                      path.c_str(), ledgra_strerror(rc), rc));
    p->workbook.reset(wb);
    unsigned int protection = 0;
    ledgra_query_info(wb, LEDGRA_INFO_PROTECTION, &protection);
    // Encrypted: a workbook, but none of its cells can be read.
    if (protection != LEDGRA_NOT_PROTECTED)
      return unusable(sqlite3_mprintf("[VirtualXL module] Password protected [obfuscated] .xls"));
    unsigned int count = 0;
    ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &count);
    if (sheet >= count || ledgra_set_current_sheet(wb, static_cast<unsigned short>(sheet)) != LEDGRA_OK)
      return unusable(
          sqlite3_mprintf("[VirtualXL module] no such Worksheet [index=%u]: the workbook has %u", sheet, count));
    // The declared size, clamped to the sheet's last cell record of any kind (blank cells
    // included): a DIMENSIONS record claiming the whole sheet adds no empty rows, and a blank
    // cell within the declared size still counts.
    unsigned int declaredRows = 0, lastRows = 0;
    unsigned short declaredColumns = 0, lastColumns = 0;
    ledgra_sheet_size(wb, &declaredRows, &declaredColumns);
    ledgra_sheet_extent(wb, &lastRows, &lastColumns);
    p->rows = declaredRows < lastRows ? declaredRows : lastRows;
    p->columns = declaredColumns < lastColumns ? declaredColumns : lastColumns;
    std::string sql = "CREATE TABLE " + table + " (row_no INTEGER";
    for (int c = 0; c < p->columns; c++) sql += ", " + quotedName(columnName(&*p, c));
    sql += ")";
    const int declared = declareTable(db, sql, "VirtualXL", pzErr);
    return declared == SQLITE_OK ? p.handTo(ppVTab) : declared;
  });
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

void VirtualXLCursor::rewind() { row = startRow(table); }

sqlite3_int64 VirtualXLCursor::rowid() const { return rowNumber(this); }

// Moves to the next worksheet row that passes the row test (any row when test is false).
void VirtualXLCursor::readOn(bool test) {
  for (;;) {
    row++;
    if (table->workbook == nullptr || row > table->rows) {
      eof = true;
      return;
    }
    if (!test || passesAll(this)) return;
  }
}

int VirtualXLCursor::column(sqlite3_context *ctx, int column) const {
  if (column == 0) {
    sqlite3_result_int(ctx, rowNumber(this));
    return SQLITE_OK;
  }
  ledgra_cell_value cell;
  if (!readCell(table, row - 1, column - 1, &cell)) cell.type = LEDGRA_CELL_NULL;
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

}  // namespace

int quorvex::VirtualXLModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualXL", &kFileModule<VirtualXLCursor, vxl_create>, nullptr, nullptr);
}
