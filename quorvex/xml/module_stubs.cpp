// Stand-in for the XPath module until it is built: registered, refuses tables.
#include "quorvex/runtime/sql_stub.h"

QUORVEX_MODULE_STUB_WITH_CACHE(VirtualXPathModuleInit, "VirtualXPath")
