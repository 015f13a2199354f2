/*
 * Quorvex public interface: the bridge to GEOS's own geometries, for programs that call GEOS
 * themselves. It includes geos_c.h; the rest of the interface (quorvex.h) does not need it.
 */
#ifndef QUORVEX_GEOMETRY_GEOS_BRIDGE_H
#define QUORVEX_GEOMETRY_GEOS_BRIDGE_H

#include "quorvex/quorvex_export.h"
#include <geos_c.h>

#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PreparedGeometryCacheItem;

/* ---- Prepared-geometry slots of a connection ----
 * Destroy the item's prepared geometry, then its GEOS geometry, and clear both pointers;
 * the key is kept. With a valid cache that holds a GEOS context the objects are destroyed
 * on that context, otherwise (and always in the Plain form) on the process-wide one. */
QUORVEX_API void veskResetGeosCacheItem(const ConnectionCache *cache, struct PreparedGeometryCacheItem *item);

/* ---- Conversion to and from GEOS ----
 * Selection modes: 1 points only, 2 linestrings only, 3 polygons only, anything else all.
 * A GEOS geometry made here is destroyed by the caller on the same context. A ring whose
 * last vertex differs from its first is closed in the copy (and the open ring reported in
 * the auxiliary slot). The conversions back read GEOS's X, Y and Z; M comes back as 0. */
#define VESK_GEOS_ALL 0
#define VESK_GEOS_POINTS 1
#define VESK_GEOS_LINESTRINGS 2
#define VESK_GEOS_POLYGONS 3
QUORVEX_API GEOSGeometry *veskToGeos(const veskGeomColl *geom);
QUORVEX_API GEOSGeometry *veskToGeos_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API GEOSGeometry *veskToGeosSelective(const veskGeomColl *geom, int mode);
QUORVEX_API GEOSGeometry *veskToGeosSelective_r(const ConnectionCache *cache, const veskGeomColl *geom, int mode);
QUORVEX_API veskGeomColl *veskFromGeos_XY(const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYZ(const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYM(const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYZM(const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XY_r(const ConnectionCache *cache, const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYZ_r(const ConnectionCache *cache, const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYM_r(const ConnectionCache *cache, const GEOSGeometry *geos);
QUORVEX_API veskGeomColl *veskFromGeos_XYZM_r(const ConnectionCache *cache, const GEOSGeometry *geos);

#ifdef __cplusplus
}
#endif

#endif
