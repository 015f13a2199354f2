// Extended and text exchange formats in and out, and reprojection between reference systems.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/geometry/reproject_internal.hpp"
#include "quorvex/parsers/parsers.h"
#include "quorvex/runtime/srs_memo.hpp"
#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

const char *textArg(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// Encodes what a text reader produced, keeping the SRID it set.
void answerParsed(sqlite3_context *ctx, veskGeomColl *parsed) {
  Geom g(parsed);
  if (!g) return sqlite3_result_null(ctx);
  resultGeometry(ctx, g.get());
}

// A point BLOB read in place: the one shape that a row-by-row Transform sees most, answered
// without building collections. Anything else goes the general way.
struct PointBlob {
  int srid = 0;
  int cls = 0;                 // VESK_POINT plus the dimension class
  double v[4] = {0, 0, 0, 0};  // x, y, then z and/or m as the class has them
  int count = 0;

  bool read(sqlite3_value *arg) {
    const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(arg));
    const int size = sqlite3_value_bytes(arg);
    quorvex::blob::Header h;
    if (size <= 0 || !quorvex::blob::readHeader(b, static_cast<size_t>(size), &h)) return false;
    cls = h.geometryClass;
    switch (cls) {
      case VESK_POINT: count = 2; break;
      case VESK_POINT + VESK_CLASS_Z:
      case VESK_POINT + VESK_CLASS_M: count = 3; break;
      case VESK_POINT + VESK_CLASS_ZM: count = 4; break;
      default: return false;
    }
    // The header, the vertex and the end mark: nothing else.
    if (static_cast<size_t>(size) != quorvex::blob::kHeaderSize + 8 * static_cast<size_t>(count) + 1) return false;
    srid = h.srid;
    const int arch = veskEndianArch();
    for (int i = 0; i < count; i++)
      v[i] = veskImport64(b + quorvex::blob::kHeaderSize + 8 * i, h.littleEndian ? 1 : 0, arch);
    return true;
  }
  bool hasZ() const { return cls == VESK_POINT + VESK_CLASS_Z || cls == VESK_POINT + VESK_CLASS_ZM; }
};

// The point reprojected and answered as the general way would encode it; false (nothing
// answered) when PROJ could not convert it, which the general way then reports. Definitions that
// describe no system answer NULL here, as they do there.
bool answerTransformedPoint(sqlite3_context *ctx, ConnectionCache *cache, PointBlob &p, const char *from,
                            const char *to, int target) {
  double z = p.hasZ() ? p.v[2] : 0.0;
  switch (quorvex::transformCoordinate(cache, from, to, &p.v[0], &p.v[1], &z)) {
    case quorvex::CoordinateResult::Ok: break;
    case quorvex::CoordinateResult::NoSystem: sqlite3_result_null(ctx); return true;
    case quorvex::CoordinateResult::Failed: return false;
  }
  unsigned char *blob = nullptr;
  int size = 0;
  switch (p.cls) {
    case VESK_POINT: veskMakePoint(p.v[0], p.v[1], target, &blob, &size); break;
    case VESK_POINT + VESK_CLASS_Z: veskMakePointZ(p.v[0], p.v[1], z, target, &blob, &size); break;
    case VESK_POINT + VESK_CLASS_M: veskMakePointM(p.v[0], p.v[1], p.v[2], target, &blob, &size); break;
    default: veskMakePointZM(p.v[0], p.v[1], z, p.v[3], target, &blob, &size); break;
  }
  if (blob == nullptr) {
    sqlite3_result_null(ctx);  // as an encoding that fails the general way
    return true;
  }
  sqlite3_result_blob(ctx, blob, size, std::free);
  return true;
}

}  // namespace

static void fnct_GeomFromEWKB(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  Geom g(veskFromEWKB(textArg(argv[0])));
  if (!g) return sqlite3_result_null(ctx);
  if (g->Srid <= 0) g->Srid = 0;
  resultGeometry(ctx, g.get());
}

static void fnct_AsEWKB(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskToEWKB(&buf, g.get());
  resultBuffer(ctx, &buf);
}

static void fnct_AsEWKT(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskToEWKT(&buf, g.get());
  resultBuffer(ctx, &buf);
}

static void fnct_GeomFromEWKT(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  answerParsed(ctx, veskParseEWKT(textArg(argv[0])));
}

static void fnct_GeomFromGeoJSON(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  answerParsed(ctx, veskParseGeoJSON(textArg(argv[0])));
}

static void fnct_GeomFromKml(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  Geom g(veskParseKml(textArg(argv[0])));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = 4326;
  resultGeometry(ctx, g.get());
}

static void fnct_GeomFromGml(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  sqlite3 *db = sqlite3_context_db_handle(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answerParsed(ctx,
               cache != nullptr ? veskParseGml_r(cache, textArg(argv[0]), db) : veskParseGml(textArg(argv[0]), db));
}

static void fnct_Transform(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int target = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &target)) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  // The definitions are looked up once per statement, kept with the target SRID argument.
  quorvex::StatementSrs srs(ctx, 1);
  PointBlob point;
  if (point.read(argv[0])) {
    const char *from = srs.proj4(point.srid);
    const char *to = srs.proj4(target);
    if (from == nullptr || to == nullptr) return sqlite3_result_null(ctx);
    if (answerTransformedPoint(ctx, cache, point, from, to, target)) return;
    // A failed conversion: the general way below gives its answer (NULL or an empty point).
  }
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  const char *from = srs.proj4(g->Srid);
  const char *to = srs.proj4(target);
  if (from == nullptr || to == nullptr) return sqlite3_result_null(ctx);
  Geom out(cache != nullptr ? veskTransform_r(cache, g.get(), from, to) : veskTransform(g.get(), from, to));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = target;
  resultGeometry(ctx, out.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kGeomFromGmlRows[] = {
    scalarRow("GeomFromGml", 1, fnct_GeomFromGml, CACHE),
};

constexpr SqlRegistration kGeomFromGeoJSONRows[] = {
    scalarRow("GeomFromGeoJSON", 1, fnct_GeomFromGeoJSON, INNOCUOUS),
    scalarRow("GeomFromKml", 1, fnct_GeomFromKml, INNOCUOUS),
};

constexpr SqlRegistration kGeomFromEWKBRows[] = {
    scalarRow("GeomFromEWKB", 1, fnct_GeomFromEWKB, INNOCUOUS),
    scalarRow("AsEWKB", 1, fnct_AsEWKB, INNOCUOUS),
    scalarRow("AsEWKT", 1, fnct_AsEWKT, INNOCUOUS),
    scalarRow("GeomFromEWKT", 1, fnct_GeomFromEWKT, INNOCUOUS),
};

constexpr SqlRegistration kTransformRows[] = {
    scalarRow("Transform", 2, fnct_Transform, CACHE),
    scalarRow("ST_Transform", 2, fnct_Transform, CACHE),
};

}  // namespace

constinit const SqlRowBlock kGeomFromGmlBlock = rowBlock<kGeomFromGmlRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kGeomFromGeoJSONBlock = rowBlock<kGeomFromGeoJSONRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kGeomFromEWKBBlock = rowBlock<kGeomFromEWKBRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kTransformBlock = rowBlock<kTransformRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
