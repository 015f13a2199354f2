// Rewrites of one geometry: layouts, sanitising, class and dimension casts, extractions,
// vertex order.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Decodes one geometry, changes its class label, dimensions, vertex order or choice of elements,
// and answers the result as a new value, or NULL when the input does not decode or the change does
// not apply. Class casts tally the points, lines and polygons in Counts, let a small chooser pick
// the target class and relabel a copy. Dimension casts, extractions and vertex-order changes each
// run a library function through a shared body that puts the input's SRID on the derived geometry.
// The Geom holders own the geometries, so the early returns need no cleanup of their own.
struct Counts {
  int points = 0, lines = 0, polygons = 0;
  int total() const { return points + lines + polygons; }
  int kinds() const { return (points > 0) + (lines > 0) + (polygons > 0); }
};

// Walks the three element lists once and never looks at vertices. A null geometry counts as empty,
// which leads the choosers below to refuse it.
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
  // The label is changed on a copy because g is const. The elements stay as they are: a cast from
  // POINT to MULTIPOINT changes DeclaredType and nothing else.
  Geom copy(veskCloneGeomColl(g));
  if (!copy) return sqlite3_result_null(ctx);
  copy->Srid = g->Srid;
  copy->DeclaredType = type;
  resultGeometry(ctx, copy.get());
}

// Which class a cast demands, given the counts; 0 refuses the input.
using Chooser = int (*)(const Counts &);

// The decision rests on the elements present and not on the class the input declares, so a
// MULTIPOINT holding a single point can become a POINT.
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
  // The SRID is set here, so derive need not carry it over. DeclaredType stays as derive left it,
  // unlike in extractBody and specialBody.
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

}  // namespace

static void fnct_CompressGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int size = 0;
  veskToCompressedBlobWkb(g.get(), &blob, &size);
  resultMallocBlob(ctx, blob, size);
}

static void fnct_UncompressGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // There is no separate unpacking step: decodeArg reads the blob and resultGeometry writes the
  // geometry out again.
  resultGeometry(ctx, g.get());
}

static void fnct_SanitizeGeometry(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskSanitize);
}

// Tries the blob as the library's own geometry first and as a GeoPackage geometry second, then
// answers either one through the same exit.
static void fnct_CastAutomagic(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) {
    const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    int n = sqlite3_value_bytes(argv[0]);
    // The GeoPackage check runs before the decoder, so a blob that is neither format ends as NULL
    // without being parsed.
    if (blob == nullptr || n <= 0 || !veskIsValidGPB(blob, n)) return sqlite3_result_null(ctx);
    g.reset(veskFromGeoPackageGeometryBlob(blob, n));
    if (!g) return sqlite3_result_null(ctx);
  }
  resultGeometry(ctx, g.get());
}

static void fnct_CastToPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // total() == 1 rules out company of any kind: one point plus one line has a total of 2 and is
  // refused. The linestring and polygon casts work the same way.
  castBody(ctx, argv[0], [](const Counts &c) { return (c.points == 1 && c.total() == 1) ? VESK_POINT : 0; });
}
static void fnct_CastToLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.lines == 1 && c.total() == 1) ? VESK_LINESTRING : 0; });
}
static void fnct_CastToPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.polygons == 1 && c.total() == 1) ? VESK_POLYGON : 0; });
}
static void fnct_CastToMultiPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // At least one point and exactly one kind together mean nothing but points. Three points pass
  // and so does a single one; three points and a line make two kinds and are refused. The next two
  // casts follow the same rule.
  castBody(ctx, argv[0], [](const Counts &c) { return (c.points >= 1 && c.kinds() == 1) ? VESK_MULTIPOINT : 0; });
}
static void fnct_CastToMultiLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.lines >= 1 && c.kinds() == 1) ? VESK_MULTILINESTRING : 0; });
}
static void fnct_CastToMultiPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) { return (c.polygons >= 1 && c.kinds() == 1) ? VESK_MULTIPOLYGON : 0; });
}
static void fnct_CastToGeometryCollection(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // Here a mixture is welcome and one element is enough; only an empty geometry is refused.
  castBody(ctx, argv[0], [](const Counts &c) { return c.total() >= 1 ? VESK_GEOMETRYCOLLECTION : 0; });
}
static void fnct_CastToMulti(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) {
    if (c.total() == 0) return 0;
    // Mixtures must be dealt with before the tests on single kinds, or two points and a line would
    // be labelled MULTIPOINT. After this line just one kind is left, so the final return can only
    // mean polygons.
    if (c.kinds() > 1) return VESK_GEOMETRYCOLLECTION;
    if (c.points > 0) return VESK_MULTIPOINT;
    if (c.lines > 0) return VESK_MULTILINESTRING;
    return VESK_MULTIPOLYGON;
  });
}
static void fnct_CastToSingle(sqlite3_context *ctx, int, sqlite3_value **argv) {
  castBody(ctx, argv[0], [](const Counts &c) {
    // With exactly one element in all, whatever is neither a point nor a line must be a polygon,
    // which is why the last return needs no test.
    if (c.total() != 1) return 0;
    if (c.points == 1) return VESK_POINT;
    if (c.lines == 1) return VESK_LINESTRING;
    return VESK_POLYGON;
  });
}

