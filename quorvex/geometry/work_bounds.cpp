// Work estimates for the bounded operations.
#include "quorvex/geometry/work_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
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

// The ring's segments, repeated consecutive vertices taken once: a segment of no length is no
// place where the ring meets anything, and the repair drops it.
void addRingSegments(const veskRing &ring, int id, std::vector<RingSegment> &out) {
  const size_t first = out.size();
  Vertex a{};
  bool started = false;
  int index = 0;
  for (int i = 0; i < ring.Points; i++) {
    const Vertex b = readVertex(ring.Coords, i, ring.DimensionModel);
    if (started && (b.x != a.x || b.y != a.y)) {
      out.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), a.x, a.y, b.x, b.y,
                     id, index++, 0});
    }
    if (!started || b.x != a.x || b.y != a.y) a = b;
    started = true;
  }
  for (size_t k = first; k < out.size(); k++) out[k].last = index - 1;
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

// Whether two segments meet at an end they share and nowhere else (they do not lie along one
// another), and where: rings touching at a vertex (holes corner to corner) meet there once,
// however many of their segments end there.
bool meetAtSharedEndOnly(const RingSegment &s, const RingSegment &t, std::pair<double, double> &at) {
  double px, py, sx, sy, qx, qy;  // the shared end, and the other end of each
  if (s.x0 == t.x0 && s.y0 == t.y0) {
    px = s.x0, py = s.y0, sx = s.x1, sy = s.y1, qx = t.x1, qy = t.y1;
  } else if (s.x0 == t.x1 && s.y0 == t.y1) {
    px = s.x0, py = s.y0, sx = s.x1, sy = s.y1, qx = t.x0, qy = t.y0;
  } else if (s.x1 == t.x0 && s.y1 == t.y0) {
    px = s.x1, py = s.y1, sx = s.x0, sy = s.y0, qx = t.x1, qy = t.y1;
  } else if (s.x1 == t.x1 && s.y1 == t.y1) {
    px = s.x1, py = s.y1, sx = s.x0, sy = s.y0, qx = t.x0, qy = t.y0;
  } else {
    return false;
  }
  // Along one line they meet at the shared end alone only when they leave it in opposite
  // directions; otherwise they overlap, a place of its own.
  if (orientation(px, py, sx, sy, qx, qy) == 0 && (sx - px) * (qx - px) + (sy - py) * (qy - py) >= 0) return false;
  at = {px, py};
  return true;
}

// Neighbours along one ring meet at their shared vertex by construction.
bool neighbours(const RingSegment &s, const RingSegment &t) {
  if (s.ring != t.ring) return false;
  const int d = s.index > t.index ? s.index - t.index : t.index - s.index;
  return d == 1 || d == s.last;
}

bool boxesOverlap(const RingSegment &a, const RingSegment &b) {
  return !(a.maxX < b.minX || b.maxX < a.minX || a.maxY < b.minY || b.maxY < a.minY);
}

// A packed tree over the segments' boxes (the segments in slices of X, each slice in Y, then
// groups of kFanout boxes level by level), so that the pairs of segments whose boxes overlap are
// found with work near their number, whatever the segments' lengths and directions.
struct BoxTree {
  static constexpr size_t kFanout = 16;
  struct Node {
    RingSegment box;  // its box in minX..maxY
    size_t last;      // the last segment it holds
  };
  std::vector<std::vector<Node>> levels;  // above the segments, the top level last
};

