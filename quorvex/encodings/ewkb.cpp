// Hexadecimal EWKB: reader and writer.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "quorvex/encodings/blob_body.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// These are bits of the top byte of the 32-bit type word, tested after shifting it right by 24. Z
// is therefore 0x80000000 in the word itself.
constexpr unsigned kFlagZ = 0x80;
constexpr unsigned kFlagM = 0x40;
constexpr unsigned kFlagSrid = 0x20;

// Accepts both letter cases; -1 marks any other character, which veskParseHexEWKB turns into a
// refusal of the whole text.
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The SRID bit plays no part here: 0xE0 gives XYZM, and 0x20 alone gives XY.
int modelFromFlags(unsigned flags) {
  const bool z = (flags & kFlagZ) != 0;
  const bool m = (flags & kFlagM) != 0;
  return z && m ? VESK_XYZM : z ? VESK_XYZ : m ? VESK_XYM : VESK_XY;
}

bool validModel(int dims) { return dims >= VESK_XY && dims <= VESK_XYZM; }

// Bounds of a body read: offset within [0, size] and size not negative.
bool validSpan(const unsigned char *blob, int offset, int size) {
  return blob && size >= 0 && offset >= 0 && offset <= size;
}

// Does no checking of its own. The casts would turn a negative offset or size into a huge one, so
// callers make sure of the span first. Any non-zero endian or arch becomes 1.
ByteCursor cursorAt(const unsigned char *blob, int offset, int size, int endian, int arch) {
  ByteCursor c;
  c.data = blob;
  c.size = static_cast<std::size_t>(size);
  c.pos = static_cast<std::size_t>(offset);
  c.little = endian ? 1 : 0;
  c.arch = arch ? 1 : 0;
  return c;
}

// n vertices in the layout of dims, stored in the target's own model.
bool readVertices(ByteCursor &c, std::int32_t n, int dims, double *dst, int dstModel) {
  // Reads without a bounds check: the caller must already have confirmed that n vertices of the
  // dims layout remain.
  for (std::int32_t i = 0; i < n; i++) writeVertex(dst, i, dstModel, c.vertex(dims));
  return true;
}

// Like the other element readers, returns the absolute offset just after the element, or -1. A
// point cut short is refused before anything is added to geom.
int readPoint(veskGeomColl *geom, ByteCursor &c, int dims) {
  if (!c.has(vertexBytes(dims))) return -1;
  appendPointIn(geom, dims, c.vertex(dims));
  return static_cast<int>(c.pos);
}

int readLine(veskGeomColl *geom, ByteCursor &c, int dims) {
  if (!c.has(4)) return -1;
  const std::int32_t n = c.i32();
  // The count is tested against the bytes left before any memory is asked for, so a false count
  // cannot cause a large allocation. Widening to 64 bits keeps the product exact: 200,000,000 XY
  // vertices need 3,200,000,000 bytes, more than 32 signed bits hold.
  if (n < 0 || !c.has(static_cast<std::uint64_t>(n) * vertexBytes(dims))) return -1;
  veskLinestring *line = veskAddLinestringToGeomColl(geom, n);
  if (!line) return -1;
  readVertices(c, n, dims, line->Coords, line->DimensionModel);
  return static_cast<int>(c.pos);
}

int readPolygon(veskGeomColl *geom, ByteCursor &c, int dims) {
  if (!c.has(4)) return -1;
  const std::int32_t rings = c.i32();
  // Every ring needs at least its four-byte vertex count, which bounds rings before it sizes the
  // interior array. Zero rings pass, and then no polygon is added.
  if (rings < 0 || !c.has(4 * static_cast<std::uint64_t>(rings))) return -1;
  veskPolygon *polygon = nullptr;
  for (std::int32_t r = 0; r < rings; r++) {
    if (!c.has(4)) return -1;
    const std::int32_t n = c.i32();
    if (n < 0 || !c.has(static_cast<std::uint64_t>(n) * vertexBytes(dims))) return -1;
    // The polygon can only be created once the exterior's vertex count is known, so the first ring
    // allocates it together with room for rings - 1 interiors. Ring r of the body becomes interior
    // r - 1. A refusal at a later ring leaves the polygon in geom; decodeEwkb then drops the whole
    // collection.
    if (r == 0) {
      polygon = veskAddPolygonToGeomColl(geom, n, rings - 1);
      if (!polygon) return -1;
      readVertices(c, n, dims, polygon->Exterior->Coords, polygon->Exterior->DimensionModel);
    } else {
      veskRing *ring = veskAddInteriorRing(polygon, r - 1, n);
      if (!ring) return -1;
      readVertices(c, n, dims, ring->Coords, ring->DimensionModel);
    }
  }
  return static_cast<int>(c.pos);
}

