/*
 * Quorvex public interface: the library behind the liblwgeom-style operations, as the
 * extension's start-up sees it: its version text, its message reporters and the two
 * process-wide slots that hold its last error and notice. Texts are owned by the slot and
 * valid until it changes. The operations themselves are in quorvex/geometry/lwgeom_bridge.h.
 */
#ifndef QUORVEX_RUNTIME_LWGEOM_MESSAGES_H
#define QUORVEX_RUNTIME_LWGEOM_MESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* The linked library's version text (static, not to be freed). */
const char *vesk_lwgeom_version(void);
/* Installs the message reporters; safe to call again. */
void veskInitLwGeomHandlers(void);
void veskResetLwGeomMsg(void);
const char *veskGetLwGeomErrorMsg(void);
const char *veskGetLwGeomWarningMsg(void);
void veskSetLwGeomErrorMsg(const char *msg);
void veskSetLwGeomWarningMsg(const char *msg);

#ifdef __cplusplus
}
#endif

#endif
