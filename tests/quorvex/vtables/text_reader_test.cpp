// The delimited-text reader's public interface: column names and types from the first pass,
// line loads and field fetches, and the files it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvex/vtables/text_reader.h"

namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string &bytes) {
    char tmpl[] = "/tmp/text_reader_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    // mkstemp writes the chosen name over the six X's of tmpl, so the path is copied only after
    // the call.
    path = tmpl;
    if (fd >= 0) {
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) path.clear();
      close(fd);
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// Owns the handle of one reader and must not be copied, since each copy would destroy the same r.
// r stays null when the allocation is refused, so a test checks it before use; the destructor may
// still pass it on, as destroying null is allowed.
struct Reader {
  veskTextReader *r = nullptr;
  Reader(const std::string &path, char sep, char quote, char decimal, int titles, const char *charset = "UTF-8") {
    r = veskTextReaderAlloc(path.c_str(), sep, quote, decimal, titles, charset);
  }
  ~Reader() { veskTextReaderDestroy(r); }
};

// Every column's name and type, as "name:type".
std::vector<std::string> describe(const veskTextReader *r) {
  std::vector<std::string> out;
  for (int c = 0; c < veskTextReaderColumnCount(r); c++)
    out.push_back(std::string(veskTextReaderColumnName(r, c)) + ":" + std::to_string(veskTextReaderColumnType(r, c)));
  return out;
}

// Every field of every data line as "type=value".
std::vector<std::vector<std::string>> fields(veskTextReader *r) {
  std::vector<std::vector<std::string>> rows;
  // Rows count from 0 over the data lines; a title line is not among them.
  for (int row = 0; row < veskTextReaderRowCount(r); row++) {
    // The load has to come first: the fetches below name only a column and read from the line
    // loaded last.
    EXPECT_EQ(veskTextReaderGetRow(r, row), 1) << row;
    std::vector<std::string> line;
    for (int c = 0; c < veskTextReaderColumnCount(r); c++) {
      int type = 0;
      char *value = nullptr;
      const int ok = veskTextReaderFetchField(r, c, &type, &value);
      line.push_back(std::to_string(ok) + ":" + std::to_string(type) + "=" + (value ? value : "(null)"));
      // A text value is a heap copy that the caller frees. Values of the other types are not the
      // caller's and must not be freed.
      if (type == VESK_TEXT_TYPE_TEXT) std::free(value);
    }
    rows.push_back(line);
  }
  return rows;
}

TEST(TextReader, ColumnsAndValues) {
  struct {
    const char *what;
    std::string bytes;
    char sep, decimal;
    int titles;
    // The type is settled over the whole column: 1 and 2.5 make type 3, which the field 1 then
    // reports too, while a quoted "123" makes the column text (1). A title that repeats an earlier
    // one apart from case gives way to its position, so a,A is named a, COL002.
    std::vector<std::string> columns;
    // The leading number is the result of the fetch. For columns a,b the line "1" has no second
    // field, which gives 0:4=(null). A field that is present but empty succeeds: 1:4= when bare,
    // 1:4=(null) when written as two quotes.
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"titles a, A, b",
       "a,A,b\n1,x,\n2.5,y,\n",
       ',',
       '.',
       1,
       {"a:3", "COL002:1", "b:4"},
       {{"1:3=1", "1:1=x", "1:4="}, {"1:3=2.5", "1:1=y", "1:4="}}},
      {"no titles, last line without LF",
       "1,2,3\n4,5,6",
       ',',
       '.',
       0,
       {"COL001:2", "COL002:2", "COL003:2"},
       {{"1:2=1", "1:2=2", "1:2=3"}, {"1:2=4", "1:2=5", "1:2=6"}}},
      {"decimal comma", "v;w\n3,5;3.5\n", ';', ',', 1, {"v:3", "w:1"}, {{"1:3=3,5", "1:1=3.5"}}},
      {"quoted number, embedded separator, CR LF",
       "n,t\r\n\"123\",\"a,b\"\r\n",
       ',',
       '.',
       1,
       {"n:1", "t:1"},
       {{"1:1=123", "1:1=a,b"}}},
      {"doubled quotes and an empty quoted text",
       "t,u\n\"x \"\"y\"\", z\",\"\"\n",
       ',',
       '.',
       1,
       {"t:1", "u:1"},
       {{"1:1=x \"y\", z", "1:4=(null)"}}},
      {"signs", "a\n12-\n+5\n-\n", ',', '.', 1, {"a:2"}, {{"1:2=12-"}, {"1:2=+5"}, {"1:2=-"}}},
      {"titles with blanks and brackets",
       "total price (EUR)\tx*y\n1\t2\n",
       '\t',
       '.',
       1,
       {"total_price__EUR_:2", "x_y:2"},
       {{"1:2=1", "1:2=2"}}},
      {"short line", "a,b\n1\n", ',', '.', 1, {"a:2", "b:4"}, {{"1:2=1", "0:4=(null)"}}},
      {"byte-order mark", "\xef\xbb\xbfid,v\n1,2\n", ',', '.', 1, {"id:2", "v:2"}, {{"1:2=1", "1:2=2"}}},
      {"byte-order mark without titles",
       "\xef\xbb\xbf"
       "7\n",
       ',',
       '.',
       0,
       {"COL001:2"},
       {{"1:2=7"}}},
      {"a carriage return ends a line, alone or before a line feed, but not in quotes",
       "a,b\nx\ry,1\r\n\r\n\"p\rq\",2\r",
       ',',
       '.',
       1,
       {"a:1", "b:2"},
       {{"1:1=x", "0:4=(null)"}, {"1:1=y", "1:2=1"}, {"0:4=(null)", "0:4=(null)"}, {"1:1=p\rq", "1:2=2"}}},
      {"CR-only line ends", "a,b\r1,2\r3,4", ',', '.', 1, {"a:2", "b:2"}, {{"1:2=1", "1:2=2"}, {"1:2=3", "1:2=4"}}},
      {"a title not valid in the charset is named by its column",
       "a\xff,b\n1,2\n",
       ',',
       '.',
       1,
       {"COL001:2", "b:2"},
       {{"1:2=1", "1:2=2"}}},
      {"invalid UTF-8 is no text", "t\nok\n\xff\n", ',', '.', 1, {"t:1"}, {{"1:1=ok"}, {"0:4=(null)"}}},
  };
  for (const auto &c : cases) {
    TempFile f(c.bytes);
    // Declared after the file, so the reader is destroyed before the file is removed.
    Reader r(f.path, c.sep, '"', c.decimal, c.titles);
    ASSERT_NE(r.r, nullptr) << c.what;
    ASSERT_EQ(veskTextReaderParse(r.r), 1) << c.what;
    EXPECT_EQ(describe(r.r), c.columns) << c.what;
    EXPECT_EQ(fields(r.r), c.rows) << c.what;
    // Valid rows run from 0 to the row count less one; the indexes just outside either end are
    // refused.
    EXPECT_EQ(veskTextReaderGetRow(r.r, -1), 0) << c.what;
    EXPECT_EQ(veskTextReaderGetRow(r.r, veskTextReaderRowCount(r.r)), 0) << c.what;
    int type = 0;
    char *value = nullptr;
    EXPECT_EQ(veskTextReaderFetchField(r.r, veskTextReaderColumnCount(r.r), &type, &value), 0) << c.what;
    // value was null before the call and must still be, so that a caller never gets a pointer from
    // a refused fetch.
    EXPECT_EQ(value, nullptr) << c.what;
  }
}

