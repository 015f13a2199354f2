// Reprojection through PROJ. Each PROJ context keeps its last few (source, target) operations
// (the connection's in its cache) so that a per-row Transform does not rebuild PROJ objects.
#include "quorvex/geometry/reproject.h"

#include <proj.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "quorvex/geometry/proj_text_guard.hpp"
#include "quorvex/geometry/reproject_internal.hpp"
#include "quorvex/geometry/vertex.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/connection_state.hpp"

namespace quorvex {
// Drops the reprojections kept for a PROJ context: the cache's or, for NULL, the default
// context's. The pool calls it (a release hook) before the context is destroyed.
void quorvexReleaseTransformCache(ConnectionCache *cache);
}  // namespace quorvex

namespace {

using quorvex::CachedOperation;
using quorvex::OperationCache;

OperationCache g_defaultOperations;
std::mutex g_defaultMutex;  // PROJ's default context is shared by every cache-less caller

void dropOperation(CachedOperation &cached) {
  if (cached.operation != nullptr) proj_destroy(cached.operation);
  cached.operation = nullptr;
  cached.from.clear();
  cached.to.clear();
}

// A PROJ.4 text as a reference system; nullptr when it describes none.
PJ *createCrs(PJ_CONTEXT *ctx, const char *definition) {
  // Only PROJ.4 parameters: anything else (the empty text of the undefined systems) PROJ looks
  // up by name in its database, a third of a second per call, to find nothing.
  const char *first = definition;
  while (*first == ' ' || *first == '\t') first++;
  if (*first != '+') return nullptr;
  // A definition read from a database never makes PROJ open a file it names by path.
  if (!quorvex::projTextNamesOnlyKnownFiles(definition)) return nullptr;
  std::string text(definition);
  if (text.find("+type=crs") == std::string::npos) text += " +type=crs";
  PJ *crs = proj_create(ctx, text.c_str());
  if (crs == nullptr) return nullptr;
  if (!proj_is_crs(crs)) {
    proj_destroy(crs);
    return nullptr;
  }
  return crs;
}

enum class Lookup { Ok, BadDefinition, NoOperation };

void dropOperations(OperationCache &cache) {
  for (CachedOperation &c : cache.entries) dropOperation(c);
  cache.next = 0;
}

Lookup operationFor(PJ_CONTEXT *ctx, OperationCache &cache, const char *from, const char *to, PJ **op) {
  for (CachedOperation &c : cache.entries) {
    if (c.operation != nullptr && c.from == from && c.to == to) {
      *op = c.operation;
      return Lookup::Ok;
    }
  }
  CachedOperation &cached = cache.entries[cache.next];
  // Both definitions are always tried, so that each failure is seen.
  PJ *src = createCrs(ctx, from);
  PJ *dst = createCrs(ctx, to);
  if (src == nullptr || dst == nullptr) {
    if (src != nullptr) proj_destroy(src);
    if (dst != nullptr) proj_destroy(dst);
    return Lookup::BadDefinition;
  }
  PJ *raw = proj_create_crs_to_crs_from_pj(ctx, src, dst, nullptr, nullptr);
  proj_destroy(src);
  proj_destroy(dst);
  if (raw == nullptr) return Lookup::NoOperation;
  PJ *norm = proj_normalize_for_visualization(ctx, raw);
  proj_destroy(raw);
  if (norm == nullptr) return Lookup::NoOperation;
  dropOperation(cached);
  cached.operation = norm;
  cached.from = from;
  cached.to = to;
  cache.next = (cache.next + 1) % OperationCache::kSize;
  *op = norm;
  return Lookup::Ok;
}

// The vertices of one element, each x, y, z with its M kept in the time slot: PROJ is given no
// time array, so that slot only carries the M through.
struct Coords {
  std::vector<PJ_COORD> v;
  explicit Coords(size_t n) : v(n) {}
  size_t size() const { return v.size(); }
};

// Converts the coordinates in place; false when PROJ reports an error or gives a non-finite value.
bool convert(PJ *op, Coords &c) {
  const size_t n = c.size();
  if (n == 0) return true;
  constexpr size_t stride = sizeof(PJ_COORD);
  PJ_COORD *v = c.v.data();
  proj_errno_reset(op);
  size_t done = proj_trans_generic(op, PJ_FWD, &v->xyzt.x, stride, n, &v->xyzt.y, stride, n, &v->xyzt.z, stride, n,
                                   nullptr, 0, 0);
  if (done != n || proj_errno(op) != 0) return false;
  for (size_t i = 0; i < n; i++) {
    if (!std::isfinite(v[i].xyzt.x) || !std::isfinite(v[i].xyzt.y) || !std::isfinite(v[i].xyzt.z)) return false;
  }
  return true;
}

using quorvex::modelHasM;
using quorvex::modelHasZ;

template <typename Element, typename Get>
Coords readElement(const Element *e, Get get) {
  Coords c(static_cast<size_t>(e->Points > 0 ? e->Points : 0));
  for (int i = 0; i < e->Points; i++) {
    PJ_COORD &p = c.v[static_cast<size_t>(i)];
    get(e, i, &p.xyzt.x, &p.xyzt.y, &p.xyzt.z, &p.xyzt.t);
  }
  return c;
}

// Writes converted vertices by the new element's model; Z and M only where the source had them.
template <typename Element, typename Set>
void writeElement(Element *out, const Coords &c, int sourceModel, Set set) {
  bool z = modelHasZ(sourceModel), m = modelHasM(sourceModel);
  for (size_t i = 0; i < c.size(); i++) {
    const PJ_COORD &p = c.v[i];
    set(out, static_cast<int>(i), p.xyzt.x, p.xyzt.y, z ? p.xyzt.z : 0.0, m ? p.xyzt.t : 0.0);
  }
}

int getLine(const veskLinestring *l, int v, double *x, double *y, double *z, double *m) {
  return veskLineGetPoint(l, v, x, y, z, m);
}
int getRing(const veskRing *r, int v, double *x, double *y, double *z, double *m) {
  return veskRingGetPoint(r, v, x, y, z, m);
}
int setLine(veskLinestring *l, int v, double x, double y, double z, double m) {
  return veskLineSetPoint(l, v, x, y, z, m);
}
int setRing(veskRing *r, int v, double x, double y, double z, double m) { return veskRingSetPoint(r, v, x, y, z, m); }

// Returns false when some coordinate could not be converted.
bool transformInto(PJ *op, const veskGeomColl *geom, veskGeomColl *out) {
  const int model = geom->DimensionModel;
  size_t points = 0;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) points++;
  if (points > 0) {
    Coords c(points);
    size_t i = 0;
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next, i++) {
      PJ_COORD &v = c.v[i];
      v.xyzt.x = p->X;
      v.xyzt.y = p->Y;
      v.xyzt.z = modelHasZ(model) ? p->Z : 0.0;
      v.xyzt.t = modelHasM(model) ? p->M : 0.0;
    }
    if (!convert(op, c)) return false;
    for (const PJ_COORD &v : c.v) {
      quorvex::appendPointIn(out, out->DimensionModel,
                             {v.xyzt.x, v.xyzt.y, modelHasZ(model) ? v.xyzt.z : 0.0, v.xyzt.t});
    }
  }
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    Coords c = readElement(l, getLine);
    if (!convert(op, c)) return false;
    veskLinestring *nl = veskAddLinestringToGeomColl(out, l->Points);
    if (nl != nullptr) writeElement(nl, c, l->DimensionModel, setLine);
  }
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior == nullptr) continue;
    int interiors = pg->NumInteriors > 0 ? pg->NumInteriors : 0;
    veskPolygon *np = veskAddPolygonToGeomColl(out, pg->Exterior->Points, interiors);
    Coords ext = readElement(pg->Exterior, getRing);
    if (!convert(op, ext)) return false;
    if (np != nullptr) writeElement(np->Exterior, ext, pg->Exterior->DimensionModel, setRing);
    for (int k = 0; k < interiors; k++) {
      const veskRing *in = &pg->Interiors[k];
      Coords c = readElement(in, getRing);
      if (!convert(op, c)) return false;
      if (np == nullptr) continue;
      veskRing *nr = veskAddInteriorRing(np, k, in->Points);
      if (nr != nullptr) writeElement(nr, c, in->DimensionModel, setRing);
    }
  }
  return true;
}

