// Decoding of a tile blob pair back into a raster, at full size or reduced to 1:2, 1:4 or 1:8.
#include <lzma.h>
#include <zlib.h>

#include "halvane/codecs/codec_private.h"
#include "halvane/codecs/codec_table.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {
namespace {

int scale_factor(int scale) {
  switch (scale) {
    case HV2_SCALE_1_1: return 1;
    case HV2_SCALE_1_2: return 2;
    case HV2_SCALE_1_4: return 4;
    case HV2_SCALE_1_8: return 8;
    default: return 0;
  }
}

struct PaletteDeleter {
  void operator()(hv2_palette *p) const { hv2_destroy_palette(p); }
};
using PalettePtr = std::unique_ptr<hv2_palette, PaletteDeleter>;

// The stored pixel data of one blob, expanded when it is compressed.
bool expand(unsigned char compression, const unsigned char *stored, uint32_t stored_size, uint32_t raw_size,
            Buffer *holder, const unsigned char **data) {
  *data = stored;
  if (compression != HV2_COMPRESSION_DEFLATE && compression != HV2_COMPRESSION_LZMA) return true;
  if (stored_size == raw_size) return true;  // stored raw
  holder->reset(alloc_bytes(raw_size));
  if (!*holder) return false;
  if (compression == HV2_COMPRESSION_DEFLATE) {
    uLongf len = raw_size;
    if (uncompress(holder->get(), &len, stored, stored_size) != Z_OK || len != raw_size) return false;
  } else {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 6)) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t in_pos = 0, out_pos = 0;
    if (lzma_raw_buffer_decode(filters, nullptr, stored, &in_pos, stored_size, holder->get(), &out_pos, raw_size) !=
            LZMA_OK ||
        out_pos != raw_size)
      return false;
  }
  *data = holder->get();
  return true;
}

