// Polygons assembled from the linestrings of a geometry by GEOS's polygonizer, without the
// polygons that only fill a hole of another.
#include <vector>

#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;

namespace {

// Builds polygons in stages: linestrings become GEOS lines, the polygonizer assembles them into a
// collection, members that match a hole of another member are marked, and the rest are copied into
// a new geometry. The hole match compares vertex counts and Bounds, both read by ringShape.
// Members are borrowed from the collection, which therefore has to live until the copying ends.
// The two entry points choose the context, clear its messages and turn an allocation failure into
// NULL.
struct Bounds {
  // Starts inside out, so the first vertex replaces all four values: (2, 3) gives 2..2 by 3..3.
  double minX = VESK_LARGEST_DOUBLE, minY = VESK_LARGEST_DOUBLE;
  double maxX = -VESK_LARGEST_DOUBLE, maxY = -VESK_LARGEST_DOUBLE;
  // Exact comparison works because the polygonizer reuses the input coordinates and does not
  // compute new ones.
  bool operator==(const Bounds &o) const {
    return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
  }
};

}  // namespace

namespace quorvex {

// The rectangle of the first n vertices of a sequence, from the empty rectangle.
void coordSeqBounds(GEOSContextHandle_t handle, const GEOSCoordSequence *seq, unsigned n, double *minx, double *miny,
                    double *maxx, double *maxy) {
  const GeosApi api{nullptr, handle};
  *minx = VESK_LARGEST_DOUBLE;
  *miny = VESK_LARGEST_DOUBLE;
  *maxx = -VESK_LARGEST_DOUBLE;
  *maxy = -VESK_LARGEST_DOUBLE;
  for (unsigned i = 0; i < n; i++) {
    double x = 0, y = 0;
    QV_GEOS(api, GEOSCoordSeq_getX, seq, i, &x);
    QV_GEOS(api, GEOSCoordSeq_getY, seq, i, &y);
    if (x < *minx) *minx = x;
    // Not an else of the test above: the first vertex has to set both the minimum and the maximum.
    if (x > *maxx) *maxx = x;
    if (y < *miny) *miny = y;
    if (y > *maxy) *maxy = y;
  }
}

namespace {

bool ringShape(const GeosApi &api, const GEOSGeometry *ring, unsigned *count, Bounds *b) {
  // The sequence belongs to the ring and must not be destroyed here.
  const GEOSCoordSequence *seq = QV_GEOS(api, GEOSGeom_getCoordSeq, ring);
  if (seq == nullptr || QV_GEOS(api, GEOSCoordSeq_getSize, seq, count) == 0) return false;
  coordSeqBounds(api.handle, seq, *count, &b->minX, &b->minY, &b->maxX, &b->maxY);
  return true;
}

bool fillRing(const GeosApi &api, veskRing *ring, const GEOSGeometry *from) {
  const GEOSCoordSequence *seq = QV_GEOS(api, GEOSGeom_getCoordSeq, from);
  unsigned n = 0, dims = 2;
  if (seq == nullptr || QV_GEOS(api, GEOSCoordSeq_getSize, seq, &n) == 0 ||
      QV_GEOS(api, GEOSCoordSeq_getDimensions, seq, &dims) == 0)
    return false;
  // Bounded by both sizes, so a ring allocated smaller than the sequence is not written past its
  // end.
  for (unsigned i = 0; i < n && static_cast<int>(i) < ring->Points; i++) {
    Vertex v;
    QV_GEOS(api, GEOSCoordSeq_getX, seq, i, &v.x);
    QV_GEOS(api, GEOSCoordSeq_getY, seq, i, &v.y);
    if (dims == 3) QV_GEOS(api, GEOSCoordSeq_getZ, seq, i, &v.z);
    writeVertex(ring->Coords, i, ring->DimensionModel, v);
  }
  return true;
}

unsigned ringSize(const GeosApi &api, const GEOSGeometry *ring) {
  const GEOSCoordSequence *seq = QV_GEOS(api, GEOSGeom_getCoordSeq, ring);
  unsigned n = 0;
  // 0 stands for a failed read as well as an empty ring; fillRing repeats the read and reports the
  // failure.
  if (seq == nullptr || QV_GEOS(api, GEOSCoordSeq_getSize, seq, &n) == 0) return 0;
  return n;
}

}  // namespace

// Appends a GEOS polygon with its holes to target, in the target's model (M 0).
bool appendGeosPolygonToGeomColl(GEOSContextHandle_t handle, const GEOSGeometry *polygon, veskGeomColl *target) {
  const GeosApi api{nullptr, handle};
  const GEOSGeometry *ext = QV_GEOS(api, GEOSGetExteriorRing, polygon);
  const int holes = QV_GEOS(api, GEOSGetNumInteriorRings, polygon);
  if (ext == nullptr || holes < 0) return false;
  const unsigned n = ringSize(api, ext);
  // 0x7fffffff is the largest int; a greater count would not survive the cast below.
  if (n > 0x7fffffffu) return false;
  veskPolygon *pg = veskAddPolygonToGeomColl(target, static_cast<int>(n), holes);
  // On failure target may already hold a partly filled polygon, so the caller has to discard it,
  // as polygonizeLines does.
  if (pg == nullptr || !fillRing(api, pg->Exterior, ext)) return false;
  for (int i = 0; i < holes; i++) {
    const GEOSGeometry *h = QV_GEOS(api, GEOSGetInteriorRingN, polygon, i);
    if (h == nullptr) return false;
    const unsigned hn = ringSize(api, h);
    if (hn > 0x7fffffffu) return false;
    veskRing *r = veskAddInteriorRing(pg, i, static_cast<int>(hn));
    if (r == nullptr || !fillRing(api, r, h)) return false;
  }
  return true;
}

namespace {

// The lines made for the polygonizer, destroyed on the context that made them.
struct GeosLines {
  // A reference, so the GeosApi has to outlive this object.
  const GeosApi &api;
  std::vector<GEOSGeometry *> lines;
  // Covers each early return and exception, as GEOSPolygonize leaves its input lines to the
  // caller.
  ~GeosLines() {
    for (GEOSGeometry *g : lines) QV_GEOS(api, GEOSGeom_destroy, g);
  }
};

}  // namespace

veskGeomColl *polygonizeLines(const ConnectionCache *cache, GEOSContextHandle_t handle, const veskGeomColl *geom,
                              int forceMulti) {
  const GeosApi api{cache, handle};
  if (geom == nullptr || geomIsToxic(api, geom) || geosRefuses(geom)) return nullptr;
  const ElementCounts c = countElements(geom);
  if (c.points > 0 || c.polygons > 0 || c.lines == 0) return nullptr;
  const unsigned dims = modelHasZ(geom->DimensionModel) ? 3 : 2;

  GeosLines made{api, {}};
  // Reserved up front so push_back need not allocate; if it threw, the line just made would have
  // no owner yet.
  made.lines.reserve(static_cast<size_t>(c.lines));
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    const int n = usableVertices(l);
    GEOSCoordSequence *seq = QV_GEOS(api, GEOSCoordSeq_create, static_cast<unsigned>(n), dims);
    if (seq == nullptr) return nullptr;
    for (int i = 0; i < n; i++) {
      const Vertex v = readVertex(l->Coords, i, l->DimensionModel);
      QV_GEOS(api, GEOSCoordSeq_setX, seq, static_cast<unsigned>(i), v.x);
      QV_GEOS(api, GEOSCoordSeq_setY, seq, static_cast<unsigned>(i), v.y);
      if (dims == 3) QV_GEOS(api, GEOSCoordSeq_setZ, seq, static_cast<unsigned>(i), v.z);
    }
    // The line takes over seq, so only the line is destroyed later.
    GEOSGeometry *line = QV_GEOS(api, GEOSGeom_createLineString, seq);
    if (line == nullptr) return nullptr;
    made.lines.push_back(line);
  }

