// Geometry BLOBs made straight from numbers (points, two-vertex lines, rectangles), the
// merge of two collections, the header bound readers and the 37-byte MBR filter BLOB.
#include <cstdlib>
#include <utility>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geometry_ops_internal.h"
#include "quorvex/geometry/validity.h"

using quorvex::modelHasM;
using quorvex::modelHasZ;

namespace {

// A geometry BLOB runs: start byte at 0, byte order at 1, SRID at 2, four doubles at 6, 14, 22 and
// 30, the rectangle's end byte at 38, class code at 39, body from 43, end byte last. The writers
// and the bound readers below both rely on these offsets.
constexpr unsigned char kStart = 0x00;
constexpr unsigned char kLittle = 0x01;
constexpr unsigned char kMbrEnd = 0x7C;
constexpr unsigned char kEnd = 0xFE;
// Four bounds of 8 bytes, each behind a letter, and one closing letter: 4 * 9 + 1 = 37.
constexpr int kFilterSize = 37;

// Little-endian writer over one exactly sized block.
struct BlobWriter {
  // Moves past each value written and is not checked against the block's end, so the size a caller
  // allocates must equal the sum of what it writes.
  unsigned char *p;
  int arch = veskEndianArch();
  void byte(unsigned char b) { *p++ = b; }
  void i32(int v) {
    veskExport32(p, v, 1, arch);
    p += 4;
  }
  void f64(double v) {
    veskExport64(p, v, 1, arch);
    p += 8;
  }
};

void clearOut(unsigned char **result, int *size) {
  *result = nullptr;
  *size = 0;
}

// Frame and rectangle of every point and rectangle BLOB: 39 bytes from offset 0.
void writeHeader(BlobWriter &w, int srid, double minx, double miny, double maxx, double maxy) {
  w.byte(kStart);
  w.byte(kLittle);
  w.i32(srid);
  w.f64(minx);
  w.f64(miny);
  w.f64(maxx);
  w.f64(maxy);
  w.byte(kMbrEnd);
}

// The values start with X and Y, which serve as both corners of the header's rectangle; count
// takes in Z and M as well.
void makePoint(int cls, const double *values, int count, int srid, unsigned char **result, int *size) {
  clearOut(result, size);
  // 39 header bytes, 4 for the class code and 1 end byte make the fixed 44; an XY point takes 60
  // bytes, an XYZM point 76.
  int bytes = 44 + 8 * count;
  auto *blob = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
  if (blob == nullptr) return;
  BlobWriter w{blob};
  writeHeader(w, srid, values[0], values[1], values[0], values[1]);
  w.i32(cls);
  for (int i = 0; i < count; i++) w.f64(values[i]);
  w.byte(kEnd);
  *result = blob;
  *size = bytes;
}

// The model of a result holding both a and b: Z when either has Z, M when either has M.
int mergedModel(int a, int b) {
  // Each dimension is joined on its own, so XYZ with XYM gives XYZM although neither input has
  // both.
  bool z = modelHasZ(a) || modelHasZ(b);
  bool m = modelHasM(a) || modelHasM(b);
  return z ? (m ? VESK_XYZM : VESK_XYZ) : (m ? VESK_XYM : VESK_XY);
}

// The one point of a geometry holding exactly one point and nothing else, or NULL.
const veskPoint *singlePoint(const veskGeomColl *g) {
  // First and last point being the same node is what proves there is just one, without walking the
  // list.
  if (g == nullptr || g->FirstPoint == nullptr || g->FirstPoint != g->LastPoint || g->FirstLinestring != nullptr ||
      g->FirstPolygon != nullptr)
    return nullptr;
  return g->FirstPoint;
}

// One pass over both inputs per element kind. On false, out keeps what was already appended and
// the caller has to free it.
bool appendElements(veskGeomColl *out, const veskGeomColl *a, const veskGeomColl *b) {
  for (const veskGeomColl *g : {a, b}) {
    for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next)
      if (!quorvex::appendPoint(out, quorvex::pointVertex(*p))) return false;
  }
  for (const veskGeomColl *g : {a, b}) {
    for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
      if (!quorvex::appendLineCopy(out, l)) return false;
  }
  for (const veskGeomColl *g : {a, b}) {
    for (const veskPolygon *p = g->FirstPolygon; p != nullptr; p = p->Next)
      if (!quorvex::appendPolygonCopy(out, p)) return false;
  }
  return true;
}

