// Whole-process side of the codec benchmark: reads one image file, decodes it the way the WMS
// client does and writes the pixels to the output file (/dev/null in the timed runs), in the
// format the peer tool writes:
//   decode_to_rgba FILE ppm OUTPUT   JPEG to RGB, as a binary PPM (djpeg -ppm)
//   decode_to_rgba FILE pam OUTPUT   PNG, JPEG or WebP to RGBA, as a PAM (dwebp -pam)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halvane/codecs/codecs.h"

namespace {

bool write_image(const char *path, const std::string &header, const unsigned char *pixels, size_t size) {
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
            std::fwrite(pixels, 1, size, out) == size;
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const bool ppm = std::strcmp(argv[2], "ppm") == 0;
  if (!ppm && std::strcmp(argv[2], "pam") != 0) return 2;
  unsigned char *data = nullptr;
  int size = 0;
  if (hv2_load_file(argv[1], &data, &size) != 0) return 1;
  const char *dot = std::strrchr(argv[1], '.');
  bool written = false;
  if (ppm) {
    // The decoder's own RGB raster, written as it stands.
    hv2_raster *raster = hv2_decode_jpeg(data, size);
    hv2_free(data);
    unsigned int width = 0, height = 0;
    unsigned char sample = 0, pixel = 0, bands = 0;
    int pixels_size = 0;
    const unsigned char *pixels = raster ? hv2_get_raster_pixels(raster, &pixels_size) : nullptr;
    if (pixels != nullptr && hv2_get_raster_size(raster, &width, &height) == 0 &&
        hv2_get_raster_type(raster, &sample, &pixel, &bands) == 0 && pixel == HV2_PIXEL_RGB && bands == 3 &&
        static_cast<size_t>(pixels_size) == static_cast<size_t>(width) * height * 3)
      written = write_image(argv[3], "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n", pixels,
                            static_cast<size_t>(pixels_size));
    hv2_destroy_raster(raster);
    return written ? 0 : 1;
  }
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
  written = write_image(argv[3],
                        "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                            "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                        rgba, static_cast<size_t>(rgba_size));
  hv2_free(rgba);
  return written ? 0 : 1;
}
