// WKB reading and writing of a 100,000-point MULTIPOINT and a 1,000,000-vertex LINESTRING,
// ours against GEOS's WKB reader and writer on the same bytes, in turn; and decoding 100,000
// and 400,000 ten-vertex polygons from internal BLOBs, keeping every geometry until the end,
// against GEOS's WKB reader keeping its geometries of the same polygons. Every result is checked
// (vertex counts and coordinates); a failure exits non-zero. Before the MULTIPOINT and LINESTRING
// rows, once: our WKB of the geometry must be GEOS's byte for byte, and both readers' geometries
// written again must give back the bytes they read.
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"

namespace {

// One GEOS context serves every GEOS call here. The static makes it on the first call, and it is
// not finished afterwards, so the static Inputs can hold GEOS geometries until the process ends.
GEOSContextHandle_t geos() {
  static GEOSContextHandle_t handle = GEOS_init_r();
  return handle;
}

// The caller owns the returned collection. The y step of 1e-6 keeps latitudes close to 45: for n =
// 100,000 the last point is about (99.999, 45.099999).
veskGeomColl *points(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  for (int i = 0; i < n; i++) veskAddPointToGeomColl(g, i * 0.001, 45.0 + i * 1e-6);
  return g;
}

// Coords holds x and y in turn, so vertex i lies at 2i and 2i + 1. x grows steadily while y is a
// sawtooth that restarts every 1000 vertices: vertex 1234 is about (1.234, 2.34).
veskGeomColl *line(int n) {
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, n);
  for (int i = 0; i < n; i++) {
    l->Coords[2 * i] = i * 0.001;
    l->Coords[2 * i + 1] = (i % 1000) * 0.01;
  }
  return g;
}

// One geometry in three forms. geosGeom is parsed from wkb, which is written from geom, so both
// writers start from the same coordinates. Nothing here frees the two pointers; the Inputs are
// function statics that live as long as the process.
struct Input {
  veskGeomColl *geom;
  std::vector<unsigned char> wkb;
  GEOSGeometry *geosGeom;
};

// Keeps g in the result, so the caller must not free it.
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

// Built on the first call and reused by the read and the write comparison. The call is an argument
// of compare(), so the building is finished before any clock starts.
const Input &pointsInput() {
  static Input in = prepare(points(100000));
  return in;
}
const Input &lineInput() {
  static Input in = prepare(line(1000000));
  return in;
}

double time(const std::function<void()> &work) { return benchcmp::seconds(work); }

// Freeing the geometry is inside the clock, as destroying it is in geosRead(); moving it out on
// one side only would skew the comparison.
double ourRead(const Input &in) {
  return time([&] {
    veskGeomColl *g = veskFromWkb(in.wkb.data(), static_cast<unsigned>(in.wkb.size()));
    if (!g) std::abort();
    veskFreeGeomColl(g);
  });
}

// The reader is made and destroyed outside the clock, so only the parsing and the release of the
// geometry count.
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
    // The buffer was allocated by GEOS and goes back through GEOSFree_r, not std::free. The
    // release is timed on both sides.
    GEOSFree_r(geos(), p);
  });
  GEOSWKBWriter_destroy_r(geos(), w);
  return t;
}

using Measure = double (*)(const Input &);

// The checks of one input, untimed.
void checkInput(const char *what, const Input &in) {
  unsigned char *p = nullptr;
  int n = 0;
  veskToWkb(in.geom, &p, &n);
  // A null buffer gives an empty vector here, which the check below rejects, so two failed writers
  // cannot pass as equal.
  const std::vector<unsigned char> ours(p, p + (p ? n : 0));
  std::free(p);
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos());
  size_t size = 0;
  unsigned char *q = GEOSWKBWriter_write_r(geos(), w, in.geosGeom, &size);
  const std::vector<unsigned char> peer(q, q + (q ? size : 0));
  GEOSFree_r(geos(), q);
  benchcmp::check(!ours.empty() && ours == peer, std::string(what) + ": our WKB differs from GEOS's");
  veskGeomColl *back = veskFromWkb(in.wkb.data(), static_cast<unsigned>(in.wkb.size()));
  // p still holds the freed buffer's address. Clearing it lets the next check tell a failed read,
  // where nothing is written, from a result.
  p = nullptr;
  if (back) veskToWkb(back, &p, &n);
  benchcmp::check(p != nullptr && std::vector<unsigned char>(p, p + n) == in.wkb,
                  std::string(what) + ": our reading does not give back the bytes it read");
  std::free(p);
  veskFreeGeomColl(back);
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  GEOSGeometry *g = GEOSWKBReader_read_r(geos(), r, in.wkb.data(), in.wkb.size());
  // q and size are reused for the second write; the first output already lives on in the vector
  // peer.
  q = g ? GEOSWKBWriter_write_r(geos(), w, g, &size) : nullptr;
  benchcmp::check(q != nullptr && std::vector<unsigned char>(q, q + size) == in.wkb,
                  std::string(what) + ": GEOS's reading does not give back the bytes it read");
  GEOSFree_r(geos(), q);
  GEOSGeom_destroy_r(geos(), g);
  GEOSWKBReader_destroy_r(geos(), r);
  GEOSWKBWriter_destroy_r(geos(), w);
}

