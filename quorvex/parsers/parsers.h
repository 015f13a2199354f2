/*
 * Quorvex public interface: the geometry text parsers.
 *
 * Each call parses one text and returns a new collection owned by the caller (freed with
 * veskFreeGeomColl), or NULL when the text is not accepted. A parse keeps no state between
 * calls, so parses may run on several threads at once; the GML entries also use the
 * connection and the PROJ context they are given, which no other thread may use meanwhile.
 */
#ifndef QUORVEX_PARSERS_H
#define QUORVEX_PARSERS_H

#include "quorvex/quorvex_export.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Well-known text with Z, M and ZM forms. type: negative accepts any geometry, otherwise
 * the result's declared type must equal it. SRID 0, rectangles computed. */
QUORVEX_API veskGeomColl *veskParseWkt(const char *text, short type);

/* Extended WKT: an optional "SRID=n;" prefix (SRID -1 without one), the number of values
 * per vertex selecting XY, XYZ or XYZM, keywords ending in M for XYM. */
QUORVEX_API veskGeomColl *veskParseEWKT(const char *text);

/* A GeoJSON geometry object of fixed member order, with optional named "crs" and "bbox". */
QUORVEX_API veskGeomColl *veskParseGeoJSON(const char *text);

/* A bare KML Point, LineString, Polygon or MultiGeometry element; SRID 4326, rectangles
 * left as allocated. */
QUORVEX_API veskGeomColl *veskParseKml(const char *text);

/* A GML 2 or GML 3 geometry element. Members naming another EPSG system than the result
 * are reprojected through the PROJ.4 definitions in spatial_ref_sys of db; when that is
 * not possible the text is refused. Rectangles are left as allocated. */
QUORVEX_API veskGeomColl *veskParseGml(const char *text, sqlite3 *db);
/* The same, reprojecting with the PROJ context of the connection cache (NULL: as above). */
QUORVEX_API veskGeomColl *veskParseGml_r(const ConnectionCache *cache, const char *text, sqlite3 *db);

#ifdef __cplusplus
}
#endif

#endif
