// The internal geometry BLOB of a geometry its caller is done with (C++ only; not part of the
// public interface).
#ifndef QUORVEX_ENCODINGS_BLOB_ENCODE_INTERNAL_HPP
#define QUORVEX_ENCODINGS_BLOB_ENCODE_INTERNAL_HPP

#include <cstdlib>
#include <memory>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"

namespace quorvex::blob {

// Bytes from malloc, freed with std::free.
struct MallocFree {
  void operator()(unsigned char *p) const { std::free(p); }
};

// An encoded BLOB: its bytes, null when none was made, and their size (0 then).
struct EncodedBlob {
  std::unique_ptr<unsigned char, MallocFree> bytes;
  int size = 0;
};

// geom (freed here; null for none) as an internal BLOB, without bytes when there is no
// geometry or it cannot be encoded.
inline EncodedBlob encodeAndFree(veskGeomColl *geom) {
  EncodedBlob out;
  if (geom == nullptr) return out;
  unsigned char *bytes = nullptr;
  veskToQuorvexBlobWkb(geom, &bytes, &out.size);
  veskFreeGeomColl(geom);
  out.bytes.reset(bytes);
  if (bytes == nullptr) out.size = 0;
  return out;
}

}  // namespace quorvex::blob

#endif
