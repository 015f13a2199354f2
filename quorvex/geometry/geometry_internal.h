// Internal: what the library shares beyond the public header.
#ifndef QUORVEX_GEOMETRY_GEOMETRY_INTERNAL_H
#define QUORVEX_GEOMETRY_GEOMETRY_INTERNAL_H

#include "quorvex/geometry/geometry.h"

namespace quorvex {

/* ---- Numbers ---- */
/* Absolute value; the most negative value comes back unchanged (no overflow). */
long long math_llabs(long long value);
/* Halves go up towards plus infinity: 2.5 -> 3, -2.5 -> -2. */
double math_round(double value);

}  // namespace quorvex

#endif
