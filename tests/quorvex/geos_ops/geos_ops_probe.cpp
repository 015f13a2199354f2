// Reads one request per line from standard input and answers it on standard output, for
// the check against shapely. Geometries travel as hexadecimal WKB, numbers in shortest
// round-trip form. Requests:
//   pred A B PATTERN  the ten predicates, relate with PATTERN, then the nine prepared forms
//                     on a connection cache that lives for the whole run
//   meas A B          length, lines-only, perimeter, area, distance (or "x" for a failure)
//   valid A           validity, simplicity, then the reason text
//   ovl A B           intersection, union, difference, symmetric difference, convex hull of
//                     A, buffer of A (radius 1.5, 8 segments), as WKB or "-" for NULL
//   shape A           boundary, simplified (tolerance 1), simplified keeping topology,
//                     then the centroid's X and Y (or "x" twice)
//   line A B          Hausdorff distance, unary union of A, line merge of A, A snapped to B
//                     (tolerance 1), left and right single-sided buffers of A (radius 2)
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/runtime/runtime.h"

namespace {

struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

struct Decoded {
  Coll geom;
  std::vector<unsigned char> blob;  // the internal BLOB, as the SQL layer would hold it
};

Decoded decode(const std::string &hex) {
  Decoded d;
  int n = 0;
  unsigned char *bytes = veskParseHexEWKB(hex.c_str(), &n);
  if (bytes == nullptr) return d;
  d.geom.reset(veskFromWkb(bytes, static_cast<unsigned>(n)));
  std::free(bytes);
  if (d.geom == nullptr) return d;
  veskMbrGeometry(d.geom.get());
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(d.geom.get(), &blob, &size);
  if (blob != nullptr) d.blob.assign(blob, blob + size);
  std::free(blob);
  return d;
}

std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string wkbOf(veskGeomColl *g) {
  if (g == nullptr) return "-";
  Coll owner(g);
  if (g->FirstPoint == nullptr && g->FirstLinestring == nullptr && g->FirstPolygon == nullptr) return "E";
  char *hex = veskToHexWkb(g);
  std::string s = hex != nullptr ? hex : "-";
  std::free(hex);
  return s;
}

using Prepared = int (*)(const ConnectionCache *, const veskGeomColl *, const unsigned char *, int,
                         const veskGeomColl *, const unsigned char *, int);

}  // namespace

int main() {
  quorvex_initialize();
  ConnectionCache *cache = quorvex_alloc_connection();
  if (cache == nullptr) return 2;
  using Pred = int (*)(const veskGeomColl *, const veskGeomColl *);
  const Pred preds[] = {veskGeomCollEquals,  veskGeomCollIntersects, veskGeomCollDisjoint, veskGeomCollOverlaps,
                        veskGeomCollCrosses, veskGeomCollTouches,    veskGeomCollWithin,   veskGeomCollContains,
                        veskGeomCollCovers,  veskGeomCollCoveredBy};
  const Prepared prepared[] = {veskGeomCollPreparedIntersects, veskGeomCollPreparedDisjoint,
                               veskGeomCollPreparedOverlaps,   veskGeomCollPreparedCrosses,
                               veskGeomCollPreparedTouches,    veskGeomCollPreparedWithin,
                               veskGeomCollPreparedContains,   veskGeomCollPreparedCovers,
                               veskGeomCollPreparedCoveredBy};
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op, ha, hb, pattern;
    in >> op >> ha;
    if (op != "valid" && op != "shape") in >> hb;
    if (op == "pred") in >> pattern;
    Decoded a = decode(ha);
    Decoded b = hb.empty() ? Decoded{} : decode(hb);
    std::string out;
    if (op == "pred") {
      for (Pred p : preds) out += std::to_string(p(a.geom.get(), b.geom.get())) + " ";
      out += std::to_string(veskGeomCollRelate_r(cache, a.geom.get(), b.geom.get(), pattern.c_str()));
      for (Prepared p : prepared)
        out += " " + std::to_string(p(cache, a.geom.get(), a.blob.data(), static_cast<int>(a.blob.size()), b.geom.get(),
                                      b.blob.data(), static_cast<int>(b.blob.size())));
    } else if (op == "meas") {
      double v = 0;
      auto put = [&](int ok) { out += (ok == 1 ? num(v) : std::string("x")) + " "; };
      put(veskGeomCollLength(a.geom.get(), &v));
      put(veskGeomCollLengthOrPerimeter_r(cache, a.geom.get(), 0, &v));
      put(veskGeomCollLengthOrPerimeter(a.geom.get(), 1, &v));
      put(veskGeomCollArea_r(cache, a.geom.get(), &v));
      put(veskGeomCollDistance(a.geom.get(), b.geom.get(), &v));
    } else if (op == "valid") {
      out += std::to_string(veskIsValid_r(cache, a.geom.get())) + " ";
      out += std::to_string(veskIsSimple(a.geom.get())) + " ";
      char *reason = veskIsValidReason(a.geom.get());
      out += reason != nullptr ? reason : "-";
      std::free(reason);
    } else if (op == "ovl") {
      out += wkbOf(veskGeometryIntersection(a.geom.get(), b.geom.get())) + " ";
      out += wkbOf(veskGeometryUnion_r(cache, a.geom.get(), b.geom.get())) + " ";
      out += wkbOf(veskGeometryDifference(a.geom.get(), b.geom.get())) + " ";
      out += wkbOf(veskGeometrySymDifference_r(cache, a.geom.get(), b.geom.get())) + " ";
      out += wkbOf(veskConvexHull(a.geom.get())) + " ";
      out += wkbOf(veskGeomCollBuffer_r(cache, a.geom.get(), 1.5, 8));
    } else if (op == "shape") {
      out += wkbOf(veskBoundary(a.geom.get())) + " ";
      out += wkbOf(veskGeomCollSimplify_r(cache, a.geom.get(), 1.0)) + " ";
      out += wkbOf(veskGeomCollSimplifyPreserveTopology(a.geom.get(), 1.0)) + " ";
      double x = 0, y = 0;
      if (veskGeomCollCentroid_r(cache, a.geom.get(), &x, &y) == 1)
        out += num(x) + " " + num(y);
      else
        out += "x x";
    } else if (op == "line") {
      double v = 0;
      out += (veskHausdorffDistance_r(cache, a.geom.get(), b.geom.get(), &v) == 1 ? num(v) : std::string("x")) + " ";
      out += wkbOf(veskUnaryUnion(a.geom.get())) + " ";
      out += wkbOf(veskLineMerge_r(cache, a.geom.get())) + " ";
      out += wkbOf(veskSnap(a.geom.get(), b.geom.get(), 1.0)) + " ";
      out += wkbOf(veskSingleSidedBuffer_r(cache, a.geom.get(), 2, 16, 1)) + " ";
      out += wkbOf(veskSingleSidedBuffer(a.geom.get(), 2, 16, 0));
    } else {
      out = "?";
    }
    std::cout << out << "\n";
  }
  quorvex_cleanup_ex(cache);
  return 0;
}
