// DXF writer: an ASCII drawing of release 2007 ($ACADVER AC1021), whose texts are UTF-8,
// written item by item as group-code and value lines ending in CR LF. Reals are fixed-point
// with the writer's precision, whatever the locale.
//
// The file has the layout that release declares: every table entry, block and entity has a
// handle (group 5) and its owner (group 330), with the subclass markers (group 100) of its
// kind; the TABLES section holds all nine tables (the caller's layers in the one LAYER table,
// beside layer "0"), BLOCKS holds *Model_Space and *Paper_Space, OBJECTS the root dictionary.
// The structure's handles are fixed and below 0x100; layers and entities get handles from
// 0x100 on. $HANDSEED, written before any entity is known, is set high above every handle a
// drawing can reach.
//
// A value is one line of the file: a control character in it (CR, LF, TAB, NUL, ...) would
// end the value early and let the rest read as further group codes, so each one is written
// as a blank; bytes that are no UTF-8 are written as U+FFFD. Layer names have the characters
// DXF forbids in them (; / \ < > * ? " = : | and the backquote) written as '_'; labels keep
// them.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "quorvex/runtime/utf8.hpp"
#include "quorvex/formats/formats.h"
#include "quorvex/geometry/vertex.h"

namespace {

constexpr unsigned long long kFirstHandle = 0x100;
constexpr const char *kHandleSeed = "7FFFFFFF";
constexpr const char *kModelSpaceRecord = "1F";

bool usable(const veskDxfWriter *w) { return w != nullptr && !w->Error && w->Out != nullptr; }

// A group code right-aligned in three characters, as "%3d" gives it.
void code(std::string &s, int c) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%3d\r\n", c);
  s += buf;
}

// The length of the UTF-8 sequence at p (a NUL-terminated text), or 0 when the bytes there
// start none.
int sequenceLength(const unsigned char *p) { return static_cast<int>(quorvex::utf8SequenceLength(p, 4)); }

bool forbiddenInName(unsigned char c) { return c != '\0' && std::strchr(";/\\<>*?\"=:|`", c) != nullptr; }

// A text value as the file holds it (see the top of the file); layer names also lose the
// characters DXF forbids in them.
void text(std::string &s, const char *value, bool layer) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != '\0';) {
    const unsigned char b = *p;
    if (b < 0x80) {
      s += b < 0x20 || b == 0x7F ? ' ' : (layer && forbiddenInName(b) ? '_' : static_cast<char>(b));
      p++;
      continue;
    }
    const int n = sequenceLength(p);
    if (n == 0) {
      s += "\xEF\xBF\xBD";
      p++;
    } else {
      s.append(reinterpret_cast<const char *>(p), static_cast<std::size_t>(n));
      p += n;
    }
  }
}

void item(std::string &s, int c, const char *value) {
  code(s, c);
  text(s, value, false);
  s += "\r\n";
}

void layerItem(std::string &s, int c, const char *layer) {
  code(s, c);
  text(s, layer, true);
  s += "\r\n";
}

std::string hex(unsigned long long h) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%llX", h);
  return buf;
}

// Handle and owner of a new object: its handle, for the objects it owns.
std::string owned(std::string &s, veskDxfWriter *w, const char *owner) {
  const std::string h = hex(w->NextHandle++);
  item(s, 5, h.c_str());
  item(s, 330, owner);
  return h;
}

