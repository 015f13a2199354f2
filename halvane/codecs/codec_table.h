/*
 * The table of compressions: one row per HV2_COMPRESSION_* code, saying what the code is called,
 * whether it loses detail, which raster kinds it stores (as coverage tiles, as rasters and
 * sections, in TIFF files), how a tile stored with it decodes at a reduced scale, the image
 * codec's own encode and decode entry points where it has them, and the decoder of its stored
 * tiles. The code tables and checks of rasters, coverage tiles and TIFF files, and the tile
 * decoder, read this table instead of listing codes themselves, so that a new compression is its
 * own source file and one row here.
 */
#ifndef HALVANE_CODEC_TABLE_H
#define HALVANE_CODEC_TABLE_H

#include <stdint.h>

#include "halvane/codecs/codecs.h"

#ifdef __cplusplus
namespace hv2cov {
struct TileInput;
struct TileOutput;
}  // namespace hv2cov

namespace hv2codec {

/* The raster kinds a compression may take: pixel type, sample types and band count together. */
constexpr uint32_t kMonochrome = 1u << 0;    // MONOCHROME, 1-bit, 1 band
constexpr uint32_t kPaletteSub = 1u << 1;    // PALETTE, 1-, 2- or 4-bit, 1 band
constexpr uint32_t kPalette8 = 1u << 2;      // PALETTE, UINT8, 1 band
constexpr uint32_t kGray1 = 1u << 3;         // GRAYSCALE, 1-bit, 1 band (TIFF files only)
constexpr uint32_t kGraySub = 1u << 4;       // GRAYSCALE, 2- or 4-bit, 1 band
constexpr uint32_t kGray8 = 1u << 5;         // GRAYSCALE, UINT8, 1 band
constexpr uint32_t kGray16 = 1u << 6;        // GRAYSCALE, UINT16, 1 band
constexpr uint32_t kRgb8 = 1u << 7;          // RGB, UINT8, 3 bands
constexpr uint32_t kRgb16 = 1u << 8;         // RGB, UINT16, 3 bands
constexpr uint32_t kMultiband8 = 1u << 9;    // MULTIBAND, UINT8, 2 bands or more
constexpr uint32_t kMultiband16 = 1u << 10;  // MULTIBAND, UINT16, 2 bands or more
constexpr uint32_t kDatagrid = 1u << 11;     // DATAGRID, INT8 to DOUBLE, 1 band
constexpr uint32_t kPalette = kPaletteSub | kPalette8;
constexpr uint32_t kByteImages = kMonochrome | kPalette | kGraySub | kGray8 | kRgb8;
constexpr uint32_t kSamples = kGray16 | kRgb16 | kMultiband8 | kMultiband16 | kDatagrid;
constexpr uint32_t kAllKinds = (1u << 12) - 1;

/* The kind of a sample type, pixel type and band count; 0 when it is none of the above. */
uint32_t kind_of(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands);

/* What the code is and where it may be used. */
constexpr uint32_t kValid = 1u << 0;       // a code of coverage and section definitions (hv2_is_valid_compression)
constexpr uint32_t kTileBlob = 1u << 1;    // a code the header of a stored tile may carry
constexpr uint32_t kStoredName = 1u << 2;  // hv2_compression_name gives its name (else "UNKNOWN")
constexpr uint32_t kQueryName = 1u << 3;   // the coverage queries read its name back from a catalogue
constexpr uint32_t kLossy = 1u << 4;       // decodes to other values than were encoded
constexpr uint32_t kLossless = 1u << 5;    // compresses without loss (sections)
constexpr uint32_t kLosslessCoverage = 1u << 6;  // reported lossless for coverage definitions
constexpr uint32_t kByteRows = 1u << 7;          // tiles keep the sample bytes, compressed by the tile code itself

/* How a stored tile decodes at scale 1:2, 1:4 or 1:8. */
enum class Scaling : unsigned char {
  kNotInTiles,  // not a tile compression
  kRows,        // odd and even rows stored apart; a reduced scale reads the odd blob only
  kNative,      // one blob, which the codec itself decodes at the reduced size
  kFullOnly,    // one blob, decoded at full size only
};

typedef int (*EncodeRaster)(const hv2_raster *raster, int quality, unsigned char **out, int *out_size);
typedef hv2_raster *(*DecodeRaster)(const unsigned char *data, int size);
/* Encodes rows of 8-bit samples (one half of a tile's rows) as one image. */
typedef int (*EncodeRows)(const unsigned char *pixels, const hv2_palette *palette, unsigned int width,
                          unsigned int rows, unsigned char sample_type, unsigned char pixel_type, unsigned char **out,
                          int *out_size);
/* Decodes the pixel blobs of a stored tile (halvane/coverage/store/tile_decoders.h). */
typedef bool (*DecodeTile)(const hv2cov::TileInput &in, hv2cov::TileOutput *out);

struct Codec {
  unsigned char code;
  const char *name;
  uint32_t use;           // Use bits
  uint32_t raster_kinds;  // kinds hv2_is_valid_encoding accepts with this code
  uint32_t tile_kinds;    // kinds hv2_is_valid_tile_encoding accepts
  uint32_t tiff_kinds;    // kinds a TIFF destination writes with it (palettes need a palette)
  uint16_t tiff_tag;      // the TIFF Compression tag value (libtiff's COMPRESSION_*), 0 for none
  Scaling scaling;
  EncodeRaster encode;     // the image codec's raster encoder (quality ignored when it has none)
  uint32_t encode_kinds;   // kinds the encoder takes
  DecodeRaster decode;     // the image codec's raster decoder
  EncodeRows encode_rows;  // the image codec's encoder of split tile rows (Scaling::kRows without kByteRows)
  DecodeTile decode_tile;  // the decoder of stored tiles (rows with kTileBlob)
};

/* Every row, in code order. */
const Codec *codecs(int *count);
/* The row of a code; NULL when there is none. */
const Codec *find_codec(unsigned char code);
/* The row whose TIFF Compression tag value is tag; NULL when there is none. */
const Codec *find_tiff_codec(uint16_t tag);
/* Whether the code has a row with all the given Use bits. */
bool codec_has(unsigned char code, uint32_t use);
/* Whether the code's row lists the kind of the sample type, pixel type and band count in the
 * given kinds field. */
bool codec_accepts(unsigned char code, uint32_t Codec::*kinds, unsigned char sample_type, unsigned char pixel_type,
                   unsigned char num_bands);

}  // namespace hv2codec
#endif

#endif
