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
#include <string_view>
#include <unordered_set>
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
  long long position = -1;  // where the file stands, -1 when not known
  bool utf8 = false;        // the file's charset is UTF-8: texts are checked, not converted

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

bool isQuoted(const char *s, size_t n, char quote) {
  return quote != 0 && n >= 2 && s[0] == quote && s[n - 1] == quote;
}

// A well-formed UTF-8 text (no overlong forms, surrogates or code points past U+10FFFF).
bool validUtf8(const unsigned char *s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

char *toUtf8(const veskTextReader *r, const std::string &text) {
  if (r->utf8) {
    if (!validUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size())) return nullptr;
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
  }
  void *converter = r->converter;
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
    char *utf8 = toUtf8(r, text);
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

bool storeLine(veskTextReader *r, std::uint64_t offset, std::uint64_t length, const std::string &raw, TextLine &line) {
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

// ASCII letters lower-cased: the form in which names equal without regard to case meet.
std::string folded(const std::string &name) {
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

void nameColumns(veskTextReader *r) {
  std::unordered_set<std::string> seen;  // a line may hold 65535 names
  for (size_t c = 0; c < r->names.size(); c++) {
    if (!r->titles || !r->named[c] || r->names[c].empty() || seen.count(folded(r->names[c])) != 0)
      r->names[c] = columnLabel(c);
    seen.insert(folded(r->names[c]));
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
    const char *data = chunk.data();
    size_t run = 0;  // start of the bytes not yet copied into raw
    for (size_t i = 0; i < got; i++, offset++) {
      const char b = data[i];
      if (tsep != 0 && b == tsep) {
        if (inText) {
          inText = false;
          justClosed = true;
        } else if (fieldStart || justClosed) {
          inText = true;
          justClosed = false;
        }
        continue;
      }
      justClosed = false;
      fieldStart = false;
      if (b == '\n' && !inText) {
        raw.append(data + run, i - run);
        run = i + 1;
        if (!storeLine(r, lineStart, offset - lineStart, raw, line)) return false;
        raw.clear();
        lineStart = offset + 1;
        fieldStart = true;
        continue;
      }
      if (b == fsep && !inText) fieldStart = true;
    }
    raw.append(data + run, got - run);
  }
  if (std::ferror(r->file)) {
    r->lastError = "'" + r->path + "' cannot be read";
    return false;
  }
  r->position = -1;
  // The last line counts even without its line feed.
  if (offset > lineStart && !storeLine(r, lineStart, offset - lineStart, raw, line)) return false;
  nameColumns(r);
  return true;
}

}  // namespace

namespace quorvex::vtables {

void splitTextLine(const char *raw, size_t length, char fsep, char tsep, TextLine &line) {
  line.fields.clear();
  line.ready = false;
  line.tooManyFields = false;
  line.bytes.resize(length);
  char *out = line.bytes.data();
  size_t n = 0, start = 0;
  bool inText = false, fieldStart = true, justClosed = false;
  // Bytes that change nothing but the two flags are copied in runs.
  bool special[256] = {};
  special[static_cast<unsigned char>(fsep)] = true;
  special[static_cast<unsigned char>('\r')] = true;
  if (tsep != 0) special[static_cast<unsigned char>(tsep)] = true;
  for (size_t i = 0; i < length; i++) {
    if (!special[static_cast<unsigned char>(raw[i])]) {
      size_t j = i + 1;
      while (j < length && !special[static_cast<unsigned char>(raw[j])]) j++;
      std::memcpy(out + n, raw + i, j - i);
      n += j - i;
      justClosed = false;
      fieldStart = false;
      i = j - 1;
      continue;
    }
    const char b = raw[i];
    if (tsep != 0 && b == tsep) {
      if (inText) {
        inText = false;
        justClosed = true;
      } else if (fieldStart || justClosed) {
        inText = true;
        justClosed = false;
      }
      out[n++] = b;
      continue;
    }
    justClosed = false;
    fieldStart = false;
    if (!inText) {
      if (b == '\r') continue;
      if (b == fsep) {
        if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
          line.tooManyFields = true;
          line.bytes.resize(n);
          return;
        }
        line.fields.push_back(FieldSpan{start, n - start});
        start = n;
        fieldStart = true;
        continue;
      }
    }
    out[n++] = b;
  }
  line.bytes.resize(n);
  if (n == 0 && line.fields.empty()) return;  // an empty line has no fields
  if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
    line.tooManyFields = true;
    return;
  }
  line.fields.push_back(FieldSpan{start, n - start});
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
  // A scan reads line after line: the file then stands at this line or at its line feed,
  // and the stream's buffer is kept instead of being dropped by a seek.
  const long long at = static_cast<long long>(rec.offset);
  if (r->position == at - 1 && std::getc(r->file) == '\n') {
    r->position = at;
  } else if (r->position != at) {
    r->position = -1;
    if (fseeko(r->file, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    r->position = at;
  }
  if (rec.length > 0 && std::fread(scratch.data(), 1, rec.length, r->file) != rec.length) {
    r->position = -1;
    return false;
  }
  r->position = at + rec.length;
  try {
    splitTextLine(scratch.data(), scratch.size(), r->fieldSeparator, r->textSeparator, line);
  } catch (...) {
    return false;
  }
  if (line.tooManyFields) return false;
  line.ready = true;
  return true;
}

int fetchTextField(veskTextReader *r, const TextLine &line, int column, int *type, std::string &raw, char **converted) {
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
  char *utf8 = toUtf8(r, text);
  if (utf8 == nullptr) return 0;
  *type = VESK_TEXT_TYPE_TEXT;
  *converted = utf8;
  return 1;
}

namespace {
bool trailingSign(std::string_view raw) { return raw.size() > 1 && (raw.back() == '-' || raw.back() == '+'); }
}  // namespace

double textDouble(std::string_view raw) {
  if (!trailingSign(raw) && raw.find(',') == std::string_view::npos)
    return veskParseNumberN(raw.data(), raw.size(), nullptr);
  std::string s(raw);
  if (trailingSign(s)) s = s.back() + s.substr(0, s.size() - 1);
  for (char &c : s)
    if (c == ',') c = '.';
  return veskParseNumberN(s.data(), s.size(), nullptr);
}

bool textInteger(std::string_view raw, sqlite3_int64 *value, double *real) {
  const char *b = raw.data(), *e = raw.data() + raw.size();
  bool negative = false;
  if (trailingSign(raw)) {
    negative = raw.back() == '-';
    e--;
  } else if (b < e && (*b == '+' || *b == '-')) {
    negative = *b == '-';
    b++;
  }
  // The magnitude is read unsigned so that the most negative value still fits.
  unsigned long long magnitude = 0;
  const auto res = std::from_chars(b, e, magnitude);
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (res.ec == std::errc::result_out_of_range || (res.ec == std::errc() && magnitude > limit)) {
    *real = textDouble(raw);
    return false;
  }
  if (res.ec != std::errc()) magnitude = 0;
  *value = negative ? static_cast<sqlite3_int64>(0 - magnitude) : static_cast<sqlite3_int64>(magnitude);
  return true;
}

int viewTextField(veskTextReader *r, const TextLine &line, int column, int *type, std::string &buf,
                  std::string_view *value) {
  *type = VESK_TEXT_TYPE_NULL;
  *value = std::string_view();
  if (r == nullptr || !line.ready || column < 0 || static_cast<size_t>(column) >= r->types.size() ||
      static_cast<size_t>(column) >= line.fields.size())
    return 0;
  const FieldSpan &f = line.fields[static_cast<size_t>(column)];
  const char *s = line.bytes.data() + f.start;
  if (f.length == 0) return 1;
  const int t = r->types[static_cast<size_t>(column)];
  if (t == VESK_TEXT_TYPE_INTEGER || t == VESK_TEXT_TYPE_DOUBLE) {
    *type = t;
    *value = std::string_view(s, f.length);
    return 1;
  }
  std::string_view text(s, f.length);
  if (isQuoted(s, f.length, r->textSeparator)) {
    if (f.length < 3) return 1;
    buf = unquote(s, f.length, r->textSeparator);
    text = buf;
  }
  if (r->utf8) {
    if (!validUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size())) return 0;
  } else {
    char *utf8 = toUtf8(r, std::string(text));
    if (utf8 == nullptr) return 0;
    buf.assign(utf8);
    std::free(utf8);
    text = buf;
  }
  *type = VESK_TEXT_TYPE_TEXT;
  *value = text;
  return 1;
}

}  // namespace quorvex::vtables

extern "C" {

veskTextReader *veskTextReaderAlloc(const char *path, char field_separator, char text_separator, char decimal_separator,
                                    int first_line_titles, const char *encoding) {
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
  r->utf8 = sqlite3_stricmp(encoding, "UTF-8") == 0 || sqlite3_stricmp(encoding, "UTF8") == 0;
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
