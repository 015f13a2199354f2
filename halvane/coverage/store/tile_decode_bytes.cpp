// Tiles that keep their sample bytes: stored as they are, or compressed with deflate or LZMA.
// Rows of 8 bits a sample or more are split into odd and even blobs; rows packed below a byte
// a sample come whole in the odd blob.
#include <lzma.h>
#include <zlib.h>

#include "halvane/coverage/store/tile_decoders.h"

namespace hv2cov {
namespace {

// Inflates size bytes of deflate data to exactly raw_size bytes.
bool inflate_into(const unsigned char *stored, uint32_t stored_size, unsigned char *out, uint32_t raw_size) {
  uLongf len = raw_size;
  return uncompress(out, &len, stored, stored_size) == Z_OK && len == raw_size;
}

// Decodes raw LZMA2 data (preset 6) to exactly raw_size bytes.
bool unlzma_into(const unsigned char *stored, uint32_t stored_size, unsigned char *out, uint32_t raw_size) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t in_pos = 0, out_pos = 0;
  return lzma_raw_buffer_decode(filters, nullptr, stored, &in_pos, stored_size, out, &out_pos, raw_size) == LZMA_OK &&
         out_pos == raw_size;
}

using Expander = bool (*)(const unsigned char *, uint32_t, unsigned char *, uint32_t);

// The pixel data of one blob: as stored when its stored size is its raw size (or there is no
// expander), else expanded into holder.
bool expand(Expander expander, const unsigned char *stored, uint32_t stored_size, uint32_t raw_size, Buffer *holder,
            const unsigned char **data, uint64_t *len) {
  *data = stored;
  *len = stored_size;
  if (expander == nullptr || stored_size == raw_size) return true;
  holder->reset(alloc_bytes(raw_size));
  if (!*holder || !expander(stored, stored_size, holder->get(), raw_size)) return false;
  *data = holder->get();
  *len = raw_size;
  return true;
}

bool decode_byte_rows(Expander expander, const TileInput &in, TileOutput *out) {
  const OddHeader &h = in.odd;
  Buffer odd_holder, even_holder;
  const unsigned char *odd = nullptr, *even = nullptr;
  uint64_t odd_len = 0, even_len = 0;
  if (!expand(expander, h.pixels, h.pixels_stored, h.pixels_raw, &odd_holder, &odd, &odd_len)) return false;
  if (in.even != nullptr &&
      !expand(expander, in.even->pixels, in.even->pixels_stored, in.even->pixels_raw, &even_holder, &even, &even_len))
    return false;
  if (odd_len > INT32_MAX) return false;
  if (is_sub_byte(h.sample_type)) {
    const int bits = h.sample_type == HV2_SAMPLE_1_BIT ? 1 : h.sample_type == HV2_SAMPLE_2_BIT ? 2 : 4;
    out->pixels.reset(unpack_rows(h.width, h.height, bits, h.row_stride, odd, odd_len));
    if (!out->pixels) return false;
    out->pixels_size = static_cast<uint64_t>(h.width) * h.height;
    return true;
  }
  if (h.row_stride != static_cast<uint64_t>(h.width) * h.num_bands * tile_sample_bytes(h.sample_type)) return false;
  return join_split_rows(in, odd, odd_len, even, even_len, in.even != nullptr ? in.even->rows : 0, out);
}

}  // namespace

bool decode_plain_tile(const TileInput &in, TileOutput *out) { return decode_byte_rows(nullptr, in, out); }
bool decode_deflate_tile(const TileInput &in, TileOutput *out) { return decode_byte_rows(inflate_into, in, out); }
bool decode_lzma_tile(const TileInput &in, TileOutput *out) { return decode_byte_rows(unlzma_into, in, out); }

}  // namespace hv2cov
