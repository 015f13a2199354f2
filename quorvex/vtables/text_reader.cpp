// The delimited-text reader: one pass that indexes the lines and settles the columns, then
// access to any data line by number (see text_reader.h).
//
// The first pass reads the file in large blocks and splits each line once, where it finds it.
// Each loaded line reads through its own read-ahead window of the file, so that a scan reads
// the file sequentially in large blocks (and two cursors moving through different parts of
// the file, as in a nested loop, each keep theirs); a line's fields are spans of its window,
// never copied.
#include "quorvex/runtime/utf8.hpp"
#include "quorvex/vtables/text_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/vtables/text_reader_internal.hpp"

using quorvex::vtables::FieldSpan;
using quorvex::vtables::TextLine;

namespace {

// Line offsets and lengths are kept in 32 bits.
constexpr std::uint64_t kMaxFileSize = 0x80000000ULL;
// Bytes the first pass reads at a time (more for a line that does not fit).
constexpr size_t kPassBlock = 1 << 20;
// Bytes a load reads ahead: reading on through the file, and after a jump.
constexpr size_t kWindowBlock = 1 << 18;
constexpr size_t kJumpBlock = 1 << 12;

struct LineRecord {
  std::uint32_t offset;  // of the line's first byte in the file
  std::uint32_t length;  // up to, not including, its line feed
  std::uint32_t fields;  // the field count, with the flags below
  std::uint32_t ends;    // with kSpansKept: where the field ends start in the reader's fieldEnds
};

// The first pass kept where the line's fields end (a load then needs no split).
constexpr std::uint32_t kSpansKept = 1u << 31;
// The line holds ASCII bytes only (its texts need no check).
constexpr std::uint32_t kAsciiLine = 1u << 30;
constexpr std::uint32_t kFieldCount = 0x1FFFF;
// Field ends are kept for lines up to this long, in 16 bits each.
constexpr std::uint64_t kSpanLineLimit = 0xFFFF;

}  // namespace

struct veskTextReaderStruct {
  std::string path;
  int fd = -1;
  void *converter = nullptr;
  char fieldSeparator = '\t';
  char textSeparator = '"';
  char decimalSeparator = '.';
  bool titles = false;
  bool parsed = false;
  std::string lastError;
  std::vector<LineRecord> lines;  // every line of the file, the title line included
  // The end of each field of the lines split without copying, relative to the line's start:
  // at most two bytes a field, and every field takes at least one byte of the file.
  std::vector<std::uint16_t> fieldEnds;
  std::vector<std::string> names;
  std::vector<bool> named;
  std::vector<int> types;
  TextLine line;  // the line of the plain interface
  std::string scratch;
  std::string field;
  bool utf8 = false;  // the file's charset is UTF-8: texts are checked, not converted
  // A UTF-16 or UTF-32 file is read through its UTF-8 copy in a temporary file, made once.
  std::string wideEncoding;
  bool transcoded = false;
  // The first line of more than VESK_TEXT_MAX_FIELDS fields (from 1), 0 for none.
  size_t tooWideLine = 0;
  // The file as the path named it when the pass began: a load that finds it otherwise
  // (another size, modification time or file) fails, and changed stays set.
  quorvex::vtables::FileStamp stamp;
  bool changed = false;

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

// The same into out, whose room is kept from field to field.
void unquoteInto(const char *s, size_t n, char quote, std::string &out) {
  out.clear();
  for (size_t i = 1; i + 1 < n; i++) {
    out += s[i];
    if (s[i] == quote && i + 2 < n && s[i + 1] == quote) i++;
  }
}

bool isQuoted(const char *s, size_t n, char quote) {
  return quote != 0 && n >= 2 && s[0] == quote && s[n - 1] == quote;
}

// A well-formed UTF-8 text (no overlong forms, surrogates or code points past U+10FFFF).
bool validUtf8(const unsigned char *s, size_t n) {
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    const size_t len = quorvex::utf8SequenceLength(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool asciiOnly(const char *s, size_t n) {
  size_t i = 0;
  std::uint64_t any = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    any |= word;
  }
  for (; i < n; i++) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

// The text as UTF-8 into out: false when it is not valid in the file's charset.
bool toUtf8(const veskTextReader *r, std::string_view text, std::string &out) {
  if (r->utf8) {
    if (!validUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size())) return false;
    out.assign(text);
    return true;
  }
  int err = 0;
  char *converted = veskConvertToUTF8(r->converter, text.data(), static_cast<int>(text.size()), &err);
  if (err != 0 || converted == nullptr) {
    std::free(converted);
    return false;
  }
  try {
    out.assign(converted);
  } catch (...) {
    std::free(converted);
    throw;
  }
  std::free(converted);
  return true;
}

std::string columnLabel(size_t column) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "COL%03u", static_cast<unsigned>(column + 1));
  return buf;
}

