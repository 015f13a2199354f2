// Linear referencing on one linestring through GEOS's length, interpolation and projection:
// the point at a fraction of the length, points at a fixed spacing (carrying their distance
// as M), the fraction nearest to a point, and the part between two fractions.
#include <cmath>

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

// The result points into g, so it lives only as long as g does. A point, a polygon, a second
// linestring or a non-finite coordinate gives nullptr, so callers need no further test of the
// shape.
const veskLinestring *singleLinestring(const veskGeomColl *g) {
  if (g == nullptr || g->FirstPoint != nullptr || g->FirstPolygon != nullptr) return nullptr;
  if (!quorvex::geometryIsFinite(g)) return nullptr;
  if (g->FirstLinestring == nullptr || g->FirstLinestring->Next != nullptr) return nullptr;
  return g->FirstLinestring;
}

// A NaN fails both comparisons and comes back unchanged; extractLineSubstring then refuses it with
// !(start < end).
double clampFraction(double f) { return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f); }

// Must run after the slots are reset for the call, or its text is wiped before the caller can read
// it.
void setAuxError(const GeosApi &api, const char *msg) {
  if (api.cache != nullptr)
    veskSetGeosAuxErrorMsg_r(api.cache, msg);
  else
    veskSetGeosAuxErrorMsg(msg);
}

// X, Y and (when GEOS has one) Z of a GEOS point.
bool geosPointXYZ(const GeosApi &api, const GEOSGeometry *pt, Vertex *v) {
  // The sequence still belongs to pt, so it is not destroyed here and pt has to outlive the reads.
  const GEOSCoordSequence *seq = QV_GEOS(api, GEOSGeom_getCoordSeq, pt);
  unsigned dims = 2, n = 0;
  // An empty point has a sequence of size 0, and index 0 read below would then be out of range.
  if (seq == nullptr || QV_GEOS(api, GEOSCoordSeq_getSize, seq, &n) == 0 || n < 1) return false;
  QV_GEOS(api, GEOSCoordSeq_getDimensions, seq, &dims);
  QV_GEOS(api, GEOSCoordSeq_getX, seq, 0, &v->x);
  QV_GEOS(api, GEOSCoordSeq_getY, seq, 0, &v->y);
  v->z = 0.0;
  if (dims >= 3) {
    QV_GEOS(api, GEOSCoordSeq_getZ, seq, 0, &v->z);
    // GEOS reports an unset Z as NaN; storing 0 keeps NaN out of the geometries built from v.
    if (std::isnan(v->z)) v->z = 0.0;
  }
  v->m = 0.0;
  return true;
}

bool measure(const GeosApi &api, const GEOSGeometry *g, double *length) {
  return QV_GEOS(api, GEOSLength, g, length) == 1;
}

veskGeomColl *interpolatePoint(const GeosApi &api, const veskGeomColl *geom, double fraction) {
  quorvex::resetGeosMessages(api);
  if (singleLinestring(geom) == nullptr) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  double length = 0;
  if (!g || !measure(api, g.get(), &length)) return nullptr;
  // Clamping before scaling keeps the distance on the line: with length 8, fraction 0.25 asks for
  // distance 2 and fraction 1.5 for distance 8. GEOS would count a negative distance back from the
  // end.
  GeosGeom pt(api, QV_GEOS(api, GEOSInterpolate, g.get(), clampFraction(fraction) * length));
  if (!pt) return nullptr;
  veskGeomColl *out = quorvex::convertFromGeos(api.handle, pt.get(), quorvex::normalizedModel(geom->DimensionModel));
  if (out != nullptr) out->Srid = geom->Srid;
  return out;
}

