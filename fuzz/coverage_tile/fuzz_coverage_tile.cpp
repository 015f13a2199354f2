// libFuzzer target: tile blob pairs. Input: one byte picking the scale, the odd blob's length
// (4 bytes, little-endian), the odd blob, then the even blob (none when nothing is left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>
#include <zlib.h>

#include "halvane/coverage/coverage.h"
#include "halvane/raster/raster.h"

namespace {

void quiet(void *, const char *) {}

uint32_t get32(const uint8_t *p, bool le) {
  return le ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
            : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}
void put32(uint8_t *p, uint32_t v, bool le) {
  for (int i = 0; i < 4; i++) p[le ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Mutations rarely keep a CRC-32 right: with the mode bit set the target writes the CRCs (and
// the even blob's copy of the odd one) so that the decoder behind the checks is reached.
void fix_crcs(std::vector<uint8_t> &odd, std::vector<uint8_t> &even) {
  if (odd.size() < 41 || odd[2] > 1) return;
  const bool le = odd[2] == 1;
  const uint64_t n = get32(&odd[19], le), m = get32(&odd[27], le);
  if (40 + n + m > odd.size()) return;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, odd.data(), static_cast<uInt>(35 + n + m)));
  put32(&odd[35 + n + m], crc, le);
  if (even.size() < 33 || even[2] > 1) return;
  const bool ele = even[2] == 1;
  put32(&even[13], crc, ele);
  const uint64_t en = get32(&even[21], ele);
  if (32 + en > even.size()) return;
  put32(&even[27 + en], static_cast<uint32_t>(crc32(0, even.data(), static_cast<uInt>(27 + en))), ele);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A refused tile may say why through the message handler: dropped here, so that a run does
  // not flood standard error.
  hv2_set_message_handler(quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  const int scale = HV2_SCALE_1_1 + data[0] % 4;
  uint32_t odd_size;
  std::memcpy(&odd_size, data + 1, 4);
  if (odd_size > size - 5) return 0;
  std::vector<uint8_t> odd_copy(data + 5, data + 5 + odd_size), even_copy(data + 5 + odd_size, data + size);
  if (data[0] & 0x40) fix_crcs(odd_copy, even_copy);
  const uint8_t *odd = odd_copy.data();
  const uint8_t *even = even_copy.data();
  const size_t even_size = even_copy.size();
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
