// Conversion of collections to GEOS geometries and back, the API plumbing every GEOS-backed
// operation shares, and the release of a connection's prepared-geometry slots.
#include <cmath>
#include <vector>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_bridge.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

namespace quorvex {

GeosApi plainGeosApi() {
  quorvex_initialize();  // once; later calls only look at a flag
  return GeosApi{};
}

// On false *api is left untouched. The validity test comes first because the context pointer may
// be read only from a valid cache.
bool reentrantGeosApi(const ConnectionCache *cache, GeosApi *api) {
  if (!quorvex::quorvexCacheIsValid(cache) || cache->geosContext == nullptr) return false;
  api->cache = cache;
  api->handle = cache->geosContext;
  return true;
}

// A non-null handle marks the reentrant form, and the message slots have to match it: those of the
// connection, or the process-wide ones.
void resetGeosMessages(const GeosApi &api) {
  if (api.handle != nullptr)
    veskResetGeosMsg_r(api.cache);
  else
    veskResetGeosMsg();
}

bool geomIsToxic(const GeosApi &api, const veskGeomColl *geom) {
  return (api.handle != nullptr ? veskIsToxic_r(api.cache, geom) : veskIsToxic(geom)) != 0;
}

// NULL is not counted as a refusal, so a caller has to deal with a missing geometry separately.
bool geosRefuses(const veskGeomColl *geom) { return geom != nullptr && !geosTakesCoordinates(geom); }

namespace {

// A GEOS geometry type for the element counts and the declared type: mixed kinds or a
// declared collection give a collection, a single element of a kind its simple type unless
// its multi type is declared.
int geosTypeFor(const ElementCounts &c, int declared) {
  // The two numberings differ, as GEOS counts points from 0 and has a type for linear rings, so
  // the classes are mapped one by one. A class outside the list gives -1.
  switch (elementClass(c, declared)) {
    case VESK_POINT: return GEOS_POINT;
    case VESK_LINESTRING: return GEOS_LINESTRING;
    case VESK_POLYGON: return GEOS_POLYGON;
    case VESK_MULTIPOINT: return GEOS_MULTIPOINT;
    case VESK_MULTILINESTRING: return GEOS_MULTILINESTRING;
    case VESK_MULTIPOLYGON: return GEOS_MULTIPOLYGON;
    case VESK_GEOMETRYCOLLECTION: return GEOS_GEOMETRYCOLLECTION;
    default: return -1;
  }
}

// Builds one simple GEOS geometry per call, with the same number of dimensions throughout. The
// caller owns what a method returns, and NULL means GEOS refused. M is not carried over.
class ToGeos {
 public:
  ToGeos(const ConnectionCache *cache, GEOSContextHandle_t handle, int dims)
      : cache_(cache), api_{cache, handle}, dims_(dims) {}

  void destroy(GEOSGeometry *g) const {
    if (g != nullptr) QV_GEOS(api_, GEOSGeom_destroy, g);
  }

  GEOSGeometry *point(const veskPoint *p, int model) const {
    GEOSCoordSequence *seq = QV_GEOS(api_, GEOSCoordSeq_create, 1u, static_cast<unsigned>(dims_));
    if (seq == nullptr) return nullptr;
    // Z is taken from the record just when the model has it; otherwise it is 0.
    Vertex v{p->X, p->Y, modelHasZ(model) ? p->Z : 0.0, 0.0};
    setVertex(seq, 0, v);
    // GEOS takes the coordinate sequence over here, as it does in the line and ring constructors,
    // so it is not destroyed afterwards.
    return QV_GEOS(api_, GEOSGeom_createPoint, seq);
  }

  GEOSGeometry *line(const veskLinestring *l) const {
    const int n = usableVertices(l);
    GEOSCoordSequence *seq = QV_GEOS(api_, GEOSCoordSeq_create, static_cast<unsigned>(n), static_cast<unsigned>(dims_));
    if (seq == nullptr) return nullptr;
    for (int i = 0; i < n; i++) setVertex(seq, i, readVertex(l->Coords, i, l->DimensionModel));
    return QV_GEOS(api_, GEOSGeom_createLineString, seq);
  }

