// Reprojection of GML members (waits for the geometry reprojection to be available).
#include "quorvex/parsers/gml_reproject.h"

veskGeomColl *gml_reproject_member(const ConnectionCache *, sqlite3 *, const veskGeomColl *, int, int) {
  return nullptr;
}
