// Planar length, perimeter, area and distance through GEOS.
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

// One geometry measured by `measure` (GEOS's 1 on success); the value is stored only then.
template <typename Measure>
int measureOne(const GeosApi &api, const veskGeomColl *geom, double *out, int mode, bool emptySelectionIsZero,
               Measure measure) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || quorvex::geomIsToxic(api, geom)) return 0;
  // Refused input has no measure; only a selection without elements of its kind measures 0.
  if (quorvex::geosRefuses(geom)) return 0;
  // The refusal test has to come before this conversion. From here on a null g may be read as an
  // empty selection, so refused input would otherwise be reported as a valid measure of 0.
  GeosGeom g(api, quorvex::toGeos(api, geom, mode));
  if (!g) {
    // Callers that convert all elements pass false, so having nothing to measure is a failure for
    // them; the selecting caller passes true.
    if (!emptySelectionIsZero) return 0;
    *out = 0.0;
    return 1;
  }
  double value = 0.0;
  const int ok = measure(g.get(), &value);
  if (ok == 1) *out = value;
  return ok;
}

// Polygons count with their rings: a line of length 3 beside a unit square gives 3 + 4 = 7.
int length(const GeosApi &api, const veskGeomColl *geom, double *out) {
  return measureOne(api, geom, out, VESK_GEOS_ALL, false,
                    [&](const GEOSGeometry *g, double *v) { return QV_GEOS(api, GEOSLength, g, v); });
}

// Measures one kind of element and ignores the rest. For a line of length 3 beside a unit square,
// perimeter 0 gives 3 and any other value gives 4. With no element of the chosen kind the answer
// is 1 with the value 0.
int lengthOrPerimeter(const GeosApi &api, const veskGeomColl *geom, int perimeter, double *out) {
  const int mode = perimeter ? VESK_GEOS_POLYGONS : VESK_GEOS_LINESTRINGS;
  return measureOne(api, geom, out, mode, true,
                    [&](const GEOSGeometry *g, double *v) { return QV_GEOS(api, GEOSLength, g, v); });
}

// Holes are subtracted, and points and lines add nothing, so a lone linestring succeeds with area
// 0.
int area(const GeosApi &api, const veskGeomColl *geom, double *out) {
  return measureOne(api, geom, out, VESK_GEOS_ALL, false,
                    [&](const GEOSGeometry *g, double *v) { return QV_GEOS(api, GEOSArea, g, v); });
}

// The shortest gap between the two geometries: 5 for the points 0 0 and 3 4, and 0 when they touch
// or overlap. Every refusal answers 0 without storing anything, so the caller must check the
// return value and not the distance.
int distance(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2, double *out) {
  quorvex::resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr) return 0;
  if (quorvex::geomIsToxic(api, g1) || quorvex::geomIsToxic(api, g2)) return 0;
  if (quorvex::geosRefuses(g1) || quorvex::geosRefuses(g2)) return 0;
  // GEOS's distance walks into a null facet when a coordinate is NaN: no distance then.
  if (!quorvex::geometryIsFinite(g1) || !quorvex::geometryIsFinite(g2)) return 0;
  GeosGeom a(api, quorvex::toGeos(api, g1));
  GeosGeom b(api, quorvex::toGeos(api, g2));
  if (!a || !b) return 0;
  double value = 0.0;
  const int ok = QV_GEOS(api, GEOSDistance, a.get(), b.get(), &value);
  if (ok == 1) *out = value;
  return ok;
}

}  // namespace

extern "C" {

int veskGeomCollLength(const veskGeomColl *geom, double *out) {
  return quorvex::guardedCall(0, [&] { return length(quorvex::plainGeosApi(), geom, out); });
}

int veskGeomCollLength_r(const ConnectionCache *cache, const veskGeomColl *geom, double *out) {
  GeosApi api;
  // -1 sets an unusable cache apart from the 0 that stands for refused input or a GEOS failure.
  // Callers should therefore compare with 1, since -1 also counts as true in a plain test.
  if (!quorvex::reentrantGeosApi(cache, &api)) return -1;
  return quorvex::guardedCall(0, [&] { return length(api, geom, out); });
}

int veskGeomCollLengthOrPerimeter(const veskGeomColl *geom, int perimeter, double *out) {
  return quorvex::guardedCall(0, [&] { return lengthOrPerimeter(quorvex::plainGeosApi(), geom, perimeter, out); });
}

int veskGeomCollLengthOrPerimeter_r(const ConnectionCache *cache, const veskGeomColl *geom, int perimeter,
                                    double *out) {
  GeosApi api;
  if (!quorvex::reentrantGeosApi(cache, &api)) return -1;
  return quorvex::guardedCall(0, [&] { return lengthOrPerimeter(api, geom, perimeter, out); });
}

int veskGeomCollArea(const veskGeomColl *geom, double *out) {
  return quorvex::guardedCall(0, [&] { return area(quorvex::plainGeosApi(), geom, out); });
}

int veskGeomCollArea_r(const ConnectionCache *cache, const veskGeomColl *geom, double *out) {
  GeosApi api;
  if (!quorvex::reentrantGeosApi(cache, &api)) return -1;
  return quorvex::guardedCall(0, [&] { return area(api, geom, out); });
}

int veskGeomCollDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *out) {
  return quorvex::guardedCall(0, [&] { return distance(quorvex::plainGeosApi(), g1, g2, out); });
}

int veskGeomCollDistance_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2, double *out) {
  GeosApi api;
  // As with the other measures, this returns before the message slots are reset, so an earlier
  // message is still there after a -1.
  if (!quorvex::reentrantGeosApi(cache, &api)) return -1;
  return quorvex::guardedCall(0, [&] { return distance(api, g1, g2, out); });
}

}  // extern "C"
