// Fuzzes what the binary decoders let through: each input is read by every geometry decoder
// (internal BLOB, WKB, hexadecimal EWKB as text and as the bytes a text encodes, FGF,
// GeoPackage binary) and every geometry that decodes is handed to the operations that take
// stored geometries: the GEOS predicates and overlays, the measures, shared paths, Hausdorff,
// the distances and 3D distances through liblwgeom, the constructive operations and the text
// writers, alone, with itself and with a fixed partner. A decoder that lets through an element
// the operations cannot take shows up as a sanitizer report here.
//
// Work per input is bounded: inputs above 64 KB are skipped, and each operation is run only on
// geometries whose vertex count is within that operation's cap (the quadratic ones get a small
// one), so that a short run covers many inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/runtime/message_log.h"
#include "quorvex/runtime/runtime.h"

namespace {

constexpr size_t kMaxInput = 1u << 16;
constexpr long kCheapCap = 2000;  // linear or n log n operations
constexpr long kCostlyCap = 200;  // operations that compare every segment with every other

long vertexCount(const veskGeomColl *g) {
  long n = 0;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) n++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) n += l->Points;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    n += pg->Exterior != nullptr ? pg->Exterior->Points : 0;
    for (int i = 0; i < pg->NumInteriors; i++) n += pg->Interiors[i].Points;
  }
  return n;
}

// A polygon with a hole and a line beside it, XYZ: the partner of every two-geometry operation.
veskGeomColl *makePartner() {
  veskGeomColl *g = veskAllocGeomCollXYZ();
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 1);
  const double ext[] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, ext[2 * i], ext[2 * i + 1], 1, 0);
  veskRing *hole = veskAddInteriorRing(p, 0, 4);
  const double in[] = {2, 2, 3, 2, 3, 3, 2, 2};
  for (int i = 0; i < 4; i++) veskRingSetPoint(hole, i, in[2 * i], in[2 * i + 1], 2, 0);
  veskLinestring *l = veskAddLinestringToGeomColl(g, 3);
  veskLineSetPoint(l, 0, -5, 5, 0, 0);
  veskLineSetPoint(l, 1, 5, 5, 3, 0);
  veskLineSetPoint(l, 2, 15, 6, 0, 0);
  return g;
}

void drop(veskGeomColl *g) { veskFreeGeomColl(g); }

void writeTexts(veskGeomColl *g) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskOutWkt(&b, g);
  veskOutWktStrict(&b, g, 7);
  veskToEWKT(&b, g);
  veskOutSvg(&b, g, 0, 6);
  veskOutSvg(&b, g, 1, 3);
  veskOutGml(&b, 2, 6, g);
  veskOutGml(&b, 3, 6, g);
  veskOutBareKml(&b, g, 6);
  veskOutGeoJSON(&b, g, 6, 5);
  veskOutBufferReset(&b);
}

void unaryOps(veskGeomColl *g) {
  const long n = vertexCount(g);
  writeTexts(g);
  if (n > kCheapCap) return;
  double d, x, y;
  veskGeomCollLength(g, &d);
  veskGeomCollLengthOrPerimeter(g, 1, &d);
  veskGeomCollArea(g, &d);
  veskGeomCollCentroid(g, &x, &y);
  veskGetPointOnSurface(g, &x, &y);
  veskIsSimple(g);
  veskIsValid(g);
  std::free(veskIsValidReason(g));
  drop(veskBoundary(g));
  drop(veskConvexHull(g));
  drop(veskGeomCollSimplify(g, 0.5));
  drop(veskGeomCollSimplifyPreserveTopology(g, 0.5));
  drop(veskLineMerge(g));
  drop(veskMakeValid(g));
  std::free(veskAsX3D(g, "", 6, 0, ""));
  if (n > kCostlyCap) return;
  drop(veskGeomCollBuffer(g, 1.0, 4));
  drop(veskUnaryUnion(g));
  drop(veskPolygonize(g, 0));
  drop(veskDelaunayTriangulation(g, 0, 0));
  drop(veskConcaveHull(g, 3, 0, 0));
  drop(veskNodeLines(g));
  drop(veskOffsetCurve(g, 1.0, 4, 1));  // may set g's declared type
}

void binaryOps(const veskGeomColl *a, const veskGeomColl *b) {
  const long n = vertexCount(a) + vertexCount(b);
  if (n > kCheapCap) return;
  veskGeomCollEquals(a, b);
  veskGeomCollIntersects(a, b);
  veskGeomCollDisjoint(a, b);
  veskGeomCollOverlaps(a, b);
  veskGeomCollCrosses(a, b);
  veskGeomCollTouches(a, b);
  veskGeomCollWithin(a, b);
  veskGeomCollContains(a, b);
  veskGeomCollCovers(a, b);
  veskGeomCollCoveredBy(a, b);
  veskGeomCollRelate(a, b, "T*F**F***");
  double d;
  veskGeomCollDistance(a, b, &d);
  if (n > kCostlyCap) return;
  drop(veskGeometryIntersection(a, b));
  drop(veskGeometryUnion(a, b));
  drop(veskGeometryDifference(a, b));
  drop(veskGeometrySymDifference(a, b));
  drop(veskSharedPaths(a, b));
  drop(veskShortestLine(a, b));
  drop(veskSnap(a, b, 0.5));
  veskHausdorffDistance(a, b, &d);
  vesk3DDistance(a, b, &d);
  veskMaxDistance(a, b, &d);
  vesk3DMaxDistance(a, b, &d);
}

void exercise(veskGeomColl *g) {
  if (g == nullptr) return;
  static veskGeomColl *partner = makePartner();
  binaryOps(g, g);
  binaryOps(g, partner);
  binaryOps(partner, g);
  unaryOps(g);
  drop(g);
}

void quiet(void *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // GEOS and liblwgeom notices about odd input would flood the run; the sanitizers' and
  // libFuzzer's own reports keep standard error.
  quorvex_set_message_handler(quiet, nullptr);
  quorvex_initialize();
  veskInitLwGeomHandlers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  // Each decoder reads a block of exactly the input's size, so that an over-read is seen.
  const auto n = static_cast<unsigned>(size);
  exercise(veskFromQuorvexBlobWkb(data, n));
  exercise(veskFromWkb(data, n));
  exercise(veskFromFgf(data, n));
  exercise(veskFromGeoPackageGeometryBlob(data, static_cast<int>(size)));
  const std::string text(reinterpret_cast<const char *>(data), size);
  exercise(veskFromEWKB(text.c_str()));
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; i++) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  exercise(veskFromEWKB(hex.c_str()));
  return 0;
}
