/*
 * Quorvex public interface: the library behind the liblwgeom-style operations, as the
 * extension's start-up sees it: its version text, its message reporters and the two
 * process-wide slots that hold its last error and notice. Texts are owned by the slot and
 * valid until it changes. The operations themselves are in quorvex/geometry/lwgeom_bridge.h.
 */
#ifndef QUORVEX_RUNTIME_LWGEOM_MESSAGES_H
#define QUORVEX_RUNTIME_LWGEOM_MESSAGES_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The linked library's version text (static, not to be freed). */
QUORVEX_API const char *vesk_lwgeom_version(void);
/* Installs the message reporters; safe to call again. */
QUORVEX_API void veskInitLwGeomHandlers(void);
QUORVEX_API void veskResetLwGeomMsg(void);
QUORVEX_API const char *veskGetLwGeomErrorMsg(void);
QUORVEX_API const char *veskGetLwGeomWarningMsg(void);
QUORVEX_API void veskSetLwGeomErrorMsg(const char *msg);
QUORVEX_API void veskSetLwGeomWarningMsg(const char *msg);

#ifdef __cplusplus
}
#endif

#endif
