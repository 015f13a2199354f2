// Summary values of geometries: bounding rectangles, Z and M ranges, dimension, class
// codes, emptiness, closure, and the relations between two bounding rectangles.
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/vertex.h"

namespace {

// Starting bound for minimum searches, and negated for maximum searches, so the first ordinary
// value replaces both.
constexpr double kLargest = VESK_LARGEST_DOUBLE;

// Four independent strict tests, so a NaN coordinate changes nothing.
template <typename T>
void extendBy(T *r, double minx, double miny, double maxx, double maxy) {
  if (minx < r->MinX) r->MinX = minx;
  if (miny < r->MinY) r->MinY = miny;
  if (maxx > r->MaxX) r->MaxX = maxx;
  if (maxy > r->MaxY) r->MaxY = maxy;
}

template <typename Line>
void lineRectangle(Line *line) {
  // Bounds only ever grow in extendBy, so the old rectangle must be cleared first or vertices
  // since moved inwards would still count.
  quorvex::setEmptyRectangle(line);
  int n = quorvex::usableVertices(line);
  // X and Y lead each vertex in all models, so only the stride depends on the model: with 3
  // doubles per vertex, vertex 2 has X at index 6 and Y at 7.
  int k = quorvex::doublesPerVertex(quorvex::normalizedModel(line->DimensionModel));
  for (int i = 0; i < n; i++) {
    // Widened before multiplying, so the index of a late vertex in a long line cannot overflow
    // int.
    double x = line->Coords[static_cast<long long>(i) * k];
    double y = line->Coords[static_cast<long long>(i) * k + 1];
    extendBy(line, x, y, x, y);
  }
}

// A range that received no value keeps min above max, which is how callers can tell that nothing
// was collected.
struct Range {
  double min = kLargest;
  double max = -kLargest;
  void add(double v) {
    // Two separate tests, not an else: the first value has to set both ends. Adding 7 to a fresh
    // range gives 7 and 7, and adding 4 then gives 4 and 7. NaN fails both tests and is skipped.
    if (v < min) min = v;
    if (v > max) max = v;
  }
};

// wantZ selects Z (else M); a vertex without that value contributes 0.
template <typename Line>
void collectRange(const Line *line, bool wantZ, Range &r) {
  // Also covers a polygon without an exterior, whose NULL pointer is passed straight in.
  if (line == nullptr) return;
  int n = quorvex::usableVertices(line);
  int model = line->DimensionModel;
  for (int i = 0; i < n; i++) {
    quorvex::Vertex v = quorvex::readVertex(line->Coords, i, model);
    r.add(wantZ ? v.z : v.m);
  }
}

// For a polygon pointer this plain overload is preferred to the template above, which expects an
// element with Coords of its own. The collection overload below relies on the same rule.
void collectRange(const veskPolygon *p, bool wantZ, Range &r) {
  if (p == nullptr) return;
  collectRange(p->Exterior, wantZ, r);
  if (p->Interiors != nullptr)
    for (int i = 0; i < p->NumInteriors; i++) collectRange(&p->Interiors[i], wantZ, r);
}

void collectRange(const veskGeomColl *g, bool wantZ, Range &r) {
  if (g == nullptr) return;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    quorvex::Vertex v = quorvex::pointVertex(*p);
    // Since a missing value counts as 0, models mix visibly: an XY point beside a line with Z from
    // 5 to 9 gives a Z range of 0 to 9.
    r.add(wantZ ? v.z : v.m);
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) collectRange(l, wantZ, r);
  for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) collectRange(p, wantZ, r);
}

// The Z (wantZ) or M range of g into the caller's min and max, either of which may be NULL.
template <typename T>
void storeRange(const T *g, bool wantZ, double *min, double *max) {
  // A NULL g adds nothing, so the caller receives the untouched starting bounds.
  Range r;
  collectRange(g, wantZ, r);
  if (min != nullptr) *min = r.min;
  if (max != nullptr) *max = r.max;
}

// The class follows from what the collection holds together with its declared type; Z and M play
// no part here.
int aliasClass(const veskGeomColl *g) { return quorvex::elementClass(quorvex::countElements(g), g->DeclaredType); }

