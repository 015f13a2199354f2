// Circles, ellipses and arcs approximated by linestrings, and the in-place coordinate
// transforms (shift, scale, rotate, reflect, swap, longitude shift and lon/lat folding).
#include <cmath>
#include <utility>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geometry_ops_internal.h"

using quorvex::Vertex;

namespace {

constexpr double kDegToRad = 0.017453292519943295;

double stepRule(double step) {
  step = std::fabs(step);
  if (step == 0.0) step = 10.0;
  if (step < 0.1) step = 0.1;
  if (step > 45.0) step = 45.0;
  return step;  // NaN passes unchanged
}

// The reduction of an arc angle into about one turn. The whole turns go in one
// floating-point remainder (exact), giving what repeated additions of 360 would give:
// [0, 360) from 360 up, (-360, 0] from -720 down, and +360 once for the other negatives.
double reduceAngle(double a) {
  if (a >= 360.0)
    a = std::fmod(a, 360.0);
  else if (a <= -720.0)
    a = std::fmod(a, 360.0) - 360.0;
  if (a < 0.0) a += 360.0;
  return a;
}

bool appendVertex(veskDynamicLine *line, double cx, double cy, double ax, double ay, double deg) {
  double r = deg * kDegToRad;
  return veskAppendPointToDynamicLine(line, cx + ax * std::cos(r), cy + ay * std::sin(r)) != nullptr;
}

// The collected vertices as the one linestring of a new XY collection; frees the line.
veskGeomColl *lineToCollection(veskDynamicLine *line) {
  int n = 0;
  for (const veskPoint *p = line->First; p != nullptr; p = p->Next) n++;
  veskGeomColl *geom = veskAllocGeomColl();
  veskLinestring *l = geom == nullptr ? nullptr : veskAddLinestringToGeomColl(geom, n);
  if (l == nullptr) {
    veskFreeGeomColl(geom);
    veskFreeDynamicLine(line);
    return nullptr;
  }
  int i = 0;
  for (const veskPoint *p = line->First; p != nullptr; p = p->Next, i++) veskLineSetPoint(l, i, p->X, p->Y, 0, 0);
  veskFreeDynamicLine(line);
  return geom;
}

veskGeomColl *failed(veskDynamicLine *line) {
  veskFreeDynamicLine(line);
  return nullptr;
}

// Calls f on every vertex (points, linestrings, exterior and interior rings), each read
// and written by its element's own model, then recomputes the rectangles.
template <typename F>
void transform(veskGeomColl *geom, F f) {
  if (geom == nullptr) return;
  for (veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
    Vertex v{p->X, p->Y, p->Z, p->M};
    f(v, quorvex::modelHasZ(p->DimensionModel));
    p->X = v.x;
    p->Y = v.y;
    p->Z = v.z;
  }
  auto walk = [&f](auto *line) {
    int n = quorvex::usableVertices(line);
    int model = line->DimensionModel;
    for (int i = 0; i < n; i++) {
      Vertex v = quorvex::readVertex(line->Coords, i, model);
      f(v, quorvex::modelHasZ(model));
      quorvex::writeVertex(line->Coords, i, model, v);
    }
  };
  for (veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) walk(l);
  for (veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) walk(pg->Exterior);
    if (pg->Interiors != nullptr) {
      for (int i = 0; i < pg->NumInteriors; i++) walk(&pg->Interiors[i]);
    }
  }
  veskMbrGeometry(geom);
}

// Folds a longitude into [-180, 180] and a latitude into [-90, 90] (across the pole, the
// longitude left alone). Whole turns go by floating-point remainder, which is exact and
// cannot overflow; a value that is not finite is left as it is.
void normalizeLonLatPoint(double *x, double *y) {
  if (*x >= -180.0 && *x <= 180.0 && *y >= -90.0 && *y <= 90.0) return;
  if (std::isfinite(*x)) {
    if (*x > 180.0 || *x < -180.0) *x = std::fmod(*x, 360.0);
    if (*x > 180.0) *x -= 360.0;
    if (*x < -180.0) *x += 360.0;
  }
  if (std::isfinite(*y)) {
    if (*y > 90.0 || *y < -90.0) *y = std::fmod(*y, 360.0);
    if (*y > 180.0) *y = -(*y - 180.0);
    if (*y < -180.0) *y = -(*y + 180.0);
    if (*y > 90.0) *y = 180.0 - *y;
    if (*y < -90.0) *y = -180.0 - *y;
  }
}

}  // namespace

