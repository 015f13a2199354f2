// Type, dimension and SRID questions about one geometry; some also read GeoPackage BLOBs.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Answers questions about one geometry BLOB: its type, dimensions, SRID, emptiness and Z or M
// range. The callbacks first try decodeArg; the type, SRID, emptiness, range and has-Z or has-M
// questions fall back to a GeoPackage BLOB when that fails, going through blobOf and isGpb, and
// the remaining geometry functions answer NULL instead. Unusable input gives NULL in most
// functions, but -1 in the emptiness and has-Z or has-M tests. SridFromAuthCRS stands apart, as it
// queries spatial_ref_sys on the calling connection. This table is indexed by class codes 1 to 7,
// and entry 0 is null.
const char *const kClassNames[8] = {nullptr,      "POINT",           "LINESTRING",   "POLYGON",
                                    "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// A view of memory that SQLite owns. It must not be freed, nor kept after the callback returns.
struct BlobArg {
  const unsigned char *data = nullptr;
  int size = 0;
};

// The pointer is fetched before the size, the order SQLite advises, so that the size belongs to
// the form of the value just read.
BlobArg blobOf(sqlite3_value *v) {
  BlobArg b;
  b.data = static_cast<const unsigned char *>(sqlite3_value_blob(v));
  b.size = sqlite3_value_bytes(v);
  return b;
}

// SQLite gives a null pointer for a zero-length BLOB, so pointer and size are checked before the
// validator reads any bytes.
bool isGpb(const BlobArg &b) { return b.data != nullptr && b.size > 0 && veskIsValidGPB(b.data, b.size); }

// Which coordinate range a min/max function answers.
enum class Range { MinZ, MaxZ, MinM, MaxM };

// Serves the four min and max functions: the range is split into two choices, Z or M and low or
// high, used alike for both BLOB formats.
void rangeBody(sqlite3_context *ctx, sqlite3_value *arg, Range which) {
  if (!isBlob(arg)) return sqlite3_result_null(ctx);
  bool wantZ = which == Range::MinZ || which == Range::MaxZ;
  bool wantMin = which == Range::MinZ || which == Range::MinM;
  Geom g(decodeArg(arg));
  if (g) {
    int dm = g->DimensionModel;
    bool has = wantZ ? modelHasZ(dm) : modelHasM(dm);
    // A decoded geometry without the wanted dimension ends here with NULL and does not go on to
    // the GeoPackage path. ST_MinZ of an XYM geometry is NULL, while ST_MinM of it has a value.
    if (!has) return sqlite3_result_null(ctx);
    double lo = 0, hi = 0;
    if (wantZ)
      veskZRangeGeometry(g.get(), &lo, &hi);
    else
      veskMRangeGeometry(g.get(), &lo, &hi);
    return sqlite3_result_double(ctx, wantMin ? lo : hi);
  }
  BlobArg b = blobOf(arg);
  if (!isGpb(b)) return sqlite3_result_null(ctx);
  double minx, maxx, miny, maxy, minz, maxz, minm, maxm;
  int hasZ = 0, hasM = 0;
  if (!veskGetEnvelopeFromGPB(b.data, b.size, &minx, &maxx, &miny, &maxy, &hasZ, &minz, &maxz, &hasM, &minm, &maxm))
    return sqlite3_result_null(ctx);
  // The Z and M bounds start without a value, so the flag for the wanted dimension must be tested
  // before one of them is read.
  if (wantZ ? !hasZ : !hasM) return sqlite3_result_null(ctx);
  // For MaxM both choices are false, which selects maxm; MinZ has both true and selects minz.
  double v = wantZ ? (wantMin ? minz : maxz) : (wantMin ? minm : maxm);
  sqlite3_result_double(ctx, v);
}

// ST_Is3D / ST_IsMeasured.
void hasDimBody(sqlite3_context *ctx, sqlite3_value *arg, bool z) {
  // Here -1 means the argument is no usable geometry, which keeps it apart from 0, a geometry
  // without that dimension.
  if (!isBlob(arg)) return sqlite3_result_int(ctx, -1);
  Geom g(decodeArg(arg));
  if (g) {
    int dm = g->DimensionModel;
    bool has = z ? modelHasZ(dm) : modelHasM(dm);
    return sqlite3_result_int(ctx, has ? 1 : 0);
  }
  BlobArg b = blobOf(arg);
  if (!isGpb(b)) return sqlite3_result_int(ctx, -1);
  // The envelope call fills all eight bounds, but only the two flags matter here. The slots are
  // min and max of X, Y, Z and M in turn.
  double d[8];
  int hasZ = 0, hasM = 0;
  if (!veskGetEnvelopeFromGPB(b.data, b.size, &d[0], &d[1], &d[2], &d[3], &hasZ, &d[4], &d[5], &hasM, &d[6], &d[7]))
    return;
  sqlite3_result_int(ctx, z ? (hasZ ? 1 : 0) : (hasM ? 1 : 0));
}

}  // namespace

