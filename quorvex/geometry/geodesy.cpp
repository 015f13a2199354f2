// Lengths on the Earth without a projection: great-circle (haversine) and Vincenty's
// inverse formula, their sums along lines, the named ellipsoids and the length units.
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "quorvex/geometry/proj_text_guard.hpp"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/vertex.h"

namespace {

// Pi / 180: multiplying degrees by it gives radians, the unit the trigonometric functions take.
constexpr double kDegToRad = 0.017453292519943295;

// A row gives the semi-major axis a and one of rf (inverse flattening) or b (semi-minor axis),
// with -1 marking the one to derive. veskEllipseParams tests rf for that mark.
struct Ellipsoid {
  const char *name;
  double a;
  double rf;  // -1 when b is given
  double b;   // -1 when rf is given
};

// The row with a null name ends the search in veskEllipseParams, so it must stay last; a row added
// below it would not be found.
constexpr Ellipsoid kEllipsoids[] = {
    {"MERIT", 6378137.0, 298.257, -1.0},
    {"SGS85", 6378136.0, 298.257, -1.0},
    {"GRS80", 6378137.0, 298.257222101, -1.0},
    {"IAU76", 6378140.0, 298.257, -1.0},
    {"airy", 6377563.396, -1.0, 6356256.910},
    {"APL4.9", 6378137.0, 298.25, -1.0},
    {"NWL9D", 6378145.0, 298.25, -1.0},
    {"mod_airy", 6377340.189, -1.0, 6356034.446},
    {"andrae", 6377104.43, 300.0, -1.0},
    {"aust_SA", 6378160.0, 298.25, -1.0},
    {"GRS67", 6378160.0, 298.247167427, -1.0},
    {"bessel", 6377397.155, 299.1528128, -1.0},
    {"bess_nam", 6377483.865, 299.1528128, -1.0},
    {"clrk66", 6378206.4, -1.0, 6356583.8},
    {"clrk80", 6378249.145, 293.4663, -1.0},
    {"CPM", 6375738.7, 334.29, -1.0},
    {"delmbr", 6376428.0, 311.5, -1.0},
    {"engelis", 6378136.05, 298.2566, -1.0},
    {"evrst30", 6377276.345, 300.8017, -1.0},
    {"evrst48", 6377304.063, 300.8017, -1.0},
    {"evrst56", 6377301.243, 300.8017, -1.0},
    {"evrst69", 6377295.664, 300.8017, -1.0},
    {"evrstSS", 6377298.556, 300.8017, -1.0},
    {"fschr60", 6378166.0, 298.3, -1.0},
    {"fschr60m", 6378155.0, 298.3, -1.0},
    {"fschr68", 6378150.0, 298.3, -1.0},
    {"helmert", 6378200.0, 298.3, -1.0},
    {"hough", 6378270.0, 297.0, -1.0},
    {"intl", 6378388.0, 297.0, -1.0},
    {"krass", 6378245.0, 298.3, -1.0},
    {"kaula", 6378163.0, 298.24, -1.0},
    {"lerch", 6378139.0, 298.257, -1.0},
    {"mprts", 6397300.0, 191.0, -1.0},
    {"new_intl", 6378157.5, -1.0, 6356772.2},
    {"plessis", 6376523.0, -1.0, 6355863.0},
    {"SEasia", 6378155.0, -1.0, 6356773.3205},
    {"walbeck", 6376896.0, -1.0, 6355834.8467},
    {"WGS60", 6378165.0, 298.3, -1.0},
    {"WGS66", 6378145.0, 298.25, -1.0},
    {"WGS72", 6378135.0, 298.26, -1.0},
    {"WGS84", 6378137.0, 298.257223563, -1.0},
    {"sphere", 6370997.0, -1.0, 6370997.0},
    {nullptr, -1.0, -1.0, -1.0},
};

// Metres per unit, by unit code; code 13 is the US survey inch, 1 / 39.37 m.
constexpr double kMetresPerUnit[] = {
    1000.0,
    1.0,
    0.1,
    0.01,
    0.001,
    1852.0,
    0.0254,
    0.3048,
    0.9144,
    1609.344,
    1.8288,
    20.1168,
    0.201168,
    1.0 / 39.37,
    0.304800609601219,
    0.914401828803658,
    20.11684023368047,
    1609.347218694437,
    0.91439523,
    0.30479841,
    20.11669506,
};
// Taken from the array itself, so the range checks in veskConvertLength follow when units are
// added.
constexpr int kUnits = sizeof(kMetresPerUnit) / sizeof(kMetresPerUnit[0]);

// Doubles from one vertex to the next: 2 for XY, 3 for XYZ or XYM, 4 for XYZM.
int stride(int dims) { return quorvex::doublesPerVertex(quorvex::normalizedModel(dims)); }

// Sums distance(lat1, lon1, lat2, lon2) over consecutive vertices. Fewer than two vertices, or
// null coords, have length 0. Z and M are stepped over and play no part.
template <typename Distance>
double totalLength(int dims, const double *coords, int vert, Distance distance) {
  if (vert < 2 || coords == nullptr) return 0.0;
  int k = stride(dims);
  double total = 0.0;
  for (int i = 1; i < vert; i++) {
    // The offset is computed in long long because vertex index times stride could overflow an int.
    const double *a = coords + static_cast<long long>(i - 1) * k;
    const double *b = coords + static_cast<long long>(i) * k;
    // Vertices store longitude first and latitude second, while the distance functions take
    // latitude first, hence index 1 before 0.
    double d = distance(a[1], a[0], b[1], b[0]);
    // A negative distance is the failure mark of veskGeodesicDistance. It ends the sum, as adding
    // the -1 would give a plausible but wrong total.
    if (d < 0.0) return -1.0;
    total += d;
  }
  return total;
}

}  // namespace

