// Delaunay triangulation of all the vertices of a geometry (GEOS), and the two operations
// built on it: the Voronoi diagram (circumcentres of neighbouring triangles joined, rays from
// the hull edges to a frame, cells polygonised) and the concave hull (the union of the
// triangles whose edges are all short against the spread of the edge lengths).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;
using quorvex::Vertex;

namespace {

void setAuxError(const GeosApi &api, const char *msg) {
  if (api.cache != nullptr) veskSetGeosAuxErrorMsg_r(api.cache, msg);
  else veskSetGeosAuxErrorMsg(msg);
}

veskGeomColl *triangulate(const GeosApi &api, const veskGeomColl *geom, double tolerance, int onlyEdges) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr) return nullptr;
  if (quorvex::geometryVertexCount(geom) > VESK_TRIANGULATION_MAX_VERTICES) {
    setAuxError(api, "DelaunayTriangulation: more than 1000000 vertices");
    return nullptr;
  }
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  GeosGeom t(api, QV_GEOS(api, GEOSDelaunayTriangulation, g.get(), tolerance, onlyEdges ? 1 : 0));
  g.reset();
  if (!t) return nullptr;
  veskGeomColl *out = nullptr;
  if (QV_GEOS(api, GEOSisEmpty, t.get()) == 1) {
    out = quorvex::allocGeomCollIn(geom->DimensionModel);
  } else {
    out = quorvex::convertFromGeos(api.handle, t.get(), quorvex::normalizedModel(geom->DimensionModel));
  }
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  out->DeclaredType = onlyEdges ? VESK_MULTILINESTRING : VESK_MULTIPOLYGON;
  return out;
}

// The triangulation as the Voronoi diagram and the concave hull need it: at least one
// polygon, every polygon a triangle.
veskGeomColl *checkedTriangles(const GeosApi &api, const veskGeomColl *geom, double tolerance) {
  veskGeomColl *t = triangulate(api, geom, tolerance, 0);
  if (t == nullptr) return nullptr;
  bool ok = t->FirstPolygon != nullptr;
  for (const veskPolygon *p = t->FirstPolygon; ok && p != nullptr; p = p->Next) ok = delaunayPolygonIsTriangle(p) != 0;
  if (!ok) {
    veskFreeGeomColl(t);
    return nullptr;
  }
  return t;
}

// ---- Voronoi diagram ----

struct XY {
  double x, y;
};

struct VoronojTriangle {
  XY corner[3];
  XY centre;
  XY frame[3];
  int link[3] = {-1, -1, -1};
  bool owner[3] = {false, false, false};
};