bool setTitles(veskTextReader *r, const TextLine &line) {
  std::string name;
  for (size_t i = 0; i < line.fields.size(); i++) {
    const FieldSpan &f = line.fields[i];
    const char *s = line.data + f.start;
    std::string text(s, f.length);
    if (isQuoted(s, f.length, r->textSeparator)) {
      text = unquote(s, f.length, r->textSeparator);
      if (text.empty()) {
        r->lastError = "'" + r->path + "': a quoted column title is empty";
        return false;
      }
    }
    if (!toUtf8(r, text, name)) continue;  // not valid in the charset: named by its column number
    for (char &c : name)
      if (std::strchr("\t ()*+-/[]{}", c) != nullptr && c != '\0') c = '_';
    r->names[i] = name;
    r->named[i] = true;
  }
  return true;
}

// Records a split line: its place in the file, its fields' types or, for the title line, the
// column names.
bool storeLine(veskTextReader *r, std::uint64_t offset, std::uint64_t length, const TextLine &line) {
  quorvex::faultPoint("text parse");
  if (line.tooManyFields) {
    r->tooWideLine = r->lines.size() + 1;
    r->lastError = "'" + r->path + "': line " + std::to_string(r->tooWideLine) + " has more than 65535 fields";
    return false;
  }
  const size_t n = line.fields.size();
  LineRecord rec{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(n),
                 0};
  const bool title = r->titles && r->lines.empty();
  if (!title && n > 0 && length <= kSpanLineLimit && r->fieldEnds.size() < 0xFFFFFFFFu - n) {
    rec.fields |= kSpansKept;
    rec.ends = static_cast<std::uint32_t>(r->fieldEnds.size());
    for (const FieldSpan &f : line.fields) r->fieldEnds.push_back(static_cast<std::uint16_t>(f.start + f.length));
    const FieldSpan &last = line.fields.back();
    if (asciiOnly(line.data, last.start + last.length)) rec.fields |= kAsciiLine;
  }
  r->lines.push_back(rec);
  if (n > r->types.size()) {
    r->types.resize(n, VESK_TEXT_TYPE_NULL);
    r->names.resize(n);
    r->named.resize(n, false);
  }
  if (r->titles && r->lines.size() == 1) return setTitles(r, line);
  const char decimal = r->decimalSeparator == ',' ? ',' : '.';
  for (size_t i = 0; i < n; i++) {
    int &type = r->types[i];
    if (type == VESK_TEXT_TYPE_TEXT) continue;  // nothing makes a text column anything else
    const FieldSpan &f = line.fields[i];
    widenType(type, classify(line.data + f.start, f.length, decimal));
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

// Up to n bytes at offset into buf: the count read, or -1 on a read error.
long long readAt(int fd, char *buf, size_t n, std::uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<long long>(got);
}

constexpr unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

// After the first kSampleLines lines (sampleBytes bytes of the file), room for the lines and
// field ends of the whole file as those lines foretell it, so that the index is not copied
// over and over as it grows. Only a hint: an estimate too large for memory is dropped.
constexpr size_t kSampleLines = 4096;
void reserveFor(veskTextReader *r, std::uint64_t fileSize, std::uint64_t sampleBytes) {
  if (sampleBytes == 0 || fileSize <= sampleBytes) return;
  const double scale = 1.1 * static_cast<double>(fileSize) / static_cast<double>(sampleBytes);
  const double lines = scale * static_cast<double>(r->lines.size());
  const double ends = scale * static_cast<double>(r->fieldEnds.size());
  if (lines > 1e8 || ends > 4e8) return;
  try {
    r->lines.reserve(static_cast<size_t>(lines));
    r->fieldEnds.reserve(static_cast<size_t>(ends));
  } catch (...) {
  }
}

// A charset whose characters are wider than the separators (UTF-16, UTF-32, UCS-2, UCS-4):
// the file is split after it is converted to UTF-8.
bool wideCharset(const char *encoding) {
  std::string key;
  for (const char *c = encoding; *c != '\0'; c++)
    if (*c != '-' && *c != '_') key += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
  for (const char *prefix : {"UTF16", "UTF32", "UCS2", "UCS4"})
    if (key.rfind(prefix, 0) == 0) return true;
  return false;
}

bool writeAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Replaces the reader's file by its UTF-8 copy in an unlinked temporary file (iconv drops a
// byte-order mark of "UTF-16" and "UTF-32"; one kept by the LE/BE names becomes the UTF-8
// mark, which the pass drops).
bool transcode(veskTextReader *r) {
  iconv_t cd = iconv_open("UTF-8", r->wideEncoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    r->lastError = "'" + r->path + "': no converter from " + r->wideEncoding;
    return false;
  }
  const char *dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quorvex-text-XXXXXX";
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    iconv_close(cd);
    r->lastError = "'" + r->path + "': no temporary file for its UTF-8 copy: " + std::strerror(errno);
    return false;
  }
  ::unlink(name.c_str());
  std::unique_ptr<char[]> in(new char[kPassBlock + 8]), converted(new char[4 * kPassBlock + 64]);
  size_t carry = 0;
  std::uint64_t offset = 0, written = 0;
  std::string failure;
  for (;;) {
    const long long got = readAt(r->fd, in.get() + carry, kPassBlock, offset);
    if (got < 0) {
      failure = "cannot be read";
      break;
    }
    offset += static_cast<std::uint64_t>(got);
    size_t left = carry + static_cast<size_t>(got);
    if (left == 0) break;
    char *ip = in.get();
    char *op = converted.get();
    size_t room = 4 * kPassBlock + 64;
    const size_t rc = iconv(cd, &ip, &left, &op, &room);
    const int err = rc == static_cast<size_t>(-1) ? errno : 0;
    const size_t n = static_cast<size_t>(op - converted.get());
    written += n;
    if (written >= kMaxFileSize) {
      failure = "is too large: text files of 2 GiB or more are not supported";
      break;
    }
    if (!writeAll(out, converted.get(), n)) {
      failure = std::string("cannot be copied as UTF-8: ") + std::strerror(errno ? errno : EIO);
      break;
    }
    if (err == EILSEQ || (err == EINVAL && got == 0) || (err != 0 && err != EINVAL && err != E2BIG)) {
      failure = "is not valid " + r->wideEncoding + " at byte " + std::to_string(offset - left);
      break;
    }
    if (got == 0 && left == 0) break;
    std::memmove(in.get(), ip, left);
    carry = left;
    if (got == 0) break;
  }
  iconv_close(cd);
  if (!failure.empty()) {
    ::close(out);
    r->lastError = "'" + r->path + "' " + failure;
    return false;
  }
  ::close(r->fd);
  r->fd = out;
  r->transcoded = true;
  return true;
}

// The charset that a UTF-16 or UTF-32 byte-order mark at the start of the file names, or
// NULL. The four-byte marks first: the UTF-32LE mark begins with the UTF-16LE one.
const char *markedCharset(const unsigned char *head, long long n) {
  if (n >= 4 && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) return "UTF-32LE";
  if (n >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF) return "UTF-32BE";
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) return "UTF-16LE";
  if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) return "UTF-16BE";
  return nullptr;
}

