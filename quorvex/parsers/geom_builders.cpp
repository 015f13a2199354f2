// Builders of the geometry grammars (WKT, EWKT, GeoJSON).
#include "quorvex/parsers/geom_builders.h"

#include <cstdlib>
#include <cstring>

#include "quorvex/geometry/vertex.h"

namespace {

// Collects what the WKT, EWKT and GeoJSON grammar actions read into one veskGeomColl. Vertices
// come from blocks hung on the parse state and are chained by pointer; once a line or ring is
// complete, its chain is copied into the coordinate array. Lines, rings, polygons, collections and
// kept points sit in the parse's registry until a parent or the caller takes them over. A set
// state->error makes the builders of lines, rings, polygons and collections return null.
// vesk_vb_finish has to end the parse: it releases the blocks, cleans the registry and checks the
// result.
void free_point(void *p) { veskFreePoint(static_cast<veskPoint *>(p)); }
void free_line(void *p) { veskFreeLinestring(static_cast<veskLinestring *>(p)); }
void free_polygon(void *p) { veskFreePolygon(static_cast<veskPolygon *>(p)); }
void free_ring(void *p) { veskFreeRing(static_cast<veskRing *>(p)); }
void free_coll(void *p) { veskFreeGeomColl(static_cast<veskGeomColl *>(p)); }

// The collection is registered before anything is attached to it, so a builder that gives up
// halfway can just return null and leave the partly filled collection to vesk_vb_finish.
veskGeomColl *new_coll(veskParseState *state, int model, int declared) {
  veskGeomColl *g = quorvex::allocGeomCollIn(model);
  if (!vesk_registry_add(state, VB_CODE_COLLECTION, g)) return nullptr;
  g->DeclaredType = declared;
  return g;
}

// The vertices a parse makes live in blocks of the parse (a long line makes one per vertex
// until its closing parenthesis): no allocation and no registry entry each, all released by
// vesk_vb_finish. A geometry that keeps a point (POINT, MULTIPOINT) gets a copy of its own.
struct PointBlock {
  // Points to the block filled before this one; the newest block is the head of the list.
  PointBlock *next;
  size_t used;
  size_t size;
  veskPoint *items() { return reinterpret_cast<veskPoint *>(this + 1); }
};
static_assert(sizeof(PointBlock) % alignof(veskPoint) == 0, "points follow the header aligned");

// Blocks hold 32, 128, 512, 2048, then 8192 points each. A full block is never resized but
// followed by a new one, so the Next and Prev pointers between vertices stay valid.
veskPoint *block_point(veskParseState *state) {
  auto *head = static_cast<PointBlock *>(state->point_blocks);
  if (!head || head->used == head->size) {
    const size_t size = head ? (head->size < 8192 ? head->size * 4 : head->size) : 32;
    auto *block = static_cast<PointBlock *>(std::malloc(sizeof(PointBlock) + size * sizeof(veskPoint)));
    // Nothing is linked yet at this point, so the older blocks stay reachable for release_points.
    if (!block) return nullptr;
    block->next = head;
    block->used = 0;
    block->size = size;
    state->point_blocks = head = block;
  }
  return head->items() + head->used++;
}

void release_points(veskParseState *state) {
  auto *block = static_cast<PointBlock *>(state->point_blocks);
  while (block) {
    PointBlock *next = block->next;
    std::free(block);
    block = next;
  }
  // With the head cleared, a second call finds nothing to free.
  state->point_blocks = nullptr;
}

// A point of its own, for a geometry to keep; registered until the geometry takes it.
veskPoint *owned_copy(veskParseState *state, const veskPoint *p) {
  veskPoint *copy = quorvex::allocPointIn(p->DimensionModel, {p->X, p->Y, p->Z, p->M});
  return vesk_registry_add(state, VB_CODE_POINT, copy) ? copy : nullptr;
}

// Writes the vertices of a point chain into coords (stride of the model).
void drain_points(veskParseState *state, veskPoint *p, double *coords, int model) {
  (void)state;
  // The array must have been allocated for count_points of this same chain; there is no bound
  // check here.
  for (int i = 0; p; i++, p = p->Next) quorvex::writeVertex(coords, i, model, {p->X, p->Y, p->Z, p->M});
}

// Counting first lets the coordinate array be allocated once at its exact size.
int count_points(const veskPoint *p) {
  int n = 0;
  for (; p; p = p->Next) n++;
  return n;
}

// Next and Prev are overwritten, so a caller walking a list must read p->Next before it calls
// this. The same holds for Next in append_line and append_polygon.
void append_point(veskGeomColl *g, veskPoint *p) {
  p->Next = nullptr;
  p->Prev = nullptr;
  if (g->LastPoint)
    g->LastPoint->Next = p;
  else
    g->FirstPoint = p;
  g->LastPoint = p;
}

void append_line(veskGeomColl *g, veskLinestring *l) {
  l->Next = nullptr;
  if (g->LastLinestring)
    g->LastLinestring->Next = l;
  else
    g->FirstLinestring = l;
  g->LastLinestring = l;
}

void append_polygon(veskGeomColl *g, veskPolygon *p) {
  p->Next = nullptr;
  if (g->LastPolygon)
    g->LastPolygon->Next = p;
  else
    g->FirstPolygon = p;
  g->LastPolygon = p;
}

}  // namespace

