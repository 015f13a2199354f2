/*
 * Quorvex public interface: the in-memory geometry model.
 *
 * The records below are plain structures that callers read, write and walk directly.
 * Every record is a heap block of its own, made by the constructors here and released by
 * the matching free function; a collection owns all of its elements, a polygon its rings,
 * a linestring or ring its coordinate array.
 *
 * Coordinates are interleaved doubles: with k values per vertex (2 XY, 3 XYZ, 3 XYM,
 * 4 XYZM) vertex i occupies Coords[i*k] .. Coords[i*k + k - 1]; M is the third value of
 * an XYM vertex. Every element carries its own DimensionModel, which governs its Coords
 * whatever the model of the collection that holds it.
 */
#ifndef QUORVEX_GEOMETRY_H
#define QUORVEX_GEOMETRY_H

#include "quorvex/quorvex_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dimension models (the DimensionModel field of every record). */
#define VESK_XY 0
#define VESK_XYZ 1
#define VESK_XYM 2
#define VESK_XYZM 3

/* Geometry classes without dimension; +1000 with Z, +2000 with M, +3000 with Z and M.
 * Also the values of a collection's DeclaredType (0 when the source named none). */
#define VESK_UNKNOWN 0
#define VESK_POINT 1
#define VESK_LINESTRING 2
#define VESK_POLYGON 3
#define VESK_MULTIPOINT 4
#define VESK_MULTILINESTRING 5
#define VESK_MULTIPOLYGON 6
#define VESK_GEOMETRYCOLLECTION 7

/* Dimension suffixes of a geometry class code. */
#define VESK_CLASS_Z 1000
#define VESK_CLASS_M 2000
#define VESK_CLASS_ZM 3000

/* The largest finite double: the bounds of an empty rectangle and the mark of an absent value. */
#define VESK_LARGEST_DOUBLE 1.7976931348623157e308

/* One point; an element of a collection's point list or of a dynamic line. */
typedef struct veskPointStruct {
  double X;
  double Y;
  double Z;
  double M;
  int DimensionModel;
  struct veskPointStruct *Next;
  struct veskPointStruct *Prev; /* maintained only by dynamic lines */
} veskPoint;
typedef veskPoint *veskPointPtr;

/* A line of Points vertices. */
typedef struct veskLinestringStruct {
  int Points;
  int DimensionModel;
  double *Coords; /* Points * k doubles, owned */
  double MinX;
  double MinY;
  double MaxX;
  double MaxY;
  struct veskLinestringStruct *Next;
} veskLinestring;
typedef veskLinestring *veskLinestringPtr;

/* A closed line: the exterior or an interior boundary of a polygon. */
typedef struct veskRingStruct {
  int Points;
  int Clockwise;  /* 1 when the ring runs clockwise (set by the planar measures) */
  double *Coords; /* Points * k doubles, owned */
  double MinX;
  double MinY;
  double MaxX;
  double MaxY;
  int DimensionModel;
  struct veskRingStruct *Next; /* for callers that chain rings */
  void *Link;                  /* kept NULL by the geometry model */
} veskRing;
typedef veskRing *veskRingPtr;

/* One exterior ring (a block of its own) and NumInteriors interior rings stored
 * contiguously in the Interiors block, addressed as Interiors[i]. Only each interior's
 * Coords is a separate block. */
typedef struct veskPolygonStruct {
  veskRing *Exterior;
  int NumInteriors;
  int NextInterior;    /* 0 at construction; not read by the geometry model */
  veskRing *Interiors; /* NULL when there are none */
  double MinX;
  double MinY;
  double MaxX;
  double MaxY;
  int DimensionModel;
  struct veskPolygonStruct *Next;
} veskPolygon;
typedef veskPolygon *veskPolygonPtr;

/* The geometry value: lists of points, linestrings and polygons. The binary readers keep
 * their parse state (bytes, cursor, byte orders) beside the collection, not in it. */
typedef struct veskGeomCollStruct {
  int Srid;
  int DimensionModel;
  int DeclaredType; /* 0, or VESK_POINT .. VESK_GEOMETRYCOLLECTION */
  veskPoint *FirstPoint;
  veskPoint *LastPoint;
  veskLinestring *FirstLinestring;
  veskLinestring *LastLinestring;
  veskPolygon *FirstPolygon;
  veskPolygon *LastPolygon;
  double MinX;
  double MinY;
  double MaxX;
  double MaxY;
  struct veskGeomCollStruct *Next; /* for callers that chain collections */
} veskGeomColl;
typedef veskGeomColl *veskGeomCollPtr;