// Each member is read in its own byte order and with its own Z/M flags (an SRID on a
// member is skipped); a member collection gives its members to this one, in order, up to
// the nesting bound (deeper refuses the whole); other member types are refused.
int readMulti(veskGeomColl *geom, ByteCursor &c, int depth) {
  if (!c.has(4)) return -1;
  const std::int32_t count = c.i32();
  // The smallest member is a byte-order mark and a type word, 5 bytes, so a count of 10 needs at
  // least 50 bytes left.
  if (count < 0 || !c.has(5 * static_cast<std::uint64_t>(count))) return -1;
  for (std::int32_t i = 0; i < count; i++) {
    if (!c.has(5)) return -1;
    // Works on a copy so that the member's byte order does not carry over to the next member or
    // the enclosing collection. Only the position is taken back, once the member has been read.
    ByteCursor m = c;
    m.little = m.byte() == 0x01 ? 1 : 0;
    const std::uint32_t word = m.u32();
    const unsigned flags = word >> 24;
    const std::uint32_t type = word & 0x00FFFFFFu;
    // The member's SRID must be stepped over even though it is not used, or its four bytes would
    // be read as the start of the body.
    if (flags & kFlagSrid) {
      if (!m.has(4)) return -1;
      m.pos += 4;
    }
    const int dims = modelFromFlags(flags);
    // Stays -1 for a type that no branch takes and for a collection nested too deep, so both are
    // refused below.
    int next = -1;
    if (type == VESK_POINT) {
      next = readPoint(geom, m, dims);
    } else if (type == VESK_LINESTRING) {
      next = readLine(geom, m, dims);
    } else if (type == VESK_POLYGON) {
      next = readPolygon(geom, m, dims);
    } else if (type >= VESK_MULTIPOINT && type <= VESK_GEOMETRYCOLLECTION && depth < VESK_MAX_COLLECTION_NESTING) {
      next = readMulti(geom, m, depth + 1);
    }
    if (next < 0) return -1;
    c.pos = static_cast<std::size_t>(next);
  }
  return static_cast<int>(c.pos);
}

// A body read for the element readers callers drive themselves: the span, the model and the
// geometry are checked first; the result is the offset after the body or -1.
template <typename Read>
int readAt(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size, int endian, int endian_arch,
           int dims, Read read) {
  // Has to come before cursorAt, which converts the offset and size to unsigned.
  if (!geom || !validSpan(blob, offset, blob_size) || !validModel(dims)) return -1;
  ByteCursor c = cursorAt(blob, offset, blob_size, endian, endian_arch);
  return read(geom, c, dims);
}

veskGeomColl *decodeEwkb(const char *text) {
  int size = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes(veskParseHexEWKB(text, &size), std::free);
  // Nine bytes are the mark, the type word and four more, which is why the type and the optional
  // SRID can be read below without asking the cursor first.
  if (!bytes || size < 9) return nullptr;
  const unsigned char *blob = bytes.get();
  ByteCursor c = cursorAt(blob, 1, size, blob[0] == 0x01, veskEndianArch());
  const std::uint32_t word = c.u32();
  const unsigned flags = word >> 24;
  const std::uint32_t type = word & 0x00FFFFFFu;
  if (type < VESK_POINT || type > VESK_GEOMETRYCOLLECTION) return nullptr;
  const int dims = modelFromFlags(flags);
  int srid = 0;
  if (flags & kFlagSrid) srid = c.i32();  // otherwise no SRID and the body follows the type
  // The outer flags fix the model of the collection. Members may state another layout;
  // readVertices converts their vertices to the model of the line or ring that receives them.
  std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)> geom(allocGeomCollIn(dims), veskFreeGeomColl);
  // Zero and negative SRIDs are both stored as 0.
  geom->Srid = srid > 0 ? srid : 0;
  int end;
  if (type == VESK_POINT) {
    end = readPoint(geom.get(), c, dims);
  } else if (type == VESK_LINESTRING) {
    end = readLine(geom.get(), c, dims);
  } else if (type == VESK_POLYGON) {
    end = readPolygon(geom.get(), c, dims);
  } else {
    end = readMulti(geom.get(), c, 0);
  }
  // Any failure discards the elements read so far, because geom still owns the collection. Bytes
  // after the body do not cause a refusal.
  if (end < 0) return nullptr;
  return geom.release();
}

