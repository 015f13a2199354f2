/*
 * What the map-image builders, the canvas painters and the contrast stretch share. Not part of
 * the public interface.
 */
#ifndef HALVANE_COVERAGE_MAP_IMAGE_INTERNAL_H
#define HALVANE_COVERAGE_MAP_IMAGE_INTERNAL_H

#include <cstdint>
#include <cstdlib>

#include "halvane/coverage/map_image.h"
#include "halvane/raster/raster_internal.h"

namespace hv2map {

// A buffer taken over from the caller (or allocated here), released once on every path.
class Owned {
 public:
  explicit Owned(void *p = nullptr) : p_(static_cast<unsigned char *>(p)) {}
  ~Owned() { std::free(p_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  unsigned char *get() const { return p_; }
  // Hands the buffer out; it is no longer released here.
  unsigned char *release() {
    unsigned char *p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(void *p = nullptr) {
    std::free(p_);
    p_ = static_cast<unsigned char *>(p);
  }

 private:
  unsigned char *p_;
};

inline bool valid_size(unsigned int width, unsigned int height) {
  return width >= 1 && width <= 65535 && height >= 1 && height <= 65535;
}

inline uint64_t pixel_count(unsigned int width, unsigned int height) { return static_cast<uint64_t>(width) * height; }

// The colour of a palette index, black at or beyond the palette's count.
inline const unsigned char *palette_color(const hv2_palette *palette, unsigned char index) {
  static const unsigned char black[3] = {0, 0, 0};
  return index < palette->num_entries ? palette->entries + 3 * static_cast<size_t>(index) : black;
}

// The 8-bit value of one band of a pixel: the first byte of its slot.
inline unsigned char band_uint8(const hv2_pixel *pixel, unsigned int band) {
  return reinterpret_cast<const unsigned char *>(&pixel->samples[band])[0];
}

// 1 when every band of the no-data pixel equals the source byte of that band; the caller has
// checked that the source pixel holds that many bytes.
inline int pixel_matches_uint8(const hv2_pixel *no_data, const unsigned char *pixel) {
  if (no_data == nullptr) return 0;
  for (unsigned int b = 0; b < no_data->num_bands; b++)
    if (pixel[b] != band_uint8(no_data, b)) return 0;
  return 1;
}

}  // namespace hv2map

#endif
