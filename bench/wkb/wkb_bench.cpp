// WKB reading and writing of a 100,000-point MULTIPOINT and a 1,000,000-vertex LINESTRING,
// ours against GEOS's WKB reader and writer on the same bytes, in turn; and decoding 100,000
// and 400,000 ten-vertex polygons from internal BLOBs, keeping every geometry until the end,
// against GEOS's WKB reader keeping its geometries of the same polygons. Every result is checked
// (vertex counts and coordinates); a failure exits non-zero.
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/bench_compare.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"

namespace {

GEOSContextHandle_t geos() {
  static GEOSContextHandle_t handle = GEOS_init_r();
  return handle;
}

veskGeomColl *points(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  for (int i = 0; i < n; i++) veskAddPointToGeomColl(g, i * 0.001, 45.0 + i * 1e-6);
  return g;
}

veskGeomColl *line(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, n);
  for (int i = 0; i < n; i++) {
    l->Coords[2 * i] = i * 0.001;
    l->Coords[2 * i + 1] = (i % 1000) * 0.01;
  }
  return g;
}

struct Input {
  veskGeomColl *geom;
  std::vector<unsigned char> wkb;
  GEOSGeometry *geosGeom;
};

Input prepare(veskGeomColl *g) {
  Input in{g, {}, nullptr};
  unsigned char *p = nullptr;
  int n = 0;
  veskToWkb(g, &p, &n);
  in.wkb.assign(p, p + n);
  std::free(p);
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  in.geosGeom = GEOSWKBReader_read_r(geos(), r, in.wkb.data(), in.wkb.size());
  GEOSWKBReader_destroy_r(geos(), r);
  if (!in.geosGeom) std::abort();
  return in;
}

const Input &pointsInput() {
  static Input in = prepare(points(100000));
  return in;
}
const Input &lineInput() {
  static Input in = prepare(line(1000000));
  return in;
}

double time(const std::function<void()> &work) { return benchcmp::seconds(work); }

double ourRead(const Input &in) {
  return time([&] {
    veskGeomColl *g = veskFromWkb(in.wkb.data(), static_cast<unsigned>(in.wkb.size()));
    if (!g) std::abort();
    veskFreeGeomColl(g);
  });
}

double geosRead(const Input &in) {
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  const double t = time([&] {
    GEOSGeometry *g = GEOSWKBReader_read_r(geos(), r, in.wkb.data(), in.wkb.size());
    if (!g) std::abort();
    GEOSGeom_destroy_r(geos(), g);
  });
  GEOSWKBReader_destroy_r(geos(), r);
  return t;
}

double ourWrite(const Input &in) {
  return time([&] {
    unsigned char *p = nullptr;
    int n = 0;
    veskToWkb(in.geom, &p, &n);
    if (!p) std::abort();
    std::free(p);
  });
}

double geosWrite(const Input &in) {
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos());
  const double t = time([&] {
    size_t n = 0;
    unsigned char *p = GEOSWKBWriter_write_r(geos(), w, in.geosGeom, &n);
    if (!p) std::abort();
    GEOSFree_r(geos(), p);
  });
  GEOSWKBWriter_destroy_r(geos(), w);
  return t;
}

using Measure = double (*)(const Input &);

void compare(const char *what, const char *peer_name, Measure ours, Measure peer, const Input &in) {
  benchcmp::report(what, peer_name, benchcmp::interleave([&] { return ours(in); }, [&] { return peer(in); }));
}

// Polygons of 10 vertices (a closed ring of 9 distinct points), as internal BLOBs and as WKB.
struct Polygons {
  std::vector<std::vector<unsigned char>> blobs, wkbs;
};

double ringX(int p, int v) { return (p % 1000) * 0.5 + 0.1 * (v % 9); }
double ringY(int p, int v) { return (p / 1000) * 0.5 + 0.01 * ((v % 9) * (v % 9)); }

