// Overlays and constructive operations through GEOS: each converts its inputs, calls one
// GEOS function and brings the result back in the first input's model and SRID.
#include <cmath>

#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

// Takes every operation through one sequence: clear the message slots, turn away unusable input,
// convert, call GEOS, drop the converted inputs and read the result back. unaryOp and binaryOp
// hold that sequence and receive the GEOS call as a lambda, while pointOp builds on unaryOp to
// copy out one coordinate pair. Public functions come in pairs that differ only in the GeosApi
// they build, one for the process-wide context and one for a connection's. An allocation failure
// in our own code ends as NULL or 0.
enum class Check { None, MbrIntersects, PolygonsOnly };

// GEOS's constructions have no answer for an X or Y that is not finite (some crash on one,
// some never end), nor for coordinates whose differences underflow.
bool planeCoordinatesFinite(const veskGeomColl *geom) { return quorvex::planeCoordinatesInGeosRange(geom); }

// op has to create its result through the same api, because geometryFromGeosResult destroys it
// there.
template <typename Op>
veskGeomColl *unaryOp(const GeosApi &api, const veskGeomColl *geom, Check check, Op op) {
  // Comes before geomIsToxic, which leaves its diagnosis in the auxiliary slot; a reset after it
  // could erase that.
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || quorvex::geomIsToxic(api, geom) || !planeCoordinatesFinite(geom)) return nullptr;
  if (check == Check::PolygonsOnly) {
    const quorvex::ElementCounts c = quorvex::countElements(geom);
    // Two polygons pass, two polygons and a point do not, and neither does a geometry with no
    // elements.
    if (c.points > 0 || c.lines > 0 || c.polygons == 0) return nullptr;
  }
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  GEOSGeometry *result = op(g.get());
  // The converted input is released before the result is copied, so both need not be held in
  // memory at once. The destructor then finds NULL and does nothing.
  g.reset();
  return quorvex::geometryFromGeosResult(api, result, geom);
}

template <typename Op>
veskGeomColl *binaryOp(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2, Check check, Op op) {
  quorvex::resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr) return nullptr;
  if (quorvex::geomIsToxic(api, g1) || quorvex::geomIsToxic(api, g2)) return nullptr;
  if (!planeCoordinatesFinite(g1) || !planeCoordinatesFinite(g2)) return nullptr;
  // Disjoint rectangles give NULL, not an empty geometry: 0..1 by 0..1 against 5..6 by 5..6 stops
  // here, before any conversion.
  if (check == Check::MbrIntersects && !quorvex::mbrIntersectsPretest(g1, g2)) return nullptr;
  GeosGeom a(api, quorvex::toGeos(api, g1));
  GeosGeom b(api, quorvex::toGeos(api, g2));
  // If only one conversion succeeded, its owner destroys it on this return.
  if (!a || !b) return nullptr;
  GEOSGeometry *result = op(a.get(), b.get());
  a.reset();
  b.reset();
  // Model and SRID come from g1, so swapping the operands can change the output even where the
  // operation itself is symmetric.
  return quorvex::geometryFromGeosResult(api, result, g1);
}

// A union keeps the first input's multi type where GEOS gives back its single type.
veskGeomColl *unionOf(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  // No rectangle test here, since disjoint inputs still have a union.
  veskGeomColl *out = binaryOp(api, g1, g2, Check::None, [&](const GEOSGeometry *a, const GEOSGeometry *b) {
    return QV_GEOS(api, GEOSUnion, a, b);
  });
  if (out == nullptr) return nullptr;
  const int single = out->DeclaredType;
  // Relies on each multi type's code being its single type's plus 3. Two touching members of a
  // MULTIPOLYGON g1 that merge into one POLYGON are declared MULTIPOLYGON again; g2's declared
  // type plays no part.
  if ((single == VESK_POINT || single == VESK_LINESTRING || single == VESK_POLYGON) && g1->DeclaredType == single + 3)
    out->DeclaredType = single + 3;
  return out;
}

// The first point of a one-point result (GEOS's empty point answers 0).
template <typename Op>
int pointOp(const GeosApi &api, const veskGeomColl *geom, double *x, double *y, Op op) {
  veskGeomColl *p = unaryOp(api, geom, Check::None, op);
  if (p == nullptr) return 0;
  // An empty result has no first point, so the caller gets 0 and x and y stay as they were.
  const int ok = p->FirstPoint != nullptr ? 1 : 0;
  if (ok) {
    *x = p->FirstPoint->X;
    *y = p->FirstPoint->Y;
  }
  veskFreeGeomColl(p);
  return ok;
}

veskGeomColl *guarded(veskGeomColl *(*f)(const GeosApi &, const veskGeomColl *, const veskGeomColl *),
                      const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  // The return type is spelled out because a bare nullptr would be deduced as std::nullptr_t.
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return f(api, g1, g2); });
}

veskGeomColl *intersectionOf(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  return binaryOp(api, g1, g2, Check::MbrIntersects,
                  [&](const GEOSGeometry *a, const GEOSGeometry *b) { return QV_GEOS(api, GEOSIntersection, a, b); });
}

veskGeomColl *differenceOf(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  // Operand order matters: this is g1 without g2. Disjoint inputs leave g1 whole, so they must not
  // be rejected early.
  return binaryOp(api, g1, g2, Check::None,
                  [&](const GEOSGeometry *a, const GEOSGeometry *b) { return QV_GEOS(api, GEOSDifference, a, b); });
}

