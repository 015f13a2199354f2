// The workbook handle and the internal operations of the reader. Not a public header:
// the tests and the fuzz target include it to reach the value rules and the in-memory open.
#pragma once

#include "ledgra/ledgra.h"

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ledgra {

inline constexpr uint32_t kFullMarker = 0x63DD0D77u;
inline constexpr uint32_t kMetadataMarker = 0x63DD26FDu;
inline constexpr uint32_t kTrailingMarker = 0x0A9F5250u;

inline constexpr uint32_t kFreeSector = 0xFFFFFFFFu;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;

inline constexpr size_t kMaxDateFormats = 2048;
inline constexpr size_t kMaxXfs = 8192;
// The largest sheet a BIFF8 workbook can hold (65536 rows of 256 columns). A grid is
// allocated for the declared dimensions, so larger claims are refused before allocating.
inline constexpr uint64_t kMaxSheetCells = 65536ull * 256ull;

// Little-endian reads from bytes the caller has already bounds-checked.
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
double le_double(const uint8_t *p);

// One libiconv conversion descriptor, closed on destruction.
class Converter {
 public:
  Converter() = default;
  ~Converter() { close(); }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  bool open(const char *from);  // to UTF-8
  void close();
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Owns every text the workbook hands out; freed as a whole with the handle.
class Arena {
 public:
  const char *copy(const char *text, size_t length);  // nullptr when out of memory

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// An allocator whose resize leaves new bytes uninitialised: the file's bytes are read over
// them at once, so zeroing them first would only touch every page twice.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
  template <typename U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

using FileBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

struct ledgra_container {
  uint16_t sector_size = 0;
  uint16_t mini_sector_size = 64;
  uint32_t first_directory_sector = 0;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> fat_sectors;    // where the FAT itself lies
  std::vector<uint32_t> difat_sectors;  // where the DIFAT lies
  uint32_t mini_cutoff = 0;
  uint32_t mini_fat_start = kEndOfChain;
  uint32_t mini_fat_sectors = 0;
  uint32_t root_start = kEndOfChain;
  uint32_t root_size = 0;
  std::vector<uint8_t> mini_stream;
};

using CellValue = decltype(ledgra_cell_value::value);

struct ledgra_sheet {
  uint32_t bof_offset = 0;
  const char *name = nullptr;
  uint32_t rows = 0;
  uint32_t columns = 0;  // wider than the 16 bits handed out: sizing adds one to 0xFFFF
  // The cells row by row, as two arrays: each cell's type (0 stands for LEDGRA_CELL_NULL),
  // zeroed when made, and its value, written only with its type and read only where the
  // type is not 0. Nine bytes a cell instead of a 16-byte record: a large sheet is stored,
  // filled and read with little more than half the memory traffic.
  std::unique_ptr<uint8_t[], FreeDeleter> types;
  std::unique_ptr<CellValue[], FreeDeleter> values;
  bool grid_allocated = false;
  bool complete = false;
  bool found = false;  // a BOF record stands where the sheet's BOUNDSHEET record says
  // One past the highest row and column that a cell record of the sheet names, whatever its
  // DIMENSIONS record declared (0 x 0 without cell records).
  uint32_t used_rows = 0;
  uint32_t used_columns = 0;
};

struct DateFormat {
  uint32_t index;
  bool date;
  bool datetime;
  bool time;
};

enum class NumberKind { Plain, Date, DateTime, Time };

struct SharedStrings {
  bool present = false;
  uint32_t declared = 0;
  std::vector<const char *> slots;  // the strings read so far, in order
  // A string whose characters continue in the next CONTINUE record.
  bool pending = false;
  std::vector<uint8_t> pending_units;  // UTF-16LE
  uint32_t pending_chars = 0;
  uint32_t pending_done = 0;
  uint32_t pending_extra = 0;
  // Formatting-run and phonetic bytes still to skip at the start of the next record.
  uint32_t skip_extra = 0;
};

}  // namespace ledgra

struct ledgra_workbook {
  uint32_t leading_marker = 0;
  FILE *file = nullptr;
  ledgra::FileBytes bytes;  // the whole file
  std::unique_ptr<ledgra::ledgra_container> container;
  uint16_t container_major = 0;
  uint16_t sector_size = 0;

  // The workbook stream, gathered from its sector chain.
  uint32_t stream_start = 0;
  uint32_t stream_size = 0;
  bool stream_in_mini = false;
  std::vector<uint8_t> stream;
  // The stream's bytes: in `stream` when gathered, or straight in `bytes` when its sectors
  // follow each other in the file (the common layout), which saves copying them.
  const uint8_t *stream_data = nullptr;
  size_t stream_length = 0;
  uint32_t record_offset = 0;

  // BIFF state.
  int biff_state = -1;
  int nested_substreams = 0;
  int biff_version = 0;
  uint16_t max_record_size = 0;
  uint16_t code_page = 0;
  bool have_code_page = false;
  uint16_t date_system = 0;
  bool protection = false;
  bool metadata_mode = false;
  ledgra::Converter code_page_converter;
  ledgra::Converter utf16_converter;

  // The record being handled.
  const uint8_t *record = nullptr;
  uint16_t record_type = 0;
  uint16_t record_length = 0;
  uint16_t last_type = 0;

  ledgra::SharedStrings sst;

  std::vector<std::unique_ptr<ledgra::ledgra_sheet>> sheets;
  ledgra::ledgra_sheet *current = nullptr;
  bool second_pass = false;
  uint64_t cell_budget = 0;  // cells every grid of this workbook may still take

  std::vector<ledgra::DateFormat> date_formats;
  std::vector<uint16_t> xfs;
  uint16_t xf_count = 0;
  uint32_t flat_format_count = 0;

  ledgra::Arena arena;
  std::vector<char> scratch;

  uint32_t trailing_marker = 0;
};

namespace ledgra {

// The open proper, over the file's bytes already in memory; the handle is fully reset
// by the caller. Returns LEDGRA_OK or a failure code.
int open_bytes(ledgra_workbook *wb);

// Builds a handle over bytes in memory (the fuzz target's entry); *out is NULL on failure.
int open_memory(const uint8_t *data, size_t size, bool metadata, ledgra_workbook **out);

// ledgra_container (compound file and flat files).
int ledgra_read_header(ledgra_workbook *wb);
int ledgra_find_workbook_stream(ledgra_workbook *wb);
int ledgra_load_mini_stream(ledgra_workbook *wb);
int gather_stream(ledgra_workbook *wb);
int run_records(ledgra_workbook *wb);
int ledgra_parse_flat_biff(ledgra_workbook *wb);

// Records.
int ledgra_parse_record(ledgra_workbook *wb);
int ledgra_parse_sst(ledgra_workbook *wb);
void ledgra_string_header(const uint8_t *flags, size_t available, size_t *length, bool *wide, uint32_t *extra,
                          bool *fits);

// Values.
const char *converter_name(uint16_t code_page);
bool ledgra_open_code_page(ledgra_workbook *wb);
bool ledgra_open_utf16_converter(Converter &conv);
int ledgra_to_utf8(ledgra_workbook *wb, const Converter &conv, const uint8_t *in, size_t length, const char **out);
int ledgra_chars_to_utf8(ledgra_workbook *wb, size_t count, bool wide, const uint8_t *chars, const char **out);
void ledgra_judge_format_string(std::string_view format, bool *date, bool *datetime, bool *time);
NumberKind ledgra_classify_xf(const ledgra_workbook *wb, uint32_t xf);
NumberKind ledgra_classify_custom_format(const ledgra_workbook *wb, uint32_t xf);
bool ledgra_rk_to_int(uint32_t rk, int32_t *out);
bool ledgra_rk_to_double(uint32_t rk, double *out);
void ledgra_serial_to_date(int64_t serial, uint16_t date_system, int *year, int *month, int *day);
void ledgra_fraction_to_time(double fraction, int *hours, int *minutes, int *seconds);

int ledgra_store_int(ledgra_workbook *wb, uint32_t row, uint32_t column, int32_t value);
int ledgra_store_double(ledgra_workbook *wb, uint32_t row, uint32_t column, double value);
int ledgra_store_text(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text);
int ledgra_store_shared_text(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text);
int ledgra_store_date(ledgra_workbook *wb, uint32_t row, uint32_t column, double serial);
int ledgra_store_datetime(ledgra_workbook *wb, uint32_t row, uint32_t column, double serial);
int ledgra_store_time(ledgra_workbook *wb, uint32_t row, uint32_t column, double value);
int store_number(ledgra_workbook *wb, uint32_t row, uint32_t column, double value, NumberKind kind);
int store_integer(ledgra_workbook *wb, uint32_t row, uint32_t column, int32_t value, NumberKind kind);

// Where a record names a cell: true with its row and last column for every cell record, the
// kinds not stored (FORMULA, RSTRING, BLANK, MULBLANK) included.
bool cell_record_position(int biff_version, uint16_t type, const uint8_t *d, size_t n, uint32_t *row,
                          uint32_t *last_column);
// Widens the current sheet's used rows and columns by the record being handled.
void note_used_cell(ledgra_workbook *wb);

// Gives a sheet its grid of empty cells within the workbook's cell budget.
int allocate_grid(ledgra_workbook *wb, ledgra_sheet *sheet, uint64_t rows, uint64_t columns);

}  // namespace ledgra
