// Rings to lines, polygons from lines (scalar and aggregate), segments and vertices,
// extraction of one kind of member, and measure ranges.
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Answers SQL calls that rebuild a geometry from its parts: rings to lines, lines to polygons,
// segments or points, members of one kind, or the stretch within a measure range. Callbacks decode
// the first argument, run one geometry operation and hand its raw result to answerWithSrid, which
// takes ownership, turns a null result into SQL NULL and otherwise stamps the input's SRID before
// encoding. Polygonize is an aggregate: its step merges row geometries into one state, and only
// its final call builds polygons. It shares polygonize with BuildArea.
void answerWithSrid(sqlite3_context *ctx, veskGeomColl *result, int srid) {
  Geom out(result);
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = srid;
  resultGeometry(ctx, out.get());
}

// Uses the variant that takes the connection's cache when the call has one, and the plain variant
// otherwise. The caller owns the returned collection, which may be null.
veskGeomColl *polygonize(sqlite3_context *ctx, const veskGeomColl *g) {
  ConnectionCache *cache = cacheOf(ctx);
  return cache != nullptr ? veskPolygonize_r(cache, g, 0) : veskPolygonize(g, 0);
}

}  // namespace

static void fnct_LinesFromRings(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  int multi = 0;
  // A second argument that is not an integer is ignored rather than answered with NULL, so the
  // flag stays 0. Any nonzero integer counts as 1, so 5 and -1 act alike.
  if (argc == 2 && isInt(argv[1])) multi = sqlite3_value_int(argv[1]) != 0 ? 1 : 0;
  answerWithSrid(ctx, veskLinearize(g.get(), multi), g->Srid);
}

static void fnct_BuildArea(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answerWithSrid(ctx, polygonize(ctx, g.get()), g->Srid);
}

static void fnct_Polygonize_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // The merge runs once a state and a row are both at hand. It makes the same choice between
  // cached and plain variant as polygonize does, because a cache may be absent.
  mergeGeometryStep(ctx, argv[0], [ctx](veskGeomColl *state, veskGeomColl *row) {
    ConnectionCache *cache = cacheOf(ctx);
    return cache != nullptr ? veskMergeGeometries_r(cache, state, row) : veskMergeGeometries(state, row);
  });
}

static void fnct_Polygonize_final(sqlite3_context *ctx) {
  Geom state(takeFinalState<veskGeomColl>(ctx));
  // A group that leaves no state behind has nothing to polygonize and answers NULL. Otherwise the
  // SRID comes from the merged state, since the single rows are gone by now.
  if (!state) return sqlite3_result_null(ctx);
  answerWithSrid(ctx, polygonize(ctx, state.get()), state->Srid);
}

static void fnct_DissolveSegments(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answerWithSrid(ctx, veskDissolveSegments(g.get()), g->Srid);
}

static void fnct_DissolvePoints(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answerWithSrid(ctx, veskDissolvePoints(g.get()), g->Srid);
}

static void fnct_CollectionExtract(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int type = 0;
  // The type must be 1 (points), 2 (linestrings) or 3 (polygons). Checking it before decoding
  // spares the work for a call such as type 4, and lets the selection below treat whatever is not
  // 1 or 2 as polygons.
  if (!isBlob(argv[0]) || !readInt(argv[1], &type) || type < 1 || type > 3) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskGeomColl *r = type == 1   ? veskExtractPointsFromGeomColl(g.get())
                    : type == 2 ? veskExtractLinestringsFromGeomColl(g.get())
                                : veskExtractPolygonsFromGeomColl(g.get());
  answerWithSrid(ctx, r, g->Srid);
}

static void fnct_ST_Locate_Along_Measure(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double m1, m2;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &m1)) return sqlite3_result_null(ctx);
  // With two arguments the range shrinks to a single measure: 5 searches from 5 to 5. A third
  // argument replaces the upper end, so 5 and 10 search from 5 to 10.
  m2 = m1;
  if (argc == 3 && !readNumber(argv[2], &m2)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answerWithSrid(ctx, veskLocateBetweenMeasures(g.get(), m1, m2), g->Srid);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kLinesFromRingsRows[] = {
    scalarRow("LinesFromRings", 1, fnct_LinesFromRings, INNOCUOUS),
    scalarRow("LinesFromRings", 2, fnct_LinesFromRings, INNOCUOUS),
    scalarRow("ST_LinesFromRings", 1, fnct_LinesFromRings, INNOCUOUS),
    scalarRow("ST_LinesFromRings", 2, fnct_LinesFromRings, INNOCUOUS),
};

// CACHE stands on the rows whose callbacks call cacheOf; the others never ask for the cache. The
// argument count in a row also bounds what its callback may read from argv.
constexpr SqlRegistration kBuildAreaRows[] = {
    scalarRow("BuildArea", 1, fnct_BuildArea, CACHE | INNOCUOUS),
    scalarRow("ST_BuildArea", 1, fnct_BuildArea, CACHE | INNOCUOUS),
    aggregateRow("Polygonize", 1, fnct_Polygonize_step, fnct_Polygonize_final, CACHE | INNOCUOUS),
    aggregateRow("ST_Polygonize", 1, fnct_Polygonize_step, fnct_Polygonize_final, CACHE | INNOCUOUS),
    scalarRow("DissolveSegments", 1, fnct_DissolveSegments, INNOCUOUS),
    scalarRow("ST_DissolveSegments", 1, fnct_DissolveSegments, INNOCUOUS),
    scalarRow("DissolvePoints", 1, fnct_DissolvePoints, INNOCUOUS),
    scalarRow("ST_DissolvePoints", 1, fnct_DissolvePoints, INNOCUOUS),
    scalarRow("CollectionExtract", 2, fnct_CollectionExtract, INNOCUOUS),
    scalarRow("ST_CollectionExtract", 2, fnct_CollectionExtract, INNOCUOUS),
    scalarRow("ST_Locate_Along_Measure", 2, fnct_ST_Locate_Along_Measure, INNOCUOUS),
    scalarRow("ST_LocateAlong", 2, fnct_ST_Locate_Along_Measure, INNOCUOUS),
    scalarRow("ST_Locate_Between_Measures", 3, fnct_ST_Locate_Along_Measure, INNOCUOUS),
    scalarRow("ST_LocateBetween", 3, fnct_ST_Locate_Along_Measure, INNOCUOUS),
};

}  // namespace

// A const object at namespace scope is local to its source file unless declared extern first, so
// the header with these declarations must stay included for other files to link to the blocks.
constinit const SqlRowBlock kLinesFromRingsBlock = rowBlock<kLinesFromRingsRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kBuildAreaBlock = rowBlock<kBuildAreaRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
