// Whole-file reading and writing for the section readers and writers.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "halvane/raster/raster_internal.h"

extern "C" {

// Moves whole files between disk and memory in binary mode, with sizes held in an int. Loading
// clears both outputs first, so every failure after that leaves a null buffer and size 0; on
// success the caller owns the malloc'd buffer.
int hv2_load_file(const char *path, unsigned char **buffer, int *size) {
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  if (path == nullptr || buffer == nullptr || size == nullptr) return -1;
  FILE *in = std::fopen(path, "rb");
  if (in == nullptr) return -1;
  long length = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
  if (length < 0 || length > INT_MAX || std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    return -1;
  }
  // An empty file still allocates one byte, so success gives a non-null buffer with size 0.
  auto *data = static_cast<unsigned char *>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (data == nullptr) {
    std::fclose(in);
    return -1;
  }
  const size_t got = std::fread(data, 1, static_cast<size_t>(length), in);
  std::fclose(in);
  if (got != static_cast<size_t>(length)) {
    std::free(data);
    return -1;
  }
  *buffer = data;
  *size = static_cast<int>(length);
  return 0;
}

int hv2_save_file(const char *path, const unsigned char *buffer, int size) {
  if (path == nullptr || buffer == nullptr || size <= 0) return -1;
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr) return -1;
  const size_t wrote = std::fwrite(buffer, 1, static_cast<size_t>(size), out);
  // Buffered bytes may reach the disk only at close, so a failed fclose counts as a failed save
  // even when fwrite reported the full size.
  const int closed = std::fclose(out);
  return wrote == static_cast<size_t>(size) && closed == 0 ? 0 : -1;
}

}  // extern "C"