  GEOSGeometry *ring(const veskRing *r) const {
    const int n = usableVertices(r);
    // An empty ring has no first vertex to repeat, so it is not treated as open. The check is
    // chosen by cache so that an open ring is reported in the slot of the form in use.
    const bool open = n > 0 && (cache_ != nullptr ? veskIsNotClosedRing_r(cache_, r) : veskIsNotClosedRing(r)) != 0;
    // An open square given by 4 vertices gets a sequence of 5, the last repeating the first. GEOS
    // does not build a linear ring whose ends differ.
    const int size = open ? n + 1 : n;
    GEOSCoordSequence *seq =
        QV_GEOS(api_, GEOSCoordSeq_create, static_cast<unsigned>(size), static_cast<unsigned>(dims_));
    if (seq == nullptr) return nullptr;
    for (int i = 0; i < n; i++) setVertex(seq, i, readVertex(r->Coords, i, r->DimensionModel));
    if (open) {
      Vertex first = readVertex(r->Coords, 0, r->DimensionModel);
      first.m = 0;
      setVertex(seq, n, first);
    }
    return QV_GEOS(api_, GEOSGeom_createLinearRing, seq);
  }

  GEOSGeometry *polygon(const veskPolygon *pg) const {
    if (pg->Exterior == nullptr) return nullptr;
    GEOSGeometry *shell = ring(pg->Exterior);
    if (shell == nullptr) return nullptr;
    // A count without a block, or a block with no positive count, means no holes.
    const int nh = pg->NumInteriors > 0 && pg->Interiors != nullptr ? pg->NumInteriors : 0;
    std::vector<GEOSGeometry *> holes;
    holes.reserve(static_cast<size_t>(nh));
    for (int i = 0; i < nh; i++) {
      GEOSGeometry *h = ring(&pg->Interiors[i]);
      // Nothing has been handed to GEOS yet, so the shell and the holes made so far are still
      // owned here and must be destroyed.
      if (h == nullptr) {
        destroy(shell);
        for (GEOSGeometry *made : holes) destroy(made);
        return nullptr;
      }
      holes.push_back(h);
    }
    // GEOS takes the shell and the holes over even when it refuses them (an empty shell
    // with holes): they are never destroyed here once handed on.
    return QV_GEOS(api_, GEOSGeom_createPolygon, shell, nh > 0 ? holes.data() : nullptr, static_cast<unsigned>(nh));
  }

 private:
  void setVertex(GEOSCoordSequence *seq, int i, const Vertex &v) const {
    const unsigned idx = static_cast<unsigned>(i);
    QV_GEOS(api_, GEOSCoordSeq_setX, seq, idx, v.x);
    QV_GEOS(api_, GEOSCoordSeq_setY, seq, idx, v.y);
    // A sequence made with two dimensions gets no Z.
    if (dims_ == 3) QV_GEOS(api_, GEOSCoordSeq_setZ, seq, idx, v.z);
  }

  // The cache serves the library's own _r functions, while api_ carries the handle for the GEOS
  // calls.
  const ConnectionCache *cache_;
  GeosApi api_;
  int dims_;
};

}  // namespace

GEOSGeometry *convertToGeos(const ConnectionCache *cache, GEOSContextHandle_t handle, const veskGeomColl *geom,
                            int mode) {
  if (geom == nullptr) return nullptr;
  // Any mode outside 1 to 3 selects all elements.
  if (mode < VESK_GEOS_POINTS || mode > VESK_GEOS_POLYGONS) mode = VESK_GEOS_ALL;
  const ElementCounts c = countElements(geom);
  if (c.total() == 0) return nullptr;
  // Selecting a kind that the collection lacks yields NULL, not an empty geometry.
  if ((mode == VESK_GEOS_POINTS && c.points == 0) || (mode == VESK_GEOS_LINESTRINGS && c.lines == 0) ||
      (mode == VESK_GEOS_POLYGONS && c.polygons == 0))
    return nullptr;
  // The type comes from all elements and the declared type, not from the selection: one point plus
  // one line with mode 1 gives a geometry collection holding just the point.
  const int type = geosTypeFor(c, geom->DeclaredType);
  const int dims = modelHasZ(geom->DimensionModel) ? 3 : 2;
  // What GEOS cannot take (it hangs, overflows its stack or contradicts itself) is never built.
  if (!geosTakesCoordinates(geom)) return nullptr;
  ToGeos make(cache, handle, dims);
  const GeosApi api{cache, handle};

  GEOSGeometry *result = nullptr;
  // A simple type means there is a single element, and the mode test above has made sure it is of
  // the selected kind, so the mode need not be looked at again.
  if (type == GEOS_POINT) {
    result = make.point(geom->FirstPoint, geom->DimensionModel);
  } else if (type == GEOS_LINESTRING) {
    result = make.line(geom->FirstLinestring);
  } else if (type == GEOS_POLYGON) {
    result = make.polygon(geom->FirstPolygon);
  } else {
    std::vector<GEOSGeometry *> parts;
    bool failed = false;
    // The first NULL member sets failed, which also ends the loops below, so no further members
    // are built.
    auto keep = [&](GEOSGeometry *g) {
      if (g == nullptr)
        failed = true;
      else
        parts.push_back(g);
    };
    if (mode == VESK_GEOS_ALL || mode == VESK_GEOS_POINTS)
      for (const veskPoint *p = geom->FirstPoint; p != nullptr && !failed; p = p->Next)
        keep(make.point(p, p->DimensionModel));
    if (mode == VESK_GEOS_ALL || mode == VESK_GEOS_LINESTRINGS)
      for (const veskLinestring *l = geom->FirstLinestring; l != nullptr && !failed; l = l->Next) keep(make.line(l));
    if (mode == VESK_GEOS_ALL || mode == VESK_GEOS_POLYGONS)
      for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr && !failed; pg = pg->Next) keep(make.polygon(pg));
    if (!failed)
      result = QV_GEOS(api, GEOSGeom_createCollection, type, parts.data(), static_cast<unsigned>(parts.size()));
    if (result == nullptr)
      for (GEOSGeometry *g : parts) make.destroy(g);
  }
  if (result != nullptr) QV_GEOS(api, GEOSSetSRID, result, geom->Srid);
  return result;
}