static void fnct_CastToXY(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXY);
}
static void fnct_CastToXYZ(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYZ);
}
static void fnct_CastToXYM(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYM);
}
static void fnct_CastToXYZM(sqlite3_context *ctx, int, sqlite3_value **argv) {
  deriveBody(ctx, argv[0], veskCastGeomCollToXYZM);
}

namespace {
// Only the elements of one kind, answered as a MULTI geometry even when there is one.
void extractBody(sqlite3_context *ctx, sqlite3_value *arg, Derive derive, int declared, int Counts::*kind) {
  Geom g(decodeArg(arg));
  // kind is a pointer to one of the Counts fields and picks the tally to test. Without an element
  // of that kind the answer is NULL and not an empty MULTI geometry; g is tested first because
  // countOf alone would not tell a failed decode from an empty geometry.
  if (!g || countOf(g.get()).*kind == 0) return sqlite3_result_null(ctx);
  Geom out(derive(g.get()));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = g->Srid;
  // Set explicitly, so that one extracted line is still declared a MULTILINESTRING.
  out->DeclaredType = declared;
  resultGeometry(ctx, out.get());
}
}  // namespace

static void fnct_ExtractMultiPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollPoints, VESK_MULTIPOINT, &Counts::points);
}
static void fnct_ExtractMultiLinestring(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollLinestrings, VESK_MULTILINESTRING, &Counts::lines);
}
static void fnct_ExtractMultiPolygon(sqlite3_context *ctx, int, sqlite3_value **argv) {
  extractBody(ctx, argv[0], veskCloneGeomCollPolygons, VESK_MULTIPOLYGON, &Counts::polygons);
}

namespace {
// Hands mode on to veskCloneGeomCollSpecial: ST_Reverse passes -1 and ST_ForceLHR -2. The number
// of elements does not matter here, and the result keeps the declared class of the input.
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

static void fnct_ST_Reverse(sqlite3_context *ctx, int, sqlite3_value **argv) { specialBody(ctx, argv[0], -1); }
static void fnct_ST_ForceLHR(sqlite3_context *ctx, int, sqlite3_value **argv) { specialBody(ctx, argv[0], -2); }

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kCompressGeometryRows[] = {
    scalarRow("CompressGeometry", 1, fnct_CompressGeometry, INNOCUOUS),
    scalarRow("UncompressGeometry", 1, fnct_UncompressGeometry, INNOCUOUS),
    scalarRow("SanitizeGeometry", 1, fnct_SanitizeGeometry, INNOCUOUS),
};

// ST_Multi is a second name for CastToMulti and shares its function, so a change there alters
// both.
constexpr SqlRegistration kCastToPointRows[] = {
    scalarRow("CastToPoint", 1, fnct_CastToPoint, INNOCUOUS),
    scalarRow("CastToLinestring", 1, fnct_CastToLinestring, INNOCUOUS),
    scalarRow("CastToPolygon", 1, fnct_CastToPolygon, INNOCUOUS),
    scalarRow("CastToMultiPoint", 1, fnct_CastToMultiPoint, INNOCUOUS),
    scalarRow("CastToMultiLinestring", 1, fnct_CastToMultiLinestring, INNOCUOUS),
    scalarRow("CastToMultiPolygon", 1, fnct_CastToMultiPolygon, INNOCUOUS),
    scalarRow("CastToGeometryCollection", 1, fnct_CastToGeometryCollection, INNOCUOUS),
    scalarRow("CastToMulti", 1, fnct_CastToMulti, INNOCUOUS),
    scalarRow("ST_Multi", 1, fnct_CastToMulti, INNOCUOUS),
    scalarRow("CastToSingle", 1, fnct_CastToSingle, INNOCUOUS),
    scalarRow("CastToXY", 1, fnct_CastToXY, INNOCUOUS),
    scalarRow("CastToXYZ", 1, fnct_CastToXYZ, INNOCUOUS),
    scalarRow("CastToXYM", 1, fnct_CastToXYM, INNOCUOUS),
    scalarRow("CastToXYZM", 1, fnct_CastToXYZM, INNOCUOUS),
    scalarRow("ExtractMultiPoint", 1, fnct_ExtractMultiPoint, INNOCUOUS),
    scalarRow("ExtractMultiLinestring", 1, fnct_ExtractMultiLinestring, INNOCUOUS),
    scalarRow("ExtractMultiPolygon", 1, fnct_ExtractMultiPolygon, INNOCUOUS),
    scalarRow("ST_Reverse", 1, fnct_ST_Reverse, INNOCUOUS),
    scalarRow("ST_ForceLHR", 1, fnct_ST_ForceLHR, INNOCUOUS),
};

constexpr SqlRegistration kCastAutomagicRows[] = {
    scalarRow("CastAutomagic", 1, fnct_CastAutomagic, INNOCUOUS),
};

}  // namespace

// The rows are split over three blocks, so each group can be listed separately from the others; a
// new row belongs in the array of its group and needs no change here.
constinit const SqlRowBlock kCompressGeometryBlock = rowBlock<kCompressGeometryRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kCastToPointBlock = rowBlock<kCastToPointRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kCastAutomagicBlock = rowBlock<kCastAutomagicRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
