// Copies of geometry records: coordinate copies between elements of any two models, deep
// clones (plain, reversed, left-hand rule), clones of one kind of element, and casts of a
// whole collection to another dimension model.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geometry_ops_internal.h"

using quorvex::convertVertices;
using quorvex::holeCount;
using quorvex::ringPoints;
using quorvex::usableVertices;

namespace {

// Modes are compared by equality, so 0 and other unlisted values match neither constant and give a
// plain copy in source order.
constexpr int kReverse = -1;
// Only reverseRing acts on this mode. Linestring copies, and clones of a single line or ring, test
// for kReverse alone and keep their order under -2.
constexpr int kLeftHandRule = -2;

template <typename Line>
void copyCoords(Line *dst, const Line *src, bool reverse) {
  // The arrays are sized by their own Points, so unequal counts leave dst untouched instead of
  // being cut to fit. For a reversed copy dst and src must be different elements: vertices are
  // written while others are still to be read, so 1 2 3 reversed onto itself would end as 3 2 3.
  if (dst == nullptr || src == nullptr || dst->Points != src->Points) return;
  convertVertices(dst, src, usableVertices(src), reverse);
}

// Whether a source ring is copied reversed under mode (-2 refreshes its Clockwise flag).
bool reverseRing(veskRing *ring, bool exterior, int mode) {
  // Decided before veskClockwise runs, so a plain reversal leaves the source ring unwritten.
  if (mode == kReverse) return true;
  if (mode != kLeftHandRule) return false;
  // The stored flag may be stale (a freshly copied ring has 0), so it is recomputed from the
  // coordinates before it decides anything.
  veskClockwise(ring);
  // Exterior clockwise, interiors counter-clockwise.
  return exterior ? ring->Clockwise == 0 : ring->Clockwise != 0;
}

// Fills an already made polygon (exterior and interior slots sized from src) from src.
bool fillPolygon(veskPolygon *dst, const veskPolygon *src, int mode) {
  if (src->Exterior != nullptr) {
    // The cast drops const because reverseRing writes the ring's Clockwise flag, but only under
    // kLeftHandRule. Callers that promise a const source must therefore pass another mode, as the
    // clones and casts with mode 0 do.
    bool rev = reverseRing(const_cast<veskRing *>(src->Exterior), true, mode);
    convertVertices(dst->Exterior, src->Exterior, ringPoints(src->Exterior), rev);
  }
  int n = holeCount(src);
  for (int i = 0; i < n; i++) {
    const veskRing *in = &src->Interiors[i];
    // The polygon was made knowing only how many holes it has; each hole gets its own vertex count
    // here, before its coordinates can be written.
    veskRing *slot = veskAddInteriorRing(dst, i, ringPoints(in));
    // Leaves dst partly filled; both callers free what they built when they see false.
    if (slot == nullptr) return false;
    bool rev = reverseRing(const_cast<veskRing *>(in), false, mode);
    convertVertices(slot, in, ringPoints(in), rev);
  }
  return true;
}

// Bit flags: kAll is 1 + 2 + 4, and copyCollection tests each kind with &.
enum Kinds { kPoints = 1, kLines = 2, kPolygons = 4, kAll = 7 };

// The collection copy behind every clone and cast: elements of `kinds`, made in `model`.
veskGeomColl *copyCollection(const veskGeomColl *src, int model, int declared, int kinds, int mode) {
  if (src == nullptr) return nullptr;
  veskGeomColl *dst = quorvex::allocGeomCollIn(model);
  if (dst == nullptr) return nullptr;
  dst->Srid = src->Srid;
  // Passed in rather than taken from src, because a clone of one kind declares a type of its own
  // while full clones and casts keep the source's.
  dst->DeclaredType = declared;
  if (kinds & kPoints) {
    for (const veskPoint *p = src->FirstPoint; p != nullptr; p = p->Next) {
      // The append's outcome is read from the list: if the tail has not moved, no point was added.
      veskPoint *before = dst->LastPoint;
      quorvex::appendPointIn(dst, dst->DimensionModel, quorvex::Vertex{p->X, p->Y, p->Z, p->M});
      if (dst->LastPoint == before) goto fail;
    }
  }
  if (kinds & kLines) {
    for (const veskLinestring *l = src->FirstLinestring; l != nullptr; l = l->Next) {
      if (!quorvex::appendLineCopy(dst, l, mode == kReverse)) goto fail;
    }
  }
  if (kinds & kPolygons) {
    for (const veskPolygon *p = src->FirstPolygon; p != nullptr; p = p->Next) {
      // The new polygon belongs to dst from this call on, so when filling it fails, freeing dst
      // releases it too. A missing exterior asks for 0 vertices.
      veskPolygon *out = veskAddPolygonToGeomColl(dst, ringPoints(p->Exterior), holeCount(p));
      if (out == nullptr || !fillPolygon(out, p, mode)) goto fail;
    }
  }
  return dst;
fail:
  // A half-made copy would pass for the whole geometry: give nothing instead.
  veskFreeGeomColl(dst);
  return nullptr;
}

}  // namespace