  GeosGeom result(api, QV_GEOS(api, GEOSPolygonize, made.lines.data(), static_cast<unsigned>(made.lines.size())));
  if (!result) return nullptr;
  const int members = QV_GEOS(api, GEOSGetNumGeometries, result.get());
  if (members < 0) return nullptr;
  // Borrowed pointers into result, not to be destroyed one by one.
  std::vector<const GEOSGeometry *> polys(static_cast<size_t>(members));
  for (int i = 0; i < members; i++) {
    polys[static_cast<size_t>(i)] = QV_GEOS(api, GEOSGetGeometryN, result.get(), i);
    if (polys[static_cast<size_t>(i)] == nullptr ||
        QV_GEOS(api, GEOSGeomTypeId, polys[static_cast<size_t>(i)]) != GEOS_POLYGON)
      return nullptr;
  }

  // A polygon whose exterior repeats a hole of another (same vertex count, same rectangle)
  // only fills that hole.
  std::vector<bool> kept(static_cast<size_t>(members), true);
  // With closed 5-vertex squares 0..10 and 2..4, GEOS gives the large one with a hole and the
  // small one alone. The hole and the small exterior both have 5 vertices and the rectangle 2..4,
  // so the small one is dropped.
  for (int m = 0; m < members; m++) {
    const int holes = QV_GEOS(api, GEOSGetNumInteriorRings, polys[static_cast<size_t>(m)]);
    for (int h = 0; h < holes; h++) {
      const GEOSGeometry *hole = QV_GEOS(api, GEOSGetInteriorRingN, polys[static_cast<size_t>(m)], h);
      unsigned hn = 0;
      Bounds hb;
      // A ring that cannot be read matches nothing, so doubt keeps a polygon.
      if (hole == nullptr || !ringShape(api, hole, &hn, &hb)) continue;
      for (int o = 0; o < members; o++) {
        if (o == m || !kept[static_cast<size_t>(o)]) continue;
        const GEOSGeometry *other = polys[static_cast<size_t>(o)];
        // A polygon with holes of its own is kept even if it fits the hole.
        if (QV_GEOS(api, GEOSGetNumInteriorRings, other) != 0) continue;
        const GEOSGeometry *ext = QV_GEOS(api, GEOSGetExteriorRing, other);
        unsigned en = 0;
        Bounds eb;
        if (ext == nullptr || !ringShape(api, ext, &en, &eb)) continue;
        if (en == hn && eb == hb) kept[static_cast<size_t>(o)] = false;
      }
    }
  }