// ---- writer ----

// Hexadecimal digits gathered in a local chunk and appended in pieces.
class HexOut {
 public:
  explicit HexOut(veskOutBuffer *buf) : buf_(buf) {}
  // encodeEwkb never flushes at its end; the last digits reach the buffer only through this
  // destructor.
  ~HexOut() { flush(); }

  void u8(unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    // Room is needed for two digits and the terminator that flush adds. At len_ 2045 they take the
    // last three places of the 2048; at 2046 the chunk is emptied first.
    if (len_ + 3 > static_cast<int>(sizeof chunk_)) flush();  // never past the chunk, whatever the shape
    chunk_[len_++] = digits[b >> 4];
    chunk_[len_++] = digits[b & 0x0F];
  }
  void u32(std::uint32_t v) {
    unsigned char b[4];
    veskExportU32(b, v, 1, arch_);
    for (unsigned char x : b) u8(x);
  }
  void f64(double v) {
    unsigned char b[8];
    veskExport64(b, v, 1, arch_);
    for (unsigned char x : b) u8(x);
  }
  void vertex(const Vertex &v, int model) {
    putVertexValues(v, model, [this](double d) { f64(d); });
  }
  void header(std::uint32_t type, unsigned flags) {
    u8(0x01);
    // The flags go into the top byte, which comes last in little-endian order: the word 0xA0000001
    // is written as 010000A0 after the 01 mark.
    u32(type | (static_cast<std::uint32_t>(flags) << 24));
  }
  // Flushes once more than 1024 digits have gathered; tested before every element, ring and vertex.
  void check() {
    if (len_ > 1024) flush();
  }
  void flush() {
    if (len_ == 0) return;
    // The append call is given no length, so the digits have to end in a terminator.
    chunk_[len_] = '\0';
    veskAppendToOutBuffer(buf_, chunk_);
    len_ = 0;
  }

 private:
  veskOutBuffer *buf_;
  int arch_ = veskEndianArch();
  char chunk_[2048];
  int len_ = 0;
};

// The SRID bit is set in every case, since the outer header is always followed by an SRID. XYZ,
// for example, is 0x80 | 0x20 = 0xA0.
unsigned geometryFlags(int model) {
  switch (model) {
    case VESK_XYZ: return 0xA0;
    case VESK_XYM: return 0x60;
    case VESK_XYZM: return 0xE0;
    default: return 0x20;
  }
}

void writeRun(HexOut &out, const double *coords, int points, int srcModel, int model) {
  out.check();
  // A negative count is written as 0, in agreement with the loop, which then writes no vertices.
  out.u32(static_cast<std::uint32_t>(points > 0 ? points : 0));
  for (int i = 0; i < points; i++) {
    out.check();
    out.vertex(readVertex(coords, i, srcModel), model);
  }
}

