/*
 * Quorvex public interface: geometry operations through GEOS.
 *
 * Every operation has a plain form, which runs on GEOS's process-wide context and reports
 * into the process-wide message slots (geos_messages.h), and a reentrant form ending in _r,
 * which takes a connection cache first and uses only that connection's GEOS context and
 * message slots. A reentrant form given a cache that is NULL, damaged or without a GEOS
 * context fails at once without touching any message slot.
 *
 * Results: predicates answer 1 (true), 0 (false) or -1 (invalid input or cache); some pass
 * GEOS's exception value 2 on (see below). Operations that make a geometry return a new
 * collection in the first input's dimension model with its SRID, owned by the caller and
 * freed with veskFreeGeomColl, or NULL. Operations with output arguments answer 1 and set
 * them, or 0 and leave them untouched (-1 for an invalid cache where noted).
 *
 * Inputs are read only. The bounding-rectangle pre-tests read the rectangles stored in the
 * geometries (run veskMbrGeometry after building one by hand).
 *
 * This header needs no GEOS header; the conversions between Quorvex's geometries and GEOS's
 * own are in geos_bridge.h, for programs that call GEOS themselves.
 */
#ifndef QUORVEX_GEOMETRY_GEOS_OPS_H
#define QUORVEX_GEOMETRY_GEOS_OPS_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Predicates: the first geometry is the subject ----
 * 1, 0, -1 for invalid input; 2 when GEOS raised an exception, except Covers and
 * CoveredBy, which answer -1 then. */