static void fnct_Dimension(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, veskDimension(g.get()));
}

static void fnct_CoordDimension(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  switch (g->DimensionModel) {
    case VESK_XY: return resultWord(ctx, "XY");
    case VESK_XYZ: return resultWord(ctx, "XYZ");
    case VESK_XYM: return resultWord(ctx, "XYM");
    case VESK_XYZM: return resultWord(ctx, "XYZM");
    default: return sqlite3_result_null(ctx);
  }
}

// Counts the numbers stored per vertex, so XYZ and XYM both give 3; CoordDimension tells those two
// apart.
static void fnct_ST_NDims(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  int dm = g->DimensionModel;
  sqlite3_result_int(ctx, quorvex::doublesPerVertex(dm));
}

static void fnct_GeometryType(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (g) {
    int code = veskGeometryType(g.get());
    // The code holds the class in its last three digits and the dimensions in the thousands: 3005
    // splits into base 5 and dims 3, giving MULTILINESTRING ZM, and 1001 gives POINT Z.
    int base = code % 1000;
    int dims = code / 1000;
    // These limits keep both table lookups in range: a base of 0 would reach the null name, and a
    // dims of 4 would run past the suffixes.
    if (code <= 0 || base < 1 || base > 7 || dims > 3) return sqlite3_result_null(ctx);
    static const char *const kSuffix[4] = {"", " Z", " M", " ZM"};
    char *text = sqlite3_mprintf("%s%s", kClassNames[base], kSuffix[dims]);
    if (text == nullptr) return sqlite3_result_error_nomem(ctx);
    // SQLite takes over the text and releases it with sqlite3_free, the match for sqlite3_mprintf.
    // The GeoPackage name below is released with std::free instead, so the two must not be
    // swapped.
    sqlite3_result_text(ctx, text, -1, sqlite3_free);
    return;
  }
  BlobArg b = blobOf(argv[0]);
  if (!isGpb(b)) return sqlite3_result_null(ctx);
  char *name = veskGetGeometryTypeFromGPB(b.data, b.size);
  if (name == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, name, -1, std::free);
}

static void fnct_GeometryAliasType(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  int code = veskGeometryAliasType(g.get());
  // The alias code is used as a table index without splitting off dimensions, so a value such as
  // 1001 answers NULL rather than a name with a suffix.
  if (code < 1 || code > 7) return sqlite3_result_null(ctx);
  resultWord(ctx, kClassNames[code]);
}

static void fnct_SridFromAuthCRS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0]) || !isInt(argv[1])) return sqlite3_result_null(ctx);
  const char *auth = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  int code = sqlite3_value_int(argv[1]);
  // Stays -1 when no row matches or the statement cannot be prepared, for instance because the
  // table does not exist.
  int srid = -1;
  sqlite3_stmt *stmt = nullptr;
  // The name is bound, never spliced into the statement text.
  if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx),
                         "SELECT srid FROM spatial_ref_sys WHERE Upper(auth_name) = Upper(?) AND auth_srid = ?", -1,
                         &stmt, nullptr) == SQLITE_OK) {
    // SQLITE_STATIC makes no copy of the name. That holds because the argument outlives the
    // statement, which is finalized before the callback returns. Upper on both sides makes epsg
    // match EPSG.
    sqlite3_bind_text(stmt, 1, auth, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 2, code);
    while (sqlite3_step(stmt) == SQLITE_ROW) srid = sqlite3_column_int(stmt, 0);
  }
  // If preparing failed, stmt is still null, and finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
  sqlite3_result_int(ctx, srid);
}