namespace {

// Appends the elements of a GEOS geometry to out_, which it does not own. A method that returns
// false may already have added some elements; convertFromGeos then discards the whole collection.
// The cache in api_ is NULL because the GEOS calls here need just the handle.
class FromGeos {
 public:
  FromGeos(GEOSContextHandle_t handle, veskGeomColl *out, int model)
      : api_{nullptr, handle}, out_(out), model_(model) {}

  // One simple member; false when GEOS could not answer.
  bool add(const GEOSGeometry *g, int type) {
    switch (type) {
      case GEOS_POINT: return addPoint(g);
      case GEOS_LINESTRING: return addLine(g);
      case GEOS_POLYGON: return addPolygon(g);
      default: return true;
    }
  }

  // The members are borrowed from g, so they must not be destroyed here.
  bool addMembers(const GEOSGeometry *g) {
    const int n = QV_GEOS(api_, GEOSGetNumGeometries, g);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) {
      const GEOSGeometry *member = QV_GEOS(api_, GEOSGetGeometryN, g, i);
      if (member == nullptr) return false;
      const int type = QV_GEOS(api_, GEOSGeomTypeId, member);
      // A multilinestring nested in a collection is flattened into its lines. GEOSSharedPaths, for
      // one, returns its result as a collection of two of them.
      if (type == GEOS_MULTILINESTRING) {
        const int k = QV_GEOS(api_, GEOSGetNumGeometries, member);
        for (int j = 0; j < k; j++) {
          const GEOSGeometry *line = QV_GEOS(api_, GEOSGetGeometryN, member, j);
          if (line == nullptr || !addLine(line)) return false;
        }
      } else if (!add(member, type)) {
        return false;
      }
    }
    return true;
  }

 private:
  // A view of a sequence that still belongs to its geometry, so it is valid only while that
  // geometry lives.
  struct Seq {
    const GEOSCoordSequence *seq = nullptr;
    unsigned size = 0;
    unsigned dims = 2;
  };

  bool sequenceOf(const GEOSGeometry *g, Seq *s) const {
    s->seq = QV_GEOS(api_, GEOSGeom_getCoordSeq, g);
    if (s->seq == nullptr) return false;
    // These GEOS calls return 0 on an exception, in which case the output value cannot be relied
    // on.
    if (QV_GEOS(api_, GEOSCoordSeq_getSize, s->seq, &s->size) == 0) return false;
    if (QV_GEOS(api_, GEOSCoordSeq_getDimensions, s->seq, &s->dims) == 0) return false;
    // Sizes are cast to int when records are allocated, so anything above the largest int is
    // refused here.
    return s->size <= 0x7fffffffu;
  }

  Vertex vertex(const Seq &s, unsigned i) const {
    Vertex v;
    QV_GEOS(api_, GEOSCoordSeq_getX, s.seq, i, &v.x);
    QV_GEOS(api_, GEOSCoordSeq_getY, s.seq, i, &v.y);
    if (s.dims == 3) QV_GEOS(api_, GEOSCoordSeq_getZ, s.seq, i, &v.z);
    return v;
  }

