/*
 * Quorvex public interface: shared paths, linear referencing, shortest lines, Delaunay
 * triangulation, Voronoi diagrams, concave hulls and regular grids.
 *
 * The forms and conventions are those of geos_ops.h: a plain form on GEOS's process-wide
 * context and message slots, and a reentrant _r form on a connection cache. Results are new
 * collections owned by the caller (veskFreeGeomColl), with the first input's SRID.
 *
 * Work that a caller can make arbitrarily large is bounded: a request beyond one of the
 * limits below answers NULL (-1 for the count functions' callers to test first) and leaves
 * a text naming the limit in the auxiliary error slot of the form in use.
 */
#ifndef QUORVEX_GEOMETRY_GEOS_ADVANCED_H
#define QUORVEX_GEOMETRY_GEOS_ADVANCED_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest number of candidate cells a grid may lay. */
#define VESK_GRID_MAX_CELLS 1000000
/* Largest number of points that equidistant interpolation may make. */
#define VESK_EQUIDISTANT_MAX_POINTS 1000000
/* Largest number of vertices a triangulation or a Voronoi diagram takes, and a concave hull
 * (whose own work over the triangles comes on top): GEOS's triangulation is quadratic on
 * vertices along straight or convex runs (a densified outline), where these take about 2 s;
 * scattered points take far less (n log n). */
#define VESK_TRIANGULATION_MAX_VERTICES 20000
#define VESK_CONCAVE_HULL_MAX_VERTICES 16000
/* Largest product of the two inputs' vertex counts that the operations comparing every vertex
 * or segment of one input with every one of the other take (their work grows with that
 * product): the maximum distance and the 3D distances. Beyond it they refuse (NULL, or 0 from
 * the distance functions) with a message in the auxiliary slot. */
#define VESK_PAIRWISE_MAX_PAIRS 100000000.0
/* The same bound for GEOS's discrete Hausdorff distance, whose work per pair is larger. */
#define VESK_HAUSDORFF_MAX_PAIRS 30000000.0
/* Largest number of vertices the two inputs of the shared paths hold together: GEOS nodes the
 * inputs at every crossing (up to one per pair of segments) and locates every common piece
 * along the whole of both inputs, cubic in the vertices for lines that cross themselves. */
#define VESK_SHARED_PATHS_MAX_VERTICES 600

/* ---- Shared paths: a MULTILINESTRING of the common paths, touching pieces joined ---- */
QUORVEX_API veskGeomColl *veskSharedPaths(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskSharedPaths_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                            const veskGeomColl *g2);

/* ---- Linear referencing on a single linestring (planar distances) ---- */
QUORVEX_API veskGeomColl *veskLineInterpolatePoint(const veskGeomColl *geom, double fraction);
QUORVEX_API veskGeomColl *veskLineInterpolatePoint_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                     double fraction);
/* A MULTIPOINT (XYM, or XYZM for a line with Z) of the points at 1, 2, 3, ... steps from the
 * start, M holding the distance; NULL beyond VESK_EQUIDISTANT_MAX_POINTS points. */
QUORVEX_API veskGeomColl *veskLineInterpolateEquidistantPoints(const veskGeomColl *geom, double distance);
QUORVEX_API veskGeomColl *veskLineInterpolateEquidistantPoints_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                                 double distance);
/* The fraction of the line's length at which it comes nearest to the point; -1 on failure,
 * also for a line of zero length. */
QUORVEX_API double veskLineLocatePoint(const veskGeomColl *line, const veskGeomColl *point);
QUORVEX_API double veskLineLocatePoint_r(const ConnectionCache *cache, const veskGeomColl *line,
                                         const veskGeomColl *point);
QUORVEX_API veskGeomColl *veskLineSubstring(const veskGeomColl *geom, double start_fraction, double end_fraction);
QUORVEX_API veskGeomColl *veskLineSubstring_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                              double start_fraction, double end_fraction);

/* ---- Shortest line: two vertices, the first on g1 and the second on g2. Geometries that
 * intersect give a line of zero length at a point they share. ---- */
QUORVEX_API veskGeomColl *veskShortestLine(const veskGeomColl *g1, const veskGeomColl *g2);
QUORVEX_API veskGeomColl *veskShortestLine_r(const ConnectionCache *cache, const veskGeomColl *g1,
                                             const veskGeomColl *g2);

/* ---- Delaunay triangulation of all vertices: MULTIPOLYGON of triangles, or with
 * only_edges non-zero a MULTILINESTRING of their edges ---- */
QUORVEX_API veskGeomColl *veskDelaunayTriangulation(const veskGeomColl *geom, double tolerance, int only_edges);
QUORVEX_API veskGeomColl *veskDelaunayTriangulation_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                      double tolerance, int only_edges);
/* ---- Voronoi diagram of all vertices: cells clipped to a frame grown by extra_frame_size
 * percent (negative: 5) as a MULTIPOLYGON, or with only_edges non-zero its edges ---- */
QUORVEX_API veskGeomColl *veskVoronojDiagram(const veskGeomColl *geom, double extra_frame_size, double tolerance,
                                             int only_edges);
QUORVEX_API veskGeomColl *veskVoronojDiagram_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                               double extra_frame_size, double tolerance, int only_edges);

/* ---- Concave hull: the union of the Delaunay triangles whose edges are all shorter than
 * factor times the standard deviation of the edge lengths ---- */
QUORVEX_API veskGeomColl *veskConcaveHull(const veskGeomColl *geom, double factor, double tolerance, int allow_holes);
QUORVEX_API veskGeomColl *veskConcaveHull_r(const ConnectionCache *cache, const veskGeomColl *geom, double factor,
                                            double tolerance, int allow_holes);

/* ---- Regular grids over the geometry's bounding rectangle: the cells of the lattice
 * anchored at (origin_x, origin_y) that intersect the geometry (MULTIPOLYGON), or with
 * edges_only non-zero their edges dissolved (LINESTRING). The input's rectangle is
 * recomputed in place. ---- */
QUORVEX_API veskGeomColl *veskSquareGrid(veskGeomColl *geom, double origin_x, double origin_y, double size,
                                         int edges_only);
QUORVEX_API veskGeomColl *veskSquareGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x,
                                           double origin_y, double size, int edges_only);
QUORVEX_API veskGeomColl *veskTriangularGrid(veskGeomColl *geom, double origin_x, double origin_y, double size,
                                             int edges_only);
QUORVEX_API veskGeomColl *veskTriangularGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x,
                                               double origin_y, double size, int edges_only);
QUORVEX_API veskGeomColl *veskHexagonalGrid(veskGeomColl *geom, double origin_x, double origin_y, double size,
                                            int edges_only);
QUORVEX_API veskGeomColl *veskHexagonalGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x,
                                              double origin_y, double size, int edges_only);
/* The number of candidate cells the grid would lay over the geometry's rectangle (shape 0
 * square, 1 triangular, 2 hexagonal), as a double so that huge requests do not overflow;
 * -1 for a NULL geometry or a size of 0 or less. */
QUORVEX_API double veskGridCandidateCount(veskGeomColl *geom, int shape, double origin_x, double origin_y, double size);

#ifdef __cplusplus
}
#endif

#endif