// Lines longer than the blocks the reader reads, and loads in every order: each line comes
// back whole and with its own fields.
TEST(TextReader, LongLinesAndLoadsInAnyOrder) {
  std::string bytes = "k,v\n";
  std::vector<std::string> values;  // as the fields read
  for (int i = 0; i < 60000; i++) {
    std::string v = "v";
    if (i % 1000 == 7)
      v.assign(static_cast<size_t>(300000 + i), static_cast<char>('a' + i % 26));
    else
      v += std::to_string(i);
    // field is the text as written to the file, v the text expected back. For i = 0 the file gets
    // "v0,""q""" and the reader must return v0,"q". field is built before v grows, or the ending
    // would be in it twice.
    std::string field = v;
    if (i % 3 == 0) {
      field = "\"" + v + ",\"\"q\"\"\"";
      v += ",\"q\"";
    }
    // The first field repeats the row number, which shows below that the right line was loaded.
    // Line ends alternate between LF and CR LF within the one file.
    bytes += std::to_string(i) + "," + field + (i % 2 ? "\r\n" : "\n");
    values.push_back(v);
  }
  TempFile f(bytes);
  Reader r(f.path, ',', '"', '.', 1);
  ASSERT_NE(r.r, nullptr);
  ASSERT_EQ(veskTextReaderParse(r.r), 1);
  ASSERT_EQ(veskTextReaderRowCount(r.r), 60000);
  const int orders[3] = {1, -1, 7919};
  for (int step : orders) {
    for (int k = 0; k < 60000; k++) {
      // Forward, backward, then scattered. 7919 shares no factor with 60000, so k * 7919 modulo
      // 60000 meets each row exactly once: k = 7 gives 55433, k = 8 wraps round to 3352.
      const int row = step == 1 ? k : step == -1 ? 59999 - k : static_cast<int>((1LL * k * step) % 60000);
      ASSERT_EQ(veskTextReaderGetRow(r.r, row), 1) << row;
      int type = 0;
      char *value = nullptr;
      ASSERT_EQ(veskTextReaderFetchField(r.r, 0, &type, &value), 1);
      ASSERT_EQ(type, VESK_TEXT_TYPE_INTEGER);
      ASSERT_EQ(std::string(value), std::to_string(row));
      ASSERT_EQ(veskTextReaderFetchField(r.r, 1, &type, &value), 1);
      ASSERT_EQ(type, VESK_TEXT_TYPE_TEXT);
      // The comparison is kept as a bool so that value can be freed before the assertion, which
      // leaves the function when it fails, and so that a failure does not print hundreds of
      // thousands of characters.
      const bool same = std::string(value) == values[static_cast<size_t>(row)];
      std::free(value);
      ASSERT_TRUE(same) << "row " << row;
    }
  }
}

