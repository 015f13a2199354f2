// What distinguishes one spatial predicate from another, shared by the plain predicates and
// their prepared forms. C++ only; not part of the public interface.
#ifndef QUORVEX_GEOMETRY_GEOS_PREDICATES_INTERNAL_H
#define QUORVEX_GEOMETRY_GEOS_PREDICATES_INTERNAL_H

#include <geos_c.h>

#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex {

struct PredicateCall {
  int (*pretest)(const veskGeomColl *, const veskGeomColl *);
  int pretestAnswer;        // the answer when the pre-test decides
  bool exceptionIsFailure;  // GEOS's exception value becomes -1 instead of being passed on
  char (*plain)(const GEOSGeometry *, const GEOSGeometry *);
  char (*reentrant)(GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry *);
};

extern const PredicateCall kEquals, kIntersects, kDisjoint, kOverlaps, kCrosses, kTouches, kWithin, kContains, kCovers,
    kCoveredBy;

// GEOS's 0 and 1 unchanged; its exception value 2 passed on or turned into -1.
int mapPredicateAnswer(char answer, bool exceptionIsFailure);

int plainPredicate(const PredicateCall &predicate, const veskGeomColl *g1, const veskGeomColl *g2);
int reentrantPredicate(const ConnectionCache *cache, const PredicateCall &predicate, const veskGeomColl *g1,
                       const veskGeomColl *g2);

}  // namespace quorvex

#endif
