// SQL functions over the operations of the liblwgeom bridge: make-valid, segmentize,
// split, azimuth and projection, GeoHash and X3D, 3D and maximum distances, noding and the
// self-intersection points of linestrings.
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/runtime/text_copy.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/sql/sql_bounds.hpp"
#include "quorvex/sql/sql_ellipsoid.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Ends the functions whose bridge call returns a new geometry. It takes ownership, answers NULL
// for null and overwrites the SRID with the one passed in, so callers need not rely on the bridge
// to keep it.
void answer(sqlite3_context *ctx, veskGeomColl *result, int srid) {
  Geom out(result);
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = srid;
  resultGeometry(ctx, out.get());
}

// Hands the text over to SQLite without copying; SQLite calls std::free once it is done with it.
// The text must therefore come from malloc and must not be touched after this call. A literal, a
// text stored elsewhere or memory from sqlite3_malloc must not be passed.
void answerText(sqlite3_context *ctx, char *text) {
  if (text == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, text, -1, std::free);
}

using Binary = veskGeomColl *(*)(const veskGeomColl *, const veskGeomColl *);

// Body shared by the split functions. The first argument is the geometry worked on and gives the
// result its SRID, so the order of the arguments matters.
void binaryBody(sqlite3_context *ctx, sqlite3_value **argv, Binary op) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  answer(ctx, op(a.get(), b.get()), a->Srid);
}

using DistanceOp = int (*)(const veskGeomColl *, const veskGeomColl *, double *);

// Body shared by the distance functions. op writes the distance through its pointer and returns 0
// when it has none, which becomes NULL; a distance of 0 is a real answer and is kept apart from
// that case.
void distanceBody(sqlite3_context *ctx, sqlite3_value **argv, DistanceOp op, const char *name) {
  Geom a(decodeArg(argv[0]));
  Geom b(decodeArg(argv[1]));
  if (!a || !b) return sqlite3_result_null(ctx);
  // The bound is on pairs of vertices, so two moderate inputs can exceed it together: 3000 and
  // 2000 vertices already make 6000000 pairs. It must come before op, and name is what the error
  // reports.
  if (tooManyVertexPairs(ctx, a.get(), b.get(), name)) return;
  double d = 0;
  if (!op(a.get(), b.get(), &d)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, d);
}

// Returns false unless the geometry is a simple point, and then leaves x and y unwritten. Callers
// pass uninitialised variables, so they must test the result before reading them.
bool getSinglePointXY(const veskGeomColl *g, double *x, double *y) {
  const veskPoint *p = simplePoint(g);
  if (p == nullptr) return false;
  *x = p->X;
  *y = p->Y;
  return true;
}

// The reference-system name of an SRID as "auth:code" or, with urn set, as an OGC URN.
char *srsNameFromSrid(sqlite3 *db, int srid, bool urn) {
  char *sql = sqlite3_mprintf(urn ? "SELECT 'urn:ogc:def:crs:' || auth_name || '::' || auth_srid "
                                    "FROM spatial_ref_sys WHERE srid = %d"
                                  : "SELECT auth_name || ':' || auth_srid FROM spatial_ref_sys WHERE srid = %d",
                              srid);
  if (sql == nullptr) return nullptr;
  char **rows = nullptr;
  int nrows = 0, ncols = 0;
  // The table comes back as one flat array with the column headings as row 0, so data row r starts
  // at r * ncols. For a single match of one column, nrows * ncols is 1, the slot just after the
  // heading.
  const int rc = sqlite3_get_table(db, sql, &rows, &nrows, &ncols, nullptr);
  sqlite3_free(sql);
  char *name = nullptr;
  if (rc == SQLITE_OK && nrows >= 1 && ncols >= 1) {
    const char *v = rows[nrows * ncols];
    // The value belongs to the table that is freed below, so it has to be copied first. The caller
    // owns the copy and releases it with std::free. With auth_name epsg and auth_srid 4326 it
    // reads epsg:4326, or urn:ogc:def:crs:epsg::4326 in the URN form. No matching row leaves the
    // name null.
    name = quorvex::copyText(v);
  }
  sqlite3_free_table(rows);
  return name;
}

