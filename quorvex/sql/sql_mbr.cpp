// Bounding rectangles: envelopes, rectangle builders, filter BLOBs, Extent and header bounds.
#include <cmath>
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Union of the rectangles seen so far. firstSrid comes from the row that opened the state, and
// lastSrid is overwritten by each later row.
struct ExtentState {
  double minX, minY, maxX, maxY;
  int firstSrid, lastSrid;
};

// Answers the XY rectangle polygon of the bounds with the SRID.
void answerRectangle(sqlite3_context *ctx, double minX, double minY, double maxX, double maxY, int srid) {
  Geom g(veskAllocGeomColl());
  if (!g) return sqlite3_result_error_nomem(ctx);
  g->Srid = srid;
  // Five vertices and no interior rings: four corners plus the repeated first one.
  veskPolygon *pg = veskAddPolygonToGeomColl(g.get(), 5, 0);
  if (pg == nullptr) return sqlite3_result_error_nomem(ctx);
  veskRing *r = pg->Exterior;
  // Walks counterclockwise from the lower left corner. Bounds 0, 0, 2, 1 give (0 0), (2 0), (2 1),
  // (0 1), (0 0).
  veskRingSetPoint(r, 0, minX, minY, 0, 0);
  veskRingSetPoint(r, 1, maxX, minY, 0, 0);
  veskRingSetPoint(r, 2, maxX, maxY, 0, 0);
  veskRingSetPoint(r, 3, minX, maxY, 0, 0);
  // A polygon ring must end on the point it started from.
  veskRingSetPoint(r, 4, minX, minY, 0, 0);
  resultGeometry(ctx, g.get());
}

// Shared body of the four filter builders, which differ only in the mode letter they pass. All
// four numbers are read before anything is built, so one bad argument gives NULL.
void filterBody(sqlite3_context *ctx, sqlite3_value **argv, int mode) {
  double c[4];
  for (int i = 0; i < 4; i++)
    if (!readNumber(argv[i], &c[i])) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskBuildFilterMbr(c[0], c[1], c[2], c[3], mode, &blob, &size);
  resultMallocBlob(ctx, blob, size);
}

// Names the bound wanted from boundBody, which uses it twice: to pick the header getter and to
// pick from the fallback envelope.
enum class Bound { MinX, MaxX, MinY, MaxY };

// Answers one bound of a geometry BLOB without decoding the geometry. The header getter for that
// bound is tried first; if it refuses the BLOB, the bytes are tried as a GPB and the bound is
// taken from that envelope.
void boundBody(sqlite3_context *ctx, sqlite3_value *arg, Bound which) {
  if (!isBlob(arg)) return sqlite3_result_null(ctx);
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(arg));
  int n = sqlite3_value_bytes(arg);
  // SQLite gives a null pointer for a zero-length BLOB, which still counts as a BLOB, so the type
  // test above is not enough.
  if (blob == nullptr || n <= 0) return sqlite3_result_null(ctx);
  double v = 0;
  int ok = 0;
  switch (which) {
    case Bound::MinX: ok = veskGetMbrMinX(blob, static_cast<unsigned int>(n), &v); break;
    case Bound::MaxX: ok = veskGetMbrMaxX(blob, static_cast<unsigned int>(n), &v); break;
    case Bound::MinY: ok = veskGetMbrMinY(blob, static_cast<unsigned int>(n), &v); break;
    case Bound::MaxY: ok = veskGetMbrMaxY(blob, static_cast<unsigned int>(n), &v); break;
  }
  // The getter's return value decides, not v, since 0 is an ordinary coordinate.
  if (ok) return sqlite3_result_double(ctx, v);
  if (!veskIsValidGPB(blob, n)) return sqlite3_result_null(ctx);
  double minx, maxx, miny, maxy, d[4];
  int hz = 0, hm = 0;
  // The envelope arrives as minx, maxx, miny, maxy, not in corner order. hz, hm and d only receive
  // the outputs that are not needed here. Returning without setting a result leaves SQLite's
  // default, NULL.
  if (!veskGetEnvelopeFromGPB(blob, n, &minx, &maxx, &miny, &maxy, &hz, &d[0], &d[1], &hm, &d[2], &d[3])) return;
  switch (which) {
    case Bound::MinX: return sqlite3_result_double(ctx, minx);
    case Bound::MaxX: return sqlite3_result_double(ctx, maxx);
    case Bound::MinY: return sqlite3_result_double(ctx, miny);
    case Bound::MaxY: return sqlite3_result_double(ctx, maxy);
  }
}

}  // namespace

static void fnct_Envelope(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Refreshes MinX to MaxY from the coordinates; the next line reads them, so the order matters.
  veskMbrGeometry(g.get());
  answerRectangle(ctx, g->MinX, g->MinY, g->MaxX, g->MaxY, g->Srid);
}

