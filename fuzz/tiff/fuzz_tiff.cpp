// Hostile bytes through the in-memory TIFF decoders and the world-file reader. The first
// byte picks the entry point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"

namespace {
void quiet(void *, const char *) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Each refused input is one reason line through the message handler: dropped here, so that
  // a run does not flood standard error.
  hv2_set_message_handler(quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const unsigned char *body = data + 1;
  const int n = static_cast<int>(size - 1);
  switch (data[0] % 3) {
    case 0: {
      hv2_raster *r = hv2_decode_tiff(body, n);
      hv2_destroy_raster(r);
      break;
    }
    case 1: {
      unsigned int w = 0, h = 0;
      unsigned char *pixels = nullptr;
      int count = 0;
      if (hv2_decode_fax4_tile(body, n, &w, &h, &pixels, &count) == 0) std::free(pixels);
      break;
    }
    default: {
      FILE *f = fmemopen(const_cast<unsigned char *>(body), static_cast<size_t>(n), "r");
      if (!f) break;
      double x, y, hr, vr;
      hv2_parse_worldfile(f, &x, &y, &hr, &vr);
      std::fclose(f);
      break;
    }
  }
  return 0;
}
