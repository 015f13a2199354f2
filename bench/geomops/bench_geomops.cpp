// Delaunay triangulation and Voronoi diagram of 750, 3,000 and 12,000 random points and
// square-outline points (growth rows up to the triangulation's bound), make-valid of 500
// self-intersecting polygons, the offset curve of a winding line of 5,000 and of 20,000
// vertices (which must take time linear in the vertices: the figures per vertex are printed),
// and growth rows of the Hausdorff distance (340 to 5,440 vertices a line) and of the shared
// paths (16 to 256), up to their bounds,
// against shapely (on the same GEOS) doing the same work,
// round after round in the same run: the inputs are written to files that the peer script
// reads once, and each side times only the operation itself (ours includes the conversions
// in and out, the peer the wrapping of GEOS's result in a shapely object).
//
// Make-valid reports a notice for every self-intersection it meets; the library writes them to
// standard error. The benchmark prints its table only: it installs a notice logger that keeps
// each notice in the library's slot, as the library's own logger does, without printing it.
#include <sqlite3.h>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/quorvex.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kPolygons = 500;
// Rounds of every comparison: the largest growth sizes take a second a run.
constexpr int kRounds = 5;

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

void quietNotice(const char *fmt, va_list ap, void *) {
  char *msg = sqlite3_vmprintf(fmt, ap);
  if (msg == nullptr) return;
  if (*msg != '\0') veskSetLwGeomWarningMsg(msg);
  sqlite3_free(msg);
}

void silenceNotices() {
  veskInitLwGeomHandlers();
  quorvex::enterLwgeomLock();
  if (const RTCTX *ctx = quorvex::lwgeomContext())
    rtgeom_set_notice_logger(const_cast<RTCTX *>(ctx), quietNotice, nullptr);
  quorvex::leaveLwgeomLock();
}

int polygonsOf(const veskGeomColl *g) {
  int n = 0;
  for (const veskPolygon *p = g != nullptr ? g->FirstPolygon : nullptr; p != nullptr; p = p->Next) n++;
  return n;
}

// Our side against shapely's for one operation; ours() returns the parts of its result, which
// must be positive and, where `same_count`, equal to the peer's.
template <typename Ours>
void compare(const char *what, const char *operation, const std::string &points, const std::string &polygons,
             bool same_count, Ours &&ours) {
  benchcmp::PeerProcess peer(
      {GEOMOPS_PYTHON, std::string(GEOMOPS_BENCH_DIR) + "/shapely_peer.py", operation, points, polygons});
  int parts = 0;
  const benchcmp::Pair p = benchcmp::interleaveWithPeer(
      [&] {
        parts = ours();
        benchcmp::check(parts > 0, std::string(what) + ": no result");
      },
      peer, kRounds);
  const std::string theirs = peer.askLine("count");
  std::printf("%s: ours %d parts, shapely %s\n", what, parts, theirs.empty() ? "?" : theirs.c_str());
  if (same_count && !theirs.empty())
    benchcmp::check(theirs == std::to_string(parts), std::string(what) + ": ours and shapely differ in parts");
  benchcmp::report(what, "shapely", p);
}

}  // namespace

