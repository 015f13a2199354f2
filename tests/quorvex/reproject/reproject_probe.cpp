// Reprojects points read from standard input ("x y z" per line) and prints the results, so
// that an independent PROJ binding can check them.
//   reproject_probe FROM TO MODE   with MODE one of: points (one geometry per point, no
//   cache), cached (one geometry per point, a connection cache), line (all points as one
//   linestring, a connection cache), sql (one ST_Transform per point BLOB, XYZ, in a
//   database whose spatial_ref_sys holds FROM as SRID 1 and TO as SRID 2).
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/quorvex.h"
#include "quorvex/runtime/numbers.h"

namespace {

std::string number(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

void print(const veskGeomColl *g) {
  if (g == nullptr) {
    std::cout << "NULL\n";
    return;
  }
  if (g->FirstPoint == nullptr && g->FirstLinestring == nullptr) {
    std::cout << "EMPTY\n";
    return;
  }
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    std::cout << number(p->X) << ' ' << number(p->Y) << ' ' << number(p->Z) << '\n';
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
    for (int v = 0; v < l->Points; v++) {
      double x, y, z, m;
      veskLineGetPoint(l, v, &x, &y, &z, &m);
      std::cout << number(x) << ' ' << number(y) << ' ' << number(z) << '\n';
    }
  }
}

// Each point through SQL, printed as print() prints a collection; NULL for a NULL answer.
int throughSql(ConnectionCache *cache, const char *from, const char *to, const std::vector<double> &xyz) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  quorvex_init_ex(db, cache, 0);
  sqlite3_stmt *s = nullptr;
  bool ok = sqlite3_exec(db, "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT)", nullptr,
                         nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO spatial_ref_sys VALUES (1, ?1), (2, ?2)", -1, &s, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(s, 1, from, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, to, -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  sqlite3_finalize(s);
  s = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT ST_Transform(?1, 2)", -1, &s, nullptr) == SQLITE_OK;
  for (size_t i = 0; ok && i + 2 < xyz.size(); i += 3) {
    unsigned char *blob = nullptr;
    int size = 0;
    veskMakePointZ(xyz[i], xyz[i + 1], xyz[i + 2], 1, &blob, &size);
    sqlite3_bind_blob(s, 1, blob, size, std::free);
    if (sqlite3_step(s) != SQLITE_ROW) {
      ok = false;
      break;
    }
    const auto *out = static_cast<const unsigned char *>(sqlite3_column_blob(s, 0));
    veskGeomColl *g =
        out != nullptr ? veskFromQuorvexBlobWkb(out, static_cast<unsigned int>(sqlite3_column_bytes(s, 0))) : nullptr;
    print(g);
    veskFreeGeomColl(g);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: reproject_probe FROM TO points|cached|line|sql\n";
    return 2;
  }
  const std::string mode = argv[3];
  std::vector<double> xyz;
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t pos = 0;
    for (int k = 0; k < 3; k++) {
      size_t used = 0;
      xyz.push_back(veskParseNumberN(line.c_str() + pos, line.size() - pos, &used));
      pos += used;
    }
  }
  ConnectionCache *cache = quorvex_alloc_connection();
  const size_t n = xyz.size() / 3;
  if (mode == "sql") {
    int status = throughSql(cache, argv[1], argv[2], xyz);
    quorvex_cleanup_ex(cache);
    return status;
  }
  if (mode == "line") {
    veskGeomColl *g = veskAllocGeomCollXYZ();
    veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(n));
    for (size_t i = 0; i < n; i++)
      veskLineSetPoint(l, static_cast<int>(i), xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 0);
    veskGeomColl *r = veskTransform_r(cache, g, argv[1], argv[2]);
    print(r);
    veskFreeGeomColl(r);
    veskFreeGeomColl(g);
  } else {
    for (size_t i = 0; i < n; i++) {
      veskGeomColl *g = veskAllocGeomCollXYZ();
      veskAddPointToGeomCollXYZ(g, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
      veskGeomColl *r = mode == "cached" ? veskTransform_r(cache, g, argv[1], argv[2])
                                         : veskTransform(g, argv[1], argv[2]);
      print(r);
      veskFreeGeomColl(r);
      veskFreeGeomColl(g);
    }
  }
  quorvex_cleanup_ex(cache);
  return 0;
}
