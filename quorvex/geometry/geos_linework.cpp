// Operations on linework through GEOS: offset curve and single-sided buffer of one open
// linestring, Hausdorff distance, snapping, line merging and unary union.
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

// One open linestring and nothing else; the declared type is set to LINESTRING so that the
// conversion builds a GEOS LineString even from a one-member collection.
GEOSGeometry *openLineToGeos(const GeosApi &api, veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  const quorvex::ElementCounts c = quorvex::countElements(geom);
  if (c.points > 0 || c.polygons > 0 || c.lines > 1) return nullptr;
  // The count test above lets zero linestrings through, hence the null check before the closed
  // test. A closed line is refused.
  if (geom->FirstLinestring != nullptr && veskIsClosed(geom->FirstLinestring)) return nullptr;
  // This writes to the caller's geometry and is not undone afterwards, which is why the parameter
  // is not const. It has to precede the conversion, which reads the type; input refused above
  // keeps its type.
  geom->DeclaredType = VESK_LINESTRING;
  return quorvex::toGeos(api, geom);
}

// GEOS's offset curve, linear in the vertices (the single-sided buffer is quadratic): the left
// side at +radius, the right side at -radius, both running the way the line runs. A negative
// radius gives no curve, as GEOS's single-sided form gives none; 0 gives the line itself.
veskGeomColl *offsetCurve(const GeosApi &api, veskGeomColl *geom, double radius, int points, int left) {
  quorvex::resetGeosMessages(api);
  // The test is negated so that NaN fails as well. A negative radius must not get further, because
  // the sign of width selects the side: left with -3 would otherwise ask for the right side.
  if (!(radius >= 0.0) || !quorvex::planeCoordinatesInGeosRange(geom)) return nullptr;
  GeosGeom g(api, openLineToGeos(api, geom));
  if (!g) return nullptr;
  const double width = left ? radius : -radius;
  // At radius 0 the line is cloned, not passed on, because g keeps ownership of its own geometry
  // and frees it at the reset below.
  GEOSGeometry *result = radius == 0.0 ? QV_GEOS(api, GEOSGeom_clone, g.get())
                                       : QV_GEOS(api, GEOSOffsetCurve, g.get(), width, points, GEOSBUF_JOIN_ROUND, 5.0);
  g.reset();
  // result is a raw pointer that nothing here destroys; it is handed over together with geom,
  // which supplies the dimension model and SRID of the output.
  return quorvex::geometryFromGeosResult(api, result, geom);
}

// Builds the area on one side of the line, where offsetCurve gives only the displaced line. It
// shares openLineToGeos, so it has the same demands on the input and the same effect on its
// declared type.
veskGeomColl *singleSidedBuffer(const GeosApi &api, veskGeomColl *geom, double radius, int points, int left) {
  quorvex::resetGeosMessages(api);
  if (!quorvex::planeCoordinatesInGeosRange(geom)) return nullptr;
  GeosGeom g(api, openLineToGeos(api, geom));
  if (!g) return nullptr;
  // The create call takes nothing besides the handle, so the choice between the reentrant and
  // plain forms is written out here.
  GEOSBufferParams *params = api.handle != nullptr ? GEOSBufferParams_create_r(api.handle) : GEOSBufferParams_create();
  if (params == nullptr) return nullptr;
  QV_GEOS(api, GEOSBufferParams_setJoinStyle, params, GEOSBUF_JOIN_ROUND);
  QV_GEOS(api, GEOSBufferParams_setMitreLimit, params, 5.0);
  // points is the number of segments per quarter circle: 8 draws a full round of 32 segments.
  // Larger values give smoother joins and more vertices.
  QV_GEOS(api, GEOSBufferParams_setQuadrantSegments, params, points);
  // Without this flag GEOS would buffer both sides of the line, and the sign of the width would no
  // longer select a side.
  QV_GEOS(api, GEOSBufferParams_setSingleSided, params, 1);
  GEOSGeometry *result = QV_GEOS(api, GEOSBufferWithParams, g.get(), params, left ? radius : -radius);
  // Freed whether or not the buffer succeeded. A return added between the creation and this line
  // would leak params.
  QV_GEOS(api, GEOSBufferParams_destroy, params);
  g.reset();
  return quorvex::geometryFromGeosResult(api, result, geom);
}

// Answers 1 and stores the distance, or answers 0 and leaves *out alone. The distance is how far
// the worst-placed vertex of either geometry lies from the other: for 0 0 to 10 0 against 0 3 to
// 10 3 it is 3.
int hausdorff(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2, double *out) {
  quorvex::resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr) return 0;
  // GEOS measures from the first vertex of every element: one without vertices has none.
  if (quorvex::hasEmptyElement(g1) || quorvex::hasEmptyElement(g2)) return 0;
  if (!quorvex::planeCoordinatesInGeosRange(g1) || !quorvex::planeCoordinatesInGeosRange(g2)) return 0;
  // A non-null refusal is the text explaining why the pair is not measured. It is stored after the
  // reset above, and the test comes before either geometry is converted.
  if (const char *refusal = quorvex::hausdorffRefusal(g1, g2)) {
    if (api.cache != nullptr)
      veskSetGeosAuxErrorMsg_r(api.cache, refusal);
    else
      veskSetGeosAuxErrorMsg(refusal);
    return 0;
  }
  GeosGeom a(api, quorvex::toGeos(api, g1));
  GeosGeom b(api, quorvex::toGeos(api, g2));
  if (!a || !b) return 0;
  double d = 0;
  const int ok = QV_GEOS(api, GEOSHausdorffDistance, a.get(), b.get(), &d);
  // GEOS writes into the local d, so a failed call cannot disturb the caller's value.
  if (ok == 1) *out = d;
  return ok == 1 ? 1 : 0;
}

