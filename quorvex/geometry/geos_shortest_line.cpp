// The shortest line between two geometries: the nearest pair among vertex-to-vertex and
// vertex-to-segment pairs (the first vertex on the first geometry), or, for geometries that
// intersect, a line of zero length at a point they share.
#include <cmath>
#include <vector>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;
using quorvex::Vertex;

namespace {

struct Segment {
  Vertex a, b;
};

// The vertex set and segment set of one geometry, in the order the search walks them: its
// points, the vertices of each linestring, then each ring without its repeated first vertex;
// the segments of each linestring, then of each ring.
struct Decomposition {
  std::vector<Vertex> vertices;
  std::vector<Segment> segments;
};

Decomposition decompose(const veskGeomColl *g) {
  Decomposition d;
  const bool z = quorvex::modelHasZ(g->DimensionModel);
  auto keep = [&](Vertex v) {
    if (!z) v.z = 0.0;
    v.m = 0.0;
    return v;
  };
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next)
    d.vertices.push_back(keep(quorvex::pointVertex(*p)));
  auto run = [&](const double *coords, int n, int model, bool ring) {
    for (int i = ring ? 1 : 0; i < n; i++) d.vertices.push_back(keep(quorvex::readVertex(coords, i, model)));
  };
  auto segs = [&](const double *coords, int n, int model) {
    for (int i = 1; i < n; i++)
      d.segments.push_back(
          {keep(quorvex::readVertex(coords, i - 1, model)), keep(quorvex::readVertex(coords, i, model))});
  };
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    run(l->Coords, l->Points, l->DimensionModel, false);
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) run(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel, true);
    for (int i = 0; i < pg->NumInteriors; i++)
      run(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel, true);
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    segs(l->Coords, l->Points, l->DimensionModel);
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) segs(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel);
    for (int i = 0; i < pg->NumInteriors; i++)
      segs(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel);
  }
  return d;
}

double pointDistance(const Vertex &p, const Vertex &q) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Planar distance from p to the segment and the foot of p on it (Z interpolated along the
// segment), computed the way GEOS measures a point against a segment.
double pointSegmentDistance(const Vertex &p, const Segment &s, Vertex *foot) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) {
    *foot = s.a;
    return pointDistance(p, s.a);
  }
  const double r = ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2;
  if (r <= 0.0) {
    *foot = s.a;
    return pointDistance(p, s.a);
  }
  if (r >= 1.0) {
    *foot = s.b;
    return pointDistance(p, s.b);
  }
  foot->x = s.a.x + r * dx;
  foot->y = s.a.y + r * dy;
  foot->z = s.a.z + r * (s.b.z - s.a.z);
  foot->m = 0.0;
  const double sgn = ((s.a.y - p.y) * dx - (s.a.x - p.x) * dy) / len2;
  return std::fabs(sgn) * std::sqrt(len2);
}

veskGeomColl *lineFromPair(const veskGeomColl *first, const Vertex &a, const Vertex &b) {
  veskGeomColl *out = quorvex::allocGeomCollIn(first->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = first->Srid;
  out->DeclaredType = VESK_LINESTRING;
  veskLinestring *l = veskAddLinestringToGeomColl(out, 2);
  if (l == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  Vertex va = a, vb = b;
  va.m = vb.m = 0.0;
  quorvex::writeVertex(l->Coords, 0, l->DimensionModel, va);
  quorvex::writeVertex(l->Coords, 1, l->DimensionModel, vb);
  return out;
}

// A point the two geometries share, when they intersect: GEOS's nearest points of
// intersecting geometries lie at such a point.
bool sharedPoint(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2, Vertex *a, Vertex *b) {
  if (quorvex::geomIsToxic(api, g1) || quorvex::geomIsToxic(api, g2)) return false;
  GeosGeom x(api, quorvex::toGeos(api, g1));
  GeosGeom y(api, quorvex::toGeos(api, g2));
  if (!x || !y) return false;
  if (QV_GEOS(api, GEOSIntersects, x.get(), y.get()) != 1) return false;
  GEOSCoordSequence *seq = QV_GEOS(api, GEOSNearestPoints, x.get(), y.get());
  if (seq == nullptr) return false;
  unsigned n = 0, dims = 2;
  bool ok = QV_GEOS(api, GEOSCoordSeq_getSize, seq, &n) == 1 && n == 2;
  QV_GEOS(api, GEOSCoordSeq_getDimensions, seq, &dims);
  if (ok) {
    Vertex *out[2] = {a, b};
    for (unsigned i = 0; i < 2; i++) {
      *out[i] = Vertex{};
      QV_GEOS(api, GEOSCoordSeq_getX, seq, i, &out[i]->x);
      QV_GEOS(api, GEOSCoordSeq_getY, seq, i, &out[i]->y);
      if (dims >= 3) {
        QV_GEOS(api, GEOSCoordSeq_getZ, seq, i, &out[i]->z);
        if (std::isnan(out[i]->z)) out[i]->z = 0.0;
      }
    }
    // Both ends at the one shared point.
    *b = *a;
  }
  QV_GEOS(api, GEOSCoordSeq_destroy, seq);
  return ok;
}

veskGeomColl *computeShortestLine(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  if (g1 == nullptr || g2 == nullptr) return nullptr;
  if (!quorvex::geometryIsFinite(g1) || !quorvex::geometryIsFinite(g2)) return nullptr;
  // GEOS decides whether the inputs meet: without its answer the pairwise search below could
  // measure a gap between geometries that cross.
  if (quorvex::geosRefuses(g1) || quorvex::geosRefuses(g2)) return nullptr;
  const Decomposition d1 = decompose(g1);
  const Decomposition d2 = decompose(g2);
  if (d1.vertices.empty() || d2.vertices.empty()) return nullptr;
  Vertex a, b;
  if (sharedPoint(api, g1, g2, &a, &b)) return lineFromPair(g1, a, b);
  double best = VESK_LARGEST_DOUBLE;
  for (const Vertex &p : d1.vertices)
    for (const Vertex &q : d2.vertices) {
      const double d = pointDistance(p, q);
      if (d < best) {
        best = d;
        a = p;
        b = q;
      }
    }
  Vertex foot;
  for (const Vertex &p : d1.vertices)
    for (const Segment &s : d2.segments) {
      const double d = pointSegmentDistance(p, s, &foot);
      if (d < best) {
        best = d;
        a = p;
        b = foot;
      }
    }
  for (const Segment &s : d1.segments)
    for (const Vertex &q : d2.vertices) {
      const double d = pointSegmentDistance(q, s, &foot);
      if (d < best) {
        best = d;
        a = foot;
        b = q;
      }
    }
  if (!(best < VESK_LARGEST_DOUBLE)) return nullptr;
  return lineFromPair(g1, a, b);
}

}  // namespace

extern "C" {

veskGeomColl *veskShortestLine(const veskGeomColl *g1, const veskGeomColl *g2) {
  const GeosApi api = quorvex::plainGeosApi();
  quorvex::resetGeosMessages(api);
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return computeShortestLine(api, g1, g2); });
}

veskGeomColl *veskShortestLine_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    quorvex::resetGeosMessages(api);
    return computeShortestLine(api, g1, g2);
  });
}

}  // extern "C"
