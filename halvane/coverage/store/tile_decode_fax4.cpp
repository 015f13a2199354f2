// CCITT Group 4 tiles: monochrome, one blob, decoded at full size only.
#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {

bool decode_fax4_tile(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  // These messages are collected by decode(), which puts them after the codec's name in its own
  // refusal.
  if (in.factor != 1 || h.sample_type != HV2_SAMPLE_1_BIT) {
    hv2_call_message(in.factor != 1 ? "a CCITT Group 4 tile decodes at full size only"
                                    : "a CCITT Group 4 tile holds 1-bit samples only");
    return false;
  }
  unsigned int w = 0, ht = 0;
  unsigned char *px = nullptr;
  int px_size = 0;
  if (hv2_decode_fax4_tile(h.pixels, static_cast<int>(h.pixels_stored), &w, &ht, &px, &px_size) != 0) return false;
  // The buffer goes to out before the size check, so the refusal below does not leak it.
  out->pixels.reset(px);
  out->pixels_size = static_cast<uint64_t>(px_size);
  if (w != h.width || ht != h.height) {
    hv2_call_messagef("the CCITT Group 4 tile is %u x %u pixels, its header says %u x %u", w, ht,
                      static_cast<unsigned>(h.width), static_cast<unsigned>(h.height));
    return false;
  }
  // The raster is built from the types in out, so they are set to what the fax decoder yields.
  // Width and height already match the header at factor 1.
  out->sample_type = HV2_SAMPLE_1_BIT;
  out->pixel_type = HV2_PIXEL_MONOCHROME;
  out->num_bands = 1;
  return true;
}

}  // namespace hv2cov
