// BLOB encode and decode against GEOS's WKB writer and reader on the same geometries:
// 100k single points, and one line of 1M vertices, both sides in turn. Before the rounds, once:
// every point and vertex our BLOBs decode to must be the one GEOS reads from its WKB of the same
// geometry.
#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include "bench/bench_compare.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"

namespace {

// The report titles and the check's message spell these counts out as text ("100k", "1M"), so a
// change here has to be made there too.
constexpr int kPoints = 100000;
constexpr int kLineVertices = 1000000;

// Holds the same geometries twice, ours and GEOS's, built from the same doubles, with the encoded
// bytes of each, so that preparing inputs falls in no timed run. Owns all of them through raw
// pointers.
struct Data {
  GEOSContextHandle_t geos = nullptr;
  std::vector<veskGeomColl *> points;
  veskGeomColl *line = nullptr;
  std::vector<GEOSGeometry *> geosPoints;
  GEOSGeometry *geosLine = nullptr;
  // Entry i of both vectors belongs to points[i] and geosPoints[i]. A geometry that could not be
  // encoded leaves an empty entry instead of none, which keeps the indexes aligned.
  std::vector<std::vector<unsigned char>> blobPoints, wkbPoints;
  std::vector<unsigned char> blobLine, wkbLine;

  Data() {
    geos = GEOS_init_r();
    // A fixed seed, so that every run of a given build times the same coordinates.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> c(-180, 180);
    for (int i = 0; i < kPoints; i++) {
      // Two declarators are initialized in order, so x is drawn before y; two calls written as
      // arguments of one function would have no fixed order.
      double x = c(rng), y = c(rng);
      veskGeomColl *g = veskAllocGeomColl();
      veskAddPointToGeomColl(g, x, y);
      // check_content() expects this value back from the decoded BLOB. The GEOS point gets none,
      // and the line's is neither set here nor compared.
      g->Srid = 4326;
      points.push_back(g);
      geosPoints.push_back(GEOSGeom_createPointFromXY_r(geos, x, y));
    }
    line = veskAllocGeomColl();
    veskLinestring *l = veskAddLinestringToGeomColl(line, kLineVertices);
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, kLineVertices, 2);
    for (int i = 0; i < kLineVertices; i++) {
      double x = c(rng), y = c(rng);
      // Coordinates lie interleaved, x then y: vertex 3 goes to Coords[6] and Coords[7].
      l->Coords[2 * i] = x;
      l->Coords[2 * i + 1] = y;
      GEOSCoordSeq_setXY_r(geos, seq, i, x, y);
    }
    // The line string takes ownership of seq, so seq is not destroyed here or in the destructor.
    geosLine = GEOSGeom_createLineString_r(geos, seq);
    for (veskGeomColl *g : points) blobPoints.push_back(encode(g));
    blobLine = encode(line);
    GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos);
    for (GEOSGeometry *g : geosPoints) wkbPoints.push_back(wkb(w, g));
    wkbLine = wkb(w, geosLine);
    GEOSWKBWriter_destroy_r(geos, w);
  }

  // The context goes last, because every GEOS destroy call before it still needs it.
  ~Data() {
    for (veskGeomColl *g : points) veskFreeGeomColl(g);
    veskFreeGeomColl(line);
    for (GEOSGeometry *g : geosPoints) GEOSGeom_destroy_r(geos, g);
    GEOSGeom_destroy_r(geos, geosLine);
    GEOS_finish_r(geos);
  }
  // A copy would hold the same raw pointers, and both destructors would free them.
  Data(const Data &) = delete;
  Data &operator=(const Data &) = delete;

  static std::vector<unsigned char> encode(veskGeomColl *g) {
    // Starts at null so that a call that sets no buffer is seen by the check below.
    unsigned char *b = nullptr;
    int n = 0;
    veskToQuorvexBlobWkb(g, &b, &n);
    if (!benchcmp::check(b != nullptr, "a geometry was not encoded")) return {};
    std::vector<unsigned char> v(b, b + n);
    std::free(b);
    return v;
  }
  std::vector<unsigned char> wkb(GEOSWKBWriter *w, GEOSGeometry *g) {
    size_t n;
    unsigned char *b = GEOSWKBWriter_write_r(geos, w, g, &n);
    if (!benchcmp::check(b != nullptr, "GEOS did not write a geometry")) return {};
    std::vector<unsigned char> v(b, b + n);
    // The buffer was allocated by GEOS and goes back through its own free function, unlike ours in
    // encode(), which std::free releases.
    GEOSFree_r(geos, b);
    return v;
  }
};

// Built on the first call, which main makes before any timing, and destroyed at program exit,
// after main has released its own reader and writer.
Data &data() {
  static Data d;
  return d;
}

