// The plumbing every GEOS-backed operation shares: the choice between GEOS's plain API on
// the process-wide context and the reentrant API on a connection's context, the message
// slots and toxicity check that go with that choice, and owners that destroy GEOS objects
// on the context that made them. C++ only; not part of the public interface.
#ifndef QUORVEX_GEOMETRY_GEOS_OPS_INTERNAL_H
#define QUORVEX_GEOMETRY_GEOS_OPS_INTERNAL_H

#include <geos_c.h>

#include <new>

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/geos_bridge.h"
#include "quorvex/runtime/connection_cache.h"

namespace quorvex {

// Which GEOS API an operation runs on: a NULL handle means the plain functions on the
// process-wide context (and the process-wide message slots), otherwise the _r functions on
// the connection's handle (and the connection's slots).
struct GeosApi {
  const ConnectionCache *cache = nullptr;
  GEOSContextHandle_t handle = nullptr;
};

// Calls GEOS function fn through the API chosen in `api`.
#define QV_GEOS(api, fn, ...) ((api).handle != nullptr ? fn##_r((api).handle, __VA_ARGS__) : fn(__VA_ARGS__))

// The plain API; makes sure the process-wide context exists, since the plain functions
// cannot run without it.
GeosApi plainGeosApi();
// The connection's API when the cache is valid and holds a GEOS context.
bool reentrantGeosApi(const ConnectionCache *cache, GeosApi *api);

// Empties the message slots of the form in use.
void resetGeosMessages(const GeosApi &api);
// The toxicity check of the form in use (its diagnosis goes to that form's auxiliary slot).
bool geomIsToxic(const GeosApi &api, const veskGeomColl *geom);
// A geometry the conversion to GEOS refuses (geosTakesCoordinates in work_bounds.h): the
// predicates reject it with -1 and the measures with no value, as they reject toxic input,
// before any pre-test could answer for it.
bool geosRefuses(const veskGeomColl *geom);

// The converters behind the public conversions (the cache only routes the open-ring
// diagnosis; a NULL handle selects the plain API).
GEOSGeometry *convertToGeos(const ConnectionCache *cache, GEOSContextHandle_t handle, const veskGeomColl *geom,
                            int mode);
veskGeomColl *convertFromGeos(GEOSContextHandle_t handle, const GEOSGeometry *geos, int model);

inline GEOSGeometry *toGeos(const GeosApi &api, const veskGeomColl *geom, int mode = 0) {
  return convertToGeos(api.cache, api.handle, geom, mode);
}

// A GEOS geometry destroyed on the context that made it.
class GeosGeom {
 public:
  GeosGeom(const GeosApi &api, GEOSGeometry *g) : api_(api), g_(g) {}
  GeosGeom(const GeosGeom &) = delete;
  GeosGeom &operator=(const GeosGeom &) = delete;
  ~GeosGeom() { reset(); }
  GEOSGeometry *get() const { return g_; }
  explicit operator bool() const { return g_ != nullptr; }
  void reset() {
    if (g_ != nullptr) QV_GEOS(api_, GEOSGeom_destroy, g_);
    g_ = nullptr;
  }

 private:
  GeosApi api_;
  GEOSGeometry *g_;
};

// The result of an operation in the first input's dimension model with its SRID (the
// GEOS result is destroyed). An empty GEOS result gives a collection without elements
// declared GEOMETRYCOLLECTION, whatever empty type GEOS chose.
veskGeomColl *geometryFromGeosResult(const GeosApi &api, GEOSGeometry *result, const veskGeomColl *first);

// Runs f, mapping an allocation failure inside our own code to `failure`.
template <typename R, typename F>
R guardedCall(R failure, F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return failure;
  }
}

// f(api) under guardedCall with the connection's reentrant GEOS handle; `failure` when the
// connection has none.
template <typename R, typename F>
R reentrantCall(const ConnectionCache *cache, R failure, F &&f) {
  GeosApi api;
  if (!reentrantGeosApi(cache, &api)) return failure;
  return guardedCall<R>(failure, [&] { return f(api); });
}

}  // namespace quorvex

namespace quorvex {

/* ---- Bounding-rectangle pre-tests (stored rectangles; 1 passes, 0 decides) ---- */
int mbrIntersectsPretest(const veskGeomColl *a, const veskGeomColl *b);
int mbrContainsPretest(const veskGeomColl *a, const veskGeomColl *b);
int mbrWithinPretest(const veskGeomColl *a, const veskGeomColl *b);
int mbrEqualsPretest(const veskGeomColl *a, const veskGeomColl *b);

/* 1 when the polygon's exterior ring has 4 vertices and it has no interior ring. */
int delaunayPolygonIsTriangle(const veskPolygon *polygon);

}  // namespace quorvex

#endif
