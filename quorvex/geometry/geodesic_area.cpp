// Geodesic area of polygons and the geodesic distance between two points, on an ellipsoid
// or a sphere, through PROJ's geodesic routines (exact to round-off everywhere, the poles
// and polygons across the equator included).
#include <geodesic.h>

#include <cmath>
#include <new>
#include <vector>

#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/vertex.h"

namespace {

// The ellipsoid of semi-axes a and b, or with use_ellipsoid 0 the sphere of radius
// (2a + b) / 3; false when the axes make no ellipsoid.
bool initGeodesic(geod_geodesic *g, double a, double b, bool ellipsoid) {
  if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0.0) || !(b > 0.0)) return false;
  if (ellipsoid) {
    geod_init(g, a, (a - b) / a);
  } else {
    geod_init(g, (2.0 * a + b) / 3.0, 0.0);
  }
  return true;
}

// The unsigned area enclosed by one ring; false for coordinates that are no position.
bool ringArea(const geod_geodesic &g, const veskRing *ring, std::vector<double> &lats, std::vector<double> &lons,
              double *area) {
  *area = 0.0;
  if (ring == nullptr || ring->Points < 3) return true;
  lats.clear();
  lons.clear();
  for (int i = 0; i < ring->Points; i++) {
    const quorvex::Vertex v = quorvex::readVertex(ring->Coords, i, ring->DimensionModel);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || v.y < -90.0 || v.y > 90.0) return false;
    lons.push_back(v.x);
    lats.push_back(v.y);
  }
  double a = 0.0, p = 0.0;
  geod_polygonarea(&g, lats.data(), lons.data(), static_cast<int>(lats.size()), &a, &p);
  if (!std::isfinite(a)) return false;
  *area = std::fabs(a);
  return true;
}

}  // namespace

extern "C" {

int veskGeodesicArea(const veskGeomColl *geom, double a, double b, int use_ellipsoid, double *area) {
  if (geom == nullptr || area == nullptr) return 0;
  if (geom->FirstPoint == nullptr && geom->FirstLinestring == nullptr && geom->FirstPolygon == nullptr) return 0;
  try {
    geod_geodesic g;
    if (!initGeodesic(&g, a, b, use_ellipsoid != 0)) return 0;
    std::vector<double> lats, lons;
    double total = 0.0;
    for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next) {
      double ext = 0.0;
      if (!ringArea(g, pg->Exterior, lats, lons, &ext)) return 0;
      double holes = 0.0;
      for (int i = 0; i < pg->NumInteriors; i++) {
        double h = 0.0;
        if (!ringArea(g, &pg->Interiors[i], lats, lons, &h)) return 0;
        holes += h;
      }
      total += ext - holes;
    }
    *area = total;
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

double veskGeodesicInverseDistance(double a, double b, double lon1, double lat1, double lon2, double lat2) {
  geod_geodesic g;
  if (!initGeodesic(&g, a, b, true)) return -1.0;
  if (!std::isfinite(lon1) || !std::isfinite(lat1) || !std::isfinite(lon2) || !std::isfinite(lat2)) return -1.0;
  if (std::fabs(lat1) > 90.0 || std::fabs(lat2) > 90.0) return -1.0;
  double s12 = 0.0, azi1 = 0.0, azi2 = 0.0;
  geod_inverse(&g, lat1, lon1, lat2, lon2, &s12, &azi1, &azi2);
  return std::isfinite(s12) ? s12 : -1.0;
}

}  // extern "C"