// The frame test shared by the four bound readers; *little gets the byte order.
bool validFrame(const unsigned char *blob, unsigned int size, int *little) {
  // Must come before the byte tests: it keeps offset 38 and size - 1 inside the BLOB, and all four
  // header doubles too, the last ending at byte 37.
  if (blob == nullptr || size <= 44) return false;
  if (blob[0] != kStart || blob[size - 1] != kEnd || blob[38] != kMbrEnd) return false;
  if (blob[1] != 0x01 && blob[1] != 0x00) return false;
  *little = blob[1] == 0x01 ? 1 : 0;
  return true;
}

// Looks at the frame only, not at the class code or body. The out value is written on success
// alone.
int headerBound(const unsigned char *blob, unsigned int size, int offset, double *out) {
  int little;
  if (out == nullptr || !validFrame(blob, size, &little)) return 0;
  *out = veskImport64(blob + offset, little, veskEndianArch());
  return 1;
}

bool isFilterLetter(unsigned char c) { return c == 'J' || c == 'M' || c == 'O' || c == 'Y'; }

}  // namespace

extern "C" {

void veskMakePoint(double x, double y, int srid, unsigned char **result, int *size) {
  const double v[] = {x, y};
  makePoint(VESK_POINT, v, 2, srid, result, size);
}
void veskMakePointZ(double x, double y, double z, int srid, unsigned char **result, int *size) {
  const double v[] = {x, y, z};
  makePoint(VESK_POINT + VESK_CLASS_Z, v, 3, srid, result, size);
}
void veskMakePointM(double x, double y, double m, int srid, unsigned char **result, int *size) {
  const double v[] = {x, y, m};
  // An M point has the same three-double body as a Z point; only the class code tells a reader
  // which one the third value is.
  makePoint(VESK_POINT + VESK_CLASS_M, v, 3, srid, result, size);
}
void veskMakePointZM(double x, double y, double z, double m, int srid, unsigned char **result, int *size) {
  const double v[] = {x, y, z, m};
  makePoint(VESK_POINT + VESK_CLASS_ZM, v, 4, srid, result, size);
}

void veskMakeLine(const veskGeomColl *first, const veskGeomColl *second, unsigned char **result, int *size) {
  // Cleared first so that every early return below leaves NULL and 0.
  clearOut(result, size);
  const veskPoint *p1 = singlePoint(first);
  if (p1 == nullptr) return;
  const veskPoint *p2 = singlePoint(second);
  if (p2 == nullptr) return;
  veskGeomColl *line = quorvex::allocGeomCollIn(mergedModel(p1->DimensionModel, p2->DimensionModel));
  if (line == nullptr) return;
  // The line takes the first point's SRID; the second's is not compared.
  line->Srid = first->Srid;
  line->DeclaredType = VESK_LINESTRING;
  veskLinestring *l = veskAddLinestringToGeomColl(line, 2);
  if (l != nullptr) {
    // Z and M fields hold 0 in a point of a model without them.
    veskLineSetPoint(l, 0, p1->X, p1->Y, p1->Z, p1->M);
    veskLineSetPoint(l, 1, p2->X, p2->Y, p2->Z, p2->M);
    veskToQuorvexBlobWkb(line, result, size);
  }
  veskFreeGeomColl(line);
}

veskGeomColl *veskMergeGeometries_r(const ConnectionCache *cache, const veskGeomColl *a, const veskGeomColl *b) {
  if (a == nullptr || b == nullptr) return nullptr;
  // The cache only selects which toxicity test runs. When a is toxic, b is not tested.
  if (cache != nullptr) {
    if (veskIsToxic_r(cache, a) || veskIsToxic_r(cache, b)) return nullptr;
  } else if (veskIsToxic(a) || veskIsToxic(b)) {
    return nullptr;
  }
  veskGeomColl *out = quorvex::allocGeomCollIn(mergedModel(a->DimensionModel, b->DimensionModel));
  if (out == nullptr) return nullptr;
  // As with the SRID of a line, that of a wins and b's coordinates are copied unconverted.
  out->Srid = a->Srid;
  if (!appendElements(out, a, b)) {
    veskFreeGeomColl(out);
    return nullptr;
  }
  return out;
}

veskGeomColl *veskMergeGeometries(const veskGeomColl *a, const veskGeomColl *b) {
  return veskMergeGeometries_r(nullptr, a, b);
}

void veskBuildMbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size) {
  clearOut(result, size);
  // Each axis is ordered by itself, so any two opposite corners will do: (5, 1) and (2, 3) become
  // (2, 1) and (5, 3).
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // 39 header bytes, three 4-byte integers (class, ring count, vertex count), five vertices of 16
  // bytes and the end byte: 39 + 12 + 80 + 1 = 132.
  constexpr int kBytes = 132;
  auto *blob = static_cast<unsigned char *>(std::malloc(kBytes));
  if (blob == nullptr) return;
  BlobWriter w{blob};
  writeHeader(w, srid, x1, y1, x2, y2);
  w.i32(VESK_POLYGON);
  w.i32(1);
  w.i32(5);
  // Four corners with the first repeated to close the ring, which is why the vertex count is 5.
  const double ring[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (const auto &v : ring) {
    w.f64(v[0]);
    w.f64(v[1]);
  }
  w.byte(kEnd);
  *result = blob;
  *size = kBytes;
}

void veskBuildCircleMbr(double x, double y, double radius, int srid, unsigned char **result, int *size) {
  // A negative radius gives the same rectangle as a positive one, because veskBuildMbr reorders
  // the corners.
  veskBuildMbr(x - radius, y - radius, x + radius, y + radius, srid, result, size);
}

void veskBuildFilterMbr(double x1, double y1, double x2, double y2, int mode, unsigned char **result, int *size) {
  clearOut(result, size);
  // The whole int is compared before it is narrowed, so a mode of 'M' + 256 writes 'J', not 'M'.
  unsigned char letter = (mode == 'M' || mode == 'O' || mode == 'Y') ? static_cast<unsigned char>(mode) : 'J';
  double minx = x1, maxx = x2, miny = y1, maxy = y2;
  if (x1 > x2) {
    minx = x2;
    maxx = x1;
  }
  if (y1 > y2) {
    miny = y2;
    maxy = y1;
  }
  auto *blob = static_cast<unsigned char *>(std::malloc(kFilterSize));
  if (blob == nullptr) return;
  BlobWriter w{blob};
  // Puts the letters at 0, 9, 18 and 27 and the doubles at 1, 10, 19 and 28, the offsets
  // veskParseFilterMbr reads. No byte-order byte is stored; the format is little-endian on every
  // machine.
  for (double v : {minx, miny, maxx, maxy}) {
    w.byte(letter);
    w.f64(v);
  }
  w.byte(letter);
  *result = blob;
  *size = kFilterSize;
}

int veskParseFilterMbr(const unsigned char *blob, int size, double *minx, double *miny, double *maxx, double *maxy,
                       int *mode) {
  // The exact size makes all the fixed offsets below readable.
  if (size != kFilterSize || blob == nullptr) return 0;
  if (!isFilterLetter(blob[0])) return 0;
  // The other four letters must repeat the first; a mix of valid letters is refused.
  for (int off : {9, 18, 27, 36}) {
    if (blob[off] != blob[0]) return 0;
  }
  int arch = veskEndianArch();
  // Outs are written only after all tests have passed, and a NULL out is skipped. The mode
  // returned is the stored letter, so one the builder replaced comes back as 'J'.
  if (mode != nullptr) *mode = blob[0];
  if (minx != nullptr) *minx = veskImport64(blob + 1, 1, arch);
  if (miny != nullptr) *miny = veskImport64(blob + 10, 1, arch);
  if (maxx != nullptr) *maxx = veskImport64(blob + 19, 1, arch);
  if (maxy != nullptr) *maxy = veskImport64(blob + 28, 1, arch);
  return 1;
}

int veskGetMbrMinX(const unsigned char *blob, unsigned int size, double *minx) {
  return headerBound(blob, size, 6, minx);
}
int veskGetMbrMinY(const unsigned char *blob, unsigned int size, double *miny) {
  return headerBound(blob, size, 14, miny);
}
int veskGetMbrMaxX(const unsigned char *blob, unsigned int size, double *maxx) {
  // Both minimums are stored before the maximums, so maximum X lies at 22, after minimum Y at 14.
  return headerBound(blob, size, 22, maxx);
}
int veskGetMbrMaxY(const unsigned char *blob, unsigned int size, double *maxy) {
  return headerBound(blob, size, 30, maxy);
}

}  // extern "C"
