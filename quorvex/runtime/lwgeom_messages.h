/*
 * Quorvex public interface: the two process-wide slots that hold the last error and notice of
 * the library behind the liblwgeom-style operations. Texts are owned by the slot and valid
 * until it changes; the slots may be used from any thread. The library's version, its
 * reporters and the operations themselves are in quorvex/geometry/lwgeom_bridge.h.
 */
#ifndef QUORVEX_RUNTIME_LWGEOM_MESSAGES_H
#define QUORVEX_RUNTIME_LWGEOM_MESSAGES_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORVEX_API void veskResetLwGeomMsg(void);
QUORVEX_API const char *veskGetLwGeomErrorMsg(void);
QUORVEX_API const char *veskGetLwGeomWarningMsg(void);
QUORVEX_API void veskSetLwGeomErrorMsg(const char *msg);
QUORVEX_API void veskSetLwGeomWarningMsg(const char *msg);

#ifdef __cplusplus
}
#endif

#endif