// Needs at least one linestring and nothing else; an empty collection is turned down as well.
bool isLinestringsOnly(const veskGeomColl *g) {
  return g != nullptr && g->FirstPoint == nullptr && g->FirstPolygon == nullptr && g->FirstLinestring != nullptr;
}

// The first and last vertex of every linestring, as points.
veskGeomColl *lineEndpoints(const veskGeomColl *g) {
  veskGeomColl *out = allocGeomCollIn(g->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = g->Srid;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
    // An empty linestring has no ends, and Points - 1 would give the index -1.
    if (l->Points < 1) continue;
    // A line of 4 vertices yields vertices 0 and 3. A closed line yields the same position twice,
    // and so does a line of one vertex; the repeats are harmless because newPointsNotIn skips
    // positions it already has.
    for (int i : {0, l->Points - 1}) {
      // The vertex is read in the line's own dimension model, which sets the stride of the
      // coordinates, and written in the model of the collection.
      const quorvex::Vertex v = quorvex::readVertex(l->Coords, i, l->DimensionModel);
      appendPointIn(out, g->DimensionModel, {v.x, v.y, v.z, v.m});
    }
  }
  return out;
}

// Compares exactly, without a tolerance, so positions that differ in the last bit count as two
// points. Z and M take part only if the model has them; otherwise two points with equal X and Y
// are the same.
bool samePoint(const veskPoint *a, const veskPoint *b, int model) {
  if (a->X != b->X || a->Y != b->Y) return false;
  if (quorvex::modelHasZ(model) && a->Z != b->Z) return false;
  if (quorvex::modelHasM(model) && a->M != b->M) return false;
  return true;
}

bool isPointInCollection(const veskGeomColl *c, const veskPoint *p) {
  for (const veskPoint *q = c->FirstPoint; q != nullptr; q = q->Next)
    if (samePoint(p, q, c->DimensionModel)) return true;
  return false;
}

// Copies the candidates that are neither in known nor already in the output, so each position
// appears once, in order of first appearance. Every candidate scans both lists, which makes the
// cost grow with the product of their sizes. The result is a raw pointer that the caller must own,
// with the SRID and dimensions of known.
veskGeomColl *newPointsNotIn(const veskGeomColl *known, const veskGeomColl *candidates) {
  veskGeomColl *out = allocGeomCollIn(known->DimensionModel);
  if (out == nullptr) return nullptr;
  out->Srid = known->Srid;
  for (const veskPoint *p = candidates->FirstPoint; p != nullptr; p = p->Next) {
    if (isPointInCollection(known, p) || isPointInCollection(out, p)) continue;
    appendPointIn(out, known->DimensionModel, {p->X, p->Y, p->Z, p->M});
  }
  return out;
}

}  // namespace

// The make-valid family refuses an input past its bounds with an error that names the bound,
// and answers NULL for coordinates that GEOS does not take (as the GEOS-based functions do).
static bool makeValidRefused(sqlite3_context *ctx, const veskGeomColl *g, const char *name) {
  if (!quorvex::planeCoordinatesInGeosRange(g)) {
    sqlite3_result_null(ctx);
    return true;
  }
  return refusedForWork(ctx, quorvex::makeValidRefusal(g), name);
}