/* ---- Points ---- */
QUORVEX_API veskPoint *veskAllocPoint(double x, double y);
QUORVEX_API veskPoint *veskAllocPointXYZ(double x, double y, double z);
QUORVEX_API veskPoint *veskAllocPointXYM(double x, double y, double m);
QUORVEX_API veskPoint *veskAllocPointXYZM(double x, double y, double z, double m);
QUORVEX_API void veskFreePoint(veskPoint *point);

/* ---- Linestrings and rings ---- */
QUORVEX_API veskLinestring *veskAllocLinestring(int vert);
QUORVEX_API veskLinestring *veskAllocLinestringXYZ(int vert);
QUORVEX_API veskLinestring *veskAllocLinestringXYM(int vert);
QUORVEX_API veskLinestring *veskAllocLinestringXYZM(int vert);
QUORVEX_API void veskFreeLinestring(veskLinestring *line);
/* 1 and the vertex's values, or 0 (outputs zeroed) for NULL, an index out of range or an
 * unknown model. XY gives x, y; XYZ adds z; XYM adds m (z stays 0); XYZM all four. */
QUORVEX_API int veskLineGetPoint(const veskLinestring *line, int v, double *x, double *y, double *z, double *m);
QUORVEX_API int veskLineSetPoint(veskLinestring *line, int v, double x, double y, double z, double m);

QUORVEX_API veskRing *veskAllocRing(int vert);
QUORVEX_API veskRing *veskAllocRingXYZ(int vert);
QUORVEX_API veskRing *veskAllocRingXYM(int vert);
QUORVEX_API veskRing *veskAllocRingXYZM(int vert);
/* Only for rings that are blocks of their own, never for an Interiors slot. */
QUORVEX_API void veskFreeRing(veskRing *ring);
QUORVEX_API int veskRingGetPoint(const veskRing *ring, int v, double *x, double *y, double *z, double *m);
QUORVEX_API int veskRingSetPoint(veskRing *ring, int v, double x, double y, double z, double m);

/* ---- Polygons ---- */
QUORVEX_API veskPolygon *veskAllocPolygon(int vert, int interiors);
QUORVEX_API veskPolygon *veskAllocPolygonXYZ(int vert, int interiors);
QUORVEX_API veskPolygon *veskAllocPolygonXYM(int vert, int interiors);
QUORVEX_API veskPolygon *veskAllocPolygonXYZM(int vert, int interiors);
/* New polygon whose exterior is a copy of ring (same count and model); ring stays the caller's. */
QUORVEX_API veskPolygon *veskCreatePolygon(const veskRing *ring);
QUORVEX_API void veskFreePolygon(veskPolygon *polygon);
/* Fills interior slot i with a new Coords of vert vertices in the polygon's model and
 * returns the slot; NULL when i is not within 0 .. NumInteriors-1 or vert is negative. */
QUORVEX_API veskRing *veskAddInteriorRing(veskPolygon *polygon, int i, int vert);
/* Appends a copy of ring, converted to the polygon's model; ring stays the caller's. */
QUORVEX_API void veskInsertInteriorRing(veskPolygon *polygon, const veskRing *ring);
/* Appends ring itself (a ring block of its own) as a new interior slot, taking it over;
 * the ring's record is freed (or becomes the Interiors block), its Coords kept. */
QUORVEX_API void veskAddRingToPolyg(veskPolygon *polygon, veskRing *ring);

/* ---- Collections ---- */
QUORVEX_API veskGeomColl *veskAllocGeomColl(void);
QUORVEX_API veskGeomColl *veskAllocGeomCollXYZ(void);
QUORVEX_API veskGeomColl *veskAllocGeomCollXYM(void);
QUORVEX_API veskGeomColl *veskAllocGeomCollXYZM(void);
QUORVEX_API void veskFreeGeomColl(veskGeomColl *geom);
QUORVEX_API void veskAddPointToGeomColl(veskGeomColl *geom, double x, double y);
QUORVEX_API void veskAddPointToGeomCollXYZ(veskGeomColl *geom, double x, double y, double z);
QUORVEX_API void veskAddPointToGeomCollXYM(veskGeomColl *geom, double x, double y, double m);
QUORVEX_API void veskAddPointToGeomCollXYZM(veskGeomColl *geom, double x, double y, double z, double m);
/* Made in the collection's model and returned for filling. */
QUORVEX_API veskLinestring *veskAddLinestringToGeomColl(veskGeomColl *geom, int vert);
/* Takes over line (which must come with Next NULL). */
QUORVEX_API void veskInsertLinestringInGeomColl(veskGeomColl *geom, veskLinestring *line);
QUORVEX_API veskPolygon *veskAddPolygonToGeomColl(veskGeomColl *geom, int vert, int interiors);
/* New polygon whose Exterior is ring itself, in the ring's model. */
QUORVEX_API veskPolygon *veskInsertPolygonInGeomColl(veskGeomColl *geom, veskRing *ring);

