// Well-known binary: reader (both byte orders, ISO and top-bit Z codes, bodies decoded by the
// body decoders shared with the internal BLOB) and writer.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "quorvex/encodings/blob_body.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

constexpr std::uint32_t kTopBitZ = 0x80000000u;

// The class (1 to 7) of a geometry's own type code, and the model it names; 0 for a code
// the reader does not decode at the top (the compressed codes are accepted only as members).
int topLevelClass(std::uint32_t code, int *model) {
  *model = VESK_XY;
  if (code >= kTopBitZ + 1 && code <= kTopBitZ + 7) {
    *model = VESK_XYZ;
    return static_cast<int>(code - kTopBitZ);
  }
  if (code < 1 || code >= 4000 || code % 1000 < 1 || code % 1000 > 7) return 0;
  *model = static_cast<int>(code / 1000);
  return static_cast<int>(code % 1000);
}

veskGeomColl *decodeWkb(const unsigned char *blob, unsigned int size) {
  if (!blob || size <= 4) return nullptr;
  const int little = blob[0] == 0x01 ? 1 : 0;
  const std::uint32_t code = veskImportU32(blob + 1, little, veskEndianArch());
  int model;
  const int base = topLevelClass(code, &model);
  veskGeomColl *geom = allocGeomCollIn(model);
  if (!geom) return nullptr;
  geom->Srid = 0;
  veskBodyCursor cursor;
  veskBeginBodyDecode(&cursor, blob, size, 5, little);
  if (base != 0) {
    const int rc = veskDecodeGeometryBody(geom, &cursor, static_cast<int>(code), VESK_MEMBERS_WKB);
    // A body cut short or holding a member that is not decoded is refused whole.
    if (rc != VESK_BODY_DONE) {
      veskFreeGeomColl(geom);
      return nullptr;
    }
    geom->DeclaredType = base;
  }
  veskMbrGeometry(geom);
  return geom;
}

// ---- writer ----

void encodeWkb(veskGeomColl *geom, unsigned char **result, int *size) {
  veskMbrGeometry(geom);
  const ElementCounts counts = countElements(geom);
  const int base = elementClass(counts, geom->DeclaredType);
  if (base == 0) return;
  const int model = geom->DimensionModel;
  const int suffix = classSuffix(model);
  const bool multi = base >= VESK_MULTIPOINT;

  std::uint64_t bytes = 5 + elementBodiesBytes(geom, model);
  if (multi) bytes += 4 + 5 * static_cast<std::uint64_t>(counts.total());
  if (bytes > static_cast<std::uint64_t>(INT_MAX)) return;

  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(bytes)));
  if (!out) return;
  ByteWriter w;
  w.p = out;
  w.arch = veskEndianArch();
  w.byte(0x01);
  w.i32(base + suffix);
  if (multi) w.i32(counts.total());
  writeElements(w, geom, model, [&](int kind) {
    if (multi) {
      w.byte(0x01);
      w.i32(kind + suffix);
    }
  });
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
