// Internal: what the library shares beyond the public header.
#ifndef QUORVEX_RUNTIME_RUNTIME_INTERNAL_H
#define QUORVEX_RUNTIME_RUNTIME_INTERNAL_H

#include "quorvex/runtime/runtime.h"

namespace quorvex {

/* ---- PROJ.4 text of an SRID ----
 * *proj4text receives a malloc copy of spatial_ref_sys.proj4text (free with free) or NULL. */
void lookupProj4Text(sqlite3 *db, int srid, char **proj4text);

}  // namespace quorvex

#endif
