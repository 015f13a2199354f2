// Stand-in for the spatial index module until it is built: registered, refuses tables.
#include "quorvex/runtime/sql_stub.h"

QUORVEX_MODULE_STUB(VirtualSpatialIndexModuleInit, "VirtualSpatialIndex")