// Whether a declared wide charset reads a file with this mark as the mark says: the same
// name, or "UTF-16"/"UTF-32", which take the byte order from the mark.
bool agreesWithMark(const std::string &declared, const char *marked) {
  const auto key = [](const std::string &name) {
    std::string k;
    for (char c : name)
      if (c != '-' && c != '_') k += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return k;
  };
  const std::string d = key(declared), m = key(marked);
  return d == m || (m.rfind(d, 0) == 0 && (d == "UTF16" || d == "UTF32"));
}

bool firstPass(veskTextReader *r) {
  r->changed = false;
  if (!quorvex::vtables::stampFile(r->path, &r->stamp)) {
    r->lastError = "'" + r->path + "' cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!r->transcoded) {
    // A byte-order mark says how the file is written, whatever charset was declared: read
    // otherwise, every character would come with NUL bytes.
    unsigned char head[4];
    const char *marked = markedCharset(head, readAt(r->fd, reinterpret_cast<char *>(head), 4, 0));
    if (marked != nullptr && !agreesWithMark(r->wideEncoding, marked)) {
      r->wideEncoding = marked;
      r->utf8 = true;  // the copy the pass reads
    }
  }
  if (!r->wideEncoding.empty() && !r->transcoded && !transcode(r)) return false;
  struct stat st;
  if (fstat(r->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r->lastError = "'" + r->path + "' is not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxFileSize) {
    r->lastError = "'" + r->path + "' is too large: text files of 2 GiB or more are not supported";
    return false;
  }
  size_t capacity = kPassBlock;
  std::unique_ptr<char[]> buf(new char[capacity]);
  std::uint64_t base = 0;  // file offset of buf[0]
  size_t have = 0, pos = 0;
  bool eof = false, bomChecked = false, needMore = true;
  TextLine line;
  for (;;) {
    if (needMore && !eof) {
      // Keep the unfinished line, make room (a line longer than the buffer doubles it, so
      // that scanning it again from its start costs no more than reading it), read on.
      if (pos > 0) {
        std::memmove(buf.get(), buf.get() + pos, have - pos);
        base += pos;
        have -= pos;
        pos = 0;
      }
      if (have == capacity) {
        std::unique_ptr<char[]> bigger(new char[2 * capacity]);
        std::memcpy(bigger.get(), buf.get(), have);
        buf = std::move(bigger);
        capacity *= 2;
      }
      const long long got = readAt(r->fd, buf.get() + have, capacity - have, base + have);
      if (got < 0) {
        r->lastError = "'" + r->path + "' cannot be read";
        return false;
      }
      if (got == 0) eof = true;
      have += static_cast<size_t>(got);
      if (base + have >= kMaxFileSize) {
        r->lastError = "'" + r->path + "' is too large: text files of 2 GiB or more are not supported";
        return false;
      }
      needMore = false;
    }
    if (!bomChecked) {
      if (have < 3 && !eof) {
        needMore = true;
        continue;
      }
      // A UTF-8 file may begin with a byte-order mark, which is no part of the first field.
      bomChecked = true;
      if (r->utf8 && have >= 3 && std::memcmp(buf.get(), kUtf8Bom, 3) == 0) pos = 3;
    }
    if (pos == have) {
      if (eof) break;
      needMore = true;
      continue;
    }
    bool ended = false;
    const size_t used =
        quorvex::vtables::scanTextLine(buf.get() + pos, have - pos, r->fieldSeparator, r->textSeparator, line, &ended);
    if (line.tooManyFields) return storeLine(r, base + pos, used, line);
    if (!ended && !eof) {
      needMore = true;
      continue;
    }
    // The last line counts even without its line feed.
    if (!storeLine(r, base + pos, used, line)) return false;
    if (r->lines.size() == kSampleLines) reserveFor(r, static_cast<std::uint64_t>(st.st_size), base + pos + used);
    pos += used + (ended ? 1 : 0);
  }
  // A file that changed while the pass read it has no index to trust.
  quorvex::vtables::FileStamp after;
  if (!quorvex::vtables::stampFile(r->path, &after) || !(after == r->stamp)) {
    r->lastError = "'" + r->path + "' changed while it was read";
    return false;
  }
  nameColumns(r);
  return true;
}

// The bytes that matter to splitting a line (field and text separator, carriage return and
// line feed), for one pair of separators; every other byte is skipped in runs.
struct SpecialBytes {
  bool table[256] = {};
  int fieldSeparator = -1, textSeparator = -1;

  const bool *forSeparators(char fsep, char tsep) {
    const int f = static_cast<unsigned char>(fsep), t = static_cast<unsigned char>(tsep);
    if (f != fieldSeparator || t != textSeparator) {
      std::memset(table, 0, sizeof table);
      table[f] = true;
      table[static_cast<unsigned char>('\r')] = true;
      table[static_cast<unsigned char>('\n')] = true;
      if (tsep != 0) table[t] = true;
      fieldSeparator = f;
      textSeparator = t;
    }
    return table;
  }
};

// Cached to the last separators used on this thread.
thread_local SpecialBytes specialBytes;

// The first special byte of raw at or after i, or length.
inline size_t nextSpecial(const char *raw, size_t i, size_t length, const bool *special, char fsep, char tsep) {
#if defined(__SSE2__)
  const __m128i f = _mm_set1_epi8(fsep), t = _mm_set1_epi8(tsep != 0 ? tsep : '\n'), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  while (length - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, f), _mm_cmpeq_epi8(v, t)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  (void)fsep;
  (void)tsep;
#endif
  while (i < length && !special[static_cast<unsigned char>(raw[i])]) i++;
  return i;
}

// The file found changed since the pass: kept as the reader's last error.
void markChanged(veskTextReader *r) {
  r->changed = true;
  try {
    r->lastError = "'" + r->path + "' changed since it was read";
  } catch (...) {
    r->lastError.clear();
  }
}

// The bytes [offset, offset + length) of the file, through the window: NULL when they cannot
// be read (the file shrank, changed or failed).
const char *fileBytes(veskTextReader *r, quorvex::vtables::LineWindow &w, std::uint64_t offset, size_t length) {
  if (w.bytes != nullptr && offset >= w.start && offset - w.start + length <= w.length)
    return w.bytes.get() + (offset - w.start);
  // A load at or just past the window's end reads on sequentially, with a large block; any
  // other (a cursor jumping about) reads little more than its line.
  const bool sequential = w.bytes != nullptr && offset >= w.start && offset - w.start <= w.length + kWindowBlock;
  const size_t block = sequential ? kWindowBlock : kJumpBlock;
  const size_t want = length > block ? length : block;
  if (want > w.capacity) {
    w.bytes.reset();
    w.capacity = 0;
    w.length = 0;
    w.bytes.reset(new (std::nothrow) char[want]);
    if (w.bytes == nullptr) return nullptr;
    w.capacity = want;
  }
  const long long got = readAt(r->fd, w.bytes.get(), want, offset);
  w.start = offset;
  w.length = got > 0 ? static_cast<size_t>(got) : 0;
  // Each read of the file checks that it is still the file the pass indexed: the lines of
  // another would be cut or shifted, read on without a word.
  if (got < 0) {
    const int err = errno;
    w.length = 0;
    try {
      r->lastError = "'" + r->path + "' cannot be read: " + std::strerror(err);
    } catch (...) {
      r->lastError.clear();
    }
    return nullptr;
  }
  if (w.length < length || !quorvex::vtables::textReaderSameFile(r)) {
    w.length = 0;
    if (!r->changed) markChanged(r);
    return nullptr;
  }
  return w.bytes.get();
}

}  // namespace

