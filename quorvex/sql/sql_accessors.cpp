// Coordinates, counts and components of a geometry.
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Selects the ordinate coordBody answers, so that the four SQL callbacks share one decoding path.
enum class Coord { X, Y, Z, M };

// Answers one ordinate of a geometry that is exactly one point. Other types, undecodable BLOBs,
// multipoints and mixed collections all end as NULL, because simplePoint takes the NULL of a
// failed decode as well.
void coordBody(sqlite3_context *ctx, sqlite3_value *arg, Coord which) {
  Geom g(decodeArg(arg));
  const veskPoint *p = simplePoint(g.get());
  if (p == nullptr) return sqlite3_result_null(ctx);
  int dm = p->DimensionModel;
  switch (which) {
    case Coord::X: return sqlite3_result_double(ctx, p->X);
    case Coord::Y: return sqlite3_result_double(ctx, p->Y);
    case Coord::Z:
      // The dimension model decides, not the stored field: a point without Z answers NULL instead
      // of whatever p->Z holds, so SQL can tell "no Z" from a Z of 0.
      if (modelHasZ(dm)) return sqlite3_result_double(ctx, p->Z);
      return sqlite3_result_null(ctx);
    case Coord::M:
      if (modelHasM(dm)) return sqlite3_result_double(ctx, p->M);
      return sqlite3_result_null(ctx);
  }
}

// Vertex `index` (1-based; negative: the last) of the lone linestring, as a point.
void vertexBody(sqlite3_context *ctx, sqlite3_value *arg, int index) {
  Geom g(decodeArg(arg));
  const veskLinestring *ls = simpleLinestring(g.get());
  if (ls == nullptr) return sqlite3_result_null(ctx);
  // Turns the 1-based SQL index into a 0-based one. With 5 vertices, 1 gives 0, 5 gives 4 and -1
  // gives 4, while 0 gives -1 and 6 gives 5, both refused below. In a line without vertices a
  // negative index also gives -1, so that one range test covers it.
  int v = index < 0 ? ls->Points - 1 : index - 1;
  if (v < 0 || v >= ls->Points) return sqlite3_result_null(ctx);
  double x, y, z, m;
  veskLineGetPoint(ls, v, &x, &y, &z, &m);
  // The result takes the line's own dimension model, so Z and M survive where the line has them.
  Geom out(allocGeomCollIn(ls->DimensionModel));
  if (!out) return sqlite3_result_error_nomem(ctx);
  // The allocation is given only a dimension model, so the SRID has to be carried over by hand.
  out->Srid = g->Srid;
  appendPointIn(out.get(), ls->DimensionModel, {x, y, z, m});
  resultGeometry(ctx, out.get());
}

// Rebuilds a ring as a linestring of the same vertex count inside out, which owns the new line.
// The source ring is only read.
void copyRingToLine(veskGeomColl *out, const veskRing *ring) {
  veskLinestring *ls = veskAddLinestringToGeomColl(out, ring->Points);
  if (ls == nullptr) return;
  for (int i = 0; i < ring->Points; i++) {
    double x, y, z, m;
    veskRingGetPoint(ring, i, &x, &y, &z, &m);
    veskLineSetPoint(ls, i, x, y, z, m);
  }
}

// Answers a ring as a linestring geometry with the SRID of g. The ring is still part of g, so the
// caller must keep g alive until this returns; the copy made here is freed on return, after
// resultGeometry has encoded it.
void ringBody(sqlite3_context *ctx, const veskGeomColl *g, const veskRing *ring) {
  Geom out(allocGeomCollIn(ring->DimensionModel));
  if (!out) return sqlite3_result_error_nomem(ctx);
  out->Srid = g->Srid;
  copyRingToLine(out.get(), ring);
  resultGeometry(ctx, out.get());
}

// Copies vertices between two rings that already have their storage. The loop stops at the shorter
// ring, so it can neither read past src nor write past dst; callers size dst from src to get a
// full copy.
void copyRingInto(veskRing *dst, const veskRing *src) {
  for (int i = 0; i < src->Points && i < dst->Points; i++) {
    double x, y, z, m;
    veskRingGetPoint(src, i, &x, &y, &z, &m);
    veskRingSetPoint(dst, i, x, y, z, m);
  }
}

}  // namespace

static void fnct_X(sqlite3_context *ctx, int, sqlite3_value **argv) { coordBody(ctx, argv[0], Coord::X); }
static void fnct_Y(sqlite3_context *ctx, int, sqlite3_value **argv) { coordBody(ctx, argv[0], Coord::Y); }
static void fnct_Z(sqlite3_context *ctx, int, sqlite3_value **argv) { coordBody(ctx, argv[0], Coord::Z); }
static void fnct_M(sqlite3_context *ctx, int, sqlite3_value **argv) { coordBody(ctx, argv[0], Coord::M); }

