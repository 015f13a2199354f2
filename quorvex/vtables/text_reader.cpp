// The delimited-text reader: one pass that indexes the lines and settles the columns, then
// random access to any data line by number (see text_reader.h).
#include "quorvex/vtables/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/vtables/text_reader_internal.hpp"

using quorvex::vtables::FieldSpan;
using quorvex::vtables::TextLine;

namespace {

// Line offsets and lengths are kept in 32 bits.
constexpr std::uint64_t kMaxFileSize = 0x80000000ULL;

struct LineRecord {
  std::uint32_t offset;  // of the line's first byte in the file
  std::uint32_t length;  // up to, not including, its line feed
  std::uint32_t fields;
};

}  // namespace

struct veskTextReaderStruct {
  std::string path;
  std::FILE *file = nullptr;
  void *converter = nullptr;
  char fieldSeparator = '\t';
  char textSeparator = '"';
  char decimalSeparator = '.';
  bool titles = false;
  bool parsed = false;
  std::string lastError;
  std::vector<LineRecord> lines;  // every line of the file, the title line included
  std::vector<std::string> names;
  std::vector<bool> named;
  std::vector<int> types;
  TextLine line;  // the line of the plain interface
  std::string scratch;
  std::string field;

  size_t firstData() const { return titles && !lines.empty() ? 1 : 0; }
  size_t dataRows() const { return lines.size() - firstData(); }
};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 2 integer, 3 double, 1 text, 4 empty.
int classify(const char *s, size_t n, char decimal) {
  if (n == 0) return VESK_TEXT_TYPE_NULL;
  int signs = 0, points = 0;
  for (size_t i = 0; i < n; i++) {
    const char c = s[i];
    if (isDigit(c)) continue;
    if (c == '+' || c == '-') {
      if (i != 0 && i != n - 1) return VESK_TEXT_TYPE_TEXT;
      if (++signs > 1) return VESK_TEXT_TYPE_TEXT;
      continue;
    }
    if (c == decimal) {
      if (++points > 1) return VESK_TEXT_TYPE_TEXT;
      continue;
    }
    return VESK_TEXT_TYPE_TEXT;
  }
  return points == 0 ? VESK_TEXT_TYPE_INTEGER : VESK_TEXT_TYPE_DOUBLE;
}

void widenType(int &column, int value) {
  switch (value) {
    case VESK_TEXT_TYPE_TEXT: column = VESK_TEXT_TYPE_TEXT; break;
    case VESK_TEXT_TYPE_DOUBLE:
      if (column == VESK_TEXT_TYPE_NULL || column == VESK_TEXT_TYPE_INTEGER) column = VESK_TEXT_TYPE_DOUBLE;
      break;
    case VESK_TEXT_TYPE_INTEGER:
      if (column == VESK_TEXT_TYPE_NULL) column = VESK_TEXT_TYPE_INTEGER;
      break;
    default: break;
  }
}

// A quoted field's inside: the enclosing separators dropped, each doubled one read as one.
std::string unquote(const char *s, size_t n, char quote) {
  std::string out;
  out.reserve(n);
  for (size_t i = 1; i + 1 < n; i++) {
    out += s[i];
    if (s[i] == quote && i + 2 < n && s[i + 1] == quote) i++;
  }
  return out;
}

bool isQuoted(const char *s, size_t n, char quote) { return quote != 0 && n >= 2 && s[0] == quote && s[n - 1] == quote; }

char *toUtf8(void *converter, const std::string &text) {
  int err = 0;
  char *out = veskConvertToUTF8(converter, text.data(), static_cast<int>(text.size()), &err);
  if (err != 0) {
    std::free(out);
    return nullptr;
  }
  return out;
}

std::string columnLabel(size_t column) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "COL%03u", static_cast<unsigned>(column + 1));
  return buf;
}