namespace quorvex::vtables {

size_t scanTextLine(const char *raw, size_t length, char fsep, char tsep, TextLine &line, bool *ended) {
  line.fields.clear();
  line.ready = false;
  line.tooManyFields = false;
  line.ascii = false;
  line.data = raw;
  *ended = false;
  const bool *special = specialBytes.forSeparators(fsep, tsep);
  // The separators and line ends only: the bytes between them stay where they are, and the
  // fields are spans of raw.
  size_t start = 0, i = 0, after = 0;  // after: just past the last special byte
  size_t end = length;                 // where the line's bytes end
  bool inText = false, fieldStart = true, justClosed = false;
  for (;;) {
    i = nextSpecial(raw, i, length, special, fsep, tsep);
    if (i >= length) break;
    const char b = raw[i];
    if (i > after) {
      justClosed = false;
      fieldStart = false;
    }
    after = i + 1;
    if (tsep != 0 && b == tsep) {
      if (inText) {
        inText = false;
        justClosed = true;
      } else if (fieldStart || justClosed) {
        inText = true;
        justClosed = false;
      }
      i++;
      continue;
    }
    justClosed = false;
    fieldStart = false;
    if (!inText) {
      if (b == '\n') {
        *ended = true;
        end = i;
        break;
      }
      if (b == '\r') {
        // A carriage return ends the line, alone or before a line feed (as Python's csv
        // reads it); one at the end of the bytes may yet be followed by a line feed.
        end = i;
        if (i + 1 == length) {
          i = length;
        } else {
          *ended = true;
          if (raw[i + 1] == '\n') i++;
        }
        break;
      }
      if (b == fsep) {
        if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
          line.tooManyFields = true;
          return i;
        }
        line.fields.push_back(FieldSpan{start, i - start});
        start = i + 1;
        fieldStart = true;
      }
    }
    i++;
  }
  if (i > length) i = length;
  if (end == 0 && line.fields.empty()) return i;  // an empty line has no fields
  if (line.fields.size() >= VESK_TEXT_MAX_FIELDS) {
    line.tooManyFields = true;
    return i;
  }
  line.fields.push_back(FieldSpan{start, end - start});
  return i;
}

