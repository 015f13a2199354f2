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
  if (api.cache != nullptr)
    veskSetGeosAuxErrorMsg_r(api.cache, msg);
  else
    veskSetGeosAuxErrorMsg(msg);
}

struct XY {
  double x, y;
};

// Every vertex of the geometry, X and Y.
std::vector<XY> planeVertices(const veskGeomColl *geom) {
  std::vector<XY> v;
  auto run = [&](const double *coords, int n, int model) {
    for (int i = 0; i < n; i++) {
      const Vertex p = quorvex::readVertex(coords, i, model);
      v.push_back({p.x, p.y});
    }
  };
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) v.push_back({p->X, p->Y});
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
    run(l->Coords, l->Points, l->DimensionModel);
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) run(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel);
    for (int i = 0; i < pg->NumInteriors; i++)
      run(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel);
  }
  return v;
}

// Every vertex of the geometry (X and Y) as one GEOS linestring, or its usual conversion
// when it has fewer than two vertices.
GEOSGeometry *vertexSequence(const GeosApi &api, const veskGeomColl *geom) {
  const std::vector<XY> v = planeVertices(geom);
  if (v.size() < 2) return quorvex::toGeos(api, geom);
  GEOSCoordSequence *seq = QV_GEOS(api, GEOSCoordSeq_create, static_cast<unsigned>(v.size()), 2u);
  if (seq == nullptr) return nullptr;
  for (size_t i = 0; i < v.size(); i++) QV_GEOS(api, GEOSCoordSeq_setXY, seq, static_cast<unsigned>(i), v[i].x, v[i].y);
  return QV_GEOS(api, GEOSGeom_createLineString, seq);
}

// p - q, and whether it is exact (its rounding error, by the two-sum, is 0).
bool exactDifference(double p, double q, double &d) {
  d = p - q;
  const double bb = d - p;
  const double err = (p - (d - bb)) + (-q - bb);
  return err == 0.0 && std::isfinite(d);
}

// Whether u x v is exactly 0: each product held exactly as a rounded value and its error (by
// fused multiply-add), which is exact unless a product overflows or falls below the normal range.
bool exactlyParallel(double ux, double uy, double vx, double vy, bool &sure) {
  const double p1 = ux * vy, p2 = uy * vx;
  const auto exact = [](double a, double b, double p) {
    return a == 0.0 || b == 0.0 || (std::isfinite(p) && std::fabs(p) >= 0x1p-960);
  };
  sure = exact(ux, vy, p1) && exact(uy, vx, p2);
  return p1 == p2 && std::fma(ux, vy, -p1) == std::fma(uy, vx, -p2);
}

// true when every vertex lies exactly on one line (or all are one point), decided exactly in
// one pass: no triangle exists, and GEOS, after work that grows as the square of the points on
// a line, finds none. Near-misses (and sums that cannot be held exactly) answer false.
bool verticesOnOneLine(const veskGeomColl *geom) {
  const std::vector<XY> v = planeVertices(geom);
  if (v.size() < 3) return false;
  size_t other = 1;
  while (other < v.size() && v[other].x == v[0].x && v[other].y == v[0].y) other++;
  if (other == v.size()) return true;
  double ux = 0, uy = 0;
  if (!exactDifference(v[other].x, v[0].x, ux) || !exactDifference(v[other].y, v[0].y, uy)) return false;
  for (size_t i = other + 1; i < v.size(); i++) {
    double vx = 0, vy = 0;
    if (!exactDifference(v[i].x, v[0].x, vx) || !exactDifference(v[i].y, v[0].y, vy)) return false;
    bool sure = false;
    if (!exactlyParallel(ux, uy, vx, vy, sure) || !sure) return false;
  }
  return true;
}

veskGeomColl *triangulate(const GeosApi &api, const veskGeomColl *geom, double tolerance, int onlyEdges) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || !quorvex::geometryIsFinite(geom) || quorvex::geosRefuses(geom)) return nullptr;
  if (const char *refusal = quorvex::triangulationRefusal(geom)) {
    setAuxError(api, refusal);
    return nullptr;
  }
  veskGeomColl *out = nullptr;
  if (onlyEdges == 0 && verticesOnOneLine(geom)) {
    // No triangle: GEOS's answer, an empty one, without its work.
    out = quorvex::allocGeomCollIn(geom->DimensionModel);
  } else {
    GeosGeom g(api, vertexSequence(api, geom));
    if (!g) return nullptr;
    GeosGeom t(api, QV_GEOS(api, GEOSDelaunayTriangulation, g.get(), tolerance, onlyEdges ? 1 : 0));
    g.reset();
    if (!t) return nullptr;
    if (QV_GEOS(api, GEOSisEmpty, t.get()) == 1) {
      out = quorvex::allocGeomCollIn(geom->DimensionModel);
    } else {
      out = quorvex::convertFromGeos(api.handle, t.get(), quorvex::normalizedModel(geom->DimensionModel));
    }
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
  for (const veskPolygon *p = t->FirstPolygon; ok && p != nullptr; p = p->Next)
    ok = quorvex::delaunayPolygonIsTriangle(p) != 0;
  if (!ok) {
    veskFreeGeomColl(t);
    return nullptr;
  }
  return t;
}