// The start of an entity of model space on a layer.
std::string entity(std::string &s, veskDxfWriter *w, const char *type, const char *owner, const char *layer) {
  item(s, 0, type);
  const std::string h = owned(s, w, owner);
  item(s, 100, "AcDbEntity");
  layerItem(s, 8, layer);
  return h;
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

// A symbol table's head: its name, handle and entry count.
void tableHead(std::string &s, const char *name, const char *handle, int entries) {
  item(s, 0, "TABLE");
  item(s, 2, name);
  item(s, 5, handle);
  item(s, 330, "0");
  item(s, 100, "AcDbSymbolTable");
  item(s, 70, std::to_string(entries).c_str());
}

void record(std::string &s, const char *type, const char *handle, const char *table, const char *subclass) {
  item(s, 0, type);
  item(s, 5, handle);
  item(s, 330, table);
  item(s, 100, "AcDbSymbolTableRecord");
  item(s, 100, subclass);
}

void linetype(std::string &s, const char *handle, const char *name, const char *description) {
  record(s, "LTYPE", handle, "5", "AcDbLinetypeTableRecord");
  item(s, 2, name);
  item(s, 70, "0");
  item(s, 3, description);
  item(s, 72, "65");
  item(s, 73, "0");
  item(s, 40, "0.0");
}

void layerEntry(std::string &s, const char *handle, const char *name, bool caller) {
  record(s, "LAYER", handle, "2", "AcDbLayerTableRecord");
  if (caller)
    layerItem(s, 2, name);
  else
    item(s, 2, name);
  item(s, 70, "0");
  item(s, 62, "7");
  item(s, 6, "Continuous");
}

// VPORT and LTYPE: the tables before LAYER.
void tablesBeforeLayers(std::string &s) {
  tableHead(s, "VPORT", "8", 1);
  record(s, "VPORT", "29", "8", "AcDbViewportTableRecord");
  item(s, 2, "*Active");
  item(s, 70, "0");
  item(s, 10, "0.0");
  item(s, 20, "0.0");
  item(s, 11, "1.0");
  item(s, 21, "1.0");
  item(s, 12, "0.0");
  item(s, 22, "0.0");
  item(s, 40, "1.0");
  item(s, 41, "1.0");
  item(s, 0, "ENDTAB");
  tableHead(s, "LTYPE", "5", 3);
  linetype(s, "14", "ByBlock", "");
  linetype(s, "15", "ByLayer", "");
  linetype(s, "16", "Continuous", "Solid line");
  item(s, 0, "ENDTAB");
}

// STYLE, VIEW, UCS, APPID, DIMSTYLE and BLOCK_RECORD: the tables after LAYER.
void tablesAfterLayers(std::string &s) {
  tableHead(s, "STYLE", "3", 1);
  record(s, "STYLE", "11", "3", "AcDbTextStyleTableRecord");
  item(s, 2, "Standard");
  item(s, 70, "0");
  item(s, 40, "0.0");
  item(s, 41, "1.0");
  item(s, 50, "0.0");
  item(s, 71, "0");
  item(s, 42, "2.5");
  item(s, 3, "txt");
  item(s, 4, "");
  item(s, 0, "ENDTAB");
  tableHead(s, "VIEW", "6", 0);
  item(s, 0, "ENDTAB");
  tableHead(s, "UCS", "7", 0);
  item(s, 0, "ENDTAB");
  tableHead(s, "APPID", "9", 1);
  record(s, "APPID", "12", "9", "AcDbRegAppTableRecord");
  item(s, 2, "ACAD");
  item(s, 70, "0");
  item(s, 0, "ENDTAB");
  tableHead(s, "DIMSTYLE", "A", 1);
  item(s, 100, "AcDbDimStyleTable");
  item(s, 0, "DIMSTYLE");
  item(s, 105, "27");
  item(s, 330, "A");
  item(s, 100, "AcDbSymbolTableRecord");
  item(s, 100, "AcDbDimStyleTableRecord");
  item(s, 2, "Standard");
  item(s, 70, "0");
  item(s, 0, "ENDTAB");
  tableHead(s, "BLOCK_RECORD", "1", 2);
  record(s, "BLOCK_RECORD", kModelSpaceRecord, "1", "AcDbBlockTableRecord");
  item(s, 2, "*Model_Space");
  record(s, "BLOCK_RECORD", "1B", "1", "AcDbBlockTableRecord");
  item(s, 2, "*Paper_Space");
  item(s, 0, "ENDTAB");
}

void openLayerTable(std::string &s, veskDxfWriter *w) {
  tableHead(s, "LAYER", "2", 1);
  layerEntry(s, "10", "0", false);
  w->LayerTableOpen = 1;
}

void blocks(std::string &s) {
  item(s, 0, "SECTION");
  item(s, 2, "BLOCKS");
  const struct {
    const char *begin, *end, *owner, *name;
  } kBlocks[] = {{"20", "21", kModelSpaceRecord, "*Model_Space"}, {"1C", "1D", "1B", "*Paper_Space"}};
  for (const auto &b : kBlocks) {
    item(s, 0, "BLOCK");
    item(s, 5, b.begin);
    item(s, 330, b.owner);
    item(s, 100, "AcDbEntity");
    item(s, 8, "0");
    item(s, 100, "AcDbBlockBegin");
    item(s, 2, b.name);
    item(s, 70, "0");
    item(s, 10, "0.0");
    item(s, 20, "0.0");
    item(s, 30, "0.0");
    item(s, 3, b.name);
    item(s, 1, "");
    item(s, 0, "ENDBLK");
    item(s, 5, b.end);
    item(s, 330, b.owner);
    item(s, 100, "AcDbEntity");
    item(s, 8, "0");
    item(s, 100, "AcDbBlockEnd");
  }
  item(s, 0, "ENDSEC");
}

void objects(std::string &s) {
  item(s, 0, "SECTION");
  item(s, 2, "OBJECTS");
  item(s, 0, "DICTIONARY");
  item(s, 5, "C");
  item(s, 330, "0");
  item(s, 100, "AcDbDictionary");
  item(s, 281, "1");
  item(s, 3, "ACAD_GROUP");
  item(s, 350, "D");
  item(s, 0, "DICTIONARY");
  item(s, 5, "D");
  item(s, 330, "C");
  item(s, 100, "AcDbDictionary");
  item(s, 281, "1");
  item(s, 0, "ENDSEC");
}

// Vertices of a line or ring as a 3D polyline (flag 8, and 1 when closed), z only for models
// with Z.
void polyline(std::string &s, veskDxfWriter *w, const char *layer, int closed, int dims, const double *coords,
              int count) {
  const std::string h = entity(s, w, "POLYLINE", kModelSpaceRecord, layer);
  item(s, 100, "AcDb3dPolyline");
  item(s, 66, "     1");
  xyz(s, w, 0.0, 0.0, 0.0);
  item(s, 70, closed ? "     9" : "     8");
  const int k = quorvex::doublesPerVertex(dims);
  const bool hasZ = quorvex::modelHasZ(dims);
  for (int i = 0; i < count; i++) {
    entity(s, w, "VERTEX", h.c_str(), layer);
    item(s, 100, "AcDbVertex");
    item(s, 100, "AcDb3dPolylineVertex");
    xyz(s, w, coords[i * k], coords[i * k + 1], hasZ ? coords[i * k + 2] : 0.0);
    item(s, 70, "    32");
  }
  entity(s, w, "SEQEND", h.c_str(), layer);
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
  w->NextHandle = kFirstHandle;
  w->Section = 0;
  w->LayerTableOpen = 0;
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
  item(s, 9, "$HANDSEED");
  item(s, 5, kHandleSeed);
  item(s, 9, "$EXTMIN");
  xyz(s, w, minx, miny, minz);
  item(s, 9, "$EXTMAX");
  xyz(s, w, maxx, maxy, maxz);
  item(s, 0, "ENDSEC");
  item(s, 0, "SECTION");
  item(s, 2, "CLASSES");
  item(s, 0, "ENDSEC");
  return emit(w, s);
}

int veskDxfWriteTables(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "SECTION");
  item(s, 2, "TABLES");
  tablesBeforeLayers(s);
  w->Section = 1;
  w->LayerTableOpen = 0;
  return emit(w, s);
}

