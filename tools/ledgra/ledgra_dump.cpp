// Prints a workbook as Ledgra reads it, as one JSON document on standard output:
// the information codes, the workbook stream's sector chain and every non-empty cell.
//   ledgra_dump [--metadata] FILE
// Exit status 0 on success, 2 when the open fails (the JSON then holds only "error").
#include "ledgra/ledgra.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds the JSON as text in one string, to which the put_ helpers append, and writes it to
// standard output. main reads the arguments, opens the workbook, and then adds the information
// codes, the sector chain and the sheets in that order. The library keeps a current sheet, so main
// selects each one before asking for its size, extent and cells. Queries that fail are left out or
// show as zero or empty values, and the document goes on.
void put_string(std::string &out, const char *s) {
  out += '"';
  // Read as unsigned, so that bytes from 0x80 up are not taken for negative control characters;
  // they pass through unchanged, which keeps UTF-8 text intact.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", *p);
          out += buf;
        } else {
          out += static_cast<char>(*p);
        }
    }
  }
  out += '"';
}

void put_number(std::string &out, long long v) { out += std::to_string(v); }

void put_double(std::string &out, double v) {
  char buf[64];
  // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays 0.1
  // and 5.0 becomes 5, so the type name beside a cell is what tells it from an int.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // JSON has no number for infinities and NaN, so these are written as strings.
  if (s == "inf" || s == "-inf" || s == "nan" || s == "-nan")
    out += '"' + s + '"';
  else
    out += s;
}

// The order here is the order of the keys in the output.
const struct {
  const char *name;
  unsigned short code;
} kInfo[] = {
    {"container_version", LEDGRA_INFO_CONTAINER_VERSION},
    {"sector_size", LEDGRA_INFO_SECTOR_SIZE},
    {"fat_entries", LEDGRA_INFO_FAT_ENTRIES},
    {"biff_version", LEDGRA_INFO_BIFF_VERSION},
    {"max_record_size", LEDGRA_INFO_MAX_RECORD_SIZE},
    {"date_system", LEDGRA_INFO_DATE_SYSTEM},
    {"protection", LEDGRA_INFO_PROTECTION},
    {"code_page", LEDGRA_INFO_CODE_PAGE},
    {"sheet_count", LEDGRA_INFO_SHEET_COUNT},
    {"string_count", LEDGRA_INFO_STRING_COUNT},
    {"date_format_count", LEDGRA_INFO_DATE_FORMAT_COUNT},
    {"xf_count", LEDGRA_INFO_XF_COUNT},
    {"stream_start", LEDGRA_INFO_STREAM_START},
    {"stream_size", LEDGRA_INFO_STREAM_SIZE},
    {"stream_in_mini", LEDGRA_INFO_STREAM_IN_MINI},
};

