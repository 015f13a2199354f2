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

}  // namespace quorvex

#endif
