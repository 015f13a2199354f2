// Vertex sizes of the internal geometry BLOB, shared by its writers and its readers.
// C++ only; not part of the public interface.
#ifndef QUORVEX_ENCODINGS_BLOB_LAYOUT_HPP
#define QUORVEX_ENCODINGS_BLOB_LAYOUT_HPP

#include "quorvex/geometry/vertex.h"

namespace quorvex::blob {

inline long long fullVertexSize(int model) { return 8LL * doublesPerVertex(model); }

// Compressed vertices store X, Y (and Z) as float differences; M stays a double.
inline long long compressedVertexSize(int model) {
  switch (model) {
    case VESK_XYZ: return 12;
    case VESK_XYM: return 16;
    case VESK_XYZM: return 20;
    default: return 8;
  }
}

// Bytes taken by the vertices of a line of n vertices (n >= 0); a compressed line keeps its
// first and last vertex full.
inline long long runBytes(long long n, int model, bool compressed) {
  long long v = fullVertexSize(model);
  if (!compressed || n < 2) return n * v;
  return 2 * v + (n - 2) * compressedVertexSize(model);
}

}  // namespace quorvex::blob

#endif
