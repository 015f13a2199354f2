// Parse time of our WKT and GeoJSON parsers against GEOS's WKT and GeoJSON readers on the same
// texts (each text first read by both, the vertices compared), both sides in turn: 100k plain
// POINT texts and 100k small texts of points and polygons (each result freed at once, and all
// results kept until the end, with the peak heap use of keeping a million), and lines of
// growing length to show parse time growing linearly (with the peak heap use of the longest).
#include <geos_c.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/heap_counter.h"
#include "quorvex/parsers/parsers.h"

constexpr bool kCountsHeap = benchheap::kCountsHeap;

namespace {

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

// Points as GEOS's writer spells them.
std::vector<std::string> point_wkt(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back("POINT (" + coord(i * 7) + " " + coord(i * 3 + 11) + ")");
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
  for (int i = 0; i < n; i++) {
    if (i) t += ',';
    t += coord(i) + " " + coord(i * 7);
  }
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

// Every parse must give a geometry; then it is freed.
void freeOurs(veskGeomColl *g) {
  benchcmp::check(g != nullptr, "our parser failed on a text");
  veskFreeGeomColl(g);
}

void freeGeos(GEOSContextHandle_t h, GEOSGeometry *g) {
  benchcmp::check(g != nullptr, "GEOS's reader failed on a text");
  GEOSGeom_destroy_r(h, g);
}

// The vertices of a parsed geometry in reading order (points, lines, then each polygon's
// rings), X and Y only: what the two parsers must agree on.
void ourVertices(const veskGeomColl *g, std::vector<double> &out) {
  auto run = [&](const double *coords, int n, int model) {
    const int k = (model == VESK_XYZM) ? 4 : (model == VESK_XYZ || model == VESK_XYM) ? 3 : 2;
    for (int i = 0; i < n; i++) {
      out.push_back(coords[i * k]);
      out.push_back(coords[i * k + 1]);
    }
  };
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    out.push_back(p->X);
    out.push_back(p->Y);
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    run(l->Coords, l->Points, l->DimensionModel);
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    run(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel);
    for (int i = 0; i < pg->NumInteriors; i++)
      run(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel);
  }
}

void geosSequence(GEOSContextHandle_t h, const GEOSCoordSequence *seq, std::vector<double> &out) {
  unsigned int n = 0;
  GEOSCoordSeq_getSize_r(h, seq, &n);
  for (unsigned int i = 0; i < n; i++) {
    double x = 0, y = 0;
    GEOSCoordSeq_getXY_r(h, seq, i, &x, &y);
    out.push_back(x);
    out.push_back(y);
  }
}

void geosVertices(GEOSContextHandle_t h, const GEOSGeometry *g, std::vector<double> &out) {
  const int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_POLYGON) {
    geosSequence(h, GEOSGeom_getCoordSeq_r(h, GEOSGetExteriorRing_r(h, g)), out);
    for (int i = 0; i < GEOSGetNumInteriorRings_r(h, g); i++)
      geosSequence(h, GEOSGeom_getCoordSeq_r(h, GEOSGetInteriorRingN_r(h, g, i)), out);
  } else if (type == GEOS_POINT || type == GEOS_LINESTRING) {
    geosSequence(h, GEOSGeom_getCoordSeq_r(h, g), out);
  } else {
    for (int i = 0; i < GEOSGetNumGeometries_r(h, g); i++) geosVertices(h, GEOSGetGeometryN_r(h, g, i), out);
  }
}

// Before any timing: every text gives the same vertices through both parsers.
template <typename Ours, typename Theirs>
void checkSameVertices(GEOSContextHandle_t h, const std::vector<std::string> &texts, Ours ours, Theirs theirs,
                       const char *what) {
  for (const std::string &t : texts) {
    veskGeomColl *a = ours(t.c_str());
    GEOSGeometry *b = theirs(t.c_str());
    std::vector<double> va, vb;
    if (a != nullptr) ourVertices(a, va);
    if (b != nullptr) geosVertices(h, b, vb);
    benchcmp::check(a != nullptr && b != nullptr && va == vb, what);
    veskFreeGeomColl(a);
    if (b != nullptr) GEOSGeom_destroy_r(h, b);
  }
}

