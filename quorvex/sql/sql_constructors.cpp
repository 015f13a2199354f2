// Points from numbers and lines from points (scalar and aggregate forms).
#include <cmath>
#include <cstdlib>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Reads count ordinates; an infinite one (9e999) makes no point.
bool readCoords(sqlite3_value **argv, int count, double *out) {
  // On false, out may be filled only in part, so callers have to return before they read it.
  for (int i = 0; i < count; i++)
    if (!readNumber(argv[i], &out[i]) || !std::isfinite(out[i])) return false;
  return true;
}

void answerBlob(sqlite3_context *ctx, unsigned char *blob, int size) { resultMallocBlob(ctx, blob, size); }

// Adds the point in its own dimension model, at the end or at the front of the line. Points of
// different models may sit side by side in one line; lineModel settles on a common one later.
void appendPoint(veskDynamicLine *line, const veskPoint *pt, bool atEnd) {
  switch (pt->DimensionModel) {
    case VESK_XYZ:
      atEnd ? veskAppendPointZToDynamicLine(line, pt->X, pt->Y, pt->Z)
            : veskPrependPointZToDynamicLine(line, pt->X, pt->Y, pt->Z);
      break;
    case VESK_XYM:
      atEnd ? veskAppendPointMToDynamicLine(line, pt->X, pt->Y, pt->M)
            : veskPrependPointMToDynamicLine(line, pt->X, pt->Y, pt->M);
      break;
    case VESK_XYZM:
      atEnd ? veskAppendPointZMToDynamicLine(line, pt->X, pt->Y, pt->Z, pt->M)
            : veskPrependPointZMToDynamicLine(line, pt->X, pt->Y, pt->Z, pt->M);
      break;
    default:
      atEnd ? veskAppendPointToDynamicLine(line, pt->X, pt->Y) : veskPrependPointToDynamicLine(line, pt->X, pt->Y);
  }
}

// The widening rule for a line built from points of mixed models.
int lineModel(const veskDynamicLine *line) {
  // XY points never change the model, and the first other point sets it. XYZ followed by XYM
  // widens to XYZM, since neither alone can hold both Z and M; once at XYZM no branch matches and
  // it stays there. XY, XYZ, XY gives XYZ.
  int model = VESK_XY;
  for (const veskPoint *p = line->First; p != nullptr; p = p->Next) {
    int pm = p->DimensionModel;
    if (pm == VESK_XY) continue;
    if (model == VESK_XY)
      model = pm;
    else if (model == VESK_XYZ && (pm == VESK_XYM || pm == VESK_XYZM))
      model = VESK_XYZM;
    else if (model == VESK_XYM && (pm == VESK_XYZ || pm == VESK_XYZM))
      model = VESK_XYZM;
  }
  return model;
}

// Answers the line through the dynamic line's points, or NULL.
void answerDynamicLine(sqlite3_context *ctx, const veskDynamicLine *line) {
  // The points are counted first because the linestring is created with a fixed number of
  // vertices.
  int n = 0;
  for (const veskPoint *p = line->First; p != nullptr; p = p->Next) n++;
  // Error is set by the aggregate step when a row did not fit, and a line needs at least two
  // points; both cases end as NULL without an SQL error.
  if (line->Error || n < 2) return sqlite3_result_null(ctx);
  int model = lineModel(line);
  Geom g(allocGeomCollIn(model));
  if (!g) return sqlite3_result_error_nomem(ctx);
  g->Srid = line->Srid;
  veskLinestring *ls = veskAddLinestringToGeomColl(g.get(), n);
  if (ls == nullptr) return sqlite3_result_error_nomem(ctx);
  // i moves in step with the same list that n was counted from, so it stays within 0 to n - 1.
  int i = 0;
  for (const veskPoint *p = line->First; p != nullptr; p = p->Next, i++)
    veskLineSetPoint(ls, i, p->X, p->Y, p->Z, p->M);
  resultGeometry(ctx, g.get());
}

}  // namespace

// The form without an SRID argument; the point is made with SRID 0.
static void fnct_ST_Point(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double c[2];
  if (!readCoords(argv, 2, c)) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskMakePoint(c[0], c[1], 0, &blob, &size);
  answerBlob(ctx, blob, size);
}

static void fnct_MakePoint_3(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double c[2];
  int srid = 0;
  if (!readCoords(argv, 2, c) || !readInt(argv[2], &srid)) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskMakePoint(c[0], c[1], srid, &blob, &size);
  answerBlob(ctx, blob, size);
}

namespace {
// Serves the forms with and without an SRID. isM decides whether the third number is stored as M
// or as Z.
void makePointZorM(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool isM) {
  double c[3];
  int srid = 0;
  // argv[3] exists only when argc is 4, so the count is tested before it is read; otherwise srid
  // keeps its 0.
  if (!readCoords(argv, 3, c) || (argc == 4 && !readInt(argv[3], &srid))) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  if (isM)
    veskMakePointM(c[0], c[1], c[2], srid, &blob, &size);
  else
    veskMakePointZ(c[0], c[1], c[2], srid, &blob, &size);
  answerBlob(ctx, blob, size);
}
void makePointZM(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double c[4];
  int srid = 0;
  // The same rule one place further on: the SRID is argv[4] and is read only when five arguments
  // came.
  if (!readCoords(argv, 4, c) || (argc == 5 && !readInt(argv[4], &srid))) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskMakePointZM(c[0], c[1], c[2], c[3], srid, &blob, &size);
  answerBlob(ctx, blob, size);
}
}  // namespace

