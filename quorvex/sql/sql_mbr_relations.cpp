// Relations between bounding rectangles, and in-place coordinate transformations.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"

using namespace quorvex::sqlfn;

namespace {

using MbrTest = int (*)(const veskGeomColl *, const veskGeomColl *);

// The rectangle of a geometry BLOB from its header alone.
veskGeomColl *headerMbr(sqlite3_value *v) {
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(v));
  int n = sqlite3_value_bytes(v);
  if (blob == nullptr || n <= 0) return nullptr;
  return veskFromQuorvexBlobMbr(blob, static_cast<unsigned int>(n));
}

void relationBody(sqlite3_context *ctx, sqlite3_value **argv, MbrTest test) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(headerMbr(argv[0]));
  Geom b(headerMbr(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  veskMbrGeometry(a.get());
  veskMbrGeometry(b.get());
  sqlite3_result_int(ctx, test(a.get(), b.get()) ? 1 : 0);
}

// Decodes g after the numbers were checked, lets `apply` change it and answers it.
template <typename Apply>
void transformBody(sqlite3_context *ctx, sqlite3_value *arg, Apply apply) {
  if (!isBlob(arg)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  apply(g.get());
  resultGeometry(ctx, g.get());
}

bool readNumbers(sqlite3_value **argv, int first, int count, double *out) {
  for (int i = 0; i < count; i++)
    if (!readNumber(argv[first + i], &out[i])) return false;
  return true;
}

}  // namespace

void quorvex::sqlfn::fnct_MBRContains(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsContains);
}
void quorvex::sqlfn::fnct_MbrWithin(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsWithin);
}
void quorvex::sqlfn::fnct_MbrDisjoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsDisjoint);
}
void quorvex::sqlfn::fnct_MbrIntersects(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsIntersects);
}
void quorvex::sqlfn::fnct_MBREqual(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsEqual);
}
void quorvex::sqlfn::fnct_MBROverlaps(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsOverlaps);
}
void quorvex::sqlfn::fnct_MbrTouches(sqlite3_context *ctx, int, sqlite3_value **argv) {
  relationBody(ctx, argv, veskMbrsTouches);
}

void quorvex::sqlfn::fnct_ST_EnvIntersects_5(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double c[4];
  if (!isBlob(argv[0]) || !readNumbers(argv, 1, 4, c)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskMbrGeometry(g.get());
  Geom rect(veskAllocGeomColl());
  if (!rect) return sqlite3_result_error_nomem(ctx);
  veskLinestring *ls = veskAddLinestringToGeomColl(rect.get(), 2);
  if (ls == nullptr) return sqlite3_result_error_nomem(ctx);
  veskLineSetPoint(ls, 0, c[0], c[1], 0, 0);
  veskLineSetPoint(ls, 1, c[2], c[3], 0, 0);
  veskMbrGeometry(rect.get());
  sqlite3_result_int(ctx, veskMbrsIntersects(g.get(), rect.get()) ? 1 : 0);
}

void quorvex::sqlfn::fnct_ShiftCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double d[2];
  if (!readNumbers(argv, 1, 2, d)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskShiftCoords(g, d[0], d[1]); });
}

void quorvex::sqlfn::fnct_ST_Translate(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double d[3];
  if (!readNumbers(argv, 1, 3, d)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskShiftCoords3D(g, d[0], d[1], d[2]); });
}

void quorvex::sqlfn::fnct_ST_Shift_Longitude(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskShiftLongitude(g); });
}

void quorvex::sqlfn::fnct_NormalizeLonLat(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskNormalizeLonLat(g); });
}

void quorvex::sqlfn::fnct_ScaleCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double s[2];
  if (!readNumber(argv[1], &s[0])) return sqlite3_result_null(ctx);
  s[1] = s[0];
  if (argc == 3 && !readNumber(argv[2], &s[1])) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskScaleCoords(g, s[0], s[1]); });
}

void quorvex::sqlfn::fnct_RotateCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double angle;
  if (!readNumber(argv[1], &angle)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskRotateCoords(g, angle); });
}

void quorvex::sqlfn::fnct_ReflectCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int x = 0, y = 0;
  if (!readInt(argv[1], &x) || !readInt(argv[2], &y)) return sqlite3_result_null(ctx);
  transformBody(ctx, argv[0], [&](veskGeomColl *g) { veskReflectCoords(g, x, y); });
}

void quorvex::sqlfn::fnct_SwapCoords(sqlite3_context *ctx, int, sqlite3_value **argv) {
  transformBody(ctx, argv[0], [](veskGeomColl *g) { veskSwapCoords(g); });
}
