// Shared paths, linear referencing, shortest lines and closest points.
#include <cmath>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_bounds.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Takes ownership of result, turns null into SQL NULL and sets the SRID that the caller took from
// its input. Being in an unnamed namespace, it is separate from the functions of the same name in
// other sources.
void answer(sqlite3_context *ctx, veskGeomColl *result, int srid) {
  Geom out(result);
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = srid;
  resultGeometry(ctx, out.get());
}

}  // namespace

// Both arguments must decode, otherwise the answer is NULL. The bound is worked out from the two
// geometries together, before the operation starts. The result takes the SRID of the first
// geometry, and the second one's SRID is not compared with it here.
static void fnct_SharedPaths(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  if (refusedForWork(ctx, quorvex::sharedPathsRefusal(a.get(), b.get()), "SharedPaths")) return;
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx, cache != nullptr ? veskSharedPaths_r(cache, a.get(), b.get()) : veskSharedPaths(a.get(), b.get()),
         a->Srid);
}

// The fraction is handed on as given: no range is checked here, so what happens outside 0 to 1 is
// decided by the library call, and a null result becomes SQL NULL.
static void fnct_Line_Interpolate_Point(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double fraction;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &fraction)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskLineInterpolatePoint_r(cache, g.get(), fraction)
                          : veskLineInterpolatePoint(g.get(), fraction),
         g->Srid);
}

static void fnct_Line_Interpolate_Equidistant_Points(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double step;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &step)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // The bound applies only to a simple linestring with finite coordinates and a positive step.
  // Anything else skips it and goes to the library call, whose null result becomes SQL NULL.
  const veskLinestring *line = simpleLinestring(g.get());
  // Length divided by step estimates the number of points. With a limit of 1000000, a line of
  // length 5000000 and step 2 gives 2500000 and is refused before any point is made. The
  // comparison is negated so that a quotient that overflows to infinity for a tiny step, or is
  // NaN, is refused too. The message spells the limit out as text, so it must change together with
  // VESK_EQUIDISTANT_MAX_POINTS.
  if (line != nullptr && step > 0.0 && quorvex::geometryIsFinite(g.get()) &&
      !(quorvex::planarLineLength(line) / step <= static_cast<double>(VESK_EQUIDISTANT_MAX_POINTS) + 1.0)) {
    return resultFunctionError(ctx, "Line_Interpolate_Equidistant_Points",
                               "the line would take more than 1000000 points");
  }
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskLineInterpolateEquidistantPoints_r(cache, g.get(), step)
                          : veskLineInterpolateEquidistantPoints(g.get(), step),
         g->Srid);
}

// The arguments are positional: the line first, then the point. The answer is a plain number, so
// no SRID is involved.
static void fnct_Line_Locate_Point(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom line(decodeArg(argv[0]));
  Geom point(decodeArg(argv[1]));
  if (!line || !point) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  const double f = cache != nullptr ? veskLineLocatePoint_r(cache, line.get(), point.get())
                                    : veskLineLocatePoint(line.get(), point.get());
  // Both ends of the range are valid answers, so 0.0 and 1.0 are returned. A value outside it,
  // such as -1.0, becomes NULL, and the negated test sends NaN the same way.
  if (!(f >= 0.0 && f <= 1.0)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, f);
}

// start and end are passed on in the order given, without being compared or clamped here.
static void fnct_Line_Substring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double start, end;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &start) || !readNumber(argv[2], &end)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskLineSubstring_r(cache, g.get(), start, end) : veskLineSubstring(g.get(), start, end),
         g->Srid);
}

// The line is built from the first geometry to the second in argument order and carries the SRID
// of the first.
static void fnct_ShortestLine(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx, cache != nullptr ? veskShortestLine_r(cache, a.get(), b.get()) : veskShortestLine(a.get(), b.get()),
         a->Srid);
}

// Has no operation of its own: it computes the shortest line between the two geometries and keeps
// only its first vertex. The argument order therefore matters, since swapping the geometries asks
// for the line in the other direction.
static void fnct_ClosestPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom line(cache != nullptr ? veskShortestLine_r(cache, a.get(), b.get()) : veskShortestLine(a.get(), b.get()));
  if (!line || line->FirstLinestring == nullptr) return sqlite3_result_null(ctx);
  // l points into the geometry owned by line, so line has to stay alive until the vertex has been
  // read.
  const veskLinestring *l = line->FirstLinestring;
  // The point is created in the dimension model of the shortest line, so Z or M survive when the
  // line has them. Failure to allocate is reported as out of memory, not as NULL, which here means
  // that no line was found.
  Geom out(allocGeomCollIn(l->DimensionModel));
  if (!out) return sqlite3_result_error_nomem(ctx);
  // Starting at 0 gives the coordinates that the line's model lacks a defined value when all four
  // are passed on.
  double x = 0, y = 0, z = 0, m = 0;
  veskLineGetPoint(l, 0, &x, &y, &z, &m);
  appendPointIn(out.get(), l->DimensionModel, {x, y, z, m});
  out->Srid = a->Srid;
  resultGeometry(ctx, out.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// The count is fixed at 2, and fnct_SharedPaths reads argv[0] and argv[1] without checking argc.
constexpr SqlRegistration kSharedPathsRows[] = {
    scalarRow("SharedPaths", 2, fnct_SharedPaths, CACHE | INNOCUOUS),
    scalarRow("ST_SharedPaths", 2, fnct_SharedPaths, CACHE | INNOCUOUS),
};

// These bodies ignore argc, so the count in each row is the only guarantee that the argv entries
// they read exist: three for Line_Substring, two for the others. The CACHE flag goes with the
// cacheOf call that each body makes.
constexpr SqlRegistration kLineInterpolatePointRows[] = {
    scalarRow("Line_Interpolate_Point", 2, fnct_Line_Interpolate_Point, CACHE | INNOCUOUS),
    scalarRow("ST_Line_Interpolate_Point", 2, fnct_Line_Interpolate_Point, CACHE | INNOCUOUS),
    scalarRow("Line_Interpolate_Equidistant_Points", 2, fnct_Line_Interpolate_Equidistant_Points, CACHE | INNOCUOUS),
    scalarRow("ST_Line_Interpolate_Equidistant_Points", 2, fnct_Line_Interpolate_Equidistant_Points, CACHE | INNOCUOUS),
    scalarRow("Line_Locate_Point", 2, fnct_Line_Locate_Point, CACHE | INNOCUOUS),
    scalarRow("ST_Line_Locate_Point", 2, fnct_Line_Locate_Point, CACHE | INNOCUOUS),
    scalarRow("Line_Substring", 3, fnct_Line_Substring, CACHE | INNOCUOUS),
    scalarRow("ST_Line_Substring", 3, fnct_Line_Substring, CACHE | INNOCUOUS),
    scalarRow("ClosestPoint", 2, fnct_ClosestPoint, CACHE | INNOCUOUS),
    scalarRow("ST_ClosestPoint", 2, fnct_ClosestPoint, CACHE | INNOCUOUS),
    scalarRow("ShortestLine", 2, fnct_ShortestLine, CACHE | INNOCUOUS),
    scalarRow("ST_ShortestLine", 2, fnct_ShortestLine, CACHE | INNOCUOUS),
};

}  // namespace

// Both blocks are fixed at compile time, and a row reaches its block only through the array named
// as the template argument.
constinit const SqlRowBlock kSharedPathsBlock = rowBlock<kSharedPathsRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kLineInterpolatePointBlock = rowBlock<kLineInterpolatePointRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
