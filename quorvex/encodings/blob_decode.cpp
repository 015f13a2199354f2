// Readers of the internal geometry BLOB and the body decoders it shares with WKB.
//
// Every count read from the data is tested against the bytes that remain, in 64-bit
// arithmetic, before anything is allocated, and a body whose counts the bytes do not meet is
// refused whole: a decoded geometry never holds an element with unfilled slots.
#include <climits>
#include <cstdint>
#include <cstring>

#include "quorvex/encodings/blob_body.h"
#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/byte_order_inline.h"
#include "quorvex/geometry/vertex.h"

using quorvex::Vertex;

namespace {

enum class Kind { Unknown, Point, Line, Polygon, Collection };

struct ClassInfo {
  Kind kind = Kind::Unknown;
  int model = VESK_XY;
  bool compressed = false;
};

constexpr int kTopBitZ = static_cast<int>(0x80000000u);

ClassInfo classify(int code) {
  ClassInfo info;
  if (code > kTopBitZ && code <= kTopBitZ + 7) {
    // The top-bit Z flag of extended WKB: read as XYZ.
    int base = code - kTopBitZ;
    info.model = VESK_XYZ;
    info.kind = base == 1 ? Kind::Point : base == 2 ? Kind::Line : base == 3 ? Kind::Polygon : Kind::Collection;
    return info;
  }
  int rest = code;
  if (code >= 1000000 && code < 1004000) {
    info.compressed = true;
    rest = code - 1000000;
  }
  if (rest < 1 || rest >= 4000) return info;
  int base = rest % 1000;
  int dims = rest / 1000;
  if (base < 1 || base > 7) return info;
  if (info.compressed && base != 2 && base != 3) {
    info.compressed = false;
    return info;
  }
  static const int models[4] = {VESK_XY, VESK_XYZ, VESK_XYM, VESK_XYZM};
  info.model = models[dims];
  info.kind = base == 1 ? Kind::Point : base == 2 ? Kind::Line : base == 3 ? Kind::Polygon : Kind::Collection;
  return info;
}

// The decoding state of one collection: the collection being built and the byte cursor.
class Cursor {
 public:
  Cursor(veskGeomColl *g, veskBodyCursor *s) : g_(g), s_(s) {}

  long long remaining() const {
    long long size = s_->size > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<long long>(s_->size);
    long long left = size - s_->offset;
    return left < 0 ? 0 : left;
  }
  bool has(long long n) const { return n >= 0 && n <= remaining(); }
  const unsigned char *at() const { return s_->bytes + s_->offset; }
  void skip(long long n) { s_->offset += static_cast<int>(n); }
  int little() const { return s_->endian; }
  int arch() const { return s_->endian_arch; }
  void setLittle(int little) { s_->endian = static_cast<char>(little); }

  int readInt() {
    int v = quorvex::importValue<int>(at(), little(), arch());
    skip(4);
    return v;
  }
  double readDouble() {
    double v = quorvex::importValue<double>(at(), little(), arch());
    skip(8);
    return v;
  }
  double readFloat() {
    float v = quorvex::importValue<float>(at(), little(), arch());
    skip(4);
    return static_cast<double>(v);
  }

  // One full vertex in the given model.
  Vertex readFull(int model) {
    return quorvex::getVertexValues(model, [this] { return readDouble(); });
  }

  // One compressed vertex: float differences to prev for X, Y (and Z); M in full.
  Vertex readCompressed(int model, const Vertex &prev) {
    Vertex v;
    v.x = prev.x + readFloat();
    v.y = prev.y + readFloat();
    if (quorvex::modelHasZ(model)) v.z = prev.z + readFloat();
    if (quorvex::modelHasM(model)) v.m = readDouble();
    return v;
  }

  veskGeomColl *geom() const { return g_; }

