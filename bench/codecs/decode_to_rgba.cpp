// Whole-process side of the codec benchmark: reads one image file, decodes it to RGBA the way
// the WMS client does and writes the pixels to the output file (/dev/null in the benchmark).
//   decode_to_rgba FILE OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codecs.h"

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  unsigned char *data = nullptr;
  int size = 0;
  if (hv2_load_file(argv[1], &data, &size) != 0) return 1;
  const char *dot = std::strrchr(argv[1], '.');
  unsigned int width = 0, height = 0;
  unsigned char *rgba = nullptr;
  int rgba_size = 0;
  int rc = -1;
  if (dot && std::strcmp(dot, ".png") == 0) {
    rc = hv2_decode_png_rgba(data, size, &width, &height, &rgba, &rgba_size);
  } else if (dot && std::strcmp(dot, ".webp") == 0) {
    rc = hv2_decode_webp_rgba(data, size, &width, &height, &rgba, &rgba_size);
  } else {
    rc = hv2_decode_jpeg_rgba(data, size, &width, &height, &rgba, &rgba_size);
  }
  hv2_free(data);
  if (rc != 0) return 1;
  FILE *out = std::fopen(argv[2], "wb");
  const bool written = out &&
                       std::fwrite(rgba, 1, static_cast<size_t>(rgba_size), out) == static_cast<size_t>(rgba_size);
  if (out) std::fclose(out);
  hv2_free(rgba);
  return written ? 0 : 1;
}