extern "C" {

veskGeomColl *veskMakeEllipse(double cx, double cy, double x_axis, double y_axis, double step) {
  step = stepRule(step);
  x_axis = std::fabs(x_axis);
  y_axis = std::fabs(y_axis);
  veskDynamicLine *line = veskAllocDynamicLine();
  if (line == nullptr) return nullptr;
  for (double a = 0.0; a < 360.0; a += step) {
    if (!appendVertex(line, cx, cy, x_axis, y_axis, a)) return failed(line);
  }
  if (veskAppendPointToDynamicLine(line, line->First->X, line->First->Y) == nullptr) return failed(line);
  return lineToCollection(line);
}

veskGeomColl *veskMakeCircle(double cx, double cy, double radius, double step) {
  return veskMakeEllipse(cx, cy, radius, radius, step);
}

veskGeomColl *veskMakeEllipticArc(double cx, double cy, double x_axis, double y_axis, double start, double stop,
                                  double step) {
  // Angles without a finite value have no place on the circle.
  if (!std::isfinite(start) || !std::isfinite(stop)) return nullptr;
  step = stepRule(step);
  x_axis = std::fabs(x_axis);
  y_axis = std::fabs(y_axis);
  start = reduceAngle(start);
  stop = reduceAngle(stop);
  if (start > stop) stop += 360.0;
  veskDynamicLine *line = veskAllocDynamicLine();
  if (line == nullptr) return nullptr;
  for (double a = start; a < stop; a += step) {
    if (!appendVertex(line, cx, cy, x_axis, y_axis, a)) return failed(line);
  }
  if (line->Last == nullptr) return failed(line);
  double r = stop * kDegToRad;
  double x = cx + x_axis * std::cos(r);
  double y = cy + y_axis * std::sin(r);
  if (!(x == line->Last->X && y == line->Last->Y) && veskAppendPointToDynamicLine(line, x, y) == nullptr)
    return failed(line);
  return lineToCollection(line);
}

veskGeomColl *veskMakeArc(double cx, double cy, double radius, double start, double stop, double step) {
  return veskMakeEllipticArc(cx, cy, radius, radius, start, stop, step);
}

void veskShiftCoords(veskGeomColl *geom, double shift_x, double shift_y) {
  transform(geom, [=](Vertex &v, bool) {
    v.x += shift_x;
    v.y += shift_y;
  });
}

void veskShiftCoords3D(veskGeomColl *geom, double shift_x, double shift_y, double shift_z) {
  transform(geom, [=](Vertex &v, bool hasZ) {
    v.x += shift_x;
    v.y += shift_y;
    if (hasZ) v.z += shift_z;
  });
}

void veskShiftLongitude(veskGeomColl *geom) {
  transform(geom, [](Vertex &v, bool) {
    if (v.x < 0.0) v.x += 360.0;
  });
}

void veskNormalizeLonLat(veskGeomColl *geom) {
  transform(geom, [](Vertex &v, bool) { normalizeLonLatPoint(&v.x, &v.y); });
}

void veskScaleCoords(veskGeomColl *geom, double scale_x, double scale_y) {
  transform(geom, [=](Vertex &v, bool) {
    v.x *= scale_x;
    v.y *= scale_y;
  });
}

void veskRotateCoords(veskGeomColl *geom, double angle) {
  double a = angle * kDegToRad;
  double c = std::cos(a);
  double s = std::sin(a);
  transform(geom, [=](Vertex &v, bool) {
    double x = v.x * c + v.y * s;
    double y = v.y * c - v.x * s;
    v.x = x;
    v.y = y;
  });
}

void veskReflectCoords(veskGeomColl *geom, int x_axis, int y_axis) {
  transform(geom, [=](Vertex &v, bool) {
    if (x_axis) v.x = -v.x;
    if (y_axis) v.y = -v.y;
  });
}

void veskSwapCoords(veskGeomColl *geom) {
  transform(geom, [](Vertex &v, bool) { std::swap(v.x, v.y); });
}

}  // extern "C"
