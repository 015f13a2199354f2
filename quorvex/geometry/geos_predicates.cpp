// Spatial predicates and the DE-9IM pattern test through GEOS, their bounding-rectangle
// pre-tests, and the exact vertex-set comparisons of linestrings and polygons.
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/geos_predicates_internal.h"
#include "quorvex/geometry/vertex.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

// Rectangles that share only an edge or a corner still pass; a NaN bound never decides.
int quorvex::mbrIntersectsPretest(const veskGeomColl *a, const veskGeomColl *b) {
  if (b->MinX > a->MaxX) return 0;
  if (a->MinX > b->MaxX) return 0;
  if (b->MinY > a->MaxY) return 0;
  if (a->MinY > b->MaxY) return 0;
  return 1;
}

// Passes when b's rectangle lies within a's, shared edges included. A 0 proves that part of b
// sticks out of a; a 1 only hands the question on to GEOS. With a spanning X 0 to 10 and b
// spanning 5 to 12, 12 > 10 gives 0.
int quorvex::mbrContainsPretest(const veskGeomColl *a, const veskGeomColl *b) {
  if (a->MinX > b->MinX) return 0;
  if (b->MaxX > a->MaxX) return 0;
  if (a->MinY > b->MinY) return 0;
  if (b->MaxY > a->MaxY) return 0;
  return 1;
}

// The contains test with the roles exchanged: the answer for (a, b) is that of mbrContainsPretest
// for (b, a).
int quorvex::mbrWithinPretest(const veskGeomColl *a, const veskGeomColl *b) {
  if (b->MinX > a->MinX) return 0;
  if (a->MaxX > b->MaxX) return 0;
  if (b->MinY > a->MinY) return 0;
  if (a->MaxY > b->MaxY) return 0;
  return 1;
}

// Bounds are compared exactly, without a tolerance. NaN differs even from itself, so a NaN bound,
// unlike in the intersects test, does decide here and gives 0.
int quorvex::mbrEqualsPretest(const veskGeomColl *a, const veskGeomColl *b) {
  if (a->MinX != b->MinX) return 0;
  if (a->MaxX != b->MaxX) return 0;
  if (a->MinY != b->MinY) return 0;
  if (a->MaxY != b->MaxY) return 0;
  return 1;
}

namespace quorvex {

// With false in the third place a GEOS exception reaches the caller as 2, so callers have to
// compare the answer with 1 rather than test it for nonzero.
const PredicateCall kEquals{quorvex::mbrEqualsPretest, 0, false, GEOSEquals, GEOSEquals_r};
const PredicateCall kIntersects{quorvex::mbrIntersectsPretest, 0, false, GEOSIntersects, GEOSIntersects_r};
// Shares the intersects test but answers 1 when it fails: rectangles that are apart prove the
// geometries disjoint.
const PredicateCall kDisjoint{quorvex::mbrIntersectsPretest, 1, false, GEOSDisjoint, GEOSDisjoint_r};
const PredicateCall kOverlaps{quorvex::mbrIntersectsPretest, 0, false, GEOSOverlaps, GEOSOverlaps_r};
const PredicateCall kCrosses{quorvex::mbrIntersectsPretest, 0, false, GEOSCrosses, GEOSCrosses_r};
const PredicateCall kTouches{quorvex::mbrIntersectsPretest, 0, false, GEOSTouches, GEOSTouches_r};
const PredicateCall kWithin{quorvex::mbrWithinPretest, 0, false, GEOSWithin, GEOSWithin_r};
const PredicateCall kContains{quorvex::mbrContainsPretest, 0, false, GEOSContains, GEOSContains_r};
// This entry and the next report a GEOS exception as -1, the value also used for null input, so 2
// never comes out of them.
const PredicateCall kCovers{quorvex::mbrContainsPretest, 0, true, GEOSCovers, GEOSCovers_r};
const PredicateCall kCoveredBy{quorvex::mbrWithinPretest, 0, true, GEOSCoveredBy, GEOSCoveredBy_r};

int mapPredicateAnswer(char answer, bool exceptionIsFailure) {
  if (answer == 2) return exceptionIsFailure ? -1 : 2;
  if (answer == 0 || answer == 1) return answer;
  return exceptionIsFailure ? -1 : 2;
}

namespace {

int runPredicate(const GeosApi &api, const PredicateCall &predicate, const veskGeomColl *g1, const veskGeomColl *g2) {
  resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr) return -1;
  // Checked ahead of the rectangles, so a toxic geometry gives -1 even where the rectangles alone
  // would settle the answer.
  if (geomIsToxic(api, g1) || geomIsToxic(api, g2)) return -1;
  // Settles the call without converting either geometry. For X ranges 0 to 1 and 5 to 6, 5 > 1
  // makes the pre-test return 0; kDisjoint then answers 1 and kTouches 0.
  if (!predicate.pretest(g1, g2)) return predicate.pretestAnswer;
  // Coordinates GEOS cannot take matter only once GEOS is reached: the rectangles decide first.
  if (geosRefuses(g1) || geosRefuses(g2)) return -1;
  GeosGeom a(api, toGeos(api, g1));
  GeosGeom b(api, toGeos(api, g2));
  if (!a || !b) return -1;
  // The function has to match the api the geometries were converted with: the _r form when there
  // is a context handle, the plain form otherwise.
  const char answer = api.handle != nullptr ? predicate.reentrant(api.handle, a.get(), b.get())
                                            : predicate.plain(a.get(), b.get());
  return mapPredicateAnswer(answer, predicate.exceptionIsFailure);
}

// There is no rectangle test here: a pattern may describe any relation, disjointness included, so
// rectangles that are apart do not settle the answer. Refused coordinates therefore give -1
// however far apart the geometries lie.
int relatePattern(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2, const char *pattern) {
  resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr || pattern == nullptr) return -1;
  if (geomIsToxic(api, g1) || geomIsToxic(api, g2)) return -1;
  if (geosRefuses(g1) || geosRefuses(g2)) return -1;
  GeosGeom a(api, toGeos(api, g1));
  GeosGeom b(api, toGeos(api, g2));
  if (!a || !b) return -1;
  const char answer = QV_GEOS(api, GEOSRelatePattern, a.get(), b.get(), pattern);
  return mapPredicateAnswer(answer, true);
}

}  // namespace

