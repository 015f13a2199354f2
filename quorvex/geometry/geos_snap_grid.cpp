// A copy of a geometry with every vertex moved to the nearest node of a regular grid. Works
// on the geometry model alone (no GEOS): repeats that the snapping creates are dropped, and
// so are the elements that become degenerate.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex {
namespace {

struct Grid {
  Vertex origin, size;
};

// Halves go to the even neighbour (the default rounding mode); a size that is not positive
// (NaN included) leaves the ordinate alone.
double snapOrdinate(double v, double origin, double size) {
  if (!(size > 0)) return v;
  return std::rint((v - origin) / size) * size + origin;
}

Vertex snapVertex(const Vertex &v, int model, const Grid &g) {
  Vertex s;
  s.x = snapOrdinate(v.x, g.origin.x, g.size.x);
  s.y = snapOrdinate(v.y, g.origin.y, g.size.y);
  if (modelHasZ(model)) s.z = snapOrdinate(v.z, g.origin.z, g.size.z);
  if (modelHasM(model)) s.m = snapOrdinate(v.m, g.origin.m, g.size.m);
  return s;
}

bool sameVertex(const Vertex &a, const Vertex &b, int model) {
  if (a.x != b.x || a.y != b.y) return false;
  if (modelHasZ(model) && a.z != b.z) return false;
  if (modelHasM(model) && a.m != b.m) return false;
  return true;
}

// The snapped vertices of an element without consecutive repeats.
template <typename Line>
std::vector<Vertex> snappedRun(const Line *line, const Grid &g) {
  const int model = normalizedModel(line->DimensionModel);
  std::vector<Vertex> out;
  const int n = usableVertices(line);
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const Vertex s = snapVertex(readVertex(line->Coords, i, model), model, g);
    if (!out.empty() && sameVertex(out.back(), s, model)) continue;
    out.push_back(s);
  }
  return out;
}

template <typename Line>
void fillFrom(Line *line, const std::vector<Vertex> &v) {
  for (size_t i = 0; i < v.size(); i++)
    writeVertex(line->Coords, static_cast<long long>(i), line->DimensionModel, v[i]);
}

// The snapped points already in the result, so that each new point is checked against all
// of them in one probe: an open-addressing table of indices into the kept points, sized for
// every point of the input at most half full. Ordinates a model lacks are 0 in every snapped
// vertex, so comparing all four is comparing those of the model.
class SnappedPoints {
 public:
  explicit SnappedPoints(size_t points) {
    size_t slots = 16;
    while (slots < 2 * points) slots *= 2;
    slots_.assign(slots, kEmpty);
    kept_.reserve(points);
  }

  // True when v was not there before (it is then added).
  bool insert(const Vertex &v) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(v) & mask;; i = (i + 1) & mask) {
      const std::uint32_t k = slots_[i];
      if (k == kEmpty) {
        slots_[i] = static_cast<std::uint32_t>(kept_.size());
        kept_.push_back(v);
        return true;
      }
      const Vertex &w = kept_[k];
      if (w.x == v.x && w.y == v.y && w.z == v.z && w.m == v.m) return false;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  static size_t hash(const Vertex &v) {
    std::uint64_t h = 0;
    for (double d : {v.x, v.y, v.z, v.m}) {
      d += 0.0;  // -0 and +0 are the same point
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      h = (h ^ bits) * 0x9E3779B97F4A7C15ULL;
      h ^= h >> 29;
    }
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }

  std::vector<std::uint32_t> slots_;
  std::vector<Vertex> kept_;
};

void snapPointToGrid(const veskPoint *p, int model, const Grid &g, veskGeomColl *out, SnappedPoints &seen) {
  const Vertex s = snapVertex(Vertex{p->X, p->Y, p->Z, p->M}, model, g);
  // A point with a NaN equals no other point: it is kept and never looked up, so that many
  // of them cannot pile up in one probe sequence.
  const bool comparable = !std::isnan(s.x) && !std::isnan(s.y) && !std::isnan(s.z) && !std::isnan(s.m);
  if (comparable && !seen.insert(s)) return;
  appendPointIn(out, model, s);
}

void snapLinestringToGrid(const veskLinestring *line, const Grid &g, veskGeomColl *out) {
  const std::vector<Vertex> run = snappedRun(line, g);
  if (run.size() < 2) return;
  veskLinestring *l = veskAddLinestringToGeomColl(out, static_cast<int>(run.size()));
  if (l != nullptr) fillFrom(l, run);
}

// The closed snapped ring, or an empty run when fewer than 4 vertices are left.
std::vector<Vertex> snapRingToGrid(const veskRing *ring, const Grid &g) {
  std::vector<Vertex> run = snappedRun(ring, g);
  if (!run.empty() && !sameVertex(run.front(), run.back(), normalizedModel(ring->DimensionModel)))
    run.push_back(run.front());
  if (run.size() <= 3) run.clear();
  return run;
}

void snapPolygonToGrid(const veskPolygon *pg, const Grid &g, veskGeomColl *out) {
  if (pg->Exterior == nullptr) return;
  const std::vector<Vertex> ext = snapRingToGrid(pg->Exterior, g);
  if (ext.empty()) return;
  std::vector<std::vector<Vertex>> holes;
  const int nh = pg->Interiors != nullptr && pg->NumInteriors > 0 ? pg->NumInteriors : 0;
  for (int i = 0; i < nh; i++) {
    std::vector<Vertex> h = snapRingToGrid(&pg->Interiors[i], g);
    if (!h.empty()) holes.push_back(std::move(h));
  }
  // Out of memory ends the whole snap (NULL) rather than leave an element or a slot unfilled.
  veskPolygon *p = veskAddPolygonToGeomColl(out, static_cast<int>(ext.size()), static_cast<int>(holes.size()));
  if (p == nullptr) throw std::bad_alloc();
  fillFrom(p->Exterior, ext);
  for (size_t i = 0; i < holes.size(); i++) {
    veskRing *r = veskAddInteriorRing(p, static_cast<int>(i), static_cast<int>(holes[i].size()));
    if (r == nullptr) throw std::bad_alloc();
    fillFrom(r, holes[i]);
  }
}

}  // namespace
}  // namespace quorvex

extern "C" veskGeomColl *veskSnapToGrid(const veskGeomColl *geom, double origin_x, double origin_y, double origin_z,
                                        double origin_m, double size_x, double size_y, double size_z, double size_m) {
  using namespace quorvex;
  if (geom == nullptr) return nullptr;
  const Grid g{{origin_x, origin_y, origin_z, origin_m}, {size_x, size_y, size_z, size_m}};
  const int model = normalizedModel(geom->DimensionModel);
  veskGeomColl *out = allocGeomCollIn(model);
  if (out == nullptr) return nullptr;
  try {
    size_t points = 0;
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) points++;
    SnappedPoints seen(points);
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) snapPointToGrid(p, model, g, out, seen);
    for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) snapLinestringToGrid(l, g, out);
    for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) snapPolygonToGrid(p, g, out);
  } catch (const std::bad_alloc &) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  const ElementCounts c = countElements(out);
  if (c.total() == 0) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  out->Srid = geom->Srid;
  out->DeclaredType = elementClass(c, geom->DeclaredType);
  return out;
}
