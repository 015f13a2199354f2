// WKT, strict WKT and EWKT writers.
//
// Numbers are written in fixed point, correctly rounded from the double's exact value and then
// normalised, so "." is the decimal point under any locale and a text read back gives the
// same double whenever the precision allows it. Every line, ring and point is
// read in its own dimension model; inside a polygon or a MULTI form, whose keyword names
// one model for all of its vertices, each vertex is converted to that model.
#include <sqlite3.h>

#include <string>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/runtime/number_format.hpp"

using quorvex::Vertex;

namespace {

enum class Style { Plain, Strict, Ewkt };

struct Format {
  Style style;
  int precision;  // decimals of the fixed-point conversion

  const char *vertexSeparator() const { return style == Style::Plain ? ", " : ","; }
  const char *innerOpening() const { return style == Style::Plain ? ", (" : ",("; }
};

// SQLite's formatter (used for the SRID prefix) needs the library initialised; a host that
// formats before opening any connection must not crash.
bool sqliteReady() {
  static const bool ready = sqlite3_initialize() == SQLITE_OK;
  return ready;
}

// One number in fixed point, correctly rounded and normalised. False when the text could not
// be made.
bool appendNumber(std::string &out, double value, int precision) {
  return quorvex::appendFixedNumber(out, value, precision);
}

// The values of one vertex in `model`, blank-separated (X Y only in strict WKT).
bool appendVertex(std::string &out, const Vertex &v, int model, const Format &f) {
  bool ok = appendNumber(out, v.x, f.precision);
  out += ' ';
  ok = appendNumber(out, v.y, f.precision) && ok;
  if (f.style == Style::Strict) return ok;
  if (quorvex::modelHasZ(model)) {
    out += ' ';
    ok = appendNumber(out, v.z, f.precision) && ok;
  }
  if (quorvex::modelHasM(model)) {
    out += ' ';
    ok = appendNumber(out, v.m, f.precision) && ok;
  }
  return ok;
}

// A number that could not be formatted makes the whole text invalid, as a lost append does.
void vertexInto(veskOutBuffer *buf, std::string &out, const Vertex &v, int model, const Format &f) {
  if (!appendVertex(out, v, model, f)) buf->Failed = 1;
}

void append(veskOutBuffer *buf, const std::string &s) { veskAppendToOutBuffer(buf, s.c_str()); }

const char *tag(int model, Style style) {
  model = quorvex::normalizedModel(model);
  switch (style) {
    case Style::Strict: return "";
    case Style::Ewkt: return model == VESK_XYM ? "M" : "";
    case Style::Plain:
      switch (model) {
        case VESK_XYZ: return " Z";
        case VESK_XYM: return " M";
        case VESK_XYZM: return " ZM";
        default: return "";
      }
  }
  return "";
}

void keyword(veskOutBuffer *buf, const char *name, int model, const Format &f) {
  std::string s = name;
  s += tag(model, f.style);
  s += '(';
  append(buf, s);
}

// Vertices of a line or ring read in its own model, written in `model`.
template <typename Line>
void lineVertices(veskOutBuffer *buf, const Line *line, int model, const Format &f) {
  int n = quorvex::usableVertices(line);
  std::string s;
  for (int i = 0; i < n; i++) {
    s.clear();
    if (i > 0) s += f.vertexSeparator();
    vertexInto(buf, s, quorvex::readVertex(line->Coords, i, line->DimensionModel), model, f);
    append(buf, s);
  }
}

// One ring in parentheses; a ring without vertices writes nothing.
void ring(veskOutBuffer *buf, const veskRing *r, const char *opening, int model, const Format &f) {
  int n = quorvex::usableVertices(r);
  if (n == 0) return;
  append(buf, opening);
  lineVertices(buf, r, model, f);
  append(buf, ")");
}

void polygonRings(veskOutBuffer *buf, const veskPolygon *p, int model, const Format &f) {
  ring(buf, p->Exterior, "(", model, f);
  if (p->Interiors != nullptr)
    for (int i = 0; i < p->NumInteriors; i++) ring(buf, &p->Interiors[i], f.innerOpening(), model, f);
}

void pointAlone(veskOutBuffer *buf, const veskPoint *p, const Format &f) {
  keyword(buf, "POINT", p->DimensionModel, f);
  std::string s;
  vertexInto(buf, s, quorvex::pointVertex(*p), quorvex::normalizedModel(p->DimensionModel), f);
  s += ')';
  append(buf, s);
}

void lineAlone(veskOutBuffer *buf, const veskLinestring *l, const Format &f) {
  keyword(buf, "LINESTRING", l->DimensionModel, f);
  lineVertices(buf, l, quorvex::normalizedModel(l->DimensionModel), f);
  append(buf, ")");
}

void polygonAlone(veskOutBuffer *buf, const veskPolygon *p, const Format &f) {
  keyword(buf, "POLYGON", p->DimensionModel, f);
  polygonRings(buf, p, quorvex::normalizedModel(p->DimensionModel), f);
  append(buf, ")");
}

void writeGeometry(veskOutBuffer *buf, const veskGeomColl *g, const Format &f) {
  quorvex::ElementCounts c = quorvex::countElements(g);
  int d = g->DeclaredType;
  int model = quorvex::normalizedModel(g->DimensionModel);
  if (c.points + c.lines + c.polygons == 1 && (d == VESK_POINT || d == VESK_LINESTRING || d == VESK_POLYGON)) {
    if (c.points) pointAlone(buf, g->FirstPoint, f);
    if (c.lines) lineAlone(buf, g->FirstLinestring, f);
    if (c.polygons) polygonAlone(buf, g->FirstPolygon, f);
    return;
  }
  if (c.points > 0 && c.lines == 0 && c.polygons == 0 && d == VESK_MULTIPOINT) {
    keyword(buf, "MULTIPOINT", model, f);
    std::string s;
    bool first = true;
    for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
      s.clear();
      if (!first) s += f.vertexSeparator();
      first = false;
      vertexInto(buf, s, quorvex::pointVertex(*p), model, f);
      append(buf, s);
    }
    append(buf, ")");
    return;
  }
  if (c.lines > 0 && c.points == 0 && c.polygons == 0 && d == VESK_MULTILINESTRING) {
    keyword(buf, "MULTILINESTRING", model, f);
    bool first = true;
    for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
      append(buf, first ? "(" : f.innerOpening());
      first = false;
      lineVertices(buf, l, model, f);
      append(buf, ")");
    }
    append(buf, ")");
    return;
  }
  if (c.polygons > 0 && c.points == 0 && c.lines == 0 && d == VESK_MULTIPOLYGON) {
    keyword(buf, "MULTIPOLYGON", model, f);
    bool first = true;
    for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) {
      append(buf, first ? "(" : f.innerOpening());
      first = false;
      polygonRings(buf, p, model, f);
      append(buf, ")");
    }
    append(buf, ")");
    return;
  }
  keyword(buf, "GEOMETRYCOLLECTION", model, f);
  bool first = true;
  const char *sep = f.vertexSeparator();
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    if (!first) append(buf, sep);
    first = false;
    pointAlone(buf, p, f);
  }
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
    if (!first) append(buf, sep);
    first = false;
    lineAlone(buf, l, f);
  }
  for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) {
    if (!first) append(buf, sep);
    first = false;
    polygonAlone(buf, p, f);
  }
  append(buf, ")");
}

