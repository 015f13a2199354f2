// Small helpers shared by the operations that build one collection out of another.
// C++ only; not part of the public interface.
#ifndef QUORVEX_GEOMETRY_OPS_INTERNAL_H
#define QUORVEX_GEOMETRY_OPS_INTERNAL_H

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex {

// Vertex i of an element (linestring or ring), by the element's own model.
template <typename Line>
inline Vertex elementVertex(const Line *line, int i) {
  return readVertex(line->Coords, i, line->DimensionModel);
}

// Copies the first `count` vertices of src into dst by the conversion rule (forward, or
// reversed so that dst[i] = src[count - 1 - i]).
template <typename Dst, typename Src>
inline void convertVertices(Dst *dst, const Src *src, int count, bool reverse) {
  if (dst->Coords == nullptr || src->Coords == nullptr) return;
  for (int i = 0; i < count; i++) {
    int from = reverse ? count - 1 - i : i;
    writeVertex(dst->Coords, i, dst->DimensionModel, readVertex(src->Coords, from, src->DimensionModel));
  }
}

// Vertices of a ring that may be missing (none then).
inline int ringPoints(const veskRing *ring) { return ring == nullptr ? 0 : usableVertices(ring); }

// Interior rings of a polygon; no array or a negative count is none.
inline int holeCount(const veskPolygon *p) {
  return p->Interiors == nullptr || p->NumInteriors < 0 ? 0 : p->NumInteriors;
}

// Appends v to out as a point in out's model; false when it could not be made.
inline bool appendPoint(veskGeomColl *out, const Vertex &v) {
  veskPoint *before = out->LastPoint;
  appendPointIn(out, out->DimensionModel, v);
  return out->LastPoint != before;
}

// Appends a copy of a linestring or ring to out as a linestring in out's model (reversed
// when asked); false when it could not be made.
template <typename Line>
inline bool appendLineCopy(veskGeomColl *out, const Line *src, bool reverse = false) {
  int n = usableVertices(src);
  veskLinestring *l = veskAddLinestringToGeomColl(out, n);
  if (l == nullptr) return false;
  convertVertices(l, src, n, reverse);
  return true;
}

// Appends a copy of a polygon, every ring, to out in out's model; false when it could not be made.
inline bool appendPolygonCopy(veskGeomColl *out, const veskPolygon *p) {
  int holes = holeCount(p);
  veskPolygon *copy = veskAddPolygonToGeomColl(out, ringPoints(p->Exterior), holes);
  if (copy == nullptr) return false;
  if (p->Exterior != nullptr) convertVertices(copy->Exterior, p->Exterior, ringPoints(p->Exterior), false);
  for (int i = 0; i < holes; i++) {
    const veskRing *in = &p->Interiors[i];
    veskRing *slot = veskAddInteriorRing(copy, i, ringPoints(in));
    if (slot == nullptr) return false;
    convertVertices(slot, in, ringPoints(in), false);
  }
  return true;
}

}  // namespace quorvex

#endif
