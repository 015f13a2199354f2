// Copies of texts in memory of their own (malloc'ed unless an allocator is given), for the
// records and slots that a caller releases with free. Needs nothing but the C library, so
// every folder of Quorvex, and Halvane above it, may include it.
#ifndef QUORVEX_RUNTIME_TEXT_COPY_H
#define QUORVEX_RUNTIME_TEXT_COPY_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace quorvex {

using TextAllocator = void *(*)(std::size_t);

// The first length bytes of text, NUL-terminated; NULL when the memory cannot be had.
// text may be NULL when length is 0.
inline char *copyText(const char *text, std::size_t length, TextAllocator allocate = std::malloc) {
  auto *copy = static_cast<char *>(allocate(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// A copy of a NUL-terminated text; NULL for NULL or when the memory cannot be had.
inline char *copyText(const char *text, TextAllocator allocate = std::malloc) {
  if (text == nullptr) return nullptr;
  return copyText(text, std::strlen(text), allocate);
}

}  // namespace quorvex

#endif
