// Regular grids of square, triangular and hexagonal cells over a geometry's bounding
// rectangle: the cells of the lattice anchored at the origin that intersect the geometry.
//
// The lattice is fixed by the origin and the size alone: row k lies at origin Y + k * H and
// its cells are shifted by half a cell (triangles) or 1.5 sizes (hexagons) when k is odd.
// Candidates are the cells whose own rectangle overlaps the geometry's rectangle (on an
// axis where the geometry has no extent, the cell that holds it), searched on both sides
// of the origin, so the retained cells cover the geometry completely.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

constexpr double kRowFactor = 0.8660254037844386;  // sqrt(3) / 2

enum Shape { Square = 0, Triangular = 1, Hexagonal = 2 };

struct XY {
  double x, y;
};

struct Extent {
  double minX, minY, maxX, maxY;
};

// A cell whose rectangle spans [lo, hi] on one axis is a candidate on that axis.
bool axisCandidate(double lo, double hi, double min, double max) {
  if (min == max) return lo <= min && min < hi;
  return lo < max && hi > min;
}

// The smallest k with base + k * step + reach > min (the first row or column that reaches
// past the minimum), found on either side of the base; NaN where the lattice is too fine
// for the magnitude of the coordinates to tell its lines apart.
double firstIndex(double base, double step, double reach, double min) {
  double k = std::floor((min - reach - base) / step);
  if (!std::isfinite(k) || std::fabs(k) > 4503599627370496.0) return NAN;
  // Step back and forth over rounding at the boundary.
  for (int i = 0; i < 4 && base + (k - 1.0) * step + reach > min; i++) k -= 1.0;
  for (int i = 0; i < 8 && !(base + k * step + reach > min); i++) k += 1.0;
  return base + k * step + reach > min ? k : NAN;
}

// The lattice description of one shape. Every vertex of every cell lies on the points
// (ox + i * size / 2, oy + m * rowStep) for integers i and m, and is computed from them, so
// that a vertex shared by several cells, in one row or in two, is equal bit for bit.
struct Lattice {
  Shape shape;
  double size, rowStep, colStep;
  double rowReachLow, rowReachHigh;  // cell extent below and above its row line
  double oddShift;                   // column shift of odd rows
  int colHalves, oddHalves;          // colStep and oddShift in half sizes
};

Lattice latticeOf(Shape shape, double s) {
  switch (shape) {
    case Square: return {shape, s, s, s, 0.0, s, 0.0, 2, 0};
    case Triangular: return {shape, s, kRowFactor * s, s, 0.0, kRowFactor * s, -s / 2.0, 2, -1};
    default: return {shape, s, kRowFactor * s, 3.0 * s, kRowFactor * s, kRowFactor * s, -1.5 * s, 6, -3};
  }
}

// A lattice point: i half sizes along X and m rows along Y from the origin.
struct LatticeFrame {
  double ox, oy, half, rowStep;
  XY at(double i, double m) const { return {ox + i * half, oy + m * rowStep}; }
};

// The cells anchored at lattice point (i, k): one square, two triangles, one hexagon.
int cellsAt(const Lattice &l, const LatticeFrame &f, double i, double k, XY ring[2][7], int counts[2]) {
  switch (l.shape) {
    case Square:
      ring[0][0] = f.at(i, k);
      ring[0][1] = f.at(i + 2, k);
      ring[0][2] = f.at(i + 2, k + 1);
      ring[0][3] = f.at(i, k + 1);
      ring[0][4] = ring[0][0];
      counts[0] = 5;
      return 1;
    case Triangular:
      ring[0][0] = f.at(i, k);
      ring[0][1] = f.at(i + 2, k);
      ring[0][2] = f.at(i + 1, k + 1);
      ring[0][3] = ring[0][0];
      counts[0] = 4;
      ring[1][0] = ring[0][2];
      ring[1][1] = ring[0][1];
      ring[1][2] = f.at(i + 3, k + 1);
      ring[1][3] = ring[1][0];
      counts[1] = 4;
      return 2;
    default:
      ring[0][0] = f.at(i, k);
      ring[0][1] = f.at(i + 1, k - 1);
      ring[0][2] = f.at(i + 3, k - 1);
      ring[0][3] = f.at(i + 4, k);
      ring[0][4] = f.at(i + 3, k + 1);
      ring[0][5] = f.at(i + 1, k + 1);
      ring[0][6] = ring[0][0];
      counts[0] = 7;
      return 1;
  }
}

