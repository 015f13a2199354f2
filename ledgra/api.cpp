// The public entry points: each validates its handle and arguments, then answers from
// the model that the open built. No exception leaves these functions.
#include "ledgra/workbook.hpp"
#include "ledgra/test_fault.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace ledgra {

namespace {

// Accepts full and metadata workbooks alike. It reads through wb, so callers test for null first.
bool valid(const ledgra_workbook *wb) {
  return (wb->leading_marker == kFullMarker || wb->leading_marker == kMetadataMarker) &&
         wb->trailing_marker == kTrailingMarker;
}

// ledgra_shared_string and ledgra_cell ask for this, so a metadata workbook gets
// LEDGRA_ERR_BAD_HANDLE from them although valid() accepts it.
bool full_mode(const ledgra_workbook *wb) {
  return wb->leading_marker == kFullMarker && wb->trailing_marker == kTrailingMarker;
}

// Ends a workbook both after a failed open and on ledgra_close. open_path leaves its file open in
// the workbook, so this is where it gets closed.
void destroy(ledgra_workbook *wb) {
  if (!wb) return;
  if (wb->file) std::fclose(wb->file);
  wb->leading_marker = 0;
  wb->trailing_marker = 0;
  delete wb;
}

ledgra_workbook *create(bool metadata) {
  ledgra_workbook *wb = new (std::nothrow) ledgra_workbook;
  if (!wb) return nullptr;
  wb->leading_marker = metadata ? kMetadataMarker : kFullMarker;
  wb->trailing_marker = kTrailingMarker;
  wb->metadata_mode = metadata;
  return wb;
}

// Expects empty bytes and a stream at its start. A read error before the first byte answers
// LEDGRA_ERR_CANNOT_OPEN, one after some bytes LEDGRA_ERR_READ.
int read_file(FILE *f, FileBytes *bytes) {
  // A regular file is read in one piece into a buffer of its size; what follows (a file that
  // grew meanwhile, or one whose size is unknown) in blocks.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes->resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
    // Cuts off the part that was not filled, so a file that shrank keeps its real length and the
    // empty() test below sees whether anything was read.
    bytes->resize(got);
    if (got < static_cast<size_t>(st.st_size)) {
      if (!std::ferror(f)) return LEDGRA_OK;
      return bytes->empty() ? LEDGRA_ERR_CANNOT_OPEN : LEDGRA_ERR_READ;
    }
  }
  uint8_t buffer[65536];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    if (got) bytes->insert(bytes->end(), buffer, buffer + got);
    // fread falls short only at the end or on an error, and ferror tells which. A pipe with 100000
    // bytes gives 65536, then 34464, and is done; one with exactly 65536 takes a second read that
    // returns 0.
    if (got < sizeof buffer) {
      if (!std::ferror(f)) return LEDGRA_OK;
      // Nothing readable at all (a folder, say) is a file that cannot be opened.
      return bytes->empty() ? LEDGRA_ERR_CANNOT_OPEN : LEDGRA_ERR_READ;
    }
  }
}

// A new workbook filled by `fill`, which answers a LEDGRA_ code; a workbook that fails is
// destroyed and *out stays NULL.
template <typename Fill>
int open_with(bool metadata, ledgra_workbook **out, Fill fill) {
  if (!out) return LEDGRA_ERR_NO_OUTPUT;
  *out = nullptr;
  ledgra_workbook *wb = create(metadata);
  if (!wb) return LEDGRA_ERR_NO_MEMORY;
  int code;
  // Exceptions turn into codes here, so the half-built workbook can still be destroyed below and
  // nothing is thrown through the C interface. bad_alloc has to be caught ahead of the catch-all
  // to keep its own code.
  try {
    faultPoint("open");
    code = fill(wb);
  } catch (const std::bad_alloc &) {
    code = LEDGRA_ERR_NO_MEMORY;
  } catch (...) {
    code = LEDGRA_ERR_FAULT;
  }
  if (code != LEDGRA_OK) {
    destroy(wb);
    return code;
  }
  *out = wb;
  return LEDGRA_OK;
}

