// Internal: the encoders and decoders behind each compression code, one row per code that has
// any, beside the compression table (halvane/compression/codec_table.h) that says what the code
// is and which kinds it takes. The tile encoder and decoder look a code's row up here; the image
// codecs, the TIFF part's fax codec and the tile decoders are the floors below this one.
#ifndef HALVANE_COVERAGE_STORE_TILE_CODECS_H
#define HALVANE_COVERAGE_STORE_TILE_CODECS_H

#include <cstddef>
#include <cstdint>

#include "halvane/raster/raster.h"

namespace hv2cov {

struct TileInput;
struct TileOutput;

typedef int (*EncodeRaster)(const hv2_raster *raster, int quality, unsigned char **out, int *out_size);
typedef hv2_raster *(*DecodeRaster)(const unsigned char *data, int size);
// Encodes rows of 8-bit samples (one half of a tile's rows) as one image.
typedef int (*EncodeRows)(const unsigned char *pixels, const hv2_palette *palette, unsigned int width,
                          unsigned int rows, unsigned char sample_type, unsigned char pixel_type, unsigned char **out,
                          int *out_size);
// Decodes the pixel blobs of a stored tile (halvane/coverage/store/tile_decoders.h).
typedef bool (*DecodeTile)(const TileInput &in, TileOutput *out);

struct TileCodec {
  unsigned char code;
  EncodeRaster encode;     // the image codec's raster encoder (quality ignored when it has none)
  DecodeRaster decode;     // the image codec's raster decoder
  EncodeRows encode_rows;  // the image codec's encoder of split tile rows (split rows not kept as bytes)
  DecodeTile decode_tile;  // the decoder of stored tiles (codes a tile blob may carry)
};

// Every row, in code order.
const TileCodec *tile_codecs(int *count);
// The row of a code; NULL when it has no encoder or decoder.
const TileCodec *find_tile_codec(unsigned char code);

// The checksum a tile blob ends with (zlib's crc32 of the bytes from 0), the same value as
// crc32_of; on processors with carry-less multiplication the long blobs of uncompressed tiles
// are folded 64 bytes a step.
uint32_t tile_blob_crc32(const unsigned char *data, size_t size);

}  // namespace hv2cov

#endif
