// Well-known binary: reader (both byte orders, ISO and top-bit Z codes) and writer.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

constexpr std::uint32_t kTopBitZ = 0x80000000u;

enum class Kind { None, Point, Line, Polygon, Collection };

struct TypeInfo {
  Kind kind = Kind::None;
  int model = VESK_XY;
  int base = 0;  // 1 .. 7
  bool compressed = false;
};

// Decodes a type code of a geometry or of a collection member.
TypeInfo classify(std::uint32_t code) {
  TypeInfo t;
  std::uint32_t base = code;
  if (code >= kTopBitZ + 1 && code <= kTopBitZ + 7) {
    base = code - kTopBitZ;
    t.model = VESK_XYZ;
  } else if (code >= 1000000 + 2 && code < 1004000) {
    // compressed lines and polygons of the internal BLOB, accepted as members
    const std::uint32_t rest = code - 1000000;
    const std::uint32_t b = rest % 1000;
    if (rest / 1000 > 3 || (b != 2 && b != 3)) return t;
    base = b;
    t.model = static_cast<int>(rest / 1000);
    t.compressed = true;
  } else if (code >= 1 && code < 4000) {
    base = code % 1000;
    t.model = static_cast<int>(code / 1000);
  } else {
    return t;
  }
  if (base < 1 || base > 7) return TypeInfo{};
  t.base = static_cast<int>(base);
  t.kind = base == 1 ? Kind::Point : base == 2 ? Kind::Line : base == 3 ? Kind::Polygon : Kind::Collection;
  return t;
}

// Compressed vertices store X, Y (and Z) as float differences; M stays a double.
std::uint64_t packedVertexBytes(int model) {
  switch (model) {
    case VESK_XYZ:
      return 12;
    case VESK_XYM:
      return 16;
    case VESK_XYZM:
      return 20;
    default:
      return 8;
  }
}

std::uint64_t runBytes(std::uint64_t n, int model, bool compressed) {
  if (!compressed) return n * vertexBytes(model);
  if (n == 0) return 0;
  if (n == 1) return vertexBytes(model);
  return 2 * vertexBytes(model) + (n - 2) * packedVertexBytes(model);
}

// Reads n vertices laid out in srcModel and stores them in dstModel. The caller has
// checked that runBytes(n) bytes remain.
void readRun(ByteCursor &c, int n, int srcModel, bool compressed, double *dst, int dstModel) {
  if (!compressed && srcModel == dstModel && c.little && c.arch) {
    // same layout and byte order: the doubles are the bytes as they lie
    const std::size_t bytes = static_cast<std::size_t>(n) * vertexBytes(srcModel);
    if (bytes) std::memcpy(dst, c.data + c.pos, bytes);
    c.pos += bytes;
    return;
  }
  Vertex prev;
  for (int i = 0; i < n; i++) {
    Vertex v;
    if (!compressed || i == 0 || i == n - 1) {
      v = c.vertex(srcModel);
    } else {
      v.x = prev.x + static_cast<double>(c.f32());
      v.y = prev.y + static_cast<double>(c.f32());
      if (modelHasZ(srcModel)) v.z = prev.z + static_cast<double>(c.f32());
      if (modelHasM(srcModel)) v.m = c.f64();
    }
    writeVertex(dst, i, dstModel, v);
    prev = v;
  }
}

bool readPoint(veskGeomColl *geom, ByteCursor &c, int model) {
  if (!c.has(vertexBytes(model))) return false;
  appendPointIn(geom, model, c.vertex(model));
  return true;
}

bool readLine(veskGeomColl *geom, ByteCursor &c, int model, bool compressed) {
  if (!c.has(4)) return false;
  const std::int32_t n = c.i32();
  if (n < 0 || !c.has(runBytes(static_cast<std::uint64_t>(n), model, compressed))) return false;
  veskLinestring *line = veskAddLinestringToGeomColl(geom, n);
  readRun(c, n, model, compressed, line->Coords, line->DimensionModel);
  return true;
}

// A polygon whose exterior fits is kept even when a later ring is cut short; its
// remaining interior slots stay empty.
bool readPolygon(veskGeomColl *geom, ByteCursor &c, int model, bool compressed) {
  if (!c.has(4)) return false;
  const std::int32_t rings = c.i32();
  // every ring needs at least its 4-byte count: never allocate slots the bytes cannot hold
  if (rings < 0 || !c.has(4 * static_cast<std::uint64_t>(rings))) return false;
  veskPolygon *polygon = nullptr;
  for (std::int32_t r = 0; r < rings; r++) {
    if (!c.has(4)) return false;
    const std::int32_t n = c.i32();
    if (n < 0 || !c.has(runBytes(static_cast<std::uint64_t>(n), model, compressed))) return false;
    if (r == 0) {
      polygon = veskAddPolygonToGeomColl(geom, n, rings - 1);
      readRun(c, n, model, compressed, polygon->Exterior->Coords, polygon->Exterior->DimensionModel);
    } else {
      veskRing *ring = veskAddInteriorRing(polygon, r - 1, n);
      if (!ring) return false;
      readRun(c, n, model, compressed, ring->Coords, ring->DimensionModel);
    }
  }
  return true;
}

bool readElement(veskGeomColl *geom, ByteCursor &c, const TypeInfo &t) {
  switch (t.kind) {
    case Kind::Point:
      return !t.compressed && readPoint(geom, c, t.model);
    case Kind::Line:
      return readLine(geom, c, t.model, t.compressed);
    case Kind::Polygon:
      return readPolygon(geom, c, t.model, t.compressed);
    default:
      return false;
  }
}

