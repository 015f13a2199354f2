// Work estimates for the bounded operations.
#include "quorvex/geometry/work_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex {
namespace {

double segmentizedRun(const double *coords, int n, int model, double maxLength) {
  if (n <= 0) return 0.0;
  double total = 1.0;
  for (int i = 1; i < n; i++) {
    const Vertex a = readVertex(coords, i - 1, model);
    const Vertex b = readVertex(coords, i, model);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    const double pieces = std::ceil(len / maxLength);
    // A segment of unknown length (NaN, infinite) counts as unbounded work, and so does one
    // whose squared length overflows: the segmentizer measures it so and would never end.
    if (!std::isfinite(pieces) || !std::isfinite(dx * dx + dy * dy)) return HUGE_VAL;
    total += pieces < 1.0 ? 1.0 : pieces;
  }
  return total;
}

bool finiteRun(const double *coords, int n, int model) {
  const long long k = doublesPerVertex(normalizedModel(model));
  for (long long i = 0; i < static_cast<long long>(n) * k; i++)
    if (!std::isfinite(coords[i])) return false;
  return true;
}

bool convertible(double v) { return !std::isfinite(v) || std::fabs(v) <= kMostConvertible; }

// Finite and convertible: GEOS's overlays crash on a NaN or infinite coordinate.
bool finiteConvertible(double v) { return std::isfinite(v) && std::fabs(v) <= kMostConvertible; }

// A segment whose box GEOS's quadtree can hold: each side 0 (a box with one side 0 is widened
// first) or at least kLeastSegmentSide (any such box is split to its size and no further). A
// side that is not a finite number (an end not finite) is left to GEOS, which raises on it.
bool segmentSideUsable(double d) { return !std::isfinite(d) || d == 0.0 || std::fabs(d) >= kLeastSegmentSide; }
bool segmentBoxUsable(const Vertex &a, const Vertex &b) {
  return segmentSideUsable(b.x - a.x) && segmentSideUsable(b.y - a.y);
}

// A corner of a segment's box: 0, or at least kLeastSegmentSide from 0. GEOS's quadtree splits
// its nodes by powers of two from the input's extent down to a node that tells such a corner
// from 0: with the extent 2^h and the corner 2^-e from 0 the split never ends once e + h reaches
// 1074 (shapely's simplification of LINESTRING(-1e-284 0, 1e-19 1e-19, 0 1e40) does not return).
// With corners at least 2^-400 from 0 and extents up to 1e150 (2^498), e + h stays below 900.
bool cornerUsable(double v) { return !std::isfinite(v) || v == 0.0 || std::fabs(v) >= kLeastSegmentSide; }

// Every segment GEOS is given for a line, or for a ring (`ring`): the conversion closes a ring
// whose last vertex is not its first, so the segment from the last vertex back to the first is
// one of them (0 long on a closed ring).
bool runSegmentsUsable(const double *coords, int n, int model, bool ring) {
  for (int i = 0; i < n; i++) {
    const Vertex v = readVertex(coords, i, model);
    if (!cornerUsable(v.x) || !cornerUsable(v.y)) return false;
    if (i > 0 && !segmentBoxUsable(readVertex(coords, i - 1, model), v)) return false;
  }
  return !ring || n < 2 || segmentBoxUsable(readVertex(coords, n - 1, model), readVertex(coords, 0, model));
}

bool everySegmentUsable(const veskGeomColl *g) {
  if (g == nullptr) return true;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    if (!runSegmentsUsable(l->Coords, l->Points, l->DimensionModel, false)) return false;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr &&
        !runSegmentsUsable(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel, true))
      return false;
    for (int i = 0; i < pg->NumInteriors && pg->Interiors != nullptr; i++)
      if (!runSegmentsUsable(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel, true))
        return false;
  }
  return true;
}

// Whether every X and Y of the geometry passes `ok`.
template <typename Ok>
bool everyPlaneCoordinate(const veskGeomColl *g, Ok ok) {
  if (g == nullptr) return true;
  auto run = [&](const double *coords, int n, int model) {
    const long long k = doublesPerVertex(normalizedModel(model));
    for (long long i = 0; i < n; i++)
      if (!ok(coords[i * k]) || !ok(coords[i * k + 1])) return false;
    return true;
  };
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next)
    if (!ok(p->X) || !ok(p->Y)) return false;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    if (!run(l->Coords, l->Points, l->DimensionModel)) return false;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr && !run(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel))
      return false;
    for (int i = 0; i < pg->NumInteriors && pg->Interiors != nullptr; i++)
      if (!run(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel)) return false;
  }
  return true;
}

}  // namespace