int plainPredicate(const PredicateCall &predicate, const veskGeomColl *g1, const veskGeomColl *g2) {
  return guardedCall(-1, [&] { return runPredicate(plainGeosApi(), predicate, g1, g2); });
}

int reentrantPredicate(const ConnectionCache *cache, const PredicateCall &predicate, const veskGeomColl *g1,
                       const veskGeomColl *g2) {
  GeosApi api;
  if (!reentrantGeosApi(cache, &api)) return -1;
  return guardedCall(-1, [&] { return runPredicate(api, predicate, g1, g2); });
}

}  // namespace quorvex

namespace {

// X and Y of every vertex of an element, by its own dimension model.
template <typename Line>
bool allVerticesIn(const Line *from, const Line *in) {
  // A one-way test: each vertex of from needs an equal anywhere in in, and vertices found only in
  // in go unnoticed. A from without usable vertices gives true.
  const int nf = quorvex::usableVertices(from);
  const int ni = quorvex::usableVertices(in);
  for (int i = 0; i < nf; i++) {
    const quorvex::Vertex v = quorvex::readVertex(from->Coords, i, from->DimensionModel);
    bool found = false;
    for (int j = 0; j < ni && !found; j++) {
      const quorvex::Vertex w = quorvex::readVertex(in->Coords, j, in->DimensionModel);
      // The match is exact and leaves out Z and M. NaN equals nothing, so a vertex with a NaN X or
      // Y makes the result false.
      found = v.x == w.x && v.y == w.y;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// QV_PREDICATE(Within, kWithin) defines veskGeomCollWithin and veskGeomCollWithin_r. The macro
// adds quorvex:: itself, so the second argument is the bare constant name.
#define QV_PREDICATE(name, predicate) \
  int veskGeomColl##name(const veskGeomColl *g1, const veskGeomColl *g2) { \
    return quorvex::plainPredicate(quorvex::predicate, g1, g2); \
  } \
  int veskGeomColl##name##_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2) { \
    return quorvex::reentrantPredicate(cache, quorvex::predicate, g1, g2); \
  }

extern "C" {

QV_PREDICATE(Equals, kEquals)
QV_PREDICATE(Intersects, kIntersects)
QV_PREDICATE(Disjoint, kDisjoint)
QV_PREDICATE(Overlaps, kOverlaps)
QV_PREDICATE(Crosses, kCrosses)
QV_PREDICATE(Touches, kTouches)
QV_PREDICATE(Within, kWithin)
QV_PREDICATE(Contains, kContains)
QV_PREDICATE(Covers, kCovers)
QV_PREDICATE(CoveredBy, kCoveredBy)

int veskGeomCollRelate(const veskGeomColl *g1, const veskGeomColl *g2, const char *pattern) {
  return quorvex::guardedCall(-1, [&] { return quorvex::relatePattern(quorvex::plainGeosApi(), g1, g2, pattern); });
}

int veskGeomCollRelate_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2,
                         const char *pattern) {
  return quorvex::reentrantCall(cache, -1,
                                [&](const GeosApi &api) { return quorvex::relatePattern(api, g1, g2, pattern); });
}

// Null input gives 0, not a failure value. The order of vertices does not count: (0,0),(1,0) and
// (1,0),(0,0) compare equal.
int veskLinestringEquals(const veskLinestring *line1, const veskLinestring *line2) {
  if (line1 == nullptr || line2 == nullptr) return 0;
  if (line1->Points != line2->Points) return 0;
  return allVerticesIn(line1, line2) ? 1 : 0;
}

int veskPolygonEquals(const veskPolygon *polyg1, const veskPolygon *polyg2) {
  if (polyg1 == nullptr || polyg2 == nullptr || polyg1->Exterior == nullptr || polyg2->Exterior == nullptr) return 0;
  if (polyg1->NumInteriors != polyg2->NumInteriors) return 0;
  if (polyg1->Exterior->Points != polyg2->Exterior->Points) return 0;
  if (!allVerticesIn(polyg1->Exterior, polyg2->Exterior)) return 0;
  // Interiors may be listed in a different order: ring 0 here can match ring 2 there. One ring
  // without a counterpart is enough for 0.
  for (int i = 0; i < polyg1->NumInteriors; i++) {
    bool matched = false;
    for (int j = 0; j < polyg2->NumInteriors && !matched; j++)
      matched = allVerticesIn(&polyg1->Interiors[i], &polyg2->Interiors[j]);
    if (!matched) return 0;
  }
  return 1;
}

}  // extern "C"
