// Simplicity, ring, validity and closure tests.
#include <cstdlib>
#include <cstring>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

// Copies the text with its terminating zero into malloc'ed memory, so both the fixed texts and
// those from GEOS reach the caller in a form that free() releases. Answers nullptr when memory
// runs out.
char *heapText(const char *text) {
  const size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// GEOS predicates answer 2 when they fail on an exception; that and whatever else is not 0 or 1
// becomes -1, the "no answer" of the functions here.
int answerOf(char geosAnswer) { return geosAnswer == 0 || geosAnswer == 1 ? geosAnswer : -1; }

// The cache form is used only when api carries a handle; without one the plain form runs.
bool hasOpenRing(const GeosApi &api, const veskGeomColl *geom) {
  return (api.handle != nullptr ? veskIsNotClosedGeomColl_r(api.cache, geom) : veskIsNotClosedGeomColl(geom)) != 0;
}

// toxicAnswer is what a toxic geometry gets, because the two public forms differ there:
// veskIsSimple passes 0, veskIsSimple_r passes -1.
int isSimple(const GeosApi &api, const veskGeomColl *geom, int toxicAnswer) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr) return -1;
  if (quorvex::geomIsToxic(api, geom)) return toxicAnswer;
  // GEOS's simplicity test of points orders them by coordinate and crashes on a NaN: a
  // geometry with coordinates that are not finite has no answer.
  if (!quorvex::geometryIsFinite(geom)) return -1;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return -1;
  return answerOf(QV_GEOS(api, GEOSisSimple, g.get()));
}

// The toxicity test and toGeos both take a collection, so the line is first copied into a
// temporary one that holds nothing else. Each exit after the allocation has to free that copy.
int isRing(const GeosApi &api, const veskLinestring *line) {
  quorvex::resetGeosMessages(api);
  if (line == nullptr) return -1;
  // Allocated in the line's own dimension model, so that source and copy have the same number of
  // doubles per vertex and one memcpy can move them all.
  veskGeomColl *copy = quorvex::allocGeomCollIn(line->DimensionModel);
  if (copy == nullptr) return -1;
  const int n = quorvex::usableVertices(line);
  veskLinestring *l = veskAddLinestringToGeomColl(copy, n);
  if (l == nullptr) {
    veskFreeGeomColl(copy);
    return -1;
  }
  // Skipped for a line without usable vertices. Otherwise 5 vertices of 3 doubles each, for
  // example, move 8 * 5 * 3 = 120 bytes.
  if (n > 0)
    std::memcpy(l->Coords, line->Coords,
                sizeof(double) * static_cast<size_t>(n) *
                    static_cast<size_t>(quorvex::doublesPerVertex(l->DimensionModel)));
  if (quorvex::geomIsToxic(api, copy)) {
    veskFreeGeomColl(copy);
    return -1;
  }
  GeosGeom g(api, quorvex::toGeos(api, copy));
  // The copy is no longer needed once toGeos has run, and freeing it before the test on g covers
  // the failed conversion too.
  veskFreeGeomColl(copy);
  if (!g) return -1;
  return answerOf(QV_GEOS(api, GEOSisRing, g.get()));
}

int isValid(const GeosApi &api, const veskGeomColl *geom) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr) return -1;
  // Toxic or open-ringed input is known to be invalid and answers 0 before any conversion; a
  // conversion that fails answers -1, since nothing was learned about validity.
  if (quorvex::geomIsToxic(api, geom)) return 0;
  if (hasOpenRing(api, geom)) return 0;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return -1;
  return answerOf(QV_GEOS(api, GEOSisValid, g.get()));
}

// Makes the same tests in the same order as isValid, so the text explains that function's answer.
// A nullptr means that no reason could be had: conversion, GEOS or memory failed.
char *isValidReason(const GeosApi &api, const veskGeomColl *geom) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr) return heapText("Invalid: NULL Geometry");
  if (quorvex::geomIsToxic(api, geom)) return heapText("Invalid: Toxic Geometry ... too few points");
  if (hasOpenRing(api, geom)) return heapText("Invalid: Unclosed Rings were detected");
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  char *reason = QV_GEOS(api, GEOSisValidReason, g.get());
  if (reason == nullptr) return nullptr;
  // The text belongs to GEOS and must go back through GEOSFree, while the caller uses free();
  // hence the copy. The GEOS text is released even when copying failed.
  char *copy = heapText(reason);
  QV_GEOS(api, GEOSFree, reason);
  return copy;
}

