/*
 * The table of compressions: one row per HV2_COMPRESSION_* code, saying what the code is called,
 * whether it loses detail, which raster kinds it stores (as coverage tiles, as rasters and
 * sections, in TIFF files) and how a tile stored with it decodes at a reduced scale. The code
 * tables and checks of rasters, coverage tiles and TIFF files, and the tile encoder and decoder,
 * read this table instead of listing codes themselves.
 *
 * The table sits below every folder that asks it, so it names no function of theirs: the
 * encoders and decoders of each code are rows of the tile codec table of the coverage store
 * (halvane/coverage/store/tile_codecs.h), keyed by the same code.
 */
#ifndef HALVANE_CODEC_TABLE_H
#define HALVANE_CODEC_TABLE_H

#include <stdint.h>

#include "halvane/compression/compression.h"

#ifdef __cplusplus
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

/* The kind of a raster's sample type, pixel type and band count is asked of the raster model
 * (hv2raster::kind_of in halvane/raster/raster_internal.h). */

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

struct Codec {
  unsigned char code;
  const char *name;
  uint32_t use;           // Use bits
  uint32_t raster_kinds;  // kinds hv2_is_valid_encoding accepts with this code
  uint32_t tile_kinds;    // kinds hv2_is_valid_tile_encoding accepts
  uint32_t tiff_kinds;    // kinds a TIFF destination writes with it (palettes need a palette)
  uint16_t tiff_tag;      // the TIFF Compression tag value (libtiff's COMPRESSION_*), 0 for none
  Scaling scaling;
  uint32_t encode_kinds;  // kinds the code's image encoder takes, where it has one
};

/* Every row, in code order. */
const Codec *codecs(int *count);
/* The row of a code; NULL when there is none. */
const Codec *find_codec(unsigned char code);
/* The row whose TIFF Compression tag value is tag; NULL when there is none. */
const Codec *find_tiff_codec(uint16_t tag);
/* Whether the code has a row with all the given Use bits. */
bool codec_has(unsigned char code, uint32_t use);
/* Whether the code's row lists the given kind (raster kind bits) in the given kinds field. */
bool codec_accepts_kind(unsigned char code, uint32_t Codec::*kinds, uint32_t kind);

}  // namespace hv2codec
#endif

#endif