// ---- Voronoi diagram ----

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

// The corners of the triangulation's triangles, read straight from GEOS's answer (the
// triangulation step and triangle check of the Delaunay operation, without building a
// collection of them); false for a failure, no triangle or a polygon that is no triangle.
bool triangleCorners(const GeosApi &api, const veskGeomColl *geom, double tolerance, std::vector<XY> &corners) {
  quorvex::resetGeosMessages(api);
  if (geom == nullptr || !quorvex::geometryIsFinite(geom) || quorvex::geosRefuses(geom)) return false;
  if (const char *refusal = quorvex::triangulationRefusal(geom)) {
    setAuxError(api, refusal);
    return false;
  }
  // Points on one line make no triangle (GEOS's answer after its work).
  if (verticesOnOneLine(geom)) return false;
  // The triangulation reads only the coordinates: hand them over as one sequence rather
  // than one GEOS geometry per point.
  GeosGeom g(api, vertexSequence(api, geom));
  if (!g) return false;
  GeosGeom t(api, QV_GEOS(api, GEOSDelaunayTriangulation, g.get(), tolerance, 0));
  g.reset();
  if (!t) return false;
  const int n = QV_GEOS(api, GEOSGetNumGeometries, t.get());
  if (n <= 0) return false;
  corners.reserve(static_cast<size_t>(n) * 3);
  for (int i = 0; i < n; i++) {
    const GEOSGeometry *pg = QV_GEOS(api, GEOSGetGeometryN, t.get(), i);
    if (pg == nullptr || QV_GEOS(api, GEOSGeomTypeId, pg) != GEOS_POLYGON) return false;
    if (QV_GEOS(api, GEOSGetNumInteriorRings, pg) != 0) return false;
    const GEOSGeometry *ring = QV_GEOS(api, GEOSGetExteriorRing, pg);
    const GEOSCoordSequence *seq = ring != nullptr ? QV_GEOS(api, GEOSGeom_getCoordSeq, ring) : nullptr;
    unsigned size = 0;
    if (seq == nullptr || QV_GEOS(api, GEOSCoordSeq_getSize, seq, &size) == 0 || size != 4) return false;
    for (unsigned k = 0; k < 3; k++) {
      XY c{0, 0};
      QV_GEOS(api, GEOSCoordSeq_getXY, seq, k, &c.x, &c.y);
      corners.push_back(c);
    }
  }
  return true;
}