bool setTitles(veskTextReader *r, const TextLine &line) {
  for (size_t i = 0; i < line.fields.size(); i++) {
    const FieldSpan &f = line.fields[i];
    const char *s = line.bytes.data() + f.start;
    std::string text(s, f.length);
    if (isQuoted(s, f.length, r->textSeparator)) {
      text = unquote(s, f.length, r->textSeparator);
      if (text.empty()) {
        r->lastError = "'" + r->path + "': a quoted column title is empty";
        return false;
      }
    }
    char *utf8 = toUtf8(r->converter, text);
    if (utf8 == nullptr) {
      r->lastError = "'" + r->path + "': a column title is not a valid character sequence";
      return false;
    }
    std::string name(utf8);
    std::free(utf8);
    for (char &c : name)
      if (std::strchr("\t ()*+-/[]{}", c) != nullptr && c != '\0') c = '_';
    r->names[i] = std::move(name);
    r->named[i] = true;
  }
  return true;
}

bool storeLine(veskTextReader *r, std::uint64_t offset, std::uint64_t length, const std::string &raw,
               TextLine &line) {
  quorvex::vtables::splitTextLine(raw.data(), raw.size(), r->fieldSeparator, r->textSeparator, line);
  if (line.tooManyFields) {
    r->lastError = "'" + r->path + "': line " + std::to_string(r->lines.size() + 1) + " has more than 65535 fields";
    return false;
  }
  const size_t n = line.fields.size();
  r->lines.push_back(LineRecord{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                                static_cast<std::uint32_t>(n)});
  if (n > r->types.size()) {
    r->types.resize(n, VESK_TEXT_TYPE_NULL);
    r->names.resize(n);
    r->named.resize(n, false);
  }
  if (r->titles && r->lines.size() == 1) return setTitles(r, line);
  for (size_t i = 0; i < n; i++) {
    const FieldSpan &f = line.fields[i];
    widenType(r->types[i], classify(line.bytes.data() + f.start, f.length, r->decimalSeparator == ',' ? ',' : '.'));
  }
  return true;
}

void nameColumns(veskTextReader *r) {
  for (size_t c = 0; c < r->names.size(); c++) {
    bool clash = !r->titles || !r->named[c] || r->names[c].empty();
    for (size_t e = 0; !clash && e < c; e++)
      if (sqlite3_stricmp(r->names[e].c_str(), r->names[c].c_str()) == 0) clash = true;
    if (clash) r->names[c] = columnLabel(c);
  }
}

bool firstPass(veskTextReader *r) {
  struct stat st;
  if (fstat(fileno(r->file), &st) != 0 || !S_ISREG(st.st_mode)) {
    r->lastError = "'" + r->path + "' is not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxFileSize) {
    r->lastError = "'" + r->path + "' is too large: text files of 2 GiB or more are not supported";
    return false;
  }
  if (fseeko(r->file, 0, SEEK_SET) != 0) {
    r->lastError = "'" + r->path + "' cannot be read";
    return false;
  }
  const char fsep = r->fieldSeparator, tsep = r->textSeparator;
  std::vector<char> chunk(1 << 16);
  std::string raw;
  TextLine line;
  std::uint64_t offset = 0, lineStart = 0;
  bool inText = false, fieldStart = true, justClosed = false;
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), r->file);
    if (got == 0) break;
    if (offset + got >= kMaxFileSize) {
      r->lastError = "'" + r->path + "' is too large: text files of 2 GiB or more are not supported";
      return false;
    }
    for (size_t i = 0; i < got; i++, offset++) {
      const char b = chunk[i];
      if (tsep != 0 && b == tsep) {
        if (inText) {
          inText = false;
          justClosed = true;
        } else if (fieldStart || justClosed) {
          inText = true;
          justClosed = false;
        }
        raw += b;
        continue;
      }
      justClosed = false;
      fieldStart = false;
      if (b == '\n' && !inText) {
        if (!storeLine(r, lineStart, offset - lineStart, raw, line)) return false;
        raw.clear();
        lineStart = offset + 1;
        fieldStart = true;
        continue;
      }
      if (b == fsep && !inText) fieldStart = true;
      raw += b;
    }
  }
  if (std::ferror(r->file)) {
    r->lastError = "'" + r->path + "' cannot be read";
    return false;
  }
  // The last line counts even without its line feed.
  if (offset > lineStart && !storeLine(r, lineStart, offset - lineStart, raw, line)) return false;
  nameColumns(r);
  return true;
}

}  // namespace