  // Coords must have room for s.size vertices in the line's own model. With size 0 nothing is
  // written, so a NULL array is fine.
  template <typename Line>
  void fill(Line *line, const Seq &s) const {
    for (unsigned i = 0; i < s.size; i++) writeVertex(line->Coords, i, line->DimensionModel, vertex(s, i));
  }

  // An empty point has no coordinate to read: it is left out.
  bool addPoint(const GEOSGeometry *g) {
    Seq s;
    if (!sequenceOf(g, &s)) return false;
    if (s.size == 0) return true;
    appendPointIn(out_, model_, vertex(s, 0));
    return true;
  }

  bool addLine(const GEOSGeometry *g) {
    Seq s;
    if (!sequenceOf(g, &s)) return false;
    // The line is in the collection before its vertices are set, so a failure later on frees it
    // along with the rest.
    veskLinestring *line = veskAddLinestringToGeomColl(out_, static_cast<int>(s.size));
    if (line == nullptr) return false;
    fill(line, s);
    return true;
  }

  // An empty polygon has no exterior ring worth keeping: it is left out rather than kept
  // as a polygon that no ring check would pass.
  bool addPolygon(const GEOSGeometry *g) {
    const GEOSGeometry *ext = QV_GEOS(api_, GEOSGetExteriorRing, g);
    if (ext == nullptr) return false;
    Seq es;
    if (!sequenceOf(ext, &es)) return false;
    if (es.size == 0) return true;
    const int holes = QV_GEOS(api_, GEOSGetNumInteriorRings, g);
    if (holes < 0) return false;
    // The hole sequences are all fetched before the polygon is added, so a failed query leaves no
    // half-built polygon behind. Their sizes are then at hand for the allocations.
    std::vector<Seq> hs(static_cast<size_t>(holes));
    for (int i = 0; i < holes; i++) {
      const GEOSGeometry *h = QV_GEOS(api_, GEOSGetInteriorRingN, g, i);
      if (h == nullptr || !sequenceOf(h, &hs[static_cast<size_t>(i)])) return false;
    }
    veskPolygon *pg = veskAddPolygonToGeomColl(out_, static_cast<int>(es.size), holes);
    if (pg == nullptr) return false;
    fill(pg->Exterior, es);
    // Slot i receives hole i. An empty hole still fills its slot, with 0 points and no array.
    for (int i = 0; i < holes; i++) {
      veskRing *r = veskAddInteriorRing(pg, i, static_cast<int>(hs[static_cast<size_t>(i)].size));
      if (r == nullptr) return false;
      fill(r, hs[static_cast<size_t>(i)]);
    }
    return true;
  }

  GeosApi api_;
  veskGeomColl *out_;
  int model_;
};

}  // namespace

veskGeomColl *convertFromGeos(GEOSContextHandle_t handle, const GEOSGeometry *geos, int model) {
  if (geos == nullptr) return nullptr;
  const GeosApi api{nullptr, handle};
  const int type = QV_GEOS(api, GEOSGeomTypeId, geos);
  // A negative type is GEOS's error answer. A bare linear ring and types beyond the geometry
  // collection have no counterpart here.
  if (type < 0 || type == GEOS_LINEARRING || type > GEOS_GEOMETRYCOLLECTION) return nullptr;
  veskGeomColl *out = allocGeomCollIn(model);
  if (out == nullptr) return nullptr;
  // Points and linestrings are translated by name, while the codes from polygon up to geometry
  // collection are used as they are.
  out->DeclaredType = type == GEOS_POINT ? VESK_POINT : type == GEOS_LINESTRING ? VESK_LINESTRING : type;
  out->Srid = QV_GEOS(api, GEOSGetSRID, geos);
  FromGeos from(handle, out, model);
  bool ok = false;
  try {
    // Linear rings are already ruled out, so a type up to GEOS_POLYGON is a point, linestring or
    // polygon. Anything higher is a collection whose members are walked.
    ok = type <= GEOS_POLYGON ? from.add(geos, type) : from.addMembers(geos);
  } catch (const std::bad_alloc &) {
    // The vector of hole sequences can throw. Catching it here lets the partial collection be
    // freed below instead of leaking.
    ok = false;
  }
  if (!ok) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

// Takes the result over: it goes straight into a GeosGeom, so the branches below do not destroy it
// themselves. The first input supplies the model and the SRID and must not be NULL when there is a
// result.
veskGeomColl *geometryFromGeosResult(const GeosApi &api, GEOSGeometry *result, const veskGeomColl *first) {
  if (result == nullptr) return nullptr;
  GeosGeom owner(api, result);
  veskGeomColl *out = nullptr;
  // GEOSisEmpty answers 2 on an exception, so it is compared with 1 and not merely tested for
  // non-zero. An empty result becomes a collection without elements, which differs from the NULL
  // that means failure.
  if (QV_GEOS(api, GEOSisEmpty, result) == 1) {
    out = allocGeomCollIn(first->DimensionModel);
    if (out != nullptr) out->DeclaredType = VESK_GEOMETRYCOLLECTION;
  } else {
    out = convertFromGeos(api.handle, result, normalizedModel(first->DimensionModel));
  }
  // Replaces whatever SRID the conversion read from the GEOS result.
  if (out != nullptr) out->Srid = first->Srid;
  return out;
}

}  // namespace quorvex

