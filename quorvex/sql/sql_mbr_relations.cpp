// Relations between bounding rectangles, and in-place coordinate transformations.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

using MbrTest = int (*)(const veskGeomColl *, const veskGeomColl *);

// The rectangle of a geometry BLOB from its header alone.
veskGeomColl *headerMbr(sqlite3_value *v) {
  // The pointer is fetched before the length, the order SQLite recommends, since fetching the
  // content can convert the value and change its size.
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(v));
  int n = sqlite3_value_bytes(v);
  // Covers the zero-length BLOB, for which SQLite returns a null pointer; relationBody turns the
  // null result into NULL.
  if (blob == nullptr || n <= 0) return nullptr;
  return veskFromQuorvexBlobMbr(blob, static_cast<unsigned int>(n));
}

// Compares the rectangles of two geometry BLOBs and answers 1 or 0, or NULL when either argument
// yields no rectangle. Only the headers are read, so the cost does not grow with the number of
// vertices.
void relationBody(sqlite3_context *ctx, sqlite3_value **argv, MbrTest test) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(headerMbr(argv[0]));
  Geom b(headerMbr(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  // The tests compare stored bounds, so both sides are brought up to date before the call.
  veskMbrGeometry(a.get());
  veskMbrGeometry(b.get());
  // The first SQL argument is the left side of the test, which matters for contains and within.
  // Any nonzero answer becomes 1.
  sqlite3_result_int(ctx, test(a.get(), b.get()) ? 1 : 0);
}

// Decodes g after the numbers were checked, lets `apply` change it and answers it.
template <typename Apply>
void transformBody(sqlite3_context *ctx, sqlite3_value *arg, Apply apply) {
  // The type test spares the decoder values that cannot be a geometry.
  if (!isBlob(arg)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  // apply works on the decoded copy, never on the SQL argument's bytes. It runs before this
  // function returns, so lambdas may capture the caller's locals by reference.
  apply(g.get());
  resultGeometry(ctx, g.get());
}

// Reads argv[first] to argv[first + count - 1] into out. It stops at the first value that is not a
// number, leaving the rest of out unset, so callers must not use out after false.
bool readNumbers(sqlite3_value **argv, int first, int count, double *out) {
  for (int i = 0; i < count; i++)
    if (!readNumber(argv[first + i], &out[i])) return false;
  return true;
}

}  // namespace

// True when the first rectangle contains the second; MbrWithin below keeps the same argument order
// with its own test.
static void fnct_MBRContains(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsContains);
}
static void fnct_MbrWithin(sqlite3_context *ctx, int, sqlite3_value **argv) { relationBody(ctx, argv, veskMbrsWithin); }
static void fnct_MbrDisjoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsDisjoint);
}
static void fnct_MbrIntersects(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsIntersects);
}
static void fnct_MBREqual(sqlite3_context *ctx, int, sqlite3_value **argv) { relationBody(ctx, argv, veskMbrsEqual); }
static void fnct_MBROverlaps(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsOverlaps);
}
static void fnct_MbrTouches(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsTouches);
}

// Tests a geometry's rectangle against one given as two corner points in arguments 1 to 4. Unlike
// the two-argument form it decodes the whole geometry, not just the header.
static void fnct_ST_EnvIntersects_5(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double c[4];
  if (!isBlob(argv[0]) || !readNumbers(argv, 1, 4, c)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskMbrGeometry(g.get());
  Geom rect(veskAllocGeomColl());
  if (!rect) return sqlite3_result_error_nomem(ctx);
  // A two-point line stands in for the rectangle, because its bounds are exactly the box between
  // the points. The corners may come in any order: (10 10), (0 0) and (0 0), (10 10) both span 0
  // to 10.
  veskLinestring *ls = veskAddLinestringToGeomColl(rect.get(), 2);
  if (ls == nullptr) return sqlite3_result_error_nomem(ctx);
  veskLineSetPoint(ls, 0, c[0], c[1], 0, 0);
  veskLineSetPoint(ls, 1, c[2], c[3], 0, 0);
  // Without this the bounds of rect would not yet reflect the two points just set.
  veskMbrGeometry(rect.get());
  sqlite3_result_int(ctx, veskMbrsIntersects(g.get(), rect.get()) ? 1 : 0);
}

static void fnct_ShiftCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double d[2];
  // Offsets are checked before the geometry is decoded, so a bad number costs no decoding. The
  // other transformations with parameters follow the same order.
  if (!readNumbers(argv, 1, 2, d)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskShiftCoords(g, d[0], d[1]); });
}

