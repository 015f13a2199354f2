// Stand-ins for the virtual-table modules not built yet: each registers its module name but
// refuses to create or connect tables. Delete a line when its module is implemented.
#include "quorvex/runtime/sql_stub.h"

QUORVEX_MODULE_STUB(VirtualGPKGModuleInit, "VirtualGPKG")
