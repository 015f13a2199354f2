// The table of compressions and its lookups.
#include "halvane/codecs/codec_table.h"

#include <cstdlib>

#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/tiff/tiff.h"

namespace hv2codec {
namespace {

// The table's encode slot has one signature for all codecs, so these adapters bridge to encoders
// with different parameter lists. PNG takes no quality, so the argument stays unnamed and whatever
// the caller passes has no effect.
int encode_png(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_png(raster, out, out_size);
}
int encode_gif(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_gif(raster, out, out_size);
}
// Quality comes third in the table's signature but last in the encoder's, so the order changes
// here. The value goes through unchecked; its range is the encoder's concern.
int encode_jpeg(const hv2_raster *raster, int quality, unsigned char **out, int *out_size) {
  return hv2_encode_raster_jpeg(raster, out, out_size, quality);
}
int encode_lossy_webp(const hv2_raster *raster, int quality, unsigned char **out, int *out_size) {
  return hv2_encode_raster_lossy_webp(raster, out, out_size, quality);
}
// Quality is dropped here, unlike in the lossy form. Both WebP rows share the same decoders, so
// only encoding tells them apart.
int encode_lossless_webp(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_lossless_webp(raster, out, out_size);
}

// Works from bare pixel rows instead of an hv2_raster, so a caller can encode a run of rows
// without building a raster first; rows is passed as the image height.
int encode_png_rows(const unsigned char *pixels, const hv2_palette *palette, unsigned int width, unsigned int rows,
                    unsigned char sample_type, unsigned char pixel_type, unsigned char **out, int *out_size) {
  return hv2_encode_png(pixels, nullptr, 1.0, palette, width, rows, sample_type, pixel_type, out, out_size);
}
int encode_fax4(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_fax4_tile(raster, out, out_size);
}
// Decodes to a one-band, 1-bit monochrome raster whose size comes from the decoder, not from the
// caller. Returns null when either the decoding or the raster creation fails.
hv2_raster *decode_fax4(const unsigned char *data, int size) {
  unsigned int width = 0, height = 0;
  unsigned char *pixels = nullptr;
  int pixels_size = 0;
  if (hv2_decode_fax4_tile(data, size, &width, &height, &pixels, &pixels_size) != 0) return nullptr;
  hv2_raster *r = hv2_create_raster(width, height, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, pixels, pixels_size,
                                    nullptr, nullptr, 0, nullptr);
  // The pixel buffer is freed here only when no raster was made to hold it. On success it must
  // stay alive, because the raster was built on it.
  if (r == nullptr) std::free(pixels);
  return r;
}

// GIF spells out its own flags because it lacks kTileBlob and kStoredName. CCITTFAX3 and LZW set
// no use at all, so they are found by code or TIFF tag but do not pass codec_has for these flags.
constexpr uint32_t kNamed = kValid | kTileBlob | kStoredName | kQueryName;
constexpr uint32_t kCompressing = kLossless | kLosslessCoverage;
// What the generic byte compressions store as rasters, and the TIFF forms of the byte compressions.
constexpr uint32_t kGenericRasters = kGraySub | kGray8 | kRgb8 | (kSamples & ~kGray16);
// Monochrome is left out, and NONE adds it for itself. 16-bit grey is absent too, although 16-bit
// RGB is present.
constexpr uint32_t kTiffGeneric = kPalette | kGray1 | kGraySub | kGray8 | kRgb8 | kRgb16 | kDatagrid;
// 2- and 4-bit grey goes into these images as 8-bit grey levels and comes back to its own depth.
constexpr uint32_t kJpegForms = kGraySub | kGray8 | kRgb8;

// One row per compression. The initializers must follow the order of Codec's fields, and a field
// left out takes its default. Codes and nonzero TIFF tags must stay unique, since the lookups
// return the first match. The kinds masks are tested against what kind_of returns.
constexpr Codec kCodecs[] = {
    {.code = HV2_COMPRESSION_NONE,
     .name = "NONE",
     .use = kNamed | kByteRows,
     .raster_kinds = kAllKinds & ~(kGray1 | kGray16),
     .tile_kinds = kAllKinds & ~(kGray1 | kGray16),
     .tiff_kinds = kTiffGeneric | kMonochrome,
     .tiff_tag = 1,
     .scaling = Scaling::kRows,
     .decode_tile = hv2cov::decode_plain_tile},
    {.code = HV2_COMPRESSION_DEFLATE,
     .name = "DEFLATE",
     .use = kNamed | kCompressing | kByteRows,
     .raster_kinds = kGenericRasters,
     .tile_kinds = kSamples & ~kGray16,
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 8,
     .scaling = Scaling::kRows,
     .decode_tile = hv2cov::decode_deflate_tile},
    {.code = HV2_COMPRESSION_LZMA,
     .name = "LZMA",
     .use = kNamed | kCompressing | kByteRows,
     .raster_kinds = kGenericRasters,
     .tile_kinds = kSamples & ~kGray16,
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 34925,
     .scaling = Scaling::kRows,
     .decode_tile = hv2cov::decode_lzma_tile},
    // GIF describes whole images and sections; no tile is stored with it.
    {.code = HV2_COMPRESSION_GIF,
     .name = "GIF",
     .use = kValid | kQueryName | kCompressing,
     .raster_kinds = kPalette | kGraySub | kGray8,
     .scaling = Scaling::kNotInTiles,
     .encode = encode_gif,
     .encode_kinds = kByteImages & ~kRgb8,
     .decode = hv2_decode_gif},
    {.code = HV2_COMPRESSION_PNG,
     .name = "PNG",
     .use = kNamed | kCompressing,
     .raster_kinds = kByteImages,
     .tile_kinds = kByteImages,
     .scaling = Scaling::kRows,
     .encode = encode_png,
     .encode_kinds = kByteImages,
     .decode = hv2_decode_png,
     .encode_rows = encode_png_rows,
     .decode_tile = hv2cov::decode_png_tile},
    {.code = HV2_COMPRESSION_JPEG,
     .name = "JPEG",
     .use = kNamed | kLossy,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .tiff_kinds = kJpegForms | kGray1,
     .tiff_tag = 7,
     .scaling = Scaling::kNative,
     .encode = encode_jpeg,
     .encode_kinds = kByteImages,
     .decode = hv2_decode_jpeg,
     .decode_tile = hv2cov::decode_jpeg_tile},
    {.code = HV2_COMPRESSION_LOSSY_WEBP,
     .name = "LOSSY_WEBP",
     .use = kNamed | kLossy,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .scaling = Scaling::kNative,
     .encode = encode_lossy_webp,
     .encode_kinds = kByteImages,
     .decode = hv2_decode_webp,
     .decode_tile = hv2cov::decode_webp_tile},
    // Lossless WebP counts as lossless for sections only.
    {.code = HV2_COMPRESSION_LOSSLESS_WEBP,
     .name = "LOSSLESS_WEBP",
     .use = kNamed | kLossless,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .scaling = Scaling::kNative,
     .encode = encode_lossless_webp,
     .encode_kinds = kByteImages,
     .decode = hv2_decode_webp,
     .decode_tile = hv2cov::decode_webp_tile},
    // CCITT Group 3 and LZW exist for TIFF files only; Group 4 also stores monochrome tiles,
    // with the TIFF part's in-memory fax codec.
    {.code = HV2_COMPRESSION_CCITTFAX3,
     .name = "CCITTFAX3",
     .tiff_kinds = kMonochrome,
     .tiff_tag = 3,
     .scaling = Scaling::kNotInTiles},
    {.code = HV2_COMPRESSION_CCITTFAX4,
     .name = "CCITTFAX4",
     .use = kNamed,
     .raster_kinds = kMonochrome,
     .tile_kinds = kMonochrome,
     .tiff_kinds = kMonochrome,
     .tiff_tag = 4,
     .scaling = Scaling::kFullOnly,
     .encode = encode_fax4,
     .encode_kinds = kMonochrome,
     .decode = decode_fax4,
     .decode_tile = hv2cov::decode_fax4_tile},
    {.code = HV2_COMPRESSION_LZW,
     .name = "LZW",
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 5,
     .scaling = Scaling::kNotInTiles},
};

}  // namespace

// Reduces sample type, pixel type and band count to one kind, or 0 for a combination no codec
// handles. As 0 shares no bit with any mask, codec_accepts then refuses it. For example, 8-bit RGB
// with 3 bands gives kRgb8, but with 4 bands gives 0.
uint32_t kind_of(unsigned char s, unsigned char p, unsigned char bands) {
  const bool sub = s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT;
  switch (p) {
    case HV2_PIXEL_MONOCHROME: return s == HV2_SAMPLE_1_BIT && bands == 1 ? kMonochrome : 0;
    case HV2_PIXEL_PALETTE:
      if (bands != 1) return 0;
      return sub ? kPaletteSub : s == HV2_SAMPLE_UINT8 ? kPalette8 : 0;
    case HV2_PIXEL_GRAYSCALE:
      if (bands != 1) return 0;
      if (s == HV2_SAMPLE_1_BIT) return kGray1;
      // 1-bit grey has already returned as kGray1, so sub means 2 or 4 bits here. For palettes,
      // 1-bit counts as kPaletteSub.
      return sub ? kGraySub : s == HV2_SAMPLE_UINT8 ? kGray8 : s == HV2_SAMPLE_UINT16 ? kGray16 : 0;
    case HV2_PIXEL_RGB:
      if (bands != 3) return 0;
      return s == HV2_SAMPLE_UINT8 ? kRgb8 : s == HV2_SAMPLE_UINT16 ? kRgb16 : 0;
    case HV2_PIXEL_MULTIBAND:
      if (bands < 2) return 0;
      return s == HV2_SAMPLE_UINT8 ? kMultiband8 : s == HV2_SAMPLE_UINT16 ? kMultiband16 : 0;
    // This range test relies on the numeric order of the sample constants; a new one placed
    // between INT8 and DOUBLE would become a datagrid type.
    case HV2_PIXEL_DATAGRID: return s >= HV2_SAMPLE_INT8 && s <= HV2_SAMPLE_DOUBLE && bands == 1 ? kDatagrid : 0;
    default: return 0;
  }
}

// The count pointer may be null. The rows are static and constant, so callers must not free them.
const Codec *codecs(int *count) {
  if (count) *count = static_cast<int>(sizeof kCodecs / sizeof kCodecs[0]);
  return kCodecs;
}

// Searches by code because a row's position in the table is not its code. Unknown codes give null,
// which callers must check.
const Codec *find_codec(unsigned char code) {
  for (const Codec &c : kCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

const Codec *find_tiff_codec(uint16_t tag) {
  // Rows with no TIFF form have no tag, so without this test a tag of 0 could match one of them,
  // GIF being the first.
  if (tag == 0) return nullptr;
  for (const Codec &c : kCodecs)
    if (c.tiff_tag == tag) return &c;
  return nullptr;
}

bool codec_has(unsigned char code, uint32_t use) {
  const Codec *c = find_codec(code);
  // All the requested flags must be present, not just one. LOSSLESS_WEBP passes for kLossless but
  // fails for kLossless | kLosslessCoverage. An unknown code gives false, even when use is 0.
  return c != nullptr && (c->use & use) == use;
}

// The member pointer picks which mask of the row to test, so one function serves rasters, tiles
// and TIFF. With JPEG, 1-bit grey is refused through raster_kinds but accepted through tiff_kinds,
// which adds kGray1.
bool codec_accepts(unsigned char code, uint32_t Codec::*kinds, unsigned char sample_type, unsigned char pixel_type,
                   unsigned char num_bands) {
  const Codec *c = find_codec(code);
  return c != nullptr && (c->*kinds & kind_of(sample_type, pixel_type, num_bands)) != 0;
}

}  // namespace hv2codec