using quorvex::convertFromGeos;
using quorvex::convertToGeos;
using quorvex::GeosApi;

namespace {

void resetGeosCacheItemPlain(PreparedGeometryCacheItem *item) {
  if (item == nullptr) return;
  quorvex::plainGeosApi();
  // The prepared geometry refers to the geometry it was made from, so it has to go first.
  if (item->preparedGeometry != nullptr) GEOSPreparedGeom_destroy(item->preparedGeometry);
  if (item->geosGeometry != nullptr) GEOSGeom_destroy(item->geosGeometry);
  // With both pointers cleared, resetting the same item again does nothing.
  item->preparedGeometry = nullptr;
  item->geosGeometry = nullptr;
}

}  // namespace

extern "C" {

void veskResetGeosCacheItem(const ConnectionCache *cache, PreparedGeometryCacheItem *item) {
  if (item == nullptr) return;
  GeosApi api;
  // Without a usable context the objects are destroyed on the process-wide one.
  if (!quorvex::reentrantGeosApi(cache, &api)) {
    resetGeosCacheItemPlain(item);
    return;
  }
  if (item->preparedGeometry != nullptr) GEOSPreparedGeom_destroy_r(api.handle, item->preparedGeometry);
  if (item->geosGeometry != nullptr) GEOSGeom_destroy_r(api.handle, item->geosGeometry);
  item->preparedGeometry = nullptr;
  item->geosGeometry = nullptr;
}

GEOSGeometry *veskToGeos(const veskGeomColl *geom) {
  quorvex::plainGeosApi();
  // Mode 0 selects all elements; the nullptr given to guardedCall is the value for failure. The
  // two NULL arguments choose the plain form throughout convertToGeos.
  return quorvex::guardedCall<GEOSGeometry *>(nullptr, [&] { return convertToGeos(nullptr, nullptr, geom, 0); });
}

GEOSGeometry *veskToGeos_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  return quorvex::reentrantCall<GEOSGeometry *>(cache, nullptr, [&](const GeosApi &api) {
    return convertToGeos(cache, api.handle, geom, 0);
  });
}

GEOSGeometry *veskToGeosSelective(const veskGeomColl *geom, int mode) {
  quorvex::plainGeosApi();
  return quorvex::guardedCall<GEOSGeometry *>(nullptr, [&] { return convertToGeos(nullptr, nullptr, geom, mode); });
}

GEOSGeometry *veskToGeosSelective_r(const ConnectionCache *cache, const veskGeomColl *geom, int mode) {
  GeosApi api;
  // Unlike veskResetGeosCacheItem, a cache without a context is refused and does not fall back to
  // the plain form.
  if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr;
  return quorvex::guardedCall<GEOSGeometry *>(nullptr, [&] { return convertToGeos(cache, api.handle, geom, mode); });
}

// Defines the plain and the _r function for one model. Both leave the GEOS geometry with the
// caller, and the model given fixes the layout of the new collection whatever dimensions the input
// has.
#define QV_FROM_GEOS(suffix, model) \
  veskGeomColl *veskFromGeos_##suffix(const GEOSGeometry *geos) { \
    quorvex::plainGeosApi(); \
    return convertFromGeos(nullptr, geos, model); \
  } \
  veskGeomColl *veskFromGeos_##suffix##_r(const ConnectionCache *cache, const GEOSGeometry *geos) { \
    GeosApi api; \
    if (!quorvex::reentrantGeosApi(cache, &api)) return nullptr; \
    return convertFromGeos(api.handle, geos, model); \
  }

// Expands to veskFromGeos_XY and veskFromGeos_XY_r.
QV_FROM_GEOS(XY, VESK_XY)
QV_FROM_GEOS(XYZ, VESK_XYZ)
QV_FROM_GEOS(XYM, VESK_XYM)
QV_FROM_GEOS(XYZM, VESK_XYZM)

#undef QV_FROM_GEOS

}  // extern "C"