static void fnct_MakePointZ_3(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  makePointZorM(ctx, argc, argv, false);
}
static void fnct_MakePointZ_4(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  makePointZorM(ctx, argc, argv, false);
}
static void fnct_MakePointM_3(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  makePointZorM(ctx, argc, argv, true);
}
static void fnct_MakePointM_4(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  makePointZorM(ctx, argc, argv, true);
}
static void fnct_MakePointZM_4(sqlite3_context *ctx, int argc, sqlite3_value **argv) { makePointZM(ctx, argc, argv); }
static void fnct_MakePointZM_5(sqlite3_context *ctx, int argc, sqlite3_value **argv) { makePointZM(ctx, argc, argv); }

// Adds one row's point to the line of the current group. A value that is not a BLOB or does not
// decode is passed over, and the rows around it can still form a line.
static void fnct_MakeLine_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return;
  // The slot keeps the line pointer between rows. It is asked for only after a geometry has
  // decoded, and the first such geometry gives the line its SRID, even if it turns out not to be a
  // point.
  veskDynamicLine **slot = stepSlot<veskDynamicLine>(ctx);
  if (slot == nullptr) return sqlite3_result_error_nomem(ctx);
  if (*slot == nullptr) {
    *slot = veskAllocDynamicLine();
    if (*slot == nullptr) return sqlite3_result_error_nomem(ctx);
    (*slot)->Srid = g->Srid;
  }
  veskDynamicLine *line = *slot;
  // An error sticks: later rows are ignored and the final step answers NULL.
  if (line->Error) return;
  // A geometry that simplePoint does not accept, or one whose SRID differs from the first, spoils
  // the whole line and is not just left out.
  const veskPoint *pt = simplePoint(g.get());
  if (pt != nullptr && g->Srid == line->Srid)
    appendPoint(line, pt, true);
  else
    line->Error = 1;
}

static void fnct_MakeLine_final(sqlite3_context *ctx) {
  veskDynamicLine *line = takeFinalState<veskDynamicLine>(ctx);
  // No row got as far as creating a line, so the answer is NULL.
  if (line == nullptr) return sqlite3_result_null(ctx);
  answerDynamicLine(ctx, line);
  // Freed only after the answer is built, since answerDynamicLine reads the points from it and
  // does not release it.
  veskFreeDynamicLine(line);
}

static void fnct_MakeLine_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  // An integer as second argument selects the form that turns the points of one geometry into a
  // line; otherwise both arguments must be geometries to be joined.
  if (isInt(argv[1])) {
    int direction = sqlite3_value_int(argv[1]);
    Geom g(decodeArg(argv[0]));
    // The input must hold points only and at least two of them. The order of the tests matters,
    // because FirstPoint must be known to exist before its Next is read.
    if (!g || g->FirstLinestring != nullptr || g->FirstPolygon != nullptr || g->FirstPoint == nullptr ||
        g->FirstPoint->Next == nullptr)
      return sqlite3_result_null(ctx);
    veskDynamicLine *line = veskAllocDynamicLine();
    if (line == nullptr) return sqlite3_result_error_nomem(ctx);
    line->Srid = g->Srid;
    // A nonzero direction appends and keeps the order of the points. Zero puts each new point in
    // front, so A, B, C comes out as C, B, A.
    for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) appendPoint(line, p, direction != 0);
    answerDynamicLine(ctx, line);
    veskFreeDynamicLine(line);
    return;
  }
  if (!isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskMakeLine(a.get(), b.get(), &blob, &size);
  answerBlob(ctx, blob, size);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// MakeLine is an aggregate with one argument and a scalar function with two; SQLite keeps them
// apart by argument count. ST_Point and the two-argument MakePoint share one function.
constexpr SqlRegistration kConstructorsRows[] = {
    scalarRow("ST_Point", 2, fnct_ST_Point, INNOCUOUS),
    scalarRow("MakePoint", 2, fnct_ST_Point, INNOCUOUS),
    scalarRow("MakePoint", 3, fnct_MakePoint_3, INNOCUOUS),
    scalarRow("MakePointZ", 3, fnct_MakePointZ_3, INNOCUOUS),
    scalarRow("MakePointZ", 4, fnct_MakePointZ_4, INNOCUOUS),
    scalarRow("MakePointM", 3, fnct_MakePointM_3, INNOCUOUS),
    scalarRow("MakePointM", 4, fnct_MakePointM_4, INNOCUOUS),
    scalarRow("MakePointZM", 4, fnct_MakePointZM_4, INNOCUOUS),
    scalarRow("MakePointZM", 5, fnct_MakePointZM_5, INNOCUOUS),
    aggregateRow("MakeLine", 1, fnct_MakeLine_step, fnct_MakeLine_final, INNOCUOUS),
    scalarRow("MakeLine", 2, fnct_MakeLine_2, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kConstructorsBlock = rowBlock<kConstructorsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