veskGeomColl *symDifferenceOf(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  return binaryOp(api, g1, g2, Check::None,
                  [&](const GEOSGeometry *a, const GEOSGeometry *b) { return QV_GEOS(api, GEOSSymDifference, a, b); });
}

}  // namespace

// The plain form and the reentrant form of a binary operation.
#define QV_BINARY(name, impl) \
  veskGeomColl *name(const veskGeomColl *g1, const veskGeomColl *g2) { \
    return guarded(impl, quorvex::plainGeosApi(), g1, g2); \
  } \
  veskGeomColl *name##_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2) { \
    GeosApi api; \
    if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr; \
    return guarded(impl, api, g1, g2); \
  }

// The plain and reentrant forms of a one-geometry operation; `call` sees `api` and `g`.
#define QV_UNARY(name, check, params, args, call) \
  namespace { \
  veskGeomColl *name##Impl(const GeosApi &api, const veskGeomColl *geom params) { \
    return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { \
      return unaryOp(api, geom, check, [&](const GEOSGeometry *g) { return call; }); \
    }); \
  } \
  } \
  extern "C" veskGeomColl *name(const veskGeomColl *geom params) { \
    return name##Impl(quorvex::plainGeosApi(), geom args); \
  } \
  extern "C" veskGeomColl *name##_r(const ConnectionCache *cache, const veskGeomColl *geom params) { \
    GeosApi api; \
    if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr; \
    return name##Impl(api, geom args); \
  }

extern "C" {
// QV_BINARY puts no linkage on what it defines, so it is used inside this block; QV_UNARY writes
// its own extern "C".
QV_BINARY(veskGeometryIntersection, intersectionOf)
QV_BINARY(veskGeometryUnion, unionOf)
QV_BINARY(veskGeometryDifference, differenceOf)
QV_BINARY(veskGeometrySymDifference, symDifferenceOf)
}

#define QV_NONE
// The leading comma lets the list follow geom directly: QV_PARAMS(double tolerance) makes "geom,
// double tolerance", and QV_NONE leaves no stray comma. The parentheses also keep a list with
// commas together as one macro argument.
#define QV_PARAMS(...) , __VA_ARGS__
// Names must match those in QV_PARAMS and keep their order, as they are forwarded by position.
#define QV_ARGS(...) , __VA_ARGS__
QV_UNARY(veskUnionCascaded, Check::PolygonsOnly, QV_NONE, QV_NONE, QV_GEOS(api, GEOSUnionCascaded, g))
QV_UNARY(veskBoundary, Check::None, QV_NONE, QV_NONE, QV_GEOS(api, GEOSBoundary, g))
QV_UNARY(veskConvexHull, Check::None, QV_NONE, QV_NONE, QV_GEOS(api, GEOSConvexHull, g))
QV_UNARY(veskGeomCollSimplify, Check::None, QV_PARAMS(double tolerance), QV_ARGS(tolerance),
         QV_GEOS(api, GEOSSimplify, g, tolerance))
QV_UNARY(veskGeomCollSimplifyPreserveTopology, Check::None, QV_PARAMS(double tolerance), QV_ARGS(tolerance),
         QV_GEOS(api, GEOSTopologyPreserveSimplify, g, tolerance))
QV_UNARY(veskGeomCollBuffer, Check::None, QV_PARAMS(double radius, int points), QV_ARGS(radius, points),
         QV_GEOS(api, GEOSBuffer, g, radius, points))

namespace {

int centroidOf(const GeosApi &api, const veskGeomColl *geom, double *x, double *y) {
  return quorvex::guardedCall(0, [&] {
    return pointOp(api, geom, x, y, [&](const GEOSGeometry *g) { return QV_GEOS(api, GEOSGetCentroid, g); });
  });
}

// Unlike the centroid, which can fall outside a C-shaped polygon, this point lies on the geometry.
int pointOnSurfaceOf(const GeosApi &api, const veskGeomColl *geom, double *x, double *y) {
  return quorvex::guardedCall(0, [&] {
    return pointOp(api, geom, x, y, [&](const GEOSGeometry *g) { return QV_GEOS(api, GEOSPointOnSurface, g); });
  });
}

}  // namespace

extern "C" {

int veskGeomCollCentroid(const veskGeomColl *geom, double *x, double *y) {
  return centroidOf(quorvex::plainGeosApi(), geom, x, y);
}

int veskGeomCollCentroid_r(const ConnectionCache *cache, const veskGeomColl *geom, double *x, double *y) {
  GeosApi api;
  // A connection without a GEOS context answers 0, the same as a geometry without a centroid.
  if (!quorvex::reentrantGeosApi(cache, &api)) return 0;
  return centroidOf(api, geom, x, y);
}

int veskGetPointOnSurface(const veskGeomColl *geom, double *x, double *y) {
  return pointOnSurfaceOf(quorvex::plainGeosApi(), geom, x, y);
}

int veskGetPointOnSurface_r(const ConnectionCache *cache, const veskGeomColl *geom, double *x, double *y) {
  GeosApi api;
  if (!quorvex::reentrantGeosApi(cache, &api)) return 0;
  return pointOnSurfaceOf(api, geom, x, y);
}

}  // extern "C"
