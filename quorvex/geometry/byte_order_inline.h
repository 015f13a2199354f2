// Inline forms of the byte-order helpers for the encoders and decoders of this library, so
// that the per-coordinate work compiles to a plain load or store. The exported veskImport*
// and veskExport* functions are built on the same templates. C++ only.
#ifndef QUORVEX_GEOMETRY_BYTE_ORDER_INLINE_H
#define QUORVEX_GEOMETRY_BYTE_ORDER_INLINE_H

#include <cstddef>
#include <cstring>

namespace quorvex {

// The bytes keep their order when data and machine agree, and are reversed otherwise.
inline bool sameByteOrder(int little_endian, int little_endian_arch) {
  return (little_endian != 0) == (little_endian_arch != 0);
}

template <typename T>
inline T importValue(const unsigned char *p, int little_endian, int little_endian_arch) {
  unsigned char bytes[sizeof(T)];
  if (sameByteOrder(little_endian, little_endian_arch)) {
    std::memcpy(bytes, p, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); i++) bytes[i] = p[sizeof(T) - 1 - i];
  }
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T>
inline void exportValue(unsigned char *p, T value, int little_endian, int little_endian_arch) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (sameByteOrder(little_endian, little_endian_arch)) {
    std::memcpy(p, bytes, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); i++) p[i] = bytes[sizeof(T) - 1 - i];
  }
}

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 widths expected");
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8, "integer widths expected");

}  // namespace quorvex

#endif
