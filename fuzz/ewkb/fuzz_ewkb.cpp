// Fuzzes the hexadecimal EWKB reader: the input bytes are read as text, and also as the
// binary EWKB that their hexadecimal text encodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../wkb/exchange_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 19)) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  exchange_fuzz::exercise(veskFromEWKB(text.c_str()));
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; i++) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  exchange_fuzz::exercise(veskFromEWKB(hex.c_str()));
  return 0;
}