// Counts the vertices of a lone linestring only. Points, polygons and multilinestrings answer NULL
// here, whereas fnct_ST_NPoints adds up the vertices of every element.
static void fnct_NumPoints(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  const veskLinestring *ls = simpleLinestring(g.get());
  if (ls == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, ls->Points);
}

static void fnct_StartPoint(sqlite3_context *ctx, int, sqlite3_value **argv) { vertexBody(ctx, argv[0], 1); }
// Any negative index means the last vertex, so the line's length need not be known here.
static void fnct_EndPoint(sqlite3_context *ctx, int, sqlite3_value **argv) { vertexBody(ctx, argv[0], -1); }
static void fnct_PointN(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int n = 0;
  // The index must be an SQL INTEGER: a text '2' or a float 2.0 answers NULL, before any geometry
  // is decoded.
  if (!readInt(argv[1], &n)) return sqlite3_result_null(ctx);
  vertexBody(ctx, argv[0], n);
}

static void fnct_ExteriorRing(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  const veskPolygon *pg = simplePolygon(g.get());
  if (pg == nullptr || pg->Exterior == nullptr) return sqlite3_result_null(ctx);
  ringBody(ctx, g.get(), pg->Exterior);
}

// A polygon without holes answers 0; NULL is kept for arguments that are not a lone polygon.
static void fnct_NumInteriorRing(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  const veskPolygon *pg = simplePolygon(g.get());
  if (pg == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, pg->NumInteriors);
}

static void fnct_InteriorRingN(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int n = 0;
  if (!readInt(argv[1], &n)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  const veskPolygon *pg = simplePolygon(g.get());
  // The index is 1-based and has no negative form, unlike fnct_PointN. With 3 holes, 1 to 3 reach
  // Interiors[0] to Interiors[2], and 0, 4 or -1 answer NULL.
  if (pg == nullptr || n < 1 || n > pg->NumInteriors) return sqlite3_result_null(ctx);
  ringBody(ctx, g.get(), &pg->Interiors[n - 1]);
}

// Counts elements over the three separate lists. A geometry that decodes but holds no elements
// answers 0, and one that does not decode answers NULL. The total is also the highest index
// fnct_GeometryN can find.
static void fnct_NumGeometries(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  int n = 0;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) n++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) n++;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) n++;
  sqlite3_result_int(ctx, n);
}

// Sums the vertices of the whole collection: one per point, the stored count of each linestring,
// and that of every polygon's exterior and interior rings.
static void fnct_ST_NPoints(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  long long n = 0;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) n++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) n += l->Points;
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr) n += pg->Exterior->Points;
    for (int i = 0; i < pg->NumInteriors; i++) n += pg->Interiors[i].Points;
  }
  sqlite3_result_int(ctx, static_cast<int>(n));
}

static void fnct_ST_nrings(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  int n = 0;
  // The 1 stands for the exterior ring. A polygon with 2 holes and one with none give 3 + 1 = 4;
  // points and linestrings add nothing, so a geometry without polygons answers 0.
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) n += 1 + pg->NumInteriors;
  sqlite3_result_int(ctx, n);
}

// Extracts the n-th element as a geometry of its own, with the element's dimension model and the
// collection's SRID. The element is copied rather than moved, since g still owns it and frees it
// on return.
static void fnct_GeometryN(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int n = 0;
  if (!readInt(argv[1], &n)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g || n < 1) return sqlite3_result_null(ctx);
  // k runs on through all three loops, so elements are numbered points first, then linestrings,
  // then polygons, whatever order they were written in. With 2 points, 1 linestring and 1 polygon,
  // n = 3 is the linestring and n = 4 the polygon.
  int k = 0;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    if (++k != n) continue;
    Geom out(allocGeomCollIn(p->DimensionModel));
    if (!out) return sqlite3_result_error_nomem(ctx);
    out->Srid = g->Srid;
    appendPointIn(out.get(), p->DimensionModel, {p->X, p->Y, p->Z, p->M});
    // Returning here ends the search, so the NULL at the end of the function is reached only when
    // no element matched.
    return resultGeometry(ctx, out.get());
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
    if (++k != n) continue;
    Geom out(allocGeomCollIn(l->DimensionModel));
    if (!out) return sqlite3_result_error_nomem(ctx);
    out->Srid = g->Srid;
    veskLinestring *ls = veskAddLinestringToGeomColl(out.get(), l->Points);
    if (ls == nullptr) return sqlite3_result_error_nomem(ctx);
    for (int i = 0; i < l->Points; i++) {
      double x, y, z, m;
      veskLineGetPoint(l, i, &x, &y, &z, &m);
      veskLineSetPoint(ls, i, x, y, z, m);
    }
    return resultGeometry(ctx, out.get());
  }
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (++k != n) continue;
    Geom out(allocGeomCollIn(pg->DimensionModel));
    if (!out || pg->Exterior == nullptr) return sqlite3_result_null(ctx);
    out->Srid = g->Srid;
    // The polygon is created with its exterior storage and its number of holes; each hole gets its
    // own vertices from veskAddInteriorRing below, which must therefore run before that hole is
    // copied.
    veskPolygon *copy = veskAddPolygonToGeomColl(out.get(), pg->Exterior->Points, pg->NumInteriors);
    if (copy == nullptr) return sqlite3_result_error_nomem(ctx);
    copyRingInto(copy->Exterior, pg->Exterior);
    for (int i = 0; i < pg->NumInteriors; i++) {
      veskRing *dst = veskAddInteriorRing(copy, i, pg->Interiors[i].Points);
      if (dst == nullptr) return sqlite3_result_error_nomem(ctx);
      copyRingInto(dst, &pg->Interiors[i]);
    }
    return resultGeometry(ctx, out.get());
  }
  // n is larger than the number of elements.
  sqlite3_result_null(ctx);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Plain and ST_ names share one callback. The number in each row is the argument count SQLite