// Moves every side of the bounding rectangle outwards by d: bounds 0, 0, 10, 5 with d = 2 become
// -2, -2, 12, 7. A negative d shrinks it. The SRID of the input is kept.
static void fnct_ST_Expand(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double d = 0;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &d)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskMbrGeometry(g.get());
  answerRectangle(ctx, g->MinX - d, g->MinY - d, g->MaxX + d, g->MaxY + d, g->Srid);
}

// The mode letter is the only thing that tells these four apart, so it has to match what
// veskBuildFilterMbr expects.
static void fnct_BuildMbrFilter(sqlite3_context *ctx, int, sqlite3_value **argv) { filterBody(ctx, argv, 'Y'); }
static void fnct_FilterMbrWithin(sqlite3_context *ctx, int, sqlite3_value **argv) { filterBody(ctx, argv, 'J'); }
static void fnct_FilterMbrContains(sqlite3_context *ctx, int, sqlite3_value **argv) { filterBody(ctx, argv, 'M'); }
static void fnct_FilterMbrIntersects(sqlite3_context *ctx, int, sqlite3_value **argv) { filterBody(ctx, argv, 'O'); }

namespace {
// Serves both BuildMbr arities. Infinite or NaN coordinates give NULL, and the SRID stays -1
// unless a fifth argument supplies one.
void buildMbrBody(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double c[4];
  int srid = -1;
  for (int i = 0; i < 4; i++)
    if (!readNumber(argv[i], &c[i]) || !std::isfinite(c[i])) return sqlite3_result_null(ctx);
  // argc is tested first because argv[4] exists only in the five-argument form. An SRID that
  // cannot be read gives NULL and does not fall back to -1.
  if (argc == 5 && !readInt(argv[4], &srid)) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskBuildMbr(c[0], c[1], c[2], c[3], srid, &blob, &size);
  resultMallocBlob(ctx, blob, size);
}
// c[0] and c[1] are the centre and c[2] the radius, so the rectangle spans c[0] - c[2] to c[0] +
// c[2], and likewise for y. Finite input can still overflow: 1e308 + 1e308 is infinite, hence the
// second round of checks.
void buildCircleMbrBody(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double c[3];
  int srid = -1;
  for (int i = 0; i < 3; i++)
    if (!readNumber(argv[i], &c[i]) || !std::isfinite(c[i])) return sqlite3_result_null(ctx);
  if (argc == 4 && !readInt(argv[3], &srid)) return sqlite3_result_null(ctx);
  // A corner beyond the double range makes no rectangle.
  if (!std::isfinite(c[0] - c[2]) || !std::isfinite(c[0] + c[2]) || !std::isfinite(c[1] - c[2]) ||
      !std::isfinite(c[1] + c[2]))
    return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskBuildCircleMbr(c[0], c[1], c[2], srid, &blob, &size);
  resultMallocBlob(ctx, blob, size);
}
}  // namespace

// The two arities are registered apart but share one body, which tells them apart by argc.
static void fnct_BuildMbr_4(sqlite3_context *ctx, int argc, sqlite3_value **argv) { buildMbrBody(ctx, argc, argv); }
static void fnct_BuildMbr_5(sqlite3_context *ctx, int argc, sqlite3_value **argv) { buildMbrBody(ctx, argc, argv); }
static void fnct_BuildCircleMbr_3(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  buildCircleMbrBody(ctx, argc, argv);
}
static void fnct_BuildCircleMbr_4(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  buildCircleMbrBody(ctx, argc, argv);
}

// Widens the group's rectangle by one geometry. Rows 0, 0, 2, 2 and 1, -1, 5, 1 (minX, minY, maxX,
// maxY) leave 0, -1, 5, 2.
static void fnct_Extent_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  // A BLOB that does not decode is passed over before the slot is requested, so it leaves the
  // group untouched.
  if (!g) return;
  veskMbrGeometry(g.get());
  // The aggregate context holds only a pointer; the state itself is allocated by the first usable
  // row and released in the final.
  ExtentState **slot = stepSlot<ExtentState>(ctx);
  if (slot == nullptr) return sqlite3_result_error_nomem(ctx);
  if (*slot == nullptr) {
    auto *st = static_cast<ExtentState *>(std::malloc(sizeof(ExtentState)));
    if (st == nullptr) return sqlite3_result_error_nomem(ctx);
    *st = ExtentState{g->MinX, g->MinY, g->MaxX, g->MaxY, g->Srid, g->Srid};
    *slot = st;
    // The first row is already the whole extent, so there is nothing to compare it with.
    return;
  }
  ExtentState *st = *slot;
  if (g->MinX < st->minX) st->minX = g->MinX;
  if (g->MinY < st->minY) st->minY = g->MinY;
  if (g->MaxX > st->maxX) st->maxX = g->MaxX;
  if (g->MaxY > st->maxY) st->maxY = g->MaxY;
  st->lastSrid = g->Srid;
}

