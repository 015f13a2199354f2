// The table of compressions and its lookups.
#include "halvane/compression/codec_table.h"

namespace hv2codec {
namespace {

constexpr uint32_t kNamed = kValid | kTileBlob | kStoredName | kQueryName;
constexpr uint32_t kCompressing = kLossless | kLosslessCoverage;
// What the generic byte compressions store as rasters, and the TIFF forms of the byte compressions.
constexpr uint32_t kGenericRasters = kGraySub | kGray8 | kRgb8 | (kSamples & ~kGray16);
constexpr uint32_t kTiffGeneric = kPalette | kGray1 | kGraySub | kGray8 | kRgb8 | kRgb16 | kDatagrid;
// 2- and 4-bit grey goes into these images as 8-bit grey levels and comes back to its own depth.
constexpr uint32_t kJpegForms = kGraySub | kGray8 | kRgb8;

constexpr Codec kCodecs[] = {
    {.code = HV2_COMPRESSION_NONE,
     .name = "NONE",
     .use = kNamed | kByteRows,
     .raster_kinds = kAllKinds & ~(kGray1 | kGray16),
     .tile_kinds = kAllKinds & ~(kGray1 | kGray16),
     .tiff_kinds = kTiffGeneric | kMonochrome,
     .tiff_tag = 1,
     .scaling = Scaling::kRows},
    {.code = HV2_COMPRESSION_DEFLATE,
     .name = "DEFLATE",
     .use = kNamed | kCompressing | kByteRows,
     .raster_kinds = kGenericRasters,
     .tile_kinds = kSamples & ~kGray16,
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 8,
     .scaling = Scaling::kRows},
    {.code = HV2_COMPRESSION_LZMA,
     .name = "LZMA",
     .use = kNamed | kCompressing | kByteRows,
     .raster_kinds = kGenericRasters,
     .tile_kinds = kSamples & ~kGray16,
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 34925,
     .scaling = Scaling::kRows},
    // GIF describes whole images and sections; no tile is stored with it.
    {.code = HV2_COMPRESSION_GIF,
     .name = "GIF",
     .use = kValid | kQueryName | kCompressing,
     .raster_kinds = kPalette | kGraySub | kGray8,
     .scaling = Scaling::kNotInTiles,
     .encode_kinds = kByteImages & ~kRgb8},
    {.code = HV2_COMPRESSION_PNG,
     .name = "PNG",
     .use = kNamed | kCompressing,
     .raster_kinds = kByteImages,
     .tile_kinds = kByteImages,
     .scaling = Scaling::kRows,
     .encode_kinds = kByteImages},
    {.code = HV2_COMPRESSION_JPEG,
     .name = "JPEG",
     .use = kNamed | kLossy,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .tiff_kinds = kJpegForms | kGray1,
     .tiff_tag = 7,
     .scaling = Scaling::kNative,
     .encode_kinds = kByteImages},
    {.code = HV2_COMPRESSION_LOSSY_WEBP,
     .name = "LOSSY_WEBP",
     .use = kNamed | kLossy,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .scaling = Scaling::kNative,
     .encode_kinds = kByteImages},
    // Lossless WebP counts as lossless for sections only.
    {.code = HV2_COMPRESSION_LOSSLESS_WEBP,
     .name = "LOSSLESS_WEBP",
     .use = kNamed | kLossless,
     .raster_kinds = kJpegForms,
     .tile_kinds = kJpegForms,
     .scaling = Scaling::kNative,
     .encode_kinds = kByteImages},
    // CCITT Group 3 and LZW exist for TIFF files only; Group 4 also stores monochrome tiles.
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
     .encode_kinds = kMonochrome},
    {.code = HV2_COMPRESSION_LZW,
     .name = "LZW",
     .tiff_kinds = kTiffGeneric,
     .tiff_tag = 5,
     .scaling = Scaling::kNotInTiles},
};

}  // namespace

const Codec *codecs(int *count) {
  if (count) *count = static_cast<int>(sizeof kCodecs / sizeof kCodecs[0]);
  return kCodecs;
}

const Codec *find_codec(unsigned char code) {
  for (const Codec &c : kCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

const Codec *find_tiff_codec(uint16_t tag) {
  if (tag == 0) return nullptr;
  for (const Codec &c : kCodecs)
    if (c.tiff_tag == tag) return &c;
  return nullptr;
}

bool codec_has(unsigned char code, uint32_t use) {
  const Codec *c = find_codec(code);
  return c != nullptr && (c->use & use) == use;
}

bool codec_accepts_kind(unsigned char code, uint32_t Codec::*kinds, uint32_t kind) {
  const Codec *c = find_codec(code);
  return c != nullptr && (c->*kinds & kind) != 0;
}

}  // namespace hv2codec
