// libFuzzer target: palette, statistics and pixel blobs through their checks and readers, and
// whatever reads back written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <vector>
#include <zlib.h>

#include "halvane/coverage/coverage.h"

namespace {

void exercise(const uint8_t *data, size_t size) {
  const int n = static_cast<int>(size);
  unsigned char *out = nullptr;
  int out_size = 0;
  hv2_is_palette_blob(data, n);
  for (unsigned char s = HV2_SAMPLE_1_BIT; s <= HV2_SAMPLE_DOUBLE; s++) {
    hv2_check_palette_blob(data, n, s);
    hv2_check_statistics_blob(data, n, s, size > 4 ? data[4] : 1);
    hv2_check_pixel_blob(data, n, s, size > 5 ? data[5] : 1);
  }
  if (hv2_palette *p = hv2_palette_from_blob(data, n)) {
    if (hv2_palette_to_blob(p, &out, &out_size) == 0) std::free(out);
    hv2_destroy_palette(p);
  }
  if (hv2_raster_statistics *s = hv2_statistics_from_blob(data, n)) {
    if (hv2_statistics_to_blob(s, &out, &out_size) == 0) std::free(out);
    hv2_raster_statistics *acc = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1);
    hv2_merge_raster_statistics(s, acc);
    hv2_merge_raster_statistics(s, acc);
    double mn, mx, mean, var, sd;
    hv2_get_band_statistics(acc, 0, &mn, &mx, &mean, &var, &sd);
    hv2_destroy_raster_statistics(acc);
    hv2_destroy_raster_statistics(s);
  }
  if (hv2_pixel *p = hv2_pixel_from_blob(data, n)) {
    if (hv2_pixel_to_blob(p, &out, &out_size) == 0) std::free(out);
    hv2_destroy_pixel(p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  exercise(data, size);
  // Mutations rarely keep the closing CRC-32 right: the same bytes again with it rewritten
  // (little-endian, over everything before it) reach the readers behind the checks.
  if (size >= 12) {
    std::vector<uint8_t> fixed(data, data + size);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, fixed.data(), static_cast<uInt>(size - 5)));
    for (int i = 0; i < 4; i++) fixed[size - 5 + i] = static_cast<uint8_t>(crc >> (8 * i));
    exercise(fixed.data(), size);
  }
  return 0;
}