// Unlike most functions here, a failed operation raises an SQL error with liblwgeom's reason and
// does not answer NULL. Input that does not decode, or whose coordinates are out of range, still
// gives NULL.
static void fnct_MakeValid(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  if (makeValidRefused(ctx, g.get(), "MakeValid")) return;
  Geom out(veskMakeValid(g.get()));
  if (!out) {
    // Read directly after the failed call, because the text is kept process-wide and another
    // liblwgeom operation may replace it. It can be null, hence the substitute below.
    const char *reason = veskGetLwGeomErrorMsg();
    char *msg = sqlite3_mprintf("%s error - LWGEOM reports: %s\n", quorvex::calledName("MakeValid"),
                                reason != nullptr ? reason : "Unknown Reason");
    sqlite3_result_error(ctx, msg != nullptr ? msg : "MakeValid error", -1);
    sqlite3_free(msg);
    return;
  }
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

// Passes the same refusal test as MakeValid, but a null result answers NULL and not an error.
static void fnct_MakeValidDiscarded(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  if (makeValidRefused(ctx, g.get(), "MakeValidDiscarded")) return;
  answer(ctx, veskMakeValidDiscarded(g.get()), g->Srid);
}

static void fnct_Segmentize(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double length;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &length)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // The vertex count is worked out before anything is built. It is only asked for with a positive
  // length and finite coordinates; other input goes to the bridge call directly. The limit also
  // appears as digits in the message, so the two must be changed together.
  if (length > 0.0 && quorvex::geometryIsFinite(g.get()) &&
      quorvex::segmentizeVertexCount(g.get(), length) > VESK_SEGMENTIZE_MAX_POINTS)
    return resultFunctionError(ctx, "Segmentize", "the result would hold more than 1000000 vertices");
  answer(ctx, veskSegmentize(g.get(), length), g->Srid);
}

// The three split functions differ only in the bridge operation they hand to binaryBody.
static void fnct_Split(sqlite3_context *ctx, int, sqlite3_value **argv) { binaryBody(ctx, argv, veskSplit); }
static void fnct_SplitLeft(sqlite3_context *ctx, int, sqlite3_value **argv) { binaryBody(ctx, argv, veskSplitLeft); }
static void fnct_SplitRight(sqlite3_context *ctx, int, sqlite3_value **argv) { binaryBody(ctx, argv, veskSplitRight); }

// Uses the ellipsoid of the first point's SRID when one is found and plane coordinates otherwise,
// so the same two points can give different angles under different SRIDs. The second point's SRID
// is not consulted.
static void fnct_Azimuth(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double x1, y1, x2, y2;
  int srid;
  {
    // The block releases both geometries before the ellipsoid lookup; only the four coordinates
    // and the SRID are needed after it. Swapping the points asks for the direction the other way.
    Geom a(decodeArg(argv[0]));
    Geom b(decodeArg(argv[1]));
    if (!a || !b || !getSinglePointXY(a.get(), &x1, &y1) || !getSinglePointXY(b.get(), &x2, &y2))
      return sqlite3_result_null(ctx);
    srid = a->Srid;
  }
  double ea, eb, erf, az = 0;
  int ok;
  if (ellipsoidFromSrid(sqlite3_context_db_handle(ctx), srid, &ea, &eb, &erf))
    ok = veskEllipsoidAzimuth(x1, y1, x2, y2, ea, eb, &az);
  else
    ok = veskAzimuth(x1, y1, x2, y2, &az);
  // ok is 0 when the chosen operation has no azimuth to give; that must not be returned as the 0
  // that az starts with.
  if (!ok) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, az);
}