// Decodes each BLOB with our reader and the matching WKB with GEOS's, then compares coordinates
// with ==, without tolerance: both sides started from the same doubles, so even a difference in
// the last digit counts.
void check_content(Data &d) {
  GEOSWKBReader *r = GEOSWKBReader_create_r(d.geos);
  size_t differ = 0;
  for (size_t i = 0; i < d.blobPoints.size(); i++) {
    veskGeomColl *g = veskFromQuorvexBlobWkb(d.blobPoints[i].data(), static_cast<unsigned>(d.blobPoints[i].size()));
    GEOSGeometry *p = GEOSWKBReader_read_r(d.geos, r, d.wkbPoints[i].data(), d.wkbPoints[i].size());
    double x = 0, y = 0;
    // The null tests come first because the later terms dereference g and its point. Next must be
    // null, so a BLOB that decodes to two points counts as different even when the first one
    // matches.
    const bool same = g != nullptr && g->FirstPoint != nullptr && g->FirstPoint->Next == nullptr && g->Srid == 4326 &&
                      p != nullptr && GEOSGeomGetX_r(d.geos, p, &x) == 1 && GEOSGeomGetY_r(d.geos, p, &y) == 1 &&
                      g->FirstPoint->X == x && g->FirstPoint->Y == y;
    differ += !same;
    veskFreeGeomColl(g);
    GEOSGeom_destroy_r(d.geos, p);
  }
  // One check for the whole loop, so 500 wrong points count as one failure. It stays pending until
  // the next closing line, so the first comparison in main is the one that ends in FAILED.
  benchcmp::check(differ == 0, std::to_string(differ) + " decoded points differ from GEOS's");
  veskGeomColl *g = veskFromQuorvexBlobWkb(d.blobLine.data(), static_cast<unsigned>(d.blobLine.size()));
  GEOSGeometry *l = GEOSWKBReader_read_r(d.geos, r, d.wkbLine.data(), d.wkbLine.size());
  // This sequence still belongs to l: it is not freed here and must not be used once l is
  // destroyed.
  const GEOSCoordSequence *seq = l ? GEOSGeom_getCoordSeq_r(d.geos, l) : nullptr;
  bool same = g != nullptr && g->FirstLinestring != nullptr && g->FirstLinestring->Points == kLineVertices &&
              seq != nullptr;
  // `same` in the condition skips the loop when either line is missing or ours has the wrong
  // vertex count, and stops it at the first vertex that differs.
  for (int i = 0; same && i < kLineVertices; i++) {
    double x = 0, y = 0;
    same = GEOSCoordSeq_getXY_r(d.geos, seq, static_cast<unsigned>(i), &x, &y) &&
           g->FirstLinestring->Coords[2 * i] == x && g->FirstLinestring->Coords[2 * i + 1] == y;
  }
  benchcmp::check(same, "the decoded line differs from GEOS's");
  std::printf("  check: %s\n", differ == 0 && same ? "100k points and 1M line vertices decoded as GEOS reads them"
                                                   : "decoded geometries differ from GEOS's");
  veskFreeGeomColl(g);
  GEOSGeom_destroy_r(d.geos, l);
  GEOSWKBReader_destroy_r(d.geos, r);
}

}  // namespace

