// FGF, the little-endian geometry records of FDO data sources: reader and writer.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// Record readers. With geom NULL they only check and measure a record; the reader runs
// them once so to learn the model the whole geometry is stored in, then again to build it.
class FgfReader {
 public:
  // FGF has no byte order mark, so the cursor is fixed to little-endian. The bytes are not copied
  // and must outlive the reader.
  FgfReader(const unsigned char *data, unsigned int size) {
    c_.data = data;
    c_.size = size;
    c_.little = 1;
    c_.arch = veskEndianArch();
  }

  // Reads the whole input; on success lastModel is the model of the last element read.
  bool run(veskGeomColl *geom) {
    geom_ = geom;
    // Rewinding lets the same reader make both passes over the input.
    c_.pos = 0;
    if (!c_.has(4)) return false;
    // The type is only peeked at, because header() reads it again as part of the element's record.
    const std::uint32_t type = peekType();
    switch (type) {
      case VESK_POINT: return point();
      case VESK_LINESTRING: return line();
      case VESK_POLYGON: return polygon();
      case VESK_MULTIPOINT:
      case VESK_MULTILINESTRING:
      case VESK_MULTIPOLYGON:
      case VESK_GEOMETRYCOLLECTION: return collection(type);
      default: return false;
    }
  }

  int lastModel = VESK_XY;

 private:
  // Does not test the size; callers make sure that 4 bytes remain.
  std::uint32_t peekType() const { return veskImportU32(c_.data + c_.pos, 1, c_.arch); }

  // Consumes the 8 bytes of type and dimension code. The code is read unsigned, so a negative one
  // is refused as too large, and the model handed on is always 0 to 3.
  bool header(std::uint32_t expected, int &model) {
    if (!c_.has(8)) return false;
    if (c_.u32() != expected) return false;
    const std::uint32_t dims = c_.u32();
    if (dims > VESK_XYZM) return false;
    model = static_cast<int>(dims);
    lastModel = model;
    return true;
  }

  // Callers have already checked that n vertices remain. The measuring pass just steps over them;
  // the building pass reads each in the record's model and writes it in the target's, since the
  // two can differ when members have different dimensions.
  bool vertices(std::int32_t n, int model, veskRing *ring, veskLinestring *lineOut) {
    if (!geom_) {
      c_.pos += static_cast<std::size_t>(n) * vertexBytes(model);
      return true;
    }
    double *dst = ring ? ring->Coords : lineOut->Coords;
    const int dstModel = ring ? ring->DimensionModel : lineOut->DimensionModel;
    for (std::int32_t i = 0; i < n; i++) writeVertex(dst, i, dstModel, c_.vertex(model));
    return true;
  }

  bool point() {
    int model;
    if (!header(VESK_POINT, model) || !c_.has(vertexBytes(model))) return false;
    if (!geom_) {
      c_.pos += vertexBytes(model);
      return true;
    }
    appendPointIn(geom_, model, c_.vertex(model));
    return true;
  }

  bool line() {
    int model;
    if (!header(VESK_LINESTRING, model) || !c_.has(4)) return false;
    const std::int32_t n = c_.i32();
    // The lower bound also refuses negative counts before the cast to unsigned. Testing the bytes
    // before the line is added keeps a huge count from causing a huge allocation: 3 XYZ vertices
    // need 72 bytes.
    if (n < 2 || !c_.has(static_cast<std::uint64_t>(n) * vertexBytes(model))) return false;
    veskLinestring *l = geom_ ? veskAddLinestringToGeomColl(geom_, n) : nullptr;
    if (geom_ && !l) return false;
    return vertices(n, model, nullptr, l);
  }

  bool polygon() {
    int model;
    if (!header(VESK_POLYGON, model) || !c_.has(4)) return false;
    const std::int32_t rings = c_.i32();
    // Each ring has at least its 4-byte vertex count, which bounds the ring count by the input
    // before a polygon with rings - 1 interiors is created.
    if (rings < 1 || !c_.has(4 * static_cast<std::uint64_t>(rings))) return false;
    veskPolygon *g = nullptr;
    for (std::int32_t r = 0; r < rings; r++) {
      if (!c_.has(4)) return false;
      const std::int32_t n = c_.i32();
      if (n < 4 || !c_.has(static_cast<std::uint64_t>(n) * vertexBytes(model))) return false;
      veskRing *ring = nullptr;
      if (geom_) {
        if (r == 0) {
          // The polygon is created only once the exterior's vertex count is known. Later rings go
          // one slot lower: of three rings, r 1 and 2 fill interiors 0 and 1.
          g = veskAddPolygonToGeomColl(geom_, n, rings - 1);
          if (!g) return false;
          ring = g->Exterior;
        } else {
          ring = veskAddInteriorRing(g, r - 1, n);
          if (!ring) return false;
        }
      }
      vertices(n, model, ring, nullptr);
    }
    return true;
  }