// Both ends are included, and a NaN in any argument gives false.
bool within(double v, double lo, double hi) { return lo <= v && v <= hi; }

// Both ends of b must lie within a on each axis. Shared edges are allowed, so equal rectangles
// contain each other.
bool contains(const veskGeomColl *a, const veskGeomColl *b) {
  return within(b->MinX, a->MinX, a->MaxX) && within(b->MaxX, a->MinX, a->MaxX) && within(b->MinY, a->MinY, a->MaxY) &&
         within(b->MaxY, a->MinY, a->MaxY);
}

bool disjoint(const veskGeomColl *a, const veskGeomColl *b) {
  // Strict comparisons: a rectangle ending at X 5 and another starting at X 5 are not disjoint,
  // and so count as intersecting.
  return a->MinX > b->MaxX || a->MinY > b->MaxY || b->MinX > a->MaxX || b->MinY > a->MaxY;
}

}  // namespace

extern "C" {

void veskMbrLinestring(veskLinestring *line) { lineRectangle(line); }
void veskMbrRing(veskRing *ring) { lineRectangle(ring); }

void veskMbrPolygon(veskPolygon *polygon) {
  quorvex::setEmptyRectangle(polygon);
  // A polygon without an exterior keeps the empty rectangle.
  if (polygon->Exterior == nullptr) return;
  // The exterior's own rectangle is refreshed on the way and then taken over. Interior rings are
  // not visited, so their rectangles stay as they were.
  lineRectangle(polygon->Exterior);
  const veskRing *e = polygon->Exterior;
  extendBy(polygon, e->MinX, e->MinY, e->MaxX, e->MaxY);
}

void veskMbrGeometry(veskGeomColl *geom) {
  quorvex::setEmptyRectangle(geom);
  for (veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) extendBy(geom, p->X, p->Y, p->X, p->Y);
  for (veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    // The line's rectangle must be computed before it is merged below; it is also stored on the
    // line, so one call refreshes the whole collection's lines and polygons.
    lineRectangle(l);
    extendBy(geom, l->MinX, l->MinY, l->MaxX, l->MaxY);
  }
  for (veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    veskMbrPolygon(p);
    extendBy(geom, p->MinX, p->MinY, p->MaxX, p->MaxY);
  }
}

void veskMRangeLinestring(const veskLinestring *line, double *min, double *max) { storeRange(line, false, min, max); }
void veskMRangeRing(const veskRing *ring, double *min, double *max) { storeRange(ring, false, min, max); }
void veskMRangePolygon(const veskPolygon *polygon, double *min, double *max) { storeRange(polygon, false, min, max); }
void veskMRangeGeometry(const veskGeomColl *geom, double *min, double *max) { storeRange(geom, false, min, max); }
void veskZRangeLinestring(const veskLinestring *line, double *min, double *max) { storeRange(line, true, min, max); }
void veskZRangeRing(const veskRing *ring, double *min, double *max) { storeRange(ring, true, min, max); }
void veskZRangePolygon(const veskPolygon *polygon, double *min, double *max) { storeRange(polygon, true, min, max); }
void veskZRangeGeometry(const veskGeomColl *geom, double *min, double *max) { storeRange(geom, true, min, max); }

int veskDimension(const veskGeomColl *geom) {
  if (geom == nullptr) return -1;
  quorvex::ElementCounts c = quorvex::countElements(geom);
  // The highest dimension present wins: one polygon among many points gives 2. With no elements
  // the answer is -1, since 0 already means points.
  if (c.polygons > 0) return 2;
  if (c.lines > 0) return 1;
  if (c.points > 0) return 0;
  return -1;
}

int veskGeometryType(const veskGeomColl *geom) {
  if (geom == nullptr) return 0;
  int cls = aliasClass(geom);
  // Leaves before any Z or M offset is added, so an unknown class stays plain 0.
  if (cls == VESK_UNKNOWN) return 0;
  // Gathered over all elements, not read from the collection's own model: an XYZ line next to an
  // XYM point sets both flags and gives a ZM class.
  bool z = false, m = false;
  auto note = [&](int model) {
    z = z || quorvex::modelHasZ(model);
    m = m || quorvex::modelHasM(model);
  };
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) note(p->DimensionModel);
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) note(l->DimensionModel);
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    if (p->Exterior != nullptr) note(p->Exterior->DimensionModel);
    if (p->Interiors != nullptr)
      for (int i = 0; i < p->NumInteriors; i++) note(p->Interiors[i].DimensionModel);
  }
  // Both flags must be tested together first, or a ZM geometry would be reported as Z only.
  if (z && m) return cls + VESK_CLASS_ZM;
  if (z) return cls + VESK_CLASS_Z;
  if (m) return cls + VESK_CLASS_M;
  return cls;
}