 private:
  veskGeomColl *g_;
  veskBodyCursor *s_;
};

using quorvex::blob::fullVertexSize;

// Reads n vertices in `model` (the code's layout) into coords laid out in `target`.
void readVertices(Cursor &c, double *coords, int n, int model, int target, bool compressed) {
  if (!compressed && model == target && quorvex::sameByteOrder(c.little(), c.arch())) {
    // same layout and byte order: the doubles are the bytes as they lie
    const long long bytes = n * fullVertexSize(model);
    if (bytes > 0) std::memcpy(coords, c.at(), static_cast<std::size_t>(bytes));
    c.skip(bytes);
    return;
  }
  Vertex prev;
  for (int i = 0; i < n; i++) {
    Vertex v = (!compressed || i == 0 || i == n - 1) ? c.readFull(model) : c.readCompressed(model, prev);
    quorvex::writeVertex(coords, i, target, v);
    prev = v;
  }
}

int decodePoint(Cursor &c, int model) {
  if (!c.has(fullVertexSize(model))) return VESK_BODY_STOPPED;
  Vertex v = c.readFull(model);
  veskGeomColl *g = c.geom();
  veskPoint *before = g->LastPoint;
  quorvex::appendPointIn(g, model, v);
  return g->LastPoint == before ? VESK_BODY_NOMEM : VESK_BODY_DONE;
}

// Reads a vertex count and tests that its vertices fit; -1 when they do not.
int readFittingCount(Cursor &c, int model, bool compressed) {
  if (!c.has(4)) return -1;
  int n = c.readInt();
  if (n < 0 || !c.has(quorvex::blob::runBytes(n, model, compressed))) return -1;
  return n;
}

int decodeLine(Cursor &c, int model, bool compressed) {
  int n = readFittingCount(c, model, compressed);
  if (n < 0) return VESK_BODY_STOPPED;
  veskGeomColl *g = c.geom();
  veskLinestring *line = veskAddLinestringToGeomColl(g, n);
  if (line == nullptr) return VESK_BODY_NOMEM;
  readVertices(c, line->Coords, n, model, line->DimensionModel, compressed);
  return VESK_BODY_DONE;
}

int decodePolygon(Cursor &c, int model, bool compressed) {
  if (!c.has(4)) return VESK_BODY_STOPPED;
  int rings = c.readInt();
  // Every ring takes at least its 4-byte count: a ring count the bytes cannot hold is refused
  // before any slot is allocated, and every slot it names is then filled or the body fails.
  if (rings < 0 || !c.has(4LL * rings)) return VESK_BODY_STOPPED;
  if (rings == 0) return VESK_BODY_DONE;
  int n = readFittingCount(c, model, compressed);
  if (n < 0) return VESK_BODY_STOPPED;
  veskGeomColl *g = c.geom();
  veskPolygon *polygon = veskAddPolygonToGeomColl(g, n, rings - 1);
  if (polygon == nullptr) return VESK_BODY_NOMEM;
  int target = polygon->DimensionModel;
  readVertices(c, polygon->Exterior->Coords, n, model, target, compressed);
  for (int i = 1; i < rings; i++) {
    int m = readFittingCount(c, model, compressed);
    if (m < 0) return VESK_BODY_STOPPED;
    veskRing *slot = veskAddInteriorRing(polygon, i - 1, m);
    if (slot == nullptr) return VESK_BODY_NOMEM;
    readVertices(c, slot->Coords, m, model, target, compressed);
  }
  return VESK_BODY_DONE;
}

int decodeBody(Cursor &c, int code, int member_form, int depth);

int decodeCollection(Cursor &c, int member_form, int depth) {
  if (!c.has(4)) return VESK_BODY_STOPPED;
  int count = c.readInt();
  // Every member takes at least its 5-byte introduction.
  if (count < 0 || !c.has(5LL * count)) return VESK_BODY_STOPPED;
  for (int i = 0; i < count; i++) {
    if (!c.has(5)) return VESK_BODY_STOPPED;
    const int outer = c.little();
    int code;
    if (member_form == VESK_MEMBERS_WKB) {
      c.setLittle(c.at()[0] == 0x01 ? 1 : 0);
      c.skip(1);
      code = c.readInt();
    } else {
      c.skip(1);  // the entity marker's value is not checked
      code = c.readInt();
    }
    int rc = decodeBody(c, code, member_form, depth + 1);
    c.setLittle(outer);
    if (rc != VESK_BODY_DONE) return rc;
  }
  return VESK_BODY_DONE;
}

int decodeBody(Cursor &c, int code, int member_form, int depth) {
  ClassInfo info = classify(code);
  switch (info.kind) {
    case Kind::Point: return decodePoint(c, info.model);
    case Kind::Line: return decodeLine(c, info.model, info.compressed);
    case Kind::Polygon: return decodePolygon(c, info.model, info.compressed);
    case Kind::Collection:
      if (depth == 0) return decodeCollection(c, member_form, depth);
      // The geometry model has one collection level: the internal BLOB never nests, a WKB
      // collection inside a collection gives its members to the outer one, in order.
      if (member_form != VESK_MEMBERS_WKB) return VESK_BODY_STOPPED;
      if (depth > VESK_MAX_COLLECTION_NESTING) return VESK_BODY_REFUSED;
      return decodeCollection(c, member_form, depth);
    default: return VESK_BODY_STOPPED;
  }
}

// The five header tests shared by both readers.
bool headerAccepted(const unsigned char *blob, unsigned int size) {
  if (blob == nullptr || size <= 44 || size > static_cast<unsigned int>(INT_MAX)) return false;
  if (blob[0] != VESK_BLOB_START || blob[size - 1] != VESK_BLOB_END || blob[38] != VESK_BLOB_MBR_END) return false;
  return blob[1] == 0x01 || blob[1] == 0x00;
}

// Codes that the internal BLOB itself uses as the class of a whole geometry.
bool isBlobClass(int code) {
  if (code < 0) return false;
  ClassInfo info = classify(code);
  return info.kind != Kind::Unknown;
}

int declaredTypeOf(int code) {
  ClassInfo info = classify(code);
  if (info.kind == Kind::Unknown) return 0;
  int rest = info.compressed ? code - 1000000 : code;
  return rest % 1000;
}

}  // namespace

