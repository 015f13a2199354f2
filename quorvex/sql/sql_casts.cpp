// Rewrites of one geometry: layouts, sanitising, class and dimension casts, extractions,
// vertex order.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"

using namespace quorvex::sqlfn;

namespace {

struct Counts {
  int points = 0, lines = 0, polygons = 0;
  int total() const { return points + lines + polygons; }
  int kinds() const { return (points > 0) + (lines > 0) + (polygons > 0); }
};

Counts countOf(const veskGeomColl *g) {
  Counts c;
  if (g == nullptr) return c;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) c.points++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) c.lines++;
  for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) c.polygons++;
  return c;
}

// Copies g, declares it as `type` and answers it.
void answerAs(sqlite3_context *ctx, const veskGeomColl *g, int type) {
  Geom copy(veskCloneGeomColl(g));
  if (!copy) return sqlite3_result_null(ctx);
  copy->Srid = g->Srid;
  copy->DeclaredType = type;
  resultGeometry(ctx, copy.get());
}

// Which class a cast demands, given the counts; 0 refuses the input.
using Chooser = int (*)(const Counts &);

void castBody(sqlite3_context *ctx, sqlite3_value *arg, Chooser choose) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  int type = choose(countOf(g.get()));
  if (type == 0) return sqlite3_result_null(ctx);
  answerAs(ctx, g.get(), type);
}

using Derive = veskGeomColl *(*)(const veskGeomColl *);

// A derived copy with the input's SRID.
void deriveBody(sqlite3_context *ctx, sqlite3_value *arg, Derive derive) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  Geom out(derive(g.get()));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

}  // namespace

void quorvex::sqlfn::fnct_CompressGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskToCompressedBlobWkb(g.get(), &blob, &size);
  resultMallocBlob(ctx, blob, size);
}

void quorvex::sqlfn::fnct_UncompressGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  resultGeometry(ctx, g.get());
}

void quorvex::sqlfn::fnct_SanitizeGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskSanitize);
}

void quorvex::sqlfn::fnct_CastAutomagic(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) {
    const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    int n = sqlite3_value_bytes(argv[0]);
    if (blob == nullptr || n <= 0 || !veskIsValidGPB(blob, n)) return sqlite3_result_null(ctx);
    g.reset(veskFromGeoPackageGeometryBlob(blob, n));
    if (!g) return sqlite3_result_null(ctx);
  }
  resultGeometry(ctx, g.get());
}

void quorvex::sqlfn::fnct_CastToPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.points == 1 && c.total() == 1) ? VESK_POINT : 0; });
}
void quorvex::sqlfn::fnct_CastToLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.lines == 1 && c.total() == 1) ? VESK_LINESTRING : 0; });
}
void quorvex::sqlfn::fnct_CastToPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.polygons == 1 && c.total() == 1) ? VESK_POLYGON : 0; });
}
void quorvex::sqlfn::fnct_CastToMultiPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.points >= 1 && c.kinds() == 1) ? VESK_MULTIPOINT : 0; });
}
void quorvex::sqlfn::fnct_CastToMultiLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.lines >= 1 && c.kinds() == 1) ? VESK_MULTILINESTRING : 0; });
}
void quorvex::sqlfn::fnct_CastToMultiPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.polygons >= 1 && c.kinds() == 1) ? VESK_MULTIPOLYGON : 0; });
}
void quorvex::sqlfn::fnct_CastToGeometryCollection(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return c.total() >= 1 ? VESK_GEOMETRYCOLLECTION : 0; });
}
void quorvex::sqlfn::fnct_CastToMulti(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) {
    if (c.total() == 0) return 0;
    if (c.kinds() > 1) return VESK_GEOMETRYCOLLECTION;
    if (c.points > 0) return VESK_MULTIPOINT;
    if (c.lines > 0) return VESK_MULTILINESTRING;
    return VESK_MULTIPOLYGON;
  });
}
void quorvex::sqlfn::fnct_CastToSingle(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) {
    if (c.total() != 1) return 0;
    if (c.points == 1) return VESK_POINT;
    if (c.lines == 1) return VESK_LINESTRING;
    return VESK_POLYGON;
  });
}

void quorvex::sqlfn::fnct_CastToXY(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXY);
}
void quorvex::sqlfn::fnct_CastToXYZ(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYZ);
}
void quorvex::sqlfn::fnct_CastToXYM(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYM);
}
void quorvex::sqlfn::fnct_CastToXYZM(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYZM);
}

namespace {
// Only the elements of one kind, answered as a MULTI geometry even when there is one.
void extractBody(sqlite3_context *ctx, sqlite3_value *arg, Derive derive, int declared, int Counts::*kind) {
  Geom g(decodeArg(arg));
  if (!g || countOf(g.get()).*kind == 0) return sqlite3_result_null(ctx);
  Geom out(derive(g.get()));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  out->DeclaredType = declared;
  resultGeometry(ctx, out.get());
}
}  // namespace

void quorvex::sqlfn::fnct_ExtractMultiPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollPoints, VESK_MULTIPOINT, &Counts::points);
}
void quorvex::sqlfn::fnct_ExtractMultiLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollLinestrings, VESK_MULTILINESTRING, &Counts::lines);
}
void quorvex::sqlfn::fnct_ExtractMultiPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollPolygons, VESK_MULTIPOLYGON, &Counts::polygons);
}

namespace {
void specialBody(sqlite3_context *ctx, sqlite3_value *arg, int mode) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  Geom out(veskCloneGeomCollSpecial(g.get(), mode));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  out->DeclaredType = g->DeclaredType;
  resultGeometry(ctx, out.get());
}
}  // namespace

void quorvex::sqlfn::fnct_ST_Reverse(sqlite3_context *ctx, int, sqlite3_value **argv) { specialBody(ctx, argv[0], -1); }
void quorvex::sqlfn::fnct_ST_ForceLHR(sqlite3_context *ctx, int, sqlite3_value **argv) {
  specialBody(ctx, argv[0], -2);
}