int veskGeometryAliasType(const veskGeomColl *geom) {
  if (geom == nullptr) return 0;
  // The same base class as veskGeometryType, without the Z and M offsets.
  return aliasClass(geom);
}

int veskIsEmpty(const veskGeomColl *geom) {
  if (geom == nullptr) return 1;
  // Looks only at the list heads, so a linestring that has no vertices still makes the collection
  // non-empty.
  return (geom->FirstPoint == nullptr && geom->FirstLinestring == nullptr && geom->FirstPolygon == nullptr) ? 1 : 0;
}

int veskIsClosed(const veskLinestring *line) {
  int n = quorvex::usableVertices(line);
  // Two vertices at the same place are not a closed line; A, B, A is the shortest that is.
  if (n <= 2) return 0;
  quorvex::Vertex first = quorvex::readVertex(line->Coords, 0, line->DimensionModel);
  quorvex::Vertex last = quorvex::readVertex(line->Coords, n - 1, line->DimensionModel);
  // Exact comparison of X and Y only: ends that differ just in Z or M still close the line, while
  // any rounding difference leaves it open.
  return (first.x == last.x && first.y == last.y) ? 1 : 0;
}

int veskMbrsEqual(const veskGeomColl *a, const veskGeomColl *b) {
  return (a->MinX == b->MinX && a->MinY == b->MinY && a->MaxX == b->MaxX && a->MaxY == b->MaxY) ? 1 : 0;
}

int veskMbrsDisjoint(const veskGeomColl *a, const veskGeomColl *b) { return disjoint(a, b) ? 1 : 0; }

int veskMbrsIntersects(const veskGeomColl *a, const veskGeomColl *b) { return disjoint(a, b) ? 0 : 1; }

// One bound of a equal to the same bound of b (never a minimum against a maximum).
int veskMbrsTouches(const veskGeomColl *a, const veskGeomColl *b) {
  return (a->MinX == b->MinX || a->MinY == b->MinY || a->MaxX == b->MaxX || a->MaxY == b->MaxY) ? 1 : 0;
}

// Not symmetric: an end of a's X or Y interval inside b's interval of that axis, so a that
// reaches beyond b on both sides of both axes does not overlap it, while b inside a does.
int veskMbrsOverlaps(const veskGeomColl *a, const veskGeomColl *b) {
  // Needed first, because below a match on one axis is enough: rectangles sharing an X interval
  // but far apart in Y would otherwise overlap.
  if (disjoint(a, b)) return 0;
  // With a from 0 to 10 and b from 2 to 3 on both axes, no end of a falls inside b and the result
  // is 0; with the arguments swapped it is 1.
  return (within(a->MinX, b->MinX, b->MaxX) || within(a->MaxX, b->MinX, b->MaxX) || within(a->MinY, b->MinY, b->MaxY) ||
          within(a->MaxY, b->MinY, b->MaxY))
             ? 1
             : 0;
}

int veskMbrsContains(const veskGeomColl *a, const veskGeomColl *b) { return contains(a, b) ? 1 : 0; }

// Containment with the arguments exchanged, so a rectangle also lies within an equal one.
int veskMbrsWithin(const veskGeomColl *a, const veskGeomColl *b) { return contains(b, a) ? 1 : 0; }

}  // extern "C"