// Copies one pixel (bands samples of bps bytes), swapping each sample's bytes when asked.
inline void copy_pixel(unsigned char *dst, const unsigned char *src, int bps, int bands, bool swap) {
  const int n = bps * bands;
  if (!swap) {
    std::memcpy(dst, src, static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n; i += bps)
    for (int b = 0; b < bps; b++) dst[i + b] = src[i + bps - 1 - b];
}

// Interleaves odd and even rows at 1:1, or picks every f-th pixel of every (f/2)-th odd row.
unsigned char *join_rows(bool swap, int f, unsigned int width, unsigned int height, int bps, int bands,
                         const unsigned char *odd, unsigned int odd_rows, const unsigned char *even,
                         unsigned int even_rows, unsigned int *out_w, unsigned int *out_h, uint64_t *out_size) {
  const uint64_t row = static_cast<uint64_t>(width) * bands * bps;
  const unsigned int ow = (width + f - 1) / f, oh = (height + f - 1) / f;
  const uint64_t size = static_cast<uint64_t>(ow) * oh * bands * bps;
  if (size > INT32_MAX) return nullptr;
  unsigned char *out = alloc_bytes(size);
  if (out == nullptr) return nullptr;
  const uint64_t pixel = static_cast<uint64_t>(bands) * bps;
  for (unsigned int y = 0; y < oh; y++) {
    const unsigned int tile_row = y * f;
    const unsigned char *src;
    if (f == 1)
      src = tile_row % 2 == 0 ? odd + row * (tile_row / 2) : even + row * (tile_row / 2);
    else
      src = odd + row * (tile_row / 2);
    (void)odd_rows;
    (void)even_rows;
    unsigned char *dst = out + static_cast<uint64_t>(y) * ow * pixel;
    for (unsigned int x = 0; x < ow; x++)
      copy_pixel(dst + pixel * x, src + pixel * (static_cast<uint64_t>(x) * f), bps, bands, swap);
  }
  *out_w = ow;
  *out_h = oh;
  *out_size = size;
  return out;
}

unsigned char *reduce_mask(int f, unsigned int width, unsigned int height, const unsigned char *mask,
                           uint64_t *out_size) {
  const unsigned int ow = (width + f - 1) / f, oh = (height + f - 1) / f;
  unsigned char *out = alloc_bytes(static_cast<uint64_t>(ow) * oh);
  if (out == nullptr) return nullptr;
  for (unsigned int y = 0; y < oh; y++)
    for (unsigned int x = 0; x < ow; x++)
      out[static_cast<uint64_t>(y) * ow + x] =
          mask[static_cast<uint64_t>(y) * f * width + static_cast<uint64_t>(x) * f];
  *out_size = static_cast<uint64_t>(ow) * oh;
  return out;
}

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

hv2_raster *decode(int scale, const unsigned char *blob_odd, int blob_odd_size, const unsigned char *blob_even,
                   int blob_even_size, PalettePtr palette) {
  OddHeader h;
  if (!read_odd_header(blob_odd, blob_odd_size, &h)) return nullptr;
  EvenHeader e{};
  if (blob_even != nullptr && !read_even_header(blob_even, blob_even_size, h, &e)) return nullptr;
  if (!hv2_is_valid_decode_scale(scale, h.sample_type, h.compression, blob_even)) return nullptr;
  const int f = scale_factor(scale);
  if (h.width == 0 || h.height == 0 || h.num_bands == 0) return nullptr;
  const uint64_t whole = static_cast<uint64_t>(h.width) * h.height;
  const unsigned int red_w = (h.width + f - 1) / f, red_h = (h.height + f - 1) / f;

  // Mask runs, expanded to the whole tile.
  Buffer full_mask;
  if (h.mask_raw > 0) {
    if (h.mask_raw != whole) return nullptr;
    full_mask.reset(decode_mask_runs(h.width, h.height, h.mask, h.mask_stored));
    if (!full_mask) return nullptr;
  }

  Buffer odd_holder, even_holder;
  const unsigned char *odd_data = nullptr, *even_data = nullptr;
  if (!expand(h.compression, h.pixels, h.pixels_stored, h.pixels_raw, &odd_holder, &odd_data)) return nullptr;
  uint64_t odd_len = odd_holder ? h.pixels_raw : h.pixels_stored;
  uint64_t even_len = 0;
  if (blob_even != nullptr) {
    if (!expand(h.compression, e.pixels, e.pixels_stored, e.pixels_raw, &even_holder, &even_data)) return nullptr;
    even_len = even_holder ? e.pixels_raw : e.pixels_stored;
  }

  Buffer pixels, decoder_mask;
  uint64_t pixels_size = 0, decoder_mask_size = 0;
  unsigned int out_w = red_w, out_h = red_h;
  unsigned char sample = h.sample_type, pixel = h.pixel_type, bands = h.num_bands;
  const int bps = tile_sample_bytes(h.sample_type);
  const bool swap = (h.little_endian != 0) != (host_is_little_endian() != 0);
  const bool sub_byte = is_sub_byte(h.sample_type);
  const uint64_t max_pixels = whole;
  if (odd_len > INT32_MAX) return nullptr;

  auto join = [&](const unsigned char *even_rows_data, uint64_t even_rows_len, unsigned int even_rows) -> bool {
    const uint64_t row = static_cast<uint64_t>(h.width) * h.num_bands * bps;
    const unsigned int odd_rows = h.rows;
    if (odd_rows != (h.height + 1u) / 2u) return false;
    if (odd_len < row * odd_rows) return false;
    if (f == 1) {
      if (even_rows != h.height / 2u || even_rows_len < row * even_rows) return false;
    }
    unsigned char *out = join_rows(swap && bps > 1, f, h.width, h.height, bps, h.num_bands, odd_data, odd_rows,
                                   even_rows_data, even_rows, &out_w, &out_h, &pixels_size);
    if (out == nullptr) return false;
    pixels.reset(out);
    return true;
  };

  switch (h.compression) {
    case HV2_COMPRESSION_JPEG: {
      unsigned int w = 0, ht = 0;
      unsigned char pt = 0;
      unsigned char *px = nullptr;
      int px_size = 0;
      if (hv2_decode_jpeg_scaled_limited(f, odd_data, static_cast<int>(odd_len), &w, &ht, &pt, &px, &px_size,
                                         max_pixels) != 0)
        return nullptr;
      pixels.reset(px);
      pixels_size = static_cast<uint64_t>(px_size);
      const unsigned char want = h.pixel_type == HV2_PIXEL_RGB ? HV2_PIXEL_RGB : HV2_PIXEL_GRAYSCALE;
      if (w != red_w || ht != red_h || pt != want) return nullptr;
      break;
    }
    case HV2_COMPRESSION_LOSSY_WEBP:
    case HV2_COMPRESSION_LOSSLESS_WEBP: {
      unsigned int w = 0, ht = 0;
      unsigned char *px = nullptr, *mk = nullptr;
      int px_size = 0, mk_size = 0;
      if (hv2_decode_webp_scaled_limited(f, odd_data, static_cast<int>(odd_len), &w, &ht, h.pixel_type, &px, &px_size,
                                         &mk, &mk_size, max_pixels) != 0)
        return nullptr;
      pixels.reset(px);
      decoder_mask.reset(mk);
      pixels_size = static_cast<uint64_t>(px_size);
      decoder_mask_size = static_cast<uint64_t>(mk_size);
      if (w != h.width / static_cast<unsigned>(f) || ht != h.height / static_cast<unsigned>(f)) return nullptr;
      out_w = w;
      out_h = ht;
      break;
    }
    case HV2_COMPRESSION_PNG:
      if (sub_byte) {
        if (f != 1) return nullptr;
        hv2_raster *r = hv2_decode_png_limited(odd_data, static_cast<int>(odd_len), max_pixels);
        if (r == nullptr) return nullptr;
        if (r->width != h.width || r->height != h.height) {
          hv2_destroy_raster(r);
          return nullptr;
        }
        sample = r->sample_type;
        pixel = r->pixel_type;
        bands = r->num_bands;
        pixels_size = hv2_raster_buffer_size(r->width, r->height, r->sample_type, r->num_bands);
        pixels.reset(r->pixels);
        decoder_mask.reset(r->mask);
        decoder_mask_size = r->mask ? whole : 0;
        if (r->palette != nullptr) palette.reset(r->palette);
        r->pixels = nullptr;
        r->mask = nullptr;
        r->palette = nullptr;
        hv2_destroy_raster(r);
      } else {
        Buffer odd_px, even_px;
        PalettePtr odd_pal, even_pal;
        if (!decode_png_rows(odd_data, static_cast<uint32_t>(odd_len), h, h.rows, &odd_px, &odd_pal)) return nullptr;
        unsigned int even_rows = 0;
        if (f == 1) {
          if (blob_even == nullptr || even_len > INT32_MAX) return nullptr;
          even_rows = h.height / 2u;
          if (!decode_png_rows(even_data, static_cast<uint32_t>(even_len), h, even_rows, &even_px, &even_pal))
            return nullptr;
        }
        odd_data = odd_px.get();
        const uint64_t row = static_cast<uint64_t>(h.width) * h.num_bands;
        odd_len = row * h.rows;
        if (!join(even_px.get(), row * even_rows, even_rows)) return nullptr;
        if (odd_pal) palette = std::move(odd_pal);
      }
      break;
    case HV2_COMPRESSION_CCITTFAX4: {
      if (f != 1 || h.sample_type != HV2_SAMPLE_1_BIT) return nullptr;
      unsigned int w = 0, ht = 0;
      unsigned char *px = nullptr;
      int px_size = 0;
      if (hv2_decode_fax4_tile(odd_data, static_cast<int>(odd_len), &w, &ht, &px, &px_size) != 0) return nullptr;
      pixels.reset(px);
      pixels_size = static_cast<uint64_t>(px_size);
      if (w != h.width || ht != h.height) return nullptr;
      sample = HV2_SAMPLE_1_BIT;
      pixel = HV2_PIXEL_MONOCHROME;
      bands = 1;
      break;
    }
    case HV2_COMPRESSION_NONE:
    case HV2_COMPRESSION_DEFLATE:
    case HV2_COMPRESSION_LZMA:
      if (sub_byte) {
        const int bits = h.sample_type == HV2_SAMPLE_1_BIT ? 1 : h.sample_type == HV2_SAMPLE_2_BIT ? 2 : 4;
        pixels.reset(unpack_rows(h.width, h.height, bits, h.row_stride, odd_data, odd_len));
        if (!pixels) return nullptr;
        pixels_size = whole;
      } else {
        if (h.row_stride != static_cast<uint64_t>(h.width) * h.num_bands * bps) return nullptr;
        if (!join(even_data, even_len, blob_even ? e.rows : 0)) return nullptr;
      }
      break;
    default: return nullptr;
  }

  // The tile's own mask runs win over a mask from the image decoder.
  Buffer mask;
  uint64_t mask_size = 0;
  if (full_mask) {
    mask.reset(reduce_mask(f, h.width, h.height, full_mask.get(), &mask_size));
    if (!mask) return nullptr;
  } else if (decoder_mask) {
    mask = std::move(decoder_mask);
    mask_size = decoder_mask_size;
  }
  if (pixels_size > INT32_MAX || mask_size > INT32_MAX) return nullptr;
  hv2_raster *r = hv2_create_raster(out_w, out_h, sample, pixel, bands, pixels.get(), static_cast<int>(pixels_size),
                                    palette.get(), mask.get(), static_cast<int>(mask_size), nullptr);
  if (r == nullptr) return nullptr;
  pixels.release();
  palette.release();
  mask.release();
  return r;
}

}  // namespace
}  // namespace hv2cov

