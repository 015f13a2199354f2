/*
 * Quorvex public interface: the bridge to the geometry library behind the liblwgeom-style
 * operations (make-valid, split, geodesic measures, ...).
 *
 * Its last error and notice are kept in the two process-wide slots of
 * quorvex/runtime/lwgeom_messages.h; texts are owned by the slot and valid until it changes.
 */
#ifndef QUORVEX_GEOMETRY_LWGEOM_BRIDGE_H
#define QUORVEX_GEOMETRY_LWGEOM_BRIDGE_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/lwgeom_messages.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The linked library's version text (static, not to be freed). */
QUORVEX_API const char *vesk_lwgeom_version(void);
/* Installs the message reporters, which store into the slots of
 * quorvex/runtime/lwgeom_messages.h; safe to call again. */
QUORVEX_API void veskInitLwGeomHandlers(void);

/* ---- Operations through that library ----
 * Geometry results are new collections in the input's dimension model with its SRID, owned
 * by the caller (veskFreeGeomColl), or NULL; texts are malloc'ed (free). Functions with an
 * output answer 1 and set it, or 0 and leave it untouched. The library's own messages go
 * to those two slots. Calls are serialised on the process-wide liblwgeom lock. */
/* Largest number of vertices segmentizing may make. */
#define VESK_SEGMENTIZE_MAX_POINTS 1000000

/* Largest input the make-valid family repairs: rings, vertices of rings, places where segments of rings meet
 * (crossings, touches, overlaps; neighbours along a ring and segments of no length excepted,
 * rings touching at one vertex counted once there) and pairs of ring segments whose boxes
 * overlap. The repair grows faster than the square of the meeting places. The count itself
 * stops after VESK_MAKE_VALID_MAX_BOX_TESTS comparisons of segment boxes. */
#define VESK_MAKE_VALID_MAX_RINGS 10000
#define VESK_MAKE_VALID_MAX_VERTICES 250000
#define VESK_MAKE_VALID_MAX_CONTACTS 2000
#define VESK_MAKE_VALID_MAX_SIDE_BY_SIDE 20000000
#define VESK_MAKE_VALID_MAX_BOX_TESTS 100000000
/* The valid part of the repaired geometry, and the parts of other kinds it leaves out; NULL
 * beyond the bounds above or for coordinates GEOS does not take. */
QUORVEX_API veskGeomColl *veskMakeValid(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskMakeValidDiscarded(const veskGeomColl *geom);
/* Segments no longer than max_length (> 0); NULL beyond VESK_SEGMENTIZE_MAX_POINTS. */
QUORVEX_API veskGeomColl *veskSegmentize(const veskGeomColl *geom, double max_length);
/* Every piece of the input cut by the blade (one linestring or one point); the Left form
 * keeps the pieces at even positions of each element's split, the Right form the odd ones. */
QUORVEX_API veskGeomColl *veskSplit(const veskGeomColl *input, const veskGeomColl *blade);
QUORVEX_API veskGeomColl *veskSplitLeft(const veskGeomColl *input, const veskGeomColl *blade);
QUORVEX_API veskGeomColl *veskSplitRight(const veskGeomColl *input, const veskGeomColl *blade);
/* Planar azimuth from A to B in radians, clockwise from +Y, in [0, 2 pi); 0 for A == B. */
QUORVEX_API int veskAzimuth(double xa, double ya, double xb, double yb, double *azimuth);
/* Forward azimuth (radians) on the ellipsoid of semi-axes a and b between two points given
 * in degrees; 0 for equal points or a result that is not a number. */
QUORVEX_API int veskEllipsoidAzimuth(double x1, double y1, double x2, double y2, double a, double b, double *azimuth);
/* The point reached from (x1, y1) (degrees) after distance along azimuth (radians). */
QUORVEX_API int veskProjectedPoint(double x1, double y1, double a, double b, double distance, double azimuth,
                                   double *x2, double *y2);
/* Geodesic area of the polygons (degrees in, square units of a and b out): on the
 * ellipsoid with use_ellipsoid non-zero, else on the sphere of radius (2a + b) / 3. */
QUORVEX_API int veskGeodesicArea(const veskGeomColl *geom, double a, double b, int use_ellipsoid, double *area);
/* Geodesic distance (units of a) between two points given in degrees on the ellipsoid of
 * semi-axes a and b; a == b measures on that sphere. */
QUORVEX_API double veskGeodesicInverseDistance(double a, double b, double lon1, double lat1, double lon2, double lat2);
/* GeoHash text; precision <= 0 lets the extent choose; NULL for a precision above
 * VESK_GEOHASH_MAX_PRECISION. Recomputes the input's rectangles. */
#define VESK_GEOHASH_MAX_PRECISION 1000
QUORVEX_API char *veskGeoHash(veskGeomColl *geom, int precision);
/* X3D text. Recomputes the input's rectangles. */
QUORVEX_API char *veskAsX3D(veskGeomColl *geom, const char *srs, int precision, int options, const char *refid);
/* 3D minimum, 2D maximum and 3D maximum distances. */
QUORVEX_API int vesk3DDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance);
QUORVEX_API int veskMaxDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance);
QUORVEX_API int vesk3DMaxDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance);
/* The lines noded at all their intersections (lines only). */
QUORVEX_API veskGeomColl *veskNodeLines(const veskGeomColl *geom);

#ifdef __cplusplus
}
#endif

#endif