bool loadTextLine(veskTextReader *r, int row, TextLine &line, std::string &) {
  line.ready = false;
  if (r == nullptr || !r->parsed || row < 0 || static_cast<size_t>(row) >= r->dataRows()) return false;
  const LineRecord &rec = r->lines[static_cast<size_t>(row) + r->firstData()];
  // What throws here (std::bad_alloc, a fault) reaches the caller: a failed load is no end of
  // the data.
  quorvex::faultPoint("text line");
  {
    const char *bytes = rec.length > 0 ? fileBytes(r, line.window, rec.offset, rec.length) : "";
    if (bytes == nullptr) return false;
    if ((rec.fields & kSpansKept) != 0) {
      const size_t n = rec.fields & kFieldCount;
      const std::uint16_t *ends = r->fieldEnds.data() + rec.ends;
      line.fields.resize(n);
      size_t start = 0;
      for (size_t i = 0; i < n; i++) {
        const size_t end = ends[i] <= rec.length ? ends[i] : rec.length;  // a file changed since
        line.fields[i] = FieldSpan{start < end ? start : end, start < end ? end - start : 0};
        start = end + 1;
      }
      line.data = bytes;
      line.ascii = (rec.fields & kAsciiLine) != 0;
      line.tooManyFields = false;
    } else {
      bool ended = false;
      (void)scanTextLine(bytes, rec.length, r->fieldSeparator, r->textSeparator, line, &ended);
    }
  }
  if (line.tooManyFields) return false;
  line.ready = true;
  return true;
}

