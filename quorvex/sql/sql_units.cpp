// Geodesic and great-circle lengths, length unit conversions and DMS text.
#include <cstdlib>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Answers SQL calls for ellipsoid lengths, length unit conversion and DMS text. Thin SQL handlers
// pick a mode and pass their arguments to shared helpers, which decode, call the geometry library
// and set the result; unusable input gives SQL NULL rather than an error. Unit handlers come in
// macro-made pairs around one base unit. The table near the end binds SQL names and argument
// counts to the handlers, so a handler can be called only once it has a row there. No state is
// kept between calls.
void ellipsoidLength(sqlite3_context *ctx, sqlite3_value *arg, bool geodesic) {
  Geom g(decodeArg(arg));
  if (!g) return sqlite3_result_null(ctx);
  double a, b, rf;
  // The axes come from the SRID, looked up through the calling connection, so a geometry whose
  // SRID yields no ellipsoid gives NULL instead of a length on some default.
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), g->Srid, &a, &b, &rf)) return sqlite3_result_null(ctx);
  double total = 0;
  bool failed = false;
  // Adds one vertex run to the total. The geodesic routine also takes rf, while the great-circle
  // one works from a and b alone.
  auto add = [&](int dims, const double *coords, int vert) {
    double l = geodesic ? veskGeodesicTotalLength(a, b, rf, dims, coords, vert)
                        : veskGreatCircleTotalLength(a, b, dims, coords, vert);
    // A negative length is the geodesic routine's failure signal. The flag is needed because
    // summing alone could hide it: 100 plus -1 would look like a plausible 99.
    if (geodesic && l < 0) failed = true;
    total += l;
  };
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    add(l->DimensionModel, l->Coords, l->Points);
  // Polygons count by perimeter, holes included: an exterior ring of 100 and one hole of 20 add
  // 120. Points are not visited, so a geometry with only points gives 0.0, not NULL.
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) add(pg->Exterior->DimensionModel, pg->Exterior->Coords, pg->Exterior->Points);
    for (int i = 0; i < pg->NumInteriors; i++)
      add(pg->Interiors[i].DimensionModel, pg->Interiors[i].Coords, pg->Interiors[i].Points);
  }
  // One failed piece voids the whole answer; a partial sum is never returned.
  if (failed) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, total);
}

// Converts one number between two unit codes. The tests run left to right, so v is set before it
// is converted and out is read only after a successful conversion.
void convertLengthSql(sqlite3_context *ctx, sqlite3_value *arg, int from, int to) {
  double v, out;
  if (!readNumber(arg, &v) || !veskConvertLength(v, from, to, &out)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, out);
}

}  // namespace

static void fnct_GeodesicLength(sqlite3_context *ctx, int, sqlite3_value **argv) {
  ellipsoidLength(ctx, argv[0], true);
}
static void fnct_GreatCircleLength(sqlite3_context *ctx, int, sqlite3_value **argv) {
  ellipsoidLength(ctx, argv[0], false);
}

// Makes two handlers per unit by pasting the name: Km gives fnct_CvtToKm and fnct_CvtFromKm.
// VESK_LEN_M is on one side of both, so 1500 through CvtToKm gives 1.5, and 1.5 through CvtFromKm
// gives 1500. Going between two other units takes two nested calls, such as CvtToFt(CvtFromKm(x)).
#define QUORVEX_UNIT(name, code) \
  static void fnct_CvtTo##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    convertLengthSql(ctx, argv[0], VESK_LEN_M, code); \
  } \
  static void fnct_CvtFrom##name(sqlite3_context *ctx, int, sqlite3_value **argv) { \
    convertLengthSql(ctx, argv[0], code, VESK_LEN_M); \
  }

// A new unit needs a line here and two rows in kUnitsRows, one for each direction.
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
// One parse yields both coordinates, and the flag picks which to return. The text must therefore
// hold a complete pair that the parser accepts, even when the caller wants just one half.
void fromDms(sqlite3_context *ctx, sqlite3_value *arg, bool longitude) {
  // Numbers and BLOBs are turned away here, before sqlite3_value_text could convert them to text.
  if (!isText(arg)) return sqlite3_result_null(ctx);
  double lon = 0, lat = 0;
  if (!veskParseDMS(reinterpret_cast<const char *>(sqlite3_value_text(arg)), &lon, &lat))
    return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, longitude ? lon : lat);
}
}  // namespace

static void fnct_LongitudeFromDMS(sqlite3_context *ctx, int, sqlite3_value **argv) { fromDms(ctx, argv[0], true); }
static void fnct_LatitudeFromDMS(sqlite3_context *ctx, int, sqlite3_value **argv) { fromDms(ctx, argv[0], false); }

// Takes longitude first, then latitude; both must be readable as numbers.
static void fnct_LongLatToDMS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double lon, lat;
  if (!readNumber(argv[0], &lon) || !readNumber(argv[1], &lat)) return sqlite3_result_null(ctx);
  char *dms = veskConvertToDMS(lon, lat);
  if (dms == nullptr) return sqlite3_result_null(ctx);
  // SQLite takes over the buffer and releases it with std::free, so it must not be freed or used
  // here afterwards. The -1 makes SQLite measure the text up to its terminator.
  sqlite3_result_text(ctx, dms, -1, std::free);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// The number in each row is the argument count SQLite enforces, which is why the handlers index
