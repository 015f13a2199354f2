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
// Reprojects the two corners of a WGS 84 box into crs; 1 when replaced, 0 when left alone.
int BBoxFromLongLat(sqlite3 *db, const char *crs, double *minx, double *maxx, double *miny, double *maxy);

}  // namespace orvanta

#endif