// The file goes into the workbook at once, so destroy closes it when reading or parsing fails. A
// null path is answered like a file that cannot be opened.
int open_path(const char *path, bool metadata, ledgra_workbook **out) {
  return open_with(metadata, out, [path](ledgra_workbook *wb) {
    wb->file = path ? std::fopen(path, "rb") : nullptr;
    if (!wb->file) return LEDGRA_ERR_CANNOT_OPEN;
    const int code = read_file(wb->file, &wb->bytes);
    return code == LEDGRA_OK ? open_bytes(wb) : code;
  });
}

// Has to run before each pass over the records; otherwise a second pass would carry on from the
// offset, nesting depth and sheet where the first one ended.
void reset_biff_state(ledgra_workbook *wb) {
  wb->biff_state = -1;
  wb->nested_substreams = 0;
  wb->record_offset = 0;
  wb->last_type = 0;
  wb->current = nullptr;
}

}  // namespace

// The bytes are copied into the workbook, so the caller's buffer need not outlive the call.
int open_memory(const uint8_t *data, size_t size, bool metadata, ledgra_workbook **out) {
  return open_with(metadata, out, [data, size](ledgra_workbook *wb) {
    wb->bytes.assign(data, data + size);
    return open_bytes(wb);
  });
}

// Needs wb->bytes filled. The records are run once, grids still missing are allocated from the
// sizes then known, and the records are run again if any were. The steps written as "if (int code
// = ...)" stop on any nonzero code, so LEDGRA_OK has to stay 0.
int open_bytes(ledgra_workbook *wb) {
  // Every grid together may take no more cells than a full sheet or, for larger files,
  // a bounded multiple of the file's size: a few records cannot claim gigabytes.
  const uint64_t by_size = static_cast<uint64_t>(wb->bytes.size()) * 64u;
  // A file of 1048576 bytes has by_size at 67108864 cells; whichever is larger, that or
  // kMaxSheetCells, becomes the budget.
  wb->cell_budget = by_size > kMaxSheetCells ? by_size : kMaxSheetCells;

  const int header = ledgra_read_header(wb);
  if (header != LEDGRA_OK) {
    // Without a usable header the bytes are tried as a bare BIFF stream. The container fields are
    // cleared first because ledgra_query_info tests wb->container and answers 0 for such a file's
    // sectors and stream.
    wb->container.reset();
    wb->container_major = 0;
    wb->sector_size = 0;
    reset_biff_state(wb);
    if (ledgra_parse_flat_biff(wb) == LEDGRA_OK) {
      if (!wb->sheets.empty()) wb->current = wb->sheets.front().get();
      return LEDGRA_OK;
    }
    // When both readings fail, the caller gets the header's error, not that of the flat attempt.
    return header;
  }
  if (!ledgra_open_utf16_converter(wb->utf16_converter)) return LEDGRA_ERR_CODE_PAGE;
  if (int code = ledgra_find_workbook_stream(wb)) return code;
  if (int code = gather_stream(wb)) return code;

  reset_biff_state(wb);
  if (int code = run_records(wb)) return code;
  // A sheet whose substream is not where the workbook says would read as empty.
  for (const auto &sheet : wb->sheets)
    if (!sheet->found) return LEDGRA_ERR_RECORDS;

  for (auto &sheet : wb->sheets) {
    // A sheet that got its grid during the first pass is marked complete and does not ask for a
    // second one.
    if (sheet->grid_allocated) {
      sheet->complete = true;
      continue;
    }
    // The 1ull makes the sums 64 bits wide: a rows value of 4294967295 asks for 4294967296 rows
    // instead of wrapping to 0.
    if (int code = allocate_grid(wb, sheet.get(), sheet->rows + 1ull, sheet->columns + 1ull)) return code;
    wb->second_pass = true;
  }
  // If each sheet already had its grid, or there are no sheets, one pass was enough.
  if (!wb->second_pass) return LEDGRA_OK;

  reset_biff_state(wb);
  return run_records(wb);
}

}  // namespace ledgra

using ledgra::full_mode;
using ledgra::valid;

