// Internal: the geographic forms of Area and Distance (on the ellipsoid of the geometry's
// reference system, or on a sphere).
#ifndef QUORVEX_SQL_SQL_GEODESIC_HPP
#define QUORVEX_SQL_SQL_GEODESIC_HPP

#include <sqlite3.h>

#include "quorvex/geometry/geometry.h"

namespace quorvex::sqlfn {
// Area(geom, use_ellipsoid): answers the area in square metres, or NULL.
void answerGeodesicArea(sqlite3_context *ctx, const veskGeomColl *geom, int useEllipsoid);
// Distance(g1, g2, use_ellipsoid): answers the distance in metres between the end points of
// the planar shortest line, or NULL.
void answerGeodesicDistance(sqlite3_context *ctx, const veskGeomColl *g1, const veskGeomColl *g2, int useEllipsoid);
}  // namespace quorvex::sqlfn

#endif
