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
// The vertex pairs an operation that compares every vertex of one input with every vertex of
// the other would look at: the product of their vertex counts.
double vertexPairs(const veskGeomColl *a, const veskGeomColl *b);
// The message of an operation refused for more than VESK_PAIRWISE_MAX_PAIRS vertex pairs.
extern const char kTooManyVertexPairs[];
// The text naming the bound that the inputs of each GEOS operation below exceed, or nullptr
// when the operation takes them. The bounds are where GEOS's own work, which grows faster than
// the input on some inputs, takes about 2 s: the triangulation (and the Voronoi diagram and
// concave hull built on it) is quadratic on vertices along straight or convex runs, the
// discrete Hausdorff distance measures every vertex of each input against every segment of the
// other, and the shared paths locate every common piece along the whole of both inputs.
const char *triangulationRefusal(const veskGeomColl *geom);
const char *concaveHullRefusal(const veskGeomColl *geom);
const char *hausdorffRefusal(const veskGeomColl *a, const veskGeomColl *b);
const char *sharedPathsRefusal(const veskGeomColl *a, const veskGeomColl *b);
// The same for the make-valid family, whose repair of polygons cuts the plane along every
// ring and joins the faces again, in time growing faster than the square of the places where
// the rings meet (n overlapping triangles meet at about n^2 places): bounded by the rings, their
// vertices, the places where segments of rings meet (found in a tree of the segments' boxes,
// counted up to the bound), the pairs of segments that lie side by side (that the count looks
// at) and the comparisons of boxes the count makes.
const char *makeValidRefusal(const veskGeomColl *geom);
// true when every coordinate of the geometry is a finite number. GEOS and the library
// behind the liblwgeom bridge are not safe on NaN or infinite coordinates (some of their
// operations crash or never end), so the operations built here refuse such input.
bool geometryIsFinite(const veskGeomColl *geom);
// true when every X and Y is finite and GEOS takes the geometry (geosTakesCoordinates).
bool planeCoordinatesInGeosRange(const veskGeomColl *geom);
// true when GEOS can be handed the geometry: no finite X or Y beyond kMostConvertible, and no
// segment that GEOS will see (a ring's closing segment from its last vertex back to its first
// included, which the conversion adds to an open ring) with an X or Y difference that is not 0
// but below kLeastSegmentSide, nor a vertex of a line or ring with a non-zero X or Y below
// kLeastSegmentSide in magnitude. GEOS's quadtree (the topology-preserving simplification's segment
// index, the overlays' noders, the predicates' and validity's segment indexes) splits its nodes
// down to the smallest segment box: boxes of both sides 5e-324 never end the split (shapely's
// simplification of LINESTRING(0 0, 5e-324 5e-324, 1 1) on the same GEOS never returns), a ring
// of segments 1e-167 high inside a square overflows the stack (shapely crashes on it too), and
// on segments below 2^-400 its predicates contradict each other, while sides of 1e-130 and above
// it takes; a line's vertex at X = -1e-284 in a line reaching 1e40 never ends the split either.
// Tiny ordinates of points go to GEOS; so do NaN and infinities, on which GEOS raises (reported
// as such). The conversion to GEOS refuses what fails this test.
bool geosTakesCoordinates(const veskGeomColl *geom);
// The smallest non-zero side of a segment's box that GEOS is given: 2^-400 (about 3.9e-121).
inline constexpr double kLeastSegmentSide = 0x1p-400;
// The limit below for any conversion to GEOS: no real coordinate comes near it. Past it GEOS's
// squared distances overflow and some of its indexes (grown by doubling until they hold a box)
// loop for ever instead of failing, whatever the operation.
inline constexpr double kMostConvertible = 1.0e150;
// true when a linestring or a ring (exterior or interior) has no vertex. Several GEOS and
// liblwgeom operations read the first vertex of every element they are given.
bool hasEmptyElement(const veskGeomColl *geom);
// Planar length of a linestring (X and Y).
double planarLineLength(const veskLinestring *line);

}  // namespace quorvex

#endif
