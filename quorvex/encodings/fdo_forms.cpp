// FDO/OGR geometry forms: classes, 2.5D WKB, three-dimensional WKT and its Z tags.
#include "quorvex/encodings/fdo_forms.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quorvex::fdo {
namespace {

// Element totals per kind. The class, the WKB member count and the choice of WKT form are all
// derived from these three numbers.
struct Counts {
  int points = 0, lines = 0, polygons = 0;
};

Counts countElements(const veskGeomColl *g) {
  Counts c;
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) c.points++;
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) c.lines++;
  for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next) c.polygons++;
  return c;
}

// Stride of a vertex in a coordinate array, in doubles: 2 for XY, 4 for XYZM and 3 for the rest,
// so XYZ and XYM share a stride and only hasZ tells whether the third value is a Z.
int valuesPerVertex(int model) { return model == VESK_XYZM ? 4 : (model == VESK_XY ? 2 : 3); }
bool hasZ(int model) { return model == VESK_XYZ || model == VESK_XYZM; }

// Growing byte buffer whose numbers come out little-endian on any host: u32 shifts the value
// instead of copying memory, and f64 reverses the bytes where the host is big-endian.
class Wkb {
 public:
  void u8(unsigned char v) { out.push_back(v); }
  void u32(unsigned int v) {
    for (int k = 0; k < 4; k++) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
  }
  void f64(double v) {
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    // The host is little-endian on every target this library builds for; keep it explicit.
    if (veskEndianArch()) {
      out.insert(out.end(), b, b + 8);
    } else {
      for (int k = 7; k >= 0; k--) out.push_back(b[k]);
    }
  }
  // Writes the point count, then three doubles for each vertex whatever the source model. An XYM
  // vertex advances by 3 values but gets Z 0, because its third value is an M and must not pass
  // for a height.
  void coords(const double *c, int points, int model) {
    const int k = valuesPerVertex(model);
    u32(static_cast<unsigned int>(points));
    for (int i = 0; i < points; i++) {
      f64(c[i * k]);
      f64(c[i * k + 1]);
      f64(hasZ(model) ? c[i * k + 2] : 0.0);
    }
  }
  std::vector<unsigned char> out;
};

// Added to the class in each type word: a point gives 0x80000001, stored as the bytes 01 00 00 80.
constexpr unsigned int kZ = 0x80000000u;

void ring(Wkb &w, const veskRing *r) { w.coords(r->Coords, r->Points, r->DimensionModel); }

}  // namespace

// The elements decide first and the declared type only settles what they leave open. One point is
// 1 unless declared 4; two points are 4 even when declared 1; a point and a line are 7 whatever
// was declared. Declared 7 wins over any non-empty content.
int fdoGeometryClass(const veskGeomColl *geom) {
  if (geom == nullptr) return 0;
  const Counts c = countElements(geom);
  const int d = geom->DeclaredType;
  const int kinds = (c.points > 0) + (c.lines > 0) + (c.polygons > 0);
  if (kinds == 0) return 0;
  if (kinds > 1 || d == 7) return 7;
  if (c.points == 1) return d == 4 ? 4 : 1;
  if (c.points > 1) return 4;
  if (c.lines == 1) return d == 5 ? 5 : 2;
  if (c.lines > 1) return 5;
  if (c.polygons == 1) return d == 6 ? 6 : 3;
  return 6;
}

// The outputs are cleared first and set only after the block is filled, so every early return and
// every exception leaves NULL and 0. The geometry is not const because its rectangles are
// recomputed, which happens even when it turns out to have no elements.
void fdoWriteWkb25D(veskGeomColl *geom, unsigned char **blob, int *size) {
  *blob = nullptr;
  *size = 0;
  if (geom == nullptr) return;
  veskMbrGeometry(geom);
  const int cls = fdoGeometryClass(geom);
  if (cls == 0) return;
  const Counts c = countElements(geom);
  try {
    Wkb w;
    w.u8(0x01);
    w.u32(kZ + static_cast<unsigned int>(cls));
    // Classes 1 to 3 arise only from a single element, whose body follows the outer header
    // directly. From 4 on, a member count comes next and each member repeats its own byte order
    // and type word. One point takes 1 + 4 + 24 = 29 bytes, a multipoint of two 9 + 2 * 29 = 67.
    const bool multi = cls >= 4;
    if (multi) w.u32(static_cast<unsigned int>(c.points + c.lines + c.polygons));
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
      if (multi) {
        w.u8(0x01);
        w.u32(kZ + 1);
      }
      w.f64(p->X);
      w.f64(p->Y);
      w.f64(hasZ(p->DimensionModel) ? p->Z : 0.0);
    }
    for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
      if (multi) {
        w.u8(0x01);
        w.u32(kZ + 2);
      }
      w.coords(l->Coords, l->Points, l->DimensionModel);
    }
    for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
      if (multi) {
        w.u8(0x01);
        w.u32(kZ + 3);
      }
      // The ring count includes the exterior, which has to be the first ring written.
      w.u32(static_cast<unsigned int>(p->NumInteriors + 1));
      ring(w, p->Exterior);
      for (int i = 0; i < p->NumInteriors; i++) ring(w, &p->Interiors[i]);
    }
    // The size is handed back as an int, so a longer result is dropped before the cast could
    // overflow.
    if (w.out.size() > 0x7fffffff) return;
    auto *mem = static_cast<unsigned char *>(std::malloc(w.out.size()));
    if (mem == nullptr) return;
    std::memcpy(mem, w.out.data(), w.out.size());
    *blob = mem;
    *size = static_cast<int>(w.out.size());
  } catch (...) {
  }
}