extern "C" {

// The position of each routine must match its VB_CODE number; codes start at 1, so entry 0 stays
// null.
const veskRegistryFree vesk_vb_free_by_code[6] = {nullptr, free_point, free_line, free_polygon, free_ring, free_coll};

veskPoint *vesk_vb_point(veskParseState *state, int model, double x, double y, double z, double m) {
  veskPoint *p = block_point(state);
  if (!p) {
    // The flag matters as much as the null: the chain functions skip a null point, and only the
    // flag keeps a line or ring from being built with a vertex missing.
    state->error = 1;
    return nullptr;
  }
  // The values each model keeps, as its constructor stores them.
  p->X = x;
  p->Y = y;
  p->Z = quorvex::modelHasZ(model) ? z : 0.0;
  p->M = quorvex::modelHasM(model) ? m : 0.0;
  p->DimensionModel = quorvex::normalizedModel(model);
  p->Next = nullptr;
  p->Prev = p;  // a chain's first point keeps its last one: a single point is both
  return p;
}

veskPoint *vesk_vb_append_point(veskPoint *chain, veskPoint *last) {
  if (!last) return chain;
  last->Next = nullptr;
  last->Prev = last;
  if (!chain) return last;
  chain->Prev->Next = last;
  chain->Prev = last;
  return chain;
}

// Puts one point before a chain. For A before B, C, the head B has C in its Prev; A takes that
// over as its own Prev, so the new head again knows the last point.
veskPoint *vesk_vb_chain_point(veskPoint *first, veskPoint *rest) {
  if (!first) return rest;
  first->Prev = rest ? rest->Prev : first;
  first->Next = rest;
  return first;
}

// The line goes in front of rest and its own Next is overwritten, so first must be a single
// object, not a chain. The ring, polygon and collection versions work the same way.
veskLinestring *vesk_vb_chain_line(veskLinestring *first, veskLinestring *rest) {
  if (!first) return rest;
  first->Next = rest;
  return first;
}

veskRing *vesk_vb_chain_ring(veskRing *first, veskRing *rest) {
  if (!first) return rest;
  first->Next = rest;
  return first;
}

veskPolygon *vesk_vb_chain_polygon(veskPolygon *first, veskPolygon *rest) {
  if (!first) return rest;
  first->Next = rest;
  return first;
}

veskGeomColl *vesk_vb_chain_coll(veskGeomColl *first, veskGeomColl *rest) {
  if (!first) return rest;
  first->Next = rest;
  return first;
}

// Only an empty chain is refused here; the minimum of two vertices is checked in vesk_vb_finish.
// The chain itself is not freed, since its points belong to the blocks.
veskLinestring *vesk_vb_linestring(veskParseState *state, int model, veskPoint *points) {
  if (state->error || !points) return nullptr;
  int n = count_points(points);
  veskLinestring *line = quorvex::allocLinestringIn(model, n);
  if (!vesk_registry_add(state, VB_CODE_LINESTRING, line)) return nullptr;
  drain_points(state, points, line->Coords, model);
  return line;
}

veskRing *vesk_vb_ring(veskParseState *state, int model, veskPoint *points) {
  if (state->error || !points) return nullptr;
  int n = count_points(points);
  veskRing *ring = quorvex::allocRingIn(model, n);
  if (!vesk_registry_add(state, VB_CODE_RING, ring)) return nullptr;
  drain_points(state, points, ring->Coords, model);
  return ring;
}

// The first ring becomes the exterior and the rest interiors, in chain order. The first is only
// read by veskCreatePolygon and is freed here, while the others are handed over to the polygon.
veskPolygon *vesk_vb_polygon(veskParseState *state, veskRing *rings) {
  if (state->error || !rings) return nullptr;
  veskPolygon *polygon = veskCreatePolygon(rings);
  if (!vesk_registry_add(state, VB_CODE_POLYGON, polygon)) return nullptr;
  veskRing *ring = rings;
  // Has to be read before the first ring is freed.
  veskRing *next = ring->Next;
  vesk_registry_forget(state, ring);
  veskFreeRing(ring);
  for (ring = next; ring; ring = next) {
    next = ring->Next;
    ring->Next = nullptr;
    // Forgotten before it is attached; otherwise the registry would still free a ring that the
    // polygon now holds.
    vesk_registry_forget(state, ring);
    veskAddRingToPolyg(polygon, ring);
  }
  return polygon;
}

veskGeomColl *vesk_vb_point_coll(veskParseState *state, int model, veskPoint *point) {
  if (state->error || !point) return nullptr;
  static const int declared[] = {VESK_POINT, VESK_POINT + VESK_CLASS_Z, VESK_POINT + VESK_CLASS_M,
                                 VESK_POINT + VESK_CLASS_ZM};
  // The mask keeps the index within the four entries; index 1, for instance, declares VESK_POINT +
  // VESK_CLASS_Z. The other builders declare their plain type whatever the model.
  veskGeomColl *g = new_coll(state, model, declared[model & 3]);
  if (!g) return nullptr;
  veskPoint *own = owned_copy(state, point);
  if (!own) return nullptr;
  // From here the copy belongs to g, which is itself registered, so a later failure still frees it
  // exactly once.
  vesk_registry_forget(state, own);
  append_point(g, own);
  return g;
}

veskGeomColl *vesk_vb_line_coll(veskParseState *state, int model, veskLinestring *line) {
  if (state->error || !line) return nullptr;
  veskGeomColl *g = new_coll(state, model, VESK_LINESTRING);
  if (!g) return nullptr;
  vesk_registry_forget(state, line);
  append_line(g, line);
  return g;
}

veskGeomColl *vesk_vb_polygon_coll(veskParseState *state, int model, veskPolygon *polygon) {
  if (state->error || !polygon) return nullptr;
  veskGeomColl *g = new_coll(state, model, VESK_POLYGON);
  if (!g) return nullptr;
  vesk_registry_forget(state, polygon);
  append_polygon(g, polygon);
  return g;
}

// Each vertex is copied, because the chain lies in blocks that are gone once the parse ends. If a
// copy fails, g stays registered with the points it already has.
veskGeomColl *vesk_vb_multipoint(veskParseState *state, int model, veskPoint *points) {
  if (state->error || !points) return nullptr;
  veskGeomColl *g = new_coll(state, model, VESK_MULTIPOINT);
  if (!g) return nullptr;
  for (; points; points = points->Next) {
    veskPoint *own = owned_copy(state, points);
    if (!own) return nullptr;
    vesk_registry_forget(state, own);
    append_point(g, own);
  }
  return g;
}

veskGeomColl *vesk_vb_multiline(veskParseState *state, int model, veskLinestring *lines) {
  if (state->error || !lines) return nullptr;
  veskGeomColl *g = new_coll(state, model, VESK_MULTILINESTRING);
  if (!g) return nullptr;
  while (lines) {
    // Saved first because append_line clears Next.
    veskLinestring *next = lines->Next;
    vesk_registry_forget(state, lines);
    append_line(g, lines);
    lines = next;
  }
  return g;
}

veskGeomColl *vesk_vb_multipolygon(veskParseState *state, int model, veskPolygon *polygons) {
  if (state->error || !polygons) return nullptr;
  veskGeomColl *g = new_coll(state, model, VESK_MULTIPOLYGON);
  if (!g) return nullptr;
  while (polygons) {
    veskPolygon *next = polygons->Next;
    vesk_registry_forget(state, polygons);
    append_polygon(g, polygons);
    polygons = next;
  }
  return g;
}

// Flattens the members into one collection with separate lists of points, lines and polygons.
// Order is kept within each list but not between them: POINT, LINESTRING, POINT gives two points
// and one line. The elements are moved, not copied.
veskGeomColl *vesk_vb_collection(veskParseState *state, int model, veskGeomColl *members) {
  if (state->error || !members) return nullptr;
  veskGeomColl *g = new_coll(state, VESK_XY, VESK_GEOMETRYCOLLECTION);
  if (!g) return nullptr;
  g->DimensionModel = model;
  while (members) {
    veskGeomColl *next = members->Next;
    for (veskPoint *p = members->FirstPoint; p;) {
      veskPoint *n = p->Next;
      append_point(g, p);
      p = n;
    }
    for (veskLinestring *l = members->FirstLinestring; l;) {
      veskLinestring *n = l->Next;
      append_line(g, l);
      l = n;
    }
    for (veskPolygon *q = members->FirstPolygon; q;) {
      veskPolygon *n = q->Next;
      append_polygon(g, q);
      q = n;
    }
    // The lists now belong to g; without clearing them, veskFreeGeomColl below would free the
    // moved elements too.
    members->FirstPoint = members->LastPoint = nullptr;
    members->FirstLinestring = members->LastLinestring = nullptr;
    members->FirstPolygon = members->LastPolygon = nullptr;
    members->Next = nullptr;
    vesk_registry_forget(state, members);
    veskFreeGeomColl(members);
    members = next;
  }
  return g;
}

veskGeomColl *vesk_vb_with_srid(veskGeomColl *geom, int srid) {
  if (geom) geom->Srid = srid;
  return geom;
}

// A null geometry leaves the stored result as it was; vesk_vb_finish then fails if none was
// stored.
void vesk_vb_result(veskParseState *state, veskGeomColl *geom) {
  if (geom) state->result = geom;
}

veskGeomColl *vesk_vb_finish(veskParseState *state) {
  // Can go first because lines, rings and kept points hold copies of their coordinates.
  release_points(state);
  auto *result = static_cast<veskGeomColl *>(state->result);
  if (state->error || !result) {
    // Everything still registered, the result included, is freed once here.
    vesk_registry_clean(state, 1);
    return nullptr;
  }
  // Taken out of the registry so that the cleaning on the next line frees the leftovers but not
  // the result.
  vesk_registry_forget(state, result);
  vesk_registry_clean(state, 1);
  int count = 0;
  for (const veskPoint *p = result->FirstPoint; p; p = p->Next) count++;
  for (const veskLinestring *l = result->FirstLinestring; l; l = l->Next, count++)
    if (l->Points < 2) goto fail;
  for (const veskPolygon *q = result->FirstPolygon; q; q = q->Next, count++) {
    // Four is the least for a closed ring: a triangle plus its repeated first vertex. Only the
    // number is checked, not that the ring closes.
    if (!q->Exterior || q->Exterior->Points < 4) goto fail;
    for (int i = 0; i < q->NumInteriors; i++)
      if (q->Interiors[i].Points < 4) goto fail;
  }
  // A collection without a single element counts as a failed parse.
  if (count == 0) goto fail;
  result->Next = nullptr;
  veskMbrGeometry(result);
  return result;
fail:
  // The registry no longer knows the result, so it has to be freed here.
  veskFreeGeomColl(result);
  return nullptr;
}

}  // extern "C"
