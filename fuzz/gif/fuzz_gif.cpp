// libFuzzer target: GIF decoding of hostile bytes, then encoding of whatever decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "halvane/codecs/codec_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  hv2_raster *r = hv2_decode_gif_limited(data, static_cast<int>(size), 1u << 22);
  if (r != nullptr) {
    unsigned char *out = nullptr;
    int out_size = 0;
    if (hv2_convert_raster_to_rgba(r, &out, &out_size) == 0) hv2_free(out);
    if (hv2_encode_raster_gif(r, &out, &out_size) == 0) hv2_free(out);
    hv2_destroy_raster(r);
  }
  return 0;
}
