// Reprojects points read from standard input ("x y z" per line) and prints the results, so
// that an independent PROJ binding can check them.
//   reproject_probe FROM TO MODE   with MODE one of: points (one geometry per point, no
//   cache), cached (one geometry per point, a connection cache), line (all points as one
//   linestring, a connection cache).
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "quorvex/geometry/reproject.h"
#include "quorvex/runtime/numbers.h"

namespace {

std::string number(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

void print(const veskGeomColl *g) {
  if (g == nullptr) {
    std::cout << "NULL\n";
    return;
  }
  if (g->FirstPoint == nullptr && g->FirstLinestring == nullptr) {
    std::cout << "EMPTY\n";
    return;
  }
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    std::cout << number(p->X) << ' ' << number(p->Y) << ' ' << number(p->Z) << '\n';
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
    for (int v = 0; v < l->Points; v++) {
      double x, y, z, m;
      veskLineGetPoint(l, v, &x, &y, &z, &m);
      std::cout << number(x) << ' ' << number(y) << ' ' << number(z) << '\n';
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: reproject_probe FROM TO points|cached|line\n";
    return 2;
  }
  const std::string mode = argv[3];
  std::vector<double> xyz;
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t pos = 0;
    for (int k = 0; k < 3; k++) {
      size_t used = 0;
      xyz.push_back(veskParseNumberN(line.c_str() + pos, line.size() - pos, &used));
      pos += used;
    }
  }
  ConnectionCache *cache = quorvex_alloc_connection();
  const size_t n = xyz.size() / 3;
  if (mode == "line") {
    veskGeomColl *g = veskAllocGeomCollXYZ();
    veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(n));
    for (size_t i = 0; i < n; i++)
      veskLineSetPoint(l, static_cast<int>(i), xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 0);
    veskGeomColl *r = veskTransform_r(cache, g, argv[1], argv[2]);
    print(r);
    veskFreeGeomColl(r);
    veskFreeGeomColl(g);
  } else {
    for (size_t i = 0; i < n; i++) {
      veskGeomColl *g = veskAllocGeomCollXYZ();
      veskAddPointToGeomCollXYZ(g, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
      veskGeomColl *r = mode == "cached" ? veskTransform_r(cache, g, argv[1], argv[2])
                                         : veskTransform(g, argv[1], argv[2]);
      print(r);
      veskFreeGeomColl(r);
      veskFreeGeomColl(g);
    }
  }
  quorvex_cleanup_ex(cache);
  return 0;
}