// Orders the segments for the tree and builds its levels.
BoxTree buildBoxTree(std::vector<RingSegment> &all) {
  const auto byX = [](const RingSegment &a, const RingSegment &b) {
    const double ax = a.minX + a.maxX, bx = b.minX + b.maxX, ay = a.minY + a.maxY, by = b.minY + b.maxY;
    if (ax != bx) return ax < bx;
    if (ay != by) return ay < by;
    return a.ring != b.ring ? a.ring < b.ring : a.index < b.index;
  };
  const auto byY = [](const RingSegment &a, const RingSegment &b) {
    const double ax = a.minX + a.maxX, bx = b.minX + b.maxX, ay = a.minY + a.maxY, by = b.minY + b.maxY;
    if (ay != by) return ay < by;
    if (ax != bx) return ax < bx;
    return a.ring != b.ring ? a.ring < b.ring : a.index < b.index;
  };
  std::sort(all.begin(), all.end(), byX);
  const size_t leaves = (all.size() + BoxTree::kFanout - 1) / BoxTree::kFanout;
  const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
  const size_t perSlice = std::max<size_t>(1, slices) * BoxTree::kFanout;
  for (size_t from = 0; from < all.size(); from += perSlice)
    std::sort(all.begin() + static_cast<std::ptrdiff_t>(from),
              all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + perSlice)), byY);
  BoxTree tree;
  std::vector<BoxTree::Node> below;
  below.reserve(all.size());
  for (size_t i = 0; i < all.size(); i++) below.push_back({all[i], i});
  while (below.size() > BoxTree::kFanout) {
    std::vector<BoxTree::Node> level;
    for (size_t from = 0; from < below.size(); from += BoxTree::kFanout) {
      BoxTree::Node n = below[from];
      for (size_t k = from + 1; k < std::min(below.size(), from + BoxTree::kFanout); k++) {
        n.box.minX = std::min(n.box.minX, below[k].box.minX), n.box.maxX = std::max(n.box.maxX, below[k].box.maxX);
        n.box.minY = std::min(n.box.minY, below[k].box.minY), n.box.maxY = std::max(n.box.maxY, below[k].box.maxY);
        n.last = below[k].last;
      }
      level.push_back(n);
    }
    tree.levels.push_back(level);
    below.swap(level);
  }
  return tree;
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
  static const std::string tooManyTests = refusalText("the count of the input's meeting places takes",
                                                      VESK_MAKE_VALID_MAX_BOX_TESTS, "comparisons of segment boxes");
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
  // where they meet count: every pair of segments whose boxes overlap, found in a tree of the
  // boxes, each comparison of boxes counted so that the count's own work stays bounded.
  std::vector<RingSegment> all;
  all.reserve(static_cast<size_t>(vertices));
  int id = 0;
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) addRingSegments(*pg->Exterior, id++, all);
    for (int i = 0; i < pg->NumInteriors; i++) addRingSegments(pg->Interiors[i], id++, all);
  }
  const BoxTree tree = buildBoxTree(all);
  std::set<std::pair<double, double>> sharedEnds;
  double contacts = 0.0, sideBySide = 0.0, tests = 0.0;
  struct Visit {
    size_t level, node;  // level 0: the segments; level k: tree.levels[k - 1]
  };
  std::vector<Visit> stack;
  const size_t top = tree.levels.size();
  const size_t topSize = top == 0 ? all.size() : tree.levels[top - 1].size();
  for (size_t i = 0; i < all.size(); i++) {
    const RingSegment &s = all[i];
    stack.clear();
    for (size_t j = 0; j < topSize; j++) stack.push_back({top, j});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      if (++tests > VESK_MAKE_VALID_MAX_BOX_TESTS) return tooManyTests.c_str();
      if (v.level == 0) {
        const RingSegment &t = all[v.node];
        // Each pair once: the segment meets only those after it.
        if (v.node <= i || !boxesOverlap(s, t) || neighbours(s, t)) continue;
        if (++sideBySide > VESK_MAKE_VALID_MAX_SIDE_BY_SIDE) return tooManyPairs.c_str();
        if (!segmentsMeet(s, t)) continue;
        std::pair<double, double> at;
        if (meetAtSharedEndOnly(s, t, at))
          sharedEnds.insert(at);
        else
          contacts += 1.0;
        if (contacts + static_cast<double>(sharedEnds.size()) > VESK_MAKE_VALID_MAX_CONTACTS)
          return tooManyContacts.c_str();
        continue;
      }
      const BoxTree::Node &n = tree.levels[v.level - 1][v.node];
      if (n.last <= i || !boxesOverlap(s, n.box)) continue;
      const size_t first = v.node * BoxTree::kFanout;
      const size_t below = v.level == 1 ? all.size() : tree.levels[v.level - 2].size();
      for (size_t c = first; c < std::min(below, first + BoxTree::kFanout); c++) stack.push_back({v.level - 1, c});
    }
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
