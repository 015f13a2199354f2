/*
 * Quorvex public interface: reprojection of whole geometries between two PROJ.4
 * definitions.
 *
 * The result is a new collection (free with veskFreeGeomColl) in the input's dimension
 * model and declared type, SRID 0 (the caller assigns the target's), rectangles
 * recomputed; an empty collection when PROJ cannot convert some coordinate; NULL when a
 * definition does not describe a reference system. Geographic systems take and give
 * longitude and latitude in degrees. M values pass through unchanged.
 */
#ifndef QUORVEX_GEOMETRY_REPROJECT_H
#define QUORVEX_GEOMETRY_REPROJECT_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Uses PROJ's default context; serialised by a lock of its own. */
QUORVEX_API veskGeomColl *veskTransform(const veskGeomColl *geom, const char *proj_from, const char *proj_to);
/* Uses the connection's PROJ context; NULL without a valid cache. */
QUORVEX_API veskGeomColl *veskTransform_r(const ConnectionCache *cache, const veskGeomColl *geom, const char *proj_from,
                                          const char *proj_to);
QUORVEX_API double veskDegsToRads(double x);
QUORVEX_API double veskRadsToDegs(double x);

#ifdef __cplusplus
}
#endif

#endif
