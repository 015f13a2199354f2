// Line-oriented driver of the exchange encoders for the Python peer checks.
// Each input line is "<command> [<argument>] <hex>"; each answer is one line ("NULL" when
// the encoder gives nothing, "FAILED" when the text buffer lost output).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange_test_util.hpp"
#include "quorvex/encodings/exchange.h"
#include "quorvex/runtime/runtime.h"

namespace {

using enc_test::GeomPtr;
using enc_test::unhex;
using enc_test::written;

GeomPtr fromWkbHex(const std::string &hex) {
  const auto bytes = unhex(hex);
  return GeomPtr(veskFromWkb(bytes.data(), static_cast<unsigned>(bytes.size())), veskFreeGeomColl);
}

std::string wkbHex(veskGeomColl *g) {
  if (!g) return "NULL";
  std::unique_ptr<char, decltype(&std::free)> hex(veskToHexWkb(g), std::free);
  return hex ? hex.get() : "NULL";
}

// Runs "SELECT fn(?)" with a BLOB argument and gives the BLOB result.
std::vector<unsigned char> sqlBlob(sqlite3 *db, const char *sql, const std::vector<unsigned char> &arg, bool &isNull) {
  sqlite3_stmt *stmt = nullptr;
  std::vector<unsigned char> out;
  isNull = true;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return out;
  sqlite3_bind_blob(stmt, 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_BLOB) {
    const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
    out.assign(p, p + sqlite3_column_bytes(stmt, 0));
    isNull = false;
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

int main() {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  ConnectionCache *cache = quorvex_alloc_connection();
  if (!cache) return 1;
  quorvex_init_ex(db, cache, 0);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, arg, hex;
    in >> cmd;
    std::string answer = "ERROR";
    if (cmd == "wkb") {  // WKB in, our WKB out
      in >> hex;
      auto g = fromWkbHex(hex);
      answer = wkbHex(g.get());
    } else if (cmd == "ewkb") {  // WKB in, our hexadecimal EWKB out with SRID 4326
      in >> hex;
      auto g = fromWkbHex(hex);
      if (g) g->Srid = 4326;
      answer = g ? written([&](veskOutBuffer *b) { veskToEWKB(b, g.get()); }) : "NULL";
    } else if (cmd == "fromewkb") {  // hexadecimal EWKB in, "<srid> <our WKB>" out
      in >> hex;
      GeomPtr g(veskFromEWKB(hex.c_str()), veskFreeGeomColl);
      answer = g ? std::to_string(g->Srid) + " " + wkbHex(g.get()) : "NULL";
    } else if (cmd == "fgf") {  // WKB in, FGF with the given dimension code, read back, WKB out
      in >> arg >> hex;
      auto g = fromWkbHex(hex);
      unsigned char *fgf = nullptr;
      int n = 0;
      if (g) veskToFgf(g.get(), &fgf, &n, std::stoi(arg));
      GeomPtr back(fgf ? veskFromFgf(fgf, static_cast<unsigned>(n)) : nullptr, veskFreeGeomColl);
      std::free(fgf);
      answer = wkbHex(back.get());
    } else if (cmd == "gpb") {  // WKB in, AsGPB of its internal BLOB (SRID 4326) out
      in >> hex;
      auto g = fromWkbHex(hex);
      unsigned char *blob = nullptr;
      int n = 0;
      if (g) {
        g->Srid = 4326;
        veskToQuorvexBlobWkb(g.get(), &blob, &n);
      }
      answer = "NULL";
      if (blob) {
        bool isNull;
        const auto gpb = sqlBlob(db, "SELECT AsGPB(?)", std::vector<unsigned char>(blob, blob + n), isNull);
        if (!isNull) answer = enc_test::hex(gpb);
        std::free(blob);
      }
    } else if (cmd == "fromgpb") {  // GeoPackage BLOB in, "<srid> <our WKB>" of GeomFromGPB out
      in >> hex;
      bool isNull;
      const auto blob = sqlBlob(db, "SELECT GeomFromGPB(?)", unhex(hex), isNull);
      GeomPtr g(isNull ? nullptr : veskFromQuorvexBlobWkb(blob.data(), static_cast<unsigned>(blob.size())),
                veskFreeGeomColl);
      answer = g ? std::to_string(g->Srid) + " " + wkbHex(g.get()) : "NULL";
    } else if (cmd == "geojson") {  // options, WKB in (SRID 4326), GeoJSON out
      in >> arg >> hex;
      auto g = fromWkbHex(hex);
      if (g) g->Srid = 4326;
      answer = g ? written([&](veskOutBuffer *b) { veskOutGeoJSON(b, g.get(), 15, std::stoi(arg)); }) : "NULL";
    } else if (cmd == "gml") {  // version, WKB in (SRID 4326), GML out
      in >> arg >> hex;
      auto g = fromWkbHex(hex);
      if (g) g->Srid = 4326;
      answer = g ? written([&](veskOutBuffer *b) { veskOutGml(b, std::stoi(arg), 15, g.get()); }) : "NULL";
    } else if (cmd == "kml") {  // WKB in, Placemark out
      in >> hex;
      auto g = fromWkbHex(hex);
      answer = g ? written([&](veskOutBuffer *b) {
        veskOutFullKml(b, "a<b & \"c\" 'd'", "<![CDATA[x]]> & more", g.get(), 15);
      })
                 : "NULL";
    }
    std::cout << answer << '\n' << std::flush;
  }
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return 0;
}
