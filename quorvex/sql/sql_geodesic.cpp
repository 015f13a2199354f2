// The geographic forms of Area and Distance.
#include "quorvex/sql/sql_geodesic.hpp"

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"

namespace quorvex::sqlfn {
namespace {

// Answers area and distance for geographic coordinates, taking the ellipsoid from the geometry's
// SRID. Both functions write their result straight to the SQL context, and NULL wherever a step
// fails.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84Rf = 298.257223563;
// The polar radius follows from the equatorial one: b = a * (1 - 1/rf).
constexpr double kWgs84B = (1.0 - 1.0 / kWgs84Rf) * kWgs84A;

}  // namespace

void answerGeodesicArea(sqlite3_context *ctx, const veskGeomColl *geom, int useEllipsoid) {
  double a, b, rf, area = 0;
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), geom->Srid, &a, &b, &rf)) return sqlite3_result_null(ctx);
  if (!veskGeodesicArea(geom, a, b, useEllipsoid, &area)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, area);
}

void answerGeodesicDistance(sqlite3_context *ctx, const veskGeomColl *g1, const veskGeomColl *g2, int useEllipsoid) {
  double a, b, rf;
  // Only the first geometry's SRID is consulted. The lookup must succeed even for the great-circle
  // form, which does not use its values.
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), g1->Srid, &a, &b, &rf)) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom line(cache != nullptr ? veskShortestLine_r(cache, g1, g2) : veskShortestLine(g1, g2));
  // The measurement needs exactly two end points, one on each geometry.
  if (!line || line->FirstLinestring == nullptr || line->FirstLinestring->Points != 2) return sqlite3_result_null(ctx);
  double x1, y1, x2, y2, z, m;
  veskLineGetPoint(line->FirstLinestring, 0, &x1, &y1, &z, &m);
  veskLineGetPoint(line->FirstLinestring, 1, &x2, &y2, &z, &m);
  // Vincenty's inverse formula on the SRID's ellipsoid; -1 (no convergence near antipodal
  // points) gives no distance.
  const double d = useEllipsoid ? veskGeodesicDistance(a, b, rf, y1, x1, y2, x2)
                                : veskGreatCircleDistance(kWgs84A, kWgs84B, y1, x1, y2, x2);
  // Written as a negation so that NaN is rejected along with -1.
  if (!(d >= 0.0)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, d);
}

}  // namespace quorvex::sqlfn
