/*
 * Quorvex public interface: what GEOS's messages tell of a geometry. The process-wide
 * message slots themselves are in quorvex/runtime/geos_slots.h.
 */
#ifndef QUORVEX_GEOMETRY_GEOS_MESSAGES_H
#define QUORVEX_GEOMETRY_GEOS_MESSAGES_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/geos_slots.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The XY point named by the last GEOS error (or, without one, warning) message, as a new
 * one-point collection, or NULL: of the connection's slots, or of the process-wide ones. */
QUORVEX_API veskGeomColl *veskCriticalPointFromGEOSmsg_r(const ConnectionCache *cache);
QUORVEX_API veskGeomColl *veskCriticalPointFromGEOSmsg(void);

#ifdef __cplusplus
}
#endif

#endif