  bool collection(std::uint32_t type) {
    // Steps over the type that run() peeked at; this outer record has a member count but no
    // dimension code.
    c_.pos += 4;
    if (!c_.has(4)) return false;
    const std::int32_t count = c_.i32();
    // A member takes at least its 8-byte header, so larger counts are refused before the loop.
    if (count < 1 || !c_.has(8 * static_cast<std::uint64_t>(count))) return false;
    for (std::int32_t i = 0; i < count; i++) {
      if (!c_.has(4)) return false;
      const std::uint32_t member = peekType();
      // A multi type accepts one member type, three below its own: 4 takes 1, 5 takes 2, 6 takes
      // 3. A collection passes this test with any member, but the branches below read only points,
      // lines and polygons, so nested collections fail.
      const std::uint32_t wanted = type == VESK_GEOMETRYCOLLECTION ? member : type - 3;
      if (member != wanted) return false;
      bool ok = false;
      if (member == VESK_POINT) {
        ok = point();
      } else if (member == VESK_LINESTRING) {
        ok = line();
      } else if (member == VESK_POLYGON) {
        ok = polygon();
      }
      if (!ok) return false;
    }
    return true;
  }

  ByteCursor c_;
  veskGeomColl *geom_ = nullptr;
};

veskGeomColl *decodeFgf(const unsigned char *blob, unsigned int size) {
  if (!blob || size < 4) return nullptr;
  FgfReader reader(blob, size);
  // First pass: validate, and learn the last element's model, in which every line and
  // ring of the collection is stored (points keep their own model).
  if (!reader.run(nullptr)) return nullptr;
  const int model = reader.lastModel;
  // Owns the collection until release(), so a second pass that fails or throws frees what was
  // built so far.
  std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)> geom(veskAllocGeomColl(), veskFreeGeomColl);
  geom->DimensionModel = model;
  // Taken from the first type word, which the first pass has already limited to 1 to 7.
  geom->DeclaredType = static_cast<int>(veskImportU32(blob, 1, veskEndianArch()));
  if (!reader.run(geom.get())) return nullptr;
  return geom.release();
}

// ---- writer ----

void encodeFgf(veskGeomColl *geom, unsigned char **result, int *size, int code) {
  veskMbrGeometry(geom);
  const ElementCounts counts = countElements(geom);
  const int type = elementClass(counts, geom->DeclaredType);
  if (type == 0) return;
  const bool multi = type >= VESK_MULTIPOINT;
  // every element has its 8-byte type and dimension header
  std::uint64_t bytes = (multi ? 8 : 0) + elementBodiesBytes(geom, code);
  // Two XY points as a multipoint take 8 + 2 * 16 + 2 * 8 = 56 bytes. The sum must match the
  // writes below exactly, as ByteWriter does not check for the end of the block.
  bytes += 8 * static_cast<std::uint64_t>(counts.total());
  if (bytes > static_cast<std::uint64_t>(INT_MAX)) return;
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(bytes)));
  if (!out) return;
  ByteWriter w;
  w.p = out;
  w.arch = veskEndianArch();
  if (multi) {
    w.i32(type);
    w.i32(counts.total());
  }
  // A single element gets just this header, which is then the start of the whole output.
  writeElements(w, geom, code, [&](int kind) {
    w.i32(kind);
    w.i32(code);
  });
  *result = out;
  *size = static_cast<int>(bytes);
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" veskGeomColl *veskFromFgf(const unsigned char *blob, unsigned int size) {
  // Keeps a failed allocation from leaving a C function as an exception.
  try {
    return decodeFgf(blob, size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

extern "C" void veskToFgf(veskGeomColl *geom, unsigned char **result, int *size, int coord_dims) {
  *result = nullptr;
  *size = 0;
  if (!geom) return;
  // An unknown dimension code gives no output, yet the rectangles are still recomputed, as on the
  // normal path.
  if (coord_dims < VESK_XY || coord_dims > VESK_XYZM) {
    veskMbrGeometry(geom);
    return;
  }
  encodeFgf(geom, result, size, coord_dims);
}
