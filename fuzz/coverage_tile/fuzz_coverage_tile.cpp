// libFuzzer target: tile blob pairs. Input: one byte picking the scale, the odd blob's length
// (4 bytes, little-endian), the odd blob, then the even blob (none when nothing is left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "halvane/coverage/coverage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  const int scale = HV2_SCALE_1_1 + data[0] % 4;
  uint32_t odd_size;
  std::memcpy(&odd_size, data + 1, 4);
  if (odd_size > size - 5) return 0;
  const uint8_t *odd = data + 5;
  const uint8_t *even = odd + odd_size;
  const size_t even_size = size - 5 - odd_size;
  // Headers that promise huge tiles are left to the size checks, not to the fuzzer's memory.
  if (odd_size >= 11) {
    const uint64_t le = static_cast<uint64_t>(odd[7] | odd[8] << 8) * (odd[9] | odd[10] << 8);
    const uint64_t be = static_cast<uint64_t>(odd[7] << 8 | odd[8]) * (odd[9] << 8 | odd[10]);
    if ((odd_size > 2 && odd[2] == 0 ? be : le) > (1u << 22)) return 0;
  }
  unsigned short w = 0, h = 0;
  unsigned char s = 0, p = 0, b = 0, c = 0;
  uint32_t crc = 0;
  if (hv2_check_odd_tile_blob(odd, static_cast<int>(odd_size), &w, &h, &s, &p, &b, &c, &crc) == 1 && even_size)
    hv2_check_even_tile_blob(even, static_cast<int>(even_size), w, h, s, p, b, c, crc);
  hv2_check_tile_for_coverage(data[0] & 1, w, h, odd, static_cast<int>(odd_size), even_size ? even : nullptr,
                              static_cast<int>(even_size), HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_NONE);
  hv2_palette *palette = hv2_create_palette(256);
  hv2_raster *r = hv2_raster_decode(scale, odd, static_cast<int>(odd_size), even_size ? even : nullptr,
                                    static_cast<int>(even_size), palette);
  if (r != nullptr) {
    hv2_raster_statistics *stats = hv2_compute_raster_statistics(r, nullptr);
    hv2_destroy_raster_statistics(stats);
    unsigned char *o = nullptr, *e = nullptr;
    int os = 0, es = 0;
    unsigned char comp = c;
    if (hv2_raster_encode(r, comp, &o, &os, &e, &es, 80, data[0] >> 7) == 0) {
      std::free(o);
      std::free(e);
    }
    hv2_destroy_raster(r);
  }
  return 0;
}
