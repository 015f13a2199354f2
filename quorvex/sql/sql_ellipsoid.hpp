// Internal: the ellipsoid of a geographic reference system, from its PROJ.4 definition in
// spatial_ref_sys.
#ifndef QUORVEX_SQL_SQL_ELLIPSOID_HPP
#define QUORVEX_SQL_SQL_ELLIPSOID_HPP

#include <sqlite3.h>

namespace quorvex::sqlfn {
// true with a, b and rf for a "+proj=longlat" definition naming a known ellipsoid or datum, or
// both "+a=" and "+b="; SRID 0 counts as 4326.
bool ellipsoidFromSrid(sqlite3 *db, int srid, double *a, double *b, double *rf);
}  // namespace quorvex::sqlfn

#endif
