// Decoding of a tile blob pair back into a raster, at full size or reduced to 1:2, 1:4 or 1:8:
// the blob headers, the mask and the raster here, the pixels by the decoder that the codec
// table names for the tile's code (tile_decode_*.cpp).
#include <string>
#include <utility>

#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/test_fault.h"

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

// JPEG and WebP hold 2- and 4-bit grey as 8-bit levels of the shared grey ramp: each level goes
// back to the value whose ramp level is nearest.
void values_of_gray_levels(unsigned char sample_type, unsigned char *pixels, uint64_t count) {
  const unsigned char *ramp = sample_type == HV2_SAMPLE_2_BIT ? hv2_gray_ramp_2bit : hv2_gray_ramp_4bit;
  const int values = sample_type == HV2_SAMPLE_2_BIT ? 4 : 16;
  unsigned char back[256];
  for (int level = 0; level < 256; level++) {
    int best = 0;
    for (int v = 1; v < values; v++)
      if (std::abs(level - ramp[v]) < std::abs(level - ramp[best])) best = v;
    back[level] = static_cast<unsigned char>(best);
  }
  for (uint64_t i = 0; i < count; i++) pixels[i] = back[pixels[i]];
}

// The refusals of decode(): the reason goes to the message sink (the caller's reason), NULL.
hv2_raster *refuse(const char *reason) {
  hv2_call_message(reason);
  return nullptr;
}

hv2_raster *decode(int scale, const unsigned char *blob_odd, int blob_odd_size, const unsigned char *blob_even,
                   int blob_even_size, PalettePtr palette) {
  OddHeader h;
  if (!read_odd_header(blob_odd, blob_odd_size, &h))
    return refuse("the odd blob is not a tile blob (its header, sizes or checksum)");
  EvenHeader e{};
  if (blob_even != nullptr && !read_even_header(blob_even, blob_even_size, h, &e))
    return refuse("the even blob is not the odd blob's other half (its header, sizes or checksum)");
  if (!hv2_is_valid_decode_scale(scale, h.sample_type, h.compression, blob_even))
    return refuse("the tile does not decode at the scale asked for, or not from the blobs given");
  const int f = scale_factor(scale);
  if (h.width == 0 || h.height == 0 || h.num_bands == 0) return refuse("the tile holds no pixels");
  const hv2codec::Codec *codec = hv2codec::find_codec(h.compression);
  const TileCodec *entries = find_tile_codec(h.compression);
  if (codec == nullptr || entries == nullptr || entries->decode_tile == nullptr)
    return refuse("the tile's compression has no decoder");

  // Mask runs, expanded to the whole tile.
  Buffer full_mask;
  if (h.mask_raw > 0) {
    if (h.mask_raw != static_cast<uint64_t>(h.width) * h.height) return refuse("the tile's mask is of another size");
    full_mask.reset(decode_mask_runs(h.width, h.height, h.mask, h.mask_stored));
    if (!full_mask) return refuse("the tile's mask runs cannot be decoded");
  }
  if (h.pixels_stored > INT32_MAX) return refuse("the tile's pixels are beyond 2147483647 bytes");

  TileOutput out;
  out.width = (h.width + f - 1) / f;
  out.height = (h.height + f - 1) / f;
  out.sample_type = h.sample_type;
  out.pixel_type = h.pixel_type;
  out.num_bands = h.num_bands;
  out.palette = std::move(palette);
  {
    // The image decoder's own words (libpng's, libjpeg's, libtiff's ...) follow the codec's name.
    std::string words;
    bool decoded = false;
    {
      hv2_message_scope decoder_words(&words);
      decoded = entries->decode_tile(TileInput{h, blob_even != nullptr ? &e : nullptr, f}, &out);
    }
    if (!decoded) {
      hv2_call_messagef("the %s pixels cannot be decoded%s%s", codec->name, words.empty() ? "" : ": ", words.c_str());
      return nullptr;
    }
  }
  if (is_sub_byte(h.sample_type) && codec->scaling == hv2codec::Scaling::kNative) {
    if (out.pixels_size != static_cast<uint64_t>(out.width) * out.height)
      return refuse("the decoded pixels are of another size than the tile's");
    values_of_gray_levels(h.sample_type, out.pixels.get(), out.pixels_size);
  }

  // The tile's own mask runs win over a mask from the image decoder.
  Buffer mask;
  uint64_t mask_size = 0;
  if (full_mask) {
    mask.reset(reduce_mask(f, h.width, h.height, full_mask.get(), &mask_size));
    if (!mask) return refuse("no memory for the tile's mask");
  } else if (out.mask) {
    mask = std::move(out.mask);
    mask_size = out.mask_size;
  }
  if (out.pixels_size > INT32_MAX || mask_size > INT32_MAX)
    return refuse("the tile's pixels are beyond 2147483647 bytes");
  hv2_raster *r = hv2_create_raster(out.width, out.height, out.sample_type, out.pixel_type, out.num_bands,
                                    out.pixels.get(), static_cast<int>(out.pixels_size), out.palette.get(), mask.get(),
                                    static_cast<int>(mask_size), nullptr);
  if (r == nullptr) return refuse("the decoded pixels do not make a raster of the tile's kind");
  out.pixels.release();
  out.palette.release();
  mask.release();
  return r;
}

}  // namespace

bool join_split_rows(const TileInput &in, const unsigned char *odd, uint64_t odd_len, const unsigned char *even,
                     uint64_t even_len, unsigned int even_rows, TileOutput *out) {
  const OddHeader &h = in.odd;
  const int bps = tile_sample_bytes(h.sample_type);
  const bool swap = (h.little_endian != 0) != (host_is_little_endian() != 0);
  const uint64_t row = static_cast<uint64_t>(h.width) * h.num_bands * bps;
  const unsigned int odd_rows = h.rows;
  if (odd_rows != (h.height + 1u) / 2u) return false;
  if (odd_len < row * odd_rows) return false;
  if (in.factor == 1) {
    if (even_rows != h.height / 2u || even_len < row * even_rows) return false;
  }
  unsigned char *joined = join_rows(swap && bps > 1, in.factor, h.width, h.height, bps, h.num_bands, odd, odd_rows,
                                    even, even_rows, &out->width, &out->height, &out->pixels_size);
  if (joined == nullptr) return false;
  out->pixels.reset(joined);
  return true;
}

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

// Says nothing itself (a tile store that meets blobs it cannot decode stores nothing, quietly):
// the reason of a refusal goes to the caller's message sink, when it has one.
hv2_raster *hv2_raster_decode(int scale, const unsigned char *blob_odd, int blob_odd_size,
                              const unsigned char *blob_even, int blob_even_size, hv2_palette *palette) {
  PalettePtr owned(palette);
  if (blob_odd == nullptr) {
    hv2_call_message("no odd blob given");
    return nullptr;
  }
  try {
    hv2::faultPoint("hv2_raster_decode");
    return decode(scale, blob_odd, blob_odd_size, blob_even, blob_even_size, std::move(owned));
  } catch (...) {
    hv2_call_message(hv2_exception_text("no memory to decode the tile"));
    return nullptr;
  }
}

}  // extern "C"
