// Hostile BLOBs: every prefix, every single-bit flip, and counts far beyond the bytes.
// Each input lies in a heap block of exactly its size, so the sanitizers see any over-read.
#include <climits>

#include "blob_test_util.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOB_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BLOB_TEST_ASAN 1
#endif
#ifdef BLOB_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace blobtest;

namespace {

// A geometry with every element kind, polygon holes and a cut-prone layout.
Geom sample(int model) {
  Geom g(veskAllocGeomColl());
  g->DimensionModel = model;
  int k = stride(model);
  veskAddPointToGeomCollXYZM(g.get(), 1, 2, 3, 4);
  veskLinestring *l = veskAddLinestringToGeomColl(g.get(), 4);
  for (int i = 0; i < 4 * k; i++) l->Coords[i] = i * 0.5;
  veskPolygon *p = veskAddPolygonToGeomColl(g.get(), 4, 2);
  for (int i = 0; i < 4 * k; i++) p->Exterior->Coords[i] = i;
  for (int h = 0; h < 2; h++) {
    veskRing *r = veskAddInteriorRing(p, h, 3);
    for (int i = 0; i < 3 * k; i++) r->Coords[i] = h + i * 0.25;
  }
  return g;
}

void readWhatever(const Bytes &b) {
  Geom g = decode(b);
  std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
  Geom mbr(veskFromQuorvexBlobMbr(exact.get(), static_cast<unsigned>(b.size())));
  if (g) {
    // Whatever was read must be walkable and re-encodable.
    veskMbrGeometry(g.get());
    Bytes again = encode(g.get());
    (void)again;
  }
}

TEST(BlobRobustness, EveryPrefixAndEveryBitFlip) {
  for (int model = 0; model < 4; model++) {
    for (bool compressed : {false, true}) {
      Geom g = sample(model);
      Bytes good = encode(g.get(), compressed);
      ASSERT_FALSE(good.empty());
      for (size_t n = 0; n < good.size(); n++) {
        Bytes prefix(good.begin(), good.begin() + n);
        readWhatever(prefix);
        // The same prefix with a proper end marker gets past the header tests.
        prefix.push_back(0xFE);
        readWhatever(prefix);
      }
      for (size_t byte = 0; byte < good.size(); byte++) {
        for (int bit = 0; bit < 8; bit++) {
          Bytes flipped = good;
          flipped[byte] ^= static_cast<unsigned char>(1u << bit);
          readWhatever(flipped);
        }
      }
    }
  }
}

TEST(BlobRobustness, CutBodiesAreRefusedWhole) {
  Geom g = sample(VESK_XY);
  g->DeclaredType = VESK_GEOMETRYCOLLECTION;
  Bytes good = encode(g.get());
  ASSERT_NE(decode(good), nullptr);
  // Cut inside the polygon member (its exterior still fits): no member survives on its own.
  Bytes cut(good.begin(), good.end() - 20);
  cut.push_back(0xFE);
  EXPECT_EQ(decode(cut), nullptr);
}

#ifdef BLOB_TEST_ASAN
// The largest single block allocated while `recording` is set.
std::size_t largestBlock = 0;
bool recording = false;
void onMalloc(const volatile void *, std::size_t size) {
  if (recording && size > largestBlock) largestBlock = size;
}
void onFree(const volatile void *) {}
#endif

// Counts that the bytes cannot hold allocate nothing for them and refuse the BLOB.
TEST(BlobRobustness, HugeCountsAllocateNothingForThem) {
  struct Case {
    const char *what;
    Bytes blob;
  } cases[] = {
      {"line of INT_MAX vertices", Builder().header(0, 0, 0, 0, 0, 2).i32(INT_MAX).f64(1).f64(1).u8(0xFE).b},
      {"line of a negative count", Builder().header(0, 0, 0, 0, 0, 2).i32(-1).f64(1).f64(1).u8(0xFE).b},
      {"compressed line of INT_MAX", Builder().header(0, 0, 0, 0, 0, 1003002).i32(INT_MAX).f64(1).u8(0xFE).b},
      {"polygon of INT_MAX rings",
       Builder().header(0, 0, 0, 0, 0, 3).i32(INT_MAX).i32(1).f64(0).f64(0).i32(0).i32(0).u8(0xFE).b},
      {"polygon ring of INT_MAX vertices", Builder().header(0, 0, 0, 0, 0, 1003).i32(1).i32(INT_MAX).u8(0xFE).b},
      {"collection of INT_MAX members",
       Builder().header(0, 0, 0, 0, 0, 7).i32(INT_MAX).u8(0x69).i32(1).f64(1).f64(2).u8(0xFE).b},
      {"multipolygon member of INT_MAX rings",
       Builder().header(0, 0, 0, 0, 0, 6).i32(1).u8(0x69).i32(3).i32(INT_MAX).i32(0).i32(0).u8(0xFE).b},
      {"nested collection member", Builder().header(0, 0, 0, 0, 0, 7).i32(1).u8(0x69).i32(7).i32(INT_MAX).u8(0xFE).b},
  };
#ifdef BLOB_TEST_ASAN
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  ASSERT_TRUE(hooked);
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
#ifdef BLOB_TEST_ASAN
    largestBlock = 0;
    recording = true;
#endif
    Geom g = decode(c.blob);
#ifdef BLOB_TEST_ASAN
    recording = false;
    EXPECT_LT(largestBlock, 4096u) << "a block of " << largestBlock << " bytes for a " << c.blob.size() << "-byte BLOB";
#endif
    EXPECT_EQ(g, nullptr);
  }
}

}  // namespace
