// Reads lines "<parser>\t<text>" (parser: wkt, ewkt, geojson, kml, gml) and prints one
// description per line (see describe.h), for the checks against independent readers.
// An optional first argument gives SQL that fills an in-memory database (spatial_ref_sys)
// for GML reprojection; "gml_r" lines use a connection cache's PROJ context.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "describe.h"
#include "quorvex/parsers/parsers.h"

int main(int argc, char **argv) {
  sqlite3 *db = nullptr;
  if (argc > 1) {
    char *error = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, argv[1], nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "cannot prepare the database: %s\n", error ? error : "");
      return 2;
    }
  }
  ConnectionCache *cache = nullptr;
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
    else if (kind == "gml_r") {
      if (!cache) cache = quorvex_alloc_connection();
      g = veskParseGml_r(cache, text.c_str(), db);
    }
    std::cout << parsers_test::describe(g) << '\n';
    veskFreeGeomColl(g);
  }
  if (cache) quorvex_cleanup_ex(cache);
  if (db) sqlite3_close(db);
  return 0;
}
