// Reads lines "<parser>\t<text>" (parser: wkt, ewkt, geojson, kml, gml) and prints one
// description per line (see describe.h), for the checks against independent readers.
// An optional first argument names an SQLite database for GML reprojection.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

int main(int argc, char **argv) {
  sqlite3 *db = nullptr;
  if (argc > 1 && sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t tab = line.find('\t');
    std::string kind = line.substr(0, tab);
    std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
    veskGeomColl *g = nullptr;
    if (kind == "wkt")
      g = veskParseWkt(text.c_str(), -1);
    else if (kind == "ewkt")
      g = veskParseEWKT(text.c_str());
    else if (kind == "geojson")
      g = veskParseGeoJSON(text.c_str());
    else if (kind == "kml")
      g = veskParseKml(text.c_str());
    else if (kind == "gml")
      g = veskParseGml(text.c_str(), db);
    std::cout << parsers_test::describe(g) << '\n';
    veskFreeGeomColl(g);
  }
  if (db) sqlite3_close(db);
  return 0;
}
