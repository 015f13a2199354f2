// The BIFF record handler: builds the workbook model from a BIFF5/BIFF8 stream, and from
// the records of a flat BIFF2 to BIFF4 file. A field that a short record does not hold
// is never read: such a record is ignored, and a text is cut to what the record holds.
#include "ledgra/workbook.hpp"

#include <new>

namespace ledgra {

namespace {

// Record types as the file stores them. The flat BIFF2 to BIFF4 parser shares the cell types with
// the BIFF5/BIFF8 one, but compares its own FORMAT, XF and BIFF2 cell types as literals, since
// those differ by version.
enum : uint16_t {
  kBof = 0x0809,
  kEof = 0x000A,
  kContinue = 0x003C,
  kSst = 0x00FC,
  kCodePage = 0x0042,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kBoundSheet = 0x0085,
  kDimensions = 0x0200,
  kFormat = 0x041E,
  kXf = 0x00E0,
  kNumber = 0x0203,
  kBoolErr = 0x0205,
  kRk = 0x027E,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kLabel = 0x0204,
  kLabelSst = 0x00FD,
};

// Conversion failures of the record parser are all reported as -20.
int conversion_code(int code) { return code == LEDGRA_ERR_NO_MEMORY ? code : LEDGRA_ERR_CONVERSION; }

// A byte string of count bytes at p in the file's code page, the record holding `available`
// bytes there: a count beyond them is cut to them.
int code_page_text(ledgra_workbook *wb, size_t count, const uint8_t *p, size_t available, const char **out) {
  if (count > available) count = available;
  // BIFF2 to BIFF5 files written without a CODEPAGE record are in the writing application's
  // default, Windows-1252.
  if (!wb->have_code_page && !wb->code_page_converter.valid() && !wb->code_page_converter.open("CP1252"))
    return LEDGRA_ERR_CODE_PAGE;
  if (int code = ledgra_to_utf8(wb, wb->code_page_converter, p, count, out)) return conversion_code(code);
  return LEDGRA_OK;
}

// A BIFF8 string (header then characters) at p, the record holding `available` bytes.
int biff8_text(ledgra_workbook *wb, size_t count, const uint8_t *p, size_t available, const char **out) {
  // The header's length varies, so ledgra_string_header measures it before the characters can be
  // located. With 10 bytes available, a 1-byte header and wide characters, room is 9 / 2 = 4: a
  // count of 6 is cut to 4 and the odd byte is left out.
  size_t header = 0;
  bool wide = false, fits = false;
  uint32_t extra = 0;
  ledgra_string_header(p, available, &header, &wide, &extra, &fits);
  // A header that the record does not hold whole gives an empty text. Setting header to available
  // makes room 0 and keeps p + header no further than the record's end.
  if (!fits) {
    count = 0;
    header = available;
  }
  const size_t width = wide ? 2 : 1;
  const size_t room = (available - header) / width;
  if (count > room) count = room;
  if (int code = ledgra_chars_to_utf8(wb, count, wide, p + header, out)) return conversion_code(code);
  return LEDGRA_OK;
}

// have_code_page is set before the converter is opened, so once a file has named a code page,
// code_page_text no longer falls back to Windows-1252, even if that page could not be opened.
int set_code_page(ledgra_workbook *wb, const uint8_t *d, size_t n) {
  if (n < 2) return LEDGRA_OK;
  wb->code_page = le16(d);
  wb->have_code_page = true;
  return ledgra_open_code_page(wb) ? LEDGRA_OK : LEDGRA_ERR_CODE_PAGE;
}

// Keeps a format only when it is judged to be a date, a datetime or a time. The list therefore has
// gaps, and each entry carries its own index instead of relying on its position. Formats beyond
// kMaxDateFormats are dropped without an error.
void add_date_format(ledgra_workbook *wb, uint32_t index, const char *format) {
  bool date, datetime, time;
  ledgra_judge_format_string(format, &date, &datetime, &time);
  if (!(date || datetime || time) || wb->date_formats.size() >= kMaxDateFormats) return;
  try {
    wb->date_formats.push_back({index, date, datetime, time});
  } catch (const std::bad_alloc &) {
  }
}

// Cells refer to an XF by its position among the XF records, so every XF record must be added, in
// file order. xf_count goes on counting past kMaxXfs, where xfs stops growing, so the two can
// differ.
int add_xf(ledgra_workbook *wb, uint16_t format) {
  ++wb->xf_count;
  if (wb->xfs.size() >= kMaxXfs) return LEDGRA_OK;
  try {
    wb->xfs.push_back(format);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  return LEDGRA_OK;
}

// The record holds the sheet's BOF offset (4 bytes), two bytes not read here, the name's length,
// and in BIFF8 a flag for wide characters before the name. The sheets' order is the order of these
// records.
int add_sheet(ledgra_workbook *wb, const uint8_t *d, size_t n) {
  if (n < 7) return LEDGRA_OK;
  size_t count = d[6];
  const char *name = nullptr;
  if (wb->biff_version == 8) {
    // Exactly 7 bytes: the flag byte is absent, so the sheet gets an empty name but still takes
    // its place in the list.
    if (n < 8) {
      count = 0;
      if (int code = ledgra_chars_to_utf8(wb, 0, false, d, &name)) return conversion_code(code);
    } else {
      const bool wide = d[7] != 0;
      // The length counts characters, not bytes: 18 bytes of record leave 10 for the name, which
      // is 5 wide characters or 10 narrow ones.
      const size_t room = (n - 8) / (wide ? 2 : 1);
      if (count > room) count = room;
      if (int code = ledgra_chars_to_utf8(wb, count, wide, d + 8, &name)) return conversion_code(code);
    }
  } else {
    if (int code = code_page_text(wb, count, d + 7, n - 7, &name)) return code;
  }
  std::unique_ptr<ledgra_sheet> sheet(new (std::nothrow) ledgra_sheet);
  if (!sheet) return LEDGRA_ERR_NO_MEMORY;
  // ledgra_parse_record compares this with the offset of each later BOF record to learn which
  // sheet a substream belongs to.
  sheet->bof_offset = le32(d);
  sheet->name = name;
  try {
    wb->sheets.push_back(std::move(sheet));
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  return LEDGRA_OK;
}

// Steps through the sheets in list order, starting from no current sheet: with two sheets,
// successive calls give the first, the second, then null. A call after that starts over at the
// first.
void advance_current_sheet(ledgra_workbook *wb) {
  if (wb->sheets.empty()) return;
  if (!wb->current) {
    wb->current = wb->sheets.front().get();
    return;
  }
  for (size_t i = 0; i + 1 < wb->sheets.size(); ++i) {
    if (wb->sheets[i].get() == wb->current) {
      wb->current = wb->sheets[i + 1].get();
      return;
    }
  }
  wb->current = nullptr;
}

int dimensions(ledgra_workbook *wb, const uint8_t *d, size_t n) {
  ledgra_sheet *sheet = wb->current;
  // Once a sheet has its grid, a further DIMENSIONS record is ignored, so the grid cannot be
  // replaced under cells already stored.
  if (!sheet || sheet->grid_allocated) return LEDGRA_OK;
  uint64_t rows = 0, columns = 0;
  // The fields give one past the last row and column, so they serve as counts directly. BIFF8 has
  // 32-bit rows, which moves the column field from offset 6 to offset 10.
  if (wb->biff_version == 8) {
    if (n < 12) return LEDGRA_OK;
    rows = le32(d + 4);
    columns = le16(d + 10);
  } else {
    if (n < 8) return LEDGRA_OK;
    rows = le16(d + 2);
    columns = le16(d + 6);
  }
  return allocate_grid(wb, sheet, rows, columns);
}

// The cell prologue: 1 when the value is to be stored, 0 when the record only sized its
// sheet or is skipped.
int cell_prologue(ledgra_workbook *wb, uint32_t row, uint32_t last_column) {
  ledgra_sheet *sheet = wb->current;
  // Cells of a complete sheet are neither stored nor measured.
  if (sheet && sheet->complete) return 0;
  // Without a grid there is nowhere to put a value, so the record only raises the sheet's bounds.
  // Here rows and columns hold the highest index met, not a count: cells in rows 3 and 7 leave
  // rows at 7. Compare used_rows in note_used_cell, which is one past.
  if (sheet && !sheet->grid_allocated) {
    if (sheet->rows < row) sheet->rows = row;
    if (sheet->columns < last_column) sheet->columns = last_column;
    return 0;
  }
  return 1;
}

// An RK value, as an integer when it holds one.
int store_rk(ledgra_workbook *wb, uint32_t row, uint32_t column, NumberKind kind, uint32_t rk) {
  int32_t i;
  double v;
  // The order decides the cell's type: a value that both conversions accept is stored as an
  // integer. One that neither accepts ends the parse with -23.
  if (ledgra_rk_to_int(rk, &i)) return store_integer(wb, row, column, i, kind);
  if (ledgra_rk_to_double(rk, &v)) return store_number(wb, row, column, v, kind);
  return LEDGRA_ERR_RK_VALUE;
}

// Handles the cell records of a BIFF5/BIFF8 stream. Each case checks its length before it calls
// cell_prologue, so a record too short to give a value does not widen the sheet either. Formula
// and blank cells fall to the default: they count for note_used_cell but store nothing.
int cell_record(ledgra_workbook *wb, uint16_t type, const uint8_t *d, size_t n) {
  if (n < 6) return LEDGRA_OK;
  const uint32_t row = le16(d);
  const uint32_t column = le16(d + 2);
  switch (type) {
    case kNumber:
      if (n < 14 || !cell_prologue(wb, row, column)) return LEDGRA_OK;
      return store_number(wb, row, column, le_double(d + 6), ledgra_classify_xf(wb, le16(d + 4)));
    case kBoolErr:
      if (n < 7 || !cell_prologue(wb, row, column)) return LEDGRA_OK;
      return ledgra_store_int(wb, row, column, d[6] ? 1 : 0);
    case kRk:
      if (n < 10 || !cell_prologue(wb, row, column)) return LEDGRA_OK;
      return store_rk(wb, row, column, ledgra_classify_xf(wb, le16(d + 4)), le32(d + 6));
    case kMulRk: {
      size_t groups = 0;
      // After row and first column come 6-byte groups (XF, RK value), then the 2-byte last column.
      // The strict comparison keeps that trailer from being taken for a group: with n = 24, g = 4,
      // 10 and 16 pass and 22 does not, giving 3 groups.
      for (size_t g = 4; g + 6 < n; g += 6) ++groups;
      // The prologue is given the column of the last group, so that one call sizes the sheet for
      // the whole run: 3 groups from column 5 reach column 7.
      if (groups == 0 || !cell_prologue(wb, row, column + static_cast<uint32_t>(groups) - 1)) return LEDGRA_OK;
      uint32_t col = column;
      for (size_t g = 4; g + 6 < n; g += 6, ++col)
        if (int code = store_rk(wb, row, col, ledgra_classify_xf(wb, le16(d + g)), le32(d + g + 2))) return code;
      return LEDGRA_OK;
    }
    case kLabel: {
      if (n < 8 || !cell_prologue(wb, row, column)) return LEDGRA_OK;
      size_t count = le16(d + 6);
      const char *text = nullptr;
      if (wb->biff_version == 8) {
        if (int code = biff8_text(wb, count, d + 8, n - 8, &text)) return code;
      } else {
        if (int code = code_page_text(wb, count, d + 8, n - 8, &text)) return code;
      }
      return ledgra_store_text(wb, row, column, text);
    }
    case kLabelSst: {
      if (wb->biff_version != 8 || n < 10 || !cell_prologue(wb, row, column)) return LEDGRA_OK;
      const uint32_t index = le32(d + 6);
      const SharedStrings &t = wb->sst;
      // The slots may be fewer than the table declared, so the index must be below both. A bad
      // index ends the parse with -16 instead of leaving the cell empty.
      if (!t.present || index >= t.declared || index >= t.slots.size()) return LEDGRA_ERR_STRING_INDEX;
      return ledgra_store_shared_text(wb, row, column, t.slots[index]);
    }
    default: return LEDGRA_OK;
  }
}

// BIFF8 stores a 16-bit character count and a string header after the format's index; BIFF5 stores
// an 8-bit count and bytes in the code page. Both name their index explicitly, unlike the flat
// versions.
int format_record(ledgra_workbook *wb, const uint8_t *d, size_t n) {
  if (n < 3) return LEDGRA_OK;
  const uint16_t index = le16(d);
  const char *text = nullptr;
  if (wb->biff_version == 8) {
    if (n < 4) return LEDGRA_OK;
    if (int code = biff8_text(wb, le16(d + 2), d + 4, n - 4, &text)) return code;
  } else {
    if (int code = code_page_text(wb, d[2], d + 3, n - 3, &text)) return code;
  }
  add_date_format(wb, index, text);
  return LEDGRA_OK;
}

// One record of a flat BIFF2/3/4 file.
int parse_flat_record(ledgra_workbook *wb) {
  // Done before the record is interpreted, so that formula and blank cells, which are not stored
  // below, still extend the used area.
  note_used_cell(wb);
  const uint16_t type = wb->record_type;
  const uint8_t *d = wb->record;
  const size_t n = wb->record_length;
  const int v = wb->biff_version;
  switch (type) {
    case kCodePage: return set_code_page(wb, d, n);
    case kDateMode:
      if (n >= 2) wb->date_system = le16(d);
      return LEDGRA_OK;
    case kFilePass: wb->protection = true; return LEDGRA_OK;
    default: break;
  }
  if ((v < 4 && type == 0x001E) || (v == 4 && type == 0x041E)) {
    const size_t at = v == 4 ? 2 : 0;
    // A flat FORMAT record is numbered by its order in the file, not by a field. The count
    // advances before the length check, so a short record still uses up its number and the formats
    // after it keep theirs.
    const uint32_t index = wb->flat_format_count++;
    if (n < at + 1) return LEDGRA_OK;
    const char *text = nullptr;
    if (int code = code_page_text(wb, d[at], d + at + 1, n - at - 1, &text)) return code;
    add_date_format(wb, index, text);
    return LEDGRA_OK;
  }
  // The number format's index is the low six bits of the third byte in BIFF2 and the whole second
  // byte in BIFF3 and BIFF4. A short record is added with format 0 instead of being skipped, which
  // keeps the later XFs at their positions.
  if ((v == 2 && type == 0x0043) || (v == 3 && type == 0x0243) || (v == 4 && type == 0x0443)) {
    if (v == 2) return add_xf(wb, n >= 3 ? d[2] & 0x3F : 0);
    return add_xf(wb, n >= 2 ? d[1] : 0);
  }
  // There is no cell_prologue on this path: ledgra_parse_flat_biff allocates the grid before it
  // hands over the first cell record that can be stored here.
  if (n < 6) return LEDGRA_OK;
  const uint32_t row = le16(d);
  const uint32_t column = le16(d + 2);
  // A BIFF2 cell has three attribute bytes after row and column, so its value starts at offset 7;
  // from BIFF3 on a 2-byte XF index stands there and the value starts at 6. Hence a number needs
  // 15 bytes here and 14 below.
  if (v == 2) {
    switch (type) {
      case 0x0002:
        if (n < 9) return LEDGRA_OK;
        return store_integer(wb, row, column, le16(d + 7), ledgra_classify_custom_format(wb, d[4] & 0x3F));
      case 0x0003:
        if (n < 15) return LEDGRA_OK;
        return store_number(wb, row, column, le_double(d + 7), ledgra_classify_custom_format(wb, d[4] & 0x3F));
      case 0x0005:
        if (n < 8) return LEDGRA_OK;
        return ledgra_store_int(wb, row, column, d[7] ? 1 : 0);
      case 0x0004: {
        if (n < 8) return LEDGRA_OK;
        const char *text = nullptr;
        if (int code = code_page_text(wb, d[7], d + 8, n - 8, &text)) return code;
        return ledgra_store_text(wb, row, column, text);
      }
      default: return LEDGRA_OK;
    }
  }
  switch (type) {
    case kNumber:
      if (n < 14) return LEDGRA_OK;
      return store_number(wb, row, column, le_double(d + 6), ledgra_classify_custom_format(wb, le16(d + 4)));
    case kBoolErr:
      if (n < 7) return LEDGRA_OK;
      return ledgra_store_int(wb, row, column, d[6] ? 1 : 0);
    case kRk:
      if (n < 10) return LEDGRA_OK;
      return store_rk(wb, row, column, ledgra_classify_custom_format(wb, le16(d + 4)), le32(d + 6));
    case kLabel: {
      if (n < 8) return LEDGRA_OK;
      const char *text = nullptr;
      if (int code = code_page_text(wb, le16(d + 6), d + 8, n - 8, &text)) return code;
      return ledgra_store_text(wb, row, column, text);
    }
    default: return LEDGRA_OK;
  }
}

// The records that name a cell, in every BIFF version, and the BIFF2 forms besides: those
// holding a value, formula cells and blank (formatted, empty) cells.
constexpr uint16_t kCellRecords[] = {kNumber,
                                     kLabel,
                                     kLabelSst,
                                     0x00D6 /* RSTRING */,
                                     kRk,
                                     kMulRk,
                                     kBoolErr,
                                     0x0006,
                                     0x0206,
                                     0x0406 /* FORMULA */,
                                     0x0201 /* BLANK */,
                                     kMulBlank};
constexpr uint16_t kBiff2CellRecords[] = {0x0001 /* BLANK */, 0x0002, 0x0003, 0x0004, 0x0005};

}  // namespace

// Finds the row and last column that a cell record names, whether or not its value is one the
// parser stores. The outputs hold a result only when the answer is true; a MULRK that is too short
// may have written them before it gives false.
bool cell_record_position(int biff_version, uint16_t type, const uint8_t *d, size_t n, uint32_t *row,
                          uint32_t *last_column) {
  bool cell = false;
  for (uint16_t t : kCellRecords) cell = cell || t == type;
  if (biff_version < 5)
    for (uint16_t t : kBiff2CellRecords) cell = cell || t == type;
  if (!cell || n < 4) return false;
  *row = le16(d);
  *last_column = le16(d + 2);
  // A MULRK or MULBLANK names its last column in its last two bytes.
  if (type == kMulRk || type == kMulBlank) {
    // With fewer than 6 bytes, the last two would overlap the row and first column.
    if (n < 6) return false;
    const uint32_t last = le16(d + n - 2);
    // A last column below the first is ignored, so the result is never less than the first column.
    if (last > *last_column) *last_column = last;
  }
  return true;
}

void note_used_cell(ledgra_workbook *wb) {
  ledgra_sheet *sheet = wb->current;
  uint32_t row = 0, column = 0;
  if (!sheet || !cell_record_position(wb->biff_version, wb->record_type, wb->record, wb->record_length, &row, &column))
    return;
  // Indexes become counts: a cell at row 9, column 2 makes the used area at least 10 x 3.
  if (sheet->used_rows < row + 1) sheet->used_rows = row + 1;
  if (sheet->used_columns < column + 1) sheet->used_columns = column + 1;
}

// Takes one record from the wb->record fields that its caller has set. For a container's stream,
// biff_state is -1 before the first BOF, 1 inside a substream and 0 between substreams. The stream
// may be read in two passes; on the second, the records that build sheets, strings, formats and
// XFs are not applied again.
int ledgra_parse_record(ledgra_workbook *wb) {
  if (!wb->container) return parse_flat_record(wb);
  const uint16_t type = wb->record_type;
  const uint8_t *d = wb->record;
  const size_t n = wb->record_length;

  // Handled before last_type is updated, so that a run of several CONTINUE records after an SST
  // all reach ledgra_parse_sst. Those after any other record are skipped.
  if (type == kContinue) {
    if (wb->last_type == kSst && !wb->second_pass) return ledgra_parse_sst(wb);
    return LEDGRA_OK;
  }
  wb->last_type = type;

  // The first record must be a BOF that names BIFF5 or BIFF8. A BOF too short to hold a version
  // reads as version 0 and is refused.
  if (wb->biff_state == -1) {
    const uint16_t version = n >= 2 ? le16(d) : 0;
    if (type != kBof || (version != 0x0500 && version != 0x0600)) {
      wb->biff_state = 0;
      return LEDGRA_ERR_BAD_BOF;
    }
    wb->biff_version = version == 0x0600 ? 8 : 5;
    wb->max_record_size = version == 0x0600 ? 8224 : 2080;
    wb->biff_state = 1;
    return LEDGRA_OK;
  }
  if (wb->biff_state == 0) {
    if (type != kBof) return LEDGRA_ERR_BAD_BOF;
    wb->biff_state = 1;
    wb->nested_substreams = 0;
    // The sheet is found by the offset of this BOF's record header in the stream. A substream that
    // no sheet names leaves current null, and dimensions and note_used_cell then do nothing.
    wb->current = nullptr;
    for (const auto &s : wb->sheets) {
      if (s->bof_offset == wb->record_offset) {
        wb->current = s.get();
        s->found = true;
        break;
      }
    }
    return LEDGRA_OK;
  }

  // A substream inside this one (an embedded chart) runs to its own EOF; its records
  // belong to it, not to the sheet around it.
  if (wb->nested_substreams > 0) {
    // Counts depth, so substreams may nest: BOF, BOF, EOF, EOF goes 1, 2, 1, 0, and the record
    // after that belongs to the sheet again.
    if (type == kBof)
      ++wb->nested_substreams;
    else if (type == kEof)
      --wb->nested_substreams;
    return LEDGRA_OK;
  }
  // Stands before the metadata_mode return, so the used area is measured in that mode too.
  if (!wb->second_pass) note_used_cell(wb);
  switch (type) {
    case kBof: ++wb->nested_substreams; return LEDGRA_OK;
    // Reached only at depth 0, so this EOF ends the substream itself and the next record must be a
    // BOF.
    case kEof: wb->biff_state = 0; return LEDGRA_OK;
    case kSst: return wb->second_pass ? LEDGRA_OK : ledgra_parse_sst(wb);
    case kCodePage: return set_code_page(wb, d, n);
    case kDateMode:
      if (n >= 2) wb->date_system = le16(d);
      return LEDGRA_OK;
    case kFilePass: wb->protection = true; return LEDGRA_OK;
    case kBoundSheet:
      if (!wb->second_pass) return add_sheet(wb, d, n);
      // The same minimum length as in add_sheet: a record that added no sheet on the first pass
      // must not advance on the second, or the two would fall out of step.
      if (n >= 7) advance_current_sheet(wb);
      return LEDGRA_OK;
    case kDimensions: return wb->second_pass ? LEDGRA_OK : dimensions(wb, d, n);
    default: break;
  }
  // Sheet names, sizes and shared strings have been dealt with above; what remains is formats, XFs
  // and cells, which metadata mode leaves out.
  if (wb->metadata_mode) return LEDGRA_OK;
  switch (type) {
    case kFormat: return wb->second_pass ? LEDGRA_OK : format_record(wb, d, n);
    case kXf: return wb->second_pass ? LEDGRA_OK : add_xf(wb, n >= 4 ? le16(d + 2) : 0);
    // Runs on both passes; cell_prologue decides for each record whether the value is stored, only
    // measured or skipped.
    default: return cell_record(wb, type, d, n);
  }
}

}  // namespace ledgra