// Takes three offsets, so z can move as well, where ShiftCoords moves only x and y.
static void fnct_ST_Translate(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double d[3];
  if (!readNumbers(argv, 1, 3, d)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskShiftCoords3D(g, d[0], d[1], d[2]); });
}

static void fnct_ST_Shift_Longitude(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskShiftLongitude(g); });
}

static void fnct_NormalizeLonLat(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskNormalizeLonLat(g); });
}

// With one factor both axes scale alike; a third argument replaces the y factor. ScaleCoords(g, 2)
// uses 2 and 2, ScaleCoords(g, 2, 3) uses 2 and 3.
static void fnct_ScaleCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double s[2];
  if (!readNumber(argv[1], &s[0])) return sqlite3_result_null(ctx);
  // Must come before the optional read, which overwrites s[1] when there is a third argument.
  s[1] = s[0];
  if (argc == 3 && !readNumber(argv[2], &s[1])) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskScaleCoords(g, s[0], s[1]); });
}

static void fnct_RotateCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double angle;
  if (!readNumber(argv[1], &angle)) return sqlite3_result_null(ctx);
  // The angle is passed on as given, with no unit conversion here.
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskRotateCoords(g, angle); });
}

static void fnct_ReflectCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int x = 0, y = 0;
  // Both switches must be readable as integers, one per axis; they reach veskReflectCoords
  // unchanged.
  if (!readInt(argv[1], &x) || !readInt(argv[2], &y)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskReflectCoords(g, x, y); });
}

static void fnct_SwapCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskSwapCoords(g); });
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// SQLite calls a function only with the argument count registered here, which is why the bodies
// index argv without checking it. ST_EnvIntersects and ST_EnvelopesIntersects choose their
// function by that count; ScaleCoords has one function for both counts and reads argc.
constexpr SqlRegistration kMbrRelationsRows[] = {
    scalarRow("MBRContains", 2, fnct_MBRContains, INNOCUOUS),
    scalarRow("MbrDisjoint", 2, fnct_MbrDisjoint, INNOCUOUS),
    scalarRow("MBREqual", 2, fnct_MBREqual, INNOCUOUS),
    scalarRow("MbrIntersects", 2, fnct_MbrIntersects, INNOCUOUS),
    scalarRow("ST_EnvIntersects", 2, fnct_MbrIntersects, INNOCUOUS),
    scalarRow("ST_EnvIntersects", 5, fnct_ST_EnvIntersects_5, INNOCUOUS),
    scalarRow("ST_EnvelopesIntersects", 2, fnct_MbrIntersects, INNOCUOUS),
    scalarRow("ST_EnvelopesIntersects", 5, fnct_ST_EnvIntersects_5, INNOCUOUS),
    scalarRow("MBROverlaps", 2, fnct_MBROverlaps, INNOCUOUS),
    scalarRow("MbrTouches", 2, fnct_MbrTouches, INNOCUOUS),
    scalarRow("MbrWithin", 2, fnct_MbrWithin, INNOCUOUS),
    scalarRow("ShiftCoords", 3, fnct_ShiftCoords, INNOCUOUS),
    scalarRow("ShiftCoordinates", 3, fnct_ShiftCoords, INNOCUOUS),
    scalarRow("ST_Translate", 4, fnct_ST_Translate, INNOCUOUS),
    scalarRow("ST_Shift_Longitude", 1, fnct_ST_Shift_Longitude, INNOCUOUS),
    scalarRow("NormalizeLonLat", 1, fnct_NormalizeLonLat, INNOCUOUS),
    scalarRow("ScaleCoords", 2, fnct_ScaleCoords, INNOCUOUS),
    scalarRow("ScaleCoords", 3, fnct_ScaleCoords, INNOCUOUS),
    scalarRow("ScaleCoordinates", 2, fnct_ScaleCoords, INNOCUOUS),
    scalarRow("ScaleCoordinates", 3, fnct_ScaleCoords, INNOCUOUS),
    scalarRow("RotateCoords", 2, fnct_RotateCoords, INNOCUOUS),
    scalarRow("RotateCoordinates", 2, fnct_RotateCoords, INNOCUOUS),
    scalarRow("ReflectCoords", 3, fnct_ReflectCoords, INNOCUOUS),
    scalarRow("ReflectCoordinates", 3, fnct_ReflectCoords, INNOCUOUS),
    scalarRow("SwapCoords", 1, fnct_SwapCoords, INNOCUOUS),
    scalarRow("SwapCoordinates", 1, fnct_SwapCoords, INNOCUOUS),
};

}  // namespace

// The block refers to the table above, so a new function needs only a row there.
constinit const SqlRowBlock kMbrRelationsBlock = rowBlock<kMbrRelationsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