// MiB the work needed at its peak (heap_counter.h keeps the bytes in use).
template <typename F>
double peak_mib(F &&work) {
  return benchheap::peakBytes(work) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
  Geos geos;
  auto wkts = small_wkt(100000);
  auto points = point_wkt(100000);
  auto jsons = small_json(100000);
  auto ourWkt = [](const char *t) { return veskParseWkt(t, -1); };
  auto ourJson = [](const char *t) { return veskParseGeoJSON(t); };
  auto geosWkt = [&](const char *t) { return GEOSWKTReader_read_r(geos.h, geos.wkt, t); };
  auto geosJson = [&](const char *t) { return GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, t); };
  checkSameVertices(geos.h, points, ourWkt, geosWkt, "a POINT text read differently from GEOS");
  checkSameVertices(geos.h, wkts, ourWkt, geosWkt, "a small WKT text read differently from GEOS");
  checkSameVertices(geos.h, jsons, ourJson, geosJson, "a small GeoJSON text read differently from GEOS");
  checkSameVertices(geos.h, {long_wkt(400000)}, ourWkt, geosWkt, "the long WKT line read differently from GEOS");
  checkSameVertices(geos.h, {long_json(400000)}, ourJson, geosJson, "the long GeoJSON line read differently from GEOS");
  benchcmp::report("100k POINT texts, each result freed at once", "GEOS WKT reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (auto &t : points) freeOurs(veskParseWkt(t.c_str(), -1));
                       },
                       [&] {
                         for (auto &t : points) freeGeos(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str()));
                       }));
  benchcmp::report("100k small WKT texts, each result freed at once", "GEOS WKT reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (auto &t : wkts) freeOurs(veskParseWkt(t.c_str(), -1));
                       },
                       [&] {
                         for (auto &t : wkts) freeGeos(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str()));
                       }));
  // Every result kept until all texts are parsed, then freed: the memory each result holds
  // and the allocator's behaviour with many live objects both count.
  std::vector<veskGeomColl *> kept(wkts.size());
  std::vector<GEOSGeometry *> geosKept(wkts.size());
  auto oursKept = [&] {
    for (size_t i = 0; i < wkts.size(); i++) kept[i] = veskParseWkt(wkts[i].c_str(), -1);
    for (veskGeomColl *g : kept) freeOurs(g);
  };
  auto geosKeptRun = [&] {
    for (size_t i = 0; i < wkts.size(); i++) geosKept[i] = GEOSWKTReader_read_r(geos.h, geos.wkt, wkts[i].c_str());
    for (GEOSGeometry *g : geosKept) freeGeos(geos.h, g);
  };
  benchcmp::report("100k small WKT texts, all results kept", "GEOS WKT reader",
                   benchcmp::interleaveWork(oursKept, geosKeptRun));
  benchcmp::report("100k POINT texts, all results kept", "GEOS WKT reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (size_t i = 0; i < points.size(); i++) kept[i] = veskParseWkt(points[i].c_str(), -1);
                         for (veskGeomColl *g : kept) freeOurs(g);
                       },
                       [&] {
                         for (size_t i = 0; i < points.size(); i++)
                           geosKept[i] = GEOSWKTReader_read_r(geos.h, geos.wkt, points[i].c_str());
                         for (GEOSGeometry *g : geosKept) freeGeos(geos.h, g);
                       }));
  // Peak memory of a million kept results (ten times the texts above), freed after the peak.
  auto keepAll = [&](bool ours, const std::vector<std::string> &texts, int rounds) {
    std::vector<void *> all;
    all.reserve(texts.size() * rounds);
    for (int round = 0; round < rounds; round++)
      for (auto &t : texts)
        all.push_back(ours ? static_cast<void *>(veskParseWkt(t.c_str(), -1))
                           : static_cast<void *>(GEOSWKTReader_read_r(geos.h, geos.wkt, t.c_str())));
    for (void *g : all) {
      if (ours)
        freeOurs(static_cast<veskGeomColl *>(g));
      else
        freeGeos(geos.h, static_cast<GEOSGeometry *>(g));
    }
  };
  if (kCountsHeap)
    benchcmp::reportQuantity("peak heap of 1M small WKT results kept", "GEOS WKT reader",
                             peak_mib([&] { keepAll(true, wkts, 10); }), peak_mib([&] { keepAll(false, wkts, 10); }),
                             "MiB");
  // Where those bytes go: each kind of result on its own, in heap bytes per kept result
  // (the pointer that keeps it excluded).
  for (int kind = 0; kind < (kCountsHeap ? 2 : 0); kind++) {
    std::vector<std::string> same;
    for (size_t i = kind ? 1 : 0; i < wkts.size(); i += 2) same.push_back(wkts[i]);
    const double n = static_cast<double>(same.size()) * 10, mib = 1024.0 * 1024.0;
    const double keep = n * sizeof(void *) / mib;
    benchcmp::reportQuantity(std::string("heap bytes per kept ") + (kind ? "POINT" : "4-vertex POLYGON") + " result",
                             "GEOS WKT reader", (peak_mib([&] { keepAll(true, same, 10); }) - keep) * mib / n,
                             (peak_mib([&] { keepAll(false, same, 10); }) - keep) * mib / n, "B");
  }
  benchcmp::report("100k small GeoJSON texts", "GEOS GeoJSON reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (auto &t : jsons) freeOurs(veskParseGeoJSON(t.c_str()));
                       },
                       [&] {
                         for (auto &t : jsons)
                           freeGeos(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, t.c_str()));
                       }));
  // Lines of growing length: time per vertex should stay flat.
  for (int n : {25000, 100000, 400000}) {
    std::string w = long_wkt(n), j = long_json(n);
    const benchcmp::Pair pw =
        benchcmp::interleaveWork([&] { freeOurs(veskParseWkt(w.c_str(), -1)); },
                                 [&] { freeGeos(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, w.c_str())); });
    benchcmp::report("one " + std::to_string(n) + "-vertex WKT line", "GEOS WKT reader", pw);
    std::printf("  ours %.1f ns per vertex\n", pw.ours.median * 1e9 / n);
    if (n == 400000 && kCountsHeap)
      benchcmp::reportQuantity("peak heap of parsing one 400000-vertex WKT line", "GEOS WKT reader",
                               peak_mib([&] { freeOurs(veskParseWkt(w.c_str(), -1)); }),
                               peak_mib([&] { freeGeos(geos.h, GEOSWKTReader_read_r(geos.h, geos.wkt, w.c_str())); }),
                               "MiB");
    const benchcmp::Pair pj =
        benchcmp::interleaveWork([&] { freeOurs(veskParseGeoJSON(j.c_str())); },
                                 [&] {
                                   freeGeos(geos.h, GEOSGeoJSONReader_readGeometry_r(geos.h, geos.json, j.c_str()));
                                 });
    benchcmp::report("one " + std::to_string(n) + "-vertex GeoJSON line", "GEOS GeoJSON reader", pj);
    std::printf("  ours %.1f ns per vertex\n", pj.ours.median * 1e9 / n);
  }
  return benchcmp::exitStatus();
}