extern "C" {

void veskCopyLinestringCoords(veskLinestring *dst, const veskLinestring *src) { copyCoords(dst, src, false); }
void veskCopyLinestringCoordsReverse(veskLinestring *dst, const veskLinestring *src) { copyCoords(dst, src, true); }
void veskCopyRingCoords(veskRing *dst, const veskRing *src) { copyCoords(dst, src, false); }
void veskCopyRingCoordsReverse(veskRing *dst, const veskRing *src) { copyCoords(dst, src, true); }

veskLinestring *veskCloneLinestringSpecial(const veskLinestring *line, int mode) {
  if (line == nullptr) return nullptr;
  int n = usableVertices(line);
  veskLinestring *out = quorvex::allocLinestringIn(line->DimensionModel, n);
  if (out != nullptr) convertVertices(out, line, n, mode == kReverse);
  return out;
}
veskLinestring *veskCloneLinestring(const veskLinestring *line) { return veskCloneLinestringSpecial(line, 0); }

veskRing *veskCloneRingSpecial(const veskRing *ring, int mode) {
  if (ring == nullptr) return nullptr;
  int n = usableVertices(ring);
  veskRing *out = quorvex::allocRingIn(ring->DimensionModel, n);
  if (out != nullptr) convertVertices(out, ring, n, mode == kReverse);
  return out;
}
veskRing *veskCloneRing(const veskRing *ring) { return veskCloneRingSpecial(ring, 0); }

// The source is not const because mode -2 refreshes the Clockwise flags of its rings.
veskPolygon *veskClonePolygonSpecial(veskPolygon *polygon, int mode) {
  if (polygon == nullptr) return nullptr;
  veskPolygon *out =
      quorvex::allocPolygonIn(polygon->DimensionModel, ringPoints(polygon->Exterior), holeCount(polygon));
  if (out == nullptr) return nullptr;
  if (!fillPolygon(out, polygon, mode)) {
    // Here the polygon stands alone, in no collection, so it must be freed directly.
    veskFreePolygon(out);
    return nullptr;
  }
  return out;
}
veskPolygon *veskClonePolygon(const veskPolygon *polygon) {
  // Mode 0 never writes to the source.
  return veskClonePolygonSpecial(const_cast<veskPolygon *>(polygon), 0);
}

veskGeomColl *veskCloneGeomColl(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, geom->DimensionModel, geom->DeclaredType, kAll, 0);
}
veskGeomColl *veskCloneGeomCollSpecial(veskGeomColl *geom, int mode) {
  return geom == nullptr ? nullptr : copyCollection(geom, geom->DimensionModel, geom->DeclaredType, kAll, mode);
}
veskGeomColl *veskCloneGeomCollPoints(const veskGeomColl *geom) {
  // When the source holds no points the result is an empty collection, not NULL; NULL means a NULL
  // source or a failed allocation. The other one-kind clones behave the same way.
  return geom == nullptr ? nullptr : copyCollection(geom, geom->DimensionModel, VESK_MULTIPOINT, kPoints, 0);
}
veskGeomColl *veskCloneGeomCollLinestrings(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, geom->DimensionModel, VESK_MULTILINESTRING, kLines, 0);
}
veskGeomColl *veskCloneGeomCollPolygons(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, geom->DimensionModel, VESK_MULTIPOLYGON, kPolygons, 0);
}

veskGeomColl *veskCastGeomCollToXY(const veskGeomColl *geom) {
  // The target model is given to the new collection, and its elements are made in that model; each
  // line and ring vertex is read by its source element's own model, so elements of mixed models
  // are converted correctly.
  return geom == nullptr ? nullptr : copyCollection(geom, VESK_XY, geom->DeclaredType, kAll, 0);
}
veskGeomColl *veskCastGeomCollToXYZ(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, VESK_XYZ, geom->DeclaredType, kAll, 0);
}
veskGeomColl *veskCastGeomCollToXYM(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, VESK_XYM, geom->DeclaredType, kAll, 0);
}
veskGeomColl *veskCastGeomCollToXYZM(const veskGeomColl *geom) {
  return geom == nullptr ? nullptr : copyCollection(geom, VESK_XYZM, geom->DeclaredType, kAll, 0);
}

}  // extern "C"
