// Geometry to text and binary exchange forms: WKT, SVG, KML, GML, GeoJSON, WKB, FGF.
#include <cstdio>
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/runtime_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Reprojects g in place of itself to WGS 84 for KML; false when that cannot be done.
bool toWgs84(sqlite3_context *ctx, Geom &g) {
  // Both texts start null, and a null after the lookups counts as having no PROJ.4 definition for
  // that SRID. One missing text is enough to skip the transform and leave g as it was.
  char *from = nullptr;
  char *to = nullptr;
  sqlite3 *db = sqlite3_context_db_handle(ctx);
  quorvex::lookupProj4Text(db, g->Srid, &from);
  quorvex::lookupProj4Text(db, 4326, &to);
  bool ok = false;
  if (from != nullptr && to != nullptr) {
    ConnectionCache *cache = cacheOf(ctx);
    // With a connection cache the reentrant `_r` variant runs on it; without one the plain variant
    // does the same job.
    veskGeomColl *out = cache != nullptr ? veskTransform_r(cache, g.get(), from, to) : veskTransform(g.get(), from, to);
    if (out != nullptr) {
      // The SRID is set before g takes the new geometry, so g is replaced only by a finished WGS
      // 84 result.
      out->Srid = 4326;
      g.reset(out);
      ok = true;
    }
  }
  // Success and failure both reach this point, so the two texts are released once on either path;
  // free accepts null.
  std::free(from);
  std::free(to);
  return ok;
}

// Any SQL value as the text of a KML name or description.
char *kmlLabel(sqlite3_value *v) {
  // Each case returns text from sqlite3_mprintf, so the caller must release it with sqlite3_free
  // and not std::free. A null return means memory ran out, never that the SQL value was NULL.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return sqlite3_mprintf("%lld", static_cast<long long>(sqlite3_value_int64(v)));
    // Six decimals are fixed here, so 2.5 becomes 2.500000.
    case SQLITE_FLOAT: return sqlite3_mprintf("%1.6f", sqlite3_value_double(v));
    case SQLITE_TEXT: return sqlite3_mprintf("%s", reinterpret_cast<const char *>(sqlite3_value_text(v)));
    // The bytes are not written out; a blob is represented by this word alone.
    case SQLITE_BLOB: return sqlite3_mprintf("BLOB");
    // SQL NULL becomes the four letters NULL, so a missing name or description does not make AsKml
    // return NULL.
    default: return sqlite3_mprintf("NULL");
  }
}

// Common end of the three AsSvg arities. The callers have already checked the argument types; what
// remains here is decoding, bringing the two settings into range and writing.
void svgBody(sqlite3_context *ctx, sqlite3_value *geom, int relative, int precision) {
  Geom g(decodeArg(geom));
  if (!g) {
    sqlite3_result_null(ctx);
    return;
  }
  // Any positive value selects relative output: 7 becomes 1, while 0 and -2 become 0.
  relative = relative > 0 ? 1 : 0;
  // Precision is clamped to 0..15 and not rejected, so 20 writes with 15 and -3 with 0.
  if (precision > 15) precision = 15;
  if (precision < 0) precision = 0;
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutSvg(&buf, g.get(), relative, precision);
  resultBuffer(ctx, &buf);
}

}  // namespace

// No blob test comes first; a value that decodeArg cannot turn into a geometry ends in NULL
// through the check on g.
static void fnct_AsText(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, g.get());
  resultBuffer(ctx, &buf);
}

// Serves both registered arities. The precision is passed on as given, without the clamp that
// svgBody applies, and a second argument that readInt refuses makes the result NULL.
static void fnct_AsWkt(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int precision = 15;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc == 2 && !readInt(argv[1], &precision)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWktStrict(&buf, g.get(), precision);
  resultBuffer(ctx, &buf);
}

static void fnct_AsSvg_1(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  svgBody(ctx, argv[0], 0, 6);
}

// The type checks come before svgBody, and the short circuit keeps readInt from running when the
// first argument is no blob. Precision stays at 6 here.
static void fnct_AsSvg_2(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int relative = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &relative)) return sqlite3_result_null(ctx);
  svgBody(ctx, argv[0], relative, 6);
}

