// Builders and readers shared by the geometry operation tests.
#ifndef TESTS_GEOMETRY_OPS_UTIL_H
#define TESTS_GEOMETRY_OPS_UTIL_H

#include <charconv>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/vertex.h"

namespace opstest {

using V = quorvex::Vertex;
using Coords = std::vector<V>;

// A unique_ptr skips its deleter when it holds null, so a Coll can take the null that an operation
// returns on refusal, and a fatal assertion that leaves a test early still frees the collection.
struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

inline veskGeomColl *newColl(int model) { return quorvex::allocGeomCollIn(model); }

// The target must already hold at least c.size() points. The element type picks the setter at
// compile time, and z and m are passed whatever the dimension model is.
template <typename Line>
void fill(Line *l, const Coords &c) {
  for (size_t i = 0; i < c.size(); i++) {
    if constexpr (std::is_same_v<Line, veskRing>)
      veskRingSetPoint(l, static_cast<int>(i), c[i].x, c[i].y, c[i].z, c[i].m);
    else
      veskLineSetPoint(l, static_cast<int>(i), c[i].x, c[i].y, c[i].z, c[i].m);
  }
}

inline veskLinestring *addLine(veskGeomColl *g, const Coords &c) {
  veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(c.size()));
  fill(l, c);
  return l;
}

// The number of holes is fixed when the polygon is allocated, so each index passed on to
// veskAddInteriorRing below stays within it. The polygon remains part of g and callers do not free
// it.
inline veskPolygon *addPolygon(veskGeomColl *g, const Coords &ext, const std::vector<Coords> &holes = {}) {
  veskPolygon *p = veskAddPolygonToGeomColl(g, static_cast<int>(ext.size()), static_cast<int>(holes.size()));
  fill(p->Exterior, ext);
  for (size_t i = 0; i < holes.size(); i++)
    fill(veskAddInteriorRing(p, static_cast<int>(i), static_cast<int>(holes[i].size())), holes[i]);
  return p;
}

// The vertices are copied out, so the result stays usable after the collection is freed.
template <typename Line>
Coords vertices(const Line *l) {
  Coords out;
  for (int i = 0; i < l->Points; i++) {
    V v{0, 0};
    if constexpr (std::is_same_v<Line, veskRing>)
      veskRingGetPoint(l, i, &v.x, &v.y, &v.z, &v.m);
    else
      veskLineGetPoint(l, i, &v.x, &v.y, &v.z, &v.m);
    out.push_back(v);
  }
  return out;
}

// Shortest round-trip text; -0 reads as 0.
inline std::string num(double d) {
  if (d == 0) d = 0;
  char buf[32];
  // to_chars writes no terminating zero, so r.ptr marks the end. The shortest form of a double
  // needs at most 24 characters, as in -1.2345678901234567e-308.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// "(x,y)" per vertex; with zm also ",z,m".
inline std::string text(const Coords &c, bool zm = false) {
  std::string s;
  for (const V &v : c) {
    s += "(" + num(v.x) + "," + num(v.y);
    if (zm) s += "," + num(v.z) + "," + num(v.m);
    s += ")";
  }
  return s;
}

inline int countPoints(const veskGeomColl *g) { return quorvex::countElements(g).points; }
inline int countLines(const veskGeomColl *g) { return quorvex::countElements(g).lines; }
inline int countPolygons(const veskGeomColl *g) { return quorvex::countElements(g).polygons; }

}  // namespace opstest

#endif