static void fnct_SRID(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (g) return sqlite3_result_int(ctx, g->Srid);
  BlobArg b = blobOf(argv[0]);
  if (!isGpb(b)) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, veskGetSridFromGPB(b.data, b.size));
}

// Changes only the SRID label; the coordinates stay as they are, whereas Transform converts them.
// A GeoPackage BLOB that decodeArg cannot read answers NULL, although SRID can read one.
static void fnct_SetSRID(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int srid = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &srid)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = srid;
  resultGeometry(ctx, g.get());
}

static void fnct_IsEmpty(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_int(ctx, -1);
  Geom g(decodeArg(argv[0]));
  if (g) return sqlite3_result_int(ctx, veskIsEmpty(g.get()) ? 1 : 0);
  BlobArg b = blobOf(argv[0]);
  if (!isGpb(b)) return sqlite3_result_int(ctx, -1);
  int e = veskIsEmptyGPB(b.data, b.size);
  // Every negative code is folded into -1, the same answer as for unusable input; other values
  // pass through unchanged.
  sqlite3_result_int(ctx, e < 0 ? -1 : e);
}

static void fnct_ST_Is3D(sqlite3_context *ctx, int, sqlite3_value **argv) { hasDimBody(ctx, argv[0], true); }
static void fnct_ST_IsMeasured(sqlite3_context *ctx, int, sqlite3_value **argv) { hasDimBody(ctx, argv[0], false); }
static void fnct_ST_MinZ(sqlite3_context *ctx, int, sqlite3_value **argv) { rangeBody(ctx, argv[0], Range::MinZ); }
static void fnct_ST_MaxZ(sqlite3_context *ctx, int, sqlite3_value **argv) { rangeBody(ctx, argv[0], Range::MaxZ); }
static void fnct_ST_MinM(sqlite3_context *ctx, int, sqlite3_value **argv) { rangeBody(ctx, argv[0], Range::MinM); }
static void fnct_ST_MaxM(sqlite3_context *ctx, int, sqlite3_value **argv) { rangeBody(ctx, argv[0], Range::MaxM); }

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// Aliases share one callback, so a change to it affects each of its names. SridFromAuthCRS, which
// reads a table, is the one row here without INNOCUOUS.
constexpr SqlRegistration kDimensionRows[] = {
    scalarRow("Dimension", 1, fnct_Dimension, INNOCUOUS),
    scalarRow("ST_Dimension", 1, fnct_Dimension, INNOCUOUS),
    scalarRow("CoordDimension", 1, fnct_CoordDimension, INNOCUOUS),
    scalarRow("ST_NDims", 1, fnct_ST_NDims, INNOCUOUS),
    scalarRow("GeometryType", 1, fnct_GeometryType, INNOCUOUS),
    scalarRow("ST_GeometryType", 1, fnct_GeometryType, INNOCUOUS),
    scalarRow("GeometryAliasType", 1, fnct_GeometryAliasType, INNOCUOUS),
    scalarRow("SridFromAuthCRS", 2, fnct_SridFromAuthCRS),
    scalarRow("SRID", 1, fnct_SRID, INNOCUOUS),
    scalarRow("ST_SRID", 1, fnct_SRID, INNOCUOUS),
    scalarRow("SetSRID", 2, fnct_SetSRID, INNOCUOUS),
    scalarRow("IsEmpty", 1, fnct_IsEmpty, INNOCUOUS),
    scalarRow("ST_IsEmpty", 1, fnct_IsEmpty, INNOCUOUS),
    scalarRow("ST_Is3D", 1, fnct_ST_Is3D, INNOCUOUS),
    scalarRow("ST_IsMeasured", 1, fnct_ST_IsMeasured, INNOCUOUS),
};

constexpr SqlRegistration kMinZRows[] = {
    scalarRow("ST_MinZ", 1, fnct_ST_MinZ, INNOCUOUS),
    scalarRow("ST_MinM", 1, fnct_ST_MinM, INNOCUOUS),
};

constexpr SqlRegistration kMaxZRows[] = {
    scalarRow("ST_MaxZ", 1, fnct_ST_MaxZ, INNOCUOUS),
    scalarRow("ST_MaxM", 1, fnct_ST_MaxM, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kDimensionBlock = rowBlock<kDimensionRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kMinZBlock = rowBlock<kMinZRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kMaxZBlock = rowBlock<kMaxZRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