using namespace hv2cov;

extern "C" {

int hv2_is_valid_decode_scale(int scale, unsigned char sample_type, unsigned char compression,
                              const unsigned char *blob_even) {
  const int f = scale_factor(scale);
  if (f == 0) return 0;
  const bool sub_byte = is_sub_byte(sample_type);
  if (f != 1) return sub_byte ? 0 : 1;
  if (sub_byte) return 1;
  // At full size a tile of split rows comes as two blobs, any other tile as one.
  const hv2codec::Codec *codec = hv2codec::find_codec(compression);
  switch (codec != nullptr ? codec->scaling : hv2codec::Scaling::kNotInTiles) {
    case hv2codec::Scaling::kNative:
    case hv2codec::Scaling::kFullOnly: return blob_even == nullptr ? 1 : 0;
    case hv2codec::Scaling::kRows: return blob_even != nullptr ? 1 : 0;
    case hv2codec::Scaling::kNotInTiles: return 0;
  }
  return 0;
}

hv2_raster *hv2_raster_decode(int scale, const unsigned char *blob_odd, int blob_odd_size,
                              const unsigned char *blob_even, int blob_even_size, hv2_palette *palette) {
  PalettePtr owned(palette);
  if (blob_odd == nullptr) return nullptr;
  try {
    return decode(scale, blob_odd, blob_odd_size, blob_even, blob_even_size, std::move(owned));
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
