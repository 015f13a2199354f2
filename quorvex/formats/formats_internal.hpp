// Helpers shared by the shapefile and DBF readers and writers (internal).
#ifndef QUORVEX_FORMATS_INTERNAL_HPP
#define QUORVEX_FORMATS_INTERNAL_HPP

#include <iconv.h>

#include <cstdio>
#include <string>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/text_copy.h"

namespace quorvex::formats {

// Messages the readers and writers share.
inline constexpr const char *kNoMemory = "Insufficient Memory !!!";
inline constexpr const char *kCorrupt = "'%s' is corrupted / has invalid format";  // the path

// Replaces *slot with a heap copy of text (NULL empties it).
void setError(char **slot, const char *text);
// printf-style message into a 1,024-byte area, then setError. Paths too long for it are
// refused by the callers before they format.
void setErrorF(char **slot, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Equal texts when ASCII letters are folded to lower case (other bytes compared as they are).
inline bool equalsIgnoringCase(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

inline bool converterOk(void *cd) { return cd != nullptr && cd != reinterpret_cast<void *>(-1); }
void closeConverter(void **cd);
// Opens to <- from and stores it (closing the one held before); false with the messages of
// the readers and writers on failure.
bool openConverter(void **slot, char **error, const char *from, const char *to);

// Size of an open file in bytes; -1 when unknown.
long long fileSize(std::FILE *f);
bool seekTo(std::FILE *f, long long offset);
// seekTo, but a stream that already stands at offset is left alone: reading on from where
// the last read ended keeps the stream's buffer and costs no system call.
bool standAt(std::FILE *f, long long offset);
// A stream that belongs to one reader object, used by one thread at a time, needs no lock:
// stdio calls on it then skip locking.
void lockFree(std::FILE *f);
bool readExact(std::FILE *f, unsigned char *buf, std::size_t n);
bool writeAll(std::FILE *f, const unsigned char *buf, std::size_t n);
// Closes *f when open and forgets it.
void closeFile(std::FILE **f);

// The DBF header and field descriptors of an open file. On success list receives the fields
// (memo fields skipped), and header/record lengths are checked against each other and the
// file: every field lies inside the record. label names the file in messages. records, when
// given, receives the record count the header announces.
enum class DbfHeaderResult { Ok, Corrupt, BadVersion, BadName, Unsupported, NoMemory };
DbfHeaderResult readDbfHeader(std::FILE *f, void *converter, veskDbfList **list, int *header_length, int *record_length,
                              unsigned char *version, unsigned *records = nullptr);
void dbfVersionMessage(char **error, const char *label, unsigned char version);

// Writer side: the descriptors (with the shortening of long names) and the encoding of one
// record. Descriptors are written after the 32-byte placeholder; returns false on a write
// failure. record_length receives 1 + the sum of the field lengths.
bool writeDbfDescriptors(std::FILE *f, veskDbfList *list, void *converter);
int dbfRecordLength(const veskDbfList *list);
// A date as a date field holds it: exactly eight digits, year, month and day, naming a day of
// the Gregorian calendar (years 1 to 9999).
bool isDbfDate(const char *text);
// Fills record (record_length bytes); false when a C text cannot be converted. text_limit
// > 0 cuts texts to that many bytes before the conversion.
bool encodeDbfRecord(unsigned char *record, int record_length, const veskDbfList *entity, void *converter,
                     int text_limit);
// The 32-byte DBF header as the flush writes it.
// The first 12 bytes of a .dbf header (version, date, records, lengths), the rest zero. The
// flush rewrites only those 12 bytes, so that the language-driver byte (29) written with the
// placeholder at open stays.
constexpr int kDbfHeaderCounts = 12;
void encodeDbfHeader(unsigned char *header, int records, int header_length, int record_length);
// The dBASE language-driver id of an iconv character-set name, or 0 when it has none (UTF-8).
int dbfLanguageDriver(const char *charset);
// The .cpg beside a .dbf: the character set's name, which every reader of the file can use.
bool writeCodePageFile(const std::string &path, const char *charset, char **error);

}  // namespace quorvex::formats

namespace quorvex {

/* Sets field's value from its bytes in record (deletion flag first), converting text with
 * the iconv descriptor converter. 1 on success, 0 when a text cannot be converted (the field
 * keeps its previous value). The caller guarantees 1 + Offset + Length bytes of record. */
int parse_dbf_field(const unsigned char *record, void *converter, veskDbfField *field);
/* 1 and the Julian date of the day's midnight in *julian, or 0 (untouched) for an invalid date. */
int dbf_date_to_julian(int year, int month, int day, double *julian);

}  // namespace quorvex

#endif
