// JPEG tiles: one blob, which the JPEG decoder reduces itself to 1:2, 1:4 or 1:8.
#include <cstddef>

#include "halvane/codecs/codec_internal.h"
#include "halvane/coverage/store/tile_decoders.h"

namespace hv2cov {

bool decode_jpeg_tile(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  unsigned int w = 0, ht = 0;
  unsigned char pt = 0;
  unsigned char *px = nullptr;
  int px_size = 0;
  // The pixel limit is the tile's full size, even when the factor asks for a reduced image.
  if (hv2_decode_jpeg_scaled_limited(in.factor, h.pixels, static_cast<int>(h.pixels_stored), &w, &ht, &pt, &px,
                                     &px_size, static_cast<uint64_t>(h.width) * h.height) != 0)
    return false;
  out->pixels.reset(px);
  out->pixels_size = static_cast<uint64_t>(px_size);
  // Tiles of any other pixel type must come back as grey; decode() then maps 2- and 4-bit levels
  // to values.
  const unsigned char want = h.pixel_type == HV2_PIXEL_RGB ? HV2_PIXEL_RGB : HV2_PIXEL_GRAYSCALE;
  // out holds sizes rounded up: width 257 at factor 4 must give 65.
  return w == out->width && ht == out->height && pt == want;
}

}  // namespace hv2cov