struct EdgeKey {
  double x1, y1, x2, y2;
  bool operator==(const EdgeKey &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

struct EdgeKeyHash {
  size_t operator()(const EdgeKey &k) const {
    // -0.0 and 0.0 compare equal and must hash alike.
    auto h = [](double v) {
      if (v == 0.0) v = 0.0;
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      return bits * 0x9E3779B97F4A7C15ull;
    };
    return static_cast<size_t>(h(k.x1) ^ (h(k.y1) >> 1) ^ (h(k.x2) << 1) ^ (h(k.y2) >> 3));
  }
};

// The same segment whichever way it runs: end points ordered by X, then Y.
EdgeKey edgeKey(const XY &a, const XY &b) {
  if (a.x < b.x || (a.x == b.x && a.y <= b.y)) return {a.x, a.y, b.x, b.y};
  return {b.x, b.y, a.x, a.y};
}

struct VoronojBag {
  std::vector<VoronojTriangle> triangles;
  double minX = VESK_LARGEST_DOUBLE, minY = VESK_LARGEST_DOUBLE;
  double maxX = -VESK_LARGEST_DOUBLE, maxY = -VESK_LARGEST_DOUBLE;
  std::vector<double> top, bottom, left, right;
};

void widen(VoronojBag &bag, const XY &p) {
  bag.minX = std::min(bag.minX, p.x);
  bag.minY = std::min(bag.minY, p.y);
  bag.maxX = std::max(bag.maxX, p.x);
  bag.maxY = std::max(bag.maxY, p.y);
}

// Where the ray from the circumcentre, perpendicular to the hull edge and pointing away
// from the triangle's third corner (out of the hull), leaves the frame. The point lies
// exactly on the side it meets, so that the side can be cut there.
XY voronojFramePoint(const VoronojBag &bag, const VoronojTriangle &t, int edge) {
  const XY &p = t.corner[edge];
  const XY &q = t.corner[(edge + 1) % 3];
  const XY &r = t.corner[(edge + 2) % 3];
  double dx = -(q.y - p.y), dy = q.x - p.x;
  const XY mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
  if (dx * (mid.x - r.x) + dy * (mid.y - r.y) < 0.0) {
    dx = -dx;
    dy = -dy;
  }
  const XY &u = t.centre;
  double best = HUGE_VAL;
  int side = -1;
  auto consider = [&](double tt, int s) {
    if (tt >= 0.0 && tt < best) {
      best = tt;
      side = s;
    }
  };
  if (dy > 0.0) consider((bag.maxY - u.y) / dy, 0);
  if (dy < 0.0) consider((bag.minY - u.y) / dy, 1);
  if (dx < 0.0) consider((bag.minX - u.x) / dx, 2);
  if (dx > 0.0) consider((bag.maxX - u.x) / dx, 3);
  XY out{u.x + best * dx, u.y + best * dy};
  switch (side) {
    case 0: out.y = bag.maxY; break;
    case 1: out.y = bag.minY; break;
    case 2: out.x = bag.minX; break;
    case 3: out.x = bag.maxX; break;
    default: out = u; break;
  }
  out.x = std::clamp(out.x, bag.minX, bag.maxX);
  out.y = std::clamp(out.y, bag.minY, bag.maxY);
  return out;
}

bool voronojBuildBag(VoronojBag &bag, const veskGeomColl *tri, double extraFrame) {
  for (const veskPolygon *pg = tri->FirstPolygon; pg != nullptr; pg = pg->Next) {
    VoronojTriangle t;
    for (int i = 0; i < 3; i++) {
      const Vertex v = quorvex::readVertex(pg->Exterior->Coords, i, pg->Exterior->DimensionModel);
      t.corner[i] = {v.x, v.y};
    }
    const double bx = t.corner[1].x - t.corner[0].x, by = t.corner[1].y - t.corner[0].y;
    const double cx = t.corner[2].x - t.corner[0].x, cy = t.corner[2].y - t.corner[0].y;
    const double B = bx * bx + by * by, C = cx * cx + cy * cy;
    const double d = 0.5 / (bx * cy - by * cx);
    t.centre = {t.corner[0].x + (cy * B - by * C) * d, t.corner[0].y + (bx * C - cx * B) * d};
    // A flat triangle has no circumcentre to join.
    if (!std::isfinite(t.centre.x) || !std::isfinite(t.centre.y)) return false;
    for (const XY &c : t.corner) widen(bag, c);
    widen(bag, t.centre);
    bag.triangles.push_back(t);
  }
  if (extraFrame < 0.0) extraFrame = 5.0;
  const double mx = (bag.maxX - bag.minX) * extraFrame / 100.0;
  const double my = (bag.maxY - bag.minY) * extraFrame / 100.0;
  const double margin = my > mx ? my : mx;
  bag.minX -= margin;
  bag.minY -= margin;
  bag.maxX += margin;
  bag.maxY += margin;
  // Neighbours: the earlier triangle that holds an edge links to the later one; each edge of
  // a triangulation belongs to at most two triangles.
  std::unordered_map<EdgeKey, std::pair<int, int>, EdgeKeyHash> open;
  open.reserve(bag.triangles.size() * 2);
  const int n = static_cast<int>(bag.triangles.size());
  for (int i = 0; i < n; i++) {
    VoronojTriangle &t = bag.triangles[static_cast<size_t>(i)];
    for (int e = 0; e < 3; e++) {
      const EdgeKey k = edgeKey(t.corner[e], t.corner[(e + 1) % 3]);
      auto it = open.find(k);
      if (it != open.end()) {
        VoronojTriangle &o = bag.triangles[static_cast<size_t>(it->second.first)];
        o.link[it->second.second] = i;
        o.owner[it->second.second] = true;
        t.link[e] = it->second.first;
        open.erase(it);
      } else {
        open.emplace(k, std::make_pair(i, e));
      }
    }
  }
  for (VoronojTriangle &t : bag.triangles)
    for (int e = 0; e < 3; e++)
      if (t.link[e] < 0) t.frame[e] = voronojFramePoint(bag, t, e);
  return true;
}

void voronojAddFramePoint(VoronojBag &bag, const XY &p) {
  const bool onX = p.x == bag.minX || p.x == bag.maxX;
  const bool onY = p.y == bag.minY || p.y == bag.maxY;
  if (onX && onY) return;
  if (p.x == bag.minX) bag.left.push_back(p.y);
  else if (p.x == bag.maxX) bag.right.push_back(p.y);
  else if (p.y == bag.minY) bag.bottom.push_back(p.x);
  else if (p.y == bag.maxY) bag.top.push_back(p.x);
}

void addSegment(veskGeomColl *r, const XY &a, const XY &b) {
  veskLinestring *l = veskAddLinestringToGeomColl(r, 2);
  if (l == nullptr) return;
  quorvex::writeVertex(l->Coords, 0, l->DimensionModel, Vertex{a.x, a.y, 0.0, 0.0});
  quorvex::writeVertex(l->Coords, 1, l->DimensionModel, Vertex{b.x, b.y, 0.0, 0.0});
}

veskGeomColl *voronojBuildResult(const GeosApi &api, VoronojBag &bag, veskGeomColl *r, bool onlyEdges) {
  for (const VoronojTriangle &t : bag.triangles) {
    for (int e = 0; e < 3; e++) {
      if (t.link[e] < 0 || !t.owner[e]) continue;
      const XY &other = bag.triangles[static_cast<size_t>(t.link[e])].centre;
      // Two triangles on one circle share their circumcentre: the cells meet at a point.
      if (!onlyEdges && other.x == t.centre.x && other.y == t.centre.y) continue;
      addSegment(r, t.centre, other);
    }
    for (int e = 0; e < 3; e++) {
      if (t.link[e] >= 0) continue;
      if (!onlyEdges && (t.frame[e].x != t.centre.x || t.frame[e].y != t.centre.y)) addSegment(r, t.centre, t.frame[e]);
      if (onlyEdges) addSegment(r, t.centre, t.frame[e]);
      else voronojAddFramePoint(bag, t.frame[e]);
    }
  }
  if (onlyEdges) return r;
  auto side = [&](std::vector<double> &cuts, double from, double to, auto make) {
    std::sort(cuts.begin(), cuts.end());
    double prev = from;
    for (double c : cuts) {
      if (c != prev) addSegment(r, make(prev), make(c));
      prev = c;
    }
    if (to != prev) addSegment(r, make(prev), make(to));
  };
  side(bag.top, bag.minX, bag.maxX, [&](double x) { return XY{x, bag.maxY}; });
  side(bag.bottom, bag.minX, bag.maxX, [&](double x) { return XY{x, bag.minY}; });
  side(bag.left, bag.minY, bag.maxY, [&](double y) { return XY{bag.minX, y}; });
  side(bag.right, bag.minY, bag.maxY, [&](double y) { return XY{bag.maxX, y}; });
  veskGeomColl *cells = api.handle != nullptr ? veskPolygonize_r(api.cache, r, 1) : veskPolygonize(r, 1);
  veskFreeGeomColl(r);
  return cells;
}

veskGeomColl *voronoj(const GeosApi &api, const veskGeomColl *geom, double extraFrame, double tolerance,
                      int onlyEdges) {
  veskGeomColl *tri = checkedTriangles(api, geom, tolerance);
  if (tri == nullptr) return nullptr;
  VoronojBag bag;
  const bool built = voronojBuildBag(bag, tri, extraFrame);
  veskFreeGeomColl(tri);
  if (!built) return nullptr;
  veskGeomColl *r = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (r == nullptr) return nullptr;
  veskGeomColl *out = voronojBuildResult(api, bag, r, onlyEdges != 0);
  if (out == nullptr) return nullptr;
  if (onlyEdges && out->FirstLinestring == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  out->Srid = geom->Srid;
  out->DeclaredType = onlyEdges ? VESK_MULTILINESTRING : VESK_MULTIPOLYGON;
  return out;
}

// ---- Concave hull ----

struct EdgeStats {
  double n = 0.0, mean = 0.0, s = 0.0;
  void update(double len) {
    if (n == 0.0) {
      n = 1.0;
      mean = len;
      return;
    }
    n += 1.0;
    const double dev = len - mean;
    s += dev * dev * (n - 1.0) / n;
    mean += dev / n;
  }
};

double edgeLength(const Vertex &a, const Vertex &b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

veskGeomColl *concaveHull(const GeosApi &api, const veskGeomColl *geom, double factor, double tolerance,
                          int allowHoles) {
  veskGeomColl *tri = checkedTriangles(api, geom, tolerance);
  if (tri == nullptr) return nullptr;
  auto corners = [](const veskPolygon *pg, Vertex c[3]) {
    for (int i = 0; i < 3; i++) c[i] = quorvex::readVertex(pg->Exterior->Coords, i, pg->Exterior->DimensionModel);
  };
  EdgeStats stats;
  for (const veskPolygon *pg = tri->FirstPolygon; pg != nullptr; pg = pg->Next) {
    Vertex c[3];
    corners(pg, c);
    for (int e = 0; e < 3; e++) stats.update(edgeLength(c[e], c[(e + 1) % 3]));
  }
  const double threshold = std::sqrt(stats.s / stats.n) * factor;
  // Which triangles pass: every edge strictly shorter than the threshold. A vertex that no
  // passing triangle touches would be left outside the hull; it brings back the triangle
  // around it whose longest edge is shortest, so that the hull holds every input vertex.
  std::vector<const veskPolygon *> triangles;
  for (const veskPolygon *pg = tri->FirstPolygon; pg != nullptr; pg = pg->Next) triangles.push_back(pg);
  std::vector<bool> pass(triangles.size(), false);
  std::unordered_map<EdgeKey, std::pair<size_t, double>, EdgeKeyHash> best;  // vertex -> triangle
  std::unordered_map<EdgeKey, bool, EdgeKeyHash> covered;
  for (size_t t = 0; t < triangles.size(); t++) {
    Vertex c[3];
    corners(triangles[t], c);
    double longest = 0.0;
    bool ok = true;
    for (int e = 0; e < 3; e++) {
      const double len = edgeLength(c[e], c[(e + 1) % 3]);
      longest = std::max(longest, len);
      if (!(len < threshold)) ok = false;
    }
    pass[t] = ok;
    for (int k = 0; k < 3; k++) {
      const EdgeKey key{c[k].x, c[k].y, 0.0, 0.0};
      auto it = best.find(key);
      if (it == best.end() || longest < it->second.second) best[key] = {t, longest};
      if (ok) covered[key] = true;
    }
  }
  if (factor > 0.0) {
    for (const auto &[key, choice] : best)
      if (covered.find(key) == covered.end()) pass[choice.first] = true;
  }
  veskGeomColl *kept = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (kept == nullptr) {
    veskFreeGeomColl(tri);
    return nullptr;
  }
  for (size_t t = 0; t < triangles.size(); t++) {
    if (!pass[t]) continue;
    const veskPolygon *pg = triangles[t];
    veskPolygon *copy = veskAddPolygonToGeomColl(kept, 4, 0);
    if (copy == nullptr) continue;
    for (int i = 0; i < 4; i++) {
      const Vertex v = quorvex::readVertex(pg->Exterior->Coords, i, pg->Exterior->DimensionModel);
      quorvex::writeVertex(copy->Exterior->Coords, i, copy->Exterior->DimensionModel, v);
    }
  }
  veskFreeGeomColl(tri);
  if (kept->FirstPolygon == nullptr) {
    veskFreeGeomColl(kept);
    return nullptr;
  }
  kept->Srid = geom->Srid;
  veskGeomColl *u = api.handle != nullptr ? veskUnaryUnion_r(api.cache, kept) : veskUnaryUnion(kept);
  veskFreeGeomColl(kept);
  if (u == nullptr) return nullptr;
  if (u->FirstPolygon == nullptr) {
    veskFreeGeomColl(u);
    return nullptr;
  }
  if (allowHoles) {
    u->Srid = geom->Srid;
    return u;
  }
  veskGeomColl *outer = quorvex::allocGeomCollIn(u->DimensionModel);
  if (outer != nullptr) {
    outer->Srid = geom->Srid;
    for (const veskPolygon *pg = u->FirstPolygon; pg != nullptr; pg = pg->Next) {
      const veskRing *ext = pg->Exterior;
      veskPolygon *copy = veskAddPolygonToGeomColl(outer, ext->Points, 0);
      if (copy == nullptr) continue;
      for (int i = 0; i < ext->Points; i++)
        quorvex::writeVertex(copy->Exterior->Coords, i, copy->Exterior->DimensionModel,
                             quorvex::readVertex(ext->Coords, i, ext->DimensionModel));
    }
  }
  const bool holesFilled = u->FirstPolygon != nullptr && u->FirstPolygon->Next != nullptr && [&] {
    for (const veskPolygon *pg = u->FirstPolygon; pg != nullptr; pg = pg->Next)
      if (pg->NumInteriors > 0) return true;
    return false;
  }();
  veskFreeGeomColl(u);
  if (outer != nullptr && outer->FirstPolygon == nullptr) {
    veskFreeGeomColl(outer);
    return nullptr;
  }
  // A part that lay in a hole of another now overlaps that part's filled exterior: merge
  // them again, so that the result stays a valid polygonal geometry.
  if (outer != nullptr && holesFilled) {
    veskGeomColl *merged = api.handle != nullptr ? veskUnaryUnion_r(api.cache, outer) : veskUnaryUnion(outer);
    if (merged != nullptr && merged->FirstPolygon != nullptr) {
      veskFreeGeomColl(outer);
      merged->Srid = geom->Srid;
      return merged;
    }
    veskFreeGeomColl(merged);
  }
  return outer;
}

}  // namespace

extern "C" {

int delaunayPolygonIsTriangle(const veskPolygon *polygon) {
  return polygon != nullptr && polygon->Exterior != nullptr && polygon->Exterior->Points == 4 &&
                 polygon->NumInteriors == 0
             ? 1
             : 0;
}

veskGeomColl *veskDelaunayTriangulation(const veskGeomColl *geom, double tolerance, int only_edges) {
  return quorvex::guardedCall<veskGeomColl *>(
      nullptr, [&] { return triangulate(quorvex::plainGeosApi(), geom, tolerance, only_edges); });
}
veskGeomColl *veskDelaunayTriangulation_r(const ConnectionCache *cache, const veskGeomColl *geom, double tolerance,
                                          int only_edges) {
  return quorvex::reentrantCall<veskGeomColl *>(
      cache, nullptr, [&](const GeosApi &api) { return triangulate(api, geom, tolerance, only_edges); });
}

veskGeomColl *veskVoronojDiagram(const veskGeomColl *geom, double extra_frame_size, double tolerance,
                                 int only_edges) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return voronoj(quorvex::plainGeosApi(), geom, extra_frame_size, tolerance, only_edges);
  });
}
veskGeomColl *veskVoronojDiagram_r(const ConnectionCache *cache, const veskGeomColl *geom, double extra_frame_size,
                                   double tolerance, int only_edges) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return voronoj(api, geom, extra_frame_size, tolerance, only_edges);
  });
}

veskGeomColl *veskConcaveHull(const veskGeomColl *geom, double factor, double tolerance, int allow_holes) {
  return quorvex::guardedCall<veskGeomColl *>(
      nullptr, [&] { return concaveHull(quorvex::plainGeosApi(), geom, factor, tolerance, allow_holes); });
}
veskGeomColl *veskConcaveHull_r(const ConnectionCache *cache, const veskGeomColl *geom, double factor,
                                double tolerance, int allow_holes) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return concaveHull(api, geom, factor, tolerance, allow_holes);
  });
}

}  // extern "C"