static void fnct_AsSvg_3(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int relative = 0;
  int precision = 6;
  if (!isBlob(argv[0]) || !readInt(argv[1], &relative) || !readInt(argv[2], &precision))
    return sqlite3_result_null(ctx);
  svgBody(ctx, argv[0], relative, precision);
}

// One function covers four arities. With one or two arguments they are geometry and optional
// precision; with three or four they are name, description, geometry and optional precision, so
// the geometry moves from argv[0] to argv[2].
static void fnct_AsKml(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int precision = 15;
  if (argc <= 2) {
    if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
    if (argc == 2 && !readInt(argv[1], &precision)) return sqlite3_result_null(ctx);
    Geom g(decodeArg(argv[0]));
    if (!g || g->Srid <= 0) return sqlite3_result_null(ctx);
    // A geometry already in 4326 is written as it is. Another SRID, such as 3857, goes through
    // toWgs84 first, and a failed reprojection gives NULL instead of coordinates in the wrong
    // system.
    if (g->Srid != 4326 && !toWgs84(ctx, g)) return sqlite3_result_null(ctx);
    veskOutBuffer buf;
    veskOutBufferInitialize(&buf);
    veskOutBareKml(&buf, g.get(), precision);
    resultBuffer(ctx, &buf);
    return;
  }
  if (!isBlob(argv[2])) return sqlite3_result_null(ctx);
  if (argc == 4 && !readInt(argv[3], &precision)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[2]));
  if (!g || g->Srid == 0) return sqlite3_result_null(ctx);
  if (g->Srid != 4326 && !toWgs84(ctx, g)) return sqlite3_result_null(ctx);
  // Labels are built only after the geometry has passed its checks, so the earlier returns have no
  // text to release.
  char *name = kmlLabel(argv[0]);
  char *desc = kmlLabel(argv[1]);
  // One label may exist while the other failed. sqlite3_free ignores null, so both can be released
  // without asking which.
  if (name == nullptr || desc == nullptr) {
    sqlite3_free(name);
    sqlite3_free(desc);
    return sqlite3_result_error_nomem(ctx);
  }
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutFullKml(&buf, name, desc, g.get(), precision);
  // The labels have to live until veskOutFullKml has written them into the buffer.
  sqlite3_free(name);
  sqlite3_free(desc);
  resultBuffer(ctx, &buf);
}

// The argument types decide what each position means. AsGml(3, geom) sets version 3 and keeps
// precision 15, while AsGml(geom, 6) keeps version 2 and sets precision 6.
static void fnct_AsGml(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int version = 2;
  int precision = 15;
  sqlite3_value *geom = nullptr;
  if (argc == 1) {
    geom = argv[0];
  } else if (argc == 2) {
    if (isInt(argv[0]) && isBlob(argv[1])) {
      version = sqlite3_value_int(argv[0]);
      geom = argv[1];
    } else if (isBlob(argv[0]) && isInt(argv[1])) {
      geom = argv[0];
      precision = sqlite3_value_int(argv[1]);
    }
  } else if (argc == 3) {
    // With three arguments a single order is accepted: version, geometry, precision.
    if (isInt(argv[0]) && isBlob(argv[1]) && isInt(argv[2])) {
      version = sqlite3_value_int(argv[0]);
      geom = argv[1];
      precision = sqlite3_value_int(argv[2]);
    }
  }
  // geom is still null when no accepted combination of types matched. The blob test matters for
  // the one-argument form, which has not been checked before this point.
  if (geom == nullptr || !isBlob(geom)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(geom));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutGml(&buf, version, precision, g.get());
  resultBuffer(ctx, &buf);
}

static void fnct_AsGeoJSON(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int precision = 15;
  int options = 0;
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (argc >= 2 && !readInt(argv[1], &precision)) return sqlite3_result_null(ctx);
  if (argc >= 3 && !readInt(argv[2], &options)) return sqlite3_result_null(ctx);
  // Options outside 1..5 fall back to 0 without an error: 5 is kept, 6 becomes 0.
  if (options < 1 || options > 5) options = 0;
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutGeoJSON(&buf, g.get(), precision, options);
  resultBuffer(ctx, &buf);
}

