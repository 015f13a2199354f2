// CCITT Group 4 tiles: monochrome, one blob, decoded at full size only.
#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {

bool decode_fax4_tile(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  if (in.factor != 1 || h.sample_type != HV2_SAMPLE_1_BIT) return false;
  unsigned int w = 0, ht = 0;
  unsigned char *px = nullptr;
  int px_size = 0;
  if (hv2_decode_fax4_tile(h.pixels, static_cast<int>(h.pixels_stored), &w, &ht, &px, &px_size) != 0) return false;
  out->pixels.reset(px);
  out->pixels_size = static_cast<uint64_t>(px_size);
  if (w != h.width || ht != h.height) return false;
  out->sample_type = HV2_SAMPLE_1_BIT;
  out->pixel_type = HV2_PIXEL_MONOCHROME;
  out->num_bands = 1;
  return true;
}

}  // namespace hv2cov
