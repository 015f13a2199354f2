/*
 * Quorvex public interface: geometry encodings.
 *
 * The internal geometry BLOB (plain and compressed), the growable text buffer that every
 * text writer appends to, and the WKT, strict WKT and EWKT writers.
 */
#ifndef QUORVEX_ENCODINGS_H
#define QUORVEX_ENCODINGS_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/out_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Internal geometry BLOB ----
 * 43-byte header (0x00, byte order, SRID, MinX, MinY, MaxX, MaxY, 0x7C, class code), body,
 * 0xFE. Compressed lines and polygons use these class codes (+1000, +2000, +3000 for
 * XYZ, XYM, XYZM as usual). */
#define VESK_COMPRESSED_LINESTRING 1000002
#define VESK_COMPRESSED_POLYGON 1000003
/* The markers of the BLOB layout. */
#define VESK_BLOB_START 0x00
#define VESK_BLOB_MBR_END 0x7C
#define VESK_BLOB_ENTITY 0x69
#define VESK_BLOB_END 0xFE

/* Encoders: recompute geom's rectangles, then give one malloc block of the exact size in
 * *result (free it with free) and its length in *size; NULL and 0 for an empty geometry. */
QUORVEX_API void veskToQuorvexBlobWkb(veskGeomColl *geom, unsigned char **result, int *size);
QUORVEX_API void veskToCompressedBlobWkb(veskGeomColl *geom, unsigned char **result, int *size);
/* Decoders: a new collection (free with veskFreeGeomColl) or NULL when the header is
 * refused. A body cut short yields what was decoded before the cut. */
QUORVEX_API veskGeomColl *veskFromQuorvexBlobWkb(const unsigned char *blob, unsigned int size);
/* The header's rectangle as a one-polygon XY collection, without reading the body. */
QUORVEX_API veskGeomColl *veskFromQuorvexBlobMbr(const unsigned char *blob, unsigned int size);

/* ---- WKT writers ----
 * Append to buf; a NULL geometry appends nothing. */
/* WKT with " Z", " M", " ZM" tags, six decimals. */
QUORVEX_API void veskOutWkt(veskOutBuffer *buf, const veskGeomColl *geom);
/* Two-dimensional OGC WKT with precision decimals (capped at 18). */
QUORVEX_API void veskOutWktStrict(veskOutBuffer *buf, const veskGeomColl *geom, int precision);
/* "SRID=<srid>;" then WKT in which only XYM is tagged ("POINTM("), fifteen decimals. */
QUORVEX_API void veskToEWKT(veskOutBuffer *buf, const veskGeomColl *geom);
/* Bare coordinate lists of XYZ elements, plain-WKT style: no keyword; the polygon writer
 * writes the parentheses of each ring. */
QUORVEX_API void veskOutPointZ(veskOutBuffer *buf, const veskPoint *point);
QUORVEX_API void veskOutLinestringZ(veskOutBuffer *buf, const veskLinestring *line);
QUORVEX_API void veskOutPolygonZ(veskOutBuffer *buf, const veskPolygon *polygon);
/* The same in EWKT style. */
QUORVEX_API void veskOutEwktPointZ(veskOutBuffer *buf, const veskPoint *point);
QUORVEX_API void veskOutEwktLinestringZ(veskOutBuffer *buf, const veskLinestring *line);
QUORVEX_API void veskOutEwktPolygonZ(veskOutBuffer *buf, const veskPolygon *polygon);

#ifdef __cplusplus
}
#endif

#endif
