// PNG tiles. Rows of 8 bits a sample or more are split into an odd and an even blob, each one
// PNG image of its rows; rows packed below a byte a sample come whole as one PNG image, which
// decodes at full size only and decides the raster's types and palette itself.
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "halvane/codecs/codec_internal.h"
#include "halvane/coverage/store/tile_decoders.h"

namespace hv2cov {
namespace {

// PNG rows of one blob: the decoded buffer must be width x rows of the tile's own types.
bool decode_png_rows(const unsigned char *data, uint32_t size, const OddHeader &h, unsigned int rows, Buffer *pixels,
                     PalettePtr *palette) {
  unsigned int w = 0, ht = 0;
  unsigned char s = 0, p = 0, b = 0;
  unsigned char *px = nullptr, *mask = nullptr;
  int px_size = 0, mask_size = 0;
  hv2_palette *pal = nullptr;
  if (size > INT32_MAX) return false;
  if (hv2_decode_png_data(data, static_cast<int>(size), &w, &ht, &s, &p, &b, &px, &px_size, &mask, &mask_size, &pal) !=
      0)
    return false;
  pixels->reset(px);
  std::free(mask);
  palette->reset(pal);
  return w == h.width && ht == rows && s == h.sample_type && p == h.pixel_type && b == h.num_bands &&
         static_cast<uint64_t>(px_size) == static_cast<uint64_t>(w) * ht * b;
}

bool decode_packed(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  if (in.factor != 1) return false;
  const uint64_t whole = static_cast<uint64_t>(h.width) * h.height;
  hv2_raster *r = hv2_decode_png_limited(h.pixels, static_cast<int>(h.pixels_stored), whole);
  if (r == nullptr) return false;
  if (r->width != h.width || r->height != h.height) {
    hv2_destroy_raster(r);
    return false;
  }
  out->sample_type = r->sample_type;
  out->pixel_type = r->pixel_type;
  out->num_bands = r->num_bands;
  out->pixels_size = hv2_raster_buffer_size(r->width, r->height, r->sample_type, r->num_bands);
  out->pixels.reset(r->pixels);
  out->mask.reset(r->mask);
  out->mask_size = r->mask ? whole : 0;
  if (r->palette != nullptr) out->palette.reset(r->palette);
  r->pixels = nullptr;
  r->mask = nullptr;
  r->palette = nullptr;
  hv2_destroy_raster(r);
  return true;
}

bool decode_split(const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  Buffer odd_px, even_px;
  PalettePtr odd_pal, even_pal;
  if (!decode_png_rows(h.pixels, h.pixels_stored, h, h.rows, &odd_px, &odd_pal)) return false;
  unsigned int even_rows = 0;
  if (in.factor == 1) {
    if (in.even == nullptr || in.even->pixels_stored > INT32_MAX) return false;
    even_rows = h.height / 2u;
    if (!decode_png_rows(in.even->pixels, in.even->pixels_stored, h, even_rows, &even_px, &even_pal)) return false;
  }
  const uint64_t row = static_cast<uint64_t>(h.width) * h.num_bands;
  if (!join_split_rows(in, odd_px.get(), row * h.rows, even_px.get(), row * even_rows, even_rows, out)) return false;
  if (odd_pal) out->palette = std::move(odd_pal);
  return true;
}

}  // namespace

bool decode_png_tile(const TileInput &in, TileOutput *out) {
  return is_sub_byte(in.odd.sample_type) ? decode_packed(in, out) : decode_split(in, out);
}

}  // namespace hv2cov
