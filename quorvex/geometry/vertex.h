// Internal helpers for the geometry records: stride per dimension model, reading or writing
// one vertex of an interleaved array by the conversion rule (X and Y always, Z and M where
// both sides have them, 0 where the source lacks them), building by model, and the element
// counts a collection's class follows. C++ only; not part of the public header.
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
    case VESK_XYZM:
      v.z = p[2];
      v.m = p[3];
      break;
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
    case VESK_XYZM:
      p[2] = v.z;
      p[3] = v.m;
      break;
    default: break;
  }
}

// What a class code adds for the model: 0, 1000 (Z), 2000 (M) or 3000 (ZM).
constexpr int classSuffix(int model) {
  return model == VESK_XYZ ? VESK_CLASS_Z : model == VESK_XYM ? VESK_CLASS_M : model == VESK_XYZM ? VESK_CLASS_ZM : 0;
}

// The values a stored vertex holds, in their order: X, Y, then Z and/or M as the model has
// them. put(double) takes each in turn; get() gives each in turn.
template <typename Put>
inline void putVertexValues(const Vertex &v, int model, Put &&put) {
  put(v.x);
  put(v.y);
  if (modelHasZ(model)) put(v.z);
  if (modelHasM(model)) put(v.m);
}
template <typename Get>
inline Vertex getVertexValues(int model, Get &&get) {
  Vertex v;
  v.x = get();
  v.y = get();
  if (modelHasZ(model)) v.z = get();
  if (modelHasM(model)) v.m = get();
  return v;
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

// A new point holding v in `model` (XY for an unknown one).
inline veskPoint *allocPointIn(int model, const Vertex &v) {
  switch (model) {
    case VESK_XYZ: return veskAllocPointXYZ(v.x, v.y, v.z);
    case VESK_XYM: return veskAllocPointXYM(v.x, v.y, v.m);
    case VESK_XYZM: return veskAllocPointXYZM(v.x, v.y, v.z, v.m);
    default: return veskAllocPoint(v.x, v.y);
  }
}

// A new line of n vertices in `model` (XY for an unknown one).
inline veskLinestring *allocLinestringIn(int model, int n) {
  switch (model) {
    case VESK_XYZ: return veskAllocLinestringXYZ(n);
    case VESK_XYM: return veskAllocLinestringXYM(n);
    case VESK_XYZM: return veskAllocLinestringXYZM(n);
    default: return veskAllocLinestring(n);
  }
}

// A new ring of n vertices in `model` (XY for an unknown one).
inline veskRing *allocRingIn(int model, int n) {
  switch (model) {
    case VESK_XYZ: return veskAllocRingXYZ(n);
    case VESK_XYM: return veskAllocRingXYM(n);
    case VESK_XYZM: return veskAllocRingXYZM(n);
    default: return veskAllocRing(n);
  }
}

// A new polygon in `model` (XY for an unknown one): an exterior of n vertices and
// `interiors` empty interior slots.
inline veskPolygon *allocPolygonIn(int model, int n, int interiors) {
  switch (model) {
    case VESK_XYZ: return veskAllocPolygonXYZ(n, interiors);
    case VESK_XYM: return veskAllocPolygonXYM(n, interiors);
    case VESK_XYZM: return veskAllocPolygonXYZM(n, interiors);
    default: return veskAllocPolygon(n, interiors);
  }
}

// The rectangle that contains nothing, so that the first extension sets it.
template <typename T>
inline void setEmptyRectangle(T *r) {
  r->MinX = VESK_LARGEST_DOUBLE;
  r->MinY = VESK_LARGEST_DOUBLE;
  r->MaxX = -VESK_LARGEST_DOUBLE;
  r->MaxY = -VESK_LARGEST_DOUBLE;
}

struct ElementCounts {
  int points = 0;
  int lines = 0;
  int polygons = 0;
  int total() const { return points + lines + polygons; }
  int kinds() const { return (points > 0) + (lines > 0) + (polygons > 0); }
};

inline ElementCounts countElements(const veskGeomColl *g) {
  ElementCounts c;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) c.points++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) c.lines++;
  for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) c.polygons++;
  return c;
}

// The class (1 to 7, without dimension suffix) the elements give under the declared type:
// mixed kinds or a declared collection make a GEOMETRYCOLLECTION; one kind is single when
// there is one element and the declared type is not its multi type. VESK_UNKNOWN for none.
inline int elementClass(const ElementCounts &c, int declared) {
  if (c.kinds() == 0) return VESK_UNKNOWN;
  if (c.kinds() > 1 || declared == VESK_GEOMETRYCOLLECTION) return VESK_GEOMETRYCOLLECTION;
  int single = VESK_POINT, n = c.points;
  if (c.lines > 0) {
    single = VESK_LINESTRING;
    n = c.lines;
  } else if (c.polygons > 0) {
    single = VESK_POLYGON;
    n = c.polygons;
  }
  const int multi = single + 3;
  return (n == 1 && declared != multi) ? single : multi;
}

// The number of vertices a writer may read from a record: a missing array counts as none.
template <typename Line>
inline int usableVertices(const Line *line) {
  if (line == nullptr || line->Coords == nullptr || line->Points < 0) return 0;
  return line->Points;
}

}  // namespace quorvex

#endif
