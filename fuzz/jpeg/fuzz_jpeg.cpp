// libFuzzer target: JPEG decoding (full and scaled) of hostile bytes. A fatal library error
// must come back as a failure, never end the process.
#include <cstddef>
#include <cstdint>

#include "halvane/codecs/codec_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  static const int scales[4] = {1, 2, 4, 8};
  const int scale = scales[data[0] & 3];
  unsigned int w = 0, h = 0;
  unsigned char pixel_type = 0, *pixels = nullptr;
  int pixels_size = 0;
  if (hv2_decode_jpeg_scaled_limited(scale, data + 1, static_cast<int>(size - 1), &w, &h, &pixel_type, &pixels,
                                     &pixels_size, 1u << 22) == 0)
    hv2_free(pixels);
  hv2_raster *r = hv2_decode_jpeg_limited(data + 1, static_cast<int>(size - 1), 1u << 22);
  if (r != nullptr) {
    unsigned char *out = nullptr;
    int out_size = 0;
    if (hv2_encode_raster_jpeg(r, &out, &out_size, 50) == 0) hv2_free(out);
    hv2_destroy_raster(r);
  }
  return 0;
}
