// Prints random polygons and linestrings with repeated vertices and open rings, each as
// raw coordinates followed by the WKT of its sanitised copy, for a check with shapely.
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/validity.h"

namespace {

// The fixed seed repeats the same shapes on each run with the same standard library. Any added or
// moved pick() call changes all the shapes after it.
std::mt19937 rng(20261228);

// Both ends are included.
int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// A star-shaped ring around (cx, cy): never self-intersecting, repeats and openness injected.
std::vector<std::pair<double, double>> ring(double cx, double cy, double r, bool close) {
  std::vector<std::pair<double, double>> pts;
  int n = pick(3, 12);
  for (int i = 0; i < n; i++) {
    double a = 6.283185307179586 * i / n;
    // Vertices lie between 0.6 r and r from the centre. Exterior vertices at r = 100 are at least
    // 60 out, and even a triangle's edges stay 30 away, so a hole drawn with r = 30 cannot cross
    // them.
    double d = r * (0.6 + 0.4 * pick(0, 100) / 100.0);
    std::pair<double, double> p{cx + d * std::cos(a), cy + d * std::sin(a)};
    // About one vertex in four is written two or three times in a row.
    int copies = pick(0, 3) == 0 ? pick(2, 3) : 1;
    for (int k = 0; k < copies; k++) pts.push_back(p);
  }
  // The start may be appended twice, which gives a closed ring with a repeat at its end.
  if (close) {
    int copies = pick(1, 2);
    for (int k = 0; k < copies; k++) pts.push_back(pts.front());
  }
  return pts;
}

void printCoords(const std::vector<std::pair<double, double>> &pts) {
  // 17 significant digits are enough for a double to be read back exactly.
  for (size_t i = 0; i < pts.size(); i++) std::printf("%s%.17g %.17g", i ? "," : "", pts[i].first, pts[i].second);
}

void printSanitised(const veskGeomColl *g) {
  veskGeomColl *s = veskSanitize(g);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, s);
  // Without text an empty line is still printed, so each input line keeps its result line.
  std::printf("%s\n", buf.Text != nullptr ? buf.Text : "");
  veskOutBufferReset(&buf);
  veskFreeGeomColl(s);
}

}  // namespace

int main() {
  for (int c = 0; c < 200; c++) {
    veskGeomColl *g = veskAllocGeomColl();
    g->DeclaredType = VESK_POLYGON;
    // Openness is drawn separately for the two rings, so an open exterior can meet a closed hole
    // and the reverse.
    auto ext = ring(0, 0, 100, pick(0, 1) == 1);
    auto hole = ring(0, 0, 30, pick(0, 1) == 1);
    // Rings are sized with their repeats included; the one interior slot announced here is filled
    // as number 0 below.
    veskPolygon *p = veskAddPolygonToGeomColl(g, static_cast<int>(ext.size()), 1);
    for (size_t i = 0; i < ext.size(); i++)
      veskRingSetPoint(p->Exterior, static_cast<int>(i), ext[i].first, ext[i].second, 0, 0);
    veskRing *h = veskAddInteriorRing(p, 0, static_cast<int>(hole.size()));
    for (size_t i = 0; i < hole.size(); i++)
      veskRingSetPoint(h, static_cast<int>(i), hole[i].first, hole[i].second, 0, 0);
    std::printf("POLYGON ");
    printCoords(ext);
    std::printf(";");
    printCoords(hole);
    std::printf("\n");
    printSanitised(g);
    veskFreeGeomColl(g);

    veskGeomColl *l = veskAllocGeomColl();
    l->DeclaredType = VESK_LINESTRING;
    auto line = ring(0, 0, 50, false);
    veskLinestring *ln = veskAddLinestringToGeomColl(l, static_cast<int>(line.size()));
    for (size_t i = 0; i < line.size(); i++)
      veskLineSetPoint(ln, static_cast<int>(i), line[i].first, line[i].second, 0, 0);
    std::printf("LINESTRING ");
    printCoords(line);
    std::printf("\n");
    printSanitised(l);
    veskFreeGeomColl(l);
  }
  return 0;
}