int viewTextField(veskTextReader *r, const TextLine &line, int column, int *type, std::string &buf,
                  std::string_view *value, bool *inLine) {
  *type = VESK_TEXT_TYPE_NULL;
  *value = std::string_view();
  if (inLine != nullptr) *inLine = true;
  if (r == nullptr || !line.ready || column < 0 || static_cast<size_t>(column) >= r->types.size() ||
      static_cast<size_t>(column) >= line.fields.size())
    return 0;
  const FieldSpan &f = line.fields[static_cast<size_t>(column)];
  const char *s = line.data + f.start;
  if (f.length == 0) return 1;
  const int t = r->types[static_cast<size_t>(column)];
  if (t == VESK_TEXT_TYPE_INTEGER || t == VESK_TEXT_TYPE_DOUBLE) {
    *type = t;
    *value = std::string_view(s, f.length);
    return 1;
  }
  std::string_view text(s, f.length);
  bool own = false;
  if (isQuoted(s, f.length, r->textSeparator)) {
    if (f.length < 3) return 1;
    // Without a doubled separator inside, the text is the field's inside as it lies in the
    // line: no copy.
    text = std::string_view(s + 1, f.length - 2);
    if (std::memchr(text.data(), r->textSeparator, text.size()) != nullptr) {
      unquoteInto(s, f.length, r->textSeparator, buf);
      text = buf;
      own = true;
    }
  }
  if (r->utf8) {
    if (!line.ascii && !validUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size())) {
      *type = quorvex::vtables::kTextTypeBytes;
      *value = text;
      if (inLine != nullptr) *inLine = !own;
      return 1;
    }
  } else {
    std::string converted;
    if (!toUtf8(r, text, converted)) {
      // Not valid in the charset: the bytes as they are.
      if (!own) buf.assign(text);
      *type = quorvex::vtables::kTextTypeBytes;
      *value = buf;
      if (inLine != nullptr) *inLine = false;
      return 1;
    }
    buf = std::move(converted);
    text = buf;
    own = true;
  }
  *type = VESK_TEXT_TYPE_TEXT;
  *value = text;
  if (inLine != nullptr) *inLine = !own;
  return 1;
}

