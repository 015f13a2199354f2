// The layout of the internal geometry BLOB: vertex sizes, shared by its writers and its
// readers, and the one reader of its header. C++ only; not part of the public interface.
#ifndef QUORVEX_ENCODINGS_BLOB_LAYOUT_HPP
#define QUORVEX_ENCODINGS_BLOB_LAYOUT_HPP

#include <cstddef>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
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

// The 43-byte header: start mark, byte order, SRID, MinX, MinY, MaxX, MaxY, MBR end mark,
// class code; the body follows and the end mark closes the BLOB.
inline constexpr size_t kByteOrderAt = 1;
inline constexpr size_t kSridAt = 2;
inline constexpr size_t kMbrAt = 6;
inline constexpr size_t kMbrEndAt = 38;
inline constexpr size_t kClassAt = 39;
inline constexpr size_t kHeaderSize = 43;
// A header, at least one body byte and the end mark.
inline constexpr size_t kSmallestBlob = kHeaderSize + 2;

struct Header {
  bool littleEndian = true;
  int srid = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  int geometryClass = 0;  // as stored: VESK_POINT .. VESK_GEOMETRYCOLLECTION plus the dimension and compression offsets
};

// Reads the header of a BLOB of size bytes: true when it has the BLOB's frame (size, the three
// marks and a known byte order), with the fields in *out; the body is not looked at.
inline bool readHeader(const unsigned char *b, size_t size, Header *out) {
  if (b == nullptr || size < kSmallestBlob) return false;
  if (b[0] != VESK_BLOB_START || b[kMbrEndAt] != VESK_BLOB_MBR_END || b[size - 1] != VESK_BLOB_END) return false;
  if (b[kByteOrderAt] != 0x00 && b[kByteOrderAt] != 0x01) return false;
  const int little = b[kByteOrderAt] == 0x01 ? 1 : 0;
  const int arch = veskEndianArch();
  out->littleEndian = little != 0;
  out->srid = veskImport32(b + kSridAt, little, arch);
  out->minX = veskImport64(b + kMbrAt, little, arch);
  out->minY = veskImport64(b + kMbrAt + 8, little, arch);
  out->maxX = veskImport64(b + kMbrAt + 16, little, arch);
  out->maxY = veskImport64(b + kMbrAt + 24, little, arch);
  out->geometryClass = veskImport32(b + kClassAt, little, arch);
  return true;
}

}  // namespace quorvex::blob

#endif
