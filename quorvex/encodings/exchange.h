/*
 * Quorvex public interface: exchange encodings of geometries.
 *
 * Binary forms other software reads and writes (WKB and its hexadecimal text, hexadecimal
 * EWKB, FGF, GeoPackage geometry BLOBs) and the SVG, GML, KML and GeoJSON text writers.
 *
 * Binary encoders write little-endian into one malloc block of the exact size (free it with
 * free) and give NULL and 0 when the geometry has no point, linestring or polygon; they
 * recompute the geometry's rectangles first. Decoders never read past the given size and
 * return a new collection (free it with veskFreeGeomColl) or NULL. Text writers append to a
 * veskOutBuffer; check its Failed flag before taking the text.
 */
#ifndef QUORVEX_ENCODINGS_EXCHANGE_H
#define QUORVEX_ENCODINGS_EXCHANGE_H

#include "quorvex/quorvex_export.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- WKB ----
 * The reader accepts both byte orders, the 1000/2000/3000 codes and the top-bit Z form;
 * it gives NULL only for 4 bytes or fewer, and an unknown type gives an empty collection.
 * The result has SRID 0, recomputed rectangles and the decoded class as DeclaredType. */
QUORVEX_API veskGeomColl *veskFromWkb(const unsigned char *blob, unsigned int size);
QUORVEX_API void veskToWkb(veskGeomColl *geom, unsigned char **result, int *size);
/* Upper-case hexadecimal text of veskToWkb's bytes (free it with free), or NULL. */
QUORVEX_API char *veskToHexWkb(veskGeomColl *geom);

/* ---- Hexadecimal EWKB ---- */
/* Decoded bytes of a hexadecimal text (free with free) and their count, or NULL for an odd
 * length or a character that is not a hexadecimal digit. */
QUORVEX_API unsigned char *veskParseHexEWKB(const char *text, int *size);
/* A new collection from hexadecimal EWKB text, or NULL when it is not acceptable. */
QUORVEX_API veskGeomColl *veskFromEWKB(const char *text);
/* Body readers: read the body at offset in the layout of dims (0 XY .. 3 XYZM) and the byte
 * order of endian (1 little-endian), append it to geom; the offset past it, or -1. */
QUORVEX_API int veskEwkbGetPoint(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size, int endian,
                                 int endian_arch, int dims);
QUORVEX_API int veskEwkbGetLinestring(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size,
                                      int endian, int endian_arch, int dims);
QUORVEX_API int veskEwkbGetPolygon(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size, int endian,
                                   int endian_arch, int dims);
QUORVEX_API int veskEwkbGetMultiGeometry(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size,
                                         int endian, int endian_arch, int dims);
/* Appends the hexadecimal EWKB (little-endian, SRID always written) of geom; an empty
 * geometry appends nothing. */
QUORVEX_API void veskToEWKB(veskOutBuffer *buf, const veskGeomColl *geom);

/* ---- FGF ---- */
QUORVEX_API veskGeomColl *veskFromFgf(const unsigned char *blob, unsigned int size);
/* coord_dims: 0 XY, 1 XYZ, 2 XYM, 3 XYZM; any other value gives NULL and 0. */
QUORVEX_API void veskToFgf(veskGeomColl *geom, unsigned char **result, int *size, int coord_dims);

/* ---- GeoPackage geometry BLOBs ---- */
QUORVEX_API veskGeomColl *veskFromGeoPackageGeometryBlob(const unsigned char *gpb, int gpb_len);
QUORVEX_API int veskIsValidGPB(const unsigned char *gpb, int gpb_len);
/* SRS id, or -1 for NULL or a refused header. */
QUORVEX_API int veskGetSridFromGPB(const unsigned char *gpb, int gpb_len);
/* 1 empty flag set, 0 clear, -1 NULL or refused header. */
QUORVEX_API int veskIsEmptyGPB(const unsigned char *gpb, int gpb_len);
/* 1 and the decoded geometry's ranges (has_z / has_m tell whether the Z / M ranges were
 * written), or 0 with nothing written. */
QUORVEX_API int veskGetEnvelopeFromGPB(const unsigned char *gpb, int gpb_len, double *min_x, double *max_x,
                                       double *min_y, double *max_y, int *has_z, double *min_z, double *max_z,
                                       int *has_m, double *min_m, double *max_m);
/* "POINT" .. "GEOMCOLLECTION" (free with free), or NULL. */
QUORVEX_API char *veskGetGeometryTypeFromGPB(const unsigned char *gpb, int gpb_len);

/* The SQL functions AsGPB, GeomFromGPB, IsValidGPB and GPKG_IsAssignable are registered
 * on every connection by quorvex_init_ex. AsGPB of a geometry without elements is NULL. */

/* ---- Text writers ----
 * Precisions above 18 are taken as 18. A NULL geometry appends nothing. */
/* relative: 1 relative path commands, otherwise absolute. Y is negated. */
QUORVEX_API void veskOutSvg(veskOutBuffer *buf, const veskGeomColl *geom, int relative, int precision);
/* version: 3 GML 3, anything else GML 2. */
QUORVEX_API void veskOutGml(veskOutBuffer *buf, int version, int precision, const veskGeomColl *geom);
QUORVEX_API void veskOutBareKml(veskOutBuffer *buf, const veskGeomColl *geom, int precision);
QUORVEX_API void veskOutFullKml(veskOutBuffer *buf, const char *name, const char *desc, const veskGeomColl *geom,
                                int precision);
/* options: 0 none, 1 bbox, 2 short crs, 3 short crs and bbox, 4 long crs, 5 long crs and
 * bbox. A bbox recomputes geom's rectangles. */
QUORVEX_API void veskOutGeoJSON(veskOutBuffer *buf, veskGeomColl *geom, int precision, int options);

#ifdef __cplusplus
}
#endif

#endif
