// Circles, ellipses and their arcs as lines; sectors and stripes as polygons.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Turns a run of SQL numbers into circle, ellipse and arc linestrings, or into sector and stripe
// polygons. Every handler first calls readShapeArgs, then lets a veskMake builder produce a line.
// Lines go out through answerLine, sectors are closed through their centre by answerSector, and
// the stripe handler joins two arcs into one ring itself. A bad argument or a builder that yields
// nothing answers NULL, while a failed polygon allocation raises an out-of-memory error.
constexpr double kDefaultStep = 10.0;

// Reads `count` numbers, then the optional SRID (INTEGER) and step (number).
bool readShapeArgs(int argc, sqlite3_value **argv, int count, double *nums, int *srid, double *step) {
  // Reading stops at the first argument that is not a number, so on false the outputs may be
  // partly filled and must not be used.
  for (int i = 0; i < count; i++)
    if (!readNumber(argv[i], &nums[i])) return false;
  *srid = 0;
  *step = kDefaultStep;
  // The optional arguments sit right after the required ones: with count 3, argv[3] is the SRID
  // and argv[4] the step. A step can therefore only be given together with an SRID.
  if (argc > count && !readInt(argv[count], srid)) return false;
  if (argc > count + 1 && !readNumber(argv[count + 1], step)) return false;
  return true;
}

// Takes over `shape`, which may be null when the builder fails; that case answers NULL.
void answerLine(sqlite3_context *ctx, veskGeomColl *shape, int srid) {
  Geom g(shape);
  if (!g) return sqlite3_result_null(ctx);
  // SRID 0 stands for "not given" and leaves the value the builder put there.
  if (srid != 0) g->Srid = srid;
  resultGeometry(ctx, g.get());
}

// Polygon: centre, the arc's vertices, centre again.
void answerSector(sqlite3_context *ctx, veskGeomColl *arcGeom, double cx, double cy, int srid) {
  // Geom owns the arc from here on, so each early return below releases it.
  Geom arc(arcGeom);
  if (!arc || arc->FirstLinestring == nullptr) return sqlite3_result_null(ctx);
  const veskLinestring *ln = arc->FirstLinestring;
  Geom g(veskAllocGeomColl());
  if (!g) return sqlite3_result_error_nomem(ctx);
  // Two slots more than the arc has, for the centre at both ends: an arc of 10 points gives 12
  // ring vertices, the centre at 0 and 11 and the arc at 1 to 10.
  veskPolygon *pg = veskAddPolygonToGeomColl(g.get(), ln->Points + 2, 0);
  if (pg == nullptr) return sqlite3_result_error_nomem(ctx);
  veskRingSetPoint(pg->Exterior, 0, cx, cy, 0, 0);
  for (int i = 0; i < ln->Points; i++) {
    // Z and M are read because the getter fills them, but the ring is written with zeros in their
    // place.
    double x, y, z, m;
    veskLineGetPoint(ln, i, &x, &y, &z, &m);
    veskRingSetPoint(pg->Exterior, i + 1, x, y, 0, 0);
  }
  // A ring must end on the vertex it starts with, so the centre is written a second time.
  veskRingSetPoint(pg->Exterior, ln->Points + 1, cx, cy, 0, 0);
  if (srid != 0) g->Srid = srid;
  resultGeometry(ctx, g.get());
}

}  // namespace

// Three numbers are required, so calls have 3, 4 or 5 arguments; the numbers go to the builder in
// SQL order.
static void fnct_MakeCircle(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[3], step;
  int srid;
  if (!readShapeArgs(argc, argv, 3, n, &srid, &step)) return sqlite3_result_null(ctx);
  answerLine(ctx, veskMakeCircle(n[0], n[1], n[2], step), srid);
}

static void fnct_MakeEllipse(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[4], step;
  int srid;
  if (!readShapeArgs(argc, argv, 4, n, &srid, &step)) return sqlite3_result_null(ctx);
  answerLine(ctx, veskMakeEllipse(n[0], n[1], n[2], n[3], step), srid);
}

static void fnct_MakeArc(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[5], step;
  int srid;
  if (!readShapeArgs(argc, argv, 5, n, &srid, &step)) return sqlite3_result_null(ctx);
  answerLine(ctx, veskMakeArc(n[0], n[1], n[2], n[3], n[4], step), srid);
}

static void fnct_MakeEllipticArc(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[6], step;
  int srid;
  if (!readShapeArgs(argc, argv, 6, n, &srid, &step)) return sqlite3_result_null(ctx);
  answerLine(ctx, veskMakeEllipticArc(n[0], n[1], n[2], n[3], n[4], n[5], step), srid);
}

static void fnct_MakeCircularSector(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[5], step;
  int srid;
  if (!readShapeArgs(argc, argv, 5, n, &srid, &step)) return sqlite3_result_null(ctx);
  // The first two numbers serve twice, as the arc's centre and as the corner of the sector.
  answerSector(ctx, veskMakeArc(n[0], n[1], n[2], n[3], n[4], step), n[0], n[1], srid);
}