// The roles are not symmetric: vertices of geom move onto reference, and the result takes its
// dimension model and SRID from geom. No toxicity test is made here, unlike in checkedUnary.
veskGeomColl *snap(const GeosApi &api, const veskGeomColl *geom, const veskGeomColl *reference, double tolerance) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || reference == nullptr) return nullptr;
  GeosGeom a(api, quorvex::toGeos(api, geom));
  GeosGeom b(api, quorvex::toGeos(api, reference));
  if (!a || !b) return nullptr;
  GEOSGeometry *result = QV_GEOS(api, GEOSSnap, a.get(), b.get(), tolerance);
  // Both inputs can go before the conversion, since the snapped geometry is a separate one.
  a.reset();
  b.reset();
  return quorvex::geometryFromGeosResult(api, result, geom);
}

// Shared frame for operations on one geometry: reset, refuse, convert, run, convert back. op only
// borrows its argument, which g frees right afterwards, so it must return a new geometry or null
// and never the argument itself.
template <typename Op>
veskGeomColl *checkedUnary(const GeosApi &api, const veskGeomColl *geom, Op op) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || quorvex::geomIsToxic(api, geom)) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  GEOSGeometry *result = op(g.get());
  g.reset();
  return quorvex::geometryFromGeosResult(api, result, geom);
}

// Joins lines end to end where exactly two meet: 0 0 to 1 0 and 1 0 to 2 0 become one line from 0
// 0 to 2 0. Where three or more meet, they stay apart.
veskGeomColl *lineMerge(const GeosApi &api, const veskGeomColl *geom) {
  return checkedUnary(api, geom, [&](const GEOSGeometry *g) { return QV_GEOS(api, GEOSLineMerge, g); });
}

// Merges the elements of one geometry with each other. Lines are also split where they cross, so
// two lines forming an X come back as four.
veskGeomColl *unaryUnion(const GeosApi &api, const veskGeomColl *geom) {
  return checkedUnary(api, geom, [&](const GEOSGeometry *g) { return QV_GEOS(api, GEOSUnaryUnion, g); });
}

}  // namespace

extern "C" {

veskGeomColl *veskOffsetCurve(veskGeomColl *geom, double radius, int points, int left_side) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return offsetCurve(quorvex::plainGeosApi(), geom, radius, points, left_side);
  });
}

veskGeomColl *veskOffsetCurve_r(const ConnectionCache *cache, veskGeomColl *geom, double radius, int points,
                                int left_side) {
  GeosApi api;
  // A cache that yields no GEOS context ends the call here, before anything could touch a message
  // slot or the geometry's declared type.
  if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr;
  return quorvex::guardedCall<veskGeomColl *>(nullptr,
                                              [&] { return offsetCurve(api, geom, radius, points, left_side); });
}

veskGeomColl *veskSingleSidedBuffer(veskGeomColl *geom, double radius, int points, int left_side) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return singleSidedBuffer(quorvex::plainGeosApi(), geom, radius, points, left_side);
  });
}

veskGeomColl *veskSingleSidedBuffer_r(const ConnectionCache *cache, veskGeomColl *geom, double radius, int points,
                                      int left_side) {
  GeosApi api;
  if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr;
  return quorvex::guardedCall<veskGeomColl *>(nullptr,
                                              [&] { return singleSidedBuffer(api, geom, radius, points, left_side); });
}

int veskHausdorffDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance) {
  return quorvex::guardedCall(0, [&] { return hausdorff(quorvex::plainGeosApi(), g1, g2, distance); });
}

int veskHausdorffDistance_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2,
                            double *distance) {
  // An unusable cache gives 0, the same answer as a failed measurement, so the caller cannot tell
  // the two apart by the result.
  return quorvex::reentrantCall(cache, 0, [&](const GeosApi &api) { return hausdorff(api, g1, g2, distance); });
}

veskGeomColl *veskSnap(const veskGeomColl *geom, const veskGeomColl *reference, double tolerance) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return snap(quorvex::plainGeosApi(), geom, reference, tolerance);
  });
}

veskGeomColl *veskSnap_r(const ConnectionCache *cache, const veskGeomColl *geom, const veskGeomColl *reference,
                         double tolerance) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return snap(api, geom, reference, tolerance);
  });
}

veskGeomColl *veskLineMerge(const veskGeomColl *geom) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return lineMerge(quorvex::plainGeosApi(), geom); });
}

veskGeomColl *veskLineMerge_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr,
                                                [&](const GeosApi &api) { return lineMerge(api, geom); });
}

veskGeomColl *veskUnaryUnion(const veskGeomColl *geom) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return unaryUnion(quorvex::plainGeosApi(), geom); });
}

veskGeomColl *veskUnaryUnion_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr,
                                                [&](const GeosApi &api) { return unaryUnion(api, geom); });
}

}  // extern "C"
