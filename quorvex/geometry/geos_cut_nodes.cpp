// Linestrings cut into pieces at the vertices that coincide exactly with node points. Works
// on the geometry model alone; a closed linestring through a node is first rotated in place
// so that it starts there.
#include <cstddef>
#include <new>
#include <vector>

#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex {
namespace {

// X and Y always, Z when the line has Z; M never.
bool vertexMatchesNode(const veskLinestring *line, int i, const veskPoint *node) {
  const Vertex v = readVertex(line->Coords, i, line->DimensionModel);
  if (v.x != node->X || v.y != node->Y) return false;
  return !modelHasZ(line->DimensionModel) || v.z == node->Z;
}

bool matchesAnyNode(const veskLinestring *line, int i, const veskPoint *nodes) {
  for (const veskPoint *n = nodes; n != nullptr; n = n->Next)
    if (vertexMatchesNode(line, i, n)) return true;
  return false;
}

}  // namespace

// Makes a closed linestring start (and end) at the first vertex matching node: the old
// first vertex, which repeated the last, is dropped.
void rotateClosedLine(veskLinestring *line, const veskPoint *node) {
  const int n = line->Points;
  int r = -1;
  for (int i = 0; i < n && r < 0; i++)
    if (vertexMatchesNode(line, i, node)) r = i;
  if (r <= 0) return;
  std::vector<Vertex> order;
  order.reserve(static_cast<size_t>(n));
  for (int i = r; i < n; i++) order.push_back(readVertex(line->Coords, i, line->DimensionModel));
  for (int i = 1; i <= r; i++) order.push_back(readVertex(line->Coords, i, line->DimensionModel));
  for (int i = 0; i < n; i++) writeVertex(line->Coords, i, line->DimensionModel, order[static_cast<size_t>(i)]);
}

// Adds a copy of vertices first .. last of line as a new linestring of out.
void addLinePieceToGeomColl(veskGeomColl *out, const veskLinestring *line, int first, int last) {
  veskLinestring *piece = veskAddLinestringToGeomColl(out, last - first + 1);
  if (piece == nullptr) return;
  for (int i = first; i <= last; i++)
    writeVertex(piece->Coords, i - first, piece->DimensionModel, readVertex(line->Coords, i, line->DimensionModel));
}

void cutLineAtNodes(veskLinestring *line, const veskPoint *nodes, veskGeomColl *out) {
  const int n = usableVertices(line);
  if (n == 0) return;
  const bool closed = veskIsClosed(line) != 0;
  // The node matched last in a scan of the vertices decides the rotation.
  const veskPoint *rotation = nullptr;
  for (int i = 0; i < n; i++)
    for (const veskPoint *p = nodes; p != nullptr; p = p->Next)
      if (vertexMatchesNode(line, i, p)) rotation = p;
  if (closed && rotation != nullptr) rotateClosedLine(line, rotation);
  int start = 0;
  for (int i = 1; i <= n - 2; i++) {
    if (!matchesAnyNode(line, i, nodes)) continue;
    addLinePieceToGeomColl(out, line, start, i);
    start = i;
  }
  addLinePieceToGeomColl(out, line, start, n - 1);
}

}  // namespace quorvex

extern "C" veskGeomColl *veskLinesCutAtNodes(veskGeomColl *lines, const veskGeomColl *nodes) {
  if (lines == nullptr || nodes == nullptr) return nullptr;
  if (lines->DimensionModel != nodes->DimensionModel) return nullptr;
  const quorvex::ElementCounts cl = quorvex::countElements(lines);
  const quorvex::ElementCounts cn = quorvex::countElements(nodes);
  if (cl.lines == 0 || cl.points > 0 || cl.polygons > 0) return nullptr;
  if (cn.points == 0 || cn.lines > 0 || cn.polygons > 0) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(lines->DimensionModel);
  if (out == nullptr) return nullptr;
  try {
    for (veskLinestring *l = lines->FirstLinestring; l != nullptr; l = l->Next)
      quorvex::cutLineAtNodes(l, nodes->FirstPoint, out);
  } catch (const std::bad_alloc &) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  if (out->FirstLinestring == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  out->Srid = lines->Srid;
  return out;
}
