/*
 * Quorvex public interface: the process-wide GEOS message slots.
 *
 * The last GEOS error and warning of the operations that run without a connection cache,
 * and the library's own last diagnosis of an input (a toxic geometry, an open ring). Texts
 * are owned by the slot and valid until the slot is next set or cleared. No lock guards
 * them: the cache-less operations run on one thread at a time.
 */
#ifndef QUORVEX_GEOMETRY_GEOS_MESSAGES_H
#define QUORVEX_GEOMETRY_GEOS_MESSAGES_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORVEX_API void veskResetGeosMsg(void);
QUORVEX_API const char *veskGetGeosErrorMsg(void);
QUORVEX_API const char *veskGetGeosWarningMsg(void);
QUORVEX_API const char *veskGetGeosAuxErrorMsg(void);
QUORVEX_API void veskSetGeosErrorMsg(const char *msg);
QUORVEX_API void veskSetGeosWarningMsg(const char *msg);
QUORVEX_API void veskSetGeosAuxErrorMsg(const char *msg);

/* The XY point named by the last GEOS error (or, without one, warning) message, as a new
 * one-point collection, or NULL: of the connection's slots, or of the process-wide ones. */
QUORVEX_API veskGeomColl *veskCriticalPointFromGEOSmsg_r(const ConnectionCache *cache);
QUORVEX_API veskGeomColl *veskCriticalPointFromGEOSmsg(void);

#ifdef __cplusplus
}
#endif

#endif
