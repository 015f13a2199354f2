// The tile blob pair: header checks, the mask's run-length code and the packing of sub-byte rows.
#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/coverage_internal.h"

namespace hv2cov {

bool is_sub_byte(unsigned char sample_type) {
  return sample_type == HV2_SAMPLE_1_BIT || sample_type == HV2_SAMPLE_2_BIT || sample_type == HV2_SAMPLE_4_BIT;
}

int tile_sample_bytes(unsigned char sample_type) { return hv2_sample_bytes(sample_type); }

static bool tile_compression_code(unsigned char c) { return hv2codec::codec_has(c, hv2codec::kTileBlob); }

namespace {
// Address and size of the tile pair that this thread has just encoded. The pointers are compared
// and not followed, and own nothing.
struct Vouched {
  const unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
};
// Kept per thread, so a pair recorded by one thread does not affect checks that run on another.
thread_local Vouched vouched_blobs;
}  // namespace

JustEncoded::JustEncoded(const unsigned char *odd, int odd_size, const unsigned char *even, int even_size) {
  // There is one record per thread, so a second object replaces the pair of the first. The blobs
  // must stay unchanged while the object lives, because their CRC is then not recomputed.
  vouched_blobs = Vouched{odd, even, odd_size, even_size};
}

// Clearing matters because a freed address can be handed out again: another blob of the same size
// there would otherwise skip its CRC. The record is emptied, not restored, so after a nested
// object ends the outer pair gets the full check again.
JustEncoded::~JustEncoded() { vouched_blobs = Vouched{}; }

bool JustEncoded::vouched(const unsigned char *blob, int size) {
  const Vouched &v = vouched_blobs;
  // The null test comes first because an empty record, or a pair without an even half, holds null
  // pointers that would otherwise match a null blob of size 0.
  return blob != nullptr && ((blob == v.odd && size == v.odd_size) || (blob == v.even && size == v.even_size));
}

// On success fills out with the fields and with pointers into the blob itself, which are valid
// only as long as the blob is. On failure out is left untouched. The sizes, stride and row count
// are copied as read, and comparing them with what is expected is the caller's part.
bool read_odd_header(const unsigned char *blob, int size, OddHeader *out) {
  if (blob == nullptr || size < 41) return false;
  if (blob[0] != 0x00 || blob[1] != 0xFA) return false;
  if (blob[2] > 1) return false;
  const int le = blob[2];
  if (!tile_compression_code(blob[3])) return false;
  if (blob[4] < HV2_SAMPLE_1_BIT || blob[4] > HV2_SAMPLE_DOUBLE) return false;
  if (blob[5] < HV2_PIXEL_MONOCHROME || blob[5] > HV2_PIXEL_DATAGRID) return false;
  // The stored pixel and mask lengths come from the blob and can be close to 2^32, so they are
  // held in 64 bits to keep the sums below from wrapping.
  const uint64_t n = get<uint32_t>(blob + 19, le);
  const uint64_t m = get<uint32_t>(blob + 27, le);
  if (blob[31] != 0xC8) return false;
  const uint64_t len = static_cast<uint64_t>(size);
  // The length test must precede the marks, whose offsets depend on n and m. With n = 100 and m =
  // 20 the pixels fill 32 to 131, the marks sit at 132 and 133, the mask fills 134 to 153, its end
  // mark is at 154, the CRC at 155 to 158 and the last byte at 159: 160 bytes, or 40 + n + m.
  if (len < 40 + n + m) return false;
  if (blob[32 + n] != 0xC9 || blob[33 + n] != 0xB6 || blob[34 + n + m] != 0xB7) return false;
  const uint32_t crc = get<uint32_t>(blob + 35 + n + m, le);
  // A pair announced through JustEncoded skips the cost of the CRC. The structure marks and
  // lengths are still checked for it.
  if (!JustEncoded::vouched(blob, size) && crc32_of(blob, static_cast<size_t>(35 + n + m)) != crc) return false;
  if (blob[39 + n + m] != 0xF0) return false;
  out->little_endian = le;
  out->compression = blob[3];
  out->sample_type = blob[4];
  out->pixel_type = blob[5];
  out->num_bands = blob[6];
  out->width = get<uint16_t>(blob + 7, le);
  out->height = get<uint16_t>(blob + 9, le);
  out->row_stride = get<uint16_t>(blob + 11, le);
  out->rows = get<uint16_t>(blob + 13, le);
  out->pixels_raw = get<uint32_t>(blob + 15, le);
  out->pixels_stored = static_cast<uint32_t>(n);
  out->mask_raw = get<uint32_t>(blob + 23, le);
  out->mask_stored = static_cast<uint32_t>(m);
  out->crc = crc;
  out->pixels = blob + 32;
  out->mask = blob + 34 + n;
  return true;
}

bool read_even_header(const unsigned char *blob, int size, const OddHeader &odd, EvenHeader *out) {
  if (blob == nullptr || size < 33) return false;
  if (blob[0] != 0x00 || blob[1] != 0xDB || blob[2] > 1) return false;
  const int le = blob[2];
  if (blob[3] != odd.compression || blob[4] != odd.sample_type || blob[5] != odd.pixel_type || blob[6] != odd.num_bands)
    return false;
  if (get<uint16_t>(blob + 7, le) != odd.width || get<uint16_t>(blob + 9, le) != odd.height) return false;
  // The even blob carries the CRC of its odd partner, which ties the two together: an even half
  // from another tile of the same shape fails here unless the CRCs happen to agree. Both numbers
  // were decoded in their own blob's byte order, so the halves may differ in it.
  if (get<uint32_t>(blob + 13, le) != odd.crc) return false;
  const uint64_t n = get<uint32_t>(blob + 21, le);
  if (blob[25] != 0xC8) return false;
  // Same order as in the odd blob: length first, then the marks. With n = 50 the pixels fill 26 to
  // 75, the mark is at 76, the CRC at 77 to 80 and the last byte at 81, 82 bytes in all. This half
  // has no mask section.
  if (static_cast<uint64_t>(size) < 32 + n) return false;
  if (blob[26 + n] != 0xC9) return false;
  if (!JustEncoded::vouched(blob, size) &&
      get<uint32_t>(blob + 27 + n, le) != crc32_of(blob, static_cast<size_t>(27 + n)))
    return false;
  if (blob[31 + n] != 0xD0) return false;
  out->little_endian = le;
  out->rows = get<uint16_t>(blob + 11, le);
  out->pixels_raw = get<uint32_t>(blob + 17, le);
  out->pixels_stored = static_cast<uint32_t>(n);
  out->pixels = blob + 26;
  return true;
}

unsigned char *encode_mask_runs(unsigned int width, unsigned int height, const unsigned char *mask,
                                uint32_t *runs_size) {
  // First pass counts the runs, the second writes them into a buffer of exactly that size.
  auto walk = [&](unsigned char *out) -> uint64_t {
    uint64_t count = 0;
    for (unsigned int r = 0; r < height; r++) {
      const unsigned char *row = mask + static_cast<uint64_t>(r) * width;
      unsigned int c = 0;
      while (c < width) {
        // Only the value 1 counts as present; other values are coded as absent and come back from
        // decode_mask_runs as 0.
        const bool present = row[c] == 1;
        // A run stops at the end of the row or after 128 pixels. Present runs are stored as k - 1,
        // giving 0 to 127, and absent ones as 256 - k, giving 128 to 255, so the top bit tells
        // them apart. The row 1 1 1 0 0 becomes 2, 254, and 300 present pixels become 127, 127,
        // 43.
        unsigned int k = 1;
        while (c + k < width && k < 128 && (row[c + k] == 1) == present) k++;
        if (out != nullptr)
          out[count] = present ? static_cast<unsigned char>(k - 1) : static_cast<unsigned char>(256 - k);
        count++;
        c += k;
      }
    }
    return count;
  };
  const uint64_t count = walk(nullptr);
  // The caller owns the buffer. runs_size is set only when the allocation succeeds.
  unsigned char *runs = alloc_bytes(count);
  if (runs == nullptr) return nullptr;
  walk(runs);
  *runs_size = static_cast<uint32_t>(count);
  return runs;
}

unsigned char *decode_mask_runs(unsigned int width, unsigned int height, const unsigned char *runs,
                                uint32_t runs_size) {
  if (width == 0 || height == 0 || runs == nullptr) return nullptr;
  // This pass proves, before anything is allocated, that the runs fill exactly height rows and
  // that none crosses a row end. The second pass relies on it: its writes then add up to width *
  // height, the size of the mask.
  uint64_t rows = 0, sum = 0;
  for (uint32_t i = 0; i < runs_size; i++) {
    // Reading the byte as signed undoes the encoder's split: 2 stands for three present pixels,
    // and 254 reads as -2 for two absent ones. The extreme 128 reads as -128, a run of 128.
    const int b = static_cast<signed char>(runs[i]);
    sum += b >= 0 ? static_cast<uint64_t>(b + 1) : static_cast<uint64_t>(-b);
    if (sum > width) return nullptr;
    if (sum == width) {
      rows++;
      sum = 0;
    }
  }
  if (sum != 0 || rows != height) return nullptr;
  unsigned char *mask = alloc_bytes(static_cast<uint64_t>(width) * height);
  if (mask == nullptr) return nullptr;
  uint64_t at = 0;
  for (uint32_t i = 0; i < runs_size; i++) {
    const int b = static_cast<signed char>(runs[i]);
    const unsigned int k = b >= 0 ? static_cast<unsigned int>(b + 1) : static_cast<unsigned int>(-b);
    std::memset(mask + at, b >= 0 ? 1 : 0, k);
    at += k;
  }
  return mask;
}

// Expects one byte per pixel and bits of 1, 2 or 4, so that a whole number of pixels fits in a
// byte. The caller owns the result, and the two outputs are set only on success.
unsigned char *pack_rows(unsigned int width, unsigned int height, int bits, const unsigned char *pixels,
                         unsigned int *row_stride, uint32_t *packed_size) {
  const unsigned int per_byte = 8 / static_cast<unsigned int>(bits);
  // Rounds up to whole bytes, since each row starts on a new byte. Ten 2-bit pixels at four per
  // byte take (10 + 3) / 4 = 3 bytes.
  const unsigned int stride = (width + per_byte - 1) / per_byte;
  const uint64_t size = static_cast<uint64_t>(stride) * height;
  unsigned char *out = alloc_bytes(size);
  if (out == nullptr) return nullptr;
  // The pixels are merged with OR, so the bytes must start at zero; this also leaves the unused
  // bits at a row's end at 0. For an empty image one byte is still cleared, which counts on
  // alloc_bytes returning at least one.
  std::memset(out, 0, static_cast<size_t>(size == 0 ? 1 : size));
  const unsigned int top = (1u << bits) - 1;
  for (unsigned int r = 0; r < height; r++) {
    const unsigned char *src = pixels + static_cast<uint64_t>(r) * width;
    unsigned char *dst = out + static_cast<uint64_t>(r) * stride;
    for (unsigned int k = 0; k < width; k++) {
      // A value that does not fit would spill into its neighbours' bits. One-bit samples therefore
      // treat any nonzero value as 1, while a 2- or 4-bit sample above top becomes 0 and is not
      // clamped.
      unsigned int v = src[k];
      if (bits == 1)
        v = v != 0 ? 1 : 0;
      else if (v > top)
        v = 0;
      // The first pixel takes the highest bits of the byte. With 2 bits the shifts for k = 0 to 3
      // are 6, 4, 2 and 0.
      const unsigned int shift = 8 - static_cast<unsigned int>(bits) * (k % per_byte + 1);
      dst[k / per_byte] = static_cast<unsigned char>(dst[k / per_byte] | (v << shift));
    }
  }
  *row_stride = stride;
  *packed_size = static_cast<uint32_t>(size);
  return out;
}

unsigned char *unpack_rows(unsigned int width, unsigned int height, int bits, unsigned int row_stride,
                           const unsigned char *packed, uint64_t packed_size) {
  const unsigned int per_byte = 8 / static_cast<unsigned int>(bits);
  // The stride may be larger than the width needs, in which case the extra bytes of a row are
  // skipped, but a smaller one would make the loop read into the next row.
  if (width == 0 || height == 0 || row_stride < (width + per_byte - 1) / per_byte) return nullptr;
  if (packed_size < static_cast<uint64_t>(row_stride) * height) return nullptr;
  unsigned char *out = alloc_bytes(static_cast<uint64_t>(width) * height);
  if (out == nullptr) return nullptr;
  const unsigned int top = (1u << bits) - 1;
  for (unsigned int r = 0; r < height; r++) {
    const unsigned char *src = packed + static_cast<uint64_t>(r) * row_stride;
    unsigned char *dst = out + static_cast<uint64_t>(r) * width;
    for (unsigned int k = 0; k < width; k++) {
      // The mirror of the shift in pack_rows. With 2 bits the byte 0xB4 yields 2, 3, 1, 0.
      const unsigned int shift = 8 - static_cast<unsigned int>(bits) * (k % per_byte + 1);
      dst[k] = static_cast<unsigned char>((src[k / per_byte] >> shift) & top);
    }
  }
  return out;
}

}  // namespace hv2cov