extern "C" {

int ledgra_open(const char *path, ledgra_workbook **workbook) { return ledgra::open_path(path, false, workbook); }

int ledgra_open_metadata(const char *path, ledgra_workbook **workbook) {
  return ledgra::open_path(path, true, workbook);
}

int ledgra_close(ledgra_workbook *workbook) {
  if (!workbook) return LEDGRA_ERR_NO_HANDLE;
  if (!valid(workbook)) return LEDGRA_ERR_BAD_HANDLE;
  ledgra::destroy(workbook);
  return LEDGRA_OK;
}

// The checks run in a fixed order: missing handle, missing output, bad handle. On any error *info
// keeps its old value.
int ledgra_query_info(const ledgra_workbook *wb, unsigned short what, unsigned int *info) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!info) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  switch (what) {
    // Any major version but 3 or 4 is reported as 0, the same answer as for a file without a
    // container.
    case LEDGRA_INFO_CONTAINER_VERSION:
      *info = wb->container && (wb->container_major == 3 || wb->container_major == 4) ? wb->container_major : 0;
      return LEDGRA_OK;
    case LEDGRA_INFO_SECTOR_SIZE: *info = wb->container ? wb->sector_size : 0; return LEDGRA_OK;
    case LEDGRA_INFO_FAT_ENTRIES:
      *info = wb->container ? static_cast<unsigned>(wb->container->fat.size()) : 0;
      return LEDGRA_OK;
    case LEDGRA_INFO_BIFF_VERSION: *info = static_cast<unsigned>(wb->biff_version); return LEDGRA_OK;
    case LEDGRA_INFO_MAX_RECORD_SIZE: *info = wb->container ? wb->max_record_size : 0; return LEDGRA_OK;
    case LEDGRA_INFO_DATE_SYSTEM:
      *info = wb->date_system == 0 ? 1900 : wb->date_system == 1 ? 1904 : 0;
      return LEDGRA_OK;
    case LEDGRA_INFO_PROTECTION: *info = wb->protection ? LEDGRA_PROTECTED : LEDGRA_NOT_PROTECTED; return LEDGRA_OK;
    case LEDGRA_INFO_CODE_PAGE:
      // The converter test comes first, so a code page the library cannot convert reads as 0, as a
      // missing one does. Only then are 32769 and 32768 translated, to 1252 and 10000; other
      // values pass unchanged.
      if (!wb->have_code_page || !ledgra::converter_name(wb->code_page))
        *info = 0;
      else if (wb->code_page == 32769)
        *info = 1252;
      else if (wb->code_page == 32768)
        *info = 10000;
      else
        *info = wb->code_page;
      return LEDGRA_OK;
    case LEDGRA_INFO_SHEET_COUNT: *info = static_cast<unsigned>(wb->sheets.size()); return LEDGRA_OK;
    // This is the count the file declares, which can be more than the slots filled;
    // ledgra_shared_string checks its index against the same number.
    case LEDGRA_INFO_STRING_COUNT: *info = wb->sst.present ? wb->sst.declared : 0; return LEDGRA_OK;
    case LEDGRA_INFO_DATE_FORMAT_COUNT: *info = static_cast<unsigned>(wb->date_formats.size()); return LEDGRA_OK;
    case LEDGRA_INFO_XF_COUNT: *info = wb->xf_count; return LEDGRA_OK;
    case LEDGRA_INFO_STREAM_START: *info = wb->container ? wb->stream_start : 0; return LEDGRA_OK;
    case LEDGRA_INFO_STREAM_SIZE: *info = wb->container ? wb->stream_size : 0; return LEDGRA_OK;
    case LEDGRA_INFO_STREAM_IN_MINI: *info = wb->container && wb->stream_in_mini ? 1 : 0; return LEDGRA_OK;
    default: return LEDGRA_ERR_UNKNOWN_INFO;
  }
}

// Feeding *next back in walks a sector chain. Entries are handed out raw, end markers included,
// and one beyond the table gives LEDGRA_ERR_BAD_SECTOR on the next call. A damaged chain may form
// a loop, so a caller should stop after LEDGRA_INFO_FAT_ENTRIES steps.
int ledgra_next_sector(const ledgra_workbook *wb, unsigned int sector, unsigned int *next) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!next) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  if (!wb->container) return LEDGRA_ERR_NO_FAT;
  if (sector >= wb->container->fat.size()) return LEDGRA_ERR_BAD_SECTOR;
  *next = wb->container->fat[sector];
  return LEDGRA_OK;
}

// Hands out the sheet's own pointer, not a copy, so the caller must not free it or use it after
// ledgra_close.
int ledgra_sheet_name(const ledgra_workbook *wb, unsigned short index, const char **name) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!name) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  if (index >= wb->sheets.size()) return LEDGRA_ERR_SHEET_INDEX;
  *name = wb->sheets[index]->name;
  return LEDGRA_OK;
}

