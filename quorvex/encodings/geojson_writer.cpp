// GeoJSON geometry objects, compact, with optional bbox and named crs members.
#include <string>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// Whether the contents can be written under the declared single or multi type; when they
// cannot (a second point under "Point", a line under "MultiPoint", no line at all under
// "MultiLineString"), the text would not be JSON, and a GeometryCollection is written.
bool fitsDeclared(int declared, const ElementCounts &c) {
  // The caller's coordinate arrays decide which counts pass. A multipoint may be empty because its
  // text is opened by one bracket and closed by the tail, giving []. Multilines and multipolygons
  // open with two brackets, and the inner one is closed only by a written element.
  switch (declared) {
    case VESK_POINT: return c.points == 1 && c.lines == 0 && c.polygons == 0;
    case VESK_LINESTRING: return c.lines == 1 && c.points == 0 && c.polygons == 0;
    case VESK_POLYGON: return c.polygons == 1 && c.points == 0 && c.lines == 0;
    case VESK_MULTIPOINT: return c.lines == 0 && c.polygons == 0;
    case VESK_MULTILINESTRING: return c.lines > 0 && c.points == 0 && c.polygons == 0;
    case VESK_MULTIPOLYGON: return c.polygons > 0 && c.points == 0 && c.lines == 0;
    // A declared collection also lands here; the false answer leads the caller to the same
    // GeometryCollection it would have picked anyway.
    default: return false;
  }
}

// Brackets are shared out between the pieces: write emits the opening from its tables and the
// tail, while the body methods close what was opened for them. A change to one side needs the
// matching change on the other.
class GeoJsonWriter {
 public:
  GeoJsonWriter(veskOutBuffer *buf, int precision) : out_(buf, precision) {}

  // Options 1, 3 and 5 ask for a bbox, 2 and 3 for the short crs name, 4 and 5 for the URN form;
  // any other value gives neither. With options 3 and Srid 4326 the output carries "EPSG:4326" and
  // a bbox. A Srid of 0 or less drops the crs whatever the option.
  void write(veskGeomColl *geom, int options) {
    std::string crs;
    if (geom->Srid > 0 && (options == 2 || options == 3)) {
      crs = join({",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:", intText(geom->Srid), "\"}}"});
    } else if (geom->Srid > 0 && (options == 4 || options == 5)) {
      crs = join({",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"urn:ogc:def:crs:EPSG:", intText(geom->Srid),
                  "\"}}"});
    }
    std::string bbox;
    if (options == 1 || options == 3 || options == 5) {
      // The extent is brought up to date before MinX to MaxY are read, which is why the geometry
      // is not const here.
      veskMbrGeometry(geom);
      bbox = join({",\"bbox\":[", out_.num(geom->MinX), ",", out_.num(geom->MinY), ",", out_.num(geom->MaxX), ",",
                   out_.num(geom->MaxY), "]"});
    }
    const ElementCounts counts = countElements(geom);
    // The result is the index into both tables below, so it has to be one of the seven types. A
    // declared type that does not fit, or is unknown, becomes the collection, and the null entries
    // at index 0 are not reached.
    const int declared = fitsDeclared(geom->DeclaredType, counts) ? geom->DeclaredType : VESK_GEOMETRYCOLLECTION;
    static const char *const kHeads[] = {
        nullptr,
        "{\"type\":\"Point\"",
        "{\"type\":\"LineString\"",
        "{\"type\":\"Polygon\"",
        "{\"type\":\"MultiPoint\"",
        "{\"type\":\"MultiLineString\"",
        "{\"type\":\"MultiPolygon\"",
        "{\"type\":\"GeometryCollection\"",
    };
    // Two lines under MultiLineString trace as [[ from here, positions and ] from lineBody, then
    // ,[ with positions and ], and last ]} from the tail. A single line starts with one bracket,
    // since lineBody closes it and the tail adds only the brace.
    static const char *const kOpen[] = {nullptr,
                                        ",\"coordinates\":",
                                        ",\"coordinates\":[",
                                        ",\"coordinates\":[",
                                        ",\"coordinates\":[",
                                        ",\"coordinates\":[[",
                                        ",\"coordinates\":[[",
                                        ",\"geometries\":["};
    out_.put({kHeads[declared], crs, bbox, kOpen[declared]});
    if (declared == VESK_GEOMETRYCOLLECTION) {
      collectionBody(geom);
    } else {
      plainBody(geom);
    }
    // For the three single types the body has already closed the coordinates; the multi types and
    // the collection still have their outer array open.
    out_.put(declared <= VESK_POLYGON ? "}" : "]}");
  }