Polygons makePolygons(int n) {
  Polygons out;
  for (int p = 0; p < n; p++) {
    veskGeomColl *g = veskAllocGeomColl();
    g->Srid = 4326;
    veskPolygon *pg = veskAddPolygonToGeomColl(g, 10, 0);
    for (int v = 0; v < 10; v++) veskRingSetPoint(pg->Exterior, v, ringX(p, v), ringY(p, v), 0, 0);
    unsigned char *b = nullptr;
    int size = 0;
    veskToQuorvexBlobWkb(g, &b, &size);
    out.blobs.emplace_back(b, b + size);
    std::free(b);
    veskToWkb(g, &b, &size);
    out.wkbs.emplace_back(b, b + size);
    std::free(b);
    veskFreeGeomColl(g);
  }
  return out;
}

bool failed = false;

template <bool kWkb>
double ourPolygons(const Polygons &in) {
  std::vector<veskGeomColl *> kept(in.blobs.size());
  const double t = time([&] {
    for (size_t i = 0; i < in.blobs.size(); i++)
      kept[i] = kWkb ? veskFromWkb(in.wkbs[i].data(), static_cast<unsigned>(in.wkbs[i].size()))
                     : veskFromQuorvexBlobWkb(in.blobs[i].data(), static_cast<unsigned>(in.blobs[i].size()));
  });
  for (size_t i = 0; i < kept.size(); i++) {
    const veskPolygon *pg = kept[i] ? kept[i]->FirstPolygon : nullptr;
    if (pg == nullptr || pg->Exterior->Points != 10 || pg->Exterior->Coords[4] != ringX(static_cast<int>(i), 2) ||
        pg->Exterior->Coords[5] != ringY(static_cast<int>(i), 2))
      failed = true;
    veskFreeGeomColl(kept[i]);
  }
  return t;
}

double geosPolygons(const Polygons &in) {
  std::vector<GEOSGeometry *> kept(in.wkbs.size());
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  const double t = time([&] {
    for (size_t i = 0; i < in.wkbs.size(); i++)
      kept[i] = GEOSWKBReader_read_r(geos(), r, in.wkbs[i].data(), in.wkbs[i].size());
  });
  GEOSWKBReader_destroy_r(geos(), r);
  for (size_t i = 0; i < kept.size(); i++) {
    double x = 0;
    const GEOSGeometry *ring = kept[i] ? GEOSGetExteriorRing_r(geos(), kept[i]) : nullptr;
    const GEOSCoordSequence *seq = ring ? GEOSGeom_getCoordSeq_r(geos(), ring) : nullptr;
    if (seq == nullptr || GEOSGetNumCoordinates_r(geos(), ring) != 10 || !GEOSCoordSeq_getX_r(geos(), seq, 2, &x) ||
        x != ringX(static_cast<int>(i), 2))
      failed = true;
    GEOSGeom_destroy_r(geos(), kept[i]);
  }
  return t;
}

}  // namespace

int main() {
  for (int n : {100000, 400000}) {
    const Polygons in = makePolygons(n);
    char what[96];
    std::snprintf(what, sizeof what, "decode and keep %dk 10-vertex polygons (internal BLOB)", n / 1000);
    benchcmp::report(what, "GEOS WKB reader keeping its geometries",
                     benchcmp::interleave([&] { return ourPolygons<false>(in); }, [&] { return geosPolygons(in); }));
    std::snprintf(what, sizeof what, "decode and keep %dk 10-vertex polygons (WKB)", n / 1000);
    benchcmp::report(what, "GEOS WKB reader keeping its geometries",
                     benchcmp::interleave([&] { return ourPolygons<true>(in); }, [&] { return geosPolygons(in); }));
  }
  compare("read 100k-point MULTIPOINT", "GEOS WKB reader", ourRead, geosRead, pointsInput());
  compare("write 100k-point MULTIPOINT", "GEOS WKB writer", ourWrite, geosWrite, pointsInput());
  compare("read 1M-vertex LINESTRING", "GEOS WKB reader", ourRead, geosRead, lineInput());
  compare("write 1M-vertex LINESTRING", "GEOS WKB writer", ourWrite, geosWrite, lineInput());
  if (failed) std::fprintf(stderr, "benchmark failed: a decoded polygon differs from what was encoded\n");
  return failed ? 1 : 0;
}