// argv without checking it. The two length functions go without INNOCUOUS: they look up the
// ellipsoid through the connection, while the flagged ones work from their arguments alone.
constexpr SqlRegistration kUnitsRows[] = {
    scalarRow("GreatCircleLength", 1, fnct_GreatCircleLength),
    scalarRow("GeodesicLength", 1, fnct_GeodesicLength),
    scalarRow("CvtToKm", 1, fnct_CvtToKm, INNOCUOUS),
    scalarRow("CvtToDm", 1, fnct_CvtToDm, INNOCUOUS),
    scalarRow("CvtToCm", 1, fnct_CvtToCm, INNOCUOUS),
    scalarRow("CvtToMm", 1, fnct_CvtToMm, INNOCUOUS),
    scalarRow("CvtToKmi", 1, fnct_CvtToKmi, INNOCUOUS),
    scalarRow("CvtToIn", 1, fnct_CvtToIn, INNOCUOUS),
    scalarRow("CvtToFt", 1, fnct_CvtToFt, INNOCUOUS),
    scalarRow("CvtToYd", 1, fnct_CvtToYd, INNOCUOUS),
    scalarRow("CvtToMi", 1, fnct_CvtToMi, INNOCUOUS),
    scalarRow("CvtToFath", 1, fnct_CvtToFath, INNOCUOUS),
    scalarRow("CvtToCh", 1, fnct_CvtToCh, INNOCUOUS),
    scalarRow("CvtToLink", 1, fnct_CvtToLink, INNOCUOUS),
    scalarRow("CvtToUsIn", 1, fnct_CvtToUsIn, INNOCUOUS),
    scalarRow("CvtToUsFt", 1, fnct_CvtToUsFt, INNOCUOUS),
    scalarRow("CvtToUsYd", 1, fnct_CvtToUsYd, INNOCUOUS),
    scalarRow("CvtToUsCh", 1, fnct_CvtToUsCh, INNOCUOUS),
    scalarRow("CvtToUsMi", 1, fnct_CvtToUsMi, INNOCUOUS),
    scalarRow("CvtToIndFt", 1, fnct_CvtToIndFt, INNOCUOUS),
    scalarRow("CvtToIndYd", 1, fnct_CvtToIndYd, INNOCUOUS),
    scalarRow("CvtToIndCh", 1, fnct_CvtToIndCh, INNOCUOUS),
    scalarRow("CvtFromKm", 1, fnct_CvtFromKm, INNOCUOUS),
    scalarRow("CvtFromDm", 1, fnct_CvtFromDm, INNOCUOUS),
    scalarRow("CvtFromCm", 1, fnct_CvtFromCm, INNOCUOUS),
    scalarRow("CvtFromMm", 1, fnct_CvtFromMm, INNOCUOUS),
    scalarRow("CvtFromKmi", 1, fnct_CvtFromKmi, INNOCUOUS),
    scalarRow("CvtFromIn", 1, fnct_CvtFromIn, INNOCUOUS),
    scalarRow("CvtFromFt", 1, fnct_CvtFromFt, INNOCUOUS),
    scalarRow("CvtFromYd", 1, fnct_CvtFromYd, INNOCUOUS),
    scalarRow("CvtFromMi", 1, fnct_CvtFromMi, INNOCUOUS),
    scalarRow("CvtFromFath", 1, fnct_CvtFromFath, INNOCUOUS),
    scalarRow("CvtFromCh", 1, fnct_CvtFromCh, INNOCUOUS),
    scalarRow("CvtFromLink", 1, fnct_CvtFromLink, INNOCUOUS),
    scalarRow("CvtFromUsIn", 1, fnct_CvtFromUsIn, INNOCUOUS),
    scalarRow("CvtFromUsFt", 1, fnct_CvtFromUsFt, INNOCUOUS),
    scalarRow("CvtFromUsYd", 1, fnct_CvtFromUsYd, INNOCUOUS),
    scalarRow("CvtFromUsCh", 1, fnct_CvtFromUsCh, INNOCUOUS),
    scalarRow("CvtFromUsMi", 1, fnct_CvtFromUsMi, INNOCUOUS),
    scalarRow("CvtFromIndFt", 1, fnct_CvtFromIndFt, INNOCUOUS),
    scalarRow("CvtFromIndYd", 1, fnct_CvtFromIndYd, INNOCUOUS),
    scalarRow("CvtFromIndCh", 1, fnct_CvtFromIndCh, INNOCUOUS),
    scalarRow("LongitudeFromDMS", 1, fnct_LongitudeFromDMS, INNOCUOUS),
    scalarRow("LatitudeFromDMS", 1, fnct_LatitudeFromDMS, INNOCUOUS),
    scalarRow("LongLatToDMS", 2, fnct_LongLatToDMS, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler reject the block unless it is built at compile time, so it is ready
// before any dynamic initialiser runs.
constinit const SqlRowBlock kUnitsBlock = rowBlock<kUnitsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
