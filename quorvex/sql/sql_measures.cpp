// Length, perimeter and area, and the one-geometry GEOS constructions.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"
#include "quorvex/sql/sql_geodesic.hpp"
#include "quorvex/runtime/runtime_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// The value of "+key=" in a PROJ.4 definition, cut at the next blank, into out; false when absent.
bool proj4Value(const char *def, const char *key, char *out, size_t cap) {
  // The key includes the plus and the equals sign, so "+a=" cannot match "+axis=". In
  // "+proj=longlat +ellps=WGS84" the key "+proj=" gives "longlat".
  const char *p = std::strstr(def, key);
  if (p == nullptr) return false;
  p += std::strlen(key);
  size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ' && n + 1 < cap) n++;
  // n stops at cap - 1 at most, which leaves room for the terminator: a 64-byte buffer holds up to
  // 63 characters and longer values are cut.
  std::memcpy(out, p, n);
  out[n] = '\0';
  return true;
}

// Length of the linestrings or, with perimeter set, of the polygon rings. One argument measures in
// the plane. A second argument measures on the ellipsoid of the geometry's SRID: nonzero takes the
// geodesic, zero the great circle.
void lengthBody(sqlite3_context *ctx, int argc, sqlite3_value **argv, int perimeter) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  // Three states: -1 planar, 0 great circle, 1 geodesic.
  int use = -1;  // planar
  if (argc == 2) {
    if (!isInt(argv[1])) return sqlite3_result_null(ctx);
    use = sqlite3_value_int(argv[1]) != 0 ? 1 : 0;
  }
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  if (use < 0) {
    // With a connection cache the reentrant _r variant is used, otherwise the plain one. The other
    // GEOS-backed functions below choose in the same way.
    ConnectionCache *cache = cacheOf(ctx);
    double len = 0;
    int ok = cache != nullptr ? veskGeomCollLengthOrPerimeter_r(cache, g.get(), perimeter, &len)
                              : veskGeomCollLengthOrPerimeter(g.get(), perimeter, &len);
    if (!ok) return sqlite3_result_null(ctx);
    return sqlite3_result_double(ctx, len);
  }
  double a, b, rf;
  // Fails for an SRID whose definition is not longlat, so projected geometries give NULL in the
  // two-argument form.
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), g->Srid, &a, &b, &rf)) return sqlite3_result_null(ctx);
  double total = 0;
  auto add = [&](int dims, const double *coords, int vert) -> bool {
    double l = use ? veskGeodesicTotalLength(a, b, rf, dims, coords, vert)
                   : veskGreatCircleTotalLength(a, b, dims, coords, vert);
    // A negative geodesic length signals failure and must not be added to the total; the false
    // return makes the whole answer NULL.
    if (use && l < 0) return false;
    total += l;
    return true;
  };
  // Polygons do not count towards a length, nor linestrings towards a perimeter: a collection
  // holding only polygons has length 0 here.
  if (!perimeter) {
    for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
      if (!add(l->DimensionModel, l->Coords, l->Points)) return sqlite3_result_null(ctx);
  } else {
    for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
      if (pg->Exterior != nullptr && !add(pg->Exterior->DimensionModel, pg->Exterior->Coords, pg->Exterior->Points))
        return sqlite3_result_null(ctx);
      // Holes add to the perimeter just like the outer ring.
      for (int i = 0; i < pg->NumInteriors; i++)
        if (!add(pg->Interiors[i].DimensionModel, pg->Interiors[i].Coords, pg->Interiors[i].Points))
          return sqlite3_result_null(ctx);
    }
  }
  if (total < 0) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, total);
}

// Shared body of the centroid and the point on surface: computes x and y, then answers a new point
// geometry.
void pointBody(sqlite3_context *ctx, sqlite3_value *arg, bool centroid) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  // An empty geometry has no centroid, so it gives NULL before the computation is tried.
  if (centroid && veskIsEmpty(g.get())) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  double x = 0, y = 0;
  int ok;
  if (centroid)
    ok = cache != nullptr ? veskGeomCollCentroid_r(cache, g.get(), &x, &y) : veskGeomCollCentroid(g.get(), &x, &y);
  else
    ok = cache != nullptr ? veskGetPointOnSurface_r(cache, g.get(), &x, &y) : veskGetPointOnSurface(g.get(), &x, &y);
  if (!ok) return sqlite3_result_null(ctx);
  Geom out(veskAllocGeomColl());
  if (!out) return sqlite3_result_error_nomem(ctx);
  // The new collection knows nothing of the input, so the SRID is carried over by hand.
  out->Srid = g->Srid;
  veskAddPointToGeomColl(out.get(), x, y);
  resultGeometry(ctx, out.get());
}

