// Copies of texts in memory of their own (malloc'ed), for the records and out-parameters that a
// caller releases with free. Halvane's own, so that it needs nothing of Quorvex beyond Quorvex's
// installed headers.
#ifndef HALVANE_RASTER_TEXT_COPY_H
#define HALVANE_RASTER_TEXT_COPY_H

#include <cstdlib>
#include <cstring>

namespace halvane {

// A copy of a NUL-terminated text; NULL for NULL or when the memory cannot be had.
inline char *copyText(const char *text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace halvane

#endif
