// libFuzzer target: WebP decoding (full and scaled, colour and grey) of hostile bytes.
#include <cstddef>
#include <cstdint>

#include "halvane/codecs/codec_internal.h"

// Decodes the bytes after the first one twice, scaled to raw pixels and then in full to a raster,
// and encodes a decoded raster again as lossless WebP. The first byte only picks options for the
// scaled call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  static const int scales[4] = {1, 2, 4, 8};
  const int scale = scales[data[0] & 3];
  // Bits 0 and 1 pick the scale and bit 2 picks grey: 6 gives scale 4 in greyscale.
  const unsigned char pixel_type = (data[0] & 4) ? HV2_PIXEL_GRAYSCALE : HV2_PIXEL_RGB;
  unsigned int w = 0, h = 0;
  unsigned char *pixels = nullptr, *mask = nullptr;
  int pixels_size = 0, mask_size = 0;
  if (hv2_decode_webp_scaled_limited(scale, data + 1, static_cast<int>(size - 1), &w, &h, pixel_type, &pixels,
                                     &pixels_size, &mask, &mask_size, 1u << 22) == 0) {
    hv2_free(pixels);
    hv2_free(mask);
  }
  hv2_raster *r = hv2_decode_webp_limited(data + 1, static_cast<int>(size - 1), 1u << 22);
  if (r != nullptr) {
    unsigned char *out = nullptr;
    int out_size = 0;
    if (hv2_encode_raster_lossless_webp(r, &out, &out_size) == 0) hv2_free(out);
    hv2_destroy_raster(r);
  }
  return 0;
}
