// Ledgra: value rules, the public interface's contracts and hostile or unusual workbooks
// built in memory. The corpus of real workbooks is checked against xlrd and olefile by
// check_xlrd.py.
#include "ledgra/ledgra.h"
#include "ledgra/workbook.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first and drops everything above 16 bits, so sizes can be passed without a
// cast: 0x1234 becomes 34 12.
void put16(Bytes &b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// The low half goes first, which together with put16 makes the whole value little-endian.
void put32(Bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Copies the bits of the double instead of casting its pointer, which the aliasing rules forbid.
// The low word goes first: 1.0 becomes six zero bytes, then F0 3F.
void put_double(Bytes &b, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put32(b, static_cast<uint32_t>(bits));
  put32(b, static_cast<uint32_t>(bits >> 32));
}
// Overwrites four bytes in place, for offsets known only later and for planting faults. It does
// not grow the vector, so at + 3 must lie inside it.
void set32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Builds one record: type, length, data. The length counts the data without the four header bytes
// and has only 16 bits, so data of 65536 bytes or more would get a wrong length.
Bytes rec(uint16_t type, const Bytes &data = {}) {
  Bytes b;
  put16(b, type);
  put16(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Joins records into streams. The left side is taken by value, so appending to a named vector in a
// loop copies it each time; the loops that add thousands of records insert in place instead.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The data is 16 bytes, so the whole record is 20 bytes long. The BIFF5 test below relies on that
// length to find the record that follows.
Bytes bof(uint16_t version, uint16_t kind) {
  Bytes d;
  put16(d, version);
  put16(d, kind);
  put32(d, 0);
  put32(d, 0);
  put32(d, 0);
  return rec(0x0809, d);
}

// Packs fields of 16 bits each; a wider value loses its upper half without notice.
Bytes u16s(std::initializer_list<uint32_t> v) {
  Bytes d;
  for (uint32_t x : v) put16(d, x);
  return d;
}

// rows and cols are one past the last index: dims8(2, 2) allows rows 0 and 1, and a cell in row 2
// makes the workbook refused. The row bounds have 32 bits, the column bounds 16.
Bytes dims8(uint32_t rows, uint16_t cols) {
  Bytes d;
  put32(d, 0);
  put32(d, rows);
  put16(d, 0);
  put16(d, cols);
  put16(d, 0);
  return rec(0x0200, d);
}

// xf is a position in the workbook's list of XF records, not a format index.
Bytes number(uint16_t r, uint16_t c, uint16_t xf, double v) {
  Bytes d = u16s({r, c, xf});
  put_double(d, v);
  return rec(0x0203, d);
}

// The index counts from 0 into the shared string table, so with one string index 1 is already out
// of range.
Bytes labelsst(uint16_t r, uint16_t c, uint32_t index) {
  Bytes d = u16s({r, c, 0});
  put32(d, index);
  return rec(0x00FD, d);
}

// Only the format index varies. The cells refer to an XF by its place in the order in which these
// records are written.
Bytes xf(uint16_t format) {
  Bytes d = u16s({0, format, 1, 0x20, 0, 0, 0, 0, 0, 0});
  return rec(0x00E0, d);
}

// The zero byte after the length marks characters of one byte each, so the length in bytes is also
// the length in characters.
Bytes format8(uint16_t index, const std::string &text) {
  Bytes d = u16s({index, static_cast<uint32_t>(text.size())});
  d.push_back(0);
  d.insert(d.end(), text.begin(), text.end());
  return rec(0x041E, d);
}

// Writes the declared count as both the total and the unique count, independently of how many
// strings follow, so a test can declare more than it supplies. Nothing is split into CONTINUE
// records; the strings must fit in one record.
Bytes sst(uint32_t declared, const std::vector<std::string> &strings) {
  Bytes d;
  put32(d, declared);
  put32(d, declared);
  for (const auto &s : strings) {
    put16(d, static_cast<uint32_t>(s.size()));
    d.push_back(0);
    d.insert(d.end(), s.begin(), s.end());
  }
  return rec(0x00FC, d);
}

// A BIFF8 workbook: globals (with `globals` inserted) and one worksheet per body.
Bytes workbook(const std::vector<Bytes> &bodies, const Bytes &globals = {}) {
  // The globals must name where each sheet begins before those places are known. So the first loop
  // writes BOUNDSHEET records with position 0 and remembers them, and the second fills the
  // positions in as it appends the sheets.
  Bytes g = bof(0x0600, 5) + rec(0x0042, u16s({1200})) + globals;
  std::vector<size_t> bound;
  for (size_t i = 0; i < bodies.size(); ++i) {
    bound.push_back(g.size());
    Bytes d;
    put32(d, 0);
    d.push_back(0);
    d.push_back(0);
    const std::string name = "S" + std::to_string(i);
    // The name's length has a single byte; the zero after it marks one-byte characters.
    d.push_back(static_cast<uint8_t>(name.size()));
    d.push_back(0);
    d.insert(d.end(), name.begin(), name.end());
    g = g + rec(0x0085, d);
  }
  g = g + rec(0x000A);
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Adding 4 skips the record's type and length and lands on its position field. With no extra
    // globals and one sheet the BOUNDSHEET starts at 26 and the globals end at 44, so 44 is
    // written at byte 30. The position counts from the start of the stream. It must be set before
    // the sheet is appended.
    set32(g, bound[i] + 4, static_cast<uint32_t>(g.size()));
    g = g + bof(0x0600, 0x10) + bodies[i] + rec(0x000A);
  }
  return g;
}

// FAT marks: the last sector of a chain, and a sector that is not in use. The second also stands
// for no entry in the directory's links.
constexpr uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu;

// A compound file with 512-byte sectors: the FAT from sector 0, the directory after it,
// then the stream; no mini stream (every stream is regular). With one FAT sector the
// directory is sector 1 and the stream starts at sector 2.
Bytes compound(const Bytes &stream, const char *name = "Workbook") {
  const size_t n = (stream.size() + 511) / 512;
  // A FAT sector has 128 entries, and the FAT must cover itself, the directory and the stream.
  // Each added FAT sector needs an entry too, hence the loop: 126 stream sectors fit with one FAT
  // sector (1 + 1 + 126 = 128), 127 need two.
  size_t nfat = 1;
  while (nfat * 128 < nfat + 1 + n) ++nfat;
  const uint32_t dir_sector = static_cast<uint32_t>(nfat);
  const uint32_t first = dir_sector + 1;
  Bytes h = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Zeros fill bytes 8 to 23, so the fields below begin at byte 24. Their order matters to the
  // tests, which patch the header by offset: sector shift at 30, mini FAT start at 60, DIFAT start
  // and count at 68 and 72, the first FAT sector number at 76.
  h.resize(24, 0);
  h = h + u16s({0x3E, 3, 0xFFFE, 9, 6, 0, 0, 0});
  put32(h, 0);
  put32(h, static_cast<uint32_t>(nfat));
  put32(h, dir_sector);
  put32(h, 0);
  put32(h, 4096);
  put32(h, kEnd);
  put32(h, 0);  // no mini FAT
  put32(h, kEnd);
  put32(h, 0);
  // The 109 slots run from byte 76 to the end of the 512-byte header. No DIFAT sector is written,
  // so the stream must need no more than 109 FAT sectors, about 7 MB.
  for (size_t i = 0; i < 109; ++i) put32(h, i < nfat ? static_cast<uint32_t>(i) : kFree);
  Bytes fat;
  // The entries go in sector order: first the FAT's own sectors, then the directory as a chain of
  // one, then the stream, each sector pointing to the next and the last ending the chain.
  for (size_t i = 0; i < nfat; ++i) put32(fat, 0xFFFFFFFDu);
  put32(fat, kEnd);
  for (size_t i = 0; i < n; ++i) put32(fat, i + 1 < n ? static_cast<uint32_t>(first + i + 1) : kEnd);
  // Filling with 0xFF bytes makes every remaining entry kFree.
  fat.resize(nfat * 512, 0xFF);
  // Builds one 128-byte directory entry. The name has 64 bytes of UTF-16, and its length is in
  // bytes with the terminator counted: "Workbook" gives 2 * 8 + 2 = 18. The name must stay within
  // 31 characters. Start and size land at bytes 116 and 120, where the mini stream test patches
  // them.
  auto entry = [](const char *entry_name, uint8_t type, uint32_t start, uint32_t size) {
    Bytes e;
    size_t len = std::strlen(entry_name);
    for (size_t i = 0; i < len; ++i) put16(e, static_cast<unsigned char>(entry_name[i]));
    e.resize(64, 0);
    put16(e, static_cast<uint32_t>(len ? 2 * len + 2 : 0));
    e.push_back(type);
    e.push_back(1);
    put32(e, kFree);
    put32(e, kFree);
    // The root names entry 1 as its child, so the stream's entry must be the second in the
    // directory.
    put32(e, type == 5 ? 1 : kFree);
    e.resize(116, 0);
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
  };
  // The directory gives the stream's true size, while the body below is padded to whole sectors.
  Bytes dir = entry("Root Entry", 5, kEnd, 0) + entry(name, 2, first, static_cast<uint32_t>(stream.size()));
  // The directory sector has room for four entries; zeros leave the other two unused.
  dir.resize(512, 0);
  Bytes body = stream;
  body.resize(n * 512, 0);
  return h + fat + dir + body;
}

// Closes the workbook at the end of the scope, also when an ASSERT leaves the test early. It must
// not be copied, since both copies would close the same workbook, and a second successful open
// into it would lose the first pointer.
struct Handle {
  ledgra_workbook *wb = nullptr;
  ~Handle() {
    if (wb) ledgra_close(wb);
  }
};

// Opens from memory, in full or for metadata only. Callers pass temporaries and query the handle
// afterwards, so the workbook must not depend on the buffer once the open has returned.
int open_bytes(const Bytes &b, Handle &h, bool metadata = false) {
  return ledgra::open_memory(b.data(), b.size(), metadata, &h.wb);
}

// A call that reports success without writing its answer shows up as 0xDEADBEEF and not as a
// plausible 0.
unsigned info(const Handle &h, unsigned short code) {
  unsigned v = 0xDEADBEEF;
  EXPECT_EQ(ledgra_query_info(h.wb, code, &v), LEDGRA_OK);
  return v;
}

// Uses EXPECT because the ASSERT macros return without a value and so work only in void functions.
// After a failure the caller gets the zeroed value.
ledgra_cell_value cell(const Handle &h, unsigned row, unsigned short col) {
  ledgra_cell_value v{};
  EXPECT_EQ(ledgra_cell(h.wb, row, col, &v), LEDGRA_OK);
  return v;
}

std::string fixture(const char *name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/xls/" + name; }

// ---------------------------------------------------------------- value rules

TEST(LedgraValues, RkValues) {
  // Bit 0 of an RK value means divide by 100 and bit 1 means a signed 30-bit integer; otherwise
  // the upper 30 bits are the top of a double. 0x192 is 402: shifted right by 2 it is 100, with
  // bit 1 set. 0x193 adds the division and becomes the double 1.0. 0x405EC001 is 123.0 divided by
  // 100.
  struct {
    uint32_t rk;
    bool is_int;
    double value;
  } cases[] = {
      {0x3FF00000u, false, 1.0}, {0x3FF00001u, false, 0.01}, {0x00000192u, true, 100},
      {0x00000193u, false, 1.0}, {0xFFFFFFFEu, true, -1},    {0x405EC001u, false, 1.23},
  };
  for (const auto &c : cases) {
    int32_t i = 0;
    double d = 0;
    // Exactly one of the two conversions must accept each value, so the divided integer 0x193 is
    // refused here and taken as a double.
    EXPECT_EQ(ledgra::ledgra_rk_to_int(c.rk, &i), c.is_int) << std::hex << c.rk;
    EXPECT_EQ(ledgra::ledgra_rk_to_double(c.rk, &d), !c.is_int) << std::hex << c.rk;
    EXPECT_DOUBLE_EQ(c.is_int ? i : d, c.value) << std::hex << c.rk;
  }
}

TEST(LedgraValues, DaySerialsFollowTheCalendar) {
  // In system 0, serial 60 is the 29 February 1900 that the calendar never had, 61 is 1 March, and
  // anything below 1 stays on 1 January 1900. 2100 is no leap year, so 73109 and 73110 are 28
  // February and 1 March. System 1 counts from 0 on 1 January 1904, which puts the same serial
  // 1462 days later.
  struct {
    int64_t serial;
    uint16_t system;
    int y, m, d;
  } cases[] = {
      {-5, 0, 1900, 1, 1},    {0, 0, 1900, 1, 1},      {1, 0, 1900, 1, 1},         {59, 0, 1900, 2, 28},
      {60, 0, 1900, 2, 29},   {61, 0, 1900, 3, 1},     {45000, 0, 2023, 3, 15},    {73109, 0, 2100, 2, 28},
      {73110, 0, 2100, 3, 1}, {146158, 0, 2300, 3, 1}, {2958465, 0, 9999, 12, 31}, {0, 1, 1904, 1, 1},
      {1, 1, 1904, 1, 2},     {2, 1, 1904, 1, 3},      {45000, 1, 2027, 3, 16},
  };
  for (const auto &c : cases) {
    int y = 0, m = 0, d = 0;
    ledgra::ledgra_serial_to_date(c.serial, c.system, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{c.y, c.m, c.d}))
        << "serial " << c.serial << " system " << c.system;
  }
}

TEST(LedgraValues, DayFractions) {
  // Fractions round to the nearest second, half a second upwards. 0.999999999 of 86400 rounds to
  // 86400 and reads 24:00:00; it is not carried into the next day.
  struct {
    double fraction;
    int h, m, s;
  } cases[] = {{0.0, 0, 0, 0},
               {0.5, 12, 0, 0},
               {0.75, 18, 0, 0},
               {0.999999999, 24, 0, 0},
               {1.0 / 86400 * 0.5, 0, 0, 1},
               {0.999988425925926, 23, 59, 59}};
  for (const auto &c : cases) {
    int h, m, s;
    ledgra::ledgra_fraction_to_time(c.fraction, &h, &m, &s);
    EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{c.h, c.m, c.s})) << c.fraction;
  }
}

TEST(LedgraValues, FormatStrings) {
  // Letters in quotes do not count, or "days" would read as a date. "mm" alone is a month and
  // gives a date, while "mm" beside "ss" is minutes and gives a time. No case sets more than one
  // of the three flags.
  struct {
    const char *format;
    bool date, datetime, time;
  } cases[] = {
      {"yyyy-mm-dd hh:mm", false, true, false}, {"dd/mm/yyyy", true, false, false}, {"mm:ss", false, false, true},
      {"h:mm AM/PM", false, false, true},       {"0.00%", false, false, false},     {"General", false, false, false},
      {"0 \"days\"", false, false, false},      {"[Red]mm", true, false, false},
  };
  for (const auto &c : cases) {
    bool date, datetime, time;
    ledgra::ledgra_judge_format_string(c.format, &date, &datetime, &time);
    EXPECT_EQ((std::vector<bool>{date, datetime, time}), (std::vector<bool>{c.date, c.datetime, c.time})) << c.format;
  }
}

TEST(LedgraValues, CodePages) {
  EXPECT_STREQ(ledgra::converter_name(1252), ledgra::converter_name(32769));
  // A null name means the code page has no converter; a workbook declaring 65001 is refused in
  // RefusedWorkbooks below.
  EXPECT_EQ(ledgra::converter_name(65001), nullptr);
  EXPECT_STREQ(ledgra::converter_name(1200), "UTF-16LE");
}

// Flat BIFF2-4 files and BIFF5 workbooks written without a CODEPAGE record: their texts are
// read as Windows-1252 (0x80 is the euro sign there, not a C1 control as in Latin-1).
TEST(LedgraValues, TextsWithoutCodePageAreWindows1252) {
  const Bytes text = {'c', 'a', 'f', 0xE9, ' ', 0x80};
  const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC";
  // Row 0, column 0, XF 0 and the byte count, then the text; the same record serves both files.
  Bytes label = u16s({0, 0, 0, static_cast<uint32_t>(text.size())}) + text;
  const Bytes flat = rec(0x0409, u16s({0, 0x10})) + rec(0x0200, u16s({0, 1, 0, 1, 0})) + rec(0x0204, label) +
                     rec(0x000A);
  // BIFF5: globals with one BOUNDSHEET named in the same bytes, then the sheet.
  Bytes sheet_name = {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(text.size())};
  sheet_name = sheet_name + text;
  Bytes biff5 = bof(0x0500, 5) + rec(0x0085, sheet_name) + rec(0x000A);
  // The BOF takes 20 bytes and the next record's header 4, so its position field is at byte 24.
  // The globals end where the sheet begins, so their size is taken before the sheet is appended.
  set32(biff5, 20 + 4, static_cast<uint32_t>(biff5.size()));
  biff5 = biff5 + bof(0x0500, 0x10) + rec(0x0200, u16s({0, 1, 0, 1, 0})) + rec(0x0204, label) + rec(0x000A);
  struct {
    const char *what;
    Bytes file;
    bool named;
  } cases[] = {{"flat BIFF4", flat, false}, {"BIFF5", compound(biff5 + Bytes(4096)), true}};
  for (const auto &c : cases) {
    Handle h;
    ASSERT_EQ(open_bytes(c.file, h), LEDGRA_OK) << c.what;
    ASSERT_EQ(ledgra_set_current_sheet(h.wb, 0), LEDGRA_OK) << c.what;
    ledgra_cell_value v;
    ASSERT_EQ(ledgra_cell(h.wb, 0, 0, &v), LEDGRA_OK) << c.what;
    EXPECT_EQ(v.type, LEDGRA_CELL_TEXT) << c.what;
    EXPECT_EQ(std::string(v.value.text_value), expected) << c.what;
    // The flat file carries no sheet name of its own, so the name is checked for BIFF5 only.
    if (c.named) {
      const char *name = nullptr;
      ASSERT_EQ(ledgra_sheet_name(h.wb, 0, &name), LEDGRA_OK);
      EXPECT_EQ(std::string(name), expected);
    }
  }
}

// Numbers by their cell formats, through whole workbooks.
TEST(LedgraValues, NumbersByFormat) {
  // The xf numbers in the cases are positions in this list: 0 is format 18, 1 is 22, 2 is 20, 3 is
  // 14, 4 is 21 and 5 is 164.
  const Bytes globals = format8(14, "0.0") + format8(164, "yyyy-mm-dd") + xf(18) + xf(22) + xf(20) + xf(14) + xf(21) +
                        xf(164);
  // In a date with time the day and the fraction are taken apart: -0.25 floors to day -1, shown as
  // 1900-01-01, and leaves 0.75, which is 18:00:00.
  struct {
    uint16_t xf;
    double v;
    bool as_rk;
    unsigned char type;
    const char *text;
  } cases[] = {
      {0, 0.5, false, LEDGRA_CELL_TIME, "12:00:00"},
      {1, 0.5, false, LEDGRA_CELL_DATETIME, "1900-01-01 12:00:00"},
      {2, 0.999999999, false, LEDGRA_CELL_TIME, "24:00:00"},
      {1, -0.25, false, LEDGRA_CELL_DATETIME, "1900-01-01 18:00:00"},
      {3, 45000, true, LEDGRA_CELL_DATE, "2023-03-15"},  // index 14 stays a date despite FORMAT
      {1, 45000, true, LEDGRA_CELL_DATETIME, "2023-03-15 00:00:00"},
      {4, 45000, true, LEDGRA_CELL_TIME, "00:00:00"},
      {5, 73110.5, false, LEDGRA_CELL_DATE, "2100-03-01"},
      {99, 2.5, false, LEDGRA_CELL_DOUBLE, nullptr},  // XF beyond the table: a plain number
  };
  Bytes body = dims8(1, 1);
  for (const auto &c : cases) {
    Bytes cellrec;
    if (c.as_rk) {
      Bytes d = u16s({0, 0, c.xf});
      // Writes the value as an integer RK: 45000 becomes 180002. It suits only whole numbers that
      // fit in the upper 30 bits.
      put32(d, (static_cast<uint32_t>(c.v) << 2) | 2);
      cellrec = rec(0x027E, d);
    } else {
      cellrec = number(0, 0, c.xf, c.v);
    }
    Handle h;
    ASSERT_EQ(open_bytes(compound(workbook({body + cellrec}, globals)), h), LEDGRA_OK);
    ASSERT_EQ(ledgra_set_current_sheet(h.wb, 0), LEDGRA_OK);
    const ledgra_cell_value v = cell(h, 0, 0);
    EXPECT_EQ(v.type, c.type) << c.xf << " " << c.v;
    // The text is compared only where one is expected and the type came out right, so a wrong type
    // is reported without its value being read as text.
    if (c.text && v.type == c.type) {
      EXPECT_STREQ(v.value.text_value, c.text);
    }
  }
}

// ---------------------------------------------------------------- interface contracts

TEST(LedgraInterface, OpenFailures) {
  // The pointer starts as a non-null dummy, so the check below proves that a failed open sets it
  // to null.
  ledgra_workbook *wb = reinterpret_cast<ledgra_workbook *>(1);
  EXPECT_EQ(ledgra_open("/nonexistent/none.xls", &wb), LEDGRA_ERR_CANNOT_OPEN);
  EXPECT_EQ(wb, nullptr);
  EXPECT_EQ(ledgra_open(ORVANTA_SOURCE_DIR, &wb), LEDGRA_ERR_CANNOT_OPEN);
  EXPECT_EQ(ledgra_open_metadata(nullptr, &wb), LEDGRA_ERR_CANNOT_OPEN);
  EXPECT_EQ(ledgra_open(fixture("hand_regular.xls").c_str(), nullptr), LEDGRA_ERR_NO_OUTPUT);
  EXPECT_EQ(ledgra_close(nullptr), LEDGRA_ERR_NO_HANDLE);

  Handle h;
  // 100 bytes are fewer than a 512-byte header and fail as a read error; 600 bytes hold a header's
  // worth but lack the signature. Sharing one handle works here because each open fails and leaves
  // nothing to close.
  Bytes small(100, 'x'), large(600, 'x');
  EXPECT_EQ(open_bytes(small, h), LEDGRA_ERR_READ);
  EXPECT_EQ(open_bytes(large, h), LEDGRA_ERR_NOT_COMPOUND);
  EXPECT_EQ(h.wb, nullptr);
  // A BIFF8 BOF is no flat file.
  EXPECT_EQ(open_bytes(bof(0x0600, 5) + rec(0x000A), h), LEDGRA_ERR_READ);
  // A flat BIFF4 workbook (several sheets) is refused.
  EXPECT_EQ(open_bytes(rec(0x0409, u16s({0, 0x10})) + rec(0x008E, u16s({0})) + rec(0x000A), h), LEDGRA_ERR_READ);
  // Sector shift 10.
  Bytes c = compound(workbook({dims8(1, 1)}));
  // Byte 30 is the low byte of the sector shift that compound() writes as 9.
  c[30] = 10;
  EXPECT_EQ(open_bytes(c, h), LEDGRA_ERR_SECTOR_SIZE);
}

TEST(LedgraInterface, HandleChecks) {
  // The same bytes are opened in both modes, so the differences in the answers come from the mode
  // alone.
  Handle full, meta;
  const Bytes file = compound(workbook({dims8(2, 2) + number(1, 1, 0, 4.0)}, sst(1, {"one"})));
  ASSERT_EQ(open_bytes(file, full), LEDGRA_OK);
  ASSERT_EQ(open_bytes(file, meta, true), LEDGRA_OK);
  unsigned v;
  EXPECT_EQ(ledgra_query_info(full.wb, 32004, &v), LEDGRA_ERR_UNKNOWN_INFO);
  EXPECT_EQ(ledgra_query_info(full.wb, LEDGRA_INFO_SHEET_COUNT, nullptr), LEDGRA_ERR_NO_OUTPUT);
  EXPECT_EQ(ledgra_query_info(nullptr, LEDGRA_INFO_SHEET_COUNT, &v), LEDGRA_ERR_NO_HANDLE);

  ledgra_cell_value value;
  const char *text = nullptr;
  // A metadata handle refuses cells and shared strings as a bad handle, yet still answers for
  // sheet names, sizes and the string count.
  EXPECT_EQ(ledgra_cell(meta.wb, 0, 0, &value), LEDGRA_ERR_BAD_HANDLE);
  EXPECT_EQ(ledgra_shared_string(meta.wb, 0, &text), LEDGRA_ERR_BAD_HANDLE);
  unsigned rows = 0;
  unsigned short cols = 0;
  ASSERT_EQ(ledgra_set_current_sheet(meta.wb, 0), LEDGRA_OK);
  EXPECT_EQ(ledgra_sheet_size(meta.wb, &rows, &cols), LEDGRA_OK);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(ledgra_sheet_name(meta.wb, 0, &text), LEDGRA_OK);
  EXPECT_STREQ(text, "S0");
  EXPECT_EQ(info(meta, LEDGRA_INFO_STRING_COUNT), 1u);  // the table is read in both modes

  ASSERT_EQ(ledgra_set_current_sheet(full.wb, 0), LEDGRA_OK);
  // A refused index must leave the selection as it was, which the next query shows by still
  // answering 0.
  EXPECT_EQ(ledgra_set_current_sheet(full.wb, 1), LEDGRA_ERR_SHEET_INDEX);
  unsigned short current = 9;
  EXPECT_EQ(ledgra_current_sheet(full.wb, &current), LEDGRA_OK);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(ledgra_cell(full.wb, 2, 0, &value), LEDGRA_ERR_CELL_POSITION);
  EXPECT_EQ(ledgra_cell(full.wb, 0, 2, &value), LEDGRA_ERR_CELL_POSITION);
  // A cell inside the declared size that has no record is a null cell and not an error.
  EXPECT_EQ(cell(full, 0, 0).type, LEDGRA_CELL_NULL);
  EXPECT_EQ(cell(full, 1, 1).type, LEDGRA_CELL_DOUBLE);
  EXPECT_EQ(ledgra_shared_string(full.wb, 1, &text), LEDGRA_ERR_STRING_INDEX);
  EXPECT_EQ(ledgra_shared_string(full.wb, 0, &text), LEDGRA_OK);
  EXPECT_STREQ(text, "one");
  // The stream fits in one sector, number 2, so its FAT entry ends the chain at once. The single
  // FAT sector has entries 0 to 127, so 128 is the first number refused.
  EXPECT_EQ(ledgra_next_sector(full.wb, 2, &v), LEDGRA_OK);
  EXPECT_EQ(v, kEnd);
  EXPECT_EQ(ledgra_next_sector(full.wb, 128, &v), LEDGRA_ERR_BAD_SECTOR);

  // A workbook without sheets has no current sheet and no string table.
  Handle none;
  ASSERT_EQ(open_bytes(compound(workbook({})), none), LEDGRA_OK);
  EXPECT_EQ(ledgra_cell(none.wb, 0, 0, &value), LEDGRA_ERR_NO_SHEET);
  EXPECT_EQ(ledgra_sheet_size(none.wb, &rows, &cols), LEDGRA_ERR_NO_SHEET);
  EXPECT_EQ(ledgra_current_sheet(none.wb, &current), LEDGRA_ERR_NO_SHEET);
  EXPECT_EQ(ledgra_shared_string(none.wb, 0, &text), LEDGRA_ERR_NO_STRINGS);
}

// A sheet's extent runs to its last cell record, whatever DIMENSIONS declared: formula cells
// (not stored) and a MULRK's last column count; a sheet without cells has none.
TEST(LedgraInterface, ExtentFollowsCellRecords) {
  const Bytes mulrk = rec(0x00BD, u16s({0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));  // row 0, columns 2 to 4
  const Bytes formula = rec(0x0006, u16s({6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));   // row 6, column 1
  // rows and cols are the size the sheet reports; the used ones come from its cell records. In the
  // second case the formula in row 6 gives 7 rows and the MULRK's last column 4 gives 5 columns,
  // though 100 by 50 are declared. The last case has no DIMENSIONS, so both pairs agree.
  struct {
    Bytes body;
    unsigned rows, used_rows;
    unsigned short cols, used_cols;
  } cases[] = {
      {dims8(65536, 256) + number(1, 1, 0, 4.0), 65536, 2, 256, 2},
      {dims8(100, 50) + number(3, 0, 0, 1.0) + mulrk + formula, 100, 7, 50, 5},
      {dims8(10, 10), 10, 0, 10, 0},
      {number(9, 3, 0, 1.5), 10, 10, 4, 4},
  };
  for (const auto &c : cases) {
    Handle h;
    ASSERT_EQ(open_bytes(compound(workbook({c.body})), h), LEDGRA_OK);
    ASSERT_EQ(ledgra_set_current_sheet(h.wb, 0), LEDGRA_OK);
    // Starting at 9 proves that the zeros of the empty sheet are written and not left over.
    unsigned rows = 0, used_rows = 9;
    unsigned short cols = 0, used_cols = 9;
    ASSERT_EQ(ledgra_sheet_size(h.wb, &rows, &cols), LEDGRA_OK);
    ASSERT_EQ(ledgra_sheet_extent(h.wb, &used_rows, &used_cols), LEDGRA_OK);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cols, c.cols);
    EXPECT_EQ(used_rows, c.used_rows);
    EXPECT_EQ(used_cols, c.used_cols);
  }
  Handle flat;
  ASSERT_EQ(ledgra_open(fixture("hand_biff4_wide_dims.xls").c_str(), &flat.wb), LEDGRA_OK);
  unsigned rows = 0;
  unsigned short cols = 0;
  // No sheet is selected first: the only sheet of a flat file is current from the open on, as the
  // next test shows.
  ASSERT_EQ(ledgra_sheet_extent(flat.wb, &rows, &cols), LEDGRA_OK);
  EXPECT_EQ(rows, 27u);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(ledgra_sheet_extent(nullptr, &rows, &cols), LEDGRA_ERR_NO_HANDLE);
  EXPECT_EQ(ledgra_sheet_extent(flat.wb, nullptr, &cols), LEDGRA_ERR_NO_OUTPUT);
  Handle none;
  ASSERT_EQ(open_bytes(compound(workbook({})), none), LEDGRA_OK);
  EXPECT_EQ(ledgra_sheet_extent(none.wb, &rows, &cols), LEDGRA_ERR_NO_SHEET);
}

TEST(LedgraInterface, FlatFileAnswers) {
  Handle h;
  ASSERT_EQ(ledgra_open(fixture("hand_biff3.xls").c_str(), &h.wb), LEDGRA_OK);
  // A flat file has no container, yet these queries succeed and answer 0 instead of failing.
  for (unsigned short code :
       {LEDGRA_INFO_CONTAINER_VERSION, LEDGRA_INFO_SECTOR_SIZE, LEDGRA_INFO_FAT_ENTRIES, LEDGRA_INFO_MAX_RECORD_SIZE})
    EXPECT_EQ(info(h, code), 0u) << code;
  EXPECT_EQ(info(h, LEDGRA_INFO_SHEET_COUNT), 1u);
  unsigned next;
  EXPECT_EQ(ledgra_next_sector(h.wb, 0, &next), LEDGRA_ERR_NO_FAT);
  unsigned short current = 9;
  EXPECT_EQ(ledgra_current_sheet(h.wb, &current), LEDGRA_OK);
  EXPECT_EQ(current, 0);
}

// ---------------------------------------------------------------- workbooks with faults

TEST(LedgraRecords, RefusedWorkbooks) {
  // The two size cases ask for far more cells than may be allocated: about 2^40 by DIMENSIONS, and
  // 65536 times 65536 from just two cells without it. They must end as a lack of memory. After the
  // last sheet's EOF the reader expects another BOF, so a lone cell record there is a bad BOF.
  struct {
    const char *what;
    Bytes file;
    int code;
  } cases[] = {
      {"BIFF4 BOF in a container", compound(bof(0x0400, 5) + rec(0x000A)), LEDGRA_ERR_BAD_BOF},
      {"cell outside DIMENSIONS", compound(workbook({dims8(2, 2) + number(2, 0, 0, 1)})), LEDGRA_ERR_CELL_POSITION},
      {"LABELSST index at the count", compound(workbook({dims8(1, 1) + labelsst(0, 0, 1)}, sst(1, {"a"}))),
       LEDGRA_ERR_STRING_INDEX},
      {"LABELSST without table", compound(workbook({dims8(1, 1) + labelsst(0, 0, 0)})), LEDGRA_ERR_STRING_INDEX},
      {"2^32-1 rows", compound(workbook({dims8(0xFFFFFFFFu, 256)})), LEDGRA_ERR_NO_MEMORY},
      {"cells reaching row 65535 of 65536 columns",
       compound(workbook({number(65535, 0, 0, 1) + number(0, 65535, 0, 1)})), LEDGRA_ERR_NO_MEMORY},
      {"unknown code page", compound(bof(0x0600, 5) + rec(0x0042, u16s({65001})) + rec(0x000A)), LEDGRA_ERR_CODE_PAGE},
      {"stream named in another case", compound(workbook({dims8(1, 1)}), "WORKBOOK"), LEDGRA_ERR_NO_WORKBOOK},
      {"record after the last EOF", compound(workbook({dims8(1, 1)}) + rec(0x0203, Bytes(14))), LEDGRA_ERR_BAD_BOF},
  };
  for (const auto &c : cases) {
    Handle h;
    EXPECT_EQ(open_bytes(c.file, h), c.code) << c.what;
    EXPECT_EQ(h.wb, nullptr) << c.what;
  }
}

TEST(LedgraRecords, ContainerFaults) {
  // The 3000 zero bytes after the last EOF bring the stream to 3104 bytes, seven sectors numbered
  // 2 to 8, which makes a chain long enough to damage. The undamaged file must open first, or the
  // cases would prove nothing.
  const Bytes good = compound(workbook({dims8(1, 1) + number(0, 0, 0, 1)}) + Bytes(3000));
  Handle h;
  ASSERT_EQ(open_bytes(good, h), LEDGRA_OK);
  // Byte 512 + 4 * 4 is the FAT entry of sector 4, which normally holds 5. With 3 the chain runs
  // 2, 3, 4, 3 and so on; with the end mark it covers only 1536 of the 3104 bytes. Byte 76 is the
  // header's first FAT sector number, and byte 72 its count of DIFAT sectors.
  struct {
    const char *what;
    size_t at;
    uint32_t value;
    int code;
  } cases[] = {
      {"chain loops back", 512 + 4 * 4, 3, LEDGRA_ERR_CHAIN},
      {"chain leaves the FAT", 512 + 4 * 4, 5000, LEDGRA_ERR_CHAIN},
      {"chain runs into the FAT", 512 + 4 * 4, 0, LEDGRA_ERR_CHAIN},
      {"chain ends before the stream's size", 512 + 4 * 4, kEnd, LEDGRA_ERR_CHAIN},
      {"FAT sector beyond the file", 76, 4000, LEDGRA_ERR_SEEK},
      {"no FAT", 76, kFree, LEDGRA_ERR_NO_FAT},
      {"DIFAT chain as long as declared", 72, 1, LEDGRA_OK},
      {"DIFAT chain shorter than declared", 72, 2, LEDGRA_ERR_READ},
      {"DIFAT count beyond the file", 72, 0x7FFFFFFF, LEDGRA_ERR_READ},
  };
  // A DIFAT sector after the stream, listing no FAT sector and ending the chain.
  Bytes with_difat = good + Bytes(508, 0xFF);
  // The last four bytes of a DIFAT sector link to the next one; the end mark here makes a chain of
  // exactly one sector.
  put32(with_difat, kEnd);
  // Sector numbers start after the header, so the last sector is the size in sectors less 2: 5632
  // / 512 - 2 = 9, right behind the stream's sector 8.
  const uint32_t difat_sector = static_cast<uint32_t>(with_difat.size() / 512 - 2);
  for (const auto &c : cases) {
    Bytes bad = c.at == 72 ? with_difat : good;
    set32(bad, c.at, c.value);
    // The DIFAT cases also need a start sector, since the header from compound() names none.
    if (c.at == 72) set32(bad, 68, difat_sector);
    Handle b;
    EXPECT_EQ(open_bytes(bad, b), c.code) << c.what;
  }
  // Truncated inside the stream: the sector cannot be read.
  Bytes cut(good.begin(), good.begin() + 512 * 4 + 100);
  // The cut keeps the header, the FAT, the directory, the first stream sector and 100 bytes of the
  // second.
  Handle t;
  EXPECT_EQ(open_bytes(cut, t), LEDGRA_ERR_READ);
}

// Returns no bytes when the file cannot be opened, so the caller must check the size before it
// reads at fixed offsets.
Bytes read_fixture(const char *name) {
  Bytes b;
  FILE *f = std::fopen(fixture(name).c_str(), "rb");
  if (!f) return b;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

TEST(LedgraRecords, MiniStreamFaults) {
  const Bytes good = read_fixture("hand_ministream.xls");
  ASSERT_GT(good.size(), 1024u);
  Handle h;
  ASSERT_EQ(open_bytes(good, h), LEDGRA_OK);
  // Header byte 48 holds the directory's first sector; 1 is added for the header itself. The root
  // is the first entry, with its size at byte 120. The 512 holds only for files with sectors of
  // that size.
  const size_t root = (static_cast<size_t>(ledgra::le32(good.data() + 48)) + 1) * 512;
  const uint32_t root_size = ledgra::le32(good.data() + root + 120);
  // The root entry describes the mini stream, so its size must match the length of its chain both
  // ways: 64 is too little for the chain and 512 bytes more are too much. The workbook's entry is
  // the third in this fixture, 128 * 2 bytes into the directory, with its start sector at 116.
  struct {
    const char *what;
    size_t at;
    uint32_t value;
    int code;
  } cases[] = {
      {"root size 0", root + 120, 0, LEDGRA_ERR_MINI_STREAM},
      {"root chain longer than its size", root + 120, 64, LEDGRA_ERR_MINI_STREAM},
      {"root chain shorter than its size", root + 120, root_size + 512, LEDGRA_ERR_MINI_STREAM},
      {"mini FAT start beyond the FAT", 60, 4000, LEDGRA_ERR_MINI_STREAM},
      {"workbook start beyond the mini FAT", root + 128 * 2 + 116, 100000, LEDGRA_ERR_MINI_STREAM},
  };
  for (const auto &c : cases) {
    Bytes bad = good;
    set32(bad, c.at, c.value);
    Handle b;
    EXPECT_EQ(open_bytes(bad, b), c.code) << c.what;
  }
}

TEST(LedgraRecords, SizesAndTables) {
  // Sheets without DIMENSIONS are sized by their cells; MULRK counts its last column.
  Bytes mulrk = u16s({0, 2});
  // Five integer values 0 to 4 fill columns 2 to 6, so the record closes with last column 6, and
  // column 6 holds the 4 checked below.
  for (int i = 0; i < 5; ++i) {
    put16(mulrk, 0);
    put32(mulrk, (static_cast<uint32_t>(i) << 2) | 2);
  }
  put16(mulrk, 6);
  Handle h;
  ASSERT_EQ(open_bytes(compound(workbook({number(9, 3, 0, 1), rec(0x00BD, mulrk), {}})), h), LEDGRA_OK);
  // The size is one past the last cell: a number in row 9, column 3 gives 10 by 4. The sheet with
  // no records at all is still 1 by 1.
  const unsigned expect[][2] = {{10, 4}, {1, 7}, {1, 1}};
  for (unsigned short s = 0; s < 3; ++s) {
    unsigned rows;
    unsigned short cols;
    ASSERT_EQ(ledgra_set_current_sheet(h.wb, s), LEDGRA_OK);
    ASSERT_EQ(ledgra_sheet_size(h.wb, &rows, &cols), LEDGRA_OK);
    EXPECT_EQ(rows, expect[s][0]) << s;
    EXPECT_EQ(cols, expect[s][1]) << s;
  }
  ASSERT_EQ(ledgra_set_current_sheet(h.wb, 1), LEDGRA_OK);
  EXPECT_EQ(cell(h, 0, 6).value.int_value, 4);

  // An SST that declares more strings than it holds; the 2049th date format and the
  // 8193rd XF are not kept, the XF count still counts.
  Bytes globals = sst(3, {"a", "b"});
  for (int i = 0; i < 2050; ++i) {
    const Bytes f = format8(static_cast<uint16_t>(200 + i), "yyyy-mm-dd");
    globals.insert(globals.end(), f.begin(), f.end());
  }
  const Bytes one_xf = xf(0);
  // Inserting in place avoids copying the growing globals for each of the 8200 records.
  for (int i = 0; i < 8200; ++i) globals.insert(globals.end(), one_xf.begin(), one_xf.end());
  Handle t;
  ASSERT_EQ(open_bytes(compound(workbook({dims8(1, 1)}, globals)), t), LEDGRA_OK);
  // The count is the declared one, 3, though only two strings are supplied.
  EXPECT_EQ(info(t, LEDGRA_INFO_STRING_COUNT), 3u);
  EXPECT_EQ(info(t, LEDGRA_INFO_DATE_FORMAT_COUNT), 2048u);
  EXPECT_EQ(info(t, LEDGRA_INFO_XF_COUNT), 8200u);
  // A declared string that never came is answered with success and a null text. The text starts
  // non-null, so the null must have been written by the call.
  const char *text = "x";
  EXPECT_EQ(ledgra_shared_string(t.wb, 2, &text), LEDGRA_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ledgra_shared_string(t.wb, 1, &text), LEDGRA_OK);
  EXPECT_STREQ(text, "b");
}

TEST(LedgraRecords, SharedStringsAcrossRecords) {
  // A string of 20,000 16-bit characters over three CONTINUE records, then a string
  // whose 8-bit characters continue as 16-bit ones, then one with runs and phonetic data.
  std::u16string big(20000, u'\u0416');
  Bytes all;
  put32(all, 3);
  put32(all, 3);
  put16(all, 20000);
  all.push_back(1);
  for (char16_t ch : big) put16(all, ch);
  std::vector<Bytes> records;
  // The counts, length and flag take 11 bytes, which leaves 7990 bytes, or 3995 whole characters.
  // The later pieces of 8000 bytes keep the two bytes of each character together as well.
  const size_t first = 8001;
  records.push_back(rec(0x00FC, Bytes(all.begin(), all.begin() + first)));  // whole characters
  size_t pos = first;
  while (pos < all.size()) {
    const size_t take = std::min<size_t>(8000, all.size() - pos);
    // Where a string's characters are cut by a record's end, the next record opens with a new flag
    // byte; 1 means 16-bit characters.
    Bytes d = {1};
    d.insert(d.end(), all.begin() + pos, all.begin() + pos + take);
    records.push_back(rec(0x003C, d));
    pos += take;
  }
  Bytes last;
  // "ab" in 8 bits, then "\u03a9" as a 16-bit continuation.
  put16(last, 3);
  // Three characters are announced but only two follow, so the third must come from the next
  // record, which switches to 16 bits.
  last.push_back(0);
  last.push_back('a');
  last.push_back('b');
  Bytes cont = {1};
  put16(cont, 0x03A9);
  // flags with runs (0x08) and phonetic data (0x04): 7-byte header.
  put16(cont, 2);
  // The characters are 8-bit again. The two runs take 4 bytes each and the phonetic data 5, which
  // are the 13 filler bytes after "ok"; none of them may appear in the text.
  cont.push_back(0x0C);
  put16(cont, 2);
  put32(cont, 5);
  cont.push_back('o');
  cont.push_back('k');
  cont.insert(cont.end(), 8 + 5, 0xAA);
  Bytes globals;
  for (const auto &r : records) globals = globals + r;
  // The first string ends with its record, so this CONTINUE begins directly with the next string's
  // length and has no extra flag byte.
  globals = globals + rec(0x003C, last) + rec(0x003C, cont);
  Handle h;
  ASSERT_EQ(open_bytes(compound(workbook({dims8(1, 1)}, globals)), h), LEDGRA_OK);
  const char *s = nullptr;
  ASSERT_EQ(ledgra_shared_string(h.wb, 0, &s), LEDGRA_OK);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s), 40000u);  // U+0416 is two bytes of UTF-8
  ASSERT_EQ(ledgra_shared_string(h.wb, 1, &s), LEDGRA_OK);
  EXPECT_STREQ(s, "ab\xce\xa9");
  ASSERT_EQ(ledgra_shared_string(h.wb, 2, &s), LEDGRA_OK);
  EXPECT_STREQ(s, "ok");
}

// 8-bit (compressed) characters of a BIFF8 string are the UTF-16 units U+0000 to U+00FF: 0x80
// to 0x9F are C1 controls here, not Windows-1252 letters.
TEST(LedgraRecords, CompressedCharactersAreTheFirstUnicodeBlock) {
  // Each character from 0x80 up turns into two bytes of UTF-8: 0x80 gives C2 80, where
  // Windows-1252 would give the euro sign.
  struct Case {
    std::string bytes, utf8;
  } cases[] = {
      {"plain ASCII ~\x7f", "plain ASCII ~\x7f"},
      {"caf\xe9 na\xefve \xdf", "caf\xc3\xa9 na\xc3\xafve \xc3\x9f"},
      {"\x80\x9f\xa0", "\xc2\x80\xc2\x9f\xc2\xa0"},
      {"\xbf\xc0\xff", "\xc2\xbf\xc3\x80\xc3\xbf"},
      {"", ""},
  };
  std::vector<std::string> strings;
  for (const Case &c : cases) strings.push_back(c.bytes);
  const uint32_t n = static_cast<uint32_t>(strings.size());
  Handle h;
  ASSERT_EQ(open_bytes(compound(workbook({dims8(1, 1)}, sst(n, strings))), h), LEDGRA_OK);
  for (uint32_t i = 0; i < n; ++i) {
    const char *s = nullptr;
    ASSERT_EQ(ledgra_shared_string(h.wb, static_cast<unsigned short>(i), &s), LEDGRA_OK);
    // Even the empty string must be a real pointer; null is the answer for a declared string that
    // is missing. Building a std::string from null would be undefined.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), cases[i].utf8) << i;
  }
}

TEST(LedgraRecords, NestedSubstreamsAndBoolErr) {
  // A chart inside a worksheet, and worksheet records after it.
  Bytes chart = bof(0x0600, 0x20) + number(0, 0, 0, 99) + rec(0x000A);
  // The chart's EOF must end only the chart, so the cell record after it still belongs to the
  // sheet. That record sits in row 0, column 1, with value 7 and the error flag 1.
  Bytes body = dims8(1, 2) + chart + rec(0x0205, Bytes{0, 0, 1, 0, 0, 0, 0x07, 1}) + rec(0x01B6, Bytes(18));
  Handle h;
  ASSERT_EQ(open_bytes(compound(workbook({body})), h), LEDGRA_OK);
  ASSERT_EQ(ledgra_set_current_sheet(h.wb, 0), LEDGRA_OK);
  EXPECT_EQ(cell(h, 0, 0).type, LEDGRA_CELL_NULL);  // the chart's records are not the sheet's
  const ledgra_cell_value err = cell(h, 0, 1);
  EXPECT_EQ(err.type, LEDGRA_CELL_INT);
  // The error cell reads as the integer 1, not as its code 7.
  EXPECT_EQ(err.value.int_value, 1);
}

TEST(LedgraRecords, FixtureCorners) {
  // Protection, metadata mode without DIMENSIONS, a workbook in the mini stream.
  struct {
    const char *file;
    unsigned short code;
    unsigned value;
  } cases[] = {
      {"hand_filepass.xls", LEDGRA_INFO_PROTECTION, LEDGRA_PROTECTED},
      {"hand_regular.xls", LEDGRA_INFO_PROTECTION, LEDGRA_NOT_PROTECTED},
      {"hand_ministream.xls", LEDGRA_INFO_STREAM_IN_MINI, 1},
      {"hand_sector4096.xls", LEDGRA_INFO_SECTOR_SIZE, 4096},
      {"hand_sector4096.xls", LEDGRA_INFO_CONTAINER_VERSION, 4},
      {"xlwt_1904.xls", LEDGRA_INFO_DATE_SYSTEM, 1904},
      {"hand_biff5.xls", LEDGRA_INFO_MAX_RECORD_SIZE, 2080},
  };
  for (const auto &c : cases) {
    Handle h;
    ASSERT_EQ(ledgra_open(fixture(c.file).c_str(), &h.wb), LEDGRA_OK) << c.file;
    // The code is printed with the file name because one fixture appears with two codes.
    EXPECT_EQ(info(h, c.code), c.value) << c.file << " " << c.code;
  }
  Handle meta;
  // In metadata mode this sheet without DIMENSIONS is reported as 1 by 1, and the XF count is 0
  // although the query succeeds.
  ASSERT_EQ(ledgra_open_metadata(fixture("hand_nodims.xls").c_str(), &meta.wb), LEDGRA_OK);
  ASSERT_EQ(ledgra_set_current_sheet(meta.wb, 0), LEDGRA_OK);
  unsigned rows;
  unsigned short cols;
  ASSERT_EQ(ledgra_sheet_size(meta.wb, &rows, &cols), LEDGRA_OK);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(info(meta, LEDGRA_INFO_XF_COUNT), 0u);
}

}  // namespace
