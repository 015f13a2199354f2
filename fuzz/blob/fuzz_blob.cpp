// Fuzzes the internal geometry BLOB readers; whatever they accept is walked, re-encoded in
// both forms, decoded again and written as WKT, so that a malformed geometry that the reader
// lets through cannot hide behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvex/encodings/encodings.h"

namespace {

void writeText(const veskGeomColl *g) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskOutWkt(&b, g);
  veskOutWktStrict(&b, g, 7);
  veskToEWKT(&b, g);
  veskOutBufferReset(&b);
}

void reencode(veskGeomColl *g, bool compressed) {
  unsigned char *blob = nullptr;
  int size = 0;
  if (compressed)
    veskToCompressedBlobWkb(g, &blob, &size);
  else
    veskToQuorvexBlobWkb(g, &blob, &size);
  if (blob == nullptr) return;
  veskGeomColl *again = veskFromQuorvexBlobWkb(blob, static_cast<unsigned>(size));
  // A BLOB we wrote ourselves must always be accepted.
  if (again == nullptr) std::abort();
  veskFreeGeomColl(again);
  std::free(blob);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  veskGeomColl *g = veskFromQuorvexBlobWkb(data, static_cast<unsigned>(size));
  if (g != nullptr) {
    double lo, hi;
    veskZRangeGeometry(g, &lo, &hi);
    veskMRangeGeometry(g, &lo, &hi);
    (void)veskGeometryType(g);
    writeText(g);
    reencode(g, false);
    reencode(g, true);
    veskFreeGeomColl(g);
  }
  veskGeomColl *mbr = veskFromQuorvexBlobMbr(data, static_cast<unsigned>(size));
  veskFreeGeomColl(mbr);
  return 0;
}