static void fnct_AsBinary(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  unsigned char *wkb = nullptr;
  int size = 0;
  veskToWkb(g.get(), &wkb, &size);
  resultMallocBlob(ctx, wkb, size);
}

// A bad second argument is logged as well as answered with NULL; a first argument that is no blob
// gives NULL silently.
static void fnct_AsFGF(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  if (!isInt(argv[1])) {
    quorvex::logMessage("AsFGF() error: argument 2 [geom_coords] is not of the Integer type\n");
    return sqlite3_result_null(ctx);
  }
  int dims = sqlite3_value_int(argv[1]);
  // 0, 1, 2 and 3 pass and 4 is refused. The test precedes decoding, so no geometry is built for a
  // call that cannot succeed.
  if (dims < 0 || dims > 3) {
    quorvex::logMessage("AsFGF() error: argument 2 [geom_coords] out of range [0,1,2,3]\n");
    return sqlite3_result_null(ctx);
  }
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  unsigned char *fgf = nullptr;
  int size = 0;
  veskToFgf(g.get(), &fgf, &size, dims);
  resultMallocBlob(ctx, fgf, size);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// SQLite resolves a function by name and argument count, so each arity needs its own row even
// where rows share one function. AsKml is the function here that asks for the connection cache,
// through toWgs84, and its rows carry CACHE.
constexpr SqlRegistration kAsTextRows[] = {
    scalarRow("AsText", 1, fnct_AsText, INNOCUOUS), scalarRow("ST_AsText", 1, fnct_AsText, INNOCUOUS),
    scalarRow("AsWkt", 1, fnct_AsWkt, INNOCUOUS),   scalarRow("AsWkt", 2, fnct_AsWkt, INNOCUOUS),
    scalarRow("AsSvg", 1, fnct_AsSvg_1, INNOCUOUS), scalarRow("AsSvg", 2, fnct_AsSvg_2, INNOCUOUS),
    scalarRow("AsSvg", 3, fnct_AsSvg_3, INNOCUOUS), scalarRow("AsKml", 1, fnct_AsKml, CACHE),
    scalarRow("AsKml", 2, fnct_AsKml, CACHE),       scalarRow("AsKml", 3, fnct_AsKml, CACHE),
    scalarRow("AsKml", 4, fnct_AsKml, CACHE),       scalarRow("AsGml", 1, fnct_AsGml, INNOCUOUS),
    scalarRow("AsGml", 2, fnct_AsGml, INNOCUOUS),   scalarRow("AsGml", 3, fnct_AsGml, INNOCUOUS),
};

constexpr SqlRegistration kAsGeoJSONRows[] = {
    scalarRow("AsGeoJSON", 1, fnct_AsGeoJSON, INNOCUOUS),
    scalarRow("AsGeoJSON", 2, fnct_AsGeoJSON, INNOCUOUS),
    scalarRow("AsGeoJSON", 3, fnct_AsGeoJSON, INNOCUOUS),
};

// Registered with two arguments only, which is why fnct_AsFGF reads argv[1] without looking at
// argc.
constexpr SqlRegistration kAsFGFRows[] = {
    scalarRow("AsFGF", 2, fnct_AsFGF, INNOCUOUS),
};

constexpr SqlRegistration kAsBinaryRows[] = {
    scalarRow("AsBinary", 1, fnct_AsBinary, INNOCUOUS),
    scalarRow("ST_AsBinary", 1, fnct_AsBinary, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler reject a block that would need run-time initialisation, so these
// tables do not depend on start-up order.
constinit const SqlRowBlock kAsTextBlock = rowBlock<kAsTextRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kAsGeoJSONBlock = rowBlock<kAsGeoJSONRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kAsFGFBlock = rowBlock<kAsFGFRows>(SqlProvider::SqlFunctions);
constinit const SqlRowBlock kAsBinaryBlock = rowBlock<kAsBinaryRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
