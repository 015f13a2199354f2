// Internal: how much work an operation that a caller can make arbitrarily large would do,
// measured before it is done, so that the operation (and the SQL layer, which turns the
// refusal into an error text) can refuse a request beyond its bound. Counts are doubles
// so that absurd requests do not overflow.
#ifndef QUORVEX_GEOMETRY_WORK_BOUNDS_H
#define QUORVEX_GEOMETRY_WORK_BOUNDS_H

#include "quorvex/geometry/geometry.h"

namespace quorvex {

// Vertices that segmentizing every line and ring to max_length would make.
double segmentizeVertexCount(const veskGeomColl *geom, double maxLength);
// Every vertex of the geometry, ring closures included.
double geometryVertexCount(const veskGeomColl *geom);
// true when every coordinate of the geometry is a finite number. GEOS and the library
// behind the liblwgeom bridge are not safe on NaN or infinite coordinates (some of their
// operations crash or never end), so the operations built here refuse such input.
bool geometryIsFinite(const veskGeomColl *geom);
// Planar length of a linestring (X and Y).
double planarLineLength(const veskLinestring *line);

}  // namespace quorvex

#endif