// Walks the candidate cells in laying order (rows bottom up, cells left to right) and hands
// each one's ring to visit; false when visit asks to stop or the lattice is too fine for the
// magnitude of its coordinates.
template <typename Visit>
bool walkCandidates(const Lattice &l, const Extent &e, double ox, double oy, Visit &&visit) {
  const LatticeFrame f{ox, oy, l.size / 2.0, l.rowStep};
  const double k0 = firstIndex(oy, l.rowStep, l.rowReachHigh, e.minY);
  if (std::isnan(k0)) return false;
  const double cellWidth = l.shape == Hexagonal ? 2.0 * l.size : (l.shape == Triangular ? 1.5 * l.size : l.size);
  const bool flatY = e.minY == e.maxY, flatX = e.minX == e.maxX;
  for (double k = k0;; k += 1.0) {
    const double y = f.at(0, k).y;
    if (!(y - l.rowReachLow < e.maxY || (flatY && y - l.rowReachLow <= e.maxY))) break;
    if (f.at(0, k + 1).y == y) return false;  // the rows no longer advance
    if (!axisCandidate(y - l.rowReachLow, y + l.rowReachHigh, e.minY, e.maxY)) continue;
    const bool odd = std::fmod(std::fabs(k), 2.0) == 1.0;
    const double base = ox + (odd ? l.oddShift : 0.0);
    const double j0 = firstIndex(base, l.colStep, cellWidth, e.minX);
    if (std::isnan(j0)) return false;
    for (double j = j0;; j += 1.0) {
      const double i = j * l.colHalves + (odd ? l.oddHalves : 0);
      const double x = f.at(i, k).x;
      if (!(x < e.maxX || (flatX && x <= e.maxX))) break;
      if (f.at(i + l.colHalves, k).x == x) return false;
      XY ring[2][7];
      int counts[2] = {0, 0};
      const int cells = cellsAt(l, f, i, k, ring, counts);
      for (int c = 0; c < cells; c++) {
        double lo = ring[c][0].x, hi = ring[c][0].x, blo = ring[c][0].y, bhi = ring[c][0].y;
        for (int v = 1; v < counts[c]; v++) {
          lo = std::fmin(lo, ring[c][v].x);
          hi = std::fmax(hi, ring[c][v].x);
          blo = std::fmin(blo, ring[c][v].y);
          bhi = std::fmax(bhi, ring[c][v].y);
        }
        if (!axisCandidate(lo, hi, e.minX, e.maxX) || !axisCandidate(blo, bhi, e.minY, e.maxY)) continue;
        if (!visit(ring[c], counts[c])) return false;
      }
    }
  }
  return true;
}

bool extentOf(veskGeomColl *geom, Extent *e) {
  veskMbrGeometry(geom);
  *e = {geom->MinX, geom->MinY, geom->MaxX, geom->MaxY};
  return std::isfinite(e->minX) && std::isfinite(e->minY) && std::isfinite(e->maxX) && std::isfinite(e->maxY) &&
         e->minX <= e->maxX && e->minY <= e->maxY;
}

// Candidate count, stopping once past the limit.
double candidateCount(veskGeomColl *geom, Shape shape, double ox, double oy, double size, double limit) {
  Extent e;
  if (!extentOf(geom, &e)) return 0.0;
  const Lattice l = latticeOf(shape, size);
  // An estimate first, so that absurd requests are not walked at all.
  const double rows = (e.maxY - e.minY) / l.rowStep + 3.0;
  const double cols = (e.maxX - e.minX) / l.colStep + 3.0;
  const double estimate = rows * cols * (shape == Triangular ? 2.0 : 1.0);
  if (!std::isfinite(estimate) || estimate > 4.0 * limit + 64.0) return estimate;
  if (!std::isfinite(ox) || !std::isfinite(oy)) return HUGE_VAL;
  double n = 0.0;
  // A lattice too fine to walk counts as beyond every bound.
  if (!walkCandidates(l, e, ox, oy,
                      [&](const XY *, int) {
                        n += 1.0;
                        return n <= limit;
                      }) &&
      n <= limit)
    return HUGE_VAL;
  return n;
}

