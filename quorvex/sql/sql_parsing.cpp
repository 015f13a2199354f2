// Collect, and geometries from WKT, WKB and FGF.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_aggregate.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Stands for no restriction on the geometry class. As an unsigned 16-bit value -1 is 0xFFFF, so
// its top bit is set, and that bit is what fromWkb tests.
constexpr short kAnyClass = -1;

// Shared by the aggregate and the two-argument Collect, so both choose between the cached and the
// plain merge in the same way. The inputs are const and stay with the caller. The result may be
// null, which fnct_Collect_2 checks for.
veskGeomColl *merge(sqlite3_context *ctx, const veskGeomColl *a, const veskGeomColl *b) {
  ConnectionCache *cache = cacheOf(ctx);
  return cache != nullptr ? veskMergeGeometries_r(cache, a, b) : veskMergeGeometries(a, b);
}

// A geometry counts as non-empty when at least one of its three lists has a first element. g is
// dereferenced at once, so callers test it for null beforehand.
bool hasElements(const veskGeomColl *g) {
  return g->FirstPoint != nullptr || g->FirstLinestring != nullptr || g->FirstPolygon != nullptr;
}

// Common body of the FromText functions. The wanted class is not checked here but handed to
// veskParseWkt with the text; a null from the parser, whatever the cause, becomes SQL NULL.
void fromText(sqlite3_context *ctx, int argc, sqlite3_value **argv, short type) {
  int srid = 0;
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  // argv[1] exists only in the two-argument form, so argc is tested before it is read. With one
  // argument srid keeps 0; a second argument that readInt refuses makes the whole result NULL
  // instead of falling back to 0.
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  Geom g(veskParseWkt(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), type));
  if (!g) return sqlite3_result_null(ctx);
  // The SRID comes from the SQL call and is stored after parsing, replacing whatever the parser
  // left there. GeomFromText('POINT(1 2)', 4326) yields SRID 4326, and the same call without the
  // second argument yields 0.
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

// Common body of the FromWKB functions. Unlike fromText it checks the class itself, comparing the
// code from the WKB header with type before the geometry is parsed.
void fromWkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, short type) {
  int srid = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  // The pointer is fetched before the size, as SQLite advises. The bytes belong to SQLite and are
  // only read during this call.
  const auto *wkb = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  int code = 0;
  // Leaving without setting a result is enough, because a SQLite function that sets none returns
  // NULL. The same holds for the class mismatch below.
  if (!wkbHeaderAccepted(wkb, n, &code)) return;
  // The cast matters: kAnyClass turns from -1 into 65535, and 65535 & 0x8000 is nonzero, so any is
  // true. A type without that bit leaves any false and makes the code comparison count.
  bool any = (static_cast<unsigned short>(type) & 0x8000) != 0;
  // The match is exact. PointFromWKB given the WKB of a linestring ends here with NULL, while
  // GeomFromWKB accepts the same bytes because any is true.
  if (!any && code != type) return;
  Geom g(veskFromWkb(wkb, static_cast<unsigned int>(n)));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

}  // namespace

// mergeGeometryStep keeps the running state and calls the lambda to join it with a row. The lambda
// captures ctx because merge needs it to find the connection cache.
static void fnct_Collect_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // A toxic state or row empties the state; the next usable row starts afresh.
  mergeGeometryStep(ctx, argv[0], [ctx](veskGeomColl *state, veskGeomColl *row) { return merge(ctx, state, row); });
}

static void fnct_Collect_final(sqlite3_context *ctx) {
  // The state type must be the one the step function builds, a veskGeomColl. Wrapping it in Geom
  // at once means that every return below releases it.
  Geom g(takeFinalState<veskGeomColl>(ctx));
  if (!g) return sqlite3_result_null(ctx);
  // A state without points, lines or polygons is reported as NULL, not as an empty collection.
  if (!hasElements(g.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, g.get());
}

// Collects two geometries given side by side in one row. Unlike in the aggregate, where other rows
// can still supply a result, one unusable argument makes this result NULL.
static void fnct_Collect_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  Geom m(merge(ctx, a.get(), b.get()));
  // The order of the two tests matters: hasElements dereferences its argument, so a failed merge
  // has to be caught first.
  if (!m || !hasElements(m.get())) return sqlite3_result_null(ctx);
  resultGeometry(ctx, m.get());
}