// UTF-16 and UTF-32 files, read through their UTF-8 copy; a byte-order mark is no part of the
// first title. An odd byte at the end is refused with the place it stands.
TEST(TextReader, WideCharsets) {
  auto wide = [](const std::string &ascii, int width, bool big, bool mark) {
    std::string out;
    auto put = [&](unsigned cp) {
      for (int k = 0; k < width; k++) {
        // Little-endian sends the low byte first, big-endian the high one: at width 2 the letter i
        // (0x69) becomes 69 00 or 00 69, and the mark FF FE or FE FF.
        const int shift = 8 * (big ? width - 1 - k : k);
        out += static_cast<char>((cp >> shift) & 0xFF);
      }
    };
    if (mark) put(0xFEFF);
    // The characters used here are all below 0x10000, so in UTF-16 each is a single unit and no
    // surrogate pairs are needed.
    for (unsigned char c : ascii) put(c == '~' ? 0xE9 : c);  // '~' stands for e-acute
    return out;
  };
  const std::string text = "id,name\n1,caf~\r\n2,x\n";
  // Plain "UTF-16" comes in both byte orders, where only the mark tells them apart. The names that
  // fix the order are tried with and without a mark, and one is spelled in lower case without its
  // hyphen.
  struct Case {
    const char *charset;
    std::string bytes;
  } cases[] = {
      {"UTF-16", wide(text, 2, false, true)},   {"UTF-16", wide(text, 2, true, true)},
      {"UTF-16LE", wide(text, 2, false, true)}, {"UTF-16BE", wide(text, 2, true, false)},
      {"utf16le", wide(text, 2, false, false)}, {"UTF-32", wide(text, 4, false, true)},
      {"UCS-2LE", wide(text, 2, false, false)},
  };
  for (const auto &c : cases) {
    TempFile f(c.bytes);
    Reader r(f.path, ',', '"', '.', 1, c.charset);
    ASSERT_NE(r.r, nullptr) << c.charset;
    // The error text is streamed only when the assertion fails, so it is not read after a parse
    // that succeeds.
    ASSERT_EQ(veskTextReaderParse(r.r), 1) << c.charset << ": " << veskTextReaderLastError(r.r);
    EXPECT_EQ(describe(r.r), (std::vector<std::string>{"id:2", "name:1"})) << c.charset;
    EXPECT_EQ(fields(r.r), (std::vector<std::vector<std::string>>{{"1:2=1", "1:1=caf\xc3\xa9"}, {"1:2=2", "1:1=x"}}))
        << c.charset;
  }
  // The text has 20 characters, with the mark 21 units or 42 bytes, so the lone extra byte stands
  // at offset 42, counted from 0. The allocation still succeeds; it is the parse that reports the
  // bad byte.
  TempFile odd(wide(text, 2, false, true) + "x");
  Reader o(odd.path, ',', '"', '.', 1, "UTF-16");
  ASSERT_NE(o.r, nullptr);
  EXPECT_EQ(veskTextReaderParse(o.r), 0);
  ASSERT_NE(veskTextReaderLastError(o.r), nullptr);
  EXPECT_NE(std::string(veskTextReaderLastError(o.r)).find("is not valid UTF-16 at byte 42"), std::string::npos)
      << veskTextReaderLastError(o.r);
}