extern "C" {

// Reads the ellipsoid out of a PROJ definition. Returns 1 with all three outputs set, or 0 with
// none of them touched.
int veskEllipsoidFromProj4(const char *definition, double *a, double *b, double *rf) {
  if (definition == nullptr || a == nullptr || b == nullptr || rf == nullptr) return 0;
  if (!quorvex::projTextNamesOnlyKnownFiles(definition)) return 0;
  PJ_CONTEXT *ctx = proj_context_create();
  if (ctx == nullptr) return 0;
  // Keeps PROJ from printing messages for text it cannot parse; the caller learns of that from the
  // 0 returned.
  proj_log_level(ctx, PJ_LOG_NONE);
  int found = 0;
  // The string work can throw, and an exception must not leave an extern "C" function. It comes
  // before proj_create, so the catch has no PROJ object to release.
  try {
    std::string text(definition);
    // Without +type=crs PROJ reads a +proj string as a coordinate operation, which has no
    // ellipsoid to ask for.
    if (text.find("+type=crs") == std::string::npos) text += " +type=crs";
    PJ *crs = proj_create(ctx, text.c_str());
    PJ *ellipsoid = crs != nullptr ? proj_get_ellipsoid(ctx, crs) : nullptr;
    double major = 0, minor = 0, inverse = 0;
    int computed = 0;
    if (ellipsoid != nullptr &&
        proj_ellipsoid_get_parameters(ctx, ellipsoid, &major, &minor, &computed, &inverse) != 0 &&
        std::isfinite(major) && std::isfinite(minor) && major > 0.0 && minor > 0.0 && minor <= major) {
      *a = major;
      *b = minor;
      // A sphere has no flattening: the inverse is infinite, as for the table's "sphere".
      *rf = inverse > 0.0 ? inverse : std::numeric_limits<double>::infinity();
      found = 1;
    }
    // Objects are destroyed before the context they were created in.
    if (ellipsoid != nullptr) proj_destroy(ellipsoid);
    if (crs != nullptr) proj_destroy(crs);
  } catch (...) {
    found = 0;
  }
  proj_context_destroy(ctx);
  return found;
}

// Looks the name up exactly, case included, and fills in whichever of b and rf the row lacks. An
// unknown name returns 0 and leaves the outputs alone.
int veskEllipseParams(const char *name, double *a, double *b, double *rf) {
  if (name == nullptr) return 0;
  for (const Ellipsoid *e = kEllipsoids; e->name != nullptr; e++) {
    if (std::strcmp(e->name, name) != 0) continue;
    *a = e->a;
    // With b given, rf = a / (a - b): "airy" comes to about 299.325. With rf given, b = a * (1 - 1
    // / rf): "WGS84" comes to about 6356752.314. For "sphere" a - b is 0, so rf becomes infinite,
    // which veskGeodesicDistance turns back into a flattening of 0.
    if (e->rf < 0.0) {
      *b = e->b;
      *rf = 1.0 / ((e->a - e->b) / e->a);
    } else {
      *b = (1.0 - 1.0 / e->rf) * e->a;
      *rf = e->rf;
    }
    return 1;
  }
  return 0;
}

// Haversine distance in the unit of a and b, for coordinates in degrees. On a sphere of radius
// 6371000, from (0, 0) to latitude 0, longitude 90, h is 0.5, the central angle is pi / 2 and the
// distance about 10007543.
double veskGreatCircleDistance(double a, double b, double lat1, double lon1, double lat2, double lon2) {
  lat1 *= kDegToRad;
  lon1 *= kDegToRad;
  lat2 *= kDegToRad;
  lon2 *= kDegToRad;
  double sdlat = std::sin((lat1 - lat2) / 2.0);
  double sdlon = std::sin((lon1 - lon2) / 2.0);
  double h = sdlat * sdlat + std::cos(lat1) * std::cos(lat2) * sdlon * sdlon;
  double c = 2.0 * std::asin(std::sqrt(h));
  // Unequal axes are replaced by their mean radius: for WGS84 (2 * 6378137 + 6356752.314) / 3,
  // about 6371008.771.
  double radius = a == b ? a : (2.0 * a + b) / 3.0;
  return c * radius;
}

// Vincenty's inverse solution, from degrees to the unit of a and b. The flattening comes from rf
// and the final scaling from a and b, so the three must describe the same ellipsoid. Returns -1
// when the iteration does not converge.
double veskGeodesicDistance(double a, double b, double rf, double lat1, double lon1, double lat2, double lon2) {
  double f = 1.0 / rf;
  double L = (lon2 - lon1) * kDegToRad;
  // U1 and U2 are the reduced latitudes, on the auxiliary sphere where the iteration runs.
  double U1 = std::atan((1.0 - f) * std::tan(lat1 * kDegToRad));
  double U2 = std::atan((1.0 - f) * std::tan(lat2 * kDegToRad));
  double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
  double sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  // Lambda is the longitude difference on the auxiliary sphere. It starts at the true difference L
  // and is refined each pass; with f = 0 the correction vanishes and the first pass already
  // settles.
  double lambda = L;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0;
  bool converged = false;
  for (int pass = 0; pass < 100; pass++) {
    double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    double t1 = cosU2 * sinLambda;
    double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    // The points coincide. Returning here also keeps sinSigma from dividing by zero in sinAlpha.
    if (sinSigma == 0.0) return 0.0;
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cosSqAlpha = 1.0 - sinAlpha * sinAlpha;
    // Along the equator cosSqAlpha and both sines are 0, so this is 0 / 0; the NaN is replaced
    // before it can spread into lambda.
    cos2SigmaM = cosSigma - 2.0 * sinU1 * sinU2 / cosSqAlpha;
    if (std::isnan(cos2SigmaM)) cos2SigmaM = 0.0;  // a line along the equator
    double C = f / 16.0 * cosSqAlpha * (4.0 + f * (4.0 - 3.0 * cosSqAlpha));
    double next = L + (1.0 - C) * f * sinAlpha *
                          (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));
    double change = std::fabs(next - lambda);
    lambda = next;
    // The tolerance is in radians: 1e-12 is a few micrometres on the ground at the Earth's radius.
    if (change <= 1e-12) {
      converged = true;
      break;
    }
  }
  // Near-antipodal pairs do not settle within the passes: no distance (a NaN never settles either).
  if (!converged) return -1.0;
  // Uses the values left by the last pass. When a equals b, uSq is 0, A is 1 and B is 0, and the
  // result is simply b * sigma.
  double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
  double A = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
  double B = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
  double deltaSigma = B * sinSigma *
                      (cos2SigmaM + B / 4.0 *
                                        (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                                         B / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                                             (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
  return b * A * (sigma - deltaSigma);
}

double veskGreatCircleTotalLength(double a, double b, int dims, const double *coords, int vert) {
  return totalLength(dims, coords, vert, [a, b](double lat1, double lon1, double lat2, double lon2) {
    return veskGreatCircleDistance(a, b, lat1, lon1, lat2, lon2);
  });
}

// One segment that does not converge makes the whole length -1, not a partial sum.
double veskGeodesicTotalLength(double a, double b, double rf, int dims, const double *coords, int vert) {
  return totalLength(dims, coords, vert, [a, b, rf](double lat1, double lon1, double lat2, double lon2) {
    return veskGeodesicDistance(a, b, rf, lat1, lon1, lat2, lon2);
  });
}

// Unit codes are indexes into kMetresPerUnit, and the conversion goes through metres: 1 in code 9
// (1609.344 m) to code 0 (1000 m) is 1609.344 / 1000 = 1.609344. A code out of range returns 0 and
// leaves *out unset.
int veskConvertLength(double value, int unit_from, int unit_to, double *out) {
  if (unit_from < 0 || unit_from >= kUnits || unit_to < 0 || unit_to >= kUnits) return 0;
  // Equal units hand the value back exactly; multiplying and then dividing could change its last
  // digits.
  if (unit_from == unit_to)
    *out = value;
  else if (unit_from == VESK_LEN_M)
    *out = value / kMetresPerUnit[unit_to];
  else if (unit_to == VESK_LEN_M)
    *out = value * kMetresPerUnit[unit_from];
  else
    *out = value * kMetresPerUnit[unit_from] / kMetresPerUnit[unit_to];
  return 1;
}

// Goes to std::free, so it suits plain malloc blocks, and null is fine. Geometry records own
// further blocks and need their own free functions.
void veskFree(void *ptr) { std::free(ptr); }

}  // extern "C"
