// Reprojection of one GML member between the systems of two SRIDs of spatial_ref_sys.
#pragma once

#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

// A new collection with the member's elements carried from the system of from_srid to that
// of to_srid, or NULL when that cannot be done: no connection, an SRID without definition,
// a definition PROJ refuses, or coordinates PROJ cannot convert. With a cache its PROJ
// context is used, else the process-wide one.
namespace quorvex {
veskGeomColl *gml_reproject_member(const ConnectionCache *cache, sqlite3 *db, const veskGeomColl *member, int from_srid,
                                   int to_srid);
}  // namespace quorvex
