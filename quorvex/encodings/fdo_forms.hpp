// The storage forms of FDO/OGR geometry columns (internal): the class a geometry has for the
// geometry_type of a column, the 2.5D WKB and the three-dimensional WKT of XYZ columns, and
// the Z tags added to such text before it is parsed.
#ifndef QUORVEX_ENCODINGS_FDO_FORMS_HPP
#define QUORVEX_ENCODINGS_FDO_FORMS_HPP

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"

namespace quorvex::fdo {

// 1 POINT .. 7 GEOMETRYCOLLECTION, 0 for a geometry without elements; by the numbers of
// points, lines and polygons and the declared type.
int fdoGeometryClass(const veskGeomColl *geom);
// 2.5D WKB (little-endian, 0x80000000 plus the class in every type word, Z 0 where the
// vertex has none) in a malloc block; NULL and 0 for a geometry without elements.
void fdoWriteWkb25D(veskGeomColl *geom, unsigned char **blob, int *size);
// "x y z" WKT without Z tags.
void fdoWriteWktZ(veskOutBuffer *buf, const veskGeomColl *geom);
// Every type keyword followed by "Z" (upper case); a malloc text, NULL without memory.
char *fdoAddWktZTags(const char *text);

}  // namespace quorvex::fdo

#endif