// A simple or multi form needs both matching elements and the matching declared type; everything
// else becomes a GEOMETRYCOLLECTION. Unlike fdoGeometryClass, a lone point with declared type 0 is
// therefore written as a collection of one point.
void fdoWriteWktZ(veskOutBuffer *buf, const veskGeomColl *geom) {
  if (geom == nullptr) return;
  const Counts c = countElements(geom);
  const int d = geom->DeclaredType;
  const int total = c.points + c.lines + c.polygons;
  if (total == 1 && (d == 1 || d == 2 || d == 3)) {
    // The keyword follows the element that is present, not which of the types 1 to 3 was declared.
    if (c.points) {
      veskAppendToOutBuffer(buf, "POINT (");
      veskOutPointZ(buf, geom->FirstPoint);
    } else if (c.lines) {
      veskAppendToOutBuffer(buf, "LINESTRING (");
      veskOutLinestringZ(buf, geom->FirstLinestring);
    } else {
      veskAppendToOutBuffer(buf, "POLYGON (");
      veskOutPolygonZ(buf, geom->FirstPolygon);
    }
    veskAppendToOutBuffer(buf, ")");
    return;
  }
  if (c.points == total && total > 0 && d == 4) {
    veskAppendToOutBuffer(buf, "MULTIPOINT (");
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
      if (p != geom->FirstPoint) veskAppendToOutBuffer(buf, ", ");
      veskOutPointZ(buf, p);
    }
    veskAppendToOutBuffer(buf, ")");
    return;
  }
  if (c.lines == total && total > 0 && d == 5) {
    veskAppendToOutBuffer(buf, "MULTILINESTRING (");
    for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
      veskAppendToOutBuffer(buf, l == geom->FirstLinestring ? "(" : ", (");
      veskOutLinestringZ(buf, l);
      veskAppendToOutBuffer(buf, ")");
    }
    veskAppendToOutBuffer(buf, ")");
    return;
  }
  if (c.polygons == total && total > 0 && d == 6) {
    veskAppendToOutBuffer(buf, "MULTIPOLYGON (");
    for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
      veskAppendToOutBuffer(buf, p == geom->FirstPolygon ? "(" : ", (");
      veskOutPolygonZ(buf, p);
      veskAppendToOutBuffer(buf, ")");
    }
    veskAppendToOutBuffer(buf, ")");
    return;
  }
  veskAppendToOutBuffer(buf, "GEOMETRYCOLLECTION (");
  bool first = true;
  // One flag serves all three loops, so the comma also falls between the last point and the first
  // line, and none precedes the first member of whichever kind comes first.
  auto sep = [&] {
    if (!first) veskAppendToOutBuffer(buf, ", ");
    first = false;
  };
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
    sep();
    veskAppendToOutBuffer(buf, "POINT (");
    veskOutPointZ(buf, p);
    veskAppendToOutBuffer(buf, ")");
  }
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
    sep();
    veskAppendToOutBuffer(buf, "LINESTRING (");
    veskOutLinestringZ(buf, l);
    veskAppendToOutBuffer(buf, ")");
  }
  for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    sep();
    veskAppendToOutBuffer(buf, "POLYGON (");
    veskOutPolygonZ(buf, p);
    veskAppendToOutBuffer(buf, ")");
  }
  veskAppendToOutBuffer(buf, ")");
}

// Copies the text character by character and, where a keyword starts, writes its upper-case
// spelling plus Z: "Point(1 2 3)" becomes "POINTZ(1 2 3)". Keywords inside a collection are tagged
// the same way.
char *fdoAddWktZTags(const char *text) {
  static const char *const kKeywords[] = {"POINT",           "LINESTRING",   "POLYGON",           "MULTIPOINT",
                                          "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
  if (text == nullptr) return nullptr;
  try {
    std::string out;
    out.reserve(std::strlen(text) + 8);
    const char *p = text;
    while (*p != '\0') {
      bool matched = false;
      for (const char *kw : kKeywords) {
        const size_t n = std::strlen(kw);
        if (sqlite3_strnicmp(p, kw, static_cast<int>(n)) == 0) {
          out += kw;
          out += 'Z';
          // Skipping the whole keyword keeps the POINT inside MULTIPOINT from being matched again
          // and tagged a second time.
          p += n;
          matched = true;
          break;
        }
      }
      if (!matched) out += *p++;
    }
    // The result is copied out of the string, terminator included, so that the caller can release
    // it with free.
    char *mem = static_cast<char *>(std::malloc(out.size() + 1));
    if (mem != nullptr) std::memcpy(mem, out.c_str(), out.size() + 1);
    return mem;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace quorvex::fdo