// Picks the sheet that ledgra_sheet_size, ledgra_sheet_extent and ledgra_cell answer for. A
// refused index leaves the earlier choice in place.
int ledgra_set_current_sheet(ledgra_workbook *wb, unsigned short index) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  if (index >= wb->sheets.size()) return LEDGRA_ERR_SHEET_INDEX;
  wb->current = wb->sheets[index].get();
  return LEDGRA_OK;
}

int ledgra_current_sheet(const ledgra_workbook *wb, unsigned short *index) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!index) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  // The current sheet is kept as a pointer, so its index has to be searched for. With no current
  // sheet nothing matches, and *index stays untouched.
  for (size_t i = 0; i < wb->sheets.size(); ++i) {
    if (wb->sheets[i].get() == wb->current) {
      *index = static_cast<unsigned short>(i);
      return LEDGRA_OK;
    }
  }
  return LEDGRA_ERR_NO_SHEET;
}

// Gives the grid's dimensions, which bound the positions ledgra_cell accepts. The column count is
// capped to fit its type: 65536 columns are reported as 65535 instead of wrapping to 0.
int ledgra_sheet_size(const ledgra_workbook *wb, unsigned int *rows, unsigned short *columns) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!rows || !columns) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  if (!wb->current) return LEDGRA_ERR_NO_SHEET;
  *rows = wb->current->rows;
  *columns = static_cast<unsigned short>(wb->current->columns > 0xFFFF ? 0xFFFF : wb->current->columns);
  return LEDGRA_OK;
}

// Works like ledgra_sheet_size but reports used_rows and used_columns, with the same cap on the
// columns.
int ledgra_sheet_extent(const ledgra_workbook *wb, unsigned int *rows, unsigned short *columns) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!rows || !columns) return LEDGRA_ERR_NO_OUTPUT;
  if (!valid(wb)) return LEDGRA_ERR_BAD_HANDLE;
  if (!wb->current) return LEDGRA_ERR_NO_SHEET;
  *rows = wb->current->used_rows;
  *columns = static_cast<unsigned short>(wb->current->used_columns > 0xFFFF ? 0xFFFF : wb->current->used_columns);
  return LEDGRA_OK;
}

int ledgra_shared_string(const ledgra_workbook *wb, unsigned short index, const char **string) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!string) return LEDGRA_ERR_NO_OUTPUT;
  if (!full_mode(wb)) return LEDGRA_ERR_BAD_HANDLE;
  *string = nullptr;
  if (!wb->sst.present) return LEDGRA_ERR_NO_STRINGS;
  // An index within the declared count but past the loaded slots is no error: with 10 declared and
  // 8 loaded, index 9 answers LEDGRA_OK with a null string, and index 10 is refused.
  if (index >= wb->sst.declared) return LEDGRA_ERR_STRING_INDEX;
  if (index < wb->sst.slots.size()) *string = wb->sst.slots[index];
  return LEDGRA_OK;
}

int ledgra_cell(const ledgra_workbook *wb, unsigned int row, unsigned short column, ledgra_cell_value *value) {
  if (!wb) return LEDGRA_ERR_NO_HANDLE;
  if (!value) return LEDGRA_ERR_NO_OUTPUT;
  if (!full_mode(wb)) return LEDGRA_ERR_BAD_HANDLE;
  const ledgra::ledgra_sheet *sheet = wb->current;
  if (!sheet) return LEDGRA_ERR_NO_SHEET;
  // A sheet whose grid was not allocated has no types array, so each position in it is refused.
  if (!sheet->types || row >= sheet->rows || column >= sheet->columns) return LEDGRA_ERR_CELL_POSITION;
  // Cells lie row after row: in a sheet of 10 columns, row 2, column 3 is element 23. The cast
  // widens the product to size_t before it is formed.
  const size_t i = static_cast<size_t>(row) * sheet->columns + column;
  const uint8_t type = sheet->types[i];
  if (type == 0) {
    // Only the type is set for an empty cell; value->value keeps what the caller had in it, so the
    // type must be looked at first.
    value->type = LEDGRA_CELL_NULL;
    return LEDGRA_OK;
  }
  value->type = type;
  value->value = sheet->values[i];
  return LEDGRA_OK;
}

}  // extern "C"