// Answers the place of the first problem GEOS reports as a point. nullptr covers several cases: a
// valid geometry, input refused before GEOS, and a failure.
veskGeomColl *isValidDetail(const GeosApi &api, const veskGeomColl *geom) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || quorvex::geomIsToxic(api, geom) || hasOpenRing(api, geom)) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  // Both start as null so that an output GEOS leaves unset reads as "nothing there" in the tests
  // below.
  char *reason = nullptr;
  GEOSGeometry *location = nullptr;
  QV_GEOS(api, GEOSisValidDetail, g.get(), 0, &reason, &location);
  // Just the location is wanted here, but GEOS allocates the reason as well, so it is released
  // before the early return.
  if (reason != nullptr) QV_GEOS(api, GEOSFree, reason);
  if (location == nullptr) return nullptr;
  GeosGeom where(api, location);
  veskGeomColl *point = quorvex::convertFromGeos(api.handle, location, VESK_XY);
  // The point carries SRID 0 whatever the input's SRID is.
  if (point != nullptr) point->Srid = 0;
  return point;
}

}  // namespace

extern "C" {

int veskIsSimple(const veskGeomColl *geom) {
  return quorvex::guardedCall(-1, [&] { return isSimple(quorvex::plainGeosApi(), geom, 0); });
}

int veskIsSimple_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall(cache, -1, [&](const GeosApi &api) { return isSimple(api, geom, -1); });
}

int veskIsRing(const veskLinestring *line) {
  return quorvex::guardedCall(-1, [&] { return isRing(quorvex::plainGeosApi(), line); });
}

int veskIsRing_r(const ConnectionCache *cache, const veskLinestring *line) {
  return quorvex::reentrantCall(cache, -1, [&](const GeosApi &api) { return isRing(api, line); });
}

int veskIsValid(const veskGeomColl *geom) {
  return quorvex::guardedCall(-1, [&] { return isValid(quorvex::plainGeosApi(), geom); });
}

int veskIsValid_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall(cache, -1, [&](const GeosApi &api) { return isValid(api, geom); });
}

char *veskIsValidReason(const veskGeomColl *geom) {
  // The result type is spelled out because a bare nullptr has no pointer type of its own to deduce
  // it from.
  return quorvex::guardedCall<char *>(nullptr, [&] { return isValidReason(quorvex::plainGeosApi(), geom); });
}

char *veskIsValidReason_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall<char *>(cache, nullptr, [&](const GeosApi &api) { return isValidReason(api, geom); });
}

veskGeomColl *veskIsValidDetail(const veskGeomColl *geom) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return isValidDetail(quorvex::plainGeosApi(), geom); });
}

veskGeomColl *veskIsValidDetail_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr,
                                                [&](const GeosApi &api) { return isValidDetail(api, geom); });
}

// No GEOS here, so the cache is not required: it only routes the messages.
int veskIsClosedGeom_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  if (cache != nullptr) veskResetGeosMsg_r(cache);
  if (geom == nullptr) return -1;
  // Runs before the end points are read: a line too short to have two ends is toxic and answers 0
  // here.
  if ((cache != nullptr ? veskIsToxic_r(cache, geom) : veskIsToxic(geom)) != 0) return 0;
  // Stays 0 when there is no linestring, so a geometry of points or polygons alone is not closed.
  int closed = 0;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    double x0 = 0, y0 = 0, z0 = 0, m0 = 0, x1 = 0, y1 = 0, z1 = 0, m1 = 0;
    veskLineGetPoint(l, 0, &x0, &y0, &z0, &m0);
    veskLineGetPoint(l, l->Points - 1, &x1, &y1, &z1, &m1);
    // X, Y and Z must match exactly; M is read but not compared. A NaN differs from itself and so
    // counts as open. One open line decides for all: after a closed (0 0, 1 0, 0 0), a line (0 0,
    // 1 1) still gives 0.
    if (x0 != x1 || y0 != y1 || z0 != z1) return 0;
    closed = 1;
  }
  return closed;
}

int veskIsClosedGeom(const veskGeomColl *geom) {
  // The shared function resets messages only when it has a cache, so the plain form does it here.
  veskResetGeosMsg();
  return veskIsClosedGeom_r(nullptr, geom);
}

}  // extern "C"