extern "C" {

void veskBeginBodyDecode(veskBodyCursor *cursor, const unsigned char *bytes, unsigned int size, int offset,
                         int little_endian) {
  cursor->bytes = bytes;
  cursor->size = size;
  cursor->offset = offset;
  cursor->endian = little_endian ? 1 : 0;
  cursor->endian_arch = static_cast<char>(veskEndianArch());
}

int veskDecodeGeometryBody(veskGeomColl *geom, veskBodyCursor *cursor, int code, int member_form) {
  Cursor c(geom, cursor);
  return decodeBody(c, code, member_form, 0);
}

veskGeomColl *veskFromQuorvexBlobWkb(const unsigned char *blob, unsigned int size) {
  if (!headerAccepted(blob, size)) return nullptr;
  int little = blob[1] == 0x01 ? 1 : 0;
  int arch = veskEndianArch();
  int code = quorvex::importValue<int>(blob + 39, little, arch);
  // The most frequent BLOB, one XY point, read straight: the same collection as the general
  // path below makes of it, without classifying its code four times.
  const bool xy_point = code == VESK_POINT && size >= 43 + 16;
  bool known = xy_point || isBlobClass(code);
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) return nullptr;
  geom->Srid = quorvex::importValue<int>(blob + 2, little, arch);
  if (xy_point) {
    veskAddPointToGeomColl(geom, quorvex::importValue<double>(blob + 43, little, arch),
                           quorvex::importValue<double>(blob + 51, little, arch));
    if (geom->FirstPoint == nullptr) {
      veskFreeGeomColl(geom);
      return nullptr;
    }
  } else if (known) {
    geom->DimensionModel = classify(code).model;
    veskBodyCursor cursor;
    veskBeginBodyDecode(&cursor, blob, size, 43, little);
    // A body cut short or holding an unknown member is refused whole: every count the BLOB
    // declares must be met by the bytes, so that no element is left with unfilled slots.
    if (veskDecodeGeometryBody(geom, &cursor, code, VESK_MEMBERS_BLOB) != VESK_BODY_DONE) {
      veskFreeGeomColl(geom);
      return nullptr;
    }
  }
  // The header's rectangle as stored; the elements' rectangles stay empty.
  geom->MinX = quorvex::importValue<double>(blob + 6, little, arch);
  geom->MinY = quorvex::importValue<double>(blob + 14, little, arch);
  geom->MaxX = quorvex::importValue<double>(blob + 22, little, arch);
  geom->MaxY = quorvex::importValue<double>(blob + 30, little, arch);
  geom->DeclaredType = xy_point ? VESK_POINT : known ? declaredTypeOf(code) : 0;
  return geom;
}

veskGeomColl *veskFromQuorvexBlobMbr(const unsigned char *blob, unsigned int size) {
  if (!headerAccepted(blob, size)) return nullptr;
  int little = blob[1] == 0x01 ? 1 : 0;
  int arch = veskEndianArch();
  double minx = quorvex::importValue<double>(blob + 6, little, arch);
  double miny = quorvex::importValue<double>(blob + 14, little, arch);
  double maxx = quorvex::importValue<double>(blob + 22, little, arch);
  double maxy = quorvex::importValue<double>(blob + 30, little, arch);
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) return nullptr;
  veskPolygon *polygon = veskAddPolygonToGeomColl(geom, 5, 0);
  if (polygon == nullptr) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  const double ring[10] = {minx, miny, maxx, miny, maxx, maxy, minx, maxy, minx, miny};
  for (int i = 0; i < 10; i++) polygon->Exterior->Coords[i] = ring[i];
  return geom;
}

}  // extern "C"
