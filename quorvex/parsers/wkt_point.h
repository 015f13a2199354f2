// The commonest geometry text, a plain two-dimensional point ("POINT (x y)"), read without
// the scanner and the grammar, which cost far more than the point itself. Any other text,
// well-formed or not, is left to the grammar, which remains the one definition of the syntax.
#ifndef QUORVEX_PARSERS_WKT_POINT_H
#define QUORVEX_PARSERS_WKT_POINT_H

#include "quorvex/geometry/geometry.h"

namespace quorvex::parsers {

// True when text is "POINT" (any case), "(", two numbers and ")", with white space around the
// tokens as the scanner skips it: *out is then the point the grammar makes of it (NULL only
// when memory ran out). False for every other text: the grammar must read it.
bool readPlainWktPoint(const char *text, veskGeomColl **out);

// The grammar's reading of a WKT text, without the plain-point path (the tests compare the two).
veskGeomColl *parseWktByGrammar(const char *text);

}  // namespace quorvex::parsers

#endif