int fetchTextField(veskTextReader *r, const TextLine &line, int column, int *type, std::string &raw, char **converted) {
  *type = VESK_TEXT_TYPE_NULL;
  *converted = nullptr;
  raw.clear();
  int t = VESK_TEXT_TYPE_NULL;
  std::string_view v;
  std::string buf;
  if (!viewTextField(r, line, column, &t, buf, &v)) return 0;
  const FieldSpan &f = line.fields[static_cast<size_t>(column)];
  raw.assign(line.data + f.start, f.length);
  if (t == quorvex::vtables::kTextTypeBytes) return 0;  // no text in the charset
  if (t == VESK_TEXT_TYPE_TEXT) {
    char *out = static_cast<char *>(std::malloc(v.size() + 1));
    if (out == nullptr) return 0;
    std::memcpy(out, v.data(), v.size());
    out[v.size()] = '\0';
    *converted = out;
  }
  *type = t;
  return 1;
}

bool stampFile(const std::string &path, FileStamp *stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::int64_t>(st.st_size);
  stamp->mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp->mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool textReaderSameFile(veskTextReader *r) {
  if (r == nullptr || !r->parsed) return true;
  if (r->changed) return false;
  FileStamp now;
  if (stampFile(r->path, &now) && now == r->stamp) return true;
  markChanged(r);
  return false;
}

bool textReaderChanged(const veskTextReader *r) { return r != nullptr && r->changed; }

bool textReaderUtf8(const veskTextReader *r) { return r != nullptr && r->utf8; }
size_t textReaderTooWideLine(const veskTextReader *r) { return r != nullptr ? r->tooWideLine : 0; }
char textReaderQuote(const veskTextReader *r) { return r != nullptr ? r->textSeparator : 0; }

namespace {
bool trailingSign(std::string_view raw) { return raw.size() > 1 && (raw.back() == '-' || raw.back() == '+'); }
}  // namespace

std::string_view signedDigits(std::string_view raw, std::string &buf) {
  if (!trailingSign(raw)) return raw;
  buf.assign(1, raw.back());
  buf.append(raw.data(), raw.size() - 1);
  return buf;
}

namespace {
// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits with at most one decimal point ('.' or ','), a sign at either end: when the digits
// fit in 53 bits (and so at most 18 follow the point), their value divided by a power of ten
// is exact in both operands and so correctly rounded. false for anything else.
bool exactDecimal(std::string_view raw, double *value) {
  const char *b = raw.data(), *e = b + raw.size();
  bool negative = false;
  if (b < e && (e[-1] == '-' || e[-1] == '+') && e - b > 1) {
    negative = e[-1] == '-';
    e--;
  } else if (b < e && (*b == '-' || *b == '+')) {
    negative = *b == '-';
    b++;
  }
  if (b == e || e - b > 19) return false;  // 19 digits cannot overflow 64 bits
  std::uint64_t m = 0;
  const char *point = nullptr;
  int digits = 0;
  for (const char *p = b; p < e; p++) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (d <= 9) {
      m = m * 10 + d;
      digits++;
    } else if ((*p == '.' || *p == ',') && point == nullptr) {
      point = p;
    } else {
      return false;
    }
  }
  if (digits == 0 || m > (std::uint64_t{1} << 53)) return false;
  const double v = static_cast<double>(m) / kExactPowers[point != nullptr ? e - point - 1 : 0];
  *value = negative ? -v : v;
  return true;
}
}  // namespace

double textDouble(std::string_view raw) {
  double exact = 0;
  if (exactDecimal(raw, &exact)) return exact;
  if (!trailingSign(raw) && raw.find(',') == std::string_view::npos) {
    // The common form straight to from_chars; the rest (no digits, out of range) through
    // the number routine, which knows how those read.
    const char *b = raw.data(), *e = raw.data() + raw.size();
    if (b < e && *b == '+') b++;
    double v = 0;
    const auto res = std::from_chars(b, e, v, std::chars_format::fixed);
    if (res.ec == std::errc() && res.ptr == e) return v;
    return veskParseNumberN(raw.data(), raw.size(), nullptr);
  }
  std::string s(raw);
  if (trailingSign(s)) s = s.back() + s.substr(0, s.size() - 1);
  for (char &c : s)
    if (c == ',') c = '.';
  return veskParseNumberN(s.data(), s.size(), nullptr);
}

