// New geometries out of the parts of another: polygon rings as lines, every segment as a
// two-vertex line, every vertex as a point, and one kind of element alone.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geometry_ops_internal.h"

using quorvex::appendLineCopy;
using quorvex::appendPoint;
using quorvex::appendPolygonCopy;
using quorvex::holeCount;
using quorvex::usableVertices;
using quorvex::Vertex;

namespace {

// Starts a result in the source's dimension model and Srid. The declared type is not carried over;
// functions that need a particular one set it themselves.
veskGeomColl *newLike(const veskGeomColl *geom) {
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out != nullptr) out->Srid = geom->Srid;
  return out;
}

// Frees the partial result, elements included, so that a failed copy never reaches the caller as a
// shortened geometry.
veskGeomColl *failed(veskGeomColl *out) {
  veskFreeGeomColl(out);
  return nullptr;
}

Vertex pointValues(const veskPoint *p) { return quorvex::pointVertex(*p); }

// Calls f on the exterior and then each interior ring of every polygon.
template <typename F>
bool eachRing(const veskGeomColl *geom, F f) {
  // Stops at the first false from f and passes it on, which is how a failed allocation ends the
  // walk. A polygon without an exterior still has its interiors visited.
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    if (p->Exterior != nullptr && !f(p->Exterior)) return false;
    for (int i = 0; i < holeCount(p); i++) {
      if (!f(&p->Interiors[i])) return false;
    }
  }
  return true;
}

// Vertices differ in X or Y, or in Z / M as the collection's model has them.
bool differ(const Vertex &a, const Vertex &b, int model) {
  // The != tests make a NaN differ from everything, itself included.
  if (a.x != b.x || a.y != b.y) return true;
  if (quorvex::modelHasZ(model) && a.z != b.z) return true;
  if (quorvex::modelHasM(model) && a.m != b.m) return true;
  return false;
}

// Works for linestrings and rings alike. Vertices A A B C give the lines A-B and B-C: the repeated
// A would make a segment of no length and is skipped. Fewer than two vertices add nothing.
template <typename Line>
bool addSegments(veskGeomColl *out, const Line *src) {
  int n = usableVertices(src);
  for (int i = 1; i < n; i++) {
    Vertex a = quorvex::elementVertex(src, i - 1), b = quorvex::elementVertex(src, i);
    // The model compared is that of the output. In XYZ, two vertices at the same X and Y with Z 0
    // and 5 still make a segment; in XY they do not.
    if (!differ(a, b, out->DimensionModel)) continue;
    veskLinestring *l = veskAddLinestringToGeomColl(out, 2);
    if (l == nullptr) return false;
    // Both ends are written in the new line's own model, since that model fixes the layout of its
    // Coords.
    quorvex::writeVertex(l->Coords, 0, l->DimensionModel, a);
    quorvex::writeVertex(l->Coords, 1, l->DimensionModel, b);
  }
  return true;
}

// Repeated vertices are kept, so a closed square ring of five vertices gives five points, the
// first and last alike.
template <typename Line>
bool addVertexPoints(veskGeomColl *out, const Line *src) {
  int n = usableVertices(src);
  for (int i = 0; i < n; i++) {
    if (!appendPoint(out, quorvex::elementVertex(src, i))) return false;
  }
  return true;
}

bool copyPoints(veskGeomColl *out, const veskGeomColl *geom) {
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
    if (!appendPoint(out, pointValues(p))) return false;
  }
  return true;
}

// The overloads walk a list to its end; a null head counts 0. The extract functions use the count
// to refuse an empty list and to choose between the single and the multi type.
int countOf(const veskPoint *p) {
  int n = 0;
  for (; p != nullptr; p = p->Next) n++;
  return n;
}
int countOf(const veskLinestring *l) {
  int n = 0;
  for (; l != nullptr; l = l->Next) n++;
  return n;
}
int countOf(const veskPolygon *p) {
  int n = 0;
  for (; p != nullptr; p = p->Next) n++;
  return n;
}

}  // namespace

extern "C" {

// Accepts collections that hold polygons and nothing else; a point or linestring beside them gives
// null.
veskGeomColl *veskLinearize(const veskGeomColl *geom, int force_multi) {
  if (geom == nullptr || geom->FirstPoint != nullptr || geom->FirstLinestring != nullptr) return nullptr;
  if (geom->FirstPolygon == nullptr) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  if (force_multi) out->DeclaredType = VESK_MULTILINESTRING;
  // Lines come out in ring order: a polygon's exterior, its interiors, then the next polygon.
  if (!eachRing(geom, [out](const veskRing *r) { return appendLineCopy(out, r); })) return failed(out);
  // Polygons that yielded no line at all give null, not an empty collection.
  if (out->FirstLinestring == nullptr) return failed(out);
  return out;
}

// Points are copied as they are, and linestrings and rings are cut into segments. An input with no
// elements gives an empty collection, where veskLinearize gives null.
veskGeomColl *veskDissolveSegments(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  if (!copyPoints(out, geom)) return failed(out);
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    if (!addSegments(out, l)) return failed(out);
  }
  if (!eachRing(geom, [out](const veskRing *r) { return addSegments(out, r); })) return failed(out);
  return out;
}

// Output order is the points first, then linestring vertices, then ring vertices, each group in
// list order.
veskGeomColl *veskDissolvePoints(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  if (!copyPoints(out, geom)) return failed(out);
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    if (!addVertexPoints(out, l)) return failed(out);
  }
  if (!eachRing(geom, [out](const veskRing *r) { return addVertexPoints(out, r); })) return failed(out);
  return out;
}

veskGeomColl *veskExtractPointsFromGeomColl(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  // Counting before allocating means a collection without points returns null with nothing to
  // clean up.
  int n = countOf(geom->FirstPoint);
  if (n == 0) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  out->DeclaredType = n == 1 ? VESK_POINT : VESK_MULTIPOINT;
  if (!copyPoints(out, geom)) return failed(out);
  return out;
}

// Linestrings are copied, so the source keeps its own. One line is declared VESK_LINESTRING, two
// or more VESK_MULTILINESTRING.
veskGeomColl *veskExtractLinestringsFromGeomColl(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  int n = countOf(geom->FirstLinestring);
  if (n == 0) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  out->DeclaredType = n == 1 ? VESK_LINESTRING : VESK_MULTILINESTRING;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    if (!appendLineCopy(out, l)) return failed(out);
  }
  return out;
}

// Same scheme for polygons; other elements in the source are ignored, not refused.
veskGeomColl *veskExtractPolygonsFromGeomColl(const veskGeomColl *geom) {
  if (geom == nullptr) return nullptr;
  int n = countOf(geom->FirstPolygon);
  if (n == 0) return nullptr;
  veskGeomColl *out = newLike(geom);
  if (out == nullptr) return nullptr;
  out->DeclaredType = n == 1 ? VESK_POLYGON : VESK_MULTIPOLYGON;
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    if (!appendPolygonCopy(out, p)) return failed(out);
  }
  return out;
}

}  // extern "C"
