// Readers given a valid geometry whose vertex array cannot be allocated must answer NULL,
// not write through a null record. The allocator is capped (8 MiB per allocation) and told to
// return NULL; the inputs live in mmap'ed pages, which the cap does not cover.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "quorvex/quorvex.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_ASAN 1
#endif

#ifdef ORVANTA_ASAN
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=8"; }
#endif

namespace {

constexpr std::uint32_t kVertices = 1u << 20;  // 16 MiB of XY doubles: over the cap

struct Pages {
  explicit Pages(std::size_t n) : size(n) {
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
  }
  ~Pages() {
    if (data) munmap(data, size);
  }
  std::size_t size;
  unsigned char *data;
};

void put32le(unsigned char *p, std::uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A little-endian XY linestring: byte order, type 2, count, then (i, i) for every vertex.
std::size_t writeWkbLine(unsigned char *p) {
  p[0] = 0x01;
  put32le(p + 1, 2);
  put32le(p + 5, kVertices);
  std::size_t pos = 9;
  for (std::uint32_t i = 0; i < kVertices; i++) {
    const double v = i;
    std::memcpy(p + pos, &v, 8);
    std::memcpy(p + pos + 8, &v, 8);
    pos += 16;
  }
  return pos;
}

class ReaderAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ORVANTA_ASAN
    GTEST_SKIP() << "needs the AddressSanitizer allocator's size cap";
#endif
  }
};

TEST_F(ReaderAllocationFailure, WkbLine) {
  Pages in(9 + 16ull * kVertices);
  ASSERT_NE(in.data, nullptr);
  const std::size_t n = writeWkbLine(in.data);
  EXPECT_EQ(veskFromWkb(in.data, static_cast<unsigned int>(n)), nullptr);
}

// The hex text is decoded into a buffer of its own first, so the vertex array can never be the
// first allocation to fail; the ring records of a polygon with many empty rings can.
TEST_F(ReaderAllocationFailure, HexEwkbPolygonRings) {
  constexpr std::uint32_t kRings = 1u << 19;  // ring records far over the cap, input 2 MiB
  const std::size_t n = 9 + 4ull * kRings;
  Pages hex(2 * n + 1);
  ASSERT_NE(hex.data, nullptr);
  auto putHex = [&](std::size_t at, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    hex.data[2 * at] = static_cast<unsigned char>(digits[byte >> 4]);
    hex.data[2 * at + 1] = static_cast<unsigned char>(digits[byte & 15]);
  };
  unsigned char head[9] = {0x01};
  put32le(head + 1, 3);
  put32le(head + 5, kRings);
  for (std::size_t i = 0; i < 9; i++) putHex(i, head[i]);
  for (std::size_t i = 9; i < n; i++) putHex(i, 0);  // every ring: 0 vertices
  hex.data[2 * n] = '\0';
  EXPECT_EQ(veskFromEWKB(reinterpret_cast<const char *>(hex.data)), nullptr);
}

TEST_F(ReaderAllocationFailure, FgfLineAndPolygon) {
  for (std::uint32_t type : {2u, 3u}) {
    SCOPED_TRACE(type);
    Pages in(16 + 16ull * kVertices);
    ASSERT_NE(in.data, nullptr);
    // type, dimension code 0 (XY), [ring count,] vertex count, vertices
    std::size_t pos = 0;
    put32le(in.data, type);
    put32le(in.data + 4, 0);
    pos = 8;
    if (type == 3) {
      put32le(in.data + pos, 1);
      pos += 4;
    }
    put32le(in.data + pos, kVertices);
    pos += 4;
    for (std::uint32_t i = 0; i < kVertices; i++) {
      const double x = i, y = (i == kVertices - 1) ? 0.0 : static_cast<double>(i % 7);
      std::memcpy(in.data + pos, i == kVertices - 1 ? &y : &x, 8);
      std::memcpy(in.data + pos + 8, &y, 8);
      pos += 16;
    }
    EXPECT_EQ(veskFromFgf(in.data, static_cast<unsigned int>(pos)), nullptr);
  }
}

}  // namespace
