// Vertex editing of a lone linestring, polygons from closed lines, snapping to a grid.
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Builds edited copies of geometries for SQL: a vertex added, replaced or removed, a polygon made
// from lines, or coordinates snapped to a grid. The three vertex handlers only check and decode
// their arguments, then meet in editBody, where Edit selects the case. MakePolygon and SnapToGrid
// hand decoded geometries to a library routine instead. Unusable arguments and positions outside
// the line answer NULL, and the input line is never changed.
enum class Edit { Add, Set, Remove };

// Builds the edited line; `pos` is 0-based (Add: negative appends).
void editBody(sqlite3_context *ctx, const veskGeomColl *lineGeom, const veskPoint *pt, int pos, Edit edit) {
  const veskLinestring *src = simpleLinestring(lineGeom);
  if (src == nullptr) return sqlite3_result_null(ctx);
  int n = src->Points;
  int count = n;
  if (edit == Edit::Add) {
    // Position n is refused although it would mean "after the last vertex"; appending needs a
    // negative value. On a line of 4 vertices, 3 inserts before the last one, 4 answers NULL and
    // -1 appends.
    if (pos >= n) return sqlite3_result_null(ctx);
    // Moves an append to index n, which the copy loop never reaches, so the point is written after
    // the loop.
    if (pos < 0) pos = n;
    count = n + 1;
  } else {
    if (pos < 0 || pos >= n) return sqlite3_result_null(ctx);
    // Edit::Set leaves count at n. The count must match what the loop writes, because the new line
    // is allocated with exactly that many vertices.
    if (edit == Edit::Remove) count = n - 1;
  }
  // The copy keeps the source's dimension model, SRID and declared type, so only its vertices
  // differ.
  Geom out(allocGeomCollIn(lineGeom->DimensionModel));
  if (!out) return sqlite3_result_error_nomem(ctx);
  out->Srid = lineGeom->Srid;
  out->DeclaredType = lineGeom->DeclaredType;
  veskLinestring *dst = veskAddLinestringToGeomColl(out.get(), count);
  if (dst == nullptr) return sqlite3_result_error_nomem(ctx);
  // Write index shared by both lambdas; it runs apart from the read index i once a vertex has been
  // inserted or dropped.
  int k = 0;
  auto copyVertex = [&](int i) {
    double x, y, z, m;
    veskLineGetPoint(src, i, &x, &y, &z, &m);
    veskLineSetPoint(dst, k++, x, y, z, m);
  };
  // Reads `pt`, which is null for Edit::Remove; the branches that call this are reached only for
  // Add and Set.
  auto putPoint = [&]() { veskLineSetPoint(dst, k++, pt->X, pt->Y, pt->Z, pt->M); };
  // With vertices A B C, point P and position 1, Add writes A P B C, Set writes A P C and Remove
  // writes A C.
  for (int i = 0; i < n; i++) {
    if (i == pos) {
      if (edit == Edit::Add) {
        putPoint();
        copyVertex(i);
      } else if (edit == Edit::Set) {
        putPoint();
      }
      continue;
    }
    copyVertex(i);
  }
  if (edit == Edit::Add && pos == n) putPoint();
  resultGeometry(ctx, out.get());
}

}  // namespace

static void fnct_AddPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // The two-argument form keeps -1, which editBody treats as an append.
  int pos = -1;
  if (!isBlob(argv[0]) || !isBlob(argv[1])) return sqlite3_result_null(ctx);
  if (argc == 3 && !readInt(argv[2], &pos)) return sqlite3_result_null(ctx);
  Geom line(decodeArg(argv[0]));
  Geom point(decodeArg(argv[1]));
  const veskPoint *pt = simplePoint(point.get());
  if (!line || pt == nullptr) return sqlite3_result_null(ctx);
  editBody(ctx, line.get(), pt, pos, Edit::Add);
}

static void fnct_SetPoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int pos = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &pos) || !isBlob(argv[2])) return sqlite3_result_null(ctx);
  Geom line(decodeArg(argv[0]));
  Geom point(decodeArg(argv[2]));
  const veskPoint *pt = simplePoint(point.get());
  if (!line || pt == nullptr) return sqlite3_result_null(ctx);
  // Unlike for Add, a negative position is out of range here and answers NULL.
  editBody(ctx, line.get(), pt, pos, Edit::Set);
}

static void fnct_RemovePoint(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int pos = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &pos)) return sqlite3_result_null(ctx);
  Geom line(decodeArg(argv[0]));
  if (!line) return sqlite3_result_null(ctx);
  // No point is needed, since the Remove case never reads it.
  editBody(ctx, line.get(), nullptr, pos, Edit::Remove);
}

