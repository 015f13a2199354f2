// DE-9IM relate, distances, the distance threshold test and polygons built from lines.
#include <cmath>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"
#include "quorvex/sql/sql_geodesic.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Compares two geometries by relation pattern, distance or distance limit, and builds polygons
// from multilinestrings given as WKT or WKB. The callbacks test argument types first, then decode,
// and a failure ends the call with NULL, or with -1 in fnct_Relate. Relate, planar distance and
// polygonize calls use the connection's cache when cacheOf finds one, and the plain variants
// otherwise. The Bd callbacks only choose a parser and a single or multi result; bdFromText and
// bdFromWkb parse, set the SRID and pass ownership on to polygonizeToResult.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84Rf = 298.257223563;
// The polar axis follows from the equatorial axis and the inverse flattening: (1 -
// 1/298.257223563) * 6378137 is about 6356752.314. Deriving it keeps the three constants
// consistent.
constexpr double kWgs84B = (1.0 - 1.0 / kWgs84Rf) * kWgs84A;

// Returns false when the library reports failure by 0; the caller must then not use the distance.
bool planarDistance(sqlite3_context *ctx, const veskGeomColl *a, const veskGeomColl *b, double *d) {
  ConnectionCache *cache = cacheOf(ctx);
  return (cache != nullptr ? veskGeomCollDistance_r(cache, a, b, d) : veskGeomCollDistance(a, b, d)) != 0;
}

// Takes ownership of the geometry, so callers must release theirs. forceMulti is passed on to the
// library, while allowMany decides here whether more than one polygon is an acceptable answer.
void polygonizeToResult(sqlite3_context *ctx, veskGeomColl *geometry, int forceMulti, bool allowMany) {
  Geom in(geometry);
  ConnectionCache *cache = cacheOf(ctx);
  Geom out(cache != nullptr ? veskPolygonize_r(cache, in.get(), forceMulti) : veskPolygonize(in.get(), forceMulti));
  if (!out) return sqlite3_result_null(ctx);
  int polygons = 0;
  for (const veskPolygon *p = out->FirstPolygon; p != nullptr; p = p->Next) polygons++;
  // Lines that enclose two separate areas give two polygons: the BdPoly functions answer NULL for
  // them, and the BdMPoly functions return both.
  if (polygons > 1 && !allowMany) return sqlite3_result_null(ctx);
  // The SRID is copied from the input, which is why the callers set it before handing the geometry
  // over and why the input is kept alive until here.
  out->Srid = in->Srid;
  resultGeometry(ctx, out.get());
}

void bdFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool multi) {
  int srid = 0;
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  Geom g(veskParseWkt(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), -1));
  // Only text that declares a MULTILINESTRING is taken; a plain LINESTRING answers NULL even if it
  // is closed.
  if (!g || g->DeclaredType != VESK_MULTILINESTRING) return sqlite3_result_null(ctx);
  g->Srid = srid;
  // release() gives up ownership because polygonizeToResult wraps the pointer in its own Geom;
  // passing get() instead would free the geometry twice.
  polygonizeToResult(ctx, g.release(), multi ? 1 : 0, multi);
}

void bdFromWkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool multi) {
  int srid = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  const auto *wkb = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  int code = 0;
  // Returning without setting a result makes SQLite answer NULL, so a rejected header ends like
  // the other failures here.
  if (!wkbHeaderAccepted(wkb, n, &code)) return;
  Geom g(veskFromWkb(wkb, static_cast<unsigned int>(n)));
  if (!g || g->DeclaredType != VESK_MULTILINESTRING) return sqlite3_result_null(ctx);
  g->Srid = srid;
  polygonizeToResult(ctx, g.release(), multi ? 1 : 0, multi);
}

}  // namespace

static void fnct_Relate(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // Bad arguments answer -1 rather than NULL, so a query that filters on the result must test for
  // 1 and not merely for nonzero.
  if (!isBlob(argv[0]) || !isBlob(argv[1]) || !isText(argv[2])) return sqlite3_result_int(ctx, -1);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_int(ctx, -1);
  const char *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
  ConnectionCache *cache = cacheOf(ctx);
  sqlite3_result_int(ctx, cache != nullptr ? veskGeomCollRelate_r(cache, a.get(), b.get(), pattern)
                                           : veskGeomCollRelate(a.get(), b.get(), pattern));
}

static void fnct_Distance(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  int useEllipsoid = 0;
  if (argc == 3) {
    // The third argument must be an integer. Unlike the optional flag of LinesFromRings, another
    // type is not ignored but makes the whole answer NULL.
    if (!isInt(argv[2])) return sqlite3_result_null(ctx);
    useEllipsoid = sqlite3_value_int(argv[2]) != 0 ? 1 : 0;
  }
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  // The argument count, not the flag's value, picks the method: two arguments measure on the
  // plane, and three go to the geodesic path even when the flag is 0.
  if (argc == 2) {
    double d = 0;
    if (!planarDistance(ctx, a.get(), b.get(), &d)) return sqlite3_result_null(ctx);
    return sqlite3_result_double(ctx, d);
  }
  answerGeodesicDistance(ctx, a.get(), b.get(), useEllipsoid);
}

