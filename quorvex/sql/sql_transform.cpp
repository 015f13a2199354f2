// Extended and text exchange formats in and out, and reprojection between reference systems.
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/runtime/srs_memo.hpp"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"

using namespace quorvex::sqlfn;

namespace {

const char *textArg(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// Encodes what a text reader produced, keeping the SRID it set.
void answerParsed(sqlite3_context *ctx, veskGeomColl *parsed) {
  Geom g(parsed);
  if (!g) return sqlite3_result_null(ctx);
  resultGeometry(ctx, g.get());
}

}  // namespace

void quorvex::sqlfn::fnct_GeomFromEWKB(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  Geom g(veskFromEWKB(textArg(argv[0])));
  if (!g) return sqlite3_result_null(ctx);
  if (g->Srid <= 0) g->Srid = 0;
  resultGeometry(ctx, g.get());
}

void quorvex::sqlfn::fnct_AsEWKB(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskToEWKB(&buf, g.get());
  resultBuffer(ctx, &buf);
}

void quorvex::sqlfn::fnct_AsEWKT(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskToEWKT(&buf, g.get());
  resultBuffer(ctx, &buf);
}

void quorvex::sqlfn::fnct_GeomFromEWKT(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  answerParsed(ctx, veskParseEWKT(textArg(argv[0])));
}

void quorvex::sqlfn::fnct_GeomFromGeoJSON(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  answerParsed(ctx, veskParseGeoJSON(textArg(argv[0])));
}

void quorvex::sqlfn::fnct_GeomFromKml(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  Geom g(veskParseKml(textArg(argv[0])));
  if (!g) return sqlite3_result_null(ctx);
  g->Srid = 4326;
  resultGeometry(ctx, g.get());
}

void quorvex::sqlfn::fnct_GeomFromGml(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  sqlite3 *db = sqlite3_context_db_handle(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  answerParsed(ctx,
               cache != nullptr ? veskParseGml_r(cache, textArg(argv[0]), db) : veskParseGml(textArg(argv[0]), db));
}

void quorvex::sqlfn::fnct_Transform(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int target = 0;
  if (!isBlob(argv[0]) || !readInt(argv[1], &target)) return sqlite3_result_null(ctx);
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // The definitions are looked up once per statement, kept with the target SRID argument.
  quorvex::StatementSrs srs(ctx, 1);
  const char *from = srs.proj4(g->Srid);
  const char *to = srs.proj4(target);
  if (from == nullptr || to == nullptr) return sqlite3_result_null(ctx);
  ConnectionCache *cache = cacheOf(ctx);
  Geom out(cache != nullptr ? veskTransform_r(cache, g.get(), from, to) : veskTransform(g.get(), from, to));
  if (!out) return sqlite3_result_null(ctx);
  out->Srid = target;
  resultGeometry(ctx, out.get());
}
