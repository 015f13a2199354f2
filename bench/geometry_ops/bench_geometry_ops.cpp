// Planar measures and geodesic distances of the geometry model against their usual peers,
// measured in turn in the same run: ring area and point-in-ring against GEOS (the same rings,
// geometries built beforehand; the point test against polygons prepared beforehand, as ours
// works on rings it was given, GEOS timed on the test alone), and
// Vincenty's distance against PROJ's geod_inverse (Karney's method) on the same pairs, another
// algorithm, so that figure is printed for reference only.
// Each run's results are checked against the peer's: the same areas, the same points inside,
// distances that agree to a millimetre in a thousand kilometres.
#include <geodesic.h>
#include <geos_c.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_compare.h"
#include "quorvex/geometry/geometry_ops.h"

namespace {

constexpr int kRings = 10000;
constexpr int kVertices = 50;
constexpr int kPairs = 200000;


}  // namespace

int main() {
  std::mt19937 rng(1228);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  GEOSContextHandle_t geos = GEOS_init_r();

  std::vector<veskRing *> rings;
  std::vector<GEOSGeometry *> polygons, points;
  std::vector<double> px, py;
  for (int r = 0; r < kRings; r++) {
    veskRing *ring = veskAllocRing(kVertices + 1);
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, kVertices + 1, 2);
    for (int i = 0; i <= kVertices; i++) {
      // A star-shaped ring around the origin, closed on its first vertex.
      double a = 6.283185307179586 * i / kVertices;
      double d = 50 + 50 * unit(rng);
      double x = i == kVertices ? ring->Coords[0] : d * std::cos(a);
      double y = i == kVertices ? ring->Coords[1] : d * std::sin(a);
      veskRingSetPoint(ring, i, x, y, 0, 0);
      GEOSCoordSeq_setXY_r(geos, seq, i, x, y);
    }
    rings.push_back(ring);
    polygons.push_back(GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0));
    px.push_back(200 * unit(rng) - 100);
    py.push_back(200 * unit(rng) - 100);
    points.push_back(GEOSGeom_createPointFromXY_r(geos, px.back(), py.back()));
  }

  // The figures of the last run of each side, compared after every pair of runs.
  double oursArea = 0, geosArea = 0;
  const benchcmp::Pair area = benchcmp::interleaveWork(
      [&] {
        oursArea = 0;
        for (int rep = 0; rep < 20; rep++)
          for (veskRing *r : rings) oursArea += veskMeasureArea(r);
      },
      [&] {
        geosArea = 0;
        for (int rep = 0; rep < 20; rep++)
          for (GEOSGeometry *g : polygons) {
            double a = 0;
            benchcmp::check(GEOSArea_r(geos, g, &a) == 1, "GEOSArea_r failed");
            geosArea += a;
          }
      },
      [&] { benchcmp::check(std::fabs(oursArea - geosArea) <= 1e-9 * geosArea, "ring areas differ from GEOS's"); });

  std::vector<const GEOSPreparedGeometry *> prepared;
  for (GEOSGeometry *p : polygons) prepared.push_back(GEOSPrepare_r(geos, p));
  int inside = 0, geosInside = 0;
  const benchcmp::Pair pip = benchcmp::interleaveWork(
      [&] {
        inside = 0;
        for (int r = 0; r < kRings; r++) inside += veskIsPointOnRingSurface(rings[r], px[r], py[r]);
      },
      [&] {
        geosInside = 0;
        for (int r = 0; r < kRings; r++) {
          const char c = GEOSPreparedContains_r(geos, prepared[r], points[r]);
          benchcmp::check(c != 2, "GEOSPreparedContains_r failed");
          geosInside += c == 1;
        }
      },
      [&] { benchcmp::check(inside == geosInside && inside > 0, "points inside differ from GEOS's"); });

  std::vector<double> lat1(kPairs), lon1(kPairs), lat2(kPairs), lon2(kPairs);
  for (int i = 0; i < kPairs; i++) {
    lat1[i] = 160 * unit(rng) - 80;
    lon1[i] = 360 * unit(rng) - 180;
    lat2[i] = lat1[i] + 10 * unit(rng) - 5;
    lon2[i] = lon1[i] + 10 * unit(rng) - 5;
  }
  double a, b, rf;
  benchcmp::check(veskEllipseParams("WGS84", &a, &b, &rf) != 0, "no WGS84 ellipsoid");
  struct geod_geodesic g;
  geod_init(&g, a, 1 / rf);
  std::vector<double> oursDistance(kPairs), projDistance(kPairs);
  const benchcmp::Pair geo = benchcmp::interleaveWork(
      [&] {
        for (int i = 0; i < kPairs; i++)
          oursDistance[i] = veskGeodesicDistance(a, b, rf, lat1[i], lon1[i], lat2[i], lon2[i]);
      },
      [&] {
        for (int i = 0; i < kPairs; i++) {
          double s12, azi1, azi2;
          geod_inverse(&g, lat1[i], lon1[i], lat2[i], lon2[i], &s12, &azi1, &azi2);
          projDistance[i] = s12;
        }
      },
      [&] {
        int off = 0;
        for (int i = 0; i < kPairs; i++)
          off += !(std::fabs(oursDistance[i] - projDistance[i]) <= 1e-9 * projDistance[i] + 1e-3);
        benchcmp::check(off == 0, "ellipsoidal distances differ from PROJ's");
      });
  for (const GEOSPreparedGeometry *p : prepared) GEOSPreparedGeom_destroy_r(geos, p);

  std::printf("%d rings of %d vertices, %d geodesic pairs\n", kRings, kVertices, kPairs);
  benchcmp::report("area of 10k rings, 20 times", "GEOSArea_r", area);
  benchcmp::report("point in ring, 10k rings", "GEOS prepared contains (prepared beforehand)", pip);
  benchcmp::reportReference("ellipsoidal distance, 200k pairs (Vincenty against Karney: different algorithms)",
                            "PROJ geod_inverse", geo);

  for (veskRing *r : rings) veskFreeRing(r);
  for (GEOSGeometry *p : polygons) GEOSGeom_destroy_r(geos, p);
  for (GEOSGeometry *p : points) GEOSGeom_destroy_r(geos, p);
  GEOS_finish_r(geos);
  return benchcmp::exitStatus();
}