const char *type_name(unsigned char t) {
  switch (t) {
    case LEDGRA_CELL_INT: return "int";
    case LEDGRA_CELL_DOUBLE: return "double";
    case LEDGRA_CELL_TEXT: return "text";
    case LEDGRA_CELL_SST_TEXT: return "sst_text";
    case LEDGRA_CELL_DATE: return "date";
    case LEDGRA_CELL_DATETIME: return "datetime";
    case LEDGRA_CELL_TIME: return "time";
    default: return "unknown";
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool metadata = false;
  const char *path = nullptr;
  // The option may stand anywhere; any other argument is taken as the path, and the last one wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--metadata") == 0)
      metadata = true;
    else
      path = argv[i];
  }
  // The usage text goes to stderr, so standard output carries nothing but JSON; the exit status is
  // 1.
  if (!path) {
    std::fprintf(stderr, "usage: ledgra_dump [--metadata] FILE\n");
    return 1;
  }
  ledgra_workbook *wb = nullptr;
  const int rc = metadata ? ledgra_open_metadata(path, &wb) : ledgra_open(path, &wb);
  std::string out;
  if (rc != LEDGRA_OK) {
    out = "{\"error\": " + std::to_string(rc) + "}\n";
    std::fputs(out.c_str(), stdout);
    return 2;
  }
  out += "{\"info\": {";
  unsigned int value = 0;
  bool first = true;
  for (const auto &info : kInfo) {
    if (ledgra_query_info(wb, info.code, &value) != LEDGRA_OK) continue;
    // Codes that fail are skipped, so the comma depends on what was already written and not on the
    // position in the table.
    if (!first) out += ", ";
    first = false;
    put_string(out, info.name);
    out += ": ";
    put_number(out, value);
  }
  out += "},\n \"chain\": [";
  // A failed query leaves its zero here. A sector size of 0 then skips the chain, as covered would
  // never grow.
  unsigned int in_mini = 0, sector = 0, size = 0, sector_size = 0;
  ledgra_query_info(wb, LEDGRA_INFO_STREAM_IN_MINI, &in_mini);
  ledgra_query_info(wb, LEDGRA_INFO_STREAM_START, &sector);
  ledgra_query_info(wb, LEDGRA_INFO_STREAM_SIZE, &size);
  ledgra_query_info(wb, LEDGRA_INFO_SECTOR_SIZE, &sector_size);
  if (sector_size && !in_mini) {
    // The chain of the workbook stream's sectors, as far as the stream reaches.
    unsigned long long covered = 0;
    // A stream of 1000 bytes in sectors of 512 lists two sectors, as covered goes 512, 1024. This
    // bound also ends a chain that runs in a circle, and the 64-bit counter cannot wrap for sizes
    // near the 32-bit limit.
    for (unsigned n = 0; sector != 0xFFFFFFFEu && covered < size; ++n) {
      if (n) out += ", ";
      put_number(out, sector);
      covered += sector_size;
      unsigned int next = 0;
      if (ledgra_next_sector(wb, sector, &next) != LEDGRA_OK) break;
      sector = next;
    }
  }
  out += "],\n \"sheets\": [";
  unsigned int count = 0;
  ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &count);
  for (unsigned short s = 0; s < count; ++s) {
    const char *name = nullptr;
    ledgra_sheet_name(wb, s, &name);
    // The size, extent and cell calls below name no sheet and refer to the one selected here.
    ledgra_set_current_sheet(wb, s);
    unsigned int rows = 0;
    unsigned short columns = 0;
    ledgra_sheet_size(wb, &rows, &columns);
    unsigned int used_rows = 0;
    unsigned short used_columns = 0;
    ledgra_sheet_extent(wb, &used_rows, &used_columns);
    out += s ? ",\n  {" : "\n  {";
    out += "\"name\": ";
    // put_string reads through its pointer, so a missing name has to become an empty string first.
    put_string(out, name ? name : "");
    out += ", \"rows\": " + std::to_string(rows) + ", \"columns\": " + std::to_string(columns);
    out += ", \"used_rows\": " + std::to_string(used_rows) + ", \"used_columns\": " + std::to_string(used_columns);
    out += ", \"cells\": [";
    bool first_cell = true;
    // With --metadata the sizes are still printed, but the cells array stays empty.
    for (unsigned int r = 0; r < rows && !metadata; ++r) {
      for (unsigned int c = 0; c < columns; ++c) {
        ledgra_cell_value v;
        if (ledgra_cell(wb, r, static_cast<unsigned short>(c), &v) != LEDGRA_OK) continue;
        // Empty cells are left out, so each entry carries its own zero-based row and column, for
        // example [0, 2, "int", 5].
        if (v.type == LEDGRA_CELL_NULL) continue;
        out += first_cell ? "\n    [" : ",\n    [";
        first_cell = false;
        out += std::to_string(r) + ", " + std::to_string(c) + ", \"" + type_name(v.type) + "\", ";
        // Only int and double are written as numbers; all other types, dates and times included,
        // are printed from text_value as strings.
        if (v.type == LEDGRA_CELL_INT)
          put_number(out, v.value.int_value);
        else if (v.type == LEDGRA_CELL_DOUBLE)
          put_double(out, v.value.double_value);
        else
          put_string(out, v.value.text_value ? v.value.text_value : "");
        out += "]";
      }
    }
    out += "]}";
    // Writes out after a sheet once more than 1048576 bytes have gathered, so memory use follows
    // the largest sheet and not the whole workbook. Separators depend on s and not on out, so
    // clearing it does not disturb them.
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  ledgra_close(wb);
  return 0;
}
