/*
 * The viewer's questions about reference systems named the WMS way (authority:code), answered
 * from spatial_ref_sys of the in-memory database. A null database answers as for unknown codes.
 */
#ifndef ORVANTA_APP_CORE_CRS_H
#define ORVANTA_APP_CORE_CRS_H

#include <sqlite3.h>

namespace orvanta {

// The code of an "EPSG:<n>" name with n > 0 (read as atoi reads it), or of the URN form
// "urn:ogc:def:crs:EPSG:<version>:<n>" (digits only; the version may be empty), else 0.
int EpsgCode(const char *crs);
// The SRID of a CRS name: "CRS:84" (and the OGC URN of CRS84) is 4326; "EPSG:<n>" and
// "urn:ogc:def:crs:EPSG:<version>:<n>" give n when n is a positive decimal number and nothing
// follows it; every other name (other authorities, AUTO:..., null) gives -1.
int GetSridFromCrs(const char *crs);
bool IsLongLatEpsg(sqlite3 *db, const char *crs);
bool IsGeographic(sqlite3 *db, const char *crs);
// A malloc copy of the SRID's PROJ.4 text (free with free), or null with a note on stderr.
char *GetProj4Text(sqlite3 *db, int srid);
// Where an EPSG system (or CRS:84) may be used, in degrees of longitude and latitude, as PROJ's
// database records it; false when PROJ knows no area for it. West may exceed east for an area
// across the antimeridian.
struct GeoArea {
  double west = -180, south = -90, east = 180, north = 90;
};
bool AreaOfUse(const char *crs, GeoArea *area);
// Reprojects a WGS 84 box into crs: the box is first cut to the system's area of use (a world
// box has no finite Mercator y, and a projected zone is only valid near its meridian), then its
// outline is reprojected and the result is the box around it. 1 when replaced, 0 when left
// alone (unknown system, or a box outside the area of use).
int BBoxFromLongLat(sqlite3 *db, const char *crs, double *minx, double *maxx, double *miny, double *maxy);

}  // namespace orvanta

#endif