static void fnct_PtDistWithin(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double limit = 0;
  int useSpheroid = 0;
  if (!isBlob(argv[0]) || !isBlob(argv[1]) || !readNumber(argv[2], &limit)) return sqlite3_result_null(ctx);
  if (argc == 4 && !readInt(argv[3], &useSpheroid)) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  const veskPoint *p1 = simplePoint(a.get());
  const veskPoint *p2 = simplePoint(b.get());
  double d = 0;
  // The curved-earth distance needs both SRIDs to be 4326 and both geometries to be simple points.
  // Any other pair, such as a 4326 point and a 4326 line, is measured by planarDistance, so the
  // limit is then in the coordinates' own units.
  if (a->Srid == 4326 && b->Srid == 4326 && p1 != nullptr && p2 != nullptr) {
    // Y goes before X because these functions are given latitude first. The spheroid call also
    // needs the inverse flattening; the great-circle call works from the two axes alone.
    d = useSpheroid ? veskGeodesicDistance(kWgs84A, kWgs84B, kWgs84Rf, p1->Y, p1->X, p2->Y, p2->X)
                    : veskGreatCircleDistance(kWgs84A, kWgs84B, p1->Y, p1->X, p2->Y, p2->X);
    // -1 is Vincenty's "no convergence", not a distance within any limit.
    if (useSpheroid && d < 0.0) return sqlite3_result_null(ctx);
  } else if (!planarDistance(ctx, a.get(), b.get(), &d)) {
    return sqlite3_result_null(ctx);
  }
  // The limit is inclusive: a distance of exactly 100 with a limit of 100 answers 1.
  sqlite3_result_int(ctx, d <= limit ? 1 : 0);
}

// The _1 and _2 callbacks of each pair have the same body. The shared function tells the forms
// apart by argc and uses SRID 0 when no SRID is given.
static void fnct_BdPolyFromText_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromText(ctx, argc, argv, false);
}
static void fnct_BdPolyFromText_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromText(ctx, argc, argv, false);
}
// Passing true both forces a multi result and lets several polygons through.
static void fnct_BdMPolyFromText_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromText(ctx, argc, argv, true);
}
static void fnct_BdMPolyFromText_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromText(ctx, argc, argv, true);
}
static void fnct_BdPolyFromWKB_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromWkb(ctx, argc, argv, false);
}
static void fnct_BdPolyFromWKB_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromWkb(ctx, argc, argv, false);
}
static void fnct_BdMPolyFromWKB_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromWkb(ctx, argc, argv, true);
}
static void fnct_BdMPolyFromWKB_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  bdFromWkb(ctx, argc, argv, true);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// The three-argument Distance rows carry CACHE without INNOCUOUS, unlike the other rows here. Keep
// that difference in mind when copying a row or adding an alias.
constexpr SqlRegistration kRelateRows[] = {
    scalarRow("Relate", 3, fnct_Relate, CACHE | INNOCUOUS),
    scalarRow("ST_Relate", 3, fnct_Relate, CACHE | INNOCUOUS),
    scalarRow("Distance", 2, fnct_Distance, CACHE | INNOCUOUS),
    scalarRow("Distance", 3, fnct_Distance, CACHE),
    scalarRow("ST_Distance", 2, fnct_Distance, CACHE | INNOCUOUS),
    scalarRow("ST_Distance", 3, fnct_Distance, CACHE),
    scalarRow("PtDistWithin", 3, fnct_PtDistWithin, CACHE | INNOCUOUS),
    scalarRow("PtDistWithin", 4, fnct_PtDistWithin, CACHE | INNOCUOUS),
    scalarRow("BdPolyFromText", 1, fnct_BdPolyFromText_1, CACHE | INNOCUOUS),
    scalarRow("BdPolyFromText", 2, fnct_BdPolyFromText_2, CACHE | INNOCUOUS),
    scalarRow("BdMPolyFromText", 1, fnct_BdMPolyFromText_1, CACHE | INNOCUOUS),
    scalarRow("BdMPolyFromText", 2, fnct_BdMPolyFromText_2, CACHE | INNOCUOUS),
    scalarRow("BdPolyFromWKB", 1, fnct_BdPolyFromWKB_1, CACHE | INNOCUOUS),
    scalarRow("BdPolyFromWKB", 2, fnct_BdPolyFromWKB_2, CACHE | INNOCUOUS),
    scalarRow("BdMPolyFromWKB", 1, fnct_BdMPolyFromWKB_1, CACHE | INNOCUOUS),
    scalarRow("BdMPolyFromWKB", 2, fnct_BdMPolyFromWKB_2, CACHE | INNOCUOUS),
    scalarRow("ST_BdPolyFromText", 1, fnct_BdPolyFromText_1, CACHE | INNOCUOUS),
    scalarRow("ST_BdPolyFromText", 2, fnct_BdPolyFromText_2, CACHE | INNOCUOUS),
    scalarRow("ST_BdMPolyFromText", 1, fnct_BdMPolyFromText_1, CACHE | INNOCUOUS),
    scalarRow("ST_BdMPolyFromText", 2, fnct_BdMPolyFromText_2, CACHE | INNOCUOUS),
    scalarRow("ST_BdPolyFromWKB", 1, fnct_BdPolyFromWKB_1, CACHE | INNOCUOUS),
    scalarRow("ST_BdPolyFromWKB", 2, fnct_BdPolyFromWKB_2, CACHE | INNOCUOUS),
    scalarRow("ST_BdMPolyFromWKB", 1, fnct_BdMPolyFromWKB_1, CACHE | INNOCUOUS),
    scalarRow("ST_BdMPolyFromWKB", 2, fnct_BdMPolyFromWKB_2, CACHE | INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kRelateBlock = rowBlock<kRelateRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