  veskGeomColl *out = allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  if (forceMulti) out->DeclaredType = VESK_MULTIPOLYGON;
  for (int m = 0; m < members; m++) {
    if (!kept[static_cast<size_t>(m)]) continue;
    if (!appendGeosPolygonToGeomColl(handle, polys[static_cast<size_t>(m)], out)) {
      veskFreeGeomColl(out);
      return nullptr;
    }
  }
  // Lines that enclose nothing, such as a single open one, give NULL and not an empty geometry.
  if (out->FirstPolygon == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

}  // namespace quorvex

extern "C" {

veskGeomColl *veskPolygonize(const veskGeomColl *geom, int force_multi) {
  // Called even though the NULL handle below already selects the plain functions, because it makes
  // sure their context exists.
  const GeosApi api = quorvex::plainGeosApi();
  quorvex::resetGeosMessages(api);
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return quorvex::polygonizeLines(nullptr, nullptr, geom, force_multi);
  });
}

veskGeomColl *veskPolygonize_r(const ConnectionCache *cache, const veskGeomColl *geom, int force_multi) {
  GeosApi api;
  if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr;
  quorvex::resetGeosMessages(api);
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    // The cache goes along with the handle so that a toxicity diagnosis lands in this connection's
    // slot.
    return quorvex::polygonizeLines(cache, api.handle, geom, force_multi);
  });
}

}  // extern "C"
