/*
 * Compiles the bridge header as C, where C++-only syntax breaks the build.
 */
#include "quorvex/geometry/geos_bridge.h"

int geos_bridge_compiles_as_c(void) { return 0; }
