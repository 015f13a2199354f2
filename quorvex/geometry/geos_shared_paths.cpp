// The paths two linear geometries have in common (GEOS's shared paths), with polygons
// contributing their rings, returned as one MULTILINESTRING whose touching pieces are
// joined into chains.
#include <deque>
#include <vector>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_ops_internal.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"

using quorvex::GeosApi;
using quorvex::GeosGeom;
using quorvex::Vertex;

namespace {

// The linework of a geometry: its linestrings, then every ring of its polygons, as lines.
veskGeomColl *geometryToLinework(const veskGeomColl *geom) {
  // A single point refuses the whole geometry, even when it also has lines, and sharedPaths then
  // returns nullptr.
  if (geom == nullptr || geom->FirstPoint != nullptr) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  // Vertices pass through Vertex because the source element and the new line may use different
  // dimension models.
  auto copyRun = [&](const double *coords, int n, int model) {
    veskLinestring *l = veskAddLinestringToGeomColl(out, n);
    if (l == nullptr) return;
    for (int i = 0; i < n; i++) {
      const Vertex v = quorvex::readVertex(coords, i, model);
      quorvex::writeVertex(l->Coords, i, l->DimensionModel, v);
    }
  };
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
    copyRun(l->Coords, l->Points, l->DimensionModel);
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) copyRun(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel);
    for (int i = 0; i < pg->NumInteriors; i++)
      copyRun(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel);
  }
  return out;
}

bool sameXY(const Vertex &a, const Vertex &b) { return a.x == b.x && a.y == b.y; }

// Z and M count only where the model carries them. With Z, (1,1,5) and (1,1,7) differ, so both
// stay at a junction; a NaN Z equals nothing and is kept too.
bool sameInModel(const Vertex &a, const Vertex &b, int model) {
  if (!sameXY(a, b)) return false;
  if (quorvex::modelHasZ(model) && !(a.z == b.z)) return false;
  if (quorvex::modelHasM(model) && !(a.m == b.m)) return false;
  return true;
}

// The linestrings joined into chains: a piece whose end meets an end of the chain (X and Y
// exactly) is attached there, junction vertices not doubled; each pass over the remaining
// pieces attaches what it can, and a pass that attaches nothing closes the chain.
veskGeomColl *joinConnectedLines(const veskGeomColl *geom) {
  // Holds borrowed pointers into geom, each set to nullptr once its piece is used. Empty lines are
  // left out because the code below reads vertex 0 and vertex n - 1.
  std::vector<const veskLinestring *> work;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
    if (l->Points > 0) work.push_back(l);
  // Having no line to join gives nullptr, the same result as a failed allocation.
  if (work.empty()) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  out->DeclaredType = VESK_MULTILINESTRING;
  // Counts the entries of work not yet used. Each outer round takes one as the seed of a new
  // chain, so the loop ends.
  size_t remaining = work.size();
  while (remaining > 0) {
    std::deque<Vertex> chain;
    for (auto &w : work) {
      if (w == nullptr) continue;
      for (int i = 0; i < w->Points; i++) chain.push_back(quorvex::readVertex(w->Coords, i, w->DimensionModel));
      w = nullptr;
      remaining--;
      break;
    }
    // Passes repeat because a piece skipped earlier may touch the chain once it has grown. With
    // (0,0)-(1,0), (2,0)-(3,0) and (1,0)-(2,0), the first piece is the seed, the first pass skips
    // the second and attaches the third, and the second pass attaches the second: one chain of
    // four vertices from (0,0) to (3,0).
    bool attached = true;
    while (attached && remaining > 0) {
      attached = false;
      for (auto &w : work) {
        if (w == nullptr) continue;
        const int n = w->Points;
        const int model = w->DimensionModel;
        const Vertex first = quorvex::readVertex(w->Coords, 0, model);
        const Vertex last = quorvex::readVertex(w->Coords, n - 1, model);
        // Reading backwards starts at the piece's last vertex, the one that meets the chain. The
        // comparison is with the moving back of the chain, so consecutive repeats inside the piece
        // are dropped as well.
        auto append = [&](bool forward) {
          for (int k = 0; k < n; k++) {
            const Vertex v = quorvex::readVertex(w->Coords, forward ? k : n - 1 - k, model);
            if (!sameInModel(v, chain.back(), model)) chain.push_back(v);
          }
        };
        // Vertices are pushed outwards from the junction: (0,0),(-1,0) put before a chain starting
        // at (0,0) ends up as (-1,0),(0,0).
        auto prepend = [&](bool forward) {
          for (int k = 0; k < n; k++) {
            const Vertex v = quorvex::readVertex(w->Coords, forward ? k : n - 1 - k, model);
            if (!sameInModel(v, chain.front(), model)) chain.push_front(v);
          }
        };
        // The order of these tests decides when a piece touches both ends. For the chain
        // (0,0),(1,0),(1,1) and the piece (1,1),(0,0), the first test matches, so the piece is
        // appended and closes the ring.
        if (sameXY(first, chain.back()))
          append(true);
        else if (sameXY(first, chain.front()))
          prepend(true);
        else if (sameXY(last, chain.back()))
          append(false);
        else if (sameXY(last, chain.front()))
          prepend(false);
        else
          continue;
        w = nullptr;
        remaining--;
        attached = true;
      }
    }
    if (!chain.empty()) {
      veskLinestring *l = veskAddLinestringToGeomColl(out, static_cast<int>(chain.size()));
      if (l == nullptr) {
        veskFreeGeomColl(out);
        return nullptr;
      }
      for (size_t i = 0; i < chain.size(); i++)
        quorvex::writeVertex(l->Coords, static_cast<long long>(i), l->DimensionModel, chain[i]);
    }
  }
  return out;
}

