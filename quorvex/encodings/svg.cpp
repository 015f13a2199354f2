// SVG output: points as position attributes, lines and rings as path data (Y negated).
#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// The relative form names the attributes x and y, the other cx and cy as on an SVG circle. Y is
// negated because SVG's axis points down.
void writePoint(TextOut &out, const veskPoint *p, bool relative) {
  const std::string x = out.num(p->X);
  const std::string y = out.num(-p->Y);
  out.put({relative ? "x=\"" : "cx=\"", x, relative ? "\" y=\"" : "\" cy=\"", y, "\""});
}

// One path; a ring is closed with "z " in place of its last vertex.
void writePath(TextOut &out, const double *coords, int points, int model, bool relative, bool ring) {
  // A closed ring repeats its first vertex at the end, and "z" draws that last side: a square
  // stored as five vertices writes four.
  const int written = ring ? points - 1 : points;
  double px = 0, py = 0;
  for (int i = 0; i < written; i++) {
    const Vertex v = readVertex(coords, i, model);
    // The previous vertex starts at 0,0, so the first pair is absolute in both modes. For (10,20)
    // and (12,25) the relative text is "M 10 -20 l 2 -5 ", the absolute one "M 10 -20 L 12 -25 ".
    const double dx = relative ? v.x - px : v.x;
    const double dy = relative ? v.y - py : v.y;
    px = v.x;
    py = v.y;
    const std::string x = out.num(dx);
    const std::string y = out.num(-dy);
    if (i == 0) {
      out.put({"M ", x, " ", y, relative ? " l " : " L "});
    } else {
      out.put({x, " ", y, " "});
    }
  }
  if (ring && points > 0) out.put("z ");
}

// All rings of a polygon join into one path text, the exterior first; each ends in a blank, so no
// separator is needed.
void writePolygon(TextOut &out, const veskPolygon *g, bool relative) {
  writePath(out, g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel, relative, true);
  for (int i = 0; i < g->NumInteriors; i++) {
    const veskRing *r = &g->Interiors[i];
    writePath(out, r->Coords, r->Points, r->DimensionModel, relative, true);
  }
}

void writeSvg(veskOutBuffer *buf, const veskGeomColl *geom, bool relative, int precision) {
  TextOut out(buf, precision);
  const ElementCounts c = countElements(geom);
  const bool single = c.total() == 1;
  // Points alone are parted by commas. Lines or polygons alone need nothing, as their path text
  // ends in a blank. Mixed kinds use semicolons.
  const bool pointsOnly = c.points > 1 && c.lines == 0 && c.polygons == 0;
  const bool linesOnly = c.lines > 0 && c.points == 0 && c.polygons == 0;
  const bool polygonsOnly = c.polygons > 0 && c.points == 0 && c.lines == 0;
  const bool mixed = !single && !pointsOnly && !linesOnly && !polygonsOnly;
  // Shared by the three loops, so a separator also falls between the last point and the first
  // line.
  bool first = true;
  const auto separate = [&](const char *sep) {
    if (!first) out.put(sep);
    first = false;
  };
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
    separate(mixed ? ";" : ",");
    writePoint(out, p, relative);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
    separate(mixed ? ";" : "");
    writePath(out, l->Coords, l->Points, l->DimensionModel, relative, false);
  }
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
    separate(mixed ? ";" : "");
    writePolygon(out, g, relative);
  }
}

// Drops the blanks that end the buffer's text (the one after the last coordinate pair).
void trimTrailingBlanks(veskOutBuffer *buf) {
  // A failed or empty buffer is left alone. Each dropped blank is overwritten with a terminator,
  // so the text stays ended at Length.
  if (buf->Failed || buf->Length <= 0 || !buf->Text) return;
  while (buf->Length > 0 && buf->Text[buf->Length - 1] == ' ') buf->Text[--buf->Length] = '\0';
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" void veskOutSvg(veskOutBuffer *buf, const veskGeomColl *geom, int relative, int precision) {
  if (!buf || !geom) return;
  // Only the value 1 selects relative output; any other number gives absolute coordinates.
  guardedWrite(buf, [&] { writeSvg(buf, geom, relative == 1, precision); });
  trimTrailingBlanks(buf);
}