// Leaves resetting the message slots to its exported callers. Only points strictly inside the line
// are made, neither its start nor its end.
veskGeomColl *interpolateEquidistantPoints(const GeosApi &api, const veskGeomColl *geom, double step) {
  const veskLinestring *line = singleLinestring(geom);
  // The negated comparison refuses a NaN step together with zero and negative ones.
  if (line == nullptr || !(step > 0.0)) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  double length = 0;
  if (!g || !measure(api, g.get(), &length) || !(step < length)) return nullptr;
  // The walk makes floor(length / step) points (fewer when the running distance stops
  // growing); refuse what would exceed the bound before making any.
  if (!(length / step <= static_cast<double>(VESK_EQUIDISTANT_MAX_POINTS) + 1.0)) {
    // The 1 added to the bound allows for the end point, which the walk leaves out: a ratio of
    // exactly 1000001 asks for 1000000 points. A ratio that overflows to infinity is refused here
    // too.
    setAuxError(api, "Line_Interpolate_Equidistant_Points: more than 1000000 points requested");
    return nullptr;
  }
  const bool hasZ = quorvex::modelHasZ(geom->DimensionModel);
  // The result has an M whatever the input's model, because M carries the distance t; an M of the
  // input is not passed on.
  veskGeomColl *out = hasZ ? veskAllocGeomCollXYZM() : veskAllocGeomCollXYM();
  if (out == nullptr) return nullptr;
  int made = 0;
  // With length 10, step 3 visits 3, 6 and 9, while step 5 visits 5 alone because 10 is not below
  // the length. Since t is a running sum, rounding can shift the count by one, so the counter
  // enforces the bound again.
  for (double t = step; t < length; t += step) {
    if (++made > VESK_EQUIDISTANT_MAX_POINTS) break;
    GeosGeom pt(api, QV_GEOS(api, GEOSInterpolate, g.get(), t));
    Vertex v;
    if (!pt || !geosPointXYZ(api, pt.get(), &v)) {
      // Nobody else holds out yet, so a failure midway has to free it with the points already
      // added.
      veskFreeGeomColl(out);
      return nullptr;
    }
    if (hasZ)
      veskAddPointToGeomCollXYZM(out, v.x, v.y, v.z, t);
    else
      veskAddPointToGeomCollXYM(out, v.x, v.y, t);
    if (t + step == t) break;  // the running distance no longer grows
  }
  out->Srid = geom->Srid;
  // Set whatever the count, so that a walk yielding one point is still declared a multipoint.
  out->DeclaredType = VESK_MULTIPOINT;
  return out;
}

// Accepts several linestrings, unlike the other operations here, but exactly one point. For a line
// from 0 0 to 10 0 and the point 3 4, the projection is 3 and the result 0.3. Refused input gives
// -1.0, which lies outside the range of fractions.
double locatePoint(const GeosApi &api, const veskGeomColl *line, const veskGeomColl *point) {
  quorvex::resetGeosMessages(api);
  if (line == nullptr || point == nullptr) return -1.0;
  if (!quorvex::geometryIsFinite(line) || !quorvex::geometryIsFinite(point)) return -1.0;
  if (line->FirstLinestring == nullptr || line->FirstPoint != nullptr || line->FirstPolygon != nullptr) return -1.0;
  if (point->FirstPoint == nullptr || point->FirstPoint->Next != nullptr || point->FirstLinestring != nullptr ||
      point->FirstPolygon != nullptr)
    return -1.0;
  GeosGeom l(api, quorvex::toGeos(api, line));
  GeosGeom p(api, quorvex::toGeos(api, point));
  if (!l || !p) return -1.0;
  const double projected = QV_GEOS(api, GEOSProject, l.get(), p.get());
  double length = 0;
  if (!measure(api, l.get(), &length)) return -1.0;
  // A line of zero length has no fraction to give.
  if (!(length > 0.0) || !std::isfinite(projected)) return -1.0;
  const double f = projected / length;
  return std::isfinite(f) ? f : -1.0;
}

