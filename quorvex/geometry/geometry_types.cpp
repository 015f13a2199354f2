// Constructors, free functions and vertex access of the geometry records.
//
// Allocation failures are answered with NULL from the constructors (and nothing appended
// by the Add operations that return nothing); the binary readers notice and give up.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/geometry_internal.h"

using quorvex::doublesPerVertex;
using quorvex::normalizedModel;
using quorvex::setEmptyRectangle;

namespace {

// Every record is a heap block of its own and a parsed geometry holds several: the layouts
// leave no padding a field could fill (on LP64: 104, 72, 72, 56, 56 bytes).
static_assert(sizeof(void *) != 8 || sizeof(veskGeomColl) == 104, "collection layout");
// The byte counts hold for 8-byte pointers, so the first half of the condition switches the check
// off on other platforms.
static_assert(sizeof(void *) != 8 || sizeof(veskPolygon) == 72, "polygon layout");
static_assert(sizeof(void *) != 8 || sizeof(veskRing) == 72, "ring layout");
static_assert(sizeof(void *) != 8 || sizeof(veskLinestring) == 56, "linestring layout");
static_assert(sizeof(void *) != 8 || sizeof(veskPoint) == 56, "point layout");

// A coordinate array of vert vertices; NULL for none. *ok is false when memory ran out or
// the count is unusable.
double *allocCoords(int vert, int model, bool *ok) {
  *ok = true;
  // A negative count is an error, not an empty array, so it is reported through *ok.
  if (vert < 0) {
    *ok = false;
    return nullptr;
  }
  // Zero vertices is a success with a NULL array. Callers therefore have to test *ok, because the
  // pointer alone cannot tell an empty line from a failed allocation.
  if (vert == 0) return nullptr;
  // Both factors are widened before multiplying, as the product could exceed int. For 10 XYZM
  // vertices it is 10 * 4 = 40 doubles, 320 bytes. The array is left uninitialised.
  size_t n = static_cast<size_t>(vert) * static_cast<size_t>(doublesPerVertex(model));
  auto *coords = static_cast<double *>(std::malloc(n * sizeof(double)));
  if (coords == nullptr) *ok = false;
  return coords;
}

// malloc leaves the record unset, so every field is assigned here. Ordinates the model lacks are
// passed in as 0.0 by the callers, and DimensionModel tells which ones count.
veskPoint *allocPoint(double x, double y, double z, double m, int model) {
  auto *p = static_cast<veskPoint *>(std::malloc(sizeof(veskPoint)));
  if (p == nullptr) return nullptr;
  p->X = x;
  p->Y = y;
  p->Z = z;
  p->M = m;
  p->DimensionModel = model;
  p->Next = nullptr;
  p->Prev = nullptr;
  return p;
}

// The fields a linestring and a ring share: vert vertices in model, an empty rectangle, no next.
template <typename Line>
Line *allocLineRecord(int vert, int model) {
  // The coordinates are allocated first, and vert and model are stored as given. The vertices
  // still hold indeterminate values on return, so the caller must set them all before reading any.
  bool ok;
  double *coords = allocCoords(vert, model, &ok);
  if (!ok) return nullptr;
  auto *l = static_cast<Line *>(std::malloc(sizeof(Line)));
  if (l == nullptr) {
    // No record exists yet to own the array, so it is released here; for vert 0 this is
    // free(NULL), which does nothing.
    std::free(coords);
    return nullptr;
  }
  l->Points = vert;
  l->Coords = coords;
  setEmptyRectangle(l);
  l->DimensionModel = model;
  l->Next = nullptr;
  return l;
}

veskLinestring *allocLinestring(int vert, int model) { return allocLineRecord<veskLinestring>(vert, model); }

veskRing *allocRing(int vert, int model) {
  veskRing *r = allocLineRecord<veskRing>(vert, model);
  if (r == nullptr) return nullptr;
  // The direction is not computed, since the vertices have not been filled in yet; 0 is just the
  // starting value.
  r->Clockwise = 0;
  r->Link = nullptr;
  return r;
}

// A polygon record around an existing exterior ring, with `interiors` empty slots.
veskPolygon *wrapPolygon(veskRing *exterior, int interiors, int model) {
  // On each NULL return the exterior ring still belongs to the caller, which must free it. On
  // success the polygon owns it.
  if (interiors < 0) return nullptr;
  veskRing *slots = nullptr;
  if (interiors > 0) {
    // Zeroed slots: Points 0, Coords/Next/Link NULL, so unfilled slots free harmlessly.
    slots = static_cast<veskRing *>(std::calloc(static_cast<size_t>(interiors), sizeof(veskRing)));
    if (slots == nullptr) return nullptr;
  }
  auto *p = static_cast<veskPolygon *>(std::malloc(sizeof(veskPolygon)));
  if (p == nullptr) {
    std::free(slots);
    return nullptr;
  }
  p->Exterior = exterior;
  p->NumInteriors = interiors;
  p->Interiors = slots;
  p->NextInterior = 0;
  setEmptyRectangle(p);
  p->DimensionModel = model;
  p->Next = nullptr;
  return p;
}

veskPolygon *allocPolygon(int vert, int interiors, int model) {
  // Tested before the ring is built, so a bad count costs no allocation.
  if (interiors < 0) return nullptr;
  veskRing *exterior = allocRing(vert, model);
  if (exterior == nullptr) return nullptr;
  veskPolygon *p = wrapPolygon(exterior, interiors, model);
  // wrapPolygon does not take the ring over when it fails, so it is freed here.
  if (p == nullptr) veskFreeRing(exterior);
  return p;
}

veskGeomColl *allocGeomColl(int model) {
  // The zeroed block gives NULL first and last pointers for the three element lists, which
  // appendToList needs to recognise an empty list.
  auto *g = static_cast<veskGeomColl *>(std::calloc(1, sizeof(veskGeomColl)));
  if (g == nullptr) return nullptr;
  g->Srid = 0;
  setEmptyRectangle(g);
  g->DimensionModel = model;
  g->DeclaredType = 0;
  g->Next = nullptr;
  return g;
}

// Appends in constant time through the last pointer. From an empty list, adding A sets first and
// last to A; adding B then sets A->Next to B and last to B. The element's own Next is not touched,
// so it has to be NULL already or the list will not end there.
template <typename T>
void appendToList(T **first, T **last, T *element) {
  if (*first == nullptr) *first = element;
  if (*last != nullptr) (*last)->Next = element;
  *last = element;
}

// A NULL point stands for a failed allocation and leaves the list as it was.
void appendPoint(veskGeomColl *g, veskPoint *p) {
  if (p != nullptr) appendToList(&g->FirstPoint, &g->LastPoint, p);
}

// Shared by linestrings and rings. Output pointers may be NULL when an ordinate is not wanted. The
// others are zeroed before any check, so a rejected call returns 0 with zeros in them instead of
// stale values.
template <typename Line>
int getVertex(const Line *line, int v, double *x, double *y, double *z, double *m) {
  double *outs[4] = {x, y, z, m};
  for (double *o : outs)
    if (o != nullptr) *o = 0.0;
  if (line == nullptr || v < 0 || v >= line->Points || line->Coords == nullptr) return 0;
  int model = line->DimensionModel;
  // The model decides how many doubles lie between vertices, so an unknown one would make the
  // offset into Coords meaningless.
  if (model < VESK_XY || model > VESK_XYZM) return 0;
  quorvex::Vertex vx = quorvex::readVertex(line->Coords, v, model);
  if (x != nullptr) *x = vx.x;
  if (y != nullptr) *y = vx.y;
  if (z != nullptr) *z = vx.z;
  if (m != nullptr) *m = vx.m;
  return 1;
}

// Applies the same checks as getVertex and returns 0 without writing when one fails. Valid indexes
// run from 0 to Points - 1. The line's model governs what is stored: an XY line has room for just
// two doubles per vertex.
template <typename Line>
int setVertex(Line *line, int v, double x, double y, double z, double m) {
  if (line == nullptr || v < 0 || v >= line->Points || line->Coords == nullptr) return 0;
  int model = line->DimensionModel;
  if (model < VESK_XY || model > VESK_XYZM) return 0;
  quorvex::writeVertex(line->Coords, v, model, quorvex::Vertex{x, y, z, m});
  return 1;
}

// Copies the vertices of src into dst (both of `count` vertices) by the conversion rule.
void convertCoords(double *dst, int dst_model, const double *src, int src_model, int count) {
  // Going through a Vertex lets the two arrays have different strides. With count 0 neither
  // pointer is used, so both may be NULL.
  for (int i = 0; i < count; i++) quorvex::writeVertex(dst, i, dst_model, quorvex::readVertex(src, i, src_model));
}

// Grows the Interiors block by one record (new block, copy, free) and returns the new slot.
veskRing *growInteriors(veskPolygon *polygon) {
  // A missing block counts as zero rings whatever NumInteriors says, so nothing is copied from
  // NULL.
  int count = polygon->Interiors == nullptr ? 0 : polygon->NumInteriors;
  if (count < 0) count = 0;
  // One more ring would overflow the int count.
  if (count == std::numeric_limits<int>::max()) return nullptr;
  auto *block = static_cast<veskRing *>(std::calloc(static_cast<size_t>(count) + 1, sizeof(veskRing)));
  if (block == nullptr) return nullptr;
  // The copy is shallow: the Coords arrays now belong to the new block, which is why just the old
  // block is freed below. Pointers to slots obtained earlier dangle after this. With 2 rings the
  // new block has 3 slots, 0 and 1 are copied, and the zeroed slot 2 is returned.
  if (count > 0) std::memcpy(block, polygon->Interiors, static_cast<size_t>(count) * sizeof(veskRing));
  std::free(polygon->Interiors);
  polygon->Interiors = block;
  polygon->NumInteriors = count + 1;
  return &block[count];
}

}  // namespace

