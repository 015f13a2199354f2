/*
 * The viewer's questions about reference systems named the WMS way (authority:code), answered
 * from spatial_ref_sys of the in-memory database. A null database answers as for unknown codes.
 */
#ifndef ORVANTA_APP_CORE_CRS_H
#define ORVANTA_APP_CORE_CRS_H

#include <sqlite3.h>

#include <string>
#include <vector>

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

// Why the map cannot be drawn in `crs`, as a whole sentence naming it; empty when it can. The
// viewer draws a system whose definition the reference-system catalogue (spatial_ref_sys)
// holds: CRS:84, an EPSG code it knows, and the Moon and Mars systems; not an automatic
// projection (AUTO:..., AUTO2:..., which needs a centre the viewer does not give), nor a code
// the catalogue does not know.
std::string UndrawableCrsReason(sqlite3 *db, const char *crs);
// The message for a system typed in the map's reference-system dialog that the layers on the
// map do not all offer, naming it.
std::string UnofferedCrsReason(const char *crs);
inline bool IsDrawableCrs(sqlite3 *db, const char *crs) { return UndrawableCrsReason(db, crs).empty(); }

// Whether reference-system name `a` comes before `b` in the lists the user chooses from: by
// authority (the text before the last colon, without case), then by code as a number when both
// codes are whole numbers (EPSG:2000, EPSG:2001, EPSG:20004), else as text.
bool CrsNameBefore(const std::string &a, const std::string &b);
// The names in that order (a stable sort: equal names keep their order).
void SortCrsNames(std::vector<std::string> *names);

}  // namespace orvanta

#endif