// enforces, which is why the callbacks read argv without checking argc.
constexpr SqlRegistration kCoordinatesRows[] = {
    scalarRow("X", 1, fnct_X, INNOCUOUS),    scalarRow("Y", 1, fnct_Y, INNOCUOUS),
    scalarRow("Z", 1, fnct_Z, INNOCUOUS),    scalarRow("M", 1, fnct_M, INNOCUOUS),
    scalarRow("ST_X", 1, fnct_X, INNOCUOUS), scalarRow("ST_Y", 1, fnct_Y, INNOCUOUS),
    scalarRow("ST_Z", 1, fnct_Z, INNOCUOUS), scalarRow("ST_M", 1, fnct_M, INNOCUOUS),
};

// Rows whose callback reads argv[1] must be declared with 2 arguments; the others take only the
// geometry.
constexpr SqlRegistration kNumPointsRows[] = {
    scalarRow("NumPoints", 1, fnct_NumPoints, INNOCUOUS),
    scalarRow("ST_NumPoints", 1, fnct_NumPoints, INNOCUOUS),
    scalarRow("StartPoint", 1, fnct_StartPoint, INNOCUOUS),
    scalarRow("EndPoint", 1, fnct_EndPoint, INNOCUOUS),
    scalarRow("ST_StartPoint", 1, fnct_StartPoint, INNOCUOUS),
    scalarRow("ST_EndPoint", 1, fnct_EndPoint, INNOCUOUS),
    scalarRow("PointN", 2, fnct_PointN, INNOCUOUS),
    scalarRow("ST_PointN", 2, fnct_PointN, INNOCUOUS),
    scalarRow("ExteriorRing", 1, fnct_ExteriorRing, INNOCUOUS),
    scalarRow("ST_ExteriorRing", 1, fnct_ExteriorRing, INNOCUOUS),
    scalarRow("NumInteriorRing", 1, fnct_NumInteriorRing, INNOCUOUS),
    scalarRow("NumInteriorRings", 1, fnct_NumInteriorRing, INNOCUOUS),
    scalarRow("ST_NumInteriorRing", 1, fnct_NumInteriorRing, INNOCUOUS),
    scalarRow("InteriorRingN", 2, fnct_InteriorRingN, INNOCUOUS),
    scalarRow("ST_InteriorRingN", 2, fnct_InteriorRingN, INNOCUOUS),
    scalarRow("NumGeometries", 1, fnct_NumGeometries, INNOCUOUS),
    scalarRow("ST_NumGeometries", 1, fnct_NumGeometries, INNOCUOUS),
    scalarRow("GeometryN", 2, fnct_GeometryN, INNOCUOUS),
    scalarRow("ST_GeometryN", 2, fnct_GeometryN, INNOCUOUS),
};

constexpr SqlRegistration kPointCountsRows[] = {
    scalarRow("ST_NPoints", 1, fnct_ST_NPoints, INNOCUOUS),
    scalarRow("ST_nrings", 1, fnct_ST_nrings, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler reject any run-time initialisation, so the blocks are ready before
// dynamic initialisers run. The row arrays are passed as template arguments and so need static
// storage.
constinit const SqlRowBlock kCoordinatesBlock = rowBlock<kCoordinatesRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kNumPointsBlock = rowBlock<kNumPointsRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kPointCountsBlock = rowBlock<kPointCountsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
