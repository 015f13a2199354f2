// Collect, and geometries from WKT, WKB and FGF.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"

using namespace quorvex::sqlfn;

namespace {

constexpr short kAnyClass = -1;

veskGeomColl *merge(sqlite3_context *ctx, const veskGeomColl *a, const veskGeomColl *b) {
  ConnectionCache *cache = cacheOf(ctx);
  return cache != nullptr ? veskMergeGeometries_r(cache, a, b) : veskMergeGeometries(a, b);
}

bool hasElements(const veskGeomColl *g) {
  return g->FirstPoint != nullptr || g->FirstLinestring != nullptr || g->FirstPolygon != nullptr;
}

void fromText(sqlite3_context *ctx, int argc, sqlite3_value **argv, short type) {
  int srid = 0;
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  Geom g(veskParseWkt(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), type));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

void fromWkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, short type) {
  int srid = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  const auto *wkb = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  int code = 0;
  if (!wkbHeaderAccepted(wkb, n, &code)) return;
  bool any = (static_cast<unsigned short>(type) & 0x8000) != 0;
  if (!any && code != type) return;
  Geom g(veskFromWkb(wkb, static_cast<unsigned int>(n)));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

}  // namespace

void quorvex::sqlfn::fnct_Collect_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // A toxic state or row empties the state; the next usable row starts afresh.
  mergeGeometryStep(ctx, argv[0], [ctx](veskGeomColl *state, veskGeomColl *row) { return merge(ctx, state, row); });
}

void quorvex::sqlfn::fnct_Collect_final(sqlite3_context *ctx) {
  Geom g(takeFinalState<veskGeomColl>(ctx));
  if (!g) return sqlite3_result_null(ctx);
  if (!hasElements(g.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, g.get());
}

void quorvex::sqlfn::fnct_Collect_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  Geom m(merge(ctx, a.get(), b.get()));
  if (!m || !hasElements(m.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, m.get());
}

#define QUORVEX_TEXT_FAMILY(name, type) \
  void quorvex::sqlfn::fnct_##name##FromText_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromText(ctx, argc, argv, type); \
  } \
  void quorvex::sqlfn::fnct_##name##FromText_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromText(ctx, argc, argv, type); \
  } \
  void quorvex::sqlfn::fnct_##name##FromWKB_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromWkb(ctx, argc, argv, type); \
  } \
  void quorvex::sqlfn::fnct_##name##FromWKB_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromWkb(ctx, argc, argv, type); \
  }

QUORVEX_TEXT_FAMILY(Geom, kAnyClass)
QUORVEX_TEXT_FAMILY(Point, VESK_POINT)
QUORVEX_TEXT_FAMILY(Line, VESK_LINESTRING)
QUORVEX_TEXT_FAMILY(Poly, VESK_POLYGON)
QUORVEX_TEXT_FAMILY(MPoint, VESK_MULTIPOINT)
QUORVEX_TEXT_FAMILY(MLine, VESK_MULTILINESTRING)
QUORVEX_TEXT_FAMILY(MPoly, VESK_MULTIPOLYGON)
QUORVEX_TEXT_FAMILY(GeomColl, VESK_GEOMETRYCOLLECTION)

void quorvex::sqlfn::fnct_ST_WKTToSQL(sqlite3_context *ctx, int, sqlite3_value **argv) {
  fromText(ctx, 1, argv, kAnyClass);
}

void quorvex::sqlfn::fnct_ST_WKBToSQL(sqlite3_context *ctx, int, sqlite3_value **argv) {
  fromWkb(ctx, 1, argv, kAnyClass);
}

namespace {
void fromFgf(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int srid = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  const auto *fgf = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  if (fgf == nullptr || n <= 0) return sqlite3_result_null(ctx);
  Geom g(veskFromFgf(fgf, static_cast<unsigned int>(n)));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}
}  // namespace

void quorvex::sqlfn::fnct_GeomFromFGF_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  fromFgf(ctx, argc, argv);
}
void quorvex::sqlfn::fnct_GeomFromFGF_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  fromFgf(ctx, argc, argv);
}
