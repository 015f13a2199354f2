// Class choice and number text shared by the exchange encoders and writers.
#include <sqlite3.h>

#include <memory>

#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {

Counts countElements(const veskGeomColl *geom) {
  Counts c;
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) c.points++;
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) c.lines++;
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) c.polygons++;
  return c;
}

int chooseWriteClass(const veskGeomColl *geom, const Counts &counts) {
  if (counts.total() == 0) return 0;
  if (counts.kinds() > 1) return VESK_GEOMETRYCOLLECTION;
  const int declared = geom->DeclaredType;
  int single = VESK_POINT;
  int n = counts.points;
  if (counts.lines > 0) {
    single = VESK_LINESTRING;
    n = counts.lines;
  } else if (counts.polygons > 0) {
    single = VESK_POLYGON;
    n = counts.polygons;
  }
  const int multi = single + 3;
  if (declared == VESK_GEOMETRYCOLLECTION) return VESK_GEOMETRYCOLLECTION;
  if (n > 1) return multi;
  return declared == multi ? multi : single;
}

bool formatNumber(std::string &out, double value, int precision) {
  std::unique_ptr<char, decltype(&sqlite3_free)> text(sqlite3_mprintf("%.*f", precision, value), sqlite3_free);
  if (!text) return false;
  veskNormalizeNumberText(text.get());
  out.assign(text.get());
  return true;
}

}  // namespace quorvex::exchange