// The two ends come from GEOS's interpolation and the vertices between them are copied from the
// source line. The exported callers reset the message slots first.
veskGeomColl *extractLineSubstring(const GeosApi &api, const veskGeomColl *geom, double start, double end) {
  const veskLinestring *line = singleLinestring(geom);
  if (line == nullptr) return nullptr;
  start = clampFraction(start);
  end = clampFraction(end);
  // Equal fractions give no line, even two that became equal by clamping, such as 1.2 and 1.5.
  if (!(start < end)) return nullptr;
  GeosGeom g(api, quorvex::toGeos(api, geom));
  double length = 0;
  if (!g || !measure(api, g.get(), &length)) return nullptr;
  const double ds = length * start;
  const double de = length * end;
  GeosGeom p0(api, QV_GEOS(api, GEOSInterpolate, g.get(), ds));
  GeosGeom p1(api, QV_GEOS(api, GEOSInterpolate, g.get(), de));
  Vertex v0, v1;
  if (!p0 || !p1 || !geosPointXYZ(api, p0.get(), &v0) || !geosPointXYZ(api, p1.get(), &v1)) return nullptr;
  const int model = line->DimensionModel;
  int first = -1, last = -1;
  double d = 0.0;
  // d is the planar distance from the start to vertex i. With vertices at distances 0, 4 and 10,
  // cuts at 2 and 8 give first = last = 1; cuts at 5 and 9 give first = 2 and last = 1, so no
  // vertex lies between them. The strict comparisons keep a vertex that sits exactly on a cut from
  // being written twice.
  for (int i = 1; i < line->Points; i++) {
    const Vertex a = quorvex::readVertex(line->Coords, i - 1, model);
    const Vertex b = quorvex::readVertex(line->Coords, i, model);
    d += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    if (first < 0 && d > ds) first = i;
    if (d < de) last = i;
  }
  const bool inner = first >= 1 && last >= first;
  // The inner vertices number last - first + 1, and the two cut points make the rest.
  const int count = inner ? last - first + 3 : 2;
  veskGeomColl *out = quorvex::allocGeomCollIn(model);
  if (out == nullptr) return nullptr;
  out->Srid = geom->Srid;
  out->DeclaredType = VESK_LINESTRING;
  veskLinestring *l = veskAddLinestringToGeomColl(out, count);
  if (l == nullptr) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  int k = 0;
  quorvex::writeVertex(l->Coords, k++, l->DimensionModel, v0);
  if (inner) {
    for (int i = first; i <= last; i++) {
      Vertex v = quorvex::readVertex(line->Coords, i, model);
      // The cut points have M 0 from geosPointXYZ, so the copied vertices get the same instead of
      // mixing in source measures.
      v.m = 0.0;
      quorvex::writeVertex(l->Coords, k++, l->DimensionModel, v);
    }
  }
  // k has reached count - 1 here, the last slot allocated.
  quorvex::writeVertex(l->Coords, k, l->DimensionModel, v1);
  return out;
}

}  // namespace

extern "C" {

veskGeomColl *veskLineInterpolatePoint(const veskGeomColl *geom, double fraction) {
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return interpolatePoint(quorvex::plainGeosApi(), geom, fraction);
  });
}
veskGeomColl *veskLineInterpolatePoint_r(const ConnectionCache *cache, const veskGeomColl *geom, double fraction) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    return interpolatePoint(api, geom, fraction);
  });
}

veskGeomColl *veskLineInterpolateEquidistantPoints(const veskGeomColl *geom, double distance) {
  const GeosApi api = quorvex::plainGeosApi();
  // Reset here because the worker does not do it; a reset placed after the work would erase its
  // refusal text.
  quorvex::resetGeosMessages(api);
  return quorvex::guardedCall<veskGeomColl *>(nullptr,
                                              [&] { return interpolateEquidistantPoints(api, geom, distance); });
}
veskGeomColl *veskLineInterpolateEquidistantPoints_r(const ConnectionCache *cache, const veskGeomColl *geom,
                                                     double distance) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    quorvex::resetGeosMessages(api);
    return interpolateEquidistantPoints(api, geom, distance);
  });
}

double veskLineLocatePoint(const veskGeomColl *line, const veskGeomColl *point) {
  return quorvex::guardedCall(-1.0, [&] { return locatePoint(quorvex::plainGeosApi(), line, point); });
}
double veskLineLocatePoint_r(const ConnectionCache *cache, const veskGeomColl *line, const veskGeomColl *point) {
  return quorvex::reentrantCall(cache, -1.0, [&](const GeosApi &api) { return locatePoint(api, line, point); });
}

veskGeomColl *veskLineSubstring(const veskGeomColl *geom, double start_fraction, double end_fraction) {
  const GeosApi api = quorvex::plainGeosApi();
  quorvex::resetGeosMessages(api);
  return quorvex::guardedCall<veskGeomColl *>(nullptr, [&] {
    return extractLineSubstring(api, geom, start_fraction, end_fraction);
  });
}
veskGeomColl *veskLineSubstring_r(const ConnectionCache *cache, const veskGeomColl *geom, double start_fraction,
                                  double end_fraction) {
  return quorvex::reentrantCall<veskGeomColl *>(cache, nullptr, [&](const GeosApi &api) {
    quorvex::resetGeosMessages(api);
    return extractLineSubstring(api, geom, start_fraction, end_fraction);
  });
}

}  // extern "C"
