// Regular grids of square, triangular and hexagonal cells over a geometry's bounding
// rectangle: the cells of the lattice anchored at the origin that intersect the geometry.
//
// The lattice is fixed by the origin and the size alone: row k lies at origin Y + k * H and
// its cells are shifted by half a cell (triangles) or 1.5 sizes (hexagons) when k is odd.
// Candidates are the cells whose own rectangle overlaps the geometry's rectangle (on an
// axis where the geometry has no extent, the cell that holds it), searched on both sides
// of the origin, so the retained cells cover the geometry completely.
#include <cmath>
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

// The lattice description of one shape.
struct Lattice {
  Shape shape;
  double size, rowStep, colStep;
  double rowReachLow, rowReachHigh;  // cell extent below and above its row line
  double oddShift;                   // column shift of odd rows
};

Lattice latticeOf(Shape shape, double s) {
  switch (shape) {
    case Square: return {shape, s, s, s, 0.0, s, 0.0};
    case Triangular: return {shape, s, kRowFactor * s, s, 0.0, kRowFactor * s, -s / 2.0};
    default: return {shape, s, kRowFactor * s, 3.0 * s, kRowFactor * s, kRowFactor * s, -1.5 * s};
  }
}

// The cells of one lattice column position (x, y): one square, two triangles, one hexagon.
int cellsAt(const Lattice &l, double x, double y, XY ring[2][7], int counts[2]) {
  const double s = l.size;
  switch (l.shape) {
    case Square:
      ring[0][0] = {x, y};
      ring[0][1] = {x + s, y};
      ring[0][2] = {x + s, y + s};
      ring[0][3] = {x, y + s};
      ring[0][4] = {x, y};
      counts[0] = 5;
      return 1;
    case Triangular: {
      const double h = s / 2.0, H = kRowFactor * s;
      ring[0][0] = {x, y};
      ring[0][1] = {x + s, y};
      ring[0][2] = {x + h, y + H};
      ring[0][3] = {x, y};
      counts[0] = 4;
      ring[1][0] = {x + h, y + H};
      ring[1][1] = {x + s, y};
      ring[1][2] = {x + s + h, y + H};
      ring[1][3] = {x + h, y + H};
      counts[1] = 4;
      return 2;
    }
    default: {
      const double H = kRowFactor * s;
      ring[0][0] = {x, y};
      ring[0][1] = {x + s / 2.0, y - H};
      ring[0][2] = {x + 1.5 * s, y - H};
      ring[0][3] = {x + 2.0 * s, y};
      ring[0][4] = {x + 1.5 * s, y + H};
      ring[0][5] = {x + s / 2.0, y + H};
      ring[0][6] = {x, y};
      counts[0] = 7;
      return 1;
    }
  }
}

// Walks the candidate cells in laying order (rows bottom up, cells left to right) and hands
// each one's ring to visit; false when visit asks to stop. Coordinates advance by repeated
// addition so that vertices shared within a row are equal bit for bit.
template <typename Visit>
bool walkCandidates(const Lattice &l, const Extent &e, double ox, double oy, Visit &&visit) {
  const double k0 = firstIndex(oy, l.rowStep, l.rowReachHigh, e.minY);
  if (std::isnan(k0)) return false;
  double y = oy + k0 * l.rowStep;
  bool odd = std::fmod(std::fabs(k0), 2.0) == 1.0;
  const double cellWidth = l.shape == Hexagonal ? 2.0 * l.size : (l.shape == Triangular ? 1.5 * l.size : l.size);
  const bool flatY = e.minY == e.maxY, flatX = e.minX == e.maxX;
  for (; y - l.rowReachLow < e.maxY || (flatY && y - l.rowReachLow <= e.maxY); y += l.rowStep, odd = !odd) {
    if (y + l.rowStep == y) return false;  // the rows no longer advance
    if (!axisCandidate(y - l.rowReachLow, y + l.rowReachHigh, e.minY, e.maxY)) continue;
    const double base = ox + (odd ? l.oddShift : 0.0);
    const double j0 = firstIndex(base, l.colStep, cellWidth, e.minX);
    if (std::isnan(j0)) return false;
    for (double x = base + j0 * l.colStep; x < e.maxX || (flatX && x <= e.maxX); x += l.colStep) {
      if (x + l.colStep == x) return false;
      XY ring[2][7];
      int counts[2] = {0, 0};
      const int cells = cellsAt(l, x, y, ring, counts);
      for (int c = 0; c < cells; c++) {
        double lo = ring[c][0].x, hi = ring[c][0].x, blo = ring[c][0].y, bhi = ring[c][0].y;
        for (int i = 1; i < counts[c]; i++) {
          lo = std::fmin(lo, ring[c][i].x);
          hi = std::fmax(hi, ring[c][i].x);
          blo = std::fmin(blo, ring[c][i].y);
          bhi = std::fmax(bhi, ring[c][i].y);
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
  walkCandidates(l, e, ox, oy, [&](const XY *ring, int n) {
    GeosGeom cell(api, ringPolygon(api, ring, n));
    if (!cell) {
      failed = true;
      return false;
    }
    if (QV_GEOS(api, GEOSPreparedIntersects, prepared, cell.get()) != 1) return true;
    if (edgesOnly) {
      for (int i = 1; i < n; i++) {
        veskLinestring *line = veskAddLinestringToGeomColl(out, 2);
        if (line == nullptr) continue;
        line->Coords[0] = ring[i - 1].x;
        line->Coords[1] = ring[i - 1].y;
        line->Coords[2] = ring[i].x;
        line->Coords[3] = ring[i].y;
      }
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
  if (failed || (out->FirstPolygon == nullptr && out->FirstLinestring == nullptr)) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  if (!edgesOnly) {
    out->DeclaredType = VESK_MULTIPOLYGON;
    return out;
  }
  veskGeomColl *u = api.handle != nullptr ? veskUnaryUnion_r(api.cache, out) : veskUnaryUnion(out);
  veskFreeGeomColl(out);
  if (u == nullptr) return nullptr;
  u->Srid = geom->Srid;
  u->DeclaredType = VESK_LINESTRING;
  return u;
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
