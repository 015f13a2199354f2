// Internal: the tile decoders that the rows of the tile codec table point to, and what they share.
// hv2_raster_decode reads the blob headers, checks the scale, expands the tile's mask runs and
// makes the raster; between these it hands the pixel blobs to the decoder of the tile's code,
// which leaves the decoded pixels (and the image decoder's own mask and palette, where it has
// them) in a TileOutput.
#ifndef HALVANE_COVERAGE_STORE_TILE_DECODERS_H
#define HALVANE_COVERAGE_STORE_TILE_DECODERS_H

#include <cstdint>
#include <memory>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/store/tile_codecs.h"

namespace hv2cov {

struct PaletteDeleter {
  void operator()(hv2_palette *p) const { hv2_destroy_palette(p); }
};
using PalettePtr = std::unique_ptr<hv2_palette, PaletteDeleter>;

// A tile to decode: the odd blob's header, the even blob's (nullptr when the caller gave only
// the odd blob) and the reduction factor (1, 2, 4 or 8), already checked to suit the code and
// the sample type. The tile is at least 1 x 1 with a band, and its odd pixel data is shorter
// than 2^31 bytes.
struct TileInput {
  const OddHeader &odd;
  const EvenHeader *even;
  int factor;
};

// What a decoder leaves: pixels_size bytes of width x height pixels of the types given, and
// the image decoder's own mask (mask_size bytes, one a pixel) when it has one. On entry the
// size is the tile's reduced by the factor (rounded up), the types are the tile's and the
// palette is the caller's; a decoder changes what its image format decides itself.
struct TileOutput {
  Buffer pixels;
  uint64_t pixels_size = 0;
  unsigned int width = 0, height = 0;
  unsigned char sample_type = 0, pixel_type = 0, num_bands = 0;
  Buffer mask;
  uint64_t mask_size = 0;
  PalettePtr palette;
};

// For tiles of split rows: the odd and even rows (odd_len and even_len bytes of rows in the
// tile's sample byte order) interleaved at 1:1, or every factor-th pixel of the odd rows that
// fall on the reduced grid; false when the rows are fewer than the header says or no buffer
// can be made.
bool join_split_rows(const TileInput &in, const unsigned char *odd, uint64_t odd_len, const unsigned char *even,
                     uint64_t even_len, unsigned int even_rows, TileOutput *out);

// The decoders, one family a file; each answers false for data it cannot decode whole.
bool decode_plain_tile(const TileInput &in, TileOutput *out);    // tile_decode_bytes.cpp
bool decode_deflate_tile(const TileInput &in, TileOutput *out);  // tile_decode_bytes.cpp
bool decode_lzma_tile(const TileInput &in, TileOutput *out);     // tile_decode_bytes.cpp
bool decode_png_tile(const TileInput &in, TileOutput *out);      // tile_decode_png.cpp
bool decode_jpeg_tile(const TileInput &in, TileOutput *out);     // tile_decode_jpeg.cpp
bool decode_webp_tile(const TileInput &in, TileOutput *out);     // tile_decode_webp.cpp
bool decode_fax4_tile(const TileInput &in, TileOutput *out);     // tile_decode_fax4.cpp

}  // namespace hv2cov

#endif
