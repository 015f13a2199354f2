// Reprojection of GML members through the PROJ.4 definitions of spatial_ref_sys.
#include "quorvex/parsers/gml_reproject.h"

#include <cstdlib>

#include "quorvex/geometry/reproject.h"
#include "quorvex/runtime/runtime_internal.h"

namespace {
bool has_elements(const veskGeomColl *g) { return g->FirstPoint || g->FirstLinestring || g->FirstPolygon; }
}  // namespace

veskGeomColl *quorvex::gml_reproject_member(const ConnectionCache *cache, sqlite3 *db, const veskGeomColl *member,
                                            int from_srid, int to_srid) {
  if (!db) return nullptr;
  char *from = nullptr;
  char *to = nullptr;
  quorvex::lookupProj4Text(db, from_srid, &from);
  quorvex::lookupProj4Text(db, to_srid, &to);
  veskGeomColl *moved = nullptr;
  if (from && to) moved = cache ? veskTransform_r(cache, member, from, to) : veskTransform(member, from, to);
  std::free(from);
  std::free(to);
  // PROJ refusing the coordinates empties the collection: that is a failure too.
  if (moved && has_elements(member) && !has_elements(moved)) {
    veskFreeGeomColl(moved);
    moved = nullptr;
  }
  return moved;
}