bool voronojBuildBag(VoronojBag &bag, const std::vector<XY> &corners, double extraFrame) {
  bag.triangles.reserve(corners.size() / 3);
  for (size_t i = 0; i + 2 < corners.size(); i += 3) {
    VoronojTriangle t;
    for (int k = 0; k < 3; k++) t.corner[k] = corners[i + static_cast<size_t>(k)];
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

void addSegment(veskGeomColl *r, const XY &a, const XY &b) {
  veskLinestring *l = veskAddLinestringToGeomColl(r, 2);
  if (l == nullptr) return;
  quorvex::writeVertex(l->Coords, 0, l->DimensionModel, Vertex{a.x, a.y, 0.0, 0.0});
  quorvex::writeVertex(l->Coords, 1, l->DimensionModel, Vertex{b.x, b.y, 0.0, 0.0});
}

// The diagram's edges: each inner edge once (from the earlier triangle), then the rays of the
// hull edges out to the frame.
veskGeomColl *voronojBuildEdges(const VoronojBag &bag, veskGeomColl *r) {
  for (const VoronojTriangle &t : bag.triangles) {
    for (int e = 0; e < 3; e++) {
      if (t.link[e] < 0 || !t.owner[e]) continue;
      addSegment(r, t.centre, bag.triangles[static_cast<size_t>(t.link[e])].centre);
    }
    for (int e = 0; e < 3; e++)
      if (t.link[e] < 0) addSegment(r, t.centre, t.frame[e]);
  }
  return r;
}

// ---- Voronoi cells assembled site by site ----
// Polygonising the diagram's edges with the frame's sides gives one cell per site; the same
// cells come straight from the triangulation: around each site its triangles form a fan
// (linked across the edges through the site), and the cell runs through their circumcentres
// in fan order; a site on the hull closes its cell with the two rays of its hull edges and
// the frame between their ends. This is linear in the number of triangles.

// Position of a frame point along the frame, counter-clockwise from the lower-left corner:
// [0, 1) bottom, [1, 2) right, [2, 3) top, [3, 4) left.
double framePosition(const VoronojBag &bag, const XY &p) {
  const double w = bag.maxX - bag.minX, h = bag.maxY - bag.minY;
  if (p.y == bag.minY && p.x < bag.maxX) return w > 0 ? (p.x - bag.minX) / w : 0.0;
  if (p.x == bag.maxX && p.y < bag.maxY) return 1.0 + (h > 0 ? (p.y - bag.minY) / h : 0.0);
  if (p.y == bag.maxY && p.x > bag.minX) return 2.0 + (w > 0 ? (bag.maxX - p.x) / w : 0.0);
  return 3.0 + (h > 0 ? (bag.maxY - p.y) / h : 0.0);
}

bool pointInRing(const std::vector<XY> &ring, const XY &p) {
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
        p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
      inside = !inside;
  }
  return inside;
}

// The frame from position a to position b going counter-clockwise: the corners passed.
void frameArc(const VoronojBag &bag, double a, double b, std::vector<XY> &out) {
  const XY corners[4] = {{bag.maxX, bag.minY}, {bag.maxX, bag.maxY}, {bag.minX, bag.maxY}, {bag.minX, bag.minY}};
  if (b <= a) b += 4.0;
  for (int k = 1; k <= 8; k++) {
    const double c = static_cast<double>(k);  // corner k % 4 sits at position k (mod 4)
    if (c > a && c < b) out.push_back(corners[(k - 1) % 4]);
  }
}

void appendDistinct(std::vector<XY> &ring, const XY &p) {
  if (ring.empty() || ring.back().x != p.x || ring.back().y != p.y) ring.push_back(p);
}

veskGeomColl *voronojCells(VoronojBag &bag, int model) {
  const int n = static_cast<int>(bag.triangles.size());
  // One flag per triangle corner: set once the corner's site has its cell.
  std::vector<unsigned char> done(static_cast<size_t>(n) * 3, 0);
  auto cornerOf = [&](int t, const XY &site) {
    for (int k = 0; k < 3; k++) {
      const XY &c = bag.triangles[static_cast<size_t>(t)].corner[k];
      if (c.x == site.x && c.y == site.y) return k;
    }
    return -1;
  };
  // From triangle t, leaving through edge `exit` (one of the two through the site): the next
  // triangle of the fan and the edge it is left through, or false at the hull.
  auto step = [&](int t, int exit, const XY &site, int *nt, int *nexit) {
    const int next = bag.triangles[static_cast<size_t>(t)].link[exit];
    if (next < 0) return false;
    const int kk = cornerOf(next, site);
    if (kk < 0) return false;
    *nt = next;
    *nexit = bag.triangles[static_cast<size_t>(next)].link[kk] == t ? (kk + 2) % 3 : kk;
    return true;
  };
  veskGeomColl *out = quorvex::allocGeomCollIn(model);
  if (out == nullptr) return nullptr;
  std::vector<XY> ring;
  for (int t0 = 0; t0 < n; t0++)
    for (int k0 = 0; k0 < 3; k0++) {
      if (done[static_cast<size_t>(t0) * 3 + static_cast<size_t>(k0)]) continue;
      const XY site = bag.triangles[static_cast<size_t>(t0)].corner[k0];
      // Walk backwards to the hull (a hull site), or all the way round (an inner site).
      int start = t0, exit = k0, entryEdge = -1;
      bool hull = false;
      {
        int t = t0, e = (k0 + 2) % 3;
        for (int guard = 0; guard <= n; guard++) {
          int nt, ne;
          if (!step(t, e, site, &nt, &ne)) {
            hull = bag.triangles[static_cast<size_t>(t)].link[e] < 0;
            start = t;
            entryEdge = e;
            const int kk = cornerOf(t, site);
            exit = e == kk ? (kk + 2) % 3 : kk;
            break;
          }
          if (nt == t0) break;
          t = nt;
          e = ne;
        }
      }
      ring.clear();
      if (hull) appendDistinct(ring, bag.triangles[static_cast<size_t>(start)].frame[entryEdge]);
      int t = start;
      XY lastFrame{0, 0};
      bool closedOnHull = false;
      for (int guard = 0; guard <= n; guard++) {
        const VoronojTriangle &tri = bag.triangles[static_cast<size_t>(t)];
        const int kk = cornerOf(t, site);
        if (kk >= 0) done[static_cast<size_t>(t) * 3 + static_cast<size_t>(kk)] = 1;
        appendDistinct(ring, tri.centre);
        int nt, ne;
        if (!step(t, exit, site, &nt, &ne)) {
          if (tri.link[exit] < 0) {
            lastFrame = tri.frame[exit];
            closedOnHull = true;
          }
          break;
        }
        if (nt == start) break;
        t = nt;
        exit = ne;
      }
      if (hull && closedOnHull) {
        appendDistinct(ring, lastFrame);
        // Close along the frame on the side that keeps the site inside the cell.
        const XY first = ring.front();
        std::vector<XY> ccw = ring, cw = ring;
        frameArc(bag, framePosition(bag, lastFrame), framePosition(bag, first), ccw);
        std::vector<XY> back;
        frameArc(bag, framePosition(bag, first), framePosition(bag, lastFrame), back);
        for (auto it = back.rbegin(); it != back.rend(); ++it) cw.push_back(*it);
        ring = pointInRing(ccw, site) ? ccw : cw;
      }
      if (ring.size() < 3) continue;
      veskPolygon *pg = veskAddPolygonToGeomColl(out, static_cast<int>(ring.size()) + 1, 0);
      if (pg == nullptr) continue;
      for (size_t i = 0; i <= ring.size(); i++) {
        const XY &p = ring[i % ring.size()];
        quorvex::writeVertex(pg->Exterior->Coords, static_cast<long long>(i), pg->Exterior->DimensionModel,
                             Vertex{p.x, p.y, 0.0, 0.0});
      }
    }
  if (out->FirstPolygon == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

veskGeomColl *voronoj(const GeosApi &api, const veskGeomColl *geom, double extraFrame, double tolerance,
                      int onlyEdges) {
  std::vector<XY> corners;
  if (!triangleCorners(api, geom, tolerance, corners)) return nullptr;
  VoronojBag bag;
  const bool built = voronojBuildBag(bag, corners, extraFrame);
  corners = std::vector<XY>();
  if (!built) return nullptr;
  veskGeomColl *r = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (r == nullptr) return nullptr;
  veskGeomColl *out = onlyEdges ? voronojBuildEdges(bag, r) : voronojCells(bag, r->DimensionModel);
  if (!onlyEdges) veskFreeGeomColl(r);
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
  if (const char *refusal = quorvex::concaveHullRefusal(geom)) {
    quorvex::resetGeosMessages(api);
    setAuxError(api, refusal);
    return nullptr;
  }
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
  // A triangle passes when every edge is strictly shorter than the threshold; the others are
  // dropped, so a vertex that only long edges reach stays outside the hull.
  std::vector<const veskPolygon *> triangles;
  std::vector<bool> pass;
  for (const veskPolygon *pg = tri->FirstPolygon; pg != nullptr; pg = pg->Next) {
    Vertex c[3];
    corners(pg, c);
    bool ok = true;
    for (int e = 0; e < 3 && ok; e++) ok = edgeLength(c[e], c[(e + 1) % 3]) < threshold;
    triangles.push_back(pg);
    pass.push_back(ok);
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

int quorvex::delaunayPolygonIsTriangle(const veskPolygon *polygon) {
  return polygon != nullptr && polygon->Exterior != nullptr && polygon->Exterior->Points == 4 &&
                 polygon->NumInteriors == 0
             ? 1
             : 0;
}

extern "C" {

veskGeomColl *veskDelaunayTriangulation(const veskGeomColl *geom, double tolerance, int only_edges) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return triangulate(quorvex::plainGeosApi(), geom, tolerance, only_edges);
  });
}
veskGeomColl *veskDelaunayTriangulation_r(const ConnectionCache *cache, const veskGeomColl *geom, double tolerance,
                                          int only_edges) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return triangulate(api, geom, tolerance, only_edges);
  });
}

veskGeomColl *veskVoronojDiagram(const veskGeomColl *geom, double extra_frame_size, double tolerance, int only_edges) {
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
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return concaveHull(quorvex::plainGeosApi(), geom, factor, tolerance, allow_holes);
  });
}
veskGeomColl *veskConcaveHull_r(const ConnectionCache *cache, const veskGeomColl *geom, double factor, double tolerance,
                                int allow_holes) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return concaveHull(api, geom, factor, tolerance, allow_holes);
  });
}

}  // extern "C"
