// A little-endian TIFF written byte by byte, for tests that need files libtiff's writers never
// make: the header, `data` at offset 8, then one directory of the tags given (one SHORT (type 3)
// or LONG (type 4) value each, in the order given) and no next directory.
#ifndef TESTS_HALVANE_COMMON_LITTLE_TIFF_H
#define TESTS_HALVANE_COMMON_LITTLE_TIFF_H

#include <cstdint>
#include <vector>

namespace hv2test {

struct TiffTag {
  uint16_t tag, type;
  uint32_t value;
};

inline std::vector<unsigned char> little_tiff(const std::vector<TiffTag> &tags,
                                              const std::vector<unsigned char> &data) {
  std::vector<unsigned char> out = {'I', 'I', 42, 0};
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u32(static_cast<uint32_t>(8 + data.size()));
  out.insert(out.end(), data.begin(), data.end());
  u16(static_cast<uint32_t>(tags.size()));
  for (const TiffTag &t : tags) {
    u16(t.tag);
    u16(t.type);
    u32(1);
    if (t.type == 3) {
      u16(t.value);
      u16(0);
    } else {
      u32(t.value);
    }
  }
  u32(0);
  return out;
}

}  // namespace hv2test

#endif