constexpr Format kPlain{Style::Plain, 6};
constexpr Format kEwkt{Style::Ewkt, 15};

void bareXyzPoint(veskOutBuffer *buf, const veskPoint *p, const Format &f) {
  std::string s;
  vertexInto(buf, s, quorvex::pointVertex(*p), VESK_XYZ, f);
  append(buf, s);
}

}  // namespace

extern "C" {

void veskOutWkt(veskOutBuffer *buf, const veskGeomColl *geom) {
  if (geom == nullptr) return;
  writeGeometry(buf, geom, kPlain);
}

void veskOutWktStrict(veskOutBuffer *buf, const veskGeomColl *geom, int precision) {
  if (geom == nullptr) return;
  if (precision > 18) precision = 18;
  writeGeometry(buf, geom, Format{Style::Strict, precision});
}

void veskToEWKT(veskOutBuffer *buf, const veskGeomColl *geom) {
  if (geom == nullptr) return;
  if (!sqliteReady()) {
    buf->Failed = 1;
    return;
  }
  char prefix[32];
  sqlite3_snprintf(sizeof(prefix), prefix, "SRID=%d;", geom->Srid);
  veskAppendToOutBuffer(buf, prefix);
  writeGeometry(buf, geom, kEwkt);
}

void veskOutPointZ(veskOutBuffer *buf, const veskPoint *point) {
  if (point != nullptr) bareXyzPoint(buf, point, kPlain);
}
void veskOutLinestringZ(veskOutBuffer *buf, const veskLinestring *line) {
  if (line != nullptr) lineVertices(buf, line, VESK_XYZ, kPlain);
}
void veskOutPolygonZ(veskOutBuffer *buf, const veskPolygon *polygon) {
  if (polygon != nullptr) polygonRings(buf, polygon, VESK_XYZ, kPlain);
}
void veskOutEwktPointZ(veskOutBuffer *buf, const veskPoint *point) {
  if (point != nullptr) bareXyzPoint(buf, point, kEwkt);
}
void veskOutEwktLinestringZ(veskOutBuffer *buf, const veskLinestring *line) {
  if (line != nullptr) lineVertices(buf, line, VESK_XYZ, kEwkt);
}
void veskOutEwktPolygonZ(veskOutBuffer *buf, const veskPolygon *polygon) {
  if (polygon != nullptr) polygonRings(buf, polygon, VESK_XYZ, kEwkt);
}

}  // extern "C"
