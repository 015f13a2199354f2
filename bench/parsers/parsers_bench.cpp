// Parse time of our WKT and GeoJSON parsers against GEOS's WKT and GeoJSON readers, in the
// same run on the same texts; prints both figures and their ratio.
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "quorvex/parsers/parsers.h"

namespace {

double seconds(const std::function<void()> &work) {
  double best = 1e300;
  for (int round = 0; round < 3; round++) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (d.count() < best) best = d.count();
  }
  return best;
}

std::string coord(int i) { return std::to_string(i % 1000) + "." + std::to_string(i % 97); }

std::vector<std::string> small_wkt(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    if (i % 2)
      out.push_back("POINT(" + coord(i) + " " + coord(i * 3) + ")");
    else
      out.push_back("POLYGON((0 0," + coord(i) + " 0," + coord(i) + " " + coord(i) + ",0 0))");
  }
  return out;
}

std::vector<std::string> small_json(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    if (i % 2)
      out.push_back("{\"type\":\"Point\",\"coordinates\":[" + coord(i) + "," + coord(i * 3) + "]}");
    else
      out.push_back("{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[" + coord(i) + ",0],[" + coord(i) + "," + coord(i) +
                    "],[0,0]]]}");
  }
  return out;
}

std::string long_wkt(int n) {
  std::string t = "LINESTRING(";
  for (int i = 0; i < n; i++) t += (i ? "," : "") + coord(i) + " " + coord(i * 7);
  return t + ")";
}

std::string long_json(int n) {
  std::string t = "{\"type\":\"LineString\",\"coordinates\":[";
  for (int i = 0; i < n; i++) t += std::string(i ? ",[" : "[") + coord(i) + "," + coord(i * 7) + "]";
  return t + "]}";
}

struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSWKTReader *wkt = GEOSWKTReader_create_r(h);
  GEOSGeoJSONReader *json = GEOSGeoJSONReader_create_r(h);
  ~Geos() {
    GEOSWKTReader_destroy_r(h, wkt);
    GEOSGeoJSONReader_destroy_r(h, json);
    GEOS_finish_r(h);
  }
};

void report(const char *what, double ours, double geos) {
  std::printf("%-44s ours %9.3f ms   GEOS %9.3f ms   ratio %.2f\n", what, ours * 1e3, geos * 1e3, ours / geos);
}

}  // namespace

int main() {
  Geos geos;
  auto wkts = small_wkt(100000);
  auto jsons = small_json(100000);
  report("100k small WKT texts", seconds([&] {
           for (auto &t : wkts) veskFreeGeomColl(veskParseWkt(t.c_str(), -1));
         }),
         seconds([&] {
           for (auto &t : wkts) GEOSGeom_destroy_r(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str()));
         }));
  report("100k small GeoJSON texts", seconds([&] {
           for (auto &t : jsons) veskFreeGeomColl(veskParseGeoJSON(t.c_str()));
         }),
         seconds([&] {
           for (auto &t : jsons)
             GEOSGeom_destroy_r(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, t.c_str()));
         }));
  // Lines of growing length: time per vertex should stay flat.
  for (int n : {25000, 100000, 400000}) {
    std::string w = long_wkt(n), j = long_json(n);
    char label[64];
    std::snprintf(label, sizeof label, "one %d-vertex WKT line", n);
    double ours = seconds([&] { veskFreeGeomColl(veskParseWkt(w.c_str(), -1)); });
    report(label, ours, seconds([&] { GEOSGeom_destroy_r(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, w.c_str())); }));
    std::printf("%-44s ours %9.1f ns per vertex\n", "", ours * 1e9 / n);
    std::snprintf(label, sizeof label, "one %d-vertex GeoJSON line", n);
    ours = seconds([&] { veskFreeGeomColl(veskParseGeoJSON(j.c_str())); });
    report(label, ours, seconds([&] {
             GEOSGeom_destroy_r(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, j.c_str()));
           }));
    std::printf("%-44s ours %9.1f ns per vertex\n", "", ours * 1e9 / n);
  }
  return 0;
}
