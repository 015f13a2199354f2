// The delimited-text reader over damaged text. The first byte chooses the options (field
// separator, text separator, decimal separator, titles), the rest is the file, written to a
// private temporary folder; after the first pass every line is loaded and every field of it
// fetched, also through a second line state as a second table cursor would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvex/vtables/text_reader.h"
#include "quorvex/vtables/text_reader_internal.hpp"

namespace {

std::string &folderName() {
  static std::string dir;
  return dir;
}

void removeFolder() {
  const std::string &dir = folderName();
  std::remove((dir + "/in.txt").c_str());
  rmdir(dir.c_str());
}

std::string path() {
  std::string &dir = folderName();
  if (dir.empty()) {
    char tmpl[] = "/tmp/fuzz_text_reader_XXXXXX";
    const char *made = mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    dir = made;
    std::atexit(removeFolder);
  }
  return dir + "/in.txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char kFieldSeparators[4] = {',', '\t', ';', '"'};
  static const char kTextSeparators[4] = {'"', '\'', 0, ','};
  const uint8_t options = data[0];
  const std::string file = path();
  std::FILE *f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  veskTextReader *r = veskTextReaderAlloc(file.c_str(), kFieldSeparators[options & 3],
                                          kTextSeparators[(options >> 2) & 3], (options & 0x10) ? ',' : '.',
                                          (options & 0x20) ? 1 : 0, (options & 0x40) ? "CP1252" : "UTF-8");
  if (r == nullptr) return 0;
  if (veskTextReaderParse(r)) {
    const int rows = veskTextReaderRowCount(r), columns = veskTextReaderColumnCount(r);
    for (int c = 0; c < columns; c++) (void)veskTextReaderColumnName(r, c);
    quorvex::vtables::TextLine other;
    std::string scratch, raw;
    for (int row = 0; row < rows && row < 4096; row++) {
      if (!veskTextReaderGetRow(r, row)) continue;
      quorvex::vtables::loadTextLine(r, rows - 1 - row, other, scratch);
      for (int c = 0; c <= columns && c < 512; c++) {
        int type = 0;
        char *value = nullptr;
        if (veskTextReaderFetchField(r, c, &type, &value) && type == VESK_TEXT_TYPE_TEXT) std::free(value);
        char *converted = nullptr;
        if (quorvex::vtables::fetchTextField(r, other, c, &type, raw, &converted)) {
          sqlite3_int64 i = 0;
          std::string digits;
          if (type == VESK_TEXT_TYPE_INTEGER && !quorvex::vtables::textInteger(raw, &i))
            (void)quorvex::vtables::signedDigits(raw, digits);
          if (type == VESK_TEXT_TYPE_DOUBLE) (void)quorvex::vtables::textDouble(raw);
        }
        std::free(converted);
      }
    }
    (void)veskTextReaderGetRow(r, -1);
    (void)veskTextReaderGetRow(r, rows);
  }
  veskTextReaderDestroy(r);
  return 0;
}
