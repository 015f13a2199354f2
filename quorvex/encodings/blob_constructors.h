/*
 * Quorvex public interface: geometry BLOBs built straight from numbers (points, two-point lines,
 * rectangles and circles' rectangles), the merging of two geometries, the MBR filter BLOB, and
 * the bounds read from a geometry BLOB's header without decoding it.
 */
#ifndef QUORVEX_ENCODINGS_BLOB_CONSTRUCTORS_H
#define QUORVEX_ENCODINGS_BLOB_CONSTRUCTORS_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Point, line and rectangle BLOBs; merging; MBR filter BLOB ----
 * The writers store one malloc'ed little-endian BLOB of exact size in *result and its size
 * in *size, or NULL and 0 when nothing was made. */
QUORVEX_API void veskMakePoint(double x, double y, int srid, unsigned char **result, int *size);
QUORVEX_API void veskMakePointZ(double x, double y, double z, int srid, unsigned char **result, int *size);
QUORVEX_API void veskMakePointM(double x, double y, double m, int srid, unsigned char **result, int *size);
QUORVEX_API void veskMakePointZM(double x, double y, double z, double m, int srid, unsigned char **result, int *size);
/* Two single-point geometries give a two-vertex line in their merged model. */
QUORVEX_API void veskMakeLine(const veskGeomColl *first, const veskGeomColl *second, unsigned char **result, int *size);
/* Points, then linestrings, then polygons of a and then b, in the merged model; NULL when
 * either is NULL or toxic (the message goes to the cache's slot or the process-wide one). */
QUORVEX_API veskGeomColl *veskMergeGeometries(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API veskGeomColl *veskMergeGeometries_r(const ConnectionCache *cache, const veskGeomColl *a,
                                                const veskGeomColl *b);
QUORVEX_API void veskBuildMbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size);
QUORVEX_API void veskBuildCircleMbr(double x, double y, double radius, int srid, unsigned char **result, int *size);
/* mode 'M', 'O' or 'Y'; anything else writes 'J'. Always 37 bytes. */
QUORVEX_API void veskBuildFilterMbr(double x1, double y1, double x2, double y2, int mode, unsigned char **result,
                                    int *size);
/* 1 and the outs for a well-formed filter BLOB, else 0 with the outs untouched. */
QUORVEX_API int veskParseFilterMbr(const unsigned char *blob, int size, double *minx, double *miny, double *maxx,
                                   double *maxy, int *mode);
/* One bound from a geometry BLOB's header without decoding it: 1 and the bound, or 0. */
QUORVEX_API int veskGetMbrMinX(const unsigned char *blob, unsigned int size, double *minx);
QUORVEX_API int veskGetMbrMaxX(const unsigned char *blob, unsigned int size, double *maxx);
QUORVEX_API int veskGetMbrMinY(const unsigned char *blob, unsigned int size, double *miny);
QUORVEX_API int veskGetMbrMaxY(const unsigned char *blob, unsigned int size, double *maxy);

#ifdef __cplusplus
}
#endif

#endif