extern "C" {

veskPoint *veskAllocPoint(double x, double y) { return allocPoint(x, y, 0.0, 0.0, VESK_XY); }
veskPoint *veskAllocPointXYZ(double x, double y, double z) { return allocPoint(x, y, z, 0.0, VESK_XYZ); }
veskPoint *veskAllocPointXYM(double x, double y, double m) { return allocPoint(x, y, 0.0, m, VESK_XYM); }
veskPoint *veskAllocPointXYZM(double x, double y, double z, double m) { return allocPoint(x, y, z, m, VESK_XYZM); }
// Does not unlink the point, so one that is still in a collection must be left to
// veskFreeGeomColl.
void veskFreePoint(veskPoint *point) { std::free(point); }

veskLinestring *veskAllocLinestring(int vert) { return allocLinestring(vert, VESK_XY); }
veskLinestring *veskAllocLinestringXYZ(int vert) { return allocLinestring(vert, VESK_XYZ); }
veskLinestring *veskAllocLinestringXYM(int vert) { return allocLinestring(vert, VESK_XYM); }
veskLinestring *veskAllocLinestringXYZM(int vert) { return allocLinestring(vert, VESK_XYZM); }

// Frees this line alone and does not follow Next.
void veskFreeLinestring(veskLinestring *line) {
  if (line == nullptr) return;
  std::free(line->Coords);
  std::free(line);
}

int veskLineGetPoint(const veskLinestring *line, int v, double *x, double *y, double *z, double *m) {
  return getVertex(line, v, x, y, z, m);
}
int veskLineSetPoint(veskLinestring *line, int v, double x, double y, double z, double m) {
  return setVertex(line, v, x, y, z, m);
}

veskRing *veskAllocRing(int vert) { return allocRing(vert, VESK_XY); }
veskRing *veskAllocRingXYZ(int vert) { return allocRing(vert, VESK_XYZ); }
veskRing *veskAllocRingXYM(int vert) { return allocRing(vert, VESK_XYM); }
veskRing *veskAllocRingXYZM(int vert) { return allocRing(vert, VESK_XYZM); }

// Expects a ring with a heap block of its own. An interior ring is a slot inside the polygon's
// block and must not be passed here.
void veskFreeRing(veskRing *ring) {
  if (ring == nullptr) return;
  std::free(ring->Coords);
  std::free(ring);
}

int veskRingGetPoint(const veskRing *ring, int v, double *x, double *y, double *z, double *m) {
  return getVertex(ring, v, x, y, z, m);
}
int veskRingSetPoint(veskRing *ring, int v, double x, double y, double z, double m) {
  return setVertex(ring, v, x, y, z, m);
}

veskPolygon *veskAllocPolygon(int vert, int interiors) { return allocPolygon(vert, interiors, VESK_XY); }
veskPolygon *veskAllocPolygonXYZ(int vert, int interiors) { return allocPolygon(vert, interiors, VESK_XYZ); }
veskPolygon *veskAllocPolygonXYM(int vert, int interiors) { return allocPolygon(vert, interiors, VESK_XYM); }
veskPolygon *veskAllocPolygonXYZM(int vert, int interiors) { return allocPolygon(vert, interiors, VESK_XYZM); }

// Makes a deep copy, so the ring stays with the caller. The polygon takes the ring's model, which
// makes both vertex layouts equal and lets a plain memcpy do.
veskPolygon *veskCreatePolygon(const veskRing *ring) {
  int count = quorvex::usableVertices(ring);
  int model = ring->DimensionModel;
  veskPolygon *p = allocPolygon(count, 0, model);
  if (p == nullptr) return nullptr;
  // With no usable vertices the new Coords is NULL, and memcpy must not be given that.
  if (count > 0)
    std::memcpy(p->Exterior->Coords, ring->Coords,
                static_cast<size_t>(count) * doublesPerVertex(model) * sizeof(double));
  return p;
}

void veskFreePolygon(veskPolygon *polygon) {
  if (polygon == nullptr) return;
  veskFreeRing(polygon->Exterior);
  if (polygon->Interiors != nullptr) {
    // The interior rings share one block, so their arrays are freed one by one and the records
    // together afterwards.
    for (int i = 0; i < polygon->NumInteriors; i++) std::free(polygon->Interiors[i].Coords);
    std::free(polygon->Interiors);
  }
  std::free(polygon);
}

veskRing *veskAddInteriorRing(veskPolygon *polygon, int i, int vert) {
  // The slot index comes from the caller's count of rings: refuse one outside the block.
  if (polygon == nullptr || polygon->Interiors == nullptr || i < 0 || i >= polygon->NumInteriors) return nullptr;
  int model = polygon->DimensionModel;
  bool ok;
  // Allocated before the old array is released, so a failure leaves the slot as it was. A vert of
  // 0 succeeds and gives a slot with NULL Coords.
  double *coords = allocCoords(vert, model, &ok);
  if (!ok) return nullptr;
  veskRing *slot = &polygon->Interiors[i];
  std::free(slot->Coords);  // a slot filled twice does not leak its first array
  slot->Points = vert;
  slot->DimensionModel = model;
  slot->Coords = coords;
  return slot;
}

void veskInsertInteriorRing(veskPolygon *polygon, const veskRing *ring) {
  int count = quorvex::usableVertices(ring);
  int model = polygon->DimensionModel;
  bool ok;
  // The array is obtained before the block grows. Were it the other way round, running out of
  // memory here would leave an extra empty ring in the polygon. The caller keeps its ring, whose
  // vertices are converted to the polygon's model.
  double *coords = allocCoords(count, model, &ok);
  if (!ok) return;
  veskRing *slot = growInteriors(polygon);
  if (slot == nullptr) {
    std::free(coords);
    return;
  }
  slot->Points = count;
  slot->DimensionModel = model;
  slot->Coords = coords;
  convertCoords(coords, model, ring->Coords, ring->DimensionModel, count);
}

void veskAddRingToPolyg(veskPolygon *polygon, veskRing *ring) {
  if (polygon->Interiors == nullptr) {
    // The ring's own block becomes the one-slot Interiors block.
    polygon->Interiors = ring;
    // Set outright, not incremented, because without a block there are no earlier rings. The ring
    // must be a separate heap block, since veskFreePolygon later passes it to free as Interiors.
    polygon->NumInteriors = 1;
    return;
  }
  veskRing *slot = growInteriors(polygon);
  if (slot == nullptr) {
    veskFreeRing(ring);  // taken over either way: never leak the caller's ring
    return;
  }
  *slot = *ring;
  // The struct copy moved the Coords pointer into the slot, so just the emptied record is freed.
  // The caller's ring pointer is invalid from here on.
  std::free(ring);
}

veskGeomColl *veskAllocGeomColl(void) { return allocGeomColl(VESK_XY); }
veskGeomColl *veskAllocGeomCollXYZ(void) { return allocGeomColl(VESK_XYZ); }
veskGeomColl *veskAllocGeomCollXYM(void) { return allocGeomColl(VESK_XYM); }
veskGeomColl *veskAllocGeomCollXYZM(void) { return allocGeomColl(VESK_XYZM); }

void veskFreeGeomColl(veskGeomColl *geom) {
  if (geom == nullptr) return;
  for (veskPoint *p = geom->FirstPoint; p != nullptr;) {
    // Next is read before the element holding it is freed.
    veskPoint *next = p->Next;
    veskFreePoint(p);
    p = next;
  }
  for (veskLinestring *l = geom->FirstLinestring; l != nullptr;) {
    veskLinestring *next = l->Next;
    veskFreeLinestring(l);
    l = next;
  }
  for (veskPolygon *g = geom->FirstPolygon; g != nullptr;) {
    veskPolygon *next = g->Next;
    veskFreePolygon(g);
    g = next;
  }
  std::free(geom);
}

// The point's model comes from the function called, not from the collection's DimensionModel.
void veskAddPointToGeomColl(veskGeomColl *geom, double x, double y) { appendPoint(geom, veskAllocPoint(x, y)); }
void veskAddPointToGeomCollXYZ(veskGeomColl *geom, double x, double y, double z) {
  appendPoint(geom, veskAllocPointXYZ(x, y, z));
}
void veskAddPointToGeomCollXYM(veskGeomColl *geom, double x, double y, double m) {
  appendPoint(geom, veskAllocPointXYM(x, y, m));
}
void veskAddPointToGeomCollXYZM(veskGeomColl *geom, double x, double y, double z, double m) {
  appendPoint(geom, veskAllocPointXYZM(x, y, z, m));
}

// The new line takes the collection's model and is owned by the collection; the returned pointer
// is for filling in its vertices.
veskLinestring *veskAddLinestringToGeomColl(veskGeomColl *geom, int vert) {
  veskLinestring *l = allocLinestring(vert, geom->DimensionModel);
  if (l != nullptr) appendToList(&geom->FirstLinestring, &geom->LastLinestring, l);
  return l;
}

// The line is linked in, not copied, so the collection frees it from now on.
void veskInsertLinestringInGeomColl(veskGeomColl *geom, veskLinestring *line) {
  appendToList(&geom->FirstLinestring, &geom->LastLinestring, line);
}

veskPolygon *veskAddPolygonToGeomColl(veskGeomColl *geom, int vert, int interiors) {
  veskPolygon *p = allocPolygon(vert, interiors, geom->DimensionModel);
  if (p != nullptr) appendToList(&geom->FirstPolygon, &geom->LastPolygon, p);
  return p;
}

// The ring is taken over whether or not the call succeeds. The polygon follows the ring's model,
// not the collection's.
veskPolygon *veskInsertPolygonInGeomColl(veskGeomColl *geom, veskRing *ring) {
  veskPolygon *p = wrapPolygon(ring, 0, ring->DimensionModel);
  if (p == nullptr) {
    veskFreeRing(ring);
    return nullptr;
  }
  appendToList(&geom->FirstPolygon, &geom->LastPolygon, p);
  return p;
}

}  // extern "C"

long long quorvex::math_llabs(long long value) {
  // Negate in unsigned arithmetic: the most negative value maps onto itself without overflow.
  if (value >= 0) return value;
  // For -5 the cast gives 2^64 - 5, and subtracting that from 0 wraps round to 5.
  return static_cast<long long>(0ULL - static_cast<unsigned long long>(value));
}

// Halves go up, towards positive infinity: 2.5 has floor 2 and a difference of 0.5, giving 3,
// while -2.5 has floor -3 and gives -2, where std::round would give -3. NaN and infinities fail
// the comparison and come back unchanged from the addition.
double quorvex::math_round(double value) {
  double f = std::floor(value);
  if (std::fabs(value - f) < 0.5) return f;
  return f + 1.0;
}