int main() {
  silenceNotices();
  std::mt19937 rng(1228);
  std::uniform_real_distribution<double> coord(0.0, 1000.0);
  veskGeomColl *cloud = veskAllocGeomColl();
  cloud->DeclaredType = VESK_MULTIPOINT;
  // Files of this run only, so that two runs at once do not share them.
  const benchcmp::ScratchDir scratch("bench_geomops");
  if (!scratch.ok()) return 1;
  const std::string stem = scratch.file("input");
  const std::string pointsFile = stem + "_points.wkt";
  const std::string polygonsFile = stem + "_polygons.wkt";
  bool written = true;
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
    written = std::fclose(f) == 0 && written;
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
      for (int i = 0; i < 10; i++) {
        const double x = cx + 10 * unit(rng);  // drawn one after the other: the same ring from every compiler
        const double y = cy + 10 * unit(rng);
        ring.emplace_back(x, y);
      }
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
    written = std::fclose(f) == 0 && written;
  }
  if (!written) {
    std::fprintf(stderr, "bench_geomops: cannot write the inputs below %s\n", scratch.path().c_str());
    return 1;
  }

  // Growth rows, n, 4n and 16n vertices up to the triangulation's bound: random points, and
  // the vertices of a square whose sides are densified (the outlines the viewer draws), on
  // which GEOS's triangulation is quadratic.
  for (const bool outline : {false, true}) {
    for (const int n : {750, 3000, 12000}) {
      const std::string file = stem + (outline ? "_square" : "_random") + std::to_string(n) + ".wkt";
      veskGeomColl *sites = veskAllocGeomColl();
      sites->DeclaredType = VESK_MULTIPOINT;
      FILE *f = std::fopen(file.c_str(), "w");
      if (f == nullptr) return 1;
      std::fputs("MULTIPOINT(", f);
      // Rounded up, so that n not a multiple of 4 still puts every point on one of the sides.
      const int side = (n + 3) / 4;
      for (int i = 0; i < n; i++) {
        double x = 0, y = 0;
        if (outline) {
          const double t = 1000.0 * (i % side) / side;
          const double xy[4][2] = {{t, 0}, {1000, t}, {1000 - t, 1000}, {0, 1000 - t}};
          x = xy[i / side][0];
          y = xy[i / side][1];
        } else {
          x = coord(rng);
          y = coord(rng);
        }
        veskAddPointToGeomColl(sites, x, y);
        putXY(f, i == 0, x, y);
      }
      std::fputs(")\n", f);
      if (std::fclose(f) != 0) return 1;
      const std::string of = std::string(" of ") + std::to_string(n) + (outline ? " square-outline" : " random") +
                             " points";
      compare(("Delaunay triangles" + of).c_str(), "delaunay", file, polygonsFile, true, [&] {
        veskGeomColl *tri = veskDelaunayTriangulation(sites, 0, 0);
        const int parts = polygonsOf(tri);
        veskFreeGeomColl(tri);
        return parts;
      });
      compare(("Voronoi cells" + of).c_str(), "voronoi", file, polygonsFile, true, [&] {
        veskGeomColl *cells = veskVoronojDiagram(sites, -1, 0, 0);
        const int parts = polygonsOf(cells);
        veskFreeGeomColl(cells);
        return parts;
      });
      veskFreeGeomColl(sites);
      std::remove(file.c_str());
    }
  }
  compare("make-valid of 500 self-intersecting polygons", "makevalid", pointsFile, polygonsFile, true, [&] {
    int repaired = 0;
    for (veskGeomColl *g : invalid) {
      veskGeomColl *v = veskMakeValid(g);
      repaired += v != nullptr;
      veskFreeGeomColl(v);
    }
    benchcmp::check(repaired == kPolygons, "make-valid: a polygon was not repaired");
    return repaired;
  });

  // The offset curve of a winding line, 2 units to its left, 16 quadrant segments, round
  // joins: OffsetCurve(line, 2, 1) against shapely's parallel_offset(2, 'left', 16, 1, 5).
  // Both must give as many vertices.
  for (int n : {5000, 20000}) {
    const std::string lineFile = stem + "_line" + std::to_string(n) + ".wkt";
    veskGeomColl *line = veskAllocGeomColl();
    veskLinestring *l = veskAddLinestringToGeomColl(line, n);
    FILE *f = std::fopen(lineFile.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs("LINESTRING(", f);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    for (int i = 0; i < n; i++) {
      const double x = i, y = 20.0 * std::sin(i / 30.0) + jitter(rng);
      veskLineSetPoint(l, i, x, y, 0, 0);
      putXY(f, i == 0, x, y);
    }
    std::fputs(")\n", f);
    if (std::fclose(f) != 0) return 1;
    veskMbrGeometry(line);
    const std::string what = "offset curve of a " + std::to_string(n) + "-vertex line";
    compare(what.c_str(), "offset", lineFile, lineFile, true, [&] {
      veskGeomColl *curve = veskOffsetCurve(line, 2.0, 16, 1);
      int vertices = 0;
      for (const veskLinestring *c = curve != nullptr ? curve->FirstLinestring : nullptr; c != nullptr; c = c->Next)
        vertices += c->Points;
      veskFreeGeomColl(curve);
      return vertices;
    });
    veskFreeGeomColl(line);
    std::remove(lineFile.c_str());
  }

  // Growth rows of the pairwise operations up to their bounds, on a densified square outline
  // (open at one corner): the Hausdorff distance to the same line moved by one unit, and the
  // shared paths of the line with itself.
  auto outlineLine = [&](int n, double dx, const std::string &file) {
    veskGeomColl *g = veskAllocGeomColl();
    veskLinestring *l = veskAddLinestringToGeomColl(g, n);
    FILE *f = std::fopen(file.c_str(), "w");
    if (f == nullptr) return g;
    std::fputs("LINESTRING(", f);
    const int side = n / 4;
    for (int i = 0; i < n; i++) {
      const double t = 1000.0 * (i % side) / side;
      const double xy[4][2] = {{t, 0}, {1000, t}, {1000 - t, 1000}, {0, 1000 - t}};
      veskLineSetPoint(l, i, xy[i / side][0] + dx, xy[i / side][1], 0, 0);
      putXY(f, i == 0, xy[i / side][0] + dx, xy[i / side][1]);
    }
    std::fputs(")\n", f);
    std::fclose(f);
    veskMbrGeometry(g);
    return g;
  };
  for (const int n : {340, 1360, 5440}) {
    const std::string a = stem + "_hausdorff_a.wkt", b = stem + "_hausdorff_b.wkt";
    veskGeomColl *la = outlineLine(n, 0, a), *lb = outlineLine(n, 1, b);
    compare(("Hausdorff distance of two " + std::to_string(n) + "-vertex outlines").c_str(), "hausdorff", a, b, true,
            [&] {
              double d = 0;
              benchcmp::check(veskHausdorffDistance(la, lb, &d) == 1, "Hausdorff distance refused");
              return static_cast<int>(std::lround(d * 1000));
            });
    veskFreeGeomColl(la);
    veskFreeGeomColl(lb);
    std::remove(a.c_str());
    std::remove(b.c_str());
  }
  for (const int n : {16, 64, 256}) {
    const std::string a = stem + "_shared_a.wkt";
    veskGeomColl *la = outlineLine(n, 0, a);
    // Ours joins touching pieces into chains, shapely keeps GEOS's pieces: the segments agree.
    compare(("shared paths of a " + std::to_string(n) + "-vertex outline with itself").c_str(), "shared", a, a, true,
            [&] {
              veskGeomColl *s = veskSharedPaths(la, la);
              int segments = 0;
              for (const veskLinestring *l = s != nullptr ? s->FirstLinestring : nullptr; l != nullptr; l = l->Next)
                segments += l->Points - 1;
              veskFreeGeomColl(s);
              return segments;
            });
    veskFreeGeomColl(la);
    std::remove(a.c_str());
  }

  veskFreeGeomColl(cloud);
  for (veskGeomColl *g : invalid) veskFreeGeomColl(g);
  std::remove(pointsFile.c_str());
  std::remove(polygonsFile.c_str());
  return benchcmp::exitStatus();
}