// The operation from `from` to `to`, kept in `cached`; what is kept there is released with its
// cache (or at shutdown) by the pool.
Lookup keptOperationFor(PJ_CONTEXT *ctx, OperationCache &cached, const char *from, const char *to, PJ **op) {
  static const bool registered = (quorvex::addCacheReleaseHook(&quorvex::quorvexReleaseTransformCache), true);
  (void)registered;
  return operationFor(ctx, cached, from, to, op);
}

veskGeomColl *transformGeometry(PJ_CONTEXT *ctx, OperationCache &cached, const veskGeomColl *geom, const char *from,
                                const char *to) {
  if (geom == nullptr || from == nullptr || to == nullptr) return nullptr;
  PJ *op = nullptr;
  Lookup found = keptOperationFor(ctx, cached, from, to, &op);
  if (found == Lookup::BadDefinition) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  if (found != Lookup::Ok || !transformInto(op, geom, out)) {
    // Anything converted before the failure is dropped: the result is empty.
    veskFreeGeomColl(out);
    out = quorvex::allocGeomCollIn(geom->DimensionModel);
    if (out == nullptr) return nullptr;
  }
  veskMbrGeometry(out);
  out->DeclaredType = geom->DeclaredType;
  return out;
}

// One coordinate with the arithmetic of a one-point proj_trans_generic (which gives PROJ no time,
// HUGE_VAL, when it has no time array), without its per-call setup; failures as convert() sees them.
quorvex::CoordinateResult transformOne(PJ_CONTEXT *ctx, OperationCache &cached, const char *from, const char *to,
                                       double *x, double *y, double *z) {
  if (from == nullptr || to == nullptr) return quorvex::CoordinateResult::NoSystem;
  PJ *op = nullptr;
  Lookup found = keptOperationFor(ctx, cached, from, to, &op);
  if (found == Lookup::BadDefinition) return quorvex::CoordinateResult::NoSystem;
  if (found != Lookup::Ok) return quorvex::CoordinateResult::Failed;
  PJ_COORD c;
  c.xyzt.x = *x;
  c.xyzt.y = *y;
  c.xyzt.z = *z;
  c.xyzt.t = HUGE_VAL;
  proj_errno_reset(op);
  c = proj_trans(op, PJ_FWD, c);
  if (proj_errno(op) != 0 || !std::isfinite(c.xyzt.x) || !std::isfinite(c.xyzt.y) || !std::isfinite(c.xyzt.z))
    return quorvex::CoordinateResult::Failed;
  *x = c.xyzt.x;
  *y = c.xyzt.y;
  *z = c.xyzt.z;
  return quorvex::CoordinateResult::Ok;
}

}  // namespace

