// Square, triangular and hexagonal grids, Delaunay triangulation, Voronoi diagrams and
// concave hulls. Requests beyond the operations' work bounds fail with an error text that
// names the bound, rather than answering NULL as for unusable input.
#include <sqlite3.h>

#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_bounds.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// The SQL functions below finish a successful build here. Takes over the raw result of a vesk
// call, so the caller must not free it or use it afterwards. A null result becomes SQL NULL. The
// SRID is stamped on before encoding, so the output carries the input's SRID whatever the
// operation left in that field.
void answer(sqlite3_context *ctx, veskGeomColl *result, int srid) {
  Geom out(result);
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = srid;
  resultGeometry(ctx, out.get());
}

using GridPlain = veskGeomColl *(*)(veskGeomColl *, double, double, double, int);
using GridReentrant = veskGeomColl *(*)(const ConnectionCache *, veskGeomColl *, double, double, double, int);

// Shared body of the three grid functions. It checks the arguments, bounds the number of cells and
// only then builds the grid with one of the two function pointers. The shape code serves the count
// alone, while plain and reentrant lay the cells, so all three must describe the same grid or the
// bound is worked out for a different one.
void gridBody(sqlite3_context *ctx, int argc, sqlite3_value **argv, int shape, const char *name, GridPlain plain,
              GridReentrant reentrant) {
  double size = 0;
  // With two SQL arguments edges stays 0 and the origin stays at 0,0. The value of edges is handed
  // to the builder unchanged.
  int edges = 0;
  // The size test is negated so that NaN fails along with zero and negative sizes. This has to
  // come before the cell count, which takes the size as an argument.
  if (!isBlob(argv[0]) || !readNumber(argv[1], &size) || !(size > 0.0)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readInt(argv[2], &edges)) return sqlite3_result_null(ctx);
  double ox = 0, oy = 0;
  if (argc >= 4) {
    // The decoded origin lives only inside this block and p points into it, so the coordinates are
    // copied to ox and oy before it is released. An argument that is not a simple point answers
    // NULL; it does not fall back to 0,0.
    Geom origin(decodeArg(argv[3]));
    const veskPoint *p = simplePoint(origin.get());
    if (p == nullptr) return sqlite3_result_null(ctx);
    ox = p->X;
    oy = p->Y;
  }
  Geom g(decodeArg(argv[0]));
  // Only polygons can be covered: one stray point or linestring beside them makes the whole input
  // unusable and answers NULL, as does a collection without a polygon.
  if (!g || g->FirstPoint != nullptr || g->FirstLinestring != nullptr || g->FirstPolygon == nullptr)
    return sqlite3_result_null(ctx);
  // The count comes from the geometry, shape, origin and size, before any cell is built, so an
  // oversized request costs no grid memory. A count equal to VESK_GRID_MAX_CELLS still passes.
  if (veskGridCandidateCount(g.get(), shape, ox, oy, size) > VESK_GRID_MAX_CELLS) {
    char *msg = sqlite3_mprintf("%s() error: the grid would lay more than %d cells", quorvex::calledName(name),
                                VESK_GRID_MAX_CELLS);
    // sqlite3_mprintf returns null when memory runs out, hence the fixed fallback text. SQLite
    // copies the message given to sqlite3_result_error, so freeing it on the next line is correct,
    // and sqlite3_free accepts null.
    sqlite3_result_error(ctx, msg != nullptr ? msg : "grid too large", -1);
    sqlite3_free(msg);
    return;
  }
  // With a connection cache the _r variant runs on it; without one the plain variant takes the
  // same arguments. Both pointers must therefore keep the same parameter order after the cache.
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx, cache != nullptr ? reentrant(cache, g.get(), ox, oy, size, edges) : plain(g.get(), ox, oy, size, edges),
         g->Srid);
}

}  // namespace

// The shape codes are 0 for square, 1 for triangular and 2 for hexagonal. Each has to stay paired
// with its own two builders, because gridBody cannot detect a mismatch.
static void fnct_SquareGrid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  gridBody(ctx, argc, argv, 0, "SquareGrid", veskSquareGrid, veskSquareGrid_r);
}
static void fnct_TriangularGrid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  gridBody(ctx, argc, argv, 1, "TriangularGrid", veskTriangularGrid, veskTriangularGrid_r);
}
static void fnct_HexagonalGrid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  gridBody(ctx, argc, argv, 2, "HexagonalGrid", veskHexagonalGrid, veskHexagonalGrid_r);
}

// SQL takes geometry, edges, tolerance, while the library call takes tolerance before edges. Both
// numbers convert silently into each other in C++, so a swapped pair would compile. Omitted
// arguments leave both at 0.
static void fnct_DelaunayTriangulation(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int edges = 0;
  double tolerance = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readInt(argv[1], &edges)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readNumber(argv[2], &tolerance)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Runs on the decoded geometry but before the triangulation, so the refusal comes before the
  // expensive step. A true return means the answer has been given and nothing more may be set on
  // ctx.
  if (refusedForWork(ctx, quorvex::triangulationRefusal(g.get()), "DelaunayTriangulation")) return;
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskDelaunayTriangulation_r(cache, g.get(), tolerance, edges)
                          : veskDelaunayTriangulation(g.get(), tolerance, edges),
         g->Srid);
}

