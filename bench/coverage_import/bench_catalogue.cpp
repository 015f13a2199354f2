// What keeping the catalogue current costs an import, per file:
//  - bringing the coverage's extent and statistics up to date after one more section, in a
//    coverage of 50 and of 400 sections: the merge of the new section's figures into the stored
//    ones (what each file's transaction now does) against recomputing them over every section
//    (what the import did once after its last file). Each run starts from the catalogue as it was
//    before the last section and is rolled back; checked: both leave the catalogue row byte for
//    byte as the import of the last section stored it;
//  - for reference, the set-up of the gathered writes (its shared-cache probe opens and closes a
//    second connection to the file) against the whole import of one 512 x 256 ASCII grid.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_compare.h"
#include "halvane/coverage/coverage.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "tests/quorvex/quorvex_connection.h"

namespace {

struct Conn : quorvex_test::QuorvexConnection {
  explicit Conn(const std::string &path) : QuorvexConnection(path) {}
  bool exec(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::string text(const std::string &sql) {
    sqlite3_stmt *q = nullptr;
    std::string out = "none";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(q, 0);
      out = t != nullptr ? reinterpret_cast<const char *>(t) : "NULL";
    }
    sqlite3_finalize(q);
    return out;
  }
};

void write_grid(const std::string &path, int x0, unsigned seed) {
  std::ofstream out(path);
  out << "ncols 512\nnrows 256\nxllcorner " << x0 << "\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  std::mt19937 rng(seed);
  for (int r = 0; r < 256; r++) {
    for (int c = 0; c < 512; c++) out << (c ? " " : "") << (rng() % 13 == 0 ? -9999 : static_cast<int>(rng() % 255));
    out << "\n";
  }
}

const char *kRow =
    "SELECT extent_minx || ',' || extent_miny || ',' || extent_maxx || ',' || extent_maxy || ',' || "
    "hex(statistics) FROM raster_coverages WHERE coverage_name = 'cv'";

}  // namespace

int main() {
  char name[] = "/tmp/bench_catalogue_XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  const std::string dir = name;
  for (int sections : {50, 400}) {
    const std::string db = dir + "/cv" + std::to_string(sections) + ".sqlite";
    Conn c(db);
    c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    c.exec("SELECT CreateRasterCoveragesTable()");
    hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1);
    hv2_set_pixel_sample_uint8(nd, 0, 255);
    benchcmp::check(hv2_create_dbms_coverage(c.db, "cv", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1,
                                             HV2_COMPRESSION_DEFLATE, 100, 256, 256, 4326, 1.0, 1.0, nd, nullptr) == 0,
                    "coverage created");
    hv2_destroy_pixel(nd);
    hv2_coverage *cov = hv2_create_coverage_from_dbms(c.db, "cv");
    const std::string grid = dir + "/grid.asc";
    write_grid(grid, 0, 1);
    // The sections: the same grid under many names (a section's name is its file's).
    const std::string many = dir + "/many" + std::to_string(sections);
    benchcmp::check(std::system(("mkdir -p " + many).c_str()) == 0, "folder");
    for (int i = 0; i + 1 < sections; i++) write_grid(many + "/g" + std::to_string(1000 + i) + ".asc", 600 * i, i + 2);
    hv2_set_message_handler([](void *, const char *) {}, nullptr);
    benchcmp::check(hv2_import_section_directory(c.db, many.c_str(), "asc", cov, 0, 4326, 0) == 0, "sections imported");
    // The catalogue before the last section, put back before each timed update.
    c.exec(
        "CREATE TEMP TABLE before AS SELECT extent_minx, extent_miny, extent_maxx, extent_maxy, statistics FROM "
        "raster_coverages WHERE coverage_name = 'cv'");
    const std::string last_file = dir + "/last" + std::to_string(sections) + ".asc";
    write_grid(last_file, -700, 99);
    benchcmp::check(hv2_import_section_file(c.db, last_file.c_str(), cov, 0, 4326, 0) == 0, "last section imported");
    const std::string stored = c.text(kRow);
    const long long last = std::stoll(c.text("SELECT max(section_id) FROM cv_sections"));
    constexpr int kRepeats = 40;
    auto once = [&](auto &&update) {
      for (int i = 0; i < kRepeats; i++) {
        c.exec("SAVEPOINT b");
        c.exec(
            "UPDATE raster_coverages SET (extent_minx, extent_miny, extent_maxx, extent_maxy, statistics) = "
            "(SELECT * FROM temp.before) WHERE coverage_name = 'cv'");
        benchcmp::check(update() == 0, "catalogue updated");
        benchcmp::check(c.text(kRow) == stored, "the catalogue row as the import stored it");
        c.exec("ROLLBACK TO b");
        c.exec("RELEASE b");
      }
    };
    benchcmp::report(
        std::to_string(kRepeats) + " catalogue updates after one more section, " + std::to_string(sections) +
            " sections",
        "recomputing over every section",
        benchcmp::interleaveWork([&] { once([&] { return hv2cov::merge_section_into_catalogue(c.db, "cv", last); }); },
                                 [&] { once([&] { return hv2_update_dbms_coverage(c.db, "cv"); }); }));
    if (sections == 50) {
      constexpr int kSetups = 200;
      benchcmp::reportReference(
          std::to_string(kSetups) + " set-ups of the gathered writes (shared-cache probe included)",
          std::to_string(kSetups / 20) + " imports of a 512 x 256 grid",
          benchcmp::interleaveWork(
              [&] {
                for (int i = 0; i < kSetups; i++) {
                  c.exec("BEGIN IMMEDIATE");
                  hv2cov::GatheredWrites g(c.db);
                  benchcmp::check(g.finish() == SQLITE_OK, "gathering ended");
                  c.exec("ROLLBACK");
                }
              },
              [&] {
                for (int i = 0; i < kSetups / 20; i++) {
                  c.exec("SAVEPOINT i");
                  benchcmp::check(hv2_import_section_file(c.db, grid.c_str(), cov, 0, 4326, 0) == 0, "imported");
                  c.exec("ROLLBACK TO i");
                  c.exec("RELEASE i");
                }
              }));
    }
    hv2_set_message_handler(nullptr, nullptr);
    hv2_destroy_coverage(cov);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return benchcmp::exitStatus();
}