void compare(const char *what, const char *peer_name, Measure ours, Measure peer, const Input &in) {
  checkInput(what, in);
  benchcmp::report(what, peer_name, benchcmp::interleave([&] { return ours(in); }, [&] { return peer(in); }));
}

// Polygons of 10 vertices (a closed ring of 9 distinct points), as internal BLOBs and as WKB.
struct Polygons {
  // blobs[i] and wkbs[i] encode the same polygon i, and the checks recompute the expected
  // coordinates from that index.
  std::vector<std::vector<unsigned char>> blobs, wkbs;
};

// v % 9 makes vertex 9 equal vertex 0, which closes the ring. Polygons sit in a grid 1000 wide: p
// = 1234, v = 2 gives x = 234 * 0.5 + 0.2 = 117.2 and y = 1 * 0.5 + 0.04 = 0.54.
double ringX(int p, int v) { return (p % 1000) * 0.5 + 0.1 * (v % 9); }
// p / 1000 must stay an integer division, as it is the grid row. The squared term puts the
// vertices on a parabola, so the ring is convex and does not cross itself.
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
    // The vector has its own copy, so b can be freed and used again for the second encoding.
    std::free(b);
    veskToWkb(g, &b, &size);
    out.wkbs.emplace_back(b, b + size);
    std::free(b);
    veskFreeGeomColl(g);
  }
  return out;
}

// Set by both polygon decoders and never cleared, so one bad round is enough to make main() return
// 1.
bool failed = false;

// kWkb selects the input form. Because every geometry is kept until the clock stops, no decode can
// reuse memory released by an earlier one; the checks and the freeing are untimed.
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
    // A failed decode or a wrong vertex count leaves same false, so the loop never touches a null
    // or shorter ring.
    bool same = pg != nullptr && pg->Exterior->Points == 10;
    // Exact equality is intended: ringX and ringY give the same doubles as at encoding, and both
    // formats must carry them unchanged.
    for (int v = 0; same && v < 10; v++)
      same = pg->Exterior->Coords[2 * v] == ringX(static_cast<int>(i), v) &&
             pg->Exterior->Coords[2 * v + 1] == ringY(static_cast<int>(i), v);
    if (!benchcmp::check(same, "a decoded polygon differs from what was encoded")) failed = true;
    veskFreeGeomColl(kept[i]);
  }
  return t;
}

// Reads the WKB form in both comparisons, also when our side decodes the internal BLOBs.
double geosPolygons(const Polygons &in) {
  std::vector<GEOSGeometry *> kept(in.wkbs.size());
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos());
  const double t = time([&] {
    for (size_t i = 0; i < in.wkbs.size(); i++)
      kept[i] = GEOSWKBReader_read_r(geos(), r, in.wkbs[i].data(), in.wkbs[i].size());
  });
  GEOSWKBReader_destroy_r(geos(), r);
  for (size_t i = 0; i < kept.size(); i++) {
    // The ring and its coordinate sequence belong to kept[i] and go with it; destroying them
    // separately would free them twice.
    const GEOSGeometry *ring = kept[i] ? GEOSGetExteriorRing_r(geos(), kept[i]) : nullptr;
    const GEOSCoordSequence *seq = ring ? GEOSGeom_getCoordSeq_r(geos(), ring) : nullptr;
    bool same = seq != nullptr && GEOSGetNumCoordinates_r(geos(), ring) == 10;
    for (int v = 0; same && v < 10; v++) {
      double x = 0, y = 0;
      // GEOSCoordSeq_getXY_r returns 0 on failure, which counts as a mismatch.
      same = GEOSCoordSeq_getXY_r(geos(), seq, static_cast<unsigned>(v), &x, &y) &&
             x == ringX(static_cast<int>(i), v) && y == ringY(static_cast<int>(i), v);
    }
    if (!benchcmp::check(same, "a decoded polygon differs from what was encoded")) failed = true;
    GEOSGeom_destroy_r(geos(), kept[i]);
  }
  return t;
}

}  // namespace

int main() {
  for (int n : {100000, 400000}) {
    // Scoped to the loop body, so the 100,000 polygons are released before the 400,000 are made.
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
  return failed ? 1 : benchcmp::exitStatus();
}