// Ends the group. Without a usable row there is no state and the answer is NULL.
static void fnct_Extent_final(sqlite3_context *ctx) {
  ExtentState *state = takeFinalState<ExtentState>(ctx);
  if (state == nullptr) return sqlite3_result_null(ctx);
  // Copying first lets the malloc'd state be freed at once, so neither return below has to release
  // it.
  const ExtentState st = *state;
  std::free(state);
  if (st.firstSrid != st.lastSrid) return sqlite3_result_null(ctx);
  answerRectangle(ctx, st.minX, st.minY, st.maxX, st.maxY, st.firstSrid);
}

// Also registered as MbrMinX; the three functions below have Mbr names in the same way.
static void fnct_ST_MinX(sqlite3_context *ctx, int, sqlite3_value **argv) { boundBody(ctx, argv[0], Bound::MinX); }
static void fnct_ST_MaxX(sqlite3_context *ctx, int, sqlite3_value **argv) { boundBody(ctx, argv[0], Bound::MaxX); }
static void fnct_ST_MinY(sqlite3_context *ctx, int, sqlite3_value **argv) { boundBody(ctx, argv[0], Bound::MinY); }
static void fnct_ST_MaxY(sqlite3_context *ctx, int, sqlite3_value **argv) { boundBody(ctx, argv[0], Bound::MaxY); }

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Envelope and ST_Envelope are two names for one function.
constexpr SqlRegistration kEnvelopeRows[] = {
    scalarRow("Envelope", 1, fnct_Envelope, INNOCUOUS),
    scalarRow("ST_Envelope", 1, fnct_Envelope, INNOCUOUS),
    scalarRow("ST_Expand", 2, fnct_ST_Expand, INNOCUOUS),
};

constexpr SqlRegistration kMinXRows[] = {
    scalarRow("ST_MinX", 1, fnct_ST_MinX, INNOCUOUS),
    scalarRow("ST_MinY", 1, fnct_ST_MinY, INNOCUOUS),
};

constexpr SqlRegistration kMaxXRows[] = {
    scalarRow("ST_MaxX", 1, fnct_ST_MaxX, INNOCUOUS),
    scalarRow("ST_MaxY", 1, fnct_ST_MaxY, INNOCUOUS),
};

// BuildMbr and BuildCircleMbr are overloaded by argument count, the longer form adding the SRID.
// Extent is the only aggregate in these tables.
constexpr SqlRegistration kBuildMbrRows[] = {
    scalarRow("BuildMbr", 4, fnct_BuildMbr_4, INNOCUOUS),
    scalarRow("BuildMbr", 5, fnct_BuildMbr_5, INNOCUOUS),
    scalarRow("BuildCircleMbr", 3, fnct_BuildCircleMbr_3, INNOCUOUS),
    scalarRow("BuildCircleMbr", 4, fnct_BuildCircleMbr_4, INNOCUOUS),
    aggregateRow("Extent", 1, fnct_Extent_step, fnct_Extent_final, INNOCUOUS),
    scalarRow("MbrMinX", 1, fnct_ST_MinX, INNOCUOUS),
    scalarRow("MbrMaxX", 1, fnct_ST_MaxX, INNOCUOUS),
    scalarRow("MbrMinY", 1, fnct_ST_MinY, INNOCUOUS),
    scalarRow("MbrMaxY", 1, fnct_ST_MaxY, INNOCUOUS),
};

constexpr SqlRegistration kBuildMbrFilterRows[] = {
    scalarRow("BuildMbrFilter", 4, fnct_BuildMbrFilter, INNOCUOUS),
    scalarRow("FilterMbrWithin", 4, fnct_FilterMbrWithin, INNOCUOUS),
    scalarRow("FilterMbrContains", 4, fnct_FilterMbrContains, INNOCUOUS),
    scalarRow("FilterMbrIntersects", 4, fnct_FilterMbrIntersects, INNOCUOUS),
};

}  // namespace

// Each table is passed as a template argument, which is possible because it is a constexpr array
// at namespace scope.
constinit const SqlRowBlock kEnvelopeBlock = rowBlock<kEnvelopeRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kMinXBlock = rowBlock<kMinXRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kMaxXBlock = rowBlock<kMaxXRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kBuildMbrBlock = rowBlock<kBuildMbrRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kBuildMbrFilterBlock = rowBlock<kBuildMbrFilterRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
