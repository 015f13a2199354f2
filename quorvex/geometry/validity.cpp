// Validity checks run before geometries reach GEOS, and the sanitising copy.
#include "quorvex/geometry/validity.h"

#include <new>
#include <vector>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

// The plain forms pass a null cache down to their _r twins, so this choice of slot is the only
// place where the two differ.
void storeAuxMessage(const ConnectionCache *cache, const char *msg) {
  if (quorvex::quorvexCacheIsValid(cache))
    veskSetGeosAuxErrorMsg_r(cache, msg);
  else
    veskSetGeosAuxErrorMsg(msg);
}

using quorvex::Vertex;

// The vertex starts as zeros and the read's return value is not checked, so an ordinate the read
// leaves unwritten stays 0.
Vertex lineVertex(const veskLinestring *line, int v) {
  Vertex p{0, 0, 0, 0};
  veskLineGetPoint(line, v, &p.x, &p.y, &p.z, &p.m);
  return p;
}

Vertex ringVertex(const veskRing *ring, int v) {
  Vertex p{0, 0, 0, 0};
  veskRingGetPoint(ring, v, &p.x, &p.y, &p.z, &p.m);
  return p;
}

// M is not compared; Z reads as 0 where the element has none.
bool sameXYZ(const Vertex &a, const Vertex &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The vertices that do not repeat the one before them, in order.
template <typename Element, typename Get>
std::vector<Vertex> keptVertices(const Element *e, Get get) {
  // Each vertex is compared with its predecessor in the input, not with the last one kept; the
  // result is the same because a skipped vertex equals its predecessor. A A B A gives A B A: only
  // consecutive repeats go. The first vertex of a run stays, so its M is the one that survives.
  std::vector<Vertex> kept;
  // A negative count must become 0 before the cast, which would otherwise turn it into an enormous
  // size.
  kept.reserve(static_cast<size_t>(e->Points > 0 ? e->Points : 0));
  for (int v = 0; v < e->Points; v++) {
    Vertex p = get(e, v);
    if (v > 0 && sameXYZ(p, get(e, v - 1))) continue;
    kept.push_back(p);
  }
  return kept;
}

void copyRing(veskRing *out, const veskRing *in) {
  for (int v = 0; v < in->Points && v < out->Points; v++) {
    Vertex p = ringVertex(in, v);
    veskRingSetPoint(out, v, p.x, p.y, p.z, p.m);
  }
}

// For an open ring the target has one slot more than there are kept vertices, and that last slot
// stays unwritten here; closeWithFirst must follow to fill it.
void fillRing(veskRing *out, const std::vector<Vertex> &kept) {
  for (size_t v = 0; v < kept.size() && static_cast<int>(v) < out->Points; v++) {
    veskRingSetPoint(out, static_cast<int>(v), kept[v].x, kept[v].y, kept[v].z, kept[v].m);
  }
}

// Overwrites the last slot with all four ordinates of the input's first vertex. A ring that
// already ended on the same X, Y and Z thus also gets the first vertex's M at its end, which the
// closed-ring check compares.
void closeWithFirst(veskRing *out, const veskRing *in) {
  if (out->Points < 1 || in->Points < 1) return;
  Vertex first = ringVertex(in, 0);
  veskRingSetPoint(out, out->Points - 1, first.x, first.y, first.z, first.m);
}

// Kept vertices plus the place for a closing vertex when the ring ends elsewhere.
int ringTarget(const veskRing *ring, const std::vector<Vertex> &kept) {
  // Open A B C D keeps 4 vertices and needs 5 slots; closed A B C A keeps 4 and needs 4.
  int n = static_cast<int>(kept.size());
  if (ring->Points > 0 && !sameXYZ(ringVertex(ring, ring->Points - 1), ringVertex(ring, 0))) n++;
  return n;
}

}  // namespace

extern "C" {

// Stops at the first finding. NULL answers 0 but an empty collection answers 1. Stored vertices
// are counted, not distinct ones, so a line A A passes.
int veskIsToxic_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  if (geom == nullptr) return 0;
  if (veskIsEmpty(geom)) return 1;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    if (l->Points < 2) {
      storeAuxMessage(cache, "veskIsToxic detected a toxic Linestring: < 2 pts");
      return 1;
    }
  }
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior == nullptr || pg->Exterior->Points < 4) {
      storeAuxMessage(cache, "veskIsToxic detected a toxic Ring: < 4 pts");
      return 1;
    }
    for (int i = 0; i < pg->NumInteriors; i++) {
      if (pg->Interiors[i].Points < 4) {
        storeAuxMessage(cache, "veskIsToxic detected a toxic Ring: < 4 pts");
        return 1;
      }
    }
  }
  return 0;
}