 private:
  // An M value is never written: an XYM vertex gives two numbers, an XYZM vertex three.
  std::string position(const Vertex &v, bool z) {
    const std::string x = out_.num(v.x), y = out_.num(v.y);
    return z ? join({"[", x, ",", y, ",", out_.num(v.z), "]"}) : join({"[", x, ",", y, "]"});
  }

  // Positions of a line or ring, the first as is and each later one after a comma.
  void positions(const double *coords, int points, int model) {
    const bool z = modelHasZ(model);
    for (int i = 0; i < points; i++) {
      const std::string p = position(readVertex(coords, i, model), z);
      out_.put({i == 0 ? "" : ",", p});
    }
  }

  // Writes no opening bracket; the caller must have put it, be it from the opening table,
  // plainBody or collectionBody. A line without points becomes [].
  void lineBody(const veskLinestring *l) {
    positions(l->Coords, l->Points, l->DimensionModel);
    out_.put("]");
  }

  // Rings, each in brackets, then the polygon's closing bracket.
  void polygonBody(const veskPolygon *g) {
    // This bracket opens the exterior ring; the polygon's own one is already in the buffer.
    out_.put("[");
    positions(g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel);
    out_.put("]");
    for (int i = 0; i < g->NumInteriors; i++) {
      const veskRing *r = &g->Interiors[i];
      out_.put(",[");
      positions(r->Coords, r->Points, r->DimensionModel);
      out_.put("]");
    }
    out_.put("]");
  }

  // fitsDeclared has made sure that only one of the three lists holds elements, so the loops
  // cannot mix kinds in one array. The first element uses the bracket from the opening table,
  // later ones bring their own.
  void plainBody(const veskGeomColl *geom) {
    for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
      const std::string pos = position(pointVertex(*p), modelHasZ(p->DimensionModel));
      out_.put({p == geom->FirstPoint ? "" : ",", pos});
    }
    for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
      if (l != geom->FirstLinestring) out_.put(",[");
      lineBody(l);
    }
    for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
      if (g != geom->FirstPolygon) out_.put(",[");
      polygonBody(g);
    }
  }

  void collectionBody(const veskGeomColl *geom) {
    // One flag serves all three loops, so that the first line after a point still gets its comma.
    // Members come out as points, lines, polygons, and an empty geometry leaves the array empty.
    bool first = true;
    const auto head = [&](const char *text) {
      out_.put({first ? "" : ",", text});
      first = false;
    };
    for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
      head("{\"type\":\"Point\",\"coordinates\":");
      out_.put({position(pointVertex(*p), modelHasZ(p->DimensionModel)), "}"});
    }
    for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
      head("{\"type\":\"LineString\",\"coordinates\":[");
      lineBody(l);
      out_.put("}");
    }
    for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
      head("{\"type\":\"Polygon\",\"coordinates\":[");
      polygonBody(g);
      out_.put("}");
    }
  }

  TextOut out_;
};

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" void veskOutGeoJSON(veskOutBuffer *buf, veskGeomColl *geom, int precision, int options) {
  // A null argument leaves the buffer as it was.
  if (!buf || !geom) return;
  guardedWrite(buf, [&] { GeoJsonWriter(buf, precision).write(geom, options); });
}
