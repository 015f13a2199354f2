// libFuzzer target: arbitrary bytes as GML text, with a database that knows EPSG 4326 and
// 32633 so that members naming either are reprojected. Every result is freed; no text may
// crash, over-read or leak.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "quorvex/parsers/parsers.h"

namespace {
sqlite3 *database() {
  static sqlite3 *db = [] {
    sqlite3 *d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) return d;
    sqlite3_exec(d,
                 "CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT NOT NULL, "
                 "auth_srid INTEGER NOT NULL, ref_sys_name TEXT, proj4text TEXT NOT NULL, srtext TEXT);"
                 "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                 "'+proj=longlat +datum=WGS84 +no_defs', '');"
                 "INSERT INTO spatial_ref_sys VALUES (32633, 'epsg', 32633, 'WGS 84 / UTM zone 33N', "
                 "'+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs', '');",
                 nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  // Odd lengths read with the database above, even ones without any.
  veskGeomColl *geom = veskParseGml(text.c_str(), (size & 1) ? database() : nullptr);
  veskFreeGeomColl(geom);
  return 0;
}
