// Cartesian measures on X and Y: length, ring area, centroid and orientation, point in
// ring and polygon (even-odd rule), distance to a polyline and segment crossing.
#include <cmath>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/vertex.h"

namespace {

constexpr double kLargest = VESK_LARGEST_DOUBLE;

// Stride of a bare coordinate array: any unknown code reads as XY.
int stride(int dims) { return quorvex::doublesPerVertex(quorvex::normalizedModel(dims)); }

struct XY {
  double x, y;
};

// A non-owning view of an interleaved array: X and Y lead each vertex, and k doubles separate one
// vertex from the next. With k = 4, index 3 reads c[12] and c[13].
struct Coords {
  const double *c;
  int k;
  XY operator[](int i) const {
    // Widening before the multiplication keeps large indices from overflowing int.
    const double *p = c + static_cast<long long>(i) * k;
    return {p[0], p[1]};
  }
};

Coords ringCoords(const veskRing *ring) { return {ring->Coords, stride(ring->DimensionModel)}; }

// The sum of x[i-1]*y[i] - x[i]*y[i-1] over consecutive pairs, and the centroid moments.
void ringMoments(const veskRing *ring, double *area2, double *sx, double *sy) {
  int n = quorvex::usableVertices(ring);
  Coords c = ringCoords(ring);
  *area2 = *sx = *sy = 0.0;
  // Pairs do not wrap around, so the ring must repeat its first vertex at the end. The
  // counterclockwise unit square from the origin gives area2 = 2 and sx = 3.
  for (int i = 1; i < n; i++) {
    XY a = c[i - 1], b = c[i];
    double ci = a.x * b.y - b.x * a.y;
    *area2 += ci;
    *sx += (b.x + a.x) * ci;
    *sy += (b.y + a.y) * ci;
  }
}

}  // namespace