static void fnct_Project(sqlite3_context *ctx, int, sqlite3_value **argv) {
  double distance, az;
  if (!isBlob(argv[0]) || !readNumber(argv[1], &distance) || !readNumber(argv[2], &az)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  double x, y;
  if (!g || !getSinglePointXY(g.get(), &x, &y)) return sqlite3_result_null(ctx);
  double ea, eb, erf;
  // There is no planar fallback here, unlike in fnct_Azimuth: a point whose SRID gives no
  // ellipsoid answers NULL.
  if (!ellipsoidFromSrid(sqlite3_context_db_handle(ctx), g->Srid, &ea, &eb, &erf)) return sqlite3_result_null(ctx);
  // A distance of 0 skips the projection and returns the starting position unchanged, which is why
  // x2 and y2 begin as copies of x and y.
  double x2 = x, y2 = y;
  if (distance != 0.0 && !veskProjectedPoint(x, y, ea, eb, distance, az, &x2, &y2)) return sqlite3_result_null(ctx);
  // The result is built afresh from X and Y alone, so a Z or M of the input point is not carried
  // over. Only the SRID is copied.
  Geom out(veskAllocGeomColl());
  if (!out) return sqlite3_result_error_nomem(ctx);
  veskAddPointToGeomColl(out.get(), x2, y2);
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

// Without a second argument precision is 0. The returned text passes to answerText, which hands
// its ownership to SQLite.
static void fnct_GeoHash(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int precision = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readInt(argv[1], &precision)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answerText(ctx, veskGeoHash(g.get(), precision));
}

static void fnct_AsX3D(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // Defaults for the shorter forms: with one argument the output uses precision 15 and no option
  // bits.
  int precision = 15, options = 0;
  const char *refid = "";
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readInt(argv[1], &precision)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readInt(argv[2], &options)) return sqlite3_result_null(ctx);
  if (argc >= 4) {
    if (!isText(argv[3])) return sqlite3_result_null(ctx);
    refid = reinterpret_cast<const char *>(sqlite3_value_text(argv[3]));
    // SQLite can return null for a text value when memory runs out during conversion, so the
    // pointer is replaced before it reaches the bridge.
    if (refid == nullptr) refid = "";
  }
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Bit 0 of options selects the URN form of the reference name: 3 & 1 is 1 and gives the URN, 2 &
  // 1 is 0 and gives auth:code. An SRID of 0 or below is not looked up and leaves the name null,
  // as does an SRID without a row.
  char *srs = g->Srid > 0 ? srsNameFromSrid(sqlite3_context_db_handle(ctx), g->Srid, (options & 1) != 0) : nullptr;
  char *text = veskAsX3D(g.get(), srs, precision, options, refid);
  // The name is needed only while the text is built. std::free accepts null, so the case without a
  // name needs no test.
  std::free(srs);
  answerText(ctx, text);
}

// The three distance functions differ in the operation and in the name given to the error text;
// decoding, the bound and the NULL cases are those of distanceBody.
static void fnct_ST_3DDistance(sqlite3_context *ctx, int, sqlite3_value **argv) {
  distanceBody(ctx, argv, vesk3DDistance, "ST_3DDistance");
}
static void fnct_MaxDistance(sqlite3_context *ctx, int, sqlite3_value **argv) {
  distanceBody(ctx, argv, veskMaxDistance, "MaxDistance");
}
static void fnct_ST_3DMaxDistance(sqlite3_context *ctx, int, sqlite3_value **argv) {
  distanceBody(ctx, argv, vesk3DMaxDistance, "ST_3DMaxDistance");
}

// Returns the noded lines as they come from the bridge; fnct_SelfIntersections builds on the same
// call.
static void fnct_ST_Node(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  answer(ctx, veskNodeLines(g.get()), g->Srid);
}

// Noding cuts lines where they cross, so ends of the cut pieces that were not ends of the input
// are the intersections. For 0 0, 2 2, 2 0, 0 2 the pieces end at 0 0, at 1 1 four times and at 0
// 2; dropping the original ends and the repeats leaves 1 1. A crossing that falls on an original
// end is therefore not reported.
static void fnct_SelfIntersections(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g || !isLinestringsOnly(g.get())) return sqlite3_result_null(ctx);
  // The original ends must be collected before the input is released below. They also carry its
  // SRID and dimension model on to the result.
  Geom ends(lineEndpoints(g.get()));
  if (!ends) return sqlite3_result_error_nomem(ctx);
  Geom noded(veskNodeLines(g.get()));
  // Input and noded lines are each dropped as soon as their ends are copied, so the large
  // geometries are not held while the points are compared.
  g.reset(nullptr);
  if (!noded) return sqlite3_result_null(ctx);
  Geom candidates(lineEndpoints(noded.get()));
  noded.reset(nullptr);
  if (!candidates) return sqlite3_result_error_nomem(ctx);
  Geom found(newPointsNotIn(ends.get(), candidates.get()));
  // Lines that do not meet themselves answer NULL, not an empty geometry.
  if (!found || found->FirstPoint == nullptr) return sqlite3_result_null(ctx);
  // Declared as a multipoint even when only one intersection was found, so the result type does
  // not depend on the count.
  found->DeclaredType = VESK_MULTIPOINT;
  resultGeometry(ctx, found.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Azimuth, Project and AsX3D lack INNOCUOUS: they use the database handle to look up the SRID,
// while the other rows work from their arguments alone. No row has CACHE, as no body here calls
// cacheOf. GeoHash and AsX3D have one row per argument count to match their argc tests; the other
// bodies ignore argc and depend on the count given here.
constexpr SqlRegistration kLwgeomOpsRows[] = {
    scalarRow("MakeValid", 1, fnct_MakeValid, INNOCUOUS),
    scalarRow("ST_MakeValid", 1, fnct_MakeValid, INNOCUOUS),
    scalarRow("MakeValidDiscarded", 1, fnct_MakeValidDiscarded, INNOCUOUS),
    scalarRow("ST_MakeValidDiscarded", 1, fnct_MakeValidDiscarded, INNOCUOUS),
    scalarRow("Segmentize", 2, fnct_Segmentize, INNOCUOUS),
    scalarRow("ST_Segmentize", 2, fnct_Segmentize, INNOCUOUS),
    scalarRow("Azimuth", 2, fnct_Azimuth),
    scalarRow("ST_Azimuth", 2, fnct_Azimuth),
    scalarRow("Project", 3, fnct_Project),
    scalarRow("ST_Project", 3, fnct_Project),
    scalarRow("GeoHash", 1, fnct_GeoHash, INNOCUOUS),
    scalarRow("GeoHash", 2, fnct_GeoHash, INNOCUOUS),
    scalarRow("ST_GeoHash", 1, fnct_GeoHash, INNOCUOUS),
    scalarRow("ST_GeoHash", 2, fnct_GeoHash, INNOCUOUS),
    scalarRow("AsX3D", 1, fnct_AsX3D),
    scalarRow("AsX3D", 2, fnct_AsX3D),
    scalarRow("AsX3D", 3, fnct_AsX3D),
    scalarRow("AsX3D", 4, fnct_AsX3D),
    scalarRow("ST_AsX3D", 1, fnct_AsX3D),
    scalarRow("ST_AsX3D", 2, fnct_AsX3D),
    scalarRow("ST_AsX3D", 3, fnct_AsX3D),
    scalarRow("ST_AsX3D", 4, fnct_AsX3D),
    scalarRow("ST_3DDistance", 2, fnct_ST_3DDistance, INNOCUOUS),
    scalarRow("MaxDistance", 2, fnct_MaxDistance, INNOCUOUS),
    scalarRow("ST_MaxDistance", 2, fnct_MaxDistance, INNOCUOUS),
    scalarRow("ST_3DMaxDistance", 2, fnct_ST_3DMaxDistance, INNOCUOUS),
    scalarRow("Split", 2, fnct_Split, INNOCUOUS),
    scalarRow("ST_Split", 2, fnct_Split, INNOCUOUS),
    scalarRow("SplitLeft", 2, fnct_SplitLeft, INNOCUOUS),
    scalarRow("ST_SplitLeft", 2, fnct_SplitLeft, INNOCUOUS),
    scalarRow("SplitRight", 2, fnct_SplitRight, INNOCUOUS),
    scalarRow("ST_SplitRight", 2, fnct_SplitRight, INNOCUOUS),
    scalarRow("ST_Node", 1, fnct_ST_Node, INNOCUOUS),
    scalarRow("SelfIntersections", 1, fnct_SelfIntersections, INNOCUOUS),
    scalarRow("ST_SelfIntersections", 1, fnct_SelfIntersections, INNOCUOUS),
};

}  // namespace

// Exposes the rows above as one constant block; a function missing from the array is not
// registered through it.
constinit const SqlRowBlock kLwgeomOpsBlock = rowBlock<kLwgeomOpsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
