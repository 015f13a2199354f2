// Opens arbitrary bytes as a workbook, in both modes, and reads everything it hands out.
#include "ledgra/ledgra.h"
#include "ledgra/workbook.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Opens the same bytes twice, with the metadata flag off and then on, and walks each workbook that
// opens: info codes, shared strings, then sheets with their names, sizes and cells. Returned texts
// are run through strlen, so a bad pointer or a missing terminator is actually read; null counts
// as zero.
size_t touch(const char *s) { return s ? std::strlen(s) : 0; }

void read_all(ledgra_workbook *wb) {
  size_t sink = 0;
  unsigned value = 0;
  for (unsigned short code = 32001; code <= 32016; ++code) ledgra_query_info(wb, code, &value);
  unsigned strings = 0;
  ledgra_query_info(wb, LEDGRA_INFO_STRING_COUNT, &strings);
  // The cap keeps the cast to unsigned short exact: 65535 is the last index, and 65536 would wrap
  // to 0.
  for (unsigned i = 0; i < strings && i < 0x10000; ++i) {
    const char *s = nullptr;
    if (ledgra_shared_string(wb, static_cast<unsigned short>(i), &s) == LEDGRA_OK) sink += touch(s);
  }
  unsigned sheets = 0;
  ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &sheets);
  for (unsigned s = 0; s < sheets && s < 0x10000; ++s) {
    const char *name = nullptr;
    ledgra_sheet_name(wb, static_cast<unsigned short>(s), &name);
    sink += touch(name);
    // The size, extent and cell calls take no sheet index, so the current sheet is set first.
    ledgra_set_current_sheet(wb, static_cast<unsigned short>(s));
    unsigned rows = 0;
    unsigned short cols = 0;
    if (ledgra_sheet_size(wb, &rows, &cols) != LEDGRA_OK) continue;
    unsigned used_rows = 0;
    unsigned short used_cols = 0;
    // Once the size is readable, a refused extent counts as a failure and traps.
    if (ledgra_sheet_extent(wb, &used_rows, &used_cols) != LEDGRA_OK) __builtin_trap();
    // Large empty grids are allowed; read a bounded window of them.
    for (unsigned r = 0; r < rows && r < 4096; ++r)
      for (unsigned c = 0; c < cols && c < 256; ++c) {
        ledgra_cell_value v;
        if (ledgra_cell(wb, r, static_cast<unsigned short>(c), &v) != LEDGRA_OK) continue;
        if (v.type >= LEDGRA_CELL_TEXT && v.type <= LEDGRA_CELL_TIME) sink += touch(v.value.text_value);
      }
  }
  // The volatile store keeps the strlen results in use, so the reads are not optimised away.
  volatile size_t keep = sink;
  (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (bool metadata : {false, true}) {
    ledgra_workbook *wb = nullptr;
    if (ledgra::open_memory(data, size, metadata, &wb) == LEDGRA_OK) {
      read_all(wb);
      ledgra_close(wb);
    }
  }
  return 0;
}
