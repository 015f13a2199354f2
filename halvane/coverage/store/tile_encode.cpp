// Encoding of one tile-sized raster into its odd and even tile blobs.
#include <lzma.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/store/tile_codecs.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {
namespace {

// The first 11 bytes both tile blobs share: 0x00, the blob's marker (0xFA odd, 0xDB even), the
// byte order, the compression, sample type, pixel type, bands, width and height.
void put_blob_head(unsigned char *b, unsigned char marker, int le, unsigned char comp, const hv2_raster *raster) {
  b[0] = 0x00;
  b[1] = marker;
  b[2] = static_cast<unsigned char>(le);
  b[3] = comp;
  b[4] = raster->sample_type;
  b[5] = raster->pixel_type;
  b[6] = raster->num_bands;
  put<uint16_t>(b + 7, static_cast<uint16_t>(raster->width), le);
  put<uint16_t>(b + 9, static_cast<uint16_t>(raster->height), le);
}

// Rows of one blob after preparation: the bytes, their row count and stride.
struct Rows {
  Buffer data;
  uint32_t size = 0;
  unsigned int count = 0;
};

// Copies one row of samples, each of bps bytes swapped end for end when swap is set.
void copy_row(unsigned char *dst, const unsigned char *src, uint64_t row, int bps, bool swap) {
  if (!swap) {
    std::memcpy(dst, src, static_cast<size_t>(row));
    return;
  }
  for (uint64_t i = 0; i < row; i += static_cast<uint64_t>(bps))
    for (int k = 0; k < bps; k++) dst[i + k] = src[i + bps - 1 - k];
}

bool split_rows(const hv2_raster *r, int little_endian, unsigned int *stride, Rows *odd, Rows *even) {
  const int bps = tile_sample_bytes(r->sample_type);
  const uint64_t row = static_cast<uint64_t>(bps) * r->width * r->num_bands;
  if (row == 0 || row > 0xFFFF) return false;  // the stored row stride is 16 bits
  odd->count = (r->height + 1) / 2;
  even->count = r->height / 2;
  const uint64_t odd_size = row * odd->count, even_size = row * even->count;
  if (odd_size > INT32_MAX || even_size > INT32_MAX) return false;
  odd->data.reset(alloc_bytes(odd_size));
  even->data.reset(alloc_bytes(even_size));
  if (!odd->data || !even->data) return false;
  odd->size = static_cast<uint32_t>(odd_size);
  even->size = static_cast<uint32_t>(even_size);
  const bool swap = bps > 1 && (little_endian != 0) != (host_is_little_endian() != 0);
  for (unsigned int y = 0; y < r->height; y++) {
    const unsigned char *src = r->pixels + row * y;
    copy_row((y % 2 == 0 ? odd->data.get() : even->data.get()) + row * (y / 2), src, row, bps, swap);
  }
  *stride = static_cast<unsigned int>(row);
  return true;
}

// The blobs of an uncompressed tile of byte rows (8 bits a sample and more), its rows split
// straight into the two blobs: the layout the general path below gives them, without the copy
// of the split rows into the blobs. False when the raster cannot be split so.
// Closes an odd-rows tile whose head and sizes are written and whose stored pixels
// (stored_size bytes) stand at b + 32: the mask fields, the markers, the mask runs and the
// checksum. Gives the checksum, which the even-rows tile repeats.
uint32_t close_odd_blob(unsigned char *b, int le, uint32_t stored_size, uint32_t mask_raw, const unsigned char *runs,
                        uint32_t runs_size) {
  put<uint32_t>(b + 23, mask_raw, le);
  put<uint32_t>(b + 27, runs_size, le);
  b[31] = 0xC8;
  b[32 + stored_size] = 0xC9;
  b[33 + stored_size] = 0xB6;
  if (runs_size) std::memcpy(b + 34 + stored_size, runs, runs_size);
  const uint64_t crc_at = 35ull + stored_size + runs_size;
  b[crc_at - 1] = 0xB7;
  const uint32_t crc = tile_blob_crc32(b, static_cast<size_t>(crc_at));
  put<uint32_t>(b + crc_at, crc, le);
  b[crc_at + 4] = 0xF0;
  return crc;
}

// Fills an even-rows tile after its head, its stored pixels (stored_size bytes) standing at e + 26.
void close_even_blob(unsigned char *e, int le, unsigned int rows, uint32_t odd_crc, uint32_t raw_size,
                     uint32_t stored_size) {
  put<uint16_t>(e + 11, static_cast<uint16_t>(rows), le);
  put<uint32_t>(e + 13, odd_crc, le);
  put<uint32_t>(e + 17, raw_size, le);
  put<uint32_t>(e + 21, stored_size, le);
  e[25] = 0xC8;
  e[26 + stored_size] = 0xC9;
  put<uint32_t>(e + 27 + stored_size, tile_blob_crc32(e, 27 + static_cast<size_t>(stored_size)), le);
  e[31 + stored_size] = 0xD0;
}

bool encode_plain_rows(const hv2_raster *r, const unsigned char *mask, int le, Buffer *odd_blob, uint64_t *odd_total,
                       Buffer *even_blob, uint64_t *even_total) {
  const int bps = tile_sample_bytes(r->sample_type);
  const uint64_t row = static_cast<uint64_t>(bps) * r->width * r->num_bands;
  if (row == 0 || row > 0xFFFF) return false;
  const unsigned int odd_rows = (r->height + 1) / 2, even_rows = r->height / 2;
  const uint64_t odd_size = row * odd_rows, even_size = row * even_rows;
  if (odd_size > INT32_MAX || even_size > INT32_MAX) return false;
  Buffer runs;
  uint32_t runs_size = 0, mask_raw = 0;
  const uint64_t whole = static_cast<uint64_t>(r->width) * r->height;
  if (mask != nullptr) {
    if (whole > UINT32_MAX) return false;
    runs.reset(encode_mask_runs(r->width, r->height, mask, &runs_size));
    if (!runs) return false;
    mask_raw = static_cast<uint32_t>(whole);
  }
  *odd_total = 40ull + odd_size + runs_size;
  odd_blob->reset(alloc_bytes(*odd_total));
  *even_total = even_rows > 0 ? 32ull + even_size : 0;
  if (even_rows > 0) even_blob->reset(alloc_bytes(*even_total));
  if (!*odd_blob || (even_rows > 0 && !*even_blob)) return false;
  unsigned char *b = odd_blob->get(), *e = even_rows > 0 ? even_blob->get() : nullptr;
  const bool swap = bps > 1 && (le != 0) != (host_is_little_endian() != 0);
  for (unsigned int y = 0; y < r->height; y++) {
    const unsigned char *src = r->pixels + row * y;
    copy_row((y % 2 == 0 ? b + 32 : e + 26) + row * (y / 2), src, row, bps, swap);
  }
  put_blob_head(b, 0xFA, le, HV2_COMPRESSION_NONE, r);
  put<uint16_t>(b + 11, static_cast<uint16_t>(row), le);
  put<uint16_t>(b + 13, static_cast<uint16_t>(odd_rows), le);
  put<uint32_t>(b + 15, static_cast<uint32_t>(odd_size), le);
  put<uint32_t>(b + 19, static_cast<uint32_t>(odd_size), le);
  const uint32_t odd_crc = close_odd_blob(b, le, static_cast<uint32_t>(odd_size), mask_raw, runs.get(), runs_size);
  if (e != nullptr) {
    put_blob_head(e, 0xDB, le, HV2_COMPRESSION_NONE, r);
    close_even_blob(e, le, even_rows, odd_crc, static_cast<uint32_t>(even_size), static_cast<uint32_t>(even_size));
  }
  return true;
}

// Compressed form of raw rows; stored raw when the stream would not be shorter. False on a
// library failure.
bool compress_rows(unsigned char compression, const unsigned char *raw, uint32_t raw_size, Buffer *out,
                   uint32_t *out_size, bool *stored_raw) {
  *stored_raw = true;
  if (compression == HV2_COMPRESSION_NONE || raw_size <= 1) return true;
  Buffer buf(alloc_bytes(raw_size - 1));
  if (!buf) return false;
  if (compression == HV2_COMPRESSION_DEFLATE) {
    uLongf len = raw_size - 1;
    const int rc = compress(buf.get(), &len, raw, raw_size);
    if (rc == Z_BUF_ERROR) return true;
    if (rc != Z_OK) return false;
    *out = std::move(buf);
    *out_size = static_cast<uint32_t>(len);
    *stored_raw = false;
    return true;
  }
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t pos = 0;
  const lzma_ret rc = lzma_raw_buffer_encode(filters, nullptr, raw, raw_size, buf.get(), &pos, raw_size - 1);
  if (rc == LZMA_BUF_ERROR) return true;
  if (rc != LZMA_OK) return false;
  *out = std::move(buf);
  *out_size = static_cast<uint32_t>(pos);
  *stored_raw = false;
  return true;
}

struct RasterDeleter {
  void operator()(hv2_raster *r) const { hv2_destroy_raster(r); }
};
using RasterPtr = std::unique_ptr<hv2_raster, RasterDeleter>;

// A 2- or 4-bit grey raster as the 8-bit grey image that JPEG and WebP store: each value
// becomes its level on the shared grey ramp, which the decoder maps back to the nearest value.
RasterPtr gray_levels_of(const hv2_raster *r) {
  const unsigned char *ramp = r->sample_type == HV2_SAMPLE_2_BIT ? hv2_gray_ramp_2bit : hv2_gray_ramp_4bit;
  const unsigned int top = r->sample_type == HV2_SAMPLE_2_BIT ? 3u : 15u;
  const uint64_t area = static_cast<uint64_t>(r->width) * r->height;
  if (area > INT32_MAX) return nullptr;
  unsigned char *levels = alloc_bytes(area);
  if (levels == nullptr) return nullptr;
  for (uint64_t i = 0; i < area; i++) levels[i] = ramp[r->pixels[i] <= top ? r->pixels[i] : top];
  hv2_raster *out = hv2_create_raster(r->width, r->height, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, levels,
                                      static_cast<int>(area), nullptr, nullptr, 0, nullptr);
  if (out == nullptr) std::free(levels);
  return RasterPtr(out);
}

// The raster's mask, detached for the duration of an encoding.
class MaskDetach {
 public:
  explicit MaskDetach(hv2_raster *r) : raster_(r), mask_(r->mask) { r->mask = nullptr; }
  ~MaskDetach() { raster_->mask = mask_; }
  const unsigned char *mask() const { return mask_; }

