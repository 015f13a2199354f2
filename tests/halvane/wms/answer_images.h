// Image answers of a chosen size for the fetcher's tests and its memory benchmark: a PNG of
// noise (its answer about as large as its pixels' RGB) and a PNG whose data is stored, not
// compressed (as large as its RGBA pixels, a thousand times smaller once gzip-encoded).
#ifndef TESTS_HALVANE_WMS_ANSWER_IMAGES_H
#define TESTS_HALVANE_WMS_ANSWER_IMAGES_H

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"

namespace wmstest {

// A PNG of noise (it hardly compresses), side x side pixels, RGB.
inline std::string NoisePng(int side, uint32_t seed) {
  std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
  uint32_t x = seed;
  for (unsigned char &b : rgb) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(side, side, rgb.data(), &png, &size) != 0 || png == nullptr) return "";
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return out;
}

inline void PutBigEndian32(std::string *out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>((v >> s) & 0xFF));
}

inline void PngChunk(std::string *out, const char *type, const std::string &data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out->append(body);
  PutBigEndian32(out, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

// An RGBA PNG of one colour, side x side, its data stored (not compressed): the body is as large
// as the pixels (2048 x 2048: 16.8 MB), and gzip makes it a thousand times smaller on the wire.
inline std::string StoredPng(int side) {
  std::string raw;
  std::string row(1 + static_cast<size_t>(side) * 4, '\0');
  for (size_t x = 0; x < static_cast<size_t>(side); ++x) {
    row[1 + x * 4 + 2] = '\xff';  // blue
    row[1 + x * 4 + 3] = '\xff';  // opaque
  }
  raw.reserve(row.size() * static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) raw += row;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
                static_cast<uLong>(raw.size()), 0) != Z_OK)
    return "";
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBigEndian32(&ihdr, static_cast<uint32_t>(side));
  PutBigEndian32(&ihdr, static_cast<uint32_t>(side));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  PngChunk(&png, "IHDR", ihdr);
  PngChunk(&png, "IDAT", packed);
  PngChunk(&png, "IEND", "");
  return png;
}

}  // namespace wmstest

#endif