void encodeEwkb(veskOutBuffer *buf, const veskGeomColl *geom) {
  const ElementCounts counts = countElements(geom);
  const int type = elementClass(counts, geom->DeclaredType);
  // Nothing has been appended at this point, so a geometry without a class leaves the buffer as it
  // was.
  if (type == 0) return;
  const int model = geom->DimensionModel;
  const unsigned flags = geometryFlags(model);
  // Members carry no SRID of their own, so their bit must be cleared: 0xA0 becomes 0x80. With the
  // bit left set, readMulti would skip the first four bytes of each member's body.
  const unsigned memberFlags = flags & ~kFlagSrid;
  const bool multi = type >= VESK_MULTIPOINT;
  HexOut out(buf);
  out.header(static_cast<std::uint32_t>(type), flags);
  out.u32(static_cast<std::uint32_t>(geom->Srid));
  out.flush();
  // A single element follows the SRID directly, with no count and no second header. The multi flag
  // therefore guards both the count and the member headers in the loops below.
  if (multi) out.u32(static_cast<std::uint32_t>(counts.total()));
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
    out.check();
    if (multi) out.header(VESK_POINT, memberFlags);
    out.vertex(pointVertex(*p), model);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
    out.check();
    if (multi) out.header(VESK_LINESTRING, memberFlags);
    writeRun(out, l->Coords, l->Points, l->DimensionModel, model);
  }
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
    out.check();
    if (multi) out.header(VESK_POLYGON, memberFlags);
    // Has to equal the exterior plus the interiors written below, because readPolygon relies on
    // this number to find the end of the polygon.
    out.u32(static_cast<std::uint32_t>(ringCount(g)));
    writeRun(out, g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel, model);
    for (int i = 0; i < g->NumInteriors; i++) {
      const veskRing *r = &g->Interiors[i];
      writeRun(out, r->Coords, r->Points, r->DimensionModel, model);
    }
  }
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

// The caller owns the returned block and releases it with free. *size is 0 whenever null is
// returned.
extern "C" unsigned char *veskParseHexEWKB(const char *text, int *size) {
  if (size) *size = 0;
  if (!text || !size) return nullptr;
  const std::size_t len = std::strlen(text);
  // Two digits make one byte, so an odd length cannot be valid. The upper limit exists because the
  // size is reported as an int.
  if (len % 2 != 0 || len / 2 > static_cast<std::size_t>(INT_MAX)) return nullptr;
  const std::size_t n = len / 2;
  // At least one byte is requested, since malloc(0) may return null. Empty text thus gives a block
  // with size 0, which decodeEwkb refuses as too short.
  auto *bytes = static_cast<unsigned char *>(std::malloc(n > 0 ? n : 1));
  if (!bytes) return nullptr;
  for (std::size_t i = 0; i < n; i++) {
    const int hi = hexValue(text[2 * i]);
    const int lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      std::free(bytes);
      return nullptr;
    }
    // The first digit is the high half: "2F" gives 2 << 4 | 15 = 47.
    bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  *size = static_cast<int>(n);
  return bytes;
}

extern "C" veskGeomColl *veskFromEWKB(const char *text) {
  try {
    // Running out of memory must not leave a C function as an exception. The owners inside
    // decodeEwkb release the bytes and the partial collection on the way out.
    return decodeEwkb(text);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

extern "C" int veskEwkbGetPoint(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size, int endian,
                                int endian_arch, int dims) {
  // offset points at the coordinates themselves, past any byte-order mark and type word; the
  // caller supplies what those would have said through endian and dims.
  return readAt(geom, blob, offset, blob_size, endian, endian_arch, dims, readPoint);
}

extern "C" int veskEwkbGetLinestring(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size,
                                     int endian, int endian_arch, int dims) {
  return readAt(geom, blob, offset, blob_size, endian, endian_arch, dims, readLine);
}

extern "C" int veskEwkbGetPolygon(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size, int endian,
                                  int endian_arch, int dims) {
  return readAt(geom, blob, offset, blob_size, endian, endian_arch, dims, readPolygon);
}

// dims is not needed here: every member states its own layout.
extern "C" int veskEwkbGetMultiGeometry(veskGeomColl *geom, const unsigned char *blob, int offset, int blob_size,
                                        int endian, int endian_arch, int dims) {
  // dims still has to be a valid model, because readAt checks it before the lambda ignores it.
  // Nesting is counted from 0 here.
  return readAt(geom, blob, offset, blob_size, endian, endian_arch, dims,
                [](veskGeomColl *g, ByteCursor &c, int) { return readMulti(g, c, 0); });
}

extern "C" void veskToEWKB(veskOutBuffer *buf, const veskGeomColl *geom) {
  if (!buf || !geom) return;
  try {
    encodeEwkb(buf, geom);
  } catch (const std::bad_alloc &) {
    // Part of the text may already be in the buffer, so the failure is recorded there for the
    // caller to see.
    buf->Failed = 1;
  }
}
