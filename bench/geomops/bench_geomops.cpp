// Delaunay triangulation and Voronoi diagram of 100,000 random points, and make-valid of
// 10,000 self-intersecting polygons, against shapely (on the same GEOS) doing the same work
// in the same run: the inputs are written to files that the peer script reads, and each
// side times only the operation itself (ours includes the conversions in and out).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "quorvex/quorvex.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kPolygons = 10000;

// Appends "x y" with the shortest text that reads back to the same doubles.
void putXY(FILE *f, bool first, double x, double y) {
  char buf[64];
  char *end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  *end++ = ' ';
  end = std::to_chars(end, buf + sizeof buf - 1, y).ptr;
  *end = '\0';
  if (!first) std::fputs(", ", f);
  std::fputs(buf, f);
}

void report(const char *what, double ours, double peer) {
  std::printf("%-34s quorvex %.4f s  shapely %.4f s  ratio %.2f\n", what, ours, peer, ours / peer);
}

std::map<std::string, double> runPeer(const std::string &points, const std::string &polygons) {
  std::map<std::string, double> out;
  const std::string cmd = std::string(GEOMOPS_PYTHON) + " " + GEOMOPS_BENCH_DIR + "/shapely_peer.py " + points + " " +
                          polygons;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[128];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char *blank = std::strchr(line, ' ');
    if (blank == nullptr) continue;
    double secs = 0;
    if (std::from_chars(blank + 1, line + std::strlen(line), secs).ec == std::errc())
      out[std::string(line, static_cast<size_t>(blank - line))] = secs;
  }
  pclose(p);
  return out;
}

}  // namespace

int main() {
  std::mt19937 rng(1228);
  std::uniform_real_distribution<double> coord(0.0, 1000.0);
  veskGeomColl *cloud = veskAllocGeomColl();
  cloud->DeclaredType = VESK_MULTIPOINT;
  // Files of this run only, so that two runs at once do not share them.
  const std::string stem = "/tmp/bench_geomops_" + std::to_string(static_cast<long>(getpid()));
  const std::string pointsFile = stem + "_points.wkt";
  const std::string polygonsFile = stem + "_polygons.wkt";
  {
    FILE *f = std::fopen(pointsFile.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs("MULTIPOINT(", f);
    for (int i = 0; i < kPoints; i++) {
      const double x = coord(rng), y = coord(rng);
      veskAddPointToGeomColl(cloud, x, y);
      putXY(f, i == 0, x, y);
    }
    std::fputs(")\n", f);
    std::fclose(f);
  }
  std::vector<veskGeomColl *> invalid;
  {
    FILE *f = std::fopen(polygonsFile.c_str(), "w");
    if (f == nullptr) return 1;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < kPolygons; k++) {
      // Ten vertices in random order around a centre: self-intersecting rings.
      const double cx = coord(rng), cy = coord(rng);
      std::vector<std::pair<double, double>> ring;
      for (int i = 0; i < 10; i++) ring.emplace_back(cx + 10 * unit(rng), cy + 10 * unit(rng));
      ring.push_back(ring.front());
      veskGeomColl *g = veskAllocGeomColl();
      veskPolygon *pg = veskAddPolygonToGeomColl(g, static_cast<int>(ring.size()), 0);
      std::fputs("POLYGON((", f);
      for (size_t i = 0; i < ring.size(); i++) {
        veskRingSetPoint(pg->Exterior, static_cast<int>(i), ring[i].first, ring[i].second, 0, 0);
        putXY(f, i == 0, ring[i].first, ring[i].second);
      }
      std::fputs("))\n", f);
      veskMbrGeometry(g);
      invalid.push_back(g);
    }
    std::fclose(f);
  }
  veskInitLwGeomHandlers();
  veskGeomColl *tri = nullptr, *cells = nullptr;
  const double delaunay = benchcmp::seconds([&] { tri = veskDelaunayTriangulation(cloud, 0, 0); });
  const double voronoi = benchcmp::seconds([&] { cells = veskVoronojDiagram(cloud, -1, 0, 0); });
  int repaired = 0;
  const double makeValid = benchcmp::seconds([&] {
    for (veskGeomColl *g : invalid) {
      veskGeomColl *v = veskMakeValid(g);
      repaired += v != nullptr;
      veskFreeGeomColl(v);
    }
  });
  std::map<std::string, double> peer = runPeer(pointsFile, polygonsFile);
  int triangles = 0, polygons = 0;
  for (const veskPolygon *p = tri != nullptr ? tri->FirstPolygon : nullptr; p != nullptr; p = p->Next) triangles++;
  for (const veskPolygon *p = cells != nullptr ? cells->FirstPolygon : nullptr; p != nullptr; p = p->Next) polygons++;
  std::printf("%d triangles, %d Voronoi cells, %d of %d polygons repaired\n", triangles, polygons, repaired, kPolygons);
  if (peer.size() != 3) {
    std::printf("the shapely peer did not run\n");
    return 1;
  }
  report("Delaunay of 100,000 points", delaunay, peer["delaunay"]);
  report("Voronoi of 100,000 points", voronoi, peer["voronoi"]);
  report("make-valid of 10,000 polygons", makeValid, peer["makevalid"]);
  veskFreeGeomColl(tri);
  veskFreeGeomColl(cells);
  veskFreeGeomColl(cloud);
  for (veskGeomColl *g : invalid) veskFreeGeomColl(g);
  std::remove(pointsFile.c_str());
  std::remove(polygonsFile.c_str());
  return 0;
}