bool textInteger(std::string_view raw, sqlite3_int64 *value) {
  const char *b = raw.data(), *e = raw.data() + raw.size();
  bool negative = false;
  if (trailingSign(raw)) {
    negative = raw.back() == '-';
    e--;
  } else if (b < e && (*b == '+' || *b == '-')) {
    negative = *b == '-';
    b++;
  }
  if (e - b <= 18) {
    // Up to 18 digits cannot overflow.
    unsigned long long m = 0;
    const char *p = b;
    for (; p < e; p++) {
      const unsigned d = static_cast<unsigned>(*p - '0');
      if (d > 9) break;
      m = m * 10 + d;
    }
    if (p == e) {
      *value = negative ? -static_cast<sqlite3_int64>(m) : static_cast<sqlite3_int64>(m);
      return true;
    }
  }
  // The magnitude is read unsigned so that the most negative value still fits.
  unsigned long long magnitude = 0;
  const auto res = std::from_chars(b, e, magnitude);
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (res.ec == std::errc::result_out_of_range || (res.ec == std::errc() && magnitude > limit)) return false;
  if (res.ec != std::errc()) magnitude = 0;
  *value = negative ? static_cast<sqlite3_int64>(0 - magnitude) : static_cast<sqlite3_int64>(magnitude);
  return true;
}

}  // namespace quorvex::vtables

namespace {
// Keeps why an entry point failed as the reader's last error (best effort: when even that text
// cannot be kept, there is none); 0.
int failedWith(veskTextReader *reader, const char *why) noexcept {
  try {
    reader->lastError = why;
  } catch (...) {
    reader->lastError.clear();
  }
  return 0;
}

// The entry point's body, through which no exception leaves: running out of memory fails
// with outOfMemory, any other exception with its own text.
template <typename Body>
int failureKept(veskTextReader *reader, const char *outOfMemory, Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return failedWith(reader, outOfMemory);
  } catch (const std::exception &e) {
    return failedWith(reader, e.what());
  } catch (...) {
    return failedWith(reader, "unknown error");
  }
}
}  // namespace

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
  void *converter = veskCreateUTF8Converter(encoding);
  if (converter == nullptr) {
    ::close(fd);
    return nullptr;
  }
  veskTextReader *r = new (std::nothrow) veskTextReader;
  if (r == nullptr) {
    veskFreeUTF8Converter(converter);
    ::close(fd);
    return nullptr;
  }
  try {
    r->path = path;
  } catch (...) {
    veskFreeUTF8Converter(converter);
    ::close(fd);
    delete r;
    return nullptr;
  }
  r->fd = fd;
  r->converter = converter;
  r->fieldSeparator = field_separator;
  r->textSeparator = text_separator;
  r->decimalSeparator = decimal_separator;
  r->titles = first_line_titles != 0;
  r->utf8 = sqlite3_stricmp(encoding, "UTF-8") == 0 || sqlite3_stricmp(encoding, "UTF8") == 0;
  if (wideCharset(encoding)) {
    try {
      r->wideEncoding = encoding;
    } catch (...) {
      veskTextReaderDestroy(r);
      return nullptr;
    }
    r->utf8 = true;  // the copy the pass reads
  }
  return r;
}

void veskTextReaderDestroy(veskTextReader *reader) {
  if (reader == nullptr) return;
  if (reader->fd >= 0) ::close(reader->fd);
  veskFreeUTF8Converter(reader->converter);
  delete reader;
}

int veskTextReaderParse(veskTextReader *reader) {
  if (reader == nullptr) return 0;
  const auto forget = [reader] {
    reader->lines.clear();
    reader->fieldEnds.clear();
    reader->names.clear();
    reader->types.clear();
  };
  reader->parsed = false;
  reader->lastError.clear();
  reader->tooWideLine = 0;
  const int ok = failureKept(reader, "Insufficient Memory !!!", [&] {
    forget();
    reader->named.clear();
    if (!firstPass(reader)) return 0;
    reader->parsed = true;
    return 1;
  });
  if (!ok) forget();
  return ok;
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
  return failureKept(reader, "out of memory", [&] {
    return quorvex::vtables::loadTextLine(reader, row_num, reader->line, reader->scratch) ? 1 : 0;
  });
}

int veskTextReaderFetchField(veskTextReader *reader, int field_num, int *type, char **value) {
  int t = VESK_TEXT_TYPE_NULL;
  char *converted = nullptr;
  if (type != nullptr) *type = VESK_TEXT_TYPE_NULL;
  if (value != nullptr) *value = nullptr;
  if (reader == nullptr) return 0;
  if (!failureKept(reader, "out of memory", [&] {
        return quorvex::vtables::fetchTextField(reader, reader->line, field_num, &t, reader->field, &converted);
      }))
    return 0;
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
