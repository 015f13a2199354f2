/*
 * Quorvex public interface: operations of the geometry model that build on its records.
 *
 * Copies, clones and dimension casts; dynamic (editable) lines; measure ranges and polygon
 * building; circles, ellipses, arcs and affine transforms; planar measures; linearising,
 * dissolving and extraction; ellipsoids, geodesic distances and length units;
 * degrees-minutes-seconds text. (The point, line and rectangle BLOB constructors are in
 * encodings/blob_constructors.h.)
 *
 * Everything returned as a new record belongs to the caller: collections are freed with
 * veskFreeGeomColl, dynamic lines with veskFreeDynamicLine, BLOBs and texts with free (or
 * veskFree). A NULL source gives NULL unless a function says otherwise. A copy's rectangles
 * are empty and a copied ring's Clockwise is 0; run veskMbrGeometry / veskClockwise again.
 */
#ifndef QUORVEX_GEOMETRY_OPS_H
#define QUORVEX_GEOMETRY_OPS_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Copies, clones and dimension casts ----
 * The coordinate copies convert vertex by vertex from the source's model to the
 * destination's and do nothing when either is NULL or their Points differ. */
QUORVEX_API void veskCopyLinestringCoords(veskLinestring *dst, const veskLinestring *src);
QUORVEX_API void veskCopyLinestringCoordsReverse(veskLinestring *dst, const veskLinestring *src);
QUORVEX_API void veskCopyRingCoords(veskRing *dst, const veskRing *src);
QUORVEX_API void veskCopyRingCoordsReverse(veskRing *dst, const veskRing *src);
QUORVEX_API veskLinestring *veskCloneLinestring(const veskLinestring *line);
/* mode -1: reversed vertex order; any other mode: a plain clone. */
QUORVEX_API veskLinestring *veskCloneLinestringSpecial(const veskLinestring *line, int mode);
QUORVEX_API veskRing *veskCloneRing(const veskRing *ring);
QUORVEX_API veskRing *veskCloneRingSpecial(const veskRing *ring, int mode);
QUORVEX_API veskPolygon *veskClonePolygon(const veskPolygon *polygon);
/* mode -1: every ring reversed; mode -2: exterior clockwise, interiors counter-clockwise
 * (refreshes the source rings' Clockwise flags); other modes: a plain clone. */
