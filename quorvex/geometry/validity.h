/*
 * Quorvex public interface: validity checks and sanitising.
 *
 * The checks answer 1 (toxic, not closed) or 0 and, with 1, leave a message saying what was
 * wrong: in the connection's auxiliary error slot for the _r forms given a valid cache, else
 * in the process-wide one (veskGetGeosAuxErrorMsg).
 */
#ifndef QUORVEX_GEOMETRY_VALIDITY_H
#define QUORVEX_GEOMETRY_VALIDITY_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORVEX_API int veskIsToxic(const veskGeomColl *geom);
QUORVEX_API int veskIsToxic_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API int veskIsNotClosedRing(const veskRing *ring);
QUORVEX_API int veskIsNotClosedRing_r(const ConnectionCache *cache, const veskRing *ring);
QUORVEX_API int veskIsNotClosedGeomColl(const veskGeomColl *geom);
QUORVEX_API int veskIsNotClosedGeomColl_r(const ConnectionCache *cache, const veskGeomColl *geom);
/* A cleaned copy (repeated vertices removed, rings closed), or NULL for NULL. Free it with
 * veskFreeGeomColl. */
QUORVEX_API veskGeomColl *veskSanitize(const veskGeomColl *geom);

#ifdef __cplusplus
}
#endif

#endif