// Each use defines four functions, two for text and two for WKB. The _1 and _2 versions have the
// same body because fromText and fromWkb read argc themselves. For Point the names are
// fnct_PointFromText_1, fnct_PointFromText_2, fnct_PointFromWKB_1 and fnct_PointFromWKB_2, the
// ones the registration rows refer to.
#define QUORVEX_TEXT_FAMILY(name, type) \
  static void fnct_##name##FromText_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromText(ctx, argc, argv, type); \
  } \
  static void fnct_##name##FromText_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromText(ctx, argc, argv, type); \
  } \
  static void fnct_##name##FromWKB_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromWkb(ctx, argc, argv, type); \
  } \
  static void fnct_##name##FromWKB_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) { \
    fromWkb(ctx, argc, argv, type); \
  }

// The first argument only forms the function names; the second does the restricting. Geom and
// GeomColl therefore differ: Geom takes any class through kAnyClass, while GeomColl asks for
// VESK_GEOMETRYCOLLECTION. A new family needs a line here and its rows in kGeomFromTextRows.
QUORVEX_TEXT_FAMILY(Geom, kAnyClass)
QUORVEX_TEXT_FAMILY(Point, VESK_POINT)
QUORVEX_TEXT_FAMILY(Line, VESK_LINESTRING)
QUORVEX_TEXT_FAMILY(Poly, VESK_POLYGON)
QUORVEX_TEXT_FAMILY(MPoint, VESK_MULTIPOINT)
QUORVEX_TEXT_FAMILY(MLine, VESK_MULTILINESTRING)
QUORVEX_TEXT_FAMILY(MPoly, VESK_MULTIPOLYGON)
QUORVEX_TEXT_FAMILY(GeomColl, VESK_GEOMETRYCOLLECTION)

static void fnct_ST_WKTToSQL(sqlite3_context *ctx, int, sqlite3_value **argv) { fromText(ctx, 1, argv, kAnyClass); }

// The fixed 1 in place of argc keeps fromWkb from looking at argv[1], so the SRID is 0. The class
// is unrestricted.
static void fnct_ST_WKBToSQL(sqlite3_context *ctx, int, sqlite3_value **argv) { fromWkb(ctx, 1, argv, kAnyClass); }

namespace {
// Follows the pattern of fromWkb but has no type parameter: whatever geometry veskFromFgf builds
// is accepted, and only a null from it leads to NULL.
void fromFgf(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int srid = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  const auto *fgf = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  // SQLite returns a null pointer for a zero-length blob, so an empty argument stops here before
  // the decoder sees it. It also ensures that n is positive when it is cast to unsigned.
  if (fgf == nullptr || n <= 0) return sqlite3_result_null(ctx);
  Geom g(veskFromFgf(fgf, static_cast<unsigned int>(n)));
  if (!g) return sqlite3_result_null(ctx);
  // As with WKT and WKB, the SRID is the optional second argument, or 0 without it.
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}
}  // namespace

