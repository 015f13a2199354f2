// The delimited-text reader's line state, held apart from the reader so that each cursor of
// a VirtualText table keeps its own loaded line (internal).
#ifndef QUORVEX_VTABLES_TEXT_READER_INTERNAL_HPP
#define QUORVEX_VTABLES_TEXT_READER_INTERNAL_HPP

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvex/vtables/text_reader.h"

namespace quorvex::vtables {

struct FieldSpan {
  size_t start = 0;
  size_t length = 0;
};

// One line split into fields: the line's bytes with carriage returns outside quoted text
// dropped, and where each field lies in them.
struct TextLine {
  std::string bytes;
  std::vector<FieldSpan> fields;
  bool ready = false;
  bool tooManyFields = false;
};

// Splits raw (one line's bytes without its line feed) into line.
void splitTextLine(const char *raw, size_t length, char field_separator, char text_separator, TextLine &line);

// Loads data line row into line: true, or false (line not ready).
bool loadTextLine(veskTextReader *reader, int row, TextLine &line, std::string &scratch);

// One field of line, as veskTextReaderFetchField: 1 with the type and, for INTEGER and
// DOUBLE, the raw text in raw; for TEXT a new UTF-8 text in *converted (free with free).
int fetchTextField(veskTextReader *reader, const TextLine &line, int column, int *type, std::string &raw,
                   char **converted);

// As fetchTextField without copies: *value views the field's raw text (INTEGER, DOUBLE) or
// its UTF-8 text (TEXT), in line or in buf, valid until either changes.
int viewTextField(veskTextReader *reader, const TextLine &line, int column, int *type, std::string &buf,
                  std::string_view *value);

// The value of a number field's raw text: a sign at its end moves to the front ("12-" is
// -12); for doubles every ',' reads as '.'. An integer text too long for 64 bits reads as a
// double (false from textInteger, the double in *real).
bool textInteger(std::string_view raw, sqlite3_int64 *value, double *real);
double textDouble(std::string_view raw);

}  // namespace quorvex::vtables

#endif