int veskIsToxic(const veskGeomColl *geom) { return veskIsToxic_r(nullptr, geom); }

// Unlike sameXYZ this also compares M: a ring whose ends differ only in M counts as not closed.
int veskIsNotClosedRing_r(const ConnectionCache *cache, const veskRing *ring) {
  if (ring == nullptr) return 0;
  Vertex a = ringVertex(ring, 0);
  Vertex b = ringVertex(ring, ring->Points - 1);
  if (a.x == b.x && a.y == b.y && a.z == b.z && a.m == b.m) return 0;
  storeAuxMessage(cache, "vesk detected a not-closed Ring");
  return 1;
}

int veskIsNotClosedRing(const veskRing *ring) { return veskIsNotClosedRing_r(nullptr, ring); }

// A polygon without an exterior is not reported for it, since the ring check answers 0 for NULL;
// its interiors are still checked.
int veskIsNotClosedGeomColl_r(const ConnectionCache *cache, const veskGeomColl *geom) {
  if (geom == nullptr) return 0;
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (veskIsNotClosedRing_r(cache, pg->Exterior)) return 1;
    for (int i = 0; i < pg->NumInteriors; i++) {
      if (veskIsNotClosedRing_r(cache, &pg->Interiors[i])) return 1;
    }
  }
  return 0;
}

int veskIsNotClosedGeomColl(const veskGeomColl *geom) { return veskIsNotClosedGeomColl_r(nullptr, geom); }

}  // extern "C"

namespace {

// Throws when memory runs out, leaving out partly filled for the caller to free. Points are copied
// one for one, even coincident ones.
void sanitizeInto(const veskGeomColl *geom, veskGeomColl *out) {
  out->Srid = geom->Srid;
  out->DeclaredType = geom->DeclaredType;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
    veskAddPointToGeomCollXYZM(out, p->X, p->Y, p->Z, p->M);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    std::vector<Vertex> kept = keptVertices(l, lineVertex);
    // A line whose vertices all coincide would shrink to a single vertex, so it is copied with its
    // repeats: A A A stays three vertices.
    if (kept.size() <= 1) {
      veskLinestring *copy = veskAddLinestringToGeomColl(out, l->Points);
      if (copy == nullptr) continue;
      for (int v = 0; v < l->Points; v++) {
        Vertex p = lineVertex(l, v);
        veskLineSetPoint(copy, v, p.x, p.y, p.z, p.m);
      }
      continue;
    }
    veskLinestring *line = veskAddLinestringToGeomColl(out, static_cast<int>(kept.size()));
    if (line == nullptr) throw std::bad_alloc();
    for (size_t v = 0; v < kept.size(); v++) {
      veskLineSetPoint(line, static_cast<int>(v), kept[v].x, kept[v].y, kept[v].z, kept[v].m);
    }
  }
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    const veskRing *ext = pg->Exterior;
    if (ext == nullptr) continue;
    std::vector<Vertex> kept = keptVertices(ext, ringVertex);
    int n = ringTarget(ext, kept);
    int interiors = pg->NumInteriors > 0 ? pg->NumInteriors : 0;
    // The choice depends on the size after closing. Open A B C gives n = 4 and becomes A B C A; A
    // B gives n = 3 and is copied with its original count.
    veskPolygon *poly = veskAddPolygonToGeomColl(out, n <= 3 ? ext->Points : n, interiors);
    if (poly == nullptr) throw std::bad_alloc();
    if (n <= 3) {
      // Too few distinct vertices for a ring: kept as they are, like an interior (closing a
      // two-vertex ring would overwrite its second vertex with the first).
      copyRing(poly->Exterior, ext);
    } else {
      fillRing(poly->Exterior, kept);
      closeWithFirst(poly->Exterior, ext);
    }
    for (int k = 0; k < interiors; k++) {
      const veskRing *in = &pg->Interiors[k];
      std::vector<Vertex> ikept = keptVertices(in, ringVertex);
      int ni = ringTarget(in, ikept);
      veskRing *ring = veskAddInteriorRing(poly, k, ni <= 3 ? in->Points : ni);
      if (ring == nullptr) throw std::bad_alloc();
      if (ni <= 3) {
        copyRing(ring, in);
      } else {
        fillRing(ring, ikept);
        closeWithFirst(ring, in);
      }
    }
  }
}

}  // namespace

extern "C" {

// The caller owns the result. Exceptions are caught here so that none leaves through the C
// interface; NULL therefore means either NULL input or a failed copy.
veskGeomColl *veskSanitize(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  try {
    sanitizeInto(geom, out);
  } catch (...) {
    // Out of memory while collecting vertices: the partial copy is of no use.
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

}  // extern "C"
