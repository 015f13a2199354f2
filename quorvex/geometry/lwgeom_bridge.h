/*
 * Quorvex public interface: the bridge to the geometry library behind the liblwgeom-style
 * operations (make-valid, split, geodesic measures, ...).
 *
 * Its last error and notice are kept in two process-wide slots; texts are owned by the slot
 * and valid until it changes.
 */
#ifndef QUORVEX_GEOMETRY_LWGEOM_BRIDGE_H
#define QUORVEX_GEOMETRY_LWGEOM_BRIDGE_H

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