 private:
  hv2_raster *raster_;
  unsigned char *mask_;
};

// One tile encoding: the raster (its mask detached), the codec and what it is asked for.
struct Encoding {
  const hv2_raster *raster;
  const unsigned char *mask;
  unsigned char comp;
  int le;
  int quality;
  const hv2codec::Codec *codec;
  EncodeRows encode_rows;
  EncodeRaster encode;
  bool sub_byte;
  bool byte_rows;
};

// The pixels of one blob as stored: the codec's bytes (owned) or the prepared rows themselves.
struct Stored {
  Buffer owned;
  const unsigned char *pixels = nullptr;
  uint32_t size = 0;
  uint32_t raw_size = 0;
};

// The rows a codec stores. Byte rows and image rows of 8 bits and more are split into odd and
// even rows (*split); sub-byte byte rows are packed into one run of rows; everything else stays
// one image of the codec's own (no rows). False when the rows cannot be had.
bool lay_out_rows(const Encoding &x, Rows *odd, Rows *even, unsigned int *stride, bool *split) {
  const hv2_raster *r = x.raster;
  if (x.byte_rows) {
    if (x.sub_byte) {
      const int bits = r->sample_type == HV2_SAMPLE_1_BIT ? 1 : r->sample_type == HV2_SAMPLE_2_BIT ? 2 : 4;
      odd->data.reset(pack_rows(r->width, r->height, bits, r->pixels, stride, &odd->size));
      if (!odd->data || *stride > 0xFFFF) return false;
      odd->count = r->height;
      return true;
    }
    *split = split_rows(r, x.le, stride, odd, even);
    return *split;
  }
  if (x.codec->scaling == hv2codec::Scaling::kRows && x.encode_rows != nullptr && !x.sub_byte) {
    *split = split_rows(r, 1, stride, odd, even);  // 8-bit rows: no byte order
    return *split;
  }
  return true;
}

// Rows as a byte-rows codec stores them: compressed, or raw where that is not shorter.
bool store_rows(unsigned char comp, const Rows &rows, Stored *out) {
  bool raw = true;
  if (!compress_rows(comp, rows.data.get(), rows.size, &out->owned, &out->size, &raw)) return false;
  out->raw_size = rows.size;
  if (raw) {
    out->pixels = rows.data.get();
    out->size = rows.size;
  } else {
    out->pixels = out->owned.get();
  }
  return true;
}

// An image codec's answer (rc, its bytes) as the stored pixels of `raw` bytes; false when the
// codec failed.
bool take_codec_bytes(int rc, unsigned char *bytes, int size, uint64_t raw, Stored *out) {
  if (rc != 0 || bytes == nullptr || size <= 0) {
    std::free(bytes);
    return false;
  }
  out->owned.reset(bytes);
  out->size = static_cast<uint32_t>(size);
  out->pixels = bytes;
  if (raw > UINT32_MAX) return false;
  out->raw_size = static_cast<uint32_t>(raw);
  return true;
}

// The odd blob's pixels and its row count; a codec's own image has no row stride (*stride 0).
bool store_odd_pixels(const Encoding &x, const Rows &odd, bool split, unsigned int *stride, unsigned int *rows,
                      Stored *out) {
  const hv2_raster *r = x.raster;
  if (x.byte_rows) {
    *rows = odd.count;
    return store_rows(x.comp, odd, out);
  }
  unsigned char *bytes = nullptr;
  int size = 0;
  if (split) {
    const int rc =
        x.encode_rows(odd.data.get(), r->palette, r->width, odd.count, r->sample_type, r->pixel_type, &bytes, &size);
    *rows = odd.count;
    return take_codec_bytes(rc, bytes, size, odd.size, out);
  }
  RasterPtr levels;
  const hv2_raster *image = r;
  if (x.sub_byte && x.codec->scaling == hv2codec::Scaling::kNative) {
    levels = gray_levels_of(r);
    if (!levels) return false;
    image = levels.get();
  }
  const int rc = x.encode != nullptr ? x.encode(image, x.quality, &bytes, &size) : -1;
  *rows = r->height;
  *stride = 0;
  return take_codec_bytes(rc, bytes, size, static_cast<uint64_t>(r->width) * r->height * r->num_bands, out);
}

// The mask as runs, with the count of cells they cover; none without a mask.
bool mask_runs(const Encoding &x, Buffer *runs, uint32_t *runs_size, uint32_t *mask_raw) {
  if (x.mask == nullptr) return true;
  runs->reset(encode_mask_runs(x.raster->width, x.raster->height, x.mask, runs_size));
  if (!*runs) return false;
  const uint64_t whole = static_cast<uint64_t>(x.raster->width) * x.raster->height;
  if (whole > UINT32_MAX) return false;
  *mask_raw = static_cast<uint32_t>(whole);
  return true;
}

// The odd-rows blob of the stored pixels and the mask runs; *crc its checksum.
bool make_odd_blob(const Encoding &x, unsigned int stride, unsigned int rows, const Stored &pixels, const Buffer &runs,
                   uint32_t runs_size, uint32_t mask_raw, Buffer *out, uint64_t *total, uint32_t *crc) {
  *total = 40ull + pixels.size + runs_size;
  out->reset(alloc_bytes(*total));
  if (!*out) return false;
  unsigned char *b = out->get();
  put_blob_head(b, 0xFA, x.le, x.comp, x.raster);
  put<uint16_t>(b + 11, static_cast<uint16_t>(stride), x.le);
  put<uint16_t>(b + 13, static_cast<uint16_t>(rows), x.le);
  put<uint32_t>(b + 15, pixels.raw_size, x.le);
  put<uint32_t>(b + 19, pixels.size, x.le);
  if (pixels.size) std::memcpy(b + 32, pixels.pixels, pixels.size);
  *crc = close_odd_blob(b, x.le, pixels.size, mask_raw, runs.get(), runs_size);
  return true;
}

// The even-rows blob of split rows, which repeats the odd blob's checksum.
bool make_even_blob(const Encoding &x, const Rows &even, uint32_t odd_crc, Buffer *out, uint64_t *total) {
  Stored pixels;
  if (!x.byte_rows) {
    unsigned char *png = nullptr;
    int png_size = 0;
    const int rc = x.encode_rows(even.data.get(), x.raster->palette, x.raster->width, even.count, x.raster->sample_type,
                                 x.raster->pixel_type, &png, &png_size);
    if (!take_codec_bytes(rc, png, png_size, even.size, &pixels)) return false;
  } else if (!store_rows(x.comp, even, &pixels)) {
    return false;
  }
  *total = 32ull + pixels.size;
  out->reset(alloc_bytes(*total));
  if (!*out) return false;
  unsigned char *e = out->get();
  put_blob_head(e, 0xDB, x.le, x.comp, x.raster);
  if (pixels.size) std::memcpy(e + 26, pixels.pixels, pixels.size);
  close_even_blob(e, x.le, even.count, odd_crc, even.size, pixels.size);
  return true;
}

// The blobs of any tile the plain rows path does not take.
bool encode_blobs(const Encoding &x, Buffer *odd_blob, uint64_t *odd_total, Buffer *even_blob, uint64_t *even_total) {
  Rows odd, even;
  unsigned int stride = 0, rows = 0;
  bool split = false;
  if (!lay_out_rows(x, &odd, &even, &stride, &split)) return false;
  Stored pixels;
  if (!store_odd_pixels(x, odd, split, &stride, &rows, &pixels)) return false;
  Buffer runs;
  uint32_t runs_size = 0, mask_raw = 0, odd_crc = 0;
  if (!mask_runs(x, &runs, &runs_size, &mask_raw)) return false;
  if (!make_odd_blob(x, stride, rows, pixels, runs, runs_size, mask_raw, odd_blob, odd_total, &odd_crc)) return false;
  return !split || even.count == 0 || make_even_blob(x, even, odd_crc, even_blob, even_total);
}

}  // namespace
}  // namespace hv2cov