// This and the next wrapper are identical; fromFgf tells one argument from two by argc, and each
// wrapper has its own row.
static void fnct_GeomFromFGF_1(sqlite3_context *ctx, int argc, sqlite3_value **argv) { fromFgf(ctx, argc, argv); }
static void fnct_GeomFromFGF_2(sqlite3_context *ctx, int argc, sqlite3_value **argv) { fromFgf(ctx, argc, argv); }

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Names for the WKT, WKB and FGF readers alike. Long, short and ST_ spellings are aliases:
// LineFromText, LineStringFromText and ST_LineFromText with one argument all run
// fnct_LineFromText_1. The count in a row must agree with what the function reads, since SQLite
// passes exactly that many arguments. None of these readers calls cacheOf, and no row here carries
// CACHE.
constexpr SqlRegistration kGeomFromTextRows[] = {
    scalarRow("GeomFromText", 1, fnct_GeomFromText_1, INNOCUOUS),
    scalarRow("GeomFromText", 2, fnct_GeomFromText_2, INNOCUOUS),
    scalarRow("GeometryFromText", 1, fnct_GeomFromText_1, INNOCUOUS),
    scalarRow("GeometryFromText", 2, fnct_GeomFromText_2, INNOCUOUS),
    scalarRow("GeomCollFromText", 1, fnct_GeomCollFromText_1, INNOCUOUS),
    scalarRow("GeomCollFromText", 2, fnct_GeomCollFromText_2, INNOCUOUS),
    scalarRow("GeometryCollectionFromText", 1, fnct_GeomCollFromText_1, INNOCUOUS),
    scalarRow("GeometryCollectionFromText", 2, fnct_GeomCollFromText_2, INNOCUOUS),
    scalarRow("PointFromText", 1, fnct_PointFromText_1, INNOCUOUS),
    scalarRow("PointFromText", 2, fnct_PointFromText_2, INNOCUOUS),
    scalarRow("LineFromText", 1, fnct_LineFromText_1, INNOCUOUS),
    scalarRow("LineFromText", 2, fnct_LineFromText_2, INNOCUOUS),
    scalarRow("LineStringFromText", 1, fnct_LineFromText_1, INNOCUOUS),
    scalarRow("LineStringFromText", 2, fnct_LineFromText_2, INNOCUOUS),
    scalarRow("PolyFromText", 1, fnct_PolyFromText_1, INNOCUOUS),
    scalarRow("PolyFromText", 2, fnct_PolyFromText_2, INNOCUOUS),
    scalarRow("PolygonFromText", 1, fnct_PolyFromText_1, INNOCUOUS),
    scalarRow("PolygonFromText", 2, fnct_PolyFromText_2, INNOCUOUS),
    scalarRow("MPointFromText", 1, fnct_MPointFromText_1, INNOCUOUS),
    scalarRow("MPointFromText", 2, fnct_MPointFromText_2, INNOCUOUS),
    scalarRow("MultiPointFromText", 1, fnct_MPointFromText_1, INNOCUOUS),
    scalarRow("MultiPointFromText", 2, fnct_MPointFromText_2, INNOCUOUS),
    scalarRow("MLineFromText", 1, fnct_MLineFromText_1, INNOCUOUS),
    scalarRow("MLineFromText", 2, fnct_MLineFromText_2, INNOCUOUS),
    scalarRow("MultiLineStringFromText", 1, fnct_MLineFromText_1, INNOCUOUS),
    scalarRow("MultiLineStringFromText", 2, fnct_MLineFromText_2, INNOCUOUS),
    scalarRow("MPolyFromText", 1, fnct_MPolyFromText_1, INNOCUOUS),
    scalarRow("MPolyFromText", 2, fnct_MPolyFromText_2, INNOCUOUS),
    scalarRow("MultiPolygonFromText", 1, fnct_MPolyFromText_1, INNOCUOUS),
    scalarRow("MultiPolygonFromText", 2, fnct_MPolyFromText_2, INNOCUOUS),
    scalarRow("GeomFromWKB", 1, fnct_GeomFromWKB_1, INNOCUOUS),
    scalarRow("GeomFromWKB", 2, fnct_GeomFromWKB_2, INNOCUOUS),
    scalarRow("GeometryFromWKB", 1, fnct_GeomFromWKB_1, INNOCUOUS),
    scalarRow("GeometryFromWKB", 2, fnct_GeomFromWKB_2, INNOCUOUS),
    scalarRow("GeomCollFromWKB", 1, fnct_GeomCollFromWKB_1, INNOCUOUS),
    scalarRow("GeomCollFromWKB", 2, fnct_GeomCollFromWKB_2, INNOCUOUS),
    scalarRow("GeometryCollectionFromWKB", 1, fnct_GeomCollFromWKB_1, INNOCUOUS),
    scalarRow("GeometryCollectionFromWKB", 2, fnct_GeomCollFromWKB_2, INNOCUOUS),
    scalarRow("PointFromWKB", 1, fnct_PointFromWKB_1, INNOCUOUS),
    scalarRow("PointFromWKB", 2, fnct_PointFromWKB_2, INNOCUOUS),
    scalarRow("LineFromWKB", 1, fnct_LineFromWKB_1, INNOCUOUS),
    scalarRow("LineFromWKB", 2, fnct_LineFromWKB_2, INNOCUOUS),
    scalarRow("LineStringFromWKB", 1, fnct_LineFromWKB_1, INNOCUOUS),
    scalarRow("LineStringFromWKB", 2, fnct_LineFromWKB_2, INNOCUOUS),
    scalarRow("PolyFromWKB", 1, fnct_PolyFromWKB_1, INNOCUOUS),
    scalarRow("PolyFromWKB", 2, fnct_PolyFromWKB_2, INNOCUOUS),
    scalarRow("PolygonFromWKB", 1, fnct_PolyFromWKB_1, INNOCUOUS),
    scalarRow("PolygonFromWKB", 2, fnct_PolyFromWKB_2, INNOCUOUS),
    scalarRow("MPointFromWKB", 1, fnct_MPointFromWKB_1, INNOCUOUS),
    scalarRow("MPointFromWKB", 2, fnct_MPointFromWKB_2, INNOCUOUS),
    scalarRow("MultiPointFromWKB", 1, fnct_MPointFromWKB_1, INNOCUOUS),
    scalarRow("MultiPointFromWKB", 2, fnct_MPointFromWKB_2, INNOCUOUS),
    scalarRow("MLineFromWKB", 1, fnct_MLineFromWKB_1, INNOCUOUS),
    scalarRow("MLineFromWKB", 2, fnct_MLineFromWKB_2, INNOCUOUS),
    scalarRow("MultiLineStringFromWKB", 1, fnct_MLineFromWKB_1, INNOCUOUS),
    scalarRow("MultiLineStringFromWKB", 2, fnct_MLineFromWKB_2, INNOCUOUS),
    scalarRow("MPolyFromWKB", 1, fnct_MPolyFromWKB_1, INNOCUOUS),
    scalarRow("MPolyFromWKB", 2, fnct_MPolyFromWKB_2, INNOCUOUS),
    scalarRow("MultiPolygonFromWKB", 1, fnct_MPolyFromWKB_1, INNOCUOUS),
    scalarRow("MultiPolygonFromWKB", 2, fnct_MPolyFromWKB_2, INNOCUOUS),
    scalarRow("ST_WKTToSQL", 1, fnct_ST_WKTToSQL, INNOCUOUS),
    scalarRow("ST_GeomFromText", 1, fnct_GeomFromText_1, INNOCUOUS),
    scalarRow("ST_GeomFromText", 2, fnct_GeomFromText_2, INNOCUOUS),
    scalarRow("ST_GeometryFromText", 1, fnct_GeomFromText_1, INNOCUOUS),
    scalarRow("ST_GeometryFromText", 2, fnct_GeomFromText_2, INNOCUOUS),
    scalarRow("ST_GeomCollFromText", 1, fnct_GeomCollFromText_1, INNOCUOUS),
    scalarRow("ST_GeomCollFromText", 2, fnct_GeomCollFromText_2, INNOCUOUS),
    scalarRow("ST_GeometryCollectionFromText", 1, fnct_GeomCollFromText_1, INNOCUOUS),
    scalarRow("ST_GeometryCollectionFromText", 2, fnct_GeomCollFromText_2, INNOCUOUS),
    scalarRow("ST_PointFromText", 1, fnct_PointFromText_1, INNOCUOUS),
    scalarRow("ST_PointFromText", 2, fnct_PointFromText_2, INNOCUOUS),
    scalarRow("ST_LineFromText", 1, fnct_LineFromText_1, INNOCUOUS),
    scalarRow("ST_LineFromText", 2, fnct_LineFromText_2, INNOCUOUS),
    scalarRow("ST_LineStringFromText", 1, fnct_LineFromText_1, INNOCUOUS),
    scalarRow("ST_LineStringFromText", 2, fnct_LineFromText_2, INNOCUOUS),
    scalarRow("ST_PolyFromText", 1, fnct_PolyFromText_1, INNOCUOUS),
    scalarRow("ST_PolyFromText", 2, fnct_PolyFromText_2, INNOCUOUS),
    scalarRow("ST_PolygonFromText", 1, fnct_PolyFromText_1, INNOCUOUS),
    scalarRow("ST_PolygonFromText", 2, fnct_PolyFromText_2, INNOCUOUS),
    scalarRow("ST_MPointFromText", 1, fnct_MPointFromText_1, INNOCUOUS),
    scalarRow("ST_MPointFromText", 2, fnct_MPointFromText_2, INNOCUOUS),
    scalarRow("ST_MultiPointFromText", 1, fnct_MPointFromText_1, INNOCUOUS),
    scalarRow("ST_MultiPointFromText", 2, fnct_MPointFromText_2, INNOCUOUS),
    scalarRow("ST_MLineFromText", 1, fnct_MLineFromText_1, INNOCUOUS),
    scalarRow("ST_MLineFromText", 2, fnct_MLineFromText_2, INNOCUOUS),
    scalarRow("ST_MultiLineStringFromText", 1, fnct_MLineFromText_1, INNOCUOUS),
    scalarRow("ST_MultiLineStringFromText", 2, fnct_MLineFromText_2, INNOCUOUS),
    scalarRow("ST_MPolyFromText", 1, fnct_MPolyFromText_1, INNOCUOUS),
    scalarRow("ST_MPolyFromText", 2, fnct_MPolyFromText_2, INNOCUOUS),
    scalarRow("ST_MultiPolygonFromText", 1, fnct_MPolyFromText_1, INNOCUOUS),
    scalarRow("ST_MultiPolygonFromText", 2, fnct_MPolyFromText_2, INNOCUOUS),
    scalarRow("ST_WKBToSQL", 1, fnct_ST_WKBToSQL, INNOCUOUS),
    scalarRow("ST_GeomFromWKB", 1, fnct_GeomFromWKB_1, INNOCUOUS),
    scalarRow("ST_GeomFromWKB", 2, fnct_GeomFromWKB_2, INNOCUOUS),
    scalarRow("ST_GeometryFromWKB", 1, fnct_GeomFromWKB_1, INNOCUOUS),
    scalarRow("ST_GeometryFromWKB", 2, fnct_GeomFromWKB_2, INNOCUOUS),
    scalarRow("ST_GeomCollFromWKB", 1, fnct_GeomCollFromWKB_1, INNOCUOUS),
    scalarRow("ST_GeomCollFromWKB", 2, fnct_GeomCollFromWKB_2, INNOCUOUS),
    scalarRow("ST_GeometryCollectionFromWKB", 1, fnct_GeomCollFromWKB_1, INNOCUOUS),
    scalarRow("ST_GeometryCollectionFromWKB", 2, fnct_GeomCollFromWKB_2, INNOCUOUS),
    scalarRow("ST_PointFromWKB", 1, fnct_PointFromWKB_1, INNOCUOUS),
    scalarRow("ST_PointFromWKB", 2, fnct_PointFromWKB_2, INNOCUOUS),
    scalarRow("ST_LineFromWKB", 1, fnct_LineFromWKB_1, INNOCUOUS),
    scalarRow("ST_LineFromWKB", 2, fnct_LineFromWKB_2, INNOCUOUS),
    scalarRow("ST_LineStringFromWKB", 1, fnct_LineFromWKB_1, INNOCUOUS),
    scalarRow("ST_LineStringFromWKB", 2, fnct_LineFromWKB_2, INNOCUOUS),
    scalarRow("ST_PolyFromWKB", 1, fnct_PolyFromWKB_1, INNOCUOUS),
    scalarRow("ST_PolyFromWKB", 2, fnct_PolyFromWKB_2, INNOCUOUS),
    scalarRow("ST_PolygonFromWKB", 1, fnct_PolyFromWKB_1, INNOCUOUS),
    scalarRow("ST_PolygonFromWKB", 2, fnct_PolyFromWKB_2, INNOCUOUS),
    scalarRow("ST_MPointFromWKB", 1, fnct_MPointFromWKB_1, INNOCUOUS),
    scalarRow("ST_MPointFromWKB", 2, fnct_MPointFromWKB_2, INNOCUOUS),
    scalarRow("ST_MultiPointFromWKB", 1, fnct_MPointFromWKB_1, INNOCUOUS),
    scalarRow("ST_MultiPointFromWKB", 2, fnct_MPointFromWKB_2, INNOCUOUS),
    scalarRow("ST_MLineFromWKB", 1, fnct_MLineFromWKB_1, INNOCUOUS),
    scalarRow("ST_MLineFromWKB", 2, fnct_MLineFromWKB_2, INNOCUOUS),
    scalarRow("ST_MultiLineStringFromWKB", 1, fnct_MLineFromWKB_1, INNOCUOUS),
    scalarRow("ST_MultiLineStringFromWKB", 2, fnct_MLineFromWKB_2, INNOCUOUS),
    scalarRow("ST_MPolyFromWKB", 1, fnct_MPolyFromWKB_1, INNOCUOUS),
    scalarRow("ST_MPolyFromWKB", 2, fnct_MPolyFromWKB_2, INNOCUOUS),
    scalarRow("ST_MultiPolygonFromWKB", 1, fnct_MPolyFromWKB_1, INNOCUOUS),
    scalarRow("ST_MultiPolygonFromWKB", 2, fnct_MPolyFromWKB_2, INNOCUOUS),
    scalarRow("GeomFromFGF", 1, fnct_GeomFromFGF_1, INNOCUOUS),
    scalarRow("GeomFromFGF", 2, fnct_GeomFromFGF_2, INNOCUOUS),
};

// The argument count separates the two meanings of Collect: one argument gathers the rows of a
// group through step and final, two join a pair within a row. Both forms reach merge, which asks
// for the connection cache, and the rows carry CACHE.
constexpr SqlRegistration kCollectRows[] = {
    aggregateRow("Collect", 1, fnct_Collect_step, fnct_Collect_final, CACHE | INNOCUOUS),
    scalarRow("Collect", 2, fnct_Collect_2, CACHE | INNOCUOUS),
    aggregateRow("ST_Collect", 1, fnct_Collect_step, fnct_Collect_final, CACHE | INNOCUOUS),
    scalarRow("ST_Collect", 2, fnct_Collect_2, CACHE | INNOCUOUS),
};

}  // namespace

// rowBlock takes the array as a template argument, so a row added to the table above becomes part
// of the block with no count to adjust here.
constinit const SqlRowBlock kGeomFromTextBlock = rowBlock<kGeomFromTextRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kCollectBlock = rowBlock<kCollectRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