QUORVEX_API int veskGeomCollEquals(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollEquals_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollIntersects(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollIntersects_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollDisjoint(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollDisjoint_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollOverlaps(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollOverlaps_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCrosses(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCrosses_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollTouches(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollTouches_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollWithin(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollWithin_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollContains(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollContains_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCovers(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCovers_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCoveredBy(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API int veskGeomCollCoveredBy_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2);
/* DE-9IM pattern test: 1, 0, or -1 for invalid input, a NULL pattern or a GEOS failure. */
QUORVEX_API int veskGeomCollRelate(const veskGeomColl *g1, const veskGeomColl *g2, const char *pattern);
QUORVEX_API int veskGeomCollRelate_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2,
                                     const char *pattern);
/* Same vertex sets (X and Y, exact): order and repetition do not matter. No GEOS. */
QUORVEX_API int veskLinestringEquals(const veskLinestring *line1, const veskLinestring *line2);
QUORVEX_API int veskPolygonEquals(const veskPolygon *polyg1, const veskPolygon *polyg2);

/* ---- Prepared predicates (connection cache only) ----
 * As the predicates above; blob1/blob2 are the geometry BLOBs g1/g2 were decoded from.
 * A geometry that comes back in the same argument position as in the call before is
 * prepared once and kept in the connection's cache. */
QUORVEX_API int veskGeomCollPreparedIntersects(const ConnectionCache *cache, const veskGeomColl *g1,
                                               const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                               const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedDisjoint(const ConnectionCache *cache, const veskGeomColl *g1,
                                             const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                             const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedOverlaps(const ConnectionCache *cache, const veskGeomColl *g1,
                                             const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                             const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedCrosses(const ConnectionCache *cache, const veskGeomColl *g1,
                                            const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                            const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedTouches(const ConnectionCache *cache, const veskGeomColl *g1,
                                            const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                            const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedWithin(const ConnectionCache *cache, const veskGeomColl *g1,
                                           const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                           const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedContains(const ConnectionCache *cache, const veskGeomColl *g1,
                                             const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                             const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedCovers(const ConnectionCache *cache, const veskGeomColl *g1,
                                           const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                           const unsigned char *blob2, int size2);
QUORVEX_API int veskGeomCollPreparedCoveredBy(const ConnectionCache *cache, const veskGeomColl *g1,
                                              const unsigned char *blob1, int size1, const veskGeomColl *g2,
                                              const unsigned char *blob2, int size2);

/* ---- Measures (coordinate units; Z and M take no part) ----
 * 1 and the value, 0 for NULL or toxic input or a GEOS failure, -1 for an invalid cache. */
QUORVEX_API int veskGeomCollLength(const veskGeomColl *geom, double *length);
QUORVEX_API int veskGeomCollLength_r(const ConnectionCache *cache, const veskGeomColl *geom, double *length);
/* perimeter 0: the linestrings only; otherwise the rings of the polygons only. */
QUORVEX_API int veskGeomCollLengthOrPerimeter(const veskGeomColl *geom, int perimeter, double *length);
QUORVEX_API int veskGeomCollLengthOrPerimeter_r(const ConnectionCache *cache, const veskGeomColl *geom, int perimeter,
                                                double *length);
QUORVEX_API int veskGeomCollArea(const veskGeomColl *geom, double *area);
QUORVEX_API int veskGeomCollArea_r(const ConnectionCache *cache, const veskGeomColl *geom, double *area);
QUORVEX_API int veskGeomCollDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance);
QUORVEX_API int veskGeomCollDistance_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2,
                                       double *distance);

/* ---- Validity ----
 * veskIsSimple, veskIsRing, veskIsValid: 1, 0 or -1; veskIsValidReason: a new malloc'ed
 * text (free it with free); veskIsValidDetail: a new XY one-point geometry at the problem
 * (SRID 0), NULL for a valid geometry; veskIsClosedGeom: 1 when every linestring ends on its
 * first vertex (X, Y, Z), 0 otherwise or without linestrings, -1 for NULL. */
QUORVEX_API int veskIsSimple(const veskGeomColl *geom);
QUORVEX_API int veskIsSimple_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API int veskIsRing(const veskLinestring *line);
QUORVEX_API int veskIsRing_r(const ConnectionCache *cache, const veskLinestring *line);
QUORVEX_API int veskIsValid(const veskGeomColl *geom);
QUORVEX_API int veskIsValid_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API char *veskIsValidReason(const veskGeomColl *geom);
QUORVEX_API char *veskIsValidReason_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskIsValidDetail(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskIsValidDetail_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API int veskIsClosedGeom(const veskGeomColl *geom);
QUORVEX_API int veskIsClosedGeom_r(const ConnectionCache *cache, const veskGeomColl *geom);

/* ---- Overlays and constructive operations ---- */
QUORVEX_API veskGeomColl *veskGeometryIntersection(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometryIntersection_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                                     const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometryUnion(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometryUnion_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                              const veskGeomColl *g2);
/* Polygons only: NULL when the geometry holds any point or linestring, or no polygon. */
QUORVEX_API veskGeomColl *veskUnionCascaded(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskUnionCascaded_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskGeometryDifference(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometryDifference_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                                   const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometrySymDifference(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskGeometrySymDifference_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                                      const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskBoundary(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskBoundary_r(const ConnectionCache *cache, const veskGeomColl *geom);
/* 1 and the point's X and Y, or 0 (also for an invalid cache) with the outputs untouched. */
QUORVEX_API int veskGeomCollCentroid(const veskGeomColl *geom, double *x, double *y);
QUORVEX_API int veskGeomCollCentroid_r(const ConnectionCache *cache, const veskGeomColl *geom, double *x, double *y);
QUORVEX_API int veskGetPointOnSurface(const veskGeomColl *geom, double *x, double *y);
QUORVEX_API int veskGetPointOnSurface_r(const ConnectionCache *cache, const veskGeomColl *geom, double *x, double *y);
QUORVEX_API veskGeomColl *veskGeomCollSimplify(const veskGeomColl *geom, double tolerance);
QUORVEX_API veskGeomColl *veskGeomCollSimplify_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                 double tolerance);
QUORVEX_API veskGeomColl *veskGeomCollSimplifyPreserveTopology(const veskGeomColl *geom, double tolerance);
QUORVEX_API veskGeomColl *veskGeomCollSimplifyPreserveTopology_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                                 double tolerance);
QUORVEX_API veskGeomColl *veskConvexHull(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskConvexHull_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskGeomCollBuffer(const veskGeomColl *geom, double radius, int points);
QUORVEX_API veskGeomColl *veskGeomCollBuffer_r(const ConnectionCache *cache, const veskGeomColl *geom, double radius,
                                               int points);

/* ---- Polygonize ----
 * Polygons formed by the linestrings of a geometry that holds linestrings only; polygons
 * that merely fill a hole of another are dropped. force_multi non-zero declares the result
 * MULTIPOLYGON. NULL when nothing is formed or the input is refused. */
QUORVEX_API veskGeomColl *veskPolygonize(const veskGeomColl *geom, int force_multi);
QUORVEX_API veskGeomColl *veskPolygonize_r(const ConnectionCache *cache, const veskGeomColl *geom, int force_multi);

/* ---- Offset curves, single-sided buffers, Hausdorff distance ----
 * The curve operations take a geometry holding exactly one open linestring and nothing
 * else (NULL otherwise) and set its DeclaredType to LINESTRING. left_side non-zero draws
 * on the left of the line (walking from its first vertex), 0 on the right. No toxicity
 * test: what GEOS refuses to build gives NULL (0 for the distance). */
QUORVEX_API veskGeomColl *veskOffsetCurve(veskGeomColl *geom, double radius, int points, int left_side);
QUORVEX_API veskGeomColl *veskOffsetCurve_r(const ConnectionCache *cache, veskGeomColl *geom, double radius, int points,
                                            int left_side);
QUORVEX_API veskGeomColl *veskSingleSidedBuffer(veskGeomColl *geom, double radius, int points, int left_side);
QUORVEX_API veskGeomColl *veskSingleSidedBuffer_r(const ConnectionCache *cache, veskGeomColl *geom, double radius,
                                                  int points, int left_side);
/* 1 and the distance, or 0 (also for an invalid cache) with *distance untouched. */
QUORVEX_API int veskHausdorffDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *distance);
QUORVEX_API int veskHausdorffDistance_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2,
                                        double *distance);

/* ---- Snap, line merge, unary union, lines cut at nodes ---- */
/* The vertices of geom moved onto those of reference within tolerance (no toxicity test). */
QUORVEX_API veskGeomColl *veskSnap(const veskGeomColl *geom, const veskGeomColl *reference, double tolerance);
QUORVEX_API veskGeomColl *veskSnap_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                     const veskGeomColl *reference, double tolerance);
QUORVEX_API veskGeomColl *veskLineMerge(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskLineMerge_r(const ConnectionCache *cache, const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskUnaryUnion(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskUnaryUnion_r(const ConnectionCache *cache, const veskGeomColl *geom);
/* The linestrings of lines (linestrings only) cut at every inner vertex that equals a point
 * of nodes (points only, same dimension model) in X, Y and, with Z, Z. No GEOS. A closed
 * linestring through a node is rotated in place to start there: lines is written. */
QUORVEX_API veskGeomColl *veskLinesCutAtNodes(veskGeomColl *lines, const veskGeomColl *nodes);

/* ---- Snap to grid (no GEOS) ----
 * A copy with every ordinate v of size s > 0 moved to rint((v - origin) / s) * s + origin;
 * repeats dropped, degenerate elements dropped; NULL when nothing survives. */
QUORVEX_API veskGeomColl *veskSnapToGrid(const veskGeomColl *geom, double origin_x, double origin_y, double origin_z,
                                         double origin_m, double size_x, double size_y, double size_z, double size_m);

#ifdef __cplusplus
}
#endif

#endif
