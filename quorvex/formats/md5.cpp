// Incremental MD5 digests (RFC 1321).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvex/formats/formats.h"

// Computes an MD5 digest over data that arrives in pieces, keeping its state in a context between
// calls. Whole 64-byte blocks are mixed into the four state words, and a remainder waits in the
// buffer, whose fill level is the byte count modulo 64. Finalizing pads that remainder, appends
// the bit count, returns the digest as hex text on the heap and starts the context over, so one
// context can serve several digests in turn. Nothing here locks a context, so calls on the same
// one must not overlap.
struct veskMD5ChecksumStruct {
  std::uint32_t lo;  // bytes fed, modulo 2^29
  std::uint32_t hi;  // carries out of those 29 bits
  std::uint32_t a, b, c, d;
  unsigned char buffer[64];
};

namespace {

void initContext(veskMD5Checksum *ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->a = 0x67452301;
  ctx->b = 0xefcdab89;
  ctx->c = 0x98badcfe;
  ctx->d = 0x10325476;
}

// s must lie between 1 and 31, because a shift by 32 is undefined; the amounts in S run from 4 to
// 23.
inline std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void transform(veskMD5Checksum *ctx, const unsigned char *block) {
  static const std::uint32_t K[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
                                      0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
                                      0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
                                      0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
                                      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
                                      0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
                                      0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                                      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
                                      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
                                      0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
                                      0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
  std::uint32_t m[16];
  // Words are assembled byte by byte, lowest byte first, so the result does not depend on the
  // host's byte order or on the alignment of block.
  for (int i = 0; i < 16; i++)
    m[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
  std::uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
  for (int i = 0; i < 64; i++) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round visits the 16 words in its own order: here i = 16 takes word 81 % 16 = 1, and i
      // = 17 takes word 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + K[i] + m[g], S[i]);
    a = t;
  }
  ctx->a += a;
  ctx->b += b;
  ctx->c += c;
  ctx->d += d;
}

}  // namespace

extern "C" {

veskMD5Checksum *veskCreateMD5Checksum(void) {
  veskMD5Checksum *ctx = static_cast<veskMD5Checksum *>(std::malloc(sizeof(veskMD5Checksum)));
  if (ctx != nullptr) initContext(ctx);
  return ctx;
}

void veskUpdateMD5Checksum(veskMD5Checksum *ctx, const unsigned char *data, int len) {
  if (ctx == nullptr || data == nullptr || len <= 0) return;
  std::uint32_t n = static_cast<std::uint32_t>(len);
  const std::uint32_t used = ctx->lo & 0x3f;
  const std::uint32_t lo = (ctx->lo + n) & 0x1fffffff;
  // A sum smaller than the old count has wrapped past 2^29 bytes, which is 2^32 bits, so hi is the
  // upper word of the bit count. Whole multiples of 2^29 in n are added separately below.
  if (lo < ctx->lo) ctx->hi++;
  ctx->hi += n >> 29;
  ctx->lo = lo;
  if (used != 0) {
    const std::uint32_t room = 64 - used;
    // A piece that exactly fills the buffer is not kept but transformed, so at most 63 bytes wait
    // between calls and finalizing has room for its 0x80 byte.
    if (n < room) {
      std::memcpy(ctx->buffer + used, data, n);
      return;
    }
    std::memcpy(ctx->buffer + used, data, room);
    transform(ctx, ctx->buffer);
    data += room;
    n -= room;
  }
  while (n >= 64) {
    transform(ctx, data);
    data += 64;
    n -= 64;
  }
  // Fewer than 64 bytes are left. After 10 and then 100 bytes, 54 complete the first block and 46
  // stay here, matching 110 & 63.
  std::memcpy(ctx->buffer, data, n);
}

char *veskFinalizeMD5Checksum(veskMD5Checksum *ctx) {
  if (ctx == nullptr) return nullptr;
  char *out = static_cast<char *>(std::malloc(33));
  if (out == nullptr) return nullptr;
  std::uint32_t used = ctx->lo & 0x3f;
  ctx->buffer[used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, used is now 56 and it fits; with 56
  // waiting, a second block is needed.
  if (64 - used < 8) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    transform(ctx, ctx->buffer);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  const std::uint32_t bitsLo = ctx->lo << 3, bitsHi = ctx->hi;
  for (int i = 0; i < 4; i++) {
    ctx->buffer[56 + i] = static_cast<unsigned char>(bitsLo >> (8 * i));
    ctx->buffer[60 + i] = static_cast<unsigned char>(bitsHi >> (8 * i));
  }
  transform(ctx, ctx->buffer);
  const std::uint32_t words[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
  static const char kHex[] = "0123456789abcdef";
  for (int w = 0; w < 4; w++)
    for (int i = 0; i < 4; i++) {
      // Low byte first: a state word 0x67452301 is printed as 01234567.
      const unsigned byte = (words[w] >> (8 * i)) & 0xff;
      out[8 * w + 2 * i] = kHex[byte >> 4];
      out[8 * w + 2 * i + 1] = kHex[byte & 0xf];
    }
  out[32] = '\0';
  initContext(ctx);
  return out;
}

void veskFreeMD5Checksum(veskMD5Checksum *ctx) {
  if (ctx == nullptr) return;
  // Writing through a volatile pointer keeps the compiler from dropping the wipe as a dead store
  // before free.
  volatile unsigned char *p = reinterpret_cast<volatile unsigned char *>(ctx);
  for (std::size_t i = 0; i < sizeof(*ctx); i++) p[i] = 0;
  std::free(ctx);
}

}  // extern "C"
