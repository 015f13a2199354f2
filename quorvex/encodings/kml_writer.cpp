// KML geometry elements, bare or inside a Placemark with a name and a description.
#include <string>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// Values are joined by commas with no blank, because a blank separates vertices in KML. An M value
// is left out.
std::string vertexText(TextOut &out, const Vertex &v, bool z) {
  const std::string x = out.num(v.x), y = out.num(v.y);
  return z ? join({x, ",", y, ",", out.num(v.z)}) : join({x, ",", y});
}

// The points (1,2) and (3,4) give "1,2 3,4"; with no points the element is still written, but
// empty.
void coordinates(TextOut &out, const double *coords, int points, int model) {
  const bool z = modelHasZ(model);
  out.put("<coordinates>");
  for (int i = 0; i < points; i++) {
    const std::string text = vertexText(out, readVertex(coords, i, model), z);
    out.put({i == 0 ? "" : " ", text});
  }
  out.put("</coordinates>");
}

void writeBody(TextOut &out, const veskGeomColl *geom) {
  const ElementCounts c = countElements(geom);
  // A lone element is wrapped only when it was declared as a multi type or a collection: one point
  // declared MULTIPOINT gets a MultiGeometry, one declared POINT does not. A geometry without
  // elements writes nothing at all.
  const bool multiple = c.total() > 1 || (c.total() == 1 && geom->DeclaredType >= VESK_MULTIPOINT &&
                                          geom->DeclaredType <= VESK_GEOMETRYCOLLECTION);
  if (multiple) out.put("<MultiGeometry>");
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
    out.put({"<Point><coordinates>", vertexText(out, pointVertex(*p), modelHasZ(p->DimensionModel)),
             "</coordinates></Point>"});
  }
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
    out.put("<LineString>");
    coordinates(out, l->Coords, l->Points, l->DimensionModel);
    out.put("</LineString>");
  }
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
    out.put("<Polygon><outerBoundaryIs><LinearRing>");
    coordinates(out, g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel);
    out.put("</LinearRing></outerBoundaryIs>");
    // Each hole gets an innerBoundaryIs of its own, after the single outer boundary.
    for (int i = 0; i < g->NumInteriors; i++) {
      const veskRing *r = &g->Interiors[i];
      out.put("<innerBoundaryIs><LinearRing>");
      coordinates(out, r->Coords, r->Points, r->DimensionModel);
      out.put("</LinearRing></innerBoundaryIs>");
    }
    out.put("</Polygon>");
  }
  if (multiple) out.put("</MultiGeometry>");
}

// &, <, > and the double quote become entities; every other byte passes unchanged.
std::string escaped(const char *text) {
  std::string s;
  for (const char *p = text; *p; p++) {
    // Works on the input one byte at a time, so the ampersands it adds are not escaped again. Text
    // that already holds an entity does change: "&lt;" becomes "&amp;lt;".
    switch (*p) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += *p; break;
    }
  }
  return s;
}

// Without memory for the escaped copy a single blank stands in for the text.
std::string escapedOrBlank(const char *text) {
  // Only a null pointer becomes a blank; an empty string stays empty.
  if (!text) return " ";
  // Caught here, so that a failed copy costs only this text and the rest of the Placemark is still
  // written.
  try {
    return escaped(text);
  } catch (const std::bad_alloc &) {
    return " ";
  }
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" void veskOutBareKml(veskOutBuffer *buf, const veskGeomColl *geom, int precision) {
  if (!buf || !geom) return;
  guardedWrite(buf, [&] {
    TextOut out(buf, precision);
    writeBody(out, geom);
  });
}

extern "C" void veskOutFullKml(veskOutBuffer *buf, const char *name, const char *desc, const veskGeomColl *geom,
                               int precision) {
  // Without a geometry not even the Placemark is written, whatever the name and description hold;
  // those two may be null.
  if (!buf || !geom) return;
  guardedWrite(buf, [&] {
    TextOut out(buf, precision);
    out.put("<Placemark><name>");
    out.put(escapedOrBlank(name));
    out.put("</name><description>");
    out.put(escapedOrBlank(desc));
    out.put("</description>");
    writeBody(out, geom);
    out.put("</Placemark>");
  });
}
