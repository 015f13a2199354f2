// The encoders' growable output buffer.
#include <cstdlib>
#include <cstring>

#include "halvane/raster/codec_private.h"

// Appends by doubling the capacity from 4096, so 5000 bytes into an empty buffer allocate 8192. An
// oversized total or a failed realloc sets `failed`, after which each further append returns -1
// without touching the data.
extern "C" int hv2_codec_output_append(hv2_codec_output *out, const void *bytes, size_t count) {
  if (out->failed) return -1;
  if (count > static_cast<size_t>(0x7FFFFFFF) - out->size) {
    out->failed = 1;  // results are handed out with signed 32-bit sizes
    return -1;
  }
  if (out->size + count > out->capacity) {
    size_t capacity = out->capacity ? out->capacity : 4096;
    while (capacity < out->size + count) capacity *= 2;
    // Held apart from out->data because a failed realloc leaves the old block allocated and still
    // owned by `out`.
    auto *grown = static_cast<unsigned char *>(std::realloc(out->data, capacity));
    if (grown == nullptr) {
      out->failed = 1;
      return -1;
    }
    out->data = grown;
    out->capacity = capacity;
  }
  if (count > 0) std::memcpy(out->data + out->size, bytes, count);
  out->size += count;
  return 0;
}