namespace quorvex::vtables {

void splitTextLine(const char *raw, size_t length, char fsep, char tsep, TextLine &line) {
  line.bytes.clear();
  line.fields.clear();
  line.ready = false;
  line.tooManyFields = false;
  line.bytes.reserve(length);
  bool inText = false, fieldStart = true, justClosed = false;
  size_t start = 0;
  for (size_t i = 0; i < length; i++) {
    const char b = raw[i];
    if (tsep != 0 && b == tsep) {
      if (inText) {
        inText = false;
        justClosed = true;
      } else if (fieldStart || justClosed) {
        inText = true;
        justClosed = false;
      }
      line.bytes += b;
      continue;
    }
    justClosed = false;
    fieldStart = false;
    if (b == '\r' && !inText) continue;
    if (b == fsep && !inText) {
      if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
        line.tooManyFields = true;
        return;
      }
      line.fields.push_back(FieldSpan{start, line.bytes.size() - start});
      start = line.bytes.size();
      fieldStart = true;
      continue;
    }
    line.bytes += b;
  }
  if (line.bytes.empty() && line.fields.empty()) return;  // an empty line has no fields
  if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
    line.tooManyFields = true;
    return;
  }
  line.fields.push_back(FieldSpan{start, line.bytes.size() - start});
}

bool loadTextLine(veskTextReader *r, int row, TextLine &line, std::string &scratch) {
  line.ready = false;
  if (r == nullptr || !r->parsed || row < 0 || static_cast<size_t>(row) >= r->dataRows()) return false;
  const LineRecord &rec = r->lines[static_cast<size_t>(row) + r->firstData()];
  try {
    scratch.resize(rec.length);
  } catch (...) {
    return false;
  }
  if (fseeko(r->file, static_cast<off_t>(rec.offset), SEEK_SET) != 0) return false;
  if (rec.length > 0 && std::fread(scratch.data(), 1, rec.length, r->file) != rec.length) return false;
  try {
    splitTextLine(scratch.data(), scratch.size(), r->fieldSeparator, r->textSeparator, line);
  } catch (...) {
    return false;
  }
  if (line.tooManyFields) return false;
  line.ready = true;
  return true;
}

int fetchTextField(veskTextReader *r, const TextLine &line, int column, int *type, std::string &raw,
                   char **converted) {
  *type = VESK_TEXT_TYPE_NULL;
  *converted = nullptr;
  if (r == nullptr || !line.ready || column < 0 || static_cast<size_t>(column) >= r->types.size() ||
      static_cast<size_t>(column) >= line.fields.size())
    return 0;
  const FieldSpan &f = line.fields[static_cast<size_t>(column)];
  const char *s = line.bytes.data() + f.start;
  raw.assign(s, f.length);
  if (f.length == 0) return 1;
  const int t = r->types[static_cast<size_t>(column)];
  if (t == VESK_TEXT_TYPE_INTEGER || t == VESK_TEXT_TYPE_DOUBLE) {
    *type = t;
    return 1;
  }
  std::string text;
  if (isQuoted(s, f.length, r->textSeparator)) {
    if (f.length < 3) return 1;
    text = unquote(s, f.length, r->textSeparator);
  } else {
    text = raw;
  }
  char *utf8 = toUtf8(r->converter, text);
  if (utf8 == nullptr) return 0;
  *type = VESK_TEXT_TYPE_TEXT;
  *converted = utf8;
  return 1;
}

namespace {
std::string signFixed(const std::string &raw) {
  if (raw.size() > 1 && (raw.back() == '-' || raw.back() == '+')) return raw.back() + raw.substr(0, raw.size() - 1);
  return raw;
}
}  // namespace

double textDouble(const std::string &raw) {
  std::string s = signFixed(raw);
  for (char &c : s)
    if (c == ',') c = '.';
  return veskParseNumberN(s.data(), s.size(), nullptr);
}

bool textInteger(const std::string &raw, sqlite3_int64 *value, double *real) {
  const std::string s = signFixed(raw);
  const char *b = s.data(), *e = s.data() + s.size();
  if (b < e && *b == '+') b++;
  long long v = 0;
  const auto res = std::from_chars(b, e, v);
  if (res.ec == std::errc::result_out_of_range) {
    *real = textDouble(raw);
    return false;
  }
  *value = res.ec == std::errc() ? v : 0;
  return true;
}

}  // namespace quorvex::vtables