QUORVEX_API veskPolygon *veskClonePolygonSpecial(veskPolygon *polygon, int mode);
QUORVEX_API veskGeomColl *veskCloneGeomColl(const veskGeomColl *geom);
/* mode -1: linestrings and rings reversed; mode -2: polygon rings by the left-hand rule. */
QUORVEX_API veskGeomColl *veskCloneGeomCollSpecial(veskGeomColl *geom, int mode);
/* Only the points (DeclaredType 4), linestrings (5) or polygons (6). */
QUORVEX_API veskGeomColl *veskCloneGeomCollPoints(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCloneGeomCollLinestrings(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCloneGeomCollPolygons(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCastGeomCollToXY(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCastGeomCollToXYZ(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCastGeomCollToXYM(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskCastGeomCollToXYZM(const veskGeomColl *geom);

/* ---- Dynamic lines ----
 * A doubly linked list of points (Next and Prev), owned by the line. Each point keeps the
 * model of the operation that made it. Line and point arguments are never NULL, a given
 * point belongs to the line; the copies (clone, reverse, joins, create) hold XY points only
 * and have Srid 0 and Error 0. A failed allocation gives NULL. */
typedef struct veskDynamicLineStruct {
  int Error; /* set by a builder that met input it cannot add */
  int Srid;
  veskPoint *First;
  veskPoint *Last;
} veskDynamicLine;
typedef veskDynamicLine *veskDynamicLinePtr;

QUORVEX_API veskDynamicLine *veskAllocDynamicLine(void);
QUORVEX_API void veskFreeDynamicLine(veskDynamicLine *line);
QUORVEX_API veskPoint *veskAppendPointToDynamicLine(veskDynamicLine *line, double x, double y);
QUORVEX_API veskPoint *veskAppendPointZToDynamicLine(veskDynamicLine *line, double x, double y, double z);
QUORVEX_API veskPoint *veskAppendPointMToDynamicLine(veskDynamicLine *line, double x, double y, double m);
QUORVEX_API veskPoint *veskAppendPointZMToDynamicLine(veskDynamicLine *line, double x, double y, double z, double m);
QUORVEX_API veskPoint *veskPrependPointToDynamicLine(veskDynamicLine *line, double x, double y);
QUORVEX_API veskPoint *veskPrependPointZToDynamicLine(veskDynamicLine *line, double x, double y, double z);
QUORVEX_API veskPoint *veskPrependPointMToDynamicLine(veskDynamicLine *line, double x, double y, double m);
QUORVEX_API veskPoint *veskPrependPointZMToDynamicLine(veskDynamicLine *line, double x, double y, double z, double m);
QUORVEX_API veskPoint *veskDynamicLineInsertAfter(veskDynamicLine *line, veskPoint *point, double x, double y);
QUORVEX_API veskPoint *veskDynamicLineInsertBefore(veskDynamicLine *line, veskPoint *point, double x, double y);
QUORVEX_API void veskDynamicLineDeletePoint(veskDynamicLine *line, veskPoint *point);
/* First point with exactly these X and Y (NaN never matches), or NULL. */
QUORVEX_API veskPoint *veskDynamicLineFindByCoords(veskDynamicLine *line, double x, double y);
/* The point at a zero-based position, or NULL. */
QUORVEX_API veskPoint *veskDynamicLineFindByPos(veskDynamicLine *line, int pos);
/* A line of points XY points from coords (x0, y0, x1, y1, ...). */
QUORVEX_API veskDynamicLine *veskCreateDynamicLine(const double *coords, int points);
QUORVEX_API veskDynamicLine *veskCloneDynamicLine(const veskDynamicLine *line);
QUORVEX_API veskDynamicLine *veskReverseDynamicLine(const veskDynamicLine *line);
/* The points before `point` move into a new line; NULL when point is First. */
QUORVEX_API veskDynamicLine *veskDynamicLineSplitBefore(veskDynamicLine *line, veskPoint *point);
/* The points after `point` move into a new line; NULL when point is Last. */
QUORVEX_API veskDynamicLine *veskDynamicLineSplitAfter(veskDynamicLine *line, veskPoint *point);
/* Copies: line up to and including point, all of other, the rest of line. */
QUORVEX_API veskDynamicLine *veskDynamicLineJoinAfter(const veskDynamicLine *line, const veskPoint *point,
                                                      const veskDynamicLine *other);
/* Copies: line before point, all of other, then point and the rest of line. */
QUORVEX_API veskDynamicLine *veskDynamicLineJoinBefore(const veskDynamicLine *line, const veskPoint *point,
                                                       const veskDynamicLine *other);

/* ---- Measure ranges and polygon building ---- */
/* The parts of an XYM or XYZM geometry (no polygons) whose M lies in [lower, upper]; runs
 * of 2+ vertices become linestrings, single vertices points. NULL when nothing is kept. */
QUORVEX_API veskGeomColl *veskLocateBetweenMeasures(const veskGeomColl *geom, double lower, double upper);
/* A polygon from one closed line and, optionally, one or more closed lines for holes. */
QUORVEX_API veskGeomColl *veskMakePolygon(const veskGeomColl *exterior, const veskGeomColl *interiors);

/* ---- Circles, ellipses, arcs; affine transforms ----
 * Angles in degrees. The generators give a new XY collection with one linestring; the step
 * is taken as its absolute value, 0 meaning 10, clamped to 0.1 .. 45. */
QUORVEX_API veskGeomColl *veskMakeCircle(double cx, double cy, double radius, double step);
QUORVEX_API veskGeomColl *veskMakeEllipse(double cx, double cy, double x_axis, double y_axis, double step);
/* NULL when start and stop reduce to the same angle or either is not finite. */
QUORVEX_API veskGeomColl *veskMakeArc(double cx, double cy, double radius, double start, double stop, double step);
QUORVEX_API veskGeomColl *veskMakeEllipticArc(double cx, double cy, double x_axis, double y_axis, double start,
                                              double stop, double step);
/* In place; a NULL geometry is ignored; rectangles are recomputed afterwards. */
QUORVEX_API void veskShiftCoords(veskGeomColl *geom, double shift_x, double shift_y);
QUORVEX_API void veskShiftCoords3D(veskGeomColl *geom, double shift_x, double shift_y, double shift_z);
QUORVEX_API void veskShiftLongitude(veskGeomColl *geom);
QUORVEX_API void veskNormalizeLonLat(veskGeomColl *geom);
QUORVEX_API void veskScaleCoords(veskGeomColl *geom, double scale_x, double scale_y);
/* A positive angle turns clockwise about the origin. */
QUORVEX_API void veskRotateCoords(veskGeomColl *geom, double angle);
QUORVEX_API void veskReflectCoords(veskGeomColl *geom, int x_axis, int y_axis);
QUORVEX_API void veskSwapCoords(veskGeomColl *geom);

/* ---- Planar measures (X and Y only, in coordinate units) ---- */
QUORVEX_API double veskMeasureLength(int dims, const double *coords, int vert);
/* Unsigned area of a ring that repeats its first vertex at the end; 0 for NULL. */
QUORVEX_API double veskMeasureArea(const veskRing *ring);
QUORVEX_API void veskRingCentroid(const veskRing *ring, double *cx, double *cy);
QUORVEX_API void veskClockwise(veskRing *ring);
QUORVEX_API int veskIsPointOnRingSurface(const veskRing *ring, double x, double y);
/* The largest double for fewer than 2 vertices. */
QUORVEX_API double veskMinDistance(double x, double y, int dims, const double *coords, int vert);
QUORVEX_API int veskIsPointOnPolygonSurface(const veskPolygon *polygon, double x, double y);
/* 1 and the crossing point of segments (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4), else 0. */
QUORVEX_API int veskIntersect(double *x0, double *y0, double x1, double y1, double x2, double y2, double x3, double y3,
                              double x4, double y4);

/* ---- Linearising, dissolving and extraction ---- */
/* Polygon rings as linestrings; NULL unless the input holds polygons only. */
QUORVEX_API veskGeomColl *veskLinearize(const veskGeomColl *geom, int force_multi);
QUORVEX_API veskGeomColl *veskDissolveSegments(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskDissolvePoints(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskExtractPointsFromGeomColl(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskExtractLinestringsFromGeomColl(const veskGeomColl *geom);
QUORVEX_API veskGeomColl *veskExtractPolygonsFromGeomColl(const veskGeomColl *geom);

/* ---- Ellipsoids, geodesic distances, length units ----
 * Latitudes and longitudes in degrees; in coordinate arrays X is the longitude. */
QUORVEX_API int veskEllipseParams(const char *name, double *a, double *b, double *rf);
QUORVEX_API double veskGreatCircleDistance(double a, double b, double lat1, double lon1, double lat2, double lon2);
/* The axes of the ellipsoid of a PROJ.4 definition as PROJ resolves it (datum names
 * included); 1 found, 0 not. */
QUORVEX_API int veskEllipsoidFromProj4(const char *definition, double *a, double *b, double *rf);
/* 0 for coincident points; where Vincenty's iteration does not converge, the distance by
 * PROJ's geodesic routine; -1 only for unusable coordinates. */
QUORVEX_API double veskGeodesicDistance(double a, double b, double rf, double lat1, double lon1, double lat2,
                                        double lon2);
QUORVEX_API double veskGreatCircleTotalLength(double a, double b, int dims, const double *coords, int vert);
QUORVEX_API double veskGeodesicTotalLength(double a, double b, double rf, int dims, const double *coords, int vert);

/* Length unit codes of veskConvertLength. */
#define VESK_LEN_KM 0
#define VESK_LEN_M 1
#define VESK_LEN_DM 2
#define VESK_LEN_CM 3
#define VESK_LEN_MM 4
#define VESK_LEN_KMI 5
#define VESK_LEN_IN 6
#define VESK_LEN_FT 7
#define VESK_LEN_YD 8
#define VESK_LEN_MI 9
#define VESK_LEN_FATH 10
#define VESK_LEN_CH 11
#define VESK_LEN_LINK 12
#define VESK_LEN_US_IN 13
#define VESK_LEN_US_FT 14
#define VESK_LEN_US_YD 15
#define VESK_LEN_US_CH 16
#define VESK_LEN_US_MI 17
#define VESK_LEN_IND_YD 18
#define VESK_LEN_IND_FT 19
#define VESK_LEN_IND_CH 20
/* 1 and *out, or 0 (out untouched) for a code outside 0 .. 20. */
QUORVEX_API int veskConvertLength(double value, int unit_from, int unit_to, double *out);
/* Frees memory the library allocated for the caller; NULL is ignored. */
QUORVEX_API void veskFree(void *ptr);

/* ---- Degrees, minutes and seconds ---- */
/* Reads "40°26′46″N 79°58′56″W" (latitude first); 1 and both values, or 0. */
QUORVEX_API int veskParseDMS(const char *dms, double *longitude, double *latitude);
/* "40°26′46″N 079°58′56″W", malloc'ed, or NULL for a value out of range. */
QUORVEX_API char *veskConvertToDMS(double longitude, double latitude);

#ifdef __cplusplus
}
#endif

#endif
