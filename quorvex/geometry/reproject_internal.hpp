// Internal: reprojection of a single coordinate, for callers that read and write the
// geometry BLOB themselves (a per-row point Transform) instead of building collections.
#ifndef QUORVEX_GEOMETRY_REPROJECT_INTERNAL_HPP
#define QUORVEX_GEOMETRY_REPROJECT_INTERNAL_HPP

#include "quorvex/runtime/runtime.h"

namespace quorvex {

enum class CoordinateResult {
  Ok,        // *x, *y, *z hold the converted, finite coordinate
  NoSystem,  // a definition describes no reference system (or the cache is not valid)
  Failed,    // PROJ found no operation or could not convert the coordinate
};

// Converts one coordinate in place between two PROJ.4 definitions with the operation that
// veskTransform_r (a cache) or veskTransform (NULL) would use, with the same arithmetic. z is
// 0 for a coordinate without one. The coordinates are left as they were unless Ok.
CoordinateResult transformCoordinate(const ConnectionCache *cache, const char *from, const char *to, double *x,
                                     double *y, double *z);

}  // namespace quorvex

#endif