// Selects the operation in unaryWithNumber; each takes a geometry and one number.
enum class Unary { Simplify, SimplifyTopology, Buffer };

// Decodes the geometry, runs the chosen operation with d as tolerance or distance, and answers the
// new geometry with the input's SRID.
void unaryWithNumber(sqlite3_context *ctx, sqlite3_value **argv, Unary op) {
  double d = 0;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &d)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  veskGeomColl *r = nullptr;
  switch (op) {
    case Unary::Simplify:
      r = cache != nullptr ? veskGeomCollSimplify_r(cache, g.get(), d) : veskGeomCollSimplify(g.get(), d);
      break;
    case Unary::SimplifyTopology:
      r = cache != nullptr ? veskGeomCollSimplifyPreserveTopology_r(cache, g.get(), d)
                           : veskGeomCollSimplifyPreserveTopology(g.get(), d);
      break;
    case Unary::Buffer:
      r = cache != nullptr ? veskGeomCollBuffer_r(cache, g.get(), d, 30) : veskGeomCollBuffer(g.get(), d, 30);
      break;
  }
  Geom out(r);
  // r is still null when the operation failed, which ends as NULL.
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

}  // namespace

namespace quorvex::sqlfn {
// Finds the ellipsoid of an SRID from its PROJ.4 text and writes a, b and rf. The sources are
// tried in order: the named ellipsoid, or the datum if no ellipsoid is named, then explicit axes,
// then PROJ. False means no definition, one that is not longlat, or no usable ellipsoid.
bool ellipsoidFromSrid(sqlite3 *db, int srid, double *a, double *b, double *rf) {
  char *def = nullptr;
  // SRID 0 is treated as 4326, so geometries without a reference system are still measured as WGS
  // 84.
  quorvex::lookupProj4Text(db, srid == 0 ? 4326 : srid, &def);
  if (def == nullptr) return false;
  // A buffer is filled only when its key is present, so each one may be read only after its flag
  // was tested.
  char proj[64], datum[64], ellps[64], va[64], vb[64];
  bool hasProj = proj4Value(def, "+proj=", proj, sizeof proj);
  bool hasDatum = proj4Value(def, "+datum=", datum, sizeof datum);
  bool hasEllps = proj4Value(def, "+ellps=", ellps, sizeof ellps);
  bool hasA = proj4Value(def, "+a=", va, sizeof va);
  bool hasB = proj4Value(def, "+b=", vb, sizeof vb);
  // From here on def is freed on every return. It must live to the end, because the last fallback
  // still reads it.
  std::unique_ptr<char, decltype(&std::free)> owned(def, &std::free);
  // Only geographic definitions qualify, as the coordinates are going to be read as degrees.
  if (!hasProj || std::strcmp(proj, "longlat") != 0) return false;
  // The datum is consulted only when no +ellps= is present; an unknown ellipsoid name goes
  // straight on to the explicit axes.
  if (hasEllps) {
    if (veskEllipseParams(ellps, a, b, rf)) return true;
  } else if (hasDatum) {
    if (veskEllipseParams(datum, a, b, rf)) return true;
  }
  // Both axes are needed because rf is derived from them as a / (a - b): 6378137 and 6356752.3142
  // give about 298.257.
  if (hasA && hasB) {
    *a = veskParseNumber(va);
    *b = veskParseNumber(vb);
    *rf = 1.0 / ((*a - *b) / *a);
    return true;
  }
  // A datum or ellipsoid the table does not know (NAD83, NAD27, OSGB36, ...): PROJ's own.
  return veskEllipsoidFromProj4(def, a, b, rf) != 0;
}
}  // namespace quorvex::sqlfn

static void fnct_GLength(sqlite3_context *ctx, int argc, sqlite3_value **argv) { lengthBody(ctx, argc, argv, 0); }
static void fnct_Perimeter(sqlite3_context *ctx, int argc, sqlite3_value **argv) { lengthBody(ctx, argc, argv, 1); }

