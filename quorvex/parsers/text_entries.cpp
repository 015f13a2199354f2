// Entry points of the WKT, EWKT and GeoJSON parsers.
#include <cstring>
#include <new>
#include <string>

#include "quorvex/parsers/engine.h"
#include "quorvex/parsers/ewkt_prefix.h"
#include "quorvex/parsers/geojson_members.hpp"
#include "quorvex/parsers/geom_builders.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/parsers/wkt_point.h"

extern "C" {
// Turns WKT, EWKT and GeoJSON texts into geometry collections through one shared routine, which
// sets up a fresh state, runs the parser with the format's ops and lets vesk_vb_finish give the
// result. Each entry prepares its text first: WKT tries a reader for plain points, EWKT splits off
// the SRID, and GeoJSON may be reordered.
extern const veskParserOps vesk_wkt_ops;
extern const veskParserOps vesk_ewkt_ops;
extern const veskParserOps vesk_geojson_ops;
}

namespace {
// Every grammar sends its end-of-text token as code 1.
constexpr int kEndOfText = 1;

veskGeomColl *parse_geometry_text(const veskParserOps *ops, const char *text, size_t length) {
  veskParseState state;
  vesk_init_state(&state, vesk_vb_free_by_code, 5);
  vesk_run_parser(ops, &state, text, length, kEndOfText);
  return vesk_vb_finish(&state);
}
}  // namespace

veskGeomColl *quorvex::parsers::parseWktByGrammar(const char *text) {
  return text ? parse_geometry_text(&vesk_wkt_ops, text, std::strlen(text)) : nullptr;
}

extern "C" {

veskGeomColl *veskParseWkt(const char *text, short type) {
  if (!text) return nullptr;
  veskGeomColl *geom = nullptr;
  // The grammar runs only if the point reader returns false; otherwise geom stands as that reader
  // left it.
  if (!quorvex::parsers::readPlainWktPoint(text, &geom)) geom = quorvex::parsers::parseWktByGrammar(text);
  if (geom && type >= 0 && geom->DeclaredType != type) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  return geom;
}

veskGeomColl *veskParseEWKT(const char *text) {
  if (!text) return nullptr;
  int offset = 0;
  int srid = quorvex::ewktParseSridPrefix(text, &offset);
  veskGeomColl *geom = parse_geometry_text(&vesk_ewkt_ops, text + offset, std::strlen(text + offset));
  // The grammar sees only the text behind the prefix, so the SRID is set afterwards.
  if (geom) geom->Srid = srid;
  return geom;
}

veskGeomColl *veskParseGeoJSON(const char *text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  // Running out of memory while reordering becomes NULL instead of an exception crossing the C
  // interface.
  try {
    std::string ordered;
    if (quorvex::parsers::geoJsonInGrammarOrder(text, length, ordered))
      return parse_geometry_text(&vesk_geojson_ops, ordered.c_str(), ordered.size());
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  // Reached when no reordered text was produced; the original is parsed as it stands.
  return parse_geometry_text(&vesk_geojson_ops, text, length);
}

}  // extern "C"