using namespace hv2cov;

extern "C" {

int hv2_is_valid_tile_encoding(unsigned char s, unsigned char p, unsigned char bands, unsigned char c) {
  return hv2raster::codec_accepts(c, &hv2codec::Codec::tile_kinds, s, p, bands);
}

int hv2_raster_encode(hv2_raster *raster, int compression, unsigned char **blob_odd, int *blob_odd_size,
                      unsigned char **blob_even, int *blob_even_size, int quality, int little_endian) {
  if (blob_odd) *blob_odd = nullptr;
  if (blob_odd_size) *blob_odd_size = 0;
  if (blob_even) *blob_even = nullptr;
  if (blob_even_size) *blob_even_size = 0;
  if (raster == nullptr || blob_odd == nullptr || blob_odd_size == nullptr || blob_even == nullptr ||
      blob_even_size == nullptr || compression < 0 || compression > 0xFF)
    return -1;
  const unsigned char comp = static_cast<unsigned char>(compression);
  if (!hv2_is_valid_tile_encoding(raster->sample_type, raster->pixel_type, raster->num_bands, comp)) return -1;
  if (raster->width == 0 || raster->height == 0 || raster->width > 0xFFFF || raster->height > 0xFFFF) return -1;
  try {
    hv2::faultPoint("hv2_raster_encode");
    MaskDetach detach(raster);
    // A valid tile encoding has a codec row.
    const TileCodec *entries = find_tile_codec(comp);
    const hv2codec::Codec *codec = hv2codec::find_codec(comp);
    const Encoding x{raster,
                     detach.mask(),
                     comp,
                     little_endian ? 1 : 0,
                     quality,
                     codec,
                     entries != nullptr ? entries->encode_rows : nullptr,
                     entries != nullptr ? entries->encode : nullptr,
                     is_sub_byte(raster->sample_type),
                     (codec->use & hv2codec::kByteRows) != 0};
    Buffer out_odd, out_even;
    uint64_t odd_total = 0, even_total = 0;
    const bool plain = x.byte_rows && !x.sub_byte && comp == HV2_COMPRESSION_NONE;
    if (plain ? !encode_plain_rows(raster, x.mask, x.le, &out_odd, &odd_total, &out_even, &even_total)
              : !encode_blobs(x, &out_odd, &odd_total, &out_even, &even_total))
      return -1;
    *blob_odd = out_odd.release();
    *blob_odd_size = static_cast<int>(odd_total);
    if (out_even) {
      *blob_even = out_even.release();
      *blob_even_size = static_cast<int>(even_total);
    }
    return 0;
  } catch (...) {
    hv2_call_exception("hv2_raster_encode");
    return -1;
  }
}

}  // extern "C"