extern "C" {

veskTextReader *veskTextReaderAlloc(const char *path, char field_separator, char text_separator,
                                    char decimal_separator, int first_line_titles, const char *encoding) {
  if (path == nullptr || encoding == nullptr) return nullptr;
  // Opened without blocking, so that a FIFO named here cannot stall the caller; anything
  // but a regular file is refused before a byte is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE *f = fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  void *converter = veskCreateUTF8Converter(encoding);
  if (converter == nullptr) {
    std::fclose(f);
    return nullptr;
  }
  veskTextReader *r = new (std::nothrow) veskTextReader;
  if (r == nullptr) {
    veskFreeUTF8Converter(converter);
    std::fclose(f);
    return nullptr;
  }
  try {
    r->path = path;
  } catch (...) {
    veskFreeUTF8Converter(converter);
    std::fclose(f);
    delete r;
    return nullptr;
  }
  r->file = f;
  r->converter = converter;
  r->fieldSeparator = field_separator;
  r->textSeparator = text_separator;
  r->decimalSeparator = decimal_separator;
  r->titles = first_line_titles != 0;
  return r;
}

void veskTextReaderDestroy(veskTextReader *reader) {
  if (reader == nullptr) return;
  if (reader->file != nullptr) std::fclose(reader->file);
  veskFreeUTF8Converter(reader->converter);
  delete reader;
}

int veskTextReaderParse(veskTextReader *reader) {
  if (reader == nullptr) return 0;
  try {
    reader->parsed = false;
    reader->lines.clear();
    reader->names.clear();
    reader->named.clear();
    reader->types.clear();
    reader->lastError.clear();
    if (!firstPass(reader)) {
      reader->lines.clear();
      reader->names.clear();
      reader->types.clear();
      return 0;
    }
    reader->parsed = true;
    return 1;
  } catch (...) {
    reader->lines.clear();
    reader->names.clear();
    reader->types.clear();
    reader->lastError = "Insufficient Memory !!!";
    return 0;
  }
}

const char *veskTextReaderLastError(const veskTextReader *reader) {
  if (reader == nullptr || reader->lastError.empty()) return nullptr;
  return reader->lastError.c_str();
}

int veskTextReaderRowCount(const veskTextReader *reader) {
  return reader != nullptr && reader->parsed ? static_cast<int>(reader->dataRows()) : 0;
}

int veskTextReaderColumnCount(const veskTextReader *reader) {
  return reader != nullptr && reader->parsed ? static_cast<int>(reader->types.size()) : 0;
}

const char *veskTextReaderColumnName(const veskTextReader *reader, int column) {
  if (reader == nullptr || !reader->parsed || column < 0 || static_cast<size_t>(column) >= reader->names.size())
    return nullptr;
  return reader->names[static_cast<size_t>(column)].c_str();
}

int veskTextReaderColumnType(const veskTextReader *reader, int column) {
  if (reader == nullptr || !reader->parsed || column < 0 || static_cast<size_t>(column) >= reader->types.size())
    return 0;
  return reader->types[static_cast<size_t>(column)];
}

int veskTextReaderGetRow(veskTextReader *reader, int row_num) {
  if (reader == nullptr) return 0;
  return quorvex::vtables::loadTextLine(reader, row_num, reader->line, reader->scratch) ? 1 : 0;
}

int veskTextReaderFetchField(veskTextReader *reader, int field_num, int *type, char **value) {
  int t = VESK_TEXT_TYPE_NULL;
  char *converted = nullptr;
  if (type != nullptr) *type = VESK_TEXT_TYPE_NULL;
  if (value != nullptr) *value = nullptr;
  if (reader == nullptr) return 0;
  try {
    if (!quorvex::vtables::fetchTextField(reader, reader->line, field_num, &t, reader->field, &converted)) return 0;
  } catch (...) {
    return 0;
  }
  if (type != nullptr) *type = t;
  if (t == VESK_TEXT_TYPE_TEXT) {
    if (value != nullptr)
      *value = converted;
    else
      std::free(converted);
  } else if (value != nullptr && (t != VESK_TEXT_TYPE_NULL || reader->field.empty())) {
    // Empty fields give "" and numbers their raw text, both in the reader's field buffer;
    // an empty quoted text gives no value.
    *value = reader->field.data();
  }
  return 1;
}

}  // extern "C"
