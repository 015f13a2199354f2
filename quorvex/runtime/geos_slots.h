/*
 * Quorvex public interface: the process-wide GEOS message slots.
 *
 * The last GEOS error and warning of the operations that run without a connection cache,
 * and the library's own last diagnosis of an input (a toxic geometry, an open ring). Texts
 * are owned by the slot and valid until the slot is next set or cleared. No lock guards
 * them: the cache-less operations run on one thread at a time. The slots of a connection
 * are in quorvex/runtime/runtime.h (veskGetGeosErrorMsg_r and kin).
 */
#ifndef QUORVEX_RUNTIME_GEOS_SLOTS_H
#define QUORVEX_RUNTIME_GEOS_SLOTS_H

#include "quorvex/quorvex_export.h"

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

#ifdef __cplusplus
}
#endif

#endif