static void fnct_MakeEllipticSector(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[6], step;
  int srid;
  if (!readShapeArgs(argc, argv, 6, n, &srid, &step)) return sqlite3_result_null(ctx);
  answerSector(ctx, veskMakeEllipticArc(n[0], n[1], n[2], n[3], n[4], n[5], step), n[0], n[1], srid);
}

// Builds a ring that runs along one arc and returns along another. Both arcs share the centre,
// n[4], n[5] and the step, and differ only in n[2] against n[3].
static void fnct_MakeCircularStripe(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  double n[6], step;
  int srid;
  if (!readShapeArgs(argc, argv, 6, n, &srid, &step)) return sqlite3_result_null(ctx);
  Geom arc1(veskMakeArc(n[0], n[1], n[2], n[4], n[5], step));
  Geom arc2(veskMakeArc(n[0], n[1], n[3], n[4], n[5], step));
  if (!arc1 || !arc2 || arc1->FirstLinestring == nullptr || arc2->FirstLinestring == nullptr)
    return sqlite3_result_null(ctx);
  const veskLinestring *p = arc1->FirstLinestring;
  const veskLinestring *q = arc2->FirstLinestring;
  Geom g(veskAllocGeomColl());
  if (!g) return sqlite3_result_error_nomem(ctx);
  // Room for both arcs and the closing vertex: two arcs of 10 points need 21 slots, 0 to 9, 10 to
  // 19 and 20.
  veskPolygon *pg = veskAddPolygonToGeomColl(g.get(), p->Points + q->Points + 1, 0);
  if (pg == nullptr) return sqlite3_result_error_nomem(ctx);
  double x, y, z, m;
  int k = 0;
  for (int i = 0; i < p->Points; i++) {
    veskLineGetPoint(p, i, &x, &y, &z, &m);
    veskRingSetPoint(pg->Exterior, k++, x, y, 0, 0);
  }
  // The second arc is walked backwards so that its last point follows the first arc's last point.
  // Walked forwards, the ring would jump across the stripe and cross itself.
  for (int i = q->Points - 1; i >= 0; i--) {
    veskLineGetPoint(q, i, &x, &y, &z, &m);
    veskRingSetPoint(pg->Exterior, k++, x, y, 0, 0);
  }
  // By now k equals the sum of both point counts, the last free slot, which repeats vertex 0 to
  // close the ring.
  veskLineGetPoint(p, 0, &x, &y, &z, &m);
  veskRingSetPoint(pg->Exterior, k, x, y, 0, 0);
  if (srid != 0) g->Srid = srid;
  resultGeometry(ctx, g.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// SQLite picks a function by name and argument count, so each accepted count has its own row. The
// handlers rely on this: they index argv up to the required count without checking argc.
constexpr SqlRegistration kCurvesRows[] = {
    scalarRow("MakeCircle", 3, fnct_MakeCircle, INNOCUOUS),
    scalarRow("MakeCircle", 4, fnct_MakeCircle, INNOCUOUS),
    scalarRow("MakeCircle", 5, fnct_MakeCircle, INNOCUOUS),
    scalarRow("MakeEllipse", 4, fnct_MakeEllipse, INNOCUOUS),
    scalarRow("MakeEllipse", 5, fnct_MakeEllipse, INNOCUOUS),
    scalarRow("MakeEllipse", 6, fnct_MakeEllipse, INNOCUOUS),
    scalarRow("MakeArc", 5, fnct_MakeArc, INNOCUOUS),
    scalarRow("MakeArc", 6, fnct_MakeArc, INNOCUOUS),
    scalarRow("MakeArc", 7, fnct_MakeArc, INNOCUOUS),
    scalarRow("MakeEllipticArc", 6, fnct_MakeEllipticArc, INNOCUOUS),
    scalarRow("MakeEllipticArc", 7, fnct_MakeEllipticArc, INNOCUOUS),
    scalarRow("MakeEllipticArc", 8, fnct_MakeEllipticArc, INNOCUOUS),
    scalarRow("MakeCircularSector", 5, fnct_MakeCircularSector, INNOCUOUS),
    scalarRow("MakeCircularSector", 6, fnct_MakeCircularSector, INNOCUOUS),
    scalarRow("MakeCircularSector", 7, fnct_MakeCircularSector, INNOCUOUS),
    scalarRow("MakeCircularStripe", 6, fnct_MakeCircularStripe, INNOCUOUS),
    scalarRow("MakeCircularStripe", 7, fnct_MakeCircularStripe, INNOCUOUS),
    scalarRow("MakeCircularStripe", 8, fnct_MakeCircularStripe, INNOCUOUS),
    scalarRow("MakeEllipticSector", 6, fnct_MakeEllipticSector, INNOCUOUS),
    scalarRow("MakeEllipticSector", 7, fnct_MakeEllipticSector, INNOCUOUS),
    scalarRow("MakeEllipticSector", 8, fnct_MakeEllipticSector, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kCurvesBlock = rowBlock<kCurvesRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