using namespace hv2cov;

extern "C" {

int hv2_check_odd_tile_blob(const unsigned char *blob, int blob_size, unsigned short *width, unsigned short *height,
                            unsigned char *sample_type, unsigned char *pixel_type, unsigned char *num_bands,
                            unsigned char *compression, uint32_t *crc) {
  OddHeader h;
  // Returns 1 for a valid blob and 0 otherwise, unlike the 0 and -1 of
  // hv2_check_tile_for_coverage. Outputs may be null, and none is written on failure.
  if (!read_odd_header(blob, blob_size, &h)) return 0;
  if (width) *width = h.width;
  if (height) *height = h.height;
  if (sample_type) *sample_type = h.sample_type;
  if (pixel_type) *pixel_type = h.pixel_type;
  if (num_bands) *num_bands = h.num_bands;
  if (compression) *compression = h.compression;
  if (crc) *crc = h.crc;
  return 1;
}

int hv2_check_even_tile_blob(const unsigned char *blob, int blob_size, unsigned short width, unsigned short height,
                             unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                             unsigned char compression, uint32_t odd_crc) {
  OddHeader odd{};
  odd.width = width;
  odd.height = height;
  odd.sample_type = sample_type;
  odd.pixel_type = pixel_type;
  odd.num_bands = num_bands;
  odd.compression = compression;
  odd.crc = odd_crc;
  EvenHeader e;
  return read_even_header(blob, blob_size, odd, &e) ? 1 : 0;
}

int hv2_check_tile_for_coverage(int level, unsigned int tile_width, unsigned int tile_height,
                                const unsigned char *blob_odd, int blob_odd_size, const unsigned char *blob_even,
                                int blob_even_size, unsigned char sample_type, unsigned char pixel_type,
                                unsigned char num_bands, unsigned char compression) {
  OddHeader h;
  if (!read_odd_header(blob_odd, blob_odd_size, &h)) return -1;
  // The even half is checked against the header just read from the odd one, so the coverage
  // comparisons below need to look at h alone.
  if (blob_even != nullptr) {
    EvenHeader e;
    if (!read_even_header(blob_even, blob_even_size, h, &e)) return -1;
  }
  if (h.width != tile_width || h.height != tile_height) return -1;
  // Full-resolution tiles must have exactly the coverage's own types and compression. Other levels
  // follow the table below, in which the coverage's compression plays no part.
  if (level == 0) {
    return h.sample_type == sample_type && h.pixel_type == pixel_type && h.num_bands == num_bands &&
                   h.compression == compression
               ? 0
               : -1;
  }
  struct Rule {
    unsigned char sample, pixel, bands;                                   // coverage; 0 = any
    unsigned char blob_sample, blob_pixel, blob_bands, blob_compression;  // 0 = the coverage's
  };
  // Pyramid tiles may differ in type from their coverage. A 1-bit monochrome coverage, for
  // example, has UINT8 greyscale PNG tiles above level 0, and a palette coverage has three-band
  // RGB ones.
  static const Rule rules[] = {
      {HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG},
      // 2- and 4-bit greys keep their pyramid levels as 8-bit grey levels.
      {HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_JPEG},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE},
      {HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE, 1, HV2_SAMPLE_UINT16, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_DEFLATE},
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG},
      {HV2_SAMPLE_1_BIT, HV2_PIXEL_PALETTE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG},
      {HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG},
      {HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG},
      {HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG},
  };
  // No two rows share the same coverage sample, pixel type and band count, so the first match is
  // the final answer and the order of the rows does not matter.
  for (const Rule &r : rules) {
    if (r.sample == sample_type && r.pixel == pixel_type && r.bands == num_bands)
      return h.sample_type == r.blob_sample && h.pixel_type == r.blob_pixel && h.num_bands == r.blob_bands &&
                     h.compression == r.blob_compression
                 ? 0
                 : -1;
  }
  // Data grids and multiband coverages have no row in the table: their pyramid tiles keep the
  // sample type and band count and must use DEFLATE. Other combinations without a row are refused.
  if (pixel_type == HV2_PIXEL_DATAGRID || pixel_type == HV2_PIXEL_MULTIBAND)
    return h.sample_type == sample_type && h.num_bands == num_bands && h.compression == HV2_COMPRESSION_DEFLATE ? 0
                                                                                                                : -1;
  return -1;
}

}  // extern "C"
