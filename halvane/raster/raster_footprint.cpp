// The footprint of a georeferenced raster as a polygon; kept apart so that callers which
// never ask for it do not pull in the geometry model.
#include "halvane/raster/raster_internal.h"

extern "C" veskGeomColl *hv2_get_raster_footprint(const hv2_raster *raster) {
  if (raster == nullptr || raster->srid == -1) return nullptr;
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) return nullptr;
  geom->Srid = raster->srid;
  veskPolygon *polygon = veskAddPolygonToGeomColl(geom, 5, 0);
  if (polygon == nullptr || polygon->Exterior == nullptr || polygon->Exterior->Coords == nullptr) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  const double xy[10] = {raster->minx, raster->miny, raster->maxx, raster->miny, raster->maxx,
                         raster->maxy, raster->minx, raster->maxy, raster->minx, raster->miny};
  for (int i = 0; i < 10; i++) polygon->Exterior->Coords[i] = xy[i];
  return geom;
}