veskGeomColl *sharedPaths(const GeosApi &api, const veskGeomColl *g1, const veskGeomColl *g2) {
  quorvex::resetGeosMessages(api);
  if (g1 == nullptr || g2 == nullptr) return nullptr;
  if (!quorvex::geometryIsFinite(g1) || !quorvex::geometryIsFinite(g2)) return nullptr;
  if (quorvex::geosRefuses(g1) || quorvex::geosRefuses(g2)) return nullptr;
  // GEOS walks every line of the linework from its first vertex: a line or ring without
  // vertices is refused.
  if (quorvex::hasEmptyElement(g1) || quorvex::hasEmptyElement(g2)) return nullptr;
  // The text is stored after the reset at the top, so it is still there for the caller: with the
  // connection if there is a cache, process-wide otherwise.
  if (const char *refusal = quorvex::sharedPathsRefusal(g1, g2)) {
    if (api.cache != nullptr)
      veskSetGeosAuxErrorMsg_r(api.cache, refusal);
    else
      veskSetGeosAuxErrorMsg(refusal);
    return nullptr;
  }
  veskGeomColl *l1 = geometryToLinework(g1);
  veskGeomColl *l2 = geometryToLinework(g2);
  if (l1 == nullptr || l2 == nullptr) {
    veskFreeGeomColl(l1);
    veskFreeGeomColl(l2);
    return nullptr;
  }
  // Empty linework becomes a null geometry rather than an early return, so both frees below run
  // before the null test ends the call.
  const bool empty = l1->FirstLinestring == nullptr || l2->FirstLinestring == nullptr;
  GeosGeom a(api, empty ? nullptr : quorvex::toGeos(api, l1));
  GeosGeom b(api, empty ? nullptr : quorvex::toGeos(api, l2));
  veskFreeGeomColl(l1);
  veskFreeGeomColl(l2);
  if (!a || !b) return nullptr;
  GeosGeom shared(api, QV_GEOS(api, GEOSSharedPaths, a.get(), b.get()));
  a.reset();
  b.reset();
  if (!shared) return nullptr;
  // The dimension model and the SRID of the result come from g1 alone, so swapping the arguments
  // can change them.
  veskGeomColl *flat = quorvex::convertFromGeos(api.handle, shared.get(), quorvex::normalizedModel(g1->DimensionModel));
  shared.reset();
  if (flat == nullptr) return nullptr;
  flat->Srid = g1->Srid;
  // Joining copies the vertices into a separate collection, so flat can be freed at once and
  // joined passes to the caller.
  veskGeomColl *joined = joinConnectedLines(flat);
  veskFreeGeomColl(flat);
  return joined;
}

}  // namespace

extern "C" {

veskGeomColl *veskSharedPaths(const veskGeomColl *g1, const veskGeomColl *g2) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] { return sharedPaths(quorvex::plainGeosApi(), g1, g2); });
}

veskGeomColl *veskSharedPaths_r(const ConnectionCache *cache, const veskGeomColl *g1, const veskGeomColl *g2) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr,
                                                [&](const GeosApi &api) { return sharedPaths(api, g1, g2); });
}

}  // extern "C"
