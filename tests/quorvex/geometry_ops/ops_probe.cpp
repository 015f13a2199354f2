// Reads one command per line on standard input and prints the library's answer, so that a
// Python check can compare it with an independent library:
//   ring n x y ...              length area cx cy clockwise
//   pip px py n x y ...         point in ring (0/1)
//   poly px py k n x y ... ...  point in polygon of k rings, exterior first (0/1)
//   dist px py n x y ...        distance from the point to the polyline
//   seg x1 y1 x2 y2 x3 y3 x4 y4 "1 x y" or "0"
//   gc a b lat1 lon1 lat2 lon2  great-circle distance
//   vin a b rf lat1 lon1 lat2 lon2  Vincenty distance
//   ell name                    "a b rf" or "none"
//   len value from to           converted value or "none"
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex/geometry/geometry_ops.h"

namespace {

struct Reader {
  std::istringstream in;
  double num() {
    std::string t;
    in >> t;
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  int count() { return static_cast<int>(num()); }
  std::vector<double> coords(int n) {
    std::vector<double> c(2 * static_cast<size_t>(n));
    for (double &v : c) v = num();
    return c;
  }
};

std::string text(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void fillRing(veskRing *r, const std::vector<double> &c) {
  for (int i = 0; i < r->Points; i++) veskRingSetPoint(r, i, c[2 * i], c[2 * i + 1], 0, 0);
}

std::unique_ptr<veskRing, void (*)(veskRing *)> ringOf(const std::vector<double> &c) {
  std::unique_ptr<veskRing, void (*)(veskRing *)> r(veskAllocRing(static_cast<int>(c.size() / 2)), veskFreeRing);
  fillRing(r.get(), c);
  return r;
}

std::string answer(const std::string &line) {
  Reader r{std::istringstream(line)};
  std::string cmd;
  r.in >> cmd;
  if (cmd == "ring") {
    std::vector<double> c = r.coords(r.count());
    auto ring = ringOf(c);
    double cx, cy;
    veskRingCentroid(ring.get(), &cx, &cy);
    veskClockwise(ring.get());
    return text(veskMeasureLength(VESK_XY, c.data(), ring->Points)) + " " + text(veskMeasureArea(ring.get())) + " " +
           text(cx) + " " + text(cy) + " " + std::to_string(ring->Clockwise);
  }
  if (cmd == "pip") {
    double x = r.num(), y = r.num();
    auto ring = ringOf(r.coords(r.count()));
    return std::to_string(veskIsPointOnRingSurface(ring.get(), x, y));
  }
  if (cmd == "poly") {
    double x = r.num(), y = r.num();
    int k = r.count();
    std::vector<double> ext = r.coords(r.count());
    veskPolygon *p = veskAllocPolygon(static_cast<int>(ext.size() / 2), k - 1);
    fillRing(p->Exterior, ext);
    for (int i = 0; i < k - 1; i++) {
      std::vector<double> hole = r.coords(r.count());
      fillRing(veskAddInteriorRing(p, i, static_cast<int>(hole.size() / 2)), hole);
    }
    int inside = veskIsPointOnPolygonSurface(p, x, y);
    veskFreePolygon(p);
    return std::to_string(inside);
  }
  if (cmd == "dist") {
    double x = r.num(), y = r.num();
    int n = r.count();
    std::vector<double> c = r.coords(n);
    return text(veskMinDistance(x, y, VESK_XY, c.data(), n));
  }
  if (cmd == "seg") {
    double s[8];
    for (double &v : s) v = r.num();
    double x, y;
    if (!veskIntersect(&x, &y, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7])) return "0";
    return "1 " + text(x) + " " + text(y);
  }
  if (cmd == "gc") {
    double v[6];
    for (double &x : v) x = r.num();
    return text(veskGreatCircleDistance(v[0], v[1], v[2], v[3], v[4], v[5]));
  }
  if (cmd == "vin") {
    double v[7];
    for (double &x : v) x = r.num();
    return text(veskGeodesicDistance(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
  }
  if (cmd == "ell") {
    std::string name;
    r.in >> name;
    double a, b, rf;
    if (!veskEllipseParams(name.c_str(), &a, &b, &rf)) return "none";
    return text(a) + " " + text(b) + " " + text(rf);
  }
  if (cmd == "len") {
    double v = r.num();
    int from = r.count(), to = r.count();
    double out;
    if (!veskConvertLength(v, from, to, &out)) return "none";
    return text(out);
  }
  return "?";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) std::cout << answer(line) << '\n';
  return 0;
}
