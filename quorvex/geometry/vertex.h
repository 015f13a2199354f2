// Internal helpers for the interleaved vertex arrays: stride per dimension model and
// reading or writing one vertex by the conversion rule (X and Y always, Z and M where both
// sides have them, 0 where the source lacks them). C++ only; not part of the public header.
#ifndef QUORVEX_GEOMETRY_VERTEX_H
#define QUORVEX_GEOMETRY_VERTEX_H

#include "quorvex/geometry/geometry.h"

namespace quorvex {

// An unknown model is laid out as XY, the way every reader treats it.
constexpr int normalizedModel(int model) {
  return (model == VESK_XYZ || model == VESK_XYM || model == VESK_XYZM) ? model : VESK_XY;
}
constexpr bool modelHasZ(int model) { return model == VESK_XYZ || model == VESK_XYZM; }
constexpr bool modelHasM(int model) { return model == VESK_XYM || model == VESK_XYZM; }
constexpr int doublesPerVertex(int model) {
  return model == VESK_XYZM ? 4 : (model == VESK_XYZ || model == VESK_XYM) ? 3 : 2;
}

struct Vertex {
  double x = 0.0, y = 0.0, z = 0.0, m = 0.0;
};

// Vertex i of coords laid out in model; absent Z or M come back as 0.
inline Vertex readVertex(const double *coords, long long i, int model) {
  model = normalizedModel(model);
  const double *p = coords + i * doublesPerVertex(model);
  Vertex v;
  v.x = p[0];
  v.y = p[1];
  switch (model) {
    case VESK_XYZ: v.z = p[2]; break;
    case VESK_XYM: v.m = p[2]; break;
    case VESK_XYZM: v.z = p[2]; v.m = p[3]; break;
    default: break;
  }
  return v;
}

// Stores v as vertex i of coords laid out in model, dropping what the model has no place for.
inline void writeVertex(double *coords, long long i, int model, const Vertex &v) {
  model = normalizedModel(model);
  double *p = coords + i * doublesPerVertex(model);
  p[0] = v.x;
  p[1] = v.y;
  switch (model) {
    case VESK_XYZ: p[2] = v.z; break;
    case VESK_XYM: p[2] = v.m; break;
    case VESK_XYZM: p[2] = v.z; p[3] = v.m; break;
    default: break;
  }
}

// A point's values as its own model holds them (Z or M of 0 where it has none).
inline Vertex pointVertex(const veskPoint &p) {
  Vertex v;
  v.x = p.X;
  v.y = p.Y;
  if (modelHasZ(p.DimensionModel)) v.z = p.Z;
  if (modelHasM(p.DimensionModel)) v.m = p.M;
  return v;
}

// Appends v to geom as a point made in `model` (XY for an unknown one), dropping what the
// model has no place for.
inline void appendPointIn(veskGeomColl *geom, int model, const Vertex &v) {
  switch (model) {
    case VESK_XYZ: veskAddPointToGeomCollXYZ(geom, v.x, v.y, v.z); break;
    case VESK_XYM: veskAddPointToGeomCollXYM(geom, v.x, v.y, v.m); break;
    case VESK_XYZM: veskAddPointToGeomCollXYZM(geom, v.x, v.y, v.z, v.m); break;
    default: veskAddPointToGeomColl(geom, v.x, v.y); break;
  }
}

// A new empty collection in `model` (XY for an unknown one).
inline veskGeomColl *allocGeomCollIn(int model) {
  switch (model) {
    case VESK_XYZ: return veskAllocGeomCollXYZ();
    case VESK_XYM: return veskAllocGeomCollXYM();
    case VESK_XYZM: return veskAllocGeomCollXYZM();
    default: return veskAllocGeomColl();
  }
}

// The number of vertices a writer may read from a record: a missing array counts as none.
template <typename Line>
inline int usableVertices(const Line *line) {
  if (line == nullptr || line->Coords == nullptr || line->Points < 0) return 0;
  return line->Points;
}

}  // namespace quorvex

#endif