TEST(TextReader, RefusedFiles) {
  // 131071 characters with an x at every even index: 65536 fields parted by 65535 commas, one
  // field above the limit.
  std::string wide(65536 * 2 - 1, ',');
  for (size_t i = 0; i < wide.size(); i += 2) wide[i] = 'x';
  TempFile tooWide(wide + "\n");
  Reader w(tooWide.path, ',', '"', '.', 0);
  ASSERT_NE(w.r, nullptr);
  EXPECT_EQ(veskTextReaderParse(w.r), 0);
  // Checked first because building a std::string from a null pointer is undefined.
  ASSERT_NE(veskTextReaderLastError(w.r), nullptr);
  EXPECT_NE(std::string(veskTextReaderLastError(w.r)).find("more than 65535 fields"), std::string::npos);

  // Cutting the last two characters drops one comma and one x, which leaves the largest width
  // accepted.
  TempFile exactly(wide.substr(0, wide.size() - 2) + "\n");  // 65535 fields
  Reader e(exactly.path, ',', '"', '.', 0);
  ASSERT_NE(e.r, nullptr);
  EXPECT_EQ(veskTextReaderParse(e.r), 1);
  EXPECT_EQ(veskTextReaderColumnCount(e.r), 65535);

  // An empty title in quotes fails the parse; it is not replaced by a COL name as a repeated or
  // undecodable title is.
  TempFile emptyTitle("\"\",a\n1,2\n");
  Reader t(emptyTitle.path, ',', '"', '.', 1);
  ASSERT_NE(t.r, nullptr);
  EXPECT_EQ(veskTextReaderParse(t.r), 0);

  // The file itself can be read, so the null that follows comes from the unknown charset alone.
  TempFile any("a\n");
  EXPECT_EQ(veskTextReaderAlloc(any.path.c_str(), ',', '"', '.', 1, "NO-SUCH-CHARSET"), nullptr);
  EXPECT_EQ(veskTextReaderAlloc("/nonexistent/file.csv", ',', '"', '.', 1, "UTF-8"), nullptr);
  // A directory exists under its path but is refused like a missing file, already at the
  // allocation.
  EXPECT_EQ(veskTextReaderAlloc("/tmp", ',', '"', '.', 1, "UTF-8"), nullptr);
  // Both calls accept null: the parse answers 0 and the destroy does nothing.
  EXPECT_EQ(veskTextReaderParse(nullptr), 0);
  veskTextReaderDestroy(nullptr);
}

}  // namespace
