// WKB reading and writing of a 100,000-point MULTIPOINT and a 1,000,000-vertex LINESTRING,
// ours against GEOS's WKB reader and writer on the same bytes, in turn.
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/bench_compare.h"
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

}  // namespace

int main() {
  compare("read 100k-point MULTIPOINT", "GEOS WKB reader", ourRead, geosRead, pointsInput());
  compare("write 100k-point MULTIPOINT", "GEOS WKB writer", ourWrite, geosWrite, pointsInput());
  compare("read 1M-vertex LINESTRING", "GEOS WKB reader", ourRead, geosRead, lineInput());
  compare("write 1M-vertex LINESTRING", "GEOS WKB writer", ourWrite, geosWrite, lineInput());
  return 0;
}
