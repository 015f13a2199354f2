// Internal: conversion between veskGeomColl and the geometries of the library behind the
// liblwgeom-style operations. Every call into that library, including these conversions
// and every free, happens between enterLwgeomLock and leaveLwgeomLock.
#ifndef QUORVEX_GEOMETRY_LWGEOM_CONVERT_H
#define QUORVEX_GEOMETRY_LWGEOM_CONVERT_H

// These headers declare their functions without C linkage guards.
extern "C" {
#include <librttopo.h>
#include <librttopo_geom.h>
}

#include <string>

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/lwgeom_bridge.h"

namespace quorvex {

// The process-wide context with the reporters installed; created by veskInitLwGeomHandlers
// (or on first use). Use it only while holding the liblwgeom lock.
const RTCTX *lwgeomContext();
// Frees the context (the next use makes a new one); takes the liblwgeom lock.
void releaseLwgeomContext();

// A new geometry carrying geom's SRID, or nullptr for a NULL or empty geometry. Free it
// with rtgeom_free.
RTGEOM *geomCollToLwgeom(const RTCTX *ctx, const veskGeomColl *geom);
// A new collection (SRID 0) in the given model and declared type, or nullptr for a NULL or
// empty input or a kind that has no counterpart.
veskGeomColl *lwgeomToGeomColl(const RTCTX *ctx, const RTGEOM *rt, int dimensionModel, int declaredType);
// Appends rt's elements and adjusts the declared type; false for a kind that has no
// counterpart (nothing appended then).
bool appendLwgeomToGeomColl(const RTCTX *ctx, veskGeomColl *target, const RTGEOM *rt);
// One element alone, with the Z and M flags of its own dimension model (rings closed as in
// geomCollToLwgeom); nullptr for nothing to convert.
RTGEOM *linestringToLwline(const RTCTX *ctx, const veskLinestring *line, int srid);
RTGEOM *polygonToLwpoly(const RTCTX *ctx, const veskPolygon *polygon, int srid);
// X3D text of a geometry (empty for nothing to write), written by Quorvex itself.
std::string geometryToX3d(const veskGeomColl *geom, int precision, int options, const char *refid);
int lwgeomKindMatchesType(const RTGEOM *rt, int declaredType);
int ringNeedsClosing(const veskRing *ring);

}  // namespace quorvex

#endif