void setAuxError(const GeosApi &api, const char *msg) {
  if (api.cache != nullptr)
    veskSetGeosAuxErrorMsg_r(api.cache, msg);
  else
    veskSetGeosAuxErrorMsg(msg);
}

GEOSGeometry *ringPolygon(const GeosApi &api, const XY *ring, int n) {
  GEOSCoordSequence *seq = QV_GEOS(api, GEOSCoordSeq_create, static_cast<unsigned>(n), 2u);
  if (seq == nullptr) return nullptr;
  for (int i = 0; i < n; i++) {
    QV_GEOS(api, GEOSCoordSeq_setX, seq, static_cast<unsigned>(i), ring[i].x);
    QV_GEOS(api, GEOSCoordSeq_setY, seq, static_cast<unsigned>(i), ring[i].y);
  }
  GEOSGeometry *shell = QV_GEOS(api, GEOSGeom_createLinearRing, seq);
  if (shell == nullptr) return nullptr;
  return QV_GEOS(api, GEOSGeom_createPolygon, shell, nullptr, 0u);
}

// One edge of a retained cell, from a to b as the cell's ring runs.
struct Edge {
  XY a, b;
};

// The edges' linework dissolved in place: each edge once, in the order in which it first
// came, running the way it first ran. Neighbouring cells share their edges bit for bit
// (every vertex is computed from its lattice point), so equal coordinates are the
// test; the regular lattice has no edge that only partly overlaps another. This is what the
// unary union of the edges gives, at a few dozen bytes per edge instead of GEOS's graph.
void dissolveEdges(std::vector<Edge> &edges) {
  auto key = [](const Edge &e) {
    const bool forward = e.a.x < e.b.x || (e.a.x == e.b.x && e.a.y <= e.b.y);
    const XY &lo = forward ? e.a : e.b;
    const XY &hi = forward ? e.b : e.a;
    return std::array<double, 4>{lo.x, lo.y, hi.x, hi.y};
  };
  std::vector<std::uint32_t> order(edges.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t p, std::uint32_t q) { return key(edges[p]) < key(edges[q]); });
  std::vector<bool> repeated(edges.size(), false);
  for (size_t i = 1; i < order.size(); i++)
    if (key(edges[order[i]]) == key(edges[order[i - 1]])) repeated[order[i]] = true;
  order = std::vector<std::uint32_t>();
  size_t kept = 0;
  for (size_t i = 0; i < edges.size(); i++)
    if (!repeated[i]) edges[kept++] = edges[i];
  edges.resize(kept);
  edges.shrink_to_fit();
}