int veskDxfWriteLayer(veskDxfWriter *w, const char *layer) {
  if (!usable(w) || layer == nullptr) return 0;
  std::string s;
  if (!w->LayerTableOpen) openLayerTable(s, w);
  // Layer "0" is always there.
  if (std::strcmp(layer, "0") != 0) {
    const std::string h = hex(w->NextHandle++);
    layerEntry(s, h.c_str(), layer, true);
  }
  return emit(w, s);
}

int veskDxfWriteEndSection(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  if (w->Section == 1) {
    if (!w->LayerTableOpen) openLayerTable(s, w);
    item(s, 0, "ENDTAB");
    w->LayerTableOpen = 0;
    tablesAfterLayers(s);
  }
  item(s, 0, "ENDSEC");
  if (w->Section == 1) blocks(s);
  if (w->Section == 2) objects(s);
  w->Section = 0;
  return emit(w, s);
}

int veskDxfWriteEntities(veskDxfWriter *w) {
  if (!usable(w)) return 0;
  std::string s;
  item(s, 0, "SECTION");
  item(s, 2, "ENTITIES");
  w->Section = 2;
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
  entity(s, w, "POINT", kModelSpaceRecord, layer);
  item(s, 100, "AcDbPoint");
  xyz(s, w, x, y, z);
  w->Count++;
  return emit(w, s);
}

int veskDxfWriteText(veskDxfWriter *w, const char *layer, double x, double y, double z, const char *label,
                     double text_height, double text_rotation) {
  if (!usable(w) || layer == nullptr || label == nullptr) return 0;
  std::string s;
  entity(s, w, "TEXT", kModelSpaceRecord, layer);
  item(s, 100, "AcDbText");
  xyz(s, w, x, y, z);
  real(s, 40, text_height, w->Precision);
  item(s, 1, label);
  real(s, 50, text_rotation, w->Precision);
  item(s, 100, "AcDbText");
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
