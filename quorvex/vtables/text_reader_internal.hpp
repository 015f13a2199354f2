// The delimited-text reader's line state, held apart from the reader so that each cursor of
// a VirtualText table keeps its own loaded line (internal).
#ifndef QUORVEX_VTABLES_TEXT_READER_INTERNAL_HPP
#define QUORVEX_VTABLES_TEXT_READER_INTERNAL_HPP

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/vtables/text_reader.h"

namespace quorvex::vtables {

// A field that is no valid text in the file's charset: viewTextField gives its bytes (the
// enclosing text separators dropped), which VirtualText returns as a BLOB.
constexpr int kTextTypeBytes = 5;

struct FieldSpan {
  size_t start = 0;
  size_t length = 0;
};

// Bytes [start, start + length) of the file, read ahead of the lines loaded from it.
struct LineWindow {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
  std::uint64_t start = 0;
  size_t length = 0;
};

// One line split into fields: its bytes (data, which points into the bytes that were split,
// for a loaded line into its own window of the file) and where each field lies in them.
struct TextLine {
  TextLine() = default;
  TextLine(const TextLine &) = delete;
  TextLine &operator=(const TextLine &) = delete;

  const char *data = "";
  LineWindow window;  // what loads read: a scan reads the file on through it in large blocks
  std::vector<FieldSpan> fields;
  bool ready = false;
  bool tooManyFields = false;
  bool ascii = false;  // known to hold ASCII bytes only
};

// Splits the line that starts at raw[0] into line: its fields up to the first line feed
// outside quoted text, or up to raw + length. Returns the bytes taken, the line feed not
// included; *ended tells whether that line feed was found. line.data may point into raw.
size_t scanTextLine(const char *raw, size_t length, char field_separator, char text_separator, TextLine &line,
                    bool *ended);

// Loads data line row into line: true, or false (line not ready). scratch is not used and
// kept for the callers that pass one.
bool loadTextLine(veskTextReader *reader, int row, TextLine &line, std::string &scratch);

// One field of line, as veskTextReaderFetchField: 1 with the type and, for INTEGER and
// DOUBLE, the raw text in raw; for TEXT a new UTF-8 text in *converted (free with free).
int fetchTextField(veskTextReader *reader, const TextLine &line, int column, int *type, std::string &raw,
                   char **converted);

// As fetchTextField without copies: *value views the field's raw text (INTEGER, DOUBLE), its
// UTF-8 text (TEXT) or, for a text that is not valid in the file's charset, its bytes
// (kTextTypeBytes); in line or in buf, valid until either changes. *inLine tells which.
int viewTextField(veskTextReader *reader, const TextLine &line, int column, int *type, std::string &buf,
                  std::string_view *value, bool *inLine = nullptr);

// What tells one state of a file from another: the file the path names, its size and its
// modification time.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = -1, mtimeSeconds = 0, mtimeNanoseconds = 0;
  bool operator==(const FileStamp &o) const {
    return device == o.device && inode == o.inode && size == o.size && mtimeSeconds == o.mtimeSeconds &&
           mtimeNanoseconds == o.mtimeNanoseconds;
  }
};
// The stamp of the file path names now: false (errno set) when it cannot be had.
bool stampFile(const std::string &path, FileStamp *stamp);
// Whether the file the path names is still the one the reader's pass indexed (true before any
// pass). A file found otherwise stays changed for the reader: every later load fails, and the
// last error names the file; only a new pass reads it as it is.
bool textReaderSameFile(veskTextReader *reader);
bool textReaderChanged(const veskTextReader *reader);

// Whether the reader's texts are UTF-8 as they lie in the file (its charset is UTF-8, or the
// file was converted to it), and its text separator (0 for none).
bool textReaderUtf8(const veskTextReader *reader);
char textReaderQuote(const veskTextReader *reader);
// After a failed parse: the first line (from 1) that has more fields than a line may have, or 0
// when the parse failed for another reason.
size_t textReaderTooWideLine(const veskTextReader *reader);

// The value of a number field's raw text: a sign at its end moves to the front ("12-" is
// -12); for doubles every ',' reads as '.'. textInteger is false for an integer beyond 64
// bits, whose digits signedDigits gives (the sign moved to the front, in buf).
bool textInteger(std::string_view raw, sqlite3_int64 *value);
std::string_view signedDigits(std::string_view raw, std::string &buf);
double textDouble(std::string_view raw);

}  // namespace quorvex::vtables

#endif