/* ---- Bounding rectangles, ranges, type names ---- */
QUORVEX_API void veskMbrLinestring(veskLinestring *line);
QUORVEX_API void veskMbrRing(veskRing *ring);
QUORVEX_API void veskMbrPolygon(veskPolygon *polygon);
QUORVEX_API void veskMbrGeometry(veskGeomColl *geom);
QUORVEX_API void veskMRangeLinestring(const veskLinestring *line, double *min, double *max);
QUORVEX_API void veskMRangeRing(const veskRing *ring, double *min, double *max);
QUORVEX_API void veskMRangePolygon(const veskPolygon *polygon, double *min, double *max);
QUORVEX_API void veskMRangeGeometry(const veskGeomColl *geom, double *min, double *max);
QUORVEX_API void veskZRangeLinestring(const veskLinestring *line, double *min, double *max);
QUORVEX_API void veskZRangeRing(const veskRing *ring, double *min, double *max);
QUORVEX_API void veskZRangePolygon(const veskPolygon *polygon, double *min, double *max);
QUORVEX_API void veskZRangeGeometry(const veskGeomColl *geom, double *min, double *max);
/* -1 (NULL or empty), 0 points only, 1 lines, 2 any polygon. */
QUORVEX_API int veskDimension(const veskGeomColl *geom);
/* Class code with dimension suffix, e.g. 3007; 0 for NULL or empty. */
QUORVEX_API int veskGeometryType(const veskGeomColl *geom);
/* Class code 0 .. 7 without suffix. */
QUORVEX_API int veskGeometryAliasType(const veskGeomColl *geom);
QUORVEX_API int veskIsEmpty(const veskGeomColl *geom);
QUORVEX_API int veskIsClosed(const veskLinestring *line);

/* Relations between the rectangles of a and b as they stand (run veskMbrGeometry first).
 * Touches: at least one bound of a equals the same bound of b (MinX = MinX, MinY = MinY,
 * MaxX = MaxX or MaxY = MaxY). Overlaps: not disjoint, and an end of a's X or Y interval
 * lies within b's interval of that axis; not symmetric (a box inside another overlaps it,
 * the outer one does not overlap the inner). Any comparison with a NaN bound is false. */
QUORVEX_API int veskMbrsEqual(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsDisjoint(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsTouches(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsIntersects(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsOverlaps(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsContains(const veskGeomColl *a, const veskGeomColl *b);
QUORVEX_API int veskMbrsWithin(const veskGeomColl *a, const veskGeomColl *b);

/* ---- Byte order ----
 * little_endian: non-zero when the data are little-endian; little_endian_arch: the value
 * of veskEndianArch(). The pointer needs no alignment; the caller guarantees the bytes. */
QUORVEX_API int veskEndianArch(void);
QUORVEX_API short veskImport16(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API int veskImport32(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API unsigned int veskImportU32(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API float veskImportF32(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API double veskImport64(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API long long veskImportI64(const unsigned char *p, int little_endian, int little_endian_arch);
QUORVEX_API void veskExport16(unsigned char *p, short value, int little_endian, int little_endian_arch);
QUORVEX_API void veskExport32(unsigned char *p, int value, int little_endian, int little_endian_arch);
QUORVEX_API void veskExportU32(unsigned char *p, unsigned int value, int little_endian, int little_endian_arch);
QUORVEX_API void veskExportF32(unsigned char *p, float value, int little_endian, int little_endian_arch);
QUORVEX_API void veskExport64(unsigned char *p, double value, int little_endian, int little_endian_arch);
QUORVEX_API void veskExportI64(unsigned char *p, long long value, int little_endian, int little_endian_arch);

#ifdef __cplusplus
}
#endif

#endif
