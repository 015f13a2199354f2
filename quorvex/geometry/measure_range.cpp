// The parts of a measured geometry within a range of M, and polygons assembled from
// closed lines.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geometry_ops_internal.h"

using quorvex::usableVertices;

namespace {

// Both ends are inclusive. A NaN measure fails both comparisons and so counts as outside, and when
// lower exceeds upper nothing matches.
bool inRange(double m, double lower, double upper) { return lower <= m && m <= upper; }

// Turns a finished run into a linestring (2+ points) or a point (1) of `out`; frees it.
bool closeRun(veskGeomColl *out, veskDynamicLine *&run, int pointModel) {
  // A null run means none is open, so callers may call this after every out-of-range vertex, even
  // several in a row.
  if (run == nullptr) return true;
  int n = 0;
  for (const veskPoint *p = run->First; p != nullptr; p = p->Next) n++;
  bool ok = true;
  if (n == 1) {
    const veskPoint *p = run->First;
    // Success is judged by whether the tail of the point list moved, so the old tail has to be
    // saved before appending.
    veskPoint *before = out->LastPoint;
    quorvex::appendPointIn(out, pointModel, quorvex::Vertex{p->X, p->Y, p->Z, p->M});
    ok = out->LastPoint != before;
  } else if (n >= 2) {
    veskLinestring *l = veskAddLinestringToGeomColl(out, n);
    if (l == nullptr) {
      ok = false;
    } else {
      int i = 0;
      for (const veskPoint *p = run->First; p != nullptr; p = p->Next, i++)
        veskLineSetPoint(l, i, p->X, p->Y, p->Z, p->M);
    }
  }
  // The run is freed on the failing paths too, and nulling the caller's pointer lets the next
  // in-range vertex start a new run.
  veskFreeDynamicLine(run);
  run = nullptr;
  return ok;
}

// Gathers consecutive in-range vertices into a run and flushes it at each vertex outside. Nothing
// is interpolated at the bounds: with range 4 to 12, measures 0, 5, 10, 20 give one line of the
// vertices 5 and 10, while 5, 20, 6 give two separate points.
bool locateInLine(veskGeomColl *out, const veskLinestring *line, double lower, double upper, int pointModel) {
  bool zm = line->DimensionModel == VESK_XYZM;
  int n = usableVertices(line);
  veskDynamicLine *run = nullptr;
  for (int i = 0; i < n; i++) {
    quorvex::Vertex v = quorvex::elementVertex(line, i);
    if (!inRange(v.m, lower, upper)) {
      if (!closeRun(out, run, pointModel)) return false;
      continue;
    }
    if (run == nullptr && (run = veskAllocDynamicLine()) == nullptr) return false;
    veskPoint *p = zm ? veskAppendPointZMToDynamicLine(run, v.x, v.y, v.z, v.m)
                      : veskAppendPointMToDynamicLine(run, v.x, v.y, v.m);
    // closeRun is not reached on this path, so the partial run has to be freed here; `out` stays
    // with the caller.
    if (p == nullptr) {
      veskFreeDynamicLine(run);
      return false;
    }
  }
  // Flushes a run that reaches the last vertex, since no out-of-range vertex follows to close it.
  return closeRun(out, run, pointModel);
}

// The number of linestrings when geom is only closed lines (exactly one for an exterior).
int countClosedLines(const veskGeomColl *geom, int exterior) {
  int points = 0, lines = 0, closed = 0, polygons = 0;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) points++;
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    lines++;
    if (veskIsClosed(l)) closed++;
  }
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) polygons++;
  // One open line, point or polygon disqualifies the whole geometry, and 0 is how callers learn
  // that.
  if (closed != lines || points > 0 || polygons > 0) return 0;
  if (exterior ? lines != 1 : lines == 0) return 0;
  return lines;
}

}  // namespace

extern "C" {

veskGeomColl *veskLocateBetweenMeasures(const veskGeomColl *geom, double lower, double upper) {
  if (geom == nullptr || geom->DeclaredType == VESK_GEOMETRYCOLLECTION || geom->FirstPolygon != nullptr) return nullptr;
  // Selection needs a measure, so models without M are refused.
  if (geom->DimensionModel != VESK_XYM && geom->DimensionModel != VESK_XYZM) return nullptr;
  veskGeomColl *out = quorvex::allocGeomCollIn(geom->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  out->DeclaredType = geom->DeclaredType;
  bool ok = true;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr && ok; p = p->Next) {
    if (!inRange(p->M, lower, upper)) continue;
    veskPoint *before = out->LastPoint;
    quorvex::appendPointIn(out, out->DimensionModel, quorvex::Vertex{p->X, p->Y, p->Z, p->M});
    ok = out->LastPoint != before;
  }
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr && ok; l = l->Next)
    ok = locateInLine(out, l, lower, upper, geom->DimensionModel);
  // Null stands both for a failed allocation and for no vertex in range; the caller cannot tell
  // them apart.
  if (!ok || (out->FirstPoint == nullptr && out->FirstLinestring == nullptr)) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

veskGeomColl *veskMakePolygon(const veskGeomColl *exterior, const veskGeomColl *interiors) {
  if (exterior == nullptr || countClosedLines(exterior, 1) == 0) return nullptr;
  int holes = 0;
  if (interiors != nullptr) {
    holes = countClosedLines(interiors, 0);
    // Interiors that were passed but are unusable fail the whole call; a polygon without holes is
    // requested with null.
    if (holes == 0) return nullptr;
  }
  veskGeomColl *out = quorvex::allocGeomCollIn(exterior->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = exterior->Srid;
  const veskLinestring *shell = exterior->FirstLinestring;
  int n = usableVertices(shell);
  veskPolygon *poly = veskAddPolygonToGeomColl(out, n, holes);
  if (poly == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  quorvex::convertVertices(poly->Exterior, shell, n, false);
  int i = 0;
  // holes is 0 only when interiors is null, so this test also keeps the null pointer from being
  // dereferenced.
  for (const veskLinestring *l = holes ? interiors->FirstLinestring : nullptr; l != nullptr; l = l->Next, i++) {
    int k = usableVertices(l);
    veskRing *slot = veskAddInteriorRing(poly, i, k);
    // The polygon already belongs to `out`, so freeing `out` is the only cleanup needed.
    if (slot == nullptr) {
      veskFreeGeomColl(out);
      return nullptr;
    }
    quorvex::convertVertices(slot, l, k, false);
  }
  return out;
}

}  // extern "C"