veskGeomColl *gridBuild(const GeosApi &api, veskGeomColl *geom, Shape shape, double ox, double oy, double size,
                        int edgesOnly) {
  if (!(size > 0.0) || geom == nullptr || !quorvex::geometryIsFinite(geom)) return nullptr;
  if (candidateCount(geom, shape, ox, oy, size, VESK_GRID_MAX_CELLS) > VESK_GRID_MAX_CELLS) {
    setAuxError(api, "Grid: more than 1000000 cells requested");
    return nullptr;
  }
  Extent e;
  if (!extentOf(geom, &e)) return nullptr;
  // The same test as the Intersects predicate (toxic input intersects nothing), prepared
  // once for every cell.
  if (quorvex::geomIsToxic(api, geom)) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  if (!g) return nullptr;
  const GEOSPreparedGeometry *prepared = QV_GEOS(api, GEOSPrepare, g.get());
  if (prepared == nullptr) return nullptr;
  veskGeomColl *out = veskAllocGeomColl();
  if (out == nullptr) {
    QV_GEOS(api, GEOSPreparedGeom_destroy, prepared);
    return nullptr;
  }
  out->Srid = geom->Srid;
  const Lattice l = latticeOf(shape, size);
  bool failed = false;
  std::vector<Edge> edges;
  walkCandidates(l, e, ox, oy, [&](const XY *ring, int n) {
    GeosGeom cell(api, ringPolygon(api, ring, n));
    if (!cell) {
      failed = true;
      return false;
    }
    if (QV_GEOS(api, GEOSPreparedIntersects, prepared, cell.get()) != 1) return true;
    if (edgesOnly) {
      for (int i = 1; i < n; i++) edges.push_back({ring[i - 1], ring[i]});
    } else {
      veskPolygon *pg = veskAddPolygonToGeomColl(out, n, 0);
      if (pg != nullptr)
        for (int i = 0; i < n; i++) {
          pg->Exterior->Coords[2 * i] = ring[i].x;
          pg->Exterior->Coords[2 * i + 1] = ring[i].y;
        }
    }
    return true;
  });
  QV_GEOS(api, GEOSPreparedGeom_destroy, prepared);
  g.reset();
  if (!failed && edgesOnly && !edges.empty()) {
    dissolveEdges(edges);
    for (const Edge &edge : edges) {
      veskLinestring *line = veskAddLinestringToGeomColl(out, 2);
      if (line == nullptr) {
        failed = true;
        break;
      }
      line->Coords[0] = edge.a.x;
      line->Coords[1] = edge.a.y;
      line->Coords[2] = edge.b.x;
      line->Coords[3] = edge.b.y;
    }
  }
  if (failed || (out->FirstPolygon == nullptr && out->FirstLinestring == nullptr)) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  out->DeclaredType = edgesOnly ? VESK_LINESTRING : VESK_MULTIPOLYGON;
  return out;
}

veskGeomColl *plainGrid(veskGeomColl *geom, Shape shape, double ox, double oy, double size, int edgesOnly) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return gridBuild(quorvex::plainGeosApi(), geom, shape, ox, oy, size, edgesOnly);
  });
}

// An invalid cache makes every cell test fail, hence no cell and NULL.
veskGeomColl *reentrantGrid(const ConnectionCache *cache, veskGeomColl *geom, Shape shape, double ox, double oy,
                            double size, int edgesOnly) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return gridBuild(api, geom, shape, ox, oy, size, edgesOnly);
  });
}

}  // namespace

extern "C" {

veskGeomColl *veskSquareGrid(veskGeomColl *geom, double origin_x, double origin_y, double size, int edges_only) {
  return plainGrid(geom, Square, origin_x, origin_y, size, edges_only);
}
veskGeomColl *veskSquareGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x, double origin_y,
                               double size, int edges_only) {
  return reentrantGrid(cache, geom, Square, origin_x, origin_y, size, edges_only);
}
veskGeomColl *veskTriangularGrid(veskGeomColl *geom, double origin_x, double origin_y, double size, int edges_only) {
  return plainGrid(geom, Triangular, origin_x, origin_y, size, edges_only);
}
veskGeomColl *veskTriangularGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x, double origin_y,
                                   double size, int edges_only) {
  return reentrantGrid(cache, geom, Triangular, origin_x, origin_y, size, edges_only);
}
veskGeomColl *veskHexagonalGrid(veskGeomColl *geom, double origin_x, double origin_y, double size, int edges_only) {
  return plainGrid(geom, Hexagonal, origin_x, origin_y, size, edges_only);
}
veskGeomColl *veskHexagonalGrid_r(const ConnectionCache *cache, veskGeomColl *geom, double origin_x, double origin_y,
                                  double size, int edges_only) {
  return reentrantGrid(cache, geom, Hexagonal, origin_x, origin_y, size, edges_only);
}

double veskGridCandidateCount(veskGeomColl *geom, int shape, double origin_x, double origin_y, double size) {
  if (geom == nullptr || !(size > 0.0) || shape < 0 || shape > 2) return -1.0;
  return quorvex::guardedCall(-1.0, [&] {
    return candidateCount(geom, static_cast<Shape>(shape), origin_x, origin_y, size, VESK_GRID_MAX_CELLS);
  });
}

}  // extern "C"
