// The encoders and decoders of each compression code.
#include "halvane/coverage/store/tile_codecs.h"

#include <cstdlib>

#include "halvane/codecs/codecs.h"
#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {
namespace {

int encode_png(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_png(raster, out, out_size);
}
int encode_gif(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_gif(raster, out, out_size);
}
int encode_jpeg(const hv2_raster *raster, int quality, unsigned char **out, int *out_size) {
  return hv2_encode_raster_jpeg(raster, out, out_size, quality);
}
int encode_lossy_webp(const hv2_raster *raster, int quality, unsigned char **out, int *out_size) {
  return hv2_encode_raster_lossy_webp(raster, out, out_size, quality);
}
int encode_lossless_webp(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_raster_lossless_webp(raster, out, out_size);
}

int encode_png_rows(const unsigned char *pixels, const hv2_palette *palette, unsigned int width, unsigned int rows,
                    unsigned char sample_type, unsigned char pixel_type, unsigned char **out, int *out_size) {
  return hv2_encode_png(pixels, nullptr, 1.0, palette, width, rows, sample_type, pixel_type, out, out_size);
}
int encode_fax4(const hv2_raster *raster, int, unsigned char **out, int *out_size) {
  return hv2_encode_fax4_tile(raster, out, out_size);
}
hv2_raster *decode_fax4(const unsigned char *data, int size) {
  unsigned int width = 0, height = 0;
  unsigned char *pixels = nullptr;
  int pixels_size = 0;
  if (hv2_decode_fax4_tile(data, size, &width, &height, &pixels, &pixels_size) != 0) return nullptr;
  hv2_raster *r = hv2_create_raster(width, height, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, pixels, pixels_size,
                                    nullptr, nullptr, 0, nullptr);
  if (r == nullptr) std::free(pixels);
  return r;
}

constexpr TileCodec kTileCodecs[] = {
    {.code = HV2_COMPRESSION_NONE, .decode_tile = decode_plain_tile},
    {.code = HV2_COMPRESSION_DEFLATE, .decode_tile = decode_deflate_tile},
    {.code = HV2_COMPRESSION_LZMA, .decode_tile = decode_lzma_tile},
    {.code = HV2_COMPRESSION_GIF, .encode = encode_gif, .decode = hv2_decode_gif},
    {.code = HV2_COMPRESSION_PNG,
     .encode = encode_png,
     .decode = hv2_decode_png,
     .encode_rows = encode_png_rows,
     .decode_tile = decode_png_tile},
    {.code = HV2_COMPRESSION_JPEG, .encode = encode_jpeg, .decode = hv2_decode_jpeg, .decode_tile = decode_jpeg_tile},
    {.code = HV2_COMPRESSION_LOSSY_WEBP,
     .encode = encode_lossy_webp,
     .decode = hv2_decode_webp,
     .decode_tile = decode_webp_tile},
    {.code = HV2_COMPRESSION_LOSSLESS_WEBP,
     .encode = encode_lossless_webp,
     .decode = hv2_decode_webp,
     .decode_tile = decode_webp_tile},
    // The TIFF part's in-memory fax codec.
    {.code = HV2_COMPRESSION_CCITTFAX4, .encode = encode_fax4, .decode = decode_fax4, .decode_tile = decode_fax4_tile},
};

}  // namespace

const TileCodec *tile_codecs(int *count) {
  if (count) *count = static_cast<int>(sizeof kTileCodecs / sizeof kTileCodecs[0]);
  return kTileCodecs;
}

const TileCodec *find_tile_codec(unsigned char code) {
  for (const TileCodec &c : kTileCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace hv2cov
