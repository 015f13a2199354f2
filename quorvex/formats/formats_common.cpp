// Error texts, converters, checked file access and the DBF header and record codec that
// the shapefile and DBF readers and writers share.
#include <stdio_ext.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex::formats {

void setError(char **slot, const char *text) {
  std::free(*slot);
  *slot = nullptr;
  *slot = quorvex::copyText(text);
}

void setErrorF(char **slot, const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  setError(slot, buf);
}

void closeConverter(void **cd) {
  if (converterOk(*cd)) iconv_close(static_cast<iconv_t>(*cd));
  *cd = nullptr;
}

bool openConverter(void **slot, char **error, const char *from, const char *to) {
  if (from == nullptr || to == nullptr) {
    setError(error, "a NULL charset-name was passed\n");
    return false;
  }
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    setErrorF(error, "conversion from '%s' to '%s' not available\n", from, to);
    return false;
  }
  // The converter of an earlier open is released here rather than leaked.
  closeConverter(slot);
  *slot = cd;
  return true;
}

long long fileSize(std::FILE *f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool seekTo(std::FILE *f, long long offset) {
  if (offset < 0 || offset > 0x7FFFFFFFLL) return false;
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

void lockFree(std::FILE *f) {
  if (f != nullptr) __fsetlocking(f, FSETLOCKING_BYCALLER);
}

bool standAt(std::FILE *f, long long offset) {
  if (offset < 0 || offset > 0x7FFFFFFFLL) return false;
  // ftello answers from the stream's own bookkeeping; fseeko always asks the kernel.
  if (ftello(f) == static_cast<off_t>(offset)) return true;
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Each stream belongs to one reader object, used by one thread at a time: no stream lock.
bool readExact(std::FILE *f, unsigned char *buf, std::size_t n) { return fread_unlocked(buf, 1, n, f) == n; }

bool writeAll(std::FILE *f, const unsigned char *buf, std::size_t n) {
  return n == 0 || std::fwrite(buf, 1, n, f) == n;
}

void closeFile(std::FILE **f) {
  if (*f != nullptr) std::fclose(*f);
  *f = nullptr;
}

void dbfVersionMessage(char **error, const char *label, unsigned char version) {
  const char *family = "unknown format";
  switch (version) {
    case 0x02:
    case 0xF8: family = "FoxBASE format"; break;
    case 0x30:
    case 0x31:
    case 0x32: family = "Visual FoxPro format"; break;
    case 0x43:
    case 0x63:
    case 0xBB:
    case 0xCB: family = "dBASE IV format"; break;
    case 0xF5: family = "FoxPro 2.x (or earlier) format"; break;
    default: break;
  }
  setErrorF(error, "'%s'\ninvalid magic number %02x [%s]", label, version, family);
}

DbfHeaderResult readDbfHeader(std::FILE *f, void *converter, veskDbfList **list, int *header_length, int *record_length,
                              unsigned char *version, unsigned *records) {
  *list = nullptr;
  unsigned char hdr[32];
  if (!readExact(f, hdr, 32)) return DbfHeaderResult::Corrupt;
  *version = hdr[0];
  if (hdr[0] != 0x03 && hdr[0] != 0x83) return DbfHeaderResult::BadVersion;
  const int arch = veskEndianArch();
  const int hlen = veskImport16(hdr + 8, 1, arch);
  const int rlen = veskImport16(hdr + 10, 1, arch);
  if (records != nullptr) *records = veskImportU32(hdr + 4, 1, arch);
  // Negative lengths (above 32,767 as unsigned) and records without the deletion flag
  // cannot be read with this layout.
  if (hlen < 0 || rlen < 1) return DbfHeaderResult::Corrupt;
  veskDbfList *fields = veskAllocDbfList();
  if (fields == nullptr) return DbfHeaderResult::NoMemory;
  iconv_t cd = static_cast<iconv_t>(converter);
  long long offset = 0;
  for (int pos = 32; pos < hlen - 1; pos += 32) {
    unsigned char d[32];
    if (!readExact(f, d, 32)) {
      veskFreeDbfList(fields);
      return DbfHeaderResult::Corrupt;
    }
    char name[12];
    std::memcpy(name, d, 11);
    name[11] = '\0';
    const unsigned char length = d[16];
    if (d[11] == 'M') {
      quorvex::logMessage("WARNING: column \"%s\" is of the MEMO type and will be ignored\n", name);
      offset += length;
      continue;
    }
    char out[2048];
    char *in_p = name;
    std::size_t in_left = std::strlen(name);
    char *out_p = out;
    std::size_t out_left = sizeof(out) - 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
      veskFreeDbfList(fields);
      return DbfHeaderResult::BadName;
    }
    *out_p = '\0';
    if (veskAddDbfField(fields, out, d[11], static_cast<int>(offset), length, d[17]) == nullptr) {
      veskFreeDbfList(fields);
      return DbfHeaderResult::NoMemory;
    }
    offset += length;
  }
  // Every field must lie inside the record, else reading it would run past the buffer.
  if (offset + 1 > rlen) {
    veskFreeDbfList(fields);
    return DbfHeaderResult::Corrupt;
  }
  if (!veskIsValidDbfList(fields)) {
    veskFreeDbfList(fields);
    return DbfHeaderResult::Unsupported;
  }
  *list = fields;
  *header_length = hlen;
  *record_length = rlen;
  return DbfHeaderResult::Ok;
}

namespace {

bool sameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Converts text with cd into out; false on an invalid or incomplete sequence.
bool convertAll(iconv_t cd, const char *text, std::size_t n, std::string &out) {
  out.assign(4 * n + 16, '\0');
  char *in_p = const_cast<char *>(text);
  std::size_t in_left = n;
  char *out_p = out.data();
  std::size_t out_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (n > 0 && iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1)) return false;
  out.resize(static_cast<std::size_t>(out_p - out.data()));
  return true;
}

}  // namespace

bool writeDbfDescriptors(std::FILE *f, veskDbfList *list, void *converter) {
  std::vector<std::string> names;
  for (veskDbfField *fld = list->First; fld != nullptr; fld = fld->Next) names.emplace_back(fld->Name);
  static const char kSuffixes[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int fallback = 1;
  iconv_t cd = static_cast<iconv_t>(converter);
  for (veskDbfField *fld = list->First; fld != nullptr; fld = fld->Next) {
    std::string name = fld->Name;
    if (name.size() > 10) {
      std::size_t own = 0;
      while (own < names.size() && names[own] != name) own++;
      for (int s = 0; s < 36; s++) {
        std::string candidate = name.substr(0, 9) + kSuffixes[s];
        bool clash = false;
        for (std::size_t j = 0; j < names.size() && !clash; j++)
          if (j != own && sameIgnoringCase(names[j], candidate)) clash = true;
        if (clash) continue;
        char *renamed = static_cast<char *>(std::malloc(candidate.size() + 1));
        if (renamed != nullptr) {
          std::memcpy(renamed, candidate.c_str(), candidate.size() + 1);
          std::free(fld->Name);
          fld->Name = renamed;
        }
        if (own < names.size()) names[own] = candidate;
        name = candidate;
        break;
      }
    }
    std::string converted;
    if (!convertAll(cd, name.data(), name.size(), converted) || converted.size() > 10) {
      char alt[32];
      std::snprintf(alt, sizeof(alt), "FLD#%d", fallback++);
      converted = alt;
    }
    unsigned char d[32] = {};
    std::memcpy(d, converted.data(), converted.size());
    d[11] = static_cast<unsigned char>(fld->Type);
    d[16] = fld->Length;
    d[17] = fld->Decimals;
    if (std::fwrite(d, 1, 32, f) != 32) return false;
  }
  const unsigned char terminator = 0x0D;
  return std::fwrite(&terminator, 1, 1, f) == 1;
}

int dbfRecordLength(const veskDbfList *list) {
  int n = 1;
  for (const veskDbfField *f = list->First; f != nullptr; f = f->Next) n += f->Length;
  return n;
}

// Converts text into the field at out, as many whole characters as its size holds; the rest
// stays blank. iconv may write part of a character before it finds the room short, so the
// text is fed one character at a time (a byte more while the input is incomplete), whatever
// its charset, and a character whose bytes do not fit ends the text. A character cut by the
// input limit (cut_input) ends it too; any other invalid sequence fails.
static bool convertInto(iconv_t cd, const char *text, std::size_t n, unsigned char *out, std::size_t size,
                        bool cut_input) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::size_t pos = 0, written = 0, take = 1;
  while (pos < n) {
    if (take > n - pos) return cut_input;  // an incomplete character at the end
    char *in_p = const_cast<char *>(text + pos);
    std::size_t in_left = take;
    char scratch[64];
    char *out_p = scratch;
    std::size_t out_left = sizeof(scratch);
    const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t consumed = take - in_left, produced = sizeof(scratch) - out_left;
    if (consumed == 0) {
      if (err != EINVAL || take >= 16) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
      take++;
      continue;
    }
    if (written + produced > size) break;
    std::memcpy(out + written, scratch, produced);
    written += produced;
    pos += consumed;
    take = 1;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return true;
}

bool isDbfDate(const char *text) {
  int digits[8];
  for (int i = 0; i < 8; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    digits[i] = text[i] - '0';
  }
  if (text[8] != '\0') return false;
  const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const int month = digits[4] * 10 + digits[5], day = digits[6] * 10 + digits[7];
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool encodeDbfRecord(unsigned char *record, int record_length, const veskDbfList *entity, void *converter,
                     int text_limit) {
  std::memset(record, 0, static_cast<std::size_t>(record_length));
  record[0] = ' ';
  iconv_t cd = static_cast<iconv_t>(converter);
  for (const veskDbfField *f = entity->First; f != nullptr; f = f->Next) {
    const long long start = 1LL + f->Offset;
    // A field outside the record (an entity that does not match the table) is not written
    // over the buffer's end; it stays as zero bytes.
    if (f->Offset < 0 || start + f->Length > record_length) continue;
    unsigned char *p = record + start;
    const int len = f->Length;
    const veskValue *v = f->Value;
    switch (f->Type) {
      case 'C': {
        // A NULL leaves the field NUL, which reads back as NULL; blanks would read as "".
        if (v == nullptr || v->Kind == VESK_NULL_VALUE) break;
        std::memset(p, ' ', static_cast<std::size_t>(len));
        if (v != nullptr && v->Kind == VESK_TEXT_VALUE && v->Text != nullptr) {
          std::size_t n = std::strlen(v->Text);
          const bool limited = text_limit > 0 && n > static_cast<std::size_t>(text_limit);
          if (limited) n = static_cast<std::size_t>(text_limit);
          if (!convertInto(cd, v->Text, n, p, static_cast<std::size_t>(len), limited)) return false;
        } else if (v != nullptr && v->Kind == VESK_BLOB_VALUE && v->Text != nullptr && v->Integer > 0) {
          // Bytes read from a file that did not define them go back as they came.
          std::memcpy(p, v->Text, std::min(static_cast<std::size_t>(v->Integer), static_cast<std::size_t>(len)));
        }
        break;
      }
      case 'N':
      case 'F': {
        // Numbers right-aligned in blanks, as dBASE writes them; a NULL value, a text or a
        // number wider than the field leaves the field NUL, which reads back as NULL (blanks
        // would read as 0). Some readers refuse such a field (docs/limits.md).
        char text[512];
        std::to_chars_result r{text, std::errc::value_too_large};
        if (v != nullptr && v->Kind == VESK_INT_VALUE)
          r = std::to_chars(text, text + sizeof(text), v->Integer);
        else if (v != nullptr && v->Kind == VESK_DOUBLE_VALUE && std::isfinite(v->Real))
          r = std::to_chars(text, text + sizeof(text), v->Real, std::chars_format::fixed, f->Decimals);
        if (r.ec == std::errc()) {
          const std::size_t n = static_cast<std::size_t>(r.ptr - text);
          if (n <= static_cast<std::size_t>(len)) {
            std::memset(p, ' ', static_cast<std::size_t>(len));
            std::memcpy(p + (len - static_cast<int>(n)), text, n);
          }
        }
        break;
      }
      case 'D':
        // Only a date goes into a date field: other readers refuse the whole file over one
        // field that is not one. Anything else leaves eight "0", the empty date.
        std::memset(p, ' ', static_cast<std::size_t>(len));
        std::memset(p, '0', static_cast<std::size_t>(std::min(len, 8)));
        if (len >= 8 && v != nullptr && v->Kind == VESK_TEXT_VALUE && v->Text != nullptr && isDbfDate(v->Text))
          std::memcpy(p, v->Text, 8);
        break;
      case 'L':
        if (len >= 1) {
          // A NULL leaves the byte NUL, which reads back as NULL ('?' would read as false).
          if (v != nullptr && v->Kind == VESK_INT_VALUE)
            *p = v->Integer != 0 ? 'Y' : 'N';
          else if (v != nullptr && v->Kind != VESK_NULL_VALUE)
            *p = '?';
        }
        break;
      default: break;
    }
  }
  return true;
}

int dbfLanguageDriver(const char *charset) {
  if (charset == nullptr) return 0;
  std::string key;
  for (const char *c = charset; *c != '\0'; c++) {
    if (std::isalnum(static_cast<unsigned char>(*c)))
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  if (key.rfind("WINDOWS", 0) == 0) key = "CP" + key.substr(7);
  if (key.rfind("IBM", 0) == 0) key = "CP" + key.substr(3);
  // The language-driver ids that dBASE and the readers of its files agree on.
  static const struct {
    const char *name;
    int id;
  } kDrivers[] = {{"CP437", 0x01},    {"CP850", 0x02},    {"CP1252", 0x03},      {"MACINTOSH", 0x04},
                  {"MACROMAN", 0x04}, {"CP852", 0x64},    {"CP866", 0x65},       {"CP865", 0x66},
                  {"CP861", 0x67},    {"CP737", 0x6A},    {"CP857", 0x6B},       {"CP950", 0x78},
                  {"BIG5", 0x78},     {"CP949", 0x79},    {"CP936", 0x7A},       {"GBK", 0x7A},
                  {"CP932", 0x7B},    {"SHIFTJIS", 0x7B}, {"SJIS", 0x7B},        {"CP874", 0x7C},
                  {"CP1255", 0x7D},   {"CP1256", 0x7E},   {"CP1250", 0xC8},      {"CP1251", 0xC9},
                  {"CP1254", 0xCA},   {"CP1253", 0xCB},   {"MACCYRILLIC", 0x96}, {"MACCENTRALEUROPE", 0x97},
                  {"MACGREEK", 0x98}};
  for (const auto &d : kDrivers) {
    if (key == d.name) return d.id;
  }
  return 0;
}

bool writeCodePageFile(const std::string &path, const char *charset, char **error) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    setErrorF(error, "unable to open '%s' for writing: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::size_t n = std::strlen(charset);
  const bool written = std::fwrite(charset, 1, n, f) == n;
  if (std::fclose(f) != 0 || !written) {
    setErrorF(error, "unable to write '%s': %s", path.c_str(), std::strerror(errno ? errno : EIO));
    std::remove(path.c_str());
    return false;
  }
  return true;
}

void encodeDbfHeader(unsigned char *header, int records, int header_length, int record_length) {
  std::memset(header, 0, 32);
  const int arch = veskEndianArch();
  header[0] = 0x03;
  header[1] = 1;
  header[2] = 1;
  header[3] = 1;
  veskExport32(header + 4, records, 1, arch);
  veskExport16(header + 8, static_cast<short>(header_length), 1, arch);
  veskExport16(header + 10, static_cast<short>(record_length), 1, arch);
}

}  // namespace quorvex::formats
