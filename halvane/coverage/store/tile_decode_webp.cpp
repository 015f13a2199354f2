// WebP tiles (lossy and lossless): one blob, which the WebP decoder reduces itself; its alpha
// comes back as the decoder's mask.
#include <cstddef>

#include "halvane/codecs/codec_internal.h"
#include "halvane/coverage/store/tile_decoders.h"

namespace hv2cov {

bool decode_webp_tile(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  unsigned int w = 0, ht = 0;
  unsigned char *px = nullptr, *mk = nullptr;
  int px_size = 0, mk_size = 0;
  if (hv2_decode_webp_scaled_limited(in.factor, h.pixels, static_cast<int>(h.pixels_stored), &w, &ht, h.pixel_type, &px,
                                     &px_size, &mk, &mk_size, static_cast<uint64_t>(h.width) * h.height) != 0)
    return false;
  out->pixels.reset(px);
  out->mask.reset(mk);
  out->pixels_size = static_cast<uint64_t>(px_size);
  out->mask_size = static_cast<uint64_t>(mk_size);
  const auto f = static_cast<unsigned>(in.factor);
  if (w != h.width / f || ht != h.height / f) return false;
  out->width = w;
  out->height = ht;
  return true;
}

}  // namespace hv2cov