static void fnct_MakePolygon(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  Geom ext(decodeArg(argv[0]));
  if (!ext) return sqlite3_result_null(ctx);
  // Stays null in the one-argument form. A second argument that cannot be decoded answers NULL
  // instead of being taken as "no holes".
  Geom holes;
  if (argc == 2) {
    holes.reset(decodeArg(argv[1]));
    if (!holes) return sqlite3_result_null(ctx);
  }
  Geom poly(veskMakePolygon(ext.get(), holes.get()));
  if (!poly) return sqlite3_result_null(ctx);
  resultGeometry(ctx, poly.get());
}

// The argument count decides what the numbers mean, so each case fills the origin (ox to om) and
// the cell sizes (sx to sm) its own way before one common call.
static void fnct_SnapToGrid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // Axes that a form does not mention pass 0 for both origin and size.
  double ox = 0, oy = 0, oz = 0, om = 0, sx = 0, sy = 0, sz = 0, sm = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom origin;
  switch (argc) {
    // One size serves both X and Y.
    case 2:
      if (!readNumber(argv[1], &sx)) return sqlite3_result_null(ctx);
      sy = sx;
      break;
    case 3:
      if (!readNumber(argv[1], &sx) || !readNumber(argv[2], &sy)) return sqlite3_result_null(ctx);
      break;
    // Here the origin comes before the sizes, so argv[1] is an X origin and not a size as in the
    // shorter forms.
    case 5:
      if (!readNumber(argv[1], &ox) || !readNumber(argv[2], &oy) || !readNumber(argv[3], &sx) ||
          !readNumber(argv[4], &sy))
        return sqlite3_result_null(ctx);
      break;
    // The origin is a point geometry and all four axes get a size of their own.
    case 6: {
      origin.reset(decodeArg(argv[1]));
      const veskPoint *p = simplePoint(origin.get());
      if (p == nullptr || !readNumber(argv[2], &sx) || !readNumber(argv[3], &sy) || !readNumber(argv[4], &sz) ||
          !readNumber(argv[5], &sm))
        return sqlite3_result_null(ctx);
      ox = p->X;
      oy = p->Y;
      // Z and M count only if the point's model has them; otherwise that origin stays 0.
      if (modelHasZ(p->DimensionModel)) oz = p->Z;
      if (modelHasM(p->DimensionModel)) om = p->M;
      break;
    }
    default: return sqlite3_result_null(ctx);
  }
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  Geom out(veskSnapToGrid(g.get(), ox, oy, oz, om, sx, sy, sz, sm));
  if (!out) return sqlite3_result_null(ctx);
  // The SRID is copied from the input onto the snapped result.
  out->Srid = g->Srid;
  resultGeometry(ctx, out.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// There is no four-argument SnapToGrid row, so SQL calls reach that handler only with the 2, 3, 5
// or 6 arguments its switch knows.
constexpr SqlRegistration kEditRows[] = {
    scalarRow("SnapToGrid", 2, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("SnapToGrid", 3, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("SnapToGrid", 5, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("SnapToGrid", 6, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("ST_SnapToGrid", 2, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("ST_SnapToGrid", 3, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("ST_SnapToGrid", 5, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("ST_SnapToGrid", 6, fnct_SnapToGrid, INNOCUOUS),
    scalarRow("AddPoint", 2, fnct_AddPoint, INNOCUOUS),
    scalarRow("AddPoint", 3, fnct_AddPoint, INNOCUOUS),
    scalarRow("ST_AddPoint", 2, fnct_AddPoint, INNOCUOUS),
    scalarRow("ST_AddPoint", 3, fnct_AddPoint, INNOCUOUS),
    scalarRow("RemovePoint", 2, fnct_RemovePoint, INNOCUOUS),
    scalarRow("ST_RemovePoint", 2, fnct_RemovePoint, INNOCUOUS),
    scalarRow("SetPoint", 3, fnct_SetPoint, INNOCUOUS),
    scalarRow("ST_SetPoint", 3, fnct_SetPoint, INNOCUOUS),
    scalarRow("MakePolygon", 1, fnct_MakePolygon, INNOCUOUS),
    scalarRow("MakePolygon", 2, fnct_MakePolygon, INNOCUOUS),
    scalarRow("ST_MakePolygon", 1, fnct_MakePolygon, INNOCUOUS),
    scalarRow("ST_MakePolygon", 2, fnct_MakePolygon, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kEditBlock = rowBlock<kEditRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
