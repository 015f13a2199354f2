// Internal: one UTF-8 sequence checked as the standard defines it.
#ifndef QUORVEX_RUNTIME_UTF8_HPP
#define QUORVEX_RUNTIME_UTF8_HPP

#include <cstddef>

namespace quorvex {

// The length (2 to 4) of the multi-byte UTF-8 sequence at p, of which `available` bytes may be
// read, or 0 when the bytes there start none: a lead byte outside C2..F4, a missing or wrong
// continuation byte, an overlong form, a surrogate or a code point past U+10FFFF. For a
// NUL-terminated text any large `available` is safe: a NUL is no continuation byte.
inline size_t utf8SequenceLength(const unsigned char *p, size_t available) {
  const unsigned char c = p[0];
  size_t len = 0;
  unsigned cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (available < len) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace quorvex

#endif