extern "C" {

double veskMeasureLength(int dims, const double *coords, int vert) {
  if (vert <= 0 || coords == nullptr) return 0.0;
  Coords c{coords, stride(dims)};
  double length = 0.0;
  for (int i = 1; i < vert; i++) {
    XY a = c[i - 1], b = c[i];
    length += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  }
  return length;
}

double veskMeasureArea(const veskRing *ring) {
  if (ring == nullptr) return 0.0;
  double a2, sx, sy;
  ringMoments(ring, &a2, &sx, &sy);
  // The sum is negative for clockwise rings; fabs makes the area independent of direction.
  return std::fabs(a2 / 2.0);
}

void veskRingCentroid(const veskRing *ring, double *cx, double *cy) {
  if (ring == nullptr) {
    *cx = -kLargest;
    *cy = -kLargest;
    return;
  }
  double a2, sx, sy;
  ringMoments(ring, &a2, &sx, &sy);
  // The sign is kept here because the moments carry the same one, and the two cancel. For the unit
  // square, cx = 3 / (6 * 1) = 0.5.
  double area = a2 / 2.0;
  *cx = sx / (6.0 * area);
  *cy = sy / (6.0 * area);
}

void veskClockwise(veskRing *ring) {
  int n = quorvex::usableVertices(ring);
  if (n == 0) {
    ring->Clockwise = 0;
    return;
  }
  Coords c = ringCoords(ring);
  double s = 0.0;
  for (int i = 0; i < n; i++) {
    // The index wraps, so an unclosed ring works as well; on a closed one the extra pair joins
    // equal points and adds zero.
    XY a = c[i], b = c[(i + 1) % n];
    s += a.x * b.y - b.x * a.y;
  }
  s /= 2.0;
  ring->Clockwise = s >= 0.0 ? 0 : 1;  // a NaN sum counts as clockwise
}

int veskIsPointOnRingSurface(const veskRing *ring, double x, double y) {
  int n = quorvex::usableVertices(ring) - 1;  // the closing vertex repeats the first
  if (n <= 1) return 0;
  Coords c = ringCoords(ring);
  double minx = kLargest, miny = kLargest, maxx = -kLargest, maxy = -kLargest;
  for (int i = 0; i < n; i++) {
    XY v = c[i];
    if (v.x < minx) minx = v.x;
    if (v.y < miny) miny = v.y;
    if (v.x > maxx) maxx = v.x;
    if (v.y > maxy) maxy = v.y;
  }
  // Cheap rejection by bounding box before the edge walk.
  if (x < minx || x > maxx || y < miny || y > maxy) return 0;
  int inside = 0;
  // j trails i and starts at the last distinct vertex, which brings in the closing edge.
  for (int i = 0, j = n - 1; i < n; j = i++) {
    XY a = c[i], b = c[j];
    // Each edge is half-open in Y, so a ray through a shared vertex is not counted twice, and
    // horizontal edges drop out before the division by b.y - a.y. In a square from 0 to 4, point
    // (1, 2) toggles only on the edge x = 4 and ends inside.
    if (((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

double veskMinDistance(double x, double y, int dims, const double *coords, int vert) {
  if (vert <= 1 || coords == nullptr) return kLargest;
  Coords c{coords, stride(dims)};
  auto dist = [x, y](double px, double py) { return std::sqrt((x - px) * (x - px) + (y - py) * (y - py)); };
  XY v0 = c[0];
  double best = dist(v0.x, v0.y);
  for (int i = 1; i < vert; i++) {
    XY a = c[i - 1], b = c[i];
    double d = dist(b.x, b.y);
    if (d < best) best = d;
    double dx = b.x - a.x, dy = b.y - a.y;
    // u places the foot of the perpendicular along the segment, 0 at a and 1 at b. For (3, 4)
    // against (0, 0)-(10, 0), u = 0.3, the foot is (3, 0) and the distance 4.
    double u = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
    if (u < 0.0 || u > 1.0) continue;  // NaN for a zero-length segment falls through below
    d = dist(a.x + u * dx, a.y + u * dy);
    // A NaN distance fails this comparison, so the vertex distances already taken stand.
    if (d < best) best = d;
  }
  return best;
}

int veskIsPointOnPolygonSurface(const veskPolygon *polygon, double x, double y) {
  if (polygon->Exterior == nullptr || !veskIsPointOnRingSurface(polygon->Exterior, x, y)) return 0;
  if (polygon->Interiors != nullptr) {
    for (int i = 0; i < polygon->NumInteriors; i++) {
      // A point within a hole is not on the surface, even though the exterior contains it.
      if (veskIsPointOnRingSurface(&polygon->Interiors[i], x, y)) return 0;
    }
  }
  return 1;
}

int veskIntersect(double *x0, double *y0, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                  double y4) {
  double minx1 = std::fmin(x1, x2), maxx1 = std::fmax(x1, x2), miny1 = std::fmin(y1, y2), maxy1 = std::fmax(y1, y2);
  double minx2 = std::fmin(x3, x4), maxx2 = std::fmax(x3, x4), miny2 = std::fmin(y3, y4), maxy2 = std::fmax(y3, y4);
  // Disjoint bounding boxes cannot cross; boxes that merely touch go on to the full test.
  if (minx1 > maxx2 || miny1 > maxy2 || minx2 > maxx1 || miny2 > maxy1) return 0;
  bool vertical1 = x2 - x1 == 0.0;
  bool vertical2 = x4 - x3 == 0.0;
  double m1 = vertical1 ? kLargest : (y2 - y1) / (x2 - x1);
  double m2 = vertical2 ? kLargest : (y4 - y3) / (x4 - x3);
  if (m1 == m2) return 0;
  // The intercept of a vertical segment is a placeholder that the branches below do not read.
  double c1 = vertical1 ? y1 : y1 - m1 * x1;
  double c2 = vertical2 ? y3 : y3 - m2 * x3;
  double x, y;
  if (vertical1) {
    x = x1;
    y = m2 * x1 + c2;
  } else if (vertical2) {
    x = x3;
    y = m1 * x3 + c1;
  } else {
    // Solves both line equations together. For (0, 0)-(2, 2) and (0, 2)-(2, 0), d = -0.5 and the
    // crossing is (1, 1).
    double d = 1.0 / (m1 * -1.0 - m2 * -1.0);
    x = (-1.0 * c2 - -1.0 * c1) * d;
    y = (m2 * c1 - m1 * c2) * d;
  }
  // Written as "inside" so that a NaN crossing is never reported.
  bool inside1 = x >= minx1 && x <= maxx1 && y >= miny1 && y <= maxy1;
  bool inside2 = x >= minx2 && x <= maxx2 && y >= miny2 && y <= maxy2;
  // The infinite lines meet, but the point must lie within both segments; otherwise x0 and y0 are
  // left untouched.
  if (!inside1 || !inside2) return 0;
  *x0 = x;
  *y0 = y;
  return 1;
}

}  // extern "C"
