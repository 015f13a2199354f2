// Value rules: text to UTF-8, RK numbers, date formats, day serials and cell stores.
#include "ledgra/workbook.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace ledgra {

// Builds the bits from the highest byte down, so the result does not depend on the host's byte
// order or on the alignment of `p`. Eight bytes must be readable.
double le_double(const uint8_t *p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Closes the earlier descriptor first, so a converter can be reopened without a leak. After a
// failure it holds no usable descriptor, not the previous one.
bool Converter::open(const char *from) {
  close();
  cd_ = iconv_open("UTF-8", from);
  return valid();
}

void Converter::close() {
  if (valid()) iconv_close(cd_);
  // iconv_open signals failure with this same value, so a closed converter and one that failed to
  // open look alike.
  cd_ = reinterpret_cast<iconv_t>(-1);
}

// Returns a zero-terminated copy, or null when memory runs out. Blocks are only added here, never
// resized or moved, so pointers handed out earlier stay good while the arena keeps its blocks. The
// source needs no terminator of its own.
const char *Arena::copy(const char *text, size_t length) {
  const size_t need = length + 1;
  if (capacity_ - used_ < need) {
    // A text too long for a normal block gets one of exactly its size: 100000 characters take a
    // block of 100001 bytes, which is then full. Whatever was left in the preceding block stays
    // unused.
    const size_t size = need > 65536 ? need : 65536;
    char *block = new (std::nothrow) char[size];
    if (!block) return nullptr;
    try {
      blocks_.emplace_back(block);
    } catch (const std::bad_alloc &) {
      // The list owns the block only once emplace_back succeeds; until then it must be freed by
      // hand.
      delete[] block;
      return nullptr;
    } catch (...) {
      delete[] block;
      throw;
    }
    used_ = 0;
    capacity_ = size;
  }
  char *dst = blocks_.back().get() + used_;
  if (length) std::memcpy(dst, text, length);
  dst[length] = '\0';
  used_ += need;
  return dst;
}

// Gives the iconv name for a workbook's code page, or null for a number not listed, which makes
// ledgra_open_code_page return false.
const char *converter_name(uint16_t code_page) {
  switch (code_page) {
    case 367: return "ASCII";
    case 437: return "CP437";
    case 720: return "CP720";
    case 737: return "CP737";
    case 775: return "CP775";
    case 850: return "CP850";
    case 852: return "CP852";
    case 855: return "CP855";
    case 857: return "CP857";
    case 858: return "CP858";
    case 860: return "CP860";
    case 861: return "CP861";
    case 862: return "CP862";
    case 863: return "CP863";
    case 864: return "CP864";
    case 865: return "CP865";
    case 866: return "CP866";
    case 869: return "CP869";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1200: return "UTF-16LE";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252:
    case 32769: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "CP1361";
    case 10000:
    case 32768: return "MacRoman";
    default: return nullptr;
  }
}

bool ledgra_open_code_page(ledgra_workbook *wb) {
  // Closed before the name is looked up, so an unknown code page leaves no converter rather than
  // the one of an earlier page; ledgra_to_utf8 then answers LEDGRA_ERR_CODE_PAGE.
  wb->code_page_converter.close();
  const char *name = converter_name(wb->code_page);
  if (!name) return false;
  if (wb->code_page_converter.open(name)) return true;
  // glibc knows Mac Roman only by this name.
  if (wb->code_page == 10000 || wb->code_page == 32768) return wb->code_page_converter.open("MACINTOSH");
  return false;
}

bool ledgra_open_utf16_converter(Converter &conv) { return conv.open("UTF-16LE"); }

// Converts into the shared scratch buffer and then copies to the arena, so the result survives the
// next conversion. `length` is in bytes, and `*out` stays null on every failure.
int ledgra_to_utf8(ledgra_workbook *wb, const Converter &conv, const uint8_t *in, size_t length, const char **out) {
  *out = nullptr;
  if (!conv.valid()) return LEDGRA_ERR_CODE_PAGE;
  // Four output bytes for each input byte leave room for UTF-8's longest sequence. Ten input bytes
  // give a buffer of 41, of which iconv is offered 40.
  const size_t capacity = length * 4 + 1;
  try {
    if (wb->scratch.size() < capacity) wb->scratch.resize(capacity);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  // Resets the converter's shift state, which an earlier conversion that stopped midway may have
  // left behind.
  iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  // iconv's signature wants a non-const pointer, though it only reads the input.
  char *src = const_cast<char *>(reinterpret_cast<const char *>(in));
  char *dst = wb->scratch.data();
  size_t src_left = length;
  size_t dst_left = capacity - 1;
  // An invalid or cut-off sequence fails the whole text; an odd number of UTF-16 bytes is one such
  // case. Nothing partial is returned.
  if (length && iconv(conv.get(), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
    return LEDGRA_ERR_CONVERSION;
  // Flush a stateful encoding's shift sequence.
  if (iconv(conv.get(), nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return LEDGRA_ERR_CONVERSION;
  const size_t produced = static_cast<size_t>(dst - wb->scratch.data());
  const char *text = wb->arena.copy(wb->scratch.data(), produced);
  if (!text) return LEDGRA_ERR_NO_MEMORY;
  *out = text;
  return LEDGRA_OK;
}

// `count` is in characters, so wide text reads twice as many bytes. The 8-bit path uses no
// converter and works even when none is open.
int ledgra_chars_to_utf8(ledgra_workbook *wb, size_t count, bool wide, const uint8_t *chars, const char **out) {
  if (wide) return ledgra_to_utf8(wb, wb->utf16_converter, chars, count * 2, out);
  // Compressed characters are the low bytes of UTF-16 units U+0000 to U+00FF: each is one
  // UTF-8 byte below 0x80 and two from there, the bytes the UTF-16 converter would give.
  *out = nullptr;
  try {
    if (wb->scratch.size() < count * 2 + 1) wb->scratch.resize(count * 2 + 1);
  } catch (const std::bad_alloc &) {
    return LEDGRA_ERR_NO_MEMORY;
  }
  char *dst = wb->scratch.data();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = chars[i];
    // For example 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte and the low six
    // into the second.
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
    } else {
      *dst++ = static_cast<char>(0xC0 | (c >> 6));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const char *text = wb->arena.copy(wb->scratch.data(), static_cast<size_t>(dst - wb->scratch.data()));
  if (!text) return LEDGRA_ERR_NO_MEMORY;
  *out = text;
  return LEDGRA_OK;
}

void ledgra_judge_format_string(std::string_view format, bool *date, bool *datetime, bool *time) {
  // Only the presence of each letter is noted, not its order or how often it occurs.
  bool y = false, m = false, d = false, h = false, s = false;
  for (char c : format) {
    switch (c) {
      case 'Y':
      case 'y': y = true; break;
      case 'M':
      case 'm': m = true; break;
      case 'D':
      case 'd': d = true; break;
      case 'H':
      case 'h': h = true; break;
      case 'S':
      case 's': s = true; break;
      default: break;
    }
  }
  *date = *datetime = *time = false;
  // M can mean month or minute, so its partners decide: Y or D make it a date, H or S a time. The
  // test for all four comes first because such a format would also pass as a date. "d-mmm" is a
  // date, "mm:ss" a time, and "yyyy" alone sets no flag.
  if (y && m && d && h)
    *datetime = true;
  else if ((y && m) || (m && d))
    *date = true;
  else if ((h && m) || (m && s))
    *time = true;
}

static NumberKind kind_of_format(const ledgra_workbook *wb, uint32_t format) {
  // The first entry with a matching index decides, even if none of its flags is set.
  for (const DateFormat &f : wb->date_formats) {
    if (f.index != format) continue;
    if (f.datetime) return NumberKind::DateTime;
    if (f.date) return NumberKind::Date;
    if (f.time) return NumberKind::Time;
    return NumberKind::Plain;
  }
  return NumberKind::Plain;
}

NumberKind ledgra_classify_xf(const ledgra_workbook *wb, uint32_t xf) {
  // Both bounds matter: the vector's size guards the access, and xf_count may admit fewer entries
  // than the vector holds.
  if (xf >= wb->xfs.size() || xf >= wb->xf_count) return NumberKind::Plain;
  const uint16_t format = wb->xfs[xf];
  // These built-in format numbers have fixed meanings, so they win over an entry of the same index
  // in date_formats.
  switch (format) {
    case 14:
    case 15:
    case 16:
    case 17: return NumberKind::Date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 45:
    case 46:
    case 47: return NumberKind::Time;
    case 22: return NumberKind::DateTime;
    default: return kind_of_format(wb, format);
  }
}

// Leaves out the built-in numbers: an xf with format 14 is Plain here unless date_formats has an
// entry for 14. The xf_count limit is not applied either.
NumberKind ledgra_classify_custom_format(const ledgra_workbook *wb, uint32_t xf) {
  if (xf >= wb->xfs.size()) return NumberKind::Plain;
  return kind_of_format(wb, wb->xfs[xf]);
}

// The low two bits are flags: bit 1 marks an integer, bit 0 a value stored times 100. Only a plain
// integer is accepted. 0x0000000A gives 2, and the signed shift turns 0xFFFFFFFE into -1.
bool ledgra_rk_to_int(uint32_t rk, int32_t *out) {
  if ((rk & 0x03u) != 0x02u) return false;
  *out = static_cast<int32_t>(rk) >> 2;
  return true;
}

// Takes the three kinds that ledgra_rk_to_int refuses, so a caller can try one and then the other.
bool ledgra_rk_to_double(uint32_t rk, double *out) {
  switch (rk & 0x03u) {
    case 0x02u: return false;
    // An integer in hundredths: 0x000001EF holds 123 and gives 1.23.
    case 0x03u: *out = (static_cast<int32_t>(rk) >> 2) / 100.0; return true;
    default: {
      // The upper 30 bits are the top of a double whose other bits are zero. 0x3FF00000 gives 1.0;
      // 0x3FF00001 has the same bits divided by 100, so 0.01.
      const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      *out = (rk & 0x01u) ? d / 100.0 : d;
      return true;
    }
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back, by 400-year eras.
static int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to land in the right era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The fraction counts the days before a month, starting from March. For July it is (153 * 4 + 2)
  // / 5 = 122, the days of March to June.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

static void civil_from_days(int64_t z, int *year, int *month, int *day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count first, so that dividing by 365 gives the right year
  // up to the last day of the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // `mp` runs from 0 for March to 11 for February; January and February get back the year that
  // days_from_civil took off.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(era * 400 + yoe + (m <= 2));
  *month = m;
  *day = d;
}

void ledgra_serial_to_date(int64_t serial, uint16_t date_system, int *year, int *month, int *day) {
  if (date_system != 0) {
    // The 1904 system counts days from 1904-01-01 (serial 0).
    if (serial < 0) serial = 0;
    civil_from_days(days_from_civil(1904, 1, 1) + serial, year, month, day);
    return;
  }
  // Zero, 1 and negative serials all give 1900-01-01, so a bare time of day still yields a valid
  // date.
  if (serial < 2) serial = 1;
  if (serial == 60) {  // the 1900 system's 29 February 1900, which the calendar lacks
    *year = 1900;
    *month = 2;
    *day = 29;
    return;
  }
  // The extra day at 60 shifts later serials by one, hence two bases: 59 gives 1900-02-28 and 61
  // gives 1900-03-01.
  const int64_t base = serial < 60 ? days_from_civil(1899, 12, 31) : days_from_civil(1899, 12, 30);
  civil_from_days(base + serial, year, month, day);
}

void ledgra_fraction_to_time(double fraction, int *hours, int *minutes, int *seconds) {
  // Rounds to the nearest second, so 0.5 becomes 43200 and then 12:00:00.
  double scaled = std::round(fraction * 86400.0);
  if (!(scaled >= 0.0)) scaled = 0.0;  // NaN and negatives
  // Also catches infinity, which could not be converted to int.
  if (scaled > 86400.0) scaled = 86400.0;
  const int total = static_cast<int>(scaled);
  *hours = total / 3600;
  *minutes = (total % 3600) / 60;
  *seconds = total % 60;
}

namespace {

// One cell's place in its sheet's two arrays.
struct CellRef {
  uint8_t *type = nullptr;
  CellValue *value = nullptr;
  explicit operator bool() const { return type != nullptr; }
};

// Gives an empty CellRef if no sheet is current, it has no grid, or the position is outside it.
// The store functions rely on this as their only range check.
CellRef cell_at(ledgra_workbook *wb, uint32_t row, uint32_t column) {
  ledgra::ledgra_sheet *sheet = wb->current;
  if (!sheet || !sheet->types || row >= sheet->rows || column >= sheet->columns) return {};
  // Cells lie row by row: with 10 columns, row 2, column 3 is index 23. The cast comes before the
  // product so that it is not computed in 32 bits.
  const size_t i = static_cast<size_t>(row) * sheet->columns + column;
  return {&sheet->types[i], &sheet->values[i]};
}

}  // namespace

int ledgra_store_int(ledgra_workbook *wb, uint32_t row, uint32_t column, int32_t value) {
  const CellRef cell = cell_at(wb, row, column);
  if (!cell) return LEDGRA_ERR_CELL_POSITION;
  *cell.type = LEDGRA_CELL_INT;
  cell.value->int_value = value;
  return LEDGRA_OK;
}

int ledgra_store_double(ledgra_workbook *wb, uint32_t row, uint32_t column, double value) {
  const CellRef cell = cell_at(wb, row, column);
  if (!cell) return LEDGRA_ERR_CELL_POSITION;
  *cell.type = LEDGRA_CELL_DOUBLE;
  cell.value->double_value = value;
  return LEDGRA_OK;
}

// Keeps the pointer without copying, so the text must outlive the sheet's use of it. A null text
// resets the type to 0, as in a new grid, and still counts as success.
static int store_string(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text, unsigned char type) {
  const CellRef cell = cell_at(wb, row, column);
  if (!cell) return LEDGRA_ERR_CELL_POSITION;
  if (!text) {
    *cell.type = 0;
    return LEDGRA_OK;
  }
  *cell.type = type;
  cell.value->text_value = text;
  return LEDGRA_OK;
}

int ledgra_store_text(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text) {
  return store_string(wb, row, column, text, LEDGRA_CELL_TEXT);
}

// Differs from ledgra_store_text only in the type; several cells may point to one text.
int ledgra_store_shared_text(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text) {
  return store_string(wb, row, column, text, LEDGRA_CELL_SST_TEXT);
}

// The whole part of a serial; one that does not fit 32 bits gives the start date.
static int64_t whole_days(double serial) {
  // Floor, not truncation: -0.5 belongs to day -1, which leaves day_fraction a positive 0.5. The
  // negated range test also sends NaN to 0.
  const double f = std::floor(serial);
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) return 0;
  return static_cast<int64_t>(f);
}

static double day_fraction(double serial) {
  const double f = serial - std::floor(serial);
  // An infinite serial makes the subtraction NaN, which is stored as midnight.
  return std::isfinite(f) ? f : 0.0;
}

static int store_formatted(ledgra_workbook *wb, uint32_t row, uint32_t column, const char *text, int length,
                           unsigned char type) {
  // Checked before the copy, so a bad position uses no arena space.
  if (!cell_at(wb, row, column)) return LEDGRA_ERR_CELL_POSITION;
  const char *copy = wb->arena.copy(text, static_cast<size_t>(length));
  if (!copy) return LEDGRA_ERR_NO_MEMORY;
  return store_string(wb, row, column, copy, type);
}

// Date and time texts are written digit by digit: this runs for every date cell of a sheet.
// The year has at least four digits ("%04d"); months, days and the time fields are 0 to 99.
static char *put_year(char *out, int year) {
  if (year >= 0 && year <= 9999) {
    out[0] = static_cast<char>('0' + year / 1000);
    out[1] = static_cast<char>('0' + year / 100 % 10);
    out[2] = static_cast<char>('0' + year / 10 % 10);
    out[3] = static_cast<char>('0' + year % 10);
    return out + 4;
  }
  // Writes no terminator. The 12 bytes of room cover a sign and the ten digits of a 32-bit int.
  return std::to_chars(out, out + 12, year).ptr;
}

// Writes three bytes: two digits and the separator that follows.
static char *put2(char *out, int value, char after) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  out[2] = after;
  return out + 3;
}

// "YYYY-MM-DD"; the end of the text.
static char *put_date(char *out, int y, int m, int d) {
  out = put_year(out, y);
  *out++ = '-';
  out = put2(out, m, '-');
  // The last separator is written and then left out of the length, so the buffer needs one byte
  // more than the text. The next writer simply overwrites it.
  return put2(out, d, ' ') - 1;
}

// "HH:MM:SS"; the end of the text.
static char *put_time(char *out, int h, int mi, int s) {
  out = put2(out, h, ':');
  out = put2(out, mi, ':');
  return put2(out, s, ' ') - 1;
}

// Drops the time of day. In the 1900 system, 45000.75 becomes "2023-03-15".
int ledgra_store_date(ledgra_workbook *wb, uint32_t row, uint32_t column, double serial) {
  int y, m, d;
  ledgra_serial_to_date(whole_days(serial), wb->date_system, &y, &m, &d);
  char buf[48];
  const char *end = put_date(buf, y, m, d);
  return store_formatted(wb, row, column, buf, static_cast<int>(end - buf), LEDGRA_CELL_DATE);
}

int ledgra_store_datetime(ledgra_workbook *wb, uint32_t row, uint32_t column, double serial) {
  int y, mo, d, h, mi, s;
  ledgra_serial_to_date(whole_days(serial), wb->date_system, &y, &mo, &d);
  // Date and time come from the same floor, so 45000.75 gives "2023-03-15 18:00:00" in the 1900
  // system.
  ledgra_fraction_to_time(day_fraction(serial), &h, &mi, &s);
  char buf[64];
  char *end = put_date(buf, y, mo, d);
  *end++ = ' ';
  end = put_time(end, h, mi, s);
  return store_formatted(wb, row, column, buf, static_cast<int>(end - buf), LEDGRA_CELL_DATETIME);
}

int ledgra_store_time(ledgra_workbook *wb, uint32_t row, uint32_t column, double value) {
  int h, mi, s;
  // Whole days are dropped: 1.5 is stored as "12:00:00".
  ledgra_fraction_to_time(day_fraction(value), &h, &mi, &s);
  char buf[32];
  const char *end = put_time(buf, h, mi, s);
  return store_formatted(wb, row, column, buf, static_cast<int>(end - buf), LEDGRA_CELL_TIME);
}

int store_number(ledgra_workbook *wb, uint32_t row, uint32_t column, double value, NumberKind kind) {
  switch (kind) {
    case NumberKind::Date: return ledgra_store_date(wb, row, column, value);
    case NumberKind::DateTime: return ledgra_store_datetime(wb, row, column, value);
    case NumberKind::Time: return ledgra_store_time(wb, row, column, value);
    default: return ledgra_store_double(wb, row, column, value);
  }
}

int store_integer(ledgra_workbook *wb, uint32_t row, uint32_t column, int32_t value, NumberKind kind) {
  switch (kind) {
    case NumberKind::Date: return ledgra_store_date(wb, row, column, value);
    case NumberKind::DateTime: return ledgra_store_datetime(wb, row, column, value);
    // An integer has no fraction, so the time is midnight whatever the value.
    case NumberKind::Time: return ledgra_store_time(wb, row, column, 0.0);
    default: return ledgra_store_int(wb, row, column, value);
  }
}

// Gives a sheet its two parallel arrays. On any failure the sheet and the budget stay as they
// were, because both are changed only after the two allocations have succeeded.
int allocate_grid(ledgra_workbook *wb, ledgra_sheet *sheet, uint64_t rows, uint64_t columns) {
  const uint64_t cells = rows * columns;  // both below 2^32: no overflow
  // One limit holds for a single sheet, the other is what the whole workbook has left.
  if (cells > kMaxSheetCells || cells > wb->cell_budget) return LEDGRA_ERR_NO_MEMORY;
  // An empty sheet still asks for one cell, since calloc and malloc may return null for size zero
  // and that would look like a lack of memory.
  const size_t count = cells ? static_cast<size_t>(cells) : 1;
  // Zeroed types mark every cell as empty until a store writes it.
  std::unique_ptr<uint8_t[], FreeDeleter> types(static_cast<uint8_t *>(std::calloc(count, 1)));
  // The values need no zeroing: a value is read only where its type was written.
  std::unique_ptr<CellValue[], FreeDeleter> values(static_cast<CellValue *>(std::malloc(count * sizeof(CellValue))));
  if (!types || !values) return LEDGRA_ERR_NO_MEMORY;
  sheet->types = std::move(types);
  sheet->values = std::move(values);
  sheet->rows = static_cast<uint32_t>(rows);
  sheet->columns = static_cast<uint32_t>(columns);
  sheet->grid_allocated = true;
  // A sheet of 1000 rows and 20 columns takes 20000 from what later sheets may use.
  wb->cell_budget -= cells;
  return LEDGRA_OK;
}

}  // namespace ledgra
