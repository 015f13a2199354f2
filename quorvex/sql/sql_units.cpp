// Geodesic and great-circle lengths, length unit conversions and DMS text.
#include <cstdlib>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"

using namespace quorvex::sqlfn;

namespace {

void ellipsoidLength(sqlite3_context *ctx, sqlite3_value *arg, bool geodesic) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  double a, b, rf;
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), g->Srid, &a, &b, &rf)) return sqlite3_result_null(ctx);
  double total = 0;
  bool failed = false;
  auto add = [&](int dims, const double *coords, int vert) {
    double l = geodesic ? veskGeodesicTotalLength(a, b, rf, dims, coords, vert)
                        : veskGreatCircleTotalLength(a, b, dims, coords, vert);
    if (geodesic && l < 0) failed = true;
    total += l;
  };
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    add(l->DimensionModel, l->Coords, l->Points);
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) add(pg->Exterior->DimensionModel, pg->Exterior->Coords, pg->Exterior->Points);
    for (int i = 0; i < pg->NumInteriors; i++)
      add(pg->Interiors[i].DimensionModel, pg->Interiors[i].Coords, pg->Interiors[i].Points);
  }
  if (failed) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, total);
}

void convertLengthSql(sqlite3_context *ctx, sqlite3_value *arg, int from, int to) {
  double v, out;
  if (!readNumber(arg, &v) || !veskConvertLength(v, from, to, &out)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, out);
}

}  // namespace

void quorvex::sqlfn::fnct_GeodesicLength(sqlite3_context *ctx, int, sqlite3_value **argv) {
  ellipsoidLength(ctx, argv[0], true);
}
void quorvex::sqlfn::fnct_GreatCircleLength(sqlite3_context *ctx, int, sqlite3_value **argv) {
  ellipsoidLength(ctx, argv[0], false);
}

#define QUORVEX_UNIT(name, code) \
  void quorvex::sqlfn::fnct_CvtTo##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    convertLengthSql(ctx, argv[0], VESK_LEN_M, code); \
  } \
  void quorvex::sqlfn::fnct_CvtFrom##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    convertLengthSql(ctx, argv[0], code, VESK_LEN_M); \
  }

QUORVEX_UNIT(Km, VESK_LEN_KM)
QUORVEX_UNIT(Dm, VESK_LEN_DM)
QUORVEX_UNIT(Cm, VESK_LEN_CM)
QUORVEX_UNIT(Mm, VESK_LEN_MM)
QUORVEX_UNIT(Kmi, VESK_LEN_KMI)
QUORVEX_UNIT(In, VESK_LEN_IN)
QUORVEX_UNIT(Ft, VESK_LEN_FT)
QUORVEX_UNIT(Yd, VESK_LEN_YD)
QUORVEX_UNIT(Mi, VESK_LEN_MI)
QUORVEX_UNIT(Fath, VESK_LEN_FATH)
QUORVEX_UNIT(Ch, VESK_LEN_CH)
QUORVEX_UNIT(Link, VESK_LEN_LINK)
QUORVEX_UNIT(UsIn, VESK_LEN_US_IN)
QUORVEX_UNIT(UsFt, VESK_LEN_US_FT)
QUORVEX_UNIT(UsYd, VESK_LEN_US_YD)
QUORVEX_UNIT(UsCh, VESK_LEN_US_CH)
QUORVEX_UNIT(UsMi, VESK_LEN_US_MI)
QUORVEX_UNIT(IndFt, VESK_LEN_IND_FT)
QUORVEX_UNIT(IndYd, VESK_LEN_IND_YD)
QUORVEX_UNIT(IndCh, VESK_LEN_IND_CH)

namespace {
void fromDms(sqlite3_context *ctx, sqlite3_value *arg, bool longitude) {
  if (!isText(arg)) return sqlite3_result_null(ctx);
  double lon = 0, lat = 0;
  if (!veskParseDMS(reinterpret_cast<const char *>(sqlite3_value_text(arg)), &lon, &lat))
    return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, longitude ? lon : lat);
}
}  // namespace

void quorvex::sqlfn::fnct_LongitudeFromDMS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  fromDms(ctx, argv[0], true);
}
void quorvex::sqlfn::fnct_LatitudeFromDMS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  fromDms(ctx, argv[0], false);
}

void quorvex::sqlfn::fnct_LongLatToDMS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double lon, lat;
  if (!readNumber(argv[0], &lon) || !readNumber(argv[1], &lat)) return sqlite3_result_null(ctx);
  char *dms = veskConvertToDMS(lon, lat);
  if (dms == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, dms, -1, std::free);
}
