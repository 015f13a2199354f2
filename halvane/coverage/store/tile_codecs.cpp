// The encoders and decoders of each compression code.
#include "halvane/coverage/store/tile_codecs.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <zlib.h>

#include <cstdlib>

#include "halvane/codecs/codecs.h"
#include "halvane/coverage/store/tile_decoders.h"
#include "halvane/tiff/tiff.h"

namespace hv2cov {
namespace {

// The unnamed int is the quality of EncodeRaster. PNG, GIF, lossless WebP and fax take none, so
// their wrappers drop it and exist to fit the table's signature.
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
// Ownership of the pixels moves to the raster only when hv2_create_raster succeeds. On failure
// they still belong to this function and are freed here.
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

// A member that a row does not name is nullptr, so callers must test the one they need. The
// deflate row, for example, has only decode_tile, while GIF has no decode_tile and decode()
// refuses such a tile.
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

#if defined(__x86_64__)
// The target attribute enables these instructions for the marked functions alone, so the rest of
// the file still runs on processors without them. Call fold_crc32 only after has_clmul() has
// returned true.
#define HV2_CLMUL __attribute__((target("pclmul,sse4.1")))
// Blob bytes may start at any address, hence the unaligned load.
HV2_CLMUL __m128i load16(const unsigned char *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); }
// x folded forward over 128 bits (or 512, by the constants in k) onto the next 16 bytes.
HV2_CLMUL __m128i fold16(__m128i x, __m128i k, __m128i next) {
  // The low and high halves of x are multiplied by their own constants. XOR is addition here, so
  // the sum keeps the same CRC remainder as x moved forward.
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00), hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The CRC-32 register (pre-inverted) after `size` bytes, size a multiple of 16 and at least 64:
// four 128-bit lanes folded forward by carry-less multiplication, folded into one, then reduced
// to 32 bits (Barrett). The result is the register before its final inversion.
HV2_CLMUL uint32_t fold_crc32(const unsigned char *p, size_t size, uint32_t crc) {
  alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[2] = {0x01db710641, 0x01f7011641};
  __m128i x1 = load16(p), x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
  // The incoming register is XORed into the first four bytes of data, which has the same effect as
  // starting the CRC from it.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
  p += 64;
  size -= 64;
  // With 160 bytes, 64 are loaded above, one pass here takes 64 more, and the 16-byte loop below
  // takes the last 32 in two steps.
  for (; size >= 64; p += 64, size -= 64) {
    x1 = fold16(x1, x0, load16(p));
    x2 = fold16(x2, x0, load16(p + 16));
    x3 = fold16(x3, x0, load16(p + 32));
    x4 = fold16(x4, x0, load16(p + 48));
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
  // The lanes hold consecutive 16-byte pieces, so they must be merged in this order, each fold
  // moving x1 on by one piece.
  x1 = fold16(x1, x0, x2);
  x1 = fold16(x1, x0, x3);
  x1 = fold16(x1, x0, x4);
  for (; size >= 16; p += 16, size -= 16) x1 = fold16(x1, x0, load16(p));
  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  // The low 8 bytes were already multiplied into x2, so they can be dropped; shifting before that
  // product would lose them.
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
  x2 = _mm_and_si128(x1, x3);
  // The first product gives the quotient and the second multiplies it back by the polynomial. The
  // mask between them keeps just the 32 quotient bits.
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // The XOR leaves the remainder in the second 32-bit lane.
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#undef HV2_CLMUL

bool has_clmul() {
  // The static is initialised once, so the processor is queried on the first call only.
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return yes;
}
#endif

}  // namespace

uint32_t tile_blob_crc32(const unsigned char *data, size_t size) {
  uLong crc = 0;
#if defined(__x86_64__)
  // The 64-byte minimum matters because fold_crc32 loads four lanes before it checks the size.
  if (size >= 64 && has_clmul()) {
    // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and 4 go to zlib.
    const size_t folded = size & ~static_cast<size_t>(15);
    // fold_crc32 works on the inverted register, whereas zlib's crc32 takes and returns the final
    // value. Inverting here lets zlib carry on from the folded part.
    crc = ~fold_crc32(data, folded, ~0u) & 0xFFFFFFFFu;
    data += folded;
    size -= folded;
  }
#endif
  // zlib takes what is left (its uInt counts: a blob is less than 2 GiB).
  return static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
}

// The table is static, so the caller must not free it; count may be null.
const TileCodec *tile_codecs(int *count) {
  if (count) *count = static_cast<int>(sizeof kTileCodecs / sizeof kTileCodecs[0]);
  return kTileCodecs;
}

// A found row may still lack the function wanted, so decode() checks decode_tile as well as the
// row.
const TileCodec *find_tile_codec(unsigned char code) {
  for (const TileCodec &c : kTileCodecs)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace hv2cov
