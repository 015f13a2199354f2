// Peak heap of the edge-mode grids per output edge: square, triangular and hexagonal grids of
// edges over a 90 x 45 box (about 12,000 edges each), against GEOS's unary union of the same
// cells' edges, the way those edges used to be dissolved. Both sides run in this process under
// one counting allocator; each figure is the highest heap level the call reached above the
// level it started from, divided by the edges of the result. Every result is checked against
// the union's: as many edges, the same total length. Our figure must stay within 300 bytes per
// edge. The times of both sides are shown too. The union is a general routine doing other work
// than a generator of edges: both figures are printed for reference only.
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/heap_counter.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/runtime/runtime.h"

namespace {

constexpr double kLimit = 300.0;  // bytes of peak heap per output edge

using benchheap::peakBytes;

using Grid = veskGeomColl *(*)(veskGeomColl *, double, double, double, int);

struct Linework {
  int edges = 0;
  double length = 0;
};

Linework ofOurs(const veskGeomColl *g) {
  Linework w;
  for (const veskLinestring *l = g != nullptr ? g->FirstLinestring : nullptr; l != nullptr; l = l->Next) {
    w.edges++;
    for (int i = 1; i < l->Points; i++)
      w.length += std::hypot(l->Coords[2 * i] - l->Coords[2 * i - 2], l->Coords[2 * i + 1] - l->Coords[2 * i - 1]);
  }
  return w;
}

// GEOS's union of every edge of the cells, each a two-vertex line, as the grids used to do.
Linework geosUnionOfEdges(GEOSContextHandle_t h, const veskGeomColl *cells) {
  std::vector<GEOSGeometry *> lines;
  for (const veskPolygon *p = cells->FirstPolygon; p != nullptr; p = p->Next) {
    const veskRing *r = p->Exterior;
    for (int i = 1; i < r->Points; i++) {
      GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, 2, 2);
      GEOSCoordSeq_setXY_r(h, seq, 0, r->Coords[2 * i - 2], r->Coords[2 * i - 1]);
      GEOSCoordSeq_setXY_r(h, seq, 1, r->Coords[2 * i], r->Coords[2 * i + 1]);
      lines.push_back(GEOSGeom_createLineString_r(h, seq));
    }
  }
  GEOSGeometry *all =
      GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(), static_cast<unsigned>(lines.size()));
  lines = std::vector<GEOSGeometry *>();
  GEOSGeometry *u = GEOSUnaryUnion_r(h, all);
  GEOSGeom_destroy_r(h, all);
  Linework w;
  if (u == nullptr) return w;
  w.edges = GEOSGetNumGeometries_r(h, u);
  GEOSLength_r(h, u, &w.length);
  GEOSGeom_destroy_r(h, u);
  return w;
}

}  // namespace

int main() {
  quorvex_initialize();
  GEOSContextHandle_t h = GEOS_init_r();
  veskGeomColl *box = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(box, 5, 0);
  const double ring[] = {-45, -22.5, 45, -22.5, 45, 22.5, -45, 22.5, -45, -22.5};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, ring[2 * i], ring[2 * i + 1], 0, 0);
  const struct {
    const char *name;
    Grid grid;
  } shapes[] = {{"square", veskSquareGrid}, {"triangular", veskTriangularGrid}, {"hexagonal", veskHexagonalGrid}};
  for (const auto &shape : shapes) {
    veskGeomColl *cells = shape.grid(box, 0.3, 0.2, 1.0, 0);
    benchcmp::check(cells != nullptr, std::string(shape.name) + " grid: no cells");
    if (cells == nullptr) continue;
    Linework ours, theirs;
    double oursBytes = 0, theirsBytes = 0;
    const benchcmp::Pair t = benchcmp::interleaveWork(
        [&] {
          oursBytes = peakBytes([&] {
            veskGeomColl *edges = shape.grid(box, 0.3, 0.2, 1.0, 1);
            ours = ofOurs(edges);
            veskFreeGeomColl(edges);
          });
        },
        [&] { theirsBytes = peakBytes([&] { theirs = geosUnionOfEdges(h, cells); }); });
    const std::string what = std::string(shape.name) + " grid of edges over 90 x 45 cells";
    benchcmp::check(ours.edges > 0 && ours.edges == theirs.edges,
                    what + ": " + std::to_string(ours.edges) + " edges, the union " + std::to_string(theirs.edges));
    benchcmp::check(std::fabs(ours.length - theirs.length) <= 1e-9 * theirs.length, what + ": lengths differ");
    benchcmp::reportReference(what, "GEOS unary union of the cells' edges", t);
    if (benchheap::kCountsHeap && ours.edges > 0) {
      const double perEdge = oursBytes / ours.edges;
      benchcmp::check(perEdge <= kLimit, what + ": " + std::to_string(perEdge) + " bytes per edge, above 300");
      benchcmp::reportReferenceQuantity("peak heap per edge, " + what, "GEOS unary union of the cells' edges", perEdge,
                                        theirsBytes / ours.edges, "B");
    }
    veskFreeGeomColl(cells);
  }
  veskFreeGeomColl(box);
  GEOS_finish_r(h);
  return benchcmp::exitStatus();
}
