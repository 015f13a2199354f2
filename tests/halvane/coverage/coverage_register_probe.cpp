// Writes raster_coverages rows on a connection with the SQL extension and, after the first
// answer, Halvane's validators: coverage_register_probe < kinds.
//
// The first output line is "unregistered<TAB>answer": one plain UINT8 RGB row written before
// hv2_register_coverage_validators. Each input line "sample pixel bands compression" (the
// register's names) then gets one line "plain<TAB>own<TAB>bad<TAB>table<TAB>creator<TAB>bare":
// the answers to a row without a no-data pixel, with the kind's own no-data pixel
// (hv2_create_pixel; "nopixel" when there is none) and with the one-byte blob x'00'; the codec
// table's answer (hv2_is_valid_tile_encoding, 1 or 0; -1 for a name it has no code for) and
// hv2_create_dbms_coverage's return codes with a no-data pixel of the row's sample type and band
// count (covtest::any_nodata) and without one. An answer is "ok" (the row was written, then
// removed) or SQLite's message.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "coverage_test_util.h"
#include "quorvex/quorvex.h"

namespace {

void quiet(void *, const char *) {}

unsigned char sample_code(const std::string &name) {
  for (unsigned c = HV2_SAMPLE_1_BIT; c <= HV2_SAMPLE_DOUBLE; c++)
    if (name == hv2_sample_type_name(static_cast<unsigned char>(c))) return static_cast<unsigned char>(c);
  return 0;
}

unsigned char pixel_code(const std::string &name) {
  for (unsigned c = HV2_PIXEL_MONOCHROME; c <= HV2_PIXEL_DATAGRID; c++)
    if (name == hv2_pixel_type_name(static_cast<unsigned char>(c))) return static_cast<unsigned char>(c);
  return 0;
}

// The code whose stored name this is; -1 when none has it.
int compression_code(const std::string &name) {
  for (int c = 0; c < 256; c++)
    if (name != "UNKNOWN" && name == hv2_compression_name(static_cast<unsigned char>(c))) return c;
  return -1;
}

std::string hex_of(const unsigned char *data, int size) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x'";
  for (int i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out + "'";
}

// "ok" when the row is written (and then removed again), else SQLite's message.
std::string write_row(sqlite3 *db, const std::string &sample, const std::string &pixel, int bands,
                      const std::string &compression, const std::string &nodata) {
  char *sql = sqlite3_mprintf(
      "INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
      "tile_width, tile_height, horz_resolution, vert_resolution, srid, nodata_pixel) VALUES ('probe', %Q, %Q, %d, "
      "%Q, 80, 256, 256, 1.0, 1.0, 4326, %s)",
      sample.c_str(), pixel.c_str(), bands, compression.c_str(), nodata.c_str());
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  sqlite3_free(sql);
  std::string out = rc == SQLITE_OK ? "ok" : (err != nullptr ? err : "error");
  sqlite3_free(err);
  if (rc == SQLITE_OK)
    sqlite3_exec(db, "DELETE FROM raster_coverages WHERE coverage_name = 'probe'", nullptr, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()", nullptr, nullptr,
               nullptr);
  std::cout << "unregistered\t" << write_row(db, "UINT8", "RGB", 3, "PNG", "NULL") << "\n";
  if (hv2_register_coverage_validators(db) != SQLITE_OK) {
    std::fprintf(stderr, "coverage_register_probe: the validators are not registered\n");
    return 1;
  }
  hv2_set_message_handler(quiet, nullptr);
  std::string line;
  int n = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string sample, pixel, compression;
    int bands = 0;
    if (!(in >> sample >> pixel >> bands >> compression)) continue;
    const unsigned char s = sample_code(sample), p = pixel_code(pixel);
    const int c = compression_code(compression);
    std::string own = "nopixel";
    if (hv2_pixel *px = s != 0 && p != 0 ? hv2_create_pixel(s, p, static_cast<unsigned char>(bands)) : nullptr) {
      unsigned char *blob = nullptr;
      int size = 0;
      if (hv2_pixel_to_blob(px, &blob, &size) == 0)
        own = write_row(db, sample, pixel, bands, compression, hex_of(blob, size));
      std::free(blob);
      hv2_destroy_pixel(px);
    }
    const int table = s != 0 && p != 0 && c >= 0 ? (hv2_is_valid_tile_encoding(s, p, static_cast<unsigned char>(bands),
                                                                               static_cast<unsigned char>(c)) == 1
                                                        ? 1
                                                        : 0)
                                                 : -1;
    int creator = -1, bare = -1;
    if (s != 0 && p != 0 && c >= 0) {
      hv2_palette *pal = p == HV2_PIXEL_PALETTE ? covtest::make_palette(covtest::Kind{"p", s, p, 1}) : nullptr;
      hv2_pixel *nd = covtest::any_nodata(s, p, static_cast<unsigned char>(bands));
      for (const hv2_pixel *given : {static_cast<const hv2_pixel *>(nd), static_cast<const hv2_pixel *>(nullptr)})
        (given != nullptr ? creator : bare) =
            hv2_create_dbms_coverage(db, ("c" + std::to_string(++n)).c_str(), s, p, static_cast<unsigned char>(bands),
                                     static_cast<unsigned char>(c), 80, 256, 256, 4326, 1.0, 1.0, given, pal);
      hv2_destroy_pixel(nd);
      hv2_destroy_palette(pal);
    }
    const std::string plain = write_row(db, sample, pixel, bands, compression, "NULL");
    const std::string bad = write_row(db, sample, pixel, bands, compression, "x'00'");
    std::cout << plain << "\t" << own << "\t" << bad << "\t" << table << "\t" << creator << "\t" << bare << "\n";
  }
  hv2_set_message_handler(nullptr, nullptr);
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return 0;
}