// Members carry their own byte-order byte and type code. A member that is itself a
// collection, unknown or cut short ends the decoding; the members before it are kept.
void readCollection(veskGeomColl *geom, ByteCursor &c) {
  if (!c.has(4)) return;
  const std::int32_t count = c.i32();
  const int outer = c.little;
  for (std::int32_t i = 0; i < count && c.has(5); i++) {
    c.little = c.byte() == 0x01 ? 1 : 0;
    const TypeInfo t = classify(c.u32());
    const bool ok = readElement(geom, c, t);
    c.little = outer;
    if (!ok) return;
  }
}

veskGeomColl *decodeWkb(const unsigned char *blob, unsigned int size) {
  if (!blob || size <= 4) return nullptr;
  ByteCursor c;
  c.data = blob;
  c.size = size;
  c.arch = veskEndianArch();
  c.little = blob[0] == 0x01 ? 1 : 0;
  c.pos = 1;
  const TypeInfo t = classify(c.u32());
  const bool known = t.kind != Kind::None && !t.compressed;
  veskGeomColl *geom = allocGeomCollIn(known ? t.model : VESK_XY);
  geom->Srid = 0;
  geom->blob = blob;
  geom->size = size;
  geom->endian = static_cast<char>(c.little);
  geom->endian_arch = static_cast<char>(c.arch);
  if (known) {
    if (t.kind == Kind::Collection) {
      readCollection(geom, c);
    } else {
      readElement(geom, c, t);
    }
    geom->DeclaredType = t.base;
  }
  geom->offset = static_cast<int>(c.pos);
  veskMbrGeometry(geom);
  return geom;
}

// ---- writer ----

std::uint64_t lineBytes(const veskLinestring *l, int model) {
  return 4 + static_cast<std::uint64_t>(l->Points > 0 ? l->Points : 0) * vertexBytes(model);
}

std::uint64_t ringBytes(const veskRing *r, int model) {
  return 4 + static_cast<std::uint64_t>(r->Points > 0 ? r->Points : 0) * vertexBytes(model);
}

std::uint64_t polygonBytes(const veskPolygon *g, int model) {
  std::uint64_t n = 4 + ringBytes(g->Exterior, model);
  for (int i = 0; i < g->NumInteriors; i++) n += ringBytes(&g->Interiors[i], model);
  return n;
}

void writeLineVertices(ByteWriter &w, const double *coords, int points, int srcModel, int model) {
  w.i32(points > 0 ? points : 0);
  if (points > 0 && srcModel == model && w.arch && model >= VESK_XY && model <= VESK_XYZM) {
    const std::size_t bytes = static_cast<std::size_t>(points) * vertexBytes(model);
    std::memcpy(w.p, coords, bytes);
    w.p += bytes;
    return;
  }
  for (int i = 0; i < points; i++) w.vertex(readVertex(coords, i, srcModel), model);
}

void writePolygonBody(ByteWriter &w, const veskPolygon *g, int model) {
  w.i32(ringCount(g));
  writeLineVertices(w, g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel, model);
  for (int i = 0; i < g->NumInteriors; i++) {
    const veskRing *r = &g->Interiors[i];
    writeLineVertices(w, r->Coords, r->Points, r->DimensionModel, model);
  }
}

void encodeWkb(veskGeomColl *geom, unsigned char **result, int *size) {
  veskMbrGeometry(geom);
  const Counts counts = countElements(geom);
  const int base = chooseWriteClass(geom, counts);
  if (base == 0) return;
  const int model = geom->DimensionModel;
  const int suffix = modelSuffix(model);
  const bool multi = base >= VESK_MULTIPOINT;

  std::uint64_t bytes = 5;
  if (multi) bytes += 4 + 5 * static_cast<std::uint64_t>(counts.total());
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) bytes += vertexBytes(model);
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) bytes += lineBytes(l, model);
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) bytes += polygonBytes(g, model);
  if (bytes > static_cast<std::uint64_t>(INT_MAX)) return;

  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(bytes)));
  if (!out) return;
  ByteWriter w;
  w.p = out;
  w.arch = veskEndianArch();
  w.byte(0x01);
  w.i32(base + suffix);
  if (multi) w.i32(counts.total());
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
    if (multi) {
      w.byte(0x01);
      w.i32(VESK_POINT + suffix);
    }
    w.vertex(pointVertex(*p), model);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
    if (multi) {
      w.byte(0x01);
      w.i32(VESK_LINESTRING + suffix);
    }
    writeLineVertices(w, l->Coords, l->Points, l->DimensionModel, model);
  }
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
    if (multi) {
      w.byte(0x01);
      w.i32(VESK_POLYGON + suffix);
    }
    writePolygonBody(w, g, model);
  }
  *result = out;
  *size = static_cast<int>(bytes);
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" veskGeomColl *veskFromWkb(const unsigned char *blob, unsigned int size) {
  try {
    return decodeWkb(blob, size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

extern "C" void veskToWkb(veskGeomColl *geom, unsigned char **result, int *size) {
  *result = nullptr;
  *size = 0;
  if (!geom) return;
  encodeWkb(geom, result, size);
}

extern "C" char *veskToHexWkb(veskGeomColl *geom) {
  unsigned char *wkb = nullptr;
  int size = 0;
  veskToWkb(geom, &wkb, &size);
  if (!wkb) return nullptr;
  char *text = nullptr;
  if (size <= (INT_MAX - 1) / 2) text = static_cast<char *>(std::malloc(2 * static_cast<std::size_t>(size) + 1));
  if (text) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < size; i++) {
      text[2 * i] = digits[wkb[i] >> 4];
      text[2 * i + 1] = digits[wkb[i] & 0x0F];
    }
    text[2 * static_cast<std::size_t>(size)] = '\0';
  }
  std::free(wkb);
  return text;
}