bool planeCoordinatesInGeosRange(const veskGeomColl *g) {
  return everyPlaneCoordinate(g, finiteConvertible) && everySegmentUsable(g);
}

bool geosTakesCoordinates(const veskGeomColl *g) {
  return everyPlaneCoordinate(g, convertible) && everySegmentUsable(g);
}

bool hasEmptyElement(const veskGeomColl *g) {
  if (g == nullptr) return false;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    if (l->Points < 1) return true;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior == nullptr || pg->Exterior->Points < 1) return true;
    for (int i = 0; i < pg->NumInteriors; i++)
      if (pg->Interiors[i].Points < 1) return true;
  }
  return false;
}

bool geometryIsFinite(const veskGeomColl *g) {
  if (g == nullptr) return true;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next)
    if (!std::isfinite(p->X) || !std::isfinite(p->Y) || !std::isfinite(p->Z) || !std::isfinite(p->M)) return false;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    if (!finiteRun(l->Coords, l->Points, l->DimensionModel)) return false;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr && !finiteRun(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel))
      return false;
    for (int i = 0; i < pg->NumInteriors; i++)
      if (!finiteRun(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel)) return false;
  }
  return true;
}

double segmentizeVertexCount(const veskGeomColl *geom, double maxLength) {
  if (geom == nullptr || !(maxLength > 0.0)) return 0.0;
  double total = 0.0;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) total += 1.0;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
    total += segmentizedRun(l->Coords, l->Points, l->DimensionModel, maxLength);
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr)
      total += segmentizedRun(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel, maxLength);
    for (int i = 0; i < pg->NumInteriors; i++)
      total +=
          segmentizedRun(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel, maxLength);
  }
  return total;
}

double geometryVertexCount(const veskGeomColl *geom) {
  if (geom == nullptr) return 0.0;
  double total = 0.0;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) total += 1.0;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) total += l->Points;
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) total += pg->Exterior->Points;
    for (int i = 0; i < pg->NumInteriors; i++) total += pg->Interiors[i].Points;
  }
  return total;
}

double vertexPairs(const veskGeomColl *a, const veskGeomColl *b) {
  return geometryVertexCount(a) * geometryVertexCount(b);
}

const char kTooManyVertexPairs[] = "the inputs hold more than 100000000 vertex pairs";

namespace {

// "the input(s) hold(s) more than <bound> <what>", the bound spelled from its one definition.
std::string refusalText(const char *subject, double bound, const char *what) {
  return std::string(subject) + " more than " + std::to_string(static_cast<long long>(bound)) + " " + what;
}

}  // namespace

const char *triangulationRefusal(const veskGeomColl *geom) {
  static const std::string text = refusalText("the input holds", VESK_TRIANGULATION_MAX_VERTICES, "vertices");
  return geometryVertexCount(geom) > VESK_TRIANGULATION_MAX_VERTICES ? text.c_str() : nullptr;
}

const char *concaveHullRefusal(const veskGeomColl *geom) {
  static const std::string text = refusalText("the input holds", VESK_CONCAVE_HULL_MAX_VERTICES, "vertices");
  return geometryVertexCount(geom) > VESK_CONCAVE_HULL_MAX_VERTICES ? text.c_str() : nullptr;
}

const char *hausdorffRefusal(const veskGeomColl *a, const veskGeomColl *b) {
  static const std::string text = refusalText("the inputs hold", VESK_HAUSDORFF_MAX_PAIRS, "vertex pairs");
  return vertexPairs(a, b) > VESK_HAUSDORFF_MAX_PAIRS ? text.c_str() : nullptr;
}

const char *sharedPathsRefusal(const veskGeomColl *a, const veskGeomColl *b) {
  static const std::string text = refusalText("the inputs hold", VESK_SHARED_PATHS_MAX_VERTICES, "vertices together");
  return geometryVertexCount(a) + geometryVertexCount(b) > VESK_SHARED_PATHS_MAX_VERTICES ? text.c_str() : nullptr;
}

namespace {

// One segment of a ring, for the count of the places where rings meet.
struct RingSegment {
  double minX, maxX, minY, maxY;
  double x0, y0, x1, y1;
  int ring, index, last;  // its ring, its place in it and the ring's last place
};

void addRingSegments(const veskRing &ring, int id, std::vector<RingSegment> &out) {
  const int n = ring.Points;
  for (int i = 1; i < n; i++) {
    const Vertex a = readVertex(ring.Coords, i - 1, ring.DimensionModel);
    const Vertex b = readVertex(ring.Coords, i, ring.DimensionModel);
    out.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), a.x, a.y, b.x, b.y,
                   id, i - 1, n - 2});
  }
}