// The SQL order is geometry, edges, frame, tolerance; the library order is frame, tolerance,
// edges. The work bound is the one used for DelaunayTriangulation, so a change to
// triangulationRefusal affects both functions.
static void fnct_VoronojDiagram(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int edges = 0;
  // A call without the third argument passes -1.0 as the frame, which is not the same request as
  // an explicit 0.
  double frame = -1.0, tolerance = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readInt(argv[1], &edges)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readNumber(argv[2], &frame)) return sqlite3_result_null(ctx);
  if (argc >= 4 && !readNumber(argv[3], &tolerance)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  if (refusedForWork(ctx, quorvex::triangulationRefusal(g.get()), "VoronojDiagram")) return;
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskVoronojDiagram_r(cache, g.get(), frame, tolerance, edges)
                          : veskVoronojDiagram(g.get(), frame, tolerance, edges),
         g->Srid);
}

// The SQL order is geometry, factor, holes, tolerance, but the library takes tolerance before
// holes. With one argument the call uses factor 3.0, tolerance 0 and holes 0. An argument that is
// present but unreadable answers NULL and does not fall back to its default.
static void fnct_ConcaveHull(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double factor = 3.0, tolerance = 0;
  int holes = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readNumber(argv[1], &factor)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readInt(argv[2], &holes)) return sqlite3_result_null(ctx);
  if (argc >= 4 && !readNumber(argv[3], &tolerance)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Uses its own bound, concaveHullRefusal, not the one shared by the two functions above.
  if (refusedForWork(ctx, quorvex::concaveHullRefusal(g.get()), "ConcaveHull")) return;
  ConnectionCache *cache = cacheOf(ctx);
  answer(ctx,
         cache != nullptr ? veskConcaveHull_r(cache, g.get(), factor, tolerance, holes)
                          : veskConcaveHull(g.get(), factor, tolerance, holes),
         g->Srid);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// SQLite selects a function by name and argument count, so each optional argument needs a row of
// its own, for the plain and the ST_ name alike. The lowest count here is 2 because gridBody reads
// argv[1] without looking at argc; a row with one argument would make it read past the array.
constexpr SqlRegistration kSquareGridRows[] = {
    scalarRow("SquareGrid", 2, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("SquareGrid", 3, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("SquareGrid", 4, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("ST_SquareGrid", 2, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("ST_SquareGrid", 3, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("ST_SquareGrid", 4, fnct_SquareGrid, CACHE | INNOCUOUS),
    scalarRow("TriangularGrid", 2, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("TriangularGrid", 3, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("TriangularGrid", 4, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("ST_TriangularGrid", 2, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("ST_TriangularGrid", 3, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("ST_TriangularGrid", 4, fnct_TriangularGrid, CACHE | INNOCUOUS),
    scalarRow("HexagonalGrid", 2, fnct_HexagonalGrid, CACHE | INNOCUOUS),
    scalarRow("HexagonalGrid", 3, fnct_HexagonalGrid, CACHE | INNOCUOUS),
    scalarRow("HexagonalGrid", 4, fnct_HexagonalGrid, CACHE | INNOCUOUS),
    scalarRow("ST_HexagonalGrid", 2, fnct_HexagonalGrid, CACHE | INNOCUOUS),
    scalarRow("ST_HexagonalGrid", 3, fnct_HexagonalGrid, CACHE | INNOCUOUS),
    scalarRow("ST_HexagonalGrid", 4, fnct_HexagonalGrid, CACHE | INNOCUOUS),
};

// The counts mirror the argc tests in the bodies: up to 3 arguments for DelaunayTriangulation, up
// to 4 for VoronojDiagram and ConcaveHull. An optional argument added to a body stays unreachable
// until a row with the higher count exists under both names.
constexpr SqlRegistration kDelaunayTriangulationRows[] = {
    scalarRow("DelaunayTriangulation", 1, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("DelaunayTriangulation", 2, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("DelaunayTriangulation", 3, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("ST_DelaunayTriangulation", 1, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("ST_DelaunayTriangulation", 2, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("ST_DelaunayTriangulation", 3, fnct_DelaunayTriangulation, CACHE | INNOCUOUS),
    scalarRow("VoronojDiagram", 1, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("VoronojDiagram", 2, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("VoronojDiagram", 3, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("VoronojDiagram", 4, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("ST_VoronojDiagram", 1, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("ST_VoronojDiagram", 2, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("ST_VoronojDiagram", 3, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("ST_VoronojDiagram", 4, fnct_VoronojDiagram, CACHE | INNOCUOUS),
    scalarRow("ConcaveHull", 1, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ConcaveHull", 2, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ConcaveHull", 3, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ConcaveHull", 4, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ST_ConcaveHull", 1, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ST_ConcaveHull", 2, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ST_ConcaveHull", 3, fnct_ConcaveHull, CACHE | INNOCUOUS),
    scalarRow("ST_ConcaveHull", 4, fnct_ConcaveHull, CACHE | INNOCUOUS),
};

}  // namespace

// constinit makes the build fail unless the block is a compile-time constant, so it is ready
// before any dynamic initialiser runs, whatever the link order.
constinit const SqlRowBlock kSquareGridBlock = rowBlock<kSquareGridRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kDelaunayTriangulationBlock =
    rowBlock<kDelaunayTriangulationRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