// With one argument the area is planar; with two it is handed to answerGeodesicArea, the second
// argument choosing the method as 1 or 0.
static void fnct_Area(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !isInt(argv[1])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Returns before the cache is touched, which is why the two-argument rows can do without the
  // CACHE flag. The 64-bit read keeps large values such as 4294967296 nonzero.
  if (argc == 2) return answerGeodesicArea(ctx, g.get(), sqlite3_value_int64(argv[1]) != 0 ? 1 : 0);
  ConnectionCache *cache = cacheOf(ctx);
  double area = 0;
  int ok = cache != nullptr ? veskGeomCollArea_r(cache, g.get(), &area) : veskGeomCollArea(g.get(), &area);
  if (!ok) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, area);
}

static void fnct_ST_Centroid(sqlite3_context *ctx, int, sqlite3_value **argv) { pointBody(ctx, argv[0], true); }
static void fnct_PointOnSurface(sqlite3_context *ctx, int, sqlite3_value **argv) { pointBody(ctx, argv[0], false); }
static void fnct_Simplify(sqlite3_context *ctx, int, sqlite3_value **argv) {
  unaryWithNumber(ctx, argv, Unary::Simplify);
}
static void fnct_SimplifyPreserveTopology(sqlite3_context *ctx, int, sqlite3_value **argv) {
  unaryWithNumber(ctx, argv, Unary::SimplifyTopology);
}
static void fnct_Buffer(sqlite3_context *ctx, int, sqlite3_value **argv) { unaryWithNumber(ctx, argv, Unary::Buffer); }

// Takes no number, so it does not go through unaryWithNumber, but it follows the same path:
// decode, compute, copy the SRID.
static void fnct_ConvexHull(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom out(cache != nullptr ? veskConvexHull_r(cache, g.get()) : veskConvexHull(g.get()));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// The two-argument length and perimeter rows lack INNOCUOUS; unlike the one-argument forms, they
// look up the SRID's definition through the database handle.
constexpr SqlRegistration kGLengthRows[] = {
    scalarRow("GLength", 1, fnct_GLength, CACHE | INNOCUOUS),
    scalarRow("GLength", 2, fnct_GLength, CACHE),
    scalarRow("ST_Length", 1, fnct_GLength, CACHE | INNOCUOUS),
    scalarRow("ST_Length", 2, fnct_GLength, CACHE),
    scalarRow("Perimeter", 1, fnct_Perimeter, CACHE | INNOCUOUS),
    scalarRow("Perimeter", 2, fnct_Perimeter, CACHE),
    scalarRow("ST_Perimeter", 1, fnct_Perimeter, CACHE | INNOCUOUS),
    scalarRow("ST_Perimeter", 2, fnct_Perimeter, CACHE),
    scalarRow("Area", 1, fnct_Area, CACHE | INNOCUOUS),
    scalarRow("ST_Area", 1, fnct_Area, CACHE | INNOCUOUS),
    scalarRow("ST_Centroid", 1, fnct_ST_Centroid, CACHE | INNOCUOUS),
    scalarRow("Centroid", 1, fnct_ST_Centroid, CACHE | INNOCUOUS),
    scalarRow("PointOnSurface", 1, fnct_PointOnSurface, CACHE | INNOCUOUS),
    scalarRow("ST_PointOnSurface", 1, fnct_PointOnSurface, CACHE | INNOCUOUS),
    scalarRow("Simplify", 2, fnct_Simplify, CACHE | INNOCUOUS),
    scalarRow("ST_Simplify", 2, fnct_Simplify, CACHE | INNOCUOUS),
    scalarRow("ST_Generalize", 2, fnct_Simplify, CACHE | INNOCUOUS),
    scalarRow("SimplifyPreserveTopology", 2, fnct_SimplifyPreserveTopology, CACHE | INNOCUOUS),
    scalarRow("ST_SimplifyPreserveTopology", 2, fnct_SimplifyPreserveTopology, CACHE | INNOCUOUS),
    scalarRow("ConvexHull", 1, fnct_ConvexHull, CACHE | INNOCUOUS),
    scalarRow("ST_ConvexHull", 1, fnct_ConvexHull, CACHE | INNOCUOUS),
    scalarRow("Buffer", 2, fnct_Buffer, CACHE | INNOCUOUS),
    scalarRow("ST_Buffer", 2, fnct_Buffer, CACHE | INNOCUOUS),
};

// Registered with neither CACHE nor INNOCUOUS, unlike the one-argument rows of the same function.
constexpr SqlRegistration kAreaRows[] = {
    scalarRow("Area", 2, fnct_Area),
    scalarRow("ST_Area", 2, fnct_Area),
};

}  // namespace

constinit const SqlRowBlock kGLengthBlock = rowBlock<kGLengthRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kAreaBlock = rowBlock<kAreaRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