int orientation(double ax, double ay, double bx, double by, double cx, double cy) {
  const double d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// Whether two segments whose boxes overlap share a point (a crossing, a touch or an overlap).
bool segmentsMeet(const RingSegment &s, const RingSegment &t) {
  const int o1 = orientation(s.x0, s.y0, s.x1, s.y1, t.x0, t.y0);
  const int o2 = orientation(s.x0, s.y0, s.x1, s.y1, t.x1, t.y1);
  const int o3 = orientation(t.x0, t.y0, t.x1, t.y1, s.x0, s.y0);
  const int o4 = orientation(t.x0, t.y0, t.x1, t.y1, s.x1, s.y1);
  if (o1 != o2 && o3 != o4) return true;
  // An end on the other's line while the boxes overlap: a touch or an overlap (or, rarely, a
  // near miss, counted all the same: the count may only err upwards).
  return o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0;
}

// Neighbours along one ring meet at their shared vertex by construction.
bool neighbours(const RingSegment &s, const RingSegment &t) {
  if (s.ring != t.ring) return false;
  const int d = s.index > t.index ? s.index - t.index : t.index - s.index;
  return d == 1 || d == s.last;
}

}  // namespace

const char *makeValidRefusal(const veskGeomColl *geom) {
  static const std::string tooManyRings = refusalText("the input holds", VESK_MAKE_VALID_MAX_RINGS, "rings");
  static const std::string tooManyVertices =
      refusalText("the input's rings hold", VESK_MAKE_VALID_MAX_VERTICES, "vertices");
  static const std::string tooManyContacts =
      refusalText("the input's rings meet one another (or themselves) at", VESK_MAKE_VALID_MAX_CONTACTS, "places");
  static const std::string tooManyPairs =
      refusalText("the input's rings hold", VESK_MAKE_VALID_MAX_SIDE_BY_SIDE, "pairs of segments side by side");
  if (geom == nullptr) return nullptr;
  double rings = 0.0, vertices = 0.0;
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    rings += 1.0 + pg->NumInteriors;
    if (pg->Exterior != nullptr) vertices += pg->Exterior->Points;
    for (int i = 0; i < pg->NumInteriors; i++) vertices += pg->Interiors[i].Points;
  }
  if (rings > VESK_MAKE_VALID_MAX_RINGS) return tooManyRings.c_str();
  if (vertices > VESK_MAKE_VALID_MAX_VERTICES) return tooManyVertices.c_str();
  // The repair's cost grows with the faces the rings cut the plane into, which the places
  // where they meet count: a sweep over the segments in X, stopped at the bound.
  std::vector<RingSegment> all;
  all.reserve(static_cast<size_t>(vertices));
  int id = 0;
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) addRingSegments(*pg->Exterior, id++, all);
    for (int i = 0; i < pg->NumInteriors; i++) addRingSegments(pg->Interiors[i], id++, all);
  }
  std::sort(all.begin(), all.end(), [](const RingSegment &a, const RingSegment &b) { return a.minX < b.minX; });
  std::vector<const RingSegment *> active;
  double contacts = 0.0, sideBySide = 0.0;
  for (const RingSegment &s : all) {
    size_t kept = 0;
    for (const RingSegment *t : active) {
      if (t->maxX < s.minX) continue;
      active[kept++] = t;
      if (t->maxY < s.minY || s.maxY < t->minY || neighbours(s, *t)) continue;
      if (++sideBySide > VESK_MAKE_VALID_MAX_SIDE_BY_SIDE) return tooManyPairs.c_str();
      if (segmentsMeet(s, *t) && ++contacts > VESK_MAKE_VALID_MAX_CONTACTS) return tooManyContacts.c_str();
    }
    active.resize(kept);
    active.push_back(&s);
  }
  return nullptr;
}

double planarLineLength(const veskLinestring *line) {
  double total = 0.0;
  if (line == nullptr) return total;
  for (int i = 1; i < line->Points; i++) {
    const Vertex a = readVertex(line->Coords, i - 1, line->DimensionModel);
    const Vertex b = readVertex(line->Coords, i, line->DimensionModel);
    total += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  }
  return total;
}

}  // namespace quorvex
