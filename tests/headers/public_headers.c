/*
 * Compiles the three umbrella headers together as one C source.
 */
#include "ledgra/ledgra.h"
#include "quorvex/quorvex.h"
#include "halvane/halvane.h"

int public_headers_compile_as_c(void) { return 0; }
