// DXF writer: HEADER, TABLES and ENTITIES sections of an ASCII drawing, written item by item
// as group-code and value lines ending in CR LF. Reals are fixed-point with the writer's
// precision, whatever the locale.
//
// Texts (layer names, labels) are written as UTF-8, which the header declares through the
// drawing version that stores text so ($ACADVER AC1021). A value is one line of the file: a
// control character in it (CR, LF, TAB, NUL, ...) would end the value early and let the rest
// read as further group codes, so each one is written as a blank.
#include <charconv>
#include <cstdio>
#include <string>

#include "quorvex/formats/formats.h"
#include "quorvex/geometry/vertex.h"

namespace {

bool usable(const veskDxfWriter *w) { return w != nullptr && !w->Error && w->Out != nullptr; }

// A group code right-aligned in three characters, as "%3d" gives it.
void code(std::string &s, int c) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%3d\r\n", c);
  s += buf;
}

void item(std::string &s, int c, const char *value) {
  code(s, c);
  for (const char *p = value; *p != '\0'; p++) {
    const unsigned char b = static_cast<unsigned char>(*p);
    s += b < 0x20 || b == 0x7F ? ' ' : *p;
  }
  s += "\r\n";
}

void real(std::string &s, int c, double v, int precision) {
  code(s, c);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, precision);
  if (r.ec == std::errc())
    s.append(buf, r.ptr);
  else
    s += "0";
  s += "\r\n";
}

void xyz(std::string &s, const veskDxfWriter *w, double x, double y, double z) {
  real(s, 10, x, w->Precision);
  real(s, 20, y, w->Precision);
  real(s, 30, z, w->Precision);
}

int emit(veskDxfWriter *w, const std::string &s) {
  std::fwrite(s.data(), 1, s.size(), w->Out);
  return 1;
}

// Vertices of a line or ring, z only for models with Z.
void polyline(std::string &s, const veskDxfWriter *w, const char *layer, int closed, int dims, const double *coords,
              int count) {
  item(s, 0, "POLYLINE");
  item(s, 8, layer);
  item(s, 66, "     1");
  item(s, 70, closed ? "     1" : "     0");
  const int k = quorvex::doublesPerVertex(dims);
  const bool hasZ = quorvex::modelHasZ(dims);
  for (int i = 0; i < count; i++) {
    item(s, 0, "VERTEX");
    item(s, 8, layer);
    xyz(s, w, coords[i * k], coords[i * k + 1], hasZ ? coords[i * k + 2] : 0.0);
  }
  item(s, 0, "SEQEND");
  item(s, 8, layer);
}

}  // namespace

extern "C" {

int veskDxfWriterInit(veskDxfWriter *w, FILE *out, int precision, int version) {
  if (w == nullptr) return 0;
  w->Error = 0;
  w->Precision = precision < 0 ? 0 : (precision > 10 ? 10 : precision);
  w->Version = version;
  if (version != 1000) w->Error = 1;
  w->Out = out;
  if (out == nullptr) w->Error = 1;
  w->Count = 0;
  return 1;
}

int veskDxfWriteHeader(veskDxfWriter *w, double minx, double miny, double minz, double maxx, double maxy, double maxz) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "SECTION");
  item(s, 2, "HEADER");
  item(s, 9, "$ACADVER");
  item(s, 1, "AC1021");
  item(s, 9, "$DWGCODEPAGE");
  item(s, 3, "ANSI_1252");
  item(s, 9, "$EXTMIN");
  xyz(s, w, minx, miny, minz);
  item(s, 9, "$EXTMAX");
  xyz(s, w, maxx, maxy, maxz);
  item(s, 0, "ENDSEC");
  return emit(w, s);
}

int veskDxfWriteTables(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "SECTION");
  item(s, 2, "TABLES");
  return emit(w, s);
}

int veskDxfWriteLayer(veskDxfWriter *w, const char *layer) {
  if (!usable(w) || layer == nullptr) return 0;
  std::string s;
  item(s, 0, "TABLE");
  item(s, 2, "LAYER");
  item(s, 70, "  1");
  item(s, 0, "LAYER");
  item(s, 2, layer);
  item(s, 70, "64");
  item(s, 62, "7");
  item(s, 6, "CONTINUOUS");
  item(s, 0, "ENDTAB");
  return emit(w, s);
}

int veskDxfWriteEndSection(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "ENDSEC");
  return emit(w, s);
}

int veskDxfWriteEntities(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "SECTION");
  item(s, 2, "ENTITIES");
  return emit(w, s);
}

int veskDxfWriteFooter(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "EOF");
  return emit(w, s);
}

int veskDxfWritePoint(veskDxfWriter *w, const char *layer, double x, double y, double z) {
  if (!usable(w) || layer == nullptr) return 0;
  std::string s;
  item(s, 0, "POINT");
  item(s, 8, layer);
  xyz(s, w, x, y, z);
  w->Count++;
  return emit(w, s);
}

int veskDxfWriteText(veskDxfWriter *w, const char *layer, double x, double y, double z, const char *label,
                     double text_height, double text_rotation) {
  if (!usable(w) || layer == nullptr || label == nullptr) return 0;
  std::string s;
  item(s, 0, "TEXT");
  item(s, 8, layer);
  xyz(s, w, x, y, z);
  real(s, 40, text_height, w->Precision);
  real(s, 50, text_rotation, w->Precision);
  item(s, 1, label);
  w->Count++;
  return emit(w, s);
}

int veskDxfWriteLine(veskDxfWriter *w, const char *layer, const veskLinestring *line) {
  if (!usable(w) || layer == nullptr || line == nullptr) return 0;
  std::string s;
  polyline(s, w, layer, 0, line->DimensionModel, line->Coords, line->Points);
  w->Count++;
  return emit(w, s);
}

int veskDxfWriteRing(veskDxfWriter *w, const char *layer, const veskRing *ring) {
  if (!usable(w) || layer == nullptr || ring == nullptr) return 0;
  std::string s;
  polyline(s, w, layer, 1, ring->DimensionModel, ring->Coords, ring->Points > 0 ? ring->Points - 1 : 0);
  w->Count++;
  return emit(w, s);
}

int veskDxfWriteGeometry(veskDxfWriter *w, const char *layer, const char *label, double text_height,
                         double text_rotation, const veskGeomColl *geom) {
  if (!usable(w) || layer == nullptr || geom == nullptr) return 0;
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
    const double z = quorvex::modelHasZ(p->DimensionModel) ? p->Z : 0.0;
    if (label != nullptr)
      veskDxfWriteText(w, layer, p->X, p->Y, z, label, text_height, text_rotation);
    else
      veskDxfWritePoint(w, layer, p->X, p->Y, z);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) veskDxfWriteLine(w, layer, l);
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    veskDxfWriteRing(w, layer, p->Exterior);
    for (int i = 0; i < p->NumInteriors; i++) veskDxfWriteRing(w, layer, &p->Interiors[i]);
  }
  return 1;
}

}  // extern "C"