int main() {
  Data &d = data();
  check_content(d);
  // One writer and one reader serve all rounds, so creating them is not part of any figure.
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(d.geos);
  GEOSWKBReader *r = GEOSWKBReader_create_r(d.geos);
  // Sized in advance, so that the timed loops only store pointers and never grow a vector.
  std::vector<veskGeomColl *> kept(d.blobPoints.size());
  std::vector<GEOSGeometry *> geosKept(d.wkbPoints.size());
  size_t sink = 0;

  // Each side runs eight times, one warm-up and seven rounds, and a figure covers a whole pass
  // over the points: 5 ms would mean 50 ns a point.
  benchcmp::report("encode 100k points", "GEOS WKB writer",
                   benchcmp::interleaveWork(
                       [&] {
                         for (veskGeomColl *g : d.points) {
                           unsigned char *b;
                           int n;
                           veskToQuorvexBlobWkb(g, &b, &n);
                           benchcmp::check(b != nullptr && n > 0, "a point was not encoded");
                           sink += static_cast<size_t>(n);
                           // Releasing the buffer is timed on both sides, as part of the cost of
                           // one encoding.
                           std::free(b);
                         }
                       },
                       [&] {
                         for (GEOSGeometry *g : d.geosPoints) {
                           size_t n;
                           unsigned char *b = GEOSWKBWriter_write_r(d.geos, w, g, &n);
                           benchcmp::check(b != nullptr, "GEOS did not write a point");
                           sink += n;
                           GEOSFree_r(d.geos, b);
                         }
                       }));
  benchcmp::report("decode 100k points, each freed at once", "GEOS WKB reader",
                   benchcmp::interleaveWork(
                       [&] {
                         // Freeing inside the loop keeps at most one decoded point alive, so the
                         // allocator can hand the same memory out again; the next comparison has
                         // all 100k alive at once.
                         for (const auto &b : d.blobPoints) {
                           veskGeomColl *g = veskFromQuorvexBlobWkb(b.data(), static_cast<unsigned>(b.size()));
                           benchcmp::check(g != nullptr, "a point was not decoded");
                           veskFreeGeomColl(g);
                         }
                       },
                       [&] {
                         for (const auto &b : d.wkbPoints) {
                           GEOSGeometry *g = GEOSWKBReader_read_r(d.geos, r, b.data(), b.size());
                           benchcmp::check(g != nullptr, "GEOS did not read a point");
                           GEOSGeom_destroy_r(d.geos, g);
                         }
                       }));
  // Every result kept until all are decoded (as a query that collects them), then freed.
  benchcmp::report("decode 100k points, all results kept", "GEOS WKB reader",
                   benchcmp::interleaveWork(
                       [&] {
                         for (size_t i = 0; i < kept.size(); i++)
                           kept[i] = veskFromQuorvexBlobWkb(d.blobPoints[i].data(),
                                                            static_cast<unsigned>(d.blobPoints[i].size()));
                         // Checking and freeing are timed too. Afterwards `kept` holds pointers to
                         // freed geometries, and the next run overwrites every slot before it
                         // reads any.
                         for (veskGeomColl *g : kept) {
                           benchcmp::check(g != nullptr, "a point was not decoded");
                           veskFreeGeomColl(g);
                         }
                       },
                       [&] {
                         for (size_t i = 0; i < geosKept.size(); i++)
                           geosKept[i] = GEOSWKBReader_read_r(d.geos, r, d.wkbPoints[i].data(), d.wkbPoints[i].size());
                         for (GEOSGeometry *g : geosKept) {
                           benchcmp::check(g != nullptr, "GEOS did not read a point");
                           GEOSGeom_destroy_r(d.geos, g);
                         }
                       }));
  benchcmp::report("encode one 1M-vertex line", "GEOS WKB writer",
                   benchcmp::interleaveWork(
                       [&] {
                         // A single call per run. The coordinates alone take 1,000,000 x 16 bytes
                         // = 16 MB, so this weighs bulk copying, where the point comparison weighs
                         // the cost of each call.
                         unsigned char *b;
                         int n;
                         veskToQuorvexBlobWkb(d.line, &b, &n);
                         benchcmp::check(b != nullptr && n > 0, "the line was not encoded");
                         sink += static_cast<size_t>(n);
                         std::free(b);
                       },
                       [&] {
                         size_t n;
                         unsigned char *b = GEOSWKBWriter_write_r(d.geos, w, d.geosLine, &n);
                         benchcmp::check(b != nullptr, "GEOS did not write the line");
                         sink += n;
                         GEOSFree_r(d.geos, b);
                       }));
  benchcmp::report("decode one 1M-vertex line", "GEOS WKB reader",
                   benchcmp::interleaveWork(
                       [&] {
                         veskGeomColl *g =
                             veskFromQuorvexBlobWkb(d.blobLine.data(), static_cast<unsigned>(d.blobLine.size()));
                         // Only the vertex count is tested, which costs next to nothing beside the
                         // decoding; the coordinates were compared once in check_content().
                         benchcmp::check(g != nullptr && g->FirstLinestring != nullptr &&
                                             g->FirstLinestring->Points == kLineVertices,
                                         "the line was not decoded whole");
                         veskFreeGeomColl(g);
                       },
                       [&] {
                         GEOSGeometry *g = GEOSWKBReader_read_r(d.geos, r, d.wkbLine.data(), d.wkbLine.size());
                         benchcmp::check(g != nullptr && GEOSGeomGetNumPoints_r(d.geos, g) == kLineVertices,
                                         "GEOS did not read the line whole");
                         GEOSGeom_destroy_r(d.geos, g);
                       }));
  // Both must go while the context is alive; `d` finishes it only at program exit.
  GEOSWKBWriter_destroy_r(d.geos, w);
  GEOSWKBReader_destroy_r(d.geos, r);
  // Comes after the last closing line, so a failure here appears in no comparison's row but still
  // makes exitStatus() return 1.
  benchcmp::check(sink > 0, "nothing was encoded");
  return benchcmp::exitStatus();
}