quorvex::CoordinateResult quorvex::transformCoordinate(const ConnectionCache *cache, const char *from, const char *to,
                                                       double *x, double *y, double *z) {
  try {
    if (cache == nullptr) {
      std::lock_guard<std::mutex> guard(g_defaultMutex);
      return transformOne(nullptr, g_defaultOperations, from, to, x, y, z);
    }
    if (!quorvexCacheIsValid(cache) || cache->projContext == nullptr || cache->state == nullptr)
      return CoordinateResult::NoSystem;
    return transformOne(cache->projContext, cache->state->transform, from, to, x, y, z);
  } catch (...) {
    return CoordinateResult::NoSystem;
  }
}

extern "C" {

double veskDegsToRads(double x) { return x * 0.017453292519943295; }
double veskRadsToDegs(double x) { return x * 57.29577951308232; }

veskGeomColl *veskTransform(const veskGeomColl *geom, const char *proj_from, const char *proj_to) {
  try {
    std::lock_guard<std::mutex> guard(g_defaultMutex);
    return transformGeometry(nullptr, g_defaultOperations, geom, proj_from, proj_to);
  } catch (...) {
    return nullptr;
  }
}

veskGeomColl *veskTransform_r(const ConnectionCache *cache, const veskGeomColl *geom, const char *proj_from,
                              const char *proj_to) {
  if (!quorvex::quorvexCacheIsValid(cache) || cache->projContext == nullptr || cache->state == nullptr) return nullptr;
  try {
    return transformGeometry(cache->projContext, cache->state->transform, geom, proj_from, proj_to);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"

void quorvex::quorvexReleaseTransformCache(ConnectionCache *cache) {
  if (cache == nullptr) {
    std::lock_guard<std::mutex> guard(g_defaultMutex);
    dropOperations(g_defaultOperations);
  } else if (quorvex::quorvexCacheIsValid(cache) && cache->state != nullptr) {
    dropOperations(cache->state->transform);
  }
}
